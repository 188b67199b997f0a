/*
 * Runs either end of a game session's connection: it checks connect requests, turns connection
 * events into script callbacks, and tracks the shape objects a client controls and views from. A
 * request goes from writeConnectRequest on the client to readConnectRequest on the server, where a
 * script may refuse it; acceptance leads to onConnectionEstablished. Callbacks that serve both
 * ends branch on isConnectionToServer. Control and camera changes pass through handOver, whose
 * scripts may delete objects, so deletion is tested again after it. Console methods and hook
 * tables expose all this to scripts and other game code.
 */
#include "game/connection/gameConnection.h"
#include "game/view/gameTSCtrl.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/unicode.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/gameProcess.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "math/mQuat.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GameConnection);

S32 GameConnection::mLagThresholdMS = 0;
// The chase queue is a ring of camera transforms, static and so shared by all connections. The
// head is the slot written this frame, the tail the older slot shown.
std::vector<MatrixF> GameConnection::sChaseQueue;
U32 GameConnection::sChaseQueueSize = 0;
U32 GameConnection::sChaseQueueHead = 0;
U32 GameConnection::sChaseQueueTail = 0;

namespace {

// A rejection reason must outlive both ends: a failed local pairing deletes them before the
// caller reads it.
char sRejectReason[256];

// A null text is copied as an empty string, so callers may pass a script or network reason on
// without testing it.
void copyBounded(char* out, size_t size, const char* text) {
    utf8CopyCut(out, U32(size), text ? text : "");
}

} // namespace

GameConnection::GameConnection() {
    mLastAckTime = Sim::getCurrentTime();
}

GameConnection::~GameConnection() {
    delete mAuthInfo;
}

// The order matters: the disconnect packet and onDrop go out before the parent's removal, and the
// local peer is looked up first but told last. The peer is kept in an object pointer because the
// onDrop script may delete it in between.
void GameConnection::onRemove() {
    // The server end of a local pair has no packet to hear its client go by.
    const SimObjectPtr<NetConnection> localServerEnd = isConnectionToServer() ? getRemoteConnection() : nullptr;
    if (isNetworkConnection())
        sendDisconnectPacket(mDisconnectReason);
    // Only a client the scripts were told of (onConnect) can drop; a refused request cannot.
    if (!isConnectionToServer() && mScriptsToldOfConnect)
        Con::executef(this, 2, "onDrop", mDisconnectReason);
    // Without this the shape would keep a pointer to a controlling client that is going away.
    if (ShapeBase* control = mControlObject)
        control->setControllingClient(nullptr);
    Parent::onRemove();
    // It is told as a network peer is by the disconnect packet, and goes too: a stage that drops
    // and reconnects its client leaves no server ends behind in the client group.
    if (NetConnection* other = localServerEnd.get(); other && !other->isBeingDeleted()) {
        // The hold keeps the peer's memory valid should onDisconnect delete it. On the server end
        // onDisconnect only stores the reason, and the deletion below then hands it to onDrop
        // through that end's own onRemove. It goes no further, since a server end looks up no peer
        // in onRemove.
        SimObject::Hold holdOther(other);
        other->onDisconnect(mDisconnectReason);
        if (!other->isDeleted())
            other->deleteObject();
    }
}

// ---- Connect request and acceptance ----

void GameConnection::writeConnectRequest(BitStream* stream) {
    // The fields must stay in the order readConnectRequest takes them, because the stream holds no
    // field names. setConnectArgs has already limited the count to what the reader accepts.
    Parent::writeConnectRequest(stream);
    stream->writeString(GameProtocol::GameString);
    stream->write(CurrentProtocolVersion);
    stream->write(MinRequiredProtocolVersion);
    stream->writeString(mJoinPassword.c_str());
    stream->write(mConnectArgCount);
    for (U32 i = 0; i < mConnectArgCount; i++)
        stream->writeString(mConnectArgs[i].c_str());
}

