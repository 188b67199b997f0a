/*
 * Sends datablocks, sounds and the mission CRC from server to client and keeps both ends in step
 * while datablocks load. transmitDataBlocks posts a first window of events, and each delivery
 * notice posts the event one window further on, until the last one triggers DataBlocksSent. The
 * client registers or refreshes each received datablock and preloads new ones through a queue that
 * stops at a failed entry. The DataBlocksSent message goes into that queue as a marker, so
 * DataBlocksLoaded is answered after everything ahead of it. A sequence number shared by events
 * and messages lets the server ignore notices from an earlier transmission.
 */
#include "game/connection/gameConnectionEvents.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/gameBase.h"
#include "game/shapes/shapeBase.h"
#include "math/mQuat.h"
#include "net/missingFiles.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

IMPLEMENT_CO_NETEVENT(SimDataBlockEvent, NetEvent::DirServerToClient);
IMPLEMENT_CO_NETEVENT(Sim2DAudioEvent, NetEvent::DirServerToClient);
IMPLEMENT_CO_NETEVENT(Sim3DAudioEvent, NetEvent::DirServerToClient);
IMPLEMENT_CO_NETEVENT(SetMissionCRCEvent, NetEvent::DirServerToClient);

F32 Sim3DAudioEvent::SoundPosAccuracy = 0.5f;
// The helpers below mask to 0xFF and read back through S8, so this width has to stay 8 for
// negative components to survive.
S32 Sim3DAudioEvent::SoundRotBits = 8;

namespace {

constexpr const char* InvalidDataBlockPacket = "Invalid packet in SimDataBlockEvent::unpack()";

// A datablock id from the wire names an audio profile only when one is registered under it.
AudioProfile* findProfile(U32 id) {
    return dynamic_cast<AudioProfile*>(Sim::findObject(id));
}

void writeProfileId(BitStream* stream, const AudioProfile* profile) {
    // The field has no presence flag, so a null profile is written as the first datablock id to
    // keep the packet layout fixed.
    writeDataBlockId(stream, profile ? profile->getId() : Sim::DataBlockObjectIdFirst);
}

// Quaternion components travel as signed bytes, so the reader gets each back with its sign.
void writeQuatComponent(BitStream* stream, F32 v) {
    // The clamp keeps the result within -127..127, which fits a signed byte. For example -0.5
    // gives -63.5, rounds away from zero to -64 and is sent as 192; the reader's S8 cast turns 192
    // back into -64, or about -0.504.
    const S32 q = S32(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f));
    stream->writeInt(q & 0xFF, Sim3DAudioEvent::SoundRotBits);
}
F32 readQuatComponent(BitStream* stream) {
    return F32(S8(U8(stream->readInt(Sim3DAudioEvent::SoundRotBits)))) / 127.0f;
}

// A sound has a direction worth sending when either cone angle is nonzero; a missing profile or
// description counts as having no cone.
bool hasCone(const AudioProfile* profile) {
    const Audio::Description* description = profile ? profile->getDescription() : nullptr;
    return description && (description->coneInsideAngle != 0 || description->coneOutsideAngle != 0);
}

} // namespace

void registerGameConnectionClasses() {
    AbstractClassRep::registerClassRep(&GameConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&SimDataBlockEvent::dynClassRep);
    AbstractClassRep::registerClassRep(&Sim2DAudioEvent::dynClassRep);
    AbstractClassRep::registerClassRep(&Sim3DAudioEvent::dynClassRep);
    AbstractClassRep::registerClassRep(&SetMissionCRCEvent::dynClassRep);
}

// ---- Datablocks ----

SimDataBlockEvent::SimDataBlockEvent(SimDataBlock* dataBlock, U32 index, U32 total, U32 missionSequence)
    : mObjectId(dataBlock ? dataBlock->getId() : 0), mIndex(index), mTotal(total), mMissionSequence(missionSequence) {
    // The reply and window logic in notifyDelivered relies on datablocks arriving reliably and in
    // index order.
    mGuaranteeType = GuaranteedOrdered;
}

SimDataBlockEvent::~SimDataBlockEvent() {
    // Still set when the event was never processed, refreshed an existing datablock or failed to
    // register its own; process clears it once the simulation has taken the object.
    delete mDataBlock;
}

