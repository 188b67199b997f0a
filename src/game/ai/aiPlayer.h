// A player that steers itself on the server: when no client supplies its move, the player's
// tick asks it for one, and it turns body and head toward an aim object or location and walks
// toward a destination, slowing down near the end if asked, mirroring its image triggers. It
// reports arrival, being stuck and the aim object's line of sight through its datablock.
#pragma once

#include "game/ai/aiMoveGoal.h"
#include "game/player/player.h"

class AIPlayer : public Player, public AIMoveGoal {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(AIPlayer)

    // The type bit an AI player adds; no script constant names it.
    static constexpr U32 AIPlayerTypeBit = 1u << 25;

    AIPlayer();

    bool getAIMove(Move* move) override;

    void setAimObject(GameBase* object, const Point3F& offset = Point3F(0, 0, 0));
    GameBase* getAimObject() const { return mAimObject; }
    void setAimLocation(const Point3F& p);
    const Point3F& getAimLocation() const { return mAimLocation; }
    void clearAim();
    bool isTargetInLOS() const { return mTargetInLOS; }
    bool throwCallback(const char* name) override;

private:
    SimObjectPtr<GameBase> mAimObject;
    bool mAimLocationSet = false;
    Point3F mAimLocation{0, 0, 0};
    Point3F mAimOffset{0, 0, 0};
    bool mTargetInLOS = false;
};
