/*
 * Tests the search board on small positions: set-up, castling geometry, keys, pawn information, en
 * passant, promotion, attack updates and castling. Most tests set a board from a FEN, make moves
 * found by their text and compare single fields with known values. checkBoard then covers the
 * remaining incremental data, and a BoardSnapshot taken beforehand shows whether undoMove restored
 * the board. Moves must be undone in reverse order before such a comparison.
 */
#include "BoardCheck.h"
#include "EngineTest.h"
#include "zarod/engine/Perft.h"

#include <cstring>

using Board = EngineTest;

namespace {

// Turns text into an index, the reverse of the helper with the same name in BoardCheck.cpp. Both
// are local to their files, so they do not clash.
U8 sq(const char* text) {
    return CGBoardindex::stringToBoardindex(text);
}

} // namespace

TEST_F(Board, ConstructionGivesTheStartPosition) {
    CGBoard b;
    const CGBoard::IncrementalData& inc = *b.currentIncremental;
    EXPECT_EQ(inc.pieceCount[0], 16);
    EXPECT_EQ(inc.pieceCount[1], 16);
    EXPECT_EQ(inc.material[0], 4280);
    EXPECT_EQ(inc.material[1], 4280);
    EXPECT_EQ(inc.materialBalance, 0);
    EXPECT_EQ(inc.castle, 15);
    // 0 stands for no en passant square. It is a corner of the board, so it cannot be mistaken for
    // a real one.
    EXPECT_EQ(inc.epSquare, 0);
    EXPECT_EQ(b.currentPly->inCheck, 0);
    EXPECT_EQ(checkBoard(b), "");

    // Pawns by position score (ties in scan order), then minor pieces in scan order, rooks, queen, king.
    std::string order;
    for (CGPiece* p = b.pieceList[0]; p; p = p->next) {
        order += CGSquare::squareToChar(p->piece);
        order += CGBoardindex::boardindexToString(p->pos);
        order += ' ';
    }
    // checkBoard accepts equal values in any order, so only this text pins down the order of ties.
    // Knights and bishops mix here because their values are equal.
    EXPECT_EQ(order, "Pd2 Pe2 Pc2 Pf2 Pb2 Pg2 Pa2 Ph2 Nb1 Bc1 Bf1 Ng1 Ra1 Rh1 Qd1 Ke1 ");
    EXPECT_EQ(b.king[0]->pos, sq("e1"));
    EXPECT_EQ(b.kingpos[1], sq("e8"));
}

TEST_F(Board, CastlingGeometry) {
    CGBoard b;
    ASSERT_TRUE(b.initializeFEN("4k3/8/8/8/8/8/8/R3K2R w KQ -"));
    EXPECT_EQ(b.whiteRookOOO, sq("a1"));
    EXPECT_EQ(b.whiteRookOO, sq("h1"));
    EXPECT_EQ(b.whiteKingHome, sq("e1"));
    // The rights go to the rooks on either side of the king, here b1 and g1, not to fixed corner
    // squares.
    ASSERT_TRUE(b.initializeFEN("4k3/8/8/8/8/8/8/1R2K1R1 w KQ -"));
    EXPECT_EQ(b.whiteRookOOO, sq("b1"));
    EXPECT_EQ(b.whiteRookOO, sq("g1"));
    ASSERT_TRUE(b.initializeFEN("4k3/8/8/8/8/8/8/R3K2R w K -"));
    // The rook still stands on a1, but the FEN gives no Q right. 0xFF fails the 0x88 test, so it
    // matches no square of the board.
    EXPECT_EQ(b.whiteRookOOO, 0xFF);
    EXPECT_EQ(b.whiteRookOO, sq("h1"));
}

TEST_F(Board, KeysCarryTheSideToMoveOnly) {
    CGBoard w, b;
    ASSERT_TRUE(w.initializeFEN("r3k2r/pp3ppp/8/8/8/8/PP3PPP/R3K2R w KQkq -"));
    ASSERT_TRUE(b.initializeFEN("r3k2r/pp3ppp/8/8/8/8/PP3PPP/R3K2R b KQkq -"));
    const auto& x = *w.currentIncremental;
    const auto& y = *b.currentIncremental;
    // The side to move is bit 0 of each key, so equal placements with different sides differ by
    // exactly 1. The material key has no such bit.
    EXPECT_EQ(x.hashkey.value() ^ y.hashkey.value(), 1u);
    EXPECT_EQ(x.pawnHashkey.value() ^ y.pawnHashkey.value(), 1u);
    EXPECT_EQ(x.kingPawnHashkey.value() ^ y.kingPawnHashkey.value(), 1u);
    EXPECT_EQ(x.materialKey, y.materialKey);
}

