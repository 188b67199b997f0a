/*
 * Gives the program the console's system calls on a host: reports and panics, memory arenas, the
 * interrupt switch, cache calls, the time base and alarms. One recursive mutex plays the part of
 * disabled interrupts and also guards the alarm list. OSGetTime picks between an installed source,
 * the virtual clock and the host's clock, and alarms are judged by that answer. Alarms have no
 * thread of their own: they run inside OSHostRunAlarms, on the thread that calls it, and
 * OSHostAdvanceVirtualTime calls it after moving the virtual clock.
 */
#include "sdk/os/os.h"
#include "sdk/os/osCache.h"
#include "sdk/os/osHostEngine.h"
#include "sdk/os/osInterrupts.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// ---- reports and panics ----

namespace {

std::atomic<int> gReportState{-1}; // -1: not decided yet (read BRASK_LOG on first use)
std::atomic<bool> gPanicThrows{false};

// BRASK_LOG unset, empty or "0" means off; any other text means on. The environment is read only
// while the state is still -1.
bool reportOn() {
    int state = gReportState.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* env = std::getenv("BRASK_LOG");
        state = (env && *env && std::strcmp(env, "0") != 0) ? 1 : 0;
        int expected = -1;
        // Stores the answer only if the state is still undecided, so a setting made by
        // OSHostSetReportEnabled in the meantime wins. The reload then picks up whichever value
        // stood.
        gReportState.compare_exchange_strong(expected, state);
        state = gReportState.load(std::memory_order_relaxed);
    }
    return state == 1;
}

} // namespace

void OSHostSetReportEnabled(bool on) {
    gReportState.store(on ? 1 : 0);
}
bool OSHostReportEnabled() {
    return reportOn();
}
void OSHostSetPanicThrows(bool on) {
    gPanicThrows.store(on);
}

OSHostEngineHooks& OSHostEngine() {
    static OSHostEngineHooks hooks;
    return hooks;
}

// Takes memory from the engine's heap if it has lent both hooks, otherwise from malloc. The block
// carries the release that belongs to its allocator, which is why one hook without the other is
// not used.
OSHostBlock OSHostTryAlloc(U64 bytes) {
    const OSHostEngineHooks& hooks = OSHostEngine();
    if (hooks.tryAlloc && hooks.release)
        return OSHostBlock(static_cast<U8*>(hooks.tryAlloc(bytes)), OSHostBlockRelease{hooks.release});
    // Zero bytes are asked for as one, because malloc(0) may return null and null has to mean
    // failure. Sizes of 4 GiB and more are refused before the cast to size_t.
    void* p = bytes <= 0xFFFFFFFFu ? std::malloc(size_t(bytes ? bytes : 1)) : nullptr;
    return OSHostBlock(static_cast<U8*>(p), OSHostBlockRelease{std::free});
}

void OSVReport(const char* fmt, va_list args) {
    if (reportOn())
        std::vfprintf(stderr, fmt, args);
}

void OSReport(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    OSVReport(fmt, args);
    va_end(args);
}

// Does not return: it throws or aborts. The text is cut to fit the buffer, at 1023 characters.
void OSPanic(const char* file, int line, const char* fmt, ...) {
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    // With throwing on, nothing is printed and the halting hook is not called; the error carries
    // the message without file and line.
    if (gPanicThrows.load())
        throw OSPanicError(message);
    std::fprintf(stderr, "%s:%d: panic: %s\n", file ? file : "?", line, message);
    std::fflush(stderr);
    // The halting hook is called once per process: a panic raised inside it, or by a second
    // thread, goes straight on to abort instead of calling it again.
    static std::atomic<bool> told{false};
    if (auto halting = OSHostEngine().halting; halting && !told.exchange(true)) {
        char where[1200];
        std::snprintf(where, sizeof where, "%s:%d: %s", file ? file : "?", line, message);
        halting(where);
    }
    std::abort();
}

// ---- arenas ----

namespace {

// What is left of a region: `lo` moves through the setters below, `hi` stays where makeArena put
// it.
struct Arena {
    U8* lo;
    U8* hi;
};

Arena makeArena(U32 size) {
    // Untouched pages cost nothing, so the full console sizes are reserved up front.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "arena: cannot reserve %u bytes\n", size);
        std::abort();
    }
    // The mapping is never given back, so arena pointers stay valid until the process ends. Fresh
    // anonymous pages read as zero.
    return {static_cast<U8*>(p), static_cast<U8*>(p) + size};
}

