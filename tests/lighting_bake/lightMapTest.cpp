// Baked light maps against closed forms: a flat surface and flat terrain under a point light
// (inverse-square attenuation times the cosine), the shadow outline of a box between a light and
// a surface, the lexel frames, and a golden of a merged light map.
#include <gtest/gtest.h>

#include <cmath>

#include "../terrain/terrainTestSupport.h"
#include "GoldenImage.h"
#include "collision/collision.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/lightMap.h"
#include "lighting/shadowObjects.h"
#include "scene/sceneObject.h"

namespace {

LightInfo pointLight(const Point3F& at, F32 radius, const ColorF& colour) {
    LightInfo light;
    light.mType = LightInfo::StaticPoint;
    light.mPosition = at;
    light.mRadius = radius;
    light.mColor = colour;
    light.mAmbient = ColorF(0, 0, 0, 1);
    light.mLightingModelName = lkLightingModelManager::lkInverseSquare()->getName();
    return light;
}

// The inverse-square model's diffuse light on a surface facing +z.
F32 expectedDiffuse(const Point3F& p, const LightInfo& light, F32 channel) {
    const Point3F v = light.mPosition - p;
    const F32 d2 = v.lenSquared();
    const F32 attenuation = 1.0f / (1.0f + d2 / (light.mRadius * light.mRadius));
    const F32 cosine = v.z / std::sqrt(d2);
    return channel * std::min(1.0f, attenuation * cosine);
}

// A flat square of side 8 at z = 0 facing +z, lexels of half a unit centred on the grid.
std::unique_ptr<lkPlanarLightMap> square(U32 lexels = 16) {
    Vector<lkPlanarLightMap::lkSmoothingVert> verts;
    for (Point3F p : {Point3F(0, 0, 0), Point3F(8, 0, 0), Point3F(0, 8, 0), Point3F(8, 8, 0)})
        verts.push_back({p, Point3F(0, 0, 0), Point3F(0, 0, 1)});
    auto map =
        std::make_unique<lkPlanarLightMap>(lexels, lexels, nullptr, nullptr, -1, nullptr, PlaneF(0, 0, 1, 0), verts);
    const F64 step = 8.0 / lexels;
    map->mWorldPosition = Point3D(step / 2, step / 2, 0);
    map->mLightMapSVector = Point3D(step, 0, 0);
    map->mLightMapTVector = Point3D(0, step, 0);
    map->lkSetupLighting();
    return map;
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        mQuality = LightManager::lkLightingProfileQuality;
        mShadows = LightManager::lkLightingProfileAllowShadows;
        LightManager::lkLightingProfileQuality = 0;
        LightManager::lkLightingProfileAllowShadows = true;
        lkShadowObjects::lkObjects.clear();
    }
    void TearDown() override {
        LightManager::lkLightingProfileQuality = mQuality;
        LightManager::lkLightingProfileAllowShadows = mShadows;
        lkShadowObjects::lkObjects.clear();
        lkShadowObjects::lkClearStaticMeshBVPTData();
    }
    S32 mQuality = 0;
    bool mShadows = true;
};

using PlanarLightMap = Profile;

TEST_F(PlanarLightMap, PointLightOverASquareFollowsInverseSquareTimesCosine) {
    auto map = square();
    EXPECT_FALSE(map->mUseSmoothing);
    EXPECT_EQ(map->mAxisS, 0);
    EXPECT_EQ(map->mAxisT, 1);
    // Every grid lexel is a sample; those on the strip's diagonal lie outside both triangles.
    EXPECT_EQ(map->mInnerLexels.size() + map->mOuterLexels.size(), 256u + 4u);
    LightInfo light = pointLight(Point3F(2.2f, 5.1f, 3.0f), 4.0f, ColorF(1.0f, 0.5f, 0.25f));
    map->lkCalculateLighting(&light);
    EXPECT_TRUE(map->lkIsDirty());
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            const Point3F p(0.25f + 0.5f * x, 0.25f + 0.5f * y, 0);
            const ColorF& t = map->mTexture->at(x, y);
            ASSERT_NEAR(t.red, expectedDiffuse(p, light, 1.0f), 1e-5) << x << "," << y;
            ASSERT_NEAR(t.green, expectedDiffuse(p, light, 0.5f), 1e-5);
            ASSERT_NEAR(t.blue, expectedDiffuse(p, light, 0.25f), 1e-5);
        }
}

TEST_F(PlanarLightMap, ALightBehindTheSurfaceAddsNothing) {
    auto map = square();
    LightInfo light = pointLight(Point3F(4, 4, -3), 10.0f, ColorF(1, 1, 1));
    map->lkCalculateLighting(&light);
    EXPECT_FALSE(map->lkIsDirty());
    EXPECT_EQ(map->mTexture->at(8, 8).red, 0.0f);
}

