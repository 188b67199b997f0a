// The player's life cycle: construction, registration, datablock and scale changes, the control
// object it steers for its client, camera scoping, hit locations, the dismount check and the
// script methods.
#include "game/player/player.h"

#include "audio/audio.h"
#include "collision/earlyOutPolyList.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/connection/gameConnection.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(Player, 1, AbstractClassRep::NetTypeObject, 0);

F32 Player::sMinWarpTicks = 0.5f;
S32 Player::sMaxWarpTicks = 3;
S32 Player::sMaxPredictionTicks = 30;
bool Player::sRenderMyPlayer = true;
bool Player::sRenderMyItems = true;
U32 Player::sShiftX = 0;
U32 Player::sShiftY = 0;
U32 Player::sBalance = 0;

namespace {
PlayerServices gNoPlayerServices;
// Points at the default object from the start, so get() has something to return before set() is
// called.
PlayerServices* gPlayerServices = &gNoPlayerServices;
} // namespace

PlayerServices* PlayerServices::get() {
    return gPlayerServices;
}
// Without a profile nothing is played and the handle is 0.
U32 PlayerServices::playSound(const AudioProfile* profile, const MatrixF& transform) {
    return profile ? alxPlay(profile, &transform) : 0;
}
void PlayerServices::stopSound(U32 handle) {
    alxStop(handle);
}
void PlayerServices::moveSound(U32 handle, const MatrixF& transform) {
    alxSourceMatrixF(handle, &transform);
}
// Null puts the default back. Only the pointer is kept, so the caller's object has to outlive its
// use here.
void PlayerServices::set(PlayerServices* services) {
    gPlayerServices = services ? services : &gNoPlayerServices;
}

void Player::consoleInit() {
    Con::addVariable("Player::minWarpTicks", TypeF32, &sMinWarpTicks);
    Con::addVariable("Player::maxWarpTicks", TypeS32, &sMaxWarpTicks);
    Con::addVariable("Player::maxPredictionTicks", TypeS32, &sMaxPredictionTicks);
    Con::addVariable("pref::Player::renderMyPlayer", TypeBool, &sRenderMyPlayer);
    Con::addVariable("pref::Player::renderMyItems", TypeBool, &sRenderMyItems);
}

void Player::registerClasses() {
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a nested call returns at once instead of registering the
    // classes twice.
    done = true;
    ShapeBase::registerClasses();
    AbstractClassRep::registerClassRep(&PlayerData::dynClassRep);
    AbstractClassRep::registerClassRep(&Player::dynClassRep);
}

// ---- construction ----

Player::Player() {
    mTypeMask |= PlayerObjectType;
    mObjToWorld.identity();
    mObjToWorld.setPosition(Point3F(0, 0, 100));
    // The inverse is computed from a copy, and the render pair starts equal to the simulation
    // pair, so all four matrices agree before the first move.
    mWorldToObj = mObjToWorld;
    mWorldToObj.affineInverse();
    mRenderObjToWorld = mObjToWorld;
    mRenderWorldToObj = mWorldToObj;
    // Taken once here; a later change of the script variable does not reach this player through
    // this line.
    mPredictionTicks = sMaxPredictionTicks;
    // Min and max are the same far point, so the box covers no ordinary position. onAdd and
    // onRemove put it back to this state.
    mWorkingQueryBox.min.set(-1.0e9f, -1.0e9f, -1.0e9f);
    mWorkingQueryBox.max.set(-1.0e9f, -1.0e9f, -1.0e9f);
    mConvex.init(this);
    mDeath.clear();
}

Player::~Player() {
    mControlObject = nullptr;
}

// ---- registration ----

