// Headless runs think by work, not by the machine's speed. Without real retraces a search's
// clock is the work it has done, a fixed number of nodes to the millisecond, so the engines' own
// time limits (soft, normal, hard; target and maximum) become node budgets; and the search may not
// get ahead of the frames' clock, so the move comes out on the frame at which the frames' time
// since the request covers the work it took. The same frames then give the same searches and the
// same moves on any machine. With real retraces (or the window) the engines keep the wall clock.
#pragma once

#include "platform/types.h"

#include <condition_variable>
#include <mutex>

class SearchPace {
public:
    // The one conversion between a time budget and a node budget.
    static constexpr U32 kNodesPerMs = 1000;
    static U32 workMs(U64 nodes) { return U32(nodes / kNodesPerMs); }
    static U64 nodesFor(U32 ms) { return U64(ms) * kNodesPerMs; }

    // Whether searches are paced (the frames' clock is virtual).
    static bool wanted();

    // `startMs`: the frames' clock (Platform::getRealMilliseconds) at the request.
    explicit SearchPace(U32 startMs) : mStartMs(startMs) {}

    // The search's side, at each of its periodic pauses: `nodes` more of work done, then a wait
    // while the work is ahead of what the frames' clock allows.
    void pause(U32 nodes);
    // The search's clock: milliseconds of work so far.
    U32 elapsedMs();
    // The search has returned (its result is published before this).
    void finish();

    // The main thread's side, whenever it looks at the search: the frames' clock reads `nowMs`;
    // returns once the search has done the work that time allows (at least a millisecond more
    // than at the last look), or has finished.
    void catchUp(U32 nowMs);
    // From now on the search runs unpaced to its end (it was told to stop, or is abandoned).
    void release();

private:
    std::mutex mLock;
    std::condition_variable mChange;
    const U32 mStartMs;
    U64 mWork = 0;    // nodes
    U64 mAllowed = 0; // nodes
    bool mWaiting = false, mFinished = false, mReleased = false;
};
