// The player's tick: moves become head and body rotation and a velocity, and the player's box is
// swept through the world along it, stopping at surfaces, stepping up ledges, sliding along walls
// and creases, landing and touching triggers, items, corpses and physical zones.
#include "audio/audioDataBlock.h"
#include "collision/earlyOutPolyList.h"
#include "collision/extrudedPolyList.h"
#include "collision/polyhedron.h"
#include "console/console.h"
#include "game/connection/gameConnection.h"
#include "game/mission/missionArea.h"
#include "game/mission/physicalZone.h"
#include "game/mission/trigger.h"
#include "game/physicsLimits.h"
#include "game/player/player.h"
#include "math/mathUtils.h"
#include "scene/container.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

// Advances a player by one tick, on the server and on client ghosts. processTick gives a control
// object its share of the move, then either plays out a pending warp or gathers nearby convexes,
// lets updateMove turn the move into mVelocity and has updatePos carry the box along it. Contacts
// and sweep walk the same working list, so the gathering must come first. Script callbacks can
// delete the player or its datablock midway, hence the repeated tests of isDeleted() and
// mPlayerData. The tick leaves its result in delta as an end state plus a vector back to the
// start.
const U32 Player::sCollisionMoveMask = TerrainObjectType | InteriorObjectType | WaterObjectType |
                                       StaticShapeObjectType | PlayerObjectType | VehicleObjectType |
                                       PhysicalZoneObjectType | StaticTSObjectType;
// Triggers, items and corpses are gathered on the server alone, so pickups and trigger entries are
// decided there and a ghost does not predict them.
const U32 Player::sServerCollisionContactMask =
    sCollisionMoveMask | TriggerObjectType | ItemObjectType | CorpseObjectType;
const U32 Player::sClientCollisionContactMask = sCollisionMoveMask | PhysicalZoneObjectType;

namespace {

constexpr F32 Pi = F32(M_PI);
constexpr F32 TwoPi = 2.0f * F32(M_PI);
// Ticks a jump keeps the player off its jump surface.
constexpr U32 JumpSkipContactsMax = 8;

// Corrects by one turn at most, which is enough for the difference of two angles in 0 to 2 Pi. A
// yaw going from 6.2 to 0.1 differs by 6.1, which becomes about -0.18, the short way round.
F32 wrapPi(F32 a) {
    if (a > Pi)
        a -= TwoPi;
    else if (a < -Pi)
        a += TwoPi;
    return a;
}

// An item this player threw, while its timeout runs: not touched, but its surfaces are ground.
bool thrownItemOf(SceneObject* obj, U32 type, Player* player) {
    // A corpse is refused even if it also carries the item bit, so findContact still treats it as
    // something to touch.
    if (!(type & ItemObjectType) || (type & CorpseObjectType))
        return false;
    ShapeBase* shape = dynamic_cast<ShapeBase*>(obj);
    return shape && PlayerServices::get()->itemTimeoutObject(shape) == player;
}

// The six faces of `box` as planes whose outside is away from the box.
template <class List> void setBoxPlanes(List& list, const Box3F& box) {
    // Each plane stores d = -(n . through), so n . p + d is positive outside the box. With
    // box.max.x at 5 the plane is (1, 0, 0, -5), and a point at x = 6 gives +1.
    list.clipPlaneList.clear();
    auto plane = [&](const Point3F& n, const Point3F& through) {
        list.clipPlaneList.push_back(PlaneF(n.x, n.y, n.z, -mDot(through, n)));
    };
    plane(Point3F(-1, 0, 0), box.min);
    plane(Point3F(0, 1, 0), box.max);
    plane(Point3F(1, 0, 0), box.max);
    plane(Point3F(0, -1, 0), box.min);
    plane(Point3F(0, 0, -1), box.min);
    plane(Point3F(0, 0, 1), box.max);
}

// Empties a reused list and puts it in world space at unit scale. The callers set the reject
// normal and the clip planes after this, for the query at hand.
template <class List> void resetList(List& list) {
    static const MatrixF identity(true);
    list.clear();
    list.setBaseTransform(identity);
    list.setTransform(&identity, Point3F(1, 1, 1));
}

// Shared between ticks of every player: the tick never runs re-entrantly except through
// displaceObject, which is bounded and restarts its own sweep.
ClippedPolyList& contactList() {
    // One list kept for the life of the program; findContact resets it before each use, so nothing
    // may hold on to its polygons from one call to the next.
    static ClippedPolyList list;
    return list;
}

// The fastest a player travels: 2 units a tick. The working list of nearby geometry covers one
// tick's travel, so its box, and the terrain squares and hulls gathered into it, stay within a
// few units of the player; unbounded, a fall at 100,000 units/s gathers tens of thousands of
// squares every tick and at a million no longer fits the heaps.
constexpr F32 MaxSpeed = 1000.0f;

// Scales the whole vector, so the direction of travel is kept: (0, 0, -4000) becomes (0, 0,
// -1000).
void limitSpeed(Point3F& velocity) {
    const F32 speed = velocity.len();
    if (speed > MaxSpeed)
        velocity *= MaxSpeed / speed;
}

// The list is circular with `wl` as its head, so the walk ends on coming back to it. The next link
// is read after fn returns, so fn must not unlink the entry it is given; findContact copies the
// list first for that reason.
template <class Fn> void forEachWorking(Convex& convex, Fn fn) {
    CollisionWorkingList& wl = convex.getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        fn(itr->convex);
}

} // namespace

// ---- placement ----

void Player::setPosition(const Point3F& pos, const Point3F& rot) {
    // While mounted, `pos` is ignored: the mount node gives the place and rot.z turns the player
    // on it. Only rot.z enters the matrix, though the whole of `rot` is kept in mRot.
    MatrixF mat;
    if (isMounted()) {
        MatrixF mount;
        mMount.object->getMountTransform(mMount.node, &mount);
        MatrixF zRot;
        zRot.set(Point3F(0, 0, rot.z));
        mat.mul(mount, zRot);
    } else {
        mat.set(Point3F(0, 0, rot.z));
        mat.setColumn(3, pos);
    }
    // The base version is called because this class's setTransform itself goes through
    // setPosition, and calling it here would recurse.
    SceneObject::setTransform(mat);
    mRot = rot;
}

// Takes only the position and the heading from the matrix; pitch and roll are dropped. The yaw is
// read from the forward axis, column 1: (0, 1, 0) gives 0 and (1, 0, 0) gives Pi / 2. A matrix
// holding NaN falls back to yaw 0.
void Player::setTransform(const MatrixF& mat) {
    Point3F f;
    mat.getColumn(1, &f);
    const F32 yaw = -std::atan2(-f.x, f.y);
    Point3F pos;
    mat.getColumn(3, &pos);
    setPosition(pos, Point3F(0, 0, std::isfinite(yaw) ? yaw : 0));
    setMaskBits(U32(MoveMask) | U32(NoWarpMask));
}

