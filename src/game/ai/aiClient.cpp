/*
 * Steers a player by turning an aim location, a destination and a speed into one move per
 * getMoveList call. Each call reads the player's position and rotation, fills mMove, and then
 * updates the move mode and the line-of-sight flag, telling script about changes through
 * callbacks. Those callbacks may delete the client or its player, so they run under Hold objects
 * and deletion is tested before more state is touched. The console methods at the end check their
 * object and arguments and pass them to the setters, which getMoveList reads on its next call.
 */
#include "game/ai/aiClient.h"

#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "game/player/player.h"
#include "game/shapes/shapeBase.h"
#include "math/mMatrix.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_CLASS_RECORD(AIClient);

namespace {

constexpr F32 Pi = F32(M_PI);
constexpr F32 TwoPi = 2.0f * F32(M_PI);

bool isZero(F32 v) {
    return std::fabs(v) < 0.000001f;
}

// What the line of sight is blocked by: static, terrain, interior and static shape objects.
constexpr U32 SightMask = StaticObjectType | TerrainObjectType | InteriorObjectType | StaticShapeObjectType;

} // namespace

AIClient::AIClient() = default;

// Returns the shortest signed turn from psi to the direction (dx, dy), between -Pi and Pi.
// heading, when not null, receives that direction itself, measured from +y toward +x.
F32 AIClient::yawTo(F32 dx, F32 dy, F32 psi, F32* heading) {
    if (!std::isfinite(psi))
        psi = 0.0f;
    // A point straight above or below has no direction, so the present one is kept.
    if (isZero(dx) && isZero(dy)) {
        if (heading)
            *heading = psi;
        return 0.0f;
    }
    // Far-off angles are brought near first, so that the steps below stay few.
    if (std::fabs(psi) > 4.0f * TwoPi)
        psi = std::fmod(psi, TwoPi);
    while (psi > TwoPi)
        psi -= TwoPi;
    while (psi < -TwoPi)
        psi += TwoPi;
    const F32 h = std::atan2(dx, dy);
    if (heading)
        *heading = h;
    // With h = 3 and psi = -3, d is 6; that is more than Pi, so it becomes about -0.28, a short
    // turn back in place of a long one forward.
    F32 d = h - psi;
    if (d < 0.0f)
        d += TwoPi;
    else if (d >= TwoPi)
        d -= TwoPi;
    if (d > Pi)
        d -= TwoPi;
    else if (d < -Pi)
        d += TwoPi;
    return d;
}

Point3F AIClient::walkDirection(F32 ex, F32 ey, F32 s) {
    const F32 sx = ex < 0.0f ? -1.0f : 1.0f;
    const F32 sy = ey < 0.0f ? -1.0f : 1.0f;
    Point3F v(0, 0, 0);
    if (isZero(ex)) {
        v.y = sy * s;
    } else if (isZero(ey)) {
        v.x = sx * s;
    } else if (std::fabs(ex) > std::fabs(ey)) {
        v.y = sy * std::fabs(ey / ex) * s;
        v.x = sx * s;
    } else {
        v.x = sx * std::fabs(ex / ey) * s;
        v.y = sy * s;
    }
    return v;
}

// Changes the mode and fires the matching callback; setting the present mode again fires nothing.
// A mode above ModeStuck counts as ModeStop.
void AIClient::setMoveMode(U32 mode) {
    if (mode > ModeStuck)
        mode = ModeStop;
    if (mode != mMoveMode) {
        // Going from stuck to moving fires onUnStuck in place of onMove. The new mode is stored
        // after the callback, so script run by it still meets the old one.
        const char* callback = mode == ModeStuck  ? "onStuck"
                               : mode == ModeMove ? (mMoveMode == ModeStuck ? "onUnStuck" : "onMove")
                                                  : "onStop";
        // A callback that deletes the connection leaves nothing to store the mode in.
        if (!throwCallback(callback))
            return;
    }
    mMoveMode = mode;
}