Arena& mem1() {
    static Arena a = makeArena(OS_MEM1_ARENA_SIZE);
    return a;
}

Arena& mem2() {
    static Arena a = makeArena(OS_MEM2_ARENA_SIZE);
    return a;
}

} // namespace

void* OSGetMEM1ArenaLo() {
    return mem1().lo;
}
void* OSGetMEM1ArenaHi() {
    return mem1().hi;
}
void* OSGetMEM2ArenaLo() {
    return mem2().lo;
}
void* OSGetMEM2ArenaHi() {
    return mem2().hi;
}
// Moves only the mark; no page is mapped, cleared or released.
void OSSetMEM1ArenaLo(void* lo) {
    mem1().lo = static_cast<U8*>(lo);
}
void OSSetMEM2ArenaLo(void* lo) {
    mem2().lo = static_cast<U8*>(lo);
}

// ---- interrupts ----

namespace {
// Recursive because calls nest on one thread: an alarm handler runs with the lock held and may
// itself set or cancel alarms, which takes it again.
std::recursive_mutex& interruptLock() {
    static std::recursive_mutex m;
    return m;
}
// How deep this thread holds the lock: a sleep gives all of it back.
thread_local U32 gInterruptDepth = 0;
} // namespace

// Waits while another thread holds the lock. The answer is 1 even when this thread already holds
// it; the nesting is kept in gInterruptDepth.
BOOL OSDisableInterrupts() {
    interruptLock().lock();
    ++gInterruptDepth;
    return 1;
}

// Gives back one level whatever `level` says, so each call must pair with one OSDisableInterrupts
// on the same thread.
BOOL OSRestoreInterrupts(BOOL level) {
    --gInterruptDepth;
    interruptLock().unlock();
    return level;
}

U32 osReleaseInterrupts() {
    // The depth is copied because the loop lowers the counter. From depth 2 it unlocks twice and
    // returns 2, which osRetakeInterrupts needs to lock twice again.
    const U32 depth = gInterruptDepth;
    for (U32 i = 0; i < depth; ++i) {
        --gInterruptDepth;
        interruptLock().unlock();
    }
    return depth;
}

void osRetakeInterrupts(U32 depth) {
    for (U32 i = 0; i < depth; ++i) {
        interruptLock().lock();
        ++gInterruptDepth;
    }
}

// ---- caches ----

