// Figures of the sample disc's game:
// - StartToMainMenu: from starting the real program (headless) on the sample disc to its main
//   menu being up and taking input (the menu's "screen: main menu" line, read through a pipe).
// - MenuFrame / BoardFrame: one main-loop pass in this process, drawn in software at 640 x 480 on
//   one graphics thread, with the main menu up and then with the game screen's board up (the
//   player to move, so the engine is idle).
#include "app/appStartup.h"
#include "app/demoGame.h"
#include "console/console.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "../common/programLines.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Profiles are saved into a scratch flash directory, removed at the end.
std::string flashDir() {
    return (std::filesystem::temp_directory_path() / ("brask-disc-bench-" + std::to_string(getpid()))).string();
}

double secondsToMainMenu() {
    const std::string flash = flashDir() + "-program";
    const char* argv[] = {BRASK_PROGRAM, "--disc", BRASK_SAMPLE_DISC, "--log", "--flash", flash.c_str(), "--frames", "3",
                          nullptr};
    const double seconds = secondsToLine(argv, "screen: main menu");
    std::filesystem::remove_all(flash);
    return seconds;
}

void StartToMainMenu(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = secondsToMainMenu();
        if (seconds < 0) {
            state.SkipWithError("brask failed or never showed the main menu");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(StartToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sample disc running in this process, one pass at a time.
struct Disc {
    static Disc& get() {
        static Disc disc;
        return disc;
    }
    static void watch(ConsoleLogEntry::Level, const char* text) {
        if (std::strstr(text, "screen: ") == text)
            get().screen = text + 8;
    }
    // Passes until the disc shows the screen named, at most `limit`; whether it did.
    bool runUntil(const char* name, int limit = 600) {
        for (int i = 0; i < limit && screen != name; ++i)
            game.mainLoopPass();
        return screen == name;
    }
    Disc() {
        HostConfig& config = hostConfig();
        config.discDir = BRASK_SAMPLE_DISC;
        config.flashDir = flashDir();
        config.gxThreads = 1;
        DVDInit();
        Con::addConsumer(watch);
        started = AppStartup::initLibraries() && game.initGame(0, nullptr);
    }
    DemoGame game;
    std::string screen;
    bool started = false;
};

void timePasses(benchmark::State& state) {
    Disc& disc = Disc::get();
    for (auto _ : state)
        disc.game.mainLoopPass();
}

void MenuFrame(benchmark::State& state) {
    Disc& disc = Disc::get();
    if (!disc.started || !disc.runUntil("main menu")) {
        state.SkipWithError("the main menu never came up");
        return;
    }
    timePasses(state);
}
BENCHMARK(MenuFrame)->Unit(benchmark::kMillisecond);

void BoardFrame(benchmark::State& state) {
    Disc& disc = Disc::get();
    if (disc.started && disc.screen == "main menu")
        Con::evaluate("GameScreen::start(0, 0, 0, 1, 0);");
    if (!disc.started || !disc.runUntil("game")) {
        state.SkipWithError("the game screen never came up");
        return;
    }
    timePasses(state);
}
BENCHMARK(BoardFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(flashDir());
    return 0;
}