// Checks run in stream order, and the first failure sets errorString and stops reading. The script
// is asked last, so onConnectRequest sees only requests that passed the version, password and
// argument checks.
bool GameConnection::readConnectRequest(BitStream* stream, const char** errorString) {
    if (!Parent::readConnectRequest(stream, errorString))
        return false;

    // A stream string has at most 255 characters, so 256 bytes leave room for the terminator here
    // and in the buffers below.
    char gameString[256];
    stream->readString(gameString);
    if (std::strcmp(gameString, GameProtocol::GameString) != 0) {
        *errorString = "CHR_GAME";
        return false;
    }
    U32 current = 0, lowest = 0;
    stream->read(&current);
    stream->read(&lowest);
    char joinPassword[256];
    stream->readString(joinPassword);
    // The two tests demand that the version ranges of both ends overlap. With this end at 12 and
    // lowest 12, a client at 11 is too old and one whose lowest is 13 is too new. A client at 13
    // that still accepts 12 passes, and the version becomes min(13, 12) = 12.
    if (current < MinRequiredProtocolVersion) {
        *errorString = "CHR_PROTOCOL_LESS";
        return false;
    }
    if (lowest > CurrentProtocolVersion) {
        *errorString = "CHR_PROTOCOL_GREATER";
        return false;
    }
    mProtocolVersion = std::min(current, CurrentProtocolVersion);

    // An empty server password lets every join password through; otherwise the match is exact,
    // including case.
    const char* serverPassword = Con::getVariable("Pref::Server::Password");
    if (serverPassword[0] && std::strcmp(serverPassword, joinPassword) != 0) {
        *errorString = "CHR_PASSWORD";
        return false;
    }

    U32 argCount = 0;
    stream->read(&argCount);
    // The count comes from the remote end and must be checked before the loop, since argText has
    // only MaxConnectArgs rows.
    if (argCount > MaxConnectArgs) {
        *errorString = "CR_INVALID_ARGS";
        return false;
    }
    char argText[MaxConnectArgs][256];
    for (U32 i = 0; i < argCount; i++)
        stream->readString(argText[i]);
    // A request cut short is no request.
    if (stream->getError()) {
        *errorString = "CHR_INVALID";
        return false;
    }
    // The arguments are stored only once the whole request has been read without error, so a
    // request refused earlier leaves the members as they were. onConnectionEstablished later
    // passes these same arguments to onConnect.
    mConnectArgCount = argCount;
    for (U32 i = 0; i < argCount; i++)
        mConnectArgs[i] = argText[i];

    char address[256] = "";
    if (isLocalConnection())
        copyBounded(address, sizeof(address), "local");
    else
        getNetInterface()->addressToString(&getNetAddress(), address);

    // Three slots come before the client's arguments: the method name, the place kept for the
    // object, and the address. With two arguments the call therefore has an argument count of 5.
    const char* argv[MaxConnectArgs + 3];
    argv[0] = "onConnectRequest";
    argv[1] = "";
    argv[2] = address;
    for (U32 i = 0; i < argCount; i++)
        argv[3 + i] = mConnectArgs[i].c_str();
    const char* result = Con::execute(this, S32(argCount + 3), argv);
    // An empty result admits the client; any other text refuses it and is itself the reason sent
    // back. It is copied because the script's result string is not ours to keep.
    if (result && result[0]) {
        copyBounded(sRejectReason, sizeof(sRejectReason), result);
        *errorString = sRejectReason;
        return false;
    }
    return true;
}

void GameConnection::writeConnectAccept(BitStream* stream) {
    Parent::writeConnectAccept(stream);
    // Sends the version agreed in readConnectRequest, not this end's own current one.
    stream->write(mProtocolVersion);
}

bool GameConnection::readConnectAccept(BitStream* stream, const char** errorString) {
    if (!Parent::readConnectAccept(stream, errorString))
        return false;
    U32 version = 0;
    stream->read(&version);
    // Unlike the request there is no range here: the client goes on only when the server agreed on
    // exactly the client's current version. A short stream is refused in the same way.
    if (stream->getError() || version != CurrentProtocolVersion) {
        *errorString = "CHR_PROTOCOL";
        return false;
    }
    mProtocolVersion = version;
    return true;
}

// ---- Connection callbacks ----

