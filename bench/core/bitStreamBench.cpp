// Bit-stream packing and unpacking throughput at an unaligned position, and Huffman strings.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/bitStream.h"

namespace {

// The flag puts the block at bit offset 1, so every source byte straddles two destination bytes.
// The total is 32,769 bits, one more than 4,096 bytes hold, hence the spare room in dst.
void BM_BitStreamPackBytes(benchmark::State& state) {
    std::vector<U8> src(4096, 0x5A), dst(4096 + 16);
    for (auto _ : state) {
        BitStream s(dst.data(), S32(dst.size()));
        s.writeFlag(true);
        s.writeBits(S32(src.size() * 8), src.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(S64(state.iterations()) * S64(src.size()));
}
BENCHMARK(BM_BitStreamPackBytes);

// The mirror of the packing test: the flag read moves the position to bit 1. The source is a plain
// fill pattern, since any bits can be read back as raw bytes.
void BM_BitStreamUnpackBytes(benchmark::State& state) {
    std::vector<U8> src(4096 + 16, 0x5A), dst(4096);
    for (auto _ : state) {
        BitStream s(src.data(), S32(src.size()));
        s.readFlag();
        s.readBits(S32(dst.size() * 8), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(S64(state.iterations()) * S64(dst.size()));
}
BENCHMARK(BM_BitStreamUnpackBytes);

// Mixed small fields, as packet and datablock code writes them.
void BM_BitStreamPackFields(benchmark::State& state) {
    std::vector<U8> dst(8192);
    // Counts records of four fields each. A record takes 29 bits, so 1,000 need 3,625 bytes and
    // fit the buffer.
    const int kFields = 1000;
    for (auto _ : state) {
        BitStream s(dst.data(), S32(dst.size()));
        for (int i = 0; i < kFields; ++i) {
            s.writeFlag(i & 1);
            // The largest value, 999, fits in 10 bits, which hold up to 1,023.
            s.writeInt(i, 10);
            // The range 0 to 63 needs 6 bits, and i % 50 stays inside it.
            s.writeRangedU32(U32(i % 50), 0, 63);
            s.writeSignedFloat(0.25f, 12);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    // 1 + 10 + 6 + 12 bits per record.
    state.SetBytesProcessed(S64(state.iterations()) * kFields * 29 / 8);
}
BENCHMARK(BM_BitStreamPackFields);

// The buffer is packed once, untimed. The reads must follow the same order and widths as these
// writes, because the stream holds no field marks and one wrong width shifts everything after it.
void BM_BitStreamUnpackFields(benchmark::State& state) {
    std::vector<U8> buf(8192);
    const int kFields = 1000;
    {
        BitStream s(buf.data(), S32(buf.size()));
        for (int i = 0; i < kFields; ++i) {
            s.writeFlag(i & 1);
            s.writeInt(i, 10);
            s.writeRangedU32(U32(i % 50), 0, 63);
            s.writeSignedFloat(0.25f, 12);
        }
    }
    for (auto _ : state) {
        BitStream s(buf.data(), S32(buf.size()));
        // Adding up the results keeps the compiler from dropping the reads. The float is about
        // 0.25 and truncates to 0, so it adds nothing, but it is still read.
        S32 sum = 0;
        for (int i = 0; i < kFields; ++i) {
            sum += s.readFlag();
            sum += s.readInt(10);
            sum += S32(s.readRangedU32(0, 63));
            sum += S32(s.readSignedFloat(12));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(S64(state.iterations()) * kFields * 29 / 8);
}
BENCHMARK(BM_BitStreamUnpackFields);

// Each pass writes 64 strings and reads them back, so one item is a write and a read together.
void BM_HuffmanStrings(benchmark::State& state) {
    std::vector<U8> buf(4096);
    // The index i & 3 cycles through the four names, 16 times each. They are 10 to 22 characters
    // long, well within `out`.
    const char* names[] = {"PlayerData", "DefaultCameraData", "ChessPieceKnightWhite", "gui/menus/mainMenu.gui"};
    char out[256];
    for (auto _ : state) {
        BitStream w(buf.data(), S32(buf.size()));
        for (int i = 0; i < 64; ++i)
            w.writeString(names[i & 3]);
        // A second stream over the same buffer starts reading at its first bit.
        BitStream r(buf.data(), S32(buf.size()));
        for (int i = 0; i < 64; ++i)
            r.readString(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(S64(state.iterations()) * 64);
}
BENCHMARK(BM_HuffmanStrings);

} // namespace
