// The vehicle base: its tick of fixed sub-steps, moves, contacts, rest, triggers and water, its
// ghost updates with client smoothing and prediction, and its third-person camera.
#include "game/vehicle.h"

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
#include "sim/consoleTypes.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

// Simulates a rigid body on the server and predicts it on client ghosts. processTick feeds a move
// to updateMove, gathers nearby hulls into mConvex's working list, then runs updatePos for each
// sub-step, which sums forces, resolves contacts and integrates. mRigid holds the simulated state
// and the object's transform is copied from it once the sub-steps are done, while mDelta keeps
// both ends of the tick for interpolateTick to blend. unpackUpdate overwrites mRigid with the
// server's state and fills mDelta with a short warp that hides the jump. Script calls along the
// way may delete the vehicle, so callers test a SimObjectPtr before touching members again.
IMPLEMENT_NET_CLASS_RECORD(Vehicle, 1, AbstractClassRep::NetTypeObject, 0);

// checkTriggers passes this mask to the container, and findCallback has a branch for each of the
// three kinds; a kind added here needs one there too.
const U32 Vehicle::sTriggerMask = ItemObjectType | TriggerObjectType | CorpseObjectType;

namespace {

bool isFinite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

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

// The body as the wire carries it, read into a copy so that bad numbers never reach the simulation.
struct BodyState {
    Point3F position;
    QuatF orientation;
    Point3F linearMomentum;
    Point3F angularMomentum;
    bool atRest = false;
    bool finite() const {
        return isFinite(position) && std::isfinite(orientation.x) && std::isfinite(orientation.y) &&
               std::isfinite(orientation.z) && std::isfinite(orientation.w) && isFinite(linearMomentum) &&
               isFinite(angularMomentum);
    }
    // The field order must match both writers: packUpdate sends a compressed position,
    // writePacketData a full one, and the rest is the same in both.
    void read(BitStream* s, bool compressed) {
        if (compressed)
            s->readCompressedPoint(&position);
        else
            readVector(s, &position);
        readQuat(s, &orientation);
        readVector(s, &linearMomentum);
        readVector(s, &angularMomentum);
        atRest = s->readFlag();
    }
    void apply(Rigid& r) const {
        r.position = position;
        r.orientation = orientation;
        r.linearMomentum = linearMomentum;
        r.angularMomentum = angularMomentum;
        r.atRest = atRest;
    }
};

// Compares addresses, not contents. A copy of NullMove, such as aiMove in processTick or a ghost's
// stored move, counts as a real move, so it holds the steering where it is instead of centring it.
bool isNullMove(const Move* move) {
    return move == &NullMove;
}

} // namespace

// ---- lifecycle ----

Vehicle::Vehicle() {
    mTypeMask |= VehicleObjectType;
    mNetFlags |= Ghostable;
    mDelta.move = NullMove;
    mConvex.pShapeBase = this;
    mConvex.object = this;
}

Vehicle::~Vehicle() = default;

void Vehicle::initPersistFields() {
    Parent::initPersistFields();
    addField("disableMove", TypeBool, FIELD_OFFSET(mDisableMove, Vehicle));
}

// Leaves mDataBlock null when dptr is not a VehicleData, and then fails. Subclasses call this
// instead of onNewDataBlock so that the script callback comes after their own setup.
bool Vehicle::acceptDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<VehicleData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    mRigid.mass = mDataBlock->mass;
    mRigid.inverseMass = 1.0f / mRigid.mass;
    mRigid.friction = mDataBlock->bodyFriction;
    mRigid.restitution = mDataBlock->bodyRestitution;
    mRigid.setCenterOfMass(mDataBlock->massCenter);
    mRigid.setObjectInertia();
    return true;
}

