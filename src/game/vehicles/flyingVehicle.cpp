// The flying vehicle: hover lift, thrust, steering and levelling torques, the flight ceiling, jet
// animations, jet and contrail particles and sounds, and its network data.
#include "game/vehicles/flyingVehicle.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/fx/particleEmitter.h"
#include "game/mission/missionArea.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBaseImageData.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

// Flies a hovering craft by turning moves into forces on a rigid body, and shows the result with
// jets, trails and sounds. updateMove works out the thrust, its direction and the ceiling factor;
// updateForces combines them with the ground probe of getHeight into one force and one torque. On
// client frames advanceTime drives animations, particles and sounds from the same mJetting and
// mThrustDirection. The datablock supplies the constants, bounded in preload, and onNewDataBlock
// must run before the jets can animate, since it finds the sequences and starts the threads.
IMPLEMENT_NET_CLASS_RECORD(FlyingVehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(FlyingVehicle, 1, AbstractClassRep::NetTypeObject, 0);

// Water is part of the mask, so the probe in getHeight stops at its surface and the craft hovers
// over it as over ground.
const U32 FlyingVehicle::sCollisionMask = TerrainObjectType | InteriorObjectType | WaterObjectType |
                                          StaticShapeObjectType | PlayerObjectType | VehicleObjectType |
                                          VehicleBlockerObjectType | StaticTSObjectType;

// The order is fixed by index: sJetActivation picks entries 0 to 5 in pairs, and updateJet takes
// the contrails from entry 6 on. jetNode and mJetEmitter run parallel to this table, so an entry
// can't be moved on its own.
const char* FlyingVehicleData::sJetNode[MaxJetNodes] = {
    "JetNozzle0", "JetNozzle1", "JetNozzleX", "JetNozzleX", "JetNozzle2",
    "JetNozzle3", "contrail0",  "contrail1",  "contrail2",  "contrail3",
};

namespace {

// Each thrust direction: its first jet node and its emitter slot; two nodes each.
struct JetActivation {
    S32 node;
    S32 emitter;
};
// Indexed by thrust direction: {2, 1} at index 1 means nodes 2 and 3 with emitter slot 1.
const JetActivation sJetActivation[FlyingVehicle::NumThrustDirections] = {{0, 0}, {2, 1}, {4, 2}};
// Each activate sequence is followed by its maintain sequence; onNewDataBlock and updateJet depend
// on this pairing.
const char* const sJetSequence[4] = {"activateBack", "maintainBack", "activateBot", "maintainBot"};

} // namespace

// ---- datablock ----

FlyingVehicleData::FlyingVehicleData() {
    maxSteeringAngle = 3.1415927f;
}

void FlyingVehicleData::initPersistFields() {
    Parent::initPersistFields();
    addField("jetSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[JetSound], FlyingVehicleData));
    addField("engineSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[EngineSound], FlyingVehicleData));
    addField("maneuveringForce", TypeF32, FIELD_OFFSET(maneuveringForce, FlyingVehicleData));
    addField("horizontalSurfaceForce", TypeF32, FIELD_OFFSET(horizontalSurfaceForce, FlyingVehicleData));
    addField("verticalSurfaceForce", TypeF32, FIELD_OFFSET(verticalSurfaceForce, FlyingVehicleData));
    addField("autoInputDamping", TypeF32, FIELD_OFFSET(autoInputDamping, FlyingVehicleData));
    addField("steeringForce", TypeF32, FIELD_OFFSET(steeringForce, FlyingVehicleData));
    addField("steeringRollForce", TypeF32, FIELD_OFFSET(steeringRollForce, FlyingVehicleData));
    addField("rollForce", TypeF32, FIELD_OFFSET(rollForce, FlyingVehicleData));
    addField("autoAngularForce", TypeF32, FIELD_OFFSET(autoAngularForce, FlyingVehicleData));
    addField("rotationalDrag", TypeF32, FIELD_OFFSET(rotationalDrag, FlyingVehicleData));
    addField("autoLinearForce", TypeF32, FIELD_OFFSET(autoLinearForce, FlyingVehicleData));
    addField("maxAutoSpeed", TypeF32, FIELD_OFFSET(maxAutoSpeed, FlyingVehicleData));
    addField("hoverHeight", TypeF32, FIELD_OFFSET(hoverHeight, FlyingVehicleData));
    addField("createHoverHeight", TypeF32, FIELD_OFFSET(createHoverHeight, FlyingVehicleData));
    addField("forwardJetEmitter", TypeParticleEmitterDataPtr,
             FIELD_OFFSET(jetEmitter[ForwardJetEmitter], FlyingVehicleData));
    addField("backwardJetEmitter", TypeParticleEmitterDataPtr,
             FIELD_OFFSET(jetEmitter[BackwardJetEmitter], FlyingVehicleData));
    addField("downJetEmitter", TypeParticleEmitterDataPtr,
             FIELD_OFFSET(jetEmitter[DownwardJetEmitter], FlyingVehicleData));
    addField("trailEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(jetEmitter[TrailEmitter], FlyingVehicleData));
    addField("minTrailSpeed", TypeF32, FIELD_OFFSET(minTrailSpeed, FlyingVehicleData));
    addField("vertThrustMultiple", TypeF32, FIELD_OFFSET(vertThrustMultiple, FlyingVehicleData));
}

bool FlyingVehicleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server) {
        resolveIds(sound, soundId, MaxSounds);
        resolveIds(jetEmitter, jetEmitterId, MaxJetEmitters);
    }
    // A name the shape lacks gives -1, which updateEmitter skips, so a model needn't have every
    // nozzle.
    findNodes(sJetNode, jetNode, MaxJetNodes);
    clampFields();
    // The speed at which full forward thrust and the linear minDrag cancel: 6000 / 60 gives 100.
    // It follows clampFields so as to use the bounded force, and it isn't sent, since each side
    // derives it here.
    maxSpeed = maneuveringForce / minDrag;
    return true;
}

// The bounds follow from how updateForces uses each value. Some are multiples of mass, so mass
// must hold its final value before this runs.
void FlyingVehicleData::clampFields() {
    using namespace PhysicsLimits;
    // Torque -angularMomentum * rotationalDrag: a decay rate of the spin (physicsLimits.h).
    clampField(this, "rotationalDrag", rotationalDrag, 0, MaxRate);
    // Thrust and the steering, roll and levelling torques are forces the step adds as they are.
    clampField(this, "maneuveringForce", maneuveringForce, 0, MaxForce);
    clampField(this, "steeringForce", steeringForce, 0, MaxForce);
    clampField(this, "steeringRollForce", steeringRollForce, 0, MaxForce);
    clampField(this, "rollForce", rollForce, 0, MaxForce);
    clampField(this, "autoAngularForce", autoAngularForce, 0, MaxForce);
    // The surfaces brake by -v * speed * force: up to MaxSpeed that is a decay rate of at most
    // MaxRate when force <= mass * MaxRate / MaxSpeed (the step stops a faster body).
    clampField(this, "horizontalSurfaceForce", horizontalSurfaceForce, 0, mass * MaxRate / MaxSpeed);
    clampField(this, "verticalSurfaceForce", verticalSurfaceForce, 0, mass * MaxRate / MaxSpeed);
    // Auto-braking is -v * autoLinearForce at most: a decay rate over the mass.
    clampField(this, "autoLinearForce", autoLinearForce, 0, mass * MaxRate);
    // The steering is multiplied by this every slow tick: past 1 it grows without end.
    clampField(this, "autoInputDamping", autoInputDamping, 0, 1);
    // 0 is a valid maxAutoSpeed: updateForces then skips the branch that divides by it.
    clampField(this, "maxAutoSpeed", maxAutoSpeed, 0, MaxSpeed);
    clampField(this, "minTrailSpeed", minTrailSpeed, 0, MaxSpeed);
    // The ground probe casts 10 + hoverHeight down; below it the jet lifts by height / 10.
    clampField(this, "hoverHeight", hoverHeight, 0, MaxLength);
    clampField(this, "createHoverHeight", createHoverHeight, 0, MaxLength);
    clampField(this, "vertThrustMultiple", vertThrustMultiple, 0, MaxFactor);
}

// The float list must match the pointer list in unpackData entry for entry. The values carry no
// names, so swapping two on one side would exchange them unnoticed.
void FlyingVehicleData::packData(BitStream* stream) {
    Parent::packData(stream);
    writeRefs(stream, sound, soundId, MaxSounds);
    writeRefs(stream, jetEmitter, jetEmitterId, MaxJetEmitters);
    for (F32 v : {maneuveringForce, horizontalSurfaceForce, verticalSurfaceForce, autoInputDamping, steeringForce,
                  steeringRollForce, rollForce, autoAngularForce, rotationalDrag, autoLinearForce, maxAutoSpeed,
                  hoverHeight, createHoverHeight, minTrailSpeed, vertThrustMultiple})
        stream->write(v);
}

void FlyingVehicleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    readRefs(stream, sound, soundId, MaxSounds);
    readRefs(stream, jetEmitter, jetEmitterId, MaxJetEmitters);
    for (F32* v : {&maneuveringForce, &horizontalSurfaceForce, &verticalSurfaceForce, &autoInputDamping, &steeringForce,
                   &steeringRollForce, &rollForce, &autoAngularForce, &rotationalDrag, &autoLinearForce, &maxAutoSpeed,
                   &hoverHeight, &createHoverHeight, &minTrailSpeed, &vertThrustMultiple})
        stream->read(v);
}

// ---- shared jet effects ----

void updateJetAnimation(TSShapeInstance* si, bool on, S32 maintainSeq, TSThread*& activate, TSThread*& maintain,
                        bool& maintainOn, F32 dt) {
    // activate is null when the shape lacks that sequence. The jet then has no animation, not even
    // the maintain loop.
    if (!si || !activate)
        return;
    // Skipped while the jet stays on in its maintain phase. Otherwise the activate thread plays
    // forwards when on and backwards when off, so a jet released halfway folds back from where it
    // was.
    if (!(maintainOn && on)) {
        if (maintainOn) {
            // The activate thread was rewound to 0 for the maintain phase, so it goes back to its
            // end first; otherwise the reverse play would have nothing to run through.
            si->setPos(activate, 1.0f);
            si->destroyThread(maintain);
            maintain = nullptr;
            maintainOn = false;
        }
        si->setTimeScale(activate, on ? 1.0f : -1.0f);
        si->advanceTime(dt, activate);
    }
    // Once the activate sequence has reached its end, the maintain loop takes over and the
    // activate thread rests at 0. Without a maintain sequence the activate thread simply stays in
    // use.
    if (maintainSeq != -1 && !maintainOn && si->getPos(activate) >= 1.0f) {
        si->setPos(activate, 0.0f);
        si->setTimeScale(activate, 0.0f);
        maintain = si->addThread();
        si->setSequence(maintain, maintainSeq, 0.0f);
        si->setTimeScale(maintain, 1.0f);
        maintainOn = true;
    }
    if (maintainOn && maintain)
        si->advanceTime(dt, maintain);
}

// The time scale of 0 holds the thread at its start until updateJetAnimation sets a direction.
TSThread* startJetThread(TSShapeInstance* si, S32 seq) {
    if (!si || seq == -1)
        return nullptr;
    TSThread* thread = si->addThread();
    si->setSequence(thread, seq, 0.0f);
    si->setTimeScale(thread, 0.0f);
    return thread;
}

// Visits every direction on each call, not just the current one: the other pairs get active =
// false, which is what shuts off the old jets when the direction changes.
void FlyingVehicle::updateJetEmitters(ShapeBase* shape, bool jetting, ThrustDirection direction, F32 dt,
                                      const SimObjectPtr<ParticleEmitterData>* slots, const S32* jetNodes,
                                      SimObjectPtr<ParticleEmitter>* emitters) {
    for (S32 j = 0; j < NumThrustDirections; j++) {
        const JetActivation& a = sJetActivation[j];
        updateEmitter(shape, jetting && direction == j, dt, slots[a.emitter], &jetNodes[a.node], &emitters[a.node], 2);
    }
}

void FlyingVehicle::updateEmitter(ShapeBase* shape, bool active, F32 time, ParticleEmitterData* data, const S32* nodes,
                                  SimObjectPtr<ParticleEmitter>* emitters, U32 count) {
    if (!data)
        return;
    for (U32 j = 0; j < count; j++) {
        SimObjectPtr<ParticleEmitter>& e = emitters[j];
        if (!active) {
            if (e) {
                // The emitter deletes itself once its particles are gone. The pointer is dropped
                // at once, so existing particles can fade out and a later activation makes a new
                // emitter.
                e->deleteWhenEmpty();
                e = nullptr;
            }
            continue;
        }
        TSShapeInstance* si = shape->getShapeInstance();
        if (nodes[j] < 0 || !si || U32(nodes[j]) >= si->nodeTransforms.size())
            continue;
        const MatrixF& node = si->nodeTransforms[U32(nodes[j])];
        if (!e) {
            ParticleEmitter* made = ShapeImageServices::get()->createEmitter(data);
            if (!made || !made->registerObject()) {
                // An emitter that failed to register has no other owner, so it is freed here;
                // deleting null does nothing when none was made. The next active call tries again.
                delete made;
                continue;
            }
            e = made;
        }
        MatrixF world;
        // Node transforms are relative to the shape, so the render transform brings them into
        // world space. Column 3 is then the position and column 1 the node's y axis, used as the
        // emission axis.
        world.mul(shape->getRenderTransform(), node);
        Point3F pos, axis;
        world.getColumn(3, &pos);
        world.getColumn(1, &axis);
        e->emitParticles(pos, true, axis, shape->getVelocity(), U32(time * 1000.0f));
    }
}

// ---- object ----

FlyingVehicle::FlyingVehicle() = default;

FlyingVehicle::~FlyingVehicle() {
    stopSounds();
}

void FlyingVehicle::stopSounds() {
    stopSound(mJetSound);
    stopSound(mEngineSound);
}

// Rebuilds what depends on the block or its shape. The old sounds stop first, because starting the
// new engine sound overwrites its handle, and the old one could then no longer be stopped.
bool FlyingVehicle::onNewDataBlock(GameBaseData* dptr) {
    if (!acceptDataBlockAs(dptr, mDataBlock))
        return false;
    stopSounds();
    if (isGhost() && mDataBlock->sound[FlyingVehicleData::EngineSound])
        mEngineSound = alxPlay(mDataBlock->sound[FlyingVehicleData::EngineSound], &getTransform());
    TSShape* shape = mShapeInstance ? mShapeInstance->getShape() : nullptr;
    // Entries 0 and 2 get a resting thread now; the maintain entries 1 and 3 stay null until
    // updateJetAnimation adds a thread. The two flags below are cleared to match.
    for (S32 i = 0; i < 4; i++) {
        mJetSeq[i] = shape ? shape->findSequence(sJetSequence[i]) : -1;
        mJetThread[i] = i == 0 || i == 2 ? startJetThread(mShapeInstance, mJetSeq[i]) : nullptr;
    }
    mBackMaintainOn = mBottomMaintainOn = false;
    scriptOnNewDataBlock();
    return true;
}

// Emitters are registered objects of their own and could outlast the vehicle, so they are released
// before the parent's clean-up.
void FlyingVehicle::onRemove() {
    stopSounds();
    releaseEmitters(mJetEmitter, FlyingVehicleData::MaxJetNodes);
    Parent::onRemove();
}

void FlyingVehicle::useCreateHeight(bool on) {
    mCreateHeightOn = on;
    // The shape's first-update bit (value 2): the flag then reaches every client, the controlling
    // one included.
    setMaskBits(FirstUpdateMask);
}

void FlyingVehicle::updateMove(const Move* move) {
    Parent::updateMove(move);
    // At low speed the steering drifts back to centre: with a damping of 0.9, a steering of 1
    // falls to 0.9 and then, without new input, to 0.81.
    if (mRigid.linearVelocity.len() < mDataBlock->maxAutoSpeed)
        mSteering *= mDataBlock->autoInputDamping;

    mCeilingFactor = 1.0f;
    if (auto* area = dynamic_cast<MissionArea*>(Sim::findObject("MissionArea"))) {
        const F32 ceiling = area->getFlightCeiling();
        const F32 range = area->getFlightCeilingRange();
        const F32 z = mRigid.position.z;
        if (z > ceiling) {
            // A range of 0 makes a hard ceiling: thrust is gone as soon as the craft is above it.
            if (range == 0.0f)
                mCeilingFactor = 0.0f;
            else {
                mCeilingFactor = 1.0f - (z - ceiling) / (ceiling + range);
                if (mCeilingFactor < 0.0f)
                    mCeilingFactor = 0.0f;
            }
        }
    }
    mThrust.set(move->x, move->y);
    mThrustDirection = thrustDirectionOf(move->y);
    // Any loss to the ceiling switches the jets off altogether. This follows Parent::updateMove so
    // that it has the last word on mJetting.
    if (mCeilingFactor != 1.0f)
        mJetting = false;
}

// Returns 0 at the hover height, 1 when the probe hits nothing and a negative value below the
// hover height. With a hover height of 2 the probe is 12 long: a hit after 7 units gives (7 - 2) /
// 10 = 0.5, and one after 1 unit gives -0.1.
F32 FlyingVehicle::getHeight() {
    const F32 h0 = mCreateHeightOn ? mDataBlock->createHoverHeight : mDataBlock->hoverHeight;
    const F32 r = 10.0f + h0;
    const Point3F start = getTransform().getPosition();
    const Point3F end = start - Point3F(0, 0, r);
    // Keeps the ray from hitting the craft it starts in. Every path must reach enableCollision, so
    // no return may be added in between.
    disableCollision();
    RayInfo info;
    F32 t = 1.0f;
    if (getContainer() && getContainer()->castRay(start, end, sCollisionMask, &info))
        t = info.t;
    enableCollision();
    return (r * t - h0) / 10.0f;
}

// Works from the current rigid state and at the end sets, rather than adds to, the body's force
// and torque, so an outside force has to come in through mAppliedForce. X, Y and Z are the craft's
// own axes in world space, with Y forward.
void FlyingVehicle::updateForces(F32 dt) {
    mRigid.atRest = false;
    MatrixF m;
    mRigid.getTransform(&m);
    Point3F X, Y, Z;
    m.getColumn(0, &X);
    m.getColumn(1, &Y);
    m.getColumn(2, &Z);
    const Point3F& v = mRigid.linearVelocity;
    const F32 s = v.len();
    const F32 mass = mRigid.mass;
    const F32 k = mGravityMod;
    const F32 c = mCeilingFactor;
    const Point3F up(0, 0, 1);
    const FlyingVehicleData* d = mDataBlock;

    Point3F F(0, 0, sFlyingVehicleGravity * mass * k);
    Point3F T(0, 0, 0);
    F -= v * d->minDrag;
    T -= mRigid.angularMomentum * d->rotationalDrag;
    // Self-levelling and braking, full at standstill and gone at maxAutoSpeed: at a speed of 5
    // with a maxAutoSpeed of 20, a is 0.75. With the nose up mDot(Y, up) is positive, and the
    // torque about -X brings it down.
    if (s < d->maxAutoSpeed) {
        const F32 a = 1.0f - s / d->maxAutoSpeed;
        T -= X * (d->autoAngularForce * a * mDot(Y, up));
        const F32 b = d->autoLinearForce * a;
        F -= Y * (b * mDot(Y, v));
        F -= X * (b * mDot(X, v));
    }
    // Lift: the weight at the hover height, 90 % of it with nothing under the probe.
    F32 lift = -sFlyingVehicleGravity * mass * k;
    const F32 h = getHeight();
    if (h > 0.0f)
        lift -= 0.1f * lift * h;
    else
        lift += d->jetForce * -h;
    F += Z * lift;
    // The surfaces' braking, as a decay rate, held to one step so that it stops rather than turns
    // round a body faster than the datablock's bound allows for.
    const F32 stop = dt > 0.0f ? mass / dt : 0.0f;
    // With a mass of 100 and a dt of 0.03125, stop is 3200, and one step at that rate removes
    // exactly the whole speed along the axis: 3200 * v * 0.03125 / 100 = v.
    F -= X * (std::min(s * d->horizontalSurfaceForce, stop) * mDot(X, v));
    F -= Z * (std::min(s * d->verticalSurfaceForce, stop) * mDot(Z, v));
    // Jets and thrust fade with the ceiling factor but the lift above does not, so the craft still
    // hovers when its thrust is cut.
    if (mJetting) {
        if (mThrustDirection == ThrustForward)
            F += Y * (d->jetForce * c);
        else if (mThrustDirection == ThrustBackward)
            F -= Y * (d->jetForce * c);
        else
            F += Z * (d->jetForce * d->vertThrustMultiple * c);
    }
    F += Y * (mThrust.y * d->maneuveringForce * c);
    F += X * (mThrust.x * d->maneuveringForce * c);

    const F32 M = d->maxSteeringAngle;
    // Squared with the sign kept, which softens small inputs: half of M gives 0.25, minus half
    // gives -0.25. An M of 0 gives no steering instead of a division by zero.
    const F32 sx = M != 0.0f ? (mSteering.x / M) * std::fabs(mSteering.x / M) : 0.0f;
    const F32 sy = M != 0.0f ? (mSteering.y / M) * std::fabs(mSteering.y / M) : 0.0f;
    T -= X * (sy * d->steeringForce);
    T -= Z * (sx * d->steeringForce);
    T += Y * (sx * d->steeringRollForce);
    // The first part levels the craft sideways. The second raises the side it is sliding towards,
    // which tilts the lift against the slide.
    const F32 roll = d->autoAngularForce * mDot(X, up) - d->rollForce * mDot(X, v);
    T += Y * roll;

    F += mAppliedForce;
    // Works against the gravity term at the top: an mBuoyancy of 1 cancels it.
    F -= up * (mBuoyancy * sFlyingVehicleGravity * mass * k);
    F -= v * mDrag;
    mRigid.force = F;
    mRigid.torque = T;
}

// ---- client frames ----

void FlyingVehicle::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    // Tested after the parent's call, so that an object deleted during it is not touched further.
    if (isDeleted() || !mDataBlock)
        return;
    if (mEngineSound) {
        alxSourceMatrixF(mEngineSound, &getTransform());
        alxSourcef(mEngineSound, AL_GAIN_LINEAR, 1.0f);
    }
    updateJet(dt);
}

