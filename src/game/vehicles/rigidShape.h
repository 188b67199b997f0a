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

#include "game/vehicles/rigidBodyShape.h"

class RigidShapeData : public RigidBodyShapeData {
    typedef RigidBodyShapeData Parent;

public:
    DECLARE_CLASS_RECORD(RigidShapeData)
    static void initPersistFields();

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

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

    // Received from the server, resolved by preload.
    U32 dustTrailEmitterId = 0;
};

class RigidShape : public RigidBodyShape {
    typedef RigidBodyShape Parent;

public:
    DECLARE_CLASS_RECORD(RigidShape)
    static void initPersistFields();
    // Registers RigidShapeData and RigidShape with the script methods.
    static void registerClasses();

    enum RigidShapeMasks : U32 {
        PositionMask = Parent::PositionMask,
        EnergyMask = Parent::EnergyMask,
        FreezeMask = Parent::NextFreeMask,
        NextFreeMask = Parent::NextFreeMask << 1,
    };

    static constexpr F32 sRigidShapeGravity = -20.0f;
    static const U32 sCollisionMask;

    RigidShape();
    ~RigidShape() override;

    bool onAdd() override;
    bool onNewDataBlock(GameBaseData* dptr) override;

    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;

    void setTransform(const MatrixF& mat) override;
    using Parent::getVelocity;
    void getVelocity(const Point3F& r, Point3F* v) const { mRigid.getVelocity(r, v); }
    void renderImage(SceneState* state, SceneRenderImage* image) override;

    U32 getCollisionMask() override { return sCollisionMask; }
    void updateForces(F32 dt) override;
    void updateWorkingCollisionSet(U32 mask) override;
    bool isFrozen() const override { return mFrozen; }

    void updateMove(const Move* move) { mDelta.move = *move; }
    void reset();
    void freezeSim(bool frozen);
    bool collidingWithWater(Point3F& point);

    RigidShapeData* getDataBlock() const { return mDataBlock; }
    S32 getPredictionTicks() const { return mPredictionTicks; }
    const Point3F& getCameraLagOffset() const { return mCameraLagOffset; }
    ParticleEmitter* getDustTrailEmitter() const { return mDustTrailEmitter; }

protected:
    RigidBodyShapeData* getBodyData() const override { return mDataBlock; }
    void makeEmitters() override;

    SimObjectPtr<RigidShapeData> mDataBlock;
    ParticleEmitter* mDustTrailEmitter = nullptr;
    bool mFrozen = false;
    CollisionList mContactList;
};