bool Vehicle::onNewDataBlock(GameBaseData* dptr) {
    if (!acceptDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

ParticleEmitter* Vehicle::makeEmitter(ParticleEmitterData* data, const char* what) {
    return RigidFx::makeEmitter(this, mDataBlock->getName(), data, what);
}

// The emitters are held as raw pointers, so one that is deleted on its own must be cleared here or
// later frames would use a dangling pointer. The list is written out by hand, as it is in
// onRemove, and both must grow with the emitter counts in VehicleData.
void Vehicle::onDeleteNotify(SimObject* obj) {
    ParticleEmitter** all[] = {&mDustEmitter,       &mDamageEmitters[0], &mDamageEmitters[1],
                               &mDamageEmitters[2], &mSplashEmitters[0], &mSplashEmitters[1]};
    for (ParticleEmitter** e : all)
        if (*e == obj)
            *e = nullptr;
    Parent::onDeleteNotify(obj);
}

bool Vehicle::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;
    // The body starts from the transform the object already has, and both ends of the tick are set
    // to that pose so that the first frames have nothing to blend.
    mRigid.setTransform(mObjToWorld);
    mDelta.pos = mRigid.position;
    mDelta.posVec.set(0, 0, 0);
    mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;

    if (isClientObject()) {
        mDustEmitter = makeEmitter(mDataBlock->dustEmitter, "dust");
        for (U32 i = 0; i < VehicleData::VC_NUM_DAMAGE_EMITTERS; i++)
            mDamageEmitters[i] = makeEmitter(mDataBlock->damageEmitterList[i], "damage");
        for (U32 i = 0; i < VehicleData::VC_NUM_SPLASH_EMITTERS; i++)
            mSplashEmitters[i] = makeEmitter(mDataBlock->splashEmitterList[i], "splash");
    }

    // The collision box is the object box with the scale applied, and it is set before the vehicle
    // enters the scene, where others can find it.
    mConvex.hullId = 0;
    mConvex.box = mObjBox;
    mConvex.box.min.convolve(mObjScale);
    mConvex.box.max.convolve(mObjScale);
    mConvex.findNodeTransform();

    addToScene();
    if (isServerObject())
        scriptOnAdd();
    return true;
}

void Vehicle::onRemove() {
    scriptOnRemove();
    removeFromScene();
    ParticleEmitter** all[] = {&mDustEmitter,       &mDamageEmitters[0], &mDamageEmitters[1],
                               &mDamageEmitters[2], &mSplashEmitters[0], &mSplashEmitters[1]};
    for (ParticleEmitter** e : all)
        if (*e) {
            // The emitter outlives the vehicle until its particles are gone, so the delete
            // notification is dropped before the pointer is.
            clearNotify(*e);
            (*e)->deleteWhenEmpty();
            *e = nullptr;
        }
    if (mWaterWakeHandle) {
        alxStop(mWaterWakeHandle);
        mWaterWakeHandle = 0;
    }
    mConvex.nukeList();
    Parent::onRemove();
}

// ---- small operations ----

void Vehicle::setMountedCollision(bool enable) {
    for (S32 i = 0; i < getMountedObjectCount(); i++)
        if (ShapeBase* passenger = getMountedObject(i)) {
            if (enable)
                passenger->enableCollision();
            else
                passenger->disableCollision();
        }
}

// Riders are switched together with the vehicle, so a query made between disableCollision and
// enableCollision meets neither.
void Vehicle::disableCollision() {
    Parent::disableCollision();
    setMountedCollision(false);
}

void Vehicle::enableCollision() {
    Parent::enableCollision();
    setMountedCollision(true);
}

// An outside placement moves the body as well and wakes it; otherwise the next tick would put the
// object back at the body's old pose.
void Vehicle::setTransform(const MatrixF& mat) {
    mRigid.setTransform(mat);
    Parent::setTransform(mat);
    mRigid.atRest = false;
}

// Calls the parent's setTransform on purpose: the vehicle's own would reset the body and clear
// atRest on each tick, so it could never stay at rest.
void Vehicle::setPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setTransform(mat);
}

void Vehicle::setRenderPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setRenderTransform(mat);
}

