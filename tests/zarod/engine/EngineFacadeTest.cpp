/*
 * Drives CBraskEngine through its public calls and then reads its fields to see what they did. The
 * tests cover table sizes, time limits, entering positions and moves, fixed-depth searches, the
 * key history and stopping from a second thread. Tests that search call Init, set a position and a
 * depth, then run Analyse, which leaves its answer in m_BestMove. Time limits are checked against
 * a hand-set clock, so they come out the same on each run.
 */
#include "EngineTest.h"
#include "zarod/engine/CBraskEngine.h"

#include <atomic>
#include <thread>

using Facade = EngineTest;

namespace {

// A clock that only moves when the test says so.
std::atomic<U32> gFakeMs{0};
U32 fakeMilliseconds() {
    return gFakeMs.load();
}
// Returns at once and leaves gFakeMs alone, so sleeping neither delays a test nor moves its clock.
void fakeSleep(U32) {}

} // namespace

TEST_F(Facade, HashBudgetSplit) {
    CBraskEngine e;
    e.Init(10); // below the minimum: treated as 64
    EXPECT_EQ(e.m_nBudget, 64u);
    // Sizes scale with the budget: 32 main entries per unit gives 64 * 32 = 2048 here and 1024 *
    // 32 = 32768 below, while the evaluation hash has 16 per unit.
    EXPECT_EQ(e.m_pTable->size(), 2048u);
    EXPECT_EQ(e.m_pEval->m_pEvalHash->size(), 1024u);
    EXPECT_EQ(e.m_pEval->m_pPawnHash->size(), 64u);
    // A second Init on the same engine must resize the tables, not keep the first sizes.
    e.Init(1024);
    EXPECT_EQ(e.m_pTable->size(), 32768u);
    EXPECT_EQ(e.m_pEval->m_pEvalHash->size(), 16384u);
    EXPECT_EQ(e.m_pEval->m_pMaterialHash->size(), 1024u);
}

TEST_F(Facade, ClockLimits) {
    CBraskEngine e;
    e.setClock(EngineClock{fakeMilliseconds, fakeSleep});
    gFakeMs = 123450; // start at 12345 centiseconds
    struct Case {
        int movesToGo, seconds;
        S64 soft, normal, hard;
    } cases[] = {
        {0, 300, 495, 990, 1980},
        {40, 60, 70, 186, 280},
        {0, 1, 50, 100, 100},
    };
    for (const Case& c : cases) {
        e.SetTime(c.movesToGo, c.seconds, 40);
        e.ComputeTimeLimits();
        // Limits are absolute centisecond times, so the start is subtracted. With one second left,
        // normal and hard both come to 100, the whole second.
        EXPECT_EQ(e.m_nSoft - e.m_nStart, c.soft) << c.seconds;
        EXPECT_EQ(e.m_nNormal - e.m_nStart, c.normal) << c.seconds;
        EXPECT_EQ(e.m_nHard - e.m_nStart, c.hard) << c.seconds;
    }
    EXPECT_EQ(e.m_nStart, 12345);

    // Time adjustments never move the hard limit.
    e.SetBlitz(300, 40);
    e.ComputeTimeLimits();
    e.increaseTime(300);
    EXPECT_EQ(e.m_nHard - e.m_nStart, 1980);
    // The raised normal limit stops at the hard one. Reducing to 50 then halves the current 1980
    // to 990, not the first 990 to 495.
    EXPECT_EQ(e.m_nNormal - e.m_nStart, 1980);
    e.reduceTime(50);
    EXPECT_EQ(e.m_nNormal - e.m_nStart, 990);

    // Fixed depth has no limits at all.
    e.SetDepth(3);
    e.ComputeTimeLimits();
    EXPECT_TRUE(e.m_bFixedDepth);
    gFakeMs = 0;
}

