// The vehicle base: its datablock, moves (steering, throttle, jet), sub-steps, rest, passengers,
// and its updates over a local connection pair.
#include "rigidShapeTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <memory>

using namespace rigidtest;
using shapetest::log;
using shapetest::logHas;

namespace {

// Puts exactly the listed objects in scope for a connection and ignores the camera query, so
// whether a vehicle is ghosted depends on neither distance nor view.
class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    // Plain pointers, not owned. The list is read afresh at every query, so an object may be added
    // after the scope object is set, but it must stay alive while it is listed.
    std::vector<NetObject*> objects;
};

class VehicleTest : public RigidShapeTest {
protected:
    // The fields text is pasted in behind the category and shape, so it has to be whole script
    // statements, each with its semicolon. The result is found again by name, so names must differ
    // within a test; it is null if no object has that name or it is not a VehicleData.
    VehicleData* makeVehicleData(const char* name, const std::string& fields = "") {
        const std::string script = std::string("datablock VehicleData(") + name +
                                   ") { category = \"test\"; shapeFile = \"rbox.dts\"; " + fields + "};";
        Con::evaluate(script.c_str(), false, nullptr);
        return dynamic_cast<VehicleData*>(Sim::findObject(name));
    }
    // Datablock and transform are set before registration, so the vehicle registers already in
    // place. If registration fails the vehicle is deleted here and null is returned; otherwise it
    // joins the root group and the caller does not delete it.
    FallingVehicle* makeVehicle(VehicleData* data, const Point3F& at) {
        FallingVehicle* v = new FallingVehicle;
        v->setDataBlock(data);
        MatrixF mat(true);
        mat.setPosition(at);
        v->setTransform(mat);
        if (!v->registerObject()) {
            delete v;
            return nullptr;
        }
        Sim::getRootGroup()->addObject(v);
        return v;
    }
    // Stands in for the network: packs the datablock into a buffer and unpacks it into a fresh,
    // unregistered one. The reader has to stop at the same bit as the writer, which catches a
    // field that is written but not read, or read with another width. The fixture owns the copy
    // returned.
    VehicleData* sendToClient(VehicleData* data, std::vector<U8>* bytes = nullptr) {
        U8 buffer[4096] = {};
        BitStream writer(buffer, sizeof(buffer));
        data->packData(&writer);
        const U32 end = U32(writer.getCurPos());
        // The stream position counts bits, so the length is rounded up to whole bytes: 13 bits
        // give 2 bytes. The buffer starts zeroed, so the unused bits of the last byte compare
        // equal between two runs.
        if (bytes)
            bytes->assign(buffer, buffer + (end + 7) / 8);
        BitStream reader(buffer, sizeof(buffer));
        VehicleData* copy = new VehicleData;
        copy->unpackData(&reader);
        EXPECT_EQ(U32(reader.getCurPos()), end);
        received.emplace_back(copy);
        return copy;
    }
    // Keeps each unpacked copy alive until the fixture is destroyed, so the pointers sendToClient
    // returns stay valid for the whole test.
    std::vector<std::unique_ptr<VehicleData>> received;
};

// No extra fields are passed, so apart from category and shape the values come from the
// datablock's own defaults. They are compared exactly because nothing is computed from them.
TEST_F(VehicleTest, DatablockDefaultsStartDefined) {
    VehicleData* d = makeVehicleData("Car");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->drag, 0.7f);
    EXPECT_EQ(d->density, 4.0f);
    EXPECT_TRUE(d->shadowEnable && d->shadowCanMove && d->shadowCanAnimate);
    EXPECT_EQ(d->maxSteeringAngle, 0.785f);
    EXPECT_EQ(d->jetForce, 500.0f);
    EXPECT_EQ(d->collDamageMultiplier, 0.05f);
    for (const Point3F& p : d->damageEmitterOffset)
        EXPECT_EQ(p, Point3F(0, 0, 0));
}

