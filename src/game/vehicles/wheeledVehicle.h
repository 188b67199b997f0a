// Wheeled vehicles: a vehicle body on up to eight wheels. Each wheel probes the ground under its
// hub, pushes the body up with a spring, damper and anti-sway bar and grips through a tyre with
// longitudinal and lateral deflection limited by friction; the engine spins powered wheels, the
// brakes slow them, steering turns the front ones. Tyres and springs are datablocks that scripts
// give each wheel.
//
// WheeledVehicleTire::packData (F32: 32 little-endian bits):
//    string shapeFile (at most 255 characters)
//    F32    mass, staticFriction, kineticFriction, restitution, radius, lateralForce,
//           lateralDamping, lateralRelaxation, longitudinalForce, longitudinalDamping,
//           logitudinalRelaxation
// WheeledVehicleSpring::packData: F32 length, force, damping, antiSwayForce
// WheeledVehicleData::packData, after VehicleData's:
//    ref    tireEmitter, jetSound, engineSound, squealSound, WheelImpactSound (flag, id - 3 in 10 bits)
//    F32    maxWheelSpeed, engineTorque, engineBrake, brakeTorque
//
// WheeledVehicle::packUpdate, after Vehicle's:
//    flag   WheelMask [per wheel: flag tyre and spring [tyre id - 3 (10), spring id - 3 (10),
//           flag powered, F32 steering]]
//    flag   controlled by this connection and not the first update (then nothing)
//    flag   braking
//    flag   PositionMask [per wheel: F32 angular velocity, deflectionY, deflectionX]
// WheeledVehicle::writePacketData, after Vehicle's:
//    flag   braking; per wheel F32 angular velocity, deflectionY, deflectionX, flag slipping
#pragma once

#include "game/vehicles/vehicle.h"
#include "sim/simDataBlock.h"

class TSShape;
class TSShapeInstance;
class TSThread;

class WheeledVehicleTire : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(WheeledVehicleTire)
    static void initPersistFields();

    WheeledVehicleTire();
    ~WheeledVehicleTire() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    StringTableEntry shapeName = nullptr;
    Resource<TSShape> shape;
    F32 mass = 1.0f; // carried; nothing reads it
    F32 radius = 0.6f;
    F32 staticFriction = 1.0f;
    F32 kineticFriction = 0.5f;
    F32 restitution = 1.0f; // carried; nothing reads it
    F32 lateralForce = 10.0f;
    F32 lateralDamping = 1.0f;
    F32 lateralRelaxation = 1.0f;
    F32 longitudinalForce = 10.0f;
    F32 longitudinalDamping = 1.0f;
    F32 longitudinalRelaxation = 1.0f;

private:
    // Holds the fields to what the wheel step integrates (physicsLimits.h), with a warning.
    void clampFields();
};

class WheeledVehicleSpring : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(WheeledVehicleSpring)
    static void initPersistFields();

    // Holds the fields to what the wheel step integrates (physicsLimits.h), with a warning.
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    F32 length = 1.0f;
    F32 force = 10.0f;
    F32 damping = 1.0f;
    F32 antiSwayForce = 1.0f;
};

class WheeledVehicleData : public VehicleData {
    typedef VehicleData Parent;

public:
    DECLARE_CLASS_RECORD(WheeledVehicleData)
    static void initPersistFields();

    enum Sounds { JetSound, EngineSound, SquealSound, WheelImpactSound, MaxSounds };
    enum : S32 { MaxWheels = 8 };

    struct Wheel {
        S32 opposite = -1;
        Point3F pos{0, 0, 0};
        S32 springNode = -1;
        S32 springSequence = -1;
        F32 springLength = 0.0f;
    };

    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    SimObjectPtr<AudioProfile> sound[MaxSounds];
    SimObjectPtr<ParticleEmitterData> tireEmitter;
    F32 maxWheelSpeed = 40.0f;
    F32 engineTorque = 1.0f;
    F32 engineBrake = 1.0f;
    F32 brakeTorque = 1.0f;

    // The wheel layout found in the shape by preload.
    Wheel wheel[MaxWheels];
    S32 wheelCount = 0;
    S32 steeringSequence = -1;
    S32 brakeLightSequence = -1;

    // Ids received from the server, resolved by the client's preload.
    U32 soundId[MaxSounds] = {};
    U32 tireEmitterId = 0;

    // The layout of the hubs "hub0" ... "hub7" of a shape and its "spring%d" sequences.
    static S32 findWheels(TSShape* shape, Wheel* out);
};

class WheeledVehicle : public Vehicle {
    typedef Vehicle Parent;

public:
    DECLARE_CLASS_RECORD(WheeledVehicle)
    static void initPersistFields();
    // Registers the three datablocks and the vehicle.
    static void registerClasses();

    enum WheeledMasks : U32 { WheelMask = Parent::NextFreeMask, NextFreeMask = Parent::NextFreeMask << 1 };
    static constexpr F32 sWheeledVehicleGravity = -20.0f;
    static constexpr F32 sMinSquealVolume = 0.05f;
    static constexpr F32 sIdleEngineVolume = 0.2f;
    static const U32 sClientCollisionMask;

    struct Wheel {
        SimObjectPtr<WheeledVehicleTire> tire;
        SimObjectPtr<WheeledVehicleSpring> spring;
        const WheeledVehicleData::Wheel* data = nullptr;
        F32 extension = 1.0f;
        F32 avel = 0.0f;
        F32 apos = 0.0f;
        F32 Dy = 0.0f;
        F32 Dx = 0.0f;
        bool contact = false;
        Point3F surfaceNormal{0, 0, 1};
        Point3F surfacePoint{0, 0, 0};
        U32 surfaceMaterial = 0;
        SimObjectPtr<SceneObject> surfaceObject;
        TSShapeInstance* shapeInstance = nullptr;
        TSThread* springThread = nullptr;
        F32 steering = 0.0f;
        bool powered = true;
        bool slipping = false;
        F32 torqueScale = 0.0f;
        F32 slip = 0.0f;
        SimObjectPtr<ParticleEmitter> emitter;
    };

    WheeledVehicle();
    ~WheeledVehicle() override;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    bool buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;
    void updateMove(const Move* move) override;
    void updateForces(F32 dt) override;
    U32 getCollisionMask() override;

    S32 getWheelCount() const;
    const Wheel& getWheel(S32 i) const { return mWheel[i]; }
    void setWheelSteering(S32 wheel, F32 steering);
    void setWheelPowered(S32 wheel, bool powered);
    void setWheelTire(S32 wheel, WheeledVehicleTire* tire);
    void setWheelSpring(S32 wheel, WheeledVehicleSpring* spring);
    bool isBraking() const { return mBraking; }
    WheeledVehicleData* getWheeledData() const { return mDataBlock; }

    // The ground under each wheel with a tyre and a spring, from the render or the body's transform.
    void extendWheels(bool useRenderTransform = false);

protected:
    SimObjectPtr<WheeledVehicleData> mDataBlock;
    Wheel mWheel[WheeledVehicleData::MaxWheels];
    bool mBraking = false;
    TSThread* mSteeringThread = nullptr;
    TSThread* mTailLightThread = nullptr;
    U32 mJetSound = 0;
    U32 mEngineSound = 0;
    U32 mSquealSound = 0;

private:
    void releaseWheels();
    void stopSounds();
    // Runs right after the frame's probe from the body's transform, whose results it may reuse.
    void updateWheelParticles(F32 dt);
    // Gives the wheel a tyre (or none) and, on a client, the instance it is drawn with.
    void takeTire(Wheel& wheel, WheeledVehicleTire* tire);
};
