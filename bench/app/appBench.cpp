// The application shell's two figures: the time from the start of the program to the end of its
// first main-loop frame on the sample disc (the real program, started as a process with
// --frames 1), and the frames per second of an empty main loop (headless, no retrace wait).
#include "app/appStartup.h"
#include "app/demoGame.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

namespace {

void StartToFirstFrame(benchmark::State& state) {
    const char* argv[] = {BRASK_PROGRAM, "--disc", BRASK_SAMPLE_DISC, "--frames", "1", nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, BRASK_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot start brask");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("brask failed");
            return;
        }
    }
}
BENCHMARK(StartToFirstFrame)->Unit(benchmark::kMillisecond);

void EmptyMainLoop(benchmark::State& state) {
    static bool started = [] {
        hostConfig().discDir = BRASK_SAMPLE_DISC;
        DVDInit();
        AppStartup::initLibraries();
        AppStartup::initGameState();
        return true;
    }();
    (void)started;
    DemoGame game;
    for (auto _ : state)
        game.mainLoopPass();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(EmptyMainLoop);

} // namespace

BENCHMARK_MAIN();
