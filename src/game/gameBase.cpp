/*
 * Gives a game object its datablock, its place on a process list and the common part of its ghost
 * update. A datablock links its name into the script namespaces when it is added, and an object
 * cannot be added without one. From then on setDataBlock makes the change: it runs the virtual
 * onNewDataBlock, which raises DataBlockMask, and packUpdate then sends the id. On the client
 * unpackUpdate turns the id back into a datablock and goes through setDataBlock as well. Ticking
 * and control-state methods do little or nothing here and are there for subclasses to override.
 */
#include "game/gameBase.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(GameBaseData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(GameBase, 1, AbstractClassRep::NetTypeObject, 0);

// Gets its number through gGameBaseDataPtrType, which holds its address.
// GameBase::initPersistFields reads the number by value, so it must be set before the fields are
// declared.
S32 TypeGameBaseDataPtr = -1;
bool GameBase::gShowBoundingBox = false;

namespace {

DataBlockPtrType<GameBaseData> gGameBaseDataPtrType(&TypeGameBaseDataPtr, "TypeGameBaseDataPtr", "GameBaseData");

// Weights of the update priority: field of view, distance, velocity, skipped updates, interest.
constexpr F32 sUpFov = 1.0f;
constexpr F32 sUpDistance = 0.4f;
constexpr F32 sUpVelocity = 0.4f;
constexpr F32 sUpSkips = 0.2f;
constexpr F32 sUpInterest = 0.2f;

} // namespace

void GameBase::registerClasses() {
    ConsoleBaseType::registerType(&gGameBaseDataPtrType);
    AbstractClassRep::registerClassRep(&GameBaseData::dynClassRep);
    AbstractClassRep::registerClassRep(&GameBase::dynClassRep);
}

// ---- GameBaseConnectionRef ----

GameConnectionRef& GameConnectionRef::operator=(GameConnection* con) {
    const GameConnectionHooks& hooks = gameConnectionHooks();
    // The hook does the conversion because GameConnection is only a declared name here. With no
    // hook, or when it gives null, both members end up null, so get() can never return a
    // connection that mRef does not watch.
    NetConnection* net = con && hooks.asNetConnection ? hooks.asNetConnection(con) : nullptr;
    mRef.setObject(net);
    mConnection = net ? con : nullptr;
    return *this;
}

// ---- GameBaseData ----

GameBaseData::GameBaseData() {
    category = Con::intern("");
    className = Con::intern("");
}

void GameBaseData::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("category", TypeCaseString, FIELD_OFFSET(category, GameBaseData));
    addField("className", TypeString, FIELD_OFFSET(className, GameBaseData));
    endGroup("Misc");
}

bool GameBaseData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A datablock without a name gets no namespace of its own and skips the linking.
    const char* name = getName();
    if (name && *name) {
        const char* classNs = Con::intern(getClassName());
        bool linked;
        // With className Bar and name Foo the chain is class, Bar, Foo, so a script call on Foo
        // falls back to Bar and then to the class. A className equal to the class's own name, in
        // any case, is passed over, since it would link a namespace to itself.
        if (className && *className && dStricmp(className, classNs) != 0) {
            linked = Con::linkNamespaces(classNs, className) && Con::linkNamespaces(className, name);
        } else {
            linked = Con::linkNamespaces(classNs, name);
        }
        // Only a completely linked chain is taken; otherwise mNamespace stays as the parent's
        // onAdd left it.
        if (linked)
            mNamespace = Con::lookupNamespace(name);
    }
    if (!className || !*className)
        className = Con::intern(getClassName());
    return true;
}

bool GameBaseData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Clears the mark that unpackData sets, but only once the parent's preload has succeeded. An
    // override that must tell a received datablock from a local one has to look at packed before
    // calling this.
    packed = false;
    return true;
}

void GameBaseData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    packed = true;
}

// ---- GameBase ----

GameBase::GameBase() : mProcessLink(this) {
    mNameTag = Con::intern("");
    mTypeMask |= GameBaseObjectType;
    mNetFlags |= Ghostable;
}