bool Player::onAdd() {
    // Copied before Parent::onAdd and the state change below, either of which may replace the
    // members; the animations are started again from these copies.
    const ActionAnimationState stored = mActionAnimation;
    const U32 storedArm = mArmAnimation.action;

    if (!Parent::onAdd() || !mDataBlock || !mPlayerData)
        return false;

    mWorkingQueryBox.min.set(-1.0e9f, -1.0e9f, -1.0e9f);
    mWorkingQueryBox.max.set(-1.0e9f, -1.0e9f, -1.0e9f);
    addToScene();

    // The state and action may have arrived before registration; enter them now.
    const ActionState state = mState;
    // Leaving from NullState makes setState treat the stored state as newly entered. The
    // assignment after it makes the stored state stand whatever setState settled on.
    mState = NullState;
    setState(state, 0);
    mState = state;

    if (stored.action != ActionNone) {
        setActionThread(stored.action, true, stored.holdAtEnd, true, false, true);
        // An animation that had already finished is placed at its end rather than replayed:
        // position 1 when it runs forward, 0 when it runs backward. Any blend is cleared first,
        // and a death animation's last position is set to match, so the fall is not counted again
        // as fresh motion.
        if (stored.atEnd && mActionAnimation.thread && mShapeInstance) {
            mShapeInstance->clearTransition(mActionAnimation.thread);
            mShapeInstance->setPos(mActionAnimation.thread, mActionAnimation.forward ? 1.0f : 0.0f);
            if (inDeathAnim())
                mDeath.lastPos = 1.0f;
        }
        // Only a ghost that is already sitting gets the wait; for every other player it is 0.
        mMountPending = isGhost() && inSittingAnim() ? sMountPendingTickWait : 0;
    }
    if (storedArm != ActionNone)
        setArmThread(storedArm);

    // The server copy runs the script callback, while the client copy creates the effects. A
    // splash slot whose emitter cannot be made or registered stays null and does not fail the add.
    if (isServerObject()) {
        scriptOnAdd();
    } else {
        for (U32 i = 0; i < PlayerData::NumSplashEmitters; ++i) {
            // An empty slot wants no such effect: nothing failed, so nothing is warned.
            ParticleEmitterData* data = mPlayerData->splashEmitterList[i];
            if (!data)
                continue;
            ParticleEmitter* emitter = PlayerServices::get()->createEmitter(data, nullptr);
            if (!emitter)
                continue;
            if (!emitter->registerObject()) {
                Con::warnf("Could not register dust emitter for class: %s",
                           mPlayerData->getName() ? mPlayerData->getName() : mPlayerData->getIdString());
                // Registration failed, so the emitter is still owned here and has to be deleted by
                // hand.
                delete emitter;
                continue;
            }
            mSplashEmitter[i] = emitter;
        }
        mLastWaterPos = getPosition();
        PlayerServices::get()->clearCameraEffects();
    }
    return true;
}

void Player::onRemove() {
    // Control is given up first, while the player is still registered and in the scene, because
    // the release can run scripts.
    setControlObject(nullptr);
    scriptOnRemove();
    removeFromScene();
    // The emitters are not deleted at once: each is told to go when its last particles have, and
    // the player just drops its pointer.
    for (SimObjectPtr<ParticleEmitter>& emitter : mSplashEmitter) {
        if (ParticleEmitter* e = emitter)
            e->deleteWhenEmpty();
        emitter = nullptr;
    }
    mWorkingQueryBox.min.set(-1.0e9f, -1.0e9f, -1.0e9f);
    mWorkingQueryBox.max.set(-1.0e9f, -1.0e9f, -1.0e9f);
    Parent::onRemove();
}

bool Player::onNewDataBlock(GameBaseData* dptr) {
    PlayerData* prev = mPlayerData;
    PlayerData* data = dynamic_cast<PlayerData*>(dptr);
    // The type is tested before the parent sees the block, so a block of another class is refused
    // with the current one still in place.
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mPlayerData = data;

    // The previous block is passed along because action numbers belong to the block they were
    // chosen from.
    setActionThreadsForDataBlock(prev);

    const Point3F& b = data->boxSize;
    // The origin is at the feet: x and y are centred and z starts at 0. A box size of (1, 1, 2.3)
    // gives (-0.5, -0.5, 0) to (0.5, 0.5, 2.3), and the convex below gets centre (0, 0, 1.15) and
    // half extents (0.5, 0.5, 1.15).
    mObjBox.min.set(-b.x * 0.5f, -b.y * 0.5f, 0);
    mObjBox.max.set(b.x * 0.5f, b.y * 0.5f, b.z);
    resetWorldBox();
    mConvex.center = (mObjBox.min + mObjBox.max) * 0.5f;
    mConvex.size = (mObjBox.max - mObjBox.min) * 0.5f;

    // Has to follow the new object box, because the scaled box is computed from it.
    onScaleChanged();
    scriptOnNewDataBlock();
    return true;
}

void Player::onScaleChanged() {
    const Point3F& s = getScale();
    // Starts again from the unscaled box each time, so repeated scale changes do not multiply up:
    // at scale 2 a height of 2.3 is 4.6 however often this runs.
    mScaledBox = mObjBox;
    mScaledBox.min.convolve(s);
    mScaledBox.max.convolve(s);
}

// ---- control ----

void Player::setControllingClient(GameConnection* client) {
    // The client is handed on to the controlled object, which may hand it on in turn. That chain
    // ends only because setControlObject refuses loops.
    Parent::setControllingClient(client);
    if (ShapeBase* obj = mControlObject)
        obj->setControllingClient(client);
}

