// The fuzz targets' seed corpus replayed through the same entry points, so that every input the
// fuzzers start from stays clean in the ordinary test run.
#include "shapeTestUtil.h"
#include "tsFuzzBodies.h"

#include <filesystem>

using namespace shapetest;

namespace {

std::vector<std::filesystem::path> filesIn(const std::string& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(FuzzCorpus, ShapeSeedsAndTheirDamagedForms) {
    mountFixtures();
    for (const auto& path : filesIn(BRASK_TEST_DATA "/ts")) {
        std::string bytes = fileBytes(path.string());
        tsfuzz::shape(bytesOf(bytes), bytes.size());
        // Every prefix of a small file, and flipped bytes, must fail cleanly or load.
        for (size_t cut = 0; cut < bytes.size() && cut < 2048; cut += 61)
            tsfuzz::shape(bytesOf(bytes), cut);
        std::string flipped = bytes;
        for (size_t i = 16; i < flipped.size(); i += 97)
            flipped[i] = char(~flipped[i]);
        tsfuzz::shape(bytesOf(flipped), flipped.size());
    }
}

TEST(FuzzCorpus, SequenceAndMaterialSeeds) {
    mountFixtures();
    std::string base = fileBytes(BRASK_TEST_DATA "/ts/sample-v25.dts");
    for (const auto& path : filesIn(BRASK_FUZZ_SEEDS "/ts_sequence_fuzz")) {
        std::string bytes = fileBytes(path.string());
        for (size_t cut = 0; cut <= bytes.size(); cut += 13)
            tsfuzz::sequences(base, bytesOf(bytes), cut);
    }
    // Inputs that once broke a reader (named for the fault) go through both the shape and the
    // sequence reader.
    for (const auto& path : filesIn(BRASK_TEST_DATA "/ts/regressions")) {
        std::string bytes = fileBytes(path.string());
        tsfuzz::shape(bytesOf(bytes), bytes.size());
        tsfuzz::sequences(base, bytesOf(bytes), bytes.size());
    }
    for (const auto& path : filesIn(BRASK_FUZZ_SEEDS "/ts_material_list_fuzz")) {
        std::string bytes = fileBytes(path.string());
        for (size_t cut = 0; cut <= bytes.size(); ++cut)
            tsfuzz::materialList(bytesOf(bytes), cut);
    }
}

} // namespace
