// Shape updates to ghosts, the control object's packet data and its checksum, update priority and
// the scoping done when the shape is a connection's camera.
#include "game/shapes/shapeBase.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <cstring>

namespace {


// A null instance or an index outside the shape's sequences gives false, so unpackUpdate turns
// down any thread state sent to a shape that has no instance.
bool hasSequence(TSShapeInstance* instance, S32 seq) {
    return instance && seq >= 0 && seq < S32(instance->getShape()->sequences.size());
}

} // namespace

// Writes its sections in the order unpackUpdate reads them: damage, threads, sounds, images, misc,
// mount. A field added, dropped or moved on one side alone shifts every later read. The returned
// mask holds what is still owed to this connection: the parent's leftover bits, and MountedMask
// when the carrier could not be named.
U32 ShapeBase::packUpdate(NetConnection* con, U32 mask, BitStream* stream) {
    U32 retMask = Parent::packUpdate(con, mask, stream);

    // A new ghost needs nothing for idle slots, so their bits are dropped. Later updates keep the
    // bits, because the ghost then has to hear, for example, that a sound has stopped.
    if (mask & FirstUpdateMask) {
        for (U32 i = 0; i < MaxSoundThreads; ++i)
            if (!mSoundThread[i].play)
                mask &= ~(SoundMaskN << i);
        for (U32 i = 0; i < MaxScriptThreads; ++i)
            if (mScriptThread[i].sequence == -1)
                mask &= ~(ThreadMaskN << i);
        for (U32 i = 0; i < MaxMountedImages; ++i)
            if (!mMountedImageList[i].dataBlock)
                mask &= ~(ImageMaskN << i);
    }

    // The test follows the clearing above. With no shape bit left, a single false flag ends the
    // update, and unpackUpdate returns at the same point.
    if (!stream->writeFlag(mask & ShapeSectionMask))
        return retMask;

    if (stream->writeFlag(mask & DamageMask)) {
        // Damage travels as a fraction held to 0..1: 50 of 200 is sent as 0.25, and the reader
        // multiplies by its own maxDamage. A missing data block or a maximum of 0 uses 1 to avoid
        // dividing by zero.
        const F32 max = mDataBlock && mDataBlock->maxDamage != 0 ? mDataBlock->maxDamage : 1;
        F32 fraction = mDamage / max;
        fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
        stream->writeFloat(fraction, 6);
        stream->writeInt(S32(mDamageState), 2);
        stream->writeNormalVector(mDamageDir, 8);
    }

    if (stream->writeFlag(mask & ThreadMask)) {
        for (U32 i = 0; i < MaxScriptThreads; ++i) {
            const Thread& st = mScriptThread[i];
            // Each slot gets a flag, with or without data after it, so the reader can match flags
            // to slot numbers. Sequence -1 is not sent, as the reader accepts only an index its
            // shape has.
            if (stream->writeFlag(st.sequence != -1 && (mask & (ThreadMaskN << i)))) {
                stream->writeInt(st.sequence, ThreadSequenceBits);
                stream->writeInt(S32(st.state), 2);
                stream->writeFlag(st.forward);
                stream->writeFlag(st.atEnd);
            }
        }
    }

    if (stream->writeFlag(mask & SoundMask)) {
        for (U32 i = 0; i < MaxSoundThreads; ++i) {
            const Sound& st = mSoundThread[i];
            if (stream->writeFlag(mask & (SoundMaskN << i))) {
                if (stream->writeFlag(st.play)) {
                    const U32 id = st.profile ? st.profile->getId() : st.profileId;
                    writeDataBlockId(stream, id);
                }
            }
        }
    }

    if (stream->writeFlag(mask & ImageMask))
        packImageSlots(con, mask, stream);

    if (stream->writeFlag(mask & MiscMask)) {
        if (stream->writeFlag(mask & CloakMask)) {
            stream->writeFlag(mCloaked);
            stream->writeFlag(getControllingClient() != nullptr);
            // A fade still waiting out mFadeDelay is not sent as running; the ghost then learns
            // only whether mFadeVal is exactly 1.
            if (stream->writeFlag(mFading && mFadeElapsedTime >= mFadeDelay)) {
                stream->writeFlag(mFadeOut);
                stream->write(mFadeTime);
            } else
                stream->writeFlag(mFadeVal == 1.0f);
        }
        if (stream->writeFlag(mask & NameMask))
            con->packStringHandleU(stream, mShapeNameHandle);
        if (stream->writeFlag(mask & ShieldMask)) {
            stream->writeNormalVector(mShieldNormal, 8);
            stream->writeFloat(getEnergyValue(), 5);
        }
        if (stream->writeFlag(mask & InvincibleMask)) {
            stream->write(mInvincibleTime);
            stream->write(mInvincibleSpeed);
        }
        if (stream->writeFlag(mask & SkinMask))
            con->packStringHandleU(stream, mSkinNameHandle);
    }

    // Three cases share two flags: true, true, index and node mean mounted; true, false means
    // unmounted; a lone false says nothing about mounts. The last also serves when the carrier has
    // no ghost on this connection yet, and MountedMask is then returned so that the mount is tried
    // again.
    if ((mask & MountedMask) && mMount.object) {
        const S32 index = con->getGhostIndex(mMount.object);
        if (stream->writeFlag(index != -1)) {
            stream->writeFlag(true);
            stream->writeInt(index, GhostIndexBits);
            stream->writeInt(S32(mMount.node), MountNodeBits);
        } else
            retMask |= MountedMask;
    } else if ((mask & MountedMask) && !(mask & FirstUpdateMask)) {
        stream->writeFlag(true);
        stream->writeFlag(false);
    } else
        stream->writeFlag(false);

    return retMask;
}

