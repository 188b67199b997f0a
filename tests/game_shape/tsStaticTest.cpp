// Scenery shapes: which details collide and which answer rays, the updates their ghosts get, and
// the fog past which they are not drawn.
#include "shapeTestSupport.h"

#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "game/shapes/tsStatic.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "sim/simSet.h"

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
