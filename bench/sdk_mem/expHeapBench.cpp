// The expanded heap with many small blocks held: first `held` blocks of mixed small sizes are
// allocated, then each step frees a random held block and allocates a new one in its place (one
// in sixteen from the top), so the count held stays the same. One iteration is `steps` steps;
// items are steps (one allocation and one free each).
#include "sdk/mem/mem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr U32 kRegion = 96u << 20;

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
};

// Mostly tiny, some medium: the mix of a GUI's strings, nodes and small buffers.
U32 smallSize(Rng& r) {
    U32 k = r.next() % 16;
    if (k < 10)
        return 8 + r.next() % 56;
    if (k < 14)
        return 64 + r.next() % 192;
    return 256 + r.next() % 768;
}

void BM_ExpHeapManySmallBlocks(benchmark::State& state) {
    const size_t held = size_t(state.range(0));
    const size_t steps = size_t(state.range(1));
    std::unique_ptr<unsigned char[]> region(new unsigned char[kRegion + 64]);
    for (auto _ : state) {
        state.PauseTiming();
        MEMHeapHandle heap = MEMCreateExpHeapEx(region.get(), kRegion, 0);
        Rng rng;
        std::vector<void*> blocks(held);
        for (auto& b : blocks)
            b = MEMAllocFromExpHeapEx(heap, smallSize(rng), 32);
        state.ResumeTiming();
        for (size_t i = 0; i < steps; ++i) {
            size_t k = rng.next() % held;
            MEMFreeToExpHeap(heap, blocks[k]);
            blocks[k] = MEMAllocFromExpHeapEx(heap, smallSize(rng), rng.next() % 16 == 0 ? -32 : 32);
            if (!blocks[k])
                state.SkipWithError("heap full");
        }
        benchmark::DoNotOptimize(blocks.data());
        state.PauseTiming();
        MEMDestroyExpHeap(heap);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps));
}

BENCHMARK(BM_ExpHeapManySmallBlocks)
    ->Args({1000, 1000000})
    ->Args({10000, 1000000})
    ->Args({100000, 1000000})
    ->Args({100000, 20000}) // a short run at the largest count, for heaps that walk their lists
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