void SimDataBlockEvent::pack(NetConnection* connection, BitStream* stream) {
    GameConnection* game = static_cast<GameConnection*>(connection);
    SimDataBlock* block = dynamic_cast<SimDataBlock*>(Sim::findObject(mObjectId));
    // A datablock deleted since the event was posted has nothing to send.
    const S32 classId = block ? block->getClassId(connection->getNetClassGroup()) : -1;
    // With a 0 flag the event still travels and is still acknowledged, so a datablock the client
    // already has keeps the window in notifyDelivered moving.
    if (stream->writeFlag(block && classId >= 0 && S32(block->getModifiedKey()) > game->getDataBlockModifiedKey())) {
        // Collects the highest key sent in this run; notifyDelivered makes it the client's key
        // after the last datablock is delivered.
        if (S32(block->getModifiedKey()) > game->getMaxDataBlockModifiedKey())
            game->setMaxDataBlockModifiedKey(S32(block->getModifiedKey()));
        writeBody(connection, stream, block, classId);
    }
}

// Writes a received event out again from the copy it holds, not from the object registered under
// the id. It has to run before process hands that copy over, otherwise the flag goes out as 0.
void SimDataBlockEvent::write(NetConnection* connection, BitStream* stream) {
    const S32 classId = mDataBlock ? mDataBlock->getClassId(connection->getNetClassGroup()) : -1;
    if (stream->writeFlag(mProcess && classId >= 0))
        writeBody(connection, stream, mDataBlock, classId);
}

void SimDataBlockEvent::writeBody(NetConnection* connection, BitStream* stream, SimDataBlock* block, S32 classId) {
    writeDataBlockId(stream, mObjectId);
    stream->writeClassId(U32(classId), AbstractClassRep::NetClassTypeDataBlock, connection->getNetClassGroup());
    stream->writeInt(S32(mIndex), DataBlockObjectIdBitSize);
    // One bit wider than the index because a count can be one more than the highest index: 1024
    // datablocks have indexes 0 to 1023, which fit 10 bits, while 1024 itself needs 11.
    stream->writeInt(S32(mTotal), DataBlockObjectIdBitSize + 1);
    block->packData(stream);
}

void SimDataBlockEvent::unpack(NetConnection* connection, BitStream* stream) {
    // A 0 flag leaves mProcess false, and process then does nothing.
    if (!stream->readFlag())
        return;
    mProcess = true;
    mObjectId = readDataBlockId(stream);
    const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeDataBlock, connection->getNetClassGroup());
    mIndex = U32(stream->readInt(DataBlockObjectIdBitSize));
    mTotal = U32(stream->readInt(DataBlockObjectIdBitSize + 1));
    ConsoleObject* made = classId >= 0 && !stream->getError()
                              ? ConsoleObject::create(connection->getNetClassGroup(),
                                                      AbstractClassRep::NetClassTypeDataBlock, U32(classId))
                              : nullptr;
    mDataBlock = dynamic_cast<SimDataBlock*>(made);
    if (!mDataBlock) {
        // The class id may have produced an object that is not a datablock; mDataBlock is null in
        // that case, so the object has to be freed here.
        delete made;
        NetConnection::setLastError("%s", InvalidDataBlockPacket);
        return;
    }
    mDataBlock->unpackData(stream);
}

