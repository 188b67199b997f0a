// Explosions: the datablock (ExplosionData) that describes one kind, with its shape, particle
// burst and emitters, debris, sub-explosions, sound, light, size curve, timing and camera shake;
// and DebrisData, the datablock of the pieces explosions and destroyed shapes throw, which the
// debris layer fills in.
//
// ExplosionData::packData (after the datablock base; "ref" is a flag and, when set, the id - 3 in
// 10 bits):
//    1  explosionShape string        2  soundProfile ref        3  particleEmitter ref
//    4  particleDensity 14 bits      5  particleRadius F32      6  faceViewer flag
//    7  flag: explosionScale differs from (1, 1, 1), then x, y, z x 100 in 16 bits each
//    8  playSpeed x 20 in 14 bits
//    9  debrisThetaMin, debrisThetaMax 8 bits each; debrisPhiMin, debrisPhiMax 9 bits each
//   10  debrisNum, debrisNumVariance 10 bits each
//   11  debrisVelocity x 10, debrisVelocityVariance x 10, 14 bits each
//   12  delayMS, delayVariance, lifetimeMS, lifetimeVariance, each >> 5 in 16 bits
//   13  offset F32               14  shakeCamera flag
//   15  camShakeFreq x y z, camShakeAmp x y z, duration, radius, falloff: F32 each
//   16  debris ref, 4 emitter refs, 5 sub-explosion refs
//   17  key count n in 3 bits (one past the first time >= 1, or 4); n times as unit floats of 8
//       bits; n sizes, x y z x 100 in 14 bits each
//   18  lightStartRadius / 20, lightEndRadius / 20 as unit floats of 8 bits
//   19  lightStartColor r g b, lightEndColor r g b as unit floats of 7 bits
// Values wider than their field are sent at the field's limit. A reader given more than four
// keys reads the rest and drops them.
#pragma once

#include "audio/audioDataBlock.h"
#include "core/color.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "game/items/debris.h"
#include "math/mPoint.h"
#include "sim/simObjectPtr.h"

class AudioProfile;
class ParticleEmitterData;
class TSShape;

class ExplosionData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ExplosionData)
    static void initPersistFields();

    enum : U32 { EC_NUM_DEBRIS_TYPES = 1, EC_NUM_EMITTERS = 4, EC_MAX_SUB_EXPLOSIONS = 5, EC_NUM_TIME_KEYS = 4 };

    const char* dtsFileName;
    SimObjectPtr<AudioProfile> soundProfile;
    bool faceViewer = false;
    SimObjectPtr<ParticleEmitterData> particleEmitter;
    S32 particleDensity = 10;
    F32 particleRadius = 1.0f;
    Point3F explosionScale{1, 1, 1};
    F32 playSpeed = 1.0f;
    SimObjectPtr<ParticleEmitterData> emitterList[EC_NUM_EMITTERS];
    SimObjectPtr<DebrisData> debrisList[EC_NUM_DEBRIS_TYPES];
    F32 debrisThetaMin = 0.0f;
    F32 debrisThetaMax = 90.0f;
    F32 debrisPhiMin = 0.0f;
    F32 debrisPhiMax = 360.0f;
    S32 debrisNum = 1;
    S32 debrisNumVariance = 0;
    F32 debrisVelocity = 2.0f;
    F32 debrisVelocityVariance = 0.0f;
    SimObjectPtr<ExplosionData> explosionList[EC_MAX_SUB_EXPLOSIONS];
    S32 delayMS = 0;
    S32 delayVariance = 0;
    S32 lifetimeMS = 1000;
    S32 lifetimeVariance = 0;
    F32 offset = 0.0f;
    F32 times[EC_NUM_TIME_KEYS] = {0.0f, 1.0f, 1.0f, 1.0f};
    Point3F sizes[EC_NUM_TIME_KEYS];
    bool shakeCamera = false;
    Point3F camShakeFreq{10, 10, 10};
    Point3F camShakeAmp{1, 1, 1};
    F32 camShakeDuration = 1.5f;
    F32 camShakeRadius = 10.0f;
    F32 camShakeFalloff = 10.0f;
    F32 lightStartRadius = 0.0f;
    F32 lightEndRadius = 0.0f;
    ColorF lightStartColor{1, 1, 1, 1};
    ColorF lightEndColor{1, 1, 1, 1};

    // Ids received from the server, resolved in onAdd.
    S32 soundProfileId = 0;
    S32 particleEmitterId = 0;
    S32 debrisIDList[EC_NUM_DEBRIS_TYPES] = {};
    S32 emitterIDList[EC_NUM_EMITTERS] = {};
    S32 explosionIDList[EC_MAX_SUB_EXPLOSIONS] = {};

    Resource<TSShape> explosionShape;
    S32 explosionAnimation = -1;

    ExplosionData();

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
};
