// A player that steers itself on the server: when no client supplies its move, the player's
// tick asks it for one, and it turns body and head toward an aim object or location and walks
// toward a destination, slowing down near the end if asked, mirroring its image triggers. It
// reports arrival, being stuck and the aim object's line of sight through its datablock.
#pragma once

#include "game/player.h"

class AIPlayer : public Player {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(AIPlayer)

    enum MoveState : U32 { ModeStop = 0, ModeMove = 1 };
    // The type bit an AI player adds; no script constant names it.
    static constexpr U32 AIPlayerTypeBit = 1u << 25;

    AIPlayer();

    bool getAIMove(Move* move) override;

    void setMoveSpeed(F32 speed);
    F32 getMoveSpeed() const { return mMoveSpeed; }
    void setMoveTolerance(F32 tolerance);
    F32 getMoveTolerance() const { return mMoveTolerance; }
    void stopMove() { mMoveState = ModeStop; }
    U32 getMoveState() const { return mMoveState; }
    void setMoveDestination(const Point3F& p, bool slowdown);
    const Point3F& getMoveDestination() const { return mMoveDestination; }
    void setAimObject(GameBase* object, const Point3F& offset = Point3F(0, 0, 0));
    GameBase* getAimObject() const { return mAimObject; }
    void setAimLocation(const Point3F& p);
    const Point3F& getAimLocation() const { return mAimLocation; }
    void clearAim();
    bool isTargetInLOS() const { return mTargetInLOS; }
    // Calls the datablock's script method `name` with this player; false when that deleted it.
    bool throwCallback(const char* name);

private:
    U32 mMoveState = ModeStop;
    F32 mMoveSpeed = 1.0f;
    F32 mMoveTolerance = 0.25f;
    Point3F mMoveDestination{0, 0, 0};
    Point3F mLastLocation{0, 0, 0};
    // The first move step has nothing to compare with.
    bool mLastLocationSet = false;
    bool mMoveSlowdown = true;
    SimObjectPtr<GameBase> mAimObject;
    bool mAimLocationSet = false;
    Point3F mAimLocation{0, 0, 0};
    Point3F mAimOffset{0, 0, 0};
    bool mTargetInLOS = false;
};
