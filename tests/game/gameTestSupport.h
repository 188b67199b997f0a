// Shared set-up of the game tests: the console and class registry started once with the game
// classes, a fresh simulation per test, console lines captured; a ticking test object, and a
// game-connection double that the process lists reach through their connection hooks.
#pragma once

#include "game/gameBase.h"
#include "game/processList.h"
#include "net/netConnection.h"
#include "sim/sim.h"
#include "../scene/sceneStartUp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gametest {

using scenetest::lines;
using scenetest::transcript;
void startUp();

// Runs script text in the interpreter; its result.
const char* eval(const char* script);
// Whether a console line since the last clear reads exactly `text`.
bool hasLine(const std::string& text);

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace gametest

// A move of the double: only its number matters.
struct TestMove {
    int number = 0;
};

// A client connection double: pending moves, a control object, backlog and credit counters.
class TestGameConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(TestGameConnection)

    std::vector<TestMove> moves;
    U32 cleared = 0;           // moves reported applied, summed
    std::vector<U32> clears;   // each clearMoves count
    std::vector<U32> credits;  // each incMoveCredit
    std::vector<U32> collects; // each collectMove time
    SimObjectPtr<GameBase> control;
    bool backlogged = false;

    GameConnection* asGame() { return reinterpret_cast<GameConnection*>(this); }
    static TestGameConnection* of(GameConnection* con) { return reinterpret_cast<TestGameConnection*>(con); }
    // Installs the hooks that make every TestGameConnection a game connection.
    static void installHooks();
};

// A game object that logs its ticks; a hook runs after each tick. Registered, it makes the
// datablock callbacks as a shape object does, and calls its datablock's "onTick" each tick.
class Ticker : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Ticker)
    static void initPersistFields();

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void makeGhost() { mNetFlags |= IsGhost; }
    Point3F velocity{0, 0, 0};
    Point3F getVelocity() const override { return velocity; }

    std::string label;
    std::vector<F32> interpolations;
    std::vector<F32> advances;
    std::function<void(Ticker*)> afterTick;
    static std::vector<std::string> log;

    void processTick(const Move* move) override;
    void interpolateTick(F32 delta) override;
    void advanceTime(F32 dt) override;
};

// A datablock class for the test objects.
class TickerData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(TickerData)
};
