// Wall-clock milliseconds and the short pause of a running search, as the engine sees them.
// Tests install their own functions so that nothing waits for real time.
#pragma once

#include "platform/types.h"

struct EngineClock {
    // Milliseconds counted from an arbitrary start.
    U32 (*milliseconds)();
    // Blocks the calling thread for the given milliseconds.
    void (*sleep)(U32);

    static EngineClock system();
};
