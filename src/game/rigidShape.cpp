// The rigid shape: its simulation step, contacts, rest, triggers and water, its ghost updates
// with client smoothing and prediction, and its third-person camera.
#include "game/rigidShape.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/gameConnection.h"
#include "game/item.h"
#include "game/rigidContact.h"
#include "game/rigidFx.h"
#include "game/shapeImage.h"
#include "game/trigger.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

// Simulates a free rigid body on the server and predicts and smooths it on clients. processTick
// gathers nearby geometry once, runs several updatePos sub-steps on mRigid, then copies the result
// to the scene object and to mDelta. mDelta holds the pose at the end of the tick and the way back
// to its start; interpolateTick draws from it, and unpackUpdate rewrites it so that a server
// correction is spread over a few ticks. The controlling client gets exact state through the
// packet data functions, other clients through packUpdate. Scripts run from a tick may delete the
// shape, so deletion is checked after such calls.
IMPLEMENT_NET_CLASS_RECORD(RigidShape, 1, AbstractClassRep::NetTypeObject, 0);

// Types the shape reports through findCallback. None of them is in sCollisionMask, so they add
// nothing to the working set the body is resolved against.
const U32 RigidShape::sTriggerMask = TriggerObjectType | ItemObjectType | CorpseObjectType;
const U32 RigidShape::sCollisionMask = TerrainObjectType | InteriorObjectType | StaticShapeObjectType |
                                       PlayerObjectType | VehicleObjectType | VehicleBlockerObjectType |
                                       StaticTSObjectType;

namespace {

bool isFinite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool isFinite(const QuatF& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Components go out as plain floats in x, y, z order. readVector must take them in the same order,
// or everything after them in the stream is misread.
void writeVector(BitStream* s, const Point3F& p) {
    s->write(p.x);
    s->write(p.y);
    s->write(p.z);
}

void readVector(BitStream* s, Point3F* p) {
    s->read(&p->x);
    s->read(&p->y);
    s->read(&p->z);
}

void writeQuat(BitStream* s, const QuatF& q) {
    s->write(q.x);
    s->write(q.y);
    s->write(q.z);
    s->write(q.w);
}

void readQuat(BitStream* s, QuatF* q) {
    s->read(&q->x);
    s->read(&q->y);
    s->read(&q->z);
    s->read(&q->w);
}

// The body's state as the wire carries it, read into a copy first so that bad numbers never
// reach the simulation.
struct BodyState {
    Point3F position;
    QuatF orientation;
    Point3F linearMomentum;
    Point3F angularMomentum;
    bool atRest = false;
    // One NaN or infinite component rejects the whole state, since it would spread through the
    // momenta and the position at the next integration.
    bool finite() const {
        return isFinite(position) && isFinite(orientation) && isFinite(linearMomentum) && isFinite(angularMomentum);
    }
    // Copies momenta but not velocities, so the body's velocities are stale until the caller runs
    // updateVelocity, as both readers do.
    void apply(Rigid& r) const {
        r.position = position;
        r.orientation = orientation;
        r.linearMomentum = linearMomentum;
        r.angularMomentum = angularMomentum;
        r.atRest = atRest;
    }
};

} // namespace

// ---- lifecycle ----

RigidShape::RigidShape() {
    // Makes the shape a vehicle to other objects' searches, and to its own, because sCollisionMask
    // includes vehicles.
    mTypeMask |= VehicleObjectType;
    mNetFlags |= Ghostable;
    // A ghost may repeat this move, and packUpdate sends it, so it needs a neutral value from the
    // start.
    mDelta.move = NullMove;
    mConvex.pShapeBase = this;
    mConvex.object = this;
}

RigidShape::~RigidShape() = default;

void RigidShape::initPersistFields() {
    GameBase::initPersistFields();
}

bool RigidShape::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another class gives null here and is refused, so the mass and friction reads
    // below have a valid source.
    mDataBlock = dynamic_cast<RigidShapeData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    mRigid.mass = mDataBlock->mass;
    // Kept beside the mass so the two agree; the datablock's mass must not be zero.
    mRigid.inverseMass = 1.0f / mRigid.mass;
    mRigid.friction = mDataBlock->bodyFriction;
    mRigid.restitution = mDataBlock->bodyRestitution;
    mRigid.setCenterOfMass(mDataBlock->massCenter);
    mRigid.setObjectInertia();
    scriptOnNewDataBlock();
    return true;
}

