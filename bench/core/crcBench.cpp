// CRC-32 throughput beside zlib's crc32 on the same buffers; both report bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <vector>

#include "core/crc.h"

namespace {

// Fills the buffer from a fixed start value, so equal sizes give equal bytes in every benchmark.
// Bits 16 to 23 are used because the low bits of such a generator repeat quickly; the first byte
// is 0x6C.
std::vector<U8> makeBuffer(size_t n) {
    std::vector<U8> data(n);
    U32 x = 7;
    for (U8& b : data) {
        x = x * 1103515245u + 12345u;
        b = U8(x >> 16);
    }
    return data;
}

void BM_CRC(benchmark::State& state) {
    const std::vector<U8> data = makeBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(calculateCRC(data.data(), S32(data.size())));
    state.SetBytesProcessed(S64(state.iterations()) * state.range(0));
}
// The sizes must match those of BM_ZlibCRC for the rows to be compared.
BENCHMARK(BM_CRC)->Arg(4096)->Arg(1 << 20);

void BM_ZlibCRC(benchmark::State& state) {
    const std::vector<U8> data = makeBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(S64(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibCRC)->Arg(4096)->Arg(1 << 20);

// Both over the same megabyte in one run; reports each rate and ours / zlib.
void BM_CRCRatioToZlib(benchmark::State& state) {
    const std::vector<U8> data = makeBuffer(1 << 20);
    // The two are timed in turn within each pass, so a change in processor speed or load during
    // the run affects both about equally.
    double oursSec = 0.0, zlibSec = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(calculateCRC(data.data(), S32(data.size())));
        // Ends the first interval and starts the second.
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
        auto t2 = std::chrono::steady_clock::now();
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        zlibSec += std::chrono::duration<double>(t2 - t1).count();
    }
    // Megabytes of 1,000,000 bytes, so each pass counts as 1.048576.
    const double mb = double(state.iterations()) * double(data.size()) / 1e6;
    state.counters["ours_MBps"] = mb / oursSec;
    state.counters["zlib_MBps"] = mb / zlibSec;
    // The amount of data cancels out, leaving the times swapped: 1 s for ours and 2 s for zlib
    // gives 2, so above 1 ours is faster.
    state.counters["ratio"] = zlibSec / oursSec;
}
BENCHMARK(BM_CRCRatioToZlib);

} // namespace

BENCHMARK_MAIN();