void Vehicle::applyImpulse(const Point3F& worldPoint, const Point3F& impulse) {
    Point3F r;
    mRigid.getOriginVector(worldPoint, &r);
    mRigid.applyImpulse(r, impulse);
}

void Vehicle::setEnergyLevel(F32 energy) {
    Parent::setEnergyLevel(energy);
    setMaskBits(EnergyMask);
}

void Vehicle::mountObject(ShapeBase* obj, U32 node) {
    Parent::mountObject(obj, node);
    // The passenger's hulls leave the vehicle's working list: its probes never hit its riders.
    CollisionWorkingList& wl = mConvex.getWorkingList();
    CollisionWorkingList* itr = wl.wLink.next;
    while (itr != &wl) {
        // The next link is taken before free, which removes the current entry from the ring. The
        // loop ends when it is back at the list head.
        CollisionWorkingList* next = itr->wLink.next;
        if (obj && itr->convex->getObject() == obj)
            itr->free();
        itr = next;
    }
}

// ---- the tick ----

void Vehicle::updateMove(const Move* move) {
    // The stored move has two later uses: packUpdate sends it to ghosts, and a ghost replays it
    // while it predicts.
    mDelta.move = *move;
    if (getDamageState() == Enabled) {
        setImageTriggerState(0, move->trigger[0]);
        setImageTriggerState(1, move->trigger[1]);
    }
    // disableMove holds back only the throttle; steering, image triggers and the jet still follow
    // the move.
    if (!mDisableMove)
        mThrottle = move->y;

    // Steering builds up from tick to tick: yaw and pitch are added to the held angle and clamped.
    // With a limit of 0.785, an angle of 0.7 and a yaw of 0.2 give 0.785, not 0.9. A null move
    // centres it at once.
    const F32 max = mDataBlock->maxSteeringAngle;
    if (!isNullMove(move)) {
        auto clampTo = [max](F32 v) { return v > max ? max : (v < -max ? -max : v); };
        mSteering.x = clampTo(mSteering.x + move->yaw);
        mSteering.y = clampTo(mSteering.y + move->pitch);
    } else
        mSteering.set(0, 0);

    // Starting the jet needs minJetEnergy, but keeping it on needs only enough for the drain. With
    // a minimum of 1 and a drain of 0.8, energy 1 starts it and leaves 0.2; the next tick falls
    // below zero, so energy becomes 0 and the jet stops until 1 is reached again.
    if (move->trigger[3]) {
        if (!mJetting && getEnergyLevel() >= mDataBlock->minJetEnergy)
            mJetting = true;
        if (mJetting) {
            F32 energy = getEnergyLevel() - mDataBlock->jetEnergyDrain;
            if (energy < 0.0f) {
                energy = 0.0f;
                mJetting = false;
            }
            setEnergyLevel(energy);
        }
    } else
        mJetting = false;
}