void SimDataBlockEvent::process(NetConnection* connection) {
    if (!mProcess || !mDataBlock)
        return;
    char indexText[16], totalText[16];
    std::snprintf(indexText, sizeof(indexText), "%u", mIndex);
    std::snprintf(totalText, sizeof(totalText), "%u", mTotal);
    // The script call below can delete the connection; the hold keeps the object valid so that
    // isDeleted can still be asked.
    SimObject::Hold holdConnection(connection);
    Con::executef(3, "onDataBlockObjectReceived", indexText, totalText);
    if (connection->isDeleted())
        return;

    SimObject* existing = Sim::findObject(mObjectId);
    SimDataBlock* existingBlock = dynamic_cast<SimDataBlock*>(existing);
    if (existingBlock && std::strcmp(existingBlock->getClassName(), mDataBlock->getClassName()) == 0) {
        // Refreshed in place, so everything that refers to the datablock keeps it. The copy goes
        // through a stream that grows as needed: a datablock is never cut short into a live one.
        InfiniteBitStream copy;
        mDataBlock->packData(&copy);
        if (copy.getError()) {
            NetConnection::setLastError("%s", "Invalid packet.");
            return;
        }
        // The position counts bits and is rounded up to whole bytes for the reader, so 13 bits
        // become 2 bytes. Limiting the reader to that size makes an unpack that runs past the
        // written data show up as an error.
        const U32 bits = U32(copy.getCurPos());
        copy.setCurPos(0);
        BitStream reader(copy.getBuffer(), S32((bits + 7) >> 3));
        existingBlock->unpackData(&reader);
        if (reader.getError()) {
            NetConnection::setLastError("%s", "Invalid packet.");
            return;
        }
        // A preload that fails here fails as on the queue's path: the connection drops, and the
        // datablock keeps what its last accepted preload found.
        char errorBuffer[256] = "";
        if (!existingBlock->preloadInScope(false, errorBuffer))
            NetConnection::setLastError("%s", errorBuffer[0] ? errorBuffer : "Invalid packet.");
        // The event keeps its own copy here, and the destructor frees it.
        return;
    }
    if (existing) {
        if (existingBlock)
            Con::warnf(
                "A '%s' datablock with id: %d already existed. Clobbering it with new '%s' datablock from server.",
                existing->getClassName(), mObjectId, mDataBlock->getClassName());
        // Frees the id for the incoming datablock, whose class differs from that of the object
        // found there.
        existing->deleteObject();
    }
    SimDataBlock* block = mDataBlock;
    if (!block->registerObject(mObjectId)) {
        NetConnection::setLastError("%s", "Invalid packet.");
        return;
    }
    // Ownership has passed to the simulation. Without this the destructor would delete a
    // registered object; on the failure path above the event still owns it.
    mDataBlock = nullptr;
    connection->addObject(block);
    if (GameConnection* game = dynamic_cast<GameConnection*>(connection))
        game->preloadDataBlock(block);
}

void SimDataBlockEvent::notifyDelivered(NetConnection* connection, bool) {
    GameConnection* game = dynamic_cast<GameConnection*>(connection);
    // A new transmitDataBlocks call changes the sequence, so late notices from the previous run
    // neither post further datablocks nor report completion.
    if (!game || game->isRemoved() || mMissionSequence != game->getDataBlockSequence())
        return;
    SimDataBlockGroup* group = Sim::getDataBlockGroup();
    const U32 size = group ? U32(group->size()) : 0;
    if (mIndex + 1 == size) {
        // The client's key moves forward only when the final datablock is delivered, so a run that
        // breaks off leaves the old key and the next run sends the same datablocks again.
        game->setDataBlockModifiedKey(game->getMaxDataBlockModifiedKey());
        game->sendConnectionMessage(GameConnection::DataBlocksSent, mMissionSequence);
    }
    // Each delivery posts the event one full window ahead, which keeps the number in flight
    // constant. With a window of 4 and a start at index 2, transmitDataBlocks posts 2 to 5,
    // delivery of 2 posts 6, delivery of 3 posts 7, and so on to the end.
    const U32 next = mIndex + GameConnection::DataBlockQueueCount;
    if (next < size) {
        SimDataBlock* block = static_cast<SimDataBlock*>((*group)[next]);
        game->postNetEvent(new SimDataBlockEvent(block, next, size, mMissionSequence));
    }
}

// ---- Sounds ----

Sim2DAudioEvent::Sim2DAudioEvent(const AudioProfile* profile) : mProfile(const_cast<AudioProfile*>(profile)) {}

const AudioProfile* Sim2DAudioEvent::getProfile() const {
    return mProfile;
}

void Sim2DAudioEvent::pack(NetConnection*, BitStream* stream) {
    writeProfileId(stream, mProfile);
}

void Sim2DAudioEvent::unpack(NetConnection*, BitStream* stream) {
    // An id that names no audio profile on this side leaves the pointer null, and process then
    // plays nothing.
    mProfile = findProfile(readDataBlockId(stream));
}

void Sim2DAudioEvent::process(NetConnection*) {
    if (mProfile)
        alxPlay(mProfile, nullptr, nullptr);
}

Sim3DAudioEvent::Sim3DAudioEvent(const AudioProfile* profile, const MatrixF* transform)
    : mProfile(const_cast<AudioProfile*>(profile)) {
    if (transform)
        mTransform = *transform;
}

const AudioProfile* Sim3DAudioEvent::getProfile() const {
    return mProfile;
}

