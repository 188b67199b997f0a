// The wheeled vehicle: tyre, spring and vehicle datablocks with the hub layout of a generated shape,
// a generated car settling on its springs, driving, braking and steering, its script methods and
// its updates over a local connection pair.
#include "wheeledVehicleTestSupport.h"

#include "audio/audio.h"
#include "audio/audioBuffer.h"
#include "audio/audioHost.h"
#include "audio/kioal.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "game/vehicles/vehicleBlocker.h"
#include "net/netConnection.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace rigidtest;
using shapetest::log;
using shapetest::logHas;

namespace {

class WheeledVehicleTest : public WheeledTest {};

template <class T> std::vector<U8> packed(T* data, T** copy = nullptr) {
    U8 buffer[4096] = {};
    BitStream writer(buffer, sizeof(buffer));
    data->packData(&writer);
    const U32 end = U32(writer.getCurPos());
    if (copy) {
        BitStream reader(buffer, sizeof(buffer));
        *copy = new T;
        (*copy)->unpackData(&reader);
        EXPECT_EQ(U32(reader.getCurPos()), end);
    }
    return std::vector<U8>(buffer, buffer + (end + 7) / 8);
}

TEST_F(WheeledVehicleTest, DatablocksRoundTripByteForByte) {
    WheeledVehicleTire* tire = makeTire("RtTire", "mass = 3; lateralForce = 123; logitudinalRelaxation = 0.25;");
    WheeledVehicleSpring* spring = makeSpring("RtSpring", "length = 0.75; antiSwayForce = 9;");
    WheeledVehicleData* car = makeCarData("RtCar", "maxWheelSpeed = 31; brakeTorque = 7; tireEmitter = \"\";");
    ASSERT_TRUE(tire && spring && car);
    WheeledVehicleTire* t2 = nullptr;
    WheeledVehicleSpring* s2 = nullptr;
    WheeledVehicleData* c2 = nullptr;
    const std::vector<U8> a = packed(tire, &t2), b = packed(spring, &s2), c = packed(car, &c2);
    std::unique_ptr<WheeledVehicleTire> h1(t2);
    std::unique_ptr<WheeledVehicleSpring> h2(s2);
    std::unique_ptr<WheeledVehicleData> h3(c2);
    EXPECT_EQ(packed(t2), a);
    EXPECT_EQ(packed(s2), b);
    EXPECT_EQ(packed(c2), c);
    EXPECT_STREQ(t2->shapeName, "wtire.dts");
    EXPECT_EQ(t2->longitudinalRelaxation, 0.25f);
    EXPECT_EQ(s2->antiSwayForce, 9.0f);
    EXPECT_EQ(c2->maxWheelSpeed, 31.0f);
}

// Hubs 0, 2, 3 and 4 (no 1, and 8 beyond the eight): four wheels in hub order; hub 2 lies within
// half a unit in y of hub 0 and becomes its exact mirror, hub 4 likewise of hub 3; hub 3's spring
// sequence lowers it by 0.3, hub 4's does not move it and counts as none.
TEST_F(WheeledVehicleTest, HubLayoutTable) {
    WheeledVehicleData* d = makeCarData("Layout", "", "wlayout.dts");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->wheelCount, 4);
    struct Row {
        Point3F pos;
        S32 opposite;
        bool spring;
        F32 springLength;
    } rows[] = {
        {{0.8f, 1.0f, 0.5f}, 1, false, 0},
        {{-0.8f, 1.0f, 0.5f}, 0, false, 0},
        {{0.9f, -1.0f, 0.5f}, 3, true, 0.3f},
        {{-0.9f, -1.0f, 0.5f}, 2, false, 0},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const WheeledVehicleData::Wheel& w = d->wheel[i];
        EXPECT_NEAR((w.pos - rows[i].pos).len(), 0.0f, 1e-5f);
        EXPECT_EQ(w.opposite, rows[i].opposite);
        EXPECT_EQ(w.springSequence != -1, rows[i].spring);
        if (rows[i].spring) {
            EXPECT_NEAR(w.springLength, rows[i].springLength, 1e-5f);
        }
    }
    EXPECT_NE(d->steeringSequence, -1);
    EXPECT_EQ(d->brakeLightSequence, -1);
    // The car's four hubs pair left and right.
    WheeledVehicleData* car = makeCarData("LayoutCar");
    ASSERT_EQ(car->wheelCount, 4);
    EXPECT_EQ(car->wheel[0].opposite, 1);
    EXPECT_EQ(car->wheel[2].opposite, 3);
}