void AIClient::setMoveSpeed(F32 speed) {
    // The negated test also turns NaN into 0.
    mMoveSpeed = !(speed > 0.0f) ? 0.0f : std::min(speed, 1.0f);
}

void AIClient::setMoveTolerance(F32 tolerance) {
    // NaN is tested first because std::max(NaN, 0.1f) would return the NaN.
    mMoveTolerance = std::isnan(tolerance) ? 0.1f : std::max(tolerance, 0.1f);
}

void AIClient::setMoveDestination(const Point3F& p) {
    // Until script sets an aim of its own, the aim follows the destination, at height 0.
    if (mAimToDestination)
        mAimLocation.set(p.x, p.y, 0.0f);
    mMoveDestination = p;
}

void AIClient::setAimLocation(const Point3F& p) {
    mAimLocation = p;
    mAimToDestination = false;
}

// Undoes setAimLocation: later calls of setMoveDestination move the aim again.
void AIClient::clearAim() {
    mAimLocation.set(0, 0, 0);
    mAimToDestination = true;
}

void AIClient::setTargetObject(ShapeBase* object) {
    // A new target, or none, clears the flag, so the next clear view fires onTargetEnterLOS again.
    // Setting the same object keeps it.
    if (!object || !mTargetObject || object->getId() != mTargetObject->getId())
        mTargetInLOS = false;
    mTargetObject = object;
}

S32 AIClient::getTargetObject() const {
    return mTargetObject ? S32(mTargetObject->getId()) : -1;
}

void AIClient::missionCycleCleanup() {
    const bool wasStopped = mMoveMode == ModeStop;
    // Stored before the callback, so script run by onStop already sees the stopped mode.
    mMoveMode = ModeStop;
    if (!wasStopped)
        throwCallback("onStop");
}

bool AIClient::throwCallback(const char* name) {
    // Keeps the object available for the isDeleted test after script has run. Callers that go on
    // to use members must stop when the result is false.
    Hold hold(this);
    Con::executef(this, 1, name);
    return !isDeleted();
}

void AIClient::onAdd(const char* name) {
    Namespace* current = getNamespace();
    if (name && *name && current && dStricmp(current->mNamespaceName ? current->mNamespaceName : "", name) != 0) {
        // The namespace is switched only when the link succeeds, and before the callback below, so
        // onAdd is looked up in the new one.
        if (Con::linkNamespaces(current->mNamespaceName, name))
            mNamespace = Con::lookupNamespace(name);
    }
    throwCallback("onAdd");
}