void Sim3DAudioEvent::pack(NetConnection*, BitStream* stream) {
    writeProfileId(stream, mProfile);
    // Rotation matters only to directional sounds, so others save its 25 bits. The reader follows
    // the flag and need not consult its own profile.
    if (stream->writeFlag(hasCone(mProfile))) {
        QuatF q(mTransform);
        // The reader rebuilds w from the unit length, so the quaternion has to be normalized
        // before its components are written.
        q.normalize();
        writeQuatComponent(stream, q.x);
        writeQuatComponent(stream, q.y);
        writeQuatComponent(stream, q.z);
        stream->writeFlag(q.w < 0);
    }
    stream->writeCompressedPoint(mTransform.getPosition(), SoundPosAccuracy);
}

void Sim3DAudioEvent::unpack(NetConnection*, BitStream* stream) {
    mProfile = findProfile(readDataBlockId(stream));
    if (stream->readFlag()) {
        QuatF q;
        q.x = readQuatComponent(stream);
        q.y = readQuatComponent(stream);
        q.z = readQuatComponent(stream);
        // Rounding can push the sum above 1: x and y of 0.7071 both arrive as 90/127, whose
        // squares add up to about 1.004. Without the limit the square root below would be taken of
        // a negative number.
        const F32 sum = std::min(q.x * q.x + q.y * q.y + q.z * q.z, 1.0f);
        q.w = std::sqrt(1.0f - sum);
        // The square root yields no negative value, so the sign of w travels separately.
        if (stream->readFlag())
            q.w = -q.w;
        q.setMatrix(&mTransform);
    } else {
        mTransform.identity();
    }
    Point3F position;
    stream->readCompressedPoint(&position, SoundPosAccuracy);
    // Set last, because building the rotation or the identity writes the matrix first.
    mTransform.setPosition(position);
}

void Sim3DAudioEvent::process(NetConnection*) {
    if (mProfile)
        alxPlay(mProfile, &mTransform, nullptr);
}

// ---- Mission CRC ----

void SetMissionCRCEvent::pack(NetConnection*, BitStream* stream) {
    stream->write(mCrc);
}

void SetMissionCRCEvent::unpack(NetConnection*, BitStream* stream) {
    stream->read(&mCrc);
}

void SetMissionCRCEvent::process(NetConnection* connection) {
    if (GameConnection* game = dynamic_cast<GameConnection*>(connection))
        game->setMissionCRC(mCrc);
}

// ---- The connection's side of datablocks, sounds and the mission CRC ----

void GameConnection::transmitDataBlocks(S32 sequence) {
    // Set before any event is posted, since the events carry this number and notifyDelivered
    // compares it.
    mDataBlockSequence = U32(sequence);
    SimDataBlockGroup* group = Sim::getDataBlockGroup();
    const U32 size = group ? group->size() : 0;
    U32 first = 0;
    // Skips just the leading datablocks the client already has. With keys 3, 5, 9, 4 and a client
    // key of 5 it stops at index 2; index 3 is still posted, and pack sends it as a bare 0 flag.
    while (first < size && S32(static_cast<SimDataBlock*>((*group)[first])->getModifiedKey()) <= mDataBlockModifiedKey)
        first++;
    // Covers an empty group as well as a client that is up to date: nothing will be delivered to
    // trigger the message, so it is sent at once.
    if (first == size) {
        sendConnectionMessage(DataBlocksSent, mDataBlockSequence);
        return;
    }
    // Drops the highest key left by an earlier run that did not finish.
    mMaxDataBlockModifiedKey = mDataBlockModifiedKey;
    const U32 end = std::min(size, first + DataBlockQueueCount);
    for (U32 i = first; i < end; i++)
        postNetEvent(new SimDataBlockEvent(static_cast<SimDataBlock*>((*group)[i]), i, size, mDataBlockSequence));
}

void GameConnection::preloadDataBlock(SimDataBlock* block) {
    mDataBlockPreloadQueue.push_back({SimObjectPtr<SimDataBlock>(block), false});
    // A longer queue means its head is being preloaded or waits for files; the new entry is
    // reached when that head is done, without starting a nested run.
    if (mDataBlockPreloadQueue.size() == 1)
        preloadNextDataBlock(true);
}

