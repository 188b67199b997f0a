// Exchange values, checks, pins, stalemate and dead draws, one table of positions.
#include "BoardCheck.h"
#include "EngineTest.h"

using Legality = EngineTest;

namespace {

// Reads the first two characters only; the pin rows rely on this, as they pass a text of four.
U8 sq(const char* text) {
    return CGBoardindex::stringToBoardindex(text);
}

// Selects the board method that the Table test calls for a row; a new value needs its own branch
// in the switch there.
enum class Ask { See, Hung, GivesCheck, UncoversCheck, PinnedByB, PinnedByW, Stalemate, Draw };

struct Case {
    const char* fen;
    Ask ask;
    const char* arg; // move text, or a square (pins: piece square then king square)
    // Exchange values for See and Hung, 1 or 0 for the yes-or-no questions.
    int expected;
    const char* what;
};

// The exchange values follow from pawn 100, knight 330, rook 560 and queen 1040. A pawn that takes
// a rook and promotes gains 560 + 1040 - 100 = 1500; if the new queen is recaptured, 1500 - 1040 =
// 460 remains. A rook that takes a rook defended by a knight, with a second rook behind it, gives
// 560 - 560 + 330 = 330.
const Case kCases[] = {
    {"4k3/8/8/3n4/4P3/8/8/4K3 w - -", Ask::See, "e4d5", 330, "pawn takes an undefended knight"},
    {"4k3/8/2p5/3p4/8/8/8/3QK3 w - -", Ask::See, "d1d5", -940, "queen takes a pawn defended by a pawn"},
    {"3rk3/8/8/3r4/8/8/3R4/3RK3 w - -", Ask::See, "d2d5", 560, "rook exchange with a rook behind"},
    {"4k3/8/5n2/3r4/8/8/3R4/3RK3 w - -", Ask::See, "d2d5", 330, "rook takes a rook defended by a knight"},
    {"r3k3/1P6/8/8/8/8/8/4K3 w - -", Ask::See, "b7a8Q", 1500, "capture with promotion"},
    {"r3k3/1Pn5/8/8/8/8/8/4K3 w - -", Ask::See, "b7a8Q", 460, "promotion, the new queen recaptured"},
    {"8/8/4k3/3p4/4P3/8/8/3RK3 w - -", Ask::See, "e4d5", 100, "the king may not recapture into a defender"},
    {"8/8/4k3/3p4/4P3/8/8/4K3 w - -", Ask::See, "e4d5", 0, "the king recaptures as the last attacker"},
    {"4k3/8/8/3n4/4P3/8/8/4K3 b - -", Ask::Hung, "d5", -330, "knight attacked by a pawn"},
    {"4k3/8/2p5/3p4/8/8/8/3RK3 b - -", Ask::Hung, "d5", 0, "defended pawn attacked by a rook"},
    {"4k3/8/8/8/4N3/8/8/4K3 w - -", Ask::GivesCheck, "e4d6", 1, "knight check"},
    {"3k4/P7/8/8/8/8/8/4K3 w - -", Ask::GivesCheck, "a7a8Q", 1, "promotion to queen on the king's rank"},
    {"3k4/P7/8/8/8/8/8/4K3 w - -", Ask::GivesCheck, "a7a8N", 0, "promotion to knight"},
    {"4k3/8/8/8/4N3/8/8/4RK2 w - -", Ask::UncoversCheck, "e4c5", 1, "knight leaves the rook's line"},
    {"4k3/8/8/8/4R3/8/8/4QK2 w - -", Ask::UncoversCheck, "e4e5", 0, "rook slides along the line"},
    {"4r1k1/8/8/8/8/8/4N3/4K3 w - -", Ask::PinnedByB, "e2e1", 1, "knight pinned by a rook"},
    {"4b1k1/8/8/8/8/8/4N3/4K3 w - -", Ask::PinnedByB, "e2e1", 0, "a bishop pins nothing along a file"},
    {"4k3/4n3/8/8/8/8/8/4RK2 w - -", Ask::PinnedByW, "e7e8", 1, "black knight pinned by a rook"},
    {"k7/2Q5/8/8/8/8/8/4K3 b - -", Ask::Stalemate, "", 1, "boxed-in king"},
    {"k7/2Q4p/8/8/8/8/8/4K3 b - -", Ask::Stalemate, "", 0, "a pawn can still move"},
    {"k7/2Q5/8/8/3Pp3/4P3/8/4K3 b - d3", Ask::Stalemate, "", 0, "only an en-passant capture"},
    {"k7/2Q5/8/8/3Pp3/4P3/8/4K3 b - -", Ask::Stalemate, "", 1, "no en-passant square"},
    {"k7/n7/8/8/8/8/8/RR2K3 b - -", Ask::Stalemate, "", 1, "pinned knight and boxed-in king"},
    {"k7/r7/8/8/8/8/8/QR2K3 b - -", Ask::Stalemate, "", 0, "pinned rook moves along its file"},
    {"k7/8/8/8/8/8/8/R3K3 b - -", Ask::Stalemate, "", 0, "in check"},
    {"4k3/8/8/8/8/8/8/2B1K3 w - -", Ask::Draw, "", 1, "king and bishop against king"},
    {"4kb2/8/8/8/8/8/8/1N2K3 w - -", Ask::Draw, "", 1, "king and knight against king and bishop"},
    {"4k3/8/8/8/8/8/8/4K3 w - -", Ask::Draw, "", 1, "bare kings"},
    {"4k3/8/8/8/8/8/8/1NN1K3 w - -", Ask::Draw, "", 0, "two knights"},
    {"4k3/7p/8/8/8/8/8/4K3 w - -", Ask::Draw, "", 0, "a pawn"},
    {"k7/2Q5/8/8/8/8/8/4K3 b - -", Ask::Draw, "", 1, "stalemate"},
};

} // namespace

