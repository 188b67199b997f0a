// The wheeled vehicle: wheel probes, suspension and tyre forces, engine and brakes, the client's
// spinning, steering and compressing wheels, tyre dust and sounds, and its network data.
#include "game/vehicles/wheeledVehicle.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/fx/emitSpan.h"
#include "game/fx/particleEmitter.h"
#include "game/materialPuff.h"
#include "game/player/player.h"
#include "game/shapes/shapeBaseImageData.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "ts/detailManager.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(WheeledVehicle, 1, AbstractClassRep::NetTypeObject, 0);

// Serves both as the body's collision mask and, with players removed, as the mask for the wheel
// probes.
const U32 WheeledVehicle::sClientCollisionMask = TerrainObjectType | InteriorObjectType | StaticShapeObjectType |
                                                 PlayerObjectType | VehicleObjectType | VehicleBlockerObjectType |
                                                 StaticTSObjectType;

namespace {

constexpr F32 TwoPi = 6.28318530718f;

// A zero vector stays zero rather than turning into NaNs.
void normalizeSafe(Point3F& v) {
    const F32 len = v.len();
    if (len > 0.0f)
        v *= 1.0f / len;
}

// Decides whether a wheel takes part. Probes, forces, collision boxes and drawing skip a wheel
// that lacks either part, and past this test they use both pointers without checking again.
bool hasTireAndSpring(const WheeledVehicle::Wheel& w) {
    return w.tire && w.spring;
}

} // namespace

WheeledVehicle::WheeledVehicle() = default;

WheeledVehicle::~WheeledVehicle() {
    // The shape instances are raw pointers owned by the wheels, so they are freed here as well as
    // in releaseWheels; delete on null does nothing.
    for (Wheel& w : mWheel) {
        delete w.shapeInstance;
        w.shapeInstance = nullptr;
    }
}

void WheeledVehicle::initPersistFields() {
    Parent::initPersistFields();
}

// ---- set-up ----

void WheeledVehicle::releaseWheels() {
    for (Wheel& w : mWheel) {
        releaseEmitters(&w.emitter, 1);
        delete w.shapeInstance;
        w.shapeInstance = nullptr;
    }
}

void WheeledVehicle::stopSounds() {
    stopSound(mJetSound);
    stopSound(mEngineSound);
    stopSound(mSquealSound);
}

// Ties the wheels to the new datablock and resets their state. Tyres and springs are cleared, so
// they have to be given again afterwards through the setters or a network update. mDataBlock
// changes only once the type and acceptDataBlock have both agreed.
bool WheeledVehicle::onNewDataBlock(GameBaseData* dptr) {
    if (mDataBlock)
        releaseWheels();
    auto* data = dynamic_cast<WheeledVehicleData*>(dptr);
    if (!data || !acceptDataBlock(dptr))
        return false;
    mDataBlock = data;

    // A massBox is used only if all three sides are positive; otherwise the full extents of the
    // object box stand in for it.
    if (data->massBox.x > 0.0f && data->massBox.y > 0.0f && data->massBox.z > 0.0f)
        mRigid.setObjectInertia(data->massBox);
    else
        mRigid.setObjectInertia(mObjBox.max - mObjBox.min);

    // Goes through MaxWheels rather than wheelCount, so hubs beyond the count do not keep tyres,
    // springs or data pointers from an earlier datablock.
    for (S32 i = 0; i < WheeledVehicleData::MaxWheels; i++) {
        Wheel& w = mWheel[i];
        w.data = &data->wheel[i];
        w.tire = nullptr;
        w.spring = nullptr;
        w.contact = false;
        w.surfaceObject = nullptr;
        w.avel = w.apos = w.slip = 0.0f;
        // Extension runs from 0, fully compressed, to 1, fully extended. A wheel starts hanging
        // free.
        w.extension = 1.0f;
        w.emitter = nullptr;
        // Hubs with positive y follow the steering fully until setWheelSteering or an update gives
        // another factor.
        if (w.data->pos.y > 0.0f)
            w.steering = 1.0f;
        w.springThread = nullptr;
        if (mShapeInstance && i < data->wheelCount && w.data->springSequence != -1) {
            w.springThread = mShapeInstance->addThread();
            mShapeInstance->setSequence(w.springThread, w.data->springSequence, 0.0f);
        }
        if (i < data->wheelCount && data->tireEmitter && isGhost()) {
            ParticleEmitter* e = ShapeImageServices::get()->createEmitter(data->tireEmitter);
            // An emitter that fails to register is deleted on the spot. A registered one is kept
            // and later let go through releaseEmitters.
            if (e && e->registerObject())
                w.emitter = e;
            else
                delete e;
        }
    }
    mSteeringThread = mTailLightThread = nullptr;
    if (mShapeInstance && data->steeringSequence != -1) {
        mSteeringThread = mShapeInstance->addThread();
        mShapeInstance->setSequence(mSteeringThread, data->steeringSequence, 0.0f);
    }
    if (mShapeInstance && data->brakeLightSequence != -1) {
        mTailLightThread = mShapeInstance->addThread();
        mShapeInstance->setSequence(mTailLightThread, data->brakeLightSequence, 0.0f);
    }

    // Must come before the engine sound is started: overwriting a live handle would leave the old
    // loop playing with nothing to stop it.
    stopSounds();
    if (isGhost() && data->sound[WheeledVehicleData::EngineSound])
        mEngineSound = alxPlay(data->sound[WheeledVehicleData::EngineSound], &getTransform());

    // The script callback comes last, so tyres and springs it sets land on wheels that have
    // already been reset.
    scriptOnNewDataBlock();
    return true;
}

