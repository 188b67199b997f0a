// Scenery shapes: which details collide and which answer rays, the updates their ghosts get, the
// fog past which they are not drawn, and the reduced textures they are drawn with from afar.
#include "shapeTestSupport.h"

#include "../ts/shapeRenderStartUp.h"

#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "game/shapes/tsStatic.h"
#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "scene/objectTypes.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsMaterialList.h"

#include <memory>

using namespace shapetest;

namespace {

class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    std::vector<NetObject*> objects;
};

class TSStaticTest : public ShapeTest {
protected:
    TSStatic* add(const char* shape) {
        TSStatic* s = new TSStatic;
        s->setDataField(StringTable->insert("shapeName"), nullptr, shape);
        if (!s->registerObject()) {
            delete s;
            return nullptr;
        }
        Sim::getRootGroup()->addObject(s);
        return s;
    }
};

MatrixF placed(const Point3F& p, F32 yaw) {
    MatrixF m(Point3F(0, 0, yaw));
    m.setPosition(p);
    return m;
}

// A scenery shape as a client holds it: a ghost, whose instance loads its materials.
class ClientStatic : public TSStatic {
public:
    ClientStatic() { mNetFlags |= IsGhost; }
};

// The shapes' texture, which has a reduced copy; what the material binds goes through the texture
// manager's choice, and each bind notes whether that was the reduced copy.
struct FarTexture {
    GBitmap bitmap;
    std::unique_ptr<TextureHandle> handle;
    std::vector<bool> smallBound;
};
FarTexture* gFarTexture = nullptr;

U32 farTextureName() {
    return gFarTexture->handle->getObject()->glName;
}
U32 farTextureLoad(const char*, U32, bool) {
    return farTextureName();
}
U32 farTextureBind(U32 handle) {
    if (handle != farTextureName())
        return handle;
    const U32 bound = gFarTexture->handle->getGLName();
    gFarTexture->smallBound.push_back(bound == gFarTexture->handle->getObject()->glNameSmall);
    return bound;
}

constexpr U32 kWidth = 320, kHeight = 240;

class TSStaticDrawTest : public TSStaticTest {
protected:
    void SetUp() override {
        TSStaticTest::SetUp();
        rendering.start();
        // The detail stays the finest: the far shape is smaller than any detail's size.
        DetailManager::shutdown();
        texture.bitmap.allocateBitmap(16, 16, false, GBitmap::RGBA);
        for (U32 y = 0; y < 16; ++y)
            for (U32 x = 0; x < 16; ++x) {
                U8* p = texture.bitmap.getAddress(S32(x), S32(y));
                p[0] = 235, p[1] = 40, p[2] = 40, p[3] = 255;
            }
        texture.handle = std::make_unique<TextureHandle>("tsStaticFarTexture", &texture.bitmap);
        const U8 green[3] = {40, 235, 40};
        // Stands for the reduced copy held and interior textures get.
        texture.handle->getObject()->glNameSmall = chessScene::checkerTexture(green, green);
        gFarTexture = &texture;
        TSMaterialList::smTextureHooks.load = farTextureLoad;
        TSMaterialList::smTextureHooks.glName = farTextureBind;
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(1000.0f);
        graph->setFogDistance(900.0f);
        graph->addObjectToScene(&root);
        savedClientGraph = gClientSceneGraph;
        gClientSceneGraph = graph.get();
    }
    void TearDown() override {
        if (shape)
            shape->deleteObject();
        gClientSceneGraph = savedClientGraph;
        graph->removeObjectFromScene(&root);
        graph.reset();
        TSMaterialList::smTextureHooks.glName = nullptr;
        texture.handle.reset();
        gFarTexture = nullptr;
        TSStaticTest::TearDown();
        rendering.stop();
    }

    bool addShape(const char* name) {
        shape = new ClientStatic;
        shape->setDataField(StringTable->insert("shapeName"), nullptr, name);
        if (!shape->registerObject()) {
            delete shape;
            shape = nullptr;
            return false;
        }
        Sim::getRootGroup()->addObject(shape);
        // The shared shape may keep an earlier test's texture names.
        TSMaterialList* list = shape->getShapeInstance()->getMaterialList();
        for (U32 i = 0; list && i < list->getMaterialCount(); ++i)
            list->setTexture(i, farTextureName());
        return true;
    }
    // A frame from straight in front of the shape, `distance` from the nearest point of its box.
    void frame(F32 distance) {
        const Box3F& box = shape->getRenderWorldBox();
        const Point3F centre = (box.min + box.max) * 0.5f;
        const Point3F eye(centre.x, box.min.y - distance, centre.z);
        const MatrixF view = chessScene::camera(eye, centre, kWidth, kHeight);
        dglLoadMatrix(&view);
        texture.smallBound.clear();
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
    }
    chessScene::ShapeRendering rendering;
    FarTexture texture;
    std::unique_ptr<SceneGraph> graph;
    SceneGraph* savedClientGraph = nullptr;
    SceneRoot root;
    ClientStatic* shape = nullptr;
};

} // namespace

