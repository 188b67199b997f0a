// Objects over a placed building take their ambient colour from its light maps: the client copy
// registers its maps, builds its vertex colours from them, and the object's own downward probe
// reads the floor it stands on.
#include "instanceTestSupport.h"

#include "gfx/gBitmap.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"

#include <algorithm>
#include <cmath>

using namespace instancetest;

namespace {

U32 gNow = 0;
U32 fakeClock() {
    return gNow;
}

// A small client object with a one-unit box, standing where it is put.
class Standing : public SceneObject {
public:
    Standing() {
        mNetFlags |= NetObject::IsGhost;
        mTypeMask = StaticObjectType;
        mObjBox = Box3F(-0.5f, -0.5f, 0, 0.5f, 0.5f, 1);
        resetWorldBox();
    }
    void standAt(const Point3F& feet) {
        MatrixF m(true);
        m.setPosition(feet);
        setTransform(m);
        lightingInfo.dirty = true;
    }
};

// The registration the drawing preparation makes, without textures: the light maps only.
bool registerLightMaps(Interior* interior, const char*) {
    gInteriorLMManager.addInterior(interior->mLMHandle, interior->mLightMaps.size(), interior);
    return true;
}

class AmbientOverBuildingTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        InteriorInstance::smPrepForRendering = registerLightMaps;
        mSavedClock = SceneObject::smAmbientClock;
        SceneObject::smAmbientClock = fakeClock;
        gNow = 5000;
    }
    void TearDown() override {
        SceneObject::smAmbientClock = mSavedClock;
        InstanceTest::TearDown();
    }

    // The light-map texel of the building's surface at a point of interior space, in 0..1.
    static ColorF lightMapAt(InteriorInstance* building, U32 surface, const Point3F& p) {
        const Interior* level = building->getDetailLevel(0);
        // The manager holds the maps once they are registered.
        const GBitmap* map = gInteriorLMManager.getBitmap(level->getLMHandle(), building->getLMHandle(),
                                                          level->getNormalLMapIndex(surface));
        const Interior::TexGenPlanes& gen = level->getLMTexGenEQ(surface);
        const F32 s = (mDot(gen.planeS, p) + gen.planeS.d) * map->getWidth();
        const F32 t = (mDot(gen.planeT, p) + gen.planeT.d) * map->getHeight();
        const U32 x = U32(std::clamp(std::floor(s), 0.0f, F32(map->getWidth() - 1)));
        const U32 y = U32(std::clamp(std::floor(t), 0.0f, F32(map->getHeight() - 1)));
        ColorI c;
        map->getColor(x, y, c);
        return ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1);
    }

    U32 (*mSavedClock)() = nullptr;
};

} // namespace

// walkable's first room has its floor at interior z = 0 from (0, 0) to (8, 8); placed at
// (100, 50, 2). The floor's light map runs red along one axis and green along the other, with a
// constant blue: the colour under an object follows the map where it stands.
TEST_F(AmbientOverBuildingTest, AnObjectOnTheFloorTakesTheLightMapUnderIt) {
    MatrixF at(true);
    at.setPosition(Point3F(100, 50, 2));
    TestInstance* building = place("interiors/walkable.dif", true, at);
    ASSERT_NE(building, nullptr);
    ASSERT_NE(building->getVertexColorsNormal(0), nullptr);
    ASSERT_FALSE(building->getVertexColorsNormal(0)->empty());

    // The floor surface under the probe, as the lighting ray mode reports it.
    Interior::smLightingCastRays = true;
    RayInfo info;
    const bool found = gClientContainer.castRay(Point3F(102, 53, 3), Point3F(102, 53, -10), InteriorObjectType, &info);
    Interior::smLightingCastRays = false;
    ASSERT_TRUE(found);
    ASSERT_GE(info.face, 0);
    const U32 floor = U32(info.face);

    Standing object;
    ColorF previous(-1, -1, -1, 1);
    for (const Point3F p : {Point3F(2, 3, 0), Point3F(6, 3, 0), Point3F(5.5f, 6.5f, 0)}) {
        gNow += 100000; // long enough for the blend to reach the new sample
        object.standAt(p + Point3F(100, 50, 2));
        ColorF ambient;
        ASSERT_TRUE(object.getLightingAmbientColor(&ambient));
        const ColorF expected = lightMapAt(building, floor, p);
        SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y << ": " << ambient.red << " " << ambient.green
                                        << " " << ambient.blue << " expected " << expected.red << " " << expected.green
                                        << " " << expected.blue);
        // Within one texel step of the map at that point.
        EXPECT_NEAR(ambient.red, expected.red, 8.5f / 255);
        EXPECT_NEAR(ambient.green, expected.green, 8.5f / 255);
        EXPECT_NEAR(ambient.blue, expected.blue, 0.5f / 255);
        EXPECT_EQ(ambient.alpha, 1.0f);
        EXPECT_FALSE(ambient.red == previous.red && ambient.green == previous.green);
        previous = ambient;
    }
}