TEST_F(VehicleTest, DecidedDeviationIntegrationAndDamageAreasAreClamped) {
    // A null warning means that no range message may be logged at all, for either field.
    struct Case {
        const char* fields;
        S32 integration;
        F32 areas;
        const char* warning;
    };
    // Both fields are checked in every row, so a row that sets one also pins the other's default:
    // integration 1 and areas 0. The limits 0, 32 and 2 themselves pass silently, and 1.5 survives
    // because the area count is a float that is clamped but not rounded.
    const Case cases[] = {
        {"integration = 0;", 0, 0, nullptr},
        {"integration = 32; numDmgEmitterAreas = 2;", 32, 2, nullptr},
        {"integration = -3;", 0, 0, "integration must be 0 to 32"},
        {"integration = 40;", 32, 0, "integration must be 0 to 32"},
        {"numDmgEmitterAreas = 1.5;", 1, 1.5f, nullptr},
        {"numDmgEmitterAreas = 3;", 1, 2, "numDmgEmitterAreas must be 0 to 2"},
        {"numDmgEmitterAreas = -1;", 1, 0, "numDmgEmitterAreas must be 0 to 2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Messages pile up in the log, so one left from an earlier row would satisfy a row that
        // expects a warning and fail a row that expects none.
        log().clear();
        // A new name for each row makes the lookup by name return this row's datablock and not an
        // earlier one.
        const std::string name = "Clamp" + std::to_string(n++);
        VehicleData* d = makeVehicleData(name.c_str(), c.fields);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->integration, c.integration);
        EXPECT_EQ(d->numDmgEmitterAreas, c.areas);
        if (c.warning)
            EXPECT_TRUE(logHas(c.warning));
        else
            EXPECT_FALSE(logHas("must be 0 to"));
    }
    // A server's unchecked values are corrected while unpacking.
    VehicleData* d = makeVehicleData("Raw");
    // Writing the members after creation bypasses the check made when the script block was
    // evaluated, so 1000 and 7 are still in place when the datablock is packed.
    d->integration = 1000;
    d->numDmgEmitterAreas = 7;
    VehicleData* c = sendToClient(d);
    EXPECT_EQ(c->integration, 32);
    EXPECT_EQ(c->numDmgEmitterAreas, 2.0f);
}

TEST_F(VehicleTest, DatablockRoundTripsByteForByte) {
    // The sound profiles must exist before the vehicle datablock's script refers to them by name.
    Con::evaluate("datablock AudioDescription(Once) { isLooping = false; };"
                  "datablock AudioProfile(Bump) { description = Once; };"
                  "datablock AudioProfile(Splash) { description = Once; };",
                  false, nullptr);
    VehicleData* d = makeVehicleData(
        "Full", "softImpactSound = Bump; impactWaterHard = Splash; maxSteeringAngle = 0.5; jetForce = 123; "
                "jetEnergyDrain = 2; minJetEnergy = 3; integration = 4; massCenter = \"0 0.5 -0.25\"; "
                "damageEmitterOffset[0] = \"1 2 3\"; damageEmitterOffset[1] = \"-1 -2 -3\"; "
                "damageLevelTolerance[0] = 0.25; damageLevelTolerance[1] = 0.75; numDmgEmitterAreas = 2; "
                "cameraRoll = false; collDamageThresholdVel = 21;");
    ASSERT_NE(d, nullptr);
    std::vector<U8> first, second;
    VehicleData* c = sendToClient(d, &first);
    // The flag is set before the copy is packed in its turn. Preload has not run on the copy yet,
    // so its soft impact sound is checked by id below.
    c->packed = true;
    sendToClient(c, &second);
    // A value lost or put in the wrong member during the first trip changes the second stream. A
    // field that is never packed would go unnoticed here, which is why single values are checked
    // as well.
    EXPECT_EQ(first, second);
    EXPECT_EQ(c->impactSoundId[VehicleData::SoftImpact], Sim::findObject("Bump")->getId());
    EXPECT_EQ(static_cast<SimObject*>(c->waterSound[VehicleData::ImpactHard].get()), Sim::findObject("Splash"));
    EXPECT_EQ(c->damageEmitterOffset[1], Point3F(-1, -2, -3));
    EXPECT_EQ(c->damageLevelTolerance[1], 0.75f);
    EXPECT_EQ(c->massCenter, Point3F(0, 0.5f, -0.25f));
    EXPECT_FALSE(c->cameraRoll);
    char error[256] = {};
    // Preload turns the impact sound's id into the object itself, so the pointer is compared only
    // after it.
    ASSERT_TRUE(c->preload(false, error));
    EXPECT_EQ(static_cast<SimObject*>(c->impactSound[VehicleData::SoftImpact].get()), Sim::findObject("Bump"));
}