void Vehicle::processTick(const Move* move) {
    SimObjectPtr<Vehicle> self(this);
    Parent::processTick(move);
    if (!self || isDeleted() || !mDataBlock)
        return;

    Move aiMove = NullMove;
    if (isServerObject() && getAIMove(&aiMove))
        move = &aiMove;
    // A script called from the AI's move step may have deleted the vehicle.
    if (!self)
        return;

    // While a warp runs, the ghost slides towards the received state and returns before the
    // simulation, so mRigid keeps that state untouched. posVec points back to where this tick
    // began, as interpolateTick expects.
    if (mDelta.warpCount < mDelta.warpTicks) {
        mDelta.warpCount++;
        mDelta.pos = getPosition() + mDelta.warpOffset;
        mDelta.rot[0] = mDelta.rot[1];
        mDelta.rot[1].interpolate(mDelta.warpRot[0], mDelta.warpRot[1], F32(mDelta.warpCount) / F32(mDelta.warpTicks));
        setPosition(mDelta.pos, mDelta.rot[1]);
        mDelta.posVec = -mDelta.warpOffset;
        return;
    }

    // A ghost without a move repeats the last one received, for at most MaxPredictionTicks ticks
    // after each good body state, and then stops simulating. Any other vehicle gets NullMove
    // itself, by address, so that updateMove centres the steering.
    if (!move) {
        if (isGhost()) {
            if (mPredictionCount-- <= 0)
                return;
            move = &mDelta.move;
        } else
            move = &NullMove;
    }

    updateMove(move);
    if (!self)
        return;

    // posVec holds the start position for now; after the sub-steps the end position is subtracted
    // from it. Moving from x 10 to 10.5 gives pos 10.5 and posVec -0.5, so a blend of 1 shows 10
    // and a blend of 0 shows 10.5.
    mDelta.posVec = mRigid.position;
    mDelta.rot[0] = mRigid.orientation;

    // Gathered once for all sub-steps, so the box has to cover the motion of the whole tick.
    updateWorkingCollisionSet(getCollisionMask());

    // With integration 0 the loop body, and so its division, is never reached: the body stays
    // where it is.
    const S32 steps = mDataBlock->integration;
    for (S32 i = 0; i < steps; i++) {
        updatePos(TickSec / F32(steps));
        if (!self || isDeleted())
            return;
    }

    mDelta.pos = mRigid.position;
    mDelta.posVec -= mRigid.position;
    mDelta.rot[1] = mRigid.orientation;
    // Only now does the object's transform follow the body. During the sub-steps getTransform
    // still gives the pose from the start of the tick, and checkTriggers searches with that one.
    setPosition(mRigid.position, mRigid.orientation);
    setMaskBits(PositionMask);
    updateContainer();
}

void Vehicle::updateWorkingCollisionSet(U32 mask) {
    Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    // The margin is the distance covered in a tick at the present speed plus 50, with a tenth more
    // and 0.1 on top. At speed 50 that is 100 * 0.002 * 1.1 + 0.1 = 0.32 on each side.
    const F32 len = (mRigid.linearVelocity.len() + 50.0f) * TickSec * 1.1f + 0.1f;
    box.min -= Point3F(len, len, len);
    box.max += Point3F(len, len, len);
    // Keeps the vehicle's own hull and those of its riders out of its working list.
    disableCollision();
    mConvex.updateWorkingList(box, mask);
    enableCollision();
}

