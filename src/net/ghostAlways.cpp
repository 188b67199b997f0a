// Starting and ending ghosting: ghost-always objects go to the client before normal ghost
// sections begin, and the client registers them in arrival order before it reports ready.
#include "console/loadBoundary.h"
#include "net/missingFiles.h"
#include "net/netConnection.h"
#include "sim/objectLabel.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr U32 AllBits = GhostAllBits;
// Bytes available for one object's full state when it is handed across the local pair.
constexpr U32 StateStreamSize = 4096;
const char* const InvalidPacket = GhostInvalidPacket;

} // namespace

// A ghost-always object on its way to the client: packed from the server object when the
// packet is written, unpacked into a new ghost that this event holds until it is processed.
class GhostAlwaysObjectEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(GhostAlwaysObjectEvent)
    GhostAlwaysObjectEvent() = default;
    GhostAlwaysObjectEvent(U32 objectId, U32 index) : mObjectId(objectId), mIndex(index) {}
    // mObject is still set only if the event dies before process() has handed the ghost over.
    ~GhostAlwaysObjectEvent() override { delete mObject; }

    // The object is looked up by id when the packet is packed, so one deleted since the event was
    // posted goes out as absent.
    void pack(NetConnection* connection, BitStream* stream) override {
        connection->packGhostAlwaysObject(stream, mObjectId, mIndex);
    }
    // Writes from the ghost the event holds instead of looking up an id, so it can repeat what
    // unpack() received.
    void write(NetConnection* connection, BitStream* stream) override {
        connection->writeGhostAlwaysObject(stream, mObject, mIndex, mValid);
    }
    void unpack(NetConnection* connection, BitStream* stream) override {
        mObject = connection->unpackGhostAlwaysObject(stream, &mIndex, &mValid);
    }
    void process(NetConnection* connection) override {
        NetObject* object = mObject;
        // Cleared before the call because the ghost now belongs to the connection; otherwise the
        // destructor would delete it a second time.
        mObject = nullptr;
        connection->processGhostAlwaysObject(object, mIndex);
    }

private:
    U32 mObjectId = 0;
    U32 mIndex = 0;
    NetObject* mObject = nullptr;
    // Stays false when unpack() made a bare placeholder for an absent object, so write() records
    // it as absent too.
    bool mValid = false;
};

IMPLEMENT_CO_NETEVENT(GhostAlwaysObjectEvent, NetEvent::DirAny);

void registerGhostAlwaysEventClasses() {
    AbstractClassRep::registerClassRep(&GhostAlwaysObjectEvent::dynClassRep);
}

void NetConnection::postGhostingMessage(U32 message, U32 sequence, U32 ghostCount) {
    sendConnectionMessage(message, sequence, ghostCount);
}

void NetConnection::postGhostAlwaysObject(U32 objectId, U32 index) {
    postNetEvent(new GhostAlwaysObjectEvent(objectId, index));
}

bool NetConnection::requestMissingFiles() {
    // Zeroed before the request, which may finish at once if nothing has to be fetched;
    // fileDownloadSegmentComplete() then reads a nonzero count as "this round brought files".
    mNumDownloadedFiles = 0;
    sendNextFileDownloadRequest();
    return true;
}

