// Memory the console's system layer takes for itself on this host: the video stand-in's copies of
// the frame it shows, the remote stand-in's script of presses, the host window's renderer. On the
// console that memory is the system's, sized by the screen or by the stand-in's own limits, never
// by what the game loads; here it comes from the same allocator as the game's, so the stand-in says
// whose it is while it takes it, and how much: a marker is a claim with a number.
#pragma once

#include "platform/types.h"

// While one lives on a thread, its allocations are the system layer's own: together, the large
// blocks the engine's tripwire sees made while it is the innermost take at most `bound` bytes.
class OSHostOwned {
public:
    OSHostOwned(const char* reason, U64 bound);
    ~OSHostOwned();
    OSHostOwned(const OSHostOwned&) = delete;
    OSHostOwned& operator=(const OSHostOwned&) = delete;

    const char* reason() const { return mReason; }
    U64 bound() const { return mBound; }
    // The bytes of the large blocks counted against it so far.
    U64 taken() const { return mTaken; }
    // Counts a large block against the claim; false once the blocks together pass the bound.
    bool take(U64 bytes) {
        mTaken += bytes;
        return mTaken <= mBound;
    }

private:
    const char* mReason;
    U64 mBound;
    U64 mTaken = 0;
    OSHostOwned* mOuter;
};

// Whether an OSHostOwned lives on this thread now.
bool OSHostOwnedNow();
// The innermost OSHostOwned living on this thread, or null.
OSHostOwned* OSHostOwnedInnermost();
