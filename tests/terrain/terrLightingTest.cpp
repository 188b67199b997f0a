// Relighting: sunlight on flat ground, shadows of a column across the block's edge, the level of
// detail, and lights that do nothing.
#include <cmath>

#include "console/console.h"
#include "gfx/gBitmap.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

class TerrainLightingTest : public TerrainTest {
protected:
    // The block is built from what is saved here, so f needs its final heights before the call.
    // Returns null if the block could not be added. A light map is made if there is none yet, with
    // two texels a side for each of the 256 squares.
    TerrainBlock* blockOf(TerrainFile& f) {
        putOnDisc("terrains/l.ter", f);
        TerrainBlock* b = addBlock("terrains/l.ter");
        if (b && !b->lightMap)
            b->lightMap = new GBitmap(512, 512, false, GBitmap::RGB5551);
        return b;
    }
    void TearDown() override {
        // The level is a global console variable and would otherwise carry over into the next
        // test.
        Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0);
        TerrainTest::TearDown();
    }
};

U16 texel(const TerrainBlock* b, S32 x, S32 y) {
    const U8* t = b->lightMap->getAddress(x, y);
    return U16(t[0] | t[1] << 8);
}

// Five bits per channel, capped at 1 and rounded down, with blue on top and the lowest bit set:
// 0.25 gives floor(7.75) = 7.
U16 expectTexel(F32 r, F32 g, F32 bl) {
    auto five = [](F32 v) { return U16(std::floor(31.0 * std::min(v, 1.0f))); };
    return U16(five(bl) << 11 | five(g) << 6 | five(r) << 1 | 1);
}

} // namespace

TEST_F(TerrainLightingTest, FlatGroundGetsAmbientPlusTheCosineOfTheLight) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    const ColorF ambient(0.2f, 0.3f, 0.1f), light(0.5f, 0.5f, 1.0f);
    // Along all four directions of both axes: the same light everywhere, no shadows.
    for (Point3F dir : {Point3F(1, 0, -1), Point3F(-1, 0, -1), Point3F(0, 1, -1), Point3F(0.2f, -1, -1.02f)}) {
        dir.normalize();
        SCOPED_TRACE(dir.x);
        b->relight(light, ambient, dir);
        // The normal of flat ground points straight up, so the cosine is just -dir.z, about 0.707
        // for all four directions.
        const F32 cosine = -dir.z;
        const U16 want = expectTexel(0.2f + 0.5f * cosine, 0.3f + 0.5f * cosine, 0.1f + cosine);
        for (S32 y = 0; y < 512; y += 7)
            for (S32 x = 0; x < 512; x += 5)
                ASSERT_EQ(texel(b, x, y), want) << x << " " << y;
    }
    Point3F dir(1, 0, -1);
    dir.normalize();
    EXPECT_NEAR(-dir.z, 0.707f, 1e-3);
}

TEST_F(TerrainLightingTest, LightStraightDownLeavesTheMapAlone) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    // The fill pattern makes an untouched texel distinguishable from one that was lit or cleared.
    std::memset(b->lightMap->getWritableBits(), 0xAB, 512 * 512 * 2);
    b->relight(ColorF(1, 1, 1), ColorF(0, 0, 0), Point3F(0, 0, -1));
    EXPECT_EQ(texel(b, 17, 300), 0xABAB);
}

TEST_F(TerrainLightingTest, ColumnCastsItsShadowDownwindAndAcrossTheEdge) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    // Heights are in 1/32 units, so 320 is 10 and 16000 is 500. The light drops those 490 units
    // over 490 units of ground, 61 squares of 8, so the shadow from column 250 wraps and ends near
    // column 55, texel 110.
    f->heightMap[terrainIndex(250, 128)] = 16000; // 500 units above ground at 10
    f->buildGridMap();
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    Point3F dir(1, 0, -1); // falls one unit per unit: the shadow reaches about 61 squares
    dir.normalize();
    const ColorF ambient(0.25f, 0.25f, 0.25f), light(0.5f, 0.5f, 0.5f);
    b->relight(light, ambient, dir);
    const U16 shade = expectTexel(0.25f, 0.25f, 0.25f);
    // Row 256 is the column's sample row. Downwind, across the edge at 511/0: shadow.
    for (S32 x : {504, 511, 0, 50, 100})
        EXPECT_EQ(texel(b, x, 256), shade) << x;
    // Upwind and beyond the shadow's reach: lit.
    for (S32 x : {140, 300, 490})
        EXPECT_NE(texel(b, x, 256), shade) << x;
    // Rows away from the column: lit.
    for (S32 x : {0, 50, 504})
        EXPECT_NE(texel(b, x, 200), shade) << x;
}

TEST_F(TerrainLightingTest, LevelOneSumsFourSamplesPerTexel) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    TerrainBlock* b = blockOf(*f);
    ASSERT_TRUE(b);
    Point3F dir(1, 0, -1);
    dir.normalize();
    const ColorF ambient(0.2f, 0.2f, 0.2f);
    // With black light just the ambient is left, which shows how samples add up. Level 1 sums four
    // without dividing: 4 * 0.2 = 0.8, stored as 24 of 31.
    b->relight(ColorF(0, 0, 0), ambient, dir);
    EXPECT_EQ(texel(b, 10, 10), expectTexel(0.2f, 0.2f, 0.2f));
    Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 1);
    b->relight(ColorF(0, 0, 0), ambient, dir);
    EXPECT_EQ(texel(b, 10, 10), expectTexel(0.8f, 0.8f, 0.8f));
    Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 9); // clamped to 4
    b->relight(ColorF(0, 0, 0), ambient, dir);
    // The sum now exceeds 1 and is capped to full white.
    EXPECT_EQ(texel(b, 10, 10), expectTexel(1, 1, 1));
}

TEST_F(TerrainLightingTest, HelperArithmetic) {
    const std::pair<S32, S32> powers[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9}};
    // The expected value is the number of bits needed to write n: 255 takes 8 and 256 takes 9.
    for (auto [n, want] : powers)
        EXPECT_EQ(getPower(n), want) << n;
    // The fourth component is added unscaled, giving 42 in all.
    EXPECT_EQ(custom_dot(Point4F(1, 2, 3, 4), Point3F(5, 6, 7)), 5 + 12 + 21 + 4.0f);
}
