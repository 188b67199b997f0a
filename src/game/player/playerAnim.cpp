// The player's animation: the action picked from its motion or started by scripts, its play
// speed, the look threads that follow the head, the spine masks of the first-person view, and
// the ground motion and conforming of a dying player.
#include "console/console.h"
#include "game/connection/gameConnection.h"
#include "game/player/player.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

// Each player owns a set of shape threads, made by setActionThreadsForDataBlock, and the other
// functions do nothing to a thread that is null. setActionThread switches the current action, and
// updateActionThread decides when that action may give way, has pickActionAnimation choose the
// next from body velocity, and sets the play rate. updateAnimation then advances the threads by
// time, while the arm and head threads stand at time scale 0 and are positioned from the head
// angles. For a death action, updateDeathOffsets turns thread progress into ground movement, and
// fallToGround tilts and sinks the body to fit the ground.
const Player::Range Player::mArmRange = {-1.3962634f, 1.3962634f, 2.7925267f};
// Radians, 80 degrees either way; delta is max - min and must change with them, since
// updateLookAnimation divides by it.
const Player::Range Player::mHeadVRange = {-1.3962634f, 1.3962634f, 2.7925267f};

namespace {

bool isSeatedName(const char* name) {
    // A null name counts as not seated, and case is ignored.
    return name && (dStricmp(name, "Sitting") == 0 || dStricmp(name, "Scoutroot") == 0);
}

} // namespace

void Player::accel(F32& from, F32 to, F32 rate) {
    // Moves by at most rate and stops exactly at the target, so repeated calls settle instead of
    // swinging around it. The rate must not be negative.
    if (from < to)
        from = std::min(from + rate, to);
    else
        from = std::max(from - rate, to);
}

// ---- threads for a datablock ----

void Player::setActionThreadsForDataBlock(PlayerData* prev) {
    PlayerData* data = mPlayerData;
    // Saved before the reset below, so the arm pose can be carried over to the new datablock.
    const U32 prevAction = mArmAnimation.action;
    mArmAnimation.action = ActionNone;
    mArmAnimation.thread = nullptr;
    mHeadVThread = mHeadHThread = mRecoilThread = nullptr;
    mActionAnimation.thread = nullptr;
    if (!mShapeInstance || !data)
        return;
    TSShape* shape = mShapeInstance->getShape();

    // Index 0 means the datablock has no look action; the arm thread then stays null and
    // setArmThread refuses every request.
    if (data->lookAction) {
        mArmAnimation.thread = mShapeInstance->addThread();
        mShapeInstance->setTimeScale(mArmAnimation.thread, 0);
        // Action numbers belong to one datablock's table, so a pose other than the default look is
        // matched by name in the new table.
        if (prev && prevAction != ActionNone && prevAction != U32(prev->lookAction) && prevAction < prev->actionCount) {
            const char* name = prev->actionList[prevAction].name;
            for (U32 i = 1; i < data->actionCount; ++i)
                if (name && data->actionList[i].name && dStricmp(data->actionList[i].name, name) == 0) {
                    setArmThread(i);
                    break;
                }
        }
        // Reached with no action when nothing matched or setArmThread refused. Without a previous
        // datablock the old number still fits this table and is kept; otherwise the default look
        // is used. The sequence is set directly, which marks nothing for the network.
        if (mArmAnimation.action == ActionNone) {
            mArmAnimation.action = (!prev && prevAction != ActionNone && prevAction < data->actionCount)
                                       ? prevAction
                                       : U32(data->lookAction);
            const S32 seq = data->actionList[mArmAnimation.action].sequence;
            if (seq != -1)
                mShapeInstance->setSequence(mArmAnimation.thread, seq, 0);
        }
    }

    const S32 headSeq = shape->findSequence("head");
    if (headSeq != -1) {
        mHeadVThread = mShapeInstance->addThread();
        mShapeInstance->setSequence(mHeadVThread, headSeq, 0);
        mShapeInstance->setTimeScale(mHeadVThread, 0);
    }
    const S32 headSideSeq = shape->findSequence("headside");
    if (headSideSeq != -1) {
        mHeadHThread = mShapeInstance->addThread();
        mShapeInstance->setSequence(mHeadHThread, headSideSeq, 0);
        mShapeInstance->setTimeScale(mHeadHThread, 0);
    }

    if (isGhost())
        for (S32 seq : data->recoilSequence)
            if (seq != -1) {
                mRecoilThread = mShapeInstance->addThread();
                mShapeInstance->setSequence(mRecoilThread, seq, 0);
                mShapeInstance->setTimeScale(mRecoilThread, 0);
            }

    // With no action set, the next updateActionThread picks one at once, without waiting for a
    // delay.
    mActionAnimation.action = ActionNone;
    mActionAnimation.thread = mShapeInstance->addThread();
    updateAnimationTree(!isGhost());
}

