// Client effects of rigid shapes and vehicles over a local connection pair: lift-off dust, damage
// smoke by level and area, and ghosts letting go of emitters that a script deletes.
#include "rigidShapeTestSupport.h"

#include "game/fx/particleEmitter.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"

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

namespace {

// Jets over the pair: the generated flyer (tests/data/game/wjet.json) carries the jet nozzles,
// contrail nodes and jet sequences of the flying and hover vehicles.
class JetTest : public VehicleFxTest {
protected:
    void SetUp() override {
        VehicleFxTest::SetUp();
        for (const char* e : {"JetF", "JetB", "JetD", "Contrail"})
            Con::evaluate((std::string("datablock ParticleEmitterData(") + e +
                           ") { category = \"fx\"; particles = \"Speck\"; ejectionPeriodMS = 10; };")
                              .c_str(),
                          false, nullptr);
    }
    template <class V> V* make(const char* kind, const char* name, const std::string& fields) {
        Con::evaluate((std::string("datablock ") + kind + "(" + name +
                       ") { category = \"test\"; shapeFile = \"wjet.dts\"; mass = 10; drag = 0; maxEnergy = 100; "
                       "forwardJetEmitter = JetF; " +
                       fields + "};")
                          .c_str(),
                      false, nullptr);
        auto* data = dynamic_cast<VehicleData*>(Sim::findObject(name));
        if (!data)
            return nullptr;
        V* v = new V;
        v->setDataBlock(data);
        MatrixF mat(true);
        mat.setPosition(Point3F(0, 0, 50));
        v->setTransform(mat);
        if (!v->registerObject()) {
            delete v;
            return nullptr;
        }
        Sim::getRootGroup()->addObject(v);
        v->setEnergyLevel(100);
        return v;
    }
    // One server tick of the move (the jet held when `jetting`), sent to the client.
    void drive(Vehicle* v, F32 y, bool jetting) {
        Move m = NullMove;
        m.y = y;
        m.trigger[3] = jetting;
        v->processTick(&m);
        step();
    }
    // The node's place in the shape file (every jet node hangs from the root) where the ghost is
    // drawn.
    static Point3F nodeAt(ShapeBase* g, S32 node) {
        Point3F p = g->getShapeInstance()->getShape()->defaultTranslations[U32(node)];
        g->getRenderTransform().mulP(p);
        return p;
    }
    // Each emitter of the nodes [first, first + count) exists, emitted and did so at its node.
    template <class V> void expectEmitting(V* g, const S32* jetNode, U32 first, U32 count) {
        for (U32 i = first; i < first + count; i++) {
            ParticleEmitter* e = g->getJetEmitter(i);
            ASSERT_NE(e, nullptr) << "node slot " << i;
            EXPECT_GT(e->getEmitClock(), 0u) << i;
            EXPECT_NEAR((e->getLastEmitPoint() - nodeAt(g, jetNode[i])).len(), 0.0f, 1e-4f) << i;
        }
    }
    template <class V> void expectNone(V* g, U32 first, U32 count) {
        for (U32 i = first; i < first + count; i++)
            EXPECT_EQ(g->getJetEmitter(i), nullptr) << "node slot " << i;
    }
    template <class V> void frames(V* g, int n, F32 speed = 0) {
        for (int i = 0; i < n; i++) {
            g->getRigid().linearVelocity.set(0, speed, 0);
            g->advanceTime(0.05f);
        }
    }
};

// Jetting forward runs "activateBack" through and then loops "maintainBack", emitting at the two
// forward nozzles, and the contrails trail from their four nodes at speed; jetting down runs the
// bottom pair while the back one winds back; backward jetting runs two emitters at the one node
// "JetNozzleX"; letting go of the jet lets every jet emitter go.
TEST_F(JetTest, FlyerJettingPlaysTheSequencesAndEmitsAtTheNodes) {
    FlyingVehicle* v = make<FlyingVehicle>("FlyingVehicleData", "Jet",
                                           "backwardJetEmitter = JetB; downJetEmitter = JetD; trailEmitter = Contrail; "
                                           "maneuveringForce = 400; minDrag = 10; minTrailSpeed = 5;");
    ASSERT_NE(v, nullptr);
    auto* data = static_cast<FlyingVehicleData*>(v->getDataBlock());
    TSShape* shape = data->shape.getObject();
    ASSERT_NE(shape, nullptr);
    for (S32 i = 0; i < FlyingVehicleData::MaxJetNodes; i++) {
        EXPECT_NE(data->jetNode[i], -1) << FlyingVehicleData::sJetNode[i];
        EXPECT_EQ(data->jetNode[i], shape->findNode(FlyingVehicleData::sJetNode[i]));
    }
    EXPECT_EQ(data->jetNode[2], data->jetNode[3]);
    for (const char* seq : {"activateBack", "maintainBack", "activateBot", "maintainBot"})
        EXPECT_NE(shape->findSequence(seq), -1) << seq;
    FlyingVehicle* g = ghostFor(v);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->getJetThread(0), nullptr);
    ASSERT_NE(g->getJetThread(2), nullptr);
    TSShapeInstance* si = g->getShapeInstance();
    const S32* node = data->jetNode;

