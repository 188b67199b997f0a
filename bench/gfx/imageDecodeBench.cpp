// PNG and JPEG decoding speed, in decoded megabytes a second. The images come from the files
// named by BRASK_BENCH_PNG and BRASK_BENCH_JPEG (bench/gfx/decode-compare.sh makes them and times
// another decoder on the same files); without them a 1024 x 1024 image is encoded here first.
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<U8> encodedImage(bool jpeg) {
    if (const char* path = std::getenv(jpeg ? "BRASK_BENCH_JPEG" : "BRASK_BENCH_PNG")) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    GBitmap image(1024, 1024, false, GBitmap::RGB);
    U32 seed = 1;
    for (U32 i = 0; i < image.pixelBytes; i++) {
        seed = seed * 1103515245 + 12345;
        image.pixels[i] = U8((i / 3 % 1024) / 4 + ((seed >> 16) & 31));
    }
    std::vector<U8> out(16u << 20);
    MemStream sink(U32(out.size()), out.data(), false, true);
    if (jpeg)
        image.writeJPEG(sink);
    else
        image.writePNG(sink);
    out.resize(sink.getPosition());
    return out;
}

void decode(benchmark::State& state, bool jpeg) {
    if (!StringTable)
        _StringTable::create();
    std::vector<U8> file = encodedImage(jpeg);
    U64 decodedBytes = 0;
    for (auto _ : state) {
        GBitmap bitmap;
        MemStream stream(U32(file.size()), file.data(), true, false);
        bool ok = jpeg ? bitmap.readJPEG(stream) : bitmap.readPNG(stream);
        if (!ok) {
            state.SkipWithError("decode failed");
            return;
        }
        decodedBytes += bitmap.pixelBytes;
        benchmark::DoNotOptimize(bitmap.pixels);
    }
    state.SetBytesProcessed(S64(decodedBytes));
}

void BM_DecodePNG(benchmark::State& state) {
    decode(state, false);
}
void BM_DecodeJPEG(benchmark::State& state) {
    decode(state, true);
}

} // namespace

BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