void GameConnection::onConnectionEstablished(bool isInitiator) {
    // The initiator is the client end. Ghosts flow only from server to client, while events and
    // translated strings go both ways, so the two branches differ only in the ghost settings and
    // in what follows them.
    if (isInitiator) {
        setGhostFrom(false);
        setGhostTo(true);
        setSendingEvents(true);
        setTranslatesStrings(true);
        setIsConnectionToServer();
        // Registered before the callback, so a script running in onConnectionAccepted can already
        // find this connection through getServerConnection.
        setConnectionToServer(this);
        Con::printf("Connection established %d", getId());
        Con::executef(this, 1, "onConnectionAccepted");
    } else {
        setGhostFrom(true);
        setGhostTo(false);
        setSendingEvents(true);
        setTranslatesStrings(true);
        if (Sim::gClientGroup)
            Sim::gClientGroup->addObject(this);
        // Set before the script runs: if onConnect deletes the connection, onRemove still calls
        // the matching onDrop.
        mScriptsToldOfConnect = true;
        const char* argv[MaxConnectArgs + 2];
        argv[0] = "onConnect";
        argv[1] = "";
        for (U32 i = 0; i < mConnectArgCount; i++)
            argv[2 + i] = mConnectArgs[i].c_str();
        Con::execute(this, S32(mConnectArgCount + 2), argv);
    }
}

// The client end tells its scripts at once. The server end only records a reason, which reaches
// them as the argument of onDrop when the connection is removed; onDisconnect divides the work in
// the same way.
void GameConnection::onTimedOut() {
    if (isConnectionToServer()) {
        Con::printf("Connection to server timed out");
        Con::executef(this, 1, "onConnectionTimedOut");
    } else {
        Con::printf("Client %d timed out.", getId());
        setDisconnectReason("TimedOut");
    }
}

void GameConnection::onConnectTimedOut() {
    Con::executef(this, 1, "onConnectRequestTimedOut");
}

void GameConnection::onDisconnect(const char* reason) {
    if (isConnectionToServer()) {
        Con::printf("Connection with server lost.");
        Con::executef(this, 2, "onConnectionDropped", reason);
    } else {
        Con::printf("Client %d disconnected.", getId());
        setDisconnectReason(reason);
    }
}

void GameConnection::onConnectionRejected(const char* reason) {
    Con::executef(this, 2, "onConnectRequestRejected", reason);
}

void GameConnection::handleStartupError(const char* errorString) {
    Con::executef(this, 2, "onConnectRequestRejected", errorString);
}

void GameConnection::connectionError(const char* errorString) {
    // The callback may delete the connection itself; it goes only once.
    Hold hold(this);
    // Taken before this end is deleted. If that deletion already removed the peer, as onRemove
    // does on the client end of a local pair, the pointer is null below and the peer is not told
    // twice.
    const SimObjectPtr<NetConnection> peer = getRemoteConnection();
    if (isConnectionToServer()) {
        Con::printf("Connection error: %s.", errorString);
        Con::executef(this, 2, "onConnectionError", errorString);
    } else {
        Con::printf("Client %d packet error: %s.", getId(), errorString);
        setDisconnectReason("Packet Error.");
    }
    if (!isDeleted())
        deleteObject();
    // The other end of a local pair has no packet to hear the drop by: it is told as a network
    // peer is by the disconnect packet, and goes too.
    if (NetConnection* other = peer.get(); other && !other->isDeleted()) {
        SimObject::Hold holdOther(other);
        // Reading mDisconnectReason after deleteObject is allowed because the hold above keeps
        // this object's memory.
        other->onDisconnect(mDisconnectReason);
        if (!other->isDeleted())
            other->deleteObject();
    }
}

// ---- Settings ----

void GameConnection::setConnectArgs(U32 argc, const char** argv) {
    // Arguments beyond the limit are dropped without a message, and a null one becomes an empty
    // string.
    mConnectArgCount = std::min(argc, MaxConnectArgs);
    for (U32 i = 0; i < mConnectArgCount; i++)
        mConnectArgs[i] = argv[i] ? argv[i] : "";
}

void GameConnection::setJoinPassword(const char* password) {
    mJoinPassword = password ? password : "";
}

void GameConnection::setDisconnectReason(const char* reason) {
    copyBounded(mDisconnectReason, sizeof(mDisconnectReason), reason);
}