// One sub-step. Contacts are found at the body's pose before it moves and change its velocity;
// integrate then moves it with the corrected velocity. A body at rest skips both, but the server's
// trigger and liquid checks still run.
void Vehicle::updatePos(F32 dt) {
    const Point3F origVelocity = mRigid.linearVelocity;
    mRigid.clearForces();
    updateForces(dt);

    bool collided = false;
    if (!mRigid.atRest) {
        mCollisionList.count = 0;
        MatrixF mat;
        mRigid.getTransform(&mat);
        // The convex borrows the address of a local matrix so that it is tested at the body's
        // pose, not the object's. It must be set back to null before mat goes out of scope.
        mConvex.transform = &mat;
        const F32 tol = mDataBlock->collisionTol;
        CollisionState* state = mConvex.findClosestState(mat, getScale(), tol);
        if (state && state->dist <= tol)
            mConvex.getCollisionInfo(mat, getScale(), &mCollisionList, tol);
        mConvex.transform = nullptr;

        collided = resolveCollision(mRigid, mCollisionList);
        resolveContacts(mRigid, mCollisionList, dt);

        if (mCollisionList.count != 0) {
            // Rest is judged against half the kinetic energy that one sub-step of falling would
            // give. For a sub-step of 0.002 s the fall speed is 0.04, so a body moving slower than
            // about 0.028 counts as still.
            const F32 fall = sVehicleGravity * dt;
            if (mRigid.getKineticEnergy() < sRestTol * (0.5f * mRigid.mass * fall * fall)) {
                // The body is put to rest on the eleventh quiet sub-step. A livelier sub-step with
                // contacts does not restart the count; only one without contacts does.
                if (++mRestCount > sRestCount)
                    mRigid.setAtRest();
            }
        } else
            mRestCount = 0;
    }

    // Tested again because the block above may just have put the body to rest.
    if (!mRigid.atRest)
        mRigid.integrate(dt);

    if (isServerObject()) {
        SimObjectPtr<Vehicle> self(this);
        // findCallback queues collisions during this search, so it comes before notifyCollision.
        // Both can end in script, hence the check that follows.
        checkTriggers();
        notifyCollision();
        if (!self || isDeleted())
            return;
        // The change is taken over the whole sub-step, so steady forces count too; requiring a
        // collision as well keeps strong thrust alone from being reported as an impact.
        const Point3F dv = mRigid.linearVelocity - origVelocity;
        if (collided && dv.len() > mDataBlock->minImpactSpeed) {
            onImpact(dv);
            if (!self || isDeleted())
                return;
        }
        char coverage[32], type[16];
        // mInLiquid remembers what was last reported, so the script hears of each entry and each
        // exit once. It is set before the call, and no member is touched after it, because the
        // script may delete the vehicle.
        if (!mInLiquid && mWaterCoverage != 0.0f) {
            dSprintf(coverage, sizeof(coverage), "%g", mWaterCoverage);
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            mInLiquid = true;
            Con::executef(mDataBlock, 4, "onEnterLiquid", getIdString(), coverage, type);
        } else if (mInLiquid && mWaterCoverage == 0.0f) {
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            mInLiquid = false;
            Con::executef(mDataBlock, 3, "onLeaveLiquid", getIdString(), type);
        }
        return;
    }

    const RigidFx::SoundSet sounds = {
        mDataBlock->impactSound[VehicleData::SoftImpact],
        mDataBlock->impactSound[VehicleData::HardImpact],
        mDataBlock->softImpactSpeed,
        mDataBlock->hardImpactSpeed,
        {mDataBlock->waterSound[VehicleData::ExitWater], mDataBlock->waterSound[VehicleData::ImpactSoft],
         mDataBlock->waterSound[VehicleData::ImpactMedium], mDataBlock->waterSound[VehicleData::ImpactHard]},
        mDataBlock->exitSplashSoundVel,
        mDataBlock->softSplashSoundVel,
        mDataBlock->medSplashSoundVel,
        mDataBlock->hardSplashSoundVel,
    };
    RigidFx::playSubStepSounds(this, sounds, collided, (mRigid.linearVelocity - origVelocity).len(),
                               getVelocity().len(), mWaterCoverage, &mInLiquid);
}

bool Vehicle::resolveCollision(Rigid& ns, CollisionList& cList) {
    // The vehicle is passed along on the server only; a client resolves the same impacts with a
    // null object.
    return RigidContact::resolveImpacts(ns, cList, mDataBlock->collisionTol, mDataBlock->contactTol, MaxImpactPasses,
                                        isServerObject() ? this : nullptr);
}

bool Vehicle::resolveContacts(Rigid& ns, CollisionList& cList, F32 dt) {
    RigidContact::resolveRestingContacts(ns, mRigid, cList, mDataBlock->collisionTol, mDataBlock->contactTol, dt);
    return true;
}

void Vehicle::checkTriggers() {
    if (!getContainer())
        return;
    const Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    getContainer()->findObjects(box, sTriggerMask, findCallback, this);
}

void Vehicle::findCallback(SceneObject* object, void* key) {
    Vehicle* vehicle = static_cast<Vehicle*>(key);
    const U32 mask = object->getTypeMask();
    if (mask & TriggerObjectType) {
        if (Trigger* trigger = dynamic_cast<Trigger*>(object))
            trigger->potentialEnterObject(vehicle);
        return;
    }
    ShapeBase* other = dynamic_cast<ShapeBase*>(object);
    if (!other)
        return;
    // The corpse test returns, so an object carrying both the corpse and the item bit is queued
    // only once. The velocity passed on is relative to the other object.
    if (mask & CorpseObjectType) {
        vehicle->queueCollision(other, vehicle->getVelocity() - other->getVelocity());
        return;
    }
    if (mask & ItemObjectType) {
        // An item whose collision object is this vehicle is left out, so it is not reported as hit
        // by it.
        if (Item* item = dynamic_cast<Item*>(object); item && item->getCollisionObject() == vehicle)
            return;
        vehicle->queueCollision(other, vehicle->getVelocity() - other->getVelocity());
    }
}