// Starts ghosting on the sending end: raises the sequence, puts the ghost-always objects in scope,
// announces them, hands each one over and closes with GhostAlwaysComplete. Normal ghosting is
// still off at that point; mGhosting turns on only when the client's ClientGhostsReady comes back
// with the same sequence.
void NetConnection::activateGhosting() {
    if (!mGhostRecords)
        return;
    const U32 sequence = ++mGhostingSequence;

    std::vector<NetObject*> always;
    if (Sim::gGhostAlwaysSet)
        for (SimObject* member : *Sim::gGhostAlwaysSet)
            always.push_back(dynamic_cast<NetObject*>(member));
    // The count includes members the scoping loop skips: with 10 members of which 2 are not
    // ghostable, the client is still told 10.
    const U32 count = U32(always.size() < MaxGhostCount ? always.size() : MaxGhostCount);
    resetGhostOrder(count);

    mScoping = true;
    for (NetObject* object : always)
        if (object && object->isGhostable())
            objectInScope(object);

    postGhostingMessage(GhostAlwaysBegin, mGhostingSequence, count);

    // The server end of the local pair hands the objects straight to the client end.
    NetConnection* clientEnd = this == mLocalClientConnection.get() ? getRemoteConnection() : nullptr;
    // The index is signed so that an update count of 0 starts at -1 and the loop does not run.
    for (S32 i = S32(mUpdateCount) - 1; i >= 0; i--) {
        GhostInfo* info = mGhostOrder[i];
        // An object deleted meanwhile keeps its deletion pending for when ghosting starts.
        if (!(info->flags & GhostInfo::KillPending)) {
            // The object goes out with all its state bits, so no earlier change is left to send.
            info->pendingMask = 0;
            ghostPushToZero(info);
        }
        // GhostAlwaysPending stays on the entry until ClientGhostsReady clears it.
        info->flags = (info->flags & ~U32(GhostInfo::NotYetSent)) | GhostInfo::GhostAlwaysPending;
        if (!clientEnd) {
            // Id 0 stands for an object already gone; packGhostAlwaysObject() then writes only the
            // index and a false flag.
            postGhostAlwaysObject(info->object ? info->object->getId() : 0, info->ghostIndex);
            continue;
        }

        NetObject* ghost = nullptr;
        if (NetObject* object = info->object) {
            U8 buffer[StateStreamSize];
            BitStream stream(buffer, sizeof(buffer));
            // Even within one process the ghost is a separate object, filled through the same
            // packUpdate() and unpackUpdate() pair a remote client uses.
            object->packUpdate(clientEnd, AllBits, &stream);
            const S32 written = S32(stream.getPosition());
            stream.setBuffer(buffer, written);
            ghost = NetObject::createByClassId(clientEnd->getNetClassGroup(),
                                               object->getClassId(clientEnd->getNetClassGroup()));
            if (ghost) {
                ghost->mNetFlags = NetObject::IsGhost;
                ghost->mNetIndex = S32(info->ghostIndex);
                ghost->unpackUpdate(clientEnd, &stream);
            }
        }
        // A null ghost in the client's queue marks the end of the objects, so one that is gone or
        // could not be created is passed as a bare NetObject instead.
        if (!ghost)
            ghost = new NetObject;
        // The call runs script, which may delete either end; the holds cover the isDeleted() tests
        // that follow it.
        Hold hold(this), holdClientEnd(clientEnd);
        clientEnd->processGhostAlwaysObject(ghost, info->ghostIndex);
        if (isDeleted())
            return;
        // A reset or a new start from the callback rebuilt the order and the count this walk
        // stands on: the ghosting it began is over.
        if (mGhostingSequence != sequence)
            return;
        // With the client end gone, the remaining objects take the posted-event path above.
        if (clientEnd->isDeleted())
            clientEnd = nullptr;
    }

    postGhostingMessage(GhostAlwaysComplete, mGhostingSequence, 0);
}

void NetConnection::resetGhosting() {
    if (!mGhostRecords)
        return;
    mGhosting = false;
    mScoping = false;
    // The message carries the sequence being ended, and only then does the number move on. Ending
    // sequence 3 posts 3 and leaves 4, so a ClientGhostsReady for 3 that arrives late no longer
    // matches and is ignored.
    postGhostingMessage(GhostingEnded, mGhostingSequence, 0);
    mGhostingSequence++;
    clearGhostInfo();
}

void NetConnection::processGhostAlwaysObject(NetObject* ghost, U32 index) {
    Con::executef(1, "onGhostAlwaysObjectReceived");
    setGhostAlwaysObject(ghost, index);
}

// Takes ownership of the ghost: it is deleted at once if this end keeps no ghost table, and queued
// otherwise.
void NetConnection::setGhostAlwaysObject(NetObject* ghost, U32 index) {
    if (!mLocalGhosts) {
        delete ghost;
        setLastError("%s", InvalidPacket);
        return;
    }
    if (ghost) {
        ghost->mNetFlags = NetObject::IsGhost;
        ghost->mNetIndex = S32(index);
        if (NetConnection* remote = getRemoteConnection())
            ghost->mServerObject = remote->resolveObjectFromGhostIndex(S32(index));
    }
    mGhostAlwaysQueue.push_back({ghost, index});
    // The head stays queued while it registers or waits for files. A ghost arriving meanwhile
    // makes the size 2 or more and starts no second load; the one in progress reaches it in order.
    if (mGhostAlwaysQueue.size() == 1)
        loadNextGhostAlwaysObject(true);
}

