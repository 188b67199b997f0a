// The computer's search through the worker thread, driven as the scripts drive it: GetMove polled
// until the move is ready, then entered. Searches are fixed and shallow.
#include "ControllerFixture.h"

#include "zarod/engine/CBraskEngine.h"
#include "zarod/giveaway/BraskGiveaway.h"

#include <string>

namespace {

// The move the controller's worker holds ready, or "" (no worker, or no move ready).
const char* readyMove(const CBrask* c) {
    // Reads the worker directly, because polling through the controller's GetMove would itself
    // start a search when none is running.
    return c->m_pAnalyseThread ? c->m_pAnalyseThread->GetMove() : "";
}

class WorkerTest : public ControllerTest {
protected:
    // The settings are static members of CBrask, so they belong to no single controller; they are
    // set before Init is called.
    void start(int mode, int depth) {
        CBrask::m_ZarodMode = mode;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        CBrask::m_nDepth = depth;
        brask->Init();
    }

    // Plays the controller against itself; returns how the game ended.
    std::string selfPlay(int maxPlies) {
        // Mate is tested before draw, so a position that is both counts as "mate". Nothing is
        // tested after the last ply, so a game that ends exactly there returns "cut".
        for (int ply = 0; ply < maxPlies; ++ply) {
            if (brask->IsMate())
                return "mate";
            if (brask->IsDraw())
                return "draw";
            const std::string move = waitMove();
            if (move.empty())
                return "no move";
            EXPECT_STREQ(brask->GetMove(), move.c_str()) << "a ready move stays ready";
            EXPECT_TRUE(brask->IsLegalMove(move.c_str())) << move << " in " << brask->GetFEN();
            EXPECT_TRUE(brask->EnterMove(move.c_str(), 0)) << move;
            // The count includes the start position: after the first move, at ply 0, there are two
            // records.
            EXPECT_EQ(brask->GetNumPlys(), ply + 2);
        }
        return "cut";
    }
};

TEST_F(WorkerTest, SelfPlayStandard) {
    start(CBrask::ZarodStandard, 2);
    const std::string end = selfPlay(400);
    // Mate, draw and the ply limit are all accepted; only a search that delivers nothing in an
    // unfinished game fails.
    EXPECT_NE(end, "no move") << brask->GetFEN();
    SUCCEED() << end << " after " << brask->GetPly();
}

TEST_F(WorkerTest, SelfPlayZarod960) {
    CBrask::m_ZarodMode = CBrask::ZarodRandom;
    CBrask::m_TimeMode = CBrask::TimeDepth;
    CBrask::m_nDepth = 2;
    brask->Init();
    // Called after Init, since it replaces the position and history. Start 7 is qnbnrkrb: 7 % 4 =
    // 3 puts a bishop on h, 7 / 4 = 1 the other on c, the queen takes a, and the knights b and d.
    brask->SetPosition960(7);
    const std::string end = selfPlay(400);
    EXPECT_NE(end, "no move") << brask->GetFEN();
}

TEST_F(WorkerTest, SelfPlayGiveawayEndsWhenASideCannotMove) {
    start(CBrask::ZarodGiveaway, 2);
    const std::string end = selfPlay(400);
    EXPECT_EQ(end, "mate") << "a giveaway game ends when the side to move has no move: " << brask->GetFEN();
}

// From depth 4 the computer plays the move the engine found, whatever order its root list is in.
TEST_F(WorkerTest, GiveawayGamePlaysTheEnginesBestMoveAtEveryPly) {
    start(CBrask::ZarodGiveaway, 4);
    int searched = 0;
    for (int ply = 0; ply < 24 && !brask->IsMate(); ++ply) {
        const std::string move = waitMove();
        ASSERT_FALSE(move.empty()) << brask->GetFEN();
        // Taken before EnterMove, while the engine still holds the result of this search.
        sMOVE best = brask->m_pGiveawayEngine->m_bestMove;
        char text[8];
        brask->m_pGiveawayEngine->ExtractMove(text, &best);
        EXPECT_EQ(move, text) << "ply " << ply << " in " << brask->GetPlyFEN(U32(ply));
        ASSERT_TRUE(brask->EnterMove(move.c_str(), 0)) << move;
        ++searched;
    }
    // An early mate ends the loop, so this keeps a very short game from passing with hardly a move
    // compared.
    EXPECT_GT(searched, 15);
}

TEST_F(WorkerTest, GetMoveHandshake) {
    start(CBrask::ZarodStandard, 1);
    EXPECT_STREQ(brask->GetMove(), "") << "the first call only starts the search";
    const std::string move = waitMove();
    ASSERT_FALSE(move.empty());
    EXPECT_EQ(brask->WorkerStatus(), 3);
    brask->EnterMove(move.c_str(), 0);
    // Entering the move uses it up: the status falls from 3 (move ready) to 0 and the worker holds
    // no text.
    EXPECT_EQ(brask->WorkerStatus(), 0);
    EXPECT_STREQ(readyMove(brask), "");
}

TEST_F(WorkerTest, StopDeliversTheMoveFoundSoFar) {
    // A long search, stopped from the main thread.
    CBrask::m_ZarodMode = CBrask::ZarodStandard;
    CBrask::m_TimeMode = CBrask::TimeTournament;
    // An hour for a single move and a depth of 30 keep the search from finishing before
    // StopAnalyse is called.
    CBrask::m_nTimeLeft = 3600;
    CBrask::m_nTimeMoves = 1;
    CBrask::m_nDepth = 30;
    brask->Init();
    EXPECT_STREQ(brask->GetMove(), "");
    // e2e4 is legal in the start position, so the refusal can only come from the running search.
    EXPECT_FALSE(brask->IsLegalMove("e2e4")) << "queries refuse while the computer thinks";
    brask->StopAnalyse();
    const int status = brask->WorkerStatus();
    // How far the search got before the stop depends on timing, so both outcomes pass: nothing
    // found, or a move ready that must be legal.
    EXPECT_TRUE(status == 0 || status == 3);
    if (status == 3) {
        EXPECT_TRUE(brask->IsLegalMove(brask->GetMove()));
    }
}

// Start a search, poll, stop it by moving through the history; after every stop no move of the
// previous position may be seen, and a move delivered afterwards belongs to the new position.
TEST_F(WorkerTest, ThousandCyclesOfSearchAndSetPly) {
    start(CBrask::ZarodStandard, 1);
    brask->EnterMove("e2e4", 0);
    brask->EnterMove("e7e5", 0);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const int target = cycle % 3;
        brask->GetMove();
        // Zero to three further polls vary how far the search has come when SetPly interrupts it.
        for (int polls = cycle % 4; polls > 0; --polls)
            brask->GetMove();
        const bool changed = brask->SetPly(target);
        // The worker is checked only when SetPly reports a change.
        if (changed) {
            ASSERT_EQ(brask->WorkerStatus(), 0) << cycle;
            ASSERT_STREQ(readyMove(brask), "") << cycle;
        }
        // Every 50th cycle, 20 in all, lets a search finish, to show that the worker still
        // delivers after many interruptions.
        if (cycle % 50 == 0) {
            const std::string move = waitMove();
            ASSERT_FALSE(move.empty());
            ASSERT_TRUE(brask->IsLegalMove(move.c_str())) << cycle << " " << move << " at ply " << target;
            // Leaves the searched ply for another one, so the ready move does not carry over into
            // the next cycle.
            brask->SetPly(target == 0 ? 1 : 0);
        }
    }
    // The start and two moves: stepping through the history removes no records, and the moves
    // found were never entered.
    EXPECT_EQ(brask->GetNumPlys(), 3);
}

