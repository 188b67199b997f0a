// Searches on the frames' clock (headless runs): the work a search may do follows the frames, so
// its move, and the frame it comes out on, depend on the frames alone, not on how fast the worker
// or the main thread happens to run.
#include "ControllerFixture.h"

#include "sdk/os/os.h"
#include "zarod/game/SearchPace.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Reply {
    std::string move;
    int frame;
    bool operator==(const Reply&) const = default;
};

void PrintTo(const Reply& r, std::ostream* out) {
    *out << (r.move.empty() ? "none" : r.move) << " on frame " << r.frame;
}

class PacedSearchTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        OSHostSetVirtualTime(true);
        ASSERT_TRUE(SearchPace::wanted());
    }
    void TearDown() override {
        ControllerTest::TearDown();
        OSHostSetVirtualTime(false);
    }

    // One field of the frames' clock, and `busy` units of the main thread's own work.
    static void frame(U32 busy) {
        OSHostAdvanceVirtualTime(OS_TIMER_CLOCK / 60);
        volatile U32 work = 0;
        for (U32 i = 0; i < busy * 1000; ++i)
            work = work + i;
    }

    // Polls GetMove once a frame as the scripts do; at frame `stopAt` (when given) the search is
    // told to stop. The move (empty when none) and the frame it came out on.
    Reply reply(U32 busy, int stopAt = -1) {
        for (int f = 1; f < 100000; ++f) {
            frame(busy);
            if (f == stopAt)
                brask->StopAnalyse();
            const char* move = brask->GetMove();
            if (move[0] || (f >= stopAt && stopAt > 0))
                return {move, f};
        }
        ADD_FAILURE() << "no move";
        return {"", 0};
    }

    // The computer plays both sides for `plies`, then one search that is stopped at its fifth
    // frame.
    std::vector<Reply> game(int mode, U32 busy) {
        // Both runs start on a whole second of the frames' clock, as every headless run does.
        OSHostAdvanceVirtualTime(OS_TIMER_CLOCK - OSGetTime() % OS_TIMER_CLOCK);
        CBrask::ResetDefaults();
        brask->m_szFEN[0] = 0;
        CBrask::m_ZarodMode = mode;
        CBrask::m_TimeMode = CBrask::TimeTournament;
        CBrask::m_nTimeLeft = 600;
        CBrask::m_nTimeMoves = 40;
        CBrask::m_nDepth = 4;
        brask->Init();
        std::vector<Reply> replies;
        for (int ply = 0; ply < 6; ++ply) {
            replies.push_back(reply(busy));
            if (!brask->EnterMove(replies.back().move.c_str(), 0))
                break;
        }
        CBrask::m_TimeMode = CBrask::TimeDepth;
        CBrask::m_nDepth = 40;
        replies.push_back(reply(busy, 5));
        return replies;
    }
};

TEST_F(PacedSearchTest, MovesAndTheirFramesFollowTheFramesAloneInBothEngines) {
    for (int mode : {CBrask::ZarodStandard, CBrask::ZarodGiveaway}) {
        SCOPED_TRACE(mode);
        std::vector<Reply> quick = game(mode, 0);
        std::vector<Reply> slow = game(mode, 2000);
        ASSERT_EQ(quick.size(), 7u);
        ASSERT_EQ(slow.size(), 7u);
        // The stopped search's move is left out: a search cut short is sensitive to what the
        // engine keeps for the whole process, which earlier tests in this binary change. Whole
        // runs start alike (brask.headlessSelfPlayRepeatsByteForByte).
        EXPECT_EQ(quick.back().frame, slow.back().frame);
        EXPECT_EQ(std::vector<Reply>(quick.begin(), quick.end() - 1), std::vector<Reply>(slow.begin(), slow.end() - 1));
        int longest = 0;
        for (const Reply& r : quick) {
            EXPECT_FALSE(r.move.empty());
            longest = std::max(longest, r.frame);
        }
        EXPECT_GT(longest, 1) << "a search's work takes frames of the clock";
        EXPECT_EQ(quick.back().frame, 5) << "the stopped search answers on the frame it was stopped";
    }
}

} // namespace
