/*
 * Checks the real, virtual and calendar clocks, sleeping and the profiling timers without waiting
 * for time to pass. The fixture feeds the OS layer from a counter, and a test moves that counter
 * to make time go by. The counter restarts at the same value for each test while the platform's
 * clocks carry on, so their readings are compared with a base taken at the start of the test.
 */
#include "platform/platformTime.h"
#include "platform/profiler.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr OSTime kTicksPerMs = OS_TIMER_CLOCK / 1000;

// The first reading of the process, taken before any test runs.
const U32 kFirstReading = Platform::getRealMilliseconds();
std::atomic<OSTime> gNow{0};
// -1 cannot come from a sleep of positive length, so it marks that none has been requested yet.
std::atomic<OSTime> gSlept{-1};

// The clock is a plain counter moved by the test; nothing sleeps.
struct ClockTest : ::testing::Test {
    void SetUp() override {
        gNow = 1000 * kTicksPerMs;
        OSHostSetTimeSource([] { return gNow.load(); });
        OSHostSetSleepHook([](OSTime ticks) { gSlept = ticks; });
    }
    void TearDown() override {
        // The hooks are global to the process and would otherwise stay tied to this counter after
        // the test.
        OSHostSetTimeSource(nullptr);
        OSHostSetSleepHook(nullptr);
    }
    static void advance(S64 ms) { gNow += ms * kTicksPerMs; }
};

TEST_F(ClockTest, RealClockStartsAtZeroAndSkipsFrozenSpans) {
    // A frozen clock still runs: 250 plus 500 reads 750, and unfreezing takes the 500 back out.
    // Freezes do not nest. The second freeze leaves the span's start alone, and the first unfreeze
    // drops all 200 ms, giving 260, so the last unfreeze changes nothing.
    struct Step {
        const char* op; // "read", "freeze", "unfreeze", "wait"
        S64 ms;         // wait length, or the expected reading
    } steps[] = {
        {"wait", 250}, {"read", 250},   {"freeze", 0}, {"wait", 500},   {"read", 750}, {"unfreeze", 0},
        {"read", 250}, {"wait", 10},    {"read", 260}, {"freeze", 0},   {"wait", 100}, {"freeze", 0},
        {"wait", 100}, {"unfreeze", 0}, {"read", 260}, {"unfreeze", 0}, {"wait", 40},  {"read", 300},
    };
    EXPECT_EQ(kFirstReading, 0u);
    U32 base = Platform::getRealMilliseconds();
    int i = 0;
    for (const Step& s : steps) {
        std::string op = s.op;
        if (op == "read")
            EXPECT_EQ(Platform::getRealMilliseconds() - base, U32(s.ms)) << "step " << i;
        else if (op == "freeze")
            kioFreezeTime();
        else if (op == "unfreeze")
            kioUnfreezeTime();
        else
            advance(s.ms);
        ++i;
    }
}

TEST_F(ClockTest, RealClockWrapsModulo32Bits) {
    U32 base = Platform::getRealMilliseconds();
    // 2^32 ms is one full turn of the 32-bit reading, so only the extra 5 remains.
    advance(S64(1) << 32);
    advance(5);
    EXPECT_EQ(Platform::getRealMilliseconds(), base + 5);
}

TEST_F(ClockTest, VirtualClockMovesOnlyByAdvanceAndWraps) {
    U32 start = Platform::getVirtualMilliseconds();
    Platform::advanceTime(0);
    advance(1000);
    EXPECT_EQ(Platform::getVirtualMilliseconds(), start);
    // 0xFFFFFFFF + 2 is 2^32 + 1, which leaves 1 after the wrap.
    Platform::advanceTime(0xFFFFFFFFu);
    Platform::advanceTime(2);
    EXPECT_EQ(Platform::getVirtualMilliseconds(), start + 1);
}

TEST_F(ClockTest, SecondsCalendarAndSleep) {
    // OS time counts from the start of 2000, a leap year, hence 366 days.
    gNow = (366LL * 86400 + 3600) * OS_TIMER_CLOCK; // 2001-01-01 01:00:00
    EXPECT_EQ(Platform::getTime(), U32(366 * 86400 + 3600));
    Platform::LocalTime lt;
    Platform::getLocalTime(lt);
    EXPECT_EQ(lt.year, 2001);
    // Months count from 0, days of the month from 1.
    EXPECT_EQ(lt.month, 0);
    EXPECT_EQ(lt.monthday, 1);
    EXPECT_EQ(lt.hour, 1);
    EXPECT_EQ(lt.weekday, 1); // a Monday
    EXPECT_FALSE(lt.isdst);
    Platform::sleep(5);
    EXPECT_EQ(gSlept.load(), 5 * kTicksPerMs);
    // The product is 6075000000; less 2^32 that leaves 1780032704 ticks.
    Platform::sleep(100000); // 100000 * 60750 does not fit 32 bits: the count wraps
    EXPECT_EQ(gSlept.load(), OSTime(U32(100000u * U32(kTicksPerMs))));
}

TEST_F(ClockTest, ProfilerTimersMeasureRealTime) {
    EXPECT_EQ(gProfiler, nullptr);
    U32 t[2];
    startHighResolutionTimer(t);
    advance(42);
    EXPECT_EQ(endHighResolutionTimer(t), 42u);
    // The profiling macros must be harmless while no profiler exists, and a lookup then finds
    // nothing.
    PROFILE_START(Scope);
    PROFILE_END();
    PROFILE_SCOPE(Other);
    EXPECT_EQ(profilerGetRoot("Scope"), nullptr);
}

} // namespace
