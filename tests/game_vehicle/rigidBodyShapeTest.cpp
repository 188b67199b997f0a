// What rigid shapes and vehicles share, seen from each: their datablocks' script fields and
// network forms, each in its own class's order.
#include "rigidShapeTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "sim/sim.h"

#include <string>
#include <vector>

using namespace rigidtest;

namespace {

// The fields a datablock class adds to ShapeBaseData's, in registration order, each followed by
// a space.
std::string ownFields(SimDataBlock* data, const char* first) {
    std::string names;
    // An empty names doubles as the "not started" state: fields are skipped until first is met,
    // and from then on each one is added. With fields a, b, c and first b the result is "b c "; if
    // first is missing it is empty. Entries without a name are passed over.
    for (const AbstractClassRep::Field& f : data->getFieldList())
        if (f.fieldName && (!names.empty() || std::string(f.fieldName) == first))
            names += std::string(f.fieldName) + " ";
    return names;
}

// Reads a network form item by item in the order written down for peers.
struct WireReader {
    // A reference, so each read moves the caller's stream on. The checks depend on this: the order
    // of the calls is the order of the items on the wire.
    BitStream& s;
    F32 f32() {
        F32 v = 0;
        s.read(&v);
        return v;
    }
    S32 s32() {
        S32 v = 0;
        s.read(&v);
        return v;
    }
    bool flag() { return s.readFlag(); }
    // A reference is a flag, followed by an id when the flag is set. An unset reference takes one
    // bit and reads as 0.
    U32 ref() { return s.readFlag() ? readDataBlockId(&s) : 0; }
    // Three separate statements fix the order x, y, z; as arguments of one call the reads could
    // happen in another order.
    Point3F vec() {
        Point3F p;
        p.x = f32();
        p.y = f32();
        p.z = f32();
        return p;
    }
};

class RigidBodyShapeTest : public RigidShapeTest {
protected:
    // The sounds the references name.
    void makeSounds() {
        // The description comes first because the profiles below refer to it by name.
        Con::evaluate("datablock AudioDescription(Once) { isLooping = false; };", false, nullptr);
        for (const char* s : {"Soft", "Hard", "Exit", "Easy", "Medium", "HardWater", "Wake"})
            Con::evaluate((std::string("datablock AudioProfile(") + s + ") { description = Once; };").c_str(), false,
                          nullptr);
    }
    // The found object is used without a null check, so makeSounds has to run before a sound's id
    // is asked for.
    U32 idOf(const char* name) { return Sim::findObject(name)->getId(); }

    // Every F32 field gets its own value, the references their own objects or held ids, so that
    // any two items out of place read differently.
    template <class D> void fill(D* d, std::vector<F32*> extra) {
        // These 27 shared fields take 1.0, 1.5 and so on up to 14.0, and the extra ones go on from
        // 14.5. massCenter.x, the eleventh, gets 6.0. The list order sets the values alone, not
        // the wire order.
        std::vector<F32*> all = {&d->bodyRestitution,
                                 &d->bodyFriction,
                                 &d->minImpactSpeed,
                                 &d->softImpactSpeed,
                                 &d->hardImpactSpeed,
                                 &d->minRollSpeed,
                                 &d->maxDrag,
                                 &d->minDrag,
                                 &d->collisionTol,
                                 &d->contactTol,
                                 &d->massCenter.x,
                                 &d->massCenter.y,
                                 &d->massCenter.z,
                                 &d->massBox.x,
                                 &d->massBox.y,
                                 &d->massBox.z,
                                 &d->cameraLag,
                                 &d->cameraDecay,
                                 &d->cameraOffset,
                                 &d->triggerDustHeight,
                                 &d->dustHeight,
                                 &d->exitSplashSoundVel,
                                 &d->softSplashSoundVel,
                                 &d->medSplashSoundVel,
                                 &d->hardSplashSoundVel,
                                 &d->splashFreqMod,
                                 &d->splashVelEpsilon};
        all.insert(all.end(), extra.begin(), extra.end());
        // Steps of a half are exact in binary floating point, so the checks can compare with plain
        // equality.
        F32 v = 1.0f;
        for (F32* f : all) {
            *f = v;
            v += 0.5f;
        }
        // checkStepRun expects this 7 as a literal, and checkCameraRun expects the flag below to
        // be false; change them together.
        d->integration = 7;
        d->cameraRoll = false;
        // Still unpacked: the impact sounds travel as the ids they hold.
        d->packed = true;
        d->impactSoundId[0] = idOf("Soft");
        d->impactSoundId[1] = idOf("Hard");
        // The index here is the index into waterSound, and the loop runs to the class's own count,
        // so this list needs at least NumWaterSounds names.
        const char* water[] = {"Exit", "Easy", "Medium", "HardWater", "Wake"};
        for (U32 i = 0; i < D::NumWaterSounds; i++)
            d->waterSound[i] = dynamic_cast<AudioProfile*>(Sim::findObject(water[i]));
        // Plain distinct numbers, not ids of real emitters: the checks compare the ids read from
        // the stream and look up no object.
        d->dustEmitterId = 40;
        d->splashEmitterIds[0] = 41;
        d->splashEmitterIds[1] = 42;
    }