    drive(v, 1, true);
    ASSERT_TRUE(g->isJetting());
    ASSERT_EQ(g->getThrustDirection(), FlyingVehicle::ThrustForward);
    frames(g, 5, 20);
    EXPECT_NEAR(si->getPos(g->getJetThread(0)), 0.5f, 1e-4f); // a quarter second of half a second
    EXPECT_FALSE(g->isBackMaintainOn());
    frames(g, 6, 20);
    EXPECT_TRUE(g->isBackMaintainOn());
    EXPECT_NE(g->getJetThread(1), nullptr);
    EXPECT_FALSE(g->isBottomMaintainOn());
    expectEmitting(g, node, 0, 2);
    expectNone(g, 2, 4);
    expectEmitting(g, node, 6, 4); // 20 ahead is above minTrailSpeed

    drive(v, 0, true);
    ASSERT_EQ(g->getThrustDirection(), FlyingVehicle::ThrustDown);
    frames(g, 11);
    EXPECT_TRUE(g->isBottomMaintainOn());
    EXPECT_FALSE(g->isBackMaintainOn());
    EXPECT_LT(si->getPos(g->getJetThread(0)), 1.0f); // winding back
    expectNone(g, 0, 2);
    expectEmitting(g, node, 4, 2);

    drive(v, -1, true);
    frames(g, 1);
    expectEmitting(g, node, 2, 2);
    EXPECT_NE(g->getJetEmitter(2), g->getJetEmitter(3));
    expectNone(g, 4, 2);

    drive(v, 1, false);
    ASSERT_FALSE(g->isJetting());
    frames(g, 1);
    expectNone(g, 0, 6);
    drop(v);
}

// The hover's back jet plays the same pair; only the forward slot has a field, so backward and
// down jetting emit nothing.
TEST_F(JetTest, HoverJettingPlaysTheBackSequencesAndEmitsForwardOnly) {
    HoverVehicle* v = make<HoverVehicle>("HoverVehicleData", "HoverJet", "dragForce = 1;");
    ASSERT_NE(v, nullptr);
    const S32* node = static_cast<HoverVehicleData*>(v->getDataBlock())->jetNode;
    for (S32 i = 0; i < HoverVehicleData::MaxJetNodes; i++)
        EXPECT_NE(node[i], -1) << HoverVehicleData::sJetNode[i];
    HoverVehicle* g = ghostFor(v);
    ASSERT_NE(g, nullptr);
    drive(v, 1, true);
    ASSERT_TRUE(g->isJetting());
    frames(g, 11);
    EXPECT_TRUE(g->isBackMaintainOn());
    expectEmitting(g, node, 0, 2);
    expectNone(g, 2, 4);
    for (const F32 y : {-1.0f, 0.0f}) {
        drive(v, y, true);
        frames(g, 2);
        EXPECT_FALSE(g->isBackMaintainOn());
        expectNone(g, 0, 6);
    }
    drop(v);
}

} // namespace

// A damage area under water smokes from the bubble emitter instead of its own; the water is what
// the shape's own water query finds.
TEST_F(VehicleFxTest, DamageSmokeUnderWaterComesFromTheBubbles) {
    struct WaterBelow : ShapeBaseServices {
        bool pointInWater(bool, const Point3F& p) override { return p.z < level; }
        F32 level = 0;
    };
    static WaterBelow water;
    ShapeBaseServices::set(&water);
    FallingVehicle* v = makeVehicle("Sunk",
                                    "damageLevelTolerance[0] = 0.3; damageLevelTolerance[1] = 0.5; "
                                    "damageEmitterOffset[0] = \"0 0 -1\"; damageEmitterOffset[1] = \"0 0 1\"; "
                                    "numDmgEmitterAreas = 2;",
                                    Point3F(0, 0, 50));
    FallingVehicle* g = ghostFor(v);
    ASSERT_NE(g, nullptr);
    // The surface between the two areas: area 0 under water, area 1 above it.
    const Point3F centre = g->getRenderTransform().getPosition();
    water.level = centre.z;
    g->setDamageLevel(0.6f);
    g->updateDamageSmoke(0.1f);
    EXPECT_EQ(g->getDamageEmitter(0)->getEmitClock(), 0u);
    EXPECT_GT(g->getDamageEmitter(1)->getEmitClock(), 0u);
    ASSERT_GT(g->getDamageEmitter(2)->getEmitClock(), 0u);
    EXPECT_NEAR((g->getDamageEmitter(2)->getLastEmitPoint() - (centre - Point3F(0, 0, 1))).len(), 0.0f, 1e-4f);
    drop(v);
    ShapeBaseServices::set(nullptr);
}
