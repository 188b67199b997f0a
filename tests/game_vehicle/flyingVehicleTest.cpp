// Flying and hover vehicles: datablocks over the wire, the flyer's lift, ceiling and thrust
// direction, the hover's clamps, stabilisers and floating, and both with default datablocks.
#include "rigidShapeTestSupport.h"

#include "core/bitStream.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "sim/sim.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace rigidtest;
using shapetest::log;
using shapetest::logHas;

namespace {

class FlyingVehicleTest : public RigidShapeTest {
protected:
    template <class D> D* makeData(const char* kind, const char* name, const std::string& fields) {
        Con::evaluate((std::string("datablock ") + kind + "(" + name +
                       ") { category = \"test\"; shapeFile = \"rbox.dts\"; mass = 10; drag = 0; " + fields + "};")
                          .c_str(),
                      false, nullptr);
        return dynamic_cast<D*>(Sim::findObject(name));
    }
    template <class V> V* make(VehicleData* data, const Point3F& at) {
        if (!data)
            return nullptr;
        V* v = new V;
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
};

template <class T> std::vector<U8> packed(T* data, std::unique_ptr<T>* copy = nullptr) {
    U8 buffer[4096] = {};
    BitStream writer(buffer, sizeof(buffer));
    data->packData(&writer);
    const U32 end = U32(writer.getCurPos());
    if (copy) {
        BitStream reader(buffer, sizeof(buffer));
        copy->reset(new T);
        (*copy)->unpackData(&reader);
        EXPECT_EQ(U32(reader.getCurPos()), end);
    }
    return std::vector<U8>(buffer, buffer + (end + 7) / 8);
}

TEST_F(FlyingVehicleTest, DatablocksRoundTripByteForByte) {
    auto* f = makeData<FlyingVehicleData>("FlyingVehicleData", "Fly",
                                          "maneuveringForce = 300; minDrag = 3; "
                                          "hoverHeight = 4; vertThrustMultiple = 2;");
    auto* h = makeData<HoverVehicleData>("HoverVehicleData", "Hov",
                                         "mainThrustForce = 50; dragForce = 2; "
                                         "dustTrailOffset = \"1 2 3\"; brakingForce = 7;");
    ASSERT_TRUE(f && h);
    EXPECT_EQ(f->maxSteeringAngle, 3.1415927f);
    EXPECT_EQ(f->maxSpeed, 100.0f);
    std::unique_ptr<FlyingVehicleData> f2;
    std::unique_ptr<HoverVehicleData> h2;
    const std::vector<U8> a = packed(f, &f2), b = packed(h, &h2);
    EXPECT_EQ(packed(f2.get()), a);
    EXPECT_EQ(packed(h2.get()), b);
    EXPECT_EQ(f2->hoverHeight, 4.0f);
    EXPECT_EQ(h2->dustTrailOffset, Point3F(1, 2, 3));
    EXPECT_EQ(h2->brakingForce, 7.0f);
}

// Exactly at the hover height the lift carries the weight; with nothing below the probe it carries
// nine tenths of it; below the height the jet force adds in proportion.
TEST_F(FlyingVehicleTest, LiftEqualsWeightAtTheHoverHeight) {
    makeGround(0.0f);
    auto* d = makeData<FlyingVehicleData>("FlyingVehicleData", "Lift", "hoverHeight = 4; jetForce = 100;");
    ASSERT_NE(d, nullptr);
    struct Case {
        F32 z;
        F32 height;
        F32 forceZ;
    };
    const F32 w = 20.0f * 10.0f;
    for (const Case& c : {Case{4, 0, 0}, Case{200, 1, -0.1f * w}, Case{2, -0.2f, 0.2f * 100}}) {
        SCOPED_TRACE(c.z);
        FlyingVehicle* v = make<FlyingVehicle>(d, Point3F(c.z * 10, 0, c.z));
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->getHeight(), c.height, 1e-5f);
        v->updateForces(0.002f);
        EXPECT_NEAR(v->getRigid().force.z, c.forceZ, 1e-3f);
        v->deleteObject();
    }
}

// The factor is 1 below the ceiling and falls to 0 at twice the ceiling plus the range (as the
// flyer computes it); a range of 0 cuts all thrust above the ceiling; below 1 the jet goes off.
TEST_F(FlyingVehicleTest, CeilingFactorTableAndThrustDirection) {
    auto* d = makeData<FlyingVehicleData>("FlyingVehicleData", "Ceil", "maxEnergy = 100; minJetEnergy = 0;");
    FlyingVehicle* v = make<FlyingVehicle>(d, Point3F(0, 0, 0));
    ASSERT_NE(v, nullptr);
    struct Case {
        F32 ceiling, range, z, factor;
    };
    for (const Case& c : {Case{100, 50, 90, 1}, Case{100, 50, 150, 1 - 50.0f / 150}, Case{100, 50, 250, 0},
                          Case{100, 50, 400, 0}, Case{100, 0, 100.5f, 0}, Case{100, 0, 100, 1}}) {
        SCOPED_TRACE(testing::Message() << c.range << " " << c.z);
        Con::evaluate(("if (isObject(MissionArea)) MissionArea.delete(); new MissionArea(MissionArea) { "
                       "flightCeiling = " +
                       std::to_string(c.ceiling) + "; flightCeilingRange = " + std::to_string(c.range) + "; };")
                          .c_str(),
                      false, nullptr);
        v->getRigid().position.set(0, 0, c.z);
        v->setEnergyLevel(100);
        Move m = NullMove;
        m.trigger[3] = true;
        v->updateMove(&m);
        EXPECT_NEAR(v->getCeilingFactor(), c.factor, 1e-5f);
        EXPECT_EQ(v->isJetting(), c.factor == 1.0f);
    }
    // y exactly 0 means down, whatever the sideways input.
    Move side = NullMove;
    side.x = 1;
    v->updateMove(&side);
    EXPECT_EQ(v->getThrustDirection(), FlyingVehicle::ThrustDown);
    side.y = -0.5f;
    v->updateMove(&side);
    EXPECT_EQ(v->getThrustDirection(), FlyingVehicle::ThrustBackward);
}

// Kept as specified: with minDrag 0 the top speed is the infinite quotient.
TEST_F(FlyingVehicleTest, PinnedTopSpeedWithoutMinDragIsInfinite) {
    auto* d = makeData<FlyingVehicleData>("FlyingVehicleData", "NoDrag", "maneuveringForce = 10; minDrag = 0;");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(std::isinf(d->maxSpeed));
}

TEST_F(FlyingVehicleTest, HoverDatablockClamps) {
    struct Case {
        const char* fields;
        F32 drag, vert, floating;
        const char* warning;
    };
    int n = 0;
    for (const Case& c :
         {Case{"dragForce = 0.01;", 0.01f, 0.25f, 0.15f, nullptr},
          Case{"dragForce = 0;", 0.01f, 0.25f, 0.15f, "dragForce must be at least 0.01"},
          Case{"dragForce = -3;", 0.01f, 0.25f, 0.15f, "dragForce must be at least 0.01"},
          Case{"dragForce = 1; vertFactor = 2;", 1, 1, 0.15f, "vert factor must be [0, 1]"},
          Case{"dragForce = 1; floatingThrustFactor = -1;", 1, 0.25f, 0, "floatingThrustFactor must be [0, 1]"}}) {
        SCOPED_TRACE(c.fields);
        log().clear();
        const std::string name = "Clamp" + std::to_string(n++);
        auto* d = makeData<HoverVehicleData>("HoverVehicleData", name.c_str(),
                                             std::string(c.fields) + " massCenter = \"1 2 3\";");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->dragForce, c.drag);
        EXPECT_EQ(d->vertFactor, c.vert);
        EXPECT_EQ(d->floatingThrustFactor, c.floating);
        EXPECT_EQ(d->massCenter, Point3F(0, 0, 0));
        if (c.warning) {
            EXPECT_TRUE(logHas(c.warning));
        } else {
            EXPECT_FALSE(logHas("HoverVehicleData::preload"));
        }
    }
}

