// Shape loading: the sample disc's chess set, and a 50,000-triangle shape beside reading the same
// bytes alone.
#include "core/memStream.h"
#include "core/stringTable.h"
#include "ts/tsShape.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string; no error is raised here.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each shape benchmark calls this itself, so either can run alone under a filter; the check keeps
// a second call from creating the table again.
void setup() {
    if (!StringTable)
        _StringTable::create();
}

// The shape lives only for this call, so a timed pass covers its construction and destruction as
// well as the read.
bool readShape(const std::string& bytes) {
    MemStream s(U32(bytes.size()), const_cast<char*>(bytes.data()), true, false);
    s.setStatus(Stream::Ok);
    TSShape shape;
    return shape.read(&s);
}

void BM_LoadChessSet(benchmark::State& state) {
    setup();
    std::vector<std::string> files;
    // The files are in memory before timing starts, so disk access stays out of the figure.
    for (const char* name : {"board", "squares", "pawn", "rook", "knight", "bishop", "queen", "king"})
        files.push_back(readFile(std::string(BRASK_DISC "/shapes/") + name + ".dts"));
    size_t total = 0;
    for (const std::string& f : files)
        total += f.size();
    // One iteration loads all eight shapes, so the reported time is for the whole set.
    for (auto _ : state)
        for (const std::string& f : files)
            if (!readShape(f))
                state.SkipWithError("chess shape failed to load");
    state.SetBytesProcessed(S64(state.iterations()) * S64(total));
}
BENCHMARK(BM_LoadChessSet)->Unit(benchmark::kMillisecond);

void BM_Read50kTriangleShape(benchmark::State& state) {
    setup();
    std::string bytes = readFile(BRASK_BIG_SHAPE);
    for (auto _ : state)
        if (!readShape(bytes))
            state.SkipWithError("shape failed to load");
    state.SetBytesProcessed(S64(state.iterations()) * S64(bytes.size()));
}
BENCHMARK(BM_Read50kTriangleShape)->Unit(benchmark::kMillisecond);

// The same bytes through the stream alone, in the pieces the reader takes them.
void BM_ReadBytesAlone(benchmark::State& state) {
    std::string bytes = readFile(BRASK_BIG_SHAPE);
    std::vector<char> block(bytes.size());
    for (auto _ : state) {
        // A new stream per pass starts again at the first byte.
        MemStream s(U32(bytes.size()), bytes.data(), true, false);
        s.setStatus(Stream::Ok);
        U32 header[4];
        s.read(sizeof(header), header);
        // The second header word counts 4-byte units: a value of 1000 reads 4000 bytes after the
        // 16-byte header.
        s.read(header[1] * 4, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    // Counts the whole file, as the shape benchmark does, so the two byte rates compare directly.
    state.SetBytesProcessed(S64(state.iterations()) * S64(bytes.size()));
}
BENCHMARK(BM_ReadBytesAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
