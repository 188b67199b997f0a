// The audio datablocks that scripts describe sounds with, and the console types that refer to them.
//
// Wire formats, after the datablock's own fields ("flag" is one bit, "32-bit" the stream's typed
// little-endian write):
//   AudioDescription: volume writeFloat(6); flag isLooping [loopCount, minLoopGap, maxLoopGap as
//     32-bit ints]; flag isStreaming; flag is3D [referenceDistance, maxDistance 32-bit floats,
//     coneInsideAngle, coneOutsideAngle 9 bits, coneOutsideVolume writeFloat(6), coneVector
//     writeNormalVector(8), environmentLevel 32-bit float]; type 5 bits; flag kiomote.
//   AudioProfile: flag [description id - 3 in 10 bits]; flag [environment id - 3 in 10 bits];
//     flag preload; filename as a string (at most 255 characters).
//   AudioEnvironment: flag useRoom [room 5 bits] else every other field ranged (see the .cpp).
//   AudioSampleEnvironment: every field ranged, the unnamed member after room included.
#pragma once

#include "audio/audioBuffer.h"
#include "audio/audioDescription.h"
#include "sim/consoleTypes.h"
#include "sim/simDataBlock.h"
#include "sim/simObjectPtr.h"

extern S32 TypeAudioEnvironmentPtr;
extern S32 TypeAudioSampleEnvironmentPtr;
extern S32 TypeAudioDescriptionPtr;
extern S32 TypeAudioProfilePtr;

class AudioEnvironment : public SimDataBlock {
    typedef SimDataBlock Parent;

  public:
    DECLARE_CLASS_RECORD(AudioEnvironment)
    static void initPersistFields();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    bool mUseRoom = true;
    S32 mRoom = 0;
    S32 mRoomHF = 0;
    S32 mReflections = 0;
    S32 mReverb = 0;
    F32 mRoomRolloffFactor = 0.1f;
    F32 mDecayTime = 0.1f;
    F32 mDecayHFRatio = 0.1f;
    F32 mReflectionsDelay = 0.0f;
    F32 mReverbDelay = 0.0f;
    S32 mRoomVolume = 0;
    F32 mEffectVolume = 0.0f;
    F32 mDamping = 0.0f;
    F32 mEnvironmentSize = 10.0f;
    F32 mEnvironmentDiffusion = 1.0f;
    F32 mAirAbsorption = 0.0f;
    S32 mFlags = 0;
};

class AudioSampleEnvironment : public SimDataBlock {
    typedef SimDataBlock Parent;

  public:
    DECLARE_CLASS_RECORD(AudioSampleEnvironment)
    static void initPersistFields();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    S32 mDirect = 0;
    S32 mDirectHF = 0;
    S32 mRoom = 0;
    S32 mRoomHF = 0; // not a field; carried on the wire
    F32 mObstruction = 0.0f;
    F32 mObstructionLFRatio = 0.0f;
    F32 mOcclusion = 0.0f;
    F32 mOcclusionLFRatio = 0.0f;
    F32 mOcclusionRoomRatio = 0.0f;
    F32 mRoomRolloff = 0.0f;
    F32 mAirAbsorption = 0.0f;
    S32 mOutsideVolumeHF = 0;
    S32 mFlags = 0;
};

class AudioDescription : public SimDataBlock {
    typedef SimDataBlock Parent;

  public:
    DECLARE_CLASS_RECORD(AudioDescription)
    static void initPersistFields();
    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    const Audio::Description* getDescription() const { return &mDescription; }

    Audio::Description mDescription;
};

class AudioProfile : public SimDataBlock {
    typedef SimDataBlock Parent;

  public:
    DECLARE_CLASS_RECORD(AudioProfile)
    static void initPersistFields();
    ~AudioProfile() override;
    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    bool preload(bool server, char* errorBuffer) override;
    const Audio::Description* getDescription() const {
        return mDescriptionObject ? mDescriptionObject->getDescription() : nullptr;
    }

    // Set by the network layer: whether the client has its files (null: it has not).
    static bool (*smFilesWereDownloaded)();

    Resource<AudioBuffer> mBuffer;
    U32 mDescriptionId = 0;
    SimObjectPtr<AudioDescription> mDescriptionObject;
    SimObjectPtr<AudioSampleEnvironment> mSampleEnvironment;
    StringTableEntry mFilename = nullptr;
    bool mPreload = false;

  private:
    void holdBuffer();
};

// Registers the four classes and the four console types, in their fixed order.
void audioRegisterDataBlocks();