bool WheeledVehicle::onAdd() {
    return Parent::onAdd();
}

void WheeledVehicle::onRemove() {
    releaseWheels();
    stopSounds();
    Parent::onRemove();
}

// Without a datablock the count is 0, so the network loops do nothing and the script methods
// refuse any index.
S32 WheeledVehicle::getWheelCount() const {
    return mDataBlock ? mDataBlock->wheelCount : 0;
}

// The factor is held to -1 to 1, where a negative value turns the wheel against the steering. The
// index is not checked here; the script methods do that first. WheelMask sends the change to
// clients.
void WheeledVehicle::setWheelSteering(S32 wheel, F32 steering) {
    mWheel[wheel].steering = steering > 1.0f ? 1.0f : (steering < -1.0f ? -1.0f : steering);
    setMaskBits(WheelMask);
}

void WheeledVehicle::setWheelPowered(S32 wheel, bool powered) {
    mWheel[wheel].powered = powered;
    setMaskBits(WheelMask);
}

// Changes the tyre and its drawn instance together, so the two cannot disagree. A null tyre
// removes both.
void WheeledVehicle::takeTire(Wheel& wheel, WheeledVehicleTire* tire) {
    // The instance belongs to the tyre: a wheel that keeps its tyre keeps the instance.
    if (tire && wheel.tire == tire)
        return;
    wheel.tire = tire;
    delete wheel.shapeInstance;
    wheel.shapeInstance = nullptr;
    // Only a client draws tyres.
    if (tire && tire->shape && isGhost()) {
        wheel.shapeInstance = new TSShapeInstance(tire->shape, true);
        // An instance is built with its environment map on; a tyre has no map of its own and
        // would draw white with it.
        wheel.shapeInstance->setEnvironmentMapOn(false, 1.0f);
    }
}

void WheeledVehicle::setWheelTire(S32 wheel, WheeledVehicleTire* tire) {
    takeTire(mWheel[wheel], tire);
    setMaskBits(WheelMask);
}

void WheeledVehicle::setWheelSpring(S32 wheel, WheeledVehicleSpring* spring) {
    mWheel[wheel].spring = spring;
    setMaskBits(WheelMask);
}

U32 WheeledVehicle::getCollisionMask() {
    return sClientCollisionMask;
}

// ---- simulation ----

void WheeledVehicle::updateMove(const Move* move) {
    Parent::updateMove(move);
    mBraking = move->trigger[2];
    if (mTailLightThread && mShapeInstance)
        mShapeInstance->setTimeScale(mTailLightThread, mBraking ? 1.0f : -1.0f);
}

