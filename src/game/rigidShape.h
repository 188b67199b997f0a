// Rigid shapes: shape objects moved only by physics. They fall, bounce, slide and rest under a
// Rigid body on the 2 ms tick; clients smooth and predict their ghosts.
//
// RigidShapeData::packData, after ShapeBaseData's:
//    F32    bodyRestitution, bodyFriction
//    ref    softImpactSound, hardImpactSound      (flag, then id - 3 in 10 bits)
//    F32    minImpactSpeed, softImpactSpeed, hardImpactSpeed, minRollSpeed, maxDrag, minDrag
//    S32    integration
//    F32    collisionTol, contactTol, massCenter xyz, massBox xyz
//    flag   cameraRoll
//    F32    cameraLag, cameraDecay, cameraOffset, triggerDustHeight, dustHeight,
//           exit/soft/medium/hardSplashSoundVelocity
//    ref    exitingWater, impactWaterEasy, impactWaterMedium, impactWaterHard, waterWakeSound
//    ref    dustEmitter, splashEmitter[2]
//    F32    splashFreqMod, splashVelEpsilon, dragForce, vertFactor, normalForce, restorativeForce,
//           rollForce, pitchForce, dustTrailOffset xyz, triggerTrailHeight, dustTrailFreqMod
//    ref    dustTrailEmitter
// (F32 and S32 are 32 little-endian bits each.)
//
// RigidShape::packUpdate, after ShapeBase's:
//    flag   controlled by this connection and not the initial update: nothing follows
//    move
//    flag   PositionMask [compressed position at 0.01, orientation xyzw, linear and angular
//           momentum xyz as F32, flag atRest]
//    flag   FreezeMask   [flag frozen]
#pragma once

#include "collision/collision.h"
#include "game/moveManager.h"
#include "game/rigid.h"
#include "game/shapeBase.h"

class AudioProfile;
class ParticleEmitter;
class ParticleEmitterData;

class RigidShapeData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(RigidShapeData)
    static void initPersistFields();

    enum : S32 { MaxIntegration = 32 };
    enum Sounds { SoftImpact, HardImpact, NumImpactSounds };
    enum WaterSounds { ExitWater, ImpactSoft, ImpactMedium, ImpactHard, Wake, NumWaterSounds };
    enum : U32 { NumSplashEmitters = 2 };

    RigidShapeData();
    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    Point3F massCenter{0, 0, 0};
    Point3F massBox{0, 0, 0};
    F32 bodyRestitution = 1.0f;
    F32 bodyFriction = 0.0f;
    SimObjectPtr<AudioProfile> impactSound[NumImpactSounds];
    F32 minImpactSpeed = 25.0f;
    F32 softImpactSpeed = 25.0f;
    F32 hardImpactSpeed = 50.0f;
    F32 minRollSpeed = 0.0f;
    F32 maxDrag = 0.0f;
    F32 minDrag = 0.0f;
    S32 integration = 1;
    F32 collisionTol = 0.1f;
    F32 contactTol = 0.1f;
    bool cameraRoll = true;
    F32 cameraLag = 0.0f;
    F32 cameraDecay = 0.0f;
    F32 cameraOffset = 0.0f;
    SimObjectPtr<ParticleEmitterData> dustEmitter;
    F32 triggerDustHeight = 3.0f;
    F32 dustHeight = 1.0f;
    SimObjectPtr<ParticleEmitterData> splashEmitterList[NumSplashEmitters];
    F32 splashFreqMod = 300.0f;
    F32 splashVelEpsilon = 0.5f;
    F32 exitSplashSoundVel = 2.0f;
    F32 softSplashSoundVel = 1.0f;
    F32 medSplashSoundVel = 2.0f;
    F32 hardSplashSoundVel = 3.0f;
    SimObjectPtr<AudioProfile> waterSound[NumWaterSounds];
    F32 dragForce = 0.0f;
    F32 vertFactor = 0.25f;
    F32 normalForce = 30.0f;
    F32 restorativeForce = 10.0f;
    F32 rollForce = 2.5f;
    F32 pitchForce = 2.5f;
    SimObjectPtr<ParticleEmitterData> dustTrailEmitter;
    Point3F dustTrailOffset{0, 0, 0};
    F32 triggerTrailHeight = 2.5f;
    F32 dustTrailFreqMod = 15.0f;

    // Ids received from the server, resolved by preload. The impact sounds wait for the client's
    // preload; the ids live beside the pointers rather than in them.
    U32 impactSoundId[NumImpactSounds] = {};
    U32 dustEmitterId = 0;
    U32 splashEmitterIds[NumSplashEmitters] = {};
    U32 dustTrailEmitterId = 0;

