// Loading an interior file against the 2 ms tick and the 16.7 ms frame: MB/s of the whole
// container (records, light-map images, static meshes, the index check and the geometry built
// after reading) beside MB/s of merely reading the same bytes from a stream.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "interior/interior.h"
#include "interior/interiorRes.h"

namespace {

std::string fixtureBytes(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/interior/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void start() {
    static bool started = [] {
        if (!StringTable)
            _StringTable::create();
        Con::init();
        return true;
    }();
    (void)started;
}

void BM_InteriorLoad(benchmark::State& state, const char* name) {
    start();
    std::string bytes = fixtureBytes(name);
    for (auto _ : state) {
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        std::unique_ptr<ResourceInstance> file(constructInteriorDIF(stream));
        if (!file)
            state.SkipWithError("the fixture does not load");
        benchmark::DoNotOptimize(file.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file bytes"] = double(bytes.size());
}
BENCHMARK_CAPTURE(BM_InteriorLoad, full_v14, "full-v14.dif")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InteriorLoad, full_v9, "full-v9.dif")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InteriorLoad, two_rooms, "tworooms.dif")->Unit(benchmark::kMicrosecond);

// The floor: the same bytes read through the stream in 4-byte values, as the record is.
void BM_InteriorBytesOnly(benchmark::State& state, const char* name) {
    start();
    std::string bytes = fixtureBytes(name);
    for (auto _ : state) {
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        U32 word = 0, sum = 0;
        while (stream.read(&word))
            sum += word;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK_CAPTURE(BM_InteriorBytesOnly, full_v14, "full-v14.dif")->Unit(benchmark::kMicrosecond);

// Writing the same file back (the writers encode every light map as PNG again).
void BM_InteriorWrite(benchmark::State& state) {
    start();
    std::string bytes = fixtureBytes("full-v14.dif");
    MemStream in(U32(bytes.size()), bytes.data(), true, false);
    std::unique_ptr<InteriorResource> file(static_cast<InteriorResource*>(constructInteriorDIF(in)));
    std::vector<U8> out(1 << 20);
    for (auto _ : state) {
        MemStream stream(U32(out.size()), out.data(), false, true);
        benchmark::DoNotOptimize(file->write(stream));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_InteriorWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
