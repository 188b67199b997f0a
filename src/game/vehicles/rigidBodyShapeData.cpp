// The datablock fields rigid shapes and vehicles share: their registration, their runs of the
// network form, and their preload.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/vehicles/rigidBodyShape.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

// These four fields are inherited, so they are assigned in the body: a constructor's initializer
// list can only name its own class's members. A subclass constructor runs later and may set them
// again.
RigidBodyShapeData::RigidBodyShapeData() {
    drag = 0.7f;
    density = 4.0f;
    simpleShadowLevel = 0.7f;
    shadowCutoffLevel = 0.2f;
}

// ---- fields ----

void RigidBodyShapeData::addBodyFields() {
    addField("massCenter", TypePoint3F, FIELD_OFFSET(massCenter, RigidBodyShapeData));
    addField("massBox", TypePoint3F, FIELD_OFFSET(massBox, RigidBodyShapeData));
    addField("bodyRestitution", TypeF32, FIELD_OFFSET(bodyRestitution, RigidBodyShapeData));
    addField("bodyFriction", TypeF32, FIELD_OFFSET(bodyFriction, RigidBodyShapeData));
    // One array backs both script names, so the element index ties each name to its sound. The
    // same Sounds order is the order in which packImpact sends the references.
    addField("softImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[SoftImpact], RigidBodyShapeData));
    addField("hardImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[HardImpact], RigidBodyShapeData));
    addField("minImpactSpeed", TypeF32, FIELD_OFFSET(minImpactSpeed, RigidBodyShapeData));
    addField("softImpactSpeed", TypeF32, FIELD_OFFSET(softImpactSpeed, RigidBodyShapeData));
    addField("hardImpactSpeed", TypeF32, FIELD_OFFSET(hardImpactSpeed, RigidBodyShapeData));
    addField("minRollSpeed", TypeF32, FIELD_OFFSET(minRollSpeed, RigidBodyShapeData));
}

// Registration and network runs are cut differently. This run also covers what packCamera sends,
// and dustEmitter, which travels in packWater, while massCenter and massBox are registered with
// the body fields but travel in packStep.
void RigidBodyShapeData::addStepFields() {
    addField("maxDrag", TypeF32, FIELD_OFFSET(maxDrag, RigidBodyShapeData));
    addField("minDrag", TypeF32, FIELD_OFFSET(minDrag, RigidBodyShapeData));
    addField("integration", TypeS32, FIELD_OFFSET(integration, RigidBodyShapeData));
    addField("collisionTol", TypeF32, FIELD_OFFSET(collisionTol, RigidBodyShapeData));
    addField("contactTol", TypeF32, FIELD_OFFSET(contactTol, RigidBodyShapeData));
    addField("cameraRoll", TypeBool, FIELD_OFFSET(cameraRoll, RigidBodyShapeData));
    addField("cameraLag", TypeF32, FIELD_OFFSET(cameraLag, RigidBodyShapeData));
    addField("cameraDecay", TypeF32, FIELD_OFFSET(cameraDecay, RigidBodyShapeData));
    addField("cameraOffset", TypeF32, FIELD_OFFSET(cameraOffset, RigidBodyShapeData));
    addField("dustEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustEmitter, RigidBodyShapeData));
    addField("triggerDustHeight", TypeF32, FIELD_OFFSET(triggerDustHeight, RigidBodyShapeData));
    addField("dustHeight", TypeF32, FIELD_OFFSET(dustHeight, RigidBodyShapeData));
}

void RigidBodyShapeData::addSplashEmitterField() {
    // Registered as one array field of NumSplashEmitters elements starting at the list's first.
    // None of the four network runs here carries the list or its ids.
    addField("splashEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(splashEmitterList, RigidBodyShapeData),
             NumSplashEmitters, nullptr);
}

void RigidBodyShapeData::addWaterFields() {
    // packWater does not send splashFreqMod or splashVelEpsilon; of the fields registered here it
    // carries the four speeds and the five sounds.
    addField("splashFreqMod", TypeF32, FIELD_OFFSET(splashFreqMod, RigidBodyShapeData));
    addField("splashVelEpsilon", TypeF32, FIELD_OFFSET(splashVelEpsilon, RigidBodyShapeData));
    addField("exitSplashSoundVelocity", TypeF32, FIELD_OFFSET(exitSplashSoundVel, RigidBodyShapeData));
    addField("softSplashSoundVelocity", TypeF32, FIELD_OFFSET(softSplashSoundVel, RigidBodyShapeData));
    addField("mediumSplashSoundVelocity", TypeF32, FIELD_OFFSET(medSplashSoundVel, RigidBodyShapeData));
    addField("hardSplashSoundVelocity", TypeF32, FIELD_OFFSET(hardSplashSoundVel, RigidBodyShapeData));
    addField("exitingWater", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ExitWater], RigidBodyShapeData));
    addField("impactWaterEasy", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactSoft], RigidBodyShapeData));
    addField("impactWaterMedium", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactMedium], RigidBodyShapeData));
    addField("impactWaterHard", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactHard], RigidBodyShapeData));
    addField("waterWakeSound", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[Wake], RigidBodyShapeData));
}

