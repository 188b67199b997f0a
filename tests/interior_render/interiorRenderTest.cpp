// Drawing a generated building zone by zone: golden pictures with light maps, detail maps and a
// detail level switch, the same picture from recorded display lists, the fog unit's place, the
// state left after a draw, the environment and dynamic-light formulas.
#include "renderFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interiorRender.h"
#include "light/lightManager.h"
#include "scene/lightInfo.h"

#include <cmath>

using namespace rendertest;

namespace {

// Standing in the first room by the window wall, looking down the row of doorways.
const Point3F kEye(0.6f, 3.5f, 1.6f);
const Point3F kTarget(24, 3.5f, 1.2f);

class InteriorRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeBuildingTextures();
        writeFile("interiors/detailStone.png", pngBytes(16, 16, false, [](U32 x, U32 y, U8* p) {
                      p[0] = p[1] = p[2] = U8((x * 5 + y * 11) % 3 == 0 ? 100 : 140);
                  }));
    }

    static bool enabledOn(U32 unit, GLenum cap) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        const bool on = zuvedIsEnabled(cap);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        return on;
    }
};

TEST_F(InteriorRenderTest, ABuildingThroughItsDoorwaysAtBothDetailLevelsGolden) {
    mapMaterial({"stone", "detail: interiors/detailStone"});
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    ASSERT_EQ(building->getNumDetailLevels(), 2u);
    Interior& fine = *building->getDetailLevel(0);
    ASSERT_TRUE(fine.prepForRendering("interiors"));
    EXPECT_TRUE(fine.mDetailMapping.lkIsEnabled());
    drawZones(fine, kEye, kTarget);
    EXPECT_TRUE(matchesGolden("interiorBuildingDetail0", gltest::shown(Width, Height), Width, Height, 2));

    // The coarse level is prepared while detail maps are not allowed: same rooms, no detail.
    LightManager::lkDetailMaps = false;
    Interior& coarse = *building->getDetailLevel(1);
    ASSERT_TRUE(coarse.prepForRendering("interiors"));
    EXPECT_FALSE(coarse.mDetailMapping.lkIsEnabled());
    drawZones(coarse, kEye, kTarget);
    EXPECT_TRUE(matchesGolden("interiorBuildingDetail1", gltest::shown(Width, Height), Width, Height, 2));
    EXPECT_EQ(zuvedHostRefusedCalls(), 0u);
}

TEST_F(InteriorRenderTest, ZonesRecordedIntoDisplayListsDrawTheSamePicture) {
    mapMaterial({"stone", "detail: interiors/detailStone"});
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    drawZones(level, kEye, kTarget);
    const std::vector<U8> direct = gltest::shown(Width, Height);

    // As an instance does: each zone compiled once, then played.
    std::vector<GLuint> lists(level.getNumZones());
    for (int frame = 0; frame < 2; ++frame) {
        view(kEye, kTarget);
        level.renderPrepList();
        for (U32 zone = 0; zone < level.getNumZones(); ++zone) {
            if (!lists[zone]) {
                lists[zone] = zuvedGenLists(1);
                zuvedNewList(lists[zone], GL_COMPILE);
                level.render(zone, false, level.getMaterialList(), instanceOf(level), nullptr, nullptr);
                zuvedEndList();
            }
            zuvedCallList(lists[zone]);
        }
        level.renderPostList();
        EXPECT_EQ(gltest::shown(Width, Height), direct) << "frame " << frame;
    }
    for (GLuint list : lists)
        zuvedDeleteLists(list, 1);
}

TEST_F(InteriorRenderTest, TheFogTextureMovesToUnitFourWithDetailMaps) {
    mapMaterial({"stone", "detail: interiors/detailStone"});
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& detailed = *building->getDetailLevel(0);
    ASSERT_TRUE(detailed.prepForRendering("interiors"));
    Interior& plain = *building->getDetailLevel(1);
    Sim::findObject("MaterialPropertyMap")->deleteObject();
    ASSERT_TRUE(plain.prepForRendering("interiors"));
    ASSERT_FALSE(plain.mDetailMapping.lkIsEnabled());

    struct Case {
        Interior* level;
        bool allowDetail;
        U32 fogUnit;
    };
    // An interior that has detail maps moves the fog even while they are not allowed.
    const Case cases[] = {{&detailed, true, 4}, {&detailed, false, 4}, {&plain, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fogUnit);
        LightManager::lkDetailMaps = c.allowDetail;
        view(kEye, kTarget);
        c.level->renderPrepList();
        EXPECT_EQ(sFogTextureUnit, GL_TEXTURE0_ARB + c.fogUnit);
        EXPECT_TRUE(enabledOn(c.fogUnit, GL_TEXTURE_GEN_S));
        EXPECT_TRUE(enabledOn(c.fogUnit, GL_TEXTURE_GEN_T));
        EXPECT_EQ(enabledOn(2, GL_TEXTURE_2D), c.fogUnit == 2 || c.allowDetail);
        EXPECT_EQ(enabledOn(3, GL_TEXTURE_2D), c.fogUnit == 4 && c.allowDetail);
        c.level->render(1, false, c.level->getMaterialList(), 0, nullptr, nullptr);
        c.level->renderPostList();
        // Every unit, generation and blend the set-up turned on is off again.
        for (U32 unit = 1; unit <= 4; ++unit) {
            EXPECT_FALSE(enabledOn(unit, GL_TEXTURE_GEN_S)) << unit;
            if (unit >= 2) {
                EXPECT_FALSE(enabledOn(unit, GL_TEXTURE_2D)) << unit;
            }
        }
        EXPECT_FALSE(zuvedIsEnabled(GL_BLEND));
        GLint depth = 0;
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + 2));
        zuvedGetIntegerv(GL_TEXTURE_STACK_DEPTH, &depth);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(depth, 1);
    }
}