TEST_F(Board, PawnInformation) {
    CGBoard b;
    ASSERT_TRUE(b.initializeFEN("4k3/2p5/8/8/2P5/8/2P5/4K3 w - -"));
    const CGBoard::PawnInfo& info = b.currentPly->pawnInfo;
    // The first index is the colour, the second the file, with c as 2. The front pawn is the most
    // advanced one, and a single pawn such as c7 is both front and rear.
    EXPECT_EQ(info.frontSquare[0][2], sq("c4"));
    EXPECT_EQ(info.rearSquare[0][2], sq("c2"));
    EXPECT_EQ(info.frontSquare[1][2], sq("c7"));
    EXPECT_EQ(info.rearSquare[1][2], sq("c7"));
    // File sets use one bit per file, so c is 1 << 2 = 4, and the b-file pawn below gives 2.
    EXPECT_EQ(info.rearClearFiles[0] & 4, 4);
    EXPECT_EQ(info.rearClearFiles[1] & 4, 4);
    EXPECT_EQ(info.pawnCount[0], 2);
    // The pawn on c7 stands in front of both white pawns on their own file, so neither is passed.
    EXPECT_EQ(info.passedFiles[0], 0);
    EXPECT_EQ(b.getAdvancedPawns(0), 0);
    ASSERT_TRUE(b.initializeFEN("4k3/1P6/8/8/8/8/8/4K3 w - -"));
    EXPECT_EQ(b.getAdvancedPawns(0), 2);
    EXPECT_EQ(b.currentPly->pawnInfo.passedFiles[0], 2);
}

TEST_F(Board, RefusedSetUpKeepsThePosition) {
    CGBoard b;
    BoardSnapshot before(b);
    U8 squares[128];
    std::memcpy(squares, b.squares, 128);
    squares[sq("e1")] = EMPTY; // no white king
    // Both refusals must come before anything is written to the board, as the snapshot compares it
    // with the state before the two calls.
    EXPECT_FALSE(b.initialize(squares, 0, 0, 0));
    EXPECT_FALSE(b.initializeFEN("8/8/8/8/8/8/8/8 w - -"));
    EXPECT_TRUE(BoardSnapshot(b) == before);
}

TEST_F(Board, EnPassantSquareOnlyWhenACaptureIsPossible) {
    CGBoard b;
    b.doMove(findMove(b, "e2e4"));
    // No black pawn stands beside e4, so the double step leaves no square. Later the white pawn on
    // e5 can take on d6, and d7d5 does set one.
    EXPECT_EQ(b.currentIncremental->epSquare, 0);
    b.doMove(findMove(b, "g8f6"));
    b.doMove(findMove(b, "e4e5"));
    b.doMove(findMove(b, "d7d5"));
    EXPECT_EQ(b.currentIncremental->epSquare, sq("d6"));
    EXPECT_EQ(checkBoard(b), "");

    // A null move clears it, counts a half-move and flips the side bit.
    CGHashkey before = b.currentIncremental->hashkey;
    S16 halfmoves = b.currentIncremental->halfmoves;
    b.doMove(oNullmove);
    EXPECT_EQ(b.currentIncremental->epSquare, 0);
    EXPECT_EQ(b.currentIncremental->halfmoves, halfmoves + 1);
    // Taking out the en passant part and flipping bit 0 must give the new key exactly, so a null
    // move changes nothing else in it.
    EXPECT_EQ((before ^ epKey(sq("d6"))).value() ^ 1u, b.currentIncremental->hashkey.value());
    EXPECT_EQ(checkBoard(b), "");
    b.undoMove();
    EXPECT_EQ(b.currentIncremental->epSquare, sq("d6"));
}

TEST_F(Board, LosingCastlingRightsChangesTheRightKeys) {
    CGBoard b;
    ASSERT_TRUE(b.initializeFEN("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"));
    // A copy rather than a reference, so the old values stay available after the move.
    const CGBoard::IncrementalData before = *b.currentIncremental;
    b.doMove(findMove(b, "h1h8"));
    const CGBoard::IncrementalData& after = *b.currentIncremental;
    // Bits 1 and 2 are white's king and queen side, 4 and 8 black's. The rook leaves h1 and
    // captures on h8, so 15 loses 1 and 4 and becomes 10.
    EXPECT_EQ(after.castle, 2 | 8);
    EXPECT_EQ(checkBoard(b), "");
    // No pawn moved: the pawn key changes only by the side bit.
    EXPECT_EQ(after.pawnHashkey.value() ^ before.pawnHashkey.value(), 1u);
    b.undoMove();
    b.doMove(findMove(b, "e1d1"));
    // A king move drops both rights of its side: 15 without 1 and 2 is 12.
    EXPECT_EQ(b.currentIncremental->castle, 4 | 8);
    EXPECT_EQ(checkBoard(b), "");
}