// Steering accumulates the move's yaw and pitch and stops at ±maxSteeringAngle exactly; the null
// move zeroes it; disableMove keeps the throttle.
TEST_F(VehicleTest, SteeringClampsAndNullMoveZeroes) {
    VehicleData* d = makeVehicleData("Steer", "maxSteeringAngle = 0.5;");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 50));
    Move m = NullMove;
    m.yaw = 0.3f;
    m.pitch = -0.2f;
    m.y = 0.75f;
    v->updateMove(&m);
    EXPECT_FLOAT_EQ(v->getSteering().x, 0.3f);
    EXPECT_FLOAT_EQ(v->getSteering().y, -0.2f);
    EXPECT_EQ(v->getThrottle(), 0.75f);
    // Yaw runs 0.3, then 0.6 cut to 0.5, then stays at 0.5. The limit is stored as it is, so the
    // check can be exact, unlike the sums above.
    v->updateMove(&m);
    v->updateMove(&m);
    EXPECT_EQ(v->getSteering().x, 0.5f);
    // One large move has to cross the whole range: 0.5 - 5 = -4.5 is cut to -0.5.
    m.yaw = -5;
    m.pitch = -5;
    v->updateMove(&m);
    EXPECT_EQ(v->getSteering().x, -0.5f);
    EXPECT_EQ(v->getSteering().y, -0.5f);
    // Simply adding a yaw and pitch of 0 would leave the steering at -0.5, so the zeroes show that
    // the null move is treated specially.
    v->updateMove(&NullMove);
    EXPECT_EQ(v->getSteering().x, 0.0f);
    EXPECT_EQ(v->getSteering().y, 0.0f);
    EXPECT_EQ(v->getThrottle(), 0.0f);
    // The throttle stands at 0 after the null move, so with disableMove set a move asking for 1
    // must leave it there.
    Con::evaluate((std::to_string(v->getId()) + ".disableMove = true;").c_str(), false, nullptr);
    m.y = 1;
    v->updateMove(&m);
    EXPECT_EQ(v->getThrottle(), 0.0f);
}

TEST_F(VehicleTest, JettingEnergyTable) {
    VehicleData* d = makeVehicleData("Jet", "maxEnergy = 10; minJetEnergy = 2; jetEnergyDrain = 1.5;");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 50));
    Move jet = NullMove;
    jet.trigger[3] = true;
    struct Case {
        F32 energy;
        bool jettingBefore;
        bool jetting;
        F32 energyAfter;
    };
    // The minimum of 2 counts only for starting. The last two rows begin below it but are already
    // jetting, so they are judged by the drain alone: 1.0 - 1.5 is negative and stops the jet, 1.5
    // - 1.5 is 0 and does not. A refused start costs no energy.
    const Case cases[] = {
        {2.0f, false, true, 0.5f},  // exactly minJetEnergy starts
        {1.9f, false, false, 1.9f}, // below it does not
        {1.0f, true, false, 0.0f},  // a drain that would go negative ends at 0, jet off
        {1.5f, true, true, 0.0f},   // a drain to exactly 0 keeps jetting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.energy);
        // Reach the jetting state asked for, then set the energy.
        v->setEnergyLevel(10);
        // The energy was filled to 10 first, so a jet move is sure to start the jet here; the null
        // move ends whatever the previous row left running.
        v->updateMove(c.jettingBefore ? &jet : &NullMove);
        v->setEnergyLevel(c.energy);
        v->updateMove(&jet);
        EXPECT_EQ(v->isJetting(), c.jetting);
        EXPECT_FLOAT_EQ(v->getEnergyLevel(), c.energyAfter);
    }
    // The last row leaves the jet on, so this move really has something to switch off.
    v->updateMove(&NullMove);
    EXPECT_FALSE(v->isJetting());
}

TEST_F(VehicleTest, IntegrationZeroKeepsThePlaceAndStillMarksThePosition) {
    VehicleData* d = makeVehicleData("Still", "integration = 0;");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 50));
    // Creating and placing the vehicle may leave bits set. Clearing them all means that a position
    // bit found afterwards was set by the tick.
    v->clearMaskBits(0xFFFFFFFF);
    v->processTick(nullptr);
    EXPECT_EQ(v->getRigid().position, Point3F(0, 0, 50));
    EXPECT_TRUE(v->getDirtyMask() & Vehicle::PositionMask);
}

