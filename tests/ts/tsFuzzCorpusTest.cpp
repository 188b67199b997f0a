// The fuzz targets' seed corpus replayed through the same entry points, so that every input the
// fuzzers start from stays clean in the ordinary test run.
#include "shapeTestUtil.h"
#include "tsFuzzBodies.h"

#include <cstring>
#include <filesystem>
#include <random>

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
        EXPECT_TRUE(tsfuzz::shape(bytesOf(bytes), bytes.size())) << path;
        // Every prefix of a small file, and flipped bytes, must fail cleanly or load.
        for (size_t cut = 0; cut < bytes.size() && cut < 2048; cut += 61)
            EXPECT_TRUE(tsfuzz::shape(bytesOf(bytes), cut)) << path << ' ' << cut;
        std::string flipped = bytes;
        for (size_t i = 16; i < flipped.size(); i += 97)
            flipped[i] = char(~flipped[i]);
        EXPECT_TRUE(tsfuzz::shape(bytesOf(flipped), flipped.size())) << path;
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
        EXPECT_TRUE(tsfuzz::shape(bytesOf(bytes), bytes.size())) << path;
        tsfuzz::sequences(base, bytesOf(bytes), bytes.size());
    }
    for (const auto& path : filesIn(BRASK_FUZZ_SEEDS "/ts_material_list_fuzz")) {
        std::string bytes = fileBytes(path.string());
        for (size_t cut = 0; cut <= bytes.size(); ++cut)
            tsfuzz::materialList(bytesOf(bytes), cut);
    }
}

// Fuzzing-style damage aimed at the counts and indices of the data block: one or two words of the
// 32-bit part or values of the 16-bit part (where the vertex indices live) set to values next to
// what they were or to the edges of their range. Whatever loads keeps every rule of its arrays.
TEST(FuzzCorpus, MutatedCountsAndIndicesKeepTheShapesRules) {
    mountFixtures();
    std::mt19937 rng(47);
    size_t loaded = 0, tried = 0;
    for (const char* file : {"frames.dts", "sample-v25.dts", "skin.dts", "anim.dts", "sample-v18.dts"}) {
        const std::string good = fileBytes(std::string(BRASK_TEST_DATA "/ts/") + file);
        ASSERT_TRUE(tsfuzz::shape(bytesOf(good), good.size())) << file;
        // Version 18 files have no data block: their words are mutated over the whole body.
        U32 start16 = 0, start8 = 0;
        std::memcpy(&start16, good.data() + 8, 4);
        std::memcpy(&start8, good.data() + 12, 4);
        const bool block = good[0] >= 19;
        const size_t words32 = block ? start16 : (good.size() - 4) / 4;
        const size_t base32 = block ? 16 : 4, base16 = 16 + size_t(start16) * 4;
        const size_t halves = block ? size_t(start8 - start16) * 2 : 0;
        for (int trial = 0; trial < 4000; ++trial) {
            std::string bytes = good;
            const int edits = 1 + int(rng() % 2);
            for (int e = 0; e < edits; ++e) {
                if (halves && rng() % 3 == 0) {
                    const size_t at = base16 + 2 * (rng() % halves);
                    U16 v;
                    std::memcpy(&v, bytes.data() + at, 2);
                    const U16 choices[] = {U16(v + 1), U16(v + 12), U16(v + 24), U16(v - 1), 0x7fff, 0xffff};
                    v = choices[rng() % 6];
                    std::memcpy(bytes.data() + at, &v, 2);
                } else {
                    const size_t at = base32 + 4 * (rng() % words32);
                    U32 v;
                    std::memcpy(&v, bytes.data() + at, 4);
                    const U32 choices[] = {v + 1,       v - 1,       v / 2,           0,
                                           1,           2,           0x0FFFFFFFu,     0x10000000u,
                                           0x7fffffffu, 0xffffffffu, v | 0x0FFFFFFFu, v + 0x40000000u};
                    v = choices[rng() % 12];
                    std::memcpy(bytes.data() + at, &v, 4);
                }
            }
            ++tried;
            MemStream s(U32(bytes.size()), bytes.data(), true, false);
            s.setStatus(Stream::Ok);
            TSShape shape;
            if (!shape.read(&s))
                continue;
            ++loaded;
            const std::string broken = tsfuzz::brokenRule(shape);
            ASSERT_TRUE(broken.empty()) << file << " trial " << trial << ": " << broken;
        }
    }
    // Most damage is refused, but enough loads for the rules to be tried.
    EXPECT_GT(loaded, tried / 20);
}

} // namespace