// ---- wire ----

void RigidBodyWire::writeVector(BitStream* stream, const Point3F& p) {
    // The order in the braces is the wire order, and readVector must list the components the same
    // way.
    for (F32 v : {p.x, p.y, p.z})
        stream->write(v);
}

void RigidBodyWire::readVector(BitStream* stream, Point3F* p) {
    // The list holds pointers because a braced list copies its elements; reading into copies of
    // the components would leave the vector unchanged.
    for (F32* v : {&p->x, &p->y, &p->z})
        stream->read(v);
}

void RigidBodyWire::writeQuat(BitStream* stream, const QuatF& q) {
    for (F32 v : {q.x, q.y, q.z, q.w})
        stream->write(v);
}

void RigidBodyWire::readQuat(BitStream* stream, QuatF* q) {
    // The four components are taken as they arrive, neither normalised nor checked, so a caller
    // that needs a unit or finite rotation has to see to it.
    for (F32* v : {&q->x, &q->y, &q->z, &q->w})
        stream->read(v);
}

using namespace RigidBodyWire;

// A live object's id wins over the held one, so heldId counts only while the pointer is null. Id 0
// stands for no reference and costs just the cleared flag.
void RigidBodyShapeData::writeRef(BitStream* stream, SimObject* object, U32 heldId) {
    const U32 id = object ? object->getId() : heldId;
    if (stream->writeFlag(id != 0))
        writeDataBlockId(stream, id);
}

U32 RigidBodyShapeData::readRef(BitStream* stream) {
    // The id bits are read only after a set flag, mirroring writeRef; reading them regardless
    // would shift every later field in the packet.
    return stream->readFlag() ? readDataBlockId(stream) : 0;
}

void RigidBodyShapeData::resolveEmitter(SimObjectPtr<ParticleEmitterData>& field, U32 id, const char* owner,
                                        const char* what) {
    // A pointer that is already set is kept, so running preload again changes nothing.
    if (field || id == 0)
        return;
    // The cast yields null both for an id that names nothing and for an object of another type, so
    // both end in the same error. The field then stays null and the caller is not told, as nothing
    // is returned.
    field = dynamic_cast<ParticleEmitterData*>(Sim::findObject(id));
    if (!field)
        Con::errorf("%s::preload Invalid packet, bad datablockId(%s): 0x%x", owner, what, id);
}

void RigidBodyShapeData::clampBody() {
    // A contact gives back at most the speed it met; friction is a factor. The drag forces act as
    // -velocity * drag on a body of `mass`, so over a tick they are a decay rate of drag / mass:
    // at most mass / TickSec keeps that explicit step from turning the body round and growing.
    using namespace PhysicsLimits;
    clampField(this, "bodyRestitution", bodyRestitution, 0, 1);
    clampField(this, "bodyFriction", bodyFriction, 0, MaxFactor);
    // Both drag limits are worked out from mass as it stands now, so a later change of mass would
    // leave the drags held to the old limit.
    clampField(this, "minDrag", minDrag, 0, mass * MaxRate);
    clampField(this, "maxDrag", maxDrag, 0, mass * MaxRate);
}

void RigidBodyShapeData::clampIntegration(const char* owner) {
    // Zero passes as valid, and values in range return without a warning.
    if (integration >= 0 && integration <= MaxIntegration)
        return;
    Con::warnf("%s(%s) integration must be 0 to %d", owner, getName() ? getName() : "", S32(MaxIntegration));
    // For example, -3 becomes 0 and 40 becomes 32.
    integration = integration < 0 ? 0 : S32(MaxIntegration);
}

