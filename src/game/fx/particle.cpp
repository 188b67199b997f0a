/*
 * Checks one kind of particle's settings, loads its textures, sends it to clients and stamps its
 * values on each new particle. Script fields are filled first, then onAdd runs loadParameters,
 * which corrects or refuses them. packData and unpackData mirror each other bit for bit, so a
 * change to one needs the same change in the other. On the client, preload goes on to reload for
 * the textures. After that the emitter calls initializeParticle for each particle it makes, which
 * relies on the limits loadParameters has set.
 */
#include "game/fx/particle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEngine.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"

IMPLEMENT_NET_CLASS_RECORD(ParticleData, 1, AbstractClassRep::NetTypeDataBlock, 0);

namespace {

// Gives an unnamed datablock an empty string, so the %s in the warnings is never handed a null
// pointer.
const char* nameOf(const SimObject* obj) {
    return obj->getName() ? obj->getName() : "";
}

// Fields narrower than their values are sent at their limits.
S32 saturate(S64 v, S64 lo, S64 hi) {
    // Clamps in 64 bits and narrows afterwards, so a large value cannot wrap on its way into a
    // small field. A lifetime of 40000 ms gives 40000 >> 5 = 1250, which goes out as 1023.
    return S32(std::clamp(v, lo, hi));
}

// NaN is tested first because std::clamp compares with <, which is false for NaN and would let it
// through.
F32 unit(F32 v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

F32 signedUnit(F32 v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
}

// Converting a float outside the integer's range is undefined in C++, so the value is held to 1e15
// either way before the cast; saturate then cuts it to the field.
S64 truncated(F32 v) {
    if (std::isnan(v))
        return 0;
    return S64(std::clamp(F64(v), -1e15, 1e15));
}

} // namespace

ParticleData::ParticleData() {
    // Unused slots hold an empty string rather than null, and reload and packData read either as
    // no name.
    const char* empty = StringTable->insert("");
    for (U32 i = 0; i < PDC_MAX_TEX; ++i)
        animTexName[i] = empty;
    for (U32 i = 0; i < PDC_NUM_KEYS; ++i) {
        colors[i].set(1, 1, 1, 1);
        sizes[i] = 1;
    }
    // By default key 1 already sits at the end of life, so packData finds k = 1 and sends two
    // keys; the times of 2 lie past any point a particle reaches.
    times[0] = 0;
    times[1] = 1;
    times[2] = 2;
    times[3] = 2;
}

void ParticleData::initPersistFields() {
    Parent::initPersistFields();
    addField("dragCoefficient", TypeF32, FIELD_OFFSET(dragCoefficient, ParticleData));
    addField("windCoefficient", TypeF32, FIELD_OFFSET(windCoefficient, ParticleData));
    addField("gravityCoefficient", TypeF32, FIELD_OFFSET(gravityCoefficient, ParticleData));
    addField("inheritedVelFactor", TypeF32, FIELD_OFFSET(inheritedVelFactor, ParticleData));
    addField("constantAcceleration", TypeF32, FIELD_OFFSET(constantAcceleration, ParticleData));
    addField("lifetimeMS", TypeS32, FIELD_OFFSET(lifetimeMS, ParticleData));
    addField("lifetimeVarianceMS", TypeS32, FIELD_OFFSET(lifetimeVarianceMS, ParticleData));
    addField("spinSpeed", TypeF32, FIELD_OFFSET(spinSpeed, ParticleData));
    addField("spinRandomMin", TypeF32, FIELD_OFFSET(spinRandomMin, ParticleData));
    addField("spinRandomMax", TypeF32, FIELD_OFFSET(spinRandomMax, ParticleData));
    addField("useInvAlpha", TypeBool, FIELD_OFFSET(useInvAlpha, ParticleData));
    addField("animateTexture", TypeBool, FIELD_OFFSET(animateTexture, ParticleData));
    addField("framesPerSec", TypeS32, FIELD_OFFSET(framesPerSec, ParticleData));
    addField("textureName", TypeFilename, FIELD_OFFSET(animTexName, ParticleData));
    addField("animTexName", TypeFilename, FIELD_OFFSET(animTexName, ParticleData), PDC_MAX_TEX, nullptr);
    addField("colors", TypeColorF, FIELD_OFFSET(colors, ParticleData), PDC_NUM_KEYS, nullptr);
    addField("sizes", TypeF32, FIELD_OFFSET(sizes, ParticleData), PDC_NUM_KEYS, nullptr);
    addField("times", TypeF32, FIELD_OFFSET(times, ParticleData), PDC_NUM_KEYS, nullptr);
    addField("allowLighting", TypeBool, FIELD_OFFSET(allowLighting, ParticleData));
}

// A particle lives across passes and keeps a plain pointer to its kind (a guarded one would cost
// every particle a notice): a kind that leaves takes its particles with it, so none is moved or
// drawn from a freed datablock, and no emitter picks it again.
void ParticleData::onRemove() {
    if (PEngine* pool = ParticleEngine::get())
        pool->dropParticlesOf(this);
    // The group holds datablocks of other classes too, so the cast picks out the emitter
    // datablocks that may list this kind.
    if (SimDataBlockGroup* group = Sim::getDataBlockGroup())
        for (SimObject* obj : *group)
            if (auto* emitterData = dynamic_cast<ParticleEmitterData*>(obj))
                emitterData->forgetParticleData(this);
    Parent::onRemove();
}

bool ParticleData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A refusal here becomes the result of the add, unlike the corrected fields, which only warn.
    return loadParameters();
}

