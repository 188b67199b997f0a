/*
 * Derives several clocks from the OS tick counter. Real milliseconds are counted from a base set
 * by the first call, and each unfreeze moves that base forward by the frozen span. gTimeLock
 * guards this shared state; the virtual clock is a plain counter in kioState that advanceTime
 * moves.
 */
#include "platform/platformTime.h"

#include "sdk/os/os.h"

#include <mutex>

KioPlatState kioState;

namespace {

constexpr S64 kTicksPerMs = OS_TIMER_CLOCK / 1000;

std::mutex gTimeLock;
bool g_clockStarted = false;
S64 g_baseTime = 0;
S64 g_freezeTime = 0;
bool g_timeFrozen = false;

S64 nowMs() {
    return OSGetTime() / kTicksPerMs;
}

} // namespace

void kioFreezeTime() {
    std::lock_guard lock(gTimeLock);
    if (g_timeFrozen)
        return;
    g_timeFrozen = true;
    g_freezeTime = nowMs();
}

void kioUnfreezeTime() {
    std::lock_guard lock(gTimeLock);
    if (!g_timeFrozen)
        return;
    g_timeFrozen = false;
    // With a base of 1000, a freeze at 5000 and an unfreeze at 8000, the base becomes 4000, so a
    // reading at 9000 gives 5000 instead of 8000.
    g_baseTime += nowMs() - g_freezeTime;
}

namespace Platform {

U32 getRealMilliseconds() {
    std::lock_guard lock(gTimeLock);
    S64 now = nowMs();
    if (!g_clockStarted) {
        g_clockStarted = true;
        g_baseTime = now;
        return 0;
    }
    return U32(U64(now - g_baseTime));
}

U32 getVirtualMilliseconds() {
    return kioState.currentTime;
}

void advanceTime(U32 delta) {
    kioState.currentTime += delta;
}

U32 getTime() {
    return U32(OSGetTime() / OS_TIMER_CLOCK);
}

void getLocalTime(LocalTime& lt) {
    OSCalendarTime t;
    OSTicksToCalendarTime(OSGetTime(), &t);
    lt.sec = U8(t.sec);
    lt.min = U8(t.min);
    lt.hour = U8(t.hour);
    lt.month = U8(t.mon);
    lt.monthday = U8(t.mday);
    lt.weekday = U8(t.wday);
    lt.year = U16(t.year);
    lt.yearday = U16(t.yday);
    lt.isdst = false;
}

void sleep(U32 ms) {
    // The product wraps modulo 2^32 before it is widened to OSTime, so a long ms value sleeps for
    // the wrapped tick count.
    OSSleepTicks(OSTime(U32(ms * U32(kTicksPerMs))));
}

U32 getHostMilliseconds() {
    return U32(U64(OSHostGetRealTime() / kTicksPerMs));
}

} // namespace Platform
