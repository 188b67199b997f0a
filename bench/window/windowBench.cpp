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
#include "../common/programLines.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

double secondsToLine(const char* marker) {
    const char* argv[] = {BRASK_PROGRAM, "--disc", BRASK_SAMPLE_DISC, "--log", "--frames", "1", nullptr};
    return ::secondsToLine(argv, marker);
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