// Registers queued ghosts in arrival order until the queue is empty, the completion marker is
// reached, a ghost has to wait for files or loading fails. hadNewFiles is true for a ghost's first
// try or after a download that brought files, and false after a round that brought none.
void NetConnection::loadNextGhostAlwaysObject(bool hadNewFiles) {
    Hold hold(this);
    while (!mGhostAlwaysQueue.empty()) {
        if (hadNewFiles)
            NetMissingFiles::setLogging(true);
        NetMissingFiles::take();

        // A copy, not a reference: the entry is erased below while the ghost is still in use, and
        // a push during registration could move the vector's storage.
        const GhostSave head = mGhostAlwaysQueue.front();
        if (!head.ghost) {
            mGhostAlwaysQueue.erase(mGhostAlwaysQueue.begin());
            // Sends back the sequence that GhostAlwaysComplete brought; the server compares it
            // with its own before it turns ghosting on.
            postGhostingMessage(ClientGhostsReady, mGhostingSequence, 0);
            NetMissingFiles::setLogging(false);
            return;
        }

        mFilesWereDownloaded = hadNewFiles;
        // A ghost's registration is a load of what its packets carried: refused by name when the
        // heaps cannot hold what its onAdd makes, and then failed as any ghost that cannot register.
        bool registered = false;
        const bool held =
            Con::loadOrRefuse(objectLabel(head.ghost).c_str(), [&] { registered = head.ghost->registerObject(); });
        mFilesWereDownloaded = false;
        if (isDeleted())
            return;
        if (!registered) {
            // An error set during registration says more than the general one, so it is kept.
            if (!getLastError()[0])
                setLastError("%s", InvalidPacket);
            std::vector<std::string> missingNames;
            // A load that was held but failed goes on only if files turn out to be missing, and a
            // refused one only over the local pair. Stopping here leaves the error set and the
            // ghost at the head of the queue.
            const bool missing = NetMissingFiles::takeAfterFailure(hadNewFiles, mGhostAlwaysSavedError, &missingNames);
            // A refusal is no missing file, whatever names the load's searches logged before it
            // failed: the local pair drops the ghost, a remote connection ends.
            if (held ? !missing : !isLocalConnection())
                return;
            if (isLocalConnection()) {
                // Nothing can be downloaded over the local pair: the object that failed is
                // dropped (it never registered, so this is its one destruction) and loading
                // goes on with the next.
                mGhostAlwaysQueue.erase(mGhostAlwaysQueue.begin());
                delete head.ghost;
                setLastError("%s", "");
                // The next ghost has not been tried yet, so it must not count as a retry after a
                // fruitless download.
                hadNewFiles = true;
                continue;
            }
            // The ghost stays at the head of the queue, and ghostFileDownloadSegmentComplete()
            // comes back to register it again once the download round ends.
            NetMissingFiles::request(*this, missingNames, mGhostAlwaysSavedError);
            return;
        }
        NetMissingFiles::setLogging(false);
        mGhostAlwaysQueue.erase(mGhostAlwaysQueue.begin());
        addObject(head.ghost);
        // A ghost whose index lies outside the table stays registered but cannot be reached by
        // index.
        if (head.index < MaxGhostCount) {
            mLocalGhosts[head.index] = head.ghost;
            mLocalGhostGone[head.index] = false;
        }
        hadNewFiles = true;
    }
}

void NetConnection::releaseGhostAlwaysQueue() {
    std::vector<GhostSave> queue;
    // Swapped out first, so anything the deletions set off finds the queue already empty.
    queue.swap(mGhostAlwaysQueue);
    for (GhostSave& save : queue) {
        if (!save.ghost)
            continue;
        // A registered ghost has to leave through deleteObject(); one that never registered is
        // simply freed. Completion markers hold no ghost and are skipped above.
        if (save.ghost->isProperlyAdded())
            save.ghost->deleteObject();
        else
            delete save.ghost;
    }
}

void NetConnection::fileDownloadSegmentComplete() {
    ghostFileDownloadSegmentComplete(mNumDownloadedFiles != 0);
}

