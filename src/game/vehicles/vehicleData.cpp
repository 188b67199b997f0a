// The vehicle datablock: body, steering and jet, tolerances, sub-steps, camera, sounds and
// emitters, with its network form.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/emitSpan.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/vehicles/vehicle.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

IMPLEMENT_NET_CLASS_RECORD(VehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);

// Looks up count node names in the shape and writes one index per name, so nodes needs room for
// count entries. Without a shape each index is -1.
void VehicleData::findNodes(const char* const* names, S32* nodes, U32 count) const {
    TSShape* s = shape ? shape.getObject() : nullptr;
    for (U32 i = 0; i < count; i++)
        nodes[i] = s ? s->findNode(names[i]) : -1;
}

VehicleData::VehicleData() {
    shadowEnable = true;
    shadowCanMove = true;
    shadowCanAnimate = true;
}

void VehicleData::initPersistFields() {
    Parent::initPersistFields();
    addField("jetForce", TypeF32, FIELD_OFFSET(jetForce, VehicleData));
    addField("jetEnergyDrain", TypeF32, FIELD_OFFSET(jetEnergyDrain, VehicleData));
    addField("minJetEnergy", TypeF32, FIELD_OFFSET(minJetEnergy, VehicleData));
    addBodyFields();
    addField("maxSteeringAngle", TypeF32, FIELD_OFFSET(maxSteeringAngle, VehicleData));
    addStepFields();
    // The entries share one script name and are told apart by index. Index 2 is the one
    // Vehicle::updateDamageSmoke uses for points under water.
    addField("damageEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(damageEmitterList, VehicleData),
             VC_NUM_DAMAGE_EMITTERS, nullptr);
    addSplashEmitterField();
    addField("damageEmitterOffset", TypePoint3F, FIELD_OFFSET(damageEmitterOffset, VehicleData),
             VC_NUM_DAMAGE_EMITTER_AREAS, nullptr);
    // Compared with damage divided by maxDamage, so 0.5 means half of the maximum rather than an
    // amount of damage.
    addField("damageLevelTolerance", TypeF32, FIELD_OFFSET(damageLevelTolerance, VehicleData), VC_NUM_DAMAGE_LEVELS,
             nullptr);
    addField("numDmgEmitterAreas", TypeF32, FIELD_OFFSET(numDmgEmitterAreas, VehicleData));
    addWaterFields();
    addField("collDamageThresholdVel", TypeF32, FIELD_OFFSET(collDamageThresholdVel, VehicleData));
    addField("collDamageMultiplier", TypeF32, FIELD_OFFSET(collDamageMultiplier, VehicleData));
}

// Runs last in both preload and unpackData, so values set by script and values read from the
// network meet the same limits before use. Out-of-range values are corrected with a warning rather
// than failing the load.
void VehicleData::clampFields() {
    // An unnamed datablock may return null here, and the %s in the warnings below needs a real
    // string.
    const char* name = getName() ? getName() : "";
    clampIntegration("VehicleData");
    clampBody();
    // The jet pushes the body (and the flyer's lift below its hover height) like any force.
    PhysicsLimits::clampField(this, "jetForce", jetForce, 0, PhysicsLimits::MaxForce);
    if (emitspan::clampSplashFreqMod(splashFreqMod))
        Con::warnf("VehicleData(%s) splashFreqMod must be 0 to %g", name, F64(emitspan::MaxSplashFreqMod));
    // NaN fails both comparisons below and is caught by the first test.
    if (!(numDmgEmitterAreas >= 0.0f && numDmgEmitterAreas <= F32(VC_NUM_DAMAGE_EMITTER_AREAS))) {
        Con::warnf("VehicleData(%s) numDmgEmitterAreas must be 0 to %d", name, S32(VC_NUM_DAMAGE_EMITTER_AREAS));
        // A value above the limit becomes the limit. A negative value or NaN fails the comparison
        // with 0 and becomes 0, which turns the damage emitters off.
        numDmgEmitterAreas = numDmgEmitterAreas > 0.0f ? F32(VC_NUM_DAMAGE_EMITTER_AREAS) : 0.0f;
    }
}

// Fails only when the parent does. Impact sounds are resolved on the client alone, while emitter
// references are resolved on both sides. Clamping comes after everything else.
bool VehicleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server)
        resolveImpactSounds();
    resolveEmitter(dustEmitter, dustEmitterId, "VehicleData", "dustEmitter");
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        resolveEmitter(damageEmitterList[i], damageEmitterIds[i], "VehicleData", "damageEmitter");
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        resolveEmitter(splashEmitterList[i], splashEmitterIds[i], "VehicleData", "splashEmitter");
    clampFields();
    return true;
}

// The stream carries no field names, so unpackData must read the same values in the same order and
// width. A field added or moved here has to change there too.
void VehicleData::packData(BitStream* stream) {
    Parent::packData(stream);
    packImpact(stream);
    stream->write(maxSteeringAngle);
    packStep(stream);
    stream->write(jetForce);
    stream->write(jetEnergyDrain);
    stream->write(minJetEnergy);
    packCamera(stream);
    stream->write(numDmgEmitterAreas);
    packWater(stream);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        writeRef(stream, damageEmitterList[i], damageEmitterIds[i]);
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        writeRef(stream, splashEmitterList[i], splashEmitterIds[i]);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTER_AREAS; i++)
        RigidBodyWire::writeVector(stream, damageEmitterOffset[i]);
    // The tolerances are listed by index, so a further damage level would have to be added by hand
    // here and in the matching list of unpackData.
    for (F32 v : {damageLevelTolerance[0], damageLevelTolerance[1], splashFreqMod, splashVelEpsilon,
                  collDamageThresholdVel, collDamageMultiplier})
        stream->write(v);
}

// Mirrors packData step by step. Emitters arrive as ids only; preload later hands each id to
// resolveEmitter together with its pointer.
void VehicleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    unpackImpact(stream);
    stream->read(&maxSteeringAngle);
    unpackStep(stream);
    stream->read(&jetForce);
    stream->read(&jetEnergyDrain);
    stream->read(&minJetEnergy);
    unpackCamera(stream);
    stream->read(&numDmgEmitterAreas);
    unpackWater(stream);
    // A flag precedes each id. When it is clear no id follows in the stream, and the stored id
    // keeps its present value.
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTERS; i++)
        if (stream->readFlag())
            damageEmitterIds[i] = readDataBlockId(stream);
    for (U32 i = 0; i < VC_NUM_SPLASH_EMITTERS; i++)
        if (stream->readFlag())
            splashEmitterIds[i] = readDataBlockId(stream);
    for (U32 i = 0; i < VC_NUM_DAMAGE_EMITTER_AREAS; i++)
        RigidBodyWire::readVector(stream, &damageEmitterOffset[i]);
    for (F32* v : {&damageLevelTolerance[0], &damageLevelTolerance[1], &splashFreqMod, &splashVelEpsilon,
                   &collDamageThresholdVel, &collDamageMultiplier})
        stream->read(v);
    clampFields();
}
