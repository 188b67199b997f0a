// The ghost tables of a connection: the server's records of what each client sees, the ghost
// section of a data packet, and what an acknowledged or lost packet does to the records.
#include "net/netConnection.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "platform/loadScope.h"
#include "platform/platformString.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"

#include <algorithm>
#include <memory>

namespace {

constexpr U32 AllBits = GhostAllBits;
constexpr U32 GhostIndexLimit = NetConnection::MaxGhostCount;
const char* const InvalidPacket = GhostInvalidPacket;

// The mask keeps any id inside the table, and it reaches every bucket only while
// GhostLookupTableSize is a power of two. Insertion and removal both compute the bucket from the
// id, so an object's id must not change while a record refers to it.
U32 bucketOf(const NetObject* object) {
    return object->getId() & (NetConnection::GhostLookupTableSize - 1);
}

// Bits needed for a ghost index, at least 3.
U32 indexWidth(U32 maxIndex) {
    // Counts up until maxIndex fits: 5 gives 3 bits, 9 gives 4 because 9 >> 3 is still 1, and 0 is
    // raised to 3. The floor lets the writer send width - 3 in 4 bits, which covers widths 3 to
    // 18.
    U32 bits = 1;
    while (bits < 32 && (maxIndex >> bits))
        ++bits;
    return bits < 3 ? 3 : bits;
}

} // namespace

// Builds the tables on the first call with true; a later call, or one with false, changes nothing.
// Both counts start at 0, so all records begin in the free part of the order.
void NetConnection::setGhostFrom(bool ghostFrom) {
    if (!ghostFrom || mGhostRecords)
        return;
    Memory::EngineOwned own("a connection's ghost tables, of fixed size",
                            (2 * sizeof(GhostInfo*) + sizeof(GhostInfo)) * MaxGhostCount +
                                sizeof(GhostInfo*) * GhostLookupTableSize);
    mGhostOrder = new GhostInfo*[MaxGhostCount];
    mGhostRecords = new GhostInfo[MaxGhostCount];
    // The trailing parentheses null the bucket heads, which the chain walks need as their end
    // mark. mGhostOrder goes without because the loop below fills it.
    mGhostBuckets = new GhostInfo*[GhostLookupTableSize]();
    for (U32 i = 0; i < MaxGhostCount; i++) {
        // ghostIndex stays with the record and is the number sent to the client. orderPos follows
        // each move and must name the record's current place in mGhostOrder.
        mGhostRecords[i].ghostIndex = i;
        mGhostRecords[i].orderPos = i;
        mGhostOrder[i] = &mGhostRecords[i];
    }
    mUpdateCount = 0;
    mInUseCount = 0;
}

void NetConnection::setGhostTo(bool ghostTo) {
    if (!ghostTo || mLocalGhosts)
        return;
    mLocalGhosts = new NetObject*[MaxGhostCount]();
    // Marks indexes whose ghost was deleted on this end before the server's deletion arrived.
    // ghostReleaseLocal sets a mark and ghostReadPacket clears it.
    mLocalGhostGone.assign(MaxGhostCount, false);
}

void NetConnection::setScopeObject(NetObject* object) {
    mScopeObject = object;
}

NetObject* NetConnection::getScopeObject() const {
    return mScopeObject;
}

// Rewrites the whole order without looking at the counts, so it belongs at a time when all records
// are free. objectInScope takes the record at position mInUseCount, so the order set here decides
// which index each new object gets.
void NetConnection::resetGhostOrder(U32 alwaysCount) {
    if (!mGhostRecords)
        return;
    // Without the clamp, MaxGhostCount - alwaysCount would wrap below zero and the first loop
    // would run past the table.
    if (alwaysCount > MaxGhostCount)
        alwaysCount = MaxGhostCount;
    // Ghost-always objects take the highest indexes; everything else counts up from 0.
    for (U32 i = 0; i < alwaysCount; i++)
        mGhostOrder[i] = &mGhostRecords[MaxGhostCount - alwaysCount + i];
    // With alwaysCount 3, positions 0 to 2 hold the three highest indexes and position 3 holds
    // index 0. Low indexes for ordinary objects keep the index width small in packets that carry
    // only those.
    for (U32 i = alwaysCount; i < MaxGhostCount; i++)
        mGhostOrder[i] = &mGhostRecords[i - alwaysCount];
    for (U32 i = 0; i < MaxGhostCount; i++)
        mGhostOrder[i]->orderPos = i;
}