// Casts a ray from each hub down the body's own z axis and stores contact, extension and surface
// in the wheel. Forces use the rigid body's transform, wheel dust the drawn one, and both write
// the same wheel fields.
void WheeledVehicle::extendWheels(bool useRenderTransform) {
    if (!mDataBlock)
        return;
    // The probe mask includes vehicles, so without this the rays could strike the vehicle they
    // start in.
    disableCollision();
    MatrixF mat;
    if (useRenderTransform)
        mat = getRenderTransform();
    else
        mRigid.getTransform(&mat);
    Container* container = getContainer();
    for (S32 i = 0; i < mDataBlock->wheelCount; i++) {
        Wheel& w = mWheel[i];
        if (!hasTireAndSpring(w))
            continue;
        w.extension = 1.0f;
        const F32 length = w.spring->length;
        // The ray covers the spring plus the tyre radius, with t0 the radius as a fraction of the
        // spring. Length 1 and radius 0.5 give t0 = 0.5 and a ray of 1.5.
        const F32 t0 = length != 0.0f ? w.tire->radius / length : 0.0f;
        Point3F start, down;
        mat.mulP(w.data->pos, &start);
        mat.mulV(Point3F(0, 0, -length), &down);
        const Point3F end = start + down * (1.0f + t0);
        RayInfo info;
        if (container && container->castRay(start, end, sClientCollisionMask & ~U32(PlayerObjectType), &info)) {
            w.contact = true;
            // t1 is the part of the ray taken up by the radius. With length 1 and radius 0.5, t1
            // is 1/3; ground at distance 1 gives t = 2/3 and extension (2/3 - 1/3) / (2/3) = 0.5.
            // Ground nearer than the radius gives 0, fully compressed.
            const F32 t1 = t0 / (1.0f + t0);
            w.extension = info.t < t1 ? 0.0f : (info.t - t1) / (1.0f - t1);
            w.surfaceNormal = info.normal;
            w.surfacePoint = info.point;
            w.surfaceMaterial = info.material;
            w.surfaceObject = info.object;
        } else {
            w.contact = false;
            // A wheel in the air counts as slipping, so the first step after landing uses kinetic
            // friction.
            w.slipping = true;
        }
    }
    enableCollision();
}