void ShapeBase::unpackUpdate(NetConnection* con, BitStream* stream) {
    Parent::unpackUpdate(con, stream);
    mLastRenderFrame = sLastRenderFrame;

    if (!stream->readFlag())
        return;

    // The damage and thread sections are read and checked whole before either changes the shape.
    // A state field of two bits can carry a value that names no state; that, and a sequence the
    // shape lacks, make the packet invalid.
    const bool damageSent = stream->readFlag();
    F32 damageFraction = 0;
    U32 damageState = Enabled;
    Point3F damageDir(0, 0, 0);
    if (damageSent) {
        damageFraction = stream->readFloat(6);
        damageState = U32(stream->readInt(2));
        if (damageState >= NumDamageStates) {
            NetConnection::setLastError("Invalid packet.");
            return;
        }
        stream->readNormalVector(&damageDir, 8);
    }
    struct ThreadUpdate {
        bool sent = false;
        S32 sequence = -1;
        U32 state = Thread::Stop;
        bool forward = true;
        bool atEnd = false;
    } threads[MaxScriptThreads];
    if (stream->readFlag()) {
        for (ThreadUpdate& update : threads) {
            if (!stream->readFlag())
                continue;
            update.sent = true;
            update.sequence = stream->readInt(ThreadSequenceBits);
            update.state = U32(stream->readInt(2));
            update.forward = stream->readFlag();
            update.atEnd = stream->readFlag();
            if (update.state > Thread::Pause || !hasSequence(mShapeInstance, update.sequence)) {
                NetConnection::setLastError("Invalid packet.");
                return;
            }
        }
    }

    if (damageSent) {
        const F32 max = mDataBlock ? mDataBlock->maxDamage : 1;
        const F32 damage = damageFraction * max;
        mDamage = damage < 0 ? 0 : (damage > max ? max : damage);
        // The old state is kept to catch the change into Destroyed: a ghost already destroyed does
        // not blow up again, and one not yet added takes the state without blowing up.
        const DamageState prev = mDamageState;
        mDamageState = DamageState(damageState);
        mDamageDir = damageDir;
        if (prev != Destroyed && mDamageState == Destroyed && isProperlyAdded())
            blowUp();
        updateDamageLevel();
        updateDamageState();
    }
    for (U32 i = 0; i < MaxScriptThreads; ++i) {
        const ThreadUpdate& update = threads[i];
        if (!update.sent)
            continue;
        Thread& st = mScriptThread[i];
        st.state = update.state;
        st.forward = update.forward;
        st.atEnd = update.atEnd;
        if (st.sequence != update.sequence)
            setThreadSequence(i, update.sequence, false);
        else if (st.thread)
            updateThread(st);
    }

    if (stream->readFlag()) {
        for (U32 i = 0; i < MaxSoundThreads; ++i) {
            if (!stream->readFlag())
                continue;
            Sound& st = mSoundThread[i];
            st.play = stream->readFlag();
            if (st.play) {
                // The old pointer is cleared along with storing the new id, so the profile of an
                // earlier sound is not taken for this one.
                st.profileId = readDataBlockId(stream);
                st.profile = nullptr;
            }
            if (isProperlyAdded())
                updateAudioState(st);
        }
    }

    // A false result stops the reading with the misc and mount sections unread; damage, threads
    // and sounds have been applied by then.
    if (stream->readFlag() && !unpackImageSlots(con, stream))
        return;

    if (stream->readFlag()) {
        if (stream->readFlag()) {
            const bool cloaked = stream->readFlag();
            if (cloaked != mCloaked) {
                mCloaked = cloaked;
                if (!isProperlyAdded())
                    mCloakLevel = cloaked ? 1.0f : 0.0f;
            }
            mIsControlled = stream->readFlag();
            mFading = stream->readFlag();
            if (mFading) {
                // The ghost runs the fade from its start: out begins at 1, in begins at 0. The
                // delay is 0 because the sender has already waited it out.
                mFadeOut = stream->readFlag();
                mFadeVal = mFadeOut ? 1.0f : 0.0f;
                stream->read(&mFadeTime);
                mFadeDelay = 0;
                mFadeElapsedTime = 0;
            } else
                mFadeVal = stream->readFlag() ? 1.0f : 0.0f;
        }
        if (stream->readFlag())
            mShapeNameHandle = con->unpackStringHandleU(stream);
        if (stream->readFlag()) {
            Point3F normal;
            // The normal and the energy value are read only to move the stream past them; leaving
            // either out would misplace the reads that follow.
            stream->readNormalVector(&normal, 8);
            stream->readFloat(5);
        }
        if (stream->readFlag()) {
            F32 time = 0, speed = 0;
            stream->read(&time);
            stream->read(&speed);
            setupInvincibleEffect(time, speed);
        }
        if (stream->readFlag()) {
            StringHandle skin = con->unpackStringHandleU(stream);
            if (skin != mSkinNameHandle) {
                mSkinNameHandle = skin;
                if (mShapeInstance && mSkinNameHandle.isValidString())
                    mShapeInstance->reSkin(mSkinNameHandle.getString());
                mSkinHash = mSkinNameHandle.isValidString() ? _StringTable::hashString(mSkinNameHandle.getString()) : 0;
            }
        }
    }

    if (stream->readFlag()) {
        if (stream->readFlag()) {
            const S32 index = stream->readInt(GhostIndexBits);
            const U32 node = U32(stream->readInt(MountNodeBits));
            // The carrier must already exist as a ghost here, which is why packUpdate withholds
            // the mount until it has a ghost index. An index that gives no shape, or this shape
            // itself, rejects the packet.
            ShapeBase* mount = dynamic_cast<ShapeBase*>(con->resolveGhost(index));
            if (!mount || mount == this) {
                NetConnection::setLastError("Invalid packet from server.");
                return;
            }
            // mountObject takes the shape off an earlier carrier first, so a change of carrier
            // needs no unmount here.
            mount->mountObject(this, node);
        } else if (mMount.object)
            unmount();
    }
}

