// The rigid shape's datablock: body, drag, tolerances, sub-steps, sounds and emitters.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/rigidShape.h"
#include "game/shapeImage.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

// Holds the settings that rigid shapes share and carries them from script to clients. Values enter
// through the fields registered in initPersistFields or through unpackData; preload then corrects
// ranges and turns received ids into pointers. packData and unpackData share one stream layout
// without tags or lengths, so a change of order or type in one must be made in the other.
// References travel as ids: water sounds are looked up as they are read, while impact sounds and
// emitters wait in id members until preload.
IMPLEMENT_NET_CLASS_RECORD(RigidShapeData, 1, AbstractClassRep::NetTypeDataBlock, 0);

namespace {

// Null covers two cases, an id with no object and an object of another type, because dynamic_cast
// of a null pointer also gives null.
template <class T> T* findDataBlock(U32 id) {
    return dynamic_cast<T*>(Sim::findObject(id));
}

// A live object wins over the held id. The held id lets a block that was unpacked but not yet
// resolved be packed again with the same reference. An id of 0 means no reference and costs just
// the flag.
void writeRef(BitStream* s, SimObject* obj, U32 heldId) {
    const U32 id = obj ? obj->getId() : heldId;
    if (s->writeFlag(id != 0))
        writeDataBlockId(s, id);
}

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

// A field that already points to an emitter is left alone, so a repeated preload does not look it
// up again. A failed lookup is only logged: the field stays null and preload carries on.
void resolveEmitter(SimObjectPtr<ParticleEmitterData>& field, U32 id, const char* what) {
    if (field || id == 0)
        return;
    field = findDataBlock<ParticleEmitterData>(id);
    if (!field)
        Con::errorf("RigidShapeData::preload Invalid packet, bad datablockId(%s): 0x%x", what, id);
}

} // namespace

// These members are inherited, so their defaults cannot be given in the class body. They are
// assigned here, before script or stream can set them.
RigidShapeData::RigidShapeData() {
    drag = 0.7f;
    density = 4.0f;
    simpleShadowLevel = 0.7f;
    shadowCutoffLevel = 0.2f;
}

void RigidShapeData::initPersistFields() {
    Parent::initPersistFields();
    addField("massCenter", TypePoint3F, FIELD_OFFSET(massCenter, RigidShapeData));
    addField("massBox", TypePoint3F, FIELD_OFFSET(massBox, RigidShapeData));
    addField("bodyRestitution", TypeF32, FIELD_OFFSET(bodyRestitution, RigidShapeData));
    addField("bodyFriction", TypeF32, FIELD_OFFSET(bodyFriction, RigidShapeData));
    // The two impact sounds have separate script names but share one array; the enum picks the
    // element.
    addField("softImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[SoftImpact], RigidShapeData));
    addField("hardImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(impactSound[HardImpact], RigidShapeData));
    addField("minImpactSpeed", TypeF32, FIELD_OFFSET(minImpactSpeed, RigidShapeData));
    addField("softImpactSpeed", TypeF32, FIELD_OFFSET(softImpactSpeed, RigidShapeData));
    addField("hardImpactSpeed", TypeF32, FIELD_OFFSET(hardImpactSpeed, RigidShapeData));
    addField("minRollSpeed", TypeF32, FIELD_OFFSET(minRollSpeed, RigidShapeData));
    addField("maxDrag", TypeF32, FIELD_OFFSET(maxDrag, RigidShapeData));
    addField("minDrag", TypeF32, FIELD_OFFSET(minDrag, RigidShapeData));
    addField("integration", TypeS32, FIELD_OFFSET(integration, RigidShapeData));
    addField("collisionTol", TypeF32, FIELD_OFFSET(collisionTol, RigidShapeData));
    addField("contactTol", TypeF32, FIELD_OFFSET(contactTol, RigidShapeData));
    addField("cameraRoll", TypeBool, FIELD_OFFSET(cameraRoll, RigidShapeData));
    addField("cameraLag", TypeF32, FIELD_OFFSET(cameraLag, RigidShapeData));
    addField("cameraDecay", TypeF32, FIELD_OFFSET(cameraDecay, RigidShapeData));
    addField("cameraOffset", TypeF32, FIELD_OFFSET(cameraOffset, RigidShapeData));
    addField("dustEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustEmitter, RigidShapeData));
    addField("triggerDustHeight", TypeF32, FIELD_OFFSET(triggerDustHeight, RigidShapeData));
    addField("dustHeight", TypeF32, FIELD_OFFSET(dustHeight, RigidShapeData));
    // One name covers the whole array: the field starts at the first element and the count gives
    // it NumSplashEmitters entries.
    addField("splashEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(splashEmitterList, RigidShapeData),
             NumSplashEmitters, nullptr);
    addField("splashFreqMod", TypeF32, FIELD_OFFSET(splashFreqMod, RigidShapeData));
    addField("splashVelEpsilon", TypeF32, FIELD_OFFSET(splashVelEpsilon, RigidShapeData));
    // The script names of the four splash speeds differ from the member names. Scripts depend on
    // the string, so a member can be renamed freely but the string cannot.
    addField("exitSplashSoundVelocity", TypeF32, FIELD_OFFSET(exitSplashSoundVel, RigidShapeData));
    addField("softSplashSoundVelocity", TypeF32, FIELD_OFFSET(softSplashSoundVel, RigidShapeData));
    addField("mediumSplashSoundVelocity", TypeF32, FIELD_OFFSET(medSplashSoundVel, RigidShapeData));
    addField("hardSplashSoundVelocity", TypeF32, FIELD_OFFSET(hardSplashSoundVel, RigidShapeData));
    addField("exitingWater", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ExitWater], RigidShapeData));
    addField("impactWaterEasy", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactSoft], RigidShapeData));
    addField("impactWaterMedium", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactMedium], RigidShapeData));
    addField("impactWaterHard", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[ImpactHard], RigidShapeData));
    addField("waterWakeSound", TypeAudioProfilePtr, FIELD_OFFSET(waterSound[Wake], RigidShapeData));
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
    return GameBaseData::onAdd();
}