// ---- partitions ----

namespace {

// mGhostOrder has three parts: records with pending bits below mUpdateCount, records in use with
// nothing pending up to mInUseCount, then free ones. A record changes part by trading places with
// the one at the border, which costs the same for any table size. Both orderPos values are
// repaired, or the next move would swap the wrong records.
void swapOrder(GhostInfo** order, U32 a, U32 b) {
    if (a == b)
        return;
    std::swap(order[a], order[b]);
    order[a]->orderPos = a;
    order[b]->orderPos = b;
}

} // namespace

// The record must be in the zero part. It trades places with the first record of that part, and
// the border then moves up past it. The caller sets pendingMask.
void NetConnection::ghostPushNonZero(GhostInfo* info) {
    swapOrder(mGhostOrder, info->orderPos, mUpdateCount);
    mUpdateCount++;
}

// The border moves down first, so mUpdateCount then names the last pending record, which fills the
// hole. That record changes position, which matters to loops over the order.
void NetConnection::ghostPushToZero(GhostInfo* info) {
    mUpdateCount--;
    swapOrder(mGhostOrder, info->orderPos, mUpdateCount);
}

// Expects a record with nothing pending; one from the pending part would break the order of the
// three parts.
void NetConnection::ghostPushZeroToFree(GhostInfo* info) {
    mInUseCount--;
    swapOrder(mGhostOrder, info->orderPos, mInUseCount);
}

void NetConnection::ghostPushFreeToZero(GhostInfo* info) {
    swapOrder(mGhostOrder, info->orderPos, mInUseCount);
    mInUseCount++;
}

void NetConnection::freeGhostInfo(GhostInfo* info) {
    // A record whose deletion is in flight can be back in the pending part, because a lost older
    // packet may have returned bits to it. It must pass through the zero part before it can become
    // free.
    if (info->orderPos < mUpdateCount) {
        info->pendingMask = 0;
        ghostPushToZero(info);
    }
    info->pendingMask = 0;
    ghostPushZeroToFree(info);
    info->flags = 0;
}

// ---- scoping ----

void NetConnection::objectInScope(NetObject* object) {
    if (!mScoping || !mGhostRecords || !object)
        return;
    // Scope-local objects are ghosted just to a connection within the same process.
    if (object->isScopeLocal() && !isLocalConnection())
        return;
    const U32 bucket = bucketOf(object);
    // An object has at most one record per connection. Finding it again during a scope query only
    // renews InScope, which ghostWritePacket cleared beforehand.
    for (GhostInfo* walk = mGhostBuckets[bucket]; walk; walk = walk->nextInBucket) {
        if (walk->object == object) {
            walk->flags |= GhostInfo::InScope;
            return;
        }
    }
    // A full table leaves further objects unghosted on this connection; so does a class the
    // client could not create.
    if (mInUseCount == MaxGhostCount || object->getClassId(getNetClassGroup()) < 0)
        return;

    // The first free record is taken and moved up two parts in turn, free to zero to pending,
    // since each push crosses a single border. AllBits makes the first update carry the full
    // state.
    GhostInfo* info = mGhostOrder[mInUseCount];
    ghostPushFreeToZero(info);
    info->pendingMask = AllBits;
    ghostPushNonZero(info);
    info->flags = GhostInfo::NotYetSent | GhostInfo::InScope;
    if (object->isScopeAlways())
        info->flags |= GhostInfo::AlwaysInScope;
    info->object = object;
    info->refChain = nullptr;
    info->skippedPasses = 0;
    info->connection = this;

    // Puts the record at the head of the object's own list, which links its records across
    // connections. The list is doubly linked so that detachObject can take a record out without a
    // search.
    info->prevForObject = nullptr;
    info->nextForObject = object->mFirstGhostInfo;
    if (object->mFirstGhostInfo)
        object->mFirstGhostInfo->prevForObject = info;
    object->mFirstGhostInfo = info;

    info->nextInBucket = mGhostBuckets[bucket];
    mGhostBuckets[bucket] = info;
}

namespace {

GhostInfo* findRecord(GhostInfo** buckets, NetObject* object) {
    for (GhostInfo* walk = buckets[bucketOf(object)]; walk; walk = walk->nextInBucket)
        if (walk->object == object)
            return walk;
    return nullptr;
}

} // namespace

