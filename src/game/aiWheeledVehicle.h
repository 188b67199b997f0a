// A wheeled vehicle that drives itself on the server toward a destination: each tick its move
// steers the front toward the destination by the triangle of its centre, its front point and the
// destination, and pushes it there, slowing down near the end if asked. It reports arrival and
// being stuck through its datablock. On the server its own move replaces a controlling client's.
#pragma once

#include "game/wheeledVehicle.h"

class AIWheeledVehicle : public WheeledVehicle {
    typedef WheeledVehicle Parent;

public:
    DECLARE_CLASS_RECORD(AIWheeledVehicle)

    enum MoveState : U32 { ModeStop = 0, ModeMove = 1 };
    enum SteerState : U32 { SteerNone = 0, SteerLeft = 1, SteerRight = 2, SteerStraight = 3 };

    bool getAIMove(Move* move) override;

    void setMoveSpeed(F32 speed);
    F32 getMoveSpeed() const { return mMoveSpeed; }
    void setMoveTolerance(F32 tolerance);
    F32 getMoveTolerance() const { return mMoveTolerance; }
    void stopMove() { mMoveState = ModeStop; }
    U32 getMoveState() const { return mMoveState; }
    void setMoveDestination(const Point3F& p, bool slowdown);
    const Point3F& getMoveDestination() const { return mMoveDestination; }
    U32 getSteerState() const { return mSteerState; }
    F32 getLastSteer() const { return mLastSteer; }
    // Calls the datablock's script method `name` with this vehicle; false when that deleted it.
    bool throwCallback(const char* name);
    // The yaw that turns the front toward the destination (also decides the steer state).
    F32 getSteeringAngle();

    // The Euler angles (x, y, z) of a rotation matrix; MatrixF of them rebuilds it away from the
    // poles.
    static Point3F extractEuler(const MatrixF& m);

private:
    U32 mMoveState = ModeStop;
    F32 mMoveSpeed = 1.0f;
    F32 mMoveTolerance = 0.25f;
    Point3F mMoveDestination{0, 0, 0};
    Point3F mLastLocation{0, 0, 0};
    // Only a step that drove is compared with: the first step of a drive is never stuck.
    bool mLastLocationSet = false;
    bool mMoveSlowdown = true;
    U32 mSteerState = SteerNone;
    F32 mLastSteer = 0.0f;
};