// ---- actions ----

bool Player::setArmThread(const char* name) {
    if (!mPlayerData || !name)
        return false;
    // The search starts at 1, so the root action cannot be chosen by name.
    for (U32 i = 1; i < mPlayerData->actionCount; ++i) {
        const char* n = mPlayerData->actionList[i].name;
        if (n && dStricmp(n, name) == 0)
            return setArmThread(i);
    }
    return false;
}

bool Player::setArmThread(U32 action) {
    PlayerData* data = mPlayerData;
    if (!data || !mArmAnimation.thread || !mShapeInstance || action >= data->actionCount)
        return false;
    const S32 seq = data->actionList[action].sequence;
    // A sequence that is already playing is refused too, so ActionMask is raised just for real
    // changes.
    if (seq == -1 || seq == mShapeInstance->getSequence(mArmAnimation.thread))
        return false;
    mShapeInstance->setSequence(mArmAnimation.thread, seq, 0);
    mArmAnimation.action = action;
    setMaskBits(ActionMask);
    return true;
}

bool Player::setActionThread(const char* name, bool hold, bool wait, bool firstPerson) {
    if (!mPlayerData || !name)
        return false;
    for (U32 i = 1; i < mPlayerData->actionCount; ++i) {
        const char* n = mPlayerData->actionList[i].name;
        if (n && dStricmp(n, name) == 0) {
            setActionThread(i, true, hold, wait, firstPerson, false);
            // The numbered overload does not raise ActionMask; doing it here sends actions
            // requested by name, while those picked from motion raise nothing. The true result
            // means that the name was found, even if the action was already running.
            setMaskBits(ActionMask);
            return true;
        }
    }
    return false;
}

bool Player::setActionThread(U32 action, bool forward, bool hold, bool wait, bool firstPerson, bool forceSet) {
    if (!mPlayerData || !mShapeInstance)
        return false;
    // The pick repeats the same action many times in a row; without this test each repeat would
    // restart the cycle from its first frame.
    if (action == mActionAnimation.action && !forceSet)
        return false;
    if (action >= PlayerData::NumActionAnims) {
        Con::errorf("Player::setActionThread(%d): Player action out of range", S32(action));
        return false;
    }
    // Entries past the table's end were never filled; refuse them like other bad numbers.
    if (action >= mPlayerData->actionCount) {
        Con::errorf("Player::setActionThread(%d): Player action out of range", S32(action));
        return false;
    }
    // All refusals come before the first state change, so a failed call leaves the running action
    // untouched.
    const PlayerData::ActionAnimation& anim = mPlayerData->actionList[action];
    if (anim.sequence == -1 || !mActionAnimation.thread)
        return false;

    mActionAnimation.action = action;
    mActionAnimation.forward = forward;
    mActionAnimation.firstPerson = firstPerson;
    mActionAnimation.holdAtEnd = hold;
    // Holding implies waiting: a held action must first play through to its end.
    mActionAnimation.waitForEnd = hold || wait;
    mActionAnimation.animateOnServer = firstPerson;
    // Gives the new action a minimum life. With 4, updateActionThread counts 3, 2, 1, 0 and picks
    // again on the fourth call; after that it picks on every call until the action changes.
    mActionAnimation.delayTicks = sNewAnimationTickTime;
    mActionAnimation.atEnd = false;

    // Ghosts blend from the old pose, faster for jumps, while the server switches at once.
    // Reversed actions start at position 1 and run down to 0.
    if (isGhost()) {
        mShapeInstance->setTimeScale(mActionAnimation.thread, forward ? 1.0f : -1.0f);
        const F32 transition = mPlayerData->isJumpAction(action) ? sJumpTransitionTime : sAnimationTransitionTime;
        mShapeInstance->transitionToSequence(mActionAnimation.thread, anim.sequence, forward ? 0.0f : 1.0f, transition,
                                             true);
    } else {
        mShapeInstance->setSequence(mActionAnimation.thread, anim.sequence, forward ? 0.0f : 1.0f);
    }
    return true;
}