// Hands out a pointer to the member mMove, which the next call overwrites. The count is 1 even for
// an idle client, whose move is NullMove, and 0 only when a callback deleted the client or the
// player.
void AIClient::getMoveList(Move** moves, U32* count) {
    mMove = NullMove;
    *moves = &mMove;
    *count = 1;

    ShapeBase* control = getControlObject();
    mPlayer = control;
    if (!control || mMoveMode == ModeStop) {
        // The next walk starts afresh: its first step is never stuck.
        mLastLocationSet = false;
        return;
    }
    auto* player = dynamic_cast<Player*>(control);
    // The id is remembered so that the warning comes once per control object and not on every
    // call.
    if (!player) {
        // Only a player has the body and head this steering turns.
        if (mWarnedControlId != control->getId()) {
            mWarnedControlId = control->getId();
            Con::warnf("AIClient %d: control object %d is not a Player; it gets no moves", S32(getId()),
                       S32(control->getId()));
        }
        return;
    }
    // The callbacks may delete this client or the player it steers.
    Hold hold(this), holdPlayer(player);
    // After a deletion the caller must not be left with a pointer into this client, so the list is
    // emptied.
    auto gone = [&]() {
        if (!isDeleted() && !player->isDeleted())
            return false;
        *moves = nullptr;
        *count = 0;
        return true;
    };

    mLocation = player->getTransform().getPosition();
    const F32 psi = player->getRotation().z;
    const F32 theta = player->getHeadRotation().x;

    // Yaw toward the aim location.
    F32 heading = psi;
    const F32 dx = mAimLocation.x - mLocation.x;
    const F32 dy = mAimLocation.y - mLocation.y;
    // The move carries the turn still to make, while heading keeps the absolute direction for the
    // walk below.
    mMove.yaw = yawTo(dx, dy, psi, &heading);

    // Pitch from the aim location's own horizontal distance and height.
    const F32 r = std::sqrt(mAimLocation.x * mAimLocation.x + mAimLocation.y * mAimLocation.y);
    // An aim at height 0 gives atan2(r, 0) = Pi / 2, so the pitch is -theta and levels the head.
    // Greater heights give smaller values. With r near zero the pitch of NullMove stays.
    if (!isZero(r))
        mMove.pitch = (std::atan2(r, mAimLocation.z) - Pi / 2.0f) - theta;

    // Walk toward the destination.
    const F32 ex = mMoveDestination.x - mLocation.x;
    const F32 ey = mMoveDestination.y - mLocation.y;
    // Each axis is compared by itself, so the goal is a square around the destination. A speed of
    // 0 also counts as arrival.
    if ((std::fabs(ex) > mMoveTolerance || std::fabs(ey) > mMoveTolerance) && mMoveSpeed != 0.0f) {
        Point3F v = walkDirection(ex, ey, mMoveSpeed);
        // Turns the step from world axes to the player's own. It uses heading, not psi, because
        // that is where the player faces once mMove.yaw is applied; the transpose of a rotation is
        // its inverse.
        MatrixF turn(Point3F(0, 0, heading));
        turn.transpose();
        turn.mulV(v);
        mMove.x = v.x;
        mMove.y = v.y;
        // Stuck means exactly the same position as on the previous walking call.
        const bool stuck = mLastLocationSet && mLocation == mLastLocation;
        setMoveMode(stuck ? ModeStuck : ModeMove);
        if (gone())
            return;
    } else {
        // Set directly so that onStop does not fire beside onReachDestination. The stopped mode
        // makes later calls return early, so script must start the next walk.
        mMoveMode = ModeStop;
        throwCallback("onReachDestination");
        if (gone())
            return;
    }
    mLastLocation = mLocation;
    mLastLocationSet = true;

    // Line of sight to the destination.
    RayInfo info;
    Container* container = player->getContainer();
    // Without a container nothing can block the view.
    const bool blocked = container && container->castRay(mLocation, mMoveDestination, SightMask, &info);
    // The callbacks fire only when the view changes. The flag is set first, since the client may
    // be gone afterwards.
    if (!blocked && !mTargetInLOS) {
        mTargetInLOS = true;
        throwCallback("onTargetEnterLOS");
    } else if (blocked && mTargetInLOS) {
        mTargetInLOS = false;
        throwCallback("onTargetExitLOS");
    }
    // Called for its effect: it empties the list if the last callback deleted the client or the
    // player.
    gone();
}

// ---- script ----

namespace {

// The steering methods live in the AIConnection namespace but act on an AI client's state; a
// plain AI connection has none.
AIClient* asClient(AIConnection* object, const char* method) {
    auto* client = dynamic_cast<AIClient*>(object);
    if (!client)
        Con::warnf("AIConnection::%s: connection %d is not an AIClient", method, S32(object->getId()));
    return client;
}

const char* formatPoint(const Point3F& p) {
    char* buffer = Con::getReturnBuffer(256);
    // An F32 prints as at most 47 characters with %f, so three of them and two spaces fit in 256.
    std::snprintf(buffer, 256, "%f %f %f", p.x, p.y, p.z);
    return buffer;
}

} // namespace

ConsoleFunction(aiAddPlayer, S32, 2, 3, "(name [, namespace]) Adds an AI client.") {
    auto* client = new AIClient;
    if (!client->registerObject()) {
        delete client;
        return 0;
    }
    // Taken before any script runs; the id is returned even if a callback deletes the client.
    const S32 id = S32(client->getId());
    SimObject::Hold hold(client);
    client->setGhostFrom(false);
    client->setGhostTo(false);
    client->setSendingEvents(false);
    client->setTranslatesStrings(true);
    client->setEstablished();
    if (Sim::gClientGroup)
        Sim::gClientGroup->addObject(client);
    // Runs before onAdd links the namespace given in argv[2], and onAdd is skipped if this deletes
    // the client.
    Con::executef(client, 2, "onConnect", argv[1]);
    if (!client->isDeleted())
        client->onAdd(argc > 2 ? argv[2] : "AIClient");
    return id;
}

