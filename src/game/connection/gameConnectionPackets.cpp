// The game part of every data packet, the lag indicator, and what the game connection adds to
// demos: its start block and the recorded moves.
//
// Demo start block of a game connection, in order:
//   { flag 1, SimDataBlockEvent pack } for every datablock, flag 0
//   U8 first person; F32 third-person blend; F32 third-person speed
//   U32 last move ack; U32 next local move; U32 first move index
//   string mission file
//   U32 move count (at most 45), the moves packed
//   { flag 1, string name after "demo", string value }, flag 0
//   the network connection's start block
//   S32 control ghost index (-1 none), its packet data
//   S32 camera ghost index (-1 none), its packet data when it is not the control object
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/gameProcess.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "game/view/gameTSCtrl.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"
#include "sim/simEvent.h"
#include "sim/simFieldDictionary.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// A recording client reports a checksum of 0 once more than this many milliseconds of virtual time
// have passed since the last one, or since the demo's start block was written.
constexpr U32 ControlResyncMs = 5000;
// Eight bits carry 0 to 255, which leaves room for the 1 to 179 that clampedFov produces.
constexpr S32 FovBits = 8;
constexpr const char* InvalidPacket = "Invalid packet.";

// Packet and demo start block alike: a ghost index that names no shape on this end is refused.
ShapeBase* resolveShape(NetConnection* connection, S32 index) {
    // The cast also turns a ghost of another class into null, so callers have one test for both an
    // unknown index and a wrong kind of object.
    return dynamic_cast<ShapeBase*>(connection->resolveGhost(index));
}

// The fraction is cut off before the clamp: 90.7 gives 90, 0.4 gives 0 and then 1, and 200 gives
// 179.
S32 clampedFov(F32 fov) {
    return std::clamp(S32(fov), 1, 179);
}

} // namespace

// ---- Game part ----

void GameConnection::writeGamePart(BitStream* stream, GamePacketNotify* notify) {
    // The stream carries no field tags, so each branch here must match, bit for bit, the opposite
    // branch of readGamePart: what the client end writes, the server end reads, and the reverse. A
    // field added on one side has to be added at the same place on the other.
    if (isConnectionToServer()) {
        // The blend travels as a single bit. The reader turns it back into 0 or 1, so a blend of
        // 0.4 arrives as 1.
        stream->writeFlag(mThirdPersonBlend == 0);
        U32 checksum = 0;
        if (ShapeBase* control = mControlObject) {
            // The checksum is taken with the object at interpolation 0, and the last interpolation
            // delta is put back afterwards, so that sampling the object does not leave it
            // displaced for rendering.
            control->interpolateTick(0);
            checksum = control->getPacketDataChecksum(this);
            control->interpolateTick(gClientProcessList.getLastInterpDelta());
        }
        // While recording, the server's full state reaches the demo every few seconds.
        if (isRecording()) {
            const U32 now = Platform::getVirtualMilliseconds();
            // The unsigned difference stays right when the millisecond counter wraps. A reported 0
            // differs from the server's checksum unless that happens to be 0 too, and a mismatch
            // makes the server send the full packet data instead of the bare position.
            if (now - mLastControlResyncTime > ControlResyncMs) {
                mLastControlResyncTime = now;
                checksum = 0;
            }
        }
        stream->write(checksum);
        moveWritePacket(stream);
    } else {
        // Moves still waiting in the queue are taken off the ack, so that the client keeps them
        // for replay. With a last ack of 120 and 3 moves queued, 117 is sent, and the client drops
        // its moves up to index 116.
        stream->writeInt(S32(mLastMoveAck - U32(mMoveList.size())), 32);
        ShapeBase* control = mControlObject;
        const F32 flash = control ? control->getDamageFlash() : 0;
        const F32 whiteOut = control ? control->getWhiteOut() : 0;
        // One outer bit covers both effects, so a packet without flash or white-out spends a
        // single bit on them.
        if (stream->writeFlag(control && (flash != 0 || whiteOut != 0))) {
            if (stream->writeFlag(flash != 0))
                stream->writeFloat(std::clamp(flash, 0.0f, 1.0f), 7);
            // White-out runs up to 1.5 and is scaled into the unit range: 0.75 is sent as about
            // 0.5 and multiplied back by 1.5 in readGamePart. Larger values arrive as 1.5.
            if (stream->writeFlag(whiteOut != 0))
                stream->writeFloat(std::clamp(whiteOut / 1.5f, 0.0f, 1.0f), 7);
        }
        // An index of -1 covers both a missing control object and one that has no ghost on this
        // connection. The client then keeps the control object it has.
        const S32 controlIndex = control ? getGhostIndex(control) : -1;
        if (stream->writeFlag(controlIndex != -1)) {
            // The client's last reported checksum decides how much is sent. If it matches, the
            // client's own simulation agrees with the server and the position is enough; otherwise
            // the full state goes out to correct it.
            if (stream->writeFlag(control->getPacketDataChecksum(this) != mReportedControlChecksum)) {
                stream->writeInt(controlIndex, GhostIdBitSize);
                control->writePacketData(this, stream);
            } else {
                const Point3F position = control->getPosition();
                stream->write(position.x);
                stream->write(position.y);
                stream->write(position.z);
                // The reader sets the same point from the same three floats. Positions compressed
                // against it later in the packet decode properly only while both ends agree on it.
                stream->setCompressionPoint(position);
            }
        }
        ShapeBase* camera = mCameraObject;
        // A camera that is also the control object is sent as no camera, because its state has
        // already been dealt with above. The reader then sets its camera object to null.
        const S32 cameraIndex = camera && camera != control ? getGhostIndex(camera) : -1;
        if (stream->writeFlag(cameraIndex != -1)) {
            stream->writeInt(cameraIndex, GhostIdBitSize);
            camera->writePacketData(this, stream);
        }
    }

    if (stream->writeFlag(mFirstPersonChanged)) {
        stream->writeFlag(mFirstPerson);
        mFirstPersonChanged = false;
    }
    // The notify remembers which fov this packet carried, with -1 for none, so that packetDropped
    // can tell whether a lost packet has to be made good.
    if (!isConnectionToServer())
        notify->cameraFov = -1;
    if (stream->writeFlag(mCameraFovChanged)) {
        const S32 fov = clampedFov(mCameraFov);
        stream->writeInt(fov, FovBits);
        mCameraFovChanged = false;
        if (!isConnectionToServer())
            notify->cameraFov = fov;
    }
}