TEST_F(WorkerTest, SetPositionAndQuitNeverLeaveAStaleMove) {
    start(CBrask::ZarodStandard, 1);
    ASSERT_FALSE(waitMove().empty());
    // Black is to move here, while the ready move is White's from the start position, so a
    // leftover would show.
    ASSERT_TRUE(brask->SetPosition("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", 0));
    EXPECT_STREQ(brask->GetMove(), "") << "the old move is gone";
    // The poll above may have started a search on the new position, so it is stopped before Init.
    brask->StopAnalyse();
    brask->Init();
    const std::string move = waitMove();
    EXPECT_EQ(move.substr(0, 2), "e8") << "only the black king can move";
    brask->Quit();
    EXPECT_EQ(brask->WorkerStatus(), 0);
    EXPECT_STREQ(readyMove(brask), "");
}

TEST_F(WorkerTest, ThreatQueryAndPlayerScoring) {
    start(CBrask::ZarodStandard, 1);
    // After 1.e4 e5 2.Bc4 Nc6 3.Qh5 White threatens Qxf7 mate.
    for (const char* m : {"e2e4", "e7e5", "f1c4", "b8c6", "d1h5", "a7a6"})
        ASSERT_TRUE(brask->EnterMove(m, 0));
    brask->SetBraskMode(0);
    // Ply 5 is the position after Qh5. The answer is a move of the side not to move, which is what
    // makes it a threat.
    brask->SetPly(5);
    EXPECT_STREQ(brask->GetMoveSpy(), "h5f7") << "Black to move; White threatens mate on f7";
    brask->SetBraskMode(4);
    // At ply 4 the queen is still on d1, so h5f7 cannot come from this position and must be the
    // kept answer.
    brask->SetPly(4);
    EXPECT_STREQ(brask->GetMoveSpy(), "h5f7") << "switched off: the previous answer";

    brask->SetBraskMode(0);
    // After a7a6 White is to move and can play the mate itself, so it now appears among the
    // player's own scored moves.
    brask->SetPly(6);
    brask->StorePlayerMoves();
    EXPECT_EQ(std::string(brask->GetPlayerBestMove()), "h5f7");
    EXPECT_GE(brask->GetPlayerBestScore(), 30000);
    EXPECT_STRNE(brask->GetPlayerBestMoveNotMate(), "h5f7");
    EXPECT_LT(brask->GetPlayerBestScoreNotMate(), 30000);
    // The lookup ignores case; a move that is not in the list, or a null pointer, scores 0.
    EXPECT_EQ(brask->GetPlayerScore("H5F7"), brask->GetPlayerBestScore());
    EXPECT_EQ(brask->GetPlayerScore("a1a8"), 0);
    EXPECT_EQ(brask->GetPlayerScore(nullptr), 0);
}

TEST_F(WorkerTest, PlayerScoringWithoutMovesAndInGiveaway) {
    // Stalemate: the black king is not attacked but has no square to go to, so there are no moves
    // to score.
    ASSERT_TRUE(brask->SetPosition("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0));
    start(CBrask::ZarodStandard, 1);
    brask->StorePlayerMoves();
    EXPECT_STREQ(brask->GetPlayerBestMove(), "");
    EXPECT_EQ(brask->GetPlayerBestScore(), 0);

    CBrask::ResetDefaults();
    brask->m_szFEN[0] = 0;
    start(CBrask::ZarodGiveaway, 1);
    EXPECT_STREQ(brask->GetMoveSpy(), "");
    brask->StorePlayerMoves();
    EXPECT_STREQ(brask->GetPlayerBestMove(), "");
}

} // namespace