void DCFlushRange(void*, U32) {
    // Host threads see one coherent memory, so there is no range to write back; what remains of a
    // flush is its ordering, kept by the fence. The calls below do the same.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void DCFlushRangeNoSync(void*, U32) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void PPCSync() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void DCStoreRange(void*, U32) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void DCInvalidateRange(void*, U32) {
    // Nothing is thrown away here: data written to the range before the call is still there after
    // it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

namespace {
// One locked cache per thread, as each processor has its own.
alignas(32) thread_local U8 gLockedCache[16 * 1024];
} // namespace

void LCEnable() {}
void LCDisable() {}
// The address belongs to the calling thread, so another thread that asks gets a different buffer.
void* LCGetBase() {
    return gLockedCache;
}
// A block is 32 bytes, so 512 blocks fill the 16 KiB buffer. The copy is complete on return.
void LCLoadBlocks(void* lcDst, const void* src, U32 blocks) {
    std::memcpy(lcDst, src, blocks * 32u);
}
void LCStoreBlocks(void* dst, const void* lcSrc, U32 blocks) {
    std::memcpy(dst, lcSrc, blocks * 32u);
}
// The copies above finish before they return, so no transfer is ever left waiting.
U32 LCQueueWait(U32) {
    return 0;
}

// ---- time base ----

namespace {

std::atomic<OSTime (*)()> gTimeSource{nullptr};
std::atomic<void (*)(OSTime)> gSleepHook{nullptr};
std::atomic<bool> gVirtual{false};
std::atomic<OSTime> gVirtualNow{0};

// 30 years with 7 leap days: 10,957 days of 86,400 seconds.
constexpr S64 kSecondsFrom1970To2000 = 946684800;

struct HostClock {
    S64 startNs; // local wall-clock nanoseconds since 2000 at start
    std::chrono::steady_clock::time_point startSteady;
};

// Both clocks are sampled once, at the first call. Later changes to the host's clock or time zone
// therefore do not make the time base jump.
const HostClock& hostClock() {
    static const HostClock clock = [] {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local;
        localtime_r(&ts.tv_sec, &local);
        S64 localSeconds = ts.tv_sec + local.tm_gmtoff - kSecondsFrom1970To2000;
        return HostClock{localSeconds * 1000000000LL + ts.tv_nsec, std::chrono::steady_clock::now()};
    }();
    return clock;
}

// Added to the wall clock's start (OSHostSetCalendarStart).
std::atomic<S64> gCalendarShiftNs{0};

OSTime hostTime() {
    using namespace std::chrono;
    // The wall clock fixes where the time base starts; the monotonic clock advances it.
    const HostClock& c = hostClock();
    S64 ns =
        c.startNs + gCalendarShiftNs.load() + duration_cast<nanoseconds>(steady_clock::now() - c.startSteady).count();
    // Seconds and remainder are converted apart: nanoseconds since 2000 are near 10^18, and
    // multiplying them whole by the timer clock would overflow 64 bits.
    return (ns / 1000000000LL) * OS_TIMER_CLOCK + (ns % 1000000000LL) * OS_TIMER_CLOCK / 1000000000LL;
}

} // namespace

void OSHostSetTimeSource(OSTime (*source)()) {
    gTimeSource.store(source);
}
void OSHostSetSleepHook(void (*sleep)(OSTime)) {
    gSleepHook.store(sleep);
}

void OSHostSetVirtualTime(bool on) {
    if (on) {
        // A whole second, so that millisecond clocks read the same fractions on every run.
        const OSTime now = hostTime();
        // Stored before the switch is turned on, so a reader that sees virtual time on also finds
        // its start.
        gVirtualNow.store(now - now % OS_TIMER_CLOCK);
    }
    gVirtual.store(on);
}

// The shift is worked out from the unshifted clock, so a second call replaces the first instead of
// adding to it. Virtual time copies the host time when it is turned on, so the start has to be set
// before that to show there.
void OSHostSetCalendarStart(S64 secondsFrom2000) {
    using namespace std::chrono;
    const HostClock& c = hostClock();
    const S64 now = c.startNs + duration_cast<nanoseconds>(steady_clock::now() - c.startSteady).count();
    gCalendarShiftNs.store(secondsFrom2000 * 1000000000LL - now);
}

bool OSHostVirtualTime() {
    return gVirtual.load();
}

// Time only moves forward: zero and negative steps are ignored, as is any step while virtual time
// is off. Due alarms have run by the time it returns.
void OSHostAdvanceVirtualTime(OSTime ticks) {
    if (gVirtual.load() && ticks > 0) {
        gVirtualNow.fetch_add(ticks);
        OSHostRunAlarms();
    }
}

// Passes over the virtual clock, but an installed source still comes first.
OSTime OSHostGetRealTime() {
    if (auto source = gTimeSource.load())
        return source();
    return hostTime();
}

OSTime OSGetTime() {
    if (auto source = gTimeSource.load())
        return source();
    if (gVirtual.load())
        return gVirtualNow.load();
    return hostTime();
}

OSTick OSGetTick() {
    return static_cast<OSTick>(OSGetTime());
}

void OSSleepTicks(OSTime ticks) {
    // The hook replaces the sleep entirely and gets the ticks unfiltered, zero and negative ones
    // too.
    if (auto hook = gSleepHook.load()) {
        hook(ticks);
        return;
    }
    if (ticks <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(ticks / OS_TIMER_CLOCK * 1000000000LL +
                                                         ticks % OS_TIMER_CLOCK * 1000000000LL / OS_TIMER_CLOCK));
}

// ---- alarms ----

namespace {

// The set alarms, guarded by the interrupt lock.
OSAlarm* gAlarms = nullptr;
bool gRunningAlarms = false;

// Walks the links rather than the alarms, so the first entry needs no special case. The caller
// holds the interrupt lock.
void unlinkAlarm(OSAlarm* alarm) {
    for (OSAlarm** p = &gAlarms; *p; p = &(*p)->next)
        if (*p == alarm) {
            *p = alarm->next;
            break;
        }
    alarm->next = nullptr;
    alarm->set = false;
}

} // namespace

void OSCreateAlarm(OSAlarm* alarm) {
    BOOL level = OSDisableInterrupts();
    // Wiping an alarm that is still linked would clear its `next` and cut off the alarms behind
    // it.
    if (alarm->set)
        unlinkAlarm(alarm);
    *alarm = OSAlarm();
    OSRestoreInterrupts(level);
}

// `start` is a point on the time base, not a delay, and is itself the first firing. A period of 0
// or less makes a one-shot alarm.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
    BOOL level = OSDisableInterrupts();
    // Linking an alarm twice would make the list loop: as first entry it would become its own
    // `next`.
    if (alarm->set)
        unlinkAlarm(alarm);
    alarm->handler = handler;
    alarm->fire = start;
    alarm->period = period > 0 ? period : 0;
    alarm->set = true;
    alarm->next = gAlarms;
    gAlarms = alarm;
    OSRestoreInterrupts(level);
}