TEST_F(InteriorRenderTest, SphereMapCoordinatesReflectTheEyeAboutTheSurface) {
    struct Case {
        Point3F normal, eye;
        Point2F expected;
    };
    const F32 r5 = std::sqrt(5.0f);
    const Case cases[] = {
        // Looking down at a floor: the reflection points up, the sphere's centre.
        {Point3F(0, 0, 1), Point3F(0, 0, -3), Point2F(0.5f, 0.5f)},
        // Reflected to (1, 0, 1): m = 2 sqrt(5).
        {Point3F(0, 0, 1), Point3F(1, 0, -1), Point2F(0.5f + 1 / (2 * r5), 0.5f)},
        // Straight back along -z: no direction on the map; its centre (decided, not a division by 0).
        {Point3F(0, 0, 1), Point3F(0, 0, 1), Point2F(0.5f, 0.5f)},
        {Point3F(1, 0, 0), Point3F(-2, 0, 0), Point2F(0.5f + 2 / (2 * std::sqrt(5.0f)), 0.5f)},
    };
    for (const Case& c : cases) {
        const Point2F st = Interior::sphereMapCoord(c.normal, c.eye);
        EXPECT_NEAR(st.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(st.y, c.expected.y, 1e-6f);
        EXPECT_TRUE(std::isfinite(st.x) && std::isfinite(st.y));
    }
}

TEST_F(InteriorRenderTest, ALightReachesSurfacesItFacesWithinItsRadius) {
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    const Interior& level = *building->getDetailLevel(0);
    // Surface 0 is the first room's floor (z = 0, facing up).
    ASSERT_EQ(level.getPlane(level.getSurface(0).planeIndex).z, 1.0f);
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mRadius = 2;
    struct Case {
        Point3F at;
        bool doubleSided;
        bool lit;
    };
    const Case cases[] = {
        {Point3F(4, 4, 1.0f), false, true},   {Point3F(4, 4, 1.999f), false, true},
        {Point3F(4, 4, 2.0f), false, false},  // exactly at the radius lights nothing
        {Point3F(4, 4, -1.0f), false, false}, // behind the floor
        {Point3F(4, 4, -1.0f), true, true},   // unless the light lights both sides
    };
    for (const Case& c : cases) {
        light.mDoubleSidedAmbient = c.doubleSided;
        F32 d = 0;
        EXPECT_EQ(level.lightFacesSurface(light, c.at, 0, &d), c.lit) << c.at.z;
        EXPECT_FLOAT_EQ(d, c.at.z);
    }
}

TEST_F(InteriorRenderTest, APointLightOnTheFloorGolden) {
    writeFile("common/lighting/lightFalloffMono.png", pngBytes(32, 32, false, [](U32 x, U32 y, U8* p) {
                  const F32 dx = (F32(x) + 0.5f) / 16 - 1, dy = (F32(y) + 0.5f) / 16 - 1;
                  const F32 f = std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
                  p[0] = p[1] = p[2] = U8(255 * f);
              }));
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    ASSERT_TRUE(bool(*level.mLightFalloffTexture));
    drawZones(level, kEye, kTarget);
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mPosition = Point3F(4, 3.5f, 1.2f);
    light.mRadius = 4;
    light.mColor = ColorF(1, 0.8f, 0.4f, 1);
    Vector<U32> surfaces;
    for (U32 s = 0; s < level.getSurfaceCount(); ++s)
        surfaces.push_back(s);
    level.renderLights(&light, MatrixF(true), Point3F(1, 1, 1), surfaces);
    EXPECT_TRUE(matchesGolden("interiorPointLight", gltest::shown(Width, Height), Width, Height, 2));
    EXPECT_FALSE(zuvedIsEnabled(GL_BLEND));
    EXPECT_FALSE(zuvedIsEnabled(GL_POLYGON_OFFSET_FILL));
}

} // namespace
