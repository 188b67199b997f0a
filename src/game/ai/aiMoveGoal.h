// The destination an AI player or an AI wheeled vehicle heads for on the server, and the part of
// each move step they share: arrival within the tolerance, the speed (slowed within 5 units of
// the end if asked) and being stuck (a step that left it where the last one did).
#pragma once

#include "game/moveManager.h"
#include "math/mPoint.h"
#include "platform/types.h"

#include <algorithm>
#include <cmath>

class AIMoveGoal {
public:
    enum MoveState : U32 { ModeStop = 0, ModeMove = 1 };

    void setMoveSpeed(F32 speed) { mMoveSpeed = std::isnan(speed) ? 0.0f : std::clamp(speed, 0.0f, 1.0f); }
    F32 getMoveSpeed() const { return mMoveSpeed; }
    void setMoveTolerance(F32 tolerance) { mMoveTolerance = std::isnan(tolerance) ? 0.1f : std::max(tolerance, 0.1f); }
    F32 getMoveTolerance() const { return mMoveTolerance; }
    void stopMove() { mMoveState = ModeStop; }
    U32 getMoveState() const { return mMoveState; }
    void setMoveDestination(const Point3F& p, bool slowdown) {
        mMoveDestination = p;
        mMoveSlowdown = slowdown;
        mMoveState = ModeMove;
    }
    const Point3F& getMoveDestination() const { return mMoveDestination; }
    // Calls the datablock's script method `name` with this object; false when that deleted it.
    virtual bool throwCallback(const char* name) = 0;

protected:
    ~AIMoveGoal() = default;

    // One step from `location` while moving: stops on arrival (onReachDestination), else sets the
    // move's x and y to `direction(ex, ey)` (the push toward the offset ex, ey in the object's
    // frame) times the speed, and stops when stuck (onMoveStuck). False when a callback deleted
    // the object.
    template <class Direction> bool stepToward(const Point3F& location, Move* move, Direction direction) {
        if (mMoveState == ModeMove) {
            const F32 ex = mMoveDestination.x - location.x;
            const F32 ey = mMoveDestination.y - location.y;
            if (std::fabs(ex) < mMoveTolerance && std::fabs(ey) < mMoveTolerance) {
                mMoveState = ModeStop;
                if (!throwCallback("onReachDestination"))
                    return false;
            } else {
                const Point3F v = direction(ex, ey);
                F32 speed = mMoveSpeed;
                const F32 dist = std::sqrt(ex * ex + ey * ey);
                if (mMoveSlowdown && dist < 5.0f)
                    speed *= dist / 5.0f;
                move->x = v.x * speed;
                move->y = v.y * speed;
                if (mLastLocationSet && location == mLastLocation) {
                    if (!throwCallback("onMoveStuck"))
                        return false;
                    mMoveState = ModeStop;
                }
            }
        }
        // Only a step that moved is compared with: one that stood still before it started (or
        // between two moves) is not stuck on its first step.
        mLastLocation = location;
        mLastLocationSet = mMoveState == ModeMove;
        return true;
    }

    U32 mMoveState = ModeStop;
    F32 mMoveSpeed = 1.0f;
    F32 mMoveTolerance = 0.25f;
    Point3F mMoveDestination{0, 0, 0};
    Point3F mLastLocation{0, 0, 0};
    bool mLastLocationSet = false;
    bool mMoveSlowdown = true;
};
