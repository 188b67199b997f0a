// src/game/vehicles: the rigid-body state and contacts, rigid shapes, the vehicle base (here) and the
// wheeled, flying, hovering and board-piece vehicles. All are shape objects (../shapes); computer-
// driven vehicles are in ../ai.
//
// Vehicles: shape objects driven by a rigid body in fixed sub-steps, with the driver's steering,
// throttle and jet taken from moves. The base has no propulsion; subclasses give forces and
// collision masks.
//
// VehicleData::packData, after ShapeBaseData's (F32 are 32 little-endian bits, refs a flag and
// id - 3 in 10 bits):
//    F32 bodyRestitution, bodyFriction; ref softImpactSound, hardImpactSound
//    F32 minImpactSpeed, softImpactSpeed, hardImpactSpeed, minRollSpeed, maxSteeringAngle, maxDrag,
//        minDrag; S32 integration; F32 collisionTol, contactTol, massCenter xyz, massBox xyz,
//        jetForce, jetEnergyDrain, minJetEnergy; flag cameraRoll; F32 cameraLag, cameraDecay,
//        cameraOffset, triggerDustHeight, dustHeight, numDmgEmitterAreas, four splash sound speeds
//    ref five water sounds, dustEmitter, damageEmitter[3], splashEmitter[2]
//    F32 damageEmitterOffset[2] xyz, damageLevelTolerance[2], splashFreqMod, splashVelEpsilon,
//        collDamageThresholdVel, collDamageMultiplier
//
// Vehicle::packUpdate, after ShapeBase's:
//    flag jetting; flag controlled by this connection and not the first update (then nothing)
//    steering x, y as 9-bit floats of (s + max) / (2 max); move
//    flag PositionMask [compressed position, rotation xyzw, linear and angular momentum, flag rest]
//    flag energy [8-bit fraction of maxEnergy]
#pragma once

#include "game/vehicles/rigidBodyShape.h"

class VehicleData : public RigidBodyShapeData {
    typedef RigidBodyShapeData Parent;

public:
    DECLARE_CLASS_RECORD(VehicleData)
    static void initPersistFields();

    enum : U32 {
        VC_NUM_DUST_EMITTERS = 1,
        VC_NUM_DAMAGE_EMITTERS = 3,
        VC_NUM_SPLASH_EMITTERS = NumSplashEmitters,
        VC_NUM_DAMAGE_LEVELS = 2,
        VC_NUM_DAMAGE_EMITTER_AREAS = 2
    };

    VehicleData();
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    F32 jetForce = 500.0f;
    F32 jetEnergyDrain = 0.8f;
    F32 minJetEnergy = 1.0f;
    F32 maxSteeringAngle = 0.785f;
    SimObjectPtr<ParticleEmitterData> damageEmitterList[VC_NUM_DAMAGE_EMITTERS];
    // No default is given; zero keeps an unset offset defined.
    Point3F damageEmitterOffset[VC_NUM_DAMAGE_EMITTER_AREAS] = {};
    F32 damageLevelTolerance[VC_NUM_DAMAGE_LEVELS] = {};
    F32 numDmgEmitterAreas = 0.0f;
    F32 collDamageThresholdVel = 20.0f;
    F32 collDamageMultiplier = 0.05f;

    // Ids received from the server, resolved by preload.
    U32 damageEmitterIds[VC_NUM_DAMAGE_EMITTERS] = {};

protected:
    // integration to 0..32 and numDmgEmitterAreas to the two areas there are, with warnings.
    void clampFields();

    // The shape's node of each name, -1 where it has none (or there is no shape).
    void findNodes(const char* const* names, S32* nodes, U32 count) const;
};

class Vehicle : public RigidBodyShape {
    typedef RigidBodyShape Parent;

public:
    DECLARE_CLASS_RECORD(Vehicle)
    static void initPersistFields();
    // Registers VehicleData and Vehicle.
    static void registerClasses();

    enum VehicleMasks : U32 {
        PositionMask = Parent::PositionMask,
        EnergyMask = Parent::EnergyMask,
        NextFreeMask = Parent::NextFreeMask,
    };

    static constexpr F32 sVehicleGravity = -20.0f;

    Vehicle();
    ~Vehicle() override;

    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    void disableCollision() override;
    void enableCollision() override;
    void mountObject(ShapeBase* obj, U32 node) override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;
    void renderMountedImage(SceneState* state, ShapeImageRenderImage* image) override;

    // Client effects of a frame (vehicleFx.cpp).
    void updateLiftoffDust(F32 dt);
    void updateDamageSmoke(F32 dt);
    ParticleEmitter* getDamageEmitter(U32 i) const { return mDamageEmitters[i]; }
    U32 getWaterWakeHandle() const { return mWakeHandle; }

    virtual void updateMove(const Move* move);
    void updateForces(F32 dt) override { (void)dt; }
    U32 getCollisionMask() override { return 0; }
    void updateWorkingCollisionSet(U32 mask) override;
    virtual bool getAIMove(Move* move) {
        (void)move;
        return false;
    }

    VehicleData* getDataBlock() const { return mDataBlock; }
    const Point2F& getSteering() const { return mSteering; }
    F32 getThrottle() const { return mThrottle; }
    bool isJetting() const { return mJetting; }
    S32 getPredictionCount() const { return mPredictionTicks; }

protected:
    // onNewDataBlock without the script callback, for subclasses that set up more first.
    bool acceptDataBlock(GameBaseData* dptr);
    // The same for a subclass's own datablock, kept in `own` when it is a D and accepted.
    template <class D> bool acceptDataBlockAs(GameBaseData* dptr, SimObjectPtr<D>& own) {
        D* data = dynamic_cast<D*>(dptr);
        if (!data || !acceptDataBlock(dptr))
            return false;
        own = data;
        return true;
    }
    RigidBodyShapeData* getBodyData() const override { return mDataBlock; }
    void makeEmitters() override;

    // A looping sound of the subclasses: while `on` it plays at the object (started when it does
    // not), otherwise it is stopped. Nothing without a profile.
    void updateLoopSound(AudioProfile* profile, bool on, U32& handle);
    static void stopSound(U32& handle);
    // Each emitter deletes itself once its particles are gone; the references are dropped.
    static void releaseEmitters(SimObjectPtr<ParticleEmitter>* emitters, U32 count);

    SimObjectPtr<VehicleData> mDataBlock;
    Point2F mSteering{0, 0};
    F32 mThrottle = 0.0f;
    bool mJetting = false;
    bool mDisableMove = false;
    ParticleEmitter* mDamageEmitters[VehicleData::VC_NUM_DAMAGE_EMITTERS] = {};

private:
    void setMountedCollision(bool enable);
};