GameBase::~GameBase() {
    // onRemove has normally unlinked it already; this covers an object destroyed without having
    // been added, so unlinking twice must do no harm.
    mProcessLink.unlink();
    mAfterObject = nullptr;
}

void GameBase::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("nameTag", TypeCaseString, FIELD_OFFSET(mNameTag, GameBase));
    // The setter runs before the console stores the value, and the console stores it only when the
    // setter returns true.
    addProtectedField("dataBlock", TypeGameBaseDataPtr, FIELD_OFFSET(mDataBlock, GameBase), &setDataBlockField,
                      &defaultProtectedGetFn);
    endGroup("Misc");
}

// Before the object is added the field is stored as any other. Once it lives, its datablock changes
// only as setDataBlock changes it: written alone, the field would leave the object made from one
// datablock and sending another (or none) to its ghosts, whose client refuses the update and ends
// the connection. A value that names no datablock the object can take is refused and the object
// keeps its own.
bool GameBase::setDataBlockField(void* obj, const char* data) {
    GameBase* object = static_cast<GameBase*>(obj);
    // A ghost takes the full path even before it is added, as in setDataBlock.
    if (!object->isGhost() && !object->isProperlyAdded())
        return true;
    GameBaseData* dptr = nullptr;
    if (!Sim::findObject(data, dptr)) {
        Con::errorf("%s %d: '%s' is not a datablock it can take; it keeps its own", object->getClassName(),
                    S32(object->getId()), data);
        return false;
    }
    if (!object->setDataBlock(dptr))
        Con::errorf("%s %d: datablock '%s' does not suit it; it keeps its own", object->getClassName(),
                    S32(object->getId()), data);
    // False after a success too: setDataBlock has already stored the datablock, and true would
    // make the console write the field a second time.
    return false;
}

bool GameBase::onAdd() {
    // The datablock is checked first, so that a refused object leaves nothing behind.
    if (!mDataBlock || !Parent::onAdd())
        return false;
    // No onNewDataBlock on this side: setDataBlock runs it at once for a ghost, whether or not it
    // has been added.
    if (isClientObject()) {
        gClientProcessList.link(this);
    } else {
        // Before the add, setDataBlock only stored the pointer, so the setup of a server object
        // happens here. Linking comes last, so a refused object is never on the process list.
        if (!onNewDataBlock(mDataBlock)) {
            // Called on the parent by name, because the virtual onRemove would run subclass
            // teardown for a subclass whose onAdd never finished.
            Parent::onRemove();
            return false;
        }
        gServerProcessList.link(this);
    }
    return true;
}

void GameBase::onRemove() {
    // Off the process list before the parent tears down, so that no tick reaches an object half
    // removed.
    mProcessLink.unlink();
    Parent::onRemove();
}

void GameBase::inspectPostApply() {
    Parent::inspectPostApply();
    setMaskBits(ExtendedInfoMask);
}

bool GameBase::onNewDataBlock(GameBaseData* dptr) {
    // Stored before the null test, so a null argument clears the old datablock as well as
    // returning false. setDataBlock relies on its own copy of the old pointer to undo that.
    mDataBlock = dptr;
    if (!mDataBlock)
        return false;
    setMaskBits(DataBlockMask);
    return true;
}

bool GameBase::setDataBlock(GameBaseData* dptr) {
    if (isGhost() || isProperlyAdded()) {
        // Setting the same datablock again succeeds without a new setup and without sending
        // anything to the ghosts.
        if (mDataBlock.get() == dptr)
            return true;
        // A datablock of the wrong kind is refused by the class's own setup, which may have let go
        // of what the old one gave it: the old one is set up again.
        GameBaseData* old = mDataBlock;
        // A subclass's override calls the base first, so the new pointer is already stored by the
        // time the subclass refuses it.
        if (onNewDataBlock(dptr))
            return true;
        if (old)
            onNewDataBlock(old);
        return false;
    }
    mDataBlock = dptr;
    return true;
}