// A negative count would never step and a huge one would stall the tick: 0 to 32 sub-steps.
void RigidShapeData::clampIntegration() {
    // The limits themselves pass without a warning. Outside them, -3 becomes 0 and 100 becomes 32.
    if (integration >= 0 && integration <= MaxIntegration)
        return;
    // A block without a name gives null here, which must not reach %s.
    Con::warnf("RigidShapeData(%s) integration must be 0 to %d", getName() ? getName() : "", S32(MaxIntegration));
    integration = integration < 0 ? 0 : S32(MaxIntegration);
}

bool RigidShapeData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;

    // Only a client resolves the impact sounds. The id is cleared once used, so a later preload
    // does not repeat the lookup. A sound that is not found leaves a null pointer and no message.
    if (!server)
        for (U32 i = 0; i < NumImpactSounds; i++)
            if (impactSoundId[i] != 0) {
                impactSound[i] = findDataBlock<AudioProfile>(impactSoundId[i]);
                impactSoundId[i] = 0;
            }

    // Emitters are resolved on both sides. Where the fields were set by script the ids are still
    // 0, and the calls return at once.
    resolveEmitter(dustEmitter, dustEmitterId, "dustEmitter");
    for (U32 i = 0; i < NumSplashEmitters; i++)
        resolveEmitter(splashEmitterList[i], splashEmitterIds[i], "splashEmitter");

    // The member's default is 0, so a block that leaves dragForce unset gets this warning and ends
    // up with 0.01.
    if (dragForce < 0.01f) {
        Con::warnf("RigidShapeData::preload: dragForce must be at least 0.01");
        dragForce = 0.01f;
    }
    // The value moves to the nearer end of the range: 1.5 becomes 1 and -0.2 becomes 0.
    if (vertFactor < 0.0f || vertFactor > 1.0f) {
        Con::warnf("RigidShapeData::preload: vert factor must be [0, 1]");
        vertFactor = vertFactor < 0.0f ? 0.0f : 1.0f;
    }
    // A centre of mass given by script or read from the stream is dropped here, so after preload
    // it is the origin.
    massCenter.set(0, 0, 0);
    resolveEmitter(dustTrailEmitter, dustTrailEmitterId, "dustTrailEmitter");
    // Catches a count set through the script field; one read from the stream was already clamped
    // by unpackData.
    clampIntegration();
    return true;
}

