// The vehicle blocker and the wheeled vehicle's second class pair: the blocker's box and hull, its
// update, a generated car driven into one; the variant moving and packing as the wheeled vehicle.
#include "wheeledVehicleTestSupport.h"

#include "collision/boxConvex.h"
#include "core/bitStream.h"
#include "game/vehicles/klodVehicle.h"
#include "game/vehicles/vehicleBlocker.h"
#include "net/netConnection.h"

#include <cmath>
#include <vector>

using namespace rigidtest;

namespace {

class VehicleBlockerTest : public WheeledTest {
protected:
    VehicleBlocker* makeBlocker(const Point3F& at, const Point3F& dims) {
        VehicleBlocker* b = new VehicleBlocker;
        b->mDimensions = dims;
        MatrixF mat(true);
        mat.setPosition(at);
        b->setTransform(mat);
        if (!b->registerObject()) {
            delete b;
            return nullptr;
        }
        Sim::getRootGroup()->addObject(b);
        return b;
    }
};

S32 hullsOf(Convex& convex, SceneObject* owner, BoxConvex** hull = nullptr) {
    S32 n = 0;
    CollisionWorkingList& wl = convex.getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getObject() == owner) {
            n++;
            if (hull)
                *hull = static_cast<BoxConvex*>(itr->convex);
        }
    return n;
}

TEST_F(VehicleBlockerTest, BoxHullAndTypeFromDimensions) {
    VehicleBlocker* b = makeBlocker(Point3F(10, 0, 0), Point3F(2, 3, 1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getTypeMask(), U32(VehicleBlockerObjectType));
    EXPECT_EQ(b->getObjBox().min, Point3F(-2, -3, 0));
    EXPECT_EQ(b->getObjBox().max, Point3F(2, 3, 1));
    EXPECT_EQ(b->getWorldBox().min, Point3F(8, -3, 0));
    Convex query;
    // A box that only touches the blocker's face counts; asking twice adds the hull once.
    const Box3F touching(Point3F(0, 0, 0), Point3F(8, 1, 1));
    b->buildConvex(touching, &query);
    b->buildConvex(touching, &query);
    BoxConvex* hull = nullptr;
    EXPECT_EQ(hullsOf(query, b, &hull), 1);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->center, Point3F(0, 0, 0.5f));
    EXPECT_EQ(hull->size, Point3F(2, 3, 0.5f));
    Convex apart;
    b->buildConvex(Box3F(Point3F(0, 0, 0), Point3F(7.9f, 1, 1)), &apart);
    EXPECT_EQ(hullsOf(apart, b), 0);
    // Every vehicle and rigid shape collides with it.
    EXPECT_TRUE(WheeledVehicle::sClientCollisionMask & VehicleBlockerObjectType);
    EXPECT_TRUE(RigidShape::sCollisionMask & VehicleBlockerObjectType);
    query.nukeList();
    b->deleteObject();
}

TEST_F(VehicleBlockerTest, UpdateCarriesTransformScaleAndDimensions) {
    VehicleBlocker* b = makeBlocker(Point3F(1, 2, 3), Point3F(4, 5, 6));
    ASSERT_NE(b, nullptr);
    U8 buffer[512] = {};
    BitStream writer(buffer, sizeof(buffer));
    b->packUpdate(nullptr, 0, &writer);
    VehicleBlocker copy;
    BitStream reader(buffer, sizeof(buffer));
    copy.unpackUpdate(nullptr, &reader);
    EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
    EXPECT_EQ(copy.mDimensions, Point3F(4, 5, 6));
    EXPECT_EQ(copy.getObjBox().max, Point3F(4, 5, 6));
    EXPECT_EQ(copy.getPosition(), Point3F(1, 2, 3));
    // A transform of NaNs is refused with the connection's error and changes nothing.
    U8 bad[512] = {};
    BitStream w2(bad, sizeof(bad));
    w2.writeInt(0, 0);
    for (int i = 0; i < 16; i++)
        w2.write(std::nanf(""));
    for (int i = 0; i < 6; i++)
        w2.write(1.0f);
    NetConnection::setLastError("%s", "");
    BitStream r2(bad, sizeof(bad));
    copy.unpackUpdate(nullptr, &r2);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet VehicleBlocker::unpackUpdate()");
    EXPECT_EQ(copy.getPosition(), Point3F(1, 2, 3));
    b->deleteObject();
}

