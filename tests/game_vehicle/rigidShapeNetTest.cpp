// Rigid shapes over a local connection pair: ghost updates and packet data bit for bit, the warp
// a ghost takes towards each update, the end of prediction, and the third-person camera.
#include "rigidShapeTestSupport.h"

#include "core/bitStream.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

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

// A vertical wall at y, as the camera ray meets it.
class Wall : public SceneObject {
public:
    explicit Wall(F32 y) : mY(y) {
        mTypeMask = StaticObjectType;
        mObjBox = Box3F(Point3F(-50, -50, -50), Point3F(50, 50, 50));
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if ((start.y - mY) * (end.y - mY) > 0 || start.y == end.y)
            return false;
        info->t = (start.y - mY) / (start.y - end.y);
        info->normal.set(0, 1, 0);
        info->object = this;
        return true;
    }
    F32 mY;
};

bool sameBits(const Rigid& a, const Rigid& b) {
    return a.position == b.position && a.orientation == b.orientation && a.linearMomentum == b.linearMomentum &&
           a.angularMomentum == b.angularMomentum && a.atRest == b.atRest;
}

class RigidShapeNetTest : public RigidShapeTest {
protected:
    void SetUp() override {
        RigidShapeTest::SetUp();
        makePair();
        list = new ListScope;
        ASSERT_TRUE(list->registerObject());
        Sim::getRootGroup()->addObject(list);
        server->setScopeObject(list);
        data = makeRigidData("Crate", "dragForce = 0.01; cameraMinDist = 0; cameraMaxDist = 5;");
        ASSERT_NE(data, nullptr);
    }
    // A server shape and its ghost on the client.
    RigidShape* add(const Point3F& at, RigidShape** ghost) {
        RigidShape* s = makeRigid(data, at);
        list->objects.push_back(s);
        for (int i = 0; i < 6; i++)
            step();
        *ghost = dynamic_cast<RigidShape*>(ghostOf(s));
        return s;
    }
    // The shape's update of that mask straight into the ghost.
    void send(RigidShape* s, RigidShape* ghost, U32 mask) {
        U8 buffer[1024] = {};
        BitStream writer(buffer, sizeof(buffer));
        s->packUpdate(server, mask, &writer);
        BitStream reader(buffer, sizeof(buffer));
        ghost->unpackUpdate(client, &reader);
        EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
    }
    // Sets the server body's state: position, velocity, at rest or not.
    static void place(RigidShape* s, const Point3F& p, const Point3F& v) {
        Rigid& r = s->getRigid();
        r.position = p;
        r.linearMomentum = v * r.mass;
        r.atRest = false;
        r.updateVelocity();
        r.updateCenterOfMass();
    }

    ListScope* list = nullptr;
    RigidShapeData* data = nullptr;
};

TEST_F(RigidShapeNetTest, GhostUpdatesCarryTheBodyBitForBit) {
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(1, 2, 50), &ghost);
    ASSERT_NE(ghost, nullptr);
    // The first update places the ghost exactly, without a warp.
    EXPECT_TRUE(sameBits(s->getRigid(), ghost->getRigid()));
    EXPECT_EQ(ghost->getDelta().warpTicks, 0);
    EXPECT_EQ(ghost->getPosition(), s->getPosition());

    s->applyImpulse(s->getRigid().worldCenterOfMass + Point3F(0.3f, 0, 0.2f), Point3F(1.5f, -2, 3));
    for (int i = 0; i < 40; i++) {
        s->processTick(nullptr);
        step();
        ASSERT_TRUE(sameBits(s->getRigid(), ghost->getRigid())) << "tick " << i;
    }
}

TEST_F(RigidShapeNetTest, PacketDataRoundTripsBitForBit) {
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(0, 0, 20), &ghost);
    ASSERT_NE(ghost, nullptr);
    s->applyImpulse(s->getRigid().worldCenterOfMass + Point3F(0.1f, 0.2f, 0.3f), Point3F(0.7f, 1.1f, -2.3f));
    s->freezeSim(true);
    s->processTick(nullptr);
    U8 buffer[512] = {};
    BitStream writer(buffer, sizeof(buffer));
    s->writePacketData(nullptr, &writer);
    BitStream reader(buffer, sizeof(buffer));
    ghost->readPacketData(nullptr, &reader);
    EXPECT_EQ(reader.getCurPos(), writer.getCurPos());
    EXPECT_TRUE(sameBits(s->getRigid(), ghost->getRigid()));
    EXPECT_TRUE(ghost->isFrozen());
    EXPECT_EQ(ghost->getRigid().linearVelocity, s->getRigid().linearVelocity);
    EXPECT_EQ(ghost->getRigid().angularVelocity, s->getRigid().angularVelocity);

    // Bad numbers from the wire leave the body as it was.
    const Rigid before = ghost->getRigid();
    U8 bad[512] = {};
    BitStream badWriter(bad, sizeof(bad));
    Rigid& r = s->getRigid();
    const F32 keep = r.linearMomentum.y;
    r.linearMomentum.y = std::nanf("");
    s->writePacketData(nullptr, &badWriter);
    r.linearMomentum.y = keep;
    BitStream badReader(bad, sizeof(bad));
    ghost->readPacketData(nullptr, &badReader);
    EXPECT_TRUE(sameBits(before, ghost->getRigid()));
}