void NetConnection::objectLocalScopeAlways(NetObject* object) {
    if (!mGhostRecords || !object)
        return;
    objectInScope(object);
    // objectInScope may have refused the object, for instance with a full table, so the record is
    // looked up again and may be absent.
    if (GhostInfo* info = findRecord(mGhostBuckets, object))
        info->flags |= GhostInfo::ScopedToClient;
}

void NetConnection::objectLocalClearAlways(NetObject* object) {
    if (!mGhostRecords || !object)
        return;
    // Only the flag goes. The record is dropped when a later packet finds it with pending bits and
    // the scope query does not renew it.
    if (GhostInfo* info = findRecord(mGhostBuckets, object))
        info->flags &= ~U32(GhostInfo::ScopedToClient);
}

// Cuts the record loose from its object but keeps it in use, because the client still has to be
// told. From here info->object is null, and code that meets KillPending or KillInFlight must not
// touch it. The index stays taken until the deletion is acknowledged, or until the next packet if
// the client never had the ghost.
void NetConnection::detachObject(GhostInfo* info) {
    info->flags |= GhostInfo::KillPending;
    // A deletion is sent only from the pending part, so an up-to-date record has to be moved
    // there. The mask must be nonzero to match its place.
    if (!info->pendingMask) {
        info->pendingMask = AllBits;
        ghostPushNonZero(info);
    }
    NetObject* object = info->object;
    if (!object)
        return;
    if (info->prevForObject)
        info->prevForObject->nextForObject = info->nextForObject;
    else
        object->mFirstGhostInfo = info->nextForObject;
    if (info->nextForObject)
        info->nextForObject->prevForObject = info->prevForObject;

    for (GhostInfo** walk = &mGhostBuckets[bucketOf(object)]; *walk; walk = &(*walk)->nextInBucket) {
        if (*walk == info) {
            *walk = info->nextInBucket;
            break;
        }
    }
    info->nextInBucket = nullptr;
    info->nextForObject = info->prevForObject = nullptr;
    info->object = nullptr;
}

// ---- lookups ----

S32 NetConnection::getGhostIndex(NetObject* object) {
    if (!object)
        return -1;
    // An end without ghost records does not serve ghosts here, so the object's own net index is
    // the answer.
    if (!mGhostRecords)
        return object->getNetIndex();
    GhostInfo* info = findRecord(mGhostBuckets, object);
    // An index is given out only once the client is known to hold the ghost. While its creation is
    // unacknowledged or its deletion is under way, the answer is -1.
    constexpr U32 unsettled =
        GhostInfo::NotYetSent | GhostInfo::CreateInFlight | GhostInfo::KillPending | GhostInfo::KillInFlight;
    if (!info || (info->flags & unsettled))
        return -1;
    return S32(info->ghostIndex);
}

NetObject* NetConnection::resolveGhost(S32 index) const {
    if (!mLocalGhosts || index < 0 || U32(index) >= MaxGhostCount)
        return nullptr;
    return mLocalGhosts[index];
}

NetObject* NetConnection::resolveObjectFromGhostIndex(S32 index) const {
    if (!mGhostRecords || index < 0 || U32(index) >= MaxGhostCount)
        return nullptr;
    return mGhostRecords[index].object;
}

// Acts only if the slot still holds this very ghost, so a deletion ordered by the server, which
// empties the slot first, is not counted twice. The mark tells ghostReadPacket that the server may
// still send this index; without it an update would be read as a creation.
void NetConnection::ghostReleaseLocal(NetObject* ghost) {
    const S32 index = ghost->getNetIndex();
    if (mLocalGhosts && index >= 0 && U32(index) < MaxGhostCount && mLocalGhosts[index] == ghost) {
        mLocalGhosts[index] = nullptr;
        mLocalGhostGone[index] = true;
        mGhostsActive--;
    }
}

// ---- the ghost section ----