Point3F Player::getMomentum() const {
    return mVelocity * mMass;
}

void Player::setMomentum(const Point3F& momentum) {
    // A massless player gets zero velocity instead of a division by zero. applyImpulse uses the
    // same guard, so there an impulse changes nothing.
    setVelocity(momentum * (mMass != 0 ? 1 / mMass : 0));
}

void Player::setVelocity(const Point3F& vel) {
    mVelocity = vel;
    setMaskBits(MoveMask);
}

// The point of application is unused: an impulse changes linear velocity and puts no spin on the
// player.
void Player::applyImpulse(const Point3F&, const Point3F& vec) {
    setVelocity(mVelocity + vec * (mMass != 0 ? 1 / mMass : 0));
}

// Turns the length of the displacement into a travel time at the current speed and sweeps for that
// long: 0.5 units at 10 units/s is 0.05 s. The motion follows mVelocity, not the displacement's
// direction.
bool Player::displaceObject(const Point3F& displacement) {
    const F32 vellen = mVelocity.len();
    // Below this speed the division by vellen would blow up. sBalance counts nested displacements,
    // so players pushing each other stop after a bounded depth; both cases halt the player and
    // report failure.
    if (vellen < 0.001f || sBalance > 16) {
        mVelocity.set(0, 0, 0);
        return false;
    }
    const F32 dt = displacement.len() / vellen;
    sBalance++;
    const bool result = updatePos(dt);
    sBalance--;
    // The displaced position becomes the end state with no vector back, so nothing is interpolated
    // from where the player stood before the push.
    delta.pos = getPosition();
    delta.posVec.set(0, 0, 0);
    return result;
}

// ---- damage ----

void Player::updateDamageLevel() {
    // A ghost does not work out its own damage state here; it only poses the damage thread, whose
    // position is the fraction of destroyedLevel reached.
    if (!isGhost() && mDataBlock)
        setDamageState(mDamage >= mDataBlock->maxDamage ? Disabled : Enabled);
    if (mDamageThread && mShapeInstance && mDataBlock && mDataBlock->destroyedLevel != 0)
        mShapeInstance->setPos(mDamageThread, mDamage / mDataBlock->destroyedLevel);
}

// Keeps exactly one of the player and corpse bits set. PlayerObjectType is in sCollisionMoveMask
// and CorpseObjectType is not, so a body stops blocking through that bit, while the server's
// findContact can still touch it. The mask is changed before the parent runs, so the parent sees
// the new type.
void Player::updateDamageState() {
    if (mDamageState == Enabled) {
        mTypeMask &= ~U32(CorpseObjectType);
        mTypeMask |= PlayerObjectType;
    } else {
        mTypeMask &= ~U32(PlayerObjectType);
        mTypeMask |= CorpseObjectType;
    }
    Parent::updateDamageState();
}

// ---- state ----

bool Player::canJump() {
    // A jump is still allowed for a few ticks after leaving a jumpable surface, as long as
    // mJumpSurfaceLastContact is under the limit. updateMove sets the counter to that limit on a
    // jump, which blocks another until a jumpable contact resets it.
    return mState == MoveState && mDamageState == Enabled && !isMounted() && !mJumpDelay && mPlayerData &&
           mEnergy >= mPlayerData->minJumpEnergy && mJumpSurfaceLastContact < JumpSkipContactsMax;
}

// The landing animation and its counters start only on a real change of state of a registered
// player; asking for the current state again does not restart a recovery.
void Player::setState(ActionState state, U32 recoverTicks) {
    if (state != mState && isProperlyAdded()) {
        if (state == RecoverState) {
            mRecoverTicks = S32(recoverTicks);
            // Length of the stand-up phase that updateState runs after the recovery: the landing
            // is replayed at sLandReverseScale, so its ticks are divided by that scale. A result
            // below 1 truncates to 0 and skips the phase.
            mReversePending = U32(F32(recoverTicks) / sLandReverseScale);
            setActionThread(PlayerData::LandAnim, true, false, true, true);
        }
    }
    mState = state;
}

void Player::updateState() {
    // Recovery has two phases, lying and standing up, told apart by mReversePending being nonzero
    // in the first. MoveState returns once the second runs out.
    if (mState != RecoverState)
        return;
    // The test comes before the decrement, so a count of 2 is used up by two calls and the third
    // one acts.
    if (mRecoverTicks-- <= 0) {
        if (mReversePending) {
            // Stand up again: the landing plays backwards.
            mRecoverTicks = S32(mReversePending);
            mActionAnimation.forward = false;
            if (mActionAnimation.thread && mShapeInstance && mPlayerData &&
                mActionAnimation.action < mPlayerData->actionCount) {
                const S32 seq = mPlayerData->actionList[mActionAnimation.action].sequence;
                // The reversed playback starts from the thread's present position, so the pose
                // does not jump when the direction changes.
                const F32 pos = mShapeInstance->getPos(mActionAnimation.thread);
                mShapeInstance->setTimeScale(mActionAnimation.thread, -sLandReverseScale);
                if (seq != -1)
                    mShapeInstance->transitionToSequence(mActionAnimation.thread, seq, pos, sAnimationTransitionTime,
                                                         true);
            }
            // Zero marks the stand-up phase as running; without it the next expiry would start the
            // reversal again and the player would never leave RecoverState.
            mReversePending = 0;
        } else {
            mRecoverTicks = 0;
            mState = MoveState;
        }
    } else if (!mReversePending && mVelocity.lenSquared() > sSlowStandThreshSquared) {
        mActionAnimation.waitForEnd = false;
        mState = MoveState;
    }
}

const char* Player::getStateName() {
    // Tested in order of precedence: a dead player on a mount reports "Dead", and a recovering one
    // on a mount reports "Mounted".
    if (mDamageState != Enabled)
        return "Dead";
    if (isMounted())
        return "Mounted";
    if (mState == RecoverState)
        return "Recover";
    return "Move";
}

// ---- the tick ----

bool Player::getAIMove(Move*) {
    // The plain player has no AI, so a server tick without a move carries on with none and later
    // falls back to NullMove.
    return false;
}