// The connection owns a private copy. Later calls overwrite it in place, so a pointer from
// getAuthInfo stays valid until null is set or the connection is destroyed.
void GameConnection::setAuthInfo(const AuthInfo* info) {
    if (!info) {
        delete mAuthInfo;
        mAuthInfo = nullptr;
        return;
    }
    if (!mAuthInfo)
        mAuthInfo = new AuthInfo;
    *mAuthInfo = *info;
}

// ---- Control and camera objects ----

void GameConnection::releaseFromOtherConnection(ShapeBase* object) {
    // An object may also be controlled by another object rather than directly by a client; that
    // link is cut first so it has a single controller.
    if (ShapeBase* controller = object->getControllingObject())
        controller->setControlObject(nullptr);
    GameConnection* other = object->getControllingClient();
    // A connection is the controlling client for its control and its camera object alike, so an
    // object that is not the other's control object must be its camera object.
    if (other && other != this) {
        if (other->getControlObject() == object)
            other->setControlObject(nullptr);
        else
            other->setCameraObject(nullptr);
    }
}

// Moves this client from old (unless it also fills the other role) to object. Their scripts may
// delete either object or this connection: the object to keep, null when it went.
ShapeBase* GameConnection::handOver(ShapeBase* old, ShapeBase* otherRole, ShapeBase* object) {
    SimObject::Hold holdObject(object);
    // One shape can fill both roles. If it is control and camera object at once and only the
    // control role moves on, it keeps this client as its controller because the camera role still
    // needs it.
    if (old && old != otherRole)
        old->setControllingClient(nullptr);
    if (object && !object->isDeleted()) {
        releaseFromOtherConnection(object);
        // Tested again because releasing the object from its former controller can run scripts
        // that delete it.
        if (!object->isDeleted())
            object->setControllingClient(this);
    }
    return object && !object->isDeleted() ? object : nullptr;
}

void GameConnection::setControlObject(ShapeBase* object) {
    if (mControlObject == object)
        return;
    // A load refuses the change before the scripts hear of it, or not at all: half made, the
    // connection would let go of the old object yet not hold the new one.
    SimObject::NotifyReserve reserve(ShapeBase::handOverRecords(object));
    // The old and new objects' scripts may delete either object or this connection.
    Hold hold(this);
    object = handOver(mControlObject, mCameraObject, object);
    if (isDeleted())
        return;
    // Assigned only after the handover, and from its result: when scripts deleted the new object
    // the role ends up empty instead of pointing at it.
    mControlObject = object;
    // Scoping follows the camera object whenever one is set, so a new control object takes over
    // the scope only without one.
    if (!mCameraObject)
        setScopeObject(object);
}

void GameConnection::setCameraObject(ShapeBase* object) {
    if (mCameraObject == object)
        return;
    SimObject::NotifyReserve reserve(ShapeBase::handOverRecords(object));
    Hold hold(this);
    object = handOver(mCameraObject, mControlObject, object);
    if (isDeleted())
        return;
    mCameraObject = object;
    // With the camera role empty, the scope falls back to the control object, which may itself be
    // null.
    if (!mCameraObject) {
        setScopeObject(mControlObject);
    } else {
        setScopeObject(mCameraObject);
        // The client's view starts at the camera object's own field of view, with no zoom.
        if (isConnectionToServer())
            GameSetCameraFov(mCameraObject->getDefaultCameraFov());
    }
}

ShapeBase* GameConnection::getControlObject() const {
    return mControlObject;
}

ShapeBase* GameConnection::getCameraObject() const {
    if (mCameraObject && (!mFirstPerson || !mControlObject))
        return mCameraObject;
    return mControlObject;
}

ShapeBase* GameConnection::getControlChainEnd() const {
    ShapeBase* object = getCameraObject();
    // A chain never revisits an object; the bound keeps a cycle made by scripts finite.
    for (U32 steps = 0; object && steps < 64; steps++) {
        // If a player controls a vehicle, the walk goes on from the player to the vehicle, and the
        // field of view methods then work on the vehicle.
        ShapeBase* next = object->getControlObject();
        if (!next)
            break;
        object = next;
    }
    return object;
}

