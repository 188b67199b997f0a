// The shared rigid-body shape: its life, sub-steps, contacts, rest, triggers and water, its ghost
// smoothing, its camera and its froth.
#include "game/vehicles/rigidBodyShape.h"

#include "audio/audio.h"
#include "collision/clippedPolyList.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/particleEmitter.h"
#include "game/items/item.h"
#include "game/mission/trigger.h"
#include "game/vehicles/rigidContact.h"
#include "game/vehicles/rigidFx.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

// What checkTriggers searches for; findCallback has a branch for each of these types.
const U32 RigidBodyShape::sTriggerMask = TriggerObjectType | ItemObjectType | CorpseObjectType;

namespace {

bool isFinite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool isFinite(const QuatF& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

// ---- the body on the wire ----

using namespace RigidBodyWire;

// The field order must match writeBody exactly. The compressed choice is not on the wire, so both
// ends have to agree on it beforehand.
void RigidBodyShape::BodyState::read(BitStream* stream, bool compressed) {
    if (compressed)
        stream->readCompressedPoint(&position);
    else
        readVector(stream, &position);
    readQuat(stream, &orientation);
    readVector(stream, &linearMomentum);
    readVector(stream, &angularMomentum);
    atRest = stream->readFlag();
}

bool RigidBodyShape::BodyState::finite() const {
    return isFinite(position) && isFinite(orientation) && isFinite(linearMomentum) && isFinite(angularMomentum);
}

// Copies the primary state only; the velocities still belong to the old momenta until
// updateVelocity runs, as readBodyUpdate does straight afterwards.
void RigidBodyShape::BodyState::apply(Rigid& r) const {
    r.position = position;
    r.orientation = orientation;
    r.linearMomentum = linearMomentum;
    r.angularMomentum = angularMomentum;
    r.atRest = atRest;
}

void RigidBodyShape::writeBody(BitStream* stream, bool compressed) const {
    if (compressed)
        stream->writeCompressedPoint(mRigid.position);
    else
        writeVector(stream, mRigid.position);
    writeQuat(stream, mRigid.orientation);
    writeVector(stream, mRigid.linearMomentum);
    writeVector(stream, mRigid.angularMomentum);
    stream->writeFlag(mRigid.atRest);
}

// ---- lifecycle ----

RigidBodyShape::RigidBodyShape(F32 gravity) : mGravity(gravity) {
    mTypeMask |= VehicleObjectType;
    mNetFlags |= Ghostable;
    // tickMove hands this move to a ghost that is given none, so it has to be a valid neutral one
    // from the start.
    mDelta.move = NullMove;
    mConvex.pShapeBase = this;
    mConvex.object = this;
}

RigidBodyShape::~RigidBodyShape() = default;

bool RigidBodyShape::onNewDataBlock(GameBaseData* dptr) {
    auto* data = dynamic_cast<RigidBodyShapeData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    // Mass comes first because the inverse and the sphere inertia are computed from it: mass 200
    // gives an inverse of 0.005 and a moment of 80 about each axis.
    mRigid.mass = data->mass;
    mRigid.inverseMass = 1.0f / mRigid.mass;
    mRigid.friction = data->bodyFriction;
    mRigid.restitution = data->bodyRestitution;
    mRigid.setCenterOfMass(data->massCenter);
    mRigid.setObjectInertia();
    return true;
}

ParticleEmitter* RigidBodyShape::makeEmitter(ParticleEmitterData* data, const char* what) {
    const RigidBodyShapeData* body = getBodyData();
    return RigidFx::makeEmitter(this, body->getName() ? body->getName() : body->getIdString(), data, what);
}

// Keeps the address of the owner's pointer, not the emitter, so the pointer may be filled or
// replaced later but must stay at the same address for the life of the shape.
void RigidBodyShape::addEmitterSlot(ParticleEmitter** slot) {
    AssertFatal(mEmitterSlotCount < MaxEmitterSlots, "RigidBodyShape: too many emitter slots");
    mEmitterSlots[mEmitterSlotCount++] = slot;
}

// Clears each slot holding the deleted object, without stopping at the first match, so no slot is
// left pointing at a dead emitter.
void RigidBodyShape::onDeleteNotify(SimObject* obj) {
    for (U32 i = 0; i < mEmitterSlotCount; i++)
        if (*mEmitterSlots[i] == obj)
            *mEmitterSlots[i] = nullptr;
    Parent::onDeleteNotify(obj);
}

void RigidBodyShape::releaseEmitterSlots() {
    for (U32 i = 0; i < mEmitterSlotCount; i++)
        if (ParticleEmitter*& e = *mEmitterSlots[i]) {
            // The notification is dropped before the emitter is left to end by itself, as it can
            // outlive this shape and must not report back to it.
            clearNotify(e);
            e->deleteWhenEmpty();
            e = nullptr;
        }
}

bool RigidBodyShape::onAdd() {
    if (!Parent::onAdd() || !getBodyData())
        return false;

    // The body starts from the object's placement, and both ends of the interpolation are made
    // equal, so the first frames show it standing there instead of sliding in from elsewhere.
    mRigid.setTransform(mObjToWorld);
    mDelta.pos = mRigid.position;
    mDelta.posVec.set(0, 0, 0);
    mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;

    if (isClientObject())
        makeEmitters();

    mConvex.hullId = 0;
    mConvex.box = mObjBox;
    mConvex.box.min.convolve(mObjScale);
    mConvex.box.max.convolve(mObjScale);
    mConvex.findNodeTransform();

    // The script callback comes last and on the server only, so it finds the body, the hull and
    // the scene placement ready.
    addToScene();
    if (isServerObject())
        scriptOnAdd();
    return true;
}

void RigidBodyShape::onRemove() {
    // Scripts hear of the removal first, while the shape is still in the scene and its emitters
    // and hull still exist.
    scriptOnRemove();
    removeFromScene();
    releaseEmitterSlots();
    if (mWakeHandle) {
        alxStop(mWakeHandle);
        mWakeHandle = 0;
    }
    mConvex.nukeList();
    Parent::onRemove();
}

// ---- small operations ----

void RigidBodyShape::setTransform(const MatrixF& mat) {
    mRigid.setTransform(mat);
    Parent::setTransform(mat);
    // updatePos skips contacts and integration for a body at rest, so without this a sleeping body
    // put in mid-air would hang there.
    mRigid.atRest = false;
}

// Moves the scene object but leaves mRigid alone. Going through this class's own setTransform
// would write the pose back into the body and wake it each tick, and during a warp would overwrite
// the server's state.
void RigidBodyShape::setPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setTransform(mat);
}

void RigidBodyShape::setRenderPosition(const Point3F& pos, const QuatF& rot) {
    MatrixF mat;
    rot.setMatrix(&mat);
    mat.setColumn(3, pos);
    Parent::setRenderTransform(mat);
}

// The world point becomes a lever arm from the centre of mass, so an impulse applied away from it
// also spins the body.
void RigidBodyShape::applyImpulse(const Point3F& worldPoint, const Point3F& impulse) {
    Point3F r;
    mRigid.getOriginVector(worldPoint, &r);
    mRigid.applyImpulse(r, impulse);
}

void RigidBodyShape::setEnergyLevel(F32 energy) {
    Parent::setEnergyLevel(energy);
    setMaskBits(EnergyMask);
}

// ---- the tick ----

const Move* RigidBodyShape::tickMove(const Move* move) {
    // While a warp is pending, the tick is spent on one step of it and no move is returned. The
    // offset is the same each tick, while the rotation is blended by the share done: step 2 of 3
    // uses 2/3.
    if (mDelta.warpCount < mDelta.warpTicks) {
        mDelta.warpCount++;
        mDelta.pos = getPosition() + mDelta.warpOffset;
        mDelta.rot[0] = mDelta.rot[1];
        mDelta.rot[1].interpolate(mDelta.warpRot[0], mDelta.warpRot[1], F32(mDelta.warpCount) / F32(mDelta.warpTicks));
        setPosition(mDelta.pos, mDelta.rot[1]);
        // Points from the new place back to the old one, because interpolateTick shows the old
        // place at fraction 1 and the new one at fraction 0.
        mDelta.posVec = -mDelta.warpOffset;
        return nullptr;
    }
    if (move)
        return move;
    // A server object without a move of its own still gets the neutral one, so it keeps falling
    // and rolling.
    if (!isGhost())
        return &NullMove;
    // A ghost predicts on its own only for a limited time. The test reads the count before
    // lowering it, so a count of 3 allows three ticks; after that it gets no move until
    // readBodyUpdate refills the count.
    if (mPredictionTicks-- <= 0)
        return nullptr;
    return &mDelta.move;
}

// Returns false when the shape or its datablock vanished during a sub-step; the pose and the
// interpolation are then left unfinished. The hold keeps the object's memory valid while scripts
// run inside updatePos.
bool RigidBodyShape::simulateTick() {
    Hold hold(this);
    // Holds the starting position for now; subtracting the final position below turns it into the
    // vector from end to start that interpolateTick expects.
    mDelta.posVec = mRigid.position;
    mDelta.rot[0] = mRigid.orientation;

    // Collision candidates are gathered once for the tick, and updateCollision tests against that
    // set in each sub-step without gathering again.
    updateWorkingCollisionSet(getCollisionMask());

    // A tick that would take the body past the finite floats is refused: it keeps the state it had.
    const Rigid before = mRigid;
    // TickSec is split evenly, so 4 steps take a quarter each. Without a datablock the count is 0
    // and the body keeps its state.
    const S32 steps = getBodyData() ? getBodyData()->integration : 0;
    for (S32 i = 0; i < steps; i++) {
        updatePos(TickSec / F32(steps));
        if (isDeleted() || !getBodyData())
            return false;
    }
    if (!isFinite(mRigid.position) || !isFinite(mRigid.orientation) || !isFinite(mRigid.linearMomentum) ||
        !isFinite(mRigid.angularMomentum) || !isFinite(mRigid.linearVelocity) || !isFinite(mRigid.angularVelocity))
        mRigid = before;

    mDelta.pos = mRigid.position;
    mDelta.posVec -= mRigid.position;
    mDelta.rot[1] = mRigid.orientation;
    setPosition(mRigid.position, mRigid.orientation);
    setMaskBits(PositionMask);
    updateContainer();
    return true;
}

// Gathers candidates in the hull's world box widened by margin on all sides. The shape's own
// collision is off meanwhile so that it does not find itself.
void RigidBodyShape::refreshWorkingSet(U32 mask, F32 margin) {
    Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    box.min -= Point3F(margin, margin, margin);
    box.max += Point3F(margin, margin, margin);
    disableCollision();
    mConvex.updateWorkingList(box, mask);
    enableCollision();
}

bool RigidBodyShape::updateCollision(F32 dt) {
    MatrixF mat;
    mRigid.getTransform(&mat);
    // The hull borrows the address of a local matrix for the query, so it must be cleared again
    // before this method returns.
    mConvex.transform = &mat;
    // Emptied first, so that a sub-step with nothing within tolerance leaves a count of 0, which
    // updatePos takes as having lost contact.
    mCollisionList.count = 0;
    const F32 tol = getBodyData()->collisionTol;
    CollisionState* state = mConvex.findClosestState(mat, getScale(), tol);
    if (state && state->dist <= tol)
        mConvex.getCollisionInfo(mat, getScale(), &mCollisionList, tol);
    mConvex.transform = nullptr;

    // Impacts go first because they change the velocities the resting contacts start from. Only
    // impacts decide the result, so lying on the ground does not count as a collision.
    const bool collided = resolveCollision(mRigid, mCollisionList);
    resolveContacts(mRigid, mCollisionList, dt);
    return collided;
}

// One sub-step: forces, contacts, the rest test, integration, then script events on the server or
// sounds on a client. Forces are cleared at the start because integrate does not clear them, and
// would otherwise add up from step to step.
void RigidBodyShape::updatePos(F32 dt) {
    RigidBodyShapeData* data = getBodyData();
    // A script may have deleted the datablock; the shape then stands still.
    if (!data)
        return;
    // Taken before forces and contacts, so the difference from vEnd covers both the impulses and
    // the integrated forces of this sub-step.
    const Point3F vStart = mRigid.linearVelocity;
    mRigid.clearForces();
    updateForces(dt);

    bool collided = false;
    if (!mRigid.atRest && !isFrozen()) {
        collided = updateCollision(dt);
        if (mCollisionList.count != 0) {
            const F32 fall = mGravity * dt;
            // The yardstick is the energy gained by falling freely for one sub-step. With gravity
            // -20, dt 0.01 and mass 100, fall is -0.2 and the energy 2, which sRestTol then
            // scales.
            if (mRigid.getKineticEnergy() < sRestTol * (0.5f * mRigid.mass * fall * fall)) {
                // The body sleeps once the count exceeds sRestCount. Losing all contacts resets
                // the count; a faster sub-step still in contact leaves it unchanged.
                if (++mRestCount > sRestCount)
                    mRigid.setAtRest();
            }
        } else
            mRestCount = 0;
    }

    // Tested again because the block above may just have put the body to rest, and integrating
    // would move it once more.
    if (!mRigid.atRest && !isFrozen())
        mRigid.integrate(dt);

    const Point3F vEnd = mRigid.linearVelocity;
    if (isServerObject()) {
        // Scripts called from here may delete the object: look before going on.
        Hold hold(this);
        checkTriggers();
        notifyCollision();
        // The datablock is fetched anew after each round of callbacks, since a script may have
        // deleted it and the old pointer would dangle.
        if (isDeleted() || !(data = getBodyData()))
            return;
        const Point3F dv = vEnd - vStart;
        // The speed change alone is not enough: without a resolved impact, strong thrust or
        // gravity does not raise onImpact.
        if (collided && dv.len() > data->minImpactSpeed) {
            onImpact(dv);
            if (isDeleted() || !(data = getBodyData()))
                return;
        }
        char coverage[32], type[16];
        if (!mInLiquid && mWaterCoverage != 0.0f) {
            dSprintf(coverage, sizeof(coverage), "%g", mWaterCoverage);
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            // Set before the callback, since the script may delete the shape. The flag also limits
            // each crossing to one call, however many sub-steps the shape stays in the liquid.
            mInLiquid = true;
            Con::executef(data, 4, "onEnterLiquid", getIdString(), coverage, type);
        } else if (mInLiquid && mWaterCoverage == 0.0f) {
            dSprintf(type, sizeof(type), "%d", mLiquidType);
            mInLiquid = false;
            Con::executef(data, 3, "onLeaveLiquid", getIdString(), type);
        }
        return;
    }

    const RigidFx::SoundSet sounds = {
        data->impactSound[RigidBodyShapeData::SoftImpact],
        data->impactSound[RigidBodyShapeData::HardImpact],
        data->softImpactSpeed,
        data->hardImpactSpeed,
        {data->waterSound[RigidBodyShapeData::ExitWater], data->waterSound[RigidBodyShapeData::ImpactSoft],
         data->waterSound[RigidBodyShapeData::ImpactMedium], data->waterSound[RigidBodyShapeData::ImpactHard]},
        data->exitSplashSoundVel,
        data->softSplashSoundVel,
        data->medSplashSoundVel,
        data->hardSplashSoundVel,
    };
    // The helper gets mInLiquid by pointer because the branch above that flips it has already
    // returned on the server and never runs on a client.
    RigidFx::playSubStepSounds(this, sounds, collided, (vEnd - vStart).len(), getVelocity().len(), mWaterCoverage,
                               &mInLiquid);
}

// The shape itself is handed over only on the server; a ghost resolves the same impacts with a
// null in its place.
bool RigidBodyShape::resolveCollision(Rigid& ns, CollisionList& cList) {
    const RigidBodyShapeData* data = getBodyData();
    return RigidContact::resolveImpacts(ns, cList, data->collisionTol, data->contactTol, MaxImpactPasses,
                                        isServerObject() ? this : nullptr);
}

bool RigidBodyShape::resolveContacts(Rigid& ns, CollisionList& cList, F32 dt) {
    const RigidBodyShapeData* data = getBodyData();
    RigidContact::resolveRestingContacts(ns, mRigid, cList, data->collisionTol, data->contactTol, dt);
    return true;
}

void RigidBodyShape::checkTriggers() {
    if (!getContainer())
        return;
    const Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    getContainer()->findObjects(box, sTriggerMask, findCallback, this);
}

void RigidBodyShape::findCallback(SceneObject* object, void* key) {
    RigidBodyShape* shape = static_cast<RigidBodyShape*>(key);
    // A trigger met earlier in the search may have deleted the shape (its caller holds it).
    if (shape->isDeleted())
        return;
    const U32 mask = object->getTypeMask();
    if (mask & TriggerObjectType) {
        if (Trigger* trigger = dynamic_cast<Trigger*>(object))
            trigger->potentialEnterObject(shape);
        return;
    }
    ShapeBase* other = dynamic_cast<ShapeBase*>(object);
    if (!other)
        return;
    // Corpses are tested before items, so an object with both type bits is queued once. The queued
    // velocity is relative, this shape's minus the other's.
    if (mask & CorpseObjectType) {
        shape->queueCollision(other, shape->getVelocity() - other->getVelocity());
        return;
    }
    if (mask & ItemObjectType) {
        // An item that names this shape as its collision object is skipped, so no collision is
        // queued between the two.
        if (Item* item = dynamic_cast<Item*>(object); item && item->getCollisionObject() == shape)
            return;
        shape->queueCollision(other, shape->getVelocity() - other->getVelocity());
    }
}

// ---- client frames ----

void RigidBodyShape::interpolateTick(F32 fraction) {
    Parent::interpolateTick(fraction);
    if (fraction == 0.0f)
        setRenderPosition(mDelta.pos, mDelta.rot[1]);
    else {
        QuatF rot;
        // Fraction runs back from the end of the tick. With pos 10, posVec -2 and fraction 0.25
        // the shape is drawn at 9.5, three quarters of the way from 8.
        rot.interpolate(mDelta.rot[1], mDelta.rot[0], fraction);
        setRenderPosition(mDelta.pos + mDelta.posVec * fraction, rot);
    }
    // Kept so that an update arriving between ticks can work out which pose is on screen at that
    // moment.
    mDelta.dt = fraction;
}

void RigidBodyShape::updateFroth(F32 dt) {
    const RigidBodyShapeData* data = getBodyData();
    RigidFx::updateFroth(this, mObjBox.len_z(), getVelocity(), data->splashVelEpsilon, data->splashFreqMod,
                         data->waterSound[RigidBodyShapeData::Wake], &mWakeHandle, mSplashEmitters,
                         RigidBodyShapeData::NumSplashEmitters, dt);
}

void RigidBodyShape::updateCameraLag(F32 dt) {
    const RigidBodyShapeData* data = getBodyData();
    // The offset is pushed against the motion and decays towards zero. At speed 20 with lag 0.1
    // and decay 2 it settles at -1, where the two terms cancel.
    mCameraLagOffset -= (mRigid.linearVelocity * data->cameraLag + mCameraLagOffset * data->cameraDecay) * dt;
}

// ---- ghost updates ----

bool RigidBodyShape::readBodyUpdate(BitStream* stream, const char* who) {
    // Read into a local first, so a bad state is dropped whole and the body keeps the one it had.
    BodyState in;
    in.read(stream, true);
    // The stream refuses a number that is not finite and keeps the field it was read into.
    if (!stream->isValid() || !in.finite()) {
        Con::errorf("%s::unpackUpdate: bad body state ignored", who);
        return false;
    }
    mPredictionTicks = MaxPredictionTicks;
    // The speed before the server's state replaces it; the warp length below averages it with the
    // new one.
    const F32 s0 = mRigid.linearVelocity.len();
    mDelta.warpRot[0] = mRigid.orientation;
    in.apply(mRigid);
    mRigid.updateVelocity();

    if (!isProperlyAdded()) {
        // A new ghost is placed where the server has it.
        mDelta.dt = 0.0f;
        mDelta.pos = mRigid.position;
        mDelta.posVec.set(0, 0, 0);
        mDelta.rot[0] = mDelta.rot[1] = mRigid.orientation;
        mDelta.warpTicks = mDelta.warpCount = 0;
        setPosition(mDelta.pos, mDelta.rot[1]);
        return true;
    }

    // Warp from what is shown now towards the server's state, over up to three ticks.
    const Point3F cp = mDelta.pos + mDelta.posVec * mDelta.dt;
    const Point3F offset = mRigid.position - cp;
    // The distance covered in one tick at the mean of the old and new speeds. Offset divided by
    // this is the number of ticks a catch-up at natural speed needs; zero travel is caught before
    // the division.
    const F32 travel = TickSec * 0.5f * (s0 + mRigid.linearVelocity.len());
    F32 ticks;
    if (travel == 0.0f || offset.len() / travel > 3.0f)
        ticks = 3.0f + mDelta.dt;
    else {
        const F32 t = offset.len() / travel;
        // The current tick's unfinished share is added to whole ticks. With dt 0.25 and t 1.5 this
        // gives 0.25 + 2 = 2.25, hence 2 warp ticks; with t 0.2 it is 0.25 and no warp tick
        // follows.
        ticks = t <= mDelta.dt ? mDelta.dt : mDelta.dt + std::ceil(t - mDelta.dt);
    }
    if (mDelta.dt != 0.0f) {
        // The rest of this tick takes its share of the offset: 0.25 of 2.25 is one ninth, leaving
        // four ninths for each of the 2 warp ticks. posVec is then solved so that the pose at the
        // current fraction is still cp, and nothing jumps on screen.
        mDelta.pos = cp + offset * (mDelta.dt / ticks);
        mDelta.posVec = (cp - mDelta.pos) / mDelta.dt;
        QuatF cr;
        cr.interpolate(mDelta.rot[1], mDelta.rot[0], mDelta.dt);
        mDelta.rot[1].interpolate(cr, mRigid.orientation, mDelta.dt / ticks);
        // Does for rotation what posVec does for position: the old end is extended backwards so
        // that blending at dt still gives the rotation now shown.
        mDelta.rot[0].extrapolate(mDelta.rot[1], cr, mDelta.dt);
    }
    mDelta.warpCount = 0;
    mDelta.warpTicks = S32(std::floor(ticks));
    if (mDelta.warpTicks != 0) {
        mDelta.warpOffset = (mRigid.position - mDelta.pos) / F32(mDelta.warpTicks);
        mDelta.warpRot[0] = mDelta.rot[1];
        mDelta.warpRot[1] = mRigid.orientation;
    }
    return true;
}

// ---- camera ----

void RigidBodyShape::getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) {
    const RigidBodyShapeData* data = getBodyData();
    *min = data ? data->cameraMinDist : 0.2f;
    *max = data ? data->cameraMaxDist : 0.0f;
    offset->set(0, 0, data ? data->cameraOffset : 0.0f);
    rot->identity();
}