// ---- client frames ----

void Vehicle::interpolateTick(F32 dt) {
    // dt counts back from the end of the tick: 0 shows its end pose and 1 its start, which is why
    // the rotation blends from rot[1] towards rot[0].
    Parent::interpolateTick(dt);
    if (dt == 0.0f)
        setRenderPosition(mDelta.pos, mDelta.rot[1]);
    else {
        QuatF rot;
        rot.interpolate(mDelta.rot[1], mDelta.rot[0], dt);
        setRenderPosition(mDelta.pos + mDelta.posVec * dt, rot);
    }
    // Kept so that unpackUpdate can work out the pose on screen when a new state arrives.
    mDelta.dt = dt;
}

void Vehicle::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (isDeleted() || !mDataBlock)
        return;
    updateLiftoffDust(dt);
    updateDamageSmoke(dt);
    updateFroth(dt);
    // The offset drifts against the velocity and decays back towards zero. It settles at -velocity
    // * lag / decay: a speed of 20 with lag 0.1 and decay 2 holds the camera 1 unit behind.
    mCameraOffset -= (mRigid.linearVelocity * mDataBlock->cameraLag + mCameraOffset * mDataBlock->cameraDecay) * dt;
}

// ---- network ----

U32 Vehicle::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    stream->writeFlag(mJetting);
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    // The controlling client gets its body through writePacketData instead, so the rest is left
    // out for it, except in the first update.
    if (stream->writeFlag(controller && !(mask & InitialUpdateMask)))
        return retMask;

    const F32 max = mDataBlock ? mDataBlock->maxSteeringAngle : 0.785f;
    // A limit of 0 would divide by zero, so the span becomes 1; the reader then multiplies by 0
    // and gets 0 back. The 0.785 fallback must be the same in unpackUpdate.
    const F32 span = max != 0.0f ? 2.0f * max : 1.0f;
    stream->writeFloat((mSteering.x + max) / span, 9);
    stream->writeFloat((mSteering.y + max) / span, 9);
    mDelta.move.pack(stream);

    if (stream->writeFlag(mask & PositionMask)) {
        stream->writeCompressedPoint(mRigid.position);
        writeQuat(stream, mRigid.orientation);
        writeVector(stream, mRigid.linearMomentum);
        writeVector(stream, mRigid.angularMomentum);
        stream->writeFlag(mRigid.atRest);
    }

    bool sendEnergy = false;
    if (mask & EnergyMask)
        for (S32 i = 0; i < getMountedObjectCount(); i++) {
            ShapeBase* passenger = getMountedObject(i);
            GameConnection* client = passenger ? passenger->getControllingClient() : nullptr;
            if (client) {
                sendEnergy = static_cast<NetConnection*>(client) == conn && client->getControlObject() != this;
                break;
            }
        }
    if (stream->writeFlag(sendEnergy)) {
        // Sent as a fraction so that 8 bits are enough: 75 of 100 goes out as 0.75. Without a
        // positive maximum it is 0, and the clamp keeps it in the range writeFloat can carry.
        const F32 maxEnergy = mDataBlock ? mDataBlock->maxEnergy : 0.0f;
        F32 fraction = maxEnergy > 0.0f ? getEnergyLevel() / maxEnergy : 0.0f;
        fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
        stream->writeFloat(fraction, 8);
    }
    return retMask;
}

