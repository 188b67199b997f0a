/*
 * Builds a new move on each getAIMove call: first the turn toward the aim, then the walking push,
 * then the sight check, and last the triggers. The order matters, because the push is expressed in
 * the frame the body will have after the chosen yaw. Callbacks along the way run script that may
 * delete the player, so the step ends as soon as one reports that. An aim object outranks an aim
 * location, which outranks the destination. The script methods set and read these goals between
 * steps.
 */
#include "game/ai/aiPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/ai/aiClient.h"
#include "math/mMatrix.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

IMPLEMENT_NET_CLASS_RECORD(AIPlayer, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

constexpr F32 Pi = F32(M_PI);
// Only these types block sight; other players or vehicles in between do not.
constexpr U32 SightMask = StaticObjectType | TerrainObjectType | InteriorObjectType | StaticShapeObjectType;

bool isZero(F32 v) {
    return std::fabs(v) < 0.000001f;
}

} // namespace

AIPlayer::AIPlayer() {
    mTypeMask |= AIPlayerTypeBit;
}

// Clearing the sight flag makes a visible new target report onTargetEnterLOS again. A location set
// earlier stays marked as set, so passing null falls back to mAimLocation.
void AIPlayer::setAimObject(GameBase* object, const Point3F& offset) {
    mAimObject = object;
    mTargetInLOS = false;
    mAimOffset = offset;
}

void AIPlayer::setAimLocation(const Point3F& p) {
    mAimObject = nullptr;
    mAimLocationSet = true;
    mAimLocation = p;
    mAimOffset.set(0, 0, 0);
}

void AIPlayer::clearAim() {
    mAimObject = nullptr;
    mAimLocationSet = false;
    mAimOffset.set(0, 0, 0);
}

bool AIPlayer::throwCallback(const char* name) {
    // The hold spans both the script call and the isDeleted test, since the script may delete this
    // object. Without a datablock nothing is called.
    Hold hold(this);
    if (GameBaseData* data = getDataBlock())
        Con::executef(data, 2, name, getIdString());
    return !isDeleted();
}

bool AIPlayer::getAIMove(Move* move) {
    *move = NullMove;
    MatrixF eye;
    getEyeTransform(&eye);
    const Point3F location = eye.getPosition();
    const F32 psi = getRotation().z;
    const F32 theta = getHeadRotation().x;

    if (mAimObject || mAimLocationSet || mMoveState == ModeMove) {
        // The object's position is read again on each step, so the aim follows it. This overwrites
        // mAimLocation, also when that came from setAimLocation.
        if (mAimObject)
            mAimLocation = mAimObject->getPosition() + mAimOffset;
        else if (!mAimLocationSet)
            mAimLocation = mMoveDestination;
        const F32 dx = mAimLocation.x - location.x;
        const F32 dy = mAimLocation.y - location.y;
        // With the aim straight above or below the eye there is no heading to turn to, so yaw and
        // pitch keep their null values.
        if (!(isZero(dx) && isZero(dy))) {
            move->yaw = AIClient::yawTo(dx, dy, psi, nullptr);
            if (mAimObject || mAimLocationSet) {
                // The angle is measured from straight up and shifted so that level is 0 and up is
                // negative: a target 10 away and 10 higher gives pi/4 - pi/2, about -0.785. The
                // move carries the difference from the current head pitch theta.
                const F32 p = std::atan2(std::sqrt(dx * dx + dy * dy), mAimLocation.z - location.z) - Pi / 2.0f;
                move->pitch = std::fabs(p) > 0.01f ? p - theta : 0.0f;
            } else {
                // While merely walking, the head returns to level instead of tilting toward the
                // destination.
                move->pitch = -theta;
            }
        }
    } else {
        move->pitch = -theta;
    }

    // walkDirection gets speed 1 because stepToward applies the real speed afterwards. The turn
    // uses psi plus the new yaw, so move->yaw must be final by now.
    const bool alive = stepToward(location, move, [&](F32 ex, F32 ey) {
        Point3F v = AIClient::walkDirection(ex, ey, 1.0f);
        MatrixF turn(Point3F(0, 0, -(psi + move->yaw)));
        turn.mulV(v);
        return v;
    });
    if (!alive)
        return true;

    // The aim is read after stepToward, whose callbacks may have changed it. The ray goes to the
    // centre of the object's box, ignoring mAimOffset, and without a container nothing counts as
    // blocking.
    if (GameBase* aim = mAimObject) {
        const Point3F centre = aim->getWorldBox().getCenter();
        RayInfo info;
        Container* container = getContainer();
        const bool blocked = container && container->castRay(location, centre, SightMask, &info);
        if (blocked && mTargetInLOS) {
            // The flag changes before the callback, so the script sees the new state and each
            // change is reported once.
            mTargetInLOS = false;
            if (!throwCallback("onTargetExitLOS"))
                return true;
        } else if (!blocked && !mTargetInLOS) {
            mTargetInLOS = true;
            if (!throwCallback("onTargetEnterLOS"))
                return true;
        }
    }

    for (U32 i = 0; i < 4; ++i)
        move->trigger[i] = getImageTriggerState(i);
    return true;
}

