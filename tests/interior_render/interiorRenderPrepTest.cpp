// Making an interior drawable: the special materials, a second preparation, failure on a missing
// texture, environment maps and their surfaces, the average texgen length, the fog planes against
// the scene's own fog coordinates, vertex colours from the light maps and dropping collision data.
#include "renderFixture.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorRender.h"
#include "interior/interiorZones.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

#include <cmath>

using namespace rendertest;

namespace {

// Adds nothing to the fixture: unlike the mirror tests, no building textures are written
// beforehand, and each test decides what is on the disc.
class RenderPrepTest : public RenderTest {};

// A terrain whose heights span 0 to 10, so the scene's fog coordinates have a height range.
class FlatTerrain : public SceneTerrain {
public:
    FlatTerrain() { setTypeMask(TerrainObjectType); }
    F32 getSquareSize() const override { return 8; }
    const GBitmap* getLightMap() const override { return nullptr; }
    U16 getMinHeight() const override { return 0; }
    // Heights are counted in 32nds of a unit, so 320 stands for 10.
    U16 getMaxHeight() const override { return 10 * 32; }
    bool getHeight(const Point2F&, F32*) override { return false; }
};

// The interior has a material list but no surfaces, windings or light maps, so preparation is
// tested on the materials alone. The list is handed over as a raw pointer and the helper keeps no
// copy of it.
std::unique_ptr<Interior> interiorWithMaterials(std::vector<const char*> names) {
    auto interior = std::make_unique<Interior>();
    interior->mMaterialList = new MaterialList(U32(names.size()), names.data());
    return interior;
}

TEST_F(RenderPrepTest, SpecialMaterialsNeedNoTextureAndKeepTheirNames) {
    // The light-map manager is global, so the test compares against the count at its start and not
    // against a fixed number.
    const U32 before = gInteriorLMManager.getNumInteriors();
    auto interior = interiorWithMaterials({"NULL", "TRIGGER", "ORIGIN", "FORCEFIELD"});
    EXPECT_TRUE(interior->prepForRendering("interiors"));
    EXPECT_TRUE(interior->mRenderPrepared);
    EXPECT_STREQ(interior->getMaterialList()->getMaterialName(0), "NULL");
    EXPECT_STREQ(interior->getMaterialList()->getMaterialName(1), "TRIGGER");
    EXPECT_FALSE(bool(interior->getMaterialList()->getMaterial(0)));
    // An interior is registered with the manager even though it has no light maps.
    EXPECT_EQ(gInteriorLMManager.getNumInteriors(), before + 1);
    EXPECT_TRUE(std::isnan(interior->mAveTexGenLength)) << "no surfaces: the average is not a number";
    // Prepared once: a second call touches nothing.
    EXPECT_TRUE(interior->prepForRendering("interiors"));
    // A second registration would have raised the count to before + 2.
    EXPECT_EQ(gInteriorLMManager.getNumInteriors(), before + 1);
}

TEST_F(RenderPrepTest, AMissingTextureFailsAndKeepsNothing) {
    const U32 before = gInteriorLMManager.getNumInteriors();
    // The special names compare with case: "null" is an ordinary material without a file.
    auto interior = interiorWithMaterials({"NULL", "null"});
    // The first material is acceptable and the second is not: one failing material is enough to
    // fail the whole preparation.
    EXPECT_FALSE(interior->prepForRendering("interiors"));
    EXPECT_FALSE(interior->mRenderPrepared);
    // The interior must look as if preparation had never been tried: no handle, no entry in the
    // manager and no texture objects.
    EXPECT_EQ(interior->getLMHandle(), U32(Interior::NoLMHandle));
    EXPECT_EQ(gInteriorLMManager.getNumInteriors(), before);
    // The pointer itself is null here. After a successful preparation it is set, even when the
    // lighting texture behind it is missing.
    EXPECT_EQ(interior->mWhiteTexture, nullptr);

    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    EXPECT_FALSE(building->getDetailLevel(0)->prepForRendering("interiors")) << "no textures on the disc";
}

TEST_F(RenderPrepTest, EnvironmentMapsTexturesAndLightMapsOfTheBuilding) {
    writeBuildingTextures();
    // The file carries its extension, while the mapping below names it without one.
    writeFile("interiors/sky.png",
              pngBytes(8, 8, false, [](U32, U32 y, U8* p) { p[0] = p[1] = 90, p[2] = U8(200 + y); }));
    // The mapping has to exist before prepForRendering, which looks the materials' properties up.
    mapMaterial({"brick", "environment: interiors/sky 0.4"});
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    // Counted before preparation, so the comparison does not depend on what preparation leaves in
    // the vector.
    const U32 lightMaps = level.mLightMaps.size();
    ASSERT_TRUE(level.prepForRendering("interiors"));

    EXPECT_EQ(gInteriorLMManager.getNumLightmaps(level.getLMHandle()), lightMaps);
    // The environment arrays run parallel to the material list: one slot per material, null with a
    // factor of 1 where nothing is mapped. Brick is index 1.
    ASSERT_EQ(level.mEnvironmentMaps.size(), 2u);
    EXPECT_EQ(level.mEnvironmentMaps[0], nullptr);
    ASSERT_NE(level.mEnvironmentMaps[1], nullptr);
    EXPECT_TRUE(bool(*level.mEnvironmentMaps[1]));
    EXPECT_EQ(level.mEnvironmentMapCount, 1u);
    EXPECT_EQ(level.mEnvironmentFactors[0], 1.0f);
    EXPECT_FLOAT_EQ(level.mEnvironmentFactors[1], 0.4f);
    // Missing lighting textures are no error: their handles stay empty.
    ASSERT_NE(level.mWhiteTexture, nullptr);
    EXPECT_FALSE(bool(*level.mWhiteTexture));
    // Every texgen's s-plane has length 0.25 and both textures are 32 wide.
    EXPECT_FLOAT_EQ(level.mAveTexGenLength, 8.0f);

    // The environment pass takes the brick surfaces (the second room), in order.
    ZoneVisDeterminer determiner;
    // Leaves its result in the globals lkEnvironPolyList and lkEnvironPolyListSize, which are read
    // below before another call can refill them.
    level.setupActivePolyList(determiner, nullptr, Point3F(4, 4, 2), Point3F(1, 0, 0), Point3F(0, 0, 1), 0,
                              Point3F(1, 1, 1));
    // Filled in ascending surface index, so the vector comparison checks the order as well as the
    // members.
    std::vector<U16> expected;
    for (U32 s = 0; s < level.getSurfaceCount(); ++s)
        if (level.getSurface(s).textureIndex == 1)
            expected.push_back(U16(s));
    // Without this, two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::vector<U16>(lkEnvironPolyList, lkEnvironPolyList + lkEnvironPolyListSize), expected);
}

TEST_F(RenderPrepTest, FogPlanesGiveTheScenesFogCoordinates) {
    FlatTerrain terrain;
    // The terrain, visible distance and fog distance are set before buildFogTexture, so that the
    // scene's fog is built from them.
    ASSERT_TRUE(gClientSceneGraph->addObjectToScene(&terrain));
    gClientSceneGraph->setVisibleDistance(100);
    gClientSceneGraph->setFogDistance(50);
    SceneState state(nullptr, 1, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, 160, 120), Point3F(0, 0, 0), MatrixF(true), 50,
                     100, ColorF(0.5f, 0.5f, 0.5f, 1), 0, nullptr, TextureHandle(), 1);
    gClientSceneGraph->buildFogTexture(&state);