// Probes the ground, adds up suspension and tyre forces over the wheels, updates each wheel's
// spin, then applies the sums to the body's momentum once. mDataBlock must be set, as it is used
// here without a test.
void WheeledVehicle::updateForces(F32 dt) {
    extendWheels(false);
    const S32 count = mDataBlock->wheelCount;
    // Each wheel carries its share of the mass; without wheels nothing is shared out.
    const F32 aMomentum = count > 0 ? mDataBlock->mass / F32(count) : mDataBlock->mass;

    MatrixF mat;
    mRigid.getTransform(&mat);
    Point3F bx, by, bz;
    mat.getColumn(0, &bx);
    mat.getColumn(1, &by);
    mat.getColumn(2, &bz);
    // Squares the steering but keeps its sign, which makes small inputs gentler: 0.5 gives an
    // angle of 0.25 and 1 gives 1.
    const F32 theta = -(mSteering.x * std::fabs(mSteering.x));
    const F32 cosT = std::cos(theta), sinT = std::sin(theta);

    F32 engineTorque, brakeVel;
    // Braking wins over the throttle. With neither, the engine brake slows the wheels. brakeVel is
    // the most spin that can be taken off in this step.
    if (mBraking) {
        engineTorque = 0.0f;
        brakeVel = (mDataBlock->brakeTorque / aMomentum) * dt;
    } else if (mThrottle != 0.0f) {
        engineTorque = mDataBlock->engineTorque * mThrottle;
        // Jetting doubles the engine torque going forwards, not in reverse.
        if (mThrottle > 0.0f && mJetting)
            engineTorque *= 2.0f;
        brakeVel = 0.0f;
    } else {
        engineTorque = 0.0f;
        brakeVel = (mDataBlock->engineBrake / aMomentum) * dt;
    }

    Point3F force(0, 0, 0), torque(0, 0, 0);
    for (S32 i = 0; i < count; i++) {
        Wheel& w = mWheel[i];
        if (!hasTireAndSpring(w))
            continue;
        const WheeledVehicleTire* tire = w.tire;
        const WheeledVehicleSpring* spring = w.spring;
        const F32 radius = tire->radius;
        // Declared outside the contact branch because the spin update below needs it as the
        // ground's pull on the wheel.
        F32 Fy = 0.0f;
        if (w.contact) {
            Point3F p, r, v;
            mat.mulP(w.data->pos, &p);
            r = p - mRigid.worldCenterOfMass;
            mRigid.getVelocity(r, &v);

            // Grows with compression: extension 0.25 gives three quarters of the spring's force.
            const F32 springForce = spring->force * (1.0f - w.extension);
            // Bottomed out and still going down: the spring's end stops the fall like a contact.
            if (w.extension == 0.0f && -v.z >= 0.0f)
                force.z += -v.z * (1.0f + mRigid.restitution) * mRigid.getZeroImpulse(r, Point3F(0, 0, 1));
            // Positive only while the hub moves down along the body's z axis. The rebound is left
            // undamped, so the damper cannot pull the body towards the ground.
            F32 damping = spring->damping * -(mDot(bz, v) / spring->length);
            if (damping < 0.0f)
                damping = 0.0f;
            // Only the more compressed wheel of a pair is pushed. With antiSwayForce 100 and
            // extensions 0.3 here and 0.8 opposite, this wheel gets 50 and the other's -50 becomes
            // 0. Both extensions are already current, since extendWheels ran for all hubs before
            // this loop.
            F32 antiSway = 0.0f;
            if (w.data->opposite != -1) {
                const Wheel& o = mWheel[w.data->opposite];
                if (o.contact) {
                    antiSway = spring->antiSwayForce * (o.extension - w.extension);
                    if (antiSway < 0.0f)
                        antiSway = 0.0f;
                }
            }
            const F32 spring_ = springForce + damping + antiSway;
            const Point3F suspension = bz * spring_;
            force += suspension;
            torque += mCross(r, suspension);

            // The axle direction, turned by the wheel's share of the steering. Only the sine is
            // scaled, so the vector is not of unit length, but just its direction counts because
            // tireY is normalised.
            const Point3F wv = bx * cosT + by * (sinT * w.steering);
            // tireY is the rolling direction and tireX the sideways one, both lying in the ground
            // plane, so tyre forces follow a slope.
            Point3F tireY = mCross(w.surfaceNormal, wv);
            normalizeSafe(tireY);
            Point3F tireX = mCross(tireY, w.surfaceNormal);
            normalizeSafe(tireX);

            Point3F bv;
            mRigid.getVelocity(w.surfacePoint - mRigid.worldCenterOfMass, &bv);
            const F32 vx = mDot(tireX, bv);
            const F32 vy = mDot(tireY, bv);
            // A negative suspension force must not count as load, or squaring the grip below would
            // turn it into friction.
            const F32 load = spring_ > 0.0f ? spring_ : 0.0f;

            const F32 absAvel = std::fabs(w.avel);
            // Dy is the tyre's stored stretch along its rolling direction. It grows with the
            // difference between tread speed and ground speed: spin 10 at radius 0.5 over ground
            // passing at 4 gives 1, less the relaxation. A freely rolling wheel leaves only the
            // relaxation.
            const F32 rateY = w.avel * radius - vy - w.Dy * tire->longitudinalRelaxation * absAvel;
            w.Dy += rateY * dt;
            Fy = tire->longitudinalForce * w.Dy + tire->longitudinalDamping * rateY;
            const F32 rateX = vx - w.Dx * tire->lateralRelaxation * absAvel;
            w.Dx += rateX * dt;
            // Negated so that the force opposes the sideways slide.
            F32 Fx = -(tire->lateralForce * w.Dx + tire->lateralDamping * rateX);

            // The combined force is limited to load times friction. With grip 500, Fx 600 and Fy
            // 800, the total is 1000 and K is 0.5, leaving 300 and 400 and a slip of 0.5. The
            // stretch is scaled too, so it does not build up beyond what the ground can hold. The
            // slipping flag picks the friction for the next step.
            const F32 grip = load * (w.slipping ? tire->kineticFriction : tire->staticFriction);
            const F32 fsq = Fx * Fx + Fy * Fy;
            if (fsq > grip * grip) {
                const F32 K = std::sqrt(grip * grip / fsq);
                w.Dy *= K;
                w.Dx *= K;
                Fy *= K;
                Fx *= K;
                w.slip = 1.0f - K;
                w.slipping = true;
            } else {
                w.slipping = false;
                w.slip = 0.0f;
            }
            const Point3F tireForce = tireY * Fy + tireX * Fx;
            // Tyre forces act at the end of the spring rather than at the hub, which gives them a
            // longer lever for rolling and pitching the body.
            const Point3F at = p - bz * (spring->length * w.extension);
            force += tireForce;
            torque += mCross(at - mRigid.worldCenterOfMass, tireForce);
        } else {
            // Relaxation times spin is a decay rate: held to one step, it ends the deflection
            // rather than turning it round and growing.
            const F32 absAvel = std::fabs(w.avel);
            w.Dy -= w.Dy * std::min(tire->longitudinalRelaxation * absAvel * dt, 1.0f);
            w.Dx -= w.Dx * std::min(tire->lateralRelaxation * absAvel * dt, 1.0f);
            Fy = 0.0f;
            w.slip = 0.0f;
        }

        if (w.powered) {
            // A top speed of 0 gives the engine nothing to turn.
            const F32 maxAvel = mDataBlock->maxWheelSpeed / radius;
            // Engine torque fades evenly up to the top speed: maxWheelSpeed 20 and radius 0.5
            // allow a spin of 40, so a spin of 10 leaves 0.75. The negated test also catches NaN,
            // as from 0 / 0.
            w.torqueScale =
                !(maxAvel > 0.0f) || std::fabs(w.avel) > maxAvel ? 0.0f : 1.0f - std::fabs(w.avel) / maxAvel;
        } else
            w.torqueScale = 0.0f;
        w.avel += ((w.torqueScale * engineTorque) - Fy * radius) / aMomentum * dt;
        // Braking can stop a wheel but not reverse it: with brakeVel 3, a spin of 5 drops to 2 and
        // a spin of 2 becomes 0.
        if (brakeVel > std::fabs(w.avel))
            w.avel = 0.0f;
        else
            w.avel += w.avel > 0.0f ? -brakeVel : brakeVel;
        // A wheel whose step left the finite floats starts again at rest, as a refused body tick
        // keeps the state it had.
        if (!std::isfinite(w.avel) || !std::isfinite(w.Dy) || !std::isfinite(w.Dx)) {
            w.avel = w.Dy = w.Dx = 0.0f;
            w.slip = 0.0f;
        }
    }

    if (mJetting)
        force += by * mDataBlock->jetForce;
    // A buoyancy of 1 exactly cancels the gravity added further down.
    force.z += -mBuoyancy * sWheeledVehicleGravity * mRigid.mass;
    force -= mRigid.linearVelocity * mDrag;
    torque -= mRigid.angularMomentum * mDrag;

    // Gravity is added after this test on purpose; added earlier, it would wake a resting body on
    // every step.
    if (mRigid.atRest && (!force.isZero() || !torque.isZero()))
        mRigid.atRest = false;
    force.z += sWheeledVehicleGravity * mRigid.mass;

    mRigid.linearMomentum += force * dt;
    mRigid.angularMomentum += torque * dt;
    // Has to follow both momentum changes, so the velocities match the momenta just computed.
    mRigid.updateVelocity();
    mRigid.clearForces();
    if (mRigid.atRest)
        mRigid.setAtRest();
}

