// The player datablock: its fields, its network form and the action table it builds from the
// shape when it is loaded.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/decalData.h"
#include "game/fx/emitSpan.h"
#include "game/fx/splash.h"
#include "game/physicsLimits.h"
#include "game/player/player.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Declares a player's tunable values to the console, carries them over the network and prepares
// them for use. A received datablock goes through unpackData, which stores references as bare ids
// and empties the pointers, and then preload, which looks the ids up, clamps values, derives
// cosines and the pickup margin, and measures the shape's animations. The pack and unpack methods
// share no format description, so their order of reads and writes is the format and must change
// together. The action table built in preload puts the named actions first at fixed indices and
// the shape's remaining sequences after them.
IMPLEMENT_NET_CLASS_RECORD(PlayerData, 1, AbstractClassRep::NetTypeDataBlock, 0);

// preload copies this list in order into the first slots of actionList, so an action's index here
// is its index there. The vector is the fallback getGroundInfo uses when a sequence has almost no
// ground motion: "run" then counts as moving along (0, 1, 0). A zero vector means there is no
// fallback, as for "root" or "land".
const PlayerData::ActionAnimationDef PlayerData::ActionAnimationList[NumTableActionAnims] = {
    {"root", Point3F(0, 0, 0)},      {"run", Point3F(0, 1, 0)},  {"back", Point3F(0, -1, 0)},
    {"side", Point3F(-1, 0, 0)},     {"fall", Point3F(0, 0, 0)}, {"jump", Point3F(0, 0, 0)},
    {"standjump", Point3F(0, 0, 0)}, {"land", Point3F(0, 0, 0)},
};

namespace {

// Position matters: entry i fills spineNode[i] in preload, and entry 0 also becomes shadowNode.
const char* const sSpineNodeNames[PlayerData::NumSpineNodes] = {
    "Bip01 Pelvis", "Bip01 Spine", "Bip01 Spine1", "Bip01 Spine2", "Bip01 Neck", "Bip01 Head",
};
const char* const sRecoilNames[PlayerData::NumRecoilSequences] = {"light_recoil", "medium_recoil", "heavy_recoil"};
// Indexed by the same values as sound[], since initPersistFields pairs name i with element i.
// Reordering either side alone would bind script fields to the wrong sounds.
const char* const sSoundFieldNames[PlayerData::MaxSounds] = {
    "FootSoftSound",     "FootHardSound",       "FootMetalSound",   "FootSnowSound",      "FootShallowSound",
    "FootWadingSound",   "FootUnderwaterSound", "FootBubblesSound", "movingBubblesSound", "waterBreathSound",
    "impactSoftSound",   "impactHardSound",     "impactMetalSound", "impactSnowSound",    "impactWaterEasy",
    "impactWaterMedium", "impactWaterHard",     "exitingWater",
};

// A live object's id wins over heldId, which serves a reference that was received but has not been
// looked up. An id of 0 means no reference and costs just the flag; otherwise the flag is followed
// by the id, which is what readRef expects.
void writeRef(BitStream* s, SimObject* obj, U32 heldId) {
    const U32 id = obj ? obj->getId() : heldId;
    if (s->writeFlag(id != 0))
        writeDataBlockId(s, id);
}

// The inverse of writeRef: a clear flag yields 0, the value that resolve and preload take as
// "nothing to look up".
U32 readRef(BitStream* s) {
    return s->readFlag() ? readDataBlockId(s) : 0;
}

void writePoint(BitStream* s, const Point3F& p) {
    s->write(p.x);
    s->write(p.y);
    s->write(p.z);
}

void readPoint(BitStream* s, Point3F* p) {
    s->read(&p->x);
    s->read(&p->y);
    s->read(&p->z);
}

// Resolves a received reference that is still empty: the object of that id when it is a T.
template <class T> void resolve(SimObjectPtr<T>& ref, U32 id, const char* message) {
    // A reference that is already set is kept, so a second preload does no new lookup. This is
    // also why unpackData must empty the pointers before new ids can take effect.
    if (ref || id == 0)
        return;
    // The cast turns an object of another class into null, so a wrong id and an unknown id end the
    // same way: an empty reference and, if a message was given, one logged error.
    ref = dynamic_cast<T*>(Sim::findObject(id));
    if (!ref && message)
        Con::errorf(message, id);
}

} // namespace