ParticleEmitter* RigidShape::makeEmitter(ParticleEmitterData* data, const char* what) {
    return RigidFx::makeEmitter(this, mDataBlock->getName(), data, what);
}

void RigidShape::onDeleteNotify(SimObject* obj) {
    // The two splash slots are listed by hand here and in releaseEmitters, while onAdd loops to
    // NumSplashEmitters. Raising that constant means extending both lists.
    ParticleEmitter** all[] = {&mDustEmitter, &mSplashEmitters[0], &mSplashEmitters[1], &mDustTrailEmitter};
    for (ParticleEmitter** e : all)
        if (*e == obj)
            *e = nullptr;
    Parent::onDeleteNotify(obj);
}

bool RigidShape::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;

    // The body starts from the scene object's transform, which for a ghost is what unpackUpdate
    // placed there before the add. Equal start and end poses in mDelta make the first
    // interpolation stand still.
    mRigid.setTransform(mObjToWorld);
    mDelta.pos = mRigid.position;
    mDelta.posVec.set(0, 0, 0);
    mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;

    if (isClientObject()) {
        mDustEmitter = makeEmitter(mDataBlock->dustEmitter, "dust");
        for (U32 i = 0; i < RigidShapeData::NumSplashEmitters; i++)
            mSplashEmitters[i] = makeEmitter(mDataBlock->splashEmitterList[i], "splash");
    }

    // The collision box is the object box with its corners multiplied by the scale, component by
    // component; it is computed here once, from the scale at the time of adding.
    mConvex.box = mObjBox;
    mConvex.box.min.convolve(mObjScale);
    mConvex.box.max.convolve(mObjScale);
    mConvex.findNodeTransform();

    addToScene();

    if (isClientObject())
        mDustTrailEmitter = makeEmitter(mDataBlock->dustTrailEmitter, "dust");

    if (isServerObject())
        scriptOnAdd();
    return true;
}

void RigidShape::releaseEmitters() {
    ParticleEmitter** all[] = {&mDustEmitter, &mSplashEmitters[0], &mSplashEmitters[1], &mDustTrailEmitter};
    for (ParticleEmitter** e : all)
        if (*e) {
            // The notification is dropped before the pointer is forgotten, as the emitter outlives
            // this call: it goes away once its last particles have died.
            clearNotify(*e);
            (*e)->deleteWhenEmpty();
            *e = nullptr;
        }
}

void RigidShape::onRemove() {
    // The script callback comes first, while the shape is still in the scene and has its emitters.
    scriptOnRemove();
    removeFromScene();
    releaseEmitters();
    if (mWakeHandle) {
        alxStop(mWakeHandle);
        mWakeHandle = 0;
    }
    mConvex.nukeList();
    Parent::onRemove();
}

// ---- small operations ----

void RigidShape::disableCollision() {
    Parent::disableCollision();
}

void RigidShape::enableCollision() {
    Parent::enableCollision();
}

// Teleports the body as well as the scene object. The body is woken because its new place may
// offer no support, and the old contacts are dropped because they belong to the old place.
void RigidShape::setTransform(const MatrixF& mat) {
    mRigid.setTransform(mat);
    Parent::setTransform(mat);
    mRigid.atRest = false;
    mContactList.count = 0;
}

// Moves the scene object alone, leaving mRigid, its rest flag and the contacts as they are. The
// tick uses it to make the object follow the body; going through setTransform would wake the body
// and clear its contacts each time.
void RigidShape::setPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setTransform(mat);
}

