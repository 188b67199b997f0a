/*
 * Defines the script fields of the explosion datablock, its checks, its shape loading and its
 * network form. On the server, scripts fill the fields directly; on the client, unpackData fills
 * them and leaves references as ids, which onAdd turns into pointers. onAdd also brings values
 * into range, and preload loads the shape. packData and unpackData must stay in the same order and
 * use the same widths, since the stream has no field markers.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/explosion.h"
#include "game/fx/particleEmitter.h"
#include "game/shapes/shapeBase.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/typeValidators.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

IMPLEMENT_NET_CLASS_RECORD(ExplosionData, 1, AbstractClassRep::NetTypeDataBlock, 0);

namespace {

// The upper limit equals the divisor used in packData, so a validated radius fits the unit float
// it is sent as.
FRangeValidator gLightRadiusValidator(0.0f, 20.0f);

// Gives the warnings a printable string for a datablock without a name.
const char* nameOf(const SimObject* obj) {
    return obj->getName() ? obj->getName() : "";
}

// Scaled values are sent at their field's limit rather than wrapped.
S32 scaled(F32 v, F64 scale, S32 bits) {
    // Fractions are cut off, and the negated test sends NaN to 0 along with negative values. A
    // speed of 1.33 at scale 20 gives 26; an angle of 700 in 9 bits gives 511, the field's limit.
    const F64 x = F64(v) * scale;
    if (!(x > 0.0))
        return 0;
    return S32(std::min(x, F64((1u << bits) - 1)));
}

// NaN is caught first because std::clamp would hand it back unchanged.
F32 unit(F32 v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// A clear flag stands for no reference; otherwise the id follows.
void writeRef(BitStream* s, SimObject* obj) {
    if (s->writeFlag(obj != nullptr))
        writeDataBlockId(s, obj->getId());
}

template <class T> void resolve(SimObjectPtr<T>& field, S32 id, const char* what) {
    // A pointer that is already set wins over the id, and id 0 means none was received. An id that
    // finds no object, or one of another class, is logged and leaves the field null.
    if (field || id == 0)
        return;
    T* data = dynamic_cast<T*>(Sim::findObject(U32(id)));
    if (data)
        field = data;
    else
        Con::errorf("ExplosionData::onAdd: Invalid packet, bad datablockId(%s): 0x%x", what, U32(id));
}

} // namespace

ExplosionData::ExplosionData() {
    dtsFileName = StringTable->insert("");
    // A size of 1 on each axis leaves an explosion without size keys of its own unscaled.
    for (Point3F& s : sizes)
        s.set(1, 1, 1);
}

void ExplosionData::initPersistFields() {
    Parent::initPersistFields();
    // The script name differs from the member's name: explosionShape in script is the file name,
    // while the member explosionShape holds the loaded shape.
    addField("explosionShape", TypeFilename, FIELD_OFFSET(dtsFileName, ExplosionData));
    addField("soundProfile", TypeAudioProfilePtr, FIELD_OFFSET(soundProfile, ExplosionData));
    addField("faceViewer", TypeBool, FIELD_OFFSET(faceViewer, ExplosionData));
    addField("particleEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(particleEmitter, ExplosionData));
    addField("particleDensity", TypeS32, FIELD_OFFSET(particleDensity, ExplosionData));
    addField("particleRadius", TypeF32, FIELD_OFFSET(particleRadius, ExplosionData));
    addField("explosionScale", TypePoint3F, FIELD_OFFSET(explosionScale, ExplosionData));
    addField("playSpeed", TypeF32, FIELD_OFFSET(playSpeed, ExplosionData));
    addField("emitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(emitterList, ExplosionData), EC_NUM_EMITTERS, nullptr);
    // No element count is given because the debris list has a single entry; raising
    // EC_NUM_DEBRIS_TYPES would need one here, and more references in the stream.
    addField("debris", TypeDebrisDataPtr, FIELD_OFFSET(debrisList, ExplosionData));
    addField("debrisThetaMin", TypeF32, FIELD_OFFSET(debrisThetaMin, ExplosionData));
    addField("debrisThetaMax", TypeF32, FIELD_OFFSET(debrisThetaMax, ExplosionData));
    addField("debrisPhiMin", TypeF32, FIELD_OFFSET(debrisPhiMin, ExplosionData));
    addField("debrisPhiMax", TypeF32, FIELD_OFFSET(debrisPhiMax, ExplosionData));
    addField("debrisNum", TypeS32, FIELD_OFFSET(debrisNum, ExplosionData));
    addField("debrisNumVariance", TypeS32, FIELD_OFFSET(debrisNumVariance, ExplosionData));
    addField("debrisVelocity", TypeF32, FIELD_OFFSET(debrisVelocity, ExplosionData));
    addField("debrisVelocityVariance", TypeF32, FIELD_OFFSET(debrisVelocityVariance, ExplosionData));
    addField("subExplosion", TypeExplosionDataPtr, FIELD_OFFSET(explosionList, ExplosionData), EC_MAX_SUB_EXPLOSIONS,
             nullptr);
    addField("delayMS", TypeS32, FIELD_OFFSET(delayMS, ExplosionData));
    addField("delayVariance", TypeS32, FIELD_OFFSET(delayVariance, ExplosionData));
    addField("lifetimeMS", TypeS32, FIELD_OFFSET(lifetimeMS, ExplosionData));
    addField("lifetimeVariance", TypeS32, FIELD_OFFSET(lifetimeVariance, ExplosionData));
    addField("offset", TypeF32, FIELD_OFFSET(offset, ExplosionData));
    addField("times", TypeF32, FIELD_OFFSET(times, ExplosionData), EC_NUM_TIME_KEYS, nullptr);
    addField("sizes", TypePoint3F, FIELD_OFFSET(sizes, ExplosionData), EC_NUM_TIME_KEYS, nullptr);
    addField("shakeCamera", TypeBool, FIELD_OFFSET(shakeCamera, ExplosionData));
    addField("camShakeFreq", TypePoint3F, FIELD_OFFSET(camShakeFreq, ExplosionData));
    addField("camShakeAmp", TypePoint3F, FIELD_OFFSET(camShakeAmp, ExplosionData));
    addField("camShakeDuration", TypeF32, FIELD_OFFSET(camShakeDuration, ExplosionData));
    addField("camShakeRadius", TypeF32, FIELD_OFFSET(camShakeRadius, ExplosionData));
    addField("camShakeFalloff", TypeF32, FIELD_OFFSET(camShakeFalloff, ExplosionData));
    addFieldV("lightStartRadius", TypeF32, FIELD_OFFSET(lightStartRadius, ExplosionData), &gLightRadiusValidator);
    addFieldV("lightEndRadius", TypeF32, FIELD_OFFSET(lightEndRadius, ExplosionData), &gLightRadiusValidator);
    addField("lightStartColor", TypeColorF, FIELD_OFFSET(lightStartColor, ExplosionData));
    addField("lightEndColor", TypeColorF, FIELD_OFFSET(lightEndColor, ExplosionData));
}

bool ExplosionData::onAdd() {
    if (!Parent::onAdd())
        return false;
    const char* name = nameOf(this);
    // The reference checks log an error but do not fail the add, so an explosion whose sound
    // cannot be found still works without it.
    if (!soundProfile && soundProfileId != 0) {
        auto* p = dynamic_cast<AudioProfile*>(Sim::findObject(U32(soundProfileId)));
        if (p)
            soundProfile = p;
        else
            Con::errorf("Error, unable to load sound profile for explosion datablock");
    }
    if (!particleEmitter && particleEmitterId != 0) {
        auto* e = dynamic_cast<ParticleEmitterData*>(Sim::findObject(U32(particleEmitterId)));
        if (e)
            particleEmitter = e;
        else
            Con::errorf("Error, unable to load particle emitter for explosion datablock");
    }
    // One warning covers the three axes. The floor of 0.01 is one step of the x 100 wire scale,
    // below which a scale would be sent as 0.
    if (explosionScale.x < 0.01f || explosionScale.y < 0.01f || explosionScale.z < 0.01f) {
        Con::warnf("ExplosionData(%s)::onAdd: ExplosionScale components must be >= 0.01", name);
        explosionScale.x = std::max(explosionScale.x, 0.01f);
        explosionScale.y = std::max(explosionScale.y, 0.01f);
        explosionScale.z = std::max(explosionScale.z, 0.01f);
    }
    if (debrisThetaMin < 0.0f) {
        Con::warnf("ExplosionData(%s) debrisThetaMin < 0.0", name);
        debrisThetaMin = 0.0f;
    }
    if (debrisThetaMax > 180.0f) {
        Con::warnf("ExplosionData(%s) debrisThetaMax > 180.0", name);
        debrisThetaMax = 180.0f;
    }
    // The outer limits are applied first, then the minimum gives way to the maximum: 120 to 90
    // becomes 90 to 90.
    if (debrisThetaMin > debrisThetaMax) {
        Con::warnf("ExplosionData(%s) debrisThetaMin > debrisThetaMax", name);
        debrisThetaMin = debrisThetaMax;
    }
    if (debrisPhiMin < 0.0f) {
        Con::warnf("ExplosionData(%s) debrisPhiMin < 0.0", name);
        debrisPhiMin = 0.0f;
    }
    // 360 also fits the 9-bit field, which reaches 511, just as the theta limit of 180 fits its 8
    // bits.
    if (debrisPhiMax > 360.0f) {
        Con::warnf("ExplosionData(%s) debrisPhiMax > 360.0", name);
        debrisPhiMax = 360.0f;
    }
    if (debrisPhiMin > debrisPhiMax) {
        Con::warnf("ExplosionData(%s) debrisPhiMin > debrisPhiMax", name);
        debrisPhiMin = debrisPhiMax;
    }
    // The limit of 1000 keeps the count inside its 10-bit field, which reaches 1023.
    if (debrisNum > 1000) {
        Con::warnf("ExplosionData(%s) debrisNum > 1000", name);
        debrisNum = 1000;
    }
    if (debrisNumVariance > 1000) {
        Con::warnf("ExplosionData(%s) debrisNumVariance > 1000", name);
        debrisNumVariance = 1000;
    }
    // At the x 10 wire scale 0.1 is sent as 1, so the smallest allowed speed does not turn into 0
    // on the way.
    if (debrisVelocity < 0.1f) {
        Con::warnf("ExplosionData(%s) debrisVelocity < 0.1", name);
        debrisVelocity = 0.1f;
    }
    if (debrisVelocityVariance > 1000.0f) {
        Con::warnf("ExplosionData(%s) debrisVelocityVariance > 1000", name);
        debrisVelocityVariance = 1000.0f;
    }
    // The floor is one step of the x 20 wire scale, so the slowest speed also survives the trip.
    if (playSpeed < 0.05f) {
        Con::warnf("ExplosionData(%s) playSpeed < 0.05", name);
        playSpeed = 0.05f;
    }
    // A lifetime under 32 ms is sent as 0 because of the shift in packData, and this check raises
    // it to 1 again after it has been received.
    if (lifetimeMS < 1) {
        Con::warnf("ExplosionData(%s) lifetimeMS < 1", name);
        lifetimeMS = 1;
    }
    // With the variance no larger than the lifetime, lifetime minus variance cannot fall below 0.
    // The delay is treated the same way, after its own floor has been applied.
    if (lifetimeVariance > lifetimeMS) {
        Con::warnf("ExplosionData(%s) lifetimeVariance > lifetimeMS", name);
        lifetimeVariance = lifetimeMS;
    }
    if (delayMS < 0) {
        Con::warnf("ExplosionData(%s) delayMS < 0", name);
        delayMS = 0;
    }
    if (delayVariance > delayMS) {
        Con::warnf("ExplosionData(%s) delayVariance > delayMS", name);
        delayVariance = delayMS;
    }
    if (offset < 0.0f) {
        Con::warnf("ExplosionData(%s) offset < 0.0", name);
        offset = 0.0f;
    }
    // On the server the ids are normally 0 and these calls do nothing; on the client they connect
    // what unpackData received.
    resolve(debrisList[0], debrisIDList[0], "debris");
    for (U32 i = 0; i < EC_NUM_EMITTERS; ++i)
        resolve(emitterList[i], emitterIDList[i], "particle emitter");
    for (U32 i = 0; i < EC_MAX_SUB_EXPLOSIONS; ++i)
        resolve(explosionList[i], explosionIDList[i], "explosion");
    return true;
}

bool ExplosionData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // The old shape and sequence are dropped first, so a repeated preload cannot keep a sequence
    // index that belongs to another shape.
    explosionShape.purge();
    explosionAnimation = -1;
    if (dtsFileName && *dtsFileName) {
        explosionShape = ResourceManager ? ResourceManager->load(dtsFileName) : nullptr;
        // Both a shape that does not load and one that fails the memory check refuse the
        // datablock. The message is written with a limit of 256, so a caller's buffer must be at
        // least that large.
        if (!explosionShape || !TSShapeInstance::fitsInMemory(*explosionShape)) {
            if (errorBuffer)
                std::snprintf(errorBuffer, 256, "ExplosionData: Couldn't load shape \"%s\"", dtsFileName);
            return false;
        }
        // The index is looked up once here and stays -1 for a datablock without a shape.
        explosionAnimation = explosionShape->findSequence("ambient");
        // Loads the shape's materials ahead of the first explosion.
        TSShapeInstance warm(explosionShape, !server);
    }
    return true;
}

void ExplosionData::packData(BitStream* s) {
    Parent::packData(s);
    s->writeString(dtsFileName);
    writeRef(s, soundProfile);
    writeRef(s, particleEmitter);
    s->writeInt(scaled(F32(particleDensity), 1.0, 14), 14);
    s->write(particleRadius);
    s->writeFlag(faceViewer);
    // The usual scale of 1 costs one bit instead of 49. Scales are sent in hundredths, up to
    // 655.35.
    if (s->writeFlag(explosionScale.x != 1.0f || explosionScale.y != 1.0f || explosionScale.z != 1.0f)) {
        s->writeInt(scaled(explosionScale.x, 100.0, 16), 16);
        s->writeInt(scaled(explosionScale.y, 100.0, 16), 16);
        s->writeInt(scaled(explosionScale.z, 100.0, 16), 16);
    }
    // Speeds are rounded down to steps of 0.05: 1.5 is sent as 30 and returns as 1.5, while 1.33
    // returns as 1.3.
    s->writeInt(scaled(playSpeed, 20.0, 14), 14);
    // Angles lose their fraction, so the client works with whole degrees.
    s->writeInt(scaled(debrisThetaMin, 1.0, 8), 8);
    s->writeInt(scaled(debrisThetaMax, 1.0, 8), 8);
    s->writeInt(scaled(debrisPhiMin, 1.0, 9), 9);
    s->writeInt(scaled(debrisPhiMax, 1.0, 9), 9);
    s->writeInt(scaled(F32(debrisNum), 1.0, 10), 10);
    s->writeInt(scaled(F32(debrisNumVariance), 1.0, 10), 10);
    s->writeInt(scaled(debrisVelocity, 10.0, 14), 14);
    s->writeInt(scaled(debrisVelocityVariance, 10.0, 14), 14);
    // Times are sent in steps of 32 ms, rounded down. The default lifetime of 1000 becomes 31 and
    // arrives as 992, so server and client values can differ by up to 31 ms.
    s->writeInt(scaled(F32(delayMS >> 5), 1.0, 16), 16);
    s->writeInt(scaled(F32(delayVariance >> 5), 1.0, 16), 16);
    s->writeInt(scaled(F32(lifetimeMS >> 5), 1.0, 16), 16);
    s->writeInt(scaled(F32(lifetimeVariance >> 5), 1.0, 16), 16);
    s->write(offset);
    s->writeFlag(shakeCamera);
    s->write(camShakeFreq.x);
    s->write(camShakeFreq.y);
    s->write(camShakeFreq.z);
    s->write(camShakeAmp.x);
    s->write(camShakeAmp.y);
    s->write(camShakeAmp.z);
    s->write(camShakeDuration);
    s->write(camShakeRadius);
    s->write(camShakeFalloff);
    // From here the order of references is debris, emitters, sub-explosions, and the reader counts
    // on the same array lengths.
    writeRef(s, debrisList[0]);
    for (U32 i = 0; i < EC_NUM_EMITTERS; ++i)
        writeRef(s, emitterList[i]);
    for (U32 i = 0; i < EC_MAX_SUB_EXPLOSIONS; ++i)
        writeRef(s, explosionList[i]);
    // Keys after the first time of 1 or more add nothing and are not sent. The default times 0, 1,
    // 1, 1 give a count of 2; 0, 0.5, 1, 1 give 3; if no time reaches 1, the count is 4.
    U32 count = EC_NUM_TIME_KEYS;
    for (U32 i = 0; i < EC_NUM_TIME_KEYS; ++i) {
        if (times[i] >= 1.0f) {
            count = i + 1;
            break;
        }
    }
    s->writeInt(S32(count), 3);
    for (U32 i = 0; i < count; ++i)
        s->writeFloat(unit(times[i]), 8);
    for (U32 i = 0; i < count; ++i) {
        // Sizes go in hundredths, so 14 bits reach 163.83 per axis; larger ones are sent as that.
        s->writeInt(scaled(sizes[i].x, 100.0, 14), 14);
        s->writeInt(scaled(sizes[i].y, 100.0, 14), 14);
        s->writeInt(scaled(sizes[i].z, 100.0, 14), 14);
    }
    // Dividing by 20 brings the radius into the unit range, and unpackData multiplies it back. A
    // radius of 10 is sent as about 0.5, exact to one of the 255 steps.
    s->writeFloat(unit(lightStartRadius / 20.0f), 8);
    s->writeFloat(unit(lightEndRadius / 20.0f), 8);
    // Alpha is not sent for either colour, so the client keeps the 1 its member initialisers gave
    // it.
    s->writeFloat(unit(lightStartColor.red), 7);
    s->writeFloat(unit(lightStartColor.green), 7);
    s->writeFloat(unit(lightStartColor.blue), 7);
    s->writeFloat(unit(lightEndColor.red), 7);
    s->writeFloat(unit(lightEndColor.green), 7);
    s->writeFloat(unit(lightEndColor.blue), 7);
}

void ExplosionData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    dtsFileName = s->readSTString();
    if (!dtsFileName)
        dtsFileName = StringTable->insert("");
    // References are kept as plain ids here, because the datablocks they name are looked up later,
    // in onAdd. A clear flag gives 0, which onAdd takes as none.
    soundProfileId = s->readFlag() ? S32(readDataBlockId(s)) : 0;
    particleEmitterId = s->readFlag() ? S32(readDataBlockId(s)) : 0;
    particleDensity = s->readInt(14);
    s->read(&particleRadius);
    faceViewer = s->readFlag();
    if (s->readFlag()) {
        explosionScale.x = F32(s->readInt(16)) / 100.0f;
        explosionScale.y = F32(s->readInt(16)) / 100.0f;
        explosionScale.z = F32(s->readInt(16)) / 100.0f;
    } else {
        // The scale is set explicitly so that a datablock unpacked a second time does not keep an
        // earlier scale.
        explosionScale.set(1, 1, 1);
    }
    playSpeed = F32(s->readInt(14)) / 20.0f;
    debrisThetaMin = F32(s->readInt(8));
    debrisThetaMax = F32(s->readInt(8));
    debrisPhiMin = F32(s->readInt(9));
    debrisPhiMax = F32(s->readInt(9));
    debrisNum = s->readInt(10);
    debrisNumVariance = s->readInt(10);
    debrisVelocity = F32(s->readInt(14)) / 10.0f;
    debrisVelocityVariance = F32(s->readInt(14)) / 10.0f;
    // The shift undoes the one in packData; the low five bits are lost and come back as zero.
    delayMS = s->readInt(16) << 5;
    delayVariance = s->readInt(16) << 5;
    lifetimeMS = s->readInt(16) << 5;
    lifetimeVariance = s->readInt(16) << 5;
    s->read(&offset);
    shakeCamera = s->readFlag();
    s->read(&camShakeFreq.x);
    s->read(&camShakeFreq.y);
    s->read(&camShakeFreq.z);
    s->read(&camShakeAmp.x);
    s->read(&camShakeAmp.y);
    s->read(&camShakeAmp.z);
    s->read(&camShakeDuration);
    s->read(&camShakeRadius);
    s->read(&camShakeFalloff);
    if (s->readFlag())
        debrisIDList[0] = S32(readDataBlockId(s));
    for (U32 i = 0; i < EC_NUM_EMITTERS; ++i)
        if (s->readFlag())
            emitterIDList[i] = S32(readDataBlockId(s));
    for (U32 i = 0; i < EC_MAX_SUB_EXPLOSIONS; ++i)
        if (s->readFlag())
            explosionIDList[i] = S32(readDataBlockId(s));
    // Three bits can say 7; keys past the fourth are read and dropped.
    const U32 count = U32(s->readInt(3));
    for (U32 i = 0; i < count; ++i) {
        const F32 t = s->readFloat(8);
        // The index test keeps a large count from writing past the array, while the loop still
        // consumes those bits so that the sizes and lights after them stay aligned. Entries from
        // count onwards keep the values they had, by default a time of 1.
        if (i < EC_NUM_TIME_KEYS)
            times[i] = t;
    }
    // Sizes follow as a second full run, not paired with their times, so this loop must use the
    // same count.
    for (U32 i = 0; i < count; ++i) {
        Point3F size;
        size.x = F32(s->readInt(14)) / 100.0f;
        size.y = F32(s->readInt(14)) / 100.0f;
        size.z = F32(s->readInt(14)) / 100.0f;
        if (i < EC_NUM_TIME_KEYS)
            sizes[i] = size;
    }
    lightStartRadius = s->readFloat(8) * 20.0f;
    lightEndRadius = s->readFloat(8) * 20.0f;
    lightStartColor.red = s->readFloat(7);
    lightStartColor.green = s->readFloat(7);
    lightStartColor.blue = s->readFloat(7);
    lightEndColor.red = s->readFloat(7);
    lightEndColor.green = s->readFloat(7);
    lightEndColor.blue = s->readFloat(7);
}