// ---- client frames ----

void WheeledVehicle::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    // Tested after the parent's step, before any wheel is touched, in case that step left the
    // object deleted or without a datablock.
    if (isDeleted() || !mDataBlock)
        return;
    extendWheels(false);

    F32 slipTotal = 0.0f, torqueTotal = 0.0f;
    for (S32 i = 0; i < mDataBlock->wheelCount; i++) {
        Wheel& w = mWheel[i];
        if (!hasTireAndSpring(w))
            continue;
        // The wheel's angle is kept in turns from 0 to 1. A quarter turn backwards from 0 gives
        // -0.25, which floor brings to 0.75; renderImage multiplies by 360.
        w.apos += (w.avel * dt) / TwoPi;
        w.apos -= std::floor(w.apos);
        slipTotal += w.slip;
        torqueTotal += w.torqueScale;
    }
    // Without wheels there is nothing to squeal and the engine idles.
    const S32 count = mDataBlock->wheelCount;
    // Averaged over all hubs, so one without tyre or spring adds nothing and lowers the mean.
    const F32 squeal = count > 0 ? slipTotal / F32(count) : 0.0f;
    const F32 strain = count > 0 ? torqueTotal / F32(count) : 1.0f;

    if (AudioProfile* profile = mDataBlock->sound[WheeledVehicleData::SquealSound]) {
        const bool squealing = squeal >= sMinSquealVolume;
        updateLoopSound(profile, squealing, mSquealSound);
        if (squealing)
            alxSourcef(mSquealSound, AL_GAIN_LINEAR, squeal);
    }
    if (mEngineSound) {
        // Strain is the mean torque scale. Standing powered wheels give 1 and the idle volume;
        // wheels at top speed give 0 and full volume. Pitch rises with the same level but stays at
        // 0.4 or above.
        const F32 level = sIdleEngineVolume + (1.0f - sIdleEngineVolume) * (1.0f - strain);
        alxSourceMatrixF(mEngineSound, &getTransform());
        alxSourcef(mEngineSound, AL_GAIN_LINEAR, level);
        const F32 pitch = 1.3f * (level - sIdleEngineVolume);
        alxSourcef(mEngineSound, AL_PITCH, pitch > 0.4f ? pitch : 0.4f);
    }
    updateLoopSound(mDataBlock->sound[WheeledVehicleData::JetSound], mJetting, mJetSound);

    for (S32 i = 0; i < count; i++) {
        Wheel& w = mWheel[i];
        if (!hasTireAndSpring(w) || !w.springThread || !mShapeInstance || w.data->springLength == 0.0f)
            continue;
        // Converts spring travel into a position in the animation: extension 0.5 of a spring of
        // length 1, over a springLength of 0.8, gives 0.625. A spring longer than the animated
        // travel is capped at the end.
        F32 pos = w.extension * w.spring->length / w.data->springLength;
        mShapeInstance->setPos(w.springThread, pos > 1.0f ? 1.0f : pos);
    }

    updateWheelParticles(dt);

    if (mSteeringThread && mShapeInstance) {
        const F32 max = mDataBlock->maxSteeringAngle;
        // Uses the same signed square as updateForces. Position 0.5 is straight ahead: steering
        // 0.5 with a maximum of 0.5 gives t = 0.5 and position 0.25.
        const F32 t = max != 0.0f ? mSteering.x * std::fabs(mSteering.x) / max : 0.0f;
        mShapeInstance->setPos(mSteeringThread, 0.5f - 0.5f * t);
    }
    if (mTailLightThread && mShapeInstance)
        mShapeInstance->advanceTime(dt, mTailLightThread);
}

