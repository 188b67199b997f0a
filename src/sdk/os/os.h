// Operating-system services of the console, provided on the host: reports and panics, arenas,
// the interrupt lock, the time base, caches and the locked cache, threads, mutexes and semaphores.
#pragma once

#include "platform/types.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// ---- reports and panics ----

// Silent unless the host was started with --log (or BRASK_LOG=1); then the text goes to stderr.
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void OSVReport(const char* fmt, va_list args);

// Prints "file:line: message" to stderr and ends the process. Tests may make it throw instead.
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Thrown by OSPanic while the test hook is on.
struct OSPanicError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void OSHostSetPanicThrows(bool on);
void OSHostSetReportEnabled(bool on);
bool OSHostReportEnabled();

// ---- arenas (host allocations of the console's sizes) ----

constexpr U32 OS_MEM1_ARENA_SIZE = 24u << 20;
constexpr U32 OS_MEM2_ARENA_SIZE = 64u << 20;

void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM2ArenaLo(void* lo);

// ---- interrupts: one global recursive lock on the host ----

typedef int BOOL;
BOOL OSDisableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---- caches ----

void DCFlushRange(void* addr, U32 n);
void DCStoreRange(void* addr, U32 n);
void DCInvalidateRange(void* addr, U32 n);
void LCEnable();
void LCDisable();
void* LCGetBase(); // the locked-cache area: 16 KiB
void LCLoadBlocks(void* lcDst, const void* src, U32 blocks);
void LCStoreBlocks(void* dst, const void* lcSrc, U32 blocks);
U32 LCQueueWait(U32 remaining);

// ---- time base ----

typedef S64 OSTime;
typedef U32 OSTick;

// The time base runs at a quarter of the bus clock, as on the console.
constexpr U32 OS_BUS_CLOCK = 243000000u;
constexpr U32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;

// Ticks since 2000-01-01 00:00 local time; monotonic during a run.
OSTime OSGetTime();
OSTick OSGetTick();
void OSSleepTicks(OSTime ticks);

struct OSCalendarTime {
    S32 sec;  // 0-59
    S32 min;  // 0-59
    S32 hour; // 0-23
    S32 mday; // 1-31
    S32 mon;  // 0-11
    S32 year; // full year
    S32 wday; // 0-6, 0 = Sunday
    S32 yday; // 0-365
    S32 msec;
    S32 usec;
};
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* out);

// Test hooks: replace the time source and the sleep (null restores the host's own).
void OSHostSetTimeSource(OSTime (*source)());
void OSHostSetSleepHook(void (*sleep)(OSTime ticks));

// The virtual time base of headless runs: switched on, the time base starts at the host clock's
// current whole second and then moves only when the host advances it (the video interface does,
// one field per retrace), so every clock built on it follows the frames, not the machine.
void OSHostSetVirtualTime(bool on);
// Moves the time base so that it reads `secondsFrom2000` (local time, counted from 2000-01-01
// 00:00) now, and runs on from there; call it before the virtual time is switched on. Tests and
// --date give the calendar a fixed day this way.
void OSHostSetCalendarStart(S64 secondsFrom2000);
bool OSHostVirtualTime();
// Moves the virtual time base on and runs the alarms that came due.
void OSHostAdvanceVirtualTime(OSTime ticks);
// The time base as the host's clock (or a test's source) gives it, virtual or not: for waits on
// the world outside the game, such as a peer that may never connect.
OSTime OSHostGetRealTime();

// ---- alarms ----

constexpr OSTime OSNanosecondsToTicks(S64 ns) {
    return ns / 1000000000LL * OS_TIMER_CLOCK + ns % 1000000000LL * OS_TIMER_CLOCK / 1000000000LL;
}

struct OSContext;
struct OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);

// On the host an alarm's handler runs with the interrupt lock held (its interrupt context), on the
// thread that finds it due: the one that advances the virtual time base, or the main loop's pass
// (OSHostRunAlarms) when the time base is the host's clock.
struct OSAlarm {
    OSAlarmHandler handler = nullptr;
    OSTime fire = 0;   // when it is next due
    OSTime period = 0; // 0: once
    bool set = false;
    OSAlarm* next = nullptr;
};
void OSCreateAlarm(OSAlarm* alarm);
// Due at `start`, then every `period` ticks. Setting an alarm that is set moves it.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);

// Runs every alarm due by OSGetTime(), a periodic one once for each period that came due. A host
// that stalled (a debugger, a suspended machine) replays at most one second of periods.
void OSHostRunAlarms();

