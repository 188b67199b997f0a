/*
 * Tracks which parts of a networked object changed and hands those changes to the connections that
 * hold a ghost record for it. setMaskBits gathers change bits on the object and links it into a
 * list shared by all objects; collapseDirtyList later empties that list, merging each mask into
 * the object's ghost records and telling a connection when a record first has something pending.
 * The rest decides which connections have the object in scope and detaches its records when it is
 * removed.
 */
#include "net/netObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "net/netConnection.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_CLASS_RECORD(NetObject);

NetObject* NetObject::mDirtyList = nullptr;

NetObject::NetObject() = default;

// A negative id is refused before the cast, which would turn -1 into 4294967295. An instance that
// is not a NetObject is deleted, so the caller gets either a usable object or null.
NetObject* NetObject::createByClassId(U32 group, S32 classId) {
    if (classId < 0)
        return nullptr;
    ConsoleObject* made = AbstractClassRep::create(group, AbstractClassRep::NetClassTypeObject, U32(classId));
    NetObject* object = dynamic_cast<NetObject*>(made);
    if (!object)
        delete made;
    return object;
}

NetObject::~NetObject() {
    if (mDirtyMask)
        unlinkDirty();
    // An object whose registration never completed can still hold records made by hand.
    detachAllGhosts();
}

// With no predecessor, only the list head may move mDirtyList.
void NetObject::unlinkDirty() {
    if (mPrevDirty)
        mPrevDirty->mNextDirty = mNextDirty;
    else if (mDirtyList == this)
        mDirtyList = mNextDirty;
    if (mNextDirty)
        mNextDirty->mPrevDirty = mPrevDirty;
    mPrevDirty = mNextDirty = nullptr;
}

// A nonzero mDirtyMask means the object is already linked, so bits 0x1 and then 0x4 link it once
// and leave 0x5.
void NetObject::setMaskBits(U32 bits) {
    if (!bits)
        return;
    if (!mDirtyMask) {
        mPrevDirty = nullptr;
        mNextDirty = mDirtyList;
        if (mDirtyList)
            mDirtyList->mPrevDirty = this;
        mDirtyList = this;
    }
    mDirtyMask |= bits;
}

// Withdraws the bits from the object's own mask and from what each connection still has pending. A
// record pending 0x6 keeps 0x4 after clearing 0x2; one that reaches zero is reported to its
// connection.
void NetObject::clearMaskBits(U32 bits) {
    if (isDeleted())
        return;
    if (mDirtyMask) {
        mDirtyMask &= ~bits;
        if (!mDirtyMask)
            unlinkDirty();
    }
    for (GhostInfo* walk = mFirstGhostInfo; walk; walk = walk->nextForObject) {
        if (!walk->pendingMask)
            continue;
        walk->pendingMask &= ~bits;
        if (!walk->pendingMask)
            walk->connection->ghostPushToZero(walk);
    }
}

void NetObject::collapseDirtyList() {
    NetObject* walk = mDirtyList;
    mDirtyList = nullptr;
    while (walk) {
        // The successor is saved first because the links are reset below.
        NetObject* next = walk->mNextDirty;
        const U32 mask = walk->mDirtyMask;
        walk->mDirtyMask = 0;
        walk->mPrevDirty = walk->mNextDirty = nullptr;
        if (mask && !walk->isDeleted()) {
            for (GhostInfo* info = walk->mFirstGhostInfo; info; info = info->nextForObject) {
                // Only the step from zero to nonzero is pushed. With mask 0x5, an idle record
                // becomes 0x5 and is pushed, while one pending 0x2 just becomes 0x7.
                if (!info->pendingMask) {
                    info->pendingMask = mask;
                    info->connection->ghostPushNonZero(info);
                } else {
                    info->pendingMask |= mask;
                }
            }
        }
        walk = next;
    }
}

