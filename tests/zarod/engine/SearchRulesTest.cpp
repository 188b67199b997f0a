// The tree search and its driver held to figures that only the rules as they stand give. Every
// figure below was taken once from this engine, with the keys set here: the node counts move with
// any change of move order, extensions, reductions, pruning or table bounds, and each rule's own
// case gives another move or score when that rule is changed (the comment says what it gave).
#include "BoardCheck.h"
#include "EngineTest.h"
#include "zarod/engine/CBraskEngine.h"

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

class SearchRules : public EngineTest {
public:
    struct Result {
        std::string move;
        long score;
        U32 nodes;
        bool operator==(const Result&) const = default;
    };

protected:
    // The table's slot of a position depends on the keys, and a process builds fresh keys with every
    // build of the tables; these figures are taken with keys of their own.
    void SetUp() override {
        std::mt19937_64 rng(20261216);
        for (int i = 0; i < 1024; ++i)
            oRandomtable[i] = CGHashkey::fromValue(rng());
    }

    static Result search(const char* fen, int depth) {
        CBraskEngine e;
        e.Init(1024);
        e.setPauses(false);
        EXPECT_TRUE(e.SetPosition(fen)) << fen;
        e.SetDepth(depth);
        e.Analyse(0);
        return {text(e.m_BestMove), e.m_nBestScore, e.getBoard()->nodes};
    }
};

std::ostream& operator<<(std::ostream& out, const SearchRules::Result& r) {
    return out << r.move << " " << r.score << " after " << r.nodes << " nodes";
}

const char kStart[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char kItalian[] = "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQ -";

} // namespace

TEST_F(SearchRules, NodeCountsAtFixedDepths) {
    struct Case {
        const char* fen;
        int depth;
        Result want;
    } cases[] = {
        {kStart, 5, {"g1f3", 6, 9363}},
        {kStart, 7, {"g1f3", 25, 36105}},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, {"e2a6", 76, 75023}},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 7, {"b4f4", 18, 44196}},
        {kItalian, 7, {"e1g1", 26, 138378}},
        {"4k3/8/4K3/4P3/8/8/8/8 b - -", 9, {"e8d8", -1015, 8958}},
        {"2k5/8/1K6/2P5/8/8/8/8 w - -", 9, {"b6c6", 980, 3150}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.fen, c.depth), c.want) << c.fen << " at depth " << c.depth;
}

// The null move is left out above six plies when the side to move has no more than one piece
// besides its king and pawns: here White's only good move is the quiet Re1-f1, found at depth 9.
// With the null move allowed in such endings the search passes its way out of the zugzwang and
// plays e1e5 (-204).
TEST_F(SearchRules, NullMoveStaysOutOfBareEndingsAboveSixPlies) {
    EXPECT_EQ(search("8/8/p1p5/1p5p/1P5p/8/PPP2K1p/4R1rk w - -", 9), (Result{"e1f1", -84, 148685}));
}

// A late quiet move whose history rate lies below its threshold is searched (195 - rate) / 65
// plies shallower, never one of the first three quiet moves. Reducing from the first quiet move
// on gives 17 in the start position and 15 in the Italian game; reducing by (195 - rate) / 50
// plays e2e3 (19) and keeps castling at 17.
TEST_F(SearchRules, LateMoveReductionSparesTheFirstThreeQuietMovesAndScalesWithHistory) {
    EXPECT_EQ(search(kStart, 9), (Result{"e2e4", 18, 276248}));
    EXPECT_EQ(search(kItalian, 9), (Result{"e1g1", 22, 475810}));
}

// A mate score keeps its distance from the root whatever ply reads it from the table: a lower
// bound beyond a mate is stored as 30000, an exact one moved by its ply. Keeping the raw lower
// bound reports this mate in three as a mate in two (31997) from depth 3 on; storing exact mate
// scores without the ply gives 31993 for the suite's "8/8/4p3/5pk1/3r2n1/6p1/4K3/8 b" at depth 7.
TEST_F(SearchRules, MateScoresKeepTheirDistanceThroughTheTable) {
    for (int depth : {3, 5, 7, 9})
        EXPECT_EQ(search("r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq -", depth).score, 31995) << depth;
    std::ifstream in(BRASK_TEST_DATA "/zarod/mate-suite.txt");
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int mateIn;
        std::string move, fen;
        if (!(ls >> mateIn >> move && std::getline(ls >> std::ws, fen)))
            continue;
        ++cases;
        for (int depth : {2 * mateIn + 1, 2 * mateIn + 3})
            EXPECT_EQ(search(fen.c_str(), depth).score, 32000 - (2 * mateIn - 1)) << fen << " at depth " << depth;
    }
    EXPECT_GE(cases, 30);
}

// Decided: the pause counter (one pause every 1002 nodes) belongs to each search object, not to
// the process, so that engines searching on several threads never write one counter together and
// an engine's pauses do not depend on what other engines searched before.
TEST_F(SearchRules, PauseCounterIsPerSearchObjectAsDecided) {
    auto pauses = [](const char* fen, int depth) {
        std::vector<U32> at;
        CBraskEngine e;
        e.Init(1024);
        e.setClock(EngineClock{[] { return U32(0); }, [&](U32) { at.push_back(e.getBoard()->nodes); }});
        e.setPauses(true);
        EXPECT_TRUE(e.SetPosition(fen));
        e.SetDepth(depth);
        e.Analyse(0);
        return at;
    };
    const std::vector<U32> alone = pauses(kItalian, 5);
    ASSERT_GT(alone.size(), 10u);
    // Another engine's search in between, of a node count that is no multiple of the period.
    const std::vector<U32> other = pauses(kStart, 5);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(pauses(kItalian, 5), alone);
}
