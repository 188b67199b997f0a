// Two figures of the screen:
// - StartToFirstPresent: from starting the real program (headless, on the sample disc) to the
//   first frame the video output presents: the video bring-up's first screen, which its
//   "*** ZuvED Initialized ***" report line follows. StartToMainLoop goes on to the "app: main
//   loop" trace line. Both read the program's --log output through a pipe.
// - PresentHeadless / PresentWindow: one presented 640 x 480 frame, headless (the retrace that
//   latches it) and in the window under SDL's offscreen video driver (the retrace, then the
//   window's pass: conversion, upload, scaling and present), at one to one and twice the size.
#include "sdk/vi/VI.h"
#include "sdk/window/hostWindow.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Starts brask with its stderr on a pipe and answers the seconds until a line starting with
// `marker` arrives; negative on failure.
double secondsToLine(const char* marker) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {BRASK_PROGRAM, "--disc", BRASK_SAMPLE_DISC, "--log", "--frames", "1", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawn(&pid, BRASK_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1.0;
    }
    double seconds = -1.0;
    FILE* in = fdopen(fds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        if (seconds < 0 && std::strncmp(line, marker, std::strlen(marker)) == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (in)
        std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

void startTo(benchmark::State& state, const char* marker) {
    for (auto _ : state) {
        const double seconds = secondsToLine(marker);
        if (seconds < 0) {
            state.SkipWithError("brask failed or never printed the line");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void StartToFirstPresent(benchmark::State& state) {
    startTo(state, "*** ZuvED Initialized ***");
}
BENCHMARK(StartToFirstPresent)->UseManualTime()->Unit(benchmark::kMillisecond);

void StartToMainLoop(benchmark::State& state) {
    startTo(state, "app: main loop");
}
BENCHMARK(StartToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

// A headless screen with a picture in its external frame buffer.
struct Screen {
    Screen() {
        viHostShutdown();
        VIInit();
        VIConfigure(&GXNtsc480IntDf);
        xfb.resize(size_t(640) * 480 * 2);
        for (size_t i = 0; i < xfb.size(); ++i)
            xfb[i] = U8(16 + i * 7 % 220);
        VISetBlack(false);
    }
    ~Screen() { viHostShutdown(); }
    void present() {
        VISetNextFrameBuffer(xfb.data());
        VIFlush();
        VIWaitForRetrace();
    }
    std::vector<U8> xfb;
};

void PresentHeadless(benchmark::State& state) {
    Screen screen;
    for (auto _ : state)
        screen.present();
}
BENCHMARK(PresentHeadless)->Unit(benchmark::kMillisecond);

void PresentWindow(benchmark::State& state) {
    Screen screen;
    HostWindow::Options options;
    options.width = S32(state.range(0));
    options.height = S32(state.range(0) * 3 / 4);
    std::string error;
    if (!HostWindow::open(options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        screen.present();
        HostWindow::step();
    }
    HostWindow::close();
}
BENCHMARK(PresentWindow)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