// ---- mutexes (recursive) ----

struct OSMutex {
    std::recursive_mutex m;
};
void OSInitMutex(OSMutex* m);
void OSHostDestroyMutex(OSMutex* m);
void OSLockMutex(OSMutex* m);
BOOL OSTryLockMutex(OSMutex* m);
void OSUnlockMutex(OSMutex* m);

// ---- counting semaphores ----

struct OSSemaphore {
    std::mutex m;
    std::condition_variable cv;
    S32 count = 0;
};
void OSInitSemaphore(OSSemaphore* s, S32 count);
void OSHostDestroySemaphore(OSSemaphore* s);
// Each returns the count found before the operation.
S32 OSWaitSemaphore(OSSemaphore* s);
S32 OSTryWaitSemaphore(OSSemaphore* s);
S32 OSSignalSemaphore(OSSemaphore* s);
S32 OSGetSemaphoreCount(OSSemaphore* s);

// ---- threads ----

constexpr U16 OS_THREAD_ATTR_DETACH = 1;

typedef void* (*OSThreadStart)(void* param);

// A host thread created suspended; OSResumeThread starts it. Priorities are recorded, not enforced.
struct OSThread {
    OSThreadStart func = nullptr;
    void* param = nullptr;
    S32 priority = 0;
    U32 stackSize = 0;
    U16 attr = 0;
    bool started = false;
    std::atomic<bool> cancelRequested{false};
    std::thread thread;
};
bool OSCreateThread(OSThread* t, OSThreadStart func, void* param, void* stackTop, U32 stackSize, S32 priority,
                    U16 attr);
// Starts a suspended thread; returns the previous suspend count (1 when it was waiting, 0 otherwise).
S32 OSResumeThread(OSThread* t);
// Cooperative: the thread sees the request through OSHostCancelRequested.
void OSCancelThread(OSThread* t);
bool OSHostCancelRequested(const OSThread* t);
// Waits for a non-detached thread to end.
void OSHostJoinThread(OSThread* t);

// ---- thread queues: sleeping threads woken all at once ----

struct OSThreadQueue {
    std::mutex m;
    std::condition_variable cv;
    U64 generation = 0;
};
void OSInitThreadQueue(OSThreadQueue* q);
// Sleeps until the next OSWakeupThread on the queue.
void OSSleepThread(OSThreadQueue* q);
void OSWakeupThread(OSThreadQueue* q);

// ---- reset and power buttons ----

typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
// Host side: a press of the button calls the registered callback (tests, signals, the window).
void OSHostPressReset();
void OSHostPressPower();

// ---- leaving the program ----

// Exit codes of the process for each way the console leaves a title.
enum class OSHostExit : int { PowerOff = 64, Restart = 65, ReturnToMenu = 66, ReturnToDataManager = 67 };

// Thrown instead of leaving while the test hook is on.
struct OSHostExitError : std::runtime_error {
    OSHostExit code;
    explicit OSHostExitError(OSHostExit c) : std::runtime_error("leave"), code(c) {}
};
void OSHostSetExitThrows(bool on);

[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSRestart(U32 code);
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();

// ---- error handlers ----

enum : U16 { OS_ERROR_DSI = 2, OS_ERROR_ISI = 3, OS_ERROR_ALIGNMENT = 5, OS_ERROR_PROTECTION = 15, OS_ERROR_MAX = 16 };
// The registers an exception saved. The host keeps no processor context of the console: whoever
// raises an error fills in what it knows, with a copy of the stack words around the saved stack
// pointer (general register 1) if it has one, so that a walk of the back chain reads only that
// copy and never memory the host does not own.
struct OSContext {
    U32 gpr[32] = {};
    U32 cr = 0;
    U32 lr = 0;
    U32 ctr = 0;
    U32 xer = 0;
    U32 srr0 = 0;
    U32 srr1 = 0;
    // `stackWords` words that lay at the console address `stackBase`; none when null.
    const U32* stack = nullptr;
    U32 stackBase = 0;
    U32 stackWords = 0;
};
typedef void (*OSErrorHandler)(U16 error, OSContext* context, U32 dsisr, U32 dar);
// Records the handler; the host's own fault signals are not routed to it.
OSErrorHandler OSSetErrorHandler(U16 error, OSErrorHandler handler);
OSErrorHandler OSHostGetErrorHandler(U16 error);
