// At every node of a perft, the incremental state equals a recomputation from scratch, and taking
// each move back restores the board bit for bit.
#include "BoardCheck.h"
#include "EngineTest.h"

#include <set>

namespace {

std::vector<std::string> positions() {
    std::vector<std::string> fens;
    std::set<std::string> seen;
    for (const PerftCase& c : loadPerftCases())
        if (seen.insert(c.fen).second)
            fens.push_back(c.fen);
    return fens;
}

#ifdef ZAROD_PERFT_DEEP
constexpr int kDepth = 4;
#else
constexpr int kDepth = 3;
#endif

} // namespace

#ifdef ZAROD_PERFT_DEEP
#define CONSISTENCY_SUITE DeepConsistency
#else
#define CONSISTENCY_SUITE Consistency
#endif

class CONSISTENCY_SUITE : public EngineTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CONSISTENCY_SUITE, EveryNodeMatchesARecomputation) {
    CGBoard board;
    ASSERT_TRUE(setupBoard(board, GetParam()));
    ASSERT_EQ(checkBoard(board), "");
    int depth = 0;
    unsigned long long expected = 0;
    for (const PerftCase& c : loadPerftCases())
        if (c.fen == GetParam() && c.depth <= kDepth && c.depth > depth) {
            depth = c.depth;
            expected = c.nodes;
        }
    std::string fault;
    unsigned long long nodes = checkedPerft(board, depth, fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(nodes, expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, CONSISTENCY_SUITE, ::testing::ValuesIn(positions()));