void RigidShape::setRenderPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setRenderTransform(mat);
}

Point3F RigidShape::getVelocity() const {
    return mRigid.linearVelocity;
}

void RigidShape::applyImpulse(const Point3F& worldPoint, const Point3F& impulse) {
    Point3F r;
    mRigid.getOriginVector(worldPoint, &r);
    mRigid.applyImpulse(r, impulse);
}

void RigidShape::setEnergyLevel(F32 energy) {
    Parent::setEnergyLevel(energy);
    setMaskBits(EnergyMask);
}

void RigidShape::reset() {
    mRigid.clearForces();
    mRigid.setAtRest();
}

// Freezing makes updatePos skip collision and integration. Forces, trigger checks and the water
// callbacks still run, and the mask bit sends the new value to clients.
void RigidShape::freezeSim(bool frozen) {
    mFrozen = frozen;
    setMaskBits(FreezeMask);
}

// ---- the tick ----

void RigidShape::processTick(const Move* move) {
    // Scripts called from the tick may delete the shape: the reference reads null then.
    SimObjectPtr<RigidShape> self(this);
    Parent::processTick(move);
    if (!self || isDeleted() || !mDataBlock)
        return;

    if (isClientObject()) {
        // A warp in progress moves the shape along without physics.
        if (mDelta.warpCount < mDelta.warpTicks) {
            // The count rises before it is used, so the blend runs from 1/n to n/n and the last
            // warp tick reaches the target orientation. The return below leaves mPredictionTicks
            // untouched, so prediction starts counting after the warp.
            mDelta.warpCount++;
            mDelta.pos = getPosition() + mDelta.warpOffset;
            mDelta.rot[0] = mDelta.rot[1];
            mDelta.rot[1].interpolate(mDelta.warpRot[0], mDelta.warpRot[1],
                                      F32(mDelta.warpCount) / F32(mDelta.warpTicks));
            setPosition(mDelta.pos, mDelta.rot[1]);
            // Points from the new position back to the previous one, the direction interpolateTick
            // expects for a fraction above 0.
            mDelta.posVec = -mDelta.warpOffset;
            return;
        }
        if (!move) {
            // A ghost repeats the last move for a while after each update, then only shows it.
            if (mPredictionTicks-- <= 0)
                return;
            move = &mDelta.move;
        }
    } else if (!move)
        move = &NullMove;

    updateMove(move);

    // Holds the start position for now; after the sub-steps the end position is subtracted. A move
    // from x = 10 to x = 12 leaves pos 12 and posVec -2, so a fraction of 0.5 draws 11.
    mDelta.posVec = mRigid.position;
    mDelta.rot[0] = mRigid.orientation;

    updateWorkingCollisionSet(sCollisionMask);

    // The tick is split into this many equal sub-steps. A value below 1 runs none, and the body
    // then stays where it is.
    const S32 steps = mDataBlock->integration;
    for (S32 i = 0; i < steps; i++) {
        updatePos(TickSec / F32(steps));
        if (!self || isDeleted())
            return;
    }

    mDelta.pos = mRigid.position;
    mDelta.posVec -= mRigid.position;
    mDelta.rot[1] = mRigid.orientation;
    setPosition(mRigid.position, mRigid.orientation);
    setMaskBits(PositionMask);
    updateContainer();
}

void RigidShape::updateWorkingCollisionSet(U32 mask) {
    Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    // The set is gathered once and serves the whole tick, so the box grows by the distance covered
    // in 0.002 s at 50 above the current speed, plus a tenth, plus 0.1. At speed 0 that is 1.1 *
    // 0.1 + 0.1 = 0.21; at speed 50 it is 0.32.
    const F32 len = F32(1.1 * (0.002 * (50.0 + double(mRigid.linearVelocity.len()))) + 0.1);
    box.min -= Point3F(len, len, len);
    box.max += Point3F(len, len, len);
    // The shape matches its own collision mask as a vehicle and would otherwise find itself in the
    // working set.
    disableCollision();
    mConvex.updateWorkingList(box, mask);
    enableCollision();
}

