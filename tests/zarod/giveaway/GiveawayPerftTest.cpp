// Move generation counted against an independent program (expected counts in tests/data/giveaway,
// made by make-perft-expected.sh), and the incremental node state checked against a rebuild.
#include "zarod/giveaway/GiveawayPerft.h"
#include "GiveawayTestUtil.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

struct PerftCase {
    std::string fen;
    int depth;
    U64 count;
};

// Each line holds fen;depth;count, cut at the first and last semicolon. A line with fewer than two
// is skipped, and a missing file gives an empty list rather than an error.
std::vector<PerftCase> loadCases(const char* file) {
    std::vector<PerftCase> cases;
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/giveaway/" + file);
    std::string line;
    while (std::getline(in, line)) {
        auto a = line.find(';'), b = line.rfind(';');
        if (a == std::string::npos || a == b)
            continue;
        cases.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), std::stoull(line.substr(b + 1))});
    }
    return cases;
}

void expectCounts(const char* file, size_t atLeast) {
    auto cases = loadCases(file);
    // A missing or emptied file would otherwise pass without counting anything.
    ASSERT_GE(cases.size(), atLeast) << file;
    auto e = makeEngine();
    // One engine serves the whole file, so SetPosition has to replace everything the case before
    // left behind.
    for (const auto& c : cases) {
        ASSERT_TRUE(e->SetPosition(c.fen.c_str()));
        U64 nodes = 0;
        ASSERT_TRUE(giveawayPerft(*e, c.depth, &nodes)) << c.fen;
        EXPECT_EQ(nodes, c.count) << c.fen << " depth " << c.depth;
    }
}

} // namespace

TEST(GiveawayPerft, MatchesReferenceAtDepth4) {
    expectCounts("perft-depth4.txt", 15);
}

TEST(GiveawayPerft, MatchesReferenceAtDepth5) {
    expectCounts("perft-depth5.txt", 1);
}

TEST(GiveawayPerft, StartPositionDivideSumsToTotal) {
    auto e = makeEngine();
    U32 moves[256];
    U64 counts[256];
    int n = 0;
    U64 total = 0;
    ASSERT_TRUE(giveawayDivide(*e, 3, moves, counts, &n, &total));
    EXPECT_EQ(n, 20);
    // Ordinary chess has 8902 move sequences at this depth; compulsory capture leaves 8067.
    EXPECT_EQ(total, 8067u);
}

TEST(GiveawayPerft, RefusesDepthOutOfRange) {
    auto e = makeEngine();
    // The 42 shows that a refused depth, below 1 or above kMaxPly, leaves the output untouched.
    U64 nodes = 42;
    EXPECT_FALSE(giveawayPerft(*e, 0, &nodes));
    EXPECT_FALSE(giveawayPerft(*e, BraskGiveaway::kMaxPly + 1, &nodes));
    EXPECT_EQ(nodes, 42u);
}

namespace {

// Walks the tree and compares every node made by DoMove with the same board rebuilt from scratch.
void checkNode(BraskGiveaway& e, sNODE* n, int depth, int* checked) {
    // GetBitBoards works on a copy, so the node made by DoMove stays as it was for the comparison.
    sNODE fresh;
    std::memcpy(&fresh, n, sizeof fresh);
    e.GetBitBoards(&fresh);
    ASSERT_EQ(fresh.occ, n->occ);
    ASSERT_EQ(fresh.occRank, n->occRank);
    ASSERT_EQ(fresh.occDiagA, n->occDiagA);
    ASSERT_EQ(fresh.occDiagB, n->occDiagB);
    ASSERT_EQ(0, std::memcmp(fresh.pieces, n->pieces, sizeof fresh.pieces));
    // The key covers men and squares only; side to move, castling and en passant do not enter it.
    U64 key = 0, material = 0;
    S32 sum = 0;
    for (int s = 0; s < 64; ++s) {
        int code = n->board[s];
        if (!code)
            continue;
        key ^= giveaway::ZobristTable[code - 2][s];
        material += giveaway::MaterialUpd[code];
        sum += (code & 1) ? -giveaway::PieceValue[code] : giveaway::PieceValue[code];
    }
    ASSERT_EQ(key, n->key);
    ASSERT_EQ(material, n->material);
    // Even codes are white and count as plus. A sum of 100 must read -164 for side 0 and 36 for
    // the other.
    ASSERT_EQ((n->side == 0 ? -sum : sum) - 64, n->posScore);
    ++*checked;
    if (depth == 0)
        return;
    // Quiet moves are legal only when there is no capture, so they are generated only then.
    int count = e.GetCaptures(n);
    if (count == 0)
        count = e.GetMoves(n, ~U64(0));
    for (U32* m = n->listBegin; m != n->listEnd; ++m)
        checkNode(e, e.DoMove(n, *m), depth - 1, checked);
}

} // namespace

TEST(GiveawayPerft, IncrementalStateMatchesRebuild) {
    int checked = 0;
    for (const auto& c : loadCases("perft-depth4.txt")) {
        auto e = makeEngine(c.fen.c_str());
        e->InitMoveList();
        sNODE* root = &e->m_nodes[0];
        root->listBegin = root->listEnd = e->m_moveStack;
        checkNode(*e, root, 3, &checked);
        // A failed ASSERT leaves just the checkNode call it is in, so this loop has to stop by
        // itself.
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(checked, 10000);
}