void RigidBodyShape::getCameraTransform(F32* pos, MatrixF* mat) {
    if (isServerObject() && mShapeInstance)
        mShapeInstance->animateNodeSubtrees(true);

    // At zero the camera sits in the eye itself and takes its full orientation, roll included.
    if (*pos == 0.0f) {
        getRenderEyeTransform(mat);
        return;
    }

    const RigidBodyShapeData* data = getBodyData();
    F32 min = 0, max = 0;
    Point3F offset;
    MatrixF rot, eye;
    getCameraParameters(&min, &max, &offset, &rot);
    getRenderEyeTransform(&eye);

    if (data && data->cameraRoll)
        mat->mul(eye, rot);
    else {
        // The eye's heading and pitch without its roll.
        Point3F x, y, z;
        eye.getColumn(1, &y);
        // Crossing with world up keeps the side axis level: looking along (0, 1, 0) gives x (1, 0,
        // 0) and z (0, 0, 1).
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
    // The pull-back runs along the eye's negative y axis: pos 0.5 with distances 2 and 8 puts the
    // camera 3 units behind.
    eye.mulV(Point3F(0, -*pos * (max - min), 0), &ep);

    Point3F osp;
    MatrixF camNode;
    if (data && getNodeTransform(data->cameraNode, &camNode)) {
        Point3F local;
        camNode.getColumn(3, &local);
        getRenderTransform().mulP(local, &osp);
    } else
        eye.getColumn(3, &osp);

    // The shape and its mount are taken out of collision so the ray does not stop on them. Each
    // call is undone at the end, so an early return added in between would leave them without
    // collision.
    disableCollision();
    if (isMounted())
        getObjectMount()->disableCollision();
    Point3F sp = osp + ep + offset + mCameraLagOffset;
    RayInfo collision;
    if (getContainer() &&
        getContainer()->castRay(osp, sp, ~(U32(WaterObjectType) | U32(GameBaseObjectType)), &collision)) {
        // The hit is moved back by up to a tenth of the ray, to keep the camera off the surface: a
        // head-on hit at 0.6 becomes 0.5, a grazing one moves less. If nothing positive remains,
        // the camera falls back to the eye.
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

// ---- debug drawing ----

void RigidBodyShape::renderDebug() {
    RigidBodyShapeData* data = getBodyData();
    if (!data)
        return;
    zuvedDisable(GL_LIGHTING);
    // Without the depth test the markers show through the body's own surface; it is switched on
    // again at the end.
    zuvedDisable(GL_DEPTH_TEST);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedPushMatrix();
    // The centre of mass is in object space and needs the render transform; contacts and hull are
    // in world space, so the matrix is popped before they are drawn.
    dglMultMatrix(&getRenderTransform());
    zuvedColor4f(1, 1, 1, 1);
    wireCube(Point3F(0.1f, 0.1f, 0.1f), data->massCenter);
    zuvedPopMatrix();

    // These are the contacts of the last updateCollision. A body at rest or frozen skips that
    // call, so its old ones stay visible.
    for (S32 i = 0; i < mCollisionList.count; i++) {
        const Collision& c = mCollisionList.collision[i];
        zuvedColor4f(0, 0, 1, 1);
        wireCube(Point3F(0.05f, 0.05f, 0.05f), c.point);
        zuvedColor4f(1, 1, 1, 1);
        zuvedBegin(GL_LINES);
        zuvedVertex3f(c.point.x, c.point.y, c.point.z);
        const Point3F tip = c.point + c.normal * 0.05f;
        zuvedVertex3f(tip.x, tip.y, tip.z);
        zuvedEnd();
    }

    // The hull as it collides: its polygons clipped to its own world box.
    const Box3F box = getWorldBox();
    ClippedPolyList polys;
    // Each axis adds one plane through the box's max corner and one through its min corner, with
    // outward normals, six in all.
    for (S32 axis = 0; axis < 3; axis++) {
        Point3F n(0, 0, 0);
        n[axis] = 1.0f;
        polys.clipPlaneList.push_back(PlaneF(box.max, n));
        polys.clipPlaneList.push_back(PlaneF(box.min, -n));
    }
    mConvex.getPolyList(&polys);
    polys.render();
    zuvedEnable(GL_DEPTH_TEST);
}
