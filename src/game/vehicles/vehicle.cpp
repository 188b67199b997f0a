// The vehicle base: its moves with steering, throttle and jet, its passengers kept out of its
// collisions, and its ghost updates and control state with steering and energy; the body's tick,
// contacts and camera are the shared rigid-body shape's.
#include "game/vehicles/vehicle.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "sim/consoleTypes.h"

#include <cmath>

// Gives vehicles their common behaviour: moves become steering, throttle and jet state, and
// simulateTick then steps the body. The base adds no forces and has an empty collision mask, so a
// subclass must override both to drive and collide. Steps of the tick that can run script are
// followed by a check that the vehicle and its datablock still exist. Steering, jetting, energy
// and the body reach ghosts through packUpdate, while the controlling client gets steering and
// body from writePacketData; each reader must follow its writer's order.
IMPLEMENT_NET_CLASS_RECORD(Vehicle, 1, AbstractClassRep::NetTypeObject, 0);

// ---- lifecycle ----

Vehicle::Vehicle() : RigidBodyShape(sVehicleGravity) {
    addEmitterSlot(&mDustEmitter);
    for (ParticleEmitter*& e : mDamageEmitters)
        addEmitterSlot(&e);
    for (ParticleEmitter*& e : mSplashEmitters)
        addEmitterSlot(&e);
}

Vehicle::~Vehicle() = default;

void Vehicle::initPersistFields() {
    Parent::initPersistFields();
    addField("disableMove", TypeBool, FIELD_OFFSET(mDisableMove, Vehicle));
}

bool Vehicle::acceptDataBlock(GameBaseData* dptr) {
    // Set before the parent's step, so getBodyData() already answers with the new datablock; one
    // of another type casts to null and is refused.
    mDataBlock = dynamic_cast<VehicleData*>(dptr);
    return mDataBlock && Parent::onNewDataBlock(dptr);
}