void NetConnection::ghostFileDownloadSegmentComplete(bool filesWereDownloaded) {
    // The queue can be empty by now, for instance when GhostingEnded released it while files were
    // still on their way.
    if (!mGhostAlwaysQueue.empty())
        loadNextGhostAlwaysObject(filesWereDownloaded);
}

// Returns true for each ghosting message, even one refused with an error, and false for the rest,
// which handleConnectionMessage() then tries as file-download messages. The messages for the
// receiving end require mLocalGhosts; ClientGhostsReady requires mGhostRecords.
bool NetConnection::ghostHandleConnectionMessage(U32 message, U32 sequence, U32 ghostCount) {
    switch (message) {
    case GhostAlwaysComplete:
        if (!mLocalGhosts) {
            setLastError("%s", InvalidPacket);
            return true;
        }
        mGhostingSequence = sequence;
        // The completion marker: reached once every object before it has registered.
        mGhostAlwaysQueue.push_back({nullptr, 0});
        // Behind other entries the marker just waits, and the load working on the head gets to it.
        if (mGhostAlwaysQueue.size() == 1)
            loadNextGhostAlwaysObject(false);
        return true;

    case ClientGhostsReady: {
        if (sequence != mGhostingSequence || !mGhostRecords)
            return true;
        Hold hold(this);
        Con::executef(this, 1, "onGhostAlwaysObjectsReceived");
        // A reset or a new start from the callback leaves this ready message stale.
        if (isDeleted() || sequence != mGhostingSequence)
            return true;
        Con::printf("Ghost Always objects received.");
        mGhosting = true;
        for (U32 i = 0; i < mInUseCount; i++) {
            GhostInfo* info = mGhostOrder[i];
            if (info->flags & GhostInfo::GhostAlwaysPending)
                info->flags &= ~U32(GhostInfo::GhostAlwaysPending | GhostInfo::CreateInFlight);
        }
        return true;
    }

    case GhostingEnded:
        if (!mLocalGhosts) {
            setLastError("%s", InvalidPacket);
            return true;
        }
        for (U32 i = 0; i < MaxGhostCount; i++) {
            if (NetObject* ghost = mLocalGhosts[i]) {
                // The slot is emptied before the deletion, so nothing that runs during it can find
                // the dying ghost by index.
                mLocalGhosts[i] = nullptr;
                ghost->deleteObject();
            }
        }
        mLocalGhostGone.assign(MaxGhostCount, false);
        mGhostsActive = 0;
        // Ghosts still waiting to register are not in the table yet and need a release of their
        // own.
        releaseGhostAlwaysQueue();
        return true;

    case GhostAlwaysBegin:
        if (!mLocalGhosts) {
            setLastError("%s", InvalidPacket);
            return true;
        }
        // The count only informs the script; the completion marker, not this number, tells the
        // client that all objects have come.
        Con::executef(2, "onGhostAlwaysStarted", Con::getIntArg(S32(ghostCount)));
        return true;

    default:
        return false;
    }
}

// ---- wire forms ----

void NetConnection::packGhostAlwaysObject(BitStream* stream, U32 objectId, U32 index) {
    // Wire order: index, presence flag, then class id and full state if the flag is true.
    // writeGhostAlwaysObject() writes the same layout and unpackGhostAlwaysObject() reads it, so
    // the three must change together.
    stream->writeInt(S32(index), GhostIdBitSize);
    NetObject* object = objectId ? dynamic_cast<NetObject*>(Sim::findObject(objectId)) : nullptr;
    if (stream->writeFlag(object != nullptr)) {
        stream->writeClassId(U32(object->getClassId(getNetClassGroup())), AbstractClassRep::NetClassTypeObject,
                             getNetClassGroup());
        object->packUpdate(this, AllBits, stream);
    }
}