bool Player::inSittingAnim() {
    return mActionAnimation.thread && mPlayerData && mActionAnimation.action < mPlayerData->actionCount &&
           isSeatedName(mPlayerData->actionList[mActionAnimation.action].name);
}

bool Player::inDeathAnim() {
    return mActionAnimation.thread && mPlayerData && mActionAnimation.action < mPlayerData->actionCount &&
           mPlayerData->actionList[mActionAnimation.action].isDeath;
}

void Player::updateActionThread() {
    PlayerData* data = mPlayerData;
    if (!data || !mShapeInstance)
        return;
    // The footstep and the script callback below are each followed by an isDeleted check, which
    // needs this object to still exist.
    Hold hold(this);

    if (mActionAnimation.action != ActionNone && mActionAnimation.thread) {
        const F32 pos = mShapeInstance->getPos(mActionAnimation.thread);
        // The end depends on the direction of play: position 1 forward, 0 in reverse.
        mActionAnimation.atEnd = mActionAnimation.forward ? pos == 1.0f : pos == 0.0f;
    }

    if (isGhost()) {
        // Trigger 1 is the left foot and 2 the right. The left wins, so one update makes at most
        // one footstep.
        bool left = mShapeInstance->getTriggerState(1);
        bool right = false;
        if (!left)
            right = mShapeInstance->getTriggerState(2);
        if (left || right) {
            footstep(left);
            if (isDeleted())
                return;
        }
    }

    // Counts down while a mount is expected and drops to 0 once mounted. While it is nonzero the
    // delay below stands still, so the current action is not timed out before the mount happens.
    if (mMountPending)
        mMountPending = isMounted() ? 0 : mMountPending - 1;

    // A held action is never replaced here, even at its end; something else must start another. A
    // waiting action must reach its end, and the delay must also have run out.
    if (mActionAnimation.action == ActionNone ||
        ((!mActionAnimation.waitForEnd || mActionAnimation.atEnd) && !mActionAnimation.holdAtEnd &&
         (mMountPending ? mActionAnimation.delayTicks : --mActionAnimation.delayTicks) <= 0)) {
        if (isServerObject() && mActionAnimation.action >= PlayerData::NumTableActionAnims) {
            Con::executef(mDataBlock, 2, "animationDone", getIdString());
            // The script may have deleted the player or taken its datablock, so both are checked
            // before picking.
            if (isDeleted() || !mPlayerData)
                return;
        }
        pickActionAnimation();
    }

    const U32 action = mActionAnimation.action;
    // The landing action keeps the rate it was started with.
    if (action != PlayerData::LandAnim && action != ActionNone && action < data->actionCount &&
        mActionAnimation.thread) {
        const PlayerData::ActionAnimation& anim = data->actionList[action];
        F32 scale = 1.0f;
        if (anim.scaleByVelocity && anim.speed != 0) {
            Point3F vel;
            // Turns the world velocity into body space, where the action directions are given. An
            // action made for speed 4 plays at 1.5 when moving at 6 along its direction; at 8 it
            // would be 2, which the default maxTimeScale cuts to 1.5.
            getWorldTransform().mulV(mVelocity, &vel);
            scale = std::fabs(mDot(vel, anim.direction) / anim.speed);
            if (scale > data->maxTimeScale)
                scale = data->maxTimeScale;
        }
        mShapeInstance->setTimeScale(mActionAnimation.thread, mActionAnimation.forward ? scale : -scale);
    }
}

void Player::pickActionAnimation() {
    // While recovering, or when not in the Enabled damage state, the current action is left alone,
    // so a death animation is not replaced by a walk.
    if (mState != MoveState || mDamageState != Enabled || !mPlayerData)
        return;
    PlayerData* data = mPlayerData;
    if (isMounted()) {
        // Just the motion actions give way to root; a seat pose started by other code stays.
        if (mActionAnimation.action >= PlayerData::RunForwardAnim && mActionAnimation.action <= PlayerData::LandAnim)
            setActionThread(PlayerData::RootAnim, true, false, false, false, false);
        return;
    }
    U32 action = PlayerData::RootAnim;
    bool forward = true;
    if (mFalling) {
        action = PlayerData::FallAnim;
    } else if (mContactTimer >= 30) {
        action = PlayerData::RootAnim;
    } else {
        Point3F vel;
        getWorldTransform().mulV(mVelocity, &vel);
        // Motion must exceed 0.1 along some direction to leave the root pose.
        F32 best = 0.1f;
        for (U32 i = PlayerData::RunForwardAnim; i <= PlayerData::SideLeftAnim && i < data->actionCount; ++i) {
            // Actions without a sequence or a ground speed cannot represent motion.
            const PlayerData::ActionAnimation& anim = data->actionList[i];
            if (anim.sequence == -1 || anim.speed == 0)
                continue;
            const F32 d = mDot(vel, anim.direction);
            if (d > best) {
                best = d;
                action = i;
                forward = true;
            } else if (i == PlayerData::SideLeftAnim && -d > best) {
                best = -d;
                action = i;
                forward = false;
            }
        }
    }
    setActionThread(action, forward, false, false, false, false);
}

