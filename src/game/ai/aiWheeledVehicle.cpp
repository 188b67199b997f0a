/*
 * Drives a wheeled vehicle toward its destination by computing a steering change and a push for
 * each move. getAIMove first asks getSteeringAngle for the yaw, then lets stepToward handle
 * arrival, speed and being stuck, and finally copies the image triggers. Steering carries state
 * from step to step: mLastSteer remembers the last change, so that the wheels are brought back
 * once when the vehicle is lined up. Callbacks can delete the vehicle, and the step then ends
 * without touching it again.
 */
#include "game/ai/aiWheeledVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/ai/aiClient.h"
#include "game/vehicles/rigid.h"
#include "math/mMatrix.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

IMPLEMENT_NET_CLASS_RECORD(AIWheeledVehicle, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

bool isZero(F32 v) {
    return std::fabs(v) < 0.000001f;
}

F32 flatLength(const Point3F& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

Point3F AIWheeledVehicle::extractEuler(const MatrixF& m) {
    Point3F e;
    // Rounding can push a matrix entry just past 1, for which asin would give NaN, hence the
    // clamp.
    e.x = std::asin(std::clamp(m(1, 2), -1.0f, 1.0f));
    if (std::cos(e.x) != 0.0f) {
        e.y = std::atan2(-m(0, 2), m(2, 2));
        e.z = std::atan2(-m(1, 0), m(1, 1));
    } else {
        // With the cosine at zero, y and z turn about the same axis and cannot be told apart, so y
        // is fixed at 0 and z takes the whole turn.
        e.y = 0.0f;
        e.z = std::atan2(m(0, 1), m(0, 0));
    }
    return e;
}

bool AIWheeledVehicle::throwCallback(const char* name) {
    Hold hold(this);
    if (GameBaseData* data = getDataBlock())
        Con::executef(data, 2, name, getIdString());
    return !isDeleted();
}

// Returns the change to the current steering, not the wanted angle itself; right is positive. It
// also updates mSteerState and mLastSteer, so calling it an extra time can alter the next result.
F32 AIWheeledVehicle::getSteeringAngle() {
    const Point3F& d = mMoveDestination;
    const MatrixF& mat = getTransform();
    const Point3F f(mObjBox.getCenter().x, mObjBox.max.y, mObjBox.getCenter().z);
    const Point3F c = getWorldBox().getCenter();
    const Point3F e = extractEuler(mat);
    const MatrixF turn(e);
    // The middle of the box's front face, turned with the vehicle and placed relative to the world
    // box's centre.
    Point3F front = f;
    turn.mulV(front);
    front += c;

    const F32 a = flatLength(front - c);
    const F32 b = flatLength(d - c);
    const F32 cc = flatLength(front - d);
    // A front point or destination at the centre gives no triangle: no steering.
    if (a == 0.0f || b == 0.0f) {
        mSteerState = SteerNone;
        return 0.0f;
    }
    // The law of cosines gives the angle at the centre between the front and the destination, with
    // height ignored. For a = 2, b = 10 and cc squared = 104 the cosine is 0 and alpha is 90
    // degrees. The clamp keeps rounding from taking acos out of its range.
    const F32 cosine = std::clamp((b * b + a * a - cc * cc) / (2.0f * b * a), -1.0f, 1.0f);
    const F32 alpha = std::acos(cosine);
    const F32 degrees = alpha * 180.0f / F32(M_PI);

    // Within 5 degrees the vehicle counts as lined up. If the last change was not zero, one step
    // takes the remaining steering off and sets mLastSteer to 0; the following steps then return
    // 0.
    if (degrees < 5.0f && mLastSteer != 0.0f) {
        mSteerState = SteerStraight;
    } else if (degrees < 5.0f) {
        mSteerState = SteerNone;
    } else {
        Point3F q = (c + f) - d;
        MatrixF(Point3F(-e.x, -e.y, -e.z)).mulV(q);
        q += d;
        // Since d was added to q just above, this tests the sign of the turned offset: -3 picks
        // right, 3 picks left, and 0 goes left as well.
        mSteerState = q.x < d.x ? SteerRight : SteerLeft;
    }

    const F32 sigma = getSteering().x;
    // Without a datablock the limit is 0, so either side just brings the steering back to the
    // middle.
    const F32 limit = mDataBlock ? mDataBlock->maxSteeringAngle : 0.0f;
    switch (mSteerState) {
    case SteerLeft:
        mLastSteer = -std::min(alpha, limit) - sigma;
        return mLastSteer;
    case SteerRight:
        // With alpha 1.57, a limit of 0.5 and a current steering of 0.2, the change is 0.3.
        mLastSteer = std::min(alpha, limit) - sigma;
        return mLastSteer;
    case SteerStraight:
        mLastSteer = 0.0f;
        return -sigma;
    default:
        return 0.0f;
    }
}

bool AIWheeledVehicle::getAIMove(Move* move) {
    *move = NullMove;
    // A disabled vehicle is put at rest on each step and gets a null move. Its goal is kept, so it
    // drives on once enabled again.
    if (mDisableMove) {
        mRigid.setAtRest();
        return true;
    }
    const Point3F location = getPosition();
    Point3F forward;
    getTransform().getColumn(1, &forward);
    const F32 phi = forward.z;

    // This has to come before stepToward, because the direction below is turned by move->yaw.
    if (mMoveState == ModeMove)
        move->yaw = getSteeringAngle();
    const bool alive = stepToward(location, move, [&](F32 ex, F32 ey) {
        const F32 sx = location.x > mMoveDestination.x ? -1.0f : 1.0f;
        const F32 sy = location.y > mMoveDestination.y ? -1.0f : 1.0f;
        Point3F v(0, 0, 0);
        // Both offsets cannot be near zero here: the tolerance is at least 0.1, so stepToward
        // would have taken that as arrival. Otherwise the longer axis gets length 1 and the
        // shorter one their ratio, so an offset of (8, 4) gives (1, 0.5) before the turn.
        if (isZero(ex)) {
            v.y = sy;
        } else if (isZero(ey)) {
            v.x = sx;
        } else if (std::fabs(ex) > std::fabs(ey)) {
            v.y = std::fabs(ey / ex);
            v.x = sx;
        } else {
            v.x = sx * std::fabs(ex / ey);
            v.y = 1.0f;
        }
        MatrixF(Point3F(0, 0, -(phi + move->yaw))).mulV(v);
        return v;
    });
    if (!alive)
        return true;

    for (U32 i = 0; i < 4; ++i)
        move->trigger[i] = getImageTriggerState(i);
    return true;
}

// ---- script ----

ConsoleMethod(AIWheeledVehicle, stop, void, 2, 2, "()") {
    object->stopMove();
}

ConsoleMethod(AIWheeledVehicle, setMoveSpeed, void, 3, 3, "(speed)") {
    F32 speed;
    if (ScriptNumber::toFloatIn(argv[2], "AIWheeledVehicle::setMoveSpeed speed", 0, 1, &speed))
        object->setMoveSpeed(speed);
}

ConsoleMethod(AIWheeledVehicle, setMoveTolerance, void, 3, 3, "(tolerance)") {
    F32 tolerance;
    // The setter raises small values, so 0.02 is stored as 0.1.
    if (ScriptNumber::toFloat(argv[2], "AIWheeledVehicle::setMoveTolerance tolerance", &tolerance))
        object->setMoveTolerance(tolerance);
}

// Slowing down near the end is on unless the script passes false. A valid point also starts a
// stopped vehicle moving.
ConsoleMethod(AIWheeledVehicle, setMoveDestination, void, 3, 4, "(\"x y z\" [, slowdown])") {
    Point3F p;
    if (ScriptNumber::toPoint(argv[2], "AIWheeledVehicle::setMoveDestination destination", &p))
        object->setMoveDestination(p, argc > 3 ? dAtob(argv[3]) : true);
}

ConsoleMethod(AIWheeledVehicle, getMoveDestination, const char*, 2, 2, "()") {
    const Point3F& p = object->getMoveDestination();
    char* buffer = Con::getReturnBuffer(256);
    // %f writes at most 47 characters for a finite float, so three of them fit the buffer.
    std::snprintf(buffer, 256, "%f %f %f", p.x, p.y, p.z);
    return buffer;
}