void RigidShape::updateForces(F32) {
    // Rest is decided anew in each sub-step: updatePos sets it again, after this call, if the body
    // still has contacts and little energy.
    mRigid.atRest = false;
    const F32 mass = mRigid.mass;
    Point3F force(0, 0, sRigidShapeGravity * mass * mGravityMod);
    const Point3F& v = mRigid.linearVelocity;
    // Drag opposes the velocity, with its vertical part scaled by vertFactor: 0 lets the body fall
    // without this drag, 1 treats all axes alike.
    force -= Point3F(v.x, v.y, v.z * mDataBlock->vertFactor) * mDataBlock->dragForce;
    force += mAppliedForce;
    // Buoyancy is a share of the weight turned upward: at 1 it cancels gravity exactly, above 1
    // the body is pushed up.
    force += Point3F(0, 0, -mBuoyancy * sRigidShapeGravity * mass * mGravityMod);
    force -= v * mDrag;
    mRigid.force = force;
    mRigid.torque = -mRigid.angularMomentum * mDrag;
}

bool RigidShape::updateCollision(F32 dt) {
    MatrixF mat;
    mRigid.getTransform(&mat);
    // The convex borrows a local matrix holding the body's sub-step pose, since the scene object
    // has not moved yet. The pointer must be cleared before returning, or it would dangle.
    mConvex.transform = &mat;
    mCollisionList.count = 0;
    const F32 tol = mDataBlock->collisionTol;
    CollisionState* state = mConvex.findClosestState(mat, getScale(), tol);
    // Contact details are collected only when the closest geometry lies within the tolerance;
    // otherwise the list stays empty and updatePos counts the sub-step as free of contact.
    if (state && state->dist <= tol)
        mConvex.getCollisionInfo(mat, getScale(), &mCollisionList, tol);
    mConvex.transform = nullptr;

    const bool collided = resolveCollision(mRigid, mCollisionList);
    resolveContacts(mRigid, mCollisionList, dt);
    return collided;
}

