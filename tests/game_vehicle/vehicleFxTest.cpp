// Client effects of rigid shapes and vehicles over a local connection pair: lift-off dust, damage
// smoke by level and area, and ghosts letting go of emitters that a script deletes.
#include "rigidShapeTestSupport.h"

#include "game/fx/particleEmitter.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <string>

using namespace rigidtest;

namespace {

class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    std::vector<NetObject*> objects;
};

// Ground in the client's scene, as a ghost of it would stand there.
class ClientGround : public Ground {
public:
    ClientGround() : Ground(0.0f) { mNetFlags |= IsGhost; }
};

class VehicleFxTest : public RigidShapeTest {
protected:
    void SetUp() override {
        RigidShapeTest::SetUp();
        Con::evaluate("datablock ParticleData(Speck) { category = \"fx\"; lifetimeMS = 5000; };", false, nullptr);
        for (const char* e : {"Dust", "Smoke0", "Smoke1", "Bubbles", "Froth0", "Froth1", "Trail"})
            Con::evaluate((std::string("datablock ParticleEmitterData(") + e +
                           ") { category = \"fx\"; particles = \"Speck\"; ejectionPeriodMS = 10; };")
                              .c_str(),
                          false, nullptr);
        makePair();
        list = new ListScope;
        ASSERT_TRUE(list->registerObject());
        Sim::getRootGroup()->addObject(list);
        server->setScopeObject(list);
    }
    template <class T> T* ghostFor(T* object) {
        list->objects.push_back(object);
        for (int i = 0; i < 6; i++)
            step();
        return dynamic_cast<T*>(ghostOf(object));
    }
    FallingVehicle* makeVehicle(const char* name, const std::string& fields, const Point3F& at) {
        Con::evaluate((std::string("datablock VehicleData(") + name +
                       ") { category = \"test\"; shapeFile = \"rbox.dts\"; dustEmitter = Dust; "
                       "damageEmitter[0] = Smoke0; damageEmitter[1] = Smoke1; damageEmitter[2] = Bubbles; "
                       "splashEmitter[0] = Froth0; splashEmitter[1] = Froth1; " +
                       fields + "};")
                          .c_str(),
                      false, nullptr);
        FallingVehicle* v = new FallingVehicle;
        v->setDataBlock(dynamic_cast<VehicleData*>(Sim::findObject(name)));
        MatrixF mat(true);
        mat.setPosition(at);
        v->setTransform(mat);
        EXPECT_TRUE(v->registerObject());
        Sim::getRootGroup()->addObject(v);
        return v;
    }
    // Out of scope first, then deleted.
    void drop(NetObject* object) {
        list->objects.erase(std::find(list->objects.begin(), list->objects.end(), object));
        object->deleteObject();
    }
    static void deleteByScript(SimObject* object) {
        Con::evaluate((std::to_string(object->getId()) + ".delete();").c_str(), false, nullptr);
    }
    ListScope* list = nullptr;
};

TEST_F(VehicleFxTest, GhostsLetGoOfEmittersAScriptDeletes) {
    FallingVehicle* v = makeVehicle("Smoky", "numDmgEmitterAreas = 2;", Point3F(0, 0, 50));
    FallingVehicle* vg = ghostFor(v);
    ASSERT_NE(vg, nullptr);
    ASSERT_NE(vg->getDustEmitter(), nullptr);
    ASSERT_NE(vg->getDamageEmitter(0), nullptr);
    ASSERT_NE(vg->getSplashEmitter(1), nullptr);
    // Nothing is made on the server.
    EXPECT_EQ(v->getDustEmitter(), nullptr);
    deleteByScript(vg->getDustEmitter());
    deleteByScript(vg->getDamageEmitter(0));
    deleteByScript(vg->getSplashEmitter(1));
    EXPECT_EQ(vg->getDustEmitter(), nullptr);
    EXPECT_EQ(vg->getDamageEmitter(0), nullptr);
    EXPECT_EQ(vg->getSplashEmitter(1), nullptr);
    EXPECT_NE(vg->getDamageEmitter(1), nullptr);
    vg->setDamageLevel(1.0f);
    vg->advanceTime(0.1f); // smoke with the emitter of area 0 gone

    Con::evaluate("datablock RigidShapeData(Trailing) { category = \"test\"; shapeFile = \"rbox.dts\"; "
                  "dustEmitter = Dust; splashEmitter[0] = Froth0; dustTrailEmitter = Trail; };",
                  false, nullptr);
    RigidShape* s = makeRigid(dynamic_cast<RigidShapeData*>(Sim::findObject("Trailing")), Point3F(5, 0, 50));
    RigidShape* sg = ghostFor(s);
    ASSERT_NE(sg, nullptr);
    ASSERT_NE(sg->getDustEmitter(), nullptr);
    ASSERT_NE(sg->getSplashEmitter(0), nullptr);
    ASSERT_NE(sg->getDustTrailEmitter(), nullptr);
    deleteByScript(sg->getDustEmitter());
    deleteByScript(sg->getSplashEmitter(0));
    deleteByScript(sg->getDustTrailEmitter());
    EXPECT_EQ(sg->getDustEmitter(), nullptr);
    EXPECT_EQ(sg->getSplashEmitter(0), nullptr);
    EXPECT_EQ(sg->getDustTrailEmitter(), nullptr);
    sg->advanceTime(0.1f);

    // Removing the objects releases what is left without touching what is gone.
    drop(v);
    drop(s);
    for (int i = 0; i < 4; i++)
        step();
}