// Releases the old object, frees the new one from whichever shape or connection holds it, then
// links both ends. Null, or the player itself, only releases. Naming the object already held
// releases it and takes it again.
void Player::setControlObject(ShapeBase* obj) {
    // A shape that controls this player, however indirectly, cannot be controlled by it: the
    // loop would pass the controlling client round for ever.
    if (obj && obj != this) {
        for (ShapeBase* controller = getControllingObject(); controller;
             controller = controller->getControllingObject()) {
            if (controller == obj) {
                Con::errorf("Player::setControlObject: %u already controls %u; the loop of control is refused",
                            unsigned(obj->getId()), unsigned(getId()));
                return;
            }
        }
    }
    if (obj == this)
        obj = nullptr;
    // A load refuses the change before its first effect, or not at all: half made, the player
    // would let go of its old object yet not hold the new one.
    SimObject::NotifyReserve reserve(handOverRecords(obj));
    // The objects' setControl scripts may delete this player or either object.
    Hold hold(this);
    Hold holdObject(obj);
    if (ShapeBase* old = mControlObject) {
        old->setControllingObject(nullptr);
        old->setControllingClient(nullptr);
    }
    // Releasing the old object may have run scripts, so both ends are checked again before the new
    // link is begun.
    if (!obj || isDeleted() || obj->isDeleted()) {
        mControlObject = nullptr;
        return;
    }
    if (ShapeBase* other = obj->getControllingObject())
        other->setControlObject(nullptr);
    if (GameConnection* con = obj->getControllingClient())
        con->setControlObject(nullptr);
    // Taking the object from its former holders can run scripts too, hence the second check;
    // linking to a deleted object would leave each end pointing at something on its way out.
    if (isDeleted() || obj->isDeleted()) {
        mControlObject = nullptr;
        return;
    }
    // Both links are in place before the client is passed on, so scripts run by that call see the
    // finished relation.
    mControlObject = obj;
    obj->setControllingObject(this);
    obj->setControllingClient(getControllingClient());
}

bool Player::isControlObject() {
    // The cast of a null connection is null, so without a server connection the answer is false.
    GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    return con && con->getControlObject() == this;
}

void Player::onCameraScopeQuery(NetConnection* conn, CameraScopeQuery* query) {
    ShapeBase* control = mControlObject;
    // With nothing else under control, or only the mount, the parent's query is enough. Otherwise
    // the controlled object decides the scope, and the player and its mount are added by hand
    // because that object's query need not include them.
    if (!control || control == getObjectMount()) {
        Parent::onCameraScopeQuery(conn, query);
        return;
    }
    conn->objectInScope(this);
    if (ShapeBase* mount = getObjectMount())
        conn->objectInScope(mount);
    control->onCameraScopeQuery(conn, query);
}

// ---- hit locations and dismounting ----

void Player::getDamageLocation(const Point3F& worldPoint, const char*& area, const char*& region) {
    Point3F p;
    // Brings the world point into object space, where z is the height above the feet.
    getWorldTransform().mulP(worldPoint, &p);
    const Point3F& box = mPlayerData ? mPlayerData->boxSize : Point3F(1, 1, 2.3f);
    const F32 torso = mPlayerData ? mPlayerData->boxTorsoPercentage : 0.55f;
    const F32 head = mPlayerData ? mPlayerData->boxHeadPercentage : 0.85f;
    const F32 h = box.z;
    // With the fallback values the limits are 0.55 * 2.3 = 1.265 and 0.85 * 2.3 = 1.955: a hit at
    // 1.5 is torso. Nothing is rejected, so a point below the feet is legs and one above the box
    // is head.
    if (p.z <= torso * h)
        area = "legs";
    else if (p.z <= head * h)
        area = "torso";
    else
        area = "head";

    // Legs and torso have four quarters only, and a point on a dividing line counts as front and
    // left. Only the head goes on to the grid of nine.
    if (dStrcmp(area, "head") != 0) {
        if (p.y >= 0)
            region = p.x <= 0 ? "front_left" : "front_right";
        else
            region = p.x <= 0 ? "back_left" : "back_right";
        return;
    }
    static const char* const regions[9] = {"left_back",   "middle_back",   "right_back",
                                           "left_middle", "middle_middle", "right_middle",
                                           "left_front",  "middle_front",  "right_front"};
    const F32 w = box.x, d = box.y;
    const S32 back = mPlayerData ? mPlayerData->boxHeadBackPercentage : 0;
    const S32 front = mPlayerData ? mPlayerData->boxHeadFrontPercentage : 1;
    const S32 left = mPlayerData ? mPlayerData->boxHeadLeftPercentage : 0;
    const S32 right = mPlayerData ? mPlayerData->boxHeadRightPercentage : 1;
    S32 row = 2, column = 2;
    if (p.y < w * (F32(back) - 0.5f))
        row = 0;
    else if (p.y <= w * (F32(front) - 0.5f))
        row = 1;
    if (p.x < d * (F32(left) - 0.5f))
        column = 0;
    else if (p.x <= d * (F32(right) - 0.5f))
        column = 1;
    // Rows run back, middle, front and columns left, middle, right, so row 2 with column 0 is
    // entry 6, "left_front". The names are static text and stay valid after the return.
    region = regions[row * 3 + column];
}

