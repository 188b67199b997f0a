// Speed of the software graphics processor at 640 x 480: fill rate of textured, blended, depth-tested
// pixels, triangle rate of small triangles, a menu-like frame and a frame of a 20,000-triangle
// textured scene.
#include <benchmark/benchmark.h>

#include "GXBenchScenes.h"

#include "sdk/os/hostConfig.h"

#include <string>

namespace {

using namespace gxbench;

// The last argument of every benchmark: rasteriser threads, 0 for the default (all cores but one).
// Each benchmark runs on one thread, on four, and on the default.
void useThreads(benchmark::State& state, int arg) {
    hostConfig().gxThreads = static_cast<S32>(state.range(arg));
    state.SetLabel(std::to_string(gxThreadCount()) + " threads");
}

void BM_FillRate(benchmark::State& state) {
    useThreads(state, 1);
    fillSetup(static_cast<int>(state.range(0)));
    for (auto _ : state)
        fillFrame();
    state.counters["Mpixels/s"] =
        benchmark::Counter(640.0 * 480 * kFillQuads * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillRate)->ArgsProduct({{0, 1, 2, 3}, {1, 4, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TriangleRate(benchmark::State& state) {
    useThreads(state, 0);
    trianglesSetup();
    for (auto _ : state)
        trianglesFrame();
    state.counters["Mtriangles/s"] = benchmark::Counter(static_cast<double>(kSmallTriangles) * state.iterations() / 1e6,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TriangleRate)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MenuFrame(benchmark::State& state) {
    useThreads(state, 0);
    menuSetup();
    for (auto _ : state)
        menuFrame();
}
BENCHMARK(BM_MenuFrame)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Scene20kTriangles(benchmark::State& state) {
    useThreads(state, 0);
    sceneSetup();
    for (auto _ : state)
        sceneFrame();
    state.counters["triangles"] = static_cast<double>(gxHostStats().triangles) / state.iterations();
}
BENCHMARK(BM_Scene20kTriangles)->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