void RigidShape::updatePos(F32 dt) {
    const Point3F vStart = mRigid.linearVelocity;
    mRigid.clearForces();
    updateForces(dt);

    bool collided = false;
    if (!mRigid.atRest && !mFrozen) {
        collided = updateCollision(dt);
        if (mCollisionList.count != 0) {
            const F32 fall = sRigidShapeGravity * dt;
            // Compares the kinetic energy with sRestTol times the energy gained by falling from
            // rest for one sub-step. Mass is on both sides, so for a body that does not spin this
            // is a test of speed alone.
            if (mRigid.getKineticEnergy() < sRestTol * (0.5f * mRigid.mass * fall * fall)) {
                // More than sRestCount such sub-steps are needed before the body rests. Losing
                // contact restarts the count; a sub-step with contact but more energy merely
                // leaves it unchanged.
                if (++mRestCount > sRestCount)
                    mRigid.setAtRest();
            }
        } else
            mRestCount = 0;
    }

    if (!mRigid.atRest && !mFrozen)
        mRigid.integrate(dt);

    const Point3F vEnd = mRigid.linearVelocity;
    if (isServerObject()) {
        checkTriggers();
        // Scripts called from here may delete the shape: look before going on.
        SimObjectPtr<RigidShape> self(this);
        notifyCollision();
        if (!self || isDeleted())
            return;
        const Point3F dv = vEnd - vStart;
        // The velocity change over the sub-step measures the impact: a body falling at 8 and
        // stopped dead gives 8, which passes a minImpactSpeed of 5. The collided flag keeps a
        // change without a collision from counting.
        if (collided && dv.len() > mDataBlock->minImpactSpeed) {
            onImpact(dv);
            if (!self || isDeleted())
                return;
        }
        char coverage[32], type[16];
        if (!mInLiquid && mWaterCoverage != 0.0f) {
            dSprintf(coverage, sizeof(coverage), "%g", mWaterCoverage);
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            // The flag is set before the script runs, so the callback fires once per entry and not
            // in each sub-step spent in the liquid.
            mInLiquid = true;
            Con::executef(mDataBlock, 4, "onEnterLiquid", getIdString(), coverage, type);
            if (!self)
                return;
        } else if (mInLiquid && mWaterCoverage == 0.0f) {
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            mInLiquid = false;
            Con::executef(mDataBlock, 3, "onLeaveLiquid", getIdString(), type);
        }
        return;
    }

    const RigidFx::SoundSet sounds = {
        mDataBlock->impactSound[RigidShapeData::SoftImpact],
        mDataBlock->impactSound[RigidShapeData::HardImpact],
        mDataBlock->softImpactSpeed,
        mDataBlock->hardImpactSpeed,
        {mDataBlock->waterSound[RigidShapeData::ExitWater], mDataBlock->waterSound[RigidShapeData::ImpactSoft],
         mDataBlock->waterSound[RigidShapeData::ImpactMedium], mDataBlock->waterSound[RigidShapeData::ImpactHard]},
        mDataBlock->exitSplashSoundVel,
        mDataBlock->softSplashSoundVel,
        mDataBlock->medSplashSoundVel,
        mDataBlock->hardSplashSoundVel,
    };
    // Clients reach this point, the server having returned above. The sound code gets the address
    // of mInLiquid, the flag the server branch maintains itself.
    RigidFx::playSubStepSounds(this, sounds, collided, (vEnd - vStart).len(), getVelocity().len(), mWaterCoverage,
                               &mInLiquid);
}

bool RigidShape::resolveCollision(Rigid& ns, CollisionList& cList) {
    // The shape passes itself on the server alone, the side on which updatePos goes on to call
    // notifyCollision.
    return RigidContact::resolveImpacts(ns, cList, mDataBlock->collisionTol, mDataBlock->contactTol, MaxImpactPasses,
                                        isServerObject() ? this : nullptr);
}

bool RigidShape::resolveContacts(Rigid& ns, CollisionList& cList, F32 dt) {
    RigidContact::resolveRestingContacts(ns, mRigid, cList, mDataBlock->collisionTol, mDataBlock->contactTol, dt);
    return true;
}

void RigidShape::checkTriggers() {
    if (!getContainer())
        return;
    const Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    getContainer()->findObjects(box, sTriggerMask, findCallback, this);
}

void RigidShape::findCallback(SceneObject* object, void* key) {
    // The key went through void*, so it must have been passed as a RigidShape pointer, as
    // checkTriggers does; a base class pointer could come back with the wrong address.
    RigidShape* shape = static_cast<RigidShape*>(key);
    const U32 mask = object->getTypeMask();
    if (mask & TriggerObjectType) {
        if (Trigger* trigger = dynamic_cast<Trigger*>(object))
            trigger->potentialEnterObject(shape);
        return;
    }
    ShapeBase* other = dynamic_cast<ShapeBase*>(object);
    if (!other)
        return;
    if (mask & CorpseObjectType) {
        shape->queueCollision(other, shape->getVelocity() - other->getVelocity());
        return;
    }
    if (mask & ItemObjectType) {
        // An item that names this shape as its collision object is passed over, so no collision is
        // queued between the two.
        if (Item* item = dynamic_cast<Item*>(object); item && item->getCollisionObject() == shape)
            return;
        shape->queueCollision(other, shape->getVelocity() - other->getVelocity());
    }
}

bool RigidShape::collidingWithWater(Point3F& point) {
    Container* container = getContainer();
    if (!container)
        return false;
    // The ray runs straight down from the height of the object box to the shape's position, so the
    // point returned is where it meets water from above.
    const Point3F p = getPosition();
    const Point3F top = p + Point3F(0, 0, mObjBox.len_z());
    RayInfo info;
    if (!container->castRay(top, p, WaterObjectType, &info))
        return false;
    point = info.point;
    return true;
}