// Details: 0 detail64, 1 Collision-1, 2 los-10, 3 LOS-5. The collision detail at index 1 takes
// "LOS-10" whatever the case of its name; the other sight detail follows.
TEST_F(TSStaticTest, LineOfSightDetailsAreFoundByNameInAnyCase) {
    TSStatic* s = add("tstatic.dts");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getCollisionDetails(), (std::vector<S32>{1}));
    EXPECT_EQ(s->getLOSDetails(), (std::vector<S32>{2, 3}));
    // A collision detail without its sight detail casts against itself.
    TSStatic* body = add("sbody.dts");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getCollisionDetails(), (std::vector<S32>{2, 4}));
    EXPECT_EQ(body->getLOSDetails(), (std::vector<S32>{3, 4}));
    const U32 mask = s->getTypeMask();
    for (U32 bit : {U32(StaticObjectType), U32(StaticTSObjectType), U32(StaticRenderedObjectType), 1u << 28})
        EXPECT_TRUE(mask & bit) << bit;
    EXPECT_TRUE(s->isScopeAlways());
}

// The ray meets the sight box (y = -0.5) before the far one; the collision box (y = -1) is not
// asked.
TEST_F(TSStaticTest, RaysUseTheSightDetailsAndKeepTheNearestHit) {
    TSStatic* s = add("tstatic.dts");
    ASSERT_NE(s, nullptr);
    RayInfo info;
    ASSERT_TRUE(s->castRay(Point3F(0, -5, 0.25f), Point3F(0, 5, 0.25f), &info));
    EXPECT_NEAR(info.t, 0.45f, 1e-4f);
    EXPECT_EQ(info.object, s);
    RayInfo far;
    ASSERT_TRUE(s->castRay(Point3F(0, 5, 0.25f), Point3F(0, 2.9f, 0.25f), &far));
    EXPECT_NEAR(far.t, (5 - 3.25f) / 2.1f, 1e-4f);
    RayInfo miss;
    EXPECT_FALSE(s->castRay(Point3F(5, -5, 0.25f), Point3F(5, 5, 0.25f), &miss));
}

TEST_F(TSStaticTest, CollisionComesOnlyFromCollisionDetails) {
    TSStatic* s = add("tstatic.dts");
    TSStatic* none = add("tdummy.dts");
    ASSERT_TRUE(s && none);
    const Box3F query(Point3F(-3, -3, -1), Point3F(3, 3, 3));
    ClippedPolyList list;
    EXPECT_TRUE(s->buildPolyList(&list, query, SphereF()));
    const size_t polys = list.polyList.size();
    EXPECT_GT(polys, 0u);
    EXPECT_FALSE(none->buildPolyList(&list, query, SphereF()));
    EXPECT_EQ(list.polyList.size(), polys);

    Convex working;
    s->buildConvex(query, &working);
    none->buildConvex(query, &working);
    s->buildConvex(query, &working); // already in the working list
    U32 count = 0;
    CollisionWorkingList& wl = working.getWorkingList();
    for (CollisionWorkingList* it = wl.wLink.next; it != &wl; it = it->wLink.next) {
        EXPECT_EQ(U32(it->convex->getType()), 5u);
        EXPECT_EQ(it->convex->getObject(), s);
        const Point3F top = it->convex->support(Point3F(0, 0, 1));
        EXPECT_NEAR(top.z, 2.0f, 1e-4f);
        ++count;
    }
    EXPECT_EQ(count, 1u);
    // A box beside the object builds nothing.
    Convex other;
    s->buildConvex(Box3F(Point3F(10, 10, 10), Point3F(11, 11, 11)), &other);
    EXPECT_EQ(other.getWorkingList().wLink.next, &other.getWorkingList());
}

