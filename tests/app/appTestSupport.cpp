/*
 * Starts the application once for the whole test binary and gives the tests its clock, console log
 * and write folder. The environment is registered during static initialisation, so googletest runs
 * SetUp before the first test and TearDown after the last. The log and the clock carry over from
 * one test to the next, so a test that depends on either clears or sets it first.
 */
#include "appTestSupport.h"

#include "app/appStartup.h"
#include "console/console.h"
#include "core/stringTable.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

std::vector<std::string> gLog;
std::atomic<S64> gClockMs{1000};

void collect(ConsoleLogEntry::Level, const char* text) {
    gLog.push_back(text);
}

OSTime fakeTime() {
    return OSTime(gClockMs.load()) * (OS_TIMER_CLOCK / 1000);
}

// Returns at once and moves the clock on instead, dropping any fraction of a millisecond.
void fakeSleep(OSTime ticks) {
    gClockMs += ticks / (OS_TIMER_CLOCK / 1000);
}

std::filesystem::path gWriteDir;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The time and sleep hooks go in before the libraries start, so start-up already runs on
        // the injected clock.
        OSHostSetTimeSource(fakeTime);
        OSHostSetSleepHook(fakeSleep);
        OSHostSetPanicThrows(true);
        OSHostSetExitThrows(true);
        // The process id keeps test binaries running at the same time out of each other's folder.
        gWriteDir = std::filesystem::temp_directory_path() / ("brask-app-" + std::to_string(::getpid()));
        std::filesystem::remove_all(gWriteDir);
        std::filesystem::create_directories(gWriteDir);
        hostConfig().writeDir = gWriteDir.string();
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/app/disc"));
        Con::addConsumer(collect);
        ASSERT_TRUE(AppStartup::initLibraries());
        AppStartup::initGameState();
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(gWriteDir, error);
    }
};

// Googletest takes ownership of the environment and deletes it.
const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

namespace AppTest {

std::vector<std::string>& log() {
    return gLog;
}

void clearLog() {
    gLog.clear();
}

std::string logText() {
    std::string text;
    for (const auto& line : gLog) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

bool logHas(const std::string& line) {
    for (const auto& l : gLog)
        if (l == line)
            return true;
    return false;
}

void setClockMs(S64 ms) {
    gClockMs = ms;
}

void advanceClockMs(S64 ms) {
    gClockMs += ms;
}

S64 clockMs() {
    return gClockMs.load();
}

const char* eval(const std::string& script) {
    return Con::evaluate(script.c_str(), false, nullptr);
}

std::string writeDir() {
    return gWriteDir.string();
}

} // namespace AppTest
