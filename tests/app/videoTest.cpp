// The video manager over fake display devices: installing, the device preference rules, mode
// changes, resolution lists, gamma and the script functions with their argument checks.
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "app/kioPlatform.h"
#include "app/video.h"
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace AppTest;

namespace {

// Runs the video manager against fake display devices that write their activations, shutdowns,
// swaps and gamma changes as text into one shared list, gCalls. The tests drive the manager
// through its C++ calls and through script run by eval, then compare three traces: the device
// calls, the console log and the values the script functions return. The manager, the console
// variables and the gamma globals outlive a single test, so the fixture sets them afresh before
// each one. A device has to be installed before a mode can be set.
std::vector<std::string> gCalls;

class FakeDevice : public DisplayDevice {
public:
    // With gammaKnown false, getGammaCorrection still writes 1.0 but returns false, which is how a
    // test gets a device that cannot report its gamma.
    FakeDevice(const char* name, std::vector<Resolution> modes, bool gammaKnown = true) : mGammaKnown(gammaKnown) {
        mDeviceName = name;
        for (const Resolution& r : modes)
            mResolutionList.push_back(r);
    }
    void initDevice() override {}
    // Logs the request and then sets the mode itself, so an activation leaves one line such as
    // "D3D activate 640x480x16 full". The tests compare that text exactly.
    bool activate(U32 w, U32 h, U32 bpp, bool fs) override {
        gCalls.push_back(std::string(mDeviceName) + " activate " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                         std::to_string(bpp) + (fs ? " full" : " window"));
        return setScreenMode(w, h, bpp, fs, true, false);
    }
    void shutdown() override { gCalls.push_back(std::string(mDeviceName) + " shutdown"); }
    // Accepts whatever mode it is given and logs nothing. Later mode changes therefore show up
    // only through the current resolution and full-screen state, not in gCalls.
    bool setScreenMode(U32 w, U32 h, U32 bpp, bool fs, bool, bool) override {
        smCurrentRes = Resolution(w, h, bpp);
        smIsFullScreen = fs;
        return true;
    }
    void swapBuffers() override { gCalls.push_back(std::string(mDeviceName) + " swap"); }
    const char* getDriverInfo() override { return "Fake Graphics Driver"; }
    bool getGammaCorrection(F32& g) override {
        g = 1.0f;
        return mGammaKnown;
    }
    // std::to_string gives six decimals, so 0.5 becomes "0.500000" and the first four characters
    // leave "0.50".
    bool setGammaCorrection(F32 g) override {
        gCalls.push_back(std::string(mDeviceName) + " gamma " + std::to_string(g).substr(0, 4));
        return true;
    }
    bool setVerticalSync(bool) override { return true; }
    bool mGammaKnown;
};

// The last activation among the device calls.
std::string lastActivation() {
    // Searches from the back because a test may activate more than once. The spaces around the
    // word match the form written by activate, and an empty string means that no device was
    // activated.
    for (auto it = gCalls.rbegin(); it != gCalls.rend(); ++it)
        if (it->find(" activate ") != std::string::npos)
            return *it;
    return "";
}

// The order matters, as listing and stepping follow it. The two 640x480 entries differ only in
// depth, and 1280x1024 is the one entry that clipHigh removes.
const std::vector<Resolution> kModes = {{640, 480, 16}, {640, 480, 32}, {800, 600, 32}, {1280, 1024, 32}};

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Video::init();
        DisplayDevice::init();
        // Cleared after both init calls, so that a test sees only what it causes itself.
        gCalls.clear();
        clearLog();
        lkGammaCorrection = 0.0f;
        lkOriginalGamma = -1.0f;
        // Script variables keep their values between tests, so each preference is written again
        // here. The stub resetCanvas only echoes its name, which lets a test find the call in the
        // log.
        eval("$pref::Video::allowOpenGL = 1; $pref::Video::allowD3D = 1; $pref::Video::preferOpenGL = 1;"
             "$pref::Video::appliedPref = 0; $pref::Video::clipHigh = 0; $pref::Video::only16 = 0;"
             "$pref::Video::resolution = \"800 600 32\"; $pref::Video::fullScreen = 0;"
             "function resetCanvas() { echo(\"resetCanvas\"); }");
    }
    void TearDown() override { Video::destroy(); }
    void installBoth() {
        // OpenGL goes in first, and the device list "OpenGL\tD3D" depends on that order. A failed
        // ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(Video::installDevice(new FakeDevice("OpenGL", kModes)));
        ASSERT_TRUE(Video::installDevice(new FakeDevice("D3D", kModes)));
    }
};

} // namespace