// ---- script ----

namespace {

// The text lives in the console's return buffer, so it outlasts this call. %g keeps six
// significant digits: 1234.5678 reads back as 1234.57.
const char* formatPoint(const Point3F& p) {
    char* buffer = Con::getReturnBuffer(256);
    std::snprintf(buffer, 256, "%g %g %g", p.x, p.y, p.z);
    return buffer;
}

} // namespace

// This ends walking only; an aim object or location keeps turning the player.
ConsoleMethod(AIPlayer, stop, void, 2, 2, "()") {
    object->stopMove();
}

ConsoleMethod(AIPlayer, clearAim, void, 2, 2, "()") {
    object->clearAim();
}

ConsoleMethod(AIPlayer, setMoveSpeed, void, 3, 3, "(speed)") {
    F32 speed;
    if (ScriptNumber::toFloatIn(argv[2], "AIPlayer::setMoveSpeed speed", 0, 1, &speed))
        object->setMoveSpeed(speed);
}

// Text that is no point changes nothing, so a walk in progress keeps its old goal.
ConsoleMethod(AIPlayer, setMoveDestination, void, 3, 4, "(\"x y z\" [, slowdown])") {
    Point3F p;
    if (ScriptNumber::toPoint(argv[2], "AIPlayer::setMoveDestination destination", &p))
        object->setMoveDestination(p, argc > 3 ? dAtob(argv[3]) : true);
}

ConsoleMethod(AIPlayer, getMoveDestination, const char*, 2, 2, "()") {
    return formatPoint(object->getMoveDestination());
}

ConsoleMethod(AIPlayer, setAimLocation, void, 3, 3, "(\"x y z\")") {
    Point3F p;
    if (ScriptNumber::toPoint(argv[2], "AIPlayer::setAimLocation location", &p))
        object->setAimLocation(p);
}

ConsoleMethod(AIPlayer, getAimLocation, const char*, 2, 2, "()") {
    return formatPoint(object->getAimLocation());
}

ConsoleMethod(AIPlayer, setAimObject, void, 3, 4, "(object [, \"x y z\" offset])") {
    Point3F offset(0, 0, 0);
    // An unknown object or one of another type gives null, which clears the aim object. A bad
    // offset leaves the current aim as it was.
    auto* target = dynamic_cast<GameBase*>(Sim::findObject(argv[2]));
    if (target && argc > 3 && !ScriptNumber::toPoint(argv[3], "AIPlayer::setAimObject offset", &offset))
        return;
    object->setAimObject(target, target ? offset : Point3F(0, 0, 0));
}

ConsoleMethod(AIPlayer, getAimObject, S32, 2, 2, "()") {
    GameBase* aim = object->getAimObject();
    return aim ? S32(aim->getId()) : -1;
}