// The warp length: more than 3 ticks of travel away (or any correction with no travel) takes
// 3 plus the fraction shown; a correction within the fraction's share takes none.
TEST_F(RigidShapeNetTest, WarpTable) {
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(0, 0, 20), &ghost);
    ASSERT_NE(ghost, nullptr);
    struct Case {
        const char* name;
        F32 fraction;
        Point3F move; // server body moved by this from where the ghost shows it
        Point3F velocity;
        S32 warpTicks;
    };
    const Case cases[] = {
        {"at rest, fraction 1", 1.0f, Point3F(1, 0, 0), Point3F(0, 0, 0), 4},
        {"at rest, fraction 0.5", 0.5f, Point3F(1, 0, 0), Point3F(0, 0, 0), 3},
        {"far at speed", 0.5f, Point3F(10, 0, 0), Point3F(10, 0, 0), 3},
        {"small at speed", 0.5f, Point3F(0.005f, 0, 0), Point3F(10, 0, 0), 0},
        {"two ticks at speed", 0.5f, Point3F(0.04f, 0, 0), Point3F(10, 0, 0), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a ghost shown exactly at its body with the same velocity.
        place(s, ghost->getRigid().position, c.velocity);
        send(s, ghost, 0xFFFFFFFF);
        ghost->interpolateTick(c.fraction);
        const RigidShape::StateDelta& d = ghost->getDelta();
        const Point3F shown = d.pos + d.posVec * d.dt;
        place(s, shown + c.move, c.velocity);
        send(s, ghost, RigidShape::PositionMask);
        EXPECT_EQ(ghost->getDelta().warpTicks, c.warpTicks);
        EXPECT_EQ(ghost->getPredictionTicks(), RigidShape::MaxPredictionTicks);
        // The shown state does not jump at the current fraction.
        const Point3F now = d.pos + d.posVec * d.dt;
        EXPECT_NEAR((now - shown).len(), 0.0f, 1e-4f);
        if (c.warpTicks) {
            // Each warp tick steps by the offset that covers the rest of the way in warpTicks ticks,
            // turning between the shown and the received orientation.
            const Point3F whole = d.warpOffset * F32(c.warpTicks);
            EXPECT_NEAR((whole - (s->getRigid().position - d.pos)).len(), 0.0f, 1e-4f);
            EXPECT_EQ(d.warpRot[1], s->getRigid().orientation);
            const Point3F before = ghost->getPosition();
            ghost->processTick(nullptr);
            EXPECT_EQ(d.warpCount, 1);
            EXPECT_EQ(ghost->getPosition(), before + d.warpOffset);
            EXPECT_EQ(d.posVec, -d.warpOffset);
            for (int i = 1; i < c.warpTicks; i++)
                ghost->processTick(nullptr);
            EXPECT_EQ(d.warpCount, c.warpTicks);
        }
    }
}

TEST_F(RigidShapeNetTest, PredictionEndsThirtyTicksAfterTheLastUpdate) {
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(0, 0, 200), &ghost);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getPredictionTicks(), RigidShape::MaxPredictionTicks);
    for (int i = 0; i < RigidShape::MaxPredictionTicks; i++) {
        const F32 z = ghost->getRigid().position.z;
        ghost->processTick(nullptr);
        ASSERT_LE(ghost->getRigid().position.z, z) << i;
    }
    const Rigid after = ghost->getRigid();
    EXPECT_LT(after.linearVelocity.z, 0.0f);
    ghost->processTick(nullptr);
    ghost->processTick(nullptr);
    EXPECT_TRUE(sameBits(after, ghost->getRigid()));
    (void)s;
}

