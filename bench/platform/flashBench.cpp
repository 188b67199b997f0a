// The save store's two figures for one profile-sized file (32,768 bytes): saving it (the write
// whole to a temporary file, fsync, rename and the directory's fsync) and loading it, each beside
// a plain `cp` of the same bytes in the same run; the counter `x_cp` is the store's time over cp's.
#include "platform/flash/flashStream.h"
#include "sdk/os/hostConfig.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr U32 kProfile = 32768;

const fs::path& flashDir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("brask-flash-bench-" + std::to_string(getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        hostConfig().flashDir = d.string();
        FlashStream::reset();
        FlashStream::init({{"prof01.dat", kProfile}});
        std::vector<U8> bytes(kProfile);
        for (U32 i = 0; i < kProfile; ++i)
            bytes[i] = U8(i * 31 + 7);
        std::ofstream(d / "source.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kProfile);
        return d;
    }();
    return dir;
}

// Seconds of one `cp` of the profile-sized file, as a process, averaged over `runs`.
double copySeconds(int runs) {
    const std::string from = (flashDir() / "source.bin").string(), to = (flashDir() / "copy.bin").string();
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        pid_t pid;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return 0;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void compareWithCopy(benchmark::State& state, double storeSeconds) {
    const double cp = copySeconds(50);
    state.counters["cp_us"] = cp * 1e6;
    state.counters["x_cp"] = cp > 0 ? storeSeconds / cp : 0;
}

void SaveProfile(benchmark::State& state) {
    flashDir();
    std::vector<U8> bytes(kProfile, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FlashStream stream;
        if (!stream.open("prof01.dat", FlashStream::Write) || !stream.write(kProfile, bytes.data()) || !stream.close()) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    compareWithCopy(state, each);
}
BENCHMARK(SaveProfile)->Unit(benchmark::kMicrosecond);

void LoadProfile(benchmark::State& state) {
    flashDir();
    std::vector<U8> bytes(kProfile);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FlashStream stream;
        if (!stream.open("prof01.dat", FlashStream::Read) || !stream.read(kProfile, bytes.data())) {
            state.SkipWithError("the load failed");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    compareWithCopy(state, each);
}
BENCHMARK(LoadProfile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
