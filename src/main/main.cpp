// Host entry of the game: reads the host options, then hands over to the console entry.
#include "app/appHooks.h"
#include "app/kioMain.h"
#include "app/powerWatch.h"
#include "main/loadFaults.h"
#include "main/telnetHooks.h"
#include "main/testProbes.h"

#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sdk/window/hostWindow.h"
#include "sdk/window/windowAudio.h"
#include "sdk/wpad/kpad.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    HostConfig& config = hostConfig();
    std::string error;
    LoadFaultOptions loadFaults;
    if (!takeLoadFaultOptions(argc, argv, loadFaults, error)) {
        std::fprintf(stderr, "brask: %s\nTry 'brask --help' for the options.\n", error.c_str());
        return 2;
    }
    const bool testProbes = takeTestProbesOption(argc, argv);
    switch (parseHostOptions(argc, argv, config, error)) {
    case HostParse::Help:
        std::fputs(usageWithTestProbes(usageWithLoadFaultOptions(hostUsage())).c_str(), stdout);
        return 0;
    case HostParse::Error:
        std::fprintf(stderr, "brask: %s\nTry 'brask --help' for the options.\n", error.c_str());
        return 2;
    case HostParse::Run:
        break;
    }
    struct stat st;
    if (stat(config.discDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "brask: disc directory '%s' not found\n", config.discDir.c_str());
        return 2;
    }
    if (config.flashDir.empty())
        config.flashDir = defaultFlashDir();
    // Without real retraces every clock of the game follows the frames: the same disc, flash and
    // input give the same run.
    if (config.date >= 0)
        OSHostSetCalendarStart(config.date);
    if (!config.realtime) {
        OSHostSetVirtualTime(true);
        DVDHostSetSynchronous(true);
    }
    // The heaps exist before the report channel opens, in every build: their creation is no
    // part of a run's transcript.
    kioAllocInit();
    armLoadFaults(loadFaults);
    if (config.log)
        OSHostSetReportEnabled(true);
    // A bad input script is a bad option: refused before anything runs. Its read is a load.
    if (!config.input.empty()) {
        bool loaded = false;
        if (!Memory::tryLoad([&] { loaded = KPADHostLoadScriptFile(config.input, error); }))
            error = config.input + ": not enough memory for its lines";
        if (!loaded) {
            std::fprintf(stderr, "brask: %s\n", error.c_str());
            return 2;
        }
    }
    addTelnetHooks();
    if (testProbes)
        addTestProbes();
    if (config.window) {
        HostWindow::Options options;
        if (!HostWindow::open(options, error)) {
            std::fprintf(stderr, "brask: cannot open the window: %s\n", error.c_str());
            return 2;
        }
        if (!WindowAudio::open(error))
            std::fprintf(stderr, "brask: playing without sound: %s\n", error.c_str());
        // Added before the subsystems register, so each pass queues the window's input ahead
        // of the controller read.
        AppHooks::add(AppHooks::PassInput, "window", HostWindow::step);
    }
    // From here a power press the main loop leaves unanswered still ends the program.
    PowerWatch::start();
    int result = kioMain();
    HostWindow::close();
    // Taken once the program has given back what it holds (see loadFaults.h for what stays).
    if (loadFaults.report)
        std::fprintf(stderr, "brask: %s\n", loadReport().c_str());
    if (result == kDiscUnreadable)
        std::fprintf(stderr, "brask: cannot read the disc directory '%s'\n", config.discDir.c_str());
    else if (result == kNoGame)
        std::fprintf(stderr,
                     "brask: the disc directory '%s' holds no game that starts (Failed to initialize game, "
                     "shutting down.); --log shows why\n",
                     config.discDir.c_str());
    // Output that was asked for and not written fails the run (its message is out already).
    if (result == 0 && hostOutputHasFailed())
        result = 4;
    return result;
}