// Switching the create height on or off marks the shape's first-update bit (value 2), the bit
// the update's create-height flag travels under to every client, the controlling one included.
TEST_F(FlyingVehicleTest, UseCreateHeightMarksTheFirstUpdateBit) {
    auto* d = makeData<FlyingVehicleData>("FlyingVehicleData", "Marked", "");
    auto* v = make<FlyingVehicle>(d, Point3F(0, 0, 10));
    ASSERT_NE(v, nullptr);
    v->assignName("Flyer");
    ASSERT_EQ(U32(ShapeBase::FirstUpdateMask), 2u);
    for (const char* script : {"Flyer.useCreateHeight(true);", "Flyer.useCreateHeight(false);"}) {
        v->clearMaskBits(0xFFFFFFFFu);
        ASSERT_EQ(v->getDirtyMask(), 0u);
        Con::evaluate(script, false, nullptr);
        EXPECT_EQ(v->getDirtyMask(), U32(ShapeBase::FirstUpdateMask)) << script;
    }
    v->clearMaskBits(0xFFFFFFFFu);
    v->useCreateHeight(true);
    EXPECT_EQ(v->getDirtyMask(), U32(ShapeBase::FirstUpdateMask));
    v->deleteObject();
}

// With both thrust forces at their default 0 the stabilisers keep their rest length (a decided
// deviation: the length's quotient is otherwise undefined) and the hover rests on them, finite.
TEST_F(FlyingVehicleTest, DecidedDeviationHoverWithoutThrustKeepsTheMinimumStabiliserLength) {
    makeGround(0.0f);
    auto* d = makeData<HoverVehicleData>("HoverVehicleData", "Idle", "");
    HoverVehicle* v = make<HoverVehicle>(d, Point3F(0, 0, 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getBaseStabilizerLength(), d->stabLenMin);
    for (int i = 0; i < 2000; i++)
        v->processTick(nullptr);
    const Rigid& r = v->getRigid();
    EXPECT_TRUE(std::isfinite(r.position.z));
    EXPECT_GT(r.position.z, -0.6f); // never through the ground
}

// The engine's gain is a quarter plus three quarters of the thrust share. Without thrust forces the
// share is taken as 0, as for the stabiliser length: the engine idles at a quarter, the level every
// hover has at rest, rather than falling silent.
TEST_F(FlyingVehicleTest, DecidedDeviationHoverWithoutThrustIdlesItsEngineAtAQuarter) {
    auto* none = makeData<HoverVehicleData>("HoverVehicleData", "NoThrust", "reverseThrustForce = 40;");
    auto* some =
        makeData<HoverVehicleData>("HoverVehicleData", "SomeThrust", "mainThrustForce = 200; strafeThrustForce = 100;");
    ASSERT_TRUE(none && some);
    struct Case {
        HoverVehicleData* data;
        F32 level, gain;
    };
    for (const Case& c : {Case{none, 0, 0.25f}, Case{none, 40, 0.25f}, Case{some, 0, 0.25f}, Case{some, 150, 0.625f},
                          Case{some, 300, 1.0f}, Case{some, 600, 1.0f}}) {
        const F32 gain = HoverVehicle::engineGain(c.data, c.level);
        EXPECT_TRUE(std::isfinite(gain));
        EXPECT_FLOAT_EQ(gain, c.gain) << c.data->getName() << " " << c.level;
    }
}

// A hover with thrust floats on its stabilisers: its speed grows them, and it holds a height where
// the springs carry its weight.
TEST_F(FlyingVehicleTest, HoverWithThrustFloatsOnItsStabilisers) {
    makeGround(0.0f);
    auto* d = makeData<HoverVehicleData>("HoverVehicleData", "Floater",
                                         "mainThrustForce = 200; strafeThrustForce = 100; reverseThrustForce = 100;"
                                         "dragForce = 10; stabLenMin = 1; stabLenMax = 2; stabSpringConstant = 400;"
                                         "stabDampingConstant = 80;");
    HoverVehicle* v = make<HoverVehicle>(d, Point3F(0, 0, 2));
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(d->maxThrustSpeed, 30.0f, 1e-5f);
    for (int i = 0; i < 3000; i++)
        v->processTick(nullptr);
    const Rigid& r = v->getRigid();
    EXPECT_FALSE(v->isFloating());
    EXPECT_NEAR(r.linearVelocity.len(), 0.0f, 0.05f);
    // Two springs of 400 compressed by c each carry 200: c = 0.25 of a length of 1, so the
    // stabiliser points (at the box's middle height, 0) stand 0.75 above the ground.
    EXPECT_NEAR(r.position.z, 0.75f, 0.05f);
    Move go = NullMove;
    go.y = 1;
    for (int i = 0; i < 1000; i++)
        v->processTick(&go);
    EXPECT_GT(r.linearVelocity.y, 1.0f);
    EXPECT_GT(v->getBaseStabilizerLength(), 1.0f);
    EXPECT_NEAR(v->getThrustLevel(), 200.0f, 1e-4f);
}

} // namespace