void GameConnection::readFovFlag(BitStream* stream, bool clientEnd) {
    if (!stream->readFlag())
        return;
    // The field can hold up to 255, so the server end limits what a client sent before applying
    // it: 200 becomes 179 and 0 becomes 1.
    S32 fov = stream->readInt(FovBits);
    if (!clientEnd)
        fov = std::clamp(fov, 1, 179);
    if (ShapeBase* object = getControlChainEnd()) {
        setControlCameraFov(F32(fov));
        // The pending change is cleared when the object really ended up at the received fov. If it
        // settled on another value, a pending flag stays set and the next packet still reports
        // this end's fov.
        if (S32(object->getCameraFov()) == fov)
            mCameraFovChanged = false;
    }
    // Only the client's view takes it: on a local pair the server end would stop a running zoom.
    if (clientEnd)
        GameSetCameraFov(F32(fov));
}

void GameConnection::readGamePart(BitStream* stream) {
    // Reading stops at the first bad ghost index by setting the connection's last error.
    // readPacket looks at that error, since the rest of the stream can no longer be lined up.
    if (isConnectionToServer()) {
        const U32 ack = U32(stream->readInt(32));
        // An ack older than the queue's first move is raised to that move, because the unsigned
        // subtraction below would otherwise wrap to a huge count. With first index 100, an ack of
        // 95 counts as 100 and erases nothing.
        mLastMoveAck = std::max(ack, mFirstMoveIndex);
        if (mNextLocalMove < mLastMoveAck)
            mNextLocalMove = mLastMoveAck;
        // The count is limited to the queue's size so that the erase stays in range. With first
        // index 100, 10 moves queued and an ack of 104, 4 moves go and the first index becomes
        // 104.
        const U32 acked = std::min(mLastMoveAck - mFirstMoveIndex, U32(mMoveList.size()));
        mMoveList.erase(mMoveList.begin(), mMoveList.begin() + acked);
        mFirstMoveIndex += acked;

        // Both are reset before the flags are read, since a clear flag stands for zero and nothing
        // else would end an old flash.
        mDamageFlash = 0;
        mWhiteOut = 0;
        if (stream->readFlag()) {
            if (stream->readFlag())
                mDamageFlash = stream->readFloat(7);
            if (stream->readFlag())
                mWhiteOut = stream->readFloat(7) * 1.5f;
        }

        if (stream->readFlag()) {
            if (stream->readFlag()) {
                // The packet data that follows describes the object as of the acknowledged move.
                // Setting the next local move back to the ack puts the moves still queued after
                // that state again.
                mNextLocalMove = mLastMoveAck;
                const S32 index = stream->readInt(GhostIdBitSize);
                ShapeBase* object = resolveShape(this, index);
                if (!object) {
                    setLastError("%s", InvalidPacket);
                    return;
                }
                const bool hadControl = mControlObject != nullptr;
                // The ghost's setControl script may delete it; held, it still reads its part of
                // the packet, which the stream goes on after.
                SimObject::Hold holdObject(object);
                if (object != mControlObject)
                    setControlObject(object);
                object->readPacketData(this, stream);
                // The script callback runs for the first control object this connection gets,
                // after the object has its state. The script may delete the connection, so it is
                // held during the call and checked before more of its members are used.
                if (!hadControl) {
                    Hold hold(this);
                    Con::executef(this, 1, "initialControlSet");
                    if (isDeleted() || isRemoved())
                        return;
                }
            } else {
                // The position serves as the compression point alone; the control object is not
                // moved by it.
                Point3F position;
                stream->read(&position.x);
                stream->read(&position.y);
                stream->read(&position.z);
                stream->setCompressionPoint(position);
            }
        }

        if (stream->readFlag()) {
            const S32 index = stream->readInt(GhostIdBitSize);
            ShapeBase* object = resolveShape(this, index);
            if (!object) {
                setLastError("%s", InvalidPacket);
                return;
            }
            setCameraObject(object);
            object->readPacketData(this, stream);
        } else {
            setCameraObject(nullptr);
        }
    } else {
        mThirdPersonBlend = stream->readFlag() ? 0.0f : 1.0f;
        // writeGamePart compares this with the server's own checksum when it builds the next
        // packet to this client.
        stream->read(&mReportedControlChecksum);
        moveReadPacket(stream);
    }

    // Taking the other end's value also drops a change waiting on this end, so the setting is not
    // sent straight back.
    if (stream->readFlag()) {
        mFirstPerson = stream->readFlag();
        mFirstPersonChanged = false;
    }
    readFovFlag(stream, isConnectionToServer());
}

