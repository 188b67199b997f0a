/*
 * Declares the script fields of an emitter datablock, corrects their values, turns the particles
 * string into datablock pointers and ids, and carries the settings over a bit stream. Script fills
 * the fields and onAdd runs loadParameters, which builds particleDataList and particleDataIds side
 * by side. The stream carries only the ids, so a received datablock has no pointers until preload
 * runs rebuildParticleList. packData and unpackData have to agree on the order and width of what
 * they write and read. forgetParticleData takes pointers out of the list but leaves the ids alone.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/fx/particleEmitter.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

IMPLEMENT_NET_CLASS_RECORD(ParticleEmitterData, 1, AbstractClassRep::NetTypeDataBlock, 0);

namespace {

// An unnamed object gives an empty string, so the %s in the warnings never receives a null
// pointer.
const char* nameOf(const SimObject* obj) {
    return obj->getName() ? obj->getName() : "";
}

// Clamps before converting, because casting a floating-point value that S32 cannot hold is
// undefined. NaN would pass through std::clamp unchanged, so it is caught first and becomes the
// lower limit. With limits 0 and 65535, 70000 gives 65535; a fraction inside the range is cut off,
// so 22.7 gives 22.
S32 saturate(F64 v, F64 lo, F64 hi) {
    if (std::isnan(v))
        return S32(lo);
    return S32(std::clamp(v, lo, hi));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

ParticleEmitterData::ParticleEmitterData() = default;

void ParticleEmitterData::initPersistFields() {
    Parent::initPersistFields();
    addField("ejectionPeriodMS", TypeS32, FIELD_OFFSET(ejectionPeriodMS, ParticleEmitterData));
    addField("periodVarianceMS", TypeS32, FIELD_OFFSET(periodVarianceMS, ParticleEmitterData));
    addField("ejectionVelocity", TypeF32, FIELD_OFFSET(ejectionVelocity, ParticleEmitterData));
    addField("velocityVariance", TypeF32, FIELD_OFFSET(velocityVariance, ParticleEmitterData));
    addField("ejectionOffset", TypeF32, FIELD_OFFSET(ejectionOffset, ParticleEmitterData));
    addField("thetaMin", TypeF32, FIELD_OFFSET(thetaMin, ParticleEmitterData));
    addField("thetaMax", TypeF32, FIELD_OFFSET(thetaMax, ParticleEmitterData));
    addField("phiReferenceVel", TypeF32, FIELD_OFFSET(phiReferenceVel, ParticleEmitterData));
    addField("phiVariance", TypeF32, FIELD_OFFSET(phiVariance, ParticleEmitterData));
    addField("overrideAdvance", TypeBool, FIELD_OFFSET(overrideAdvance, ParticleEmitterData));
    addField("orientParticles", TypeBool, FIELD_OFFSET(orientParticles, ParticleEmitterData));
    addField("orientOnVelocity", TypeBool, FIELD_OFFSET(orientOnVelocity, ParticleEmitterData));
    // Script knows this field as "particles". The id and pointer lists are not fields, since
    // loadParameters derives them from this string.
    addField("particles", TypeString, FIELD_OFFSET(particleString, ParticleEmitterData));
    addField("lifetimeMS", TypeS32, FIELD_OFFSET(lifetimeMS, ParticleEmitterData));
    addField("lifetimeVarianceMS", TypeS32, FIELD_OFFSET(lifetimeVarianceMS, ParticleEmitterData));
    addField("useEmitterSizes", TypeBool, FIELD_OFFSET(useEmitterSizes, ParticleEmitterData));
    addField("useEmitterColors", TypeBool, FIELD_OFFSET(useEmitterColors, ParticleEmitterData));
}

// A false from loadParameters refuses the registration, so a datablock with no usable particle
// source is never added.
bool ParticleEmitterData::onAdd() {
    if (!Parent::onAdd())
        return false;
    return loadParameters();
}

bool ParticleEmitterData::loadParameters() {
    const char* name = nameOf(this);
    if (ejectionPeriodMS < 1) {
        Con::warnf("ParticleEmitterData(%s) period < 1 ms", name);
        ejectionPeriodMS = 1;
    }
    // Has to follow the period check, since the limit is the corrected period. A period of 0 with
    // a variance of 5 becomes 1 and then 0. The variance stays below the period, so period minus
    // variance is at least 1 ms.
    if (periodVarianceMS >= ejectionPeriodMS) {
        Con::warnf("ParticleEmitterData(%s) periodVariance >= period", name);
        periodVarianceMS = ejectionPeriodMS - 1;
    }
    if (ejectionVelocity < 0.0f) {
        Con::warnf("ParticleEmitterData(%s) ejectionVelocity < 0.0f", name);
        ejectionVelocity = 0.0f;
    }
    // Uses the velocity already raised to 0 above: a velocity of -3 with a variance of 1 ends as 0
    // and 0.
    if (velocityVariance > ejectionVelocity) {
        Con::warnf("ParticleEmitterData(%s) velocityVariance > ejectionVelocity", name);
        velocityVariance = ejectionVelocity;
    }
    if (ejectionOffset < 0.0f) {
        Con::warnf("ParticleEmitterData(%s) ejectionOffset < 0", name);
        ejectionOffset = 0.0f;
    }
    if (thetaMin < 0.0f) {
        Con::warnf("ParticleEmitterData(%s) thetaMin < 0.0", name);
        thetaMin = 0.0f;
    }
    if (thetaMax > 180.0f) {
        Con::warnf("ParticleEmitterData(%s) thetaMax > 180.0", name);
        thetaMax = 180.0f;
    }
    // Runs after both range checks and gives way at the lower end: 120 and 90 become 90 and 90, a
    // cone of a single angle.
    if (thetaMin > thetaMax) {
        Con::warnf("ParticleEmitterData(%s) thetaMin > thetaMax", name);
        thetaMin = thetaMax;
    }
    if (phiVariance < 0.0f || phiVariance > 360.0f) {
        Con::warnf("ParticleEmitterData(%s) invalid phiVariance", name);
        phiVariance = phiVariance < 0.0f ? 0.0f : 360.0f;
    }

    // A null string is accepted when ids are present, which is the state unpackData leaves behind.
    // An empty string is refused even if there are ids.
    if ((!particleString && particleDataIds.empty()) || (particleString && !*particleString)) {
        Con::warnf("ParticleEmitterData(%s) no particleString, invalid datablock", name);
        return false;
    }
    if (particleString && std::strlen(particleString) > 255) {
        Con::errorf("ParticleEmitterData(%s) particle string too long [> 255 chars]", name);
        return false;
    }
    // The unsigned comparison also catches a negative variance: -1 becomes 4294967295, which
    // exceeds a lifetime of 1000, so the variance is set to 1000.
    if (U32(lifetimeVarianceMS) > U32(lifetimeMS)) {
        Con::warnf("ParticleEmitterData(%s) lifetimeVarianceMS >= lifetimeMS", name);
        lifetimeVarianceMS = lifetimeMS;
    }
    // Without a string the ids came from the stream. They are kept as they are here, and
    // rebuildParticleList resolves them.
    if (!particleString)
        return true;

    // The 255-character limit above is what makes this table large enough: one-letter words with
    // single blanks between them give at most 128 words (128 letters and 127 blanks). Raising that
    // limit means enlarging the table and MaxParticleIds too.
    char words[128][256];
    U32 wordCount = 0;
    for (const char* p = particleString; *p;) {
        while (*p && isBlank(*p))
            ++p;
        // Trailing blanks end here; without this test they would add an empty last word.
        if (!*p)
            break;
        U32 len = 0;
        while (*p && !isBlank(*p)) {
            if (len < 255)
                words[wordCount][len++] = *p;
            ++p;
        }
        words[wordCount][len] = 0;
        ++wordCount;
    }
    // Reached by a string made only of blanks, which the empty-string test lets through.
    if (wordCount == 0) {
        Con::warnf("ParticleEmitterData(%s) invalid particles string.  No datablocks found", name);
        return false;
    }
    // The old lists are dropped only once the string has yielded words, so the refusals above
    // leave them untouched. A name that is not a ParticleData costs a warning and is skipped; a
    // name given twice is listed twice.
    particleDataList.clear();
    particleDataIds.clear();
    for (U32 i = 0; i < wordCount; ++i) {
        auto* data = dynamic_cast<ParticleData*>(Sim::findObject(words[i]));
        if (!data) {
            Con::warnf("ParticleEmitterData(%s) unable to find particle datablock: %s", name, words[i]);
            continue;
        }
        particleDataList.push_back(data);
        particleDataIds.push_back(S32(data->getId()));
    }
    if (particleDataList.empty()) {
        Con::warnf("ParticleEmitterData(%s) unable to find any particle datablocks", name);
        return false;
    }
    return true;
}

// The ids stay as they are even when one cannot be resolved, so a later call can still find its
// datablock and packData keeps sending it.
void ParticleEmitterData::rebuildParticleList() {
    particleDataList.clear();
    for (S32 id : particleDataIds) {
        auto* data = dynamic_cast<ParticleData*>(Sim::findObject(U32(id)));
        if (!data) {
            Con::warnf("ParticleEmitterData(%s) unable to find particle datablock: %d", nameOf(this), id);
            continue;
        }
        particleDataList.push_back(data);
    }
}

// Walks from the end so that an erase never moves an element still to be visited. It does not stop
// at the first match, because a kind named twice is in the list twice.
void ParticleEmitterData::forgetParticleData(const ParticleData* data) {
    for (U32 i = particleDataList.size(); i-- > 0;)
        if (particleDataList[i] == data)
            particleDataList.erase(i);
}

// Ids that cannot be resolved only cause warnings; preload still succeeds.
bool ParticleEmitterData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    rebuildParticleList();
    return true;
}

// Values are limited to what the bit fields hold, so an oversized one cannot spill into its
// neighbours. A velocity of 1.5 travels as 150, and one of 700 arrives as 655.35. The two flags
// around phi and the one for the offset save the bits of values left at their defaults.
void ParticleEmitterData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeInt(saturate(ejectionPeriodMS, 0, 1023), 10);
    stream->writeInt(saturate(periodVarianceMS, 0, 1023), 10);
    stream->writeInt(saturate(F64(ejectionVelocity) * 100.0, 0, 65535), 16);
    stream->writeInt(saturate(F64(velocityVariance) * 100.0, 0, 16383), 14);
    if (stream->writeFlag(ejectionOffset != 0.0f))
        stream->writeInt(saturate(F64(ejectionOffset) * 100.0, 0, 65535), 16);
    stream->writeInt(saturate(thetaMin, 0, 180), 8);
    stream->writeInt(saturate(thetaMax, 0, 180), 8);
    if (stream->writeFlag(phiReferenceVel != 0.0f))
        stream->writeInt(saturate(phiReferenceVel, 0, 511), 9);
    if (stream->writeFlag(phiVariance != 360.0f))
        stream->writeInt(saturate(phiVariance, 0, 511), 9);
    stream->writeFlag(overrideAdvance);
    stream->writeFlag(orientParticles);
    stream->writeFlag(orientOnVelocity);
    // Lifetimes travel in steps of 32 ms: 1000 is sent as 31 and arrives as 992. The longest that
    // fits is 1023 x 32 = 32736 ms.
    stream->writeInt(saturate(U32(lifetimeMS) >> 5, 0, 1023), 10);
    stream->writeInt(saturate(U32(lifetimeVarianceMS) >> 5, 0, 1023), 10);
    stream->writeFlag(useEmitterSizes);
    stream->writeFlag(useEmitterColors);
    stream->write(U32(particleDataIds.size()));
    for (S32 id : particleDataIds)
        stream->write(U32(id));
}

// A clear flag restores the same default that packData tested against: 0 for the offset and the
// reference velocity, 360 for phiVariance.
void ParticleEmitterData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    ejectionPeriodMS = stream->readInt(10);
    periodVarianceMS = stream->readInt(10);
    ejectionVelocity = F32(stream->readInt(16)) / 100.0f;
    velocityVariance = F32(stream->readInt(14)) / 100.0f;
    ejectionOffset = stream->readFlag() ? F32(stream->readInt(16)) / 100.0f : 0.0f;
    thetaMin = F32(stream->readInt(8));
    thetaMax = F32(stream->readInt(8));
    phiReferenceVel = stream->readFlag() ? F32(stream->readInt(9)) : 0.0f;
    phiVariance = stream->readFlag() ? F32(stream->readInt(9)) : 360.0f;
    overrideAdvance = stream->readFlag();
    orientParticles = stream->readFlag();
    orientOnVelocity = stream->readFlag();
    lifetimeMS = stream->readInt(10) << 5;
    lifetimeVarianceMS = stream->readInt(10) << 5;
    useEmitterSizes = stream->readFlag();
    useEmitterColors = stream->readFlag();
    U32 count = 0;
    stream->read(&count);
    particleDataIds.clear();
    // The count comes from outside: checked against the cap and the bits left before sizing.
    const U64 bitsLeft = (U64(stream->getReadByteSize()) + 1) * 8;
    // The ids were cleared before this test, so a refused count leaves none, and loadParameters
    // then rejects the datablock if it has no string either.
    if (count > MaxParticleIds || U64(count) * 32 > bitsLeft) {
        Con::errorf("ParticleEmitterData(%s) unpack: bad particle datablock count %u", nameOf(this), count);
        return;
    }
    particleDataIds.setSize(count);
    for (U32 i = 0; i < count; ++i) {
        U32 id = 0;
        stream->read(&id);
        particleDataIds[i] = S32(id);
    }
}

// The second step matters for a datablock that has ids but no string, where loadParameters returns
// before touching the lists.
ConsoleMethod(ParticleEmitterData, reload, void, 2, 2, "()") {
    object->loadParameters();
    object->rebuildParticleList();
}