// A caster whose ray test is a box, for the shadow outline.
class BoxCaster : public SceneObject {
public:
    explicit BoxCaster(const Box3F& box) {
        setObjBox(box);
        setTransform(MatrixF(true));
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        F32 t;
        Point3F n;
        if (!getObjBox().collideLine(start, end, &t, &n))
            return false;
        info->t = t;
        info->face = 0;
        return true;
    }
};

TEST_F(PlanarLightMap, ABoxCastsTheShadowOutlineOfItsProjection) {
    terraintest::startUp();
    const Box3F boxArea(2, 2, 1, 4, 4, 2);
    BoxCaster caster(boxArea);
    lkShadowObjects::lkObjects.emplace_back(&caster);
    auto map = square(32);
    LightInfo light = pointLight(Point3F(3.1f, 2.7f, 10), 100.0f, ColorF(1, 1, 1));
    map->lkCalculateLighting(&light);
    ASSERT_EQ(map->mIntersectingObjects.size(), 1u);
    U32 dark = 0, checked = 0;
    for (U32 y = 0; y < 32; ++y)
        for (U32 x = 0; x < 32; ++x) {
            const F64 p[2] = {0.125 + 0.25 * x, 0.125 + 0.25 * y};
            const F64 l[2] = {3.1, 2.7};
            // The ray from the light meets heights 2 and 1 at fractions 0.8 and 0.9 of its way;
            // it is blocked when some fraction in between puts it over the box in x and y.
            F64 lo = 0.8, hi = 0.9;
            bool near = false;
            for (int a = 0; a < 2; ++a) {
                const F64 d = p[a] - l[a];
                const F64 f0 = (2.0 - l[a]) / d, f1 = (4.0 - l[a]) / d;
                if (d == 0)
                    continue;
                const F64 fmin = std::min(f0, f1), fmax = std::max(f0, f1);
                for (F64 f : {fmin, fmax})
                    if (std::fabs(f - 0.8) < 0.01 || std::fabs(f - 0.9) < 0.01)
                        near = true;
                lo = std::max(lo, fmin);
                hi = std::min(hi, fmax);
            }
            if (near)
                continue;
            const bool shadow = lo <= hi;
            ++checked;
            dark += shadow;
            EXPECT_EQ(map->mTexture->at(x, y).red == 0.0f, shadow) << x << "," << y;
        }
    EXPECT_GT(dark, 50u);
    EXPECT_GT(checked, 800u);

    // Without shadows from the profile, nothing is dark.
    LightManager::lkLightingProfileAllowShadows = false;
    auto lit = square(32);
    lit->lkCalculateLighting(&light);
    EXPECT_GT(lit->mTexture->at(12, 12).red, 0.0f);
}

TEST_F(PlanarLightMap, AxesMoveOffASharedDominantAxis) {
    // S leans further from its second axis than T does: T moves.
    struct Case {
        Point3D s, t;
        S32 axisS, axisT;
    } cases[] = {
        {Point3D(1, 0.1, 0), Point3D(1, 0.8, 0), 0, 1},
        {Point3D(1, 0.8, 0), Point3D(1, 0.1, 0.2), 1, 0},
        {Point3D(1, 0.5, 0), Point3D(1, 0.5, 0), 0, 1}, // equal margins: T moves
        {Point3D(0, 0, 1), Point3D(0.2, 0.1, 1), 2, 0},
    };
    for (const Case& c : cases) {
        Vector<lkPlanarLightMap::lkSmoothingVert> verts;
        for (Point3F p : {Point3F(0, 0, 0), Point3F(1, 0, 0), Point3F(0, 1, 0)})
            verts.push_back({p, Point3F(0, 0, 0), Point3F(0, 0, 1)});
        lkPlanarLightMap map(2, 2, nullptr, nullptr, -1, nullptr, PlaneF(0, 0, 1, 0), verts);
        map.mLightMapSVector = c.s;
        map.mLightMapTVector = c.t;
        map.lkSetupLighting();
        EXPECT_EQ(map.mAxisS, c.axisS);
        EXPECT_EQ(map.mAxisT, c.axisT);
    }
}