PlayerData::PlayerData() {
    shadowEnable = true;
    shadowCanMove = true;
    shadowCanAnimate = true;
    mass = 9.0f;
    maxEnergy = 60.0f;
    simpleShadowLevel = 0.4f;
    shadowCutoffLevel = 0.01f;
    // -1 marks a node or sequence that has not been found. The entries keep it when preload runs
    // without a shape.
    std::fill(std::begin(spineNode), std::end(spineNode), -1);
    std::fill(std::begin(recoilSequence), std::end(recoilSequence), -1);
}

void PlayerData::initPersistFields() {
    Parent::initPersistFields();
    addField("renderFirstPerson", TypeBool, FIELD_OFFSET(renderFirstPerson, PlayerData));
    addField("pickupRadius", TypeF32, FIELD_OFFSET(pickupRadius, PlayerData));
    addField("minLookAngle", TypeF32, FIELD_OFFSET(minLookAngle, PlayerData));
    addField("maxLookAngle", TypeF32, FIELD_OFFSET(maxLookAngle, PlayerData));
    addField("maxFreelookAngle", TypeF32, FIELD_OFFSET(maxFreelookAngle, PlayerData));
    addField("maxTimeScale", TypeF32, FIELD_OFFSET(maxTimeScale, PlayerData));
    addField("maxStepHeight", TypeF32, FIELD_OFFSET(maxStepHeight, PlayerData));
    addField("runForce", TypeF32, FIELD_OFFSET(runForce, PlayerData));
    addField("runEnergyDrain", TypeF32, FIELD_OFFSET(runEnergyDrain, PlayerData));
    addField("minRunEnergy", TypeF32, FIELD_OFFSET(minRunEnergy, PlayerData));
    addField("maxForwardSpeed", TypeF32, FIELD_OFFSET(maxForwardSpeed, PlayerData));
    addField("maxBackwardSpeed", TypeF32, FIELD_OFFSET(maxBackwardSpeed, PlayerData));
    addField("maxSideSpeed", TypeF32, FIELD_OFFSET(maxSideSpeed, PlayerData));
    addField("maxUnderwaterForwardSpeed", TypeF32, FIELD_OFFSET(maxUnderwaterForwardSpeed, PlayerData));
    addField("maxUnderwaterBackwardSpeed", TypeF32, FIELD_OFFSET(maxUnderwaterBackwardSpeed, PlayerData));
    addField("maxUnderwaterSideSpeed", TypeF32, FIELD_OFFSET(maxUnderwaterSideSpeed, PlayerData));
    addField("runSurfaceAngle", TypeF32, FIELD_OFFSET(runSurfaceAngle, PlayerData));
    addField("minImpactSpeed", TypeF32, FIELD_OFFSET(minImpactSpeed, PlayerData));
    addField("recoverDelay", TypeS32, FIELD_OFFSET(recoverDelay, PlayerData));
    addField("recoverRunForceScale", TypeF32, FIELD_OFFSET(recoverRunForceScale, PlayerData));
    addField("jumpForce", TypeF32, FIELD_OFFSET(jumpForce, PlayerData));
    addField("jumpEnergyDrain", TypeF32, FIELD_OFFSET(jumpEnergyDrain, PlayerData));
    addField("minJumpEnergy", TypeF32, FIELD_OFFSET(minJumpEnergy, PlayerData));
    addField("minJumpSpeed", TypeF32, FIELD_OFFSET(minJumpSpeed, PlayerData));
    addField("maxJumpSpeed", TypeF32, FIELD_OFFSET(maxJumpSpeed, PlayerData));
    addField("jumpSurfaceAngle", TypeF32, FIELD_OFFSET(jumpSurfaceAngle, PlayerData));
    addField("jumpDelay", TypeS32, FIELD_OFFSET(jumpDelay, PlayerData));
    // The script name differs from the member: "boundingBox" sets boxSize, from which preload
    // derives the pickup limits.
    addField("boundingBox", TypePoint3F, FIELD_OFFSET(boxSize, PlayerData));
    addField("boxHeadPercentage", TypeF32, FIELD_OFFSET(boxHeadPercentage, PlayerData));
    addField("boxTorsoPercentage", TypeF32, FIELD_OFFSET(boxTorsoPercentage, PlayerData));
    addField("boxHeadLeftPercentage", TypeS32, FIELD_OFFSET(boxHeadLeftPercentage, PlayerData));
    addField("boxHeadRightPercentage", TypeS32, FIELD_OFFSET(boxHeadRightPercentage, PlayerData));
    addField("boxHeadBackPercentage", TypeS32, FIELD_OFFSET(boxHeadBackPercentage, PlayerData));
    addField("boxHeadFrontPercentage", TypeS32, FIELD_OFFSET(boxHeadFrontPercentage, PlayerData));
    addField("horizMaxSpeed", TypeF32, FIELD_OFFSET(horizMaxSpeed, PlayerData));
    addField("horizResistSpeed", TypeF32, FIELD_OFFSET(horizResistSpeed, PlayerData));
    addField("horizResistFactor", TypeF32, FIELD_OFFSET(horizResistFactor, PlayerData));
    addField("upMaxSpeed", TypeF32, FIELD_OFFSET(upMaxSpeed, PlayerData));
    addField("upResistSpeed", TypeF32, FIELD_OFFSET(upResistSpeed, PlayerData));
    addField("upResistFactor", TypeF32, FIELD_OFFSET(upResistFactor, PlayerData));
    addField("decalData", TypeDecalDataPtr, FIELD_OFFSET(decalData, PlayerData));
    addField("decalOffset", TypeF32, FIELD_OFFSET(decalOffset, PlayerData));
    addField("footPuffEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(footPuffEmitter, PlayerData));
    addField("footPuffNumParts", TypeS32, FIELD_OFFSET(footPuffNumParts, PlayerData));
    addField("footPuffRadius", TypeF32, FIELD_OFFSET(footPuffRadius, PlayerData));
    addField("dustEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustEmitter, PlayerData));
    // The sound fields are registered in two runs, split at ImpactWaterEasy so that the splash
    // speed thresholds sit between them. Each name is bound to one element by adding i element
    // sizes to the offset of the array.
    for (U32 i = 0; i < ImpactWaterEasy; ++i)
        addField(sSoundFieldNames[i], TypeAudioProfilePtr, FIELD_OFFSET(sound, PlayerData) + i * sizeof(sound[0]));
    addField("mediumSplashSoundVelocity", TypeF32, FIELD_OFFSET(mediumSplashSoundVelocity, PlayerData));
    addField("hardSplashSoundVelocity", TypeF32, FIELD_OFFSET(hardSplashSoundVelocity, PlayerData));
    addField("exitSplashSoundVelocity", TypeF32, FIELD_OFFSET(exitSplashSoundVelocity, PlayerData));
    for (U32 i = ImpactWaterEasy; i < MaxSounds; ++i)
        addField(sSoundFieldNames[i], TypeAudioProfilePtr, FIELD_OFFSET(sound, PlayerData) + i * sizeof(sound[0]));
    // Splash datablocks belong to the effects layer; the reference is checked by class name.
    addField("splash", TypeSplashDataPtr, FIELD_OFFSET(splash, PlayerData));
    addField("splashVelocity", TypeF32, FIELD_OFFSET(splashVelocity, PlayerData));
    addField("splashAngle", TypeF32, FIELD_OFFSET(splashAngle, PlayerData));
    addField("splashFreqMod", TypeF32, FIELD_OFFSET(splashFreqMod, PlayerData));
    addField("splashVelEpsilon", TypeF32, FIELD_OFFSET(splashVelEpsilon, PlayerData));
    addField("bubbleEmitTime", TypeF32, FIELD_OFFSET(bubbleEmitTime, PlayerData));
    // One field name covers the whole array, so script sets its NumSplashEmitters elements by
    // index.
    addField("splashEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(splashEmitterList, PlayerData),
             NumSplashEmitters, nullptr);
    addField("footstepSplashHeight", TypeF32, FIELD_OFFSET(footstepSplashHeight, PlayerData));
    addField("groundImpactMinSpeed", TypeF32, FIELD_OFFSET(groundImpactMinSpeed, PlayerData));
    addField("groundImpactShakeFreq", TypePoint3F, FIELD_OFFSET(groundImpactShakeFreq, PlayerData));
    addField("groundImpactShakeAmp", TypePoint3F, FIELD_OFFSET(groundImpactShakeAmp, PlayerData));
    addField("groundImpactShakeDuration", TypeF32, FIELD_OFFSET(groundImpactShakeDuration, PlayerData));
    addField("groundImpactShakeFalloff", TypeF32, FIELD_OFFSET(groundImpactShakeFalloff, PlayerData));
}

// Looks at the fixed slots alone, so preload must have filled them first. A named action the shape
// lacks holds -1 there and cannot match a real sequence index.
bool PlayerData::isTableSequence(S32 seq) const {
    for (U32 i = 0; i < NumTableActionAnims; ++i)
        if (actionList[i].sequence == seq)
            return true;
    return false;
}

// Measures how far a sequence would carry the player in one second and stores that as a unit
// direction and a speed. The caller must have set name, sequence and the fallback direction in dp,
// and sequence must be valid because it is put on the thread.
void PlayerData::getGroundInfo(TSShapeInstance* si, TSThread* thread, ActionAnimation* dp) {
    // This is a prefix test that ignores case, so "death1" and "DeathFall" both count. Such
    // actions get zero speed and direction without being measured.
    dp->isDeath = dp->name && dStrnicmp(dp->name, "death", 5) == 0;
    if (dp->isDeath) {
        dp->speed = 0;
        dp->direction.set(0, 0, 0);
        return;
    }
    // The fallback has to be saved here because the measured translation is written over
    // dp->direction below.
    const Point3F fixed = dp->direction;
    // The thread is posed at the start of the sequence before time advances, so the ground
    // transform covers this sequence's motion and nothing left from the previous one measured on
    // the same thread.
    si->setSequence(thread, dp->sequence, 0);
    si->animate();
    si->advanceTime(1.0f);
    si->animateGround();
    // Column 3 is the translation. After one second its length is the speed: a movement of (0, 4,
    // 0) gives speed 4 and, after the division below, direction (0, 1, 0).
    si->getGroundTransform().getColumn(3, &dp->direction);
    dp->speed = dp->direction.len();
    // Below 0.01 the sequence counts as having no ground motion, which also keeps the division in
    // the other branch away from zero. With a fallback direction the action gets a nominal speed
    // of 1 and scaleByVelocity is turned off, as there is no measured speed to scale against.
    if (dp->speed < 0.01f) {
        if (fixed.len() > 0.01f) {
            dp->direction = fixed;
            dp->speed = 1.0f;
            dp->scaleByVelocity = false;
        } else {
            dp->speed = 0.0f;
        }
    } else {
        dp->direction *= 1.0f / dp->speed;
    }
}

namespace {

// The wake emits speed * splashFreqMod milliseconds a second.
void clampSplashFreqMod(PlayerData& data) {
    if (emitspan::clampSplashFreqMod(data.splashFreqMod))
        Con::warnf("PlayerData(%s) splashFreqMod must be 0 to %g", data.getName() ? data.getName() : "",
                   F64(emitspan::MaxSplashFreqMod));
}

} // namespace

// Returns false only when the parent's preload fails; a reference that cannot be found is at most
// logged and left empty. The clamps come first so that the later steps, such as the ordering of
// the jump speeds, work on bounded values.
bool PlayerData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // What the move step reads, held to what it keeps finite (bounds in physicsLimits.h): speeds and
    // the speeds resistance starts at are speeds; a resistance factor f takes f * dt of the excess
    // each tick, so it is a decay rate; run and jump forces are forces.
    using namespace PhysicsLimits;
    // The pairs hold pointers, so the clamp changes the members themselves even though the pairs
    // are copied in the loop.
    for (auto [name, value] : {std::pair<const char*, F32*>{"maxForwardSpeed", &maxForwardSpeed},
                               {"maxBackwardSpeed", &maxBackwardSpeed},
                               {"maxSideSpeed", &maxSideSpeed},
                               {"maxUnderwaterForwardSpeed", &maxUnderwaterForwardSpeed},
                               {"maxUnderwaterBackwardSpeed", &maxUnderwaterBackwardSpeed},
                               {"maxUnderwaterSideSpeed", &maxUnderwaterSideSpeed},
                               {"horizMaxSpeed", &horizMaxSpeed},
                               {"horizResistSpeed", &horizResistSpeed},
                               {"upMaxSpeed", &upMaxSpeed},
                               {"upResistSpeed", &upResistSpeed},
                               {"minJumpSpeed", &minJumpSpeed},
                               {"maxJumpSpeed", &maxJumpSpeed}})
        clampField(this, name, *value, 0, MaxSpeed);
    clampField(this, "horizResistFactor", horizResistFactor, 0, MaxRate);
    clampField(this, "upResistFactor", upResistFactor, 0, MaxRate);
    clampField(this, "runForce", runForce, 0, MaxForce);
    clampField(this, "jumpForce", jumpForce, 0, MaxForce);

    // Sounds are looked up on the client alone. One that is missing or of another class stays null
    // without a message, unlike the emitters and the decal below.
    if (!server)
        for (U32 i = 0; i < MaxSounds; ++i)
            if (!sound[i] && soundId[i] != 0)
                sound[i] = dynamic_cast<AudioProfile*>(Sim::findObject(soundId[i]));

    // The angles are in degrees. A steeper limit gives a smaller cosine: 60 degrees becomes 0.5,
    // while 0 degrees becomes 1.
    runSurfaceCos = std::cos(runSurfaceAngle * F32(M_PI) / 180.0f);
    jumpSurfaceCos = std::cos(jumpSurfaceAngle * F32(M_PI) / 180.0f);

    // Raises the energy needed for a jump to at least what the jump drains: a minimum of 5 with a
    // drain of 10 becomes 10.
    if (minJumpEnergy < jumpEnergyDrain)
        minJumpEnergy = jumpEnergyDrain;

    clampSplashFreqMod(*this);
    if (recoverDelay > 127) {
        recoverDelay = 127;
        Con::printf("PlayerData:: Recover delay exceeds range (0-%d)", 127);
    }
    // packData sends jumpDelay in 7 bits, which hold 0 to 127. A delay of 128 would not fit and
    // would arrive as a different number.
    if (jumpDelay > 127) {
        jumpDelay = 127;
        Con::printf("PlayerData:: Jump delay exceeds range (0-%d)", 127);
    }

    // The action table, measured on a scratch instance of the shape.
    actionCount = 0;
    // Index 0 is the "root" action, so that is what lookAction names when the shape has no "look"
    // sequence.
    lookAction = 0;
    if (shape) {
        TSShapeInstance* si = new TSShapeInstance(shape, false);
        TSThread* thread = si->addThread();
        // A named action missing from the shape still takes its slot, with sequence -1, so the
        // fixed indices hold for any shape. Its ground motion is not measured, since there is no
        // sequence to put on the thread.
        for (U32 i = 0; i < NumTableActionAnims; ++i) {
            ActionAnimation& dp = actionList[actionCount++];
            dp = ActionAnimation();
            dp.name = StringTable->insert(ActionAnimationList[i].name);
            dp.direction = ActionAnimationList[i].dir;
            dp.sequence = shape->findSequence(dp.name);
            dp.scaleByVelocity = true;
            dp.isDeath = false;
            if (dp.sequence != -1)
                getGroundInfo(si, thread, &dp);
        }
        bool warned = false;
        for (U32 seq = 0; seq < shape->sequences.size(); ++seq) {
            // Sequences already in the named slots are skipped so they are not listed twice. If 6
            // of a shape's 30 sequences are named ones, the other 24 follow the fixed slots, as
            // far as there is room.
            if (isTableSequence(S32(seq)))
                continue;
            // The table has room for this many actions; more are left out rather than written
            // past its end.
            if (actionCount >= NumActionAnims) {
                if (!warned)
                    Con::warnf("PlayerData(%s) shape has more than %u actions; the rest are left out",
                               getName() ? getName() : getIdString(), NumActionAnims);
                warned = true;
                break;
            }
            ActionAnimation& dp = actionList[actionCount++];
            dp = ActionAnimation();
            dp.sequence = S32(seq);
            dp.name = StringTable->insert(shape->getName(shape->sequences[seq].nameIndex));
            dp.scaleByVelocity = true;
            getGroundInfo(si, thread, &dp);
        }
        delete si;

        // Comparing pointers is enough below because both names come from StringTable, which hands
        // out one pointer per string.
        const char* look = StringTable->insert("look");
        for (U32 i = 0; i < actionCount; ++i)
            if (actionList[i].name == look) {
                lookAction = S32(i);
                break;
            }
        for (U32 i = 0; i < NumSpineNodes; ++i)
            spineNode[i] = shape->findNode(sSpineNodeNames[i]);
        for (U32 i = 0; i < NumRecoilSequences; ++i)
            recoilSequence[i] = shape->findSequence(sRecoilNames[i]);
        shadowNode = spineNode[0];
    }

    // Keeps pickupRadius between the larger horizontal box side and twice that side. With a box
    // 1.2 wide and 1.0 deep, a radius of 0 becomes 1.2 and a radius of 5 becomes 2.4.
    const F32 m = std::max(boxSize.x, boxSize.y);
    if (pickupRadius < m)
        pickupRadius = m;
    else if (pickupRadius > 2.0f * m)
        pickupRadius = 2.0f * m;
    // Boxes from the wire may hold anything; a margin that is no sensible whole number is 0.
    const F32 margin = pickupRadius - m;
    // The range is tested before the cast because converting a NaN or a float too large for S32 is
    // undefined in C++. The cast drops the fraction, so a margin of 1.2 is stored as 1.
    pickupMargin = std::isfinite(margin) && std::fabs(margin) < 1.0e6f ? S32(margin) : 0;

    // Keeps the maximum strictly above the minimum, so the jump speed range is not empty: 30 and
    // 30 become 30 and 30.1.
    if (maxJumpSpeed <= minJumpSpeed)
        maxJumpSpeed = minJumpSpeed + 0.1f;

    resolve(footPuffEmitter, footPuffId,
            "PlayerData::preload - Invalid packet, bad datablockId(footPuffEmitter): 0x%x");
    resolve(decalData, decalId, "PlayerData::preload - Invalid packet, bad datablockId(decalData): 0x%x");
    resolve(dustEmitter, dustId, "PlayerData::preload - Invalid packet, bad datablockId(dustEmitter): 0x%x");
    // Only a SplashData object is accepted. Anything else leaves the reference empty without a
    // message, and createSplash then plays the sound alone.
    if (!splash && splashId != 0) {
        if (auto* found = dynamic_cast<SplashData*>(Sim::findObject(splashId)))
            splash = found;
    }
    for (U32 i = 0; i < NumSplashEmitters; ++i)
        resolve(splashEmitterList[i], splashEmitterIds[i],
                "PlayerData::onAdd - Invalid packet, bad datablockId(particle emitter): 0x%x");
    return true;
}

// The order and width of these writes must mirror unpackData exactly. The stream carries no field
// names, so a value added, moved or resized on one side shifts what the other side reads after it.
void PlayerData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeFlag(renderFirstPerson);
    // The braces list copies of the members in wire order; unpackData has the same list with
    // addresses. A new float has to go at the same place in both.
    for (F32 v : {minLookAngle, maxLookAngle, maxFreelookAngle, maxTimeScale, maxStepHeight, runForce, runEnergyDrain,
                  minRunEnergy, maxForwardSpeed, maxBackwardSpeed, maxSideSpeed, maxUnderwaterForwardSpeed,
                  maxUnderwaterBackwardSpeed, maxUnderwaterSideSpeed, runSurfaceAngle})
        stream->write(v);
    stream->write(recoverDelay);
    for (F32 v : {recoverRunForceScale, jumpForce, jumpEnergyDrain, minJumpEnergy, minJumpSpeed, maxJumpSpeed,
                  jumpSurfaceAngle})
        stream->write(v);
    // Sent in 7 bits, unlike recoverDelay, which goes out at full width. The cap of 127 in preload
    // keeps larger delays within this field.
    stream->writeInt(jumpDelay, 7);
    for (F32 v : {horizMaxSpeed, horizResistSpeed, horizResistFactor, upMaxSpeed, upResistSpeed, upResistFactor})
        stream->write(v);
    for (F32 v : {splashVelocity, splashAngle, splashFreqMod, splashVelEpsilon, bubbleEmitTime,
                  mediumSplashSoundVelocity, hardSplashSoundVelocity, exitSplashSoundVelocity, footstepSplashHeight})
        stream->write(v);
    stream->write(minImpactSpeed);
    // A received datablock that was never loaded still holds the ids it was sent.
    for (U32 i = 0; i < MaxSounds; ++i)
        writeRef(stream, sound[i], soundId[i]);
    writePoint(stream, boxSize);
    // The emitter reference comes before its particle count and radius, and the flag inside
    // writeRef makes the record's length vary, so the reader has to take these in the same order.
    writeRef(stream, footPuffEmitter, footPuffId);
    stream->write(footPuffNumParts);
    stream->write(footPuffRadius);
    writeRef(stream, decalData, decalId);
    stream->write(decalOffset);
    writeRef(stream, dustEmitter, dustId);
    writeRef(stream, splash, splashId);
    for (U32 i = 0; i < NumSplashEmitters; ++i)
        writeRef(stream, splashEmitterList[i], splashEmitterIds[i]);
    stream->write(groundImpactMinSpeed);
    writePoint(stream, groundImpactShakeFreq);
    writePoint(stream, groundImpactShakeAmp);
    stream->write(groundImpactShakeDuration);
    stream->write(groundImpactShakeFalloff);
}

