// Runs a fuzz target's entry point without the fuzzer: over an empty input, a fixed set of
// pseudo-random inputs and every file below the folders (or files) named on the command line:
// the target's seeds and the reproducers of crashes already fixed. The normal build links every
// fuzz target against this driver and runs it as a test, so each target keeps compiling and
// each fixed crash stays fixed. A named folder that does not exist fails the run, so a moved
// seed folder is noticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& root, std::vector<fs::path>& files) {
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
        files.push_back(root);
        return true;
    }
    if (!fs::is_directory(root, error))
        return false;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    return !error;
}

bool readWhole(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

constexpr int kNoiseInputs = 48;

// Inputs no seed folder has: every length up to 16 bytes, then longer runs of noise.
void runNoise() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (int i = 0; i < kNoiseInputs; ++i) {
        const size_t size = (i < 16) ? size_t(i + 1) : size_t(next() % 2048);
        input.resize(size);
        for (auto& byte : input)
            byte = uint8_t(next() >> 56);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], files)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());

    static const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(&empty, 0);
    runNoise();
    std::vector<uint8_t> bytes;
    for (const auto& file : files) {
        if (!readWhole(file, bytes)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 2;
        }
        // The data pointer is never null, even for an empty file, as under the fuzzer.
        bytes.reserve(1);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("fuzz replay: %zu files and %d built-in inputs, no crash\n", files.size(), kNoiseInputs + 1);
    return 0;
}
