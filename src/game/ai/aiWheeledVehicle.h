// A wheeled vehicle that drives itself on the server toward a destination: each tick its move
// steers the front toward the destination by the triangle of its centre, its front point and the
// destination, and pushes it there, slowing down near the end if asked. It reports arrival and
// being stuck through its datablock. On the server its own move replaces a controlling client's.
#pragma once

#include "game/ai/aiMoveGoal.h"
#include "game/vehicles/wheeledVehicle.h"

class AIWheeledVehicle : public WheeledVehicle, public AIMoveGoal {
    typedef WheeledVehicle Parent;

public:
    DECLARE_CLASS_RECORD(AIWheeledVehicle)

    enum SteerState : U32 { SteerNone = 0, SteerLeft = 1, SteerRight = 2, SteerStraight = 3 };

    bool getAIMove(Move* move) override;

    U32 getSteerState() const { return mSteerState; }
    F32 getLastSteer() const { return mLastSteer; }
    bool throwCallback(const char* name) override;
    // The yaw that turns the front toward the destination (also decides the steer state).
    F32 getSteeringAngle();

    // The Euler angles (x, y, z) of a rotation matrix; MatrixF of them rebuilds it away from the
    // poles.
    static Point3F extractEuler(const MatrixF& m);

private:
    U32 mSteerState = SteerNone;
    F32 mLastSteer = 0.0f;
};
