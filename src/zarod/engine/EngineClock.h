// Wall-clock milliseconds and the short pause of a running search, as the engine sees them.
// Tests install their own functions so that nothing waits for real time.
#pragma once

#include "platform/types.h"

#include <functional>

struct EngineClock {
    // Milliseconds counted from an arbitrary start.
    std::function<U32()> milliseconds;
    // The search's periodic pause (every CGSearch::kPauseNodes nodes): blocks the calling thread
    // for the given milliseconds.
    std::function<void(U32)> sleep;

    static EngineClock system();
};