TEST_F(VideoTest, InstallAndActivate) {
    EXPECT_FALSE(Video::installDevice(nullptr));
    EXPECT_STREQ(eval("return getDisplayDeviceList();"), "");
    // Before anything is installed the manager has to answer with false, null or an empty list
    // rather than reach for a current device.
    EXPECT_FALSE(Video::setScreenMode(640, 480, 32, true)) << "no device";
    EXPECT_EQ(Video::getDriverInfo(), nullptr);
    installBoth();
    EXPECT_STREQ(eval("return getDisplayDeviceList();"), "OpenGL\tD3D");
    EXPECT_STREQ(eval("return setDisplayDevice(\"D3D\", 640, 480, 32, false);"), "1");
    EXPECT_TRUE(logHas("Activating the D3D display device..."));
    EXPECT_TRUE(logHas("resetCanvas"));
    EXPECT_STREQ(eval("return getRes();"), "640 480 32");
    EXPECT_STREQ(eval("return getVideoDriverInfo();"), "Fake Graphics Driver");
    EXPECT_STREQ(eval("return setDisplayDevice(\"Glide\");"), "0");
    EXPECT_TRUE(logHas("\"Glide\" display device not found!"));
}

TEST_F(VideoTest, PreferenceRules) {
    struct Row {
        const char* what;
        const char* prefs;
        const char* asked;
        const char* activated; // the activation call that results
        const char* devices;   // installed afterwards
        bool applied;          // $pref::Video::appliedPref set on the way
    };
    // Every row asks for 640x480x16 full screen. A result of 800x600x32 window thus shows that the
    // manager replaced the request with the preferences from SetUp, while 640x480x16 full shows
    // that it was passed on unchanged.
    const Row rows[] = {
        {"OpenGL not allowed: asked for OpenGL, D3D gets the preferred mode", "$pref::Video::allowOpenGL = 0;",
         "OpenGL", "D3D activate 800x600x32 window", "D3D", false},
        {"OpenGL not allowed: asked for D3D, the OpenGL device goes", "$pref::Video::allowOpenGL = 0;", "D3D",
         "D3D activate 640x480x16 full", "D3D", false},
        {"D3D not allowed: asked for D3D, OpenGL gets the preferred mode", "$pref::Video::allowD3D = 0;", "D3D",
         "OpenGL activate 800x600x32 window", "OpenGL", false},
        {"OpenGL asked, not preferred, not applied yet: D3D", "$pref::Video::preferOpenGL = 0;", "OpenGL",
         "D3D activate 800x600x32 window", "OpenGL\tD3D", true},
        {"OpenGL asked, not preferred but applied before: OpenGL",
         "$pref::Video::preferOpenGL = 0; $pref::Video::appliedPref = 1;", "OpenGL", "OpenGL activate 640x480x16 full",
         "OpenGL\tD3D", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs fresh devices and preferences, so the fixture's steps are run by hand.
        // The framework runs them too, so init happens twice before the first row and destroy
        // twice after the last; both must bear being repeated.
        SetUp();
        installBoth();
        eval(row.prefs);
        EXPECT_TRUE(Video::setDevice(row.asked, 640, 480, 16, true));
        EXPECT_EQ(lastActivation(), row.activated);
        EXPECT_STREQ(Video::getDeviceList(), row.devices);
        EXPECT_EQ(Con::getBoolVariable("$pref::Video::appliedPref"), row.applied);
        TearDown();
    }
}

TEST_F(VideoTest, SwitchingDevicesKillsAndResurrectsTextures) {
    installBoth();
    std::vector<std::string> hooks;
    // The hooks are lambdas without captures, so they can reach the local vector only through a
    // static pointer. They must be removed before that vector goes out of scope.
    static std::vector<std::string>* seen;
    seen = &hooks;
    AppHooks::add(AppHooks::TextureKill, "test", [] { seen->push_back("kill"); });
    AppHooks::add(AppHooks::TextureResurrect, "test", [] { seen->push_back("resurrect"); });
    TestGame game;
    ASSERT_TRUE(Video::setDevice("OpenGL", 640, 480, 32, true));
    // The first activation has no previous device to leave, so no texture is killed or restored.
    EXPECT_TRUE(hooks.empty());
    ASSERT_TRUE(Video::setDevice("D3D", 640, 480, 32, true));
    EXPECT_TRUE(logHas("Deactivating the previous display device..."));
    EXPECT_EQ(hooks, (std::vector<std::string>{"kill", "resurrect"}));
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "OpenGL shutdown"), gCalls.end());
    AppHooks::clear();
}