void WheeledVehicle::updateWheelParticles(F32 dt) {
    // Dust rises where the body is drawn. When that is where it stands (at rest, or a frame that
    // falls on a tick) the frame's probe has just found this very ground.
    MatrixF body;
    mRigid.getTransform(&body);
    // The drawn probe overwrites the wheel state, but updateForces probes again from the rigid
    // body before it uses any of it.
    if (getRenderTransform() != body)
        extendWheels(true);
    const F32 speed = getVelocity().len();
    // Also protects what follows: axis is not normalised from a near-zero velocity, and the
    // division by maxWheelSpeed cannot be by 0.
    if (speed <= 1.0f || mDataBlock->maxWheelSpeed == 0.0f)
        return;
    Point3F axis = getVelocity();
    axis.normalize();
    for (S32 i = 0; i < mDataBlock->wheelCount; i++) {
        Wheel& w = mWheel[i];
        ParticleEmitter* emitter = w.emitter;
        SceneObject* ground = w.surfaceObject;
        if (!hasTireAndSpring(w) || !emitter || !ground || !(ground->getTypeMask() & TerrainObjectType))
            continue;
        colorPuffsFromTerrain(emitter, ground);
        // Emission time grows with slip and speed, so a wheel with grip raises no dust. Slip 0.5,
        // dt 0.25 and speed 10 of a maximum 20 give 62.5 ms.
        const U32 ms = emitspan::fromMS(w.slip * 1000.0f * dt * speed / mDataBlock->maxWheelSpeed);
        emitter->emitParticles(w.surfacePoint, true, axis, getVelocity(), ms);
    }
}

// ---- collision shape and drawing ----

bool WheeledVehicle::buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) {
    bool any = Parent::buildPolyList(polyList, box, sphere);
    if (!mDataBlock)
        return any;
    // Set again after the parent's call, since the wheel boxes below are in the vehicle's object
    // space.
    polyList->setTransform(&getTransform(), getScale());
    polyList->setObject(this);
    for (S32 i = 0; i < mDataBlock->wheelCount; i++) {
        const Wheel& w = mWheel[i];
        if (!hasTireAndSpring(w))
            continue;
        const F32 r = w.tire->radius;
        const Point3F c = w.data->pos - Point3F(0, 0, w.spring->length * w.extension);
        // The box is half as wide as it is tall: radius r gives a width of r and a height and
        // depth of 2r.
        const Point3F h(r * 0.5f, r, r);
        const Box3F wheelBox(c - h, c + h);
        polyList->addBox(wheelBox);
        any = true;
    }
    return any;
}

