// Figures of the sample disc's game:
// - StartToMainMenu: from starting the real program (headless) on the sample disc to its main
//   menu being up and taking input (the menu's "screen: main menu" line, read through a pipe).
// - MenuFrame / BoardFrame: one main-loop pass in this process, drawn in software at 640 x 480 on
//   one graphics thread, with the main menu up and then with the game screen up (its board in
//   3-D, as the disc shows it; the player to move, so the engine is idle).
// - ChessFrame: the same game screen with the 3-D board (the chess scene's local game: board, 32
//   pieces and the camera ghosted to the client) at 640 x 480, its pass split by stage, in
//   milliseconds per pass: the network (both ends' packet steps), the frame's CPU side (canvas,
//   3-D view and scene, the GL emulation's commands), the software graphics processor (executing
//   those commands), and the time step with the rest of the pass (process lists, input, audio).
//   Beside them the 16.7 ms of a 60 Hz frame.
#include "../common/programLines.h"
#include "app/appGame.h"
#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/demoGame.h"
#include "console/console.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/GXHost.h"
#include "sdk/os/hostConfig.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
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
    const char* argv[] = {BRASK_PROGRAM, "--disc", BRASK_SAMPLE_DISC, "--log", "--flash", flash.c_str(), "--frames",
                          "3",           nullptr};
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

// Stage clocks: the wrapped network steps and canvas frame add their wall time here.
struct StageClock {
    using Clock = std::chrono::steady_clock;
    static double ms(Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }
    static inline double network = 0, frame = 0;
    static inline void (*server)() = nullptr;
    static inline void (*client)() = nullptr;
    static inline void (*render)(bool, bool) = nullptr;
    static void timedServer() {
        const auto t = Clock::now();
        server();
        network += ms(t);
    }
    static void timedClient() {
        const auto t = Clock::now();
        client();
        network += ms(t);
    }
    static void timedRender(bool preRenderOnly, bool swap) {
        const auto t = Clock::now();
        render(preRenderOnly, swap);
        frame += ms(t);
    }
};

void ChessFrame(benchmark::State& state) {
    Disc& disc = Disc::get();
    // The game screen with its board in 3-D: the chess scene's local game, ghosts and camera.
    if (disc.started && !Con::getBoolVariable("$Disc::has3D"))
        Con::evaluate("$Disc::has3D = exec(\"scripts/scene.cs\"); GameScreen::start(0, 0, 0, 1, 0);");
    if (!disc.started || !disc.runUntil("game") || !Con::getBoolVariable("$Disc::has3D")) {
        state.SkipWithError("the 3-D game screen never came up");
        return;
    }
    // The scene's ghosts reach the client within a second.
    for (int i = 0; i < 120; ++i)
        disc.game.mainLoopPass();
    AppStartup::GameNetworkSteps& steps = AppStartup::gameNetworkSteps();
    const AppStartup::GameNetworkSteps savedSteps = steps;
    const CanvasHooks savedCanvas = AppHooks::canvas();
    StageClock::server = savedSteps.server;
    StageClock::client = savedSteps.client;
    StageClock::render = savedCanvas.renderFrame;
    if (StageClock::server)
        steps.server = StageClock::timedServer;
    if (StageClock::client)
        steps.client = StageClock::timedClient;
    CanvasHooks timed = savedCanvas;
    if (StageClock::render)
        timed.renderFrame = StageClock::timedRender;
    AppHooks::setCanvas(timed);

    StageClock::network = StageClock::frame = 0;
    const U64 gxStart = gxHostStats().executeNs;
    double total = 0;
    S64 passes = 0;
    for (auto _ : state) {
        const auto t = StageClock::Clock::now();
        disc.game.mainLoopPass();
        total += StageClock::ms(t);
        passes++;
    }
    steps = savedSteps;
    AppHooks::setCanvas(savedCanvas);

    const double n = passes ? double(passes) : 1.0;
    const double gx = double(gxHostStats().executeNs - gxStart) / 1e6;
    state.counters["network_ms"] = StageClock::network / n;
    state.counters["frame_cpu_ms"] = (StageClock::frame - gx) / n;
    state.counters["graphics_processor_ms"] = gx / n;
    state.counters["time_step_and_rest_ms"] = (total - StageClock::frame - StageClock::network) / n;
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(ChessFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(flashDir());
    return 0;
}
