// A sound source placed in the world by a mission. The server object holds the parameters; only
// its client ghosts make sound: they play once, let the sound layer loop, or restart the sound
// themselves after a random gap a given number of times. Inspector changes travel field by field
// and are applied in place or by a restart. Outside-ambient ghosts are scaled by the ambient audio
// manager.
//
// Update (after NetObject's; F32/S32 are 4 little-endian bytes through the byte writer; each
// section is a flag and, when set, its data):
//   initial flag | transform [writeAffineTransform] | profile [present flag [id - 3, 10 bits]]
//   | description [present flag [id - 3, 10 bits]] | fileName [string <= 255]
//   | useProfileDescription [flag] | volume F32 | isLooping [flag] | is3D [flag]
//   | referenceDistance F32 | maxDistance F32 | coneInsideAngle S32 | coneOutsideAngle S32
//   | coneOutsideVolume F32 | coneVector 3 x F32 | loopCount S32 | minLoopGap S32 | maxLoopGap S32
//   | type S32 | outsideAmbient [flag] ; then always one byte: enableVisualFeedback
#pragma once

#include "audio/audioDescription.h"
#include "scene/sceneObject.h"
#include "sim/simObjectPtr.h"

class AudioProfile;
class AudioDescription;

class AudioEmitter : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(AudioEmitter)
    static void initPersistFields();
    static void registerClasses();

    enum UpdateMasks : U32 {
        InitialUpdateMask = 1 << 0,
        TransformUpdateMask = 1 << 1,
        DirtyUpdateMask = 1 << 2,
    };

    // Bits of mDirtyFields: which field changed.
    enum Dirty : U32 {
        Profile = 1 << 0,
        Description = 1 << 1,
        Filename = 1 << 2,
        UseProfileDescription = 1 << 3,
        Volume = 1 << 4,
        IsLooping = 1 << 5,
        Is3D = 1 << 6,
        ReferenceDistance = 1 << 7,
        MaxDistance = 1 << 8,
        ConeInsideAngle = 1 << 9,
        ConeOutsideAngle = 1 << 10,
        ConeOutsideVolume = 1 << 11,
        ConeVector = 1 << 12,
        LoopCount = 1 << 13,
        MinLoopGap = 1 << 14,
        MaxLoopGap = 1 << 15,
        Transform = 1 << 16,
        AudioType = 1 << 17,
        OutsideAmbient = 1 << 18,
        AllFields = 0x7FFFF,
        SourceFields = Profile | Description | Filename,
        DescriptionFields = 0x2FFF0,
        LoopingFields = 0xE000,
        Fields3D = 0x1F80,
    };

    static Audio::Description smDefaultDescription;

    AudioEmitter();
    ~AudioEmitter() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPreApply() override;
    void inspectPostApply() override;
    void setTransform(const MatrixF& mat) override;
    void setScale(const Point3F& scale) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // Creates, restarts or adjusts the sound from the dirty fields (client).
    bool update();
    void processLoopEvent();

    U32 getAudioHandle() const { return mAudioHandle; }
    bool isOutsideAmbient() const { return mOutsideAmbient; }
    const Audio::Description& getDescription() const { return mDescription; }
    U32 getDirtyFields() const { return mDirtyFields; }
    S32 getLoopCount() const { return mLoopCount; }
    U32 getEventId() const { return mEventID; }
    // The volume the manager scales: that of the description in force.
    F32 getVolume() const;
    bool getEnableVisualFeedback() const { return mEnableVisualFeedback; }

private:
    void packData(NetConnection* conn, U32 mask, BitStream* stream);
    void unpackData(NetConnection* conn, BitStream* stream);
    void readDirtyFlag(BitStream* stream, U32 bit);
    void validate();

    U32 mAudioHandle = 0;
    S32 mAudioProfileId = 0;
    S32 mAudioDescriptionId = 0;
    SimObjectPtr<AudioProfile> mAudioProfile;
    SimObjectPtr<AudioDescription> mAudioDescription;
    const char* mFilename = nullptr;
    bool mUseProfileDescription = false;
    Audio::Description mDescription;
    bool mOutsideAmbient = true;
    S32 mLoopCount = -1;
    U32 mEventID = 0;
    bool mEnableVisualFeedback = true;
    F32 mAnimRotAngle = 0.0f;
    U32 mDirtyFields = 0;
};