void Player::processTick(const Move* move) {
    Hold hold(this);
    Move aiMove;
    if (!move && isServerObject() && getAIMove(&aiMove))
        move = &aiMove;
    // A script called from the AI's move step may have deleted the player.
    if (isDeleted())
        return;

    // Declared outside the block below because `move` may point at pMove for the rest of the tick.
    Move pMove, cMove;
    // Splits one move between the player and the object it controls. By default the object gets
    // the whole move and the player an empty one; the exceptions below hand parts back to the
    // player. The object is ticked from here, before the player's own tick.
    if (ShapeBase* control = mControlObject) {
        if (!move) {
            control->processTick(nullptr);
        } else {
            pMove = NullMove;
            cMove = *move;
            // Trigger 2 is what makes a mounted player ask to dismount in updateMove, so it goes
            // to the player and is withheld from the controlled object.
            if (isMounted()) {
                pMove.trigger[2] = move->trigger[2];
                cMove.trigger[2] = false;
            }
            // In free look the turn belongs to the player's head, so the object's look axes are
            // zeroed and it does not steer along.
            if (move->freeLook) {
                pMove.yaw = move->yaw;
                pMove.pitch = move->pitch;
                pMove.roll = move->roll;
                pMove.freeLook = true;
                cMove.freeLook = false;
                cMove.yaw = cMove.pitch = cMove.roll = 0;
            }
            // A dead player's object still ticks, but with no input.
            control->processTick(mDamageState == Enabled ? &cMove : &NullMove);
            move = &pMove;
        }
        if (isDeleted())
            return;
    }

    Parent::processTick(move);
    if (isDeleted() || !mPlayerData)
        return;

    // A warp spreads a correction over several ticks: each one adds a fixed share of position and
    // rotation, and the early return leaves out contacts, forces and the sweep until the count
    // reaches zero.
    if (delta.warpTicks > 0) {
        delta.warpTicks--;
        getTransform().getColumn(3, &delta.pos);
        delta.pos += delta.warpOffset;
        delta.rot += delta.rotOffset;
        MatrixF mat;
        // On a mount the node decides the place, so the position offset has no effect on the
        // transform and just the yaw is applied.
        if (isMounted()) {
            MatrixF mount, zRot;
            mMount.object->getMountTransform(mMount.node, &mount);
            zRot.set(Point3F(0, 0, delta.rot.z));
            mat.mul(mount, zRot);
        } else {
            mat.set(Point3F(0, 0, delta.rot.z));
            mat.setColumn(3, delta.pos);
        }
        SceneObject::setTransform(mat);
        mRot = delta.rot;
        setRenderPosition(delta.pos, delta.rot, -1);
        updateDeathOffsets();
        updateLookAnimation();
        // Negated offsets point from the new state back to where this tick began, the same
        // convention updatePos and updateMove use for posVec and rotVec.
        delta.posVec = -delta.warpOffset;
        delta.rotVec = -delta.rotOffset;
        return;
    }

    // A ghost without a fresh move repeats its last one for mPredictionTicks ticks, then stays
    // put: a count of 3 gives three more ticks. The server takes a missing move as no input.
    if (!move) {
        if (isGhost()) {
            if (mPredictionTicks-- <= 0)
                return;
            move = &delta.move;
        } else {
            move = &NullMove;
        }
    }

    if (isServerObject() && mShapeInstance) {
        if (mActionAnimation.animateOnServer && mActionAnimation.thread)
            mShapeInstance->advanceTime(TickSec, mActionAnimation.thread);
        if (mRecoilThread)
            mShapeInstance->advanceTime(TickSec, mRecoilThread);
    }

    // A ghost with no controlling client that was not drawn in the last frame skips its physics
    // for this tick.
    if (isGhost() && !getControllingClient() && getLastRenderFrame() != ShapeBase::sLastRenderFrame)
        return;

    // Must precede updateMove and updatePos, which both collide against this list. updateState
    // also comes first, so a recovery that ends now already lets this tick's move count.
    updateWorkingCollisionSet();
    updateState();
    // Callbacks on the way may delete this player or its datablock (the datablock reference is
    // cleared then): either ends the tick's work.
    // A step that would take the player's velocity or position past the finite floats is
    // refused: it keeps the state it had.
    const Point3F startPos = getPosition();
    const Point3F startVelocity = mVelocity;
    updateMove(move);
    if (isDeleted() || !mPlayerData)
        return;
    // Restored before the sweep, so updatePos does not begin with a velocity that is infinite or
    // NaN. The second check covers what the sweep itself did, and there position and velocity go
    // back together.
    if (!PhysicsLimits::isFinite(mVelocity))
        mVelocity = startVelocity;
    updateLookAnimation();
    updateDeathOffsets();
    updatePos();
    if (isDeleted() || !mPlayerData)
        return;
    if (!PhysicsLimits::isFinite(getPosition()) || !PhysicsLimits::isFinite(mVelocity)) {
        mVelocity = startVelocity;
        setPosition(startPos, mRot);
    }

    if (isServerObject()) {
        updateActionThread();
        if (isDeleted() || !mPlayerData)
            return;
        updateAnimationTree(true);
    }
}