// A car under full throttle meets a blocker across the road and stays in front of it.
TEST_F(VehicleBlockerTest, BlockerStopsACar) {
    makeGround(0.0f);
    VehicleBlocker* b = makeBlocker(Point3F(0, 12, 0), Point3F(10, 1, 3));
    ASSERT_NE(b, nullptr);
    WheeledVehicle* car = makeCar(makeCarData("Blocked"), Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    tick(car, 300);
    Move go = NullMove;
    go.y = 1;
    F32 fastest = 0;
    int hit = -1;
    for (int i = 0; i < 3000 && (hit < 0 || i < hit + 1000); i++) {
        car->processTick(&go);
        fastest = std::max(fastest, car->getRigid().linearVelocity.y);
        if (hit < 0 && car->getCollisionList().count > 0)
            hit = i;
    }
    EXPECT_GT(fastest, 3.0f); // it got going
    ASSERT_GE(hit, 0);
    // Two seconds of full throttle later the body's front (1.5 ahead of its origin) is still at
    // the blocker's face at y = 11, within the collision tolerance.
    const F32 front = car->getRigid().position.y + 1.5f;
    EXPECT_LT(front, 11.05f);
    EXPECT_GT(front, 10.8f);
    EXPECT_LT(std::fabs(car->getRigid().linearVelocity.y), 0.5f);
}

// Held against a wall at full throttle, the car's tyres push on for ten seconds: no corner of its
// body goes more than a few millimetres past the wall's face. It used to walk in a little every
// tick until it was through.
TEST_F(VehicleBlockerTest, CarHeldAgainstAWallAtFullThrottleDoesNotEnterIt) {
    makeGround(0.0f);
    ASSERT_NE(makeBlocker(Point3F(0, 12, 0), Point3F(10, 1, 3)), nullptr); // its face at y = 11
    // The farthest reach along y of the body's box (tests/data/game/wcar.json).
    auto front = [](Vehicle* car) {
        MatrixF m;
        car->getRigid().getTransform(&m);
        F32 most = -1e9f;
        for (int k = 0; k < 8; k++) {
            Point3F p((k & 1) ? 0.7f : -0.7f, (k & 2) ? 1.5f : -1.5f, (k & 4) ? 1.1f : 0.5f);
            m.mulP(p);
            most = std::max(most, p.y);
        }
        return most;
    };
    for (const char* restitution : {"0.3", "0"}) {
        const std::string name = std::string("Wall") + (restitution[1] ? "Soft" : "Dead");
        WheeledVehicle* car = makeCar(makeCarData(name.c_str(), std::string("bodyRestitution = ") + restitution + ";"),
                                      Point3F(0, 7, 0.2f));
        ASSERT_NE(car, nullptr);
        tick(car, 300);
        Move go = NullMove;
        go.y = 1;
        int i = 0;
        for (; i < 3000 && car->getCollisionList().count == 0; i++)
            car->processTick(&go);
        ASSERT_LT(i, 3000) << restitution;
        F32 deepest = 0;
        for (i = 0; i < 5000; i++) {
            car->processTick(&go);
            deepest = std::max(deepest, front(car));
        }
        EXPECT_LT(deepest, 11.005f) << restitution;
        EXPECT_GT(deepest, 10.9f) << restitution;
        car->deleteObject();
    }
}

TEST_F(VehicleBlockerTest, VariantMovesAndPacksAsTheWheeledVehicle) {
    makeGround(0.0f);
    WheeledVehicleData* wd = makeCarData("PlainCar");
    WheeledVehicleData* kd = makeCarData("KlodCar", "", "wcar.dts", "KLODVehicleData");
    ASSERT_TRUE(wd && kd);
    ASSERT_NE(dynamic_cast<KLODVehicleData*>(kd), nullptr);
    // Each drives the same moves alone from the same place: the same states bit for bit.
    struct State {
        Point3F position;
        QuatF orientation;
        Point3F momentum;
        bool operator==(const State& o) const {
            return position == o.position && orientation == o.orientation && momentum == o.momentum;
        }
    };
    auto drive = [&](WheeledVehicle* v) {
        std::vector<State> states;
        Move go = NullMove;
        go.y = 1;
        go.yaw = 0.01f;
        for (int i = 0; i < 400; i++) {
            v->processTick(&go);
            go.yaw = 0;
            const Rigid& r = v->getRigid();
            states.push_back({r.position, r.orientation, r.linearMomentum});
        }
        return states;
    };
    WheeledVehicle* w = makeCar(wd, Point3F(0, 0, 0.2f));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getCollisionMask(), 0x0103600cu);
    const std::vector<State> plain = drive(w);
    const MatrixF end = w->getTransform();
    w->deleteObject();
    KLODVehicle* k = makeCar<KLODVehicle>(kd, Point3F(0, 0, 0.2f));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getCollisionMask(), 0x0103608cu);
    EXPECT_TRUE(drive(k) == plain);
    // Ghost updates and control data of two fresh ones at the same place, byte for byte, past the
    // datablock reference (two datablocks cannot share an id).
    k->deleteObject();
    w = makeCar(wd, Point3F(0, 0, 0.2f));
    k = makeCar<KLODVehicle>(kd, Point3F(0, 0, 0.2f));
    w->setTransform(end);
    k->setTransform(end);
    for (const U32 mask : {U32(WheeledVehicle::WheelMask), U32(Vehicle::PositionMask),
                           U32(WheeledVehicle::WheelMask) | U32(Vehicle::PositionMask) | U32(Vehicle::EnergyMask)}) {
        std::vector<U8> bytes[2];
        WheeledVehicle* both[2] = {w, k};
        for (int j = 0; j < 2; j++) {
            U8 buffer[2048] = {};
            BitStream s(buffer, sizeof(buffer));
            both[j]->packUpdate(nullptr, mask, &s);
            const U32 n = (U32(s.getCurPos()) + 7) / 8;
            bytes[j].assign(buffer, buffer + n);
        }
        EXPECT_EQ(bytes[0], bytes[1]) << std::hex << mask;
    }
    std::vector<U8> data[2];
    WheeledVehicle* both[2] = {w, k};
    for (int j = 0; j < 2; j++) {
        U8 buffer[2048] = {};
        BitStream s(buffer, sizeof(buffer));
        both[j]->writePacketData(nullptr, &s);
        data[j].assign(buffer, buffer + (U32(s.getCurPos()) + 7) / 8);
    }
    EXPECT_EQ(data[0], data[1]);
    // The wheeled vehicle's script methods apply to the variant.
    EXPECT_STREQ(Con::evaluate(("return " + std::to_string(k->getId()) + ".getWheelCount();").c_str(), false, nullptr),
                 "4");
}

} // namespace
