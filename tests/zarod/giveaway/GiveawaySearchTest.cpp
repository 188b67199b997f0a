#include "GiveawayTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {
struct SearchFixture {
    std::unique_ptr<BraskGiveaway> e;
    FakeClock clock;
    explicit SearchFixture(const char* fen) : e(makeEngine(fen)) { e->setClock(&clock); }
};
} // namespace

TEST(GiveawaySearch, SingleLegalMoveCutsTheLimits) {
    SearchFixture f("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
    f.e->SetTime(0, 300, 4);
    f.e->Analyse(0);
    EXPECT_EQ(f.e->m_rootCount, 1u);
    EXPECT_EQ(f.e->m_searchTarget, 10000u);
    EXPECT_EQ(f.e->m_searchMax, 15000u);
    EXPECT_EQ(moveText(*f.e, f.e->m_bestMove), "e4d5");
    EXPECT_TRUE(f.e->m_control & 0x80);
}

TEST(GiveawaySearch, NoLegalMoveReturnsAtOnce) {
    SearchFixture f("8/8/8/8/8/p7/P7/8 w - - 0 1");
    f.e->SetDepth(5, 1);
    f.e->Analyse(0);
    EXPECT_EQ(f.e->m_rootCount, 0u);
    EXPECT_EQ(f.e->m_bestMove, 0u);
    EXPECT_EQ(f.e->m_control & 0x80, 0);
    EXPECT_EQ(f.e->m_stop & 0x80, 0);
}

TEST(GiveawaySearch, FindsTheWinByTheTables) {
    // King against king: a1 against c1 wins in two plies by stepping next to the enemy king.
    SearchFixture f("8/8/8/8/8/8/8/K1k5 w - - 0 1");
    f.e->SetDepth(6, 1);
    f.e->Analyse(0);
    EXPECT_EQ(f.e->m_bestScore, 32759 - 2);
    std::string best = moveText(*f.e, f.e->m_bestMove);
    EXPECT_TRUE(best == "a1b1" || best == "a1b2") << best;
}

TEST(GiveawaySearch, GivesAwayEverythingWhenItCan) {
    // White's last man can be offered to black's pawn, which must take it: a win for white.
    SearchFixture f("8/8/8/8/2p5/8/8/R3k3 w - - 0 1");
    f.e->SetDepth(4, 1);
    f.e->Analyse(0);
    EXPECT_GT(f.e->m_bestScore, 0x7000);
}

TEST(GiveawaySearch, DepthLimitZeroSearchesNothing) {
    SearchFixture f(nullptr);
    f.e->SetDepth(0, 1);
    f.e->Analyse(0);
    EXPECT_EQ(f.e->m_rootCount, 20u);
    EXPECT_EQ(f.e->m_bestMove, 0u);
    EXPECT_EQ(f.e->m_nodeCount, 0u);
}

TEST(GiveawaySearch, TimeEndsANormalSearchButNotAnAnalysis) {
    for (int analysis = 0; analysis < 2; ++analysis) {
        SearchFixture f(nullptr);
        f.clock.advancePerSleep = 1000; // every pause costs a second
        f.e->SetTime(0, 3, 5);          // target 1000 ms
        f.e->Analyse(analysis);
        EXPECT_NE(f.e->m_bestMove, 0u);
        EXPECT_TRUE(f.e->m_control & 0x04) << analysis;
        S32 depthReached = f.e->m_nodes[0].depth;
        if (analysis)
            EXPECT_EQ(depthReached, 5);
        else
            EXPECT_LT(depthReached, 5);
    }
}

TEST(GiveawaySearch, PausesEvery502Calls) {
    SearchFixture f(nullptr);
    f.e->SetDepth(3, 1);
    f.e->Analyse(0);
    ASSERT_GT(f.clock.sleeps.load(), 0);
    EXPECT_LE(f.clock.sleeps.load(), int(f.e->m_nodeCount / 502) + 1);
}

TEST(GiveawaySearch, StopFromAnotherThreadKeepsTheLastAcceptedMove) {
    SearchFixture f(nullptr);
    f.e->SetDepth(60, 1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        f.e->Analyse(1);
        done = true;
    });
    while (f.clock.sleeps < 20)
        std::this_thread::yield();
    f.e->StopAnalyse();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_NE(f.e->m_bestMove, 0u);
    EXPECT_TRUE(f.e->m_stop & 0x80);
    EXPECT_LT(f.e->m_nodes[0].depth, 60);
    // A new search drops the earlier stop request.
    f.e->SetDepth(2, 1);
    f.e->Analyse(0);
    EXPECT_EQ(f.e->m_nodes[0].depth, 2);
}

TEST(GiveawaySearch, SearchIsDeterministic) {
    U64 nodes[2];
    U32 moves[2];
    for (int i = 0; i < 2; ++i) {
        SearchFixture f("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
        f.e->SetDepth(5, 1);
        f.e->Analyse(0);
        nodes[i] = f.e->m_nodeCount;
        moves[i] = f.e->m_bestMove;
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(moves[0], moves[1]);
    EXPECT_GT(nodes[0], 100u);
}

TEST(GiveawaySearch, HardLimitHoldsInsideLongCaptureChains) {
    // Rows of pawns face to face: millions of capture sequences below the first full-width ply.
    SearchFixture f("rnqkbnr1/ppppppp1/PPPPPPPP/RNBQKBNR/8/8/8/8 w KQk - 0 1");
    f.clock.advancePerSleep = 1; // a millisecond per 502 calls
    f.e->SetBlitz(3, 10);        // maximum 200 ms
    f.e->Analyse(0);
    EXPECT_NE(f.e->m_bestMove, 0u);
    EXPECT_LT(f.e->m_nodeCount, 200u * 502 + 2000);
}

// The root list a search leaves is what a caller chooses from: a pass cut short leaves the
// scores of the last whole pass, sorted best first, not a list of unsearched moves.
TEST(GiveawaySearch, ACutPassLeavesTheScoresOfTheLastWholePass) {
    // A stop request at the first pause past the fifth root move of the third pass.
    struct StoppingClock : FakeClock {
        BraskGiveaway* engine = nullptr;
        void sleep(U32 ms) override {
            FakeClock::sleep(ms);
            if (engine->m_nodes[0].depth >= 3 && engine->m_rootIndex >= 5)
                engine->StopAnalyse();
        }
    };
    const char* fen = "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    auto timed = makeEngine(fen);
    StoppingClock clock;
    clock.engine = timed.get();
    timed->setClock(&clock);
    timed->SetDepth(20, 1);
    timed->Analyse(0);
    const int depth = timed->m_nodes[0].depth;
    ASSERT_EQ(depth, 3);
    ASSERT_LT(timed->m_rootIndex, timed->m_rootCount) << "the last pass was cut";

    SearchFixture whole(fen);
    whole.e->SetDepth(depth - 1, 1);
    whole.e->Analyse(0);
    ASSERT_EQ(whole.e->m_rootCount, timed->m_rootCount);
    std::map<std::string, S32> expected;
    for (U32 i = 0; i < whole.e->m_rootCount; ++i)
        expected[moveText(*whole.e, whole.e->m_rootMoves[i])] = whole.e->m_rootScores[i];
    for (U32 i = 0; i < timed->m_rootCount; ++i) {
        const std::string move = moveText(*timed, timed->m_rootMoves[i]);
        EXPECT_EQ(timed->m_rootScores[i], expected[move]) << move;
        if (i > 0) {
            EXPECT_GE(timed->m_rootScores[i - 1], timed->m_rootScores[i]) << "sorted at " << i;
        }
    }
}