void Player::updateMove(const Move* move) {
    Hold hold(this);
    PlayerData* data = mPlayerData;
    // Kept as the move that processTick repeats when a ghost gets none.
    delta.move = *move;

    if (mDamageState == Enabled) {
        setImageTriggerState(0, move->trigger[0]);
        setImageTriggerState(1, move->trigger[1]);
    }

    if (mDamageState == Enabled) {
        const Point3F oldHead = mHead;
        const F32 oldYaw = mRot.z;
        // An angle above Pi stands for a small turn the other way: 6.18 becomes about -0.10.
        F32 p = move->pitch;
        if (p > Pi)
            p -= TwoPi;
        mHead.x = mClampF(mHead.x + p, data->minLookAngle, data->maxLookAngle);

        F32 y = move->yaw;
        if (y > Pi)
            y -= TwoPi;

        GameConnection* con = getControllingClient();
        const bool onNodeZero = isMounted() && mMount.node == 0;
        // Free look turns the head only on mount node 0 or when the controlling client is not in
        // first person. In other cases the yaw turns the body.
        if (move->freeLook && (onNodeZero || (con && !con->isFirstPerson()))) {
            mHead.z = mClampF(mHead.z + y, -data->maxFreelookAngle, data->maxFreelookAngle);
        } else {
            mRot.z += y;
            // The head swings back to the front by half each tick: 0.8, 0.4, 0.2. With a control
            // object the pitch settles the same way.
            mHead.z *= 0.5f;
            if (mControlObject)
                mHead.x *= 0.5f;
        }

        if (mRot.z < 0)
            mRot.z += TwoPi;
        else if (mRot.z > TwoPi)
            mRot.z -= TwoPi;
        // A yaw set from outside can be anything; keep the body's angle a real angle.
        if (!(mRot.z >= 0 && mRot.z <= TwoPi))
            mRot.z = std::isfinite(mRot.z) ? std::fmod(std::fmod(mRot.z, TwoPi) + TwoPi, TwoPi) : 0;

        delta.rot = mRot;
        // The body yaw jumps between 0 and 2 Pi, so the raw difference could be nearly a full
        // turn; wrapping it keeps interpolation on the short arc.
        delta.rotVec.set(0, 0, wrapPi(oldYaw - mRot.z));
        delta.head = mHead;
        delta.headVec = oldHead - mHead;
    }

    MatrixF zRot;
    zRot.set(Point3F(0, 0, mRot.z));
    Point3F moveVec(0, 0, 0);
    F32 moveSpeed = 0;
    // A recovering or dead player gets no direction and no speed. On a run surface the code below
    // then brakes it toward rest.
    if (mState == MoveState && mDamageState == Enabled) {
        Point3F axis;
        zRot.getColumn(0, &axis);
        moveVec = axis * move->x;
        zRot.getColumn(1, &axis);
        moveVec += axis * move->y;
        const bool submerged = getWaterCoverage() >= 0.9f;
        const F32 fwd = submerged ? data->maxUnderwaterForwardSpeed : data->maxForwardSpeed;
        const F32 back = submerged ? data->maxUnderwaterBackwardSpeed : data->maxBackwardSpeed;
        const F32 side = submerged ? data->maxUnderwaterSideSpeed : data->maxSideSpeed;
        // The speed is the larger of the two axis speeds, not their sum. With 10 forward and 8
        // sideways, y = 0.5 and x = 1 give max(5, 8) = 8. The direction comes from moveVec
        // separately.
        if (move->y > 0)
            moveSpeed = std::max(fwd * move->y, side * std::fabs(move->x));
        else
            moveSpeed = std::max(back * std::fabs(move->y), side * std::fabs(move->x));
        if (moveVec.x + moveVec.y + moveVec.z != 0 && mActionAnimation.action != ActionNone &&
            mActionAnimation.action >= PlayerData::LandAnim)
            mActionAnimation.action = ActionNone;
    }

    // `acc` is a change of velocity for this one tick, already multiplied by TickSec. Contact,
    // running, jumping and applied force add to it before it reaches mVelocity.
    Point3F acc(0, 0, mGravity * mGravityMod * TickSec);

    bool runSurface = false, jumpSurface = false;
    Point3F contactNormal(0, 0, 0);
    if (!isMounted())
        findContact(&runSurface, &jumpSurface, &contactNormal);
    // Contact callbacks may have cleared the datablock, and `data` is a plain pointer copied
    // before them, so it must not be used again until mPlayerData has been tested.
    if (isDeleted() || !mPlayerData)
        return;
    // Kept between ticks, since a jump can follow a few ticks after the contact and still needs
    // the surface's normal.
    if (jumpSurface)
        mJumpSurfaceNormal = contactNormal;

    if (runSurface) {
        mContactTimer = 0;
        // The share of gravity pressing into the surface is cancelled, plus a sliver that pushes
        // outward. On flat ground acc.z = -0.6 gives vd = 0.6 and leaves +0.002; on a slope the
        // part along the surface remains.
        const F32 vd = -mDot(acc, contactNormal);
        if (vd > 0) {
            acc += contactNormal * (vd + 0.002f);
            if (acc.len() < 0.0001f)
                acc.set(0, 0, 0);
        }

        // With too little energy the wanted velocity stays zero, so the run code works as a brake.
        // Energy is drained only when a move asks for speed.
        Point3F pv(0, 0, 0);
        if (mEnergy >= data->minRunEnergy) {
            if (moveSpeed != 0)
                mEnergy -= data->runEnergyDrain;
            pv = moveVec;
        }
        F32 pvl = pv.len();
        if (pvl != 0) {
            // Tilts the wanted direction onto the surface without bending its heading sideways:
            // the normal's component across the heading is removed first. Heading (0, 1, 0) on
            // normal (0, -0.6, 0.8) becomes (0, 0.64, 0.48). Scaled to a moveSpeed of 5 that is
            // (0, 4, 3), so the speed is measured along the slope.
            Point3F nn;
            mCross(pv, Point3F(0, 0, 1), &nn);
            nn *= 1 / pvl;
            Point3F cv = contactNormal;
            cv -= nn * mDot(nn, cv);
            pv -= cv * mDot(pv, cv);
            pvl = pv.len();
        }
        if (pvl != 0)
            pv *= moveSpeed / pvl;

        // The change still needed to reach the wanted velocity, limited by what runForce can do to
        // this mass in one tick. If 8 is needed and 2 is the limit, a quarter is applied and the
        // rest is left to later ticks. Stopping works the same way, with a target of zero.
        Point3F runAcc = pv - (mVelocity + acc);
        const F32 runSpeed = runAcc.len();
        F32 maxAcc = data->runForce * mOneOverMass * TickSec;
        if (mState == RecoverState)
            maxAcc *= data->recoverRunForceScale;
        if (runSpeed > maxAcc)
            runAcc *= maxAcc / runSpeed;
        acc += runAcc;

        if (mActionAnimation.action == PlayerData::JumpAnim || mActionAnimation.action == PlayerData::StandJumpAnim)
            mActionAnimation.action = ActionNone;
    } else {
        mContactTimer++;
    }

    if (move->trigger[2] && !isMounted() && canJump()) {
        if (mVelocity.z <= data->maxJumpSpeed) {
            // Full force up to minJumpSpeed, fading to none at maxJumpSpeed: with 2 and 6, rising
            // at 3 gives 0.75. If the two are equal, the test above leaves just the first case, so
            // the division by zero is not reached.
            const F32 factor = mVelocity.z <= data->minJumpSpeed ? 1.0f
                                                                 : 1.0f - (mVelocity.z - data->minJumpSpeed) /
                                                                              (data->maxJumpSpeed - data->minJumpSpeed);
            Point3F pv = moveVec;
            const F32 len = pv.len();
            if (len > 0)
                pv *= 1 / len;
            // A larger player jumps harder, but by a quarter of the extra height scale: scale 2
            // gives 1.25.
            const F32 scaleZ = 0.75f + 0.25f * getScale().z;
            const F32 impulse = data->jumpForce * mOneOverMass;
            // Sideways push is added only when the move leads away from the surface, as on a slope
            // or a leaning wall. On flat ground d is 0, and the jump is straight up on top of the
            // present velocity.
            const F32 d = mDot(pv, mJumpSurfaceNormal);
            if (d > 0) {
                acc.x += pv.x * impulse * d;
                acc.y += pv.y * impulse * d;
            }
            acc.z += mJumpSurfaceNormal.z * scaleZ * impulse * factor;
            mJumpDelay = data->jumpDelay;
            mEnergy -= data->jumpEnergyDrain;
            setActionThread(mVelocity.len() < 0.5f ? PlayerData::StandJumpAnim : PlayerData::JumpAnim, true, false,
                            true, false, false);
            // Marks the jump surface as used up, so canJump refuses until another jumpable
            // contact.
            mJumpSurfaceLastContact = JumpSkipContactsMax;
        }
    } else if (jumpSurface) {
        // The delay between jumps runs down on a jumpable surface and stands still in the air, so
        // it is counted from the landing.
        if (mJumpDelay > 0)
            mJumpDelay--;
        mJumpSurfaceLastContact = 0;
    } else {
        mJumpSurfaceLastContact++;
    }

    acc += mAppliedForce * mOneOverMass * TickSec;
    mVelocity += acc;

    // Horizontal speed is cut to horizMaxSpeed, then the part above horizResistSpeed is damped.
    // With limits 10 and 30 and TickSec * factor = 0.1, a speed of 40 becomes 30, then 30 - 0.1 *
    // 20 = 28. Scaling x and y alike keeps the direction.
    const F32 h = std::sqrt(mVelocity.x * mVelocity.x + mVelocity.y * mVelocity.y);
    if (h > data->horizResistSpeed) {
        F32 s = std::min(h, data->horizMaxSpeed);
        s -= TickSec * data->horizResistFactor * (s - data->horizResistSpeed);
        mVelocity.x *= s / h;
        mVelocity.y *= s / h;
    }
    // Acts on rising only; a fall is bounded by limitSpeed instead.
    if (mVelocity.z > data->upResistSpeed) {
        if (mVelocity.z > data->upMaxSpeed)
            mVelocity.z = data->upMaxSpeed;
        mVelocity.z -= TickSec * data->upResistFactor * (mVelocity.z - data->upResistSpeed);
    }

    // Undoes gravity in proportion to buoyancy; a value of 1 matches the gravity added at the top.
    // A body at rest on a run surface already had gravity cancelled by the contact, so with
    // buoyancy up to 1 it is left alone, or it would be lifted off the ground.
    if (mBuoyancy != 0) {
        const bool resting = mVelocity.x * mVelocity.x <= 0.0001f && mVelocity.y * mVelocity.y <= 0.0001f &&
                             mVelocity.z * mVelocity.z <= 0.0001f;
        if (!(mBuoyancy <= 1.0f && resting && runSurface))
            mVelocity.z -= TickSec * mGravityMod * mBuoyancy * mGravity;
    }

    PhysicsLimits::applyDecay(mVelocity, mDrag, TickSec);

    if (runSurface) {
        mFalling = false;
    } else {
        Point3F v;
        // Measured along the player's own up axis, which can differ from the world's when the
        // player is on a tilted mount. updatePos clears the flag again when the sweep hits
        // something.
        getWorldTransform().mulV(mVelocity, &v);
        mFalling = v.z < sFallingThreshold;
    }

    if (isServerObject()) {
        if (move->trigger[2] && isMounted()) {
            Con::executef(mDataBlock, 2, "doDismount", getIdString());
            if (isDeleted() || !mPlayerData)
                return;
        }
        // The server reports liquid on the edges of zero coverage. The flag is changed before the
        // script runs, so a callback finds the new state already set.
        char coverage[32], liquid[16];
        if (!mInWater && getWaterCoverage() != 0) {
            dSprintf(coverage, sizeof(coverage), "%g", getWaterCoverage());
            dSprintf(liquid, sizeof(liquid), "%d", mLiquidType);
            mInWater = true;
            Con::executef(mDataBlock, 4, "onEnterLiquid", getIdString(), coverage, liquid);
        } else if (mInWater && getWaterCoverage() == 0) {
            dSprintf(liquid, sizeof(liquid), "%d", mLiquidType);
            mInWater = false;
            Con::executef(mDataBlock, 3, "onLeaveLiquid", getIdString(), liquid);
        }
    } else {
        // The ghost uses two thresholds, full coverage to enter and under 0.8 to leave, so bobbing
        // at the surface does not toggle the state and repeat the exit sound.
        if (!mInWater && getWaterCoverage() >= 1.0f) {
            mInWater = true;
        } else if (mInWater && getWaterCoverage() < 0.8f) {
            if (mVelocity.len() >= data->exitSplashSoundVelocity && !isMounted())
                PlayerServices::get()->playSound(data->sound[PlayerData::ExitWater], getTransform());
            mInWater = false;
        }
    }
}