TEST_F(Board, PromotionKeepsTheListOrdered) {
    CGBoard b;
    ASSERT_TRUE(b.initializeFEN("1n6/P1P5/7k/8/8/8/8/1B2KQ2 w - -"));
    // The snapshot holds the list links, so each later comparison also proves that undo put the
    // pawn's entry back in its old place.
    BoardSnapshot start(b);
    auto listText = [&] {
        std::string s;
        for (CGPiece* p = b.pieceList[0]; p; p = p->next)
            s += CGSquare::squareToChar(p->piece);
        return s;
    };
    EXPECT_EQ(listText(), "PPBQK");
    b.doMove(findMove(b, "a7a8N"));
    EXPECT_EQ(listText(), "PNBQK"); // after the pawns, before the first minor piece
    EXPECT_EQ(checkBoard(b), "");
    b.undoMove();
    EXPECT_TRUE(BoardSnapshot(b) == start);
    b.doMove(findMove(b, "c7c8Q"));
    EXPECT_EQ(listText(), "PBQQK"); // before the queen that was there
    EXPECT_EQ(checkBoard(b), "");
    // The promoted piece is captured and the capture taken back.
    b.doMove(findMove(b, "b8d7"));
    b.doMove(findMove(b, "c8d7"));
    EXPECT_EQ(checkBoard(b), "");
    // The three undo calls take back the capture on d7, the knight move and the promotion, in that
    // order.
    b.undoMove();
    EXPECT_EQ(listText(), "PBQQK");
    b.undoMove();
    b.undoMove();
    EXPECT_TRUE(BoardSnapshot(b) == start);
    // Capturing with promotion.
    b.doMove(findMove(b, "a7b8Q"));
    EXPECT_EQ(listText(), "PBQQK");
    // The knight on b8 was black's only piece besides the king, so the count falls to 1.
    EXPECT_EQ(b.currentIncremental->pieceCount[1], 1);
    EXPECT_EQ(checkBoard(b), "");
    b.undoMove();
    EXPECT_TRUE(BoardSnapshot(b) == start);
}

TEST_F(Board, UpdateAttacksHidesAndShowsOnePiece) {
    CGBoard b;
    ASSERT_TRUE(b.initializeFEN("4q1k1/8/8/8/4R3/8/8/4K3 w - -"));
    const U8 rook = sq("e4"), kingSquare = sq("e1");
    // Black entries start at 16, so the index is reduced to its low four bits to match the attack
    // masks.
    const U16 queenBit = U16(1u << (b.indexboard[sq("e8")] & 15));
    EXPECT_EQ(b.BAttacks(kingSquare) & queenBit, 0);
    BoardSnapshot before(b);
    // The call works as a toggle. Without the rook on e4 the queen's ray from e8 runs on to e1;
    // the same call again brings the rook back and must restore the masks exactly.
    b.updateAttacks(rook, 0);
    EXPECT_NE(b.BAttacks(kingSquare) & queenBit, 0);
    b.updateAttacks(rook, 0);
    EXPECT_TRUE(BoardSnapshot(b) == before);
}

TEST_F(Board, CastlingWhenTheRookStandsOnTheKingsTarget) {
    CGBoard b;
    ASSERT_TRUE(setupBoard(b, "rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w KQkq - 0 1"));
    BoardSnapshot before(b);
    // The king goes from b1 to g1 while its rook goes from g1 to f1. Moving one piece at a time on
    // the array would overwrite the other, so both squares are checked afterwards.
    CGMove m = findMove(b, "b1g1");
    ASSERT_FALSE(m.isIllegal());
    EXPECT_TRUE(m.isCastle());
    b.doMove(m);
    EXPECT_EQ(b.squares[sq("g1")], WKING);
    EXPECT_EQ(b.squares[sq("f1")], WROOK);
    EXPECT_EQ(b.squares[sq("b1")], EMPTY);
    EXPECT_EQ(b.currentIncremental->castle, 12);
    EXPECT_EQ(checkBoard(b), "");
    b.undoMove();
    EXPECT_TRUE(BoardSnapshot(b) == before);
}

// The position with the most legal moves known; the lists must hold them all.
TEST_F(Board, TwoHundredEighteenMoves) {
    CGBoard b;
    ASSERT_TRUE(setupBoard(b, "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1"));
    // At depth 1 the node count is the number of legal moves. White has nine queens and sixteen
    // pieces in all, which fills its half of the piece entries.
    EXPECT_EQ(perft(b, 1), 218u);
}
