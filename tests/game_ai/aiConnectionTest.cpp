// The AI connection through the interpreter: the move fields and their clamps, triggers, the
// address, aiConnect's arguments to "onConnect", and one move serving every tick.
#include "aiTestSupport.h"

#include "game/processList.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>

using namespace aitest;

namespace {

constexpr F32 Pi = F32(M_PI);

class AIConnectionTest : public AITest {};

TEST_F(AIConnectionTest, SetMoveClampsAxesAndWrapsAnglesTable) {
    struct Case {
        const char* field;
        const char* value;
        const char* readAs;
        F32 expected;
    };
    // Axes are clamped to -1..1. Angles are clamped to -pi..pi first, and a negative result then
    // gains a full turn: -1 reads back as 5.2832, while -4 becomes -pi and reads back as pi. Field
    // names match in any case, and a value that isn't a number counts as 0.
    const Case cases[] = {
        {"yaw", "-1", "yaw", 2 * Pi - 1},
        {"yaw", "4", "yaw", Pi},
        {"yaw", "1.5", "yaw", 1.5f},
        {"x", "3", "x", 1},
        {"y", "-7", "y", -1},
        {"z", "0.25", "z", 0.25f},
        {"PITCH", "-4", "pitch", Pi},
        {"Roll", "-0.5", "ROLL", 2 * Pi - 0.5f},
        {"X", "-0.5", "x", -0.5f},
        {"yaw", "junk", "yaw", 0},
    };
    for (const Case& c : cases) {
        // A fresh connection per case, so that no field keeps a value from the previous row.
        eval("$c = aiConnect(\"me\");");
        eval(std::string("$c.setMove(\"") + c.field + "\", \"" + c.value + "\");");
        EXPECT_NEAR(number(std::string("$c.getMove(\"") + c.readAs + "\")"), c.expected, 1e-4f)
            << c.field << " " << c.value;
        eval("$c.delete();");
    }
}

TEST_F(AIConnectionTest, UnknownFieldsAndTriggerIndicesOutsideZeroToFiveChangeNothing) {
    eval("$c = aiConnect(\"me\"); $c.setMove(\"x\", 0.5); $c.setMove(\"yaw\", 1); $c.setTrigger(2, true);");
    auto* con = dynamic_cast<AIConnection*>(Sim::findObject(Con::getVariable("$c")));
    ASSERT_NE(con, nullptr);
    // A copy, so the calls below can't alter it and the comparison means something.
    const Move before = con->getMove();
    // Covers an unknown name, an empty name and the indices just past both ends of the valid
    // range.
    eval("$c.setMove(\"speed\", 1); $c.setMove(\"\", 1); $c.setTrigger(6, true); $c.setTrigger(-1, true);");
    const Move after = con->getMove();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.yaw, before.yaw);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after.trigger[i], before.trigger[i]) << i;
    // Reading an unknown field gives zero and not an error value.
    EXPECT_EQ(number("$c.getMove(\"speed\")"), 0.0f);
    // Triggers read back with two arguments, the second unused; outside 0..5 they read false.
    EXPECT_EQ(text("$c.getTrigger(2, \"ignored\")"), "1");
    EXPECT_EQ(text("$c.getTrigger(3, 2)"), "0");
    EXPECT_EQ(text("$c.getTrigger(6, 0)"), "0");
    EXPECT_EQ(text("$c.getTrigger(-1, 0)"), "0");
    // Emptied so that the check after the next call sees only what that call logged.
    log().clear();
    EXPECT_EQ(text("$c.getTrigger(2)"), "");
    EXPECT_FALSE(log().empty()) << "one argument is refused by the argument count";
    eval("$c.setTrigger(2, false); $c.setFreeLook(true);");
    EXPECT_EQ(text("$c.getTrigger(2, 0)"), "0");
    EXPECT_EQ(text("$c.getFreeLook()"), "1");
}

TEST_F(AIConnectionTest, AiConnectPassesItsArgumentsToOnConnectAndJoinsTheClients) {
    // Three parameters show that the arguments arrive in order and unsplit, including one that
    // contains a space.
    eval("function AIConnection::onConnect(%this, %a, %b, %c) {"
         "  $calls = $calls @ \"onConnect \" @ %this.getClassName() @ \" \" @ %a @ \",\" @ %b @ \",\" @ %c; }");
    eval("$c = aiConnect(\"one\", 2, \"three four\");");
    EXPECT_EQ(calls(), "onConnect AIConnection one,2,three four");
    // Writes the id of %this, which the next check compares with the value aiConnect returned:
    // both must name the same connection.
    eval("function AIConnection::onConnect(%this, %a) { $calls = $calls @ %this.getId() @ \":\" @ %a; }");
    const std::string id = text("aiConnect(\"x\")");
    EXPECT_EQ(calls(), id + ":x");
    auto* con = dynamic_cast<AIConnection*>(Sim::findObject(id.c_str()));
    ASSERT_NE(con, nullptr);
    EXPECT_TRUE(con->isAIControlled());
    EXPECT_EQ(con->getGroup(), Sim::gClientGroup);
    // aiConnect leaves the connection unestablished, whereas aiAddPlayer in the client tests
    // returns an established one.
    EXPECT_FALSE(con->isEstablished());
    EXPECT_EQ(text(id + ".getAddress()"), "ai:local");
    EXPECT_EQ(text(id + ".isAIControlled()"), "1");
    // No arguments at all is refused by the argument count; twenty is one too many.
    EXPECT_EQ(text("aiConnect(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19)") != "", true);
    EXPECT_EQ(text("aiConnect(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20)"), "");
}

TEST_F(AIConnectionTest, AMoveSetOnceIsAppliedOnEveryTick) {
    flatGround();
    Player* p = makePlayer(hero(), Point3F(0, 0, 0.01f));
    ASSERT_NE(p, nullptr);
    tick(p, nullptr, 200);
    // The only setMove before the loop: whatever distance the player covers there comes from this
    // one value.
    eval("$c = aiConnect(\"me\"); $c.setControlObject(" + std::string(p->getIdString()) + "); $c.setMove(\"y\", 1);");
    auto* con = dynamic_cast<AIConnection*>(Sim::findObject(Con::getVariable("$c")));
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(con->getControlObject(), p);
    F32 lastY = p->getPosition().y;
    for (int step = 0; step < 5; ++step) {
        serverTicks(50);
        // Each round of 50 ticks has to add distance, so a move that was used up after one tick
        // would fail in a later round.
        EXPECT_GT(p->getPosition().y, lastY + 0.01f) << step;
        lastY = p->getPosition().y;
        // Ticking reads the stored move without clearing it.
        EXPECT_EQ(con->getMove().y, 1.0f);
    }
    eval("$c.setMove(\"y\", 0);");
    // Gives the player 300 ticks to lose its speed, so that the position read next is one of rest.
    serverTicks(300);
    const F32 rest = p->getPosition().y;
    serverTicks(50);
    EXPECT_NEAR(p->getPosition().y, rest, 1e-3f);
}

} // namespace