// ---- contacts ----

void Player::findContact(bool* run, bool* jump, Point3F* contactNormal) {
    // Clips the surroundings to a thin slab around the feet, sTractionDistance above and below the
    // box's bottom. A surface the player hovers just over therefore still counts as ground.
    const Point3F pos = getPosition();
    Box3F wBox;
    wBox.min = pos + mScaledBox.min - Point3F(0, 0, sTractionDistance);
    wBox.max.set(pos.x + mScaledBox.max.x, pos.y + mScaledBox.max.y, pos.z + mScaledBox.min.z + sTractionDistance);

    ClippedPolyList& polyList = contactList();
    resetList(polyList);
    polyList.setInterestNormal(Point3F(0, 0, -1));
    polyList.rejectNormal.set(0, 0, -1);
    setBoxPlanes(polyList, wBox);

    // Items and corpses are tested against the full height of the player, widened sideways by
    // pickupMargin, rather than against the slab at the feet.
    const F32 margin = mPlayerData ? F32(mPlayerData->pickupMargin) : 0;
    Box3F touchBox = wBox;
    touchBox.min.x -= margin;
    touchBox.min.y -= margin;
    touchBox.max.x += margin;
    touchBox.max.y += margin;
    touchBox.max.z = pos.z + mScaledBox.max.z;

    // A ghost of a server player on this machine that no client steers takes its contacts.
    Player* serverPlayer = nullptr;
    if (isGhost()) {
        serverPlayer = dynamic_cast<Player*>(getServerObject());
        if (serverPlayer) {
            GameConnection* con = serverPlayer->getControllingClient();
            if (con && !con->isAIControlled())
                serverPlayer = nullptr;
        }
    }

    const U32 mask = isGhost() ? sClientCollisionContactMask : sServerCollisionContactMask;
    Hold hold(this);
    // Trigger and collision callbacks may change the working list; walk a copy.
    std::vector<Convex*> convexes;
    forEachWorking(mConvex, [&](Convex* c) { convexes.push_back(c); });
    // These references clear themselves when a callback deletes an object. The convex at the same
    // index is used only after its object proved to be still there.
    std::vector<SimObjectPtr<SceneObject>> touched;
    for (Convex* c : convexes)
        touched.emplace_back(c->getObject());
    for (size_t i = 0; i < convexes.size() && !isDeleted(); ++i) {
        SceneObject* obj = touched[i];
        if (!obj)
            continue;
        Convex* c = convexes[i];
        const U32 type = obj->getTypeMask();
        // Three kinds of neighbour part here: triggers are told of the player, items and corpses
        // are queued as touches, and solid surfaces are clipped into the slab. Physical zones are
        // left out, as they are no ground to stand on.
        if (type & TriggerObjectType) {
            if (Trigger* trigger = dynamic_cast<Trigger*>(obj))
                trigger->potentialEnterObject(this);
        } else if ((type & (CorpseObjectType | ItemObjectType)) && !thrownItemOf(obj, type, this)) {
            ShapeBase* shape = dynamic_cast<ShapeBase*>(obj);
            if (!shape || shape == this)
                continue;
            if (touchBox.isOverlapped(obj->getWorldBox()))
                queueCollision(shape, getVelocity() - shape->getVelocity());
        } else if ((type & mask) && !(type & PhysicalZoneObjectType) && !serverPlayer) {
            if (wBox.isOverlapped(c->getBoundingBox()))
                c->getPolyList(&polyList);
        }
    }
    if (isDeleted() || !mPlayerData)
        return;

    // The server player's last result is copied, and this ghost's own mContactInfo stays as it
    // was.
    if (serverPlayer) {
        const ContactInfo& info = serverPlayer->mContactInfo;
        *run = info.runnable;
        *jump = info.jumpable;
        if (info.contacted)
            *contactNormal = info.normal;
        return;
    }

    if (!polyList.isEmpty()) {
        // The most upward-facing polygon wins, so in a corner the floor is chosen over the wall.
        // Its plane.z is the cosine of the slope: 45 degrees gives about 0.71, which passes a
        // limit of 0.5 and fails one of 0.8. Running and jumping have separate limits.
        F32 bestZ = -1.0f;
        for (const ClippedPolyList::Poly& poly : polyList.polyList)
            if (poly.plane.z > bestZ) {
                bestZ = poly.plane.z;
                contactNormal->set(poly.plane.x, poly.plane.y, poly.plane.z);
            }
        *run = bestZ > mPlayerData->runSurfaceCos;
        *jump = bestZ > mPlayerData->jumpSurfaceCos;
    } else {
        *run = *jump = false;
    }
    // Recorded for the ghost on the same machine that takes its contacts from this player.
    mContactInfo.clear();
    mContactInfo.contacted = !polyList.isEmpty();
    if (mContactInfo.contacted)
        mContactInfo.normal = *contactNormal;
    mContactInfo.runnable = *run;
    mContactInfo.jumpable = *jump;
}

