// The GL emulation's display device as the shell installs it: the window set-up, the shared display
// state kept equal to the device's, and frames presented through the video manager, one retrace
// each.
#include "appTestScreen.h"
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "app/kioDisplayDevice.h"
#include "app/kioPlatform.h"
#include "app/video.h"
#include "gfx/zuvEDVideo.h"
#include "gfx/zuvEd.h"

#include <gtest/gtest.h>

using namespace AppTest;

namespace {

class KioDisplayDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Video::setConsoleDeviceFactory(KioDisplayDevice::create);
        clearLog();
        Platform::initWindow(800, 600, "Brask Zarod");
    }
    void TearDown() override {
        AppHooks::setCanvas(CanvasHooks());
        Video::destroy();
    }
};

} // namespace

TEST_F(KioDisplayDeviceTest, WindowSetUpActivatesTheOneConsoleDevice) {
    EXPECT_TRUE(logHas("   Kio display device detected."));
    EXPECT_TRUE(logHas("Activating the ZuvED display device..."));
    EXPECT_STREQ(eval("return getDisplayDeviceList();"), "ZuvED");
    EXPECT_STREQ(eval("return getRes();"), "640 480 32");
    EXPECT_STREQ(eval("return getResolutionList(ZuvED);"), "640 480 32");
    EXPECT_STREQ(eval("return getDesktopResolution();"), "640 480 32");
    EXPECT_STREQ(eval("return getVideoDriverInfo();"), "Kio Graphics Driver");
    EXPECT_STREQ(eval("return isDeviceFullScreenOnly(ZuvED);"), "1");
    ZuvEDDevice* device = g_pDevice;
    ASSERT_NE(device, nullptr);
    // A second window set-up wraps the same device: there is only ever one.
    Platform::initWindow(800, 600, "Brask Zarod");
    EXPECT_EQ(g_pDevice, device);
    EXPECT_STREQ(eval("return getDisplayDeviceList();"), "ZuvED");
}

TEST_F(KioDisplayDeviceTest, ModeChangesReachTheSharedDisplayState) {
    struct Row {
        const char* script;
        const char* result;
        const char* res;
    } rows[] = {
        // Recorded as asked although the output stays at the logical screen.
        {"return setScreenMode(1024, 768, 16, true);", "1", "1024 768 16"},
        // The base's resolution change goes through the device's mode change.
        {"return setRes(800, 600);", "1", "800 600 16"},
        {"return switchBitDepth();", "0", "800 600 16"},
        {"return toggleFullScreen();", "1", "800 600 16"},
        {"return setVerticalSync(true);", "0", "800 600 16"},
        {"return setDisplayDevice(ZuvED, 640, 480, 32, true);", "1", "640 480 32"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(eval(row.script), row.result) << row.script;
        EXPECT_STREQ(eval("return getRes();"), row.res) << row.script;
    }
    EXPECT_EQ(zuvedGetVideoMode().width, 640u);
    EXPECT_EQ(zuvedGetVideoMode().height, 480u);
    F32 gamma = 0;
    EXPECT_FALSE(Video::getGammaCorrection(gamma));
}

TEST_F(KioDisplayDeviceTest, EachRenderedPassPresentsOneFrameWithOneRetrace) {
    // The canvas presents each frame through the video manager; this one only clears.
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool swap) {
        zuvedClear(GL_COLOR_BUFFER_BIT);
        if (swap)
            Video::swapBuffers();
    };
    AppHooks::setCanvas(canvas);
    // A display started before this test has shown its first frame already: nothing would lift
    // a blanking left by an earlier way out of the program.
    unblankOutput();
    zuvedClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    const U32 retraces = retraceCount();
    TestGame game;
    game.setFrameLimit(10);
    while (game.isRunning())
        game.mainLoopPass();
    EXPECT_EQ(game.getPassCount(), 10u);
    EXPECT_EQ(retraceCount() - retraces, 10u);
    std::vector<U8> screen = shownFrame();
    ASSERT_EQ(screen.size(), size_t(640) * 480 * 4);
    EXPECT_LT(screen[0], 40);
    EXPECT_LT(screen[1], 40);
    EXPECT_GT(screen[2], 200);
}
