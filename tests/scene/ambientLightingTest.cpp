// The ambient colour under an object: a terrain light map, a one-surface interior, the blend.
#include <gtest/gtest.h>

#include <memory>

#include "gfx/gBitmap.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "sceneTestSupport.h"

namespace {

U32 gNow = 0;
U32 fakeClock() { return gNow; }

// Squares of 8 units, the light map red in column 2 and green in row 1.
class LitTerrain : public SceneTerrain {
public:
    GBitmap map{512, 512, false, GBitmap::RGBA};
    LitTerrain() {
        mTypeMask = TerrainObjectType;
        mObjBox = Box3F(-1e4f, -1e4f, -1, 1e4f, 1e4f, 0);
        for (U32 y = 0; y < 4; y++)
            for (U32 x = 0; x < 4; x++) {
                ColorI c(U8(x == 2 ? 31 : 0), U8(y == 1 ? 31 : 0), 0, 255);
                map.setColorBGRA(x, y, c);
            }
        resetWorldBox();
    }
    F32 getSquareSize() const override { return 8; }
    const GBitmap* getLightMap() const override { return &map; }
    U16 getMinHeight() const override { return 0; }
    U16 getMaxHeight() const override { return 0; }
    bool getHeight(const Point2F&, F32* h) override {
        *h = 0;
        return true;
    }
    bool castRay(const Point3F& s, const Point3F& e, RayInfo* info) override {
        if (s.z < 0 || e.z > 0)
            return false;
        info->t = s.z / (s.z - e.z);
        info->object = this;
        info->normal.set(0, 0, 1);
        return true;
    }
};

// One square surface at z = 0 from (0, 0) to (10, 10), corners red, green, blue and white.
class OneSurfaceInterior : public SceneInterior {
public:
    OneSurfaceInterior() {
        mTypeMask = 0x8;
        mObjBox = Box3F(0, 0, -1, 10, 10, 0);
        resetWorldBox();
    }
    bool castRay(const Point3F& s, const Point3F& e, RayInfo* info) override {
        if (s.z < 0 || e.z > 0)
            return false;
        const F32 t = s.z / (s.z - e.z);
        const Point3F p = s + (e - s) * t;
        if (p.x < 0 || p.x > 10 || p.y < 0 || p.y > 10)
            return false;
        info->t = t;
        info->object = this;
        info->face = smLightingCastRays ? 0 : -1;
        return true;
    }
    bool getSurface(U32 face, U32& w, U32& n, U16& plane) override {
        if (face != 0)
            return false;
        w = 0, n = 4, plane = 0x8000; // flipped: the normal points down
        return true;
    }
    U32 getWindingCount() const override { return 4; }
    U32 getWindingIndex(U32 p) const override { return p; }
    U32 getPointCount() const override { return 4; }
    Point3F getPoint(U32 i) const override {
        const Point3F pts[4] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
        return pts[i];
    }
    U32 getPlaneCount() const override { return 1; }
    PlaneF getPlane(U32) const override { return PlaneF(0, 0, 1, 0); }
    U32 getVertexColorCount() const override { return 4; }
    ColorI getVertexColor(U32 p) const override {
        const ColorI c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        return c[p];
    }
};

class AmbientLighting : public ::testing::Test {
protected:
    void SetUp() override {
        saved = SceneObject::smAmbientClock;
        SceneObject::smAmbientClock = fakeClock;
        gNow = 1000;
    }
    void TearDown() override { SceneObject::smAmbientClock = saved; }
    ColorF sample(TestBoxObject& obj, const Point3F& pos) {
        obj.setTransform(at(pos));
        obj.lightingInfo.dirty = true;
        ColorF c;
        EXPECT_TRUE(obj.getLightingAmbientColor(&c));
        return c;
    }
    U32 (*saved)() = nullptr;
};

void expectColour(const ColorF& c, F32 r, F32 g, F32 b) {
    EXPECT_NEAR(c.red, r, 1e-4f);
    EXPECT_NEAR(c.green, g, 1e-4f);
    EXPECT_NEAR(c.blue, b, 1e-4f);
    EXPECT_EQ(c.alpha, 1.0f);
}

} // namespace

TEST_F(AmbientLighting, TerrainLightMapIsBlendedBilinearly) {
    LitTerrain terrain;
    gClientContainer.addObject(&terrain);
    TestBoxObject obj(Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), 1);
    gClientContainer.addObject(&obj);
    // Halfway between columns 1 and 2 and rows 0 and 1.
    expectColour(sample(obj, Point3F(6, 2, 10)), 0.5f, 0.5f, 0);
    // Far left of the origin the texel index wraps to a valid one.
    gNow += 100000;
    ColorF c = sample(obj, Point3F(-2046, -4094, 10));
    EXPECT_TRUE(c.red >= 0 && c.red <= 1);
    gClientContainer.removeObject(&obj);
    gClientContainer.removeObject(&terrain);
}

TEST_F(AmbientLighting, InteriorVertexColoursAndTheBlend) {
    OneSurfaceInterior interior;
    gClientContainer.addObject(&interior);
    TestBoxObject obj(Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), 1);
    gClientContainer.addObject(&obj);
    expectColour(sample(obj, Point3F(2, 2, 5)), 0.6f, 0.2f, 0.2f); // the first sample is taken at once
    // Moved over the far corner: 50 ms later each channel has moved at most 0.1.
    gNow += 50;
    ColorF c = sample(obj, Point3F(9, 9, 5));
    EXPECT_NEAR(c.red, 0.7f, 1e-4f);
    EXPECT_NEAR(c.green, 0.3f, 1e-4f);
    EXPECT_NEAR(c.blue, 0.3f, 1e-4f);
    // Hovering beyond 100 units: the last answer stays.
    gNow += 50;
    c = sample(obj, Point3F(9, 9, 150));
    EXPECT_NEAR(c.red, 0.7f, 1e-4f);
    // Without light-map lighting the colour fades to black at 2.0 per second.
    expectColour(sample(obj, Point3F(2, 2, 5)), 0.6f, 0.2f, 0.2f); // after no sample, taken at once
    obj.receiveLMLighting = false;
    gNow += 100;
    c = sample(obj, Point3F(2, 2, 5));
    EXPECT_NEAR(c.red, 0.4f, 1e-4f);
    EXPECT_EQ(obj.getCollisionCount(), 0u);
    gClientContainer.removeObject(&obj);
    gClientContainer.removeObject(&interior);
}

TEST_F(AmbientLighting, NothingBelowKeepsTheInitialBlack) {
    TestBoxObject obj(Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), 1);
    expectColour(sample(obj, Point3F(0, 0, 500)), 0, 0, 0);
}