void WheeledVehicle::renderImage(SceneState* state, SceneRenderImage* image) {
    Parent::renderImage(state, image);
    if (!mDataBlock)
        return;
    for (S32 i = 0; i < mDataBlock->wheelCount; i++) {
        Wheel& w = mWheel[i];
        if (!w.shapeInstance || !hasTireAndSpring(w))
            continue;
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPushMatrix();
        // The last rotation applies to the tyre model first. Read from the bottom up, the model is
        // turned to face its side, rolled about x, steered about z, moved to the end of its spring
        // and then placed with the body. Changing the order would make the wheel swing or tumble.
        dglMultMatrix(&getRenderTransform());
        const Point3F& p = w.data->pos;
        zuvedTranslatef(p.x, p.y, p.z - w.spring->length * w.extension);
        const F32 toDeg = 180.0f / 3.14159265f;
        zuvedRotatef(mSteering.x * w.steering * toDeg, 0, 0, 1);
        zuvedRotatef(w.apos * 360.0f, 1, 0, 0);
        zuvedRotatef(p.x > 0.0f ? 90.0f : -90.0f, 0, 0, 1);
        w.shapeInstance->setCurrentDetail(0);
        w.shapeInstance->animate();
        w.shapeInstance->render();
        zuvedPopMatrix();
    }
}

// ---- network ----

U32 WheeledVehicle::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    // Writes the wheel set-up when WheelMask is set, then brake and spin state for clients that do
    // not control the vehicle. unpackUpdate must read the same sequence.
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    const S32 count = getWheelCount();
    if (stream->writeFlag(mask & WheelMask))
        for (S32 i = 0; i < count; i++) {
            const Wheel& w = mWheel[i];
            if (stream->writeFlag(hasTireAndSpring(w))) {
                writeDataBlockId(stream, w.tire->getId());
                writeDataBlockId(stream, w.spring->getId());
                stream->writeFlag(w.powered);
                stream->write(w.steering);
            }
        }
    // The controlling client gets brake and wheel state through writePacketData, so it is left out
    // here except in the initial update.
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    if (stream->writeFlag(controller && !(mask & InitialUpdateMask)))
        return retMask;
    stream->writeFlag(mBraking);
    if (stream->writeFlag(mask & PositionMask))
        for (S32 i = 0; i < count; i++) {
            const Wheel& w = mWheel[i];
            stream->write(w.avel);
            stream->write(w.Dy);
            stream->write(w.Dx);
        }
    return retMask;
}

void WheeledVehicle::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    // Counted after the parent has read its part, so that a datablock it sets is the one used.
    // Both ends need the same count, or the rest of the stream is misread.
    const S32 count = getWheelCount();
    if (stream->readFlag())
        for (S32 i = 0; i < count; i++) {
            Wheel& w = mWheel[i];
            // A clear flag means the sender's wheel lacks a tyre or a spring, so both are dropped
            // here.
            if (!stream->readFlag()) {
                takeTire(w, nullptr);
                w.spring = nullptr;
                continue;
            }
            // The whole entry is read into locals before it is judged. An id that is unknown or of
            // the wrong type ends the update with an error and leaves this wheel unchanged; wheels
            // earlier in the loop keep their new values.
            auto* tire = dynamic_cast<WheeledVehicleTire*>(Sim::findObject(readDataBlockId(stream)));
            auto* spring = dynamic_cast<WheeledVehicleSpring*>(Sim::findObject(readDataBlockId(stream)));
            const bool powered = stream->readFlag();
            F32 steering = 0.0f;
            stream->read(&steering);
            if (!tire || !spring) {
                NetConnection::setLastError("Invalid packet WheeledVehicle::unpackUpdate()");
                return;
            }
            takeTire(w, tire);
            w.spring = spring;
            w.powered = powered;
            w.steering = steering;
        }
    if (stream->readFlag())
        return;
    mBraking = stream->readFlag();
    if (stream->readFlag())
        for (S32 i = 0; i < count; i++) {
            Wheel& w = mWheel[i];
            stream->read(&w.avel);
            stream->read(&w.Dy);
            stream->read(&w.Dx);
        }
}