void OSCancelAlarm(OSAlarm* alarm) {
    BOOL level = OSDisableInterrupts();
    if (alarm->set)
        unlinkAlarm(alarm);
    OSRestoreInterrupts(level);
}

// Runs the due alarms one at a time, in list order rather than by time. Handlers run with the
// interrupt lock held, so other threads wait in OSDisableInterrupts until they are done.
void OSHostRunAlarms() {
    BOOL level = OSDisableInterrupts();
    // A handler that moves the time base finds its due alarms run by the walk it is in.
    if (gRunningAlarms) {
        OSRestoreInterrupts(level);
        return;
    }
    gRunningAlarms = true;
    const OSTime now = OSGetTime();
    bool ran;
    do {
        ran = false;
        for (OSAlarm* a = gAlarms; a; a = a->next) {
            if (a->fire > now)
                continue;
            // A short-period alarm over a second behind skips beats: with a period of 0.1 seconds
            // and 3 seconds late, it moves on by 2 / 0.1 + 1 = 21 beats, and the remaining 0.9
            // seconds are run beat by beat.
            if (a->period > 0 && now - a->fire > OS_TIMER_CLOCK)
                a->fire += ((now - a->fire - OS_TIMER_CLOCK) / a->period + 1) * a->period;
            OSAlarmHandler handler = a->handler;
            // The alarm is moved on or unlinked before its handler runs, so a handler that cancels
            // it or sets it anew has the last word.
            if (a->period > 0)
                a->fire += a->period;
            else
                unlinkAlarm(a);
            if (handler)
                handler(a, nullptr);
            // The handler may have cancelled or set alarms: walk the list again.
            ran = true;
            break;
        }
    } while (ran);
    gRunningAlarms = false;
    OSRestoreInterrupts(level);
}

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* out) {
    S64 seconds = ticks / OS_TIMER_CLOCK;
    S64 rest = ticks % OS_TIMER_CLOCK;
    // Division rounds towards zero, so times before 2000 need a borrow: -1 tick becomes second -1
    // with a rest of one tick under a second, which is 23:59:59 on 1999-12-31.
    if (rest < 0) {
        rest += OS_TIMER_CLOCK;
        --seconds;
    }
    // The time base already counts local time, so the split into fields is done as UTC.
    time_t t = static_cast<time_t>(seconds + kSecondsFrom1970To2000);
    tm parts;
    gmtime_r(&t, &parts);
    S64 us = rest * 1000000LL / OS_TIMER_CLOCK;
    out->sec = parts.tm_sec;
    out->min = parts.tm_min;
    out->hour = parts.tm_hour;
    out->mday = parts.tm_mday;
    // The month keeps the C library's count from 0 (January), while the year is made a full one.
    out->mon = parts.tm_mon;
    out->year = parts.tm_year + 1900;
    out->wday = parts.tm_wday;
    out->yday = parts.tm_yday;
    // Microseconds are split in two fields: 1,234 gives msec 1 and usec 234, so usec stays below
    // 1000.
    out->msec = static_cast<S32>(us / 1000);
    out->usec = static_cast<S32>(us % 1000);
}