// The camera aims at the camera node (1 above the origin) and pulls back 5 along −y: a wall
// halfway stops it 0.1 of the ray in front of the wall; one at the aim point puts it at the eye.
TEST_F(RigidShapeNetTest, CameraRayStopsBeforeAWall) {
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(0, 0, 20), &ghost);
    ASSERT_NE(ghost, nullptr);
    struct Case {
        const char* name;
        F32 wallY;
        Point3F camera;
    };
    const Case cases[] = {
        {"open", 1000, Point3F(0, -5, 21)},
        {"halfway", -2.5f, Point3F(0, -2, 21)},
        {"at the aim point", 0, Point3F(0, 0, 20.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wall* wall = nullptr;
        if (c.wallY != 1000) {
            wall = new Wall(c.wallY);
            ASSERT_TRUE(wall->registerObject());
            wall->addToScene();
        }
        F32 pos = 1;
        MatrixF mat;
        s->getCameraTransform(&pos, &mat);
        const Point3F p = mat.getPosition();
        EXPECT_NEAR(p.x, c.camera.x, 1e-4f);
        EXPECT_NEAR(p.y, c.camera.y, 1e-4f);
        EXPECT_NEAR(p.z, c.camera.z, 1e-4f);
        if (wall) {
            wall->removeFromScene();
            wall->deleteObject();
        }
    }
}

TEST_F(RigidShapeNetTest, CameraWithoutRollStaysLevelAsTheShapeRolls) {
    RigidShapeData* level = makeRigidData("Level", "dragForce = 0.01; cameraRoll = false; cameraMaxDist = 5;");
    ASSERT_NE(level, nullptr);
    RigidShape* s = makeRigid(level, Point3F(0, 0, 20));
    MatrixF rolled(Point3F(0, 0.5f, 0));
    rolled.setPosition(Point3F(0, 0, 20));
    s->setTransform(rolled);
    s->setRenderTransform(rolled);
    F32 pos = 1;
    MatrixF mat;
    s->getCameraTransform(&pos, &mat);
    EXPECT_NEAR(mat.getColumn3F(0).z, 0.0f, 1e-6f);
    RigidShape* r = makeRigid(data, Point3F(0, 0, 20));
    r->setTransform(rolled);
    r->setRenderTransform(rolled);
    r->getCameraTransform(&pos, &mat);
    EXPECT_GT(std::fabs(mat.getColumn3F(0).z), 0.1f);
}

} // namespace

namespace {

// Writes the fuzz target's seeds (fuzz/seeds/game_rigid_shape_fuzz) from real updates, packet data
// and datablocks:
//   RIGID_SEED_DIR=fuzz/seeds/game_rigid_shape_fuzz build/tests/game_vehicle/game_vehicle_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds*'
TEST_F(RigidShapeNetTest, DISABLED_WriteFuzzSeeds) {
    const char* dir = std::getenv("RIGID_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    RigidShape* ghost = nullptr;
    RigidShape* s = add(Point3F(0, 0, 20), &ghost);
    s->applyImpulse(s->getRigid().worldCenterOfMass + Point3F(0.2f, 0, 0), Point3F(1, 2, 3));
    s->processTick(nullptr);
    s->freezeSim(true);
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
    std::vector<U8> update, packet, datablock;
    record(update, 0, [&](BitStream* w) { s->packUpdate(server, 0xFFFFFFFF, w); });
    record(update, 0,
           [&](BitStream* w) { s->packUpdate(server, RigidShape::PositionMask | RigidShape::FreezeMask, w); });
    record(packet, 1, [&](BitStream* w) { s->writePacketData(nullptr, w); });
    record(datablock, 2, [&](BitStream* w) { data->packData(w); });
    Con::evaluate("datablock VehicleData(SeedCar) { category = \"test\"; shapeFile = \"rbox.dts\"; };", false, nullptr);
    VehicleData* car = dynamic_cast<VehicleData*>(Sim::findObject("SeedCar"));
    ASSERT_NE(car, nullptr);
    FallingVehicle* v = new FallingVehicle;
    v->setDataBlock(car);
    ASSERT_TRUE(v->registerObject());
    Move m = NullMove;
    m.yaw = 0.2f;
    v->processTick(&m);
    std::vector<U8> vehicle;
    record(vehicle, 3, [&](BitStream* w) { v->packUpdate(server, 0xFFFFFFFF, w); });
    record(vehicle, 4, [&](BitStream* w) { v->writePacketData(nullptr, w); });
    record(vehicle, 5, [&](BitStream* w) { car->packData(w); });
    save("vehicle", vehicle);
    v->deleteObject();
    save("updates", update);
    save("packet_data", packet);
    save("datablock", datablock);
    std::vector<U8> all = update;
    all.insert(all.end(), packet.begin(), packet.end());
    all.insert(all.end(), datablock.begin(), datablock.end());
    save("mixed", all);
}

} // namespace