void Vehicle::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    mJetting = stream->readFlag();
    if (stream->readFlag())
        return;

    const F32 max = mDataBlock ? mDataBlock->maxSteeringAngle : 0.785f;
    mSteering.x = 2.0f * stream->readFloat(9) * max - max;
    mSteering.y = 2.0f * stream->readFloat(9) * max - max;
    mDelta.move.unpack(stream);

    if (stream->readFlag()) {
        BodyState in;
        // All fields are read before they are checked, so a rejected state still leaves the stream
        // at the next field.
        in.read(stream, true);
        if (!in.finite())
            Con::errorf("Vehicle::unpackUpdate: bad body state ignored");
        else {
            mPredictionCount = MaxPredictionTicks;
            // The old speed has to be taken before apply and updateVelocity replace it; the two
            // speeds are averaged below.
            const F32 s0 = mRigid.linearVelocity.len();
            mDelta.warpRot[0] = mRigid.orientation;
            in.apply(mRigid);
            mRigid.updateVelocity();
            if (isProperlyAdded()) {
                // cp is the position now on screen, and offset is how far the new state lies from
                // it.
                const Point3F cp = mDelta.pos + mDelta.posVec * mDelta.dt;
                const Point3F offset = mRigid.position - cp;
                const F32 travel = TickSec * 0.5f * (s0 + mRigid.linearVelocity.len());
                F32 ticks;
                // The warp lasts as many ticks as the average speed needs to cover the offset,
                // with a limit of about three. The zero test comes first because it guards the
                // division. With dt 0.5 and an offset of 2.5 ticks of travel, ticks is 0.5 +
                // ceil(2) = 2.5.
                if (travel == 0.0f || offset.len() / travel > 3.0f)
                    ticks = 3.0f + mDelta.dt;
                else {
                    const F32 t = offset.len() / travel;
                    ticks = t <= mDelta.dt ? mDelta.dt : mDelta.dt + std::ceil(t - mDelta.dt);
                }
                // The part of the tick still to be shown takes its share of the offset: at dt 0.5
                // and 2.5 ticks, a fifth. posVec and rot[0] are then set so that blending at dt
                // still gives the present pose, and nothing jumps.
                if (mDelta.dt != 0.0f) {
                    mDelta.pos = cp + offset * (mDelta.dt / ticks);
                    mDelta.posVec = (cp - mDelta.pos) / mDelta.dt;
                    QuatF cr;
                    cr.interpolate(mDelta.rot[1], mDelta.rot[0], mDelta.dt);
                    mDelta.rot[1].interpolate(cr, mRigid.orientation, mDelta.dt / ticks);
                    mDelta.rot[0].extrapolate(mDelta.rot[1], cr, mDelta.dt);
                }
                mDelta.warpCount = 0;
                // The floor drops the partial tick handled above. In the 2.5 example two whole
                // ticks remain, each covering two fifths of the offset. With 0 the next tick
                // simulates at once.
                mDelta.warpTicks = S32(std::floor(ticks));
                if (mDelta.warpTicks != 0) {
                    mDelta.warpOffset = (mRigid.position - mDelta.pos) / F32(mDelta.warpTicks);
                    mDelta.warpRot[0] = mDelta.rot[1];
                    mDelta.warpRot[1] = mRigid.orientation;
                }
            } else {
                // Before the object is added there is no shown pose to smooth from, so it starts
                // right at the received state and any warp is cancelled.
                mDelta.dt = 0.0f;
                mDelta.pos = mRigid.position;
                mDelta.posVec.set(0, 0, 0);
                mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;
                mDelta.warpTicks = mDelta.warpCount = 0;
                setPosition(mDelta.pos, mDelta.rot[1]);
            }
            mRigid.updateCenterOfMass();
        }
    }
    if (stream->readFlag()) {
        const F32 fraction = stream->readFloat(8);
        setEnergyLevel(fraction * (mDataBlock ? mDataBlock->maxEnergy : 0.0f));
    }
}