// Works through the queue from the front until it is empty, reaches a marker or fails. The entry
// being loaded stays at the front meanwhile, so datablocks that arrive during its preload are only
// appended. hadNewFiles tells whether this attempt has files the previous one lacked.
void GameConnection::preloadNextDataBlock(bool hadNewFiles) {
    Hold hold(this);
    while (!mDataBlockPreloadQueue.empty()) {
        if (hadNewFiles)
            NetMissingFiles::setLogging(true);
        NetMissingFiles::take();

        // A copy, because the erase calls below would invalidate a reference into the queue.
        const PreloadEntry head = mDataBlockPreloadQueue.front();
        if (head.marker) {
            mDataBlockPreloadQueue.erase(mDataBlockPreloadQueue.begin());
            sendConnectionMessage(DataBlocksLoaded, mDataBlockSequence);
            NetMissingFiles::setLogging(false);
            return;
        }
        SimDataBlock* block = head.block;
        // A datablock deleted while it waited has nothing left to load.
        if (!block) {
            mDataBlockPreloadQueue.erase(mDataBlockPreloadQueue.begin());
            continue;
        }
        mFilesWereDownloaded = hadNewFiles;
        char errorBuffer[256] = "";
        const bool loaded = block->preloadInScope(false, errorBuffer);
        mFilesWereDownloaded = false;
        // The preload may have deleted this connection; the hold above makes the check possible,
        // and the queue must not be touched afterwards.
        if (isDeleted())
            return;
        if (!loaded) {
            // The preload's own message comes first, then an error already set during the call,
            // and the generic text only when neither exists.
            if (errorBuffer[0])
                setLastError("%s", errorBuffer);
            else if (!getLastError()[0])
                setLastError("%s", "Invalid packet.");
            std::vector<std::string> missingNames;
            if (NetMissingFiles::takeAfterFailure(hadNewFiles, mSavedPreloadError, &missingNames))
                NetMissingFiles::request(*this, missingNames, mSavedPreloadError);
            // The failed entry stays at the front, so fileDownloadSegmentComplete can try it again
            // once files have arrived.
            return;
        }
        NetMissingFiles::setLogging(false);
        mDataBlockPreloadQueue.erase(mDataBlockPreloadQueue.begin());
        // The next entry has not been tried yet, so it starts as a first attempt whatever the
        // retry of this one was given.
        hadNewFiles = true;
    }
}

void GameConnection::fileDownloadSegmentComplete() {
    // Retries the waiting head and passes on whether the segment actually brought any files.
    if (!mDataBlockPreloadQueue.empty())
        preloadNextDataBlock(getNumDownloadedFiles() != 0);
    Parent::fileDownloadSegmentComplete();
}

void GameConnection::handleConnectionMessage(U32 message, U32 sequence, U32 ghostCount) {
    if (message == DataBlocksSent && isConnectionToServer()) {
        // Stored so that the DataBlocksLoaded reply carries the server's own number back.
        mDataBlockSequence = sequence;
        // The marker waits behind datablocks still loading; with an empty queue it is handled
        // immediately.
        mDataBlockPreloadQueue.push_back({SimObjectPtr<SimDataBlock>(), true});
        if (mDataBlockPreloadQueue.size() == 1)
            preloadNextDataBlock(true);
        return;
    }
    if (message == DataBlocksLoaded && !isConnectionToServer()) {
        // A reply to an earlier transmission is dropped, so the script hears only about the
        // current one.
        if (sequence == mDataBlockSequence) {
            char text[16];
            std::snprintf(text, sizeof(text), "%u", sequence);
            Con::executef(this, 2, "onDataBlocksDone", text);
        }
        return;
    }
    Parent::handleConnectionMessage(message, sequence, ghostCount);
}

void GameConnection::play2D(AudioProfile* profile) {
    postNetEvent(new Sim2DAudioEvent(profile));
}

void GameConnection::play3D(AudioProfile* profile, const MatrixF* transform) {
    if (!transform) {
        play2D(profile);
        return;
    }
    // Sounds at or beyond their maximum distance from the control object are not sent: with a
    // limit of 50, one 60 units away is skipped. Without a control object there is no position to
    // measure from, and the sound is posted regardless.
    if (ShapeBase* control = mControlObject) {
        const Audio::Description* description = profile->getDescription();
        const F32 maxDistance = description ? description->maxDistance : Audio::Description().maxDistance;
        if ((control->getPosition() - transform->getPosition()).len() >= maxDistance)
            return;
    }
    postNetEvent(new Sim3DAudioEvent(profile, transform));
}