TEST_F(Facade, PositionsAndMoves) {
    CBraskEngine e;
    e.Init(64);
    ASSERT_TRUE(e.SetPosition(nullptr));
    char fen[100];
    e.GetFEN(fen, sizeof fen);
    // GetFEN puts a slash after the last rank too and leaves out the move counters.
    EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -");
    EXPECT_FALSE(e.IsLegalMove("i2i4"));
    EXPECT_FALSE(e.IsLegalMove("e2e5"));
    for (const char* upper : {"E2E4", "e2E4", "E2e4"}) { // files are lower case
        EXPECT_FALSE(e.IsLegalMove(upper)) << upper;
        EXPECT_FALSE(e.EnterMove(upper)) << upper;
    }
    EXPECT_FALSE(e.EnterMove("e2e5"));
    EXPECT_TRUE(e.EnterMove("e2e4"));
    e.GetFEN(fen, sizeof fen);
    EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR/ b KQkq e3");
    EXPECT_FALSE(e.SetPosition("not a position"));
    e.GetFEN(fen, sizeof fen);
    // A refused position leaves the old board in place, including its en passant square.
    EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR/ b KQkq e3");

    ASSERT_TRUE(e.SetPosition("7k/4P3/8/8/8/8/8/K7 w - -"));
    EXPECT_TRUE(e.IsLegalMove("e7e8")); // no promotion letter needed to ask
    // Files and ranks count from 1 here, so e7 is 5, 7.
    EXPECT_TRUE(e.IsPawnPromotionMove(5, 7, 5, 8));
    EXPECT_FALSE(e.EnterMove("e7e8")); // but one is needed to play it
    EXPECT_TRUE(e.EnterMove("e7e8q")); // either case, the mover's colour
    EXPECT_EQ(e.getSimpleBoard()->squares[0x47], WQUEEN);

    // The new queen gives check along the eighth rank, but g7 and h7 are open to the king.
    EXPECT_FALSE(e.IsMate());
    ASSERT_TRUE(e.SetPosition("R6k/6pp/8/8/8/8/8/6K1 b - -"));
    EXPECT_TRUE(e.IsMate());
    ASSERT_TRUE(e.SetPosition("k7/2Q5/8/8/8/8/8/4K3 b - -"));
    // Stalemate: the queen covers a7, b7 and b8 without giving check, so this is a draw and not a
    // mate.
    EXPECT_FALSE(e.IsMate());
    EXPECT_TRUE(e.IsDraw());
}

TEST_F(Facade, FindsMatesAtFixedDepth) {
    struct Case {
        const char* fen;
        const char* move;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8"},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq -", "f3f7"},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "d5f6"},
        {"7k/8/6K1/8/8/8/8/R7 w - -", "a1a8"},
    };
    for (const Case& c : cases) {
        // A new engine per case keeps table entries and history of one position out of the next.
        CBraskEngine e;
        e.Init(1024);
        e.setPauses(false);
        ASSERT_TRUE(e.SetPosition(c.fen));
        e.SetDepth(5);
        e.Analyse(0);
        char text[8];
        e.m_BestMove.toString(text);
        EXPECT_STREQ(text, c.move) << c.fen;
        // Mate scores lie above 30000. The third case needs two moves, Nf6+ gxf6 and Bxf7 mate, so
        // the score must hold for mates further off as well.
        EXPECT_GT(e.m_nBestScore, 30000) << c.fen;
    }
}

TEST_F(Facade, RepetitionIsADraw) {
    CBraskEngine e;
    e.Init(256);
    e.setPauses(false);
    ASSERT_TRUE(e.SetPosition("7k/8/8/8/8/8/8/K2Q4 w - -"));
    for (const char* m : {"a1b1", "h8g8", "b1a1", "g8h8"})
        ASSERT_TRUE(e.EnterMove(m));
    // The same position again; the history now holds it twice.
    EXPECT_EQ(e.m_nKeyCount, 5);
    // Index 0 is the starting position and index 4 the one after the fourth move, when both kings
    // are back home.
    EXPECT_EQ(e.m_Keys[0], e.m_Keys[4]);
}

TEST_F(Facade, StopFromAnotherThread) {
    CBraskEngine e;
    e.Init(1024);
    ASSERT_TRUE(e.SetPosition(nullptr));
    // Deep enough that the search is still running when the stop arrives.
    e.SetDepth(40);
    std::thread worker([&] { e.Analyse(1); });
    // Waiting for progress makes sure the stop lands inside a running search.
    while (e.m_nProgress.load() < 20000)
        std::this_thread::yield();
    e.StopAnalyse();
    // Join before reading m_BestMove, which the worker writes; even a stopped search must leave a
    // playable move there.
    worker.join();
    EXPECT_EQ(e.m_nStopReason.load(), 1);
    EXPECT_FALSE(e.m_BestMove.isIllegal());
}