TEST_F(Legality, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CGBoard b;
        // A FEN that cannot be set up ends the whole test, not just this row, because ASSERT
        // returns from the function.
        ASSERT_TRUE(setupBoard(b, c.fen)) << c.fen;
        int got = 0;
        switch (c.ask) {
        case Ask::See: {
            // The move is taken from the generator and not built from the text, so it carries the
            // piece and the captured man as the board records them.
            CGMove m = findMove(b, c.arg);
            ASSERT_FALSE(m.isIllegal()) << c.arg;
            got = b.SEE(m);
            break;
        }
        case Ask::Hung:
            // The result is seen from the owner of the man: an attacked knight that would be lost
            // gives -330, a sufficiently defended pawn 0.
            got = b.hungScore(sq(c.arg));
            break;
        case Ask::GivesCheck:
            got = b.givesCheck(findMove(b, c.arg));
            break;
        case Ask::UncoversCheck:
            got = b.uncoversCheck(findMove(b, c.arg));
            break;
        case Ask::PinnedByB:
            // The argument holds two squares in one text: "e2e1" gives the piece on e2 and, two
            // characters on, the king on e1.
            got = b.isPinnedByB(sq(c.arg), sq(c.arg + 2));
            break;
        case Ask::PinnedByW:
            got = b.isPinnedByW(sq(c.arg), sq(c.arg + 2));
            break;
        case Ask::Stalemate:
            got = b.isStalemate();
            break;
        case Ask::Draw:
            // Covers stalemate as well as material that cannot win; two knights are not counted as
            // such a draw.
            got = b.isDraw();
            break;
        }
        EXPECT_EQ(got, c.expected) << c.fen;
    }
}