    writeBuildingTextures();
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0); // box 0..24 x 0..8 x 0..4
    ZoneVisDeterminer determiner;
    // Evaluates the four floats as a plane equation, giving the texture coordinate that generation
    // from this plane yields at p.
    auto distanceCoord = [&](const Point3F& p) {
        const F32* plane = level.mFogDistancePlane;
        return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
    };
    // For the camera at x = 30 the nearest box point is (24, 4, 2), so distance runs along -x: a
    // vertex at x = 24 is 6 away and one at x = 20 is 10, whatever its y and z. Inside the box the
    // fallback direction +x applies, and x = 14 is 10 from x = 4.
    struct Case {
        Point3F camera;
        Point3F vertex;
        F32 distance; // from the camera along the plane's direction
    };
    // Outside: measured along the direction to the nearest box point. Inside: along the fallback.
    const Case cases[] = {
        {Point3F(30, 4, 2), Point3F(24, 1, 1), 6},
        {Point3F(30, 4, 2), Point3F(20, 7, 3), 10},
        {Point3F(4, 4, 2), Point3F(14, 1, 1), 10},
        {Point3F(4, 4, 2), Point3F(4, 7, 3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera.x);
        // The fallback direction has length 2 on purpose: the inside case still expects 10 and not
        // 20, so it must be normalized on the way.
        level.setupActivePolyList(determiner, nullptr, c.camera, Point3F(2, 0, 0), Point3F(0, 0, 1), 0,
                                  Point3F(1, 1, 1));
        F32 s = 0, t = 0;
        // Asks the scene for the same pair directly; the plane results must agree with it, s for
        // distance and t for height.
        gClientSceneGraph->getFogCoordPair(c.distance, c.vertex.z, s, t);
        EXPECT_NEAR(distanceCoord(c.vertex), s, 1e-5f);
        const F32* h = level.mFogHeightPlane;
        EXPECT_NEAR(h[0] * c.vertex.x + h[1] * c.vertex.y + h[2] * c.vertex.z + h[3], t, 1e-5f);
    }
    // The terrain is a local variable, so it has to leave the scene before the function ends and
    // destroys it.
    gClientSceneGraph->removeObjectFromScene(&terrain);
}

