// The player on the wire: ghost updates for every client, the full state of the one player a
// client controls, and on the client the warp toward a corrected position and the interpolation
// between ticks.
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/player/player.h"
#include "net/netConnection.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

namespace {

// Half a turn in radians, the limit that wrapPi folds yaw differences into.
constexpr F32 Pi = F32(M_PI);
constexpr F32 TwoPi = 2.0f * F32(M_PI);

// Takes the short way round for a yaw difference. One step is enough because the callers subtract
// two yaws that each lie within about one turn: 3.5 becomes 3.5 - 6.283 = -2.783, a small turn the
// other way. An input more than three half turns from zero would still be out of range afterwards.
F32 wrapPi(F32 a) {
    if (a > Pi)
        a -= TwoPi;
    else if (a < -Pi)
        a += TwoPi;
    return a;
}

// NaN and infinity both fail here, so one bad component rejects the whole point.
bool finite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

// Writes the ghost update in exactly the order unpackUpdate reads it. writeFlag returns the value
// it wrote, so each optional block is guarded by the same bit the reader tests. Adding, dropping
// or reordering a field here needs the same change there, or the later fields are read from the
// wrong bits.
U32 Player::packUpdate(NetConnection* con, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(con, mask, stream);
    PlayerData* data = mPlayerData;

    // An impact is a passing event, so a client that is just receiving the ghost for the first
    // time is not told of an old one.
    if (stream->writeFlag((mask & ImpactMask) && !(mask & InitialUpdateMask)))
        stream->writeInt(mImpactSound, 3);

    // Table actions, numbered below NumTableActionAnims, are not sent; this block carries just the
    // actions above the table.
    if (stream->writeFlag((mask & ActionMask) && mActionAnimation.action != ActionNone &&
                          mActionAnimation.action >= PlayerData::NumTableActionAnims)) {
        stream->writeInt(S32(mActionAnimation.action), PlayerData::ActionAnimBits);
        stream->writeFlag(mActionAnimation.holdAtEnd);
        stream->writeFlag(mActionAnimation.atEnd);
        stream->writeFlag(mActionAnimation.firstPerson);
        if (!mActionAnimation.atEnd) {
            // Without a thread or a shape the position counts as 0, which the flag below then
            // reports as nothing to send.
            const F32 pos =
                mActionAnimation.thread && mShapeInstance ? mShapeInstance->getPos(mActionAnimation.thread) : 0.0f;
            // The position goes out with the first update alone, so a client that meets the player
            // partway through an animation can join it there. In later updates the flag is false
            // and the action starts from its beginning.
            if (stream->writeFlag((mask & InitialUpdateMask) && pos > 0))
                stream->writeSignedFloat(pos, 6);
        }
    }

    // On the first update the datablock's own look action is left out; a different arm action, or
    // a player without a datablock, is still sent.
    if (stream->writeFlag((mask & ActionMask) && mArmAnimation.action != ActionNone &&
                          (!(mask & InitialUpdateMask) || !data || mArmAnimation.action != U32(data->lookAction))))
        stream->writeInt(S32(mArmAnimation.action), PlayerData::ActionAnimBits);

    GameConnection* controller = getControllingClient();
    // The controlling client gets position, velocity and head through writePacketData, so its
    // ghost update ends here, before movement and energy. The first update is the exception and
    // carries the full set. unpackUpdate returns on the same flag.
    if (stream->writeFlag(controller && static_cast<NetConnection*>(controller) == con && !(mask & InitialUpdateMask)))
        return retMask;

    if (stream->writeFlag(mask & MoveMask)) {
        stream->writeFlag(mFalling);
        stream->writeInt(S32(mState), NumStateBits);
        if (stream->writeFlag(mState == RecoverState))
            stream->writeInt(mRecoverTicks, 7);
        stream->writeCompressedPoint(getPosition());
        // Velocity travels as a direction and a length. Below 0.02 it is sent as a single false
        // bit and read back as zero, which also avoids dividing by a zero length.
        const F32 len = mVelocity.len();
        if (stream->writeFlag(len > 0.02f)) {
            Point3F outVel = mVelocity;
            outVel *= 1.0f / len;
            stream->writeNormalVector(outVel, 10);
            // Speed is in steps of 1/32, capped to fit 13 bits: 10.0 is sent as 320 and read back
            // as 320 / 32 = 10.0, while anything from about 256 upward arrives as 8191 / 32, just
            // under 256.
            stream->writeInt(S32(std::min(len * 32.0f, 8191.0f)), 13);
        }
        // Head angles are sent as a fraction of the look limit, so a limit of zero is replaced to
        // keep the divisions below defined.
        const F32 lookMax = data && data->maxLookAngle != 0 ? data->maxLookAngle : 1.0f;
        stream->writeFloat(mRot.z / TwoPi, 7);
        stream->writeSignedFloat(mClampF(mHead.x / lookMax, -1, 1), 6);
        // The yaw may reach past the pitch limit in free look; it is held at the field's ends
        // instead of wrapping round to the other side.
        stream->writeSignedFloat(mClampF(mHead.z / lookMax, -1, 1), 6);
        delta.move.pack(stream);
        // True asks the client to glide to the new place, false to jump there. NoWarpMask is what
        // selects the jump.
        stream->writeFlag(!(mask & NoWarpMask));
    }

    const F32 maxEnergy = mDataBlock && mDataBlock->maxEnergy != 0 ? mDataBlock->maxEnergy : 1.0f;
    // Energy is sent as a clamped fraction of the maximum, and the reader multiplies it by its own
    // datablock's maximum.
    stream->writeFloat(mClampF(mEnergy / maxEnergy, 0, 1), 5);
    return retMask;
}

// Mirror of packUpdate, field for field. Values are read from the stream even when they cannot be
// applied yet, because skipping a read would shift what follows.
void Player::unpackUpdate(NetConnection* con, BitStream* stream) {
    Parent::unpackUpdate(con, stream);
    PlayerData* data = mPlayerData;

    if (stream->readFlag())
        mImpactSound = stream->readInt(3);

    if (stream->readFlag()) {
        const U32 action = U32(stream->readInt(PlayerData::ActionAnimBits));
        const bool hold = stream->readFlag();
        const bool atEnd = stream->readFlag();
        const bool fsp = stream->readFlag();
        // Stays negative when no position was sent, so the test for animPos > 0 below leaves the
        // thread where setActionThread put it.
        F32 animPos = -1.0f;
        // The order of the test matters: the writer omits this flag when the action is at its end,
        // so it must not be read then.
        if (!atEnd && stream->readFlag())
            animPos = stream->readSignedFloat(6);
        if (isProperlyAdded()) {
            setActionThread(action, true, hold, true, fsp, false);
            // A bad number leaves the action unchanged, so nothing below applies to it.
            if (mActionAnimation.action == action && mActionAnimation.thread && mShapeInstance) {
                if (atEnd) {
                    // The blend into the new action is dropped first, so the pose shown is the end
                    // of the action itself. The end is 1 for a thread playing forward and 0 for
                    // one playing backward.
                    mShapeInstance->clearTransition(mActionAnimation.thread);
                    mShapeInstance->setPos(mActionAnimation.thread, mActionAnimation.forward ? 1.0f : 0.0f);
                    if (inDeathAnim())
                        mDeath.lastPos = 1.0f;
                } else if (animPos > 0) {
                    mShapeInstance->setPos(mActionAnimation.thread, animPos);
                    if (inDeathAnim())
                        mDeath.lastPos = animPos;
                }
                mMountPending = inSittingAnim() ? sMountPendingTickWait : 0;
            }
        } else {
            // Before the object is added there is no thread to start, so the numbers are just
            // stored.
            mActionAnimation.action = action;
            mActionAnimation.holdAtEnd = hold;
            mActionAnimation.atEnd = atEnd;
            mActionAnimation.firstPerson = fsp;
        }
    }

    if (stream->readFlag()) {
        const U32 action = U32(stream->readInt(PlayerData::ActionAnimBits));
        if (isProperlyAdded())
            setArmThread(action);
        else
            mArmAnimation.action = action;
    }

    // Set for the client that controls this player; readPacketData supplies the rest of its state.
    if (stream->readFlag())
        return;

    if (stream->readFlag()) {
        // Each movement update refills the allowance of prediction ticks.
        mPredictionTicks = sMaxPredictionTicks;
        mFalling = stream->readFlag();

        const ActionState state = ActionState(stream->readInt(NumStateBits));
        if (stream->readFlag())
            mRecoverTicks = stream->readInt(7);
        if (state != mState) {
            // mRecoverTicks has just been read above, so the landing animation's reverse delay is
            // worked out from the server's count and not from the old one.
            if (isProperlyAdded() && state == RecoverState && data) {
                mReversePending = U32(F32(mRecoverTicks) / sLandReverseScale);
                setActionThread(PlayerData::LandAnim, true, false, true, true);
            }
            mState = state;
        }

        Point3F pos, rot(0, 0, 0);
        stream->readCompressedPoint(&pos);
        // The old speed has to be taken before the next lines overwrite mVelocity; the warp below
        // averages old and new.
        const F32 speed = mVelocity.len();
        if (stream->readFlag()) {
            stream->readNormalVector(&mVelocity, 10);
            mVelocity *= F32(stream->readInt(13)) / 32.0f;
        } else {
            mVelocity.set(0, 0, 0);
        }

        const F32 lookMax = data ? data->maxLookAngle : 1.4f;
        rot.z = stream->readFloat(7) * TwoPi;
        mHead.x = stream->readSignedFloat(6) * lookMax;
        mHead.z = stream->readSignedFloat(6) * lookMax;
        delta.move.unpack(stream);
        delta.head = mHead;
        // The head takes its new angles at once. With a zero headVec, interpolateTick holds them
        // steady instead of sliding from the earlier ones.
        delta.headVec.set(0, 0, 0);

        // A damaged stream stops here with the old place kept.
        if (!stream->isValid() || !finite(pos) || !finite(mVelocity)) {
            if (!finite(mVelocity))
                mVelocity.set(0, 0, 0);
            stream->setError();
            return;
        }

        if (stream->readFlag() && isProperlyAdded()) {
            delta.warpOffset = pos - delta.pos;
            // The distance covered in one tick at the mean of the old and new speeds. Dividing the
            // error by it gives the ticks a natural-looking correction takes: an error of 1.0 at
            // 0.4 per tick gives 2.5, rounded to 3 ticks if that is above sMinWarpTicks. A player
            // hardly moving gets sMaxWarpTicks.
            const F32 as = (speed + mVelocity.len()) * 0.5f * TickSec;
            F32 dt = as > 0.00001f ? delta.warpOffset.len() / as : F32(sMaxWarpTicks);
            delta.warpTicks = dt > sMinWarpTicks ? S32(std::max(std::floor(dt + 0.5f), 1.0f)) : 0;
            if (!std::isfinite(dt) || dt > 1.0e6f)
                delta.warpTicks = sMaxWarpTicks;
            if (delta.warpTicks > 0) {
                if (delta.warpTicks > sMaxWarpTicks)
                    delta.warpTicks = sMaxWarpTicks;
                if (delta.warpTicks < 1)
                    delta.warpTicks = 1;
                // From a total correction to the share for one tick: 1.0 over 3 ticks is 0.333
                // each. delta.pos is not moved here, and the yaw is wrapped before it is divided
                // so that the turn goes the short way.
                delta.warpOffset /= F32(delta.warpTicks);
                delta.rotOffset = rot - delta.rot;
                delta.rotOffset.z = wrapPi(delta.rotOffset.z);
                delta.rotOffset /= F32(delta.warpTicks);
            } else {
                // Close enough: interpolate from where the player is drawn now.
                const Point3F cp = delta.pos + delta.posVec * delta.dt;
                if (delta.dt == 0) {
                    delta.posVec.set(0, 0, 0);
                    delta.rotVec.set(0, 0, 0);
                } else {
                    const F32 dti = 1.0f / delta.dt;
                    // posVec is chosen so that pos + posVec * dt equals the place drawn now, and
                    // the correction causes no visible jump. With cp at 10, pos at 9 and dt of
                    // 0.5, posVec is 2, and 9 + 2 * 0.5 is 10 again. At dt of 0 there is nothing
                    // left to interpolate and the division would fail, hence the branch above.
                    delta.posVec = (cp - pos) * dti;
                    delta.rotVec.z = wrapPi(mRot.z - rot.z) * dti;
                }
                delta.pos = pos;
                delta.rot = rot;
                setPosition(pos, rot);
            }
        } else {
            // No warp wanted, or the object is not added yet: jump to the place and clear the
            // leftover motion and warp, which would otherwise drag the player away from it.
            delta.pos = pos;
            delta.rot = rot;
            delta.posVec.set(0, 0, 0);
            delta.rotVec.set(0, 0, 0);
            delta.warpTicks = 0;
            delta.dt = 0;
            setPosition(pos, rot);
        }
    }

    if (mDataBlock)
        setEnergyLevel(stream->readFloat(5) * mDataBlock->maxEnergy);
    else
        stream->readFloat(5);
}

// Full state for the controlling client, in the order readPacketData takes it. Position, velocity
// and angles go as whole floats here, not in the coarse steps of packUpdate.
void Player::writePacketData(GameConnection* connection, BitStream* stream) {
    Parent::writePacketData(connection, stream);
    stream->writeInt(S32(mState), NumStateBits);
    if (stream->writeFlag(mState == RecoverState))
        stream->writeInt(mRecoverTicks, 7);
    if (stream->writeFlag(mJumpDelay != 0))
        stream->writeInt(mJumpDelay, 7);

    const Point3F pos = getPosition();
    // A mounted player sends no position or velocity. The reader sets the same compression point
    // from the same three floats, which keeps both ends decoding compressed points alike.
    if (stream->writeFlag(!isMounted())) {
        stream->setCompressionPoint(pos);
        stream->write(pos.x);
        stream->write(pos.y);
        stream->write(pos.z);
        stream->write(mVelocity.x);
        stream->write(mVelocity.y);
        stream->write(mVelocity.z);
        // Capped to fit 4 bits, so a count of 20 arrives as 15.
        stream->writeInt(S32(std::min<U32>(mJumpSurfaceLastContact, 15)), 4);
    }
    stream->write(mHead.x);
    stream->write(mHead.z);
    stream->write(mRot.z);

    if (ShapeBase* control = mControlObject) {
        const S32 gIndex = connection->getGhostIndex(control);
        // An index of -1 means this client has no ghost of the controlled object. The false flag
        // then makes the reader clear its control object, the same as when there is none.
        if (stream->writeFlag(gIndex != -1)) {
            stream->writeInt(gIndex, ShapeBase::GhostIndexBits);
            control->writePacketData(connection, stream);
        }
    } else {
        stream->writeFlag(false);
    }
}

void Player::readPacketData(GameConnection* connection, BitStream* stream) {
    Parent::readPacketData(connection, stream);
    mState = ActionState(stream->readInt(NumStateBits));
    if (stream->readFlag())
        mRecoverTicks = stream->readInt(7);
    mJumpDelay = stream->readFlag() ? stream->readInt(7) : 0;

    // Placement is gathered in locals and copied to the player after the checks below. A mounted
    // player, for whom none was sent, keeps delta.pos and the current velocity.
    Point3F pos = delta.pos, vel = mVelocity;
    const bool free = stream->readFlag();
    U32 jumpContact = mJumpSurfaceLastContact;
    if (free) {
        stream->read(&pos.x);
        stream->read(&pos.y);
        stream->read(&pos.z);
        stream->read(&vel.x);
        stream->read(&vel.y);
        stream->read(&vel.z);
        jumpContact = U32(stream->readInt(4));
    }
    Point3F head = mHead, rot(0, 0, 0);
    stream->read(&head.x);
    stream->read(&head.z);
    stream->read(&rot.z);

    // A cut or damaged packet, or numbers that are not numbers, change nothing.
    if (!stream->isValid() || !finite(pos) || !finite(vel) || !finite(head) || !std::isfinite(rot.z)) {
        stream->setError();
        return;
    }
    if (free) {
        stream->setCompressionPoint(pos);
        delta.pos = pos;
        mVelocity = vel;
        mJumpSurfaceLastContact = jumpContact;
    }
    mHead = head;
    setPosition(pos, rot);
    delta.head = mHead;
    delta.rot = rot;

    if (stream->readFlag()) {
        const S32 gIndex = stream->readInt(ShapeBase::GhostIndexBits);
        // The cast gives null for a missing ghost or one of another type. The object's own data is
        // still in the stream and its length is unknown here, so the stream is marked as failed
        // instead of being read on.
        ShapeBase* obj = dynamic_cast<ShapeBase*>(connection->resolveGhost(gIndex));
        setControlObject(obj);
        if (obj)
            obj->readPacketData(connection, stream);
        else
            stream->setError();
    } else {
        setControlObject(nullptr);
    }
}

// Draws the player between two ticks. delta.pos is the newest tick's place and posVec leads back
// toward the earlier one, so dt of 0 is the newest place and a larger dt lies further back.
void Player::interpolateTick(F32 dt) {
    if (ShapeBase* control = mControlObject)
        control->interpolateTick(dt);
    GameBase::interpolateTick(dt);

    if (dt != 0) {
        const Point3F pos = delta.pos + delta.posVec * dt;
        const Point3F rot = delta.rot + delta.rotVec * dt;
        mHead = delta.head + delta.headVec * dt;
        setRenderPosition(pos, rot, dt);
        GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
        if (con && con->getControlObject() == this && con->isFirstPerson()) {
            MatrixF mat;
            // Read back from the transform set just above, so this has to follow
            // setRenderPosition. The effect is multiplied in from the left and applied on top of
            // the player's placement.
            mat.mul(PlayerServices::get()->cameraEffectTransform(), getRenderTransform());
            setRenderTransform(mat);
        }
    } else {
        mHead = delta.head;
        setRenderPosition(delta.pos, delta.rot, 0);
    }
    updateLookAnimation();
    // Remembered for unpackUpdate, which needs it to find where the player is drawn when a
    // correction arrives.
    delta.dt = dt;
}
