// Wall clock and pause used by the giveaway search. The engine reads time only here, so tests
// can drive the time limits with a fake clock and tools can drop the pacing pause.
#pragma once

#include "platform/types.h"

class GiveawayClock {
public:
    virtual ~GiveawayClock() = default;
    // Milliseconds from an arbitrary start; differences are taken as unsigned 32-bit values.
    virtual U32 now() = 0;
    // Gives the processor away for the given time (the search pauses every few hundred nodes).
    virtual void sleep(U32 ms) = 0;

    // The platform clock with its real sleep.
    static GiveawayClock* host();
};
