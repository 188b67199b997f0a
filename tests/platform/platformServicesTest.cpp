// The platform requests that have no effect on this host beyond being recorded: quit, web pages,
// the clipboard and the input switch.
#include "platform/platformInput.h"
#include "platform/platformProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// A decided deviation: on the console a quit request halts the machine; here it is recorded, and
// the main loop ends with its code as the exit status.
TEST(PlatformServices, DecidedDeviationQuitIsRecordedWithItsCodeInsteadOfHalting) {
    Platform::clearQuitRequest();
    EXPECT_FALSE(Platform::isQuitRequested());
    EXPECT_EQ(Platform::getQuitCode(), 0);
    // A request from another thread is seen by the main thread; the last code wins.
    std::thread([] { Platform::postQuitMessage(3); }).join();
    EXPECT_TRUE(Platform::isQuitRequested());
    EXPECT_EQ(Platform::getQuitCode(), 3);
    Platform::postQuitMessage(0);
    EXPECT_EQ(Platform::getQuitCode(), 0);
    Platform::clearQuitRequest();
    EXPECT_FALSE(Platform::isQuitRequested());
}

TEST(PlatformServices, WebBrowserOpensNothingButKeepsTheAddress) {
    EXPECT_FALSE(Platform::openWebBrowser("http://example.org"));
    EXPECT_EQ(std::string(Platform::getLastWebBrowserAddress()), "http://example.org");
    EXPECT_FALSE(Platform::openWebBrowser(nullptr));
    EXPECT_EQ(std::string(Platform::getLastWebBrowserAddress()), "");
}

TEST(PlatformServices, NoClipboardAndOneInputFlag) {
    EXPECT_EQ(Platform::getClipboard(), nullptr);
    EXPECT_FALSE(Platform::setClipboard("text"));
    EXPECT_EQ(Platform::getClipboard(), nullptr);

    Input::deactivate();
    EXPECT_FALSE(Input::isActive());
    Input::activate();
    EXPECT_TRUE(Input::isActive());
    EXPECT_TRUE(Input::smActive);
    Input::deactivate();
    EXPECT_FALSE(Input::smActive);
}
