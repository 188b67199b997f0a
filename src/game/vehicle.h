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

#include "collision/collision.h"
#include "game/moveManager.h"
#include "game/rigid.h"
#include "game/shapeBase.h"
#include "sim/sim.h"

class AudioProfile;
class ParticleEmitter;
class ParticleEmitterData;

class VehicleData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(VehicleData)
    static void initPersistFields();

    enum : S32 { MaxIntegration = 32 };
    enum Sounds { SoftImpact, HardImpact, NumImpactSounds };
    enum WaterSounds { ExitWater, ImpactSoft, ImpactMedium, ImpactHard, Wake, NumWaterSounds };
    enum : U32 {
        VC_NUM_DUST_EMITTERS = 1,
        VC_NUM_DAMAGE_EMITTERS = 3,
        VC_NUM_SPLASH_EMITTERS = 2,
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
    Point3F massCenter{0, 0, 0};
    Point3F massBox{0, 0, 0};
    F32 bodyRestitution = 1.0f;
    F32 bodyFriction = 0.0f;
    SimObjectPtr<AudioProfile> impactSound[NumImpactSounds];
    F32 minImpactSpeed = 25.0f;
    F32 softImpactSpeed = 25.0f;
    F32 hardImpactSpeed = 50.0f;
    F32 minRollSpeed = 0.0f;
    F32 maxSteeringAngle = 0.785f;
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
    SimObjectPtr<ParticleEmitterData> damageEmitterList[VC_NUM_DAMAGE_EMITTERS];
    SimObjectPtr<ParticleEmitterData> splashEmitterList[VC_NUM_SPLASH_EMITTERS];
    // No default is given; zero keeps an unset offset defined.
    Point3F damageEmitterOffset[VC_NUM_DAMAGE_EMITTER_AREAS] = {};
    F32 damageLevelTolerance[VC_NUM_DAMAGE_LEVELS] = {};
    F32 numDmgEmitterAreas = 0.0f;
    F32 splashFreqMod = 300.0f;
    F32 splashVelEpsilon = 0.5f;
    F32 exitSplashSoundVel = 2.0f;
    F32 softSplashSoundVel = 1.0f;
    F32 medSplashSoundVel = 2.0f;
    F32 hardSplashSoundVel = 3.0f;
    SimObjectPtr<AudioProfile> waterSound[NumWaterSounds];
    F32 collDamageThresholdVel = 20.0f;
    F32 collDamageMultiplier = 0.05f;

    // Ids received from the server, resolved by preload.
    U32 impactSoundId[NumImpactSounds] = {};
    U32 dustEmitterId = 0;
    U32 damageEmitterIds[VC_NUM_DAMAGE_EMITTERS] = {};
    U32 splashEmitterIds[VC_NUM_SPLASH_EMITTERS] = {};

protected:
    // integration to 0..32 and numDmgEmitterAreas to the two areas there are, with warnings.
    void clampFields();

    // The vehicle datablocks' references in packets: a flag, then the id. `heldId` stands in for
    // a reference that is still an id (unpacked, not yet preloaded).
    static void writeRef(BitStream* stream, SimObject* object, U32 heldId);
    static U32 readRef(BitStream* stream);
    // A client's preload: each received id becomes what it names when that is a T, else none.
    template <class T> static void resolveIds(SimObjectPtr<T>* refs, U32* ids, U32 count) {
        for (U32 i = 0; i < count; i++)
            if (ids[i] != 0) {
                refs[i] = dynamic_cast<T*>(Sim::findObject(ids[i]));
                ids[i] = 0;
            }
    }
    // The shape's node of each name, -1 where it has none (or there is no shape).
    void findNodes(const char* const* names, S32* nodes, U32 count) const;
};