// Leaves the datablock only partly usable: numbers are in place, but references are ids until
// preload looks them up.
void PlayerData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    renderFirstPerson = stream->readFlag();
    for (F32* v : {&minLookAngle, &maxLookAngle, &maxFreelookAngle, &maxTimeScale, &maxStepHeight, &runForce,
                   &runEnergyDrain, &minRunEnergy, &maxForwardSpeed, &maxBackwardSpeed, &maxSideSpeed,
                   &maxUnderwaterForwardSpeed, &maxUnderwaterBackwardSpeed, &maxUnderwaterSideSpeed, &runSurfaceAngle})
        stream->read(v);
    stream->read(&recoverDelay);
    for (F32* v : {&recoverRunForceScale, &jumpForce, &jumpEnergyDrain, &minJumpEnergy, &minJumpSpeed, &maxJumpSpeed,
                   &jumpSurfaceAngle})
        stream->read(v);
    jumpDelay = stream->readInt(7);
    for (F32* v : {&horizMaxSpeed, &horizResistSpeed, &horizResistFactor, &upMaxSpeed, &upResistSpeed, &upResistFactor})
        stream->read(v);
    for (F32* v :
         {&splashVelocity, &splashAngle, &splashFreqMod, &splashVelEpsilon, &bubbleEmitTime, &mediumSplashSoundVelocity,
          &hardSplashSoundVelocity, &exitSplashSoundVelocity, &footstepSplashHeight})
        stream->read(v);
    // Clamped on arrival as well as in preload, so a received value is within range even before
    // the datablock is loaded.
    clampSplashFreqMod(*this);
    stream->read(&minImpactSpeed);
    // Emptying the pointer matters when a datablock is received again: preload skips references
    // that are set, so an old sound would otherwise outlive its new id. The emitters, decal and
    // splash below follow the same rule.
    for (U32 i = 0; i < MaxSounds; ++i) {
        soundId[i] = readRef(stream);
        sound[i] = nullptr;
    }
    readPoint(stream, &boxSize);
    footPuffId = readRef(stream);
    footPuffEmitter = nullptr;
    stream->read(&footPuffNumParts);
    stream->read(&footPuffRadius);
    decalId = readRef(stream);
    decalData = nullptr;
    stream->read(&decalOffset);
    dustId = readRef(stream);
    dustEmitter = nullptr;
    splashId = readRef(stream);
    splash = nullptr;
    // Slots without an emitter arrive as id 0, which overwrites any id from an earlier update, so
    // a removed emitter does not come back in preload.
    for (U32 i = 0; i < NumSplashEmitters; ++i) {
        splashEmitterIds[i] = readRef(stream);
        splashEmitterList[i] = nullptr;
    }
    stream->read(&groundImpactMinSpeed);
    readPoint(stream, &groundImpactShakeFreq);
    readPoint(stream, &groundImpactShakeAmp);
    stream->read(&groundImpactShakeDuration);
    stream->read(&groundImpactShakeFalloff);
}
