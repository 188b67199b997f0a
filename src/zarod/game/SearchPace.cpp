#include "zarod/game/SearchPace.h"

#include "sdk/os/os.h"

#include <algorithm>

bool SearchPace::wanted() {
    return OSHostVirtualTime();
}

void SearchPace::pause(U32 nodes) {
    std::unique_lock lock(mLock);
    mWork += nodes;
    if (mWork <= mAllowed || mReleased)
        return;
    mWaiting = true;
    mChange.notify_all();
    mChange.wait(lock, [this] { return mWork <= mAllowed || mReleased; });
    mWaiting = false;
}

U32 SearchPace::elapsedMs() {
    std::lock_guard lock(mLock);
    return workMs(mWork);
}

void SearchPace::finish() {
    {
        std::lock_guard lock(mLock);
        mFinished = true;
    }
    mChange.notify_all();
}

void SearchPace::catchUp(U32 nowMs) {
    std::unique_lock lock(mLock);
    // A look while the frames' clock stands still (a script polling in a loop) still allows a
    // millisecond more, so such a loop gets its move.
    mAllowed = std::max(nodesFor(nowMs - mStartMs), mAllowed + nodesFor(1));
    mChange.notify_all();
    // Parked ahead of the clock, or done: either way at a point the work alone decides.
    mChange.wait(lock, [this] { return mFinished || mReleased || (mWaiting && mWork > mAllowed); });
}

void SearchPace::release() {
    {
        std::lock_guard lock(mLock);
        mReleased = true;
    }
    mChange.notify_all();
}