void GameConnection::writePacket(BitStream* stream, PacketNotify* notify) {
    // The buffer lives on this call's stack, so it must be detached from the stream before
    // returning. The compression point is cleared at both ends of the call so that none carries
    // over from one packet to the next.
    char stringBuffer[256] = "";
    stream->clearCompressionPoint();
    stream->setStringBuffer(stringBuffer);
    // The game part goes first because it sets the compression point that the base class's part
    // may then use.
    writeGamePart(stream, static_cast<GamePacketNotify*>(notify));
    Parent::writePacket(stream, notify);
    stream->clearCompressionPoint();
    stream->setStringBuffer(nullptr);
}

void GameConnection::readPacket(BitStream* stream) {
    char stringBuffer[256] = "";
    stream->clearCompressionPoint();
    stream->setStringBuffer(stringBuffer);
    // Scripts called while reading can delete the connection. The hold keeps the object valid for
    // the checks below and for the rest of this method.
    Hold hold(this);
    readGamePart(stream);
    // The base class's part is read only if the game part came through whole; after an early
    // return the stream stands in the middle of a field sequence.
    if (!isDeleted() && !getLastError()[0] && !isRemoved()) {
        if (stream->getError())
            setLastError("%s", InvalidPacket);
        else
            Parent::readPacket(stream);
    }
    stream->clearCompressionPoint();
    stream->setStringBuffer(nullptr);
}

void GameConnection::packetReceived(PacketNotify* notify) {
    // detectLag measures the silence from this moment.
    mLastAckTime = Sim::getCurrentTime();
    Parent::packetReceived(notify);
}