void RigidShape::updateFroth(F32 dt) {
    // The wake sound's handle is passed by address and stays in mWakeHandle between frames, which
    // lets onRemove stop the sound.
    RigidFx::updateFroth(this, mObjBox.len_z(), getVelocity(), mDataBlock->splashVelEpsilon, mDataBlock->splashFreqMod,
                         mDataBlock->waterSound[RigidShapeData::Wake], &mWakeHandle, mSplashEmitters,
                         RigidShapeData::NumSplashEmitters, dt);
}

// ---- client frames ----

void RigidShape::interpolateTick(F32 fraction) {
    Parent::interpolateTick(fraction);
    // The fraction runs backwards: 0 is the end of the tick and values towards 1 approach its
    // start, which is why posVec and rot[0] describe the start.
    if (fraction == 0.0f)
        setRenderPosition(mDelta.pos, mDelta.rot[1]);
    else {
        QuatF rot;
        rot.interpolate(mDelta.rot[1], mDelta.rot[0], fraction);
        setRenderPosition(mDelta.pos + mDelta.posVec * fraction, rot);
    }
    // Remembered so that unpackUpdate can work out where the shape is being drawn when a
    // correction arrives.
    mDelta.dt = fraction;
}

void RigidShape::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (isDeleted() || !mDataBlock)
        return;
    updateFroth(dt);
    // The offset trails the velocity and decays towards zero, settling at -velocity * cameraLag /
    // cameraDecay. With speed 10, lag 0.5 and decay 5 the camera ends up 1 unit behind.
    mCameraLagOffset -=
        (mRigid.linearVelocity * mDataBlock->cameraLag + mCameraLagOffset * mDataBlock->cameraDecay) * dt;
}

// ---- network ----

U32 RigidShape::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    // The controlling client gets its state from writePacketData, so later ghost updates end here
    // with a single flag. Its initial update is still sent in full. unpackUpdate reads the same
    // flag first.
    if (stream->writeFlag(controller && !(mask & InitialUpdateMask)))
        return retMask;

    // Sent whatever the mask says, so that ghosts have a current move to repeat while predicting.
    mDelta.move.pack(stream);
    if (stream->writeFlag(mask & PositionMask)) {
        stream->writeCompressedPoint(mRigid.position);
        writeQuat(stream, mRigid.orientation);
        writeVector(stream, mRigid.linearMomentum);
        writeVector(stream, mRigid.angularMomentum);
        stream->writeFlag(mRigid.atRest);
    }
    if (stream->writeFlag(mask & FreezeMask))
        stream->writeFlag(mFrozen);
    return retMask;
}

