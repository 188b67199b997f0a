// The datablock shared by all projectiles of one kind: shape, light, ballistic constants, times
// (kept in ticks of 2 ms) and the effects it names.
//
// ProjectileData::packData ("ref" is a flag and, when set, the datablock id - 3 in 10 bits;
// "unit(n)" a quantised 0..1 float; F32 is 32-bit little-endian):
//    string projectileShapeName (at most 255 characters), flag facesCamera
//    flag scale != 1 1 1 [F32 x y z]
//    ref particleEmitter, particleWaterEmitter, explosion, waterExplosion, splash, sound
//    ref decals[0..5]
//    flag hasLight [unit(8) lightRadius / 20, unit(7) red green blue]
//    flag hasWaterLight [unit(7) red green blue of waterLightColor]
//    12 bits each: lifetime, armingDelay, fadeDelay (ticks)
//    flag isBallistic [F32 gravityMod, bounceElasticity, bounceFriction]
#pragma once

#include "core/color.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "math/mPoint.h"
#include "ts/tsShape.h"

class AudioProfile;
class DecalData;
class ExplosionData;
class ParticleEmitterData;

extern S32 TypeProjectileDataPtr;

class ProjectileData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ProjectileData)
    static void initPersistFields();

    enum : U32 {
        NumDecals = 6,
        MaxLivingTicks = 4095,
        TickBits = 12,
    };

    ProjectileData();
    ~ProjectileData() override;

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // ---- script fields ----
    SimObjectPtr<ParticleEmitterData> particleEmitter;
    SimObjectPtr<ParticleEmitterData> particleWaterEmitter;
    const char* projectileShapeName = nullptr;
    Point3F scale = Point3F(1, 1, 1);
    SimObjectPtr<AudioProfile> sound;
    SimObjectPtr<ExplosionData> explosion;
    SimObjectPtr<ExplosionData> waterExplosion;
    // A splash datablock (SplashData).
    SimObjectPtr<GameBaseData> splash;
    SimObjectPtr<DecalData> decals[NumDecals];
    bool hasLight = false;
    F32 lightRadius = 1;
    ColorF lightColor = ColorF(1, 1, 1, 1);
    bool hasWaterLight = false;
    ColorF waterLightColor = ColorF(1, 1, 1, 1);
    bool isBallistic = false;
    F32 velInheritFactor = 1;
    F32 muzzleVelocity = 50;
    S32 lifetime = 625;
    S32 armingDelay = 0;
    S32 fadeDelay = 625;
    F32 bounceElasticity = 0.999f;
    F32 bounceFriction = 0.3f;
    F32 gravityMod = 1;

    // ---- carried on the wire only ----
    bool facesCamera = false;

    // ---- received ids and loaded state ----
    S32 particleEmitterId = 0;
    S32 particleWaterEmitterId = 0;
    S32 explosionId = 0;
    S32 waterExplosionId = 0;
    S32 splashId = 0;
    S32 soundId = 0;
    S32 decalId[NumDecals] = {};
    Resource<TSShape> projectileShape;
    S32 activateSeq = -1;
    S32 maintainSeq = -1;
    U32 loadedDecalCount = 0;
};