void NetConnection::ghostWritePacket(BitStream* stream, PacketNotify* notify) {
    if (!mGhostRecords)
        return;
    if (!stream->writeFlag(mGhosting))
        return;

    CameraScopeQuery query;
    // Only records with pending bits take part in the scope test, so a ghost that is up to date
    // stays as it is. The two always flags protect their records from the clearing.
    for (U32 i = 0; i < mUpdateCount; i++) {
        GhostInfo* info = mGhostOrder[i];
        info->skippedPasses++;
        if (!(info->flags & (GhostInfo::AlwaysInScope | GhostInfo::ScopedToClient)))
            info->flags &= ~U32(GhostInfo::InScope);
    }
    // The query calls back into objectInScope, which renews flags and may append records to the
    // pending part. With no scope object, only records under an always flag stay in scope.
    if (NetObject* scope = mScopeObject)
        scope->onCameraScopeQuery(this, &query);

    for (S32 i = S32(mUpdateCount) - 1; i >= 0; i--) {
        GhostInfo* info = mGhostOrder[i];
        if (!(info->flags & GhostInfo::InScope))
            detachObject(info);
    }

    U32 maxIndex = 0;
    // The walk runs downwards because freeing a record swaps the last pending one into its place,
    // and that one has been visited already. maxIndex covers the pending part only, as nothing
    // else is written.
    for (S32 i = S32(mUpdateCount) - 1; i >= 0; i--) {
        GhostInfo* info = mGhostOrder[i];
        if (info->ghostIndex > maxIndex)
            maxIndex = info->ghostIndex;
        if ((info->flags & GhostInfo::KillPending) && (info->flags & GhostInfo::NotYetSent)) {
            // The client never had it: nothing to send.
            info->pendingMask = 0;
            freeGhostInfo(info);
        } else if (info->flags & (GhostInfo::CreateInFlight | GhostInfo::KillInFlight)) {
            // A record that waits for its creation or deletion to be answered is not written again
            // until then. This test comes before the KillPending one, so an object removed while
            // its creation is in flight waits too.
            info->priority = 0;
        } else if (info->flags & GhostInfo::KillPending) {
            info->priority = 10000;
        } else {
            info->priority = info->object->getUpdatePriority(&query, info->pendingMask, S32(info->skippedPasses));
        }
    }

    // Ascending order, with the write loop running from the end, sends the highest priority first.
    // The sort moves pointers without telling the records, so orderPos is rebuilt right after.
    std::sort(mGhostOrder, mGhostOrder + mUpdateCount,
              [](const GhostInfo* a, const GhostInfo* b) { return a->priority < b->priority; });
    for (U32 i = 0; i < mUpdateCount; i++)
        mGhostOrder[i]->orderPos = i;

    const U32 width = indexWidth(maxIndex);
    stream->writeInt(S32(width - 3), 4);

    // The end flag must still fit after the last ghost written.
    const S32 limit = S32(stream->getStreamSize() * 8) - 1;
    // For a stream of 100 bytes the limit is bit 799: a ghost may end there and the end flag takes
    // the last bit.
    GhostUpdateRef* packetHead = nullptr;
    for (S32 i = S32(mUpdateCount) - 1; i >= 0; i--) {
        if (stream->getCurPos() >= limit)
            break;
        GhostInfo* info = mGhostOrder[i];
        if (info->flags & (GhostInfo::CreateInFlight | GhostInfo::KillInFlight))
            continue;

        // Position, flags and mask are saved because whether an update fits is known only after it
        // has been written.
        const S32 start = stream->getCurPos();
        const U32 oldFlags = info->flags;
        const U32 oldMask = info->pendingMask;

        stream->writeFlag(true);
        stream->writeInt(S32(info->ghostIndex), S32(width));

        // The reference sits in two lists: the packet's, walked when its fate is known, and the
        // ghost's, running from newest to oldest. It joins both only after the fit is confirmed,
        // so the undo below can simply delete it.
        GhostUpdateRef* ref = new GhostUpdateRef;
        ref->ghost = info;
        ref->nextInPacket = packetHead;
        ref->olderRef = info->refChain;

        if (info->flags & GhostInfo::KillPending) {
            info->flags = (info->flags & ~U32(GhostInfo::KillPending)) | GhostInfo::KillInFlight;
            ref->mask = info->pendingMask;
            ref->stateFlags = GhostInfo::KillInFlight;
            info->pendingMask = 0;
            stream->writeFlag(true);
        } else {
            stream->writeFlag(false);
            if (info->flags & GhostInfo::NotYetSent) {
                const S32 classId = info->object->getClassId(getNetClassGroup());
                stream->writeClassId(U32(classId), AbstractClassRep::NetClassTypeObject, getNetClassGroup());
                info->flags = (info->flags & ~U32(GhostInfo::NotYetSent)) | GhostInfo::CreateInFlight;
                ref->stateFlags = GhostInfo::CreateInFlight;
            }
            // packUpdate returns the bits it could not send. With 0x7 pending and 0x4 returned,
            // the reference records 0x3 as sent and 0x4 stays pending.
            const U32 left = info->object->packUpdate(this, info->pendingMask, stream);
            ref->mask = info->pendingMask & ~left;
            info->pendingMask = left;
        }

        // What did not fit is taken back whole: the record stays as it was and the packet ends.
        if (stream->getError() || stream->getCurPos() > limit) {
            delete ref;
            info->flags = oldFlags;
            info->pendingMask = oldMask;
            stream->clearError();
            stream->setCurPos(U32(start));
            break;
        }
        info->refChain = ref;
        packetHead = ref;
        // Leaving the partition swaps in a record from above the walk, one already visited.
        if (!info->pendingMask)
            ghostPushToZero(info);
        info->skippedPasses = 0;
    }
    stream->writeFlag(false);
    notify->ghostList = packetHead;
}