// ---- network runs ----

void RigidBodyShapeData::packImpact(BitStream* stream) {
    stream->write(bodyRestitution);
    stream->write(bodyFriction);
    // The held ids are used only while the datablock is marked packed; otherwise a null sound is
    // sent as none.
    writeRefs(stream, impactSound, impactSoundId, NumImpactSounds);
    for (F32 v : {minImpactSpeed, softImpactSpeed, hardImpactSpeed, minRollSpeed})
        stream->write(v);
}

void RigidBodyShapeData::unpackImpact(BitStream* stream) {
    stream->read(&bodyRestitution);
    stream->read(&bodyFriction);
    // After this the sound pointers are null and only the ids are known, until resolveImpactSounds
    // turns them into objects.
    readRefs(stream, impactSound, impactSoundId, NumImpactSounds);
    for (F32* v : {&minImpactSpeed, &softImpactSpeed, &hardImpactSpeed, &minRollSpeed})
        stream->read(v);
}

void RigidBodyShapeData::packStep(BitStream* stream) {
    stream->write(maxDrag);
    stream->write(minDrag);
    // Sent as it stands, without clamping here.
    stream->write(integration);
    for (F32 v : {collisionTol, contactTol, massCenter.x, massCenter.y, massCenter.z, massBox.x, massBox.y, massBox.z})
        stream->write(v);
}

void RigidBodyShapeData::unpackStep(BitStream* stream) {
    stream->read(&maxDrag);
    stream->read(&minDrag);
    // Any 32-bit value can arrive, so clampIntegration has to run before the count is used to
    // divide a tick.
    stream->read(&integration);
    // This list must keep the order of the one in packStep: all eight values are plain F32, so a
    // swapped pair would still read without error and land in the wrong fields.
    for (F32* v :
         {&collisionTol, &contactTol, &massCenter.x, &massCenter.y, &massCenter.z, &massBox.x, &massBox.y, &massBox.z})
        stream->read(v);
}

void RigidBodyShapeData::packCamera(BitStream* stream) {
    // The flag comes first on both sides. It takes a single bit, so the floats after it need not
    // start on a byte boundary.
    stream->writeFlag(cameraRoll);
    for (F32 v : {cameraLag, cameraDecay, cameraOffset, triggerDustHeight, dustHeight})
        stream->write(v);
}

void RigidBodyShapeData::unpackCamera(BitStream* stream) {
    cameraRoll = stream->readFlag();
    for (F32* v : {&cameraLag, &cameraDecay, &cameraOffset, &triggerDustHeight, &dustHeight})
        stream->read(v);
}

void RigidBodyShapeData::packWater(BitStream* stream) {
    for (F32 v : {exitSplashSoundVel, softSplashSoundVel, medSplashSoundVel, hardSplashSoundVel})
        stream->write(v);
    // The loop follows the WaterSounds order, so reordering that enum changes the packet. No held
    // id is passed because unpackWater looks these sounds up at once and keeps no ids for them.
    for (U32 i = 0; i < NumWaterSounds; i++)
        writeRef(stream, waterSound[i], 0);
    // The dust emitter does wait for preload, so its held id stands in until resolveEmitter has
    // filled the pointer.
    writeRef(stream, dustEmitter, dustEmitterId);
}

void RigidBodyShapeData::unpackWater(BitStream* stream) {
    // A cleared flag further down leaves the sound or the dust emitter id as it was, unlike
    // readRefs, which resets its entries. The sound's id is read before the lookup, so a failed
    // lookup still leaves the stream at the next reference.
    for (F32* v : {&exitSplashSoundVel, &softSplashSoundVel, &medSplashSoundVel, &hardSplashSoundVel})
        stream->read(v);
    // Water sounds are looked up at once, and kept only when they are sounds.
    for (U32 i = 0; i < NumWaterSounds; i++)
        if (stream->readFlag())
            waterSound[i] = dynamic_cast<AudioProfile*>(Sim::findObject(readDataBlockId(stream)));
    if (stream->readFlag())
        dustEmitterId = readDataBlockId(stream);
}