void FlyingVehicle::updateJet(F32 dt) {
    updateJetAnimation(mShapeInstance, mThrustDirection == ThrustForward, mJetSeq[1], mJetThread[0], mJetThread[1],
                       mBackMaintainOn, dt);
    updateJetAnimation(mShapeInstance, mThrustDirection == ThrustDown && mJetting, mJetSeq[3], mJetThread[2],
                       mJetThread[3], mBottomMaintainOn, dt);

    updateJetEmitters(this, mJetting, mThrustDirection, dt, mDataBlock->jetEmitter, mDataBlock->jetNode, mJetEmitter);

    Point3F fwd;
    getTransform().getColumn(1, &fwd);
    const F32 f = std::fabs(mDot(fwd, getVelocity()));
    F32 trail = 0.0f;
    // trail is the emission time, so shortening it thins the trail, and 0 shuts the emitters off.
    // With a minTrailSpeed of 20, a maxSpeed of 100 and f at 60 it is 0.4 of dt.
    if (f > mDataBlock->minTrailSpeed) {
        trail = dt;
        if (f < mDataBlock->maxSpeed)
            trail *= (f - mDataBlock->minTrailSpeed) / mDataBlock->maxSpeed;
    }
    updateEmitter(this, trail != 0.0f, trail, mDataBlock->jetEmitter[FlyingVehicleData::TrailEmitter],
                  &mDataBlock->jetNode[6], &mJetEmitter[6], 4);
    updateLoopSound(mDataBlock->sound[FlyingVehicleData::JetSound], mJetting, mJetSound);
}