void GameConnection::packetDropped(PacketNotify* notify) {
    Parent::packetDropped(notify);
    // The flag makes the next packet carry the fov current at that time, which may be newer than
    // the one that was lost.
    if (static_cast<GamePacketNotify*>(notify)->cameraFov != -1)
        mCameraFovChanged = true;
}

void GameConnection::detectLag() {
    // The script is called on a change of state, not on each check. The flag changes before the
    // call, so a nested check from the script would not repeat it.
    const S32 sinceAck = S32(Sim::getCurrentTime() - mLastAckTime);
    if (sinceAck > mLagThresholdMS) {
        if (!mShowingLag) {
            mShowingLag = true;
            Con::executef(this, 2, "setLagIcon", "true");
        }
    } else if (mShowingLag) {
        mShowingLag = false;
        Con::executef(this, 2, "setLagIcon", "false");
    }
}

// ---- Demo blocks ----

void GameConnection::writeDemoStartBlock(ResizeBitStream* stream) {
    // Datablocks come first because the ghosts later in the block refer to them by id. Ids without
    // a datablock are skipped, and the flag before each entry makes a count unnecessary.
    for (U32 id = Sim::DataBlockObjectIdFirst; id <= Sim::DataBlockObjectIdLast; id++) {
        SimDataBlock* block = dynamic_cast<SimDataBlock*>(Sim::findObject(id));
        if (!block)
            continue;
        stream->writeFlag(true);
        SimDataBlockEvent event(block, 0, 0, 0);
        event.pack(this, stream);
        stream->validate();
    }
    stream->writeFlag(false);

    stream->write(U8(mFirstPerson));
    stream->write(mThirdPersonBlend);
    stream->write(mThirdPersonSpeed);
    stream->write(mLastMoveAck);
    stream->write(mNextLocalMove);
    stream->write(mFirstMoveIndex);
    stream->writeString(Con::getVariable("$Client::MissionFile"));
    stream->write(U32(mMoveList.size()));
    for (const Move& move : mMoveList)
        move.pack(stream);
    stream->validate();

    if (SimFieldDictionary* fields = getFieldDictionary()) {
        for (SimFieldDictionaryIterator walk(fields); *walk; ++walk) {
            const SimFieldDictionary::Entry* entry = *walk;
            // The prefix is matched without regard to case and left out of the stream. The reader
            // puts it back in lower case, so DemoScore is written as Score and returns as
            // demoScore.
            if (strncasecmp(entry->slotName, "demo", 4) != 0)
                continue;
            stream->writeFlag(true);
            stream->writeString(entry->slotName + 4);
            stream->writeString(fields->getFieldValue(entry->slotName));
            stream->validate();
        }
    }
    stream->writeFlag(false);

    // The ghosts must be in the stream before the control and camera indices, because the reader
    // can resolve an index only after the base class has restored them.
    Parent::writeDemoStartBlock(stream);
    stream->validate();

    ShapeBase* control = mControlObject;
    ShapeBase* camera = mCameraObject;
    stream->write(control ? getGhostIndex(control) : S32(-1));
    if (control)
        control->writePacketData(this, stream);
    stream->write(camera ? getGhostIndex(camera) : S32(-1));
    // When the camera is the control object its index is still written, but its data is not
    // repeated; the reader skips it by comparing the two indices.
    if (camera && camera != control)
        camera->writePacketData(this, stream);
    stream->validate();
    // The block has just stored the control object's state, so the resync interval starts afresh.
    mLastControlResyncTime = Platform::getVirtualMilliseconds();
}