// ---- control-object packet data ----

void ShapeBase::writePacketData(GameConnection* conn, BitStream* stream) {
    // readPacketData takes these fields back in the same order, and a field added here enters
    // getPacketDataChecksum as well.
    Parent::writePacketData(conn, stream);
    stream->write(getEnergyLevel());
    stream->write(mRechargeRate);
}

void ShapeBase::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    F32 energy = 0;
    stream->read(&energy);
    setEnergyLevel(energy);
    stream->read(&mRechargeRate);
}

// Runs the control state through writePacketData and takes a CRC of the bytes written. The buffer
// is static, so two calls must not overlap.
U32 ShapeBase::getPacketDataChecksum(GameConnection* conn) {
    static U8 buffer[1500] = {};
    BitStream stream(buffer, sizeof(buffer));
    writePacketData(conn, &stream);
    const U32 bytes = stream.getPosition();
    const U32 crc = calculateCRC(buffer, S32(bytes), kInitialCRC);
    // The next call needs a zeroed buffer: bits left unwritten in the last byte would otherwise
    // carry an earlier state into its CRC.
    std::memset(buffer, 0, bytes);
    return crc;
}

// ---- priority and scoping ----

F32 ShapeBase::getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips) {
    if (focus->camera == this)
        return 10.0f;
    if (ShapeBase* cam = dynamic_cast<ShapeBase*>(focus->camera))
        if (cam->getObjectMount() == this)
            return 10.0f;
    return Parent::getUpdatePriority(focus, updateMask, updateSkips);
}

namespace {
void scopeCallback(SceneObject* obj, void* key) {
    NetConnection* con = static_cast<NetConnection*>(key);
    if (obj->isScopeable())
        con->objectInScope(obj);
}
} // namespace

void ShapeBase::onCameraScopeQuery(NetConnection* con, CameraScopeQuery* query) {
    query->camera = this;
    {
        // The query takes half the view angle in radians: a fov of 90 degrees gives 45, about
        // 0.785, with sine and cosine both about 0.707. When no fov is found, the caller's values
        // stay.
        F32 fov = 0;
        if (connectionControlCameraFov(con, &fov)) {
            query->fov = mDegToRad(fov / 2);
            query->sinFov = std::sin(query->fov);
            query->cosFov = std::cos(query->fov);
        }
    }
    MatrixF eye;
    getEyeTransform(&eye);
    query->pos = eye.getPosition();
    Point3F y;
    eye.getColumn(1, &y);
    query->orientation = y;

    SceneSky* sky = gServerSceneGraph ? gServerSceneGraph->getCurrentSky() : nullptr;
    query->visibleDistance = sky ? sky->getVisibleDistance() : 1000.0f;

    // The shape and its carrier are put in scope outright, whatever the search below finds.
    con->objectInScope(this);
    if (mMount.object)
        con->objectInScope(mMount.object);

    // Without a scene graph the container offers objects of all types to scopeCallback, with no
    // distance limit.
    if (getSceneManager() && gServerSceneGraph) {
        gServerSceneGraph->scopeScene(query->pos, query->visibleDistance, con);
        con->doneScopingScene();
    } else
        gServerContainer.findObjects(0xFFFFFFFF, scopeCallback, con);
}