void GameBase::processTick(const Move*) {
    // mLastDelta is 0 after a tick and otherwise the delta of the last interpolation. A subclass
    // that overrides either method without calling the base leaves it stale.
    mLastDelta = 0;
}

void GameBase::interpolateTick(F32 delta) {
    mLastDelta = delta;
}

void GameBase::advanceTime(F32) {}

void GameBase::preprocessMove(Move*) {}

// An override of this needs a matching readPacketData that takes exactly the same bits, or
// everything after it in the packet is misread.
void GameBase::writePacketData(GameConnection*, BitStream*) {}

void GameBase::readPacketData(GameConnection*, BitStream*) {}

U32 GameBase::getPacketDataChecksum(GameConnection*) {
    return 0;
}

void GameBase::setControllingClient(GameConnection* client) {
    if (isClientObject()) {
        // Either script may delete this object: a deleted one takes no client.
        Hold hold(this);
        // Only the client side tells scripts. Passing from one client to another runs setControl 0
        // and then 1, and both handlers still see the old client, since the member changes only
        // afterwards.
        if (mControllingClient)
            Con::executef(this, 2, "setControl", "0");
        if (client && !isDeleted())
            Con::executef(this, 2, "setControl", "1");
        if (isDeleted())
            return;
    }
    mControllingClient = client;
    setMaskBits(ControlMask);
}

void GameBase::processAfter(GameBase* obj) {
    mAfterObject = obj;
    // If A waits for B and B is now told to wait for A, A's wait is dropped and the newer order
    // wins.
    if (obj && obj->mAfterObject.get() == this)
        obj->mAfterObject = nullptr;
    // The order is not changed here; the list of the object's own side is only marked for
    // reordering.
    if (isGhost())
        gClientProcessList.markDirty();
    else
        gServerProcessList.markDirty();
}

void GameBase::clearProcessAfter() {
    mAfterObject = nullptr;
}

// ---- datablock callbacks ----

void GameBase::scriptOnAdd() {
    // The handler is called on the datablock, so instances sharing it share the script, and the
    // object is passed as its id. A datablock deleted meanwhile reads null and the call is
    // skipped.
    if (!isGhost() && mDataBlock)
        Con::executef(mDataBlock, 2, "onAdd", getIdString());
}

void GameBase::scriptOnNewDataBlock() {
    if (!isGhost() && mDataBlock)
        Con::executef(mDataBlock, 2, "onNewDataBlock", getIdString());
}

void GameBase::scriptOnRemove() {
    if (!isGhost() && mDataBlock)
        Con::executef(mDataBlock, 2, "onRemove", getIdString());
}

// ---- replication ----

