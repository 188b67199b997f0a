// The vehicle datablock: body, steering and jet, tolerances, sub-steps, camera, sounds and
// emitters, with its network form.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/shapeImage.h"
#include "game/vehicle.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

// Holds a vehicle's tuning values as a datablock that script fills in and the network carries to
// clients. packData writes the fields in a fixed order and unpackData reads them back in that
// order, keeping impact sounds and emitters as ids. preload then turns those ids into pointers, so
// the pointers of a received block are not ready until it has run. clampFields is called from both
// unpackData and preload, which bounds the values whether they came from the network or from
// script.
IMPLEMENT_NET_CLASS_RECORD(VehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);

namespace {

// Sends x, y and z as plain floats without quantising. readVector must keep the same order.
void writeVector(BitStream* s, const Point3F& p) {
    s->write(p.x);
    s->write(p.y);
    s->write(p.z);
}

void readVector(BitStream* s, Point3F* p) {
    s->read(&p->x);
    s->read(&p->y);
    s->read(&p->z);
}

// Turns a received id into a pointer. A field that already holds an object is left alone, and id 0
// means that no reference was sent. The dynamic_cast gives null for an object of another class
// too, so a missing and a mistyped object both end in the error message, with the field left null.
void resolveEmitter(SimObjectPtr<ParticleEmitterData>& field, U32 id, const char* what) {
    if (field || id == 0)
        return;
    field = dynamic_cast<ParticleEmitterData*>(Sim::findObject(id));
    if (!field)
        Con::errorf("VehicleData::preload Invalid packet, bad datablockId(%s): 0x%x", what, id);
}

} // namespace

// Writes one flag bit, then the id if it is not 0. The live object wins; heldId stands in while
// the pointer is null, so a block that was received but not yet resolved can be packed without
// losing its references. With neither, a single clear bit goes out.
void VehicleData::writeRef(BitStream* stream, SimObject* object, U32 heldId) {
    const U32 id = object ? object->getId() : heldId;
    if (stream->writeFlag(id != 0))
        writeDataBlockId(stream, id);
}

U32 VehicleData::readRef(BitStream* stream) {
    return stream->readFlag() ? readDataBlockId(stream) : 0;
}

// Fills nodes with one index per name, in the order of names. Without a shape each entry becomes
// -1, so no index from an earlier shape is left behind.
void VehicleData::findNodes(const char* const* names, S32* nodes, U32 count) const {
    TSShape* s = shape ? shape.getObject() : nullptr;
    for (U32 i = 0; i < count; i++)
        nodes[i] = s ? s->findNode(names[i]) : -1;
}

VehicleData::VehicleData() {
    shadowEnable = true;
    shadowCanMove = true;
    shadowCanAnimate = true;
    drag = 0.7f;
    density = 4.0f;
    simpleShadowLevel = 0.7f;
    shadowCutoffLevel = 0.2f;
}

