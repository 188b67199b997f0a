// The rigid shape datablock: defaults, corrections at preload and the network form.
#include "rigidShapeTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "sim/sim.h"

#include <cstring>

using namespace rigidtest;
using shapetest::log;
using shapetest::logHas;

namespace {

// Adds a trip over the wire to the shared fixture and keeps the received copies alive until the
// test ends.
class RigidShapeDataTest : public RigidShapeTest {
protected:
    // Packs the datablock, unpacks it into a fresh one as a client would, and returns that one
    // (owned by the test). The written bytes are kept in `bytes`.
    RigidShapeData* sendToClient(RigidShapeData* data, std::vector<U8>* bytes = nullptr) {
        U8 buffer[4096] = {};
        BitStream writer(buffer, sizeof(buffer));
        data->packData(&writer);
        const U32 end = U32(writer.getCurPos());
        // The position is in bits, so the size is rounded up to whole bytes: 13 bits give (13 + 7)
        // / 8 = 2. The buffer starts zeroed, which keeps the unused bits of the last byte equal
        // between two packs.
        if (bytes)
            bytes->assign(buffer, buffer + (end + 7) / 8);
        BitStream reader(buffer, sizeof(buffer));
        RigidShapeData* copy = new RigidShapeData;
        copy->unpackData(&reader);
        // Unpacking must stop exactly where packing stopped, or the two sides disagree about the
        // form.
        EXPECT_EQ(U32(reader.getCurPos()), end);
        received.emplace_back(copy);
        return copy;
    }
    // Holds pointers rather than objects, so a copy returned earlier stays valid when a later send
    // makes the vector grow.
    std::vector<std::unique_ptr<RigidShapeData>> received;
};

// Reads the values after preload has run, so they are the defaults with corrections applied.
TEST_F(RigidShapeDataTest, DefaultsAndTheirCorrections) {
    RigidShapeData* d = makeRigidData("Box");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->drag, 0.7f);
    EXPECT_EQ(d->density, 4.0f);
    EXPECT_EQ(d->bodyRestitution, 1.0f);
    EXPECT_EQ(d->bodyFriction, 0.0f);
    EXPECT_EQ(d->integration, 1);
    EXPECT_EQ(d->collisionTol, 0.1f);
    EXPECT_EQ(d->contactTol, 0.1f);
    EXPECT_EQ(d->vertFactor, 0.25f);
    EXPECT_TRUE(d->cameraRoll);
    // The default dragForce 0 is raised at every preload, with the warning.
    EXPECT_EQ(d->dragForce, 0.01f);
    EXPECT_TRUE(logHas("RigidShapeData::preload: dragForce must be at least 0.01"));
}

TEST_F(RigidShapeDataTest, FieldCorrectionsTable) {
    struct Case {
        const char* fields;
        const char* warning; // null: silent
        F32 RigidShapeData::*field;
        F32 expect;
    };
    // A value exactly on a limit, 0.01 or 1, is accepted silently; 0.005 is raised to 0.01, and
    // vertFactor -0.5 and 1.5 go to 0 and 1. The vertFactor rows set dragForce to 1 because its
    // default would log a warning and spoil the silent case.
    const Case cases[] = {
        {"dragForce = 0.01;", nullptr, &RigidShapeData::dragForce, 0.01f},
        {"dragForce = 0.005;", "dragForce must be at least 0.01", &RigidShapeData::dragForce, 0.01f},
        {"dragForce = 1; vertFactor = -0.5;", "vert factor must be [0, 1]", &RigidShapeData::vertFactor, 0.0f},
        {"dragForce = 1; vertFactor = 1.5;", "vert factor must be [0, 1]", &RigidShapeData::vertFactor, 1.0f},
        {"dragForce = 1; vertFactor = 1;", nullptr, &RigidShapeData::vertFactor, 1.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Cleared for each row, so a warning from an earlier row cannot satisfy this one.
        log().clear();
        const std::string name = "Corr" + std::to_string(n++);
        RigidShapeData* d = makeRigidData(name.c_str(), c.fields);
        ASSERT_NE(d, nullptr);
        // The pointer to member lets one loop check a different field in each row.
        EXPECT_EQ(d->*c.field, c.expect);
        if (c.warning)
            EXPECT_TRUE(logHas(c.warning));
        else
            EXPECT_FALSE(logHas("RigidShapeData::preload"));
    }
}

TEST_F(RigidShapeDataTest, PinnedMassCenterIsResetToZeroOnEverySide) {
    // massBox is set beside massCenter to show that preload resets the centre and leaves the box
    // as given.
    RigidShapeData* d = makeRigidData("Heavy", "dragForce = 1; massCenter = \"1 2 3\"; massBox = \"1 1 1\";");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->massCenter, Point3F(0, 0, 0));
    EXPECT_EQ(d->massBox, Point3F(1, 1, 1));
    // Set again after the server's preload has zeroed it, so that a value other than zero travels.
    // Unpacking keeps 1 2 3; the client's own preload is what resets it.
    d->massCenter.set(1, 2, 3);
    RigidShapeData* c = sendToClient(d);
    EXPECT_EQ(c->massCenter, Point3F(1, 2, 3));
    char error[256] = {};
    ASSERT_TRUE(c->preload(false, error)) << error;
    EXPECT_EQ(c->massCenter, Point3F(0, 0, 0));
}

