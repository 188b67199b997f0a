/*
 * Checks how the giveaway engine turns a position into its root node and reports it back. A
 * position enters as a FEN or an sPOS, and the tests then read m_nodes[0]: piece bitboards, king
 * squares, the last move and the status bits. The low four status bits hold the castling rights,
 * and 0x10 marks a possible en passant capture. The bit scan and repeated shutdown are tested on
 * their own.
 */
#include "GiveawayTestUtil.h"

#include <gtest/gtest.h>

#include <random>

TEST(GiveawayBoard, FindFirstBitAgreesWithTheCompilerScan) {
    EXPECT_EQ(BraskGiveaway::FindFirstBit(1), 0);
    EXPECT_EQ(BraskGiveaway::FindFirstBit(U64(1) << 63), 63);
    EXPECT_EQ(BraskGiveaway::FindFirstBit(0x8100), 8);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(BraskGiveaway::FindFirstBit(U64(1) << i), i);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 10000; ++i) {
        U64 x = rng() & rng();
        // __builtin_ctzll is undefined for zero, so an empty word is skipped.
        if (x) {
            EXPECT_EQ(BraskGiveaway::FindFirstBit(x), __builtin_ctzll(x)) << std::hex << x;
        }
    }
}

TEST(GiveawayBoard, TwoWhiteKingsAndNoBlackKingLoad) {
    auto e = makeEngine("8/4p3/8/8/8/8/8/K6K w - - 0 1");
    e->InitMoveList();
    const sNODE& root = e->m_nodes[0];
    EXPECT_EQ(root.pieces[12], (U64(1) << sq("a1")) | (U64(1) << sq("h1")));
    // Only one square is kept per side, so with two kings it names h1, while the bitboard holds
    // both.
    EXPECT_EQ(root.kingSquare[0], sq("h1"));
    EXPECT_EQ(root.pieces[13], 0u);
}

TEST(GiveawayBoard, EnPassantSquareBecomesTheRootDoubleStep) {
    struct Case {
        const char* ep;
        int side;
        const char* from;
        const char* to;
    } cases[] = {{"e3", 1, "e2", "e4"}, {"d6", 0, "d7", "d5"}};
    for (const auto& c : cases) {
        auto e = makeEngine();
        sPOS pos{};
        // Puts the pawn that just moved on the board, of the side not to move: 3 - 1 = 2 is a
        // white pawn on e4, 3 - 0 = 3 a black one on d5.
        pos.board[sq(c.to)] = U8(3 - c.side);
        pos.side = U8(c.side);
        pos.epSquare = U8(sq(c.ep));
        e->EnterPosition(&pos);
        const sNODE& root = e->m_nodes[0];
        EXPECT_EQ(root.move, makeMove(sq(c.from), sq(c.to), 6)) << c.ep;
        EXPECT_TRUE(root.status & 0x10) << c.ep;
    }
}

// Bits 1 and 2 are the h-side rights of White and Black, 4 and 8 their a-side rights. Without the
// h-rooks 4 + 8 = 0x0C is left; without the white king on e1, 2 + 8 = 0x0A.
TEST(GiveawayBoard, CastlingRightsWithoutTheirMenAreDropped) {
    struct Case {
        const char* fen;
        U8 rights;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 0x0F},
        {"r3k3/8/8/8/8/8/8/R3K3 w KQkq - 0 1", 0x0C},    // no rook on h1 or h8
        {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 0x07}, // a8 rook missing
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", 0x0A},  // white king not on e1
        {"r3k2r/8/8/8/8/8/8/r3K2R w KQkq - 0 1", 0x0B},  // a black rook on a1 does not count
    };
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        EXPECT_EQ(e->m_nodes[0].status & 0x0F, c.rights) << c.fen;
    }
}

TEST(GiveawayBoard, ReturnBoardReportsTheDoubleStepSquare) {
    auto e = makeEngine();
    ASSERT_EQ(e->EnterMove("e2e4"), 1);
    sPOS p{};
    e->ReturnBoard(&p);
    EXPECT_EQ(p.epSquare, 34);
    EXPECT_EQ(p.side, 1);
    EXPECT_EQ(p.castling, 0x0F);
    EXPECT_EQ(e->m_nodes[0].status & 0x10, 0); // no black pawn can take it
}

TEST(GiveawayBoard, KillEngineTwiceIsHarmless) {
    BraskGiveaway* e = new BraskGiveaway;
    EXPECT_EQ(e->Init(64), 1);
    e->Quit();
    e->Quit();
    EXPECT_EQ(e->m_moveStack, nullptr);
    delete e;
}