bool GameConnection::getControlCameraTransform(F32 dt, MatrixF* mat) {
    ShapeBase* view = getCameraObject();
    if (!view)
        return false;
    // The walk starts at the view object and runs down the control chain; the last object that
    // wants its own eye point used wins. If none does, the view object supplies the eye.
    ShapeBase* eye = view;
    ShapeBase* walk = view;
    for (U32 steps = 0; walk && steps < 64; steps++) {
        if (walk->useObjsEyePoint())
            eye = walk;
        walk = walk->getControlObject();
    }
    const bool firstPerson = mFirstPerson || eye->onlyFirstPerson();
    // A dt of zero is a plain query: neither the blend nor the chase ring moves, so it can be
    // repeated within a frame.
    if (dt != 0) {
        if (firstPerson) {
            // At speed 10 a dt of 0.03 moves the blend by 0.3, so going to third person it passes
            // 0.3, 0.6 and 0.9 and stops at 1. The lower limit must land on exactly 0, because
            // isFirstPerson compares the blend with 0.
            mThirdPersonBlend -= dt * mThirdPersonSpeed;
            if (mThirdPersonBlend < 0)
                mThirdPersonBlend = 0;
        } else {
            mThirdPersonBlend += dt * mThirdPersonSpeed;
            if (mThirdPersonBlend > 1)
                mThirdPersonBlend = 1;
        }
    }
    if (sChaseQueueSize == 0 || firstPerson) {
        eye->getCameraTransform(&mThirdPersonBlend, mat);
        return true;
    }
    // The newest transform goes in at the head and the tail is shown. With size 3, the first three
    // frames all show frame 1; then the head catches the tail and pushes it on, so frame 4 shows
    // frame 2 and frame 5 shows frame 3. The steady delay is thus size minus one, and size 1 gives
    // none.
    eye->getCameraTransform(&mThirdPersonBlend, &sChaseQueue[sChaseQueueHead]);
    *mat = sChaseQueue[sChaseQueueTail];
    if (dt != 0) {
        sChaseQueueHead = (sChaseQueueHead + 1) % sChaseQueueSize;
        if (sChaseQueueHead == sChaseQueueTail)
            sChaseQueueTail = (sChaseQueueTail + 1) % sChaseQueueSize;
    }
    return true;
}

bool GameConnection::getControlCameraFov(F32* fov) {
    ShapeBase* object = getControlChainEnd();
    if (!object)
        return false;
    *fov = object->getCameraFov();
    return true;
}

bool GameConnection::isValidControlCameraFov(F32 fov) {
    ShapeBase* object = getControlChainEnd();
    return object && object->isValidCameraFov(fov);
}

bool GameConnection::setControlCameraFov(F32 fov) {
    ShapeBase* object = getControlChainEnd();
    if (!object)
        return false;
    // These limits match the range of the fov field in the packets.
    fov = std::clamp(fov, 1.0f, 179.0f);
    object->setCameraFov(fov);
    // Read back because the object may settle on a value other than the one asked for. Only a
    // change in whole degrees raises the flag, as the packet field holds whole degrees: 90.0 to
    // 90.6 does not, 90.6 to 91.0 does.
    const F32 result = object->getCameraFov();
    if (S32(result) != S32(mCameraFov))
        mCameraFovChanged = true;
    mCameraFov = result;
    return true;
}

bool GameConnection::getControlCameraVelocity(Point3F* velocity) {
    // The velocity is that of the view object itself, not of the end of its control chain as with
    // the field of view.
    ShapeBase* object = getCameraObject();
    if (!object)
        return false;
    *velocity = object->getVelocity();
    return true;
}

void GameConnection::setFirstPerson(bool firstPerson) {
    // This only sets the wish. The blend follows over the next calls of getControlCameraTransform,
    // and isFirstPerson reports the blend, so it changes later than this setting.
    mFirstPerson = firstPerson;
    mFirstPersonChanged = true;
}