TEST_F(RigidShapeDataTest, DecidedDeviationIntegrationIsClampedToZeroThroughThirtyTwo) {
    struct Case {
        S32 value;
        S32 expect;
        bool warns;
    };
    // Both limits and their neighbours: 0 and 32 pass silently, 33 drops to 32 and -1 rises to 0,
    // each with a warning.
    for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{32, 32, false}, Case{33, 32, true},
                          Case{-1, 0, true}, Case{1000000, 32, true}}) {
        SCOPED_TRACE(c.value);
        log().clear();
        // A minus sign cannot be part of a datablock name, so -1 becomes Int9999.
        const std::string name = "Int" + std::to_string(c.value < 0 ? 9999 : c.value);
        RigidShapeData* d =
            makeRigidData(name.c_str(), "dragForce = 1; integration = " + std::to_string(c.value) + ";");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->integration, c.expect);
        EXPECT_EQ(logHas("integration must be 0 to 32"), c.warns);
        // A server that sends an unchecked count is corrected while unpacking too.
        d->integration = c.value;
        // The log is emptied again so that the warning checked below comes from the wire trip and
        // not from the preload above.
        log().clear();
        EXPECT_EQ(sendToClient(d)->integration, c.expect);
        EXPECT_EQ(logHas("integration must be 0 to 32"), c.warns);
    }
}

