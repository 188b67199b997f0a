/*
 * Runs one engine search on a worker thread and reduces its root scores to one move text. The
 * worker sets the book and time limits, blocks in the engine's Analyse, picks a move within the
 * score window and then publishes the status. The main thread polls that status, or calls stop(),
 * which cancels, repeats the stop request until the worker reports done, and settles the final
 * status. When a pace exists, the engine's clock is replaced for the length of the search.
 */
#include "zarod/game/CAnalyseThread.h"

#include "zarod/engine/CBraskEngine.h"
#include "zarod/game/SearchPace.h"
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include "platform/platformTime.h"

#include <chrono>
#include <cstdio>
#include <cstring>

// Relaxed order is enough here: the count publishes no other data.
std::atomic<int> CAnalyseThread::s_Searching{0};

namespace {

constexpr S32 kMateScore = 30000;
constexpr int kMaxCandidates = 10;

// The giveaway engine's clock in a paced search.
class PacedGiveawayClock final : public GiveawayClock {
public:
    // The pace may be null, as run() builds this clock for unpaced searches too; it is then never
    // installed.
    explicit PacedGiveawayClock(SearchPace* pace) : mPace(pace) {}
    U32 now() override { return mPace->elapsedMs(); }
    void sleep(U32) override { mPace->pause(BraskGiveaway::kPauseNodes); }

private:
    SearchPace* mPace;
};

// Moves are at most five characters ("e7e8q"); longer text is cut there.
void copyMove(char* out, const char* text) {
    std::snprintf(out, 6, "%.5s", text);
}

} // namespace

// The limits are inclusive: level 2 still uses the book at ply 8 but not at ply 9. Any level
// outside 1 to 3 has no limit.
bool bookAllowed(int level, int ply) {
    switch (level) {
    case 1:
        return ply <= 4;
    case 2:
        return ply <= 8;
    case 3:
        return ply <= 12;
    default:
        return true;
    }
}

int giveawayRootList(const BraskGiveaway& engine, RootEntry* out) {
    if (engine.m_rootCount == 0)
        return 0;
    // Both sides of the comparison below are cut to their low 24 bits, so a difference in the top
    // byte cannot list the best move twice.
    const sMOVE best = engine.m_bestMove & 0xFFFFFF;
    int count = 0;
    if (best) {
        sMOVE m = best;
        engine.ExtractMove(out[0].move, &m);
        out[0].score = engine.m_bestScore;
        count = 1;
    }
    // The best move already holds a slot, so if it were absent from a full root array the entries
    // would number kRootMax + 1; the test on count prevents that.
    for (U32 i = 0; i < engine.m_rootCount && i < U32(BraskGiveaway::kRootMax) && count < BraskGiveaway::kRootMax;
         ++i) {
        sMOVE m = engine.m_rootMoves[i] & 0xFFFFFF;
        if (m == 0)
            break;
        if (m == best)
            continue;
        engine.ExtractMove(out[count].move, &m);
        out[count].score = engine.m_rootScores[i];
        ++count;
    }
    return count;
}

int pickRootMove(const RootEntry* list, int count, S32 best, int depth, int maxWindow, int minWindow, bool stopAtMate,
                 std::mt19937& rng) {
    if (count <= 0)
        return -1;
    if (depth >= 4)
        return 0;
    // Summed in 64 bits so that a score near the S32 limits cannot wrap. With best 50 and a window
    // of -20 to 0 the range is 30 to 50: scores 50, 35 and 20 leave entries 0 and 1, and rng() % 2
    // chooses.
    const S64 hi = S64(best) + maxWindow;
    const S64 lo = S64(best) + minWindow;
    int candidates[kMaxCandidates];
    int n = 0;
    for (int i = 0; i < count && n < kMaxCandidates; ++i) {
        const S32 score = list[i].score;
        if (score < lo || score > hi)
            continue;
        candidates[n++] = i;
        // Candidates collected before the mate stay in the draw; only later entries are left out.
        if (stopAtMate && score >= kMateScore)
            break;
    }
    if (n == 0)
        return -1;
    return candidates[rng() % U32(n)];
}

CAnalyseThread::CAnalyseThread(const SearchSettings& settings)
    : Parent(nullptr, 0, false), m_Settings(settings), m_Rng(settings.seed) {
    if (SearchPace::wanted())
        m_Pace = std::make_unique<SearchPace>(Platform::getRealMilliseconds());
    m_Status.store(1, std::memory_order_release);
}

CAnalyseThread::~CAnalyseThread() {
    // The worker uses this object's mutex, pace and move buffer, so it must be done before they
    // are destroyed. Only run() sets m_bDone, so the wait needs run() to have been started.
    stop(true);
}

