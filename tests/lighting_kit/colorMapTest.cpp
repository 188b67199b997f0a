// The light maps' colour buffer: fill-in under reduced profiles and the 3x3 blur, each against a
// direct computation over every texel.
#include <gtest/gtest.h>

#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"
#include "lighting/colorMap.h"
#include "sdk/os/hostConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A repeatable spread of values, negative and above 1 among them.
F32 sample(U32 i) {
    uint32_t h = i * 2654435761u;
    h ^= h >> 15;
    return F32(h % 4001) / 1000.0f - 1.5f;
}

void fill(lkColorMap& map) {
    U32 i = 0;
    for (U32 y = 0; y < map.getHeight(); ++y)
        for (U32 x = 0; x < map.getWidth(); ++x, i += 4)
            map.at(x, y) = ColorF(sample(i), sample(i + 1), sample(i + 2), sample(i + 3));
}

struct QualityGuard {
    S32 saved = LightManager::lkLightingProfileQuality;
    ~QualityGuard() { LightManager::lkLightingProfileQuality = saved; }
};

} // namespace

TEST(ColorMap, StartsAtZero) {
    lkColorMap map(4, 3);
    for (U32 y = 0; y < 3; ++y)
        for (U32 x = 0; x < 4; ++x) {
            const ColorF& c = map.at(x, y);
            EXPECT_EQ(c.red + c.green + c.blue + c.alpha, 0.0f);
        }
}

// Quality 1 on a 5x5 map: (1,0), (0,1), (1,1) take (0,0); (4,4) keeps its own; (3,3) takes
// (2,2). Every texel against its rounded-down source, for qualities 1 and 2; others leave it.
TEST(ColorMap, FillInCopiesTheComputedTexel) {
    QualityGuard guard;
    for (S32 quality : {0, 1, 2, 3, -1}) {
        LightManager::lkLightingProfileQuality = quality;
        lkColorMap original(7, 6), map(7, 6);
        fill(original);
        fill(map);
        map.lkFillInLighting();
        const U32 mask = quality == 1 ? 1u : (quality == 2 ? 3u : 0u);
        for (U32 y = 0; y < 6; ++y)
            for (U32 x = 0; x < 7; ++x) {
                const ColorF& want = original.at(x & ~mask, y & ~mask);
                const ColorF& got = map.at(x, y);
                ASSERT_EQ(got.red, want.red) << quality << " " << x << "," << y;
                ASSERT_EQ(got.alpha, want.alpha) << quality << " " << x << "," << y;
            }
    }
    LightManager::lkLightingProfileQuality = 1;
    lkColorMap five(5, 5);
    fill(five);
    const ColorF corner = five.at(0, 0), last = five.at(4, 4), mid = five.at(2, 2);
    five.lkFillInLighting();
    for (auto [x, y] : {std::pair{1u, 0u}, {0u, 1u}, {1u, 1u}})
        EXPECT_EQ(five.at(x, y).green, corner.green);
    EXPECT_EQ(five.at(4, 4).green, last.green);
    EXPECT_EQ(five.at(3, 3).green, mid.green);
}

// The blur against a direct 3x3 correlation in double precision over the inner texels; the
// border unchanged; the alpha of each inner texel 1 plus the weighted old alphas.
TEST(ColorMap, BlurMatchesADirectCorrelation) {
    const double w[3][3] = {{0.1, 0.125, 0.1}, {0.125, 0.1, 0.125}, {0.1, 0.125, 0.1}};
    double sum = 0;
    for (auto& row : w)
        for (double v : row)
            sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    for (auto [width, height] : {std::pair{9u, 7u}, {3u, 3u}, {16u, 5u}}) {
        lkColorMap original(width, height), map(width, height);
        fill(original);
        fill(map);
        map.lkBlur();
        for (U32 y = 0; y < height; ++y)
            for (U32 x = 0; x < width; ++x) {
                const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                double r = 0, a = 1;
                if (!border)
                    for (S32 dy = -1; dy <= 1; ++dy)
                        for (S32 dx = -1; dx <= 1; ++dx) {
                            const ColorF& c = original.at(U32(S32(x) + dx), U32(S32(y) + dy));
                            r += w[dy + 1][dx + 1] * c.red;
                            a += w[dy + 1][dx + 1] * c.alpha;
                        }
                const ColorF& got = map.at(x, y);
                if (border) {
                    ASSERT_EQ(got.red, original.at(x, y).red) << x << "," << y;
                    ASSERT_EQ(got.alpha, original.at(x, y).alpha) << x << "," << y;
                } else {
                    ASSERT_NEAR(got.red, r, 1e-5) << x << "," << y;
                    ASSERT_NEAR(got.alpha, a, 1e-5) << x << "," << y;
                }
            }
    }
}

// One bright texel spreads 0.1 to its diagonals and 0.125 to its sides and keeps 0.1; buffers
// under three texels wide or high are left as they are.
TEST(ColorMap, BlurOfOneTexelAndOfThinBuffers) {
    lkColorMap map(5, 5);
    map.at(2, 2).red = 1;
    map.lkBlur();
    EXPECT_FLOAT_EQ(map.at(2, 2).red, 0.1f);
    EXPECT_FLOAT_EQ(map.at(1, 1).red, 0.1f);
    EXPECT_FLOAT_EQ(map.at(2, 1).red, 0.125f);
    EXPECT_FLOAT_EQ(map.at(3, 2).red, 0.125f);
    EXPECT_FLOAT_EQ(map.at(1, 1).alpha, 1.0f);
    EXPECT_FLOAT_EQ(map.at(0, 0).alpha, 0.0f);
    for (auto [width, height] : {std::pair{2u, 6u}, {6u, 2u}, {1u, 1u}}) {
        lkColorMap thin(width, height), original(width, height);
        fill(thin);
        fill(original);
        thin.lkBlur();
        for (U32 y = 0; y < height; ++y)
            for (U32 x = 0; x < width; ++x)
                ASSERT_EQ(thin.at(x, y).blue, original.at(x, y).blue);
    }
}

// A dump is a PNG in the write directory, one file a dump, each channel clamped and rounded.
TEST(ColorMap, TestDumpWritesNumberedPictures) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brask-lightmaps-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    hostConfig().writeDir = dir.string();
    lkColorMap map(3, 2);
    map.at(0, 0) = ColorF(1, 0, 0.5f, 1);
    map.at(2, 1) = ColorF(-1, 2, 0.25f, 1);
    ASSERT_TRUE(map.lkTestDump());
    ASSERT_TRUE(map.lkTestDump());
    hostConfig().writeDir.clear();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "lightmaps"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    std::ifstream in(dir / "lightmaps" / names[0], std::ios::binary);
    std::vector<U8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemStream stream(U32(bytes.size()), bytes.data());
    GBitmap picture;
    ASSERT_TRUE(picture.readPNG(stream));
    ASSERT_EQ(picture.getWidth(), 3u);
    ASSERT_EQ(picture.getHeight(), 2u);
    const U8* first = picture.getAddress(0, 0);
    EXPECT_EQ(std::vector<U8>(first, first + 3), (std::vector<U8>{255, 0, 128}));
    const U8* last = picture.getAddress(2, 1);
    EXPECT_EQ(std::vector<U8>(last, last + 3), (std::vector<U8>{0, 255, 64}));
    std::filesystem::remove_all(dir);
    // Without a write directory nothing is written.
    EXPECT_FALSE(map.lkTestDump());
}
