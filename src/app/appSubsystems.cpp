// The one list of subsystems that join the application's start-up, frame and shutdown. Each
// subsystem that lands adds one call here to its own registration function, which adds its
// functions to the hook places (appHooks.h), the canvas hooks, the display-device factory
// (video.h) or the shutdown preparation (platformShutdown.h). The game and scriptc both start
// through it, so a script meets the same layers in both.
#include "app/appStartup.h"

#include "app/appHooks.h"
#include "app/kioDisplayDevice.h"
#include "app/memoryReports.h"
#include "app/video.h"

#include "gfx/zuvEDVideo.h"
#include "gfx/zuvEd.h"

namespace {

// ---- graphics: the GL emulation ----

void consoleVideoMode(U32& width, U32& height) {
    ZuvedVideoMode mode = zuvedGetVideoMode();
    width = mode.width;
    height = mode.height;
}

// The first black screen: the emulation starts and presents its cleared first frame.
void startGraphics() {
    AppStartup::trace("bring-up: GL emulation");
    zuvedInit();
}

void registerGraphics() {
    AppHooks::add(AppHooks::BringUpVideo, "GL emulation", startGraphics);
    AppHooks::add(AppHooks::BringUpFont, "platform font", createFontInit);
    Video::setConsoleDeviceFactory(KioDisplayDevice::create);
    Video::setVideoModeQuery(consoleVideoMode);
}

} // namespace

namespace AppStartup {

void registerSubsystems() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Subsystems register here, in the order of building.
    registerGraphics();
    MemoryReportHooks reports;
    reports.graphics = zuvedDumpMemory;
    setMemoryReportHooks(reports);
}

} // namespace AppStartup