// ---- network ----

U32 FlyingVehicle::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    if (stream->writeFlag(controller && !(mask & FirstUpdateMask)))
        return retMask;
    stream->writeFlag(mCreateHeightOn);
    stream->writeInt(S32(mThrustDirection), 3);
    return retMask;
}

void FlyingVehicle::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        return;
    mCreateHeightOn = stream->readFlag();
    mThrustDirection = readThrustDirection(stream);
}

// Three bits hold 0 to 7, more than there are directions, so a value out of range becomes
// ThrustDown instead of an invalid enum.
FlyingVehicle::ThrustDirection FlyingVehicle::readThrustDirection(BitStream* stream) {
    const S32 dir = stream->readInt(3);
    return dir < NumThrustDirections ? ThrustDirection(dir) : ThrustDown;
}

// Once the parent has read the new rigid state, the object's transform and mDelta are moved to it,
// so that they don't keep a pose from before the packet.
void FlyingVehicle::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    setPosition(mRigid.position, mRigid.orientation);
    mDelta.pos = mRigid.position;
    mDelta.rot[1] = mRigid.orientation;
}

// Repeated calls do nothing. done is set before the work, so a nested call returns at once too.
void FlyingVehicle::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    Vehicle::registerClasses();
    AbstractClassRep::registerClassRep(&FlyingVehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&FlyingVehicle::dynClassRep);
}

// argv[0] is the method name and argv[1] the object, so the one script argument is argv[2] and the
// count is exactly 3.
ConsoleMethod(FlyingVehicle, useCreateHeight, void, 3, 3, "(bool enabled)") {
    object->useCreateHeight(dAtob(argv[2]));
}