// The first level reached from the top picks the smoke; each area uses its own emitter, or the
// bubble emitter under water; areas beyond numDmgEmitterAreas stay clear.
TEST_F(VehicleFxTest, DamageSmokeByLevelAndArea) {
    struct Case {
        F32 damage;
        F32 areas;
        bool area0, area1;
    };
    int n = 0;
    for (const Case& c : {Case{0.6f, 2, true, true}, Case{0.6f, 1, true, false}, Case{0.2f, 2, false, false},
                          Case{0.3f, 2, true, true}, Case{0.6f, 0, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.damage << " " << c.areas);
        const std::string name = "Dmg" + std::to_string(n++);
        FallingVehicle* v = makeVehicle(name.c_str(),
                                        "damageLevelTolerance[0] = 0.3; damageLevelTolerance[1] = 0.5; "
                                        "damageEmitterOffset[0] = \"1 0 0\"; damageEmitterOffset[1] = \"-1 0 0\"; "
                                        "numDmgEmitterAreas = " +
                                            std::to_string(c.areas) + ";",
                                        Point3F(F32(n) * 10, 0, 50));
        FallingVehicle* g = ghostFor(v);
        ASSERT_NE(g, nullptr);
        g->setDamageLevel(c.damage);
        g->updateDamageSmoke(0.1f);
        EXPECT_EQ(g->getDamageEmitter(0)->getEmitClock() > 0, c.area0);
        EXPECT_EQ(g->getDamageEmitter(1)->getEmitClock() > 0, c.area1);
        EXPECT_EQ(g->getDamageEmitter(2)->getEmitClock(), 0u);
        if (c.area0) {
            const Point3F expect = g->getRenderTransform().getPosition() + Point3F(1, 0, 0);
            EXPECT_NEAR((g->getDamageEmitter(0)->getLastEmitPoint() - expect).len(), 0.0f, 1e-4f);
        }
        drop(v);
    }
}

// Dust rises from terrain within triggerDustHeight below the vehicle, dustHeight above the hit.
TEST_F(VehicleFxTest, LiftoffDustOnlyNearTheTerrain) {
    Ground* ground = new Ground(0.0f);
    ASSERT_TRUE(ground->registerObject());
    Sim::getRootGroup()->addObject(ground);
    ground->addToScene();
    Ground* clientGround = new ClientGround;
    ASSERT_TRUE(clientGround->registerObject());
    Sim::getRootGroup()->addObject(clientGround);
    clientGround->addToScene();
    for (const F32 height : {2.0f, 5.0f}) {
        SCOPED_TRACE(height);
        const std::string name = "Lift" + std::to_string(int(height));
        FallingVehicle* v =
            makeVehicle(name.c_str(), "triggerDustHeight = 3; dustHeight = 0.25;", Point3F(height * 10, 0, height));
        FallingVehicle* g = ghostFor(v);
        ASSERT_NE(g, nullptr);
        g->updateLiftoffDust(0.1f);
        ParticleEmitter* dust = g->getDustEmitter();
        const bool near = height < 3.0f;
        EXPECT_EQ(dust->getEmitClock() > 0, near);
        if (near) {
            EXPECT_NEAR((dust->getLastEmitPoint() - Point3F(height * 10, 0, 0.25f)).len(), 0.0f, 1e-4f);
        }
        drop(v);
    }
}

TEST_F(VehicleFxTest, DebugDrawingIsOffByDefault) {
    EXPECT_FALSE(GameBase::gShowBoundingBox);
}

} // namespace
