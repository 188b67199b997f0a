#include "BoardCheck.h"
#include "EngineTest.h"

#include <random>

using Mate = EngineTest;

TEST_F(Mate, PatternsInOne) {
    struct Case {
        const char* fen;
        int expected;
        const char* what;
    } cases[] = {
        {"7k/6pp/8/8/8/8/8/R5K1 w - -", 1, "back-rank mate by the rook"},
        {"1r5k/6pp/8/8/8/8/8/R5K1 w - -", 0, "the black rook guards the back rank"},
        {"7k/6pp/8/6NQ/8/8/8/6K1 w - -", 1, "queen takes on h7, defended by the knight"},
        {"7k/6pp/8/8/8/8/8/R5Kr w - -", 0, "White is in check"},
        {"R6k/8/8/8/8/8/8/6K1 w - -", 1, "the king is already attacked"},
        {"6k1/5ppp/8/8/8/8/8/2B1K1N1 w - -", 0, "no pattern"},
        {"k7/8/1K6/8/8/8/8/7R w - -", 1, "rook to h8 against a cornered king"},
        {"r5k1/8/8/8/8/8/6PP/7K b - -", 1, "the black mirror of the back-rank mate"},
        {"6k1/8/8/8/6nq/8/6PP/7K b - -", 1, "the black mirror of the queen and knight"},
        {"6k1/8/8/8/8/8/6PP/1R5K b - -", 0, "Black has nothing"},
        {"8/8/6N1/8/4k3/R7/6P1/K2R3B w - - 0 1", 1, "the blocking pawn's two-square push discovers mate"},
        {"k2r3b/6p1/r7/4K3/8/6n1/8/8 b - - 0 1", 1, "the black mirror of the discovering double push"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGBoard b;
        ASSERT_TRUE(setupBoard(b, c.fen)) << c.fen;
        BoardSnapshot before(b);
        EXPECT_EQ(b.canMate(b.side), c.expected) << c.fen;
        EXPECT_TRUE(BoardSnapshot(b) == before);
        EXPECT_EQ(checkBoard(b), "");
    }
}

namespace {

std::vector<CGMove> legalMoves(CGBoard& b) {
    std::vector<CGMove> out;
    b.initMovegenerator(0);
    for (;;) {
        CGMove m;
        b.getNextMove(m);
        if (m.isIllegal())
            return out;
        b.doMove(m);
        if (!b.isIllegal())
            out.push_back(m);
        b.undoMove();
    }
}

bool hasMateInOne(CGBoard& b) {
    for (const CGMove& m : legalMoves(b)) {
        b.doMove(m);
        const bool mate = b.inCheck() && legalMoves(b).empty();
        b.undoMove();
        if (mate)
            return true;
    }
    return false;
}

} // namespace

// Whenever the detector answers yes, a mating move really exists (checked by trying every move).
TEST_F(Mate, YesIsAlwaysAMate) {
    std::mt19937 rng(11);
    int yes = 0, positions = 0;
    for (int game = 0; game < 150; ++game) {
        CGBoard b;
        for (int ply = 0; ply < 38; ++ply) {
            std::vector<CGMove> moves = legalMoves(b);
            if (moves.empty())
                break;
            // Prefer captures and checks now and then so that positions open up.
            b.doMove(moves[rng() % moves.size()]);
            if (b.isIllegal())
                break;
            ++positions;
            if (!b.Attacks(b.side, b.kingpos[b.xside]) && b.canMate(b.side)) {
                ++yes;
                EXPECT_TRUE(hasMateInOne(b)) << "game " << game << " ply " << ply;
            }
        }
    }
    EXPECT_GT(positions, 3000);
    EXPECT_GT(yes, 0);
}