// Every field crosses the wire; a second pack of the received copy writes the same bytes.
TEST_F(RigidShapeDataTest, NetworkFormRoundTripsByteForByte) {
    Con::evaluate("datablock AudioDescription(Once) { isLooping = false; };"
                  "datablock AudioProfile(Thud) { description = Once; };"
                  "datablock AudioProfile(Crash) { description = Once; };"
                  "datablock AudioProfile(Plop) { description = Once; };"
                  "datablock AudioProfile(Wake) { description = Once; };",
                  false, nullptr);
    // A sound that was not made would leave a null reference, and later comparisons of null with
    // null would pass.
    for (const char* name : {"Thud", "Crash", "Plop", "Wake"})
        ASSERT_NE(Sim::findObject(name), nullptr) << name;
    // The values differ from the defaults checked in the first test, so a field lost on the way
    // cannot pass by holding its default. Three water sounds are left unset to cover the empty
    // reference as well.
    RigidShapeData* d = makeRigidData(
        "Full", "dragForce = 2.5; vertFactor = 0.75; bodyRestitution = 0.4; bodyFriction = 0.3; "
                "softImpactSound = Thud; hardImpactSound = Crash; minImpactSpeed = 3; softImpactSpeed = 4; "
                "hardImpactSpeed = 9; minRollSpeed = 1.5; maxDrag = 0.5; minDrag = 0.25; integration = 4; "
                "collisionTol = 0.05; contactTol = 0.2; massBox = \"1 2 3\"; cameraRoll = false; cameraLag = 0.1; "
                "cameraDecay = 0.2; cameraOffset = 1.5; triggerDustHeight = 2; dustHeight = 0.5; "
                "exitSplashSoundVelocity = 3; softSplashSoundVelocity = 1.25; mediumSplashSoundVelocity = 2.25; "
                "hardSplashSoundVelocity = 4.5; impactWaterEasy = Plop; waterWakeSound = Wake; splashFreqMod = 200; "
                "splashVelEpsilon = 0.75; normalForce = 31; restorativeForce = 11; rollForce = 3.5; pitchForce = 4.5; "
                "dustTrailOffset = \"0 -1 0.5\"; triggerTrailHeight = 3; dustTrailFreqMod = 16;");
    ASSERT_NE(d, nullptr);
    std::vector<U8> first, second;
    RigidShapeData* c = sendToClient(d, &first);
    // The impact sounds wait as ids for the client's preload; the water sounds resolve at once.
    EXPECT_EQ(c->impactSound[0].get(), nullptr);
    // The id has arrived although the pointer above is still null; preload turns one into the
    // other further down.
    EXPECT_EQ(c->impactSoundId[0], Sim::findObject("Thud")->getId());
    EXPECT_EQ(c->waterSound[RigidShapeData::ImpactSoft].get(), Sim::findObject("Plop"));
    EXPECT_EQ(c->waterSound[RigidShapeData::Wake].get(), Sim::findObject("Wake"));
    EXPECT_EQ(c->waterSound[RigidShapeData::ExitWater].get(), nullptr);
    // The copy still holds its impact sounds as ids, with null pointers, so this flag has to be
    // set for the second pack to write those ids.
    c->packed = true;
    sendToClient(c, &second);
    EXPECT_EQ(first, second);

    // Exact equality holds even for 0.4, which binary cannot represent exactly, because the float
    // crosses the wire unrounded.
    EXPECT_EQ(c->bodyRestitution, 0.4f);
    EXPECT_EQ(c->bodyFriction, 0.3f);
    EXPECT_EQ(c->integration, 4);
    EXPECT_EQ(c->contactTol, 0.2f);
    EXPECT_FALSE(c->cameraRoll);
    EXPECT_EQ(c->cameraOffset, 1.5f);
    EXPECT_EQ(c->hardSplashSoundVel, 4.5f);
    EXPECT_EQ(c->vertFactor, 0.75f);
    EXPECT_EQ(c->pitchForce, 4.5f);
    EXPECT_EQ(c->dustTrailOffset, Point3F(0, -1, 0.5f));
    EXPECT_EQ(c->dustTrailFreqMod, 16.0f);

    char error[256] = {};
    // Until this call the impact sounds are ids; it looks them up and fills the pointers checked
    // next.
    ASSERT_TRUE(c->preload(false, error)) << error;
    EXPECT_EQ(c->impactSound[RigidShapeData::SoftImpact].get(), Sim::findObject("Thud"));
    EXPECT_EQ(c->impactSound[RigidShapeData::HardImpact].get(), Sim::findObject("Crash"));
}

TEST_F(RigidShapeDataTest, BadEmitterIdsAreReportedAndThePreloadStillSucceeds) {
    RigidShapeData* d = makeRigidData("Dusty", "dragForce = 1;");
    ASSERT_NE(d, nullptr);
    RigidShapeData* c = sendToClient(d);
    // 1000 is 0x3e8 and 1001 is 0x3e9, the numbers the messages below must contain.
    c->dustEmitterId = 1000;
    c->splashEmitterIds[1] = 1001;
    // This id does belong to an object, but of the wrong class, so finding the object is not
    // enough. Its number is not fixed, which is why the message is matched without it.
    c->dustTrailEmitterId = Sim::findObject("Dusty")->getId(); // not an emitter
    log().clear();
    char error[256] = {};
    // A bad emitter costs the effect, not the datablock: each is logged, preload still returns
    // true, and dustEmitter stays null.
    EXPECT_TRUE(c->preload(false, error));
    EXPECT_TRUE(logHas("RigidShapeData::preload Invalid packet, bad datablockId(dustEmitter): 0x3e8"));
    EXPECT_TRUE(logHas("RigidShapeData::preload Invalid packet, bad datablockId(splashEmitter): 0x3e9"));
    EXPECT_TRUE(logHas("RigidShapeData::preload Invalid packet, bad datablockId(dustTrailEmitter)"));
    EXPECT_EQ(c->dustEmitter.get(), nullptr);
}

} // namespace