// Lying still on the ground it goes to rest in the 11th quiet colliding sub-step.
TEST_F(VehicleTest, GoesToRestInTheEleventhQuietSubStep) {
    makeGround(0.0f);
    // Without bounce or friction, the short drop from 0.6 settles on the ground. Integration keeps
    // its default of 1, so each tick is one sub-step and the rest count can be followed tick by
    // tick.
    VehicleData* d = makeVehicleData("Rest", "bodyRestitution = 0; bodyFriction = 0;");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 0.6f));
    S32 last = 0;
    int ticks = 0;
    // The limit of 2000 ticks only keeps a vehicle that never settles from hanging the test; the
    // assertion after the loop reports that case.
    for (; ticks < 2000 && !v->getRigid().atRest; ticks++) {
        // Taken before the tick, so when the loop ends it holds the count from just before the
        // sub-step that brought rest.
        last = v->getRestCount();
        v->processTick(nullptr);
        // Only consecutive contacts count: a tick that ends without a collision must have put the
        // count back to 0.
        if (v->getCollisionList().count == 0) {
            EXPECT_EQ(v->getRestCount(), 0);
        }
    }
    ASSERT_TRUE(v->getRigid().atRest);
    EXPECT_EQ(v->getRestCount(), Vehicle::sRestCount + 1);
    EXPECT_EQ(last, Vehicle::sRestCount);
}

// A passenger's hulls never enter the vehicle's working list: mounting removes them and the
// refresh runs with the passengers' collision off.
TEST_F(VehicleTest, PassengersAreNotCollidedWith) {
    VehicleData* d = makeVehicleData("Bus");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 50));
    ShapeBaseData* body = makeData("Rider", "shapeFile = \"sbody.dts\";");
    ASSERT_NE(body, nullptr);
    ShapeBase* rider = makeShape(body);
    MatrixF at(true);
    // The rider sits at the vehicle's own position, so its hulls are certain to be candidates
    // until it is mounted. Otherwise the zero counts below would prove nothing.
    at.setPosition(Point3F(0, 0, 50));
    rider->setTransform(at);
    rider->addToScene();
    // The working list is a ring whose head holds no hull, so the walk starts behind the head and
    // ends on returning to it. An empty list gives 0.
    auto riderHulls = [&] {
        int n = 0;
        CollisionWorkingList& wl = v->getConvex().getWorkingList();
        for (CollisionWorkingList* e = wl.wLink.next; e != &wl; e = e->wLink.next)
            n += e->convex->getObject() == rider;
        return n;
    };
    v->updateWorkingCollisionSet(0xFFFFFFFF);
    EXPECT_GT(riderHulls(), 0);
    v->mountObject(rider, 0);
    // No refresh has run since mounting, so the mount itself must have dropped the hulls.
    EXPECT_EQ(riderHulls(), 0);
    v->updateWorkingCollisionSet(0xFFFFFFFF);
    EXPECT_EQ(riderHulls(), 0);
    // Collision is switched off only for the length of the refresh and must be on again
    // afterwards.
    EXPECT_TRUE(rider->isCollisionEnabled());
}

