// Hover vehicles: float over ground and water on two springy stabilisers under the front and back
// of the box, pushed by forward, reverse and sideways thrust, kept upright against the surfaces
// below, braked when idle and slow, raising dust coloured by the terrain.
//
// HoverVehicleData::packData, after VehicleData's:
//    F32  dragForce, vertFactor, floatingThrustFactor, mainThrustForce, reverseThrustForce,
//         strafeThrustForce, turboFactor, stabLenMin, stabLenMax, stabSpringConstant,
//         stabDampingConstant, gyroDrag, normalForce, restorativeForce, steeringForce, rollForce,
//         pitchForce, dustTrailOffset xyz, triggerTrailHeight, dustTrailFreqMod
//    ref  jetSound, engineSound, floatSound, jet emitters forward, backward, down, dustTrailEmitter
//    F32  floatingGravMag, brakingForce, brakingActivationSpeed
// HoverVehicle::packUpdate, after Vehicle's: thrust direction in 3 bits
#pragma once

#include "game/vehicles/flyingVehicle.h"

class HoverVehicleData : public VehicleData {
    typedef VehicleData Parent;

public:
    DECLARE_CLASS_RECORD(HoverVehicleData)
    static void initPersistFields();

    enum Sounds { JetSound, EngineSound, FloatSound, MaxSounds };
    enum Jets { ForwardJetEmitter, BackwardJetEmitter, DownwardJetEmitter, MaxJetEmitters };
    enum JetNodes { MaxJetNodes = 6 };
    static const char* sJetNode[MaxJetNodes];

    bool preload(bool server, char* errorBuffer) override;
    // Holds the force fields to what the hover step integrates (physicsLimits.h), with a warning.
    void clampForces();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    F32 dragForce = 0.0f;
    F32 vertFactor = 0.25f;
    F32 floatingThrustFactor = 0.15f;
    F32 mainThrustForce = 0.0f;
    F32 reverseThrustForce = 0.0f;
    F32 strafeThrustForce = 0.0f;
    F32 turboFactor = 1.0f;
    F32 stabLenMin = 0.5f;
    F32 stabLenMax = 2.0f;
    F32 stabSpringConstant = 30.0f;
    F32 stabDampingConstant = 10.0f;
    F32 gyroDrag = 10.0f;
    F32 normalForce = 30.0f;
    F32 restorativeForce = 10.0f;
    F32 steeringForce = 25.0f;
    F32 rollForce = 2.5f;
    F32 pitchForce = 2.5f;
    SimObjectPtr<AudioProfile> sound[MaxSounds];
    SimObjectPtr<ParticleEmitterData> dustTrailEmitter;
    Point3F dustTrailOffset{0, 0, 0};
    F32 triggerTrailHeight = 2.5f;
    F32 dustTrailFreqMod = 15.0f;
    F32 floatingGravMag = 1.0f;
    F32 brakingForce = 0.0f;
    F32 brakingActivationSpeed = 0.0f;
    SimObjectPtr<ParticleEmitterData> jetEmitter[MaxJetEmitters];

    // Derived by preload.
    F32 maxThrustSpeed = 0.0f;
    S32 jetNode[MaxJetNodes] = {-1, -1, -1, -1, -1, -1};

    U32 soundId[MaxSounds] = {};
    U32 jetEmitterId[MaxJetEmitters] = {};
    U32 dustTrailId = 0;
};

class HoverVehicle : public Vehicle {
    typedef Vehicle Parent;

public:
    DECLARE_CLASS_RECORD(HoverVehicle)
    static void registerClasses();

    static constexpr F32 sHoverVehicleGravity = -20.0f;
    static const U32 sCollisionMask;
    static const U32 sStabilizerMask;

    HoverVehicle();
    ~HoverVehicle() override;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void updateMove(const Move* move) override;
    void updateForces(F32 dt) override;
    U32 getCollisionMask() override { return sCollisionMask; }

    // From stabLenMin at rest to stabLenMax at the top thrust speed.
    F32 getBaseStabilizerLength() const;
    // The engine sound's linear gain: a quarter at idle, full at the top thrust.
    static F32 engineGain(const HoverVehicleData* d, F32 thrustLevel);
    bool isFloating() const { return mFloating; }
    F32 getThrustLevel() const { return mThrustLevel; }
    FlyingVehicle::ThrustDirection getThrustDirection() const { return mThrustDirection; }
    ParticleEmitter* getDustTrailEmitter() const { return mDustTrailEmitter; }
    ParticleEmitter* getJetEmitter(U32 node) const { return mJetEmitter[node]; }
    bool isBackMaintainOn() const { return mBackMaintainOn; }

private:
    void updateDustTrail(F32 dt);
    void stopSounds();

    SimObjectPtr<HoverVehicleData> mDataBlock;
    F32 mForwardThrust = 0.0f;
    F32 mReverseThrust = 0.0f;
    F32 mLeftThrust = 0.0f;
    F32 mRightThrust = 0.0f;
    F32 mThrustLevel = 0.0f;
    FlyingVehicle::ThrustDirection mThrustDirection = FlyingVehicle::ThrustForward;
    bool mFloating = false;
    U32 mJetSound = 0;
    U32 mEngineSound = 0;
    U32 mFloatSound = 0;
    S32 mJetSeq[2] = {-1, -1};
    TSThread* mJetThread[2] = {};
    bool mBackMaintainOn = false;
    SimObjectPtr<ParticleEmitter> mJetEmitter[HoverVehicleData::MaxJetNodes];
    SimObjectPtr<ParticleEmitter> mDustTrailEmitter;
};
