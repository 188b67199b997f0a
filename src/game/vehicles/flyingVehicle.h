// Flying vehicles: hover at a set height above whatever lies below, pushed by maneuvering thrust
// and a turbo jet (forward, backward or down), turned by steering torques, self-levelling and
// braking when slow, losing thrust above the mission area's flight ceiling.
//
// FlyingVehicleData::packData, after VehicleData's:
//    ref  jetSound, engineSound, forwardJetEmitter, backwardJetEmitter, downJetEmitter, trailEmitter
//    F32  maneuveringForce, horizontalSurfaceForce, verticalSurfaceForce, autoInputDamping,
//         steeringForce, steeringRollForce, rollForce, autoAngularForce, rotationalDrag,
//         autoLinearForce, maxAutoSpeed, hoverHeight, createHoverHeight, minTrailSpeed,
//         vertThrustMultiple
// FlyingVehicle::packUpdate, after Vehicle's:
//    flag controlled by this connection and not the first update (then nothing)
//    flag createHeightOn; thrust direction in 3 bits
#pragma once

#include "game/vehicles/vehicle.h"

class TSThread;

class FlyingVehicleData : public VehicleData {
    typedef VehicleData Parent;

public:
    DECLARE_CLASS_RECORD(FlyingVehicleData)
    static void initPersistFields();

    enum Sounds { JetSound, EngineSound, MaxSounds };
    enum Jets { ForwardJetEmitter, BackwardJetEmitter, DownwardJetEmitter, TrailEmitter, MaxJetEmitters };
    enum JetNodes { MaxJetNodes = 10 };
    static const char* sJetNode[MaxJetNodes];

    FlyingVehicleData();
    bool preload(bool server, char* errorBuffer) override;
    // Holds the force fields to what the flying step integrates (physicsLimits.h), with a warning.
    void clampFields();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    SimObjectPtr<AudioProfile> sound[MaxSounds];
    SimObjectPtr<ParticleEmitterData> jetEmitter[MaxJetEmitters];
    F32 maneuveringForce = 0.0f;
    F32 horizontalSurfaceForce = 0.0f;
    F32 verticalSurfaceForce = 0.0f;
    F32 autoInputDamping = 1.0f;
    F32 steeringForce = 1.0f;
    F32 steeringRollForce = 1.0f;
    F32 rollForce = 1.0f;
    F32 autoAngularForce = 0.0f;
    F32 rotationalDrag = 0.0f;
    F32 autoLinearForce = 0.0f;
    F32 maxAutoSpeed = 0.0f;
    F32 hoverHeight = 2.0f;
    F32 createHoverHeight = 2.0f;
    F32 minTrailSpeed = 1.0f;
    F32 vertThrustMultiple = 1.0f;

    // Derived by preload. The top speed with minDrag 0 is the quotient as it falls (infinite, or
    // NaN with no maneuvering force either); contrails then follow the rule that gives.
    F32 maxSpeed = 100.0f;
    S32 jetNode[MaxJetNodes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    U32 soundId[MaxSounds] = {};
    U32 jetEmitterId[MaxJetEmitters] = {};
};

class FlyingVehicle : public Vehicle {
    typedef Vehicle Parent;

public:
    DECLARE_CLASS_RECORD(FlyingVehicle)
    static void registerClasses();

    enum ThrustDirection { ThrustForward, ThrustBackward, ThrustDown, NumThrustDirections };
    static constexpr F32 sFlyingVehicleGravity = -20.0f;
    static const U32 sCollisionMask;

    FlyingVehicle();
    ~FlyingVehicle() override;

    bool onNewDataBlock(GameBaseData* dptr) override;
    void onRemove() override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    void updateMove(const Move* move) override;
    void updateForces(F32 dt) override;
    U32 getCollisionMask() override { return sCollisionMask; }

    // The ground probe: 0 at the hover height, negative below it, at most 1.
    F32 getHeight();
    void useCreateHeight(bool on);
    F32 getCeilingFactor() const { return mCeilingFactor; }
    ThrustDirection getThrustDirection() const { return mThrustDirection; }
    bool isCreateHeightOn() const { return mCreateHeightOn; }
    ParticleEmitter* getJetEmitter(U32 node) const { return mJetEmitter[node]; }
    // 0 "activateBack", 1 "maintainBack", 2 "activateBot", 3 "maintainBot"; null when not running.
    TSThread* getJetThread(U32 i) const { return mJetThread[i]; }
    bool isBackMaintainOn() const { return mBackMaintainOn; }
    bool isBottomMaintainOn() const { return mBottomMaintainOn; }

    // Forward for a move's y above 0, backward below, down at exactly 0.
    static ThrustDirection thrustDirectionOf(F32 y) {
        return y > 0 ? ThrustForward : (y < 0 ? ThrustBackward : ThrustDown);
    }
    // Three bits off the wire; 3 to 7 name no direction and read as down.
    static ThrustDirection readThrustDirection(BitStream* stream);

    // One emitter group of a jet: active, each node's emitter (made on demand) emits from the
    // node for `time` seconds; inactive, the group's emitters are let go.
    static void updateEmitter(ShapeBase* shape, bool active, F32 time, ParticleEmitterData* data, const S32* nodes,
                              SimObjectPtr<ParticleEmitter>* emitters, U32 count);
    // The forward, backward and down groups, each of two jet nodes (0, 2, 4) and its emitter slot
    // (0, 1, 2): a group is active while jetting in its direction.
    static void updateJetEmitters(ShapeBase* shape, bool jetting, ThrustDirection direction, F32 dt,
                                  const SimObjectPtr<ParticleEmitterData>* slots, const S32* jetNodes,
                                  SimObjectPtr<ParticleEmitter>* emitters);

protected:
    SimObjectPtr<FlyingVehicleData> mDataBlock;
    ThrustDirection mThrustDirection = ThrustForward;
    Point2F mThrust{0, 0};
    F32 mCeilingFactor = 1.0f;
    bool mCreateHeightOn = false;
    U32 mJetSound = 0;
    U32 mEngineSound = 0;
    S32 mJetSeq[4] = {-1, -1, -1, -1};
    TSThread* mJetThread[4] = {};
    bool mBackMaintainOn = false;
    bool mBottomMaintainOn = false;
    SimObjectPtr<ParticleEmitter> mJetEmitter[FlyingVehicleData::MaxJetNodes];

private:
    void updateJet(F32 dt);
    void stopSounds();
};

// A thread set to a jet sequence at position 0, standing still; null without the sequence.
TSThread* startJetThread(TSShapeInstance* si, S32 seq);
// The activate/maintain pair of a jet animation: the activate sequence runs forwards while `on`,
// backwards otherwise, and once it has run through, the maintain sequence loops.
void updateJetAnimation(TSShapeInstance* si, bool on, S32 maintainSeq, TSThread*& activate, TSThread*& maintain,
                        bool& maintainOn, F32 dt);