void RigidShape::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        return;

    mDelta.move.unpack(stream);
    if (stream->readFlag()) {
        BodyState in;
        stream->readCompressedPoint(&in.position);
        readQuat(stream, &in.orientation);
        readVector(stream, &in.linearMomentum);
        readVector(stream, &in.angularMomentum);
        in.atRest = stream->readFlag();
        // The check comes after all five fields are read, so rejecting the state leaves the stream
        // in step for the freeze flag.
        if (!in.finite()) {
            Con::errorf("RigidShape::unpackUpdate: bad body state ignored");
        } else {
            mPredictionTicks = MaxPredictionTicks;
            // Taken before the new state overwrites the velocity; the travel estimate averages the
            // old and new speeds.
            const F32 s0 = mRigid.linearVelocity.len();
            mDelta.warpRot[0] = mRigid.orientation;
            in.apply(mRigid);
            mRigid.updateVelocity();

            if (isProperlyAdded()) {
                // The position currently on screen. The correction starts here, so the shape does
                // not jump when the update arrives.
                const Point3F cp = mDelta.pos + mDelta.posVec * mDelta.dt;
                const Point3F offset = mRigid.position - cp;
                const F32 travel = 0.002f * 0.5f * (s0 + mRigid.linearVelocity.len());
                F32 ticks;
                // The correction takes about as long as the body needs to cover the offset, up to
                // three whole ticks. With offset 5, travel 3 and dt 0.5, t is 1.67 and ticks
                // becomes 0.5 + ceil(1.17) = 2.5. The first test also avoids dividing by a travel
                // of zero.
                if (travel == 0.0f || offset.len() / travel > 3.0f)
                    ticks = 3.0f + mDelta.dt;
                else {
                    const F32 t = offset.len() / travel;
                    ticks = t <= mDelta.dt ? mDelta.dt : mDelta.dt + std::ceil(t - mDelta.dt);
                }
                if (mDelta.dt != 0.0f) {
                    // The unfinished part of the current tick takes its share, and posVec is
                    // chosen so that pos + posVec * dt is still cp. In the same example pos
                    // becomes cp + 1 and posVec -2, leaving 4 units for two warp ticks of 2 each.
                    // The guard on dt protects the divisions.
                    mDelta.pos = cp + offset * (mDelta.dt / ticks);
                    mDelta.posVec = (cp - mDelta.pos) / mDelta.dt;
                    QuatF cr;
                    cr.interpolate(mDelta.rot[1], mDelta.rot[0], mDelta.dt);
                    mDelta.rot[1].interpolate(cr, mRigid.orientation, mDelta.dt / ticks);
                    mDelta.rot[0].extrapolate(mDelta.rot[1], cr, mDelta.dt);
                }
                mDelta.warpCount = 0;
                mDelta.warpTicks = S32(std::floor(ticks));
                if (mDelta.warpTicks != 0) {
                    mDelta.warpOffset = (mRigid.position - mDelta.pos) / F32(mDelta.warpTicks);
                    mDelta.warpRot[0] = mDelta.rot[1];
                    mDelta.warpRot[1] = mRigid.orientation;
                }
            } else {
                // Before the ghost is added there is nothing on screen to smooth from, so it is
                // placed directly. setPosition matters here because onAdd copies the object's
                // transform back into the body.
                mDelta.dt = 0.0f;
                mDelta.pos = mRigid.position;
                mDelta.posVec.set(0, 0, 0);
                mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;
                mDelta.warpTicks = mDelta.warpCount = 0;
                setPosition(mDelta.pos, mDelta.rot[1]);
            }
        }
    }
    if (stream->readFlag())
        mFrozen = stream->readFlag();
}

void RigidShape::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    // The position is written in full rather than compressed, because it becomes the compression
    // point both sides share at the end of this data.
    writeVector(stream, mRigid.position);
    writeQuat(stream, mRigid.orientation);
    writeVector(stream, mRigid.linearMomentum);
    writeVector(stream, mRigid.angularMomentum);
    stream->writeFlag(mRigid.atRest);
    stream->writeFlag(mContactList.count == 0);
    stream->writeFlag(mFrozen);
    stream->setCompressionPoint(mRigid.position);
}

void RigidShape::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    BodyState in;
    readVector(stream, &in.position);
    readQuat(stream, &in.orientation);
    readVector(stream, &in.linearMomentum);
    readVector(stream, &in.angularMomentum);
    in.atRest = stream->readFlag();
    // The flag says whether the server has no contacts. The contacts themselves are not sent, so a
    // client list is emptied here but not filled.
    if (stream->readFlag())
        mContactList.count = 0;
    mFrozen = stream->readFlag();
    if (in.finite())
        in.apply(mRigid);
    else
        Con::errorf("RigidShape::readPacketData: bad body state ignored");
    // The body's derived values are rebuilt from the state just read, before the client simulates
    // further from it.
    mRigid.updateInertialTensor();
    mRigid.updateVelocity();
    stream->setCompressionPoint(mRigid.position);
}

