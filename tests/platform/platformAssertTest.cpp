/*
 * Checks how PlatformAssert reports a failed assertion and how it then stops the program. The
 * AssertTest fixture installs hooks that log into gLogged and are steered by gActive and gDisable,
 * and makes the OS panic throw. panicText turns that exception into text, which tells a trap from
 * a shutdown. The remaining tests cover an assertion with no instance, avar's buffer and the
 * excluded directories.
 */
#include "platform/platform.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gLogged;
bool gActive = false;
bool gDisable = false;

struct AssertTest : ::testing::Test {
    void SetUp() override {
        gLogged.clear();
        gActive = false;
        gDisable = false;
        PlatformAssert::Hooks hooks;
        hooks.isConsoleActive = [] { return gActive; };
        hooks.log = [](bool warning, const char* text) {
            gLogged.push_back((warning ? "W " : "E ") + std::string(text));
        };
        hooks.disableAsserts = [] { return gDisable; };
        PlatformAssert::setHooks(hooks);
        PlatformAssert::create();
        OSHostSetPanicThrows(true);
    }
    void TearDown() override {
        OSHostSetPanicThrows(false);
        // Destroying the instance leaves the state that AssertNoInstance expects.
        PlatformAssert::destroy();
        PlatformAssert::setHooks({});
    }
};

// Takes a plain function pointer, so only lambdas without captures can be passed; they reach test
// state through globals. "returned" means that no panic was raised.
std::string panicText(void (*f)()) {
    try {
        f();
    } catch (const OSPanicError& e) {
        return e.what();
    }
    return "returned";
}

TEST_F(AssertTest, WarningWithoutConsoleIsSilentAndReturns) {
    testing::internal::CaptureStdout();
    // The result is true although nothing was printed or logged, so the return value does not tell
    // whether a warning was shown.
    EXPECT_TRUE(PlatformAssert::processAssert(PlatformAssert::Warning, "f.cpp", 3, "careful"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(gLogged.empty());
}

TEST_F(AssertTest, LoggedAssertionsAndHowTheyStop) {
    gActive = true;
    AssertWarn(false, "careful");
    ASSERT_EQ(gLogged.size(), 1u);
    EXPECT_EQ(gLogged[0].substr(0, 11), "W Warning: ");
    EXPECT_NE(gLogged[0].find("careful"), std::string::npos);
    // A fatal assertion goes to the trap, an ISV one straight to the shutdown. With gDisable set,
    // as in the last check, the fatal one ends in the shutdown too.
    EXPECT_EQ(panicText([] { AssertFatal(false, "broken"); }), "Platform::debugBreak");
    EXPECT_EQ(gLogged.back().substr(0, 9), "E Fatal: ");
    EXPECT_EQ(panicText([] { AssertISV(false, "broken"); }), "Platform::forceShutdown");
    EXPECT_EQ(panicText([] { AssertFatal(true, "fine"); }), "returned");
    gDisable = true;
    EXPECT_EQ(panicText([] { AssertFatal(false, "broken"); }), "Platform::forceShutdown");
}

// The default message box shows a fatal assertion through the console's alerts: Fatal through the
// retry alert (whose answer leads to the trap), Fatal-ISV through the plain one (to the halt).
TEST_F(AssertTest, FatalAssertionsShowTheirAlert) {
    // Static, so that the lambdas below can use it without capturing.
    static std::vector<std::string> shown;
    static bool retryAnswer = true;
    shown.clear();
    PlatformAssert::Alerts alerts;
    alerts.ok = [](const char* title, const char* message) {
        shown.push_back("ok " + std::string(title) + " | " + message);
    };
    alerts.retry = [](const char* title, const char* message) {
        shown.push_back("retry " + std::string(title) + " | " + message);
        return retryAnswer;
    };
    PlatformAssert::setAlerts(alerts);
    EXPECT_EQ(panicText([] { PlatformAssert::processAssert(PlatformAssert::Fatal, "a/b.cpp", 7, "broken"); }),
              "Platform::debugBreak");
    EXPECT_EQ(panicText([] { PlatformAssert::processAssert(PlatformAssert::Fatal_ISV, "c.cpp", 9, "gone"); }),
              "Platform::forceShutdown");
    // Answering no to the retry alert turns the trap into a shutdown.
    retryAnswer = false;
    EXPECT_EQ(panicText([] { PlatformAssert::processAssert(PlatformAssert::Fatal, "d.cpp", 1, "again"); }),
              "Platform::forceShutdown");
    PlatformAssert::setAlerts({});
    // The alert shows the file name without its directory, so "a/b.cpp" appears as b.cpp.
    EXPECT_EQ(shown, (std::vector<std::string>{"retry Fatal: (b.cpp @ 7) | broken", "ok Fatal-ISV: (c.cpp @ 9) | gone",
                                               "retry Fatal: (d.cpp @ 1) | again"}));
}

// With no instance even a fatal assertion neither traps nor halts: the text goes to standard
// output and the call returns.
TEST(AssertNoInstance, PrintsAndReturnsTrue) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PlatformAssert::processAssert(PlatformAssert::Fatal, "a.cpp", 12, "gone"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFatal: (a.cpp @ 12) gone\n");
}

TEST(Avar, NestedCallsShareTheBuffer) {
    const char* a = avar("%d", 1);
    const char* b = avar("%d", 2);
    EXPECT_EQ(a, b);
    // The second call overwrote the first result, so a caller has to copy the text before calling
    // avar again.
    EXPECT_STREQ(a, "2");
}

TEST(ExcludedDirectories, ExactMatchOnly) {
    Platform::addExcludedDirectory("common");
    EXPECT_TRUE(Platform::isExcludedDirectory("common"));
    EXPECT_FALSE(Platform::isExcludedDirectory("Common"));
    EXPECT_FALSE(Platform::isExcludedDirectory("common/"));
    // The list outlives the test, so it is emptied here.
    Platform::clearExcludedDirectories();
    EXPECT_FALSE(Platform::isExcludedDirectory("common"));
}

} // namespace
