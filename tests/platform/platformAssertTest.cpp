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
        PlatformAssert::destroy();
        PlatformAssert::setHooks({});
    }
};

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
    EXPECT_EQ(panicText([] { AssertFatal(false, "broken"); }), "Platform::debugBreak");
    EXPECT_EQ(gLogged.back().substr(0, 9), "E Fatal: ");
    EXPECT_EQ(panicText([] { AssertISV(false, "broken"); }), "Platform::forceShutdown");
    EXPECT_EQ(panicText([] { AssertFatal(true, "fine"); }), "returned");
    gDisable = true;
    EXPECT_EQ(panicText([] { AssertFatal(false, "broken"); }), "Platform::forceShutdown");
}

TEST(AssertNoInstance, PrintsAndReturnsTrue) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PlatformAssert::processAssert(PlatformAssert::Fatal, "a.cpp", 12, "gone"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFatal: (a.cpp @ 12) gone\n");
}

TEST(Avar, NestedCallsShareTheBuffer) {
    const char* a = avar("%d", 1);
    const char* b = avar("%d", 2);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "2");
}

TEST(ExcludedDirectories, ExactMatchOnly) {
    Platform::addExcludedDirectory("common");
    EXPECT_TRUE(Platform::isExcludedDirectory("common"));
    EXPECT_FALSE(Platform::isExcludedDirectory("Common"));
    EXPECT_FALSE(Platform::isExcludedDirectory("common/"));
    Platform::clearExcludedDirectories();
    EXPECT_FALSE(Platform::isExcludedDirectory("common"));
}

} // namespace