void RigidShapeData::packData(BitStream* stream) {
    Parent::packData(stream);
    // The type of the member selects the overload of write, so changing a member's type also
    // changes the stream layout.
    stream->write(bodyRestitution);
    stream->write(bodyFriction);
    // The held id counts only while packed is set. Otherwise a null pointer is sent as no sound,
    // whatever the id member holds.
    for (U32 i = 0; i < NumImpactSounds; i++)
        writeRef(stream, impactSound[i], packed ? impactSoundId[i] : 0);
    stream->write(minImpactSpeed);
    stream->write(softImpactSpeed);
    stream->write(hardImpactSpeed);
    stream->write(minRollSpeed);
    stream->write(maxDrag);
    stream->write(minDrag);
    stream->write(integration);
    stream->write(collisionTol);
    stream->write(contactTol);
    writeVector(stream, massCenter);
    writeVector(stream, massBox);
    stream->writeFlag(cameraRoll);
    stream->write(cameraLag);
    stream->write(cameraDecay);
    stream->write(cameraOffset);
    stream->write(triggerDustHeight);
    stream->write(dustHeight);
    stream->write(exitSplashSoundVel);
    stream->write(softSplashSoundVel);
    stream->write(medSplashSoundVel);
    stream->write(hardSplashSoundVel);
    // Water sounds have no id member to fall back on, because unpackData resolves them at once; a
    // null pointer is sent as no sound.
    for (U32 i = 0; i < NumWaterSounds; i++)
        writeRef(stream, waterSound[i], 0);
    // Before preload the pointer is still null and the received id is sent in its place.
    writeRef(stream, dustEmitter, dustEmitterId);
    for (U32 i = 0; i < NumSplashEmitters; i++)
        writeRef(stream, splashEmitterList[i], splashEmitterIds[i]);
    stream->write(splashFreqMod);
    stream->write(splashVelEpsilon);
    stream->write(dragForce);
    stream->write(vertFactor);
    stream->write(normalForce);
    stream->write(restorativeForce);
    stream->write(rollForce);
    stream->write(pitchForce);
    writeVector(stream, dustTrailOffset);
    stream->write(triggerTrailHeight);
    stream->write(dustTrailFreqMod);
    writeRef(stream, dustTrailEmitter, dustTrailEmitterId);
}

void RigidShapeData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&bodyRestitution);
    stream->read(&bodyFriction);
    // Pointer and id are both reset, so a repeated unpack cannot leave the old sound beside a new
    // id. The lookup waits for preload.
    for (U32 i = 0; i < NumImpactSounds; i++) {
        impactSound[i] = nullptr;
        impactSoundId[i] = stream->readFlag() ? readDataBlockId(stream) : 0;
    }
    stream->read(&minImpactSpeed);
    stream->read(&softImpactSpeed);
    stream->read(&hardImpactSpeed);
    stream->read(&minRollSpeed);
    stream->read(&maxDrag);
    stream->read(&minDrag);
    stream->read(&integration);
    stream->read(&collisionTol);
    stream->read(&contactTol);
    readVector(stream, &massCenter);
    readVector(stream, &massBox);
    cameraRoll = stream->readFlag();
    stream->read(&cameraLag);
    stream->read(&cameraDecay);
    stream->read(&cameraOffset);
    stream->read(&triggerDustHeight);
    stream->read(&dustHeight);
    stream->read(&exitSplashSoundVel);
    stream->read(&softSplashSoundVel);
    stream->read(&medSplashSoundVel);
    stream->read(&hardSplashSoundVel);
    // The lookup happens at once, so the profile must already exist when this block is read; if it
    // does not, the pointer becomes null.
    for (U32 i = 0; i < NumWaterSounds; i++)
        if (stream->readFlag())
            waterSound[i] = findDataBlock<AudioProfile>(readDataBlockId(stream));
    // Only the id is kept, so the emitter's own datablock may arrive after this one, as long as it
    // is there by preload.
    if (stream->readFlag())
        dustEmitterId = readDataBlockId(stream);
    for (U32 i = 0; i < NumSplashEmitters; i++)
        if (stream->readFlag())
            splashEmitterIds[i] = readDataBlockId(stream);
    stream->read(&splashFreqMod);
    stream->read(&splashVelEpsilon);
    stream->read(&dragForce);
    stream->read(&vertFactor);
    stream->read(&normalForce);
    stream->read(&restorativeForce);
    stream->read(&rollForce);
    stream->read(&pitchForce);
    readVector(stream, &dustTrailOffset);
    stream->read(&triggerTrailHeight);
    stream->read(&dustTrailFreqMod);
    if (stream->readFlag())
        dustTrailEmitterId = readDataBlockId(stream);
    // The count came from the stream, so it is brought into range before anything can step with
    // it.
    clampIntegration();
}