bool GameConnection::readDemoStartBlock(BitStream* stream) {
    // Playback gives up with false on the first inconsistency, and what was read until then stays
    // applied. The hold covers scripts or events that delete the connection on the way.
    Hold hold(this);
    while (stream->readFlag() && !stream->getError()) {
        SimDataBlockEvent event;
        event.unpack(this, stream);
        if (stream->getError() || getLastError()[0])
            return false;
        event.process(this);
        if (isDeleted() || getLastError()[0])
            return false;
    }
    while (!mDataBlockPreloadQueue.empty()) {
        // Each pass has to shorten the queue. A datablock that stays queued ends the reading with
        // false instead of looping forever.
        const size_t before = mDataBlockPreloadQueue.size();
        preloadNextDataBlock(false);
        if (isDeleted() || getLastError()[0] || mDataBlockPreloadQueue.size() >= before)
            return false;
    }

    U8 firstPerson = 0;
    stream->read(&firstPerson);
    mFirstPerson = firstPerson != 0;
    stream->read(&mThirdPersonBlend);
    stream->read(&mThirdPersonSpeed);
    stream->read(&mLastMoveAck);
    stream->read(&mNextLocalMove);
    stream->read(&mFirstMoveIndex);

    // A demo names a mission of the disc, never a path outside it.
    char missionFile[256];
    stream->readString(missionFile);
    if (missionFile[0] && !isRelativeResourceName(missionFile)) {
        Con::errorf("Demo names a mission outside the disc: %s", missionFile);
        return false;
    }
    Con::setVariable("$Client::MissionFile", missionFile);

    U32 moveCount = 0;
    stream->read(&moveCount);
    // Every move is at least 28 bits; more than the queue holds is no recording of ours.
    const U32 bitsLeft = U32(stream->getReadByteSize()) * 8;
    // The limit is tested before the multiplication, so the product cannot overflow. A full queue
    // of 45 moves needs at least 1260 bits, or 158 bytes, still in the stream.
    if (stream->getError() || moveCount > MaxMoveQueueSize || moveCount * 28 > bitsLeft)
        return false;
    mMoveList.clear();
    for (U32 i = 0; i < moveCount; i++) {
        Move move;
        move.unpack(stream);
        pushMove(move);
    }

    while (stream->readFlag() && !stream->getError()) {
        // The name buffer fits the longest case: 4 letters of prefix, 255 characters and the
        // terminator make 260.
        char rest[256], value[256], name[260];
        stream->readString(rest);
        stream->readString(value);
        std::snprintf(name, sizeof(name), "demo%s", rest);
        setDataField(StringTable->insert(name), nullptr, value);
    }
    if (stream->getError())
        return false;

    if (!Parent::readDemoStartBlock(stream))
        return false;

    S32 controlIndex = -1, cameraIndex = -1;
    stream->read(&controlIndex);
    if (controlIndex != -1) {
        ShapeBase* control = resolveShape(this, controlIndex);
        if (!control)
            return false;
        // As in readGamePart, setting the control object can run a script that deletes it, and it
        // still has its data to read.
        SimObject::Hold holdControl(control);
        setControlObject(control);
        control->readPacketData(this, stream);
    }
    stream->read(&cameraIndex);
    if (cameraIndex != -1 && cameraIndex != controlIndex) {
        ShapeBase* camera = resolveShape(this, cameraIndex);
        if (!camera)
            return false;
        setCameraObject(camera);
        camera->readPacketData(this, stream);
    }
    return !stream->getError();
}

void GameConnection::handleRecordedBlock(U32 type, U32 size, const void* data) {
    // Moves are handled here and other block types go to the base class. A recorded move enters
    // the queue through pushMove, as the moves of the start block do.
    if (type != BlockTypeMove) {
        Parent::handleRecordedBlock(type, size, data);
        return;
    }
    // A move block of another size is not one of ours; it is passed over.
    if (size != Move::RecordSize)
        return;
    Move move;
    move.readRecord(static_cast<const U8*>(data));
    pushMove(move);
    recordNewestMove();
}

void GameConnection::demoPlaybackComplete() {
    static const char* argv[] = {"demoPlaybackComplete"};
    // The script function is posted as an event on the root group rather than called here, so it
    // runs outside this call and does not need the connection as its target.
    Sim::postEvent(Sim::getRootGroup(), SimConsoleEvent::make(1, argv, false), Sim::getCurrentTime());
    Parent::demoPlaybackComplete();
}

bool GameConnection::playDemo(const char* fileName) {
    char path[1024];
    Con::expandScriptFilename(path, sizeof(path), fileName);
    // The connection is taken through its established state before the file is opened. If the file
    // cannot be replayed, the connection deletes itself, so a caller that gets false must not go
    // on using it.
    onConnectionEstablished(true);
    setEstablished();
    if (!replayDemoRecord(path)) {
        Con::printf("Unable to open demo file %s.", path);
        deleteObject();
        return false;
    }
    if (gameProcessHooks().lightScene)
        gameProcessHooks().lightScene(nullptr, 0);
    return true;
}