TEST_F(VideoTest, ResolutionListsAreCutForGood) {
    installBoth();
    ASSERT_TRUE(Video::setDevice("OpenGL", 640, 480, 32, true));
    EXPECT_STREQ(eval("return getResolutionList(OpenGL);"), "640 480 16\t640 480 32\t800 600 32\t1280 1024 32");
    // The filters work on the device's own list and add up: clipHigh takes four modes to three,
    // then only16 drops both remaining 32-bit modes and leaves one.
    eval("$pref::Video::clipHigh = 1;");
    EXPECT_STREQ(eval("return getResolutionList(OpenGL);"), "640 480 16\t640 480 32\t800 600 32");
    eval("$pref::Video::only16 = 1;");
    EXPECT_STREQ(eval("return getResolutionList(OpenGL);"), "640 480 16");
    eval("$pref::Video::clipHigh = 0; $pref::Video::only16 = 0;");
    EXPECT_STREQ(eval("return getResolutionList(OpenGL);"), "640 480 16") << "turned off, nothing comes back";
    EXPECT_EQ(Video::getDevice("OpenGL")->getResolutions().size(), 1u);
    // Stepping through the modes finds only what is left.
    ASSERT_TRUE(Video::setDevice("OpenGL", 640, 480, 16, true));
    EXPECT_STREQ(eval("return nextResolution();"), "1");
    EXPECT_STREQ(eval("return getRes();"), "640 480 16");
    clearLog();
    EXPECT_STREQ(eval("return getResolutionList(Glide);"), "");
    EXPECT_TRUE(logHas("\"Glide\" display device not found!"));
    EXPECT_STREQ(eval("return isDeviceFullScreenOnly(Glide);"), "0");
}

TEST_F(VideoTest, ModeChangesAndStepping) {
    installBoth();
    ASSERT_TRUE(Video::setDevice("OpenGL", 640, 480, 32, false));
    // From 640x480x32 the next entry is 800x600x32, then 1280x1024x32.
    EXPECT_STREQ(eval("return nextResolution();"), "1");
    EXPECT_STREQ(eval("return getRes();"), "800 600 32");
    EXPECT_STREQ(eval("return nextResolution();"), "1");
    EXPECT_STREQ(eval("return getRes();"), "1280 1024 32");
    EXPECT_STREQ(eval("return prevResolution();"), "1");
    EXPECT_STREQ(eval("return getRes();"), "800 600 32") << "the last entry below with another height";
    EXPECT_STREQ(eval("return setRes(800, 600, 24);"), "1");
    EXPECT_STREQ(eval("return getRes();"), "800 600 32") << "bpp 24 keeps the current one";
    clearLog();
    EXPECT_STREQ(eval("return switchBitDepth();"), "0");
    EXPECT_TRUE(logHas("Can only switch bit depth in full-screen mode!"));
    EXPECT_STREQ(eval("return toggleFullScreen();"), "1");
    EXPECT_STREQ(eval("return isFullScreen();"), "1");
    EXPECT_STREQ(eval("return switchBitDepth();"), "1");
    // kModes has no 800x600x16. The switch from 32 to 16 bits succeeds because the fake device
    // takes any mode.
    EXPECT_STREQ(eval("return getRes();"), "800 600 16");
    EXPECT_STREQ(eval("return setScreenMode(640, 480, 32, 0);"), "1");
    EXPECT_STREQ(eval("return getRes() SPC isFullScreen();"), "640 480 32 0");
    EXPECT_STREQ(eval("return setDisplayDevice(OpenGL);"), "1") << "missing values: the current mode";
    EXPECT_EQ(lastActivation(), "OpenGL activate 640x480x32 window");
    EXPECT_FALSE(Video::isFullScreen());
    Video::swapBuffers();
    EXPECT_EQ(gCalls.back(), "OpenGL swap");
}

