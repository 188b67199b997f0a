/*
 * Gives scripts and the network four kinds of datablock for sounds: a reverb environment, a
 * per-sample environment, the playing settings, and a profile that ties a sound file to the last
 * two. Scripts fill the members through registered fields, onAdd limits or checks values for the
 * settings and the profile, packData writes a bit stream and unpackData rebuilds the members from
 * it. The stream carries no names or sizes, so each pair must agree exactly on order and bit
 * widths. A profile refers to other datablocks by id and can load its buffer in onAdd or preload.
 * audioRegisterDataBlocks makes the classes and console types known.
 */
#include "audio/audioDataBlock.h"

#include "audio/kioal.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "sim/sim.h"

#include <cstring>
#include <cstdio>
#include <vector>

IMPLEMENT_NET_CLASS_RECORD(AudioEnvironment, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(AudioSampleEnvironment, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(AudioDescription, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(AudioProfile, 1, AbstractClassRep::NetTypeDataBlock, 0);

// Console type ids, -1 at the start. The type objects below get the addresses of these variables,
// while initPersistFields reads their values, so an id has to be assigned before a field is
// declared with it.
S32 TypeAudioEnvironmentPtr = -1;
S32 TypeAudioSampleEnvironmentPtr = -1;
S32 TypeAudioDescriptionPtr = -1;
S32 TypeAudioProfilePtr = -1;

bool (*AudioProfile::smFilesWereDownloaded)() = nullptr;

namespace {

// ---- console types: a pointer to a datablock of one class, named by object name or id ----

DataBlockPtrType<AudioEnvironment> gEnvironmentType(&TypeAudioEnvironmentPtr, "TypeAudioEnvironmentPtr",
                                                    "AudioEnvironment");
DataBlockPtrType<AudioSampleEnvironment>
    gSampleEnvironmentType(&TypeAudioSampleEnvironmentPtr, "TypeAudioSampleEnvironmentPtr", "AudioSampleEnvironment");
DataBlockPtrType<AudioDescription> gDescriptionType(&TypeAudioDescriptionPtr, "TypeAudioDescriptionPtr",
                                                    "AudioDescription");
DataBlockPtrType<AudioProfile> gProfileType(&TypeAudioProfilePtr, "TypeAudioProfilePtr", "AudioProfile");

// Script names for the room presets. The numbers run from 0 to 25 and go over the wire in five
// bits, which hold 0 to 31, so a longer list has room for six more before packData and unpackData
// need another width.
const EnumTable::Enums kRoomTypes[] = {
    {0, "GENERIC"},     {1, "PADDEDCELL"},       {2, "ROOM"},          {3, "BATHROOM"},    {4, "LIVINGROOM"},
    {5, "STONEROOM"},   {6, "AUDITORIUM"},       {7, "CONCERTHALL"},   {8, "CAVE"},        {9, "ARENA"},
    {10, "HANGAR"},     {11, "CARPETEDHALLWAY"}, {12, "HALLWAY"},      {13, "STONECORRIDOR"}, {14, "ALLEY"},
    {15, "FOREST"},     {16, "CITY"},            {17, "MOUNTAINS"},    {18, "QUARRY"},     {19, "PLAIN"},
    {20, "PARKINGLOT"}, {21, "SEWERPIPE"},       {22, "UNDERWATER"},   {23, "DRUGGED"},    {24, "DIZZY"},
    {25, "PSYCHOTIC"},
};
// The count has to match the number of entries in kRoomTypes.
EnumTable gAudioEnvironmentRoomTypes(26, kRoomTypes);

// ---- ranged encodings ----
// A float in [lo, hi] travels as trunc((v - lo) / (hi - lo) * (2^bits - 1)) in `bits` bits, clamped
// first; an integer in [lo, hi] as v - lo in the fewest bits that hold hi - lo, unclamped.

struct RangedField {
    // Selects both the type that value points to (F32 or S32) and the encoding.
    bool isFloat;
    // Points straight into a member of the datablock, so a list of these is usable only while that
    // object lives, and unpackRanged writes through it.
    void* value;
    // Integer limits are held as floats too. They convert back exactly because the limits used
    // here, at most 10000 in size, are far below the 2^24 up to which an F32 holds every integer.
    F32 lo, hi;
    S32 bits; // floats only
};

// The bit count is left at 0 because packRanged and unpackRanged both derive the width of an
// integer from its limits.
RangedField rangedInt(S32* v, S32 lo, S32 hi) {
    return {false, v, F32(lo), F32(hi), 0};
}

RangedField rangedFloat(F32* v, F32 lo, F32 hi, S32 bits) {
    return {true, v, lo, hi, bits};
}

// Counts the values in the range and finds the smallest width whose power of two covers them. For
// -10000 to 0 there are 10001 values, and 2^13 = 8192 is too few, so the result is 14 bits; 0 to
// 63 gives 64 values and exactly 6 bits. A range of one value needs 0 bits.
S32 rangeBits(S32 lo, S32 hi) {
    S32 w = 0;
    // The count is worked out in 64 bits so that hi - lo + 1 cannot overflow for wide S32 ranges.
    while ((U64(1) << w) < U64(S64(hi) - lo + 1))
        ++w;
    return w;
}

// Writes the fields in list order with nothing between them, so unpackRanged must be given a list
// with the same order, limits and widths. Integers are expected to lie within their limits
// already.
void packRanged(BitStream* s, const RangedField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RangedField& f = fields[i];
        if (f.isFloat) {
            F32 v = *static_cast<F32*>(f.value);
            // Clamping comes before scaling, because a value outside the limits would give a step
            // number that is negative or does not fit in the field's bits.
            v = v < f.lo ? f.lo : v > f.hi ? f.hi : v;
            // The cast cuts off the fraction, so a value comes back at or just below the original,
            // within one step. With limits 0 to 1 and 8 bits, 0.5 becomes 127.5, is sent as 127
            // and is read as 127 / 255, about 0.498. Both limits survive: lo is step 0 and hi is
            // the highest step.
            s->writeInt(S32((v - f.lo) / (f.hi - f.lo) * F32((1u << f.bits) - 1)), f.bits);
        } else {
            // Subtracting the lower limit makes the number non-negative: for -10000 to 0, a value
            // of -2500 travels as 7500 in 14 bits.
            s->writeInt(*static_cast<S32*>(f.value) - S32(f.lo), rangeBits(S32(f.lo), S32(f.hi)));
        }
    }
}

// Reverses packRanged by writing through the pointers in the list. The width of an integer comes
// from the same rangeBits call on both sides, so changing a limit changes the wire format even
// when no bit count is touched.
void unpackRanged(BitStream* s, const RangedField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RangedField& f = fields[i];
        if (f.isFloat)
            *static_cast<F32*>(f.value) = f.lo + (f.hi - f.lo) * F32(s->readInt(f.bits)) / F32((1u << f.bits) - 1);
        else
            *static_cast<S32*>(f.value) = s->readInt(rangeBits(S32(f.lo), S32(f.hi))) + S32(f.lo);
    }
}

// A datablock id from the wire, kept only when it names an object of the class.
template <class T> T* readDataBlockRef(BitStream* s, U32* idOut = nullptr) {
    if (!s->readFlag())
        return nullptr;
    // The wire holds the distance from the first datablock id, so ten bits reach 1024 ids from
    // there on.
    U32 id = U32(s->readInt(10)) + Sim::DataBlockObjectIdFirst;
    // The id is handed out even if the lookup below finds nothing, so the caller can try again
    // later. Without a reference in the stream idOut is left untouched, and the caller has to
    // preset it.
    if (idOut)
        *idOut = id;
    T* obj = nullptr;
    Sim::findObject(id, obj);
    return obj;
}

// A null reference costs one bit. For any other object the id must lie within 1023 of the first
// datablock id to fit; with a first id of 3, object 45 travels as 42.
void writeDataBlockRef(BitStream* s, SimObject* obj) {
    if (s->writeFlag(obj != nullptr))
        s->writeInt(S32(obj->getId() - Sim::DataBlockObjectIdFirst), 10);
}

} // namespace

// ---- AudioEnvironment ----

void AudioEnvironment::initPersistFields() {
    Parent::initPersistFields();
    addField("useRoom", TypeBool, FIELD_OFFSET(mUseRoom, AudioEnvironment));
    addField("room", TypeEnum, FIELD_OFFSET(mRoom, AudioEnvironment), 1, &gAudioEnvironmentRoomTypes);
    addField("roomHF", TypeS32, FIELD_OFFSET(mRoomHF, AudioEnvironment));
    addField("reflections", TypeS32, FIELD_OFFSET(mReflections, AudioEnvironment));
    addField("reverb", TypeS32, FIELD_OFFSET(mReverb, AudioEnvironment));
    addField("roomRolloffFactor", TypeF32, FIELD_OFFSET(mRoomRolloffFactor, AudioEnvironment));
    addField("decayTime", TypeF32, FIELD_OFFSET(mDecayTime, AudioEnvironment));
    addField("decayHFRatio", TypeF32, FIELD_OFFSET(mDecayHFRatio, AudioEnvironment));
    addField("reflectionsDelay", TypeF32, FIELD_OFFSET(mReflectionsDelay, AudioEnvironment));
    addField("reverbDelay", TypeF32, FIELD_OFFSET(mReverbDelay, AudioEnvironment));
    addField("roomVolume", TypeS32, FIELD_OFFSET(mRoomVolume, AudioEnvironment));
    addField("effectVolume", TypeF32, FIELD_OFFSET(mEffectVolume, AudioEnvironment));
    addField("damping", TypeF32, FIELD_OFFSET(mDamping, AudioEnvironment));
    addField("environmentSize", TypeF32, FIELD_OFFSET(mEnvironmentSize, AudioEnvironment));
    addField("environmentDiffusion", TypeF32, FIELD_OFFSET(mEnvironmentDiffusion, AudioEnvironment));
    addField("airAbsorption", TypeF32, FIELD_OFFSET(mAirAbsorption, AudioEnvironment));
    addField("flags", TypeS32, FIELD_OFFSET(mFlags, AudioEnvironment));
}

namespace {

// Every field after useRoom and room, in registration order, with its wire range.
std::vector<RangedField> environmentFields(AudioEnvironment* e) {
    // This one list serves both packData and unpackData, which keeps the two directions in step.
    // Reordering entries or changing limits or bit counts changes the format, so both ends of a
    // connection need the same list.
    return {rangedInt(&e->mRoomHF, -10000, 0),
            rangedInt(&e->mReflections, -10000, 10000),
            rangedInt(&e->mReverb, -10000, 2000),
            rangedFloat(&e->mRoomRolloffFactor, 0.1f, 10.0f, 8),
            rangedFloat(&e->mDecayTime, 0.1f, 20.0f, 8),
            rangedFloat(&e->mDecayHFRatio, 0.1f, 20.0f, 8),
            rangedFloat(&e->mReflectionsDelay, 0.0f, 0.3f, 9),
            rangedFloat(&e->mReverbDelay, 0.0f, 0.1f, 7),
            rangedInt(&e->mRoomVolume, -10000, 0),
            rangedFloat(&e->mEffectVolume, 0.0f, 1.0f, 8),
            rangedFloat(&e->mDamping, 0.0f, 2.0f, 9),
            rangedFloat(&e->mEnvironmentSize, 1.0f, 100.0f, 10),
            rangedFloat(&e->mEnvironmentDiffusion, 0.0f, 1.0f, 8),
            rangedFloat(&e->mAirAbsorption, -100.0f, 0.0f, 10),
            rangedInt(&e->mFlags, 0, 63)};
}

// Shared by packData and unpackData like the list above. mRoomHF has its place here although
// scripts cannot set it; dropping it would shift every later value by 14 bits for a peer that
// still expects it.
std::vector<RangedField> sampleEnvironmentFields(AudioSampleEnvironment* e) {
    return {rangedInt(&e->mDirect, -10000, 1000),
            rangedInt(&e->mDirectHF, -10000, 0),
            rangedInt(&e->mRoom, -10000, 1000),
            rangedInt(&e->mRoomHF, -10000, 0),
            rangedFloat(&e->mObstruction, 0.0f, 1.0f, 9),
            rangedFloat(&e->mObstructionLFRatio, 0.0f, 1.0f, 8),
            rangedFloat(&e->mOcclusion, 0.0f, 1.0f, 9),
            rangedFloat(&e->mOcclusionLFRatio, 0.0f, 1.0f, 8),
            rangedFloat(&e->mOcclusionRoomRatio, 0.0f, 10.0f, 9),
            rangedFloat(&e->mRoomRolloff, 0.0f, 10.0f, 9),
            rangedFloat(&e->mAirAbsorption, 0.0f, 10.0f, 9),
            rangedInt(&e->mOutsideVolumeHF, -10000, 0),
            rangedInt(&e->mFlags, 0, 7)};
}

} // namespace

// A preset room replaces the detailed values: with mUseRoom set only the room number follows the
// flag, otherwise only the ranged fields do and the room number stays behind.
void AudioEnvironment::packData(BitStream* s) {
    Parent::packData(s);
    if (s->writeFlag(mUseRoom)) {
        s->writeInt(mRoom, 5);
        return;
    }
    std::vector<RangedField> fields = environmentFields(this);
    packRanged(s, fields.data(), fields.size());
}

// Takes the branch that the sender's flag names. Members of the other branch are not in the stream
// and keep the values they had before.
void AudioEnvironment::unpackData(BitStream* s) {
    Parent::unpackData(s);
    mUseRoom = s->readFlag();
    if (mUseRoom) {
        mRoom = s->readInt(5);
        return;
    }
    std::vector<RangedField> fields = environmentFields(this);
    unpackRanged(s, fields.data(), fields.size());
}

// ---- AudioSampleEnvironment ----

void AudioSampleEnvironment::initPersistFields() {
    Parent::initPersistFields();
    addField("direct", TypeS32, FIELD_OFFSET(mDirect, AudioSampleEnvironment));
    addField("directHF", TypeS32, FIELD_OFFSET(mDirectHF, AudioSampleEnvironment));
    addField("room", TypeS32, FIELD_OFFSET(mRoom, AudioSampleEnvironment));
    addField("obstruction", TypeF32, FIELD_OFFSET(mObstruction, AudioSampleEnvironment));
    addField("obstructionLFRatio", TypeF32, FIELD_OFFSET(mObstructionLFRatio, AudioSampleEnvironment));
    addField("occlusion", TypeF32, FIELD_OFFSET(mOcclusion, AudioSampleEnvironment));
    addField("occlusionLFRatio", TypeF32, FIELD_OFFSET(mOcclusionLFRatio, AudioSampleEnvironment));
    addField("occlusionRoomRatio", TypeF32, FIELD_OFFSET(mOcclusionRoomRatio, AudioSampleEnvironment));
    addField("roomRolloff", TypeF32, FIELD_OFFSET(mRoomRolloff, AudioSampleEnvironment));
    addField("airAbsorption", TypeF32, FIELD_OFFSET(mAirAbsorption, AudioSampleEnvironment));
    addField("outsideVolumeHF", TypeS32, FIELD_OFFSET(mOutsideVolumeHF, AudioSampleEnvironment));
    addField("flags", TypeS32, FIELD_OFFSET(mFlags, AudioSampleEnvironment));
}

void AudioSampleEnvironment::packData(BitStream* s) {
    Parent::packData(s);
    std::vector<RangedField> fields = sampleEnvironmentFields(this);
    packRanged(s, fields.data(), fields.size());
}

void AudioSampleEnvironment::unpackData(BitStream* s) {
    Parent::unpackData(s);
    std::vector<RangedField> fields = sampleEnvironmentFields(this);
    unpackRanged(s, fields.data(), fields.size());
}

// ---- AudioDescription ----

void AudioDescription::initPersistFields() {
    Parent::initPersistFields();
    // The offsets reach into the nested Audio::Description, so scripts write directly into the
    // record that getDescription hands out.
    addField("volume", TypeF32, FIELD_OFFSET(mDescription.volume, AudioDescription));
    addField("isLooping", TypeBool, FIELD_OFFSET(mDescription.isLooping, AudioDescription));
    addField("isStreaming", TypeBool, FIELD_OFFSET(mDescription.isStreaming, AudioDescription));
    addField("is3D", TypeBool, FIELD_OFFSET(mDescription.is3D, AudioDescription));
    addField("referenceDistance", TypeF32, FIELD_OFFSET(mDescription.referenceDistance, AudioDescription));
    addField("maxDistance", TypeF32, FIELD_OFFSET(mDescription.maxDistance, AudioDescription));
    addField("coneInsideAngle", TypeS32, FIELD_OFFSET(mDescription.coneInsideAngle, AudioDescription));
    addField("coneOutsideAngle", TypeS32, FIELD_OFFSET(mDescription.coneOutsideAngle, AudioDescription));
    addField("coneOutsideVolume", TypeF32, FIELD_OFFSET(mDescription.coneOutsideVolume, AudioDescription));
    // The point type is looked up by its name at this moment, so it must already be registered
    // when the fields are declared.
    addField("coneVector", ConsoleBaseType::findTypeId("TypePoint3F"),
             FIELD_OFFSET(mDescription.coneVector, AudioDescription));
    addField("environmentLevel", TypeF32, FIELD_OFFSET(mDescription.environmentLevel, AudioDescription));
    addField("loopCount", TypeS32, FIELD_OFFSET(mDescription.loopCount, AudioDescription));
    addField("minLoopGap", TypeS32, FIELD_OFFSET(mDescription.minLoopGap, AudioDescription));
    addField("maxLoopGap", TypeS32, FIELD_OFFSET(mDescription.maxLoopGap, AudioDescription));
    addField("type", TypeS32, FIELD_OFFSET(mDescription.type, AudioDescription));
    addField("kiomote", TypeBool, FIELD_OFFSET(mDescription.kiomote, AudioDescription));
}

namespace {

template <class T> T clampTo(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

// Brings values set by scripts into the limits that playing and packData rely on. The order of the
// steps matters where one limit depends on another, as with the distances and the cone angles.
bool AudioDescription::onAdd() {
    if (!Parent::onAdd())
        return false;
    Audio::Description& d = mDescription;
    d.volume = clampTo(d.volume, 0.0f, 1.0f);
    // -1 is the lowest loop count kept and also the default; anything below it is treated as -1.
    if (d.loopCount < -1)
        d.loopCount = -1;
    // When the gaps are the wrong way round the minimum wins: 500 and 200 become 500 and 500.
    if (d.maxLoopGap < d.minLoopGap)
        d.maxLoopGap = d.minLoopGap;
    if (d.minLoopGap > d.maxLoopGap)
        d.minLoopGap = d.maxLoopGap;
    if (d.minLoopGap < 0)
        d.minLoopGap = 0;
    // Distances, cone and environment level are limited only for 3D sounds, the same condition
    // under which packData sends them.
    if (d.is3D) {
        if (d.referenceDistance < 0.0f)
            d.referenceDistance = 0.0f;
        // Keeps the maximum strictly above the reference distance, so their difference is never
        // zero: 20 and 20 become 20 and 20.01. The reference distance has to be limited first.
        if (d.maxDistance <= d.referenceDistance)
            d.maxDistance = d.referenceDistance + 0.01f;
        // The inner angle is settled first because the outer one is then raised to it: 90 inside
        // and 45 outside become 90 and 90. Afterwards 0 <= inside <= outside <= 360 holds, which
        // fits the nine bits of each angle on the wire.
        d.coneInsideAngle = clampTo(d.coneInsideAngle, 0, 360);
        if (d.coneOutsideAngle > 360)
            d.coneOutsideAngle = 360;
        if (d.coneOutsideAngle < d.coneInsideAngle)
            d.coneOutsideAngle = d.coneInsideAngle;
        d.coneOutsideVolume = clampTo(d.coneOutsideVolume, 0.0f, 1.0f);
        // packData sends this as a normal vector, which carries a direction and no length.
        d.coneVector.normalize();
        d.environmentLevel = clampTo(d.environmentLevel, 0.0f, 1.0f);
    }
    // The wire gives the channel five bits, so numbers from 32 up fall back to channel 0.
    if (d.type >= 32)
        d.type = 0;
    return true;
}

// Loop settings follow only a set looping flag and spatial settings only a set 3D flag, so a plain
// 2D sound stays short. Volume and outside cone volume go through six-bit floats meant for 0 to 1
// and come back rounded, whereas distances and environment level keep full precision.
void AudioDescription::packData(BitStream* s) {
    Parent::packData(s);
    const Audio::Description& d = mDescription;
    s->writeFloat(d.volume, 6);
    if (s->writeFlag(d.isLooping)) {
        s->write(d.loopCount);
        s->write(d.minLoopGap);
        s->write(d.maxLoopGap);
    }
    s->writeFlag(d.isStreaming);
    if (s->writeFlag(d.is3D)) {
        s->write(d.referenceDistance);
        s->write(d.maxDistance);
        s->writeInt(d.coneInsideAngle, 9);
        s->writeInt(d.coneOutsideAngle, 9);
        s->writeFloat(d.coneOutsideVolume, 6);
        s->writeNormalVector(d.coneVector, 8);
        s->write(d.environmentLevel);
    }
    // All 32 channels travel: five bits.
    s->writeInt(d.type, 5);
    s->writeFlag(d.kiomote);
}

// Mirrors packData step by step. Loop and spatial members whose flag arrives clear are not
// touched, so a fresh object keeps its defaults there.
void AudioDescription::unpackData(BitStream* s) {
    Parent::unpackData(s);
    Audio::Description& d = mDescription;
    d.volume = s->readFloat(6);
    if ((d.isLooping = s->readFlag())) {
        s->read(&d.loopCount);
        s->read(&d.minLoopGap);
        s->read(&d.maxLoopGap);
    }
    d.isStreaming = s->readFlag();
    if ((d.is3D = s->readFlag())) {
        s->read(&d.referenceDistance);
        s->read(&d.maxDistance);
        d.coneInsideAngle = s->readInt(9);
        d.coneOutsideAngle = s->readInt(9);
        d.coneOutsideVolume = s->readFloat(6);
        s->readNormalVector(&d.coneVector, 8);
        s->read(&d.environmentLevel);
    }
    d.type = s->readInt(5);
    d.kiomote = s->readFlag();
}

// ---- AudioProfile ----

void AudioProfile::initPersistFields() {
    Parent::initPersistFields();
    addField("filename", TypeFilename, FIELD_OFFSET(mFilename, AudioProfile));
    // The type ids of the description and the sample environment are read here by value, which is
    // why those two types have to be registered before this runs.
    addField("description", TypeAudioDescriptionPtr, FIELD_OFFSET(mDescriptionObject, AudioProfile));
    addField("environment", TypeAudioSampleEnvironmentPtr, FIELD_OFFSET(mSampleEnvironment, AudioProfile));
    addField("preload", TypeBool, FIELD_OFFSET(mPreload, AudioProfile));
}

AudioProfile::~AudioProfile() {
    mBuffer.purge();
}

// Finds the resource and makes it load at once, so the first play does not have to wait for the
// file. The result of getALBuffer is not looked at, so mBuffer tells whether a buffer object was
// found, not whether its sound was loaded.
void AudioProfile::holdBuffer() {
    mBuffer = AudioBuffer::find(mFilename);
    if (mBuffer)
        mBuffer->getALBuffer();
}

// Completes the link to the description, checks that it can be sent, and loads the sound early if
// asked to. A profile whose description is still missing is accepted, and getDescription then
// returns null.
bool AudioProfile::onAdd() {
    if (!Parent::onAdd())
        return false;
    // After unpackData the id may be known while the object was not yet there; this is the second
    // attempt to find it.
    if (!mDescriptionObject && mDescriptionId != 0)
        Sim::findObject(mDescriptionId, mDescriptionObject);
    auto isDataBlockId = [](U32 id) { return id >= Sim::DataBlockObjectIdFirst && id <= Sim::DataBlockObjectIdLast; };
    // A profile in the datablock id range is sent to clients, and its description travels as an
    // offset within that range. A description with an id outside it could not be named on the
    // wire, so the profile is refused.
    if (mDescriptionObject && isDataBlockId(getId()) && !isDataBlockId(mDescriptionObject->getId())) {
        Con::errorf("AudioProfile: data dataBlock not networkable (use datablock to create).");
        return false;
    }
    // Needs a non-empty name, because mFilename starts out null, and a current OpenAL context,
    // because buffers cannot be created without one.
    if (mPreload && mFilename && mFilename[0] && alcGetCurrentContext())
        holdBuffer();
    return true;
}

// Only a client that has its files tries to load here. A server, or a client whose download check
// is unset or says no, reports success without loading, as does a profile with preload off, no
// filename or no audio context. Failure therefore means that the parent refused or that no buffer
// was found for the name.
bool AudioProfile::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (server)
        return true;
    if (!smFilesWereDownloaded || !smFilesWereDownloaded())
        return true;
    if (mPreload && mFilename && mFilename[0] && alcGetCurrentContext()) {
        holdBuffer();
        return bool(mBuffer);
    }
    return true;
}

void AudioProfile::packData(BitStream* s) {
    Parent::packData(s);
    writeDataBlockRef(s, mDescriptionObject);
    writeDataBlockRef(s, mSampleEnvironment);
    s->writeFlag(mPreload);
    // A null name is sent as an empty string, since the reader always expects a string here.
    s->writeString(mFilename ? mFilename : "");
}

void AudioProfile::unpackData(BitStream* s) {
    Parent::unpackData(s);
    // Cleared first because readDataBlockRef leaves the id alone when the stream holds no
    // reference, and an old id would make onAdd link the wrong description.
    mDescriptionId = 0;
    mDescriptionObject = readDataBlockRef<AudioDescription>(s, &mDescriptionId);
    mSampleEnvironment = readDataBlockRef<AudioSampleEnvironment>(s);
    mPreload = s->readFlag();
    // Room for the 255 characters the format allows and the terminating zero.
    char name[256];
    s->readString(name);
    // The text sits in a local array, so the member must point at the string table's entry, which
    // outlives this call.
    mFilename = StringTable->insert(name);
}

// Repeated calls return at once through the static flag, so nothing is registered twice. The
// profile comes last because its fields use the type ids of the description and the sample
// environment.
void audioRegisterDataBlocks() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&AudioEnvironment::dynClassRep);
    ConsoleBaseType::registerType(&gEnvironmentType);
    AbstractClassRep::registerClassRep(&AudioSampleEnvironment::dynClassRep);
    ConsoleBaseType::registerType(&gSampleEnvironmentType);
    AbstractClassRep::registerClassRep(&AudioDescription::dynClassRep);
    ConsoleBaseType::registerType(&gDescriptionType);
    AbstractClassRep::registerClassRep(&AudioProfile::dynClassRep);
    ConsoleBaseType::registerType(&gProfileType);
}
