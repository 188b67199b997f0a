// The building's static crate drawn lit for a placed instance, and the debug views: the views'
// dispatch, what walks the active list and what walks the interior's own lists, and the
// portal-zone view as a golden picture.
#include "renderFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interiorRender.h"
#include "light/lightManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"

using namespace rendertest;

namespace {

const Point3F kEye(1.2f, 2.2f, 2.4f);
const Point3F kCrate(4, 5, 1);

class MeshDebugTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeBuildingTextures();
        mSaved = Interior::smRenderMode;
        mSavedFocus = Interior::smFocusedDebug;
    }
    void TearDown() override {
        Interior::smRenderMode = mSaved;
        Interior::smFocusedDebug = mSavedFocus;
        InteriorRender::setActiveSurfaces(nullptr, 0);
        RenderTest::TearDown();
    }
    // The picture of one debug view of the fine level, with every surface active.
    std::vector<U8> debugPicture(Interior& level, U32 mode, const Point3F& eye, const Point3F& target) {
        view(eye, target);
        std::vector<U16> all(level.getSurfaceCount());
        for (U32 s = 0; s < all.size(); ++s)
            all[s] = U16(s);
        InteriorRender::setActiveSurfaces(all.data(), U32(all.size()));
        Interior::smRenderMode = mode;
        level.debugRender(level.getMaterialList(), instanceOf(level));
        return gltest::shown(Width, Height);
    }
    U32 mSaved = 0;
    bool mSavedFocus = false;
};

TEST_F(MeshDebugTest, TheStaticCrateLitForAPlacedInstanceGolden) {
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_EQ(level.getStaticMeshCount(), 1u);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    ASSERT_NE(level.getStaticMesh(0)->getEmbeddedTexture(0), nullptr) << "the crate's own image";

    LightManager* lights = dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager());
    ASSERT_NE(lights, nullptr);
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    sun.mDirection = Point3F(0.4f, 0.6f, -0.7f);
    sun.mDirection.normalize();
    sun.mColor = ColorF(0.35f, 0.35f, 0.3f, 1);
    sun.mAmbient = ColorF(0.1f, 0.1f, 0.12f, 1);
    lights->lkRegisterGlobalLight(&sun);

    SceneObject instance;
    drawZones(level, kEye, kCrate);
    // As the instance's draw leaves it: the placement pushed on the model view.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&instance.getRenderTransform());
    level.renderStaticMeshes(&instance, instanceOf(level));
    zuvedPopMatrix();
    lights->lkUnregisterAllLights();
    EXPECT_TRUE(matchesGolden("interiorStaticCrate", gltest::shown(Width, Height), Width, Height, 2));
    GLint depth = 0;
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "the meshes' pop and push leave the caller's stack as it was";
    EXPECT_FALSE(zuvedIsEnabled(GL_BLEND));
    EXPECT_FALSE(zuvedIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(MeshDebugTest, TheMeshDrawsNothingWithoutAMaterialList) {
    ConstructorSimpleMesh mesh;
    mesh.verts.push_back(Point3F(0, 0, 0));
    mesh.indices.push_back(0);
    mesh.primitives.push_back(ConstructorSimpleMesh::primitive{false, 0x2901, 0x2901, 0, 0, 0, 1, {}, {}, {}, {}});
    view(kEye, kCrate);
    const std::vector<U8> before = gltest::shown(Width, Height);
    mesh.render(false, true, true, true, Interior::NoLMHandle, 0);
    EXPECT_EQ(gltest::shown(Width, Height), before);
    EXPECT_FALSE(mesh.containsPrimitiveType(true));
}

TEST_F(MeshDebugTest, PortalZonesViewGolden) {
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    // From the first room down the row: the rooms in their zone colours, the doorways' portals.
    view(Point3F(0.6f, 3.5f, 1.6f), Point3F(24, 3.5f, 1.2f));
    Interior::smRenderMode = 7;
    level.debugRender(level.getMaterialList(), instanceOf(level));
    EXPECT_TRUE(matchesGolden("interiorPortalZones", gltest::shown(Width, Height), Width, Height, 2));
    // The portal view leaves blending on, as its callers expect.
    EXPECT_TRUE(zuvedIsEnabled(GL_BLEND));
    EXPECT_EQ(zuvedHostRefusedCalls(), 0u);
}

TEST_F(MeshDebugTest, ViewsThatWalkTheActiveListDrawNothingWhenItIsEmpty) {
    Resource<InteriorResource> building = loadBuilding();
    ASSERT_TRUE(bool(building));
    Interior& level = *building->getDetailLevel(0);
    ASSERT_TRUE(level.prepForRendering("interiors"));
    const Point3F eye(4, -6, 9), target(12, 4, 0);
    view(eye, target);
    const std::vector<U8> empty = gltest::shown(Width, Height);
    struct Case {
        U32 mode;
        bool drawsWithoutActiveSurfaces;
    };
    // 7 walks the zones, 11 the null-surface list (the building has one null surface, in the first
    // doorway), 5 ends with the static meshes; 15 draws nothing at all.
    const Case cases[] = {{0, false},  {1, false}, {2, false},  {5, true},   {6, false},  {7, true},
                          {10, false}, {11, true}, {15, false}, {16, false}, {17, false}, {40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view(eye, target);
        InteriorRender::setActiveSurfaces(nullptr, 0);
        Interior::smRenderMode = c.mode;
        level.debugRender(level.getMaterialList(), instanceOf(level));
        EXPECT_EQ(gltest::shown(Width, Height) != empty, c.drawsWithoutActiveSurfaces);
    }
    // With every surface active, 0, 2 and unknown modes are the same detail view; 15 stays empty.
    const std::vector<U8> detail = debugPicture(level, 2, eye, target);
    EXPECT_NE(detail, empty);
    EXPECT_EQ(debugPicture(level, 0, eye, target), detail);
    EXPECT_EQ(debugPicture(level, 40, eye, target), detail);
    EXPECT_EQ(debugPicture(level, 15, eye, target), empty);
    // Focused, the detail view leaves out the undetailed surfaces and the outlines: nothing here
    // is a detail surface.
    Interior::smFocusedDebug = true;
    EXPECT_EQ(debugPicture(level, 2, eye, target), empty);
    // The outside-visible view draws the flagged surfaces in red. The building's surfaces all
    // face into its rooms, so none is flagged: the view stays empty until the first room's
    // surfaces are.
    EXPECT_EQ(debugPicture(level, 8, eye, target), empty);
    for (U32 s = 0; s < level.getSurfaceCount(); ++s)
        if (level.mSurfaceZone[s] == 0)
            level.mSurfaces[s].surfaceFlags |= Interior::SurfaceOutsideVisible;
    const std::vector<U8> outside = debugPicture(level, 8, eye, target);
    EXPECT_NE(outside, empty);
    bool red = false;
    for (size_t i = 0; i + 3 < outside.size(); i += 4)
        red |= outside[i] > 200 && outside[i + 1] < 40 && outside[i + 2] < 40;
    EXPECT_TRUE(red);
    Interior::smFocusedDebug = false;
    // The detail level view fills with the palette entry of the level: level 0 is white.
    EXPECT_NE(debugPicture(level, 16, eye, target), empty);
    EXPECT_EQ(zuvedHostRefusedCalls(), 0u);
}

} // namespace