void NetObject::joinGhostAlways() {
    mNetFlags |= ScopeAlways;
    if (Sim::gGhostAlwaysSet)
        Sim::gGhostAlwaysSet->addObject(this);
    if (!Sim::gClientGroup)
        return;
    // Connections already ghosting get the object at once; the others are skipped here.
    for (SimObject* member : *Sim::gClientGroup) {
        NetConnection* connection = dynamic_cast<NetConnection*>(member);
        if (connection && connection->isGhosting())
            connection->objectInScope(this);
    }
}

bool NetObject::onAdd() {
    if ((mNetFlags & ScopeAlways) && (mNetFlags & Ghostable) && !(mNetFlags & IsGhost))
        joinGhostAlways();
    return Parent::onAdd();
}

void NetObject::setScopeAlways() {
    if ((mNetFlags & Ghostable) && !(mNetFlags & IsGhost))
        joinGhostAlways();
}

void NetObject::clearScopeAlways() {
    if (mNetFlags & IsGhost)
        return;
    mNetFlags &= ~U32(ScopeAlways);
    if (Sim::gGhostAlwaysSet)
        Sim::gGhostAlwaysSet->removeObject(this);
    // This drops every record, including those of connections that had the object in scope for
    // another reason.
    detachAllGhosts();
}

// The loop ends only because detachObject takes the record off the head of this object's list.
void NetObject::detachAllGhosts() {
    while (mFirstGhostInfo)
        mFirstGhostInfo->connection->detachObject(mFirstGhostInfo);
}

void NetObject::onRemove() {
    detachAllGhosts();
    // A ghost deleted on the client (by script or by its connection) gives up its slot.
    if ((mNetFlags & IsGhost) && getGroup())
        if (NetConnection* connection = dynamic_cast<NetConnection*>(getGroup()))
            connection->ghostReleaseLocal(this);
    Parent::onRemove();
}

// Priority grows with the updates skipped, so 10 skips give 1.0 and a waiting object gains on
// others.
F32 NetObject::getUpdatePriority(CameraScopeQuery*, U32, S32 updateSkips) {
    return F32(updateSkips) * 0.1f;
}

// Writes nothing, matching the empty unpackUpdate; an override of one must read exactly what the
// other wrote.
U32 NetObject::packUpdate(NetConnection*, U32, BitStream*) {
    return 0;
}

void NetObject::unpackUpdate(NetConnection*, BitStream*) {}

// By default there is no culling: every scopeable object under the root group goes into scope.
void NetObject::onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) {
    SimGroup* root = Sim::getRootGroup();
    if (!root)
        return;
    for (SimSetIterator walk(root); *walk; ++walk) {
        NetObject* object = dynamic_cast<NetObject*>(*walk);
        if (object && object->isScopeable())
            connection->objectInScope(object);
    }
}

namespace {

// Null covers both an unknown name and an object that is not a connection.
NetConnection* findConnection(const char* name) {
    return dynamic_cast<NetConnection*>(Sim::findObject(name));
}

} // namespace

ConsoleMethod(NetObject, scopeToClient, void, 3, 3, "(NetConnection connection)") {
    NetConnection* connection = findConnection(argv[2]);
    if (!connection) {
        Con::errorf("NetObject::scopeToClient: Couldn't find connection %s", argv[2]);
        return;
    }
    connection->objectLocalScopeAlways(object);
}

ConsoleMethod(NetObject, clearScopeToClient, void, 3, 3, "(NetConnection connection)") {
    NetConnection* connection = findConnection(argv[2]);
    if (!connection) {
        Con::errorf("NetObject::clearScopeToClient: Couldn't find connection %s", argv[2]);
        return;
    }
    connection->objectLocalClearAlways(object);
}

ConsoleMethod(NetObject, setScopeAlways, void, 2, 2, "()") {
    object->setScopeAlways();
}

ConsoleMethod(NetObject, getGhostID, S32, 2, 2, "()") {
    return object->getNetIndex();
}