    // Packs the datablock and hands `check` a reader placed after ShapeBaseData's part.
    template <class D> void readOwnPart(D* d, void (*check)(D*, WireReader&, RigidBodyShapeTest*)) {
        // Packing the base part alone shows how many bits it takes. The qualified call bypasses
        // the derived packData, and since d does not change in between, the full form below begins
        // with a part of the same length.
        U8 probeBuffer[4096] = {};
        BitStream probe(probeBuffer, sizeof(probeBuffer));
        d->ShapeBaseData::packData(&probe);
        U8 buffer[4096] = {};
        BitStream writer(buffer, sizeof(buffer));
        d->packData(&writer);
        const U32 end = U32(writer.getCurPos());
        BitStream stream(buffer, sizeof(buffer));
        // Positions count bits, not bytes, so the class's own part may begin in the middle of a
        // byte.
        stream.setCurPos(U32(probe.getCurPos()));
        WireReader r{stream};
        // The check must consume the whole part: an item it leaves unread, or one too many, shows
        // up in the position comparison that follows.
        check(d, r, this);
        EXPECT_EQ(U32(stream.getCurPos()), end) << "the form ends where the table ends";
    }
};

// Reads the impact run, as both classes begin with it.
template <class D> void checkImpactRun(D* d, WireReader& r, RigidBodyShapeTest* t) {
    (void)t;
    // Bare values carry no tag, so a swap is noticed just because fill gave the fields different
    // numbers.
    EXPECT_EQ(r.f32(), d->bodyRestitution);
    EXPECT_EQ(r.f32(), d->bodyFriction);
    EXPECT_EQ(r.ref(), d->impactSoundId[0]);
    EXPECT_EQ(r.ref(), d->impactSoundId[1]);
    EXPECT_EQ(r.f32(), d->minImpactSpeed);
    EXPECT_EQ(r.f32(), d->softImpactSpeed);
    EXPECT_EQ(r.f32(), d->hardImpactSpeed);
    EXPECT_EQ(r.f32(), d->minRollSpeed);
}

// Shared by both classes, though not at the same place: VehicleData has maxSteeringAngle between
// the impact run and this one.
template <class D> void checkStepRun(D* d, WireReader& r) {
    EXPECT_EQ(r.f32(), d->maxDrag);
    EXPECT_EQ(r.f32(), d->minDrag);
    // The one whole number in the run, read as S32; fill set it to 7.
    EXPECT_EQ(r.s32(), 7);
    EXPECT_EQ(r.f32(), d->collisionTol);
    EXPECT_EQ(r.f32(), d->contactTol);
    EXPECT_EQ(r.vec(), d->massCenter);
    EXPECT_EQ(r.vec(), d->massBox);
}

template <class D> void checkCameraRun(D* d, WireReader& r) {
    // cameraRoll takes a single bit, read ahead of the floats.
    EXPECT_FALSE(r.flag());
    for (F32 v : {d->cameraLag, d->cameraDecay, d->cameraOffset, d->triggerDustHeight, d->dustHeight})
        EXPECT_EQ(r.f32(), v);
}

// The four speeds come before the five sounds. waterSound[i] is dereferenced, so fill must have
// found each profile.
template <class D> void checkWaterSounds(D* d, WireReader& r) {
    EXPECT_EQ(r.f32(), d->exitSplashSoundVel);
    EXPECT_EQ(r.f32(), d->softSplashSoundVel);
    EXPECT_EQ(r.f32(), d->medSplashSoundVel);
    EXPECT_EQ(r.f32(), d->hardSplashSoundVel);
    for (U32 i = 0; i < D::NumWaterSounds; i++)
        EXPECT_EQ(r.ref(), d->waterSound[i]->getId()) << "water sound " << i;
}

} // namespace