bool ParticleData::loadParameters() {
    const char* name = nameOf(this);
    if (dragCoefficient < 0.0f) {
        Con::warnf("ParticleData(%s) drag coeff less than 0", name);
        dragCoefficient = 0.0f;
    }
    // The lifetime is corrected before the variance because the variance is measured against it.
    // With lifetime 0 and variance 500 they end as 1 and 0, and lifetime minus variance stays at
    // least 1 for initializeParticle.
    if (lifetimeMS < 1) {
        Con::warnf("ParticleData(%s) lifetime < 1 ms", name);
        lifetimeMS = 1;
    }
    if (lifetimeVarianceMS >= lifetimeMS) {
        Con::warnf("ParticleData(%s) lifetimeVariance >= lifetime", name);
        lifetimeVarianceMS = lifetimeMS - 1;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(spinSpeed >= -10000.0f && spinSpeed <= 10000.0f)) {
        Con::warnf("ParticleData(%s) spinSpeed invalid", name);
        return false;
    }
    if (!(spinRandomMin >= -10000.0f && spinRandomMin <= 10000.0f)) {
        Con::warnf("ParticleData(%s) spinRandomMin invalid", name);
        spinRandomMin = -360.0f;
        return false;
    }
    if (!(spinRandomMax >= -10000.0f && spinRandomMax <= 10000.0f)) {
        Con::warnf("ParticleData(%s) spinRandomMax invalid", name);
        spinRandomMax = 360.0f;
        return false;
    }
    if (spinRandomMin > spinRandomMax) {
        Con::warnf("ParticleData(%s) spinRandomMin greater than spinRandomMax", name);
        // Mirrors the lower bound about the upper one, keeping the distance: 100 and 40 become -20
        // and 40. The call still returns false, so the new value counts only if the checks are run
        // again.
        spinRandomMin = 2.0f * spinRandomMax - spinRandomMin;
        return false;
    }
    // The cast turns a negative rate into a huge number, so one comparison refuses both ends; 0
    // passes.
    if (U32(framesPerSec) > 200) {
        Con::warnf("ParticleData(%s) framesPerSec invalid", name);
        framesPerSec = 20;
        return false;
    }
    // The wire carries a size as a fraction of 50, so 0..50 is what every copy can hold; a larger
    // one would fill the screen with each particle.
    for (U32 i = 0; i < PDC_NUM_KEYS; ++i) {
        // NaN also lands here and becomes 0, since it is not greater than MaxSize.
        if (!(sizes[i] >= 0.0f && sizes[i] <= MaxSize)) {
            Con::warnf("ParticleData(%s) sizes[%u] outside 0 to 50", name, i);
            sizes[i] = sizes[i] > MaxSize ? MaxSize : 0.0f;
        }
    }
    // The first key is pinned to birth, and each later one is raised to at least its predecessor:
    // 0, 0.5, 0.3, 1 becomes 0, 0.5, 0.5, 1. packData's search for the last useful key depends on
    // this order.
    times[0] = 0.0f;
    for (U32 i = 1; i < PDC_NUM_KEYS; ++i) {
        if (times[i] < times[i - 1]) {
            Con::warnf("ParticleData(%s) times[%u] < times[%u]", name, i, i - 1);
            times[i] = times[i - 1];
        }
    }
    return true;
}