// ---- the sweep ----

void Player::updateWorkingCollisionSet() {
    // The speed is limited first because the size of the box queried below grows with it.
    limitSpeed(mVelocity);
    const F32 len = (mVelocity * TickSec).len() + 0.02f;
    const F32 l = 1.1f * len + 0.1f;
    Box3F box = mConvex.getBoundingBox(getTransform(), getScale());
    box.min -= Point3F(l, l, l);
    box.max += Point3F(l, l, l);
    // The query covers more than this tick needs, so the list is rebuilt only when the needed box
    // leaves the old one. At rest l is 1.1 * 0.02 + 0.1 = 0.122 and the extra room is 0.244 on
    // each side. The value -1.0e9 marks that there has been no query yet.
    if (mWorkingQueryBox.min.x == -1.0e9f || !mWorkingQueryBox.isContained(box)) {
        const F32 grow = 2 * l;
        mWorkingQueryBox = box;
        mWorkingQueryBox.min -= Point3F(grow, grow, grow);
        mWorkingQueryBox.max += Point3F(grow, grow, grow);
        // Collision is off during the query so that the player does not find its own box, and must
        // come back on right after.
        disableCollision();
        mConvex.updateWorkingList(mWorkingQueryBox,
                                  isGhost() ? sClientCollisionContactMask : sServerCollisionContactMask);
        enableCollision();
    }
}

// Looks at where the remaining time would put the box, made taller by the step height, and lifts
// `pos` to just above the highest static vertex found there. Only the height changes; the next
// pass of the sweep makes the forward move.
bool Player::step(Point3F* pos, F32* maxStep, F32 time) {
    const Point3F offset = mVelocity * time + *pos;
    Box3F box(mObjBox.min + offset, mObjBox.max + offset);
    box.max.z += mPlayerData->maxStepHeight * getScale().z + sMinFaceDistance;

    ClippedPolyList polyList;
    resetList(polyList);
    polyList.rejectNormal.set(0, 0, 0);
    setBoxPlanes(polyList, box);
    forEachWorking(mConvex, [&](Convex* c) {
        SceneObject* obj = c->getObject();
        if (obj && (obj->getTypeMask() & StaticObjectType) && box.isOverlapped(c->getBoundingBox()))
            c->getPolyList(&polyList);
    });

    // Starts just below the present height, so finding no geometry yields no rise and the step is
    // refused.
    F32 height = pos->z - sMinFaceDistance;
    for (const ClippedPolyList::Vertex& v : polyList.vertexList)
        height = std::max(height, v.point.z + sMinFaceDistance);
    // The rise is taken before moving, so steps climbed in one tick add up to at most maxStep.
    const F32 rise = height - pos->z;
    // maxStep is the budget for the whole sweep: from 1.0, a rise of 0.4 leaves 0.6, and a
    // following one of 0.7 is refused and treated as a wall.
    if (height > pos->z && rise < *maxStep) {
        *maxStep -= rise;
        pos->z = height;
        return true;
    }
    return false;
}