void NetConnection::ghostReadPacket(BitStream* stream) {
    if (!mLocalGhosts)
        return;
    if (!stream->readFlag())
        return;
    const U32 width = U32(stream->readInt(4)) + 3;
    const U32 group = getNetClassGroup();

    while (stream->readFlag()) {
        // A count script may set anywhere: it wraps as a 32-bit counter does.
        gNetGhostUpdates = S32(U32(gNetGhostUpdates) + 1);
        const U32 index = U32(stream->readInt(S32(width)));
        const bool kill = stream->readFlag();
        // The index is checked before it touches the table: the width field allows up to 18 bits,
        // more than the table need have.
        if (stream->getError() || index >= GhostIndexLimit) {
            setLastError("%s", InvalidPacket);
            return;
        }
        NetObject*& slot = mLocalGhosts[index];
        // Handles four cases by slot and kill flag: already gone here, deletion, creation and
        // update. A deletion for an empty slot without the gone mark is an error, as is an unknown
        // class.
        if (!slot && mLocalGhostGone[index]) {
            // Deleted here already: the server's deletion settles it, an update is unreadable.
            if (!kill) {
                setLastError("%s", InvalidPacket);
                return;
            }
            mLocalGhostGone[index] = false;
        } else if (kill) {
            if (!slot) {
                setLastError("%s", InvalidPacket);
                return;
            }
            NetObject* ghost = slot;
            slot = nullptr;
            mGhostsActive--;
            // The slot is already empty, so the ghost's removal finds nothing to release.
            ghost->deleteObject();
        } else if (!slot) {
            const S32 classId = stream->readClassId(AbstractClassRep::NetClassTypeObject, group);
            // Owned here until it is registered and listed: the packet's load scope may refuse
            // what its update or its registration sizes.
            std::unique_ptr<NetObject> made(NetObject::createByClassId(group, classId));
            if (!made) {
                setLastError("%s", InvalidPacket);
                return;
            }
            made->mNetFlags = NetObject::IsGhost;
            made->mNetIndex = S32(index);
            // Known before it is added, as for a ghost-always object: its onAdd may forgive the
            // local pair what the server end already has.
            if (NetConnection* remote = getRemoteConnection())
                made->mServerObject = remote->resolveObjectFromGhostIndex(S32(index));
            made->unpackUpdate(this, stream);
            if (stream->getError() || !made->registerObject()) {
                // A message already set by the update or the registration is kept, being more
                // exact than the general one.
                if (!getLastError()[0])
                    setLastError("%s", InvalidPacket);
                return;
            }
            // Once registered, the ghost must go through deleteObject, so the unique_ptr gives it
            // up. The slot is filled only after addObject succeeds, so a failure leaves the table
            // and the count untouched.
            NetObject* ghost = made.release();
            try {
                addObject(ghost);
            } catch (const Memory::OutOfMemory&) {
                ghost->deleteObject();
                throw;
            }
            slot = ghost;
            mGhostsActive++;
        } else {
            slot->unpackUpdate(this, stream);
        }
        if (getLastError()[0])
            return;
        if (stream->getError()) {
            setLastError("%s", InvalidPacket);
            return;
        }
    }
}

void NetConnection::ghostPacketReceived(PacketNotify* notify) {
    GhostUpdateRef* ref = notify->ghostList;
    notify->ghostList = nullptr;
    while (ref) {
        GhostUpdateRef* next = ref->nextInPacket;
        GhostInfo* info = ref->ghost;
        // This reference and everything older of the same ghost are settled.
        for (GhostUpdateRef** walk = &info->refChain; *walk; walk = &(*walk)->olderRef) {
            if (*walk == ref) {
                *walk = nullptr;
                break;
            }
        }
        // With the creation confirmed, ordinary updates may flow. A confirmed deletion frees the
        // record, and its index can be used for another object.
        if (ref->stateFlags & GhostInfo::CreateInFlight)
            info->flags &= ~U32(GhostInfo::CreateInFlight);
        else if (ref->stateFlags & GhostInfo::KillInFlight)
            freeGhostInfo(info);
        delete ref;
        ref = next;
    }
}