// Gives the caller a new, unregistered ghost to own: a filled one, or a bare NetObject if the
// sender no longer had the object. Null means the packet was refused and the error is set.
NetObject* NetConnection::unpackGhostAlwaysObject(BitStream* stream, U32* index, bool* valid) {
    *index = U32(stream->readInt(GhostIdBitSize));
    *valid = false;
    NetObject* ghost = nullptr;
    if (stream->readFlag()) {
        const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeObject, getNetClassGroup());
        ghost = NetObject::createByClassId(getNetClassGroup(), classId);
        if (!ghost) {
            setLastError("%s", InvalidPacket);
            return nullptr;
        }
        // Set before unpackUpdate(), so the object already knows it is a ghost, and which one,
        // while it reads its state.
        ghost->mNetFlags = NetObject::IsGhost;
        ghost->mNetIndex = S32(*index);
        ghost->unpackUpdate(this, stream);
        *valid = true;
    } else {
        ghost = new NetObject;
    }
    // Tested after unpacking because the state itself may run past the end of the packet; the
    // half-read ghost has no other owner yet and is deleted here.
    if (stream->getError()) {
        delete ghost;
        setLastError("%s", InvalidPacket);
        return nullptr;
    }
    return ghost;
}

void NetConnection::writeGhostAlwaysObject(BitStream* stream, NetObject* ghost, U32 index, bool valid) {
    stream->writeInt(S32(index), GhostIdBitSize);
    if (stream->writeFlag(valid && ghost)) {
        stream->writeClassId(U32(ghost->getClassId(getNetClassGroup())), AbstractClassRep::NetClassTypeObject,
                             getNetClassGroup());
        ghost->packUpdate(this, AllBits, stream);
    }
}

// ---- demo start blocks ----

void NetConnection::ghostWriteStartBlock(ResizeBitStream* stream) {
    // Writes two passes over the table: first the index and class of each ghost, then their states
    // in the same ascending order. The reader can thus create all ghosts before it unpacks a state
    // that may refer to another one.
    stream->write(mGhostingSequence);
    for (U32 i = 0; i < MaxGhostCount && mLocalGhosts; i++) {
        if (!mLocalGhosts[i])
            continue;
        stream->writeFlag(true);
        stream->writeInt(S32(i), GhostIdBitSize);
        stream->writeClassId(U32(mLocalGhosts[i]->getClassId(getNetClassGroup())), AbstractClassRep::NetClassTypeObject,
                             getNetClassGroup());
        stream->validate();
    }
    // Ends the list of ghosts. Without a ghost table both loops are skipped, and the block is just
    // the sequence and this flag.
    stream->writeFlag(false);
    for (U32 i = 0; i < MaxGhostCount && mLocalGhosts; i++) {
        if (!mLocalGhosts[i])
            continue;
        mLocalGhosts[i]->packUpdate(this, AllBits, stream);
        stream->validate();
    }
}

bool NetConnection::ghostReadStartBlock(BitStream* stream) {
    // Has to come first: the code below indexes mLocalGhosts without a null test.
    setGhostTo(true);
    stream->read(&mGhostingSequence);
    std::vector<U32> created;
    auto fail = [&]() {
        // Ghosts made but never registered go with the failed block.
        for (U32 index : created) {
            // Ghosts that did register were already added to the connection and are left to it.
            if (mLocalGhosts[index] && !mLocalGhosts[index]->isProperlyAdded()) {
                delete mLocalGhosts[index];
                mLocalGhosts[index] = nullptr;
            }
        }
        if (!getLastError()[0])
            setLastError("%s", InvalidPacket);
        return false;
    };
    while (stream->readFlag()) {
        const U32 index = U32(stream->readInt(GhostIdBitSize));
        const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeObject, getNetClassGroup());
        // An index listed twice fails the whole block: if 7 comes again, its slot is taken, no
        // ghost is made and the read stops.
        NetObject* ghost = stream->getError() || mLocalGhosts[index]
                               ? nullptr
                               : NetObject::createByClassId(getNetClassGroup(), classId);
        if (!ghost)
            return fail();
        ghost->mNetFlags = NetObject::IsGhost;
        ghost->mNetIndex = S32(index);
        mLocalGhosts[index] = ghost;
        created.push_back(index);
    }
    // The states carry no index of their own and were written in ascending order, so they must be
    // read that way. Ghosts listed as 9 then 4 are unpacked as 4 then 9; any other order would
    // give one ghost another's state.
    std::sort(created.begin(), created.end());
    for (U32 index : created) {
        NetObject* ghost = mLocalGhosts[index];
        ghost->unpackUpdate(this, stream);
        // Registration follows unpacking, so the ghost enters the simulation with its state in
        // place.
        if (stream->getError() || !ghost->registerObject())
            return fail();
        mGhostsActive++;
        addObject(ghost);
    }
    return true;
}
