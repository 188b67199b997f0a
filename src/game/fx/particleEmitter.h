// Particle emitters: a client-side object that makes particles when its owner feeds it, ages and
// moves them every frame and draws them; and its datablock, which sets the timing, speed and cone
// of ejection and names the kinds of particle to pick from.
//
// Owners make an emitter on the client (construct, onNewDataBlock, registerObject), feed it one
// of the emitParticles forms, and call deleteWhenEmpty instead of deleting it, so that its
// particles live out their lives.
//
// ParticleEmitterData::packData (the datablock bases write nothing):
//    1  ejectionPeriodMS, periodVarianceMS          10 bits each
//    2  ejectionVelocity x 100 in 16 bits, velocityVariance x 100 in 14 bits
//    3  flag: ejectionOffset differs from 0, then x 100 in 16 bits
//    4  thetaMin, thetaMax as whole degrees         8 bits each
//    5  flag: phiReferenceVel differs from 0, then whole degrees in 9 bits
//    6  flag: phiVariance differs from 360, then whole degrees in 9 bits
//    7  overrideAdvance, orientParticles, orientOnVelocity flags
//    8  lifetimeMS >> 5, lifetimeVarianceMS >> 5   10 bits each
//    9  useEmitterSizes, useEmitterColors flags
//   10  the count of particle datablock ids, then each id, 32 bits each
// Values wider than their field are sent at the field's limit. A received count above what a
// particles string can name (128) is refused before anything is allocated.
#pragma once

#include "core/color.h"
#include "game/fx/particle.h"
#include "game/gameBase.h"
#include "gfx/gTexManager.h"

extern S32 TypeParticleEmitterDataPtr;

class ParticleEmitterData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ParticleEmitterData)
    static void initPersistFields();

    // A particles string of 255 characters names at most this many datablocks.
    static constexpr U32 MaxParticleIds = 128;

    S32 ejectionPeriodMS = 100;
    S32 periodVarianceMS = 0;
    F32 ejectionVelocity = 2;
    F32 velocityVariance = 1;
    F32 ejectionOffset = 0;
    F32 thetaMin = 0;
    F32 thetaMax = 90;
    F32 phiReferenceVel = 0;
    F32 phiVariance = 360;
    bool overrideAdvance = false;
    bool orientParticles = false;
    bool orientOnVelocity = true;
    const char* particleString = nullptr;
    S32 lifetimeMS = 0;
    S32 lifetimeVarianceMS = 0;
    bool useEmitterSizes = false;
    bool useEmitterColors = false;

    Vector<ParticleData*> particleDataList;
    Vector<S32> particleDataIds;

    ParticleEmitterData();

    bool onAdd() override;
    // The corrections and the resolution of the particles string; false when no particle
    // datablock can be found.
    bool loadParameters();
    bool preload(bool server, char* errorBuffer) override;
    // Takes a leaving particle kind out of particleDataList.
    void forgetParticleData(const ParticleData* data);
    // Rebuilds particleDataList from particleDataIds, skipping ids that name no ParticleData.
    void rebuildParticleList();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
};

class ParticleEmitter : public GameBase {
    typedef GameBase Parent;

public:
    ParticleEmitter();
    ~ParticleEmitter() override;

    bool onNewDataBlock(GameBaseData* dptr) override;
    // A registered emitter of `data`; null, with a warning naming the owner's datablock
    // `ownerName`, when it cannot be registered.
    static ParticleEmitter* createRegistered(ParticleEmitterData* data, const char* ownerName);
    bool onAdd() override;
    void onRemove() override;

    // Sets autoDelete; an emitter that has no particles and is in no scene goes at once (it would
    // never be ticked to find itself empty).
    virtual void deleteWhenEmpty();
    // The point form: from the last emission point (when asked and known) to `point`.
    virtual void emitParticles(const Point3F& point, bool continueFromLast, const Point3F& axis,
                               const Point3F& velocity, U32 spanMS);
    // The segment form: one particle per ejection period along start..end over spanMS.
    void emitParticles(const Point3F& start, const Point3F& end, const Point3F& axis, const Point3F& velocity,
                       U32 spanMS);
    // The burst form: `count` particles at once around `point`.
    void emitParticles(const Point3F& point, const Point3F& normal, F32 radius, const Point3F& velocity, S32 count);

    void setColors(const ColorF* colors);
    void setSizes(const F32* sizes);
    const ColorF* getColorKeys() const { return mColorKeys; }
    const F32* getSizeKeys() const { return mSizeKeys; }

    void advanceTime(F32 dt) override;
    void processTick(const Move* move) override;
    void setTransform(const MatrixF& mat) override;

    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    ParticleEmitterData* getEmitterData() const { return mEmitterData; }
    // Releases the live particles of this kind (their datablock is leaving).
    void dropParticlesOf(const ParticleData* data);
    // The live particles, newest first, chained through nextInEmitter.
    const Particle* getParticleList() const { return mParticleList; }
    U32 getParticleCount() const;
    // The mean colour of the live particles; false when there are none.
    bool getMeanColor(ColorF* color) const;

    // State the tests and owners look at.
    U32 getEmitClock() const { return mEmitClock; }
    U32 getMsToNextParticle() const { return mMsToNextParticle; }
    bool hasLastEmitPoint() const { return mHasLastEmitPoint; }
    const Point3F& getLastEmitPoint() const { return mLastEmitPoint; }
    S32 getLifeMS() const { return mLifeMS; }
    S32 getElapsedMS() const { return mElapsedMS; }
    bool isDeletePending() const { return mDeletePending; }
    bool isBoundsDirty() const { return mBoundsDirty; }

protected:
    // The new particle at the head of the list; null when the pool is at its ceiling.
    Particle* addParticle(const Point3F& position, const Point3F& axis, const Point3F& velocity,
                          const Point3F& sideAxis);
    void setupParticleLighting(bool anyLit);
    void renderBillboardParticle(Particle& part, const Point3F* basePoints, const MatrixF& camView, F32 spinFactor);
    void renderOrientedParticle(Particle& part, const Point3F& camPos);

private:
    void unlinkAndRelease(Particle* part);
    // The object box after a particle born at `newest`: newest ± 0.5, grown to hold every other
    // particle. The newest, when it still lives, is the head of the list and is left out (it has
    // moved since its birth).
    void computeBounds(const Point3F& newest, bool newestAlive);
    void joinScene();
    // Advances a particle made `ms` before the end of its span; false when it died on the way
    // (then it is already back in the pool).
    bool advanceNewParticle(Particle* part, U32 ms);

    SimObjectPtr<ParticleEmitterData> mEmitterData;
    bool mBoundsDirty = true;
    Particle* mParticleList = nullptr;
    U32 mEmitClock = 0;
    U32 mMsToNextParticle = 0;
    Point3F mLastEmitPoint{0, 0, 0};
    bool mHasLastEmitPoint = false;
    bool mAutoDelete = false;
    bool mDeletePending = false;
    S32 mLifeMS = 0;
    S32 mElapsedMS = 0;
    F32 mSizeKeys[ParticleData::PDC_NUM_KEYS] = {1, 1, 1, 1};
    ColorF mColorKeys[ParticleData::PDC_NUM_KEYS];

    // Drawing state.
    bool mLightingActive = false;
    bool mLastAllowLighting = false;
    // Whether it has said that a frame's particle fill was spent before its particles.
    bool mFillWarned = false;
    TextureHandle mWhiteTexture;
};