F32 GameBase::getUpdatePriority(CameraScopeQuery* camInfo, U32, S32 updateSkips) {
    // The result is a weighted sum. An object in view at half the visible distance, standing still
    // and skipped twice, gets 1 + 0.5 * 0.4 + 0 + 1 * 0.2 = 1.4; a player in the same place gets
    // 0.75 * 0.2 more, 1.55.
    Point3F pos = getWorldBox().getCenter();
    pos -= camInfo->pos;
    F32 dist = pos.len();
    // An object exactly at the camera would divide by zero below. Its direction stays (0, 0, 0),
    // so the dot product is 0 and it counts as in view only if cosFov is negative.
    if (dist == 0.0f)
        dist = 0.001f;
    pos *= 1.0f / dist;

    // A visible distance of 0 would divide by zero: nothing is near enough then.
    F32 wDistance = 0.0f;
    if (camInfo->visibleDistance > 0.0f && dist < camInfo->visibleDistance)
        wDistance = 1.0f - dist / camInfo->visibleDistance;

    F32 dot = mDot(pos, camInfo->orientation);
    // Both are cosines, so the greater value is the one nearer the view axis.
    F32 wFov = dot > camInfo->cosFov ? 1.0f : 0.0f;

    F32 wVelocity = 0.0f;
    Point3F vect = getVelocity();
    if (wFov > 0.0f) {
        F32 denominator = camInfo->fov * camInfo->visibleDistance;
        if (denominator != 0.0f) {
            Point3F cross;
            // The cross product keeps only the motion across the view: something moving straight
            // along the axis gives 0.
            mCross(camInfo->orientation, vect, &cross);
            // The field of view cancels out, leaving sideways speed over visible distance: 20
            // across at a distance of 100 gives 0.2.
            wVelocity = (camInfo->fov * cross.len()) / denominator;
            if (wVelocity > 1.0f)
                wVelocity = 1.0f;
        }
    }

    F32 wInterest = 0.0f;
    U32 type = getType();
    // The first matching type decides, so the order of these tests matters for an object with more
    // than one of the bits.
    if (type & PlayerObjectType) {
        wInterest = 0.75f;
    } else if (type & ProjectileObjectType) {
        wInterest = 0.3f;
        // pos is now the unit direction from camera to object, so the negated product is the speed
        // towards the camera. It has no upper limit: 50 gives 0.3 + 0.2 * 50 = 10.3, which after
        // its weight adds 2.06, more than being in view.
        F32 towards = -mDot(pos, vect);
        if (towards > 0.0f)
            wInterest += 0.2f * towards;
    } else if (type & ItemObjectType) {
        wInterest = 0.25f;
    }

    // Each skipped update adds 0.5 * 0.2 = 0.1 without limit, so an object passed over again and
    // again rises above the others in the end.
    F32 wSkips = F32(updateSkips) * 0.5f;
    return wFov * sUpFov + wDistance * sUpDistance + wVelocity * sUpVelocity + wSkips * sUpSkips +
           wInterest * sUpInterest;
}

void writeDataBlockId(BitStream* stream, U32 id) {
    // The subtraction makes the first id 0 on the wire, so id 3 is sent as 0 and id 1026 as 1023,
    // the last that fits.
    stream->writeInt(S32(id - Sim::DataBlockObjectIdFirst), DataBlockObjectIdBitSize);
}

U32 readDataBlockId(BitStream* stream) {
    return U32(stream->readInt(DataBlockObjectIdBitSize)) + Sim::DataBlockObjectIdFirst;
}

U32 GameBase::packUpdate(NetConnection*, U32 mask, BitStream* stream) {
    // unpackUpdate reads these fields in the same order, and a subclass writes its own after them.
    // A change here must be made there too.
    if (stream->writeFlag(mask & InitialUpdateMask)) {
        stream->write(mObjScale.x);
        stream->write(mObjScale.y);
        stream->write(mObjScale.z);
    }
    // Without a datablock the flag goes out false and no id follows, even if the mask bit is set.
    if (stream->writeFlag((mask & DataBlockMask) && mDataBlock))
        writeDataBlockId(stream, mDataBlock->getId());
    // No bits are handed back, so nothing from this part is kept for a later update.
    return 0;
}

void GameBase::unpackUpdate(NetConnection*, BitStream* stream) {
    if (stream->readFlag()) {
        Point3F scale;
        stream->read(&scale.x);
        stream->read(&scale.y);
        stream->read(&scale.z);
        setScale(scale);
    }
    if (stream->readFlag()) {
        U32 id = readDataBlockId(stream);
        // An unknown id gives null and so does an object of another kind; both are refused below
        // in the same way.
        GameBaseData* dptr = dynamic_cast<GameBaseData*>(Sim::findObject(id));
        if (!dptr || !setDataBlock(dptr))
            NetConnection::setLastError("Invalid packet GameBase::unpackUpdate()");
    }
}

// ---- script methods ----

ConsoleMethod(GameBase, getDataBlock, S32, 2, 2, "()") {
    GameBaseData* data = object->getDataBlock();
    return data ? S32(data->getId()) : 0;
}

ConsoleMethod(GameBase, setDataBlock, bool, 3, 3, "(DataBlock data)") {
    GameBaseData* data = nullptr;
    // The argument must name an object that is a GameBaseData; anything else gets the message
    // below.
    if (Sim::findObject(argv[2], data))
        return object->setDataBlock(data);
    Con::errorf("Could not find data block \"%s\"", argv[2]);
    return false;
}