void NetConnection::ghostPacketDropped(PacketNotify* notify) {
    GhostUpdateRef* ref = notify->ghostList;
    notify->ghostList = nullptr;
    while (ref) {
        GhostUpdateRef* next = ref->nextInPacket;
        GhostInfo* info = ref->ghost;
        // Gathers the bits that later packets carried for the same ghost. If this packet held 0x6
        // and a newer one 0x2, only 0x4 has to go again, since the newer packet brings fresher
        // state for the rest.
        U32 newer = 0;
        for (GhostUpdateRef** walk = &info->refChain; *walk; walk = &(*walk)->olderRef) {
            if (*walk == ref) {
                *walk = nullptr;
                break;
            }
            newer |= (*walk)->mask;
        }
        U32 lost = ref->mask & ~newer;
        if (ref->stateFlags & GhostInfo::CreateInFlight) {
            info->flags = (info->flags & ~U32(GhostInfo::CreateInFlight)) | GhostInfo::NotYetSent;
            lost |= AllBits; // a creation is always re-sent whole
        } else if (ref->stateFlags & GhostInfo::KillInFlight) {
            info->flags = (info->flags & ~U32(GhostInfo::KillInFlight)) | GhostInfo::KillPending;
            lost |= AllBits; // the deletion must go out again
        }
        if (lost) {
            // The record changes part only if its mask was zero; pushing one that is already
            // pending would upset the order.
            if (!info->pendingMask) {
                info->pendingMask = lost;
                ghostPushNonZero(info);
            } else {
                info->pendingMask |= lost;
            }
        }
        delete ref;
        ref = next;
    }
}

// ---- clearing ----

void NetConnection::clearGhostInfo() {
    if (!mGhostRecords)
        return;
    // Every packet still unanswered lets go of its references as if acknowledged.
    for (PacketNotify* walk = mNotifyQueueHead; walk; walk = walk->nextPacket) {
        GhostUpdateRef* ref = walk->ghostList;
        walk->ghostList = nullptr;
        while (ref) {
            GhostUpdateRef* next = ref->nextInPacket;
            delete ref;
            ref = next;
        }
    }
    // Detaching first takes the records out of the objects' lists and the buckets. It also sets
    // KillPending and AllBits, so the plain resets must follow. The order stays a full
    // permutation, and zeroing the counts makes all records free.
    for (U32 i = 0; i < MaxGhostCount; i++) {
        GhostInfo& info = mGhostRecords[i];
        if (info.object)
            detachObject(&info);
        info.object = nullptr;
        info.pendingMask = 0;
        info.flags = 0;
        info.refChain = nullptr;
        info.skippedPasses = 0;
        info.nextForObject = info.prevForObject = info.nextInBucket = nullptr;
    }
    mUpdateCount = 0;
    mInUseCount = 0;
}

void NetConnection::ghostOnRemove() {
    clearGhostInfo();
}

ConsoleMethod(NetConnection, getGhostsActive, S32, 2, 2, "()") {
    return object->getGhostsActive();
}

ConsoleMethod(NetConnection, resolveGhostID, S32, 3, 3, "(int ghostIndex)") {
    NetObject* ghost = object->resolveGhost(dAtoi(argv[2]));
    return ghost ? S32(ghost->getId()) : 0;
}

ConsoleMethod(NetConnection, resolveObjectFromGhostIndex, S32, 3, 3, "(int ghostIndex)") {
    NetObject* served = object->resolveObjectFromGhostIndex(dAtoi(argv[2]));
    return served ? S32(served->getId()) : 0;
}

ConsoleMethod(NetConnection, getGhostID, S32, 3, 3, "(NetObject object)") {
    NetObject* target = nullptr;
    if (!Sim::findObject(argv[2], target) || !target) {
        Con::errorf("NetConnection::serverToGhostID - could not find specified object");
        // The same -1 that getGhostIndex gives for an object the client does not hold yet, so
        // script has one value to test.
        return -1;
    }
    return object->getGhostIndex(target);
}