// Compares the whole list of names as one string, so a missing, added or moved field fails. The
// names are those script uses, which can differ from the members: mediumSplashSoundVelocity is
// medSplashSoundVel in the code.
TEST_F(RigidBodyShapeTest, ScriptFieldsKeepEachClassesOrder) {
    // The runs both classes have, in their order; each class puts its own fields around them.
    const std::string body = "massCenter massBox bodyRestitution bodyFriction softImpactSound hardImpactSound "
                             "minImpactSpeed softImpactSpeed hardImpactSpeed minRollSpeed ";
    const std::string step = "maxDrag minDrag integration collisionTol contactTol cameraRoll cameraLag cameraDecay "
                             "cameraOffset dustEmitter triggerDustHeight dustHeight ";
    const std::string water = "splashFreqMod splashVelEpsilon exitSplashSoundVelocity softSplashSoundVelocity "
                              "mediumSplashSoundVelocity hardSplashSoundVelocity exitingWater impactWaterEasy "
                              "impactWaterMedium impactWaterHard waterWakeSound ";

    RigidShapeData* rigid = makeRigidData("Box");
    ASSERT_NE(rigid, nullptr);
    // This class begins with the shared run, so massCenter marks the start of its own fields, and
    // its drag, force and dust trail fields close the list.
    EXPECT_EQ(ownFields(rigid, "massCenter"),
              body + step + "splashEmitter " + water +
                  "dragForce vertFactor normalForce restorativeForce rollForce pitchForce dustTrailEmitter "
                  "dustTrailOffset triggerTrailHeight dustTrailFreqMod ");

    Con::evaluate("datablock VehicleData(Car) { category = \"test\"; shapeFile = \"rbox.dts\"; };", false, nullptr);
    auto* car = dynamic_cast<VehicleData*>(Sim::findObject("Car"));
    ASSERT_NE(car, nullptr);
    // Here the jet fields come first, maxSteeringAngle splits the two shared runs, and the damage
    // emitter fields surround splashEmitter.
    EXPECT_EQ(ownFields(car, "jetForce"),
              "jetForce jetEnergyDrain minJetEnergy " + body + "maxSteeringAngle " + step +
                  "damageEmitter splashEmitter damageEmitterOffset damageLevelTolerance numDmgEmitterAreas " + water +
                  "collDamageThresholdVel collDamageMultiplier ");
}

