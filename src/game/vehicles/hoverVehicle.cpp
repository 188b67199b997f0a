// The hover vehicle: stabiliser springs, thrust, alignment and steering torques, idle braking,
// its sounds, back jet and dust trail, and its network data.
#include "game/vehicles/hoverVehicle.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/emitSpan.h"
#include "game/fx/particleEmitter.h"
#include "game/materialPuff.h"
#include "game/physicsLimits.h"
#include "game/player/player.h"
#include "game/shapes/shapeBaseImageData.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Simulates a vehicle carried by two spring probes, one at the front and one at the rear of its
// box, and derives its sounds, nozzle animation and particles from that simulation. The
// datablock's preload clamps the tuning values and derives the thrust top speed, which sets how
// long the probes grow. For the object, updateMove turns a move into thrust amounts, and
// updateForces turns those into the rigid body's force and torque, leaving behind the thrust level
// and the floating flag. On client frames advanceTime reads that leftover state to drive gain,
// loops, jets and dust. Only the thrust direction is added to the base class's object updates; the
// pack and unpack pairs must stay in the same order.
IMPLEMENT_NET_CLASS_RECORD(HoverVehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(HoverVehicle, 1, AbstractClassRep::NetTypeObject, 0);

const U32 HoverVehicle::sCollisionMask = TerrainObjectType | InteriorObjectType | StaticShapeObjectType |
                                         PlayerObjectType | VehicleObjectType | VehicleBlockerObjectType |
                                         StaticTSObjectType;
// Water counts as ground for the probes, so the springs can ride on its surface. Static shapes,
// players and other vehicles are absent, so they can be collided with but do not hold the vehicle
// up.
const U32 HoverVehicle::sStabilizerMask = TerrainObjectType | InteriorObjectType | WaterObjectType;

// The order matters: updateJetEmitters takes the nodes in pairs, 0 and 1 for forward, 2 and 3 for
// backward, 4 and 5 for down.
const char* HoverVehicleData::sJetNode[MaxJetNodes] = {"JetNozzle0", "JetNozzle1", "JetNozzleX",
                                                       "JetNozzleX", "JetNozzle2", "JetNozzle3"};

namespace {

// Limits a value to 0 to 1 with a warning: 1.5 becomes 1 and -0.2 becomes 0. The negated test also
// catches NaN, which fails both comparisons and ends up as 0.
void clampUnit(F32& v, const char* message) {
    if (!(v >= 0.0f && v <= 1.0f)) {
        Con::warnf("%s", message);
        v = v > 0.0f ? 1.0f : 0.0f;
    }
}

// A zero vector comes back unchanged instead of being divided by its length, so a degenerate axis
// in updateForces adds no torque.
Point3F unit(const Point3F& v) {
    const F32 len = v.len();
    return len > 0.0f ? v * (1.0f / len) : v;
}

} // namespace

// ---- datablock ----

void HoverVehicleData::initPersistFields() {
    Parent::initPersistFields();
    addField("dragForce", TypeF32, FIELD_OFFSET(dragForce, HoverVehicleData));
    addField("vertFactor", TypeF32, FIELD_OFFSET(vertFactor, HoverVehicleData));
    addField("floatingThrustFactor", TypeF32, FIELD_OFFSET(floatingThrustFactor, HoverVehicleData));
    addField("mainThrustForce", TypeF32, FIELD_OFFSET(mainThrustForce, HoverVehicleData));
    addField("reverseThrustForce", TypeF32, FIELD_OFFSET(reverseThrustForce, HoverVehicleData));
    addField("strafeThrustForce", TypeF32, FIELD_OFFSET(strafeThrustForce, HoverVehicleData));
    addField("turboFactor", TypeF32, FIELD_OFFSET(turboFactor, HoverVehicleData));
    addField("stabLenMin", TypeF32, FIELD_OFFSET(stabLenMin, HoverVehicleData));
    addField("stabLenMax", TypeF32, FIELD_OFFSET(stabLenMax, HoverVehicleData));
    addField("stabSpringConstant", TypeF32, FIELD_OFFSET(stabSpringConstant, HoverVehicleData));
    addField("stabDampingConstant", TypeF32, FIELD_OFFSET(stabDampingConstant, HoverVehicleData));
    addField("gyroDrag", TypeF32, FIELD_OFFSET(gyroDrag, HoverVehicleData));
    addField("normalForce", TypeF32, FIELD_OFFSET(normalForce, HoverVehicleData));
    addField("restorativeForce", TypeF32, FIELD_OFFSET(restorativeForce, HoverVehicleData));
    addField("steeringForce", TypeF32, FIELD_OFFSET(steeringForce, HoverVehicleData));
    addField("rollForce", TypeF32, FIELD_OFFSET(rollForce, HoverVehicleData));
    addField("pitchForce", TypeF32, FIELD_OFFSET(pitchForce, HoverVehicleData));
    // The sound fields are separate names for slots of one array, which lets preload and the
    // network code handle them as a group.
    addField("jetSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[JetSound], HoverVehicleData));
    addField("engineSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[EngineSound], HoverVehicleData));
    addField("floatSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[FloatSound], HoverVehicleData));
    addField("dustTrailEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(dustTrailEmitter, HoverVehicleData));
    addField("dustTrailOffset", TypePoint3F, FIELD_OFFSET(dustTrailOffset, HoverVehicleData));
    addField("triggerTrailHeight", TypeF32, FIELD_OFFSET(triggerTrailHeight, HoverVehicleData));
    addField("dustTrailFreqMod", TypeF32, FIELD_OFFSET(dustTrailFreqMod, HoverVehicleData));
    addField("floatingGravMag", TypeF32, FIELD_OFFSET(floatingGravMag, HoverVehicleData));
    addField("brakingForce", TypeF32, FIELD_OFFSET(brakingForce, HoverVehicleData));
    addField("brakingActivationSpeed", TypeF32, FIELD_OFFSET(brakingActivationSpeed, HoverVehicleData));
    addField("forwardJetEmitter", TypeParticleEmitterDataPtr,
             FIELD_OFFSET(jetEmitter[ForwardJetEmitter], HoverVehicleData));
}

namespace {

// The dust trail emits for speed / dustTrailFreqMod seconds each second: a modifier below 1 (or
// none) would have one frame step the emitter for minutes.
void clampDustTrailFreqMod(HoverVehicleData& data) {
    // Written as a negation so that NaN is replaced too.
    if (!(data.dustTrailFreqMod >= 1.0f)) {
        Con::warnf("HoverVehicleData(%s): dustTrailFreqMod must be at least 1",
                   data.getName() ? data.getName() : data.getIdString());
        data.dustTrailFreqMod = 1.0f;
    }
}

} // namespace

// Runs in a fixed order: the base class first, then the clamps, then the values derived from the
// clamped fields, then the lookup of ids and nodes. A missing dust emitter is only logged; of the
// steps here, only the base class can make the load fail.
bool HoverVehicleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // The floor keeps the division for maxThrustSpeed below finite, and the negated comparison
    // also replaces NaN.
    if (!(dragForce >= 0.01f)) {
        Con::warnf("HoverVehicleData::preload: dragForce must be at least 0.01");
        dragForce = 0.01f;
    }
    clampUnit(vertFactor, "HoverVehicleData::preload: vert factor must be [0, 1]");
    clampUnit(floatingThrustFactor, "HoverVehicleData::preload: floatingThrustFactor must be [0, 1]");
    clampDustTrailFreqMod(*this);
    // -velocity * dragForce on a body of `mass`: a decay rate of dragForce / mass (physicsLimits.h).
    PhysicsLimits::clampField(this, "dragForce", dragForce, 0.01f, mass * PhysicsLimits::MaxRate);
    clampForces();
    // Drag grows as speed times dragForce, so it balances the thrust at thrust / dragForce: forces
    // of 3000 and 1000 with a drag of 50 give 80. It is not among the values packData writes, so
    // each side works it out here after the same clamps.
    maxThrustSpeed = (mainThrustForce + strafeThrustForce) / dragForce;
    massCenter.set(0, 0, 0);
    // On a client unpackData delivered ids, which become object pointers here.
    if (!server) {
        resolveIds(sound, soundId, MaxSounds);
        resolveIds(jetEmitter, jetEmitterId, MaxJetEmitters);
    }
    // This lookup depends on the pointer and the id rather than on the server flag: it runs only
    // when there is an id but no object yet. If it fails the pointer stays null, and onAdd then
    // creates no dust emitter.
    if (!dustTrailEmitter && dustTrailId != 0) {
        dustTrailEmitter = dynamic_cast<ParticleEmitterData*>(Sim::findObject(dustTrailId));
        if (!dustTrailEmitter)
            Con::errorf("HoverVehicleData::preload Invalid packet, bad datablockId(dustTrailEmitter): 0x%x",
                        dustTrailId);
    }
    findNodes(sJetNode, jetNode, MaxJetNodes);
    return true;
}

// Several limits scale with mass, so this has to run after the base preload and before
// maxThrustSpeed is computed from the thrust forces.
void HoverVehicleData::clampForces() {
    using namespace PhysicsLimits;
    // Thrust (times turboFactor while jetting), idle braking and the torques are forces the step
    // adds as they are.
    for (auto [field, value] : {std::pair<const char*, F32*>{"mainThrustForce", &mainThrustForce},
                                {"reverseThrustForce", &reverseThrustForce},
                                {"strafeThrustForce", &strafeThrustForce},
                                {"normalForce", &normalForce},
                                {"restorativeForce", &restorativeForce},
                                {"steeringForce", &steeringForce},
                                {"rollForce", &rollForce},
                                {"pitchForce", &pitchForce},
                                {"brakingForce", &brakingForce}})
        clampField(this, field, *value, 0, MaxForce);
    clampField(this, "turboFactor", turboFactor, 0, MaxFactor);
    // The range includes negative values, which turn the gravity term round while neither probe
    // finds a surface.
    clampField(this, "floatingGravMag", floatingGravMag, -MaxFactor, MaxFactor);
    clampField(this, "brakingActivationSpeed", brakingActivationSpeed, 0, MaxSpeed);
    // The stabilisers cast twice their length down and compress by at most it: a spring of
    // stiffness stabSpringConstant on the body's mass, and a damper that is a decay rate over it.
    clampField(this, "stabLenMin", stabLenMin, 0, MaxLength);
    clampField(this, "stabLenMax", stabLenMax, 0, MaxLength);
    // A spring of stiffness k on mass m oscillates at sqrt(k / m), so this limit holds that rate
    // to MaxRate. With mass 100 and a rate limit of 10 the cap is 10000, and sqrt(10000 / 100) is
    // 10 again.
    clampField(this, "stabSpringConstant", stabSpringConstant, 0, mass * MaxRate * MaxRate);
    clampField(this, "stabDampingConstant", stabDampingConstant, 0, mass * MaxRate);
    // Torque -angularMomentum * gyroDrag: a decay rate of the spin.
    clampField(this, "gyroDrag", gyroDrag, 0, MaxRate);
    clampField(this, "triggerTrailHeight", triggerTrailHeight, 0, MaxLength);
}

// The values go out untagged, so unpackData must read the same fields in the same order and of the
// same type. The last three floats follow the references; a new field has to be put at the same
// place in both methods.
void HoverVehicleData::packData(BitStream* stream) {
    Parent::packData(stream);
    for (F32 v : {dragForce,           vertFactor,      floatingThrustFactor, mainThrustForce,   reverseThrustForce,
                  strafeThrustForce,   turboFactor,     stabLenMin,           stabLenMax,        stabSpringConstant,
                  stabDampingConstant, gyroDrag,        normalForce,          restorativeForce,  steeringForce,
                  rollForce,           pitchForce,      dustTrailOffset.x,    dustTrailOffset.y, dustTrailOffset.z,
                  triggerTrailHeight,  dustTrailFreqMod})
        stream->write(v);
    writeRefs(stream, sound, soundId, MaxSounds);
    writeRefs(stream, jetEmitter, jetEmitterId, MaxJetEmitters);
    writeRef(stream, dustTrailEmitter, dustTrailId);
    for (F32 v : {floatingGravMag, brakingForce, brakingActivationSpeed})
        stream->write(v);
}

void HoverVehicleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    for (F32* v :
         {&dragForce,           &vertFactor,      &floatingThrustFactor, &mainThrustForce,   &reverseThrustForce,
          &strafeThrustForce,   &turboFactor,     &stabLenMin,           &stabLenMax,        &stabSpringConstant,
          &stabDampingConstant, &gyroDrag,        &normalForce,          &restorativeForce,  &steeringForce,
          &rollForce,           &pitchForce,      &dustTrailOffset.x,    &dustTrailOffset.y, &dustTrailOffset.z,
          &triggerTrailHeight,  &dustTrailFreqMod})
        stream->read(v);
    readRefs(stream, sound, soundId, MaxSounds);
    readRefs(stream, jetEmitter, jetEmitterId, MaxJetEmitters);
    // A zero id leaves dustTrailId as it was.
    if (const U32 id = readRef(stream))
        dustTrailId = id;
    for (F32* v : {&floatingGravMag, &brakingForce, &brakingActivationSpeed})
        stream->read(v);
    // The received value is checked again because updateDustTrail divides by it.
    clampDustTrailFreqMod(*this);
}

// ---- object ----

HoverVehicle::HoverVehicle() = default;

// Repeats the stop done in onRemove, for an object destroyed without having gone through removal.
HoverVehicle::~HoverVehicle() {
    stopSounds();
}

void HoverVehicle::stopSounds() {
    stopSound(mJetSound);
    stopSound(mEngineSound);
    stopSound(mFloatSound);
}

bool HoverVehicle::onNewDataBlock(GameBaseData* dptr) {
    if (!acceptDataBlockAs(dptr, mDataBlock))
        return false;
    // Script is told only after the block has been accepted; a refused one returns above.
    scriptOnNewDataBlock();
    return true;
}

bool HoverVehicle::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Emitters and animation threads are for display only, so the server's object goes without
    // them.
    if (isGhost()) {
        if (mDataBlock->dustTrailEmitter) {
            ParticleEmitter* e = ShapeImageServices::get()->createEmitter(mDataBlock->dustTrailEmitter);
            // The member is set only once registration succeeds. Otherwise the emitter is still
            // owned here and is deleted; deleting null is harmless if none was created.
            if (e && e->registerObject())
                mDustTrailEmitter = e;
            else {
                Con::warnf("Could not register dust emitter for class: %s",
                           mDataBlock->getName() ? mDataBlock->getName() : mDataBlock->getIdString());
                delete e;
            }
        }
        TSShape* shape = mShapeInstance ? mShapeInstance->getShape() : nullptr;
        mJetSeq[0] = shape ? shape->findSequence("activateBack") : -1;
        mJetSeq[1] = shape ? shape->findSequence("maintainBack") : -1;
        // Without the sequence, or without a shape, this thread is null, and advanceTime then
        // skips the jet's particles as well as its animation. The maintain thread is left to
        // updateJetAnimation.
        mJetThread[0] = startJetThread(mShapeInstance, mJetSeq[0]);
    }
    return true;
}

void HoverVehicle::onRemove() {
    stopSounds();
    // The dust emitter goes with the vehicle once its particles are gone.
    releaseEmitters(&mDustTrailEmitter, 1);
    releaseEmitters(mJetEmitter, HoverVehicleData::MaxJetNodes);
    Parent::onRemove();
}

// Splits the signed throttle and sideways input into one-sided amounts, so that each direction can
// have its own force. A throttle of -0.4 gives forward 0 and reverse 0.4; at most one of each pair
// is above zero.
void HoverVehicle::updateMove(const Move* move) {
    Parent::updateMove(move);
    mForwardThrust = std::max(mThrottle, 0.0f);
    mReverseThrust = std::max(-mThrottle, 0.0f);
    mLeftThrust = std::max(-move->x, 0.0f);
    mRightThrust = std::max(move->x, 0.0f);
    // Taken from the raw move, not from mThrottle, and sent to clients by packUpdate.
    mThrustDirection = FlyingVehicle::thrustDirectionOf(move->y);
}

// The probe length runs linearly from stabLenMin at rest to stabLenMax at maxThrustSpeed and stays
// there at higher speeds. With lengths 2 and 3 and a top speed of 80, a speed of 20 gives 1 - 60 /
// 80 = 0.25 and so a length of 2.25.
F32 HoverVehicle::getBaseStabilizerLength() const {
    const F32 V = mDataBlock->maxThrustSpeed;
    const F32 lo = mDataBlock->stabLenMin, hi = mDataBlock->stabLenMax;
    // No thrust at all: no top speed to grow towards, the stabilisers stay at their rest length.
    if (!(V > 0.0f))
        return lo;
    const F32 s = mRigid.linearVelocity.len();
    return lo + (hi - lo) * (1.0f - (V - std::min(s, V)) / V);
}

// Maps thrust to a gain from 0.25 at idle to 1 at full. With main and strafe forces adding up to
// 4000, a level of 2000 gives 0.25 + 0.75 * 0.5 = 0.625. Reverse thrust is not part of the total,
// so the level is capped to keep the gain within 1.
F32 HoverVehicle::engineGain(const HoverVehicleData* d, F32 thrustLevel) {
    // Without thrust forces there is no thrust share: the engine idles, as it does at rest.
    const F32 E = d->mainThrustForce + d->strafeThrustForce;
    const F32 share = E > 0.0f ? std::min(thrustLevel, E) / E : 0.0f;
    return 0.25f + 0.75f * share;
}

// Rebuilds the whole force and torque from the current state on each call and stores them at the
// end, replacing what the body held. The time step is not needed, since nothing is integrated
// here.
void HoverVehicle::updateForces(F32) {
    // The hover forces depend on the ground and on speed, so the body is kept awake for every
    // step.
    mRigid.atRest = false;
    const HoverVehicleData* d = mDataBlock;
    MatrixF M;
    mRigid.getTransform(&M);
    Point3F X, Y, Z;
    M.getColumn(0, &X);
    M.getColumn(1, &Y);
    M.getColumn(2, &Z);
    const Point3F& v = mRigid.linearVelocity;
    const F32 mass = mRigid.mass;
    const F32 k = mGravityMod;
    const Point3F G(0, 0, sHoverVehicleGravity * mass * k);

    // Adds up magnitudes, without direction or turbo, for engineGain to read in advanceTime.
    mThrustLevel = mForwardThrust * d->mainThrustForce + mReverseThrust * d->reverseThrustForce +
                   (mLeftThrust + mRightThrust) * d->strafeThrustForce;
    // Thrust is built in the vehicle's own axes, x to the right and y forward, then rotated into
    // world space, so it follows the vehicle's pitch and roll.
    Point3F P(mRightThrust * d->strafeThrustForce - mLeftThrust * d->strafeThrustForce,
              mForwardThrust * d->mainThrustForce - mReverseThrust * d->reverseThrustForce, 0);
    M.mulV(P);
    if (mJetting)
        P *= d->turboFactor;

    Point3F F(0, 0, 0);
    const F32 len = getBaseStabilizerLength();
    const Box3F& box = mObjBox;
    const Point3F centre = (box.min + box.max) * 0.5f;
    // The probes start at the middle of the box's front and rear faces, at half its height.
    const Point3F stab[2] = {Point3F(centre.x, box.max.y, centre.z), Point3F(centre.x, box.min.y, centre.z)};
    bool contact[2] = {false, false};
    Point3F normal[2];
    F32 weight[2] = {0, 0};
    F32 compression[2] = {0, 0};
    Point3F e;
    // The probes point along the vehicle's own down axis, not the world's, so a tilted vehicle is
    // pushed sideways as well as up.
    M.mulV(Point3F(0, 0, -len), &e);
    bool anyHit = false;
    // Takes the vehicle itself out of the ray casts. enableCollision must follow, so the loop may
    // not return early.
    disableCollision();
    for (S32 i = 0; i < 2; i++) {
        Point3F p;
        M.mulP(stab[i], &p);
        RayInfo info;
        // The ray is twice the probe length, so info.t of 0.5 marks the end of the spring. The
        // outer half gives a surface to align to but no push.
        if (getContainer() && getContainer()->castRay(p, p + e * 2.0f, sStabilizerMask, &info)) {
            anyHit = true;
            contact[i] = true;
            normal[i] = info.normal;
            // This equals the length minus the distance to the hit: with length 2 and t 0.25 the
            // surface is 1 away and the compression is 1.
            compression[i] = info.t <= 0.5f ? (1.0f - 2.0f * info.t) * len : 0.0f;
            // Full weight within the spring's reach, then a linear fade to 0 at the end of the
            // ray, so alignment lets go gradually: t 0.75 gives 0.5.
            weight[i] = info.t < 0.5f ? 1.0f : 2.0f - 2.0f * info.t;
        }
        // A probe starting under water counts as fully compressed whatever the ray found, which
        // pushes the vehicle up to the surface.
        if (pointInWater(p))
            compression[i] = len;
    }
    enableCollision();

    // Floating means that no spring is compressed. A hit in the outer half of a ray therefore
    // leaves it true, although full gravity still applies through anyHit.
    mFloating = true;
    const Point3F u = unit(-e);
    for (S32 i = 0; i < 2; i++) {
        if (compression[i] == 0.0f)
            continue;
        mFloating = false;
        F += u * (d->stabSpringConstant * compression[i]);
        // Only the upward side of the damping is capped. Rising at 3 is resisted as if at 0.7,
        // while sinking at 3 is opposed in full, so landings are damped hard without holding back
        // the rebound as much.
        F += u * (-d->stabDampingConstant * std::min(mDot(u, v), 0.7f));
    }
    F += anyHit ? G : G * d->floatingGravMag;

    const F32 speed = v.len();
    // With no thrust input, a force of constant size brakingForce acts against the motion:
    // dividing by speed cancels the length of v. The test for speed above 0 guards that division.
    if (mThrottle == 0.0f && mLeftThrust == 0.0f && mRightThrust == 0.0f && speed > 0.0f &&
        speed < d->brakingActivationSpeed)
        F -= v * (d->brakingForce / speed);

    Point3F T = -mRigid.angularMomentum * d->gyroDrag;
    // The cross product turns the vehicle's up axis towards the target, with a torque that goes
    // with the sine of the angle between them. Differences below about 0.003 are ignored.
    auto align = [&](const Point3F& target, F32 gain) {
        if ((Z - target).lenSquared() > 0.00001f)
            T += mCross(Z, target) * gain;
    };
    // With two contacts the target blends both normals, with one it is that surface's normal, and
    // with none it is world up, using restorativeForce instead of normalForce.
    if (contact[0] && contact[1]) {
        const F32 dot = mDot(normal[0], normal[1]);
        // Nearly parallel normals have a cross product close to zero, which makes a poor rotation
        // axis, so the front normal is used as it is.
        if (dot > 0.999f)
            align(normal[0], d->normalForce * weight[0]);
        else {
            // Takes the front probe's share of the angle between the normals: 30 degrees apart
            // with weights 1 and 0.5 gives 20. The clamp keeps rounding from handing acos a value
            // outside its domain.
            const F32 angle = std::acos(std::clamp(dot, -1.0f, 1.0f)) * weight[0] / (weight[0] + weight[1]);
            const Point3F axis = unit(mCross(normal[0], normal[1]));
            QuatF q(AngAxisF(axis, angle));
            Point3F target;
            q.mulP(normal[1], &target);
            align(target, d->normalForce * (weight[0] + weight[1]) * 0.5f);
        }
    } else if (contact[0] || contact[1]) {
        const S32 i = contact[0] ? 0 : 1;
        align(normal[i], d->normalForce * weight[i]);
    } else
        align(Point3F(0, 0, 1), d->restorativeForce);

    // The three products are the vehicle's up, reversed forward and right axes, for yaw, roll and
    // pitch. Sideways steering drives both yaw and roll, so the vehicle banks as it turns.
    T -= unit(mCross(X, Y)) * (mSteering.x * d->steeringForce);
    T -= unit(mCross(X, Z)) * (mSteering.x * d->rollForce);
    T -= unit(mCross(Y, Z)) * (mSteering.y * d->pitchForce);

    // Horizontal drag drops to a quarter while floating; vertical drag depends on vertFactor
    // alone. Both are measured along world axes.
    const F32 flat = mFloating ? 0.25f : 1.0f;
    F -= Point3F(v.x * flat, v.y * flat, v.z * d->vertFactor) * d->dragForce;
    F += mFloating ? P * d->floatingThrustFactor : P;

    F += mAppliedForce;
    // Uses the gravity constant with its sign reversed, so a buoyancy of 1 exactly cancels the
    // full gravity term.
    F += Point3F(0, 0, mBuoyancy * -sHoverVehicleGravity * mass * k);
    F -= v * mDrag;
    T -= mRigid.angularMomentum * mDrag;
    mRigid.force = F;
    mRigid.torque = T;
}

// ---- client frames ----

void HoverVehicle::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    // The base class's frame may have deleted the object, so this check must come before any use
    // of the datablock.
    if (isDeleted() || !mDataBlock)
        return;
    const HoverVehicleData* d = mDataBlock;
    updateLoopSound(d->sound[HoverVehicleData::JetSound], mJetting, mJetSound);
    if (AudioProfile* engine = d->sound[HoverVehicleData::EngineSound]) {
        // The engine loop starts once and then keeps running; a handle of 0 means that it is tried
        // again on the next frame. Position and gain are refreshed on each frame.
        if (!mEngineSound)
            mEngineSound = alxPlay(engine, &getTransform());
        alxSourceMatrixF(mEngineSound, &getTransform());
        alxSourcef(mEngineSound, AL_GAIN_LINEAR, engineGain(d, mThrustLevel));
    }
    updateLoopSound(d->sound[HoverVehicleData::FloatSound], mFloating, mFloatSound);
    if (mJetThread[0]) {
        // The nozzle animation follows the thrust direction alone, while the jet particles also
        // need mJetting.
        updateJetAnimation(mShapeInstance, mThrustDirection == FlyingVehicle::ThrustForward, mJetSeq[1], mJetThread[0],
                           mJetThread[1], mBackMaintainOn, dt);
        FlyingVehicle::updateJetEmitters(this, mJetting, mThrustDirection, dt, d->jetEmitter, d->jetNode, mJetEmitter);
    }
    updateDustTrail(dt);
}

// Emits dust where a ray straight down meets terrain within triggerTrailHeight. Other surfaces,
// water included, raise none.
void HoverVehicle::updateDustTrail(F32 dt) {
    ParticleEmitter* emitter = mDustTrailEmitter;
    if (!emitter || !getContainer())
        return;
    const Point3F start = getPosition();
    RayInfo info;
    disableCollision();
    const bool hit =
        getContainer()->castRay(start, start - Point3F(0, 0, mDataBlock->triggerTrailHeight), TerrainObjectType, &info);
    enableCollision();
    if (!hit || !info.object)
        return;
    const F32 speed = getVelocity().len();
    // The speed threshold also keeps the division by speed below away from zero.
    if (speed <= 2.0f || !colorPuffsFromTerrain(emitter, info.object))
        return;
    // Dust grows with speed by giving the emitter a longer time span: a frame of 0.032 s at speed
    // 20 with a modifier of 10 gives 64 ms.
    const U32 ms = emitspan::fromMS(1000.0f * dt * speed / mDataBlock->dustTrailFreqMod);
    emitter->emitParticles(info.point + mDataBlock->dustTrailOffset, true, getVelocity() / speed, getVelocity(), ms);
}

// ---- network ----

U32 HoverVehicle::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Written on every update, whatever the mask and whoever controls the vehicle, because
    // unpackUpdate reads it unconditionally after the base data. Three bits match
    // readThrustDirection.
    stream->writeInt(S32(mThrustDirection), 3);
    return retMask;
}

void HoverVehicle::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    mThrustDirection = FlyingVehicle::readThrustDirection(stream);
}

// May be called repeatedly: the flag lets only the first call register the classes, with the base
// vehicle's going first.
void HoverVehicle::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    Vehicle::registerClasses();
    AbstractClassRep::registerClassRep(&HoverVehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&HoverVehicle::dynClassRep);
}