// ---- look and spine ----

void Player::updateLookAnimation() {
    if (!mShapeInstance || !mPlayerData)
        return;
    auto follow = [&](TSThread* thread, F32 pos) {
        if (!thread)
            return;
        // The head may turn beyond the animated range; the pose then stops at its limit.
        pos = mClampF(pos, 0, 1);
        mShapeInstance->setPos(thread, pos);
    };
    // Maps the pitch range onto 0..1: level gives 0.5, and 0.698 up or down moves it by 0.25.
    const F32 pitch = (mHead.x - mArmRange.min) / mArmRange.delta;
    // While the player controls another object, its arms stay at the middle pose.
    follow(mArmAnimation.thread, mControlObject ? 0.5f : pitch);
    follow(mHeadVThread, (mHead.x - mHeadVRange.min) / mHeadVRange.delta);
    const F32 free = mPlayerData->maxFreelookAngle;
    // Maps -free..free onto 0..1; with the default of 3, a yaw of 1.5 gives 0.75. A limit of zero
    // would divide by zero.
    if (free != 0)
        follow(mHeadHThread, (mHead.z + free) / (2 * free));
}

void Player::updateAnimation(F32 dt) {
    if (!mShapeInstance)
        return;
    // The server leaves the action thread still unless the action was started with firstPerson.
    if ((isGhost() || mActionAnimation.animateOnServer) && mActionAnimation.thread)
        mShapeInstance->advanceTime(dt, mActionAnimation.thread);
    if (mRecoilThread)
        mShapeInstance->advanceTime(dt, mRecoilThread);
    if (isGhost()) {
        GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
        const bool own = con && con->getControlObject() == this;
        // The spine masks apply to the one ghost this client controls, and just in first person;
        // the server always asks for them.
        updateAnimationTree(own && con->isFirstPerson());
        if (own)
            mShapeInstance->animate();
    } else {
        updateAnimationTree(true);
    }
}

void Player::updateAnimationTree(bool firstPerson) {
    if (!mShapeInstance || !mPlayerData)
        return;
    // An action flagged firstPerson lifts the mask, so its spine motion also shows in that view.
    const U32 mode = firstPerson && !mActionAnimation.firstPerson ? 0x0Fu : 0u;
    for (S32 node : mPlayerData->spineNode)
        if (node != -1)
            mShapeInstance->setNodeAnimationState(node, mode);
}

void Player::onImageRecoil(U32, ShapeBaseImageData::StateData::RecoilState) {
    if (mRecoilThread && mShapeInstance) {
        // Rewinds so that a recoil during an earlier one starts afresh. The thread exists on
        // ghosts alone, so this does nothing on the server.
        mShapeInstance->setPos(mRecoilThread, 0);
        mShapeInstance->setTimeScale(mRecoilThread, 1.0f);
    }
}

void Player::onUnmount(ShapeBase* obj, S32 node) {
    // A held seat pose would never end by itself in updateActionThread, so root is started
    // explicitly.
    setActionThread(PlayerData::RootAnim, true, false, false, false, false);
    setTransform(getTransform());
    Parent::onUnmount(obj, node);
}

// ---- dying ----

F32 Player::deathDelta(Point3F& out) {
    out.set(0, 0, 0);
    if (!mShapeInstance || !mActionAnimation.thread)
        return 0;
    const F32 cur = mShapeInstance->getPos(mActionAnimation.thread);
    MatrixF mat;
    // Measures the ground motion between the last recorded position and the current one. lastPos
    // is not advanced here; the caller stores the returned position, or the same stretch would
    // count again.
    mShapeInstance->deltaGround1(mActionAnimation.thread, mDeath.lastPos, cur, mat);
    mat.getColumn(3, &out);
    return cur;
}