// The controlling client gets the body at full precision, since its own prediction goes on from
// these numbers.
void Vehicle::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    stream->write(mSteering.x);
    stream->write(mSteering.y);
    writeVector(stream, mRigid.position);
    writeQuat(stream, mRigid.orientation);
    writeVector(stream, mRigid.linearMomentum);
    writeVector(stream, mRigid.angularMomentum);
    stream->writeFlag(mRigid.atRest);
    // A constant flag that readPacketData reads and drops. Removing it on one side only would
    // shift the fields after it.
    stream->writeFlag(true);
    stream->writeFlag(mDisableMove);
    // The reader sets the same point after its own read; compressed positions later in the packet
    // decode correctly only if both sides agree on it.
    stream->setCompressionPoint(mRigid.position);
}

void Vehicle::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    Point2F steering;
    stream->read(&steering.x);
    stream->read(&steering.y);
    BodyState in;
    in.read(stream, false);
    stream->readFlag();
    mDisableMove = stream->readFlag();
    // One bad number rejects the steering and the body together, so the two never come from
    // different packets. mDisableMove is taken either way.
    if (in.finite() && std::isfinite(steering.x) && std::isfinite(steering.y)) {
        mSteering = steering;
        in.apply(mRigid);
    } else
        Con::errorf("Vehicle::readPacketData: bad body state ignored");
    // Only the pose and the momenta are sent, so the values derived from them are rebuilt here.
    mRigid.updateInertialTensor();
    mRigid.updateVelocity();
    mRigid.updateCenterOfMass();
    stream->setCompressionPoint(mRigid.position);
}

// ---- camera ----

void Vehicle::getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) {
    *min = mDataBlock ? mDataBlock->cameraMinDist : 0.2f;
    *max = mDataBlock ? mDataBlock->cameraMaxDist : 0.0f;
    offset->set(0, 0, mDataBlock ? mDataBlock->cameraOffset : 0.0f);
    rot->identity();
}

void Vehicle::getCameraTransform(F32* pos, MatrixF* mat) {
    if (isServerObject() && mShapeInstance)
        mShapeInstance->animateNodeSubtrees(true);
    // Position 0 is the view from the eye itself and needs none of the distance or obstacle work
    // below.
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
        // Removes the roll by keeping the eye's forward axis and rebuilding the others from world
        // up: forward (0, 1, 0) gives right (1, 0, 0) and up (0, 0, 1).
        Point3F x, y, z;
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
    Point3F vec;
    // Points backwards along the eye's view. With distances 0.2 and 10, a position of 1 gives 9.8
    // units and 0.5 gives 4.9.
    eye.mulV(Point3F(0, -*pos * (max - min), 0), &vec);
    Point3F start;
    MatrixF camNode;
    if (mDataBlock && getNodeTransform(mDataBlock->cameraNode, &camNode)) {
        Point3F local;
        camNode.getColumn(3, &local);
        getRenderTransform().mulP(local, &start);
    } else
        eye.getColumn(3, &start);

    // The ray starts inside the vehicle, so the vehicle, its riders and whatever it is mounted on
    // are switched off until the end. A return added in between would leave them off.
    disableCollision();
    if (isMounted())
        getObjectMount()->disableCollision();
    Point3F sp = start + vec + offset + mCameraOffset;
    RayInfo collision;
    if (getContainer() &&
        getContainer()->castRay(start, sp, ~(U32(WaterObjectType) | U32(GameBaseObjectType)), &collision)) {
        const F32 veclen = vec.len();
        // Stops short of the surface by up to a tenth of the ray, less at a shallow angle. A
        // head-on hit at 0.6 gives 0.5, so half of vec is used. If nothing is left, the camera
        // goes to the eye.
        const F32 t = collision.t - (veclen > 0.0f ? (-mDot(vec, collision.normal) / veclen) * 0.1f : 0.0f);
        if (t > 0.0f)
            sp = start + offset + mCameraOffset + vec * t;
        else
            eye.getColumn(3, &sp);
    }
    mat->setColumn(3, sp);
    if (isMounted())
        getObjectMount()->enableCollision();
    enableCollision();
}

void Vehicle::registerClasses() {
    // Makes repeated calls harmless: each class record is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&VehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&Vehicle::dynClassRep);
}