void GameConnection::setBlackOut(bool toBlack, S32 ms) {
    mFadingToBlack = toBlack;
    mBlackOutFadeMS = ms;
    mBlackOutStart = Sim::getCurrentTime();
    // Without a duration the end value applies at once; otherwise getBlackOut works out the value
    // from the start time.
    if (ms <= 0)
        mBlackOut = toBlack ? 1.0f : 0.0f;
}

F32 GameConnection::getBlackOut() {
    const U32 now = Sim::getCurrentTime();
    // The unsigned difference stays right even when the millisecond clock wraps. In a 2000 ms
    // fade, 500 ms after the start gives 0.25 toward black, or 0.75 when fading back. A fade
    // starts from the opposite end, not from the current value.
    if (mBlackOutFadeMS > 0 && now - mBlackOutStart < U32(mBlackOutFadeMS)) {
        const F32 f = F32(now - mBlackOutStart) / F32(mBlackOutFadeMS);
        mBlackOut = mFadingToBlack ? f : 1.0f - f;
    } else {
        mBlackOut = mFadingToBlack ? 1.0f : 0.0f;
    }
    return mBlackOut;
}

bool GameConnection::setChaseQueueSize(S32 size) {
    if (size < 0)
        size = 0;
    if (U32(size) > MaxChaseQueueSize)
        return false;
    if (U32(size) == sChaseQueueSize)
        return false;
    // All slots and both indices are reset together, since an index kept from a larger queue could
    // lie past the end. Each slot is written before the tail reaches it, so the identity matrices
    // are not shown.
    sChaseQueue.assign(U32(size), MatrixF(true));
    sChaseQueueHead = sChaseQueueTail = 0;
    sChaseQueueSize = U32(size);
    return size != 0;
}

// ---- Console part ----

namespace {

// This and the small functions below are stored in hook tables by consoleInit, so callers can work
// on a connection through plain function pointers. The cast gives null for an object of another
// class.
GameConnection* castGameConnection(SimObject* object) {
    return dynamic_cast<GameConnection*>(object);
}
NetConnection* asNetConnection(GameConnection* con) {
    return con;
}
GameBase* hookControlObject(GameConnection* con) {
    return con->getControlObject();
}
void hookGetMoveList(GameConnection* con, Move** moves, U32* count) {
    con->getMoveList(moves, count);
}
// Stepping through the array needs the size of a Move, so the arithmetic is done here, where the
// type is complete.
Move* hookMoveAt(Move* moves, U32 index) {
    return moves + index;
}
void hookClearMoves(GameConnection* con, U32 count) {
    con->clearMoves(count);
}
bool hookAreMovesPending(GameConnection* con) {
    return con->areMovesPending();
}
bool hookIsBacklogged(GameConnection* con) {
    return con->isBacklogged();
}
void hookCollectMove(GameConnection* con, U32 time) {
    con->collectMove(time);
}
void hookIncMoveCredit(GameConnection* con, U32 ticks) {
    con->incMoveCredit(ticks);
}
bool hookCameraTransform(GameConnection* con, F32 dt, MatrixF* mat) {
    return con->getControlCameraTransform(dt, mat);
}
bool hookCameraVelocity(GameConnection* con, Point3F* vel) {
    return con->getControlCameraVelocity(vel);
}
void hookDetectLag(GameConnection* con) {
    con->detectLag();
}

// Null both when nothing is found and when the object found is not a shape, so callers need one
// test for either case.
ShapeBase* findShape(const char* name) {
    return dynamic_cast<ShapeBase*>(Sim::findObject(name));
}
AudioProfile* findAudioProfile(const char* name) {
    return dynamic_cast<AudioProfile*>(Sim::findObject(name));
}

} // namespace

void GameConnection::consoleInit() {
    // Variables are bound to the address of the static, so a script assignment takes effect
    // without a setter call.
    Con::addVariable("Pref::Net::LagThreshold", TypeS32, &mLagThresholdMS);
    Con::addVariable("specialFog", TypeBool, &SceneGraph::useSpecial);

    GameConnectionHooks hooks;
    hooks.cast = castGameConnection;
    hooks.asNetConnection = asNetConnection;
    hooks.getControlObject = hookControlObject;
    hooks.getMoveList = hookGetMoveList;
    hooks.moveAt = hookMoveAt;
    hooks.clearMoves = hookClearMoves;
    hooks.areMovesPending = hookAreMovesPending;
    hooks.isBacklogged = hookIsBacklogged;
    hooks.collectMove = hookCollectMove;
    hooks.incMoveCredit = hookIncMoveCredit;
    setGameConnectionHooks(hooks);
    // This table is filled in place, so entries not named here keep their values, unlike the
    // connection hooks above, which are handed over as a whole.
    GameProcessHooks& process = gameProcessHooks();
    process.getControlCameraTransform = hookCameraTransform;
    process.getControlCameraVelocity = hookCameraVelocity;
    process.detectLag = hookDetectLag;
}

