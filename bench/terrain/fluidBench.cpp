// The water surface's walk: microseconds per walk of a lake seen from a low camera (the first
// frame, which grows the pools, apart), with the vertices and triangles it produced, and the
// specular pass over them. The software graphics processor's drawing is not included; hold the
// figures against the 16.7 ms frame.
#include "terrain/fluid.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A 1,024-unit lake over rolling ground at squares of 8 units, the camera 6 units above the
// surface looking across it.
void placeLake(fluid& f, std::vector<U16>& heights) {
    heights.resize(256 * 256);
    for (S32 y = 0; y < 256; y++)
        for (S32 x = 0; x < 256; x++)
            heights[size_t(y) * 256 + x] = U16((8 + ((x * 7 + y * 13) % 9)) * 32);
    f.SetTerrainData(heights.data());
    F32 x0 = 512, y0 = 512, width = 1024, height = 1024, opacity = 0.75f, env = 0.4f;
    f.SetInfo(x0, y0, width, height, 12, 1, opacity, env, 0, true, 50, 60, 0.5f, 0, 0, 0.1f, 0.05f, 0.5f,
              ColorF(1, 1, 1, 1), 6, true, 2048, 8);
    // Looking along +y: keep what lies ahead of the camera.
    const F32 planes[24] = {0, 1, 0, -600, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.SetFrustrumPlanes(planes);
    f.SetEyePosition(1000, 600, 18);
}

void BM_FluidWalk(benchmark::State& state) {
    fluid f;
    std::vector<U16> heights;
    placeLake(f, heights);
    bool submerged = false;
    f.RunQuadTree(submerged);
    for (auto _ : state) {
        f.m_Seconds += 0.016f;
        f.RunQuadTree(submerged);
        benchmark::DoNotOptimize(fluid::m_VUsed);
    }
    state.counters["vertices"] = fluid::m_VUsed;
    state.counters["triangles"] = fluid::m_IUsed / 3;
}
BENCHMARK(BM_FluidWalk)->Unit(benchmark::kMicrosecond);

void BM_FluidSpecular(benchmark::State& state) {
    fluid f;
    std::vector<U16> heights;
    placeLake(f, heights);
    bool submerged = false;
    f.RunQuadTree(submerged);
    for (auto _ : state)
        f.CalcVertSpecular();
    state.counters["indices"] = fluid::m_IUsed;
}
BENCHMARK(BM_FluidSpecular)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
