// What rigid shapes and vehicles share: a shape moved by a Rigid body in sub-steps of the 2 ms
// tick, its datablock's body, tolerance, camera, sound and water fields, its contacts, rest,
// triggers and water, its ghost smoothing, its camera and its froth. Neither class is a script
// class; the script classes derive from them and keep their own field order and packets.
//
// The datablock's runs of the network form (F32 and S32 are 32 little-endian bits; a ref is a
// flag, then when set the id - 3 in 10 bits). Each subclass writes its own fields between them:
//    impact run   F32 bodyRestitution, bodyFriction; ref softImpactSound, hardImpactSound;
//                 F32 minImpactSpeed, softImpactSpeed, hardImpactSpeed, minRollSpeed
//    step run     F32 maxDrag, minDrag; S32 integration; F32 collisionTol, contactTol,
//                 massCenter xyz, massBox xyz
//    camera run   flag cameraRoll; F32 cameraLag, cameraDecay, cameraOffset, triggerDustHeight,
//                 dustHeight
//    water run    F32 exit/soft/medium/hardSplashSoundVelocity; ref the five water sounds,
//                 dustEmitter
//
// The body in the object's packets: position (compressed at 0.01 in ghost updates, else xyz),
// orientation xyzw, linear and angular momentum xyz as F32, flag atRest.
#pragma once

#include "collision/collision.h"
#include "game/moveManager.h"
#include "game/shapes/shapeBase.h"
#include "game/vehicles/rigid.h"
#include "sim/sim.h"

class AudioProfile;
class ParticleEmitter;
class ParticleEmitterData;

// Points and rotations as raw F32 components, in x, y, z (, w) order.
namespace RigidBodyWire {
void writeVector(BitStream* stream, const Point3F& p);
void readVector(BitStream* stream, Point3F* p);
void writeQuat(BitStream* stream, const QuatF& q);
void readQuat(BitStream* stream, QuatF* q);
} // namespace RigidBodyWire

class RigidBodyShapeData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    enum : S32 { MaxIntegration = 32 };
    enum Sounds { SoftImpact, HardImpact, NumImpactSounds };
    enum WaterSounds { ExitWater, ImpactSoft, ImpactMedium, ImpactHard, Wake, NumWaterSounds };
    enum : U32 { NumSplashEmitters = 2 };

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

    // Ids received from the server, resolved by preload. The impact sounds wait for the client's
    // preload; the ids live beside the pointers rather than in them.
    U32 impactSoundId[NumImpactSounds] = {};
    U32 dustEmitterId = 0;
    U32 splashEmitterIds[NumSplashEmitters] = {};

protected:
    RigidBodyShapeData();

    // The shared fields in four runs of registration; each subclass registers its own around them.
    // massCenter … minRollSpeed.
    static void addBodyFields();
    // maxDrag … dustHeight.
    static void addStepFields();
    // splashEmitter.
    static void addSplashEmitterField();
    // splashFreqMod … waterWakeSound.
    static void addWaterFields();

    // The runs of the network form drawn above.
    void packImpact(BitStream* stream);
    void unpackImpact(BitStream* stream);
    void packStep(BitStream* stream);
    void unpackStep(BitStream* stream);
    void packCamera(BitStream* stream);
    void unpackCamera(BitStream* stream);
    void packWater(BitStream* stream);
    void unpackWater(BitStream* stream);

    // A client's preload of the impact sounds.
    void resolveImpactSounds() { resolveIds(impactSound, impactSoundId, NumImpactSounds); }
    // An emitter reference still held as an id becomes its datablock; an id naming none is an
    // error "`owner`::preload Invalid packet, bad datablockId(`what`)".
    static void resolveEmitter(SimObjectPtr<ParticleEmitterData>& field, U32 id, const char* owner, const char* what);
    // A negative count would never step and a huge one would stall the tick: 0 to 32 sub-steps,
    // with a warning naming `owner`.
    void clampIntegration(const char* owner);
    // Holds the body's contact and drag fields to what a tick integrates (physicsLimits.h); run
    // from each body datablock's preload, after the shape's mass was held to its own bounds.
    void clampBody();

    // The datablocks' references in packets: a flag, then the id. `heldId` stands in for a
    // reference that is still an id (unpacked, not yet preloaded).
    static void writeRef(BitStream* stream, SimObject* object, U32 heldId);
    static U32 readRef(BitStream* stream);
    // An array of references that wait for a client's preload: each as its object, or as its
    // held id while the datablock is unpacked and not yet preloaded.
    template <class T> void writeRefs(BitStream* stream, SimObjectPtr<T>* refs, const U32* ids, U32 count) {
        for (U32 i = 0; i < count; i++)
            writeRef(stream, refs[i], packed ? ids[i] : 0);
    }
    // Read back: each reference cleared, its id kept for preload.
    template <class T> static void readRefs(BitStream* stream, SimObjectPtr<T>* refs, U32* ids, U32 count) {
        for (U32 i = 0; i < count; i++) {
            refs[i] = nullptr;
            ids[i] = readRef(stream);
        }
    }
    // A client's preload: each received id becomes what it names when that is a T, else none.
    template <class T> static void resolveIds(SimObjectPtr<T>* refs, U32* ids, U32 count) {
        for (U32 i = 0; i < count; i++)
            if (ids[i] != 0) {
                refs[i] = dynamic_cast<T*>(Sim::findObject(ids[i]));
                ids[i] = 0;
            }
    }
};

class RigidBodyShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    enum RigidBodyMasks : U32 {
        PositionMask = Parent::NextFreeMask,
        EnergyMask = Parent::NextFreeMask << 1,
        NextFreeMask = Parent::NextFreeMask << 2,
    };

    static constexpr F32 sRestTol = 0.5f;
    static constexpr S32 sRestCount = 10;
    static constexpr F32 TickSec = 0.002f;
    static constexpr S32 MaxPredictionTicks = 30;
    // Passes over the contacts of one step that may still resolve an impact.
    static constexpr U32 MaxImpactPasses = 16;
    static const U32 sTriggerMask;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void interpolateTick(F32 fraction) override;
    void setTransform(const MatrixF& mat) override;
    Point3F getVelocity() const override { return mRigid.linearVelocity; }
    void setEnergyLevel(F32 energy) override;
    void applyImpulse(const Point3F& worldPoint, const Point3F& impulse) override;
    void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) override;
    void getCameraTransform(F32* pos, MatrixF* mat) override;

    // What the body collides with.
    virtual U32 getCollisionMask() = 0;
    // The body's force and torque for one sub-step.
    virtual void updateForces(F32 dt) = 0;
    // The working list of nearby hulls for this tick, for `mask`.
    virtual void updateWorkingCollisionSet(U32 mask) = 0;
    // A frozen body is neither collided nor integrated.
    virtual bool isFrozen() const { return false; }

    void setPosition(const Point3F& pos, const QuatF& rot);
    void setRenderPosition(const Point3F& pos, const QuatF& rot);
    void updatePos(F32 dt);
    bool updateCollision(F32 dt);
    bool resolveCollision(Rigid& ns, CollisionList& cList);
    bool resolveContacts(Rigid& ns, CollisionList& cList, F32 dt);
    void checkTriggers();
    static void findCallback(SceneObject* object, void* key);
    void updateFroth(F32 dt);

    Rigid& getRigid() { return mRigid; }
    const Rigid& getRigid() const { return mRigid; }
    Convex& getConvex() { return mConvex; }
    const CollisionList& getCollisionList() const { return mCollisionList; }
    S32 getRestCount() const { return mRestCount; }
    ParticleEmitter* getDustEmitter() const { return mDustEmitter; }
    ParticleEmitter* getSplashEmitter(U32 i) const { return mSplashEmitters[i]; }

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

    // The body as the wire carries it, read into a copy first so that bad numbers never reach the
    // simulation.
    struct BodyState {
        Point3F position;
        QuatF orientation;
        Point3F linearMomentum;
        Point3F angularMomentum;
        bool atRest = false;
        void read(BitStream* stream, bool compressed);
        bool finite() const;
        void apply(Rigid& r) const;
    };

protected:
    // The debug drawing while bounding boxes are shown: a white cube at the centre of mass, a blue
    // cube and a white normal at each contact of the last step, and the hull clipped to the world
    // box, with lighting and depth test off. Depth test is turned back on; lighting is left off.
    void renderDebug();
    // `gravity` is the subclass's own constant, which the rest test measures a fall by.
    explicit RigidBodyShape(F32 gravity);
    ~RigidBodyShape() override;

    // The datablock the subclass accepted, seen through its shared fields; null before one.
    virtual RigidBodyShapeData* getBodyData() const = 0;
    // The client's emitters, made in the order the subclass gives (makeEmitter for each).
    virtual void makeEmitters() = 0;
    ParticleEmitter* makeEmitter(ParticleEmitterData* data, const char* what);
    // Each emitter of the object, for letting go of it: the subclass names its slots in its
    // constructor.
    void addEmitterSlot(ParticleEmitter** slot);

    // The move of a tick, or null when the tick ends here: a client after a correction warps
    // without physics; without a move from its connection it repeats the last one for
    // MaxPredictionTicks ticks after each update, then only shows it; a server uses the null move.
    const Move* tickMove(const Move* move);
    // The body's part of a tick: sub-steps over the working set of the collision mask, then the
    // end state recorded. False when a script deleted the object meanwhile.
    bool simulateTick();
    // Grows the convex's box by `margin` on every side and fills the working list for `mask`.
    void refreshWorkingSet(U32 mask, F32 margin);

    void writeBody(BitStream* stream, bool compressed) const;
    // A position block of a ghost update: the body takes it and the smoothing warps towards it.
    // False (with an error naming `who`) when it carried bad numbers.
    bool readBodyUpdate(BitStream* stream, const char* who);
    // Camera lag of a frame.
    void updateCameraLag(F32 dt);

    Rigid mRigid;
    ShapeBaseConvex mConvex;
    CollisionList mCollisionList;
    S32 mRestCount = 0;
    bool mInLiquid = false;
    StateDelta mDelta;
    S32 mPredictionTicks = 0;
    Point3F mCameraLagOffset{0, 0, 0};
    ParticleEmitter* mDustEmitter = nullptr;
    ParticleEmitter* mSplashEmitters[RigidBodyShapeData::NumSplashEmitters] = {};
    U32 mWakeHandle = 0;

private:
    void onDeleteNotify(SimObject* obj) override;
    void releaseEmitterSlots();

    const F32 mGravity;

    static constexpr U32 MaxEmitterSlots = 8;
    ParticleEmitter** mEmitterSlots[MaxEmitterSlots] = {};
    U32 mEmitterSlotCount = 0;
};