bool Vehicle::onNewDataBlock(GameBaseData* dptr) {
    if (!acceptDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

void Vehicle::makeEmitters() {
    mDustEmitter = makeEmitter(mDataBlock->dustEmitter, "dust");
    for (U32 i = 0; i < VehicleData::VC_NUM_DAMAGE_EMITTERS; i++)
        mDamageEmitters[i] = makeEmitter(mDataBlock->damageEmitterList[i], "damage");
    for (U32 i = 0; i < VehicleData::VC_NUM_SPLASH_EMITTERS; i++)
        mSplashEmitters[i] = makeEmitter(mDataBlock->splashEmitterList[i], "splash");
}

// ---- small operations ----

void Vehicle::setMountedCollision(bool enable) {
    // Goes through the mounted objects by index and passes over an index that yields null.
    for (S32 i = 0; i < getMountedObjectCount(); i++)
        if (ShapeBase* passenger = getMountedObject(i)) {
            if (enable)
                passenger->enableCollision();
            else
                passenger->disableCollision();
        }
}

void Vehicle::disableCollision() {
    Parent::disableCollision();
    // Riders are switched together with the vehicle, so a query made while its collision is off
    // does not hit them instead.
    setMountedCollision(false);
}

void Vehicle::enableCollision() {
    Parent::enableCollision();
    setMountedCollision(true);
}

void Vehicle::mountObject(ShapeBase* obj, U32 node) {
    Parent::mountObject(obj, node);
    // The passenger's hulls leave the vehicle's working list: its probes never hit its riders.
    CollisionWorkingList& wl = mConvex.getWorkingList();
    // The list is circular with `wl` itself as its head, so the walk ends when it comes back to
    // `wl`; an empty list ends at once.
    CollisionWorkingList* itr = wl.wLink.next;
    while (itr != &wl) {
        // The next link is read before free() takes the entry out of the list; reading it
        // afterwards would follow a link that is no longer valid.
        CollisionWorkingList* next = itr->wLink.next;
        if (obj && itr->convex->getObject() == obj)
            itr->free();
        itr = next;
    }
}

// ---- the tick ----

void Vehicle::updateMove(const Move* move) {
    mDelta.move = *move;
    // Damage stops only the image triggers; steering, throttle and jet below are handled in any
    // damage state.
    if (getDamageState() == Enabled) {
        setImageTriggerState(0, move->trigger[0]);
        setImageTriggerState(1, move->trigger[1]);
    }
    // While moves are disabled the throttle is not zeroed but keeps its last value, and steering
    // still follows the move.
    if (!mDisableMove)
        mThrottle = move->y;

    const F32 max = mDataBlock->maxSteeringAngle;
    // The test is on the address, not the contents: only NullMove itself centres the steering.
    // Another move with zero yaw and pitch leaves it where it is.
    if (move != &NullMove) {
        auto clampTo = [max](F32 v) { return v > max ? max : (v < -max ? -max : v); };
        // Yaw and pitch are changes added to the steering held so far: with a maximum of 0.785,
        // 0.7 + 0.2 is held at 0.785.
        mSteering.x = clampTo(mSteering.x + move->yaw);
        mSteering.y = clampTo(mSteering.y + move->pitch);
    } else
        mSteering.set(0, 0);

    if (move->trigger[3]) {
        // Starting needs minJetEnergy, but going on needs only enough for the drain. With the
        // defaults 1.0 and 0.8, energy 1.0 starts the jet and leaves 0.2; the next call would go
        // below zero, so energy becomes 0 and the jet stops until 1.0 is reached again.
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
    // Taken before anything that may run script, so isDeleted() can still be asked after each of
    // those steps.
    Hold hold(this);
    Parent::processTick(move);
    if (isDeleted() || !mDataBlock)
        return;

    // `move` may point at this local until the end of the tick, so it has to stay in the
    // function's scope. Only the server asks for an AI move, and one that is given replaces the
    // caller's.
    Move aiMove = NullMove;
    if (isServerObject() && getAIMove(&aiMove))
        move = &aiMove;
    // A script called from the AI's move step may have deleted the vehicle or its datablock.
    if (isDeleted() || !mDataBlock)
        return;

    move = tickMove(move);
    if (!move)
        return;
    updateMove(move);
    // Checked again because updateMove sets image trigger states and may be overridden by a
    // subclass.
    if (isDeleted() || !mDataBlock)
        return;
    simulateTick();
}

void Vehicle::updateWorkingCollisionSet(U32 mask) {
    // The margin is 1.1 times the distance covered in one tick at the current speed plus 50, and
    // 0.1 more; the added 50 leaves room for a vehicle at rest to speed up.
    refreshWorkingSet(mask, (mRigid.linearVelocity.len() + 50.0f) * TickSec * 1.1f + 0.1f);
}

// ---- client frames ----

void Vehicle::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (isDeleted() || !mDataBlock)
        return;
    updateLiftoffDust(dt);
    updateDamageSmoke(dt);
    updateFroth(dt);
    updateCameraLag(dt);
}

// ---- network ----

U32 Vehicle::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Written ahead of the controller flag, so the controlling client receives it as well.
    stream->writeFlag(mJetting);
    // The controlling client has steering and body from writePacketData and stops at this flag,
    // except in the initial update.
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    if (stream->writeFlag(controller && !(mask & InitialUpdateMask)))
        return retMask;

    // Without a datablock both ends fall back to the same 0.785; a different value in unpackUpdate
    // would scale the steering wrongly.
    const F32 max = mDataBlock ? mDataBlock->maxSteeringAngle : 0.785f;
    // A maximum of 0 would divide by zero. With a span of 1 a centred steering is sent as 0 and is
    // read back as 0.
    const F32 span = max != 0.0f ? 2.0f * max : 1.0f;
    // Maps -max..max to 0..1: with a maximum of 0.785, steering 0.3925 is sent as 0.75 and read
    // back as 2 * 0.75 * 0.785 - 0.785 = 0.3925. Nine bits give steps of about 0.003.
    stream->writeFloat((mSteering.x + max) / span, 9);
    stream->writeFloat((mSteering.y + max) / span, 9);
    mDelta.move.pack(stream);

    if (stream->writeFlag(mask & PositionMask))
        writeBody(stream, true);

    // Energy goes only to a client with a mounted object under its control, and only if that
    // client's control object is not this vehicle. The first match decides.
    bool sendEnergy = false;
    if (mask & EnergyMask)
        for (S32 i = 0; i < getMountedObjectCount(); i++) {
            ShapeBase* passenger = getMountedObject(i);
            GameConnection* client = passenger ? passenger->getControllingClient() : nullptr;
            if (client && static_cast<NetConnection*>(client) == conn) {
                sendEnergy = client->getControlObject() != this;
                break;
            }
        }
    if (stream->writeFlag(sendEnergy)) {
        // A missing datablock or a maxEnergy of 0 sends 0 instead of dividing by it. The clamp
        // keeps the fraction within what writeFloat can hold: 45 of 60 is sent as 0.75, 70 of 60
        // as 1.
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

    // The centre of mass depends on the body just read, so it is updated only when an update was
    // present and accepted.
    if (stream->readFlag() && readBodyUpdate(stream, "Vehicle"))
        mRigid.updateCenterOfMass();
    if (stream->readFlag()) {
        const F32 fraction = stream->readFloat(8);
        setEnergyLevel(fraction * (mDataBlock ? mDataBlock->maxEnergy : 0.0f));
    }
}

void Vehicle::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    // Steering is sent here as full floats, not in the 9 bits that ghosts get.
    stream->write(mSteering.x);
    stream->write(mSteering.y);
    writeBody(stream, false);
    // The vehicle keeps no resting-contact list: always "empty".
    stream->writeFlag(true);
    stream->writeFlag(mDisableMove);
    stream->setCompressionPoint(mRigid.position);
}

void Vehicle::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    Point2F steering;
    stream->read(&steering.x);
    stream->read(&steering.y);
    BodyState in;
    in.read(stream, false);
    // Read and dropped: the writer's contact flag has no use here, but skipping it would shift
    // mDisableMove and all that follows by one bit.
    stream->readFlag();
    mDisableMove = stream->readFlag();
    // The stream refuses a number that is not finite and keeps the (unset) field it was read into.
    if (stream->isValid() && in.finite() && std::isfinite(steering.x) && std::isfinite(steering.y)) {
        // Steering and body are taken together or not at all; mDisableMove has been set already in
        // either case.
        mSteering = steering;
        in.apply(mRigid);
    } else
        Con::errorf("Vehicle::readPacketData: bad body state ignored");
    // Inertia, velocity and centre of mass follow from the body's state, so they are brought up to
    // date after it may have changed.
    mRigid.updateInertialTensor();
    mRigid.updateVelocity();
    mRigid.updateCenterOfMass();
    stream->setCompressionPoint(mRigid.position);
}

void Vehicle::registerClasses() {
    // The static flag makes repeated calls harmless, so each class is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&VehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&Vehicle::dynClassRep);
}
