// Small-object allocation: the engine's unit heaps beside the host's malloc, same pattern.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kBatch = 256;

// Allocates a batch, touches each block, frees it in a shuffled order.
template <class Alloc, class Free> void churn(benchmark::State& state, Alloc alloc, Free release) {
    const dsize_t size = dsize_t(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = alloc(size);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            release(blocks[(i * 97) % kBatch]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_EngineAlloc(benchmark::State& state) {
    churn(
        state, [](dsize_t n) { return dMalloc_r(n, "bench", 1); }, [](void* p) { dFree(p); });
}

void BM_HostMalloc(benchmark::State& state) {
    churn(
        state, [](dsize_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

} // namespace

BENCHMARK(BM_EngineAlloc)->RangeMultiplier(2)->Range(16, 512);
BENCHMARK(BM_HostMalloc)->RangeMultiplier(2)->Range(16, 512);