TEST_F(VideoTest, SingleModeStepsToItself) {
    // With one entry there is nothing to step to, yet both directions must report success and keep
    // the mode.
    ASSERT_TRUE(Video::installDevice(new FakeDevice("ZuvED", {{640, 480, 32}})));
    ASSERT_TRUE(Video::setDevice("ZuvED", 640, 480, 32, true));
    EXPECT_TRUE(Video::prevRes());
    EXPECT_TRUE(Video::nextRes());
    EXPECT_STREQ(eval("return getRes();"), "640 480 32");
}

TEST_F(VideoTest, GammaOffsetIsClampedAndAppliedOnce) {
    ASSERT_TRUE(Video::installDevice(new FakeDevice("ZuvED", kModes)));
    ASSERT_TRUE(Video::setDevice("ZuvED", 640, 480, 32, true));
    gCalls.clear();
    // The same value is sent twice, and the single entry expected in gCalls shows that an
    // unchanged setting does not reach the device again.
    eval("videoSetGammaCorrection(2);");
    eval("videoSetGammaCorrection(2);");
    EXPECT_EQ(gCalls, std::vector<std::string>{"ZuvED gamma 0.50"}); // 1.0 + (0.5 - 1)
    EXPECT_FLOAT_EQ(lkGammaCorrection, -0.5f);
    eval("videoSetGammaCorrection(-3);");
    // The device reports 1.0, so 1.50 means that an offset of 0.5 was added.
    EXPECT_EQ(gCalls.back(), "ZuvED gamma 1.50");
}

TEST_F(VideoTest, GammaOfADeviceThatCannotReportItIsRememberedOnly) {
    ASSERT_TRUE(Video::installDevice(new FakeDevice("ZuvED", kModes, false)));
    ASSERT_TRUE(Video::setDevice("ZuvED", 640, 480, 32, true));
    gCalls.clear();
    // 0.25 lies within the limits and is kept as it is, but without a known base value nothing is
    // sent to the device.
    eval("videoSetGammaCorrection(0.25);");
    EXPECT_TRUE(gCalls.empty());
    EXPECT_FLOAT_EQ(lkGammaCorrection, 0.25f);
}

TEST_F(VideoTest, WindowSetUpInstallsTheGraphicsLayersDevice) {
    // The start-up's factory goes back: a later createCanvas opens its window through it.
    const Video::DisplayDeviceFactory startUp = Video::setConsoleDeviceFactory([]() -> DisplayDevice* {
        return new FakeDevice("ZuvED", {{640, 480, 32}});
    });
    Platform::initWindow(800, 600, "Brask Zarod");
    Video::setConsoleDeviceFactory(startUp);
    EXPECT_TRUE(logHas("Video Init:"));
    EXPECT_TRUE(logHas("   Kio display device detected."));
    EXPECT_STREQ(eval("return getDisplayDeviceList();"), "ZuvED");
    // Neither the 800x600 asked of initWindow nor the preferred "800 600 32" is used: the window
    // takes the device's only listed mode, and the window size follows it.
    EXPECT_STREQ(eval("return getRes();"), "640 480 32");
    EXPECT_EQ(Platform::getWindowSize().x, 640);
    EXPECT_EQ(Platform::getWindowSize().y, 480);
    EXPECT_STREQ(eval("return getDesktopResolution();"), "640 480 32");
}