bool Player::updatePos(const F32 travelTime) {
    Hold hold(this);
    const Point3F entryPos = getPosition();

    if (isMounted()) {
        // A mounted player does not sweep. It takes over its mount's velocity, and the zero
        // position passed here is ignored by setPosition.
        mVelocity = mMount.object->getVelocity();
        setPosition(Point3F(0, 0, 0), mRot);
        setMaskBits(MoveMask);
        return true;
    }

    // Limited again because updateMove has added to the velocity since the working list was
    // gathered.
    limitSpeed(mVelocity);
    PlayerData* data = mPlayerData;
    // Shared by all players and by nested sweeps through displaceObject, so nothing in them may be
    // relied on after a callback.
    static CollisionList collisionList;
    static CollisionList zoneList;
    static Polyhedron polyhedron;
    static ExtrudedPolyList extrudePoly1;
    static ExtrudedPolyList extrudePoly2;
    static EarlyOutPolyList earlyOut;

    F32 time = travelTime;
    Point3F start = entryPos;
    const Point3F fallback = start;
    F32 totalMotion = 0;
    F32 maxStep = data->maxStepHeight;
    const F32 initialSpeed = mVelocity.len();
    Point3F firstNormal(0, 0, 0);
    U32 count = 0;

    // Each pass moves to the next obstacle, then steps up or deflects the velocity and spends the
    // remaining time. It ends early when the way is free or the player has stopped.
    for (; count < sMoveRetryCount; count++) {
        const F32 speed = mVelocity.len();
        if (speed == 0 && !mDeath.haveVelocity())
            break;

        Point3F end = start + mVelocity * time;
        // A death animation can carry the body along even at zero velocity. Its offset is in the
        // player's own space and is turned into the world's before being added.
        if (mDeath.haveVelocity()) {
            Point3F add = mDeath.getPosAdd();
            getTransform().mulV(add);
            end += add;
        }
        const Point3F distance = end - start;

        // A move shorter than the box on each axis leaves no gap between the start and end boxes
        // that an obstacle could be skipped in, so testing the destination is enough. If nothing
        // is there, the costlier extrusion is not needed.
        if (std::fabs(distance.x) < mObjBox.len_x() && std::fabs(distance.y) < mObjBox.len_y() &&
            std::fabs(distance.z) < mObjBox.len_z()) {
            const Box3F at(mScaledBox.min + end, mScaledBox.max + end);
            resetList(earlyOut);
            earlyOut.rejectNormal.set(0, 0, 0);
            setBoxPlanes(earlyOut, at);
            forEachWorking(mConvex, [&](Convex* c) {
                SceneObject* obj = c->getObject();
                if (obj && (obj->getTypeMask() & sCollisionMoveMask) && at.isOverlapped(c->getBoundingBox()))
                    c->getPolyList(&earlyOut);
            });
            if (earlyOut.isEmpty()) {
                totalMotion += distance.len();
                start = end;
                break;
            }
        }

        MatrixF collisionMatrix(true);
        collisionMatrix.setColumn(3, start);
        polyhedron.buildBox(collisionMatrix, mScaledBox);
        // Bounds of the box at the start and at the end of the move, with a small margin, used to
        // skip convexes the sweep cannot reach.
        Box3F query(mScaledBox.min + start, mScaledBox.max + start);
        const Point3F sweep = mVelocity * time;
        query.min.setMin(query.min + sweep);
        query.max.setMax(query.max + sweep);
        query.min -= Point3F(0.1f, 0.1f, 0.1f);
        query.max += Point3F(0.1f, 0.1f, 0.1f);

        collisionList.count = 0;
        // Zones are collected apart from solid surfaces: they change the velocity but must not
        // stop the player.
        zoneList.count = 0;
        extrudePoly1.extrude(polyhedron, distance);
        extrudePoly1.setVelocity(mVelocity);
        extrudePoly1.setCollisionList(&collisionList);
        extrudePoly2.extrude(polyhedron, distance);
        extrudePoly2.setVelocity(mVelocity);
        extrudePoly2.setCollisionList(&zoneList);
        forEachWorking(mConvex, [&](Convex* c) {
            SceneObject* obj = c->getObject();
            if (!obj || !(obj->getTypeMask() & sCollisionMoveMask) || !query.isOverlapped(c->getBoundingBox()))
                return;
            c->getPolyList((obj->getTypeMask() & PhysicalZoneObjectType) ? &extrudePoly2 : &extrudePoly1);
        });
        extrudePoly1.adjustCollisionTime();
        extrudePoly2.adjustCollisionTime();

        // `end` was worked out before this, so a free move still arrives there. The changed
        // velocity counts for the advance to a contact below and for what follows.
        for (S32 i = 0; i < zoneList.count; ++i)
            if (PhysicalZone* zone = dynamic_cast<PhysicalZone*>(zoneList.collision[i].object))
                if (zone->isActive())
                    mVelocity *= zone->getVelocityMod();

        if (collisionList.count == 0 || collisionList.t >= 1.0f) {
            totalMotion += distance.len();
            start = end;
            break;
        }

        // collisionList.t is the fraction of this move made before contact. The player goes that
        // far and then backs off 0.01 units, so the next pass does not start in the surface. The
        // cap at dt keeps it from backing up past where this pass began.
        const F32 dt = time * std::min(collisionList.t, 1.0f);
        start += mVelocity * dt;
        mFalling = false;
        time -= dt;
        totalMotion += mVelocity.len() * dt;
        const F32 vlen = mVelocity.len();
        if (vlen > 0) {
            const F32 back = std::min(0.01f / vlen, dt);
            start -= mVelocity * back;
            totalMotion -= vlen * back;
        }

        // Stepping is tried when what was hit is low enough, and just for the first nearly
        // vertical face. A successful step keeps the velocity and uses up one retry.
        if (collisionList.maxHeight < start.z + data->maxStepHeight * getScale().z) {
            bool stepped = false;
            for (S32 i = 0; i < collisionList.count; ++i)
                if (std::fabs(collisionList.collision[i].normal.z) < sVerticalStepDot) {
                    stepped = step(&start, &maxStep, time);
                    break;
                }
            if (stepped)
                continue;
        }

        Collision* collision = &collisionList.collision[0];
        for (S32 i = 1; i < collisionList.count; ++i)
            if (collisionList.collision[i].faceDot > collision->faceDot)
                collision = &collisionList.collision[i];
        // Copied out, because the list is static and a callback below could start another sweep
        // that overwrites it.
        const Collision contact = *collision;
        // The speed into the surface: falling at (0, 0, -20) onto normal (0, 0, 1) gives 20. It
        // drives the shake, the impact, the recovery and the deflection.
        const F32 bd = -mDot(mVelocity, contact.normal);

        if (bd > data->groundImpactMinSpeed && isControlObject()) {
            // The shake grows linearly past groundImpactMinSpeed. With 10 there and a
            // minImpactSpeed of 40, hitting at 30 gives half the amplitude.
            const Point3F amp = data->groundImpactShakeAmp * ((bd - data->groundImpactMinSpeed) /
                                                              (data->minImpactSpeed != 0 ? data->minImpactSpeed : 1));
            PlayerServices::get()->addCameraShake(data->groundImpactShakeDuration, data->groundImpactShakeFreq, amp,
                                                  data->groundImpactShakeFalloff);
        }

        // onImpact may delete what was hit (or this player's datablock): what was hit is kept
        // by a reference that clears itself.
        SimObjectPtr<SceneObject> hit(contact.object);
        if (bd > data->minImpactSpeed && !mMountPending) {
            if (isServerObject()) {
                onImpact(contact.object, contact.normal * bd);
                if (isDeleted() || !mPlayerData)
                    return false;
            }
            if (mDamageState == Enabled && mState != RecoverState) {
                // The harder the impact, the longer the recovery. With recoverDelay 30 and
                // minImpactSpeed 45, 20.25 over the minimum is half of 40.5 and gives 15 + 1 = 16
                // ticks; from 40.5 over, the full 30 apply. With a minimum of 0 the scaled branch
                // is not entered, so nothing is divided by zero.
                const F32 over = bd - data->minImpactSpeed;
                S32 ticks = data->recoverDelay;
                if (over < 0.9f * data->minImpactSpeed)
                    ticks = S32(std::floor(F32(data->recoverDelay) * over / (0.9f * data->minImpactSpeed))) + 1;
                setState(RecoverState, U32(std::max(ticks, 0)));
            }
        }
        if (isServerObject() && bd > data->minImpactSpeed / 3.0f) {
            mImpactSound = 1;
            setMaskBits(ImpactMask);
        }

        // Removes the motion into the surface and adds a slight push away from it. What remains
        // runs along the surface, which is what makes the player slide.
        const Point3F dv = contact.normal * (bd + sNormalElasticity);
        mVelocity += dv;
        if (count == 0) {
            firstNormal = contact.normal;
        } else if (count == 1) {
            // The second surface turned the player back into the first, so sliding along either
            // would bounce between them. The velocity is laid along the crease, the cross product
            // of both normals, with its speed kept and its sign chosen to match the present
            // motion. If the first pass was a step, firstNormal is zero and the test fails.
            if (mDot(dv, firstNormal) < 0 && mDot(contact.normal, firstNormal) < 0) {
                Point3F nv;
                mCross(contact.normal, firstNormal, &nv);
                F32 nvl = nv.len();
                if (nvl != 0) {
                    if (mDot(nv, mVelocity) < 0)
                        nvl = -nvl;
                    nv *= mVelocity.len() / nvl;
                    mVelocity = nv;
                }
            }
        }

        // `hit` is empty if onImpact deleted the object, so the type bits and the cast are reached
        // only for one that still exists.
        if (isServerObject() && hit && (hit->getTypeMask() & ShapeBaseObjectType)) {
            ShapeBase* shape = static_cast<ShapeBase*>(hit.get());
            queueCollision(shape, mVelocity - shape->getVelocity());
        }
    }

    // No free way was found within the allowed passes, so the player returns to where the sweep
    // began and stops rather than ending up wedged in geometry.
    if (count == sMoveRetryCount) {
        start = fallback;
        mVelocity.set(0, 0, 0);
    }

    if (isClientObject()) {
        // The end of the move and the vector back to its start, for drawing positions between
        // ticks; dt = 1 stands for the start.
        delta.pos = start;
        delta.posVec = entryPos - start;
        delta.dt = 1.0f;
    }

    setPosition(start, mRot);
    // mVelocity was changed directly during the sweep, not through setVelocity, so the change is
    // flagged here.
    setMaskBits(MoveMask);
    updateContainer();
    if (isServerObject()) {
        notifyCollision();
        if (isDeleted() || !mPlayerData)
            return false;
        checkMissionArea();
        if (isDeleted())
            return false;
    }
    // Tells displaceObject whether the player really moved: starting at 10 units/s, at least 0.01
    // units must have been covered. A player that began at rest counts as moved.
    return totalMotion >= 0.001f * initialSpeed;
}