// ---- camera and drawing ----

void RigidShape::getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) {
    *min = mDataBlock ? mDataBlock->cameraMinDist : 0.2f;
    *max = mDataBlock ? mDataBlock->cameraMaxDist : 0.0f;
    offset->set(0, 0, mDataBlock ? mDataBlock->cameraOffset : 0.0f);
    rot->identity();
}

void RigidShape::getCameraTransform(F32* pos, MatrixF* mat) {
    if (isServerObject() && mShapeInstance)
        mShapeInstance->animateNodeSubtrees(true);

    // Position 0 is first person: the eye itself, without pull-back, lag or obstacle test.
    if (*pos == 0.0f) {
        getRenderEyeTransform(mat);
        return;
    }

    F32 min = 0, max = 0;
    Point3F offset;
    MatrixF rot, eye;
    getCameraParameters(&min, &max, &offset, &rot);
    getRenderEyeTransform(&eye);

    if (mDataBlock && mDataBlock->cameraRoll)
        mat->mul(eye, rot);
    else {
        // The eye's heading and pitch without its roll.
        Point3F x, y, z;
        // Column 1 is the viewing direction. Crossing it with world up gives a level right vector,
        // and the second cross product gives the matching up vector, so roll is lost while heading
        // and pitch stay.
        eye.getColumn(1, &y);
        x = mCross(y, Point3F(0, 0, 1));
        x.normalize();
        z = mCross(x, y);
        z.normalize();
        MatrixF noRoll(true);
        noRoll.setColumn(0, x);
        noRoll.setColumn(1, y);
        noRoll.setColumn(2, z);
        mat->mul(noRoll, rot);
    }

    Point3F ep;
    // Rotates a vector pointing backwards along the view, without adding the eye's position. With
    // pos 0.5, min 2 and max 10 the camera is pulled back 4 units.
    eye.mulV(Point3F(0, -*pos * (max - min), 0), &ep);

    Point3F osp;
    MatrixF camNode;
    if (mDataBlock && getNodeTransform(mDataBlock->cameraNode, &camNode)) {
        Point3F local;
        camNode.getColumn(3, &local);
        getRenderTransform().mulP(local, &osp);
    } else
        eye.getColumn(3, &osp);

    // The ray starts inside the shape, so the shape and its mount are taken out of collision first
    // and both are restored before returning.
    disableCollision();
    if (isMounted())
        getObjectMount()->disableCollision();
    Point3F sp = osp + ep + offset + mCameraLagOffset;
    RayInfo collision;
    if (getContainer() &&
        getContainer()->castRay(osp, sp, ~(U32(WaterObjectType) | U32(GameBaseObjectType)), &collision)) {
        const F32 eplen = ep.len();
        // With no pull-back the angle term has no length to divide by: stop at the hit.
        const F32 t = collision.t - (eplen > 0.0f ? 0.1f * (-mDot(ep, collision.normal) / eplen) : 0.0f);
        if (t > 0.0f)
            sp = osp + offset + mCameraLagOffset + ep * t;
        else
            eye.getColumn(3, &sp);
    }
    mat->setColumn(3, sp);
    if (isMounted())
        getObjectMount()->enableCollision();
    enableCollision();
}

void RigidShape::renderImage(SceneState* state, SceneRenderImage* image) {
    Parent::renderImage(state, image);
}

// ---- script ----

void RigidShape::registerClasses() {
    // Repeated calls must not register the same class records twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&RigidShapeData::dynClassRep);
    AbstractClassRep::registerClassRep(&RigidShape::dynClassRep);
}

ConsoleMethod(RigidShape, reset, void, 2, 2, "()") {
    object->reset();
}

ConsoleMethod(RigidShape, freezeSim, void, 3, 3, "(bool frozen)") {
    // The arguments count the method name and the object first, so the script's own value is
    // argv[2], which is also why the allowed count is 3.
    object->freezeSim(dAtob(argv[2]));
}
