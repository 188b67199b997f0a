// The one list of subsystems that join the application's start-up, frame and shutdown. Each
// subsystem that lands adds one call here to its own registration function, which adds its
// functions to the hook places (appHooks.h), the canvas hooks, the display-device factory
// (video.h) or the shutdown preparation (platformShutdown.h). The game and scriptc both start
// through it, so a script meets the same layers in both.
#include "app/appStartup.h"

namespace AppStartup {

void registerSubsystems() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Subsystems register here, in the order of building.
    registerGraphicsData();
}

} // namespace AppStartup
