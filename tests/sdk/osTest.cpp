#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(OsPanic, ThrowsWhileTheTestHookIsOn) {
    OSHostSetPanicThrows(true);
    EXPECT_THROW(OSPanic("f", 1, "Die %d", 7), OSPanicError);
    try {
        OSPanic("f", 1, "Die %d", 7);
    } catch (const OSPanicError& e) {
        EXPECT_STREQ(e.what(), "Die 7");
    }
    OSHostSetPanicThrows(false);
}

TEST(OsArena, ArenasHaveTheConsoleSizes) {
    auto size = [](void* lo, void* hi) { return static_cast<char*>(hi) - static_cast<char*>(lo); };
    EXPECT_GE(size(OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi()), 0);
    EXPECT_LE(size(OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi()), S64(OS_MEM1_ARENA_SIZE));
    EXPECT_LE(size(OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi()), S64(OS_MEM2_ARENA_SIZE));
}

TEST(OsCalendar, TicksSplitIntoCalendarFields) {
    // 2001-03-04 05:06:07.250 counted from 2000-01-01
    OSTime seconds = (366 + 31 + 28 + 3) * 86400LL + 5 * 3600 + 6 * 60 + 7;
    OSCalendarTime t;
    OSTicksToCalendarTime(seconds * OS_TIMER_CLOCK + OS_TIMER_CLOCK / 4, &t);
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.mon, 2);
    EXPECT_EQ(t.mday, 4);
    EXPECT_EQ(t.hour, 5);
    EXPECT_EQ(t.min, 6);
    EXPECT_EQ(t.sec, 7);
    EXPECT_EQ(t.msec, 250);
    EXPECT_EQ(t.wday, 0); // a Sunday
    EXPECT_EQ(t.yday, 62);
}

// A calendar start moves the time base to that moment, and the virtual time base switched on
// afterwards starts there too: a headless run with a fixed date reads that date.
TEST(OsCalendar, ACalendarStartFixesTheDay) {
    const S64 noon = 9845 * 86400LL + 12 * 3600; // 2026-12-15 12:00
    OSHostSetCalendarStart(noon);
    OSCalendarTime t;
    OSTicksToCalendarTime(OSGetTime(), &t);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.mon, 11);
    EXPECT_EQ(t.mday, 15);
    EXPECT_EQ(t.hour, 12);
    OSHostSetVirtualTime(true);
    EXPECT_EQ(OSGetTime(), noon * OSTime(OS_TIMER_CLOCK));
    OSHostAdvanceVirtualTime(OSTime(OS_TIMER_CLOCK) * 3600);
    OSTicksToCalendarTime(OSGetTime(), &t);
    EXPECT_EQ(t.hour, 13);
    OSHostSetVirtualTime(false);
}

TEST(OsSemaphore, TryWaitReportsTheCountFound) {
    alignas(OSSemaphore) unsigned char storage[sizeof(OSSemaphore)];
    auto* s = reinterpret_cast<OSSemaphore*>(storage);
    OSInitSemaphore(s, 1);
    EXPECT_EQ(OSTryWaitSemaphore(s), 1);
    EXPECT_EQ(OSTryWaitSemaphore(s), 0);
    EXPECT_EQ(OSSignalSemaphore(s), 0);
    EXPECT_EQ(OSWaitSemaphore(s), 1);
    OSHostDestroySemaphore(s);
}

TEST(OsThreadQueue, WakeupReleasesSleepers) {
    static OSThreadQueue q;
    OSInitThreadQueue(&q);
    std::atomic<int> woken{0};
    auto sleeper = [&] {
        OSSleepThread(&q);
        ++woken;
    };
    std::thread a(sleeper), b(sleeper);
    // A wakeup reaches only threads already asleep, so keep waking until both are through.
    while (woken < 2) {
        OSWakeupThread(&q);
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

// A condition read with interrupts off and changed by a handler that wakes the queue: every
// change is seen, however the two threads interleave, and the sleeper has interrupts off again
// when it returns.
TEST(OsThreadQueue, SleepWithInterruptsOffNeverMissesAWakeupFromAHandler) {
    static OSThreadQueue q;
    OSInitThreadQueue(&q);
    constexpr int kRounds = 20000;
    int posted = 0; // changed with interrupts off only
    int taken = 0;
    std::thread handler([&] {
        for (int i = 0; i < kRounds; ++i) {
            const BOOL level = OSDisableInterrupts();
            ++posted;
            OSWakeupThread(&q);
            OSRestoreInterrupts(level);
        }
    });
    BOOL outer = OSDisableInterrupts();
    BOOL inner = OSDisableInterrupts(); // held twice: the sleep gives back both levels
    while (taken < kRounds) {
        while (posted == taken)
            OSSleepThread(&q);
        taken = posted;
    }
    OSRestoreInterrupts(inner);
    OSRestoreInterrupts(outer);
    handler.join();
    EXPECT_EQ(taken, kRounds);
}

TEST(OsButtons, PressCallsTheRegisteredCallback) {
    static std::atomic<int> resets{0};
    OSHostPressReset(); // nothing registered: nothing happens
    EXPECT_EQ(OSSetResetCallback([] { ++resets; }), nullptr);
    OSHostPressReset();
    EXPECT_EQ(resets.load(), 1);
    OSSetResetCallback(nullptr);
}

namespace {
std::atomic<OSTime> gAlarmNow{0};
int gAlarmFires = 0;
} // namespace

// A periodic alarm runs once for each period that came due, stops when cancelled, and may cancel
// itself from its handler.
TEST(OsAlarm, PeriodicAlarmRunsOncePerPeriodUntilCancelled) {
    OSHostSetTimeSource([] { return gAlarmNow.load(); });
    gAlarmNow = 1000;
    gAlarmFires = 0;
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetPeriodicAlarm(&alarm, 1000, 100, [](OSAlarm*, OSContext*) { ++gAlarmFires; });
    OSHostRunAlarms();
    EXPECT_EQ(gAlarmFires, 1);
    gAlarmNow = 1099;
    OSHostRunAlarms();
    EXPECT_EQ(gAlarmFires, 1);
    gAlarmNow = 1350;
    OSHostRunAlarms();
    EXPECT_EQ(gAlarmFires, 4);
    OSCancelAlarm(&alarm);
    gAlarmNow = 5000;
    OSHostRunAlarms();
    EXPECT_EQ(gAlarmFires, 4);
    OSSetPeriodicAlarm(&alarm, 5000, 100, [](OSAlarm* self, OSContext*) {
        ++gAlarmFires;
        OSCancelAlarm(self);
    });
    gAlarmNow = 6000;
    OSHostRunAlarms();
    EXPECT_EQ(gAlarmFires, 5);
    OSHostSetTimeSource(nullptr);
}
