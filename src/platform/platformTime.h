// The platform's clocks: real milliseconds that skip spans frozen by system screens, virtual
// milliseconds moved only by the main loop's time step, seconds, calendar time and sleep.
#pragma once

#include "platform/types.h"

struct KioPlatState {
    U32 currentTime = 0; // virtual milliseconds
    char appName[256] = {};
};
extern KioPlatState kioState;

// Stops the real clock from counting until kioUnfreezeTime; freezes do not nest.
void kioFreezeTime();
void kioUnfreezeTime();

namespace Platform {

struct LocalTime {
    U8 sec;      // 0-59
    U8 min;      // 0-59
    U8 hour;     // 0-23
    U8 month;    // 0-11
    U8 monthday; // 1-31
    U8 weekday;  // 0-6, 0 = Sunday
    U16 year;    // full year
    U16 yearday; // 0-365
    bool isdst;  // always false
};

// 0 on the first call; later, the milliseconds since then minus every frozen span (mod 2^32).
U32 getRealMilliseconds();
U32 getVirtualMilliseconds();
void advanceTime(U32 delta);
// Whole seconds of the time base.
U32 getTime();
void getLocalTime(LocalTime& lt);
// The tick count is formed in 32 bits, as callers expect of a short sleep.
void sleep(U32 ms);
// Milliseconds of the host's clock, which keeps going while the virtual time base of a headless
// run waits for frames: waits on the world outside the game (a debugger client, the remotes
// getting ready) are measured on it, so they end even when no frame comes.
U32 getHostMilliseconds();

} // namespace Platform
