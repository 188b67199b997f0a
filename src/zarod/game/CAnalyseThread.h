// The computer's search on a worker thread, and the choice of the move it plays.
//
// The status word is the handshake between the main thread and the worker:
//   0 idle, 1 search requested, 2 searching, 3 move ready.
// The worker writes the move first and only then publishes status 3 (release); the main thread
// reads the move only after it has seen 3 (acquire) or after it has waited for the worker.
// Status and move belong to the thread object, so that each controller reads only its own search;
// a controller without a thread object is idle.
// Everything the worker needs from the controller is copied into the thread object on the main
// thread before it starts, so later changes of the settings never race with a running search.
#pragma once

#include "platform/platformThread.h"
#include "platform/types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>

class CBraskEngine;
class BraskGiveaway;
class SearchPace;

// One root entry as the move choice sees it.
struct RootEntry {
    char move[6];
    S32 score;
};

// The settings of one search, taken when it is requested.
struct SearchSettings {
    CBraskEngine* brask = nullptr;
    BraskGiveaway* giveaway = nullptr;
    int zarodMode = 0;
    int timeMode = 0;
    int timeLeft = 1800;
    int timeMoves = 10;
    int level = 1;
    int depth = 1;
    int ply = 0;
    int maxScoreWindow = 0;
    int minScoreWindow = 0;
    U32 seed = 0;
};

// Whether the opening book may be used at this ply for this level.
bool bookAllowed(int level, int ply);

// Chooses the move to play from a root list, best first. At depth 4 and above the first entry;
// otherwise one of up to ten entries whose score lies in [best + minWindow, best + maxWindow],
// drawn with `rng`. `best` is the reference score and `fallback` the move played when no entry
// is a candidate. With `stopAtMate`, collecting ends at the first candidate with a mate score.
// Returns the index into `list` of the chosen entry, or -1 for the fallback.
int pickRootMove(const RootEntry* list, int count, S32 best, int depth, int maxWindow, int minWindow, bool stopAtMate,
                 std::mt19937& rng);

// The giveaway engine's result as the move choice reads it: the engine's best move first, with
// the best score, then its other root moves in the engine's order. `out` holds
// BraskGiveaway::kRootMax entries. Returns the number of entries (0 when there is no root move).
int giveawayRootList(const BraskGiveaway& engine, RootEntry* out);

class CAnalyseThread : public Thread {
    typedef Thread Parent;

public:
    explicit CAnalyseThread(const SearchSettings& settings);
    // Stops the search and waits until the worker has returned.
    ~CAnalyseThread() override;
    void run(S32 arg = 0) override;

    // Asks the running search to stop; with `wait`, returns once the worker has finished. The
    // status then says whether a move is ready (3) or not (0). A paced search stops at the work
    // the frames' clock has reached.
    void stop(bool wait);
    bool finished();
    // Before the main thread reads the status: a paced search (SearchPace.h) is brought to the
    // frames' clock first, so what the status says depends on the frames alone.
    void keepPace();

    int status() const { return m_Status.load(std::memory_order_acquire); }
    // The ready move, or "" unless the status is 3.
    const char* GetMove() const;
    // Whether any worker of the process is searching now (the main loop then yields the processor).
    static bool anySearching() { return s_Searching.load(std::memory_order_relaxed) > 0; }

    void UpdateBrask();
    void PickMoveBrask();
    void PickMoveGiveaway();

private:
    void waitFinished();
    void requestStop();

    SearchSettings m_Settings;
    std::mt19937 m_Rng;
    std::atomic<bool> m_bCancel{false};
    std::mutex m_DoneMutex;
    std::condition_variable m_DoneCond;
    bool m_bDone = false;
    std::unique_ptr<SearchPace> m_Pace; // headless runs only
    std::atomic<int> m_Status{0};
    char m_Move[6] = "";

    static std::atomic<int> s_Searching;
};