// The names are what datablock scripts write, so they are an interface apart from the members:
// exitSplashSoundVelocity fills exitSplashSoundVel, and the slots of impactSound and waterSound
// each have a name of their own in place of an index.
void VehicleData::initPersistFields() {
    Parent::initPersistFields();
    addField("jetForce", TypeF32, FIELD_OFFSET(jetForce, VehicleData));
    addField("jetEnergyDrain", TypeF32, FIELD_OFFSET(jetEnergyDrain, VehicleData));
    addField("minJetEnergy", TypeF32, FIELD_OFFSET(minJetEnergy, VehicleData));
    addField("massCenter", TypePoint3F, FIELD_OFFSET(massCenter, VehicleData));
    addField("massBox", TypePoint3F, FIELD_OFFSET(massBox, VehicleData));
    addField("bodyRestitution", TypeF32, FIELD_OFFSET(bodyRestitution, VehicleData));
    addField("bodyFriction", TypeF32, FIELD_OFFSET(bodyFriction, VehicleData));
    addField("softImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[SoftImpact], VehicleData));
    addField("hardImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[HardImpact], VehicleData));
    addField("minImpactSpeed", TypeF32, FIELD_OFFSET(minImpactSpeed, VehicleData));
    addField("softImpactSpeed", TypeF32, FIELD_OFFSET(softImpactSpeed, VehicleData));
    addField("hardImpactSpeed", TypeF32, FIELD_OFFSET(hardImpactSpeed, VehicleData));
    addField("minRollSpeed", TypeF32, FIELD_OFFSET(minRollSpeed, VehicleData));
    addField("maxSteeringAngle", TypeF32, FIELD_OFFSET(maxSteeringAngle, VehicleData));
    addField("maxDrag", TypeF32, FIELD_OFFSET(maxDrag, VehicleData));
    addField("minDrag", TypeF32, FIELD_OFFSET(minDrag, VehicleData));
    addField("integration", TypeS32, FIELD_OFFSET(integration, VehicleData));
    addField("collisionTol", TypeF32, FIELD_OFFSET(collisionTol, VehicleData));
    addField("contactTol", TypeF32, FIELD_OFFSET(contactTol, VehicleData));
    addField("cameraRoll", TypeBool, FIELD_OFFSET(cameraRoll, VehicleData));
    addField("cameraLag", TypeF32, FIELD_OFFSET(cameraLag, VehicleData));
    addField("cameraDecay", TypeF32, FIELD_OFFSET(cameraDecay, VehicleData));
    addField("cameraOffset", TypeF32, FIELD_OFFSET(cameraOffset, VehicleData));
    addField("dustEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustEmitter, VehicleData));
    addField("triggerDustHeight", TypeF32, FIELD_OFFSET(triggerDustHeight, VehicleData));
    addField("dustHeight", TypeF32, FIELD_OFFSET(dustHeight, VehicleData));
    // Registered with an element count, so script sets entries by index. The count must not exceed
    // the member array, since the console writes through the offset.
    addField("damageEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(damageEmitterList, VehicleData),
             VC_NUM_DAMAGE_EMITTERS, nullptr);
    addField("splashEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(splashEmitterList, VehicleData),
             VC_NUM_SPLASH_EMITTERS, nullptr);
    addField("damageEmitterOffset", TypePoint3F, FIELD_OFFSET(damageEmitterOffset, VehicleData),
             VC_NUM_DAMAGE_EMITTER_AREAS, nullptr);
    addField("damageLevelTolerance", TypeF32, FIELD_OFFSET(damageLevelTolerance, VehicleData), VC_NUM_DAMAGE_LEVELS,
             nullptr);
    addField("numDmgEmitterAreas", TypeF32, FIELD_OFFSET(numDmgEmitterAreas, VehicleData));
    addField("splashFreqMod", TypeF32, FIELD_OFFSET(splashFreqMod, VehicleData));
    addField("splashVelEpsilon", TypeF32, FIELD_OFFSET(splashVelEpsilon, VehicleData));
    addField("exitSplashSoundVelocity", TypeF32, FIELD_OFFSET(exitSplashSoundVel, VehicleData));
    addField("softSplashSoundVelocity", TypeF32, FIELD_OFFSET(softSplashSoundVel, VehicleData));
    addField("mediumSplashSoundVelocity", TypeF32, FIELD_OFFSET(medSplashSoundVel, VehicleData));
    addField("hardSplashSoundVelocity", TypeF32, FIELD_OFFSET(hardSplashSoundVel, VehicleData));
    addField("exitingWater", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ExitWater], VehicleData));
    addField("impactWaterEasy", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactSoft], VehicleData));
    addField("impactWaterMedium", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactMedium], VehicleData));
    addField("impactWaterHard", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactHard], VehicleData));
    addField("waterWakeSound", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[Wake], VehicleData));
    addField("collDamageThresholdVel", TypeF32, FIELD_OFFSET(collDamageThresholdVel, VehicleData));
    addField("collDamageMultiplier", TypeF32, FIELD_OFFSET(collDamageMultiplier, VehicleData));
}

// Moves an out-of-range value to the nearest limit and warns, rather than failing the load. The
// limits themselves are allowed.
void VehicleData::clampFields() {
    const char* name = getName() ? getName() : "";
    if (integration < 0 || integration > MaxIntegration) {
        Con::warnf("VehicleData(%s) integration must be 0 to %d", name, S32(MaxIntegration));
        integration = integration < 0 ? 0 : S32(MaxIntegration);
    }
    // NaN fails both comparisons below and is caught by the first test.
    if (!(numDmgEmitterAreas >= 0.0f && numDmgEmitterAreas <= F32(VC_NUM_DAMAGE_EMITTER_AREAS))) {
        Con::warnf("VehicleData(%s) numDmgEmitterAreas must be 0 to %d", name, S32(VC_NUM_DAMAGE_EMITTER_AREAS));
        // A NaN is not greater than 0 either, so it becomes 0 like the negatives; a value that is
        // too large takes the upper limit.
        numDmgEmitterAreas = numDmgEmitterAreas > 0.0f ? F32(VC_NUM_DAMAGE_EMITTER_AREAS) : 0.0f;
    }
}

// A failure in Parent::preload ends the load before any id is resolved. An emitter id that can't
// be found is merely logged: preload still returns true and the field stays null, so users of the
// emitters must allow for that.
bool VehicleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server)
        resolveIds(impactSound, impactSoundId, NumImpactSounds);
    resolveEmitter(dustEmitter, dustEmitterId, "dustEmitter");
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        resolveEmitter(damageEmitterList[i], damageEmitterIds[i], "damageEmitter");
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        resolveEmitter(splashEmitterList[i], splashEmitterIds[i], "splashEmitter");
    clampFields();
    return true;
}