TEST_F(RenderPrepTest, VertexColoursComeFromTheLightMapsOpaque) {
    writeBuildingTextures();
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_FALSE(level.hasAlarmState());
    Vector<ColorI> normal, alarm;
    // Starts with an entry in it, so an empty vector afterwards shows that the call cleared it.
    alarm.push_back(ColorI(1, 2, 3, 4));
    // Not registered yet: every entry white.
    level.rebuildVertexColors(0, &normal, &alarm);
    // There is one colour per winding entry and not per point, because surfaces that share a point
    // can have different light maps.
    ASSERT_EQ(normal.size(), level.mWindings.size());
    EXPECT_TRUE(alarm.empty()) << "no alarm state: the alarm colours are emptied";
    EXPECT_EQ(normal[0].red, 255);

    ASSERT_TRUE(level.prepForRendering("interiors"));
    level.rebuildVertexColors(0, &normal, &alarm);
    ASSERT_EQ(normal.size(), level.mWindings.size());
    bool varied = false;
    for (U32 s = 0; s < level.getSurfaceCount(); ++s) {
        const Interior::Surface& surface = level.getSurface(s);
        const GBitmap* bitmap = gInteriorLMManager.getBitmap(level.getLMHandle(), 0, level.getNormalLMapIndex(s));
        ASSERT_NE(bitmap, nullptr);
        // Each surface owns the winding entries from windingStart up to, but not including,
        // windingStart + windingCount.
        for (U32 k = surface.windingStart; k < surface.windingStart + surface.windingCount; ++k) {
            const Point3F& p = level.getPoint(level.getWinding(k));
            const Interior::TexGenPlanes& gen = level.getLMTexGenEQ(s);
            // The plane equation gives a coordinate across the light map, scaled to a texel. For a
            // width of 32, 0.5 becomes texel 16 and exactly 1 becomes 32, one past the last.
            const S32 x = S32(std::floor((mDot(gen.planeS, p) + gen.planeS.d) * F32(bitmap->getWidth())));
            const S32 y = S32(std::floor((mDot(gen.planeT, p) + gen.planeT.d) * F32(bitmap->getHeight())));
            ColorI expected;
            // The clamp brings such edge values back to a valid texel, 31 in that example, before
            // the unsigned cast, which would turn a negative number into a huge one.
            ASSERT_TRUE(bitmap->getColor(U32(std::clamp(x, 0, S32(bitmap->getWidth()) - 1)),
                                         U32(std::clamp(y, 0, S32(bitmap->getHeight()) - 1)), expected));
            EXPECT_EQ(normal[k].red, expected.red);
            EXPECT_EQ(normal[k].green, expected.green);
            EXPECT_EQ(normal[k].blue, expected.blue);
            // The alpha is fixed and not compared with the bitmap's.
            EXPECT_EQ(normal[k].alpha, 255);
            // Remembers whether any red or green differs from the first entry; with one uniform
            // colour, the comparisons above could pass without the right texel being read.
            varied |= normal[k].red != normal[0].red || normal[k].green != normal[0].green;
        }
    }
    EXPECT_TRUE(varied);
}

TEST_F(RenderPrepTest, PurgingDropsTheHullsButKeepsThePlaneLists) {
    writeFile("interiors/full.dif", "");
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    // The sizes are arbitrary but not zero, so that a cleared list can be told from one left
    // alone.
    level.mConvexHulls.setSize(2);
    level.mHullBinIndices.setSize(3);
    level.mHullBins[5] = HullBin{1, 2};
    level.mPolyListPlanes.setSize(4);
    level.mHullPlaneIndices.setSize(4);
    // Taken before the purge, to show that the hull list is emptied without giving its memory
    // back.
    const U32 capacity = level.mConvexHulls.capacity();
    level.purgeLODData();
    EXPECT_EQ(level.mConvexHulls.size(), 0u);
    EXPECT_EQ(level.mConvexHulls.capacity(), capacity) << "the storage stays";
    EXPECT_EQ(level.mHullBinIndices.size(), 0u);
    // The bin remains addressable and has its count reset, so a lookup finds it empty.
    EXPECT_EQ(level.mHullBins[5].binCount, 0u);
    // These two lists are no part of what the purge drops, so their sizes must survive.
    EXPECT_EQ(level.mPolyListPlanes.size(), 4u);
    EXPECT_EQ(level.mHullPlaneIndices.size(), 4u);
    EXPECT_FALSE(Interior::useFogCoord());
}

} // namespace