ConsoleMethod(AIConnection, setMoveSpeed, void, 3, 3, "(speed)") {
    if (AIClient* c = asClient(object, "setMoveSpeed")) {
        F32 speed;
        // When the text is refused, the old speed stays.
        if (ScriptNumber::toFloatIn(argv[2], "AIConnection::setMoveSpeed speed", 0, 1, &speed))
            c->setMoveSpeed(speed);
    }
}

ConsoleMethod(AIConnection, stop, void, 2, 2, "()") {
    // Fires onStop only if the client was not already stopped.
    if (AIClient* c = asClient(object, "stop"))
        c->missionCycleCleanup();
}

ConsoleMethod(AIConnection, setAimLocation, void, 3, 3, "(\"x y z\")") {
    AIClient* c = asClient(object, "setAimLocation");
    if (!c)
        return;
    Point3F p;
    if (ScriptNumber::toPoint(argv[2], "AIConnection::setAimLocation location", &p))
        c->setAimLocation(p);
}

ConsoleMethod(AIConnection, setMoveDestination, void, 3, 3, "(\"x y\")") {
    AIClient* c = asClient(object, "setMoveDestination");
    if (!c)
        return;
    Point2F xy;
    // Script gives no height, so the destination, and the sight ray toward it, end at z = 0.
    if (ScriptNumber::toPoint2(argv[2], "AIConnection::setMoveDestination destination", &xy))
        c->setMoveDestination(Point3F(xy.x, xy.y, 0));
}

ConsoleMethod(AIConnection, getAimLocation, const char*, 2, 2, "()") {
    AIClient* c = asClient(object, "getAimLocation");
    return c ? formatPoint(c->getAimLocation()) : "";
}

ConsoleMethod(AIConnection, getMoveDestination, const char*, 2, 2, "()") {
    AIClient* c = asClient(object, "getMoveDestination");
    return c ? formatPoint(c->getMoveDestination()) : "";
}

ConsoleMethod(AIConnection, setTargetObject, void, 3, 3, "(object)") {
    // An id that finds nothing, or an object that is not a ShapeBase, clears the target.
    if (AIClient* c = asClient(object, "setTargetObject"))
        c->setTargetObject(dynamic_cast<ShapeBase*>(Sim::findObject(argv[2])));
}

ConsoleMethod(AIConnection, getTargetObject, S32, 2, 2, "()") {
    AIClient* c = asClient(object, "getTargetObject");
    // 0 means that the connection is not an AIClient; an AIClient without a target gives -1.
    return c ? c->getTargetObject() : 0;
}

ConsoleMethod(AIConnection, missionCycleCleanup, void, 2, 2, "()") {
    if (AIClient* c = asClient(object, "missionCycleCleanup"))
        c->missionCycleCleanup();
}

ConsoleMethod(AIConnection, move, void, 2, 2, "()") {
    if (AIClient* c = asClient(object, "move"))
        c->setMoveMode(AIClient::ModeMove);
}

ConsoleMethod(AIConnection, getLocation, const char*, 2, 2, "()") {
    AIClient* c = asClient(object, "getLocation");
    return c ? formatPoint(c->getLocation()) : "";
}

// Sets a destination 100 units along the world's +y axis, whichever way the object faces, and
// keeps its height. The mode does not change, so a stopped client stays put until move is called.
ConsoleMethod(AIConnection, moveForward, void, 2, 2, "()") {
    AIClient* c = asClient(object, "moveForward");
    if (!c)
        return;
    ShapeBase* control = c->getControlObject();
    if (control)
        c->setMoveDestination(control->getTransform().getPosition() + Point3F(0, 100, 0));
}