// A move kept from an earlier position may no longer fit the board, so isLegal has to compare it
// with the men that stand there now. The moves built by hand give the from square, the piece, the
// to square and a last byte holding the captured man and flags.
TEST_F(Legality, RememberedMoves) {
    CGBoard b;
    EXPECT_FALSE(b.isLegal(oIllegalmove));
    // Kept as a plain value and tried again below, after the board has been set to another
    // position.
    CGMove e4 = findMove(b, "e2e4");
    EXPECT_TRUE(b.isLegal(e4));
    // A capture whose recorded victim is not on the square.
    EXPECT_FALSE(b.isLegal(CGMove(0x41, WPAWN, 0x43, 0x80 | BPAWN)));
    // A double step whose path is now blocked.
    ASSERT_TRUE(setupBoard(b, "4k3/8/8/8/8/4n3/4P3/4K3 w - -"));
    EXPECT_FALSE(b.isLegal(e4));
    // A move of the side not to move, and a slider that would jump.
    EXPECT_FALSE(b.isLegal(CGMove(0x47, BKING, 0x46, 0x07)));
    ASSERT_TRUE(setupBoard(b, "4k3/8/8/8/8/8/3P4/3QK3 w - -"));
    // From d1 to d4 the queen would have to jump over its own pawn on d2.
    EXPECT_FALSE(b.isLegal(CGMove(0x30, WQUEEN, 0x33, 0x07)));
    // The diagonal from d1 to a4 runs over c2 and b3, which are both empty.
    EXPECT_TRUE(b.isLegal(CGMove(0x30, WQUEEN, 0x03, 0x07)));
    // From d1 to c3 is a knight's step, on no line of the queen.
    EXPECT_FALSE(b.isLegal(CGMove(0x30, WQUEEN, 0x22, 0x07)));
}

TEST_F(Legality, SquareAttacksReadTheSquareArrayAlone) {
    CGBoard b;
    ASSERT_TRUE(setupBoard(b, "4k3/8/8/8/8/8/8/R3K3 w - -"));
    const U8 a5 = sq("a5"), d2 = sq("d2");
    // The rook on a1 sees a5 along the open file.
    EXPECT_TRUE(b.squareAttackedByW(a5));
    // Block the file on the square array only; the masks still say attacked.
    b.squares[sq("a3")] = BPAWN;
    EXPECT_FALSE(b.squareAttackedByW(a5));
    // Writing to squares directly does not update the stored attack masks, so the two answers
    // differ until the square is emptied again. Code that changes the array by hand must not
    // expect WAttacks to follow.
    EXPECT_NE(b.WAttacks(a5), 0);
    b.squares[sq("a3")] = EMPTY;
    EXPECT_TRUE(b.squareAttackedByW(d2));
    // Only the king on e1 reaches d2, so leaving the king out turns the answer round.
    EXPECT_FALSE(b.squareAttackedByWNotKing(d2));
    EXPECT_TRUE(b.attackedByK(d2, WKING));
    EXPECT_FALSE(b.attackedByN(d2, WKNIGHT));
}

// Moves that a remembered or typed move could claim but no generator makes here: each would pass
// the board-fitting checks alone, and each is refused (decided).
TEST_F(Legality, RefusesMovesNoGeneratorMakes_DecidedDeviation) {
    // The moves go straight to isLegal and not through findMove, which could not supply them
    // because no generator produces them.
    const struct {
        const char* fen;
        CGMove move;
        const char* what;
    } cases[] = {
        {"4k3/1P6/8/8/8/8/8/4K3 w - -", CGMove(0x16, WKING, 0x17, 0x10 | EMPTY), "a pawn promoting to a king"},
        {"4k3/8/8/8/8/8/8/4K3 w - -", CGMove(0x47, BKING, 0x57, EMPTY), "the king of the side not to move"},
        {"4k3/8/8/8/8/8/8/3BK3 w - -", CGMove(0x30, WBISHOP, 0x33, EMPTY), "a bishop along a file"},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", CGMove(0x00, WROOK, 0x22, EMPTY), "a rook along a diagonal"},
    };
    for (const auto& c : cases) {
        CGBoard b;
        ASSERT_TRUE(setupBoard(b, c.fen)) << c.what;
        EXPECT_FALSE(b.isLegal(c.move)) << c.what;
    }
    // The same pieces on their own lines pass.
    CGBoard b;
    ASSERT_TRUE(setupBoard(b, "4k3/1P6/8/8/8/8/8/3BK3 w - -"));
    // The same step as the first refused case, b7 to b8 with the promotion bit, but with a queen
    // as the new piece.
    EXPECT_TRUE(b.isLegal(CGMove(0x16, WQUEEN, 0x17, 0x10 | EMPTY)));
    // From d1 to f3 over the empty square e2, a true diagonal for the bishop.
    EXPECT_TRUE(b.isLegal(CGMove(0x30, WBISHOP, 0x52, EMPTY)));
}