ConsoleMethod(GameConnection, setJoinPassword, void, 3, 3, "(string password)") {
    object->setJoinPassword(argv[2]);
}

// The counts include the method name and the object, so 3 to 17 means 1 to 15 script arguments,
// and the real ones begin at argv[2].
ConsoleMethod(GameConnection, setConnectArgs, void, 3, 17, "(...)") {
    object->setConnectArgs(U32(argc - 2), argv + 2);
}

ConsoleMethod(GameConnection, transmitDataBlocks, void, 3, 3, "(int sequence)") {
    object->transmitDataBlocks(std::atoi(argv[2]));
}

ConsoleMethod(GameConnection, activateGhosting, void, 2, 2, "()") {
    object->activateGhosting();
}

ConsoleMethod(GameConnection, resetGhosting, void, 2, 2, "()") {
    object->resetGhosting();
}

ConsoleMethod(GameConnection, setControlObject, bool, 3, 3, "(ShapeBase object)") {
    ShapeBase* shape = findShape(argv[2]);
    // An unknown object returns false and leaves control as it is, so passing 0 from a script does
    // not release the control object.
    if (!shape)
        return false;
    object->setControlObject(shape);
    return true;
}

ConsoleMethod(GameConnection, getControlObject, S32, 2, 2, "()") {
    ShapeBase* control = object->getControlObject();
    return control ? S32(control->getId()) : 0;
}

ConsoleMethod(GameConnection, isAIControlled, bool, 2, 2, "()") {
    return object->isAIControlled();
}

ConsoleMethod(GameConnection, play2D, bool, 3, 3, "(AudioProfile profile)") {
    AudioProfile* profile = findAudioProfile(argv[2]);
    if (!profile)
        return false;
    object->play2D(profile);
    return true;
}

ConsoleMethod(GameConnection, play3D, bool, 4, 4, "(AudioProfile profile, Transform transform)") {
    AudioProfile* profile = findAudioProfile(argv[2]);
    if (!profile)
        return false;
    // The text holds position x y z, then a rotation axis and an angle. The starting values mean
    // the origin with no rotation about the z axis.
    F32 t[7] = {0, 0, 0, 0, 0, 1, 0};
    if (!ScriptNumber::toFloatList(argv[3], 7, "GameConnection::play3D transform", t))
        return false;
    MatrixF transform;
    AngAxisF(Point3F(t[3], t[4], t[5]), t[6]).setMatrix(&transform);
    transform.setPosition(Point3F(t[0], t[1], t[2]));
    object->play3D(profile, &transform);
    return true;
}

ConsoleMethod(GameConnection, chaseCam, bool, 3, 3, "(int size)") {
    // The queue is shared, so this changes the view delay for every connection. Text that is not a
    // number reads as 0 and turns the queue off.
    return GameConnection::setChaseQueueSize(std::atoi(argv[2]));
}

ConsoleMethod(GameConnection, setControlCameraFov, void, 3, 3, "(int fov)") {
    // Fractions are cut before the clamp: "75.9" gives 75, and text without a number gives 0,
    // which is raised to 1.
    object->setControlCameraFov(F32(std::atoi(argv[2])));
}

ConsoleMethod(GameConnection, getControlCameraFov, F32, 2, 2, "()") {
    F32 fov = 0;
    return object->getControlCameraFov(&fov) ? fov : 0.0f;
}

ConsoleMethod(GameConnection, setBlackOut, void, 4, 4, "(bool toBlack, int timeMS)") {
    object->setBlackOut(dAtob(argv[2]), std::atoi(argv[3]));
}

