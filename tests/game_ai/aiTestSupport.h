// Shared set-up of the AI tests: the player tests' object model and generated ground, with the
// AI classes and static shapes registered, flat ground whose top is z = 0, AI players and plain
// players standing on it, and the server's process list run tick by tick. Script callbacks write
// into $calls, which `calls()` reads and clears.
#pragma once

#include "../game_player/playerTestSupport.h"
#include "game/ai/aiClient.h"
#include "game/ai/aiConnection.h"
#include "game/ai/aiPlayer.h"

#include <string>

namespace aitest {

using playertest::eval;
using playertest::log;
using playertest::logHas;

class AITest : public playertest::PlayerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Flat ground from -100 to 100 in x and y whose top is z = 0.
    void flatGround();
    PlayerData* hero();
    // An AI player of the Hero datablock at pos, settled on the ground.
    AIPlayer* makeAI(const Point3F& pos, const char* name = nullptr);
    // Runs the server's process list for n ticks.
    void serverTicks(U32 n);
    // The callbacks recorded since the last call.
    std::string calls();
    // The number the script expression gives.
    F32 number(const std::string& expression);
    std::string text(const std::string& expression);
};

} // namespace aitest
