// One kind of particle (ParticleData) and the live particle record. A particle moves under drag,
// wind, gravity and a constant acceleration fixed at birth, and takes its colour and size from
// four keys spread over its life.
//
// ParticleData::packData (after the datablock base, which writes nothing):
//    1  dragCoefficient / 5            unit float, 10 bits
//    2  flag: windCoefficient differs from the default, then a raw F32
//    3  gravityCoefficient / 10        signed float, 12 bits
//    4  inheritedVelFactor             unit float, 9 bits
//    5  flag: constantAcceleration differs from the default, then a raw F32
//    6  lifetimeMS >> 5, lifetimeVarianceMS >> 5    10 bits each
//    7  flag: spinSpeed differs from the default, then a raw F32
//    8  flag: a random spin bound differs from 0, then each bound + 1000 in 11 bits
//    9  useInvAlpha flag
//   10  k in 2 bits: the first of times[0..2] that is at least 1, or 3; then keys 0..k, each
//       r g b a as unit floats of 7 bits, size / 50 in 14 bits and time in 8 bits
//   11  n in 6 bits, the count of leading frame names; then the n names as strings
//   12  allowLighting flag
// Values wider than their field are sent at the field's limit rather than wrapped.
#pragma once

#include "core/color.h"
#include "gfx/gTexManager.h"
#include "math/mPoint.h"
#include "sim/simDataBlock.h"

class ParticleData;
class ParticleEmitter;

struct Particle {
    Point3F position;
    Point3F velocity;
    Point3F acceleration;
    Point3F ejectionDir;
    U32 lifetime = 0;
    ParticleData* particleData = nullptr;
    Particle* nextInEmitter = nullptr;
    U32 age = 0;
    Particle* nextFree = nullptr;
    ParticleEmitter* owner = nullptr;
    ColorF color{0, 0, 0, 0};
    F32 size = 0;
    F32 spin = 0;
};

class ParticleData : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(ParticleData)
    static void initPersistFields();

    enum : U32 { PDC_NUM_KEYS = 4, PDC_MAX_TEX = 50 };
    // The largest size key: the wire carries a size as a fraction of it.
    static constexpr F32 MaxSize = 50.0f;

    F32 dragCoefficient = 0;
    F32 windCoefficient = 1;
    F32 gravityCoefficient = 0;
    F32 inheritedVelFactor = 0;
    F32 constantAcceleration = 0;
    S32 lifetimeMS = 1000;
    S32 lifetimeVarianceMS = 0;
    F32 spinSpeed = 0;
    F32 spinRandomMin = 0;
    F32 spinRandomMax = 0;
    bool useInvAlpha = false;
    bool animateTexture = false;
    S32 framesPerSec = 1;
    // animTexName[0] is also the script's textureName.
    const char* animTexName[PDC_MAX_TEX];
    ColorF colors[PDC_NUM_KEYS];
    F32 sizes[PDC_NUM_KEYS];
    F32 times[PDC_NUM_KEYS];
    bool allowLighting = false;

    U32 frameCount = 1;
    TextureHandle frameTextures[PDC_MAX_TEX];

    ParticleData();

    bool onAdd() override;
    // Takes its live particles out of every emitter and itself out of every emitter datablock.
    void onRemove() override;
    // The field checks: corrects what it can with a warning; false for a spin or frame rate out
    // of range (the checks after a refusal are not run).
    bool loadParameters();
    bool preload(bool server, char* errorBuffer) override;
    // Loads the frame textures; false when a named texture is missing (the error text names the
    // last one).
    bool reload(char* errorBuffer);
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // Fills the per-particle values of a particle whose position, velocity and ejection
    // direction are set.
    void initializeParticle(Particle* particle, const Point3F& ownerVelocity);
};