ConsoleMethod(GameConnection, setMissionCRC, void, 3, 3, "(int crc)") {
    // Only the server end sends the event; on the client end the call does nothing.
    if (object->isConnectionToServer())
        return;
    // Base 0 lets the text choose its notation: "31" and "0x1F" are the same number, while "010"
    // is octal 8. A negative number wraps into the unsigned range, so "-1" becomes 0xFFFFFFFF.
    object->postNetEvent(new SetMissionCRCEvent(U32(std::strtoul(argv[2], nullptr, 0))));
}

ConsoleMethod(GameConnection, delete, void, 2, 3, "([string reason])") {
    // The reason must be stored before the deletion, because onRemove puts it into the disconnect
    // packet and the onDrop call.
    if (argc == 3)
        object->setDisconnectReason(argv[2]);
    object->deleteObject();
}

ConsoleMethod(GameConnection, startRecording, void, 3, 3, "(string fileName)") {
    char path[1024];
    Con::expandScriptFilename(path, sizeof(path), argv[2]);
    object->startDemoRecord(path);
}

ConsoleMethod(GameConnection, stopRecording, void, 2, 2, "()") {
    object->stopRecording();
}

ConsoleMethod(GameConnection, playDemo, bool, 3, 3, "(string fileName)") {
    return object->playDemo(argv[2]);
}

ConsoleMethod(GameConnection, isDemoPlaying, bool, 2, 2, "()") {
    return object->isPlayingBack();
}

ConsoleMethod(GameConnection, isDemoRecording, bool, 2, 2, "()") {
    return object->isRecording();
}

ConsoleMethod(GameConnection, listClassIDs, void, 2, 2, "()") {
    Con::printf("--------------- Class ID Listing ----------------");
    Con::printf(" id    |   name");
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass()) {
        // An instance is made and deleted merely to find out whether the class can be created, so
        // the listing runs the constructor of every class that can.
        ConsoleObject* made = rep->create();
        if (!made)
            continue;
        delete made;
        // Identifiers are looked up for this connection's class group, and a class without one
        // there is left out. The format pads with zeros, so 12 prints as 0000012.
        const S32 id = rep->getClassId(object->getNetClassGroup());
        if (id >= 0)
            Con::printf("%7.7d| %s", id, rep->getClassName());
    }
}

ConsoleMethod(GameConnection, setCameraObject, S32, 3, 3, "(ShapeBase object)") {
    ShapeBase* shape = findShape(argv[2]);
    if (!shape)
        return 0;
    object->setCameraObject(shape);
    return 1;
}

ConsoleMethod(GameConnection, getCameraObject, S32, 2, 2, "()") {
    // Returns the view object, not necessarily the one given to setCameraObject: in first person
    // with a control object set, the result is the control object's id.
    ShapeBase* camera = object->getCameraObject();
    return camera ? S32(camera->getId()) : 0;
}

ConsoleMethod(GameConnection, clearCameraObject, void, 2, 2, "()") {
    object->setCameraObject(nullptr);
}

ConsoleMethod(GameConnection, isFirstPerson, bool, 2, 2, "()") {
    // Follows the blend, so after setFirstPerson(false) it stays true until a camera update with a
    // non-zero dt has raised the blend above 0.
    return object->isFirstPerson();
}

ConsoleMethod(GameConnection, setFirstPerson, void, 3, 3, "(bool firstPerson)") {
    object->setFirstPerson(dAtob(argv[2]));
}

// Needs no object: GameConnection::getServerConnection().
static S32 gameConnectionGetServerConnection(SimObject*, S32, const char**) {
    // With no connection to a server, or one of another class, the result is -1 and not the 0 the
    // other lookups return, so scripts must test for it separately.
    if (GameConnection* server = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer()))
        return S32(server->getId());
    Con::errorf("GameConnection::getServerConnection - no connection available.");
    return -1;
}
// A least count of 1 allows a call with the function name alone, which fits a handler that ignores
// its object and arguments.
CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor
    gGameConnectionGetServerConnection("GameConnection", "getServerConnection", gameConnectionGetServerConnection, "()",
                                       1, 2, __FILE__, __COUNTER__);
