// The sound's two costs. Mixing: N looping 32 kHz voices through the audio library, one audio
// frame (96 samples, 3 ms of sound) per iteration; x_realtime is seconds of sound mixed per second of
// one core (100 / x_realtime is the percentage of a core that mixing in real time takes). Ogg decoding: a 30 s stereo file decoded whole by our reader,
// and by oggdec in the same run (vorbis-tools, bench/audio/packages.txt) for the ratio.
#include "audio/kioal.h"
#include "audio/oggVorbisFile.h"
#include "core/memStream.h"
#include "sdk/ax/AX.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The cast to double comes before the division; two integer constants would otherwise truncate to
// zero.
constexpr double kFrameSeconds = double(AX_FRAME_SAMPLES) / AX_OUTPUT_RATE;

// Everything up to the loop is untimed setup, and its order matters: the audio library starts
// first, then the device and context, and the context must be current before the first al call.
// The timed part is only the mixing of one frame.
void BM_MixVoices(benchmark::State& state) {
    const unsigned voices = unsigned(state.range(0));
    AXInit();
    void* device = alcOpenDevice(nullptr);
    void* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    // One second of 16-bit mono sound at 32 kHz: 32,000 samples, two bytes each.
    std::vector<U8> tone(32000 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        // A sine of amplitude 3000 advancing 0.1 radian per sample, about 509 Hz at this rate.
        S16 s = S16(3000 * std::sin(i * 0.1));
        // Samples are stored high byte first whatever the host's byte order: -2 is 0xFFFE and
        // becomes FF, FE.
        tone[2 * i] = U8(U16(s) >> 8), tone[2 * i + 1] = U8(s);
    }
    unsigned buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), unsigned(tone.size()), 32000);
    std::vector<unsigned> sources(voices);
    alGenSources(voices, sources.data());
    // All sources play the same buffer. Looping is needed because the buffer lasts only about 333
    // frames (32,000 / 96), far fewer than a run may ask for; without it the voices would end and
    // later iterations would mix less.
    for (unsigned s : sources) {
        alSourcei(s, AL_BUFFER, int(buffer));
        alSourcei(s, AL_LOOPING, 1);
        alSourcePlay(s);
    }
    for (auto _ : state)
        AXHostRunFrames(1);
    // Read while the sources still play, before the device closes, so the report shows how many
    // voices were really in use beside the number asked for.
    state.counters["voices"] = double(AXHostVoicesInUse());
    // kIsRate divides by the measured time: 10,000 iterations are 30 s of sound, and if they took
    // 0.5 s the counter shows 60.
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                      benchmark::Counter::kIsRate);
    alcCloseDevice(device);
    AXQuit();
}
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(16)->Arg(32)->Arg(64);

// Makes the test sound on construction: writes a WAV, has oggenc encode it, deletes the WAV and
// loads the result into memory. `ok` stays false when the WAV cannot be opened or the encoder does
// not exit with 0, so callers must test it before using `bytes` or `path`.
struct OggFile {
    std::string path = "/tmp/brask-bench-30s.ogg";
    std::vector<U8> bytes;
    bool ok = false;
    OggFile() {
        std::string wav = "/tmp/brask-bench-30s.wav";
        FILE* f = std::fopen(wav.c_str(), "wb");
        if (!f)
            return;
        const U32 rate = 44100, frames = rate * 30;
        // Writes the low n bytes of v, lowest first, as WAV requires: put(0x1234, 2) writes 34,
        // 12.
        auto put = [&](U32 v, int n) {
            for (int i = 0; i < n; ++i)
                std::fputc(int(v >> (8 * i) & 0xFF), f);
        };
        // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data
        // header (36 together) and 4 bytes per stereo frame.
        std::fwrite("RIFF", 1, 4, f), put(36 + frames * 4, 4), std::fwrite("WAVEfmt ", 1, 8, f);
        // In order: format chunk size, PCM, two channels, sample rate, bytes per second, bytes per
        // frame, bits per sample.
        put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
        std::fwrite("data", 1, 4, f), put(frames * 4, 4);
        for (U32 i = 0; i < frames; ++i) {
            // The left channel sums two sines and peaks at no more than 10,000, well inside 16
            // bits; the right has one of another pitch, so the channels differ.
            put(U16(S16(8000 * std::sin(i * 0.0627) + 2000 * std::sin(i * 0.31))), 2);
            put(U16(S16(8000 * std::sin(i * 0.0941))), 2);
        }
        // Closing flushes the buffered samples, so it must come before oggenc reads the file.
        std::fclose(f);
        ok = std::system(("oggenc -Q -q 4 -o " + path + " " + wav + " 2>/dev/null").c_str()) == 0;
        std::remove(wav.c_str());
        if (ok) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
};

// The file is encoded on the first call only and then shared by both decoding benchmarks, which
// call this before their timed loops.
OggFile& oggFile() {
    static OggFile file;
    return file;
}

void BM_OggDecode(benchmark::State& state) {
    OggFile& file = oggFile();
    if (!file.ok) {
        state.SkipWithError("oggenc is not installed (bash scripts/deps.sh bench/audio/packages.txt)");
        return;
    }
    char buf[4096];
    double seconds = 0;
    for (auto _ : state) {
        // A new stream and reader each pass start again at the first byte, so opening the file
        // counts in the decoding time.
        MemStream stream(U32(file.bytes.size()), file.bytes.data(), true, false);
        OggVorbisFile ogg;
        ogg.ov_open(&stream, nullptr, 0);
        seconds = ogg.ov_time_total(-1);
        // Stops at 0, the end of the sound, and also at a negative result, so an error cannot loop
        // for ever.
        while (ogg.ov_read(buf, sizeof buf, 1, nullptr) > 0) {
        }
        ogg.ov_clear();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

// oggdec on the same file, decoding to /dev/null: the reference rate.
void BM_OggdecReference(benchmark::State& state) {
    OggFile& file = oggFile();
    if (!file.ok || std::system("command -v oggdec >/dev/null 2>&1") != 0) {
        state.SkipWithError("oggdec is not installed (bash scripts/deps.sh bench/audio/packages.txt)");
        return;
    }
    std::string command = "oggdec -Q -o /dev/null " + file.path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("oggdec failed");
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * 30.0, benchmark::Counter::kIsRate);
}
// The decoding runs in a child process whose processor time is not charged to this one, so the
// rate must use wall time. That time includes starting the shell and oggdec.
BENCHMARK(BM_OggdecReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