// Compares x and y with the area, edges included, and ignores height. Scripts are told when the
// answer changes, and the flag is updated before the call. Without a MissionArea object nothing is
// reported.
void Player::checkMissionArea() {
    MissionArea* area = dynamic_cast<MissionArea*>(Sim::findObject("MissionArea"));
    if (!area)
        return;
    const RectI& r = area->getArea();
    const Point3F pos = getPosition();
    const bool inside = F32(r.point.x) <= pos.x && pos.x <= F32(r.point.x + r.extent.x) && F32(r.point.y) <= pos.y &&
                        pos.y <= F32(r.point.y + r.extent.y);
    if (mInMissionArea && !inside) {
        mInMissionArea = false;
        Con::executef(mDataBlock, 2, "onLeaveMissionArea", getIdString());
    } else if (!mInMissionArea && inside) {
        mInMissionArea = true;
        Con::executef(mDataBlock, 2, "onEnterMissionArea", getIdString());
    }
}

// ---- what others see of the player's box ----

void Player::buildConvex(const Box3F& box, Convex* convex) {
    if (!mShapeInstance)
        return;
    // The query box is brought into object space and its scale divided out, so it can be compared
    // with the unscaled object box.
    Box3F realBox = box;
    mWorldToObj.mul(realBox);
    realBox.min.convolveInverse(mObjScale);
    realBox.max.convolveInverse(mObjScale);
    if (!realBox.isOverlapped(getObjBox()))
        return;
    mConvexList->collectGarbage();
    // The caller's working list is searched first, so one player adds at most one box convex to
    // it.
    CollisionWorkingList& wl = convex->getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == BoxConvexType && itr->convex->getObject() == this)
            return;
    // The new convex is entered both in this player's mConvexList and in the caller's working
    // list. Its size and centre are copied from mConvex, so it matches the box the player itself
    // gathers with.
    OrthoBoxConvex* cp = new OrthoBoxConvex;
    mConvexList->registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(this);
    cp->center = mConvex.center;
    cp->size = mConvex.size;
}

bool Player::buildPolyList(AbstractPolyList* polyList, const Box3F&, const SphereF&) {
    // Position without rotation: the box stays aligned to the world's axes whichever way the
    // player faces, as in the sweep. The query bounds are not consulted, so the box is added each
    // time.
    MatrixF mat(true);
    mat.setColumn(3, getPosition());
    polyList->setTransform(&mat, Point3F(1, 1, 1));
    polyList->setObject(this);
    polyList->addBox(mObjBox);
    return true;
}

bool Player::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    if (mDamageState != Enabled)
        return false;
    // Clips the segment against the box one axis at a time, keeping the fractions where it enters
    // (st) and leaves (et). From -5 to 5 through a box of -1 to 1, the axis gives 0.4 and 0.6. The
    // pointers step through x, y and z, so the members must lie next to each other in that order.
    F32 st = 0, et = 1;
    const F32* bmin = &mObjBox.min.x;
    const F32* bmax = &mObjBox.max.x;
    const F32* si = &start.x;
    const F32* ei = &end.x;
    for (S32 i = 0; i < 3; i++, bmin++, bmax++, si++, ei++) {
        if (*si < *ei) {
            if (*si > *bmax || *ei < *bmin)
                return false;
            const F32 di = *ei - *si;
            if (*si < *bmin)
                st = std::max(st, (*bmin - *si) / di);
            if (*ei > *bmax)
                et = std::min(et, (*bmax - *si) / di);
        } else {
            // This branch also takes an axis on which the ray does not move. Past this test such a
            // ray lies between the two faces, so neither division by di = 0 is carried out.
            if (*ei > *bmax || *si < *bmin)
                return false;
            const F32 di = *ei - *si;
            if (*si > *bmax)
                st = std::max(st, (*bmax - *si) / di);
            if (*ei < *bmin)
                et = std::min(et, (*bmin - *si) / di);
        }
        // The ray has left the box on one axis before entering it on another, so it passes by.
        if (st > et)
            return false;
    }
    // A ray starting inside the box hits at t = 0, at its own start.
    info->t = st;
    info->object = this;
    info->point = start + (end - start) * st;
    info->material = 0;
    // The normal is the direction back toward the ray's start, not that of the face hit. A ray of
    // almost no length is not normalized, which avoids dividing by zero.
    Point3F n = start - end;
    if (n.len() > 0.0001f)
        n.normalize();
    getTransform().mulV(n);
    info->normal = n;
    return true;
}