TEST_F(TSStaticTest, MissingShapesFailTheAdd) {
    EXPECT_EQ(add(""), nullptr);
    EXPECT_TRUE(logHas("TSStatic::onAdd: no shape name!"));
    EXPECT_EQ(add("nothere.dts"), nullptr);
    EXPECT_TRUE(logHas("TSStatic::onAdd: unable to load shape: nothere.dts"));
}

// Moving one by script changes the server object and sends nothing until the next update for
// another reason, which carries the whole placement.
TEST_F(TSStaticTest, GhostGetsPlacementNameAndLightingWithUpdatesSentForOtherReasons) {
    makePair();
    ListScope* scope = new ListScope;
    ASSERT_TRUE(scope->registerObject());
    Sim::getRootGroup()->addObject(scope);
    server->setScopeObject(scope);
    TSStatic* s = add("tstatic.dts");
    ASSERT_NE(s, nullptr);
    s->setScale(Point3F(1, 2, 3));
    s->setTransform(placed(Point3F(1, 2, 3), 0.5f));
    s->receiveSunLight = false;
    s->customAmbientLighting = ColorF(1, 0.5f, 0, 1);
    scope->objects.push_back(s);
    for (int i = 0; i < 6; ++i)
        step();
    TSStatic* g = dynamic_cast<TSStatic*>(client->resolveGhost(server->getGhostIndex(s)));
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->getShapeName(), "tstatic.dts");
    EXPECT_EQ(g->getScale(), Point3F(1, 2, 3));
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(g->getTransform()[i], s->getTransform()[i], 1e-6f) << i;
    EXPECT_FALSE(g->receiveSunLight);
    EXPECT_NEAR(g->customAmbientLighting.green, 0.5f, 1.0f / 255);
    EXPECT_NE(g->getShapeInstance(), nullptr);

    s->setTransform(placed(Point3F(-4, 0, 0), 0));
    EXPECT_EQ(s->getDirtyMask(), 0u);
    for (int i = 0; i < 4; ++i)
        step();
    EXPECT_NEAR(g->getTransform()[3], 1.0f, 1e-6f);
    s->inspectPostApply();
    for (int i = 0; i < 4; ++i)
        step();
    EXPECT_NEAR(g->getTransform()[3], -4.0f, 1e-6f);
    EXPECT_NEAR(g->getRenderTransform()[3], -4.0f, 1e-6f);
}

// Fog from 10 to 100 units: an object at 150 is lost in it, one at 20 is not, one on the camera
// counts as 0.01 away.
TEST_F(TSStaticTest, ObjectsPastFullFogAreNotDrawn) {
    TSStatic* s = add("tstatic.dts");
    ASSERT_NE(s, nullptr);
    const MatrixF identity(true);
    SceneState state(nullptr, 1, -1, 1, -1, 1, 0.1, 1000, RectI(0, 0, 640, 480), Point3F(0, 0, 0), identity, 10.0f,
                     100.0f, ColorF(0.5f, 0.5f, 0.5f, 1), 0, nullptr, TextureHandle(), 1.0f);
    state.setupFog();
    const struct {
        F32 y;
        bool lost;
    } cases[] = {{150, true}, {101, true}, {20, false}, {0, false}};
    for (const auto& c : cases) {
        s->setTransform(placed(Point3F(0, c.y, 0), 0));
        EXPECT_EQ(s->isLostInFog(&state), c.lost) << c.y;
    }
}

// The camera 320 pixels per unit at unit distance: the shape's mean box extent projects below
// 25 * 0.0625 pixels from 204.8 times that extent away. Beyond, the shape is drawn with its
// textures' reduced copies; nearer, with the textures themselves. Small textures are off again
// after every draw.
TEST_F(TSStaticDrawTest, FarShapesDrawWithSmallTextures) {
    ASSERT_TRUE(addShape("sbody.dts"));
    const Box3F& obj = shape->getObjBox();
    const F32 size = (obj.len_x() + obj.len_y() + obj.len_z()) / 3.0f;
    const F32 threshold = size * 320.0f / (25.0f * 0.0625f);
    ASSERT_LT(threshold * 1.2f, 900.0f) << "the far draws must stand before the fog";
    const struct {
        F32 distance;
        bool small;
    } cases[] = {{4.0f, false}, {threshold * 0.9f, false}, {threshold * 1.1f, true}, {threshold * 1.2f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        frame(c.distance);
        EXPECT_FALSE(TextureManager::smUseSmallTextures);
        ASSERT_FALSE(texture.smallBound.empty());
        for (bool small : texture.smallBound)
            EXPECT_EQ(small, c.small);
    }
}
