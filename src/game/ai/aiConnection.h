// src/game/ai: computer-driven connections (here and aiClient) and the players and vehicles they
// steer. The connection they stand in for is in ../connection; what they steer, in ../player and
// ../vehicles.
//
// A game connection without a network peer: it stands in the server's client group like a
// connected player's connection, may be given a control object, and feeds that object the one
// move record that scripts write field by field. The same move is used on every tick until a
// script changes it. AIClient derives from it and computes its moves itself.
#pragma once

#include "game/connection/gameConnection.h"

class AIConnection : public GameConnection {
    typedef GameConnection Parent;

public:
    DECLARE_CLASS_RECORD(AIConnection)
    // AIConnection, AIClient, AIPlayer and their script functions.
    static void registerClasses();

    AIConnection();

    void getMoveList(Move** moves, U32* count) override;
    void clearMoves(U32 count) override;
    bool areMovesPending() override { return true; }

    void setMove(const Move* move) { mMove = *move; }
    const Move& getMove() const { return mMove; }

    // One named field of the move; false for a name that is none of x, y, z, yaw, pitch, roll.
    // Axes are clamped to [-1, 1]; angles to [-pi, pi] and then into [0, 2 pi).
    bool setMoveField(const char* name, F32 value);
    F32 getMoveField(const char* name) const;

protected:
    Move mMove;
};