void CAnalyseThread::run(S32) {
    // A request cancelled before it began skips the search but still reaches the done flag below,
    // which releases the waiter.
    if (!m_bCancel.load(std::memory_order_acquire) && m_Status.load(std::memory_order_acquire) == 1) {
        s_Searching.fetch_add(1, std::memory_order_relaxed);
        m_Status.store(2, std::memory_order_release);
        UpdateBrask();
        SearchPace* pace = m_Pace.get();
        if (m_Settings.brask) {
            CBraskEngine& engine = *m_Settings.brask;
            if (pace) {
                engine.setClock(EngineClock{[pace] { return pace->elapsedMs(); },
                                            [pace](U32) { pace->pause(CGSearch::kPauseNodes); }});
                engine.setPauses(true);
            }
            engine.Analyse(0);
            PickMoveBrask();
            // UpdateBrask may have turned the book off for this search; the engine is left with it
            // on.
            engine.UseBook(true);
            if (pace)
                engine.setClock(EngineClock::system());
        } else if (m_Settings.giveaway) {
            PacedGiveawayClock clock(pace);
            if (pace)
                m_Settings.giveaway->setClock(&clock);
            m_Settings.giveaway->Analyse(0);
            PickMoveGiveaway();
            // The clock is a local object, so the engine must let go of it before this block ends.
            if (pace)
                m_Settings.giveaway->setClock(GiveawayClock::host());
        }
        // Status 3 is set even if no root move was found and m_Move is empty; stop() turns that
        // case into 0.
        m_Status.store(3, std::memory_order_release);
        s_Searching.fetch_sub(1, std::memory_order_relaxed);
    }
    if (m_Pace)
        m_Pace->finish();
    // Notifying with the mutex held keeps a waiter from returning, and the destructor from going
    // on, before notify_all has finished with the condition variable.
    std::lock_guard<std::mutex> lock(m_DoneMutex);
    m_bDone = true;
    m_DoneCond.notify_all();
}

void CAnalyseThread::keepPace() {
    if (m_Pace)
        m_Pace->catchUp(Platform::getRealMilliseconds());
}

bool CAnalyseThread::finished() {
    std::lock_guard<std::mutex> lock(m_DoneMutex);
    return m_bDone;
}

void CAnalyseThread::requestStop() {
    if (m_Settings.brask)
        m_Settings.brask->StopAnalyse();
    else if (m_Settings.giveaway)
        m_Settings.giveaway->StopAnalyse();
}

void CAnalyseThread::waitFinished() {
    std::unique_lock<std::mutex> lock(m_DoneMutex);
    // A search that had not yet begun clears the engine's stop flag when it starts, so the
    // request is repeated until the worker has finished.
    while (!m_bDone) {
        // The wait gives up the mutex, which the worker needs to set m_bDone, and wakes after a
        // millisecond to repeat the request.
        if (m_DoneCond.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_bDone; }))
            break;
        requestStop();
    }
}

void CAnalyseThread::stop(bool wait) {
    keepPace();
    m_bCancel.store(true, std::memory_order_release);
    requestStop();
    // The stop request is already in place when the pace is released.
    if (m_Pace)
        m_Pace->release();
    (void)wait; // the worker is always waited for: the engine must be free when this returns
    waitFinished();
    // The worker no longer writes m_Move, so it can be read whatever the status. A search
    // cancelled before it began still has status 1 and an empty move, and becomes 0.
    const int status = m_Status.load(std::memory_order_acquire);
    if (status != 0)
        m_Status.store(m_Move[0] ? 3 : 0, std::memory_order_release);
}

const char* CAnalyseThread::GetMove() const {
    return m_Status.load(std::memory_order_acquire) == 3 ? m_Move : "";
}

void CAnalyseThread::UpdateBrask() {
    const SearchSettings& s = m_Settings;
    // In other modes the engine's book setting is left alone.
    if (s.brask && s.zarodMode == 0)
        s.brask->UseBook(bookAllowed(s.level, s.ply));
    // A positive time loses one unit, so 1800 becomes 1799 and 1 becomes 0; zero and negative
    // values pass unchanged.
    const int t = s.timeLeft > 0 ? s.timeLeft - 1 : s.timeLeft;
    switch (s.timeMode) {
    case 0:
        if (s.brask)
            s.brask->SetTime(s.timeMoves, t, s.depth);
        else if (s.giveaway)
            s.giveaway->SetTime(s.timeMoves, t, s.depth);
        break;
    case 1:
        if (s.brask)
            s.brask->SetBlitz(t, s.depth);
        else if (s.giveaway)
            s.giveaway->SetBlitz(t, s.depth);
        break;
    case 2:
        if (s.brask)
            s.brask->SetDepth(s.depth, 1);
        else if (s.giveaway)
            s.giveaway->SetDepth(s.depth, 1);
        break;
    default:
        break;
    }
}

void CAnalyseThread::PickMoveBrask() {
    const CGSearch* search = m_Settings.brask->getSearch();
    RootEntry list[CGSearch::kMaxRootMoves];
    int count = 0;
    const int total = search->rootMoveCount;
    for (int i = 0; i < total && i < CGSearch::kMaxRootMoves; ++i) {
        if (search->rootMoves[i] == oNullmove)
            break;
        CBraskEngine::convertMoveToString(search->rootMoves[i], list[count].move);
        list[count].score = search->rootScores[i];
        ++count;
    }
    if (count == 0)
        return;
    // The window is measured from the first root entry's score.
    const int pick = pickRootMove(list, count, list[0].score, m_Settings.depth, m_Settings.maxScoreWindow,
                                  m_Settings.minScoreWindow, true, m_Rng);
    copyMove(m_Move, list[pick < 0 ? 0 : pick].move);
}

void CAnalyseThread::PickMoveGiveaway() {
    RootEntry list[BraskGiveaway::kRootMax];
    const int count = giveawayRootList(*m_Settings.giveaway, list);
    if (count == 0)
        return;
    // A mate score does not end the collecting here, unlike in PickMoveBrask, so later entries
    // within the window also join the draw.
    const int pick = pickRootMove(list, count, m_Settings.giveaway->m_bestScore, m_Settings.depth,
                                  m_Settings.maxScoreWindow, m_Settings.minScoreWindow, false, m_Rng);
    // With no entry in the window the pick is -1 and the first entry is played.
    copyMove(m_Move, list[pick < 0 ? 0 : pick].move);
}