bool Player::checkDismountPosition(const MatrixF& oldMat, const MatrixF& mat) {
    // Only a mounted player has somewhere to dismount from.
    ShapeBase* mount = getObjectMount();
    Container* container = getContainer();
    if (!mount || !container)
        return false;
    // Otherwise the ray and the box would hit the player or its mount. Every return from here on
    // has to call restore first.
    disableCollision();
    mount->disableCollision();
    auto restore = [&] {
        enableCollision();
        mount->enableCollision();
    };
    RayInfo info;
    // The way to the new position must be clear as well as the position itself, or a player could
    // get out through a thin wall.
    if (container->castRay(oldMat.getPosition(), mat.getPosition(), sCollisionMoveMask, &info)) {
        restore();
        return false;
    }
    Box3F box = mObjBox;
    // Only the position of mat is applied; the box stays aligned to the world axes.
    box.min += mat.getPosition();
    box.max += mat.getPosition();
    EarlyOutPolyList list;
    list.rejectNormal.set(0, 0, 0);
    auto plane = [&](const Point3F& n, const Point3F& through) {
        // The normals point outward, so the inside is negative. For a face at x = 5 the plane is
        // (1, 0, 0, -5), and a point at x = 4 gives -1. Each plane passes through the corner that
        // lies on its face: min for the negative sides, max for the positive ones.
        list.clipPlaneList.push_back(PlaneF(n.x, n.y, n.z, -mDot(through, n)));
    };
    plane(Point3F(-1, 0, 0), box.min);
    plane(Point3F(0, 1, 0), box.max);
    plane(Point3F(1, 0, 0), box.max);
    plane(Point3F(0, -1, 0), box.min);
    plane(Point3F(0, 0, -1), box.min);
    plane(Point3F(0, 0, 1), box.max);
    const bool blocked = container->buildPolyList(box, sCollisionMoveMask, &list);
    restore();
    return !blocked;
}

// ---- script methods ----

ConsoleMethod(Player, getState, const char*, 2, 2, "()") {
    return object->getStateName();
}

ConsoleMethod(Player, getDamageLocation, const char*, 3, 3, "(position)") {
    const char* area = "";
    const char* region = "";
    Point3F at;
    // An unreadable position returns an empty string; otherwise the result is area and region,
    // such as "torso front_left".
    if (!ScriptNumber::toPoint(argv[2], "Player::getDamageLocation position", &at))
        return "";
    object->getDamageLocation(at, area, region);
    char* buf = Con::getReturnBuffer(128);
    dSprintf(buf, 128, "%s %s", area, region);
    return buf;
}

ConsoleMethod(Player, setArmThread, bool, 3, 3, "(action name)") {
    return object->setArmThread(argv[2]);
}

ConsoleMethod(Player, setActionThread, bool, 3, 5, "(action name, hold = false, firstPerson = true)") {
    // Omitted arguments take the defaults in the usage text, so a bare action name is not held and
    // does show in first person.
    const bool hold = argc > 3 ? dAtob(argv[3]) : false;
    const bool firstPerson = argc > 4 ? dAtob(argv[4]) : true;
    return object->setActionThread(argv[2], hold, true, firstPerson);
}

ConsoleMethod(Player, setControlObject, bool, 3, 3, "(object)") {
    // An unknown name, or an object that is not a ShapeBase, gives null: the current control is
    // released and the method returns false.
    ShapeBase* obj = dynamic_cast<ShapeBase*>(Sim::findObject(argv[2]));
    object->setControlObject(obj);
    // Itself clears the link and counts as done; another shape is refused when it would close a loop.
    return obj && (obj == object || object->getControlObject() == obj);
}

ConsoleMethod(Player, getControlObject, S32, 2, 2, "()") {
    ShapeBase* obj = object->getControlObject();
    return obj ? S32(obj->getId()) : 0;
}

ConsoleMethod(Player, clearControlObject, void, 2, 2, "()") {
    object->setControlObject(nullptr);
}

ConsoleMethod(Player, checkDismountPoint, bool, 4, 4, "(old position, new position)") {
    MatrixF oldMat(true), mat(true);
    Point3F from, to;
    // False here means an unreadable position, but checkDismountPosition also returns false for an
    // unmounted player or a blocked way, so script cannot tell these apart by the result.
    if (!ScriptNumber::toPoint(argv[2], "Player::checkDismountPoint old position", &from) ||
        !ScriptNumber::toPoint(argv[3], "Player::checkDismountPoint new position", &to))
        return false;
    oldMat.setPosition(from);
    mat.setPosition(to);
    return object->checkDismountPosition(oldMat, mat);
}