TEST_F(PlanarLightMap, APlaneFacingAgainstItsNormalsIsTurnedAndEdgeOnTrianglesAreLeftOut) {
    // Normals that differ make the map smooth; the plane given faces down and is turned.
    Vector<lkPlanarLightMap::lkSmoothingVert> verts;
    Point3F n1(0.3f, 0, 1);
    n1.normalize();
    for (auto v : {std::pair{Point3F(0, 0, 0), Point3F(0, 0, 1)}, std::pair{Point3F(4, 0, 0), n1},
                   std::pair{Point3F(0, 4, 0), Point3F(0, 0, 1)}})
        verts.push_back({v.first, Point3F(0, 0, 0), v.second});
    lkPlanarLightMap map(4, 4, nullptr, nullptr, -1, nullptr, PlaneF(0, 0, -1, 0), verts);
    map.mWorldPosition = Point3D(0.5, 0.5, 0);
    map.mLightMapSVector = Point3D(1, 0, 0);
    map.mLightMapTVector = Point3D(0, 1, 0);
    map.lkSetupLighting();
    EXPECT_EQ(map.mSurfacePlane.z, 1.0f);
    EXPECT_TRUE(map.mUseSmoothing);
    // A lexel's normal leans towards the tilted corner the nearer it is.
    const auto& inner = map.mInnerLexels;
    ASSERT_GT(inner.size(), 3u);
    EXPECT_GT(inner[1].mNormal.x, inner[0].mNormal.x);

    // The same strip seen edge-on in the chosen axes: its derivative denominator is 0 and the
    // triangle is skipped rather than dividing by zero.
    lkPlanarLightMap edge(4, 4, nullptr, nullptr, -1, nullptr, PlaneF(0, 0, -1, 0), verts);
    edge.mLightMapSVector = Point3D(1, 0, 0);
    edge.mLightMapTVector = Point3D(0, 0, 1);
    edge.lkSetupLighting();
    EXPECT_EQ(edge.mAxisT, 2);
    for (const auto& l : edge.mInnerLexels)
        EXPECT_TRUE(std::isfinite(l.mNormal.x) && std::isfinite(l.mNormal.z));
    EXPECT_TRUE(edge.mInnerLexels.empty());
}

TEST_F(PlanarLightMap, MergeClampsAndGoesThroughTheGolden) {
    // A 1x1 map is not blurred: the clamps show directly.
    {
        Vector<lkPlanarLightMap::lkSmoothingVert> none;
        lkPlanarLightMap one(1, 1, nullptr, nullptr, -1, nullptr, PlaneF(0, 0, 1, 0), none);
        GBitmap bitmap(2, 1, false, GBitmap::RGB);
        U8* px = bitmap.getAddress(0, 0);
        px[0] = 200, px[1] = 0, px[2] = 10, px[3] = 100, px[4] = 0, px[5] = 0;
        one.mTexture->at(0, 0) = ColorF(1, 1, 1, 1);
        one.lkMergeLighting(&bitmap, 0, 0);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[1], 255);
        EXPECT_EQ(px[2], 255);
        one.mTexture->at(0, 0) = ColorF(-1, 0, 0, 1);
        one.lkMergeLighting(&bitmap, 1, 0);
        EXPECT_EQ(px[3], 0);
        // Off the bitmap: nothing written, nothing read out of bounds.
        one.lkMergeLighting(&bitmap, 5, 5);
    }
    auto map = square(64);
    LightInfo warm = pointLight(Point3F(2.5f, 5.5f, 1.5f), 3.0f, ColorF(1.0f, 0.6f, 0.2f));
    LightInfo cold = pointLight(Point3F(6.0f, 2.0f, 2.5f), 5.0f, ColorF(0.1f, 0.4f, 0.9f));
    map->lkCalculateLighting(&warm);
    map->lkCalculateLighting(&cold);
    GBitmap bitmap(64, 64, false, GBitmap::RGB);
    std::memset(bitmap.getWritableBits(), 16, 64 * 64 * 3);
    map->lkMergeLighting(&bitmap, 0, 0);
    std::vector<U8> rgba(64 * 64 * 4);
    for (U32 i = 0; i < 64 * 64; ++i) {
        for (U32 k = 0; k < 3; ++k)
            rgba[i * 4 + k] = bitmap.getBits()[i * 3 + k];
        rgba[i * 4 + 3] = 255;
    }
    EXPECT_TRUE(matchesGolden("lighting_bake/planar-two-lights", rgba, 64, 64));
}