bool ParticleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Textures are needed only where particles are drawn, so the server stops after the parent's
    // preload.
    if (!server)
        return reload(errorBuffer);
    return true;
}

// Every name is tried even after a failure. A missing texture still counts as a frame, so
// frameCount is the number of names set, not of textures found. A non-null errorBuffer must have
// room for 256 bytes.
bool ParticleData::reload(char* errorBuffer) {
    bool ok = true;
    frameCount = 0;
    for (U32 i = 0; i < PDC_MAX_TEX; ++i) {
        if (!animTexName[i] || !*animTexName[i])
            continue;
        frameTextures[i] = TextureHandle(animTexName[i], HeldTexture, false);
        if (!frameTextures[i].getGLName()) {
            if (errorBuffer)
                std::snprintf(errorBuffer, 256, "Missing particle texture: %s", animTexName[i]);
            ok = false;
        }
        ++frameCount;
    }
    return ok;
}

void ParticleData::packData(BitStream* stream) {
    Parent::packData(stream);
    // Dividing by 5 maps 0..5 onto the unit range; a larger drag arrives as 5.
    stream->writeFloat(unit(dragCoefficient / 5.0f), 10);
    if (stream->writeFlag(windCoefficient != 1.0f))
        stream->write(windCoefficient);
    stream->writeSignedFloat(signedUnit(gravityCoefficient / 10.0f), 12);
    stream->writeFloat(unit(inheritedVelFactor), 9);
    if (stream->writeFlag(constantAcceleration != 0.0f))
        stream->write(constantAcceleration);
    // Dropping five bits sends the lifetime in steps of 32 ms: 1000 >> 5 = 31 arrives as 992, and
    // the longest that fits is 1023 * 32 = 32736 ms.
    stream->writeInt(saturate(lifetimeMS >> 5, 0, 1023), 10);
    stream->writeInt(saturate(lifetimeVarianceMS >> 5, 0, 1023), 10);
    if (stream->writeFlag(spinSpeed != 0.0f))
        stream->write(spinSpeed);
    if (stream->writeFlag(spinRandomMin != 0.0f || spinRandomMax != 0.0f)) {
        // The offset of 1000 makes negative bounds fit an unsigned field: -360 goes out as 640.
        // What arrives is a whole number from -1000 to 1047.
        stream->writeInt(saturate(truncated(spinRandomMin + 1000.0f), 0, 2047), 11);
        stream->writeInt(saturate(truncated(spinRandomMax + 1000.0f), 0, 2047), 11);
    }
    stream->writeFlag(useInvAlpha);

    // Keys after the first one at or past the end of life have no effect, so they are not sent.
    // Times 0, 0.5, 1, 2 give k = 2 and three keys.
    U32 k = 3;
    for (U32 i = 0; i < 3; ++i) {
        if (times[i] >= 1.0f) {
            k = i;
            break;
        }
    }
    stream->writeInt(S32(k), 2);
    for (U32 i = 0; i <= k; ++i) {
        stream->writeFloat(unit(colors[i].red), 7);
        stream->writeFloat(unit(colors[i].green), 7);
        stream->writeFloat(unit(colors[i].blue), 7);
        stream->writeFloat(unit(colors[i].alpha), 7);
        stream->writeFloat(unit(sizes[i] / MaxSize), 14);
        stream->writeFloat(unit(times[i]), 8);
    }

    // Counting stops at the first empty slot, so a name set after a gap is not sent.
    U32 n = 0;
    while (n < PDC_MAX_TEX && animTexName[n] && *animTexName[n])
        ++n;
    stream->writeInt(S32(n), 6);
    for (U32 i = 0; i < n; ++i)
        stream->writeString(animTexName[i]);
    stream->writeFlag(allowLighting);
}

void ParticleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    dragCoefficient = stream->readFloat(10) * 5.0f;
    // Each flagged field is set to its default before the flag is read, because a clear flag means
    // the default and the object may hold another value.
    windCoefficient = 1.0f;
    if (stream->readFlag())
        stream->read(&windCoefficient);
    gravityCoefficient = stream->readSignedFloat(12) * 10.0f;
    inheritedVelFactor = stream->readFloat(9);
    constantAcceleration = 0.0f;
    if (stream->readFlag())
        stream->read(&constantAcceleration);
    lifetimeMS = stream->readInt(10) << 5;
    lifetimeVarianceMS = stream->readInt(10) << 5;
    spinSpeed = 0.0f;
    if (stream->readFlag())
        stream->read(&spinSpeed);
    spinRandomMin = spinRandomMax = 0.0f;
    if (stream->readFlag()) {
        spinRandomMin = F32(stream->readInt(11) - 1000);
        spinRandomMax = F32(stream->readInt(11) - 1000);
    }
    useInvAlpha = stream->readFlag();

    // Two bits give at most 3, so keys 0..k always fit the four slots. Keys above k keep what they
    // held, which on a new object is the constructor's values.
    const U32 k = U32(stream->readInt(2));
    for (U32 i = 0; i <= k; ++i) {
        colors[i].red = stream->readFloat(7);
        colors[i].green = stream->readFloat(7);
        colors[i].blue = stream->readFloat(7);
        colors[i].alpha = stream->readFloat(7);
        sizes[i] = stream->readFloat(14) * MaxSize;
        times[i] = stream->readFloat(8);
    }

    // Six bits can say 63; only 50 slots exist, and the names past them are read and dropped.
    const U32 n = U32(stream->readInt(6));
    const char* empty = StringTable->insert("");
    for (U32 i = 0; i < PDC_MAX_TEX; ++i)
        animTexName[i] = empty;
    // All n strings are read, even those without a slot; otherwise the lighting flag would be
    // taken from the middle of a name.
    for (U32 i = 0; i < n; ++i) {
        const char* name = stream->readSTString();
        if (i < PDC_MAX_TEX)
            animTexName[i] = name ? name : empty;
    }
    allowLighting = stream->readFlag();
}

// Expects p->velocity to hold the ejection velocity already. The owner's share is added first,
// because the acceleration is a multiple of the combined velocity and is not recomputed here
// later.
void ParticleData::initializeParticle(Particle* p, const Point3F& ownerVelocity) {
    p->particleData = this;
    p->velocity += ownerVelocity * inheritedVelFactor;
    p->acceleration = p->velocity * constantAcceleration;
    p->lifetime = U32(lifetimeMS);
    if (lifetimeVarianceMS > 0) {
        const U32 v = U32(lifetimeVarianceMS);
        // Spreads the lifetime evenly around its setting: with 1000 and a variance of 200, r % 401
        // is 0..400 and the result 800..1200. The sum is done in 64 bits so that subtracting v
        // cannot wrap.
        const U32 r = ParticleEngine::sRandom.randI();
        p->lifetime = U32(S64(p->lifetime) + S64(r % (2 * v + 1)) - S64(v));
    }
    // The random part is added to spinSpeed: 10 with bounds -30 and 30 gives a spin between -20
    // and 40.
    p->spin = spinSpeed + spinRandomMin + (spinRandomMax - spinRandomMin) * ParticleEngine::sRandom.randF();
}

ConsoleMethod(ParticleData, reload, void, 2, 2, "()") {
    char errorBuffer[256] = {};
    // The checks run first so that fields changed by script are corrected before use. Neither
    // call's result goes back to the script.
    object->loadParameters();
    object->reload(errorBuffer);
}