// Neither names nor array lengths are sent: the reader relies on the order and on the shared size
// constants. A field that is added, moved or given another type here needs the same change in
// unpackData, or the values after it are read from the wrong bits.
void VehicleData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->write(bodyRestitution);
    stream->write(bodyFriction);
    // The held id counts only while packed is set; otherwise a null sound is sent as no reference.
    for (U32 i = 0; i < NumImpactSounds; i++)
        writeRef(stream, impactSound[i], packed ? impactSoundId[i] : 0);
    stream->write(minImpactSpeed);
    stream->write(softImpactSpeed);
    stream->write(hardImpactSpeed);
    stream->write(minRollSpeed);
    stream->write(maxSteeringAngle);
    stream->write(maxDrag);
    stream->write(minDrag);
    stream->write(integration);
    stream->write(collisionTol);
    stream->write(contactTol);
    writeVector(stream, massCenter);
    writeVector(stream, massBox);
    stream->write(jetForce);
    stream->write(jetEnergyDrain);
    stream->write(minJetEnergy);
    stream->writeFlag(cameraRoll);
    stream->write(cameraLag);
    stream->write(cameraDecay);
    stream->write(cameraOffset);
    stream->write(triggerDustHeight);
    stream->write(dustHeight);
    stream->write(numDmgEmitterAreas);
    stream->write(exitSplashSoundVel);
    stream->write(softSplashSoundVel);
    stream->write(medSplashSoundVel);
    stream->write(hardSplashSoundVel);
    // unpackData keeps no id for water sounds, so there is nothing to fall back on and 0 is
    // passed.
    for (U32 i = 0; i < NumWaterSounds; i++)
        writeRef(stream, waterSound[i], 0);
    writeRef(stream, dustEmitter, dustEmitterId);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        writeRef(stream, damageEmitterList[i], damageEmitterIds[i]);
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        writeRef(stream, splashEmitterList[i], splashEmitterIds[i]);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTER_AREAS; i++)
        writeVector(stream, damageEmitterOffset[i]);
    for (U32 i = 0; i < VC_NUM_DAMAGE_LEVELS; i++)
        stream->write(damageLevelTolerance[i]);
    stream->write(splashFreqMod);
    stream->write(splashVelEpsilon);
    stream->write(collDamageThresholdVel);
    stream->write(collDamageMultiplier);
}

void VehicleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&bodyRestitution);
    stream->read(&bodyFriction);
    // The old pointer is cleared because writeRef prefers a pointer to an id, and a stale one
    // would hide the id just read.
    for (U32 i = 0; i < NumImpactSounds; i++) {
        impactSound[i] = nullptr;
        impactSoundId[i] = readRef(stream);
    }
    stream->read(&minImpactSpeed);
    stream->read(&softImpactSpeed);
    stream->read(&hardImpactSpeed);
    stream->read(&minRollSpeed);
    stream->read(&maxSteeringAngle);
    stream->read(&maxDrag);
    stream->read(&minDrag);
    stream->read(&integration);
    stream->read(&collisionTol);
    stream->read(&contactTol);
    readVector(stream, &massCenter);
    readVector(stream, &massBox);
    stream->read(&jetForce);
    stream->read(&jetEnergyDrain);
    stream->read(&minJetEnergy);
    cameraRoll = stream->readFlag();
    stream->read(&cameraLag);
    stream->read(&cameraDecay);
    stream->read(&cameraOffset);
    stream->read(&triggerDustHeight);
    stream->read(&dustHeight);
    stream->read(&numDmgEmitterAreas);
    stream->read(&exitSplashSoundVel);
    stream->read(&softSplashSoundVel);
    stream->read(&medSplashSoundVel);
    stream->read(&hardSplashSoundVel);
    // Unlike the impact sounds, these are looked up while reading, so the sound's datablock must
    // already exist. A missing object or one of another class gives null.
    for (U32 i = 0; i < NumWaterSounds; i++)
        if (stream->readFlag())
            waterSound[i] = dynamic_cast<AudioProfile*>(Sim::findObject(readDataBlockId(stream)));
    if (stream->readFlag())
        dustEmitterId = readDataBlockId(stream);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        if (stream->readFlag())
            damageEmitterIds[i] = readDataBlockId(stream);
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        if (stream->readFlag())
            splashEmitterIds[i] = readDataBlockId(stream);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTER_AREAS; i++)
        readVector(stream, &damageEmitterOffset[i]);
    for (U32 i = 0; i < VC_NUM_DAMAGE_LEVELS; i++)
        stream->read(&damageLevelTolerance[i]);
    stream->read(&splashFreqMod);
    stream->read(&splashVelEpsilon);
    stream->read(&collDamageThresholdVel);
    stream->read(&collDamageMultiplier);
    // Has to follow the reads of integration and numDmgEmitterAreas, so that the received values
    // are the ones bounded.
    clampFields();
}