class Vehicle : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(Vehicle)
    static void initPersistFields();
    // Registers VehicleData and Vehicle.
    static void registerClasses();

    enum VehicleMasks : U32 {
        PositionMask = Parent::NextFreeMask,
        EnergyMask = Parent::NextFreeMask << 1,
        NextFreeMask = Parent::NextFreeMask << 2,
    };

    static constexpr F32 sVehicleGravity = -20.0f;
    static constexpr F32 sRestTol = 0.5f;
    static constexpr S32 sRestCount = 10;
    static constexpr F32 TickSec = 0.002f;
    static constexpr S32 MaxPredictionTicks = 30;
    static constexpr U32 MaxImpactPasses = 16;
    static const U32 sTriggerMask;

    Vehicle();
    ~Vehicle() override;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void interpolateTick(F32 dt) override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    void disableCollision() override;
    void enableCollision() override;
    void setTransform(const MatrixF& mat) override;
    Point3F getVelocity() const override { return mRigid.linearVelocity; }
    void setEnergyLevel(F32 energy) override;
    void mountObject(ShapeBase* obj, U32 node) override;
    void applyImpulse(const Point3F& worldPoint, const Point3F& impulse) override;
    void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) override;
    void getCameraTransform(F32* pos, MatrixF* mat) override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;
    void renderMountedImage(SceneState* state, ShapeImageRenderImage* image) override;

    // Client effects of a frame (vehicleFx.cpp).
    void updateLiftoffDust(F32 dt);
    void updateDamageSmoke(F32 dt);
    void updateFroth(F32 dt);
    ParticleEmitter* getDustEmitter() const { return mDustEmitter; }
    ParticleEmitter* getDamageEmitter(U32 i) const { return mDamageEmitters[i]; }
    ParticleEmitter* getSplashEmitter(U32 i) const { return mSplashEmitters[i]; }
    U32 getWaterWakeHandle() const { return mWaterWakeHandle; }

    virtual void updateMove(const Move* move);
    virtual void updateForces(F32 dt) { (void)dt; }
    virtual U32 getCollisionMask() { return 0; }
    virtual bool getAIMove(Move* move) {
        (void)move;
        return false;
    }

    void setPosition(const Point3F& pos, const QuatF& rot);
    void setRenderPosition(const Point3F& pos, const QuatF& rot);
    void updatePos(F32 dt);
    bool resolveCollision(Rigid& ns, CollisionList& cList);
    bool resolveContacts(Rigid& ns, CollisionList& cList, F32 dt);
    void updateWorkingCollisionSet(U32 mask);
    void checkTriggers();
    static void findCallback(SceneObject* object, void* key);

    VehicleData* getDataBlock() const { return mDataBlock; }
    Rigid& getRigid() { return mRigid; }
    Convex& getConvex() { return mConvex; }
    const Point2F& getSteering() const { return mSteering; }
    F32 getThrottle() const { return mThrottle; }
    bool isJetting() const { return mJetting; }
    S32 getRestCount() const { return mRestCount; }
    const CollisionList& getCollisionList() const { return mCollisionList; }
    S32 getPredictionCount() const { return mPredictionCount; }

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

protected:
    // onNewDataBlock without the script callback, for subclasses that set up more first.
    bool acceptDataBlock(GameBaseData* dptr);

    // A looping sound of the subclasses: while `on` it plays at the object (started when it does
    // not), otherwise it is stopped. Nothing without a profile.
    void updateLoopSound(AudioProfile* profile, bool on, U32& handle);
    static void stopSound(U32& handle);
    // Each emitter deletes itself once its particles are gone; the references are dropped.
    static void releaseEmitters(SimObjectPtr<ParticleEmitter>* emitters, U32 count);

    SimObjectPtr<VehicleData> mDataBlock;
    Rigid mRigid;
    ShapeBaseConvex mConvex;
    CollisionList mCollisionList;
    S32 mRestCount = 0;
    Point2F mSteering{0, 0};
    F32 mThrottle = 0.0f;
    bool mJetting = false;
    bool mDisableMove = false;
    bool mInLiquid = false;
    StateDelta mDelta;
    S32 mPredictionCount = 0;
    Point3F mCameraOffset{0, 0, 0};
    ParticleEmitter* mDustEmitter = nullptr;
    ParticleEmitter* mDamageEmitters[VehicleData::VC_NUM_DAMAGE_EMITTERS] = {};
    ParticleEmitter* mSplashEmitters[VehicleData::VC_NUM_SPLASH_EMITTERS] = {};
    U32 mWaterWakeHandle = 0;

    // The point lies under the surface of a water block of this side's scene.
    bool pointInWater(const Point3F& point) const;

private:
    ParticleEmitter* makeEmitter(ParticleEmitterData* data, const char* what);
    void onDeleteNotify(SimObject* obj) override;
    void setMountedCollision(bool enable);
};