private:
    void clampIntegration();
};

class RigidShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(RigidShape)
    static void initPersistFields();
    // Registers RigidShapeData and RigidShape with the script methods.
    static void registerClasses();

    enum RigidShapeMasks : U32 {
        PositionMask = Parent::NextFreeMask,
        EnergyMask = Parent::NextFreeMask << 1,
        FreezeMask = Parent::NextFreeMask << 2,
        NextFreeMask = Parent::NextFreeMask << 3,
    };

    static constexpr F32 sRestTol = 0.5f;
    static constexpr S32 sRestCount = 10;
    static constexpr F32 sRigidShapeGravity = -20.0f;
    static constexpr F32 TickSec = 0.002f;
    static constexpr S32 MaxPredictionTicks = 30;
    // Passes over the contacts of one step that may still resolve an impact.
    static constexpr U32 MaxImpactPasses = 16;
    static const U32 sTriggerMask;
    static const U32 sCollisionMask;

    RigidShape();
    ~RigidShape() override;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;

    void processTick(const Move* move) override;
    void interpolateTick(F32 fraction) override;
    void advanceTime(F32 dt) override;

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;

    void disableCollision() override;
    void enableCollision() override;
    void setTransform(const MatrixF& mat) override;
    Point3F getVelocity() const override;
    void getVelocity(const Point3F& r, Point3F* v) const { mRigid.getVelocity(r, v); }
    void setEnergyLevel(F32 energy) override;
    void applyImpulse(const Point3F& worldPoint, const Point3F& impulse) override;
    void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) override;
    void getCameraTransform(F32* pos, MatrixF* mat) override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;

    void setPosition(const Point3F& pos, const QuatF& rot);
    void setRenderPosition(const Point3F& pos, const QuatF& rot);
    void updateMove(const Move* move) { mDelta.move = *move; }
    void reset();
    void freezeSim(bool frozen);
    bool isFrozen() const { return mFrozen; }

    void updatePos(F32 dt);
    void updateForces(F32 dt);
    bool updateCollision(F32 dt);
    bool resolveCollision(Rigid& ns, CollisionList& cList);
    bool resolveContacts(Rigid& ns, CollisionList& cList, F32 dt);
    void updateWorkingCollisionSet(U32 mask);
    void checkTriggers();
    static void findCallback(SceneObject* object, void* key);
    bool collidingWithWater(Point3F& point);
    void updateFroth(F32 dt);

    RigidShapeData* getDataBlock() const { return mDataBlock; }
    Rigid& getRigid() { return mRigid; }
    const Rigid& getRigid() const { return mRigid; }
    const CollisionList& getCollisionList() const { return mCollisionList; }
    S32 getRestCount() const { return mRestCount; }

    // The client's smoothing state.
    struct StateDelta {
        Move move;
        F32 dt = 1.0f;
        Point3F pos;
        Point3F posVec;
        QuatF rot[2];
        S32 warpTicks = 0;
        S32 warpCount = 0;
        Point3F warpOffset;
        QuatF warpRot[2];
    };
    const StateDelta& getDelta() const { return mDelta; }
    S32 getPredictionTicks() const { return mPredictionTicks; }
    const Point3F& getCameraLagOffset() const { return mCameraLagOffset; }
    ParticleEmitter* getDustEmitter() const { return mDustEmitter; }
    ParticleEmitter* getSplashEmitter(U32 i) const { return mSplashEmitters[i]; }
    ParticleEmitter* getDustTrailEmitter() const { return mDustTrailEmitter; }

protected:
    SimObjectPtr<RigidShapeData> mDataBlock;
    ParticleEmitter* mDustTrailEmitter = nullptr;
    StateDelta mDelta;
    Point3F mCameraLagOffset{0, 0, 0};
    S32 mPredictionTicks = 0;
    bool mInLiquid = false;
    U32 mWakeHandle = 0;
    bool mFrozen = false;
    CollisionList mCollisionList;
    CollisionList mContactList;
    Rigid mRigid;
    ShapeBaseConvex mConvex;
    S32 mRestCount = 0;
    ParticleEmitter* mDustEmitter = nullptr;
    ParticleEmitter* mSplashEmitters[RigidShapeData::NumSplashEmitters] = {};

private:
    ParticleEmitter* makeEmitter(ParticleEmitterData* data, const char* what);
    void onDeleteNotify(SimObject* obj) override;
    void releaseEmitters();
};
