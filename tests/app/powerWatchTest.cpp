// The power button against a main loop that never answers: the watch ends the program with the
// power-off code, after the loop's time to answer, or at once on a second SIGTERM.
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "app/kioMain.h"
#include "app/powerWatch.h"
#include "platform/platformShutdown.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

std::mutex gStuckLock;
std::condition_variable gStuckChange;
bool gStuck = false;

// A pass hook that never returns.
void blockTheLoop() {
    std::unique_lock lock(gStuckLock);
    gStuck = true;
    gStuckChange.notify_all();
    gStuckChange.wait(lock, [] { return false; });
}

// Runs a main-loop pass that gets stuck; `press` comes from another thread once it is.
void runStuckLoop(void (*press)()) {
    AppHooks::add(AppHooks::PassFlash, "stuck", blockTheLoop);
    std::thread([press] {
        std::unique_lock lock(gStuckLock);
        gStuckChange.wait(lock, [] { return gStuck; });
        lock.unlock();
        press();
    }).detach();
    TestGame game;
    game.mainLoopPass();
}

void answerTimePasses(U32 ms) {
    std::fprintf(stderr, "waited %u ms\n", ms);
}

void answerNeverComes(U32) {
    for (;;)
        pause();
}

} // namespace

TEST(PowerWatchDeathTest, APressTheStuckLoopLeavesUnansweredEndsTheProgramAfterItsTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* what;
        void (*press)();
    };
    const Row rows[] = {
        {"the window closed", [] { OSHostPressPower(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EXIT(
            {
                kioInstallSignalHandlers();
                OSSetPowerCallback(_powerButton);
                PowerWatch::setAnswerWait(answerTimePasses);
                PowerWatch::start();
                runStuckLoop(row.press);
            },
            ::testing::ExitedWithCode(int(OSHostExit::PowerOff)), "waited 3000 ms\n(.|\n)*brask: power off");
    }
}

TEST(PowerWatchDeathTest, ASecondSigtermEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kioInstallSignalHandlers();
            OSSetPowerCallback(_powerButton);
            PowerWatch::setAnswerWait(answerNeverComes);
            PowerWatch::start();
            runStuckLoop([] {
                std::raise(SIGTERM);
                std::raise(SIGTERM);
            });
        },
        ::testing::ExitedWithCode(int(OSHostExit::PowerOff)), "");
}