TEST_F(WheeledVehicleTest, TireRadiusComesFromItsShapeAndAMissingShapeFailsPreload) {
    WheeledVehicleTire* shaped = makeTire("Shaped", "radius = 2;");
    ASSERT_NE(shaped, nullptr);
    EXPECT_NEAR(shaped->radius, 0.35f, 1e-5f);
    Con::evaluate("datablock WheeledVehicleTire(Bare) { radius = 2; };", false, nullptr);
    auto* bare = dynamic_cast<WheeledVehicleTire*>(Sim::findObject("Bare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->radius, 2.0f);
    WheeledVehicleTire missing;
    missing.shapeName = StringTable->insert("nowhere.dts");
    char error[256] = {};
    EXPECT_FALSE(missing.preload(true, error));
    EXPECT_STREQ(error, "WheeledVehicleTire: Couldn't load shape \"nowhere.dts\"");
}

// Spring force equals weight at rest: force * (1 - extension) summed over the wheels carries the
// mass under gravity, and the body rides on its wheels clear of the ground.
TEST_F(WheeledVehicleTest, CarSettlesAtSpringEquilibrium) {
    makeGround(0.0f);
    WheeledVehicle* car = makeCar(makeCarData("Settle"), Point3F(0, 0, 0.5f));
    ASSERT_NE(car, nullptr);
    tick(car, 3000);
    F32 carried = 0.0f;
    for (S32 i = 0; i < car->getWheelCount(); i++) {
        const WheeledVehicle::Wheel& w = car->getWheel(i);
        ASSERT_TRUE(w.contact) << i;
        carried += w.spring->force * (1.0f - w.extension);
    }
    const Rigid& r = car->getRigid();
    EXPECT_NEAR(carried, -WheeledVehicle::sWheeledVehicleGravity * r.mass, 0.01f * 20 * r.mass);
    EXPECT_NEAR(r.linearVelocity.len(), 0.0f, 0.01f);
    // 40 kg on four springs of 800: each at a quarter compression, extension 0.75.
    EXPECT_NEAR(car->getWheel(0).extension, 0.75f, 0.01f);
    EXPECT_EQ(car->getCollisionList().count, 0); // only the wheels touch
    EXPECT_NEAR(r.position.z, 0.125f, 0.01f);
}

TEST_F(WheeledVehicleTest, ThrottleAcceleratesAndTheBrakeStops) {
    makeGround(0.0f);
    WheeledVehicle* car = makeCar(makeCarData("Drive"), Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    tick(car, 500);
    Move go = NullMove;
    go.y = 1;
    for (int i = 0; i < 1000; i++)
        car->processTick(&go); // two seconds
    const F32 speed = car->getRigid().linearVelocity.y;
    EXPECT_GT(speed, 3.0f);
    EXPECT_LT(std::fabs(car->getRigid().linearVelocity.x), 0.05f * speed);
    EXPECT_GT(car->getWheel(0).avel, 0.0f);
    Move brake = NullMove;
    brake.trigger[2] = true;
    int ticks = 0;
    while (car->getRigid().linearVelocity.len() > 0.05f && ticks < 5000) {
        car->processTick(&brake);
        ticks++;
    }
    EXPECT_TRUE(car->isBraking());
    EXPECT_LT(ticks, 5000);
    for (int i = 0; i < 200; i++)
        car->processTick(&brake);
    for (S32 i = 0; i < car->getWheelCount(); i++)
        EXPECT_EQ(car->getWheel(i).avel, 0.0f) << i; // held still
}

// A lifted wheel has no tyre force: the brake takes brakeTorque / (mass / wheels) * dt off its spin
// each sub-step, and a spin below that step stops exactly.
TEST_F(WheeledVehicleTest, BrakeStepAndExactStop) {
    WheeledVehicle* car = makeCar(makeCarData("Lifted"), Point3F(0, 0, 100));
    ASSERT_NE(car, nullptr);
    Move brake = NullMove;
    brake.trigger[2] = true;
    car->updateMove(&brake);
    const F32 step = 400.0f / (40.0f / 4.0f) * 0.002f;
    for (const F32 spin : {1.0f, -1.0f, step * 0.5f, step, -step * 0.99f}) {
        SCOPED_TRACE(spin);
        auto& w = const_cast<WheeledVehicle::Wheel&>(car->getWheel(0));
        w.avel = spin;
        car->updateForces(0.002f);
        if (std::fabs(spin) > step) {
            EXPECT_NEAR(w.avel, spin - (spin > 0 ? step : -step), 1e-6f);
        } else if (std::fabs(spin) < step) {
            EXPECT_EQ(w.avel, 0.0f);
        }
    }
}

// With steering s, a wheel whose steering scale is 1 heads -s|s| off the body's forward axis, one
// whose scale is 0 (the rear) not at all: a car steered by s > 0 turns right, towards +x.
TEST_F(WheeledVehicleTest, SteeringTurnsOnlyTheSteeredWheels) {
    makeGround(0.0f);
    WheeledVehicleData* d = makeCarData("Steer");
    WheeledVehicle* car = makeCar(d, Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->getWheel(0).steering, 1.0f); // front hubs (y > 0)
    EXPECT_EQ(car->getWheel(2).steering, 0.0f);
    tick(car, 500);
    Move go = NullMove;
    go.y = 1;
    for (int i = 0; i < 500; i++)
        car->processTick(&go);
    Move turn = go;
    turn.yaw = 0.2f;
    for (int i = 0; i < 800; i++) {
        car->processTick(&turn);
        turn.yaw = 0;
    }
    EXPECT_NEAR(car->getSteering().x, 0.2f, 1e-6f);
    // Heading turned right, towards +x.
    MatrixF m;
    car->getRigid().getTransform(&m);
    Point3F fwd;
    m.getColumn(1, &fwd);
    EXPECT_GT(fwd.x, 0.05f);
}

// A wheel at full compression that still moves down is stopped like a contact: the body gains
// (1 + restitution) times the zero impulse per unit of falling speed as a force; one just above full
// compression gets only its spring.
TEST_F(WheeledVehicleTest, FullCompressionStillFallingGetsTheStopAndJetDoublesForwardTorque) {
    makeGround(0.0f);
    makeSpring("Stiff", "length = 0.5; force = 800; damping = 0; antiSwayForce = 0;");
    WheeledVehicleData* d = makeCarData("Bump", "engineTorque = 50; maxWheelSpeed = 1000; maxEnergy = 100;");
    auto* stiff = dynamic_cast<WheeledVehicleSpring*>(Sim::findObject("Stiff"));
    // Hub heights for extension exactly 0 and for a little above it (t1 = 0.7 / 1.7 of 0.85).
    for (const F32 z : {-0.35f, -0.245f}) {
        SCOPED_TRACE(z);
        WheeledVehicle* car = makeCar(d, Point3F(z * 100, 0, z));
        ASSERT_NE(car, nullptr);
        for (S32 i = 0; i < 4; i++)
            car->setWheelSpring(i, stiff);
        Rigid& r = car->getRigid();
        r.linearMomentum.set(0, 0, -1.0f * r.mass);
        r.updateVelocity();
        Rigid before = r;
        car->updateForces(0.002f);
        F32 expected = 0.0f; // momentum gained along z, gravity aside
        for (S32 i = 0; i < 4; i++) {
            const WheeledVehicle::Wheel& w = car->getWheel(i);
            ASSERT_TRUE(w.contact);
            expected += 800.0f * (1.0f - w.extension);
            if (w.extension == 0.0f) {
                Point3F hub;
                MatrixF m;
                before.getTransform(&m);
                m.mulP(w.data->pos, &hub);
                expected += 1.0f * (1.0f + before.restitution) *
                            before.getZeroImpulse(hub - before.worldCenterOfMass, Point3F(0, 0, 1));
            }
        }
        EXPECT_EQ(car->getWheel(0).extension == 0.0f, z < -0.3f);
        expected += -20.0f * r.mass;
        EXPECT_NEAR(r.linearMomentum.z - before.linearMomentum.z, expected * 0.002f, 1e-3f);
        car->deleteObject();
    }

    // Spin of a lifted wheel from the engine alone: doubled forward with the jet, not reversing.
    WheeledVehicle* air = makeCar(d, Point3F(50, 0, 100));
    struct Case {
        F32 throttle;
        bool jet;
        F32 factor;
    };
    F32 base = 0;
    for (const Case& c : {Case{1, false, 1}, Case{1, true, 2}, Case{-1, false, -1}, Case{-1, true, -1}}) {
        SCOPED_TRACE(testing::Message() << c.throttle << " " << c.jet);
        for (S32 i = 0; i < 4; i++)
            const_cast<WheeledVehicle::Wheel&>(air->getWheel(i)).avel = 0;
        Move m = NullMove;
        m.y = c.throttle;
        m.trigger[3] = c.jet;
        air->setEnergyLevel(100);
        air->updateMove(&m);
        ASSERT_EQ(air->isJetting(), c.jet);
        air->updateForces(0.002f);
        const F32 spun = air->getWheel(0).avel;
        if (base == 0)
            base = spun;
        EXPECT_NEAR(spun, c.factor * base, 1e-6f);
    }
}

TEST_F(WheeledVehicleTest, ScriptMethodsCheckTheirArguments) {
    WheeledVehicle* car = makeCar(makeCarData("Scripted"), Point3F(0, 0, 10), false);
    ASSERT_NE(car, nullptr);
    const std::string id = std::to_string(car->getId());
    auto eval = [&](const std::string& call) {
        return std::string(Con::evaluate(("return " + id + "." + call + ";").c_str(), false, nullptr));
    };
    EXPECT_EQ(eval("getWheelCount()"), "4");
    log().clear();
    EXPECT_EQ(eval("setWheelSteering(4, 0.5)"), "0");
    EXPECT_TRUE(logHas("setWheelSteering: wheel index out of bounds, vehicle has 4 hubs"));
    EXPECT_EQ(eval("setWheelPowered(-1, 1)"), "0");
    EXPECT_TRUE(logHas("setWheelPowered: wheel index out of bounds, vehicle has 4 hubs"));
    // A name that is no tyre is reported before the bad index.
    log().clear();
    EXPECT_EQ(eval("setWheelTire(9, Scripted)"), "0");
    EXPECT_TRUE(logHas("setWheelTire: Scripted datablock does not exist (or is not a tire)"));
    EXPECT_FALSE(logHas("wheel index"));
    EXPECT_EQ(eval("setWheelSpring(0, NoSuchSpring)"), "0");
    EXPECT_TRUE(logHas("setWheelSpring: NoSuchSpring datablock does not exist (or is not a spring)"));
    EXPECT_EQ(eval("setWheelTire(9, CarTire)"), "0");
    EXPECT_TRUE(logHas("setWheelTire: wheel index out of bounds, vehicle has 4 hubs"));
    EXPECT_EQ(eval("setWheelSteering(3, 7)"), "1");
    EXPECT_EQ(car->getWheel(3).steering, 1.0f);
    EXPECT_EQ(eval("setWheelTire(0, CarTire)"), "1");
    EXPECT_EQ(eval("setWheelSpring(0, CarSpring)"), "1");
    EXPECT_TRUE(car->getWheel(0).tire && car->getWheel(0).spring);
    // A wheel without both exerts nothing and is not probed.
    EXPECT_FALSE(car->getWheel(1).tire);
    car->extendWheels(false);
    EXPECT_FALSE(car->getWheel(1).contact);
    EXPECT_EQ(car->getWheel(1).extension, 1.0f);
}

class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    std::vector<NetObject*> objects;
};

// The ghost gets each wheel's tyre, spring, power and steering, follows the body bit for bit while
// driving, and takes the control data; a wheel block naming no tyre stops the update with an error.
TEST_F(WheeledVehicleTest, GhostFollowsAndABadWheelBlockIsRefused) {
    makeGround(0.0f);
    makePair();
    ListScope* list = new ListScope;
    ASSERT_TRUE(list->registerObject());
    Sim::getRootGroup()->addObject(list);
    server->setScopeObject(list);
    WheeledVehicle* car = makeCar(makeCarData("NetCar"), Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    car->setWheelPowered(2, false);
    car->setWheelSteering(3, -0.5f);
    list->objects.push_back(car);
    for (int i = 0; i < 6; i++)
        step();
    auto* ghost = dynamic_cast<WheeledVehicle*>(ghostOf(car));
    ASSERT_NE(ghost, nullptr);
    for (S32 i = 0; i < 4; i++) {
        EXPECT_EQ(ghost->getWheel(i).tire.getObject(), car->getWheel(i).tire.getObject());
        EXPECT_EQ(ghost->getWheel(i).spring.getObject(), car->getWheel(i).spring.getObject());
    }
    EXPECT_FALSE(ghost->getWheel(2).powered);
    EXPECT_EQ(ghost->getWheel(3).steering, -0.5f);

    Move go = NullMove;
    go.y = 1;
    go.trigger[2] = false;
    for (int i = 0; i < 30; i++) {
        car->processTick(&go);
        step();
        const Rigid& a = car->getRigid();
        const Rigid& b = ghost->getRigid();
        ASSERT_TRUE(a.position == b.position && a.orientation == b.orientation && a.linearMomentum == b.linearMomentum)
            << i;
        EXPECT_EQ(ghost->getWheel(0).avel, car->getWheel(0).avel);
    }

    U8 buffer[1024] = {};
    BitStream writer(buffer, sizeof(buffer));
    car->writePacketData(nullptr, &writer);
    BitStream reader(buffer, sizeof(buffer));
    ghost->readPacketData(nullptr, &reader);
    EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
    EXPECT_EQ(ghost->getWheel(1).Dy, car->getWheel(1).Dy);
    EXPECT_EQ(ghost->getPosition(), car->getRigid().position);

    // A wheel block whose tyre id names nothing: the tyre is gone by the time it arrives.
    WheeledVehicleTire* doomed = makeTire("Doomed", "");
    car->setWheelTire(0, doomed);
    U8 corrupt[1024] = {};
    BitStream w3(corrupt, sizeof(corrupt));
    car->packUpdate(server, WheeledVehicle::WheelMask, &w3);
    car->setWheelTire(0, dynamic_cast<WheeledVehicleTire*>(Sim::findObject("CarTire")));
    doomed->deleteObject();
    NetConnection::setLastError("%s", "");
    BitStream r3(corrupt, sizeof(corrupt));
    ghost->unpackUpdate(client, &r3);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet WheeledVehicle::unpackUpdate()");
    list->objects.clear();
}

// Writes the seeds of fuzz/seeds/game_wheeled_vehicle_fuzz from real datablocks, updates and
// packet data:
//   WHEELED_SEED_DIR=fuzz/seeds/game_wheeled_vehicle_fuzz build/tests/game_vehicle/game_vehicle_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*WriteWheeledFuzzSeeds*'
TEST_F(WheeledVehicleTest, DISABLED_WriteWheeledFuzzSeeds) {
    const char* dir = std::getenv("WHEELED_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    auto record = [](std::vector<U8>& out, U8 kind, const std::function<void(BitStream*)>& write) {
        U8 buffer[1024] = {};
        BitStream w(buffer, sizeof(buffer));
        write(&w);
        const size_t n = std::min<size_t>(255, size_t((w.getCurPos() + 7) / 8));
        out.push_back(kind);
        out.push_back(U8(n));
        out.insert(out.end(), buffer, buffer + n);
    };
    auto save = [&](const char* name, const std::vector<U8>& bytes) {
        const std::string path = std::string(dir) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    makeGround(0.0f);
    WheeledVehicleData* d = makeCarData("SeedCar");
    WheeledVehicle* car = makeCar(d, Point3F(0, 0, 0.2f));
    Move go = NullMove;
    go.y = 1;
    go.yaw = 0.1f;
    for (int i = 0; i < 50; i++)
        car->processTick(&go);
    Con::evaluate("datablock FlyingVehicleData(SeedFly) { category = \"test\"; shapeFile = \"rbox.dts\"; };"
                  "datablock HoverVehicleData(SeedHover) { category = \"test\"; shapeFile = \"rbox.dts\"; "
                  "dragForce = 1; mainThrustForce = 10; };",
                  false, nullptr);
    auto* fly = dynamic_cast<FlyingVehicleData*>(Sim::findObject("SeedFly"));
    auto* hover = dynamic_cast<HoverVehicleData*>(Sim::findObject("SeedHover"));
    ASSERT_TRUE(fly && hover);
    VehicleBlocker blocker;
    blocker.mDimensions.set(2, 3, 1);
    std::vector<U8> datablocks, updates, mixed;
    record(datablocks, 0, [&](BitStream* w) { car->getWheel(0).tire->packData(w); });
    record(datablocks, 1, [&](BitStream* w) { car->getWheel(0).spring->packData(w); });
    record(datablocks, 2, [&](BitStream* w) { d->packData(w); });
    record(datablocks, 3, [&](BitStream* w) { fly->packData(w); });
    record(datablocks, 4, [&](BitStream* w) { hover->packData(w); });
    record(updates, 5, [&](BitStream* w) {
        car->packUpdate(nullptr, U32(WheeledVehicle::WheelMask) | U32(Vehicle::PositionMask), w);
    });
    record(updates, 6, [&](BitStream* w) { car->writePacketData(nullptr, w); });
    record(updates, 7, [&](BitStream* w) { blocker.packUpdate(nullptr, 0, w); });
    save("datablocks", datablocks);
    save("updates", updates);
    mixed = datablocks;
    mixed.insert(mixed.end(), updates.begin(), updates.end());
    save("mixed", mixed);
}

// Ground that counts the rays cast at it.
class CountingGround : public Ground {
public:
    CountingGround() : Ground(0.0f) {}
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        ++casts;
        return Ground::castRay(start, end, info);
    }
    int casts = 0;
};

struct WheelProbe {
    bool contact;
    F32 extension;
    Point3F point;
    bool operator==(const WheelProbe&) const = default;
};

std::vector<WheelProbe> probes(const WheeledVehicle* car) {
    std::vector<WheelProbe> out;
    for (S32 i = 0; i < car->getWheelCount(); i++) {
        const WheeledVehicle::Wheel& w = car->getWheel(i);
        out.push_back({w.contact, w.extension, w.surfacePoint});
    }
    return out;
}

// A client frame probes each wheel from the body's transform and the tyre dust from the drawn one.
// Drawn where the body stands (a frame on a tick) the first probe serves both: one ray a wheel, and
// the wheels hold what a probe from the drawn transform finds. Drawn half a tick back while
// driving, the dust gets its own probe from there.
TEST_F(WheeledVehicleTest, ClientFrameCastsOnceAWheelWhenDrawnWhereTheBodyStands) {
    auto* ground = new CountingGround;
    ASSERT_TRUE(ground->registerObject());
    Sim::getRootGroup()->addObject(ground);
    ground->addToScene();
    WheeledVehicle* car = makeCar(makeCarData("Framed"), Point3F(0, 0, 0.5f));
    ASSERT_NE(car, nullptr);
    const int wheels = car->getWheelCount();
    ASSERT_EQ(wheels, 4);
    tick(car, 300);

    car->interpolateTick(0);
    ground->casts = 0;
    car->advanceTime(1.0f / 60);
    EXPECT_EQ(ground->casts, wheels);
    const std::vector<WheelProbe> reused = probes(car);
    car->extendWheels(true);
    EXPECT_EQ(probes(car), reused);
    for (const WheelProbe& p : reused)
        EXPECT_TRUE(p.contact);

    Move go = NullMove;
    go.y = 1;
    for (int i = 0; i < 200; i++)
        car->processTick(&go);
    ASSERT_GT(car->getVelocity().len(), 1.0f);
    car->interpolateTick(0.5f);
    ground->casts = 0;
    car->advanceTime(1.0f / 60);
    EXPECT_EQ(ground->casts, 2 * wheels);
    const std::vector<WheelProbe> drawn = probes(car);
    car->extendWheels(true);
    EXPECT_EQ(probes(car), drawn);
    car->extendWheels(false);
    EXPECT_NE(probes(car), drawn); // half a tick apart at speed
}

// Only a client draws tyres: the server's wheels hold no instance. A ghost makes one per tyre and
// keeps it through wheel updates that leave the tyre as it was; a new tyre gets a new instance.
TEST_F(WheeledVehicleTest, DecidedDeviationTyreInstancesLiveOnClientsAndAreKeptWhileTheTyreIs) {
    makeGround(0.0f);
    makePair();
    ListScope* list = new ListScope;
    ASSERT_TRUE(list->registerObject());
    Sim::getRootGroup()->addObject(list);
    server->setScopeObject(list);
    WheeledVehicle* car = makeCar(makeCarData("Tyred"), Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    for (S32 i = 0; i < car->getWheelCount(); i++)
        EXPECT_EQ(car->getWheel(i).shapeInstance, nullptr) << i;
    list->objects.push_back(car);
    for (int i = 0; i < 6; i++)
        step();
    auto* ghost = dynamic_cast<WheeledVehicle*>(ghostOf(car));
    ASSERT_NE(ghost, nullptr);
    // Each instance marked, to tell it from a fresh one.
    for (S32 i = 0; i < 4; i++) {
        TSShapeInstance* si = ghost->getWheel(i).shapeInstance;
        ASSERT_NE(si, nullptr) << i;
        si->setAlphaAlways(0.5f);
    }

    car->setWheelSteering(3, 0.25f);
    car->setWheelPowered(1, false);
    for (int i = 0; i < 6; i++)
        step();
    ASSERT_EQ(ghost->getWheel(3).steering, 0.25f);
    ASSERT_FALSE(ghost->getWheel(1).powered);
    for (S32 i = 0; i < 4; i++)
        EXPECT_EQ(ghost->getWheel(i).shapeInstance->getAlphaAlwaysValue(), 0.5f) << i;

    WheeledVehicleTire* other = makeTire("OtherTire", "radius = 0.4;");
    ASSERT_NE(other, nullptr);
    car->setWheelTire(0, other);
    for (int i = 0; i < 6; i++)
        step();
    ASSERT_EQ(ghost->getWheel(0).tire.getObject(), other);
    ASSERT_NE(ghost->getWheel(0).shapeInstance, nullptr);
    EXPECT_EQ(ghost->getWheel(0).shapeInstance->getAlphaAlwaysValue(), 1.0f);
    EXPECT_EQ(ghost->getWheel(0).shapeInstance->getShape(), other->shape.getObject());
    for (S32 i = 1; i < 4; i++)
        EXPECT_EQ(ghost->getWheel(i).shapeInstance->getAlphaAlwaysValue(), 0.5f) << i;
    list->objects.clear();
}

// A client's car whose sound handles can be read.
class SoundCar : public RenderCar {
public:
    U32 squeal() const { return mSquealSound; }
    U32 jet() const { return mJetSound; }
    U32 engine() const { return mEngineSound; }
    void setSlip(F32 slip) {
        for (Wheel& w : mWheel)
            w.slip = slip;
    }
};

class WheeledSoundTest : public WheeledTest {
protected:
    void SetUp() override {
        WheeledTest::SetUp();
        audioStartup();
        ASSERT_TRUE(Audio::OpenALInit());
        static bool wavs = [] {
            ResourceManager->registerExtension(".wav", AudioBuffer::construct);
            return true;
        }();
        (void)wavs;
        // wloop.wav is a copy of tests/data/app/soundDisc/snd/tone.wav.
        Con::evaluate("datablock AudioDescription(WLoop) { isLooping = true; volume = 1; };"
                      "datablock AudioProfile(WSqueal) { filename = \"wloop.wav\"; description = WLoop; };"
                      "datablock AudioProfile(WJet) { filename = \"wloop.wav\"; description = WLoop; };"
                      "datablock AudioProfile(WEngine) { filename = \"wloop.wav\"; description = WLoop; };",
                      false, nullptr);
    }
    void TearDown() override {
        WheeledTest::TearDown();
        audioShutdown();
    }
};

// On a client the engine idles from the datablock on; the squeal plays at the mean slip of the
// wheels from 0.05 up and stops below it; the jet loops while jetting. A new datablock and the
// removal stop all three.
TEST_F(WheeledSoundTest, SquealJetAndEngineFollowTheDrivingAndStopWithTheCar) {
    const char* sounds = "squealSound = WSqueal; jetSound = WJet; engineSound = WEngine; maxEnergy = 100;";
    WheeledVehicleData* data = makeCarData("Loud", sounds);
    WheeledVehicleData* other = makeCarData("Louder", sounds);
    ASSERT_TRUE(data && other);
    SoundCar* car = makeCar<SoundCar>(data, Point3F(0, 0, 10));
    ASSERT_NE(car, nullptr);
    car->setEnergyLevel(100);
    const U32 engine = car->engine();
    ASSERT_NE(engine, 0u);
    EXPECT_TRUE(alxIsPlaying(engine));

    car->setSlip(0.5f);
    car->advanceTime(0.016f);
    const U32 squeal = car->squeal();
    ASSERT_NE(squeal, 0u);
    F32 gain = 0.0f;
    alxGetSourcef(squeal, AL_GAIN_LINEAR, &gain);
    EXPECT_NEAR(gain, 0.5f, 1e-5f);
    car->setSlip(0.3f);
    car->advanceTime(0.016f);
    EXPECT_EQ(car->squeal(), squeal); // the same loop, quieter
    alxGetSourcef(squeal, AL_GAIN_LINEAR, &gain);
    EXPECT_NEAR(gain, 0.3f, 1e-5f);
    car->setSlip(0.04f);
    car->advanceTime(0.016f);
    EXPECT_EQ(car->squeal(), 0u);
    EXPECT_FALSE(alxIsPlaying(squeal));

    Move jet = NullMove;
    jet.trigger[3] = true;
    car->updateMove(&jet);
    ASSERT_TRUE(car->isJetting());
    car->advanceTime(0.016f);
    const U32 jetSound = car->jet();
    ASSERT_NE(jetSound, 0u);
    EXPECT_TRUE(alxIsPlaying(jetSound));
    car->updateMove(&NullMove);
    car->advanceTime(0.016f);
    EXPECT_EQ(car->jet(), 0u);
    EXPECT_FALSE(alxIsPlaying(jetSound));

    // A new datablock: everything stops and the engine starts afresh.
    car->updateMove(&jet);
    car->setSlip(1.0f);
    car->advanceTime(0.016f);
    const U32 before[3] = {car->squeal(), car->jet(), car->engine()};
    for (U32 h : before)
        ASSERT_NE(h, 0u);
    ASSERT_TRUE(car->setDataBlock(other));
    EXPECT_EQ(car->squeal(), 0u);
    EXPECT_EQ(car->jet(), 0u);
    EXPECT_NE(car->engine(), 0u);
    for (U32 h : before)
        EXPECT_FALSE(alxIsPlaying(h)) << h;

    // The new datablock took the tyres and springs: given back, it squeals again. Removed, it
    // falls silent.
    for (S32 i = 0; i < car->getWheelCount(); i++) {
        car->setWheelTire(i, dynamic_cast<WheeledVehicleTire*>(Sim::findObject("CarTire")));
        car->setWheelSpring(i, dynamic_cast<WheeledVehicleSpring*>(Sim::findObject("CarSpring")));
    }
    car->setEnergyLevel(100);
    car->updateMove(&jet);
    car->setSlip(1.0f);
    car->advanceTime(0.016f);
    const U32 playing[3] = {car->squeal(), car->jet(), car->engine()};
    for (U32 h : playing)
        ASSERT_TRUE(alxIsPlaying(h)) << h;
    car->deleteObject();
    for (U32 h : playing)
        EXPECT_FALSE(alxIsPlaying(h)) << h;
}

} // namespace
