// Node counts against an independent program (tests/data/zarod/perft-expected.txt, made by
// make-perft-expected.py beside it). Counts up to depth 4 run here; the deeper ones are in the
// slow suite.
#include "zarod/engine/Perft.h"
#include "BoardCheck.h"
#include "EngineTest.h"

#include <map>

namespace {

int maxDepth() {
#ifdef ZAROD_PERFT_DEEP
    return 99;
#else
    return 4;
#endif
}
int minDepth() {
#ifdef ZAROD_PERFT_DEEP
    return 5;
#else
    return 1;
#endif
}

std::vector<std::string> positions() {
    std::vector<std::string> fens;
    for (const PerftCase& c : loadPerftCases())
        if (c.depth >= minDepth() && c.depth <= maxDepth() && (fens.empty() || fens.back() != c.fen))
            fens.push_back(c.fen);
    return fens;
}

} // namespace

// The deep suite has names of its own, so that ctest keeps the two apart.
#ifdef ZAROD_PERFT_DEEP
#define PERFT_SUITE DeepPerft
#else
#define PERFT_SUITE Perft
#endif

class PERFT_SUITE : public EngineTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PERFT_SUITE, MatchesTheReferenceCounts) {
    CGBoard board;
    ASSERT_TRUE(setupBoard(board, GetParam()));
    int checked = 0;
    for (const PerftCase& c : loadPerftCases()) {
        if (c.fen != GetParam() || c.depth < minDepth() || c.depth > maxDepth())
            continue;
        EXPECT_EQ(perft(board, c.depth), c.nodes) << "depth " << c.depth;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, PERFT_SUITE, ::testing::ValuesIn(positions()));

#ifndef ZAROD_PERFT_DEEP

TEST(PerftData, HasEveryPosition) {
    std::map<std::string, int> deepest;
    for (const PerftCase& c : loadPerftCases())
        deepest[c.fen] = std::max(deepest[c.fen], c.depth);
    EXPECT_EQ(deepest.size(), 31u);
    EXPECT_EQ(deepest["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"], 6);
}
#endif