// Each passenger's client hears the vehicle's energy, not only the first passenger's, and never
// the client that drives the vehicle itself.
TEST_F(VehicleTest, EnergyGoesToEachPassengersOwnClient) {
    VehicleData* d = makeVehicleData("Coach", "maxEnergy = 100;");
    FallingVehicle* v = makeVehicle(d, Point3F(0, 0, 50));
    ASSERT_NE(v, nullptr);
    v->setEnergyLevel(50);
    ShapeBaseData* body = makeData("Seated", "shapeFile = \"sbody.dts\";");
    ASSERT_NE(body, nullptr);
    ShapeBase* first = makeShape(body);
    ShapeBase* second = makeShape(body);
    v->mountObject(first, 0);
    v->mountObject(second, 1);
    // Controlling clients are kept through the connection layer's hook, as the program sets it.
    struct Hooks {
        // Initialised before the constructor's body runs, so it holds the hooks from before the
        // change. The destructor puts them back even when a failed ASSERT leaves the test early.
        GameConnectionHooks saved = gameConnectionHooks();
        Hooks() {
            GameConnectionHooks hooks = saved;
            hooks.asNetConnection = [](GameConnection* con) -> NetConnection* { return con; };
            setGameConnectionHooks(hooks);
        }
        ~Hooks() { setGameConnectionHooks(saved); }
    } hooks;
    auto connection = [] {
        GameConnection* c = new GameConnection;
        // ASSERT cannot be used in a lambda that returns a value, so a failed registration is
        // recorded and the test runs on.
        EXPECT_TRUE(c->registerObject());
        Sim::getRootGroup()->addObject(c);
        return c;
    };
    GameConnection* firstClient = connection();
    GameConnection* secondClient = connection();
    GameConnection* bystander = connection();
    firstClient->setControlObject(first);
    secondClient->setControlObject(second);
    // These checks pin the setup, so a missing energy value below cannot be blamed on a failed
    // mount or a lost controlling client.
    ASSERT_EQ(v->getMountedObjectCount(), 2);
    ASSERT_EQ(first->getControllingClient(), firstClient);
    ASSERT_EQ(second->getControllingClient(), secondClient);
    ASSERT_EQ(v->getEnergyLevel(), 50.0f);
    // The energy a copy of the vehicle reads from an update for that connection (10: none sent).
    FallingVehicle* copy = makeVehicle(d, Point3F(0, 0, 80));
    ASSERT_NE(copy, nullptr);
    // Packs only the energy part for the given connection. The copy is reset to 10 before each
    // read, so a value from an earlier call cannot pass for a new one.
    auto received = [&](GameConnection* conn) {
        U8 buffer[2048] = {};
        BitStream writer(buffer, sizeof(buffer));
        v->packUpdate(conn, Vehicle::EnergyMask, &writer);
        BitStream reader(buffer, sizeof(buffer));
        copy->setEnergyLevel(10);
        copy->unpackUpdate(conn, &reader);
        EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
        return copy->getEnergyLevel();
    };
    EXPECT_NEAR(received(firstClient), 50.0f, 0.5f);
    EXPECT_NEAR(received(secondClient), 50.0f, 0.5f);
    EXPECT_EQ(received(bystander), 10.0f);
    // A passenger's client whose control object is the vehicle gets none either.
    secondClient->setControlObject(v);
    // The client now controls the vehicle while its camera stays on the passenger, so it is tied
    // to both.
    secondClient->setCameraObject(second);
    EXPECT_EQ(received(secondClient), 10.0f);
}

TEST_F(VehicleTest, UpdatesAndPacketDataCrossTheConnectionBitForBit) {
    makePair();
    ListScope* list = new ListScope;
    ASSERT_TRUE(list->registerObject());
    Sim::getRootGroup()->addObject(list);
    server->setScopeObject(list);
    VehicleData* d = makeVehicleData("Net", "maxSteeringAngle = 0.5;");
    FallingVehicle* v = makeVehicle(d, Point3F(1, 2, 50));
    list->objects.push_back(v);
    // Gives scoping and the creation of the ghost a few rounds before the ghost is looked up.
    for (int i = 0; i < 6; i++)
        step();
    FallingVehicle* ghost = dynamic_cast<FallingVehicle*>(ghostOf(v));
    ASSERT_NE(ghost, nullptr);
    Move m = NullMove;
    // Both values exceed the limit of 0.5, so the very first tick already steers to the stops.
    m.yaw = 1;    // full right
    m.pitch = -1; // full down
    for (int i = 0; i < 20; i++) {
        v->processTick(&m);
        step();
        const Rigid& a = v->getRigid();
        const Rigid& b = ghost->getRigid();
        // Position, orientation and both momenta are compared exactly after every tick. The test
        // stops at the first difference and prints its tick number.
        ASSERT_TRUE(a.position == b.position && a.orientation == b.orientation &&
                    a.linearMomentum == b.linearMomentum && a.angularMomentum == b.angularMomentum)
            << i;
    }
    // ±max travel as 511 and 0 of the 9-bit field and arrive exactly.
    EXPECT_EQ(ghost->getSteering().x, 0.5f);
    EXPECT_EQ(ghost->getSteering().y, -0.5f);

    U8 buffer[512] = {};
    BitStream writer(buffer, sizeof(buffer));
    v->writePacketData(nullptr, &writer);
    BitStream reader(buffer, sizeof(buffer));
    // Both ends pass a null connection. Linear velocity is not among the values compared in the
    // loop, so it is checked here.
    ghost->readPacketData(nullptr, &reader);
    EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
    EXPECT_EQ(ghost->getSteering().x, v->getSteering().x);
    EXPECT_EQ(ghost->getRigid().linearVelocity, v->getRigid().linearVelocity);
}

} // namespace
