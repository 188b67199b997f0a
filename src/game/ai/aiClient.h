// An AI connection that computes its control object's move every tick: it turns the object
// toward an aim location, walks it toward a destination at a chosen speed until it is within a
// tolerance, watches the line of sight to the destination, and tells the scripts through
// callbacks on the connection when it starts moving, stops, gets stuck or arrives.
#pragma once

#include "game/ai/aiConnection.h"
#include "math/mPoint.h"
#include "sim/simObjectPtr.h"

class Player;
class ShapeBase;

class AIClient : public AIConnection {
    typedef AIConnection Parent;

public:
    DECLARE_CLASS_RECORD(AIClient)

    enum MoveMode : U32 { ModeStop = 0, ModeMove = 1, ModeStuck = 2 };

    AIClient();

    void getMoveList(Move** moves, U32* count) override;

    void setMoveMode(U32 mode);
    U32 getMoveMode() const { return mMoveMode; }
    void setMoveSpeed(F32 speed);
    F32 getMoveSpeed() const { return mMoveSpeed; }
    void setMoveTolerance(F32 tolerance);
    F32 getMoveTolerance() const { return mMoveTolerance; }
    void setMoveDestination(const Point3F& p);
    const Point3F& getMoveDestination() const { return mMoveDestination; }
    void setAimLocation(const Point3F& p);
    const Point3F& getAimLocation() const { return mAimLocation; }
    void clearAim();
    void setTargetObject(ShapeBase* object);
    S32 getTargetObject() const;
    bool isTargetInLOS() const { return mTargetInLOS; }
    const Point3F& getLocation() const { return mLocation; }
    void missionCycleCleanup();
    // Calls the script method `name` on the connection; false when the call deleted it.
    bool throwCallback(const char* name);
    // Puts the connection in namespace `name` (under its current one) and calls "onAdd".
    void onAdd(const char* name);

    // The move's yaw that turns a body of yaw psi to face (dx, dy); the heading is written to
    // *heading. Zero and heading psi when both are zero.
    static F32 yawTo(F32 dx, F32 dy, F32 psi, F32* heading);
    // The walking direction toward a destination ex, ey away at speed s, before it is turned
    // into the body's frame.
    static Point3F walkDirection(F32 ex, F32 ey, F32 s);

private:
    U32 mMoveMode = ModeStop;
    F32 mMoveSpeed = 1.0f;
    F32 mMoveTolerance = 0.25f;
    SimObjectPtr<ShapeBase> mPlayer;
    Point3F mMoveDestination{0, 0, 0};
    Point3F mLocation{0, 0, 0};
    Point3F mLastLocation{0, 0, 0};
    // The first move step has nothing to compare with.
    bool mLastLocationSet = false;
    bool mAimToDestination = true;
    Point3F mAimLocation{0, 0, 0};
    bool mTargetInLOS = false;
    SimObjectPtr<ShapeBase> mTargetObject;
    // The control object that was not a player and was warned about, so the warning comes once.
    U32 mWarnedControlId = 0;
};