class TerrainLightMap : public terraintest::TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        mShadows = LightManager::lkLightingProfileAllowShadows;
        LightManager::lkLightingProfileAllowShadows = true;
        std::unique_ptr<TerrainFile> f = terraintest::flatFile(320); // height 10
        putOnDisc("terrains/flat.ter", *f);
        mBlock = addBlock("terrains/flat.ter");
        ASSERT_TRUE(mBlock);
    }
    void TearDown() override {
        LightManager::lkLightingProfileAllowShadows = mShadows;
        TerrainTest::TearDown();
    }
    std::unique_ptr<lkTerrainLightMap> makeMap() {
        auto map = std::make_unique<lkTerrainLightMap>(512, 512, mBlock);
        const F64 blockSize = mBlock->squareSize * 256.0;
        map->mWorldPosition = Point3D(-0.5 * blockSize, -0.5 * blockSize, 0);
        map->mLightMapSVector = Point3D(0.001953125 * blockSize, 0, 0);
        map->mLightMapTVector = Point3D(0, 0.001953125 * blockSize, 0);
        return map;
    }
    TerrainBlock* mBlock = nullptr;
    bool mShadows = true;
};

// One block for all cases: the scene's container is shared by the whole run.
TEST_F(TerrainLightMap, PointLightsSunAndRangesAgainstClosedForms) {
    {
        SCOPED_TRACE("PointLightOverFlatGroundFollowsInverseSquareTimesCosine");
        auto map = makeMap();
        LightInfo light = pointLight(Point3F(101, 59, 10 + 40), 60.0f, ColorF(0.9f, 0.6f, 0.3f));
        map->lkCalculateLighting(&light);
        U32 checked = 0;
        for (S32 y = 256 + 5; y < 256 + 25; ++y)
            for (S32 x = 256 + 15; x < 256 + 35; ++x) {
                const Point3F p(-1024.0f + 4.0f * x, -1024.0f + 4.0f * y, 10.0f);
                const Point3F lifted = p;
                const ColorF& t = map->mTexture->at(U32(x), U32(y));
                ASSERT_NEAR(t.red, expectedDiffuse(lifted, light, 0.9f), 1e-5) << x << "," << y;
                ASSERT_NEAR(t.blue, expectedDiffuse(lifted, light, 0.3f), 1e-5);
                ++checked;
            }
        EXPECT_EQ(checked, 400u);
        // Far away the light's range ends.
        EXPECT_EQ(map->mTexture->at(10, 10).red, 0.0f);
    }
    {
        SCOPED_TRACE("LightsOutsideTheBlockOrWalledOffByZonesLightNothing");
        auto map = makeMap();
        LightInfo left = pointLight(Point3F(-3000, 0, 50), 60.0f, ColorF(1, 1, 1));
        map->lkCalculateLighting(&left);
        LightInfo zoned = pointLight(Point3F(0, 0, 50), 60.0f, ColorF(1, 1, 1));
        zoned.mZones[0] = 3;
        zoned.mZones[1] = 4;
        zoned.mDiffuseRestrictZone = zoned.mAmbientRestrictZone = true;
        map->lkCalculateLighting(&zoned);
        for (U32 y = 0; y < 512; y += 3)
            for (U32 x = 0; x < 512; x += 3)
                ASSERT_EQ(map->mTexture->at(x, y).red, 0.0f);
        // Partly off the block: clipped to the grid, the edge near the light lit.
        LightInfo edge = pointLight(Point3F(-1030, 0, 30), 60.0f, ColorF(1, 1, 1));
        map->lkCalculateLighting(&edge);
        EXPECT_GT(map->mTexture->at(0, 256).red, 0.0f);
    }
    {
        SCOPED_TRACE("SunLeavesTheLastRowAndColumnBlack");
        auto map = makeMap();
        LightInfo sun;
        sun.mType = LightInfo::Vector;
        Point3F dir(0.3f, 0.2f, -1);
        dir.normalize();
        sun.mDirection = dir;
        sun.mColor = ColorF(0.5f, 0.5f, 0.5f);
        map->lkCalculateLighting(&sun);
        const F32 want = 0.5f * -dir.z;
        for (U32 i = 0; i < 511; i += 7) {
            ASSERT_NEAR(map->mTexture->at(i, 100).red, want, 1e-5);
            ASSERT_NEAR(map->mTexture->at(300, i).red, want, 1e-5);
            ASSERT_EQ(map->mTexture->at(511, i).red, 0.0f);
            ASSERT_EQ(map->mTexture->at(i, 511).red, 0.0f);
        }
        // The merge blurs and adds all four channels.
        std::vector<ColorF> sum(512 * 512, ColorF(0, 0, 0, 0));
        const F32 alpha = map->mTexture->at(200, 200).alpha;
        map->lkMergeLighting(sum.data());
        EXPECT_NEAR(sum[200 + 200 * 512].red, want, 1e-5);
        EXPECT_NEAR(sum[200 + 200 * 512].alpha, 1.0f + alpha, 1e-5);
        EXPECT_EQ(sum[511 + 3 * 512].red, 0.0f);
    }
}

} // namespace
