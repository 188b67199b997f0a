// The rigid shape's datablock: the shared body fields, then drag and the stored dust-trail and
// force fields.
#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/emitSpan.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/vehicles/rigidShape.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

// Holds the tuning of rigid shapes: it exposes the fields to script, checks them and carries them
// to clients. preload turns received ids into datablocks and forces values into range, so it has
// to run after unpackData on a client. packData and unpackData mirror each other item by item, and
// a field added to one must be added at the same place in the other.
IMPLEMENT_NET_CLASS_RECORD(RigidShapeData, 1, AbstractClassRep::NetTypeDataBlock, 0);

void RigidShapeData::initPersistFields() {
    Parent::initPersistFields();
    addBodyFields();
    addStepFields();
    addSplashEmitterField();
    addWaterFields();
    addField("dragForce", TypeF32, FIELD_OFFSET(dragForce, RigidShapeData));
    addField("vertFactor", TypeF32, FIELD_OFFSET(vertFactor, RigidShapeData));
    addField("normalForce", TypeF32, FIELD_OFFSET(normalForce, RigidShapeData));
    addField("restorativeForce", TypeF32, FIELD_OFFSET(restorativeForce, RigidShapeData));
    addField("rollForce", TypeF32, FIELD_OFFSET(rollForce, RigidShapeData));
    addField("pitchForce", TypeF32, FIELD_OFFSET(pitchForce, RigidShapeData));
    addField("dustTrailEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustTrailEmitter, RigidShapeData));
    addField("dustTrailOffset", TypePoint3F, FIELD_OFFSET(dustTrailOffset, RigidShapeData));
    addField("triggerTrailHeight", TypeF32, FIELD_OFFSET(triggerTrailHeight, RigidShapeData));
    addField("dustTrailFreqMod", TypeF32, FIELD_OFFSET(dustTrailFreqMod, RigidShapeData));
}

bool RigidShapeData::onAdd() {
    // Calls GameBaseData directly, so an onAdd of the classes in between does not run for this
    // datablock.
    return GameBaseData::onAdd();
}

bool RigidShapeData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;

    // Impact sounds are resolved on clients only, while the emitters below are resolved on both
    // sides.
    if (!server)
        resolveImpactSounds();
    resolveEmitter(dustEmitter, dustEmitterId, "RigidShapeData", "dustEmitter");
    for (U32 i = 0; i < NumSplashEmitters; i++)
        resolveEmitter(splashEmitterList[i], splashEmitterIds[i], "RigidShapeData", "splashEmitter");

    // The lower bound comes first with its own warning: a dragForce of 0 becomes 0.01. The upper
    // bound that follows depends on mass, so a light body accepts less drag than a heavy one.
    if (dragForce < 0.01f) {
        Con::warnf("RigidShapeData::preload: dragForce must be at least 0.01");
        dragForce = 0.01f;
    }
    // RigidShape::updateForces multiplies vertical speed by this before applying drag: 0 means no
    // vertical drag, 1 the same as sideways. A value of -0.5 becomes 0 and 3 becomes 1.
    if (vertFactor < 0.0f || vertFactor > 1.0f) {
        Con::warnf("RigidShapeData::preload: vert factor must be [0, 1]");
        vertFactor = vertFactor < 0.0f ? 0.0f : 1.0f;
    }
    // -velocity * dragForce on a body of `mass`: a decay rate of dragForce / mass (physicsLimits.h).
    PhysicsLimits::clampField(this, "dragForce", dragForce, 0.01f, mass * PhysicsLimits::MaxRate);
    clampBody();
    // Whatever a script set in massCenter is dropped here: the body is centred on the object's
    // origin.
    massCenter.set(0, 0, 0);
    resolveEmitter(dustTrailEmitter, dustTrailEmitterId, "RigidShapeData", "dustTrailEmitter");
    clampIntegration("RigidShapeData");
    if (emitspan::clampSplashFreqMod(splashFreqMod))
        Con::warnf("RigidShapeData(%s) splashFreqMod must be 0 to %g", getName() ? getName() : "",
                   F64(emitspan::MaxSplashFreqMod));
    return true;
}

void RigidShapeData::packData(BitStream* stream) {
    Parent::packData(stream);
    packImpact(stream);
    packStep(stream);
    packCamera(stream);
    packWater(stream);
    // Each reference is a flag and, when set, the id less 3 in 10 bits: id 45 travels as 42, and
    // the range covers ids 3 to 1026.
    for (U32 i = 0; i < NumSplashEmitters; i++)
        writeRef(stream, splashEmitterList[i], splashEmitterIds[i]);
    // The order in this list is the wire order, and unpackData's list of pointers must match it
    // entry by entry. The values share one type, so a swap would still read without error but land
    // in the wrong fields.
    for (F32 v :
         {splashFreqMod, splashVelEpsilon, dragForce, vertFactor, normalForce, restorativeForce, rollForce, pitchForce})
        stream->write(v);
    RigidBodyWire::writeVector(stream, dustTrailOffset);
    stream->write(triggerTrailHeight);
    stream->write(dustTrailFreqMod);
    writeRef(stream, dustTrailEmitter, dustTrailEmitterId);
}

void RigidShapeData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    unpackImpact(stream);
    unpackStep(stream);
    unpackCamera(stream);
    unpackWater(stream);
    // The id is read only when its flag is set; otherwise nothing more was written for that slot
    // and the id keeps its value.
    for (U32 i = 0; i < NumSplashEmitters; i++)
        if (stream->readFlag())
            splashEmitterIds[i] = readDataBlockId(stream);
    for (F32* v : {&splashFreqMod, &splashVelEpsilon, &dragForce, &vertFactor, &normalForce, &restorativeForce,
                   &rollForce, &pitchForce})
        stream->read(v);
    RigidBodyWire::readVector(stream, &dustTrailOffset);
    stream->read(&triggerTrailHeight);
    stream->read(&dustTrailFreqMod);
    // With the flag clear the id stays as it was, 0 in a new datablock.
    if (stream->readFlag())
        dustTrailEmitterId = readDataBlockId(stream);
    // Received values get the same limits as in preload, so they are already in range before the
    // client's preload runs.
    clampIntegration("RigidShapeData");
    if (emitspan::clampSplashFreqMod(splashFreqMod))
        Con::warnf("RigidShapeData(%s) splashFreqMod must be 0 to %g", getName() ? getName() : "",
                   F64(emitspan::MaxSplashFreqMod));
}
