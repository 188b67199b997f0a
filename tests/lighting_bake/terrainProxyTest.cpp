// The terrain's part of the lighting job: sunlight swept across a generated hill against a ray
// march from every lexel towards the sun over the repeating terrain, and the 5-5-5-1 packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../terrain/terrainTestSupport.h"
#include "console/console.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"
#include "lighting/sceneLighting.h"
#include "lighting/terrainProxy.h"

namespace {

class TerrainProxyTest : public terraintest::TerrainTest {};

TEST_F(TerrainProxyTest, SunShadowsOfAHillMatchARayMarchAcrossTheEdge) {
    // A round hill near the block's +x edge: a sun from -x throws its shadow across the edge.
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    for (S32 y = 0; y < 256; ++y)
        for (S32 x = 0; x < 256; ++x) {
            const F32 dx = F32(x - 236), dy = F32(y - 128);
            const F32 h = 2400.0f * std::exp(-(dx * dx + dy * dy) / (2 * 9.0f * 9.0f));
            f->heightMap[terrainIndex(U32(x), U32(y))] = U16(320 + h);
        }
    f->buildGridMap();
    putOnDisc("terrains/hill.ter", *f);
    TerrainBlock* block = addBlock("terrains/hill.ter");
    ASSERT_TRUE(block);

    LightInfo sun;
    sun.mType = LightInfo::Vector;
    Point3F dir(1.0f, 0.25f, -0.45f);
    dir.normalize();
    sun.mDirection = dir;
    sun.mColor = ColorF(0.6f, 0.6f, 0.6f, 0);
    sun.mAmbient = ColorF(0.2f, 0.2f, 0.2f, 0);

    SceneLighting::TerrainProxy proxy(block);
    proxy.init();
    ASSERT_TRUE(proxy.preLight(&sun));
    proxy.light(&sun);

    const F32 s = F32(block->squareSize), size = 256 * s;
    auto heightAt = [&](F32 x, F32 y) {
        x = std::fmod(std::fmod(x, size) + size, size);
        y = std::fmod(std::fmod(y, size) + size, size);
        F32 h = 0;
        block->getHeight(Point2F(x, y), &h);
        return h;
    };
    U32 disagree = 0, total = 0, shadowed = 0, wrapped = 0;
    for (U32 ly = 180; ly < 340; ly += 2)
        for (U32 lx = 0; lx < 512; lx += 2) {
            const F32 px = lx * s / 2, py = ly * s / 2;
            const F32 pz = heightAt(px, py);
            Point3F normal;
            block->getNormal(Point2F(px, py), &normal, true);
            bool dark = -mDot(normal, dir) <= 0;
            for (F32 t = 2.0f; t < 2500.0f && !dark; t += 1.0f) {
                const Point3F q = Point3F(px, py, pz) - dir * t;
                if (heightAt(q.x, q.y) > q.z + 0.05f)
                    dark = true;
            }
            const bool gotDark = proxy.mLightmap[lx + 512 * ly].red <= 0.2f + 1e-4f;
            ++total;
            shadowed += dark;
            disagree += dark != gotDark;
            if (dark && lx < 100)
                ++wrapped;
        }
    EXPECT_GT(shadowed, 200u);
    EXPECT_GT(wrapped, 20u) << "the shadow reaches across the block's edge";
    EXPECT_LT(disagree, total / 50) << disagree << " of " << total;

    // Packed into the block's 16-bit map: bit 0 set, five bits a channel.
    if (!block->lightMap)
        block->lightMap = new GBitmap(512, 512, false, GBitmap::RGB5551);
    proxy.postLight(true);
    const U8* texel = block->lightMap->getAddress(0, 0);
    const U16 first = U16(texel[0] | texel[1] << 8);
    EXPECT_EQ(first & 1, 1);
    const ColorF& c = proxy.mLightmap[0];
    EXPECT_EQ((first >> 1) & 31, U32(std::trunc(c.red * 31 + 0.5f)));
}

// A building bounds its shadow with no planes: every square of the block is marked, as the walk
// of the block's squares with an empty plane list finds them; without a terrain file none is.
TEST_F(TerrainProxyTest, ABuildingMarksEverySquareTheWalkWithoutPlanesFinds) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    putOnDisc("terrains/flat.ter", *f);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    SceneLighting::TerrainProxy proxy(block);
    proxy.init();
    Vector<U16> squares;
    ASSERT_TRUE(proxy.getShadowedSquares(Vector<PlaneF>(), squares));
    ASSERT_EQ(squares.size(), U32(SceneLighting::TerrainProxy::Squares));
    std::vector<bool> walked(SceneLighting::TerrainProxy::Squares, false);
    for (U16 s : squares)
        walked[s] = true;
    EXPECT_TRUE(proxy.markInteriorShadow(nullptr));
    EXPECT_TRUE(proxy.mShadowMask == walked);

    SceneLighting::TerrainProxy orphan(nullptr);
    orphan.init();
    EXPECT_TRUE(orphan.markInteriorShadow(nullptr));
    EXPECT_EQ(std::count(orphan.mShadowMask.begin(), orphan.mShadowMask.end(), true), 0);
}

TEST_F(TerrainProxyTest, ASunStraightDownAndLevelsOutOfRange) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    putOnDisc("terrains/flat.ter", *f);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    sun.mDirection = Point3F(0, 0, -1);
    sun.mColor = ColorF(1, 1, 1, 0);
    SceneLighting::TerrainProxy proxy(block);
    proxy.init();
    proxy.light(&sun);
    EXPECT_EQ(proxy.mLightmap[1000].red, 0.0f);
    // Level 7 behaves as 4: sixteen samples a lexel side, the same flat answer.
    Point3F dir(0.5f, 0.5f, -1);
    dir.normalize();
    sun.mDirection = dir;
    for (S32 level : {7, -1}) {
        Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", level);
        SceneLighting::TerrainProxy p(block);
        p.init();
        p.light(&sun);
        EXPECT_NEAR(p.mLightmap[70000].red, -dir.z, 1e-4) << level;
    }
    Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0);
}

// Decided deviation: above level 0 each sun's share is scaled on its own before it is added, so a
// second sun does not scale down what the first one left.
TEST_F(TerrainProxyTest, TwoSunsAboveLevelZeroAddUpEachScaledOnce) {
    std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
    putOnDisc("terrains/flat.ter", *f);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 1);
    LightInfo a, b;
    a.mType = b.mType = LightInfo::Vector;
    Point3F da(0.5f, 0.2f, -1), db(-0.3f, 0.6f, -1);
    da.normalize();
    db.normalize();
    a.mDirection = da;
    b.mDirection = db;
    a.mColor = ColorF(0.3f, 0, 0, 0);
    b.mColor = ColorF(0.2f, 0, 0, 0);
    a.mAmbient = b.mAmbient = ColorF(0, 0, 0, 0);
    SceneLighting::TerrainProxy proxy(block);
    proxy.init();
    proxy.light(&a);
    proxy.light(&b);
    Con::setIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0);
    EXPECT_NEAR(proxy.mLightmap[300 + 512 * 200].red, 0.3f * -da.z + 0.2f * -db.z, 1e-4);
}

} // namespace