void Player::updateDeathOffsets() {
    if (inDeathAnim()) {
        mDeath.lastPos = deathDelta(mDeath.posAdd);
    } else {
        // Resets the position to 0 and the ground fit to level, so the next death starts fresh.
        mDeath.clear();
    }
}

const MatrixF* Player::Death::fallToGround(F32 adjust, const Point3F& pos, F32 yaw, F32 r) {
    // Shared by all players and overwritten by the next successful call, so callers must use or
    // copy the result before then.
    static MatrixF result;
    static const U32 mask = StaticShapeObjectType | InteriorObjectType | TerrainObjectType | StaticObjectType;
    RayInfo hit;
    Point3F start(pos.x, pos.y, pos.z + 0.1f), end(pos.x, pos.y, pos.z - sConformCheckDown);
    if (!gClientContainer.castRay(start, end, mask, &hit))
        return nullptr;
    Point3F normal = hit.normal;
    const F32 distDown = pos.z - hit.point.z;
    // A negative adjust stands for one full tick; otherwise adjust is a fraction of a tick.
    const F32 step = adjust >= 0 ? TickSec * adjust : TickSec;

    bool threePoint = false;
    // On nearly level ground one ray says little about what lies under the whole body, so three
    // corners of the box are probed as well. If any finds no ground, the single hit's normal is
    // kept.
    if (normal.z > 0.995f) {
        const Point3F offsets[3] = {Point3F(-r, -r, 0), Point3F(r, -r, 0), Point3F(-r, r, 0)};
        Point3F pts[3];
        U32 found = 0;
        for (; found < 3; ++found) {
            const Point3F p = pos + offsets[found];
            RayInfo ri;
            if (!gClientContainer.castRay(Point3F(p.x, p.y, pos.z + 1.0f), Point3F(p.x, p.y, pos.z - sConformCheckDown),
                                          mask, &ri))
                break;
            pts[found] = ri.point;
        }
        if (found == 3) {
            Point3F n;
            // The corner order makes the normal point up: on flat ground the edges (2r, 0, 0) and
            // (-2r, 2r, 0) cross to (0, 0, 4r*r). A radius of 0 gives no length and is skipped.
            mCross(pts[1] - pts[0], pts[2] - pts[1], &n);
            if (n.len() > 0) {
                n.normalize();
                normal = n;
                threePoint = true;
            }
        }
    }

    // Each component moves by 0.25 per second, so a tilt of 0.1 takes 0.4 seconds to appear
    // instead of snapping.
    Point3F smoothed = curNormal;
    accel(smoothed.x, normal.x, 0.25f * step);
    accel(smoothed.y, normal.y, 0.25f * step);
    accel(smoothed.z, normal.z, 0.25f * step);

    if (std::fabs(distDown) >= 2.2f)
        return nullptr;
    // A vector this close to zero has no usable direction to normalise.
    if (smoothed.x * smoothed.x <= 0.0001f && smoothed.y * smoothed.y <= 0.0001f && smoothed.z * smoothed.z <= 0.0001f)
        return nullptr;
    // Also guards the division by normal.z below.
    if (normal.z <= 0.01f)
        return nullptr;

    MatrixF yawMat;
    yawMat.set(Point3F(0, 0, yaw));
    Point3F forward, side, up = smoothed;
    yawMat.getColumn(1, &forward);
    up.normalize();
    // Builds the body axes from the heading and the ground normal. At yaw 0 on level ground,
    // forward (0, 1, 0) and up (0, 0, 1) give side (1, 0, 0), so the body is not turned at all.
    mCross(forward, up, &side);
    side.normalize();
    mCross(smoothed, side, &forward);
    result.identity();
    result.setColumn(0, side);
    result.setColumn(1, forward);
    result.setColumn(2, smoothed);

    // The radius times the tangent of the slope: how far the ground drops over one radius. With r
    // = 0.5 on a 45 degree slope that is 0.5, halved when three probes gave the normal.
    F32 maxSink = r * std::sqrt(normal.x * normal.x + normal.y * normal.y) / normal.z;
    if (threePoint)
        maxSink *= 0.5f;
    F32 sink = curSink;
    // The sink changes by 0.15 per second, so 0.3 takes two seconds.
    accel(sink, maxSink, 0.15f * step);
    result.setColumn(3, Point3F(pos.x, pos.y, pos.z + 0.1f - sink));

    // Calls with a fraction of a tick start from the same stored state, so drawing several frames
    // in one tick does not speed up the settling.
    if (adjust < 0) {
        curNormal = smoothed;
        curSink = sink;
    }
    return &result;
}