// Each item at its place in the table of the class; a swap that packing and unpacking share
// would still round-trip, so the forms are read here item by item.
TEST_F(RigidBodyShapeTest, NetworkFormsFollowEachClassesTable) {
    // Must come before fill, which looks the sounds up by name.
    makeSounds();
    RigidShapeData* rigid = makeRigidData("Box");
    ASSERT_NE(rigid, nullptr);
    // These continue the numbering: dragForce gets 14.5 and vertFactor 15. Such values are beyond
    // what preload lets through, but preload is not run again before packing.
    fill(rigid, {&rigid->dragForce, &rigid->vertFactor, &rigid->normalForce, &rigid->restorativeForce,
                 &rigid->rollForce, &rigid->pitchForce, &rigid->dustTrailOffset.x, &rigid->dustTrailOffset.y,
                 &rigid->dustTrailOffset.z, &rigid->triggerTrailHeight, &rigid->dustTrailFreqMod});
    rigid->dustTrailEmitterId = 43;
    // The template argument is spelled out because D cannot be deduced from a lambda; having no
    // captures, the lambda converts to the function pointer.
    readOwnPart<RigidShapeData>(rigid, [](RigidShapeData* d, WireReader& r, RigidBodyShapeTest* t) {
        checkImpactRun(d, r, t);
        checkStepRun(d, r);
        checkCameraRun(d, r);
        checkWaterSounds(d, r);
        // Dust emitter first, then the two splash emitters; the dust trail emitter, 43, closes the
        // form.
        EXPECT_EQ(r.ref(), 40u);
        EXPECT_EQ(r.ref(), 41u);
        EXPECT_EQ(r.ref(), 42u);
        for (F32 v : {d->splashFreqMod, d->splashVelEpsilon, d->dragForce, d->vertFactor, d->normalForce,
                      d->restorativeForce, d->rollForce, d->pitchForce})
            EXPECT_EQ(r.f32(), v);
        EXPECT_EQ(r.vec(), d->dustTrailOffset);
        EXPECT_EQ(r.f32(), d->triggerTrailHeight);
        EXPECT_EQ(r.f32(), d->dustTrailFreqMod);
        EXPECT_EQ(r.ref(), 43u);
    });

    Con::evaluate("datablock VehicleData(Car) { category = \"test\"; shapeFile = \"rbox.dts\"; };", false, nullptr);
    auto* car = dynamic_cast<VehicleData*>(Sim::findObject("Car"));
    ASSERT_NE(car, nullptr);
    // numDmgEmitterAreas is in this list because it is an F32 despite being a count.
    fill(car, {&car->maxSteeringAngle, &car->jetForce, &car->jetEnergyDrain, &car->minJetEnergy,
               &car->numDmgEmitterAreas, &car->damageEmitterOffset[0].x, &car->damageEmitterOffset[0].y,
               &car->damageEmitterOffset[0].z, &car->damageEmitterOffset[1].x, &car->damageEmitterOffset[1].y,
               &car->damageEmitterOffset[1].z, &car->damageLevelTolerance[0], &car->damageLevelTolerance[1],
               &car->collDamageThresholdVel, &car->collDamageMultiplier});
    // Gives 50, 51 and 52, the three ids spelled out in the check below.
    for (U32 i = 0; i < VehicleData::VC_NUM_DAMAGE_EMITTERS; i++)
        car->damageEmitterIds[i] = 50 + i;
    readOwnPart<VehicleData>(car, [](VehicleData* d, WireReader& r, RigidBodyShapeTest* t) {
        checkImpactRun(d, r, t);
        EXPECT_EQ(r.f32(), d->maxSteeringAngle);
        checkStepRun(d, r);
        for (F32 v : {d->jetForce, d->jetEnergyDrain, d->minJetEnergy})
            EXPECT_EQ(r.f32(), v);
        checkCameraRun(d, r);
        // Stands alone between the camera run and the water sounds.
        EXPECT_EQ(r.f32(), d->numDmgEmitterAreas);
        checkWaterSounds(d, r);
        // The order differs from the rigid shape's: the damage emitters sit between the dust
        // emitter and the splash emitters.
        for (U32 id : {40u, 50u, 51u, 52u, 41u, 42u})
            EXPECT_EQ(r.ref(), id);
        EXPECT_EQ(r.vec(), d->damageEmitterOffset[0]);
        EXPECT_EQ(r.vec(), d->damageEmitterOffset[1]);
        for (F32 v : {d->damageLevelTolerance[0], d->damageLevelTolerance[1], d->splashFreqMod, d->splashVelEpsilon,
                      d->collDamageThresholdVel, d->collDamageMultiplier})
            EXPECT_EQ(r.f32(), v);
    });
}