// Also sends the slipping flag, which packUpdate does not, because it chooses the friction in the
// receiver's next updateForces.
void WheeledVehicle::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    stream->writeFlag(mBraking);
    for (S32 i = 0; i < getWheelCount(); i++) {
        const Wheel& w = mWheel[i];
        stream->write(w.avel);
        stream->write(w.Dy);
        stream->write(w.Dx);
        stream->writeFlag(w.slipping);
    }
}

void WheeledVehicle::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    mBraking = stream->readFlag();
    for (S32 i = 0; i < getWheelCount(); i++) {
        Wheel& w = mWheel[i];
        stream->read(&w.avel);
        stream->read(&w.Dy);
        stream->read(&w.Dx);
        w.slipping = stream->readFlag();
    }
    // Moves the object to the rigid state, then sets the delta's position and rotation to match
    // it.
    setPosition(mRigid.position, mRigid.orientation);
    mDelta.pos = mRigid.position;
    mDelta.rot[1] = mRigid.orientation;
}

// ---- script ----

void WheeledVehicle::registerClasses() {
    // Makes repeated calls harmless; the tyre, spring and data classes are registered along with
    // the vehicle itself.
    static bool done = false;
    if (done)
        return;
    done = true;
    Vehicle::registerClasses();
    AbstractClassRep::registerClassRep(&WheeledVehicleTire::dynClassRep);
    AbstractClassRep::registerClassRep(&WheeledVehicleSpring::dynClassRep);
    AbstractClassRep::registerClassRep(&WheeledVehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&WheeledVehicle::dynClassRep);
}

namespace {

// The setters index mWheel directly, so the script methods have to pass through here first. A
// vehicle without a datablock has 0 hubs and rejects every index.
bool wheelIndexOk(WheeledVehicle* v, S32 wheel, const char* method) {
    if (wheel >= 0 && wheel < v->getWheelCount())
        return true;
    Con::warnf("%s: wheel index out of bounds, vehicle has %d hubs", method, v->getWheelCount());
    return false;
}

} // namespace

ConsoleMethod(WheeledVehicle, setWheelSteering, bool, 4, 4, "(int wheel, float steering)") {
    const S32 wheel = dAtoi(argv[2]);
    F32 steering;
    // The index is tested first, so a bad one is reported without the number being parsed. If
    // toFloat refuses the text, the wheel keeps its steering.
    if (!wheelIndexOk(object, wheel, "setWheelSteering") ||
        !ScriptNumber::toFloat(argv[3], "WheeledVehicle::setWheelSteering steering", &steering))
        return false;
    object->setWheelSteering(wheel, steering);
    return true;
}

ConsoleMethod(WheeledVehicle, setWheelPowered, bool, 4, 4, "(int wheel, bool powered)") {
    const S32 wheel = dAtoi(argv[2]);
    if (!wheelIndexOk(object, wheel, "setWheelPowered"))
        return false;
    object->setWheelPowered(wheel, dAtob(argv[3]));
    return true;
}

ConsoleMethod(WheeledVehicle, setWheelTire, bool, 4, 4, "(int wheel, WheeledVehicleTire tire)") {
    // The cast gives null for a missing object as well as one of another type, so one warning
    // covers both. This is tested before the wheel index.
    auto* tire = dynamic_cast<WheeledVehicleTire*>(Sim::findObject(argv[3]));
    if (!tire) {
        Con::warnf("setWheelTire: %s datablock does not exist (or is not a tire)", argv[3]);
        return false;
    }
    const S32 wheel = dAtoi(argv[2]);
    if (!wheelIndexOk(object, wheel, "setWheelTire"))
        return false;
    object->setWheelTire(wheel, tire);
    return true;
}

ConsoleMethod(WheeledVehicle, setWheelSpring, bool, 4, 4, "(int wheel, WheeledVehicleSpring spring)") {
    auto* spring = dynamic_cast<WheeledVehicleSpring*>(Sim::findObject(argv[3]));
    if (!spring) {
        Con::warnf("setWheelSpring: %s datablock does not exist (or is not a spring)", argv[3]);
        return false;
    }
    const S32 wheel = dAtoi(argv[2]);
    if (!wheelIndexOk(object, wheel, "setWheelSpring"))
        return false;
    object->setWheelSpring(wheel, spring);
    return true;
}

ConsoleMethod(WheeledVehicle, getWheelCount, S32, 2, 2, "()") {
    return object->getWheelCount();
}
