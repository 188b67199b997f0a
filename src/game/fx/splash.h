// Splashes: where something meets water, rings of textured quads rise out from the impact point,
// fall back under gravity and fade; a ghost splash also runs up to three emitters and an
// explosion. A splash lives on the client and, when made there, deletes itself once its last
// ring has died.
//
// SplashData::packData (the datablock bases write nothing; raw values are 32-bit little-endian):
//    1  scale x y z                    2  delayMS, delayVariance, lifetimeMS, lifetimeVariance
//    3  width, numSegments, velocity, height, acceleration, texWrap, texFactor, ejectionFreq,
//       ejectionAngle, ringLifetime, startRadius
//    4  explosion ref                  5  3 emitter refs (flag, id - 3 in 10 bits)
//    6  4 colour keys as bytes R G B A 7  4 time keys as raw F32    8  2 texture names
// Splash::packUpdate, after GameBase's: a flag for the initial update, then the position as
// three raw F32s.
// Values that would hang or exhaust the client (ejectionFreq <= 0, numSegments outside 0..1000, a
// lifetime variance above the lifetime) are corrected with a warning on registration and after
// unpacking.
#pragma once

#include "core/color.h"
#include "game/fx/particleEmitter.h"
#include "game/gameBase.h"
#include "gfx/gTexManager.h"
#include "math/mRandom.h"

#include <list>
#include <vector>

class AudioProfile;
class ExplosionData;

extern S32 TypeSplashDataPtr;

class SplashData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(SplashData)
    static void initPersistFields();

    enum : U32 { NUM_EMITTERS = 3, NUM_TIME_KEYS = 4, NUM_TEX = 2, MaxSegments = 1000 };
    // Bounds on a splash's work: a minute of rings, a minute for each, and 65,536 live ring points
    // (1.5 MiB) for one splash whatever the rates multiply to.
    enum : U32 { MaxLifetimeMS = 60000, MaxLivePoints = 65536 };
    static constexpr F32 MaxRingLifetime = 60.0f;

    SimObjectPtr<AudioProfile> soundProfile;
    Point3F scale{1, 1, 1};
    SimObjectPtr<ParticleEmitterData> emitterList[NUM_EMITTERS];
    S32 delayMS = 0;
    S32 delayVariance = 0;
    S32 lifetimeMS = 1000;
    S32 lifetimeVariance = 0;
    F32 width = 4.0f;
    S32 numSegments = 10;
    F32 velocity = 5.0f;
    F32 height = 0.0f;
    F32 acceleration = 0.0f;
    F32 times[NUM_TIME_KEYS] = {0.0f, 1.0f, 1.0f, 1.0f};
    ColorF colors[NUM_TIME_KEYS];
    const char* textureName[NUM_TEX];
    F32 texWrap = 1.0f;
    F32 texFactor = 3.0f;
    F32 ejectionFreq = 5.0f;
    F32 ejectionAngle = 45.0f;
    F32 ringLifetime = 1.0f;
    F32 startRadius = 0.5f;
    SimObjectPtr<ExplosionData> explosion;

    U32 emitterIDList[NUM_EMITTERS] = {};
    U32 explosionId = 0;
    TextureHandle textureHandle[NUM_TEX];

    SplashData();

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    // The corrections that keep a splash finite.
    void validate();
};

struct SplashRingPoint {
    Point3F position;
    Point3F velocity;
};

struct SplashRing {
    std::vector<SplashRingPoint> points;
    ColorF color{0, 0, 0, 1};
    F32 lifetime = 0;
    F32 elapsedTime = 0;
    F32 v = 0;
    bool isActive() const { return elapsedTime < lifetime; }
};

class Splash : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Splash)

    Splash();
    ~Splash() override;

    void setInitialState(const Point3F& position, const Point3F& normal, F32 fade = 1.0f);
    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    const std::list<SplashRing>& getRings() const { return mRings; }
    bool isDead() const { return mDead; }
    U32 getEndingMS() const { return mEndingMS; }
    ParticleEmitter* getEmitter(U32 i) const { return i < SplashData::NUM_EMITTERS ? mEmitterList[i].get() : nullptr; }
    // The splashes' generator, seeded at start-up.
    static MRandomLCG sRandom;
    // Makes the explosion of a ghost splash; the explosion object installs it.
    static void (*smSpawnExplosion)(ExplosionData* data, const MatrixF& transform, const Point3F& position);
    void render();

private:
    SplashRing createRing();
    void updateRing(SplashRing& ring, F32 dt);
    void updateColor();
    void updateEmitters(F32 dt);

    SimObjectPtr<SplashData> mData;
    SimObjectPtr<ParticleEmitter> mEmitterList[SplashData::NUM_EMITTERS];
    std::list<SplashRing> mRings;
    U32 mElapsedMS = 0;
    U32 mEndingMS = 1000;
    bool mDead = false;
    F32 mRingClock = 0;
    F32 mSplashTime = 0;
    Point3F mInitialPosition{0, 0, 0};
    Point3F mInitialNormal{0, 0, 1};
};

// Makes a splash of that datablock at the transform, starting at `at` upwards, and registers it;
// false (the splash deleted) when it could not be registered.
bool registerSplash(SplashData* data, const MatrixF& transform, const Point3F& at);
