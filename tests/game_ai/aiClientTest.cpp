// The AI client: aiAddPlayer's callbacks and namespace, the move-mode callback sequences, arrival,
// line of sight, the steering geometry against atan2, the stuck test, and what happens when a
// callback deletes the connection or the steering meets a plain connection or a non-player.
#include "aiTestSupport.h"

#include "game/processList.h"
#include "game/shapes/staticShape.h"
#include "math/mMatrix.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <random>

using namespace aitest;

namespace {

// Kept in F64 so that the expected angles are computed in double precision and rounded to F32 only
// at the casts.
constexpr F64 Pi = M_PI;

// Records script callbacks as text: each one appends its name and a space to $calls, so a test
// compares order and number in one string.
class AIClientTest : public AITest {
protected:
    void SetUp() override {
        // The base set-up comes first because it prepares the interpreter and empties $calls. The
        // recorders are then defined afresh for each test, which undoes a body that an earlier
        // test replaced.
        AITest::SetUp();
        for (const char* cb :
             {"onStuck", "onUnStuck", "onMove", "onStop", "onReachDestination", "onTargetEnterLOS", "onTargetExitLOS"})
            eval(std::string("function AIClient::") + cb + "(%this) { $calls = $calls @ \"" + cb + " \"; }");
    }
    // An AI client driving a player that stands on flat ground at pos.
    AIClient* driving(const Point3F& pos) {
        flatGround();
        player = makePlayer(hero(), pos);
        // Runs 200 ticks without a move, so that the player, placed 0.01 above the slab, has
        // settled before a test reads its position.
        tick(player, nullptr, 200);
        eval("$ai = aiAddPlayer(\"Bot\");");
        auto* ai = dynamic_cast<AIClient*>(Sim::findObject(Con::getVariable("$ai")));
        // A failed cast leaves ai null and is returned as it is, so callers have to assert on the
        // result before using it.
        if (ai)
            ai->setControlObject(player);
        // Drops whatever the set-up recorded, so that a test starts from an empty list.
        calls();
        return ai;
    }
    // One move step as the process list asks for it.
    Move step(AIClient* ai) {
        Move* moves = nullptr;
        U32 count = 0;
        ai->getMoveList(&moves, &count);
        EXPECT_EQ(count, 1u);
        // The move is returned by value, so a later step can't change one that a test still holds.
        return moves ? *moves : NullMove;
    }
    // Set by driving(); null in tests that don't call it.
    Player* player = nullptr;
};

TEST_F(AIClientTest, AiAddPlayerCallsOnConnectWithTheNameBeforeOnAddInAIClient) {
    // The recorded text ends in a space and onAdd's follows directly, so one comparison proves the
    // name, the order and that each ran once.
    eval("function AIConnection::onConnect(%this, %name) { $calls = $calls @ \"onConnect \" @ %name @ \" \"; }");
    eval("function AIClient::onAdd(%this) { $calls = $calls @ \"AIClient::onAdd\"; }");
    eval("function Bots::onAdd(%this) { $calls = $calls @ \"Bots::onAdd\"; }");
    const std::string id = text("aiAddPlayer(\"Zed\")");
    EXPECT_EQ(calls(), "onConnect Zed AIClient::onAdd");
    auto* ai = dynamic_cast<AIClient*>(Sim::findObject(id.c_str()));
    ASSERT_NE(ai, nullptr);
    // Unlike a connection made by aiConnect, this one is already established when the call
    // returns.
    EXPECT_TRUE(ai->isEstablished());
    EXPECT_TRUE(ai->isAIControlled());
    EXPECT_EQ(ai->getGroup(), Sim::gClientGroup);
    // The second argument names the namespace whose onAdd runs. AIClient::onAdd records too, so
    // its absence below shows that it was replaced and not run as well.
    const std::string other = text("aiAddPlayer(\"Yan\", \"Bots\")");
    EXPECT_EQ(calls(), "onConnect Yan Bots::onAdd");
    // The new namespace sits above the class's: the connection methods still answer.
    EXPECT_EQ(text(other + ".getAddress()"), "ai:local");
    EXPECT_EQ(text(other + ".getMoveDestination()"), "0.000000 0.000000 0.000000");
    // A connection deleted by its own onConnect is left alone.
    eval("function AIConnection::onConnect(%this, %name) { %this.delete(); }");
    const std::string gone = text("aiAddPlayer(\"Xi\")");
    EXPECT_EQ(Sim::findObject(gone.c_str()), nullptr);
}

TEST_F(AIClientTest, MoveAndStopCallbackSequences) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    eval("$ai.stop();");
    EXPECT_EQ(calls(), "") << "stop on a stopped client calls nothing";
    eval("$ai.move();");
    EXPECT_EQ(calls(), "onMove ");
    // Only a change of mode calls back: a second move, like the second stop further down, adds
    // nothing to the list.
    eval("$ai.move();");
    EXPECT_EQ(calls(), "") << "move on a moving client calls nothing";
    eval("$ai.stop(); $ai.stop();");
    EXPECT_EQ(calls(), "onStop ");
    // Stuck: two steps from the same place; then move gets it unstuck.
    eval("$ai.setMoveDestination(\"20 0\"); $ai.move();");
    calls();
    step(ai);
    EXPECT_EQ(ai->getMoveMode(), U32(AIClient::ModeMove)) << "the first step has nothing to compare with";
    step(ai);
    // The ray to a destination at height 0 grazes the ground: no sight.
    EXPECT_EQ(calls(), "onStuck ");
    EXPECT_EQ(ai->getMoveMode(), U32(AIClient::ModeStuck));
    // Leaving the stuck mode through move reports onUnStuck, where leaving the stopped mode
    // reported onMove.
    eval("$ai.move();");
    EXPECT_EQ(calls(), "onUnStuck ");
    // Moving on: the player changes place between steps.
    step(ai);
    // The player still stands where the previous step saw it, so move alone bought no grace: the
    // very next step is stuck again.
    EXPECT_EQ(calls(), "onStuck ");
    MatrixF at = player->getTransform();
    at.setPosition(at.getPosition() + Point3F(0.5f, 0, 0));
    player->setTransform(at);
    // Here the step itself notices the half unit covered since the last one and ends the stuck
    // mode, with no script call to move.
    step(ai);
    EXPECT_EQ(calls(), "onUnStuck ");
    at.setPosition(at.getPosition() + Point3F(0.5f, 0, 0));
    player->setTransform(at);
    // A further step after a change of place finds the mode already right and stays silent.
    step(ai);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(ai->getMoveMode(), U32(AIClient::ModeMove));
}

TEST_F(AIClientTest, ASpeedOfZeroArrivesWithoutOnStop) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    // The speed of -3 acts as the zero in the test's name. The destination is 30 units off on both
    // axes, so arrival can't come from the distance.
    eval("$ai.setMoveDestination(\"30 30\"); $ai.move(); $ai.setMoveSpeed(-3);");
    calls();
    const Move m = step(ai);
    // Arrival puts the client in the stop mode by itself. The exact comparison shows that onStop
    // doesn't run along with onReachDestination.
    EXPECT_EQ(calls(), "onReachDestination ");
    EXPECT_EQ(ai->getMoveMode(), U32(AIClient::ModeStop));
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.y, 0.0f);
    step(ai);
    EXPECT_EQ(calls(), "") << "a stopped client makes null moves and calls nothing";
}

TEST_F(AIClientTest, ArrivalNeedsBothDifferencesAtMostTheTolerance) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    const Point3F at = player->getPosition();
    struct Case {
        F32 dx, dy;
        bool arrives;
    };
    // The limit of 0.25 is inclusive and taken per axis: (0.25, 0.25) arrives although it is about
    // 0.35 away in a straight line, while (0.3, 0) does not.
    for (const Case& c : {Case{0.25f, 0.25f, true}, Case{0.25f, -0.25f, true}, Case{0.3f, 0, false},
                          Case{0, -0.3f, false}, Case{0.1f, 0.2f, true}}) {
        // The height of 99 must have no influence, since arrival looks at x and y only.
        ai->setMoveDestination(Point3F(at.x + c.dx, at.y + c.dy, 99));
        // An arrival in the previous case left the client stopped, and a stopped client would
        // report nothing, so the mode is set again.
        ai->setMoveMode(AIClient::ModeMove);
        calls();
        step(ai);
        // Searches instead of comparing the whole text, because the player never changes place
        // between cases and a step may record other callbacks too.
        EXPECT_EQ(calls().find("onReachDestination") != std::string::npos, c.arrives) << c.dx << " " << c.dy;
    }
}

TEST_F(AIClientTest, EachLineOfSightCallbackRunsOncePerChange) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    // A wall across x = 5, from z = 0 to 4, that the ray to a destination beyond it meets.
    makeSlab(Point3F(4.5f, -10, 0), Point3F(5.5f, 10, 4), 0, StaticObjectType);
    // This point lies in front of the wall and half a unit above the ground, so neither blocks the
    // ray. At 3 units it is also too far away to count as reached.
    ai->setMoveDestination(Point3F(3, 0, 0.5f));
    ai->setMoveMode(AIClient::ModeMove);
    calls();
    std::string seen;
    // Shifts the player a little before each step, as two steps from one place would add onStuck
    // to the recorded text.
    auto stepAndMove = [&](F32 dx) {
        MatrixF at = player->getTransform();
        at.setPosition(at.getPosition() + Point3F(dx, 0, 0));
        player->setTransform(at);
        step(ai);
        seen += calls();
    };
    stepAndMove(0.01f);
    // The second step toward an unchanged destination is the one that proves the callback isn't
    // repeated.
    stepAndMove(0.01f);
    ai->setMoveDestination(Point3F(9, 0, 0.5f));
    stepAndMove(0.01f);
    stepAndMove(0.01f);
    ai->setMoveDestination(Point3F(3, 1, 0.5f));
    stepAndMove(0.01f);
    stepAndMove(0.01f);
    EXPECT_EQ(seen, "onTargetEnterLOS onTargetExitLOS onTargetEnterLOS ");
    // The flag has to agree with the last callback, as the final destination is in front of the
    // wall again.
    EXPECT_TRUE(ai->isTargetInLOS());
}

TEST_F(AIClientTest, YawTurnsTowardTheAimAgainstAtan2) {
    // A fixed seed repeats the same sequence on each run, so a failing case can be reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<F32> u(-1, 1);
    for (int i = 0; i < 500; ++i) {
        const F32 dx = 50 * u(rng), dy = 50 * u(rng);
        // The first 50 cases use body angles up to three full turns either way, the others up to
        // one, so that yawTo() has to remove whole turns.
        const F32 psi = i < 50 ? F32(2 * Pi) * 3 * u(rng) : F32(2 * Pi) * u(rng);
        F32 heading = 0;
        const F32 yaw = AIClient::yawTo(dx, dy, psi, &heading);
        EXPECT_GE(yaw, -F32(Pi) - 1e-5f);
        EXPECT_LE(yaw, F32(Pi) + 1e-5f);
        // The heading is measured from +y toward +x, hence atan2(dx, dy) and not the usual order:
        // (1, 0) gives pi / 2.
        EXPECT_NEAR(heading, std::atan2(dx, dy), 1e-6f);
        // The turned body faces the aim: psi + yaw and atan2 agree modulo 2 pi.
        const F64 diff = std::remainder(F64(psi) + F64(yaw) - std::atan2(F64(dx), F64(dy)), 2 * Pi);
        // The remainder lies between -pi and pi, so a sum that is off by a whole turn counts as
        // equal.
        EXPECT_NEAR(diff, 0.0, 2e-5) << dx << " " << dy << " " << psi;
    }
    struct Case {
        F32 dx, dy, psi, yaw;
    };
    // Yaw is heading minus psi, brought back by a full turn. For (1, 0) at psi 7 that is 1.5708 -
    // 7 = -5.4292, plus 6.2832 = 0.8540. Two equal points, as in the last row, give no turn
    // whatever psi is.
    const Case table[] = {
        {0, 1, 0, 0},
        {1, 0, 0, F32(Pi / 2)},
        {-1, 0, 0, -F32(Pi / 2)},
        {0, -1, 0, F32(Pi)},
        {0, 1, F32(2 * Pi), 0},
        {1, 0, 7.0f, F32(Pi / 2 - 7 + 2 * Pi)},
        {0, 1, -7.0f, F32(7 - 2 * Pi)},
        {0, 0, 1.0f, 0},
    };
    // These calls pass null for the heading, which a caller may do when it wants the yaw only.
    for (const Case& c : table)
        EXPECT_NEAR(AIClient::yawTo(c.dx, c.dy, c.psi, nullptr), c.yaw, 1e-5f) << c.dx << " " << c.dy << " " << c.psi;
}

TEST_F(AIClientTest, TheWalkIsTurnedIntoTheBodysFrameAndThePitchLevelsTheHead) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    const Point3F at = player->getPosition();
    struct Case {
        F32 dx, dy;
    };
    // A step only asks for the move and doesn't apply it, so the position read above stays valid
    // for each case.
    for (const Case& c : {Case{10, 0}, Case{0, -10}, Case{10, 5}, Case{-3, 9}, Case{-8, -8}}) {
        ai->setMoveDestination(Point3F(at.x + c.dx, at.y + c.dy, 0));
        ai->setMoveMode(AIClient::ModeMove);
        const Move m = step(ai);
        // Turned back by the heading, the move points at the destination in world axes.
        const F32 h = std::atan2(c.dx, c.dy);
        Point3F v(m.x, m.y, 0);
        // For (10, 0) the heading is pi / 2 and the move is (0, 1), straight ahead for the body.
        // Turning it by the heading gives back (1, 0), the walk in world axes.
        MatrixF(Point3F(0, 0, h)).mulV(v);
        const Point3F expected = AIClient::walkDirection(c.dx, c.dy, 1.0f);
        EXPECT_NEAR(v.x, expected.x, 1e-5f) << c.dx << " " << c.dy;
        EXPECT_NEAR(v.y, expected.y, 1e-5f) << c.dx << " " << c.dy;
        // The aim follows the destination at height 0: the pitch is minus the head's.
        EXPECT_NEAR(m.pitch, -player->getHeadRotation().x, 1e-6f);
    }
    // The walking table: the larger difference walks at full speed, the other in proportion.
    EXPECT_EQ(AIClient::walkDirection(4, 2, 0.5f), Point3F(0.5f, 0.25f, 0));
    // Signs stay with their axis: the larger difference is 4, so x becomes -2 / 4 = -0.5 and y
    // becomes 1.
    EXPECT_EQ(AIClient::walkDirection(-2, 4, 1), Point3F(-0.5f, 1, 0));
    EXPECT_EQ(AIClient::walkDirection(0, -4, 1), Point3F(0, -1, 0));
    EXPECT_EQ(AIClient::walkDirection(-4, 0, 1), Point3F(-1, 0, 0));
}

TEST_F(AIClientTest, AnAIClientWalksItsPlayerToTheDestinationThroughTheProcessList) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    eval("$ai.setMoveDestination(\"6 4\"); $ai.move();");
    calls();
    // At most 100 rounds of 100 ticks, so a player that never arrives fails the test instead of
    // hanging it.
    for (int i = 0; i < 100 && ai->getMoveMode() != AIClient::ModeStop; ++i)
        serverTicks(100);
    EXPECT_EQ(ai->getMoveMode(), U32(AIClient::ModeStop));
    const Point3F p = player->getPosition();
    // Half a unit covers the arrival tolerance of 0.25 and what the player still covers in the
    // rest of the batch of 100 ticks.
    EXPECT_NEAR(p.x, 6.0f, 0.5f);
    EXPECT_NEAR(p.y, 4.0f, 0.5f);
    const std::string seen = calls();
    // The onMove from the script call was dropped above, so one found here would mean that it ran
    // again during the walk.
    EXPECT_EQ(seen.find("onMove"), std::string::npos);
    EXPECT_NE(seen.find("onReachDestination"), std::string::npos);
    // Compares the first character only, which is the whole part of a one-digit x, and so doesn't
    // depend on how many decimals the script prints.
    EXPECT_EQ(text("$ai.getLocation()").substr(0, 1), std::to_string(int(ai->getLocation().x)).substr(0, 1));
}

TEST_F(AIClientTest, ACallbackThatDeletesItsOwnConnectionEndsTheTickCleanly) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    // Replaces the recorder for this test: the connection disappears while the step that called
    // back is still running.
    eval("function AIClient::onReachDestination(%this) { $calls = $calls @ \"gone\"; %this.delete(); }");
    eval("$ai.setMoveDestination(\"1 0\"); $ai.move();");
    // This pointer becomes null when its object is deleted, so it can tell whether the player
    // outlived the connection.
    const SimObjectPtr<Player> body(player);
    for (int i = 0; i < 50; ++i)
        serverTicks(50);
    // The ticks go on long after the deletion, so a single "gone" shows that the dead connection
    // isn't stepped again.
    EXPECT_EQ(calls(), "onMove gone");
    EXPECT_EQ(Sim::findObject(Con::getVariable("$ai")), nullptr);
    ASSERT_NE(body.get(), nullptr);
    EXPECT_EQ(body->getControllingClient(), nullptr);
    // The player must also tick on without a client.
    serverTicks(50);
}

TEST_F(AIClientTest, SteeringAPlainConnectionWarnsAndAnswersEmpty) {
    eval("$c = aiConnect(\"me\");");
    struct Case {
        const char* call;
        const char* result;
    };
    // getTargetObject answers 0 here, which differs from the -1 of a real AIClient without a
    // target; the other calls give an empty string.
    const Case cases[] = {
        {"$c.setMoveSpeed(1)", ""},
        {"$c.stop()", ""},
        {"$c.setAimLocation(\"1 2 3\")", ""},
        {"$c.setMoveDestination(\"1 2\")", ""},
        {"$c.getAimLocation()", ""},
        {"$c.getMoveDestination()", ""},
        {"$c.setTargetObject(0)", ""},
        {"$c.getTargetObject()", "0"},
        {"$c.missionCycleCleanup()", ""},
        {"$c.move()", ""},
        {"$c.getLocation()", ""},
        {"$c.moveForward()", ""},
    };
    for (const Case& c : cases) {
        // Cleared per case, so that each call has to log a warning of its own.
        log().clear();
        EXPECT_EQ(text(c.call), c.result) << c.call;
        EXPECT_TRUE(logHas("is not an AIClient")) << c.call;
    }
}

TEST_F(AIClientTest, ANonPlayerControlObjectGetsNullMovesWithOneWarning) {
    flatGround();
    eval("datablock StaticShapeData(Crate) { shapeFile = \"tstatic.dts\"; };"
         "$box = new StaticShape() { dataBlock = Crate; position = \"0 0 1\"; };");
    eval("$ai = aiAddPlayer(\"Bot\"); $ai.setControlObject($box); $ai.setMoveDestination(\"9 9\"); $ai.move();");
    auto* ai = dynamic_cast<AIClient*>(Sim::findObject(Con::getVariable("$ai")));
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(ai->getControlObject(), nullptr);
    // Only warnings from the three steps below are to be counted.
    log().clear();
    for (int i = 0; i < 3; ++i) {
        const Move m = step(ai);
        EXPECT_EQ(m.x, 0.0f);
        EXPECT_EQ(m.y, 0.0f);
        EXPECT_EQ(m.yaw, 0.0f);
    }
    int warnings = 0;
    for (const std::string& line : log())
        warnings += line.find("is not a Player") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    serverTicks(100);
}

TEST_F(AIClientTest, TargetObjectAndAimState) {
    AIClient* ai = driving(Point3F(0, 0, 0.01f));
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(text("$ai.getTargetObject()"), "-1");
    eval("$ai.setTargetObject(" + std::string(player->getIdString()) + ");");
    EXPECT_EQ(text("$ai.getTargetObject()"), player->getIdString());
    eval("$ai.setTargetObject(NoSuchThing);");
    EXPECT_EQ(text("$ai.getTargetObject()"), "-1");
    // Until an aim is set, it follows the move destination. After setAimLocation it keeps its own
    // point, so the later destination of 5 6 leaves it at 1 2 3.
    eval("$ai.setMoveDestination(\"3 4\");");
    EXPECT_EQ(text("$ai.getAimLocation()"), "3.000000 4.000000 0.000000");
    eval("$ai.setAimLocation(\"1 2 3\"); $ai.setMoveDestination(\"5 6\");");
    EXPECT_EQ(text("$ai.getAimLocation()"), "1.000000 2.000000 3.000000");
    EXPECT_EQ(text("$ai.getMoveDestination()"), "5.000000 6.000000 0.000000");
    eval("$ai.moveForward();");
    const Point3F p = player->getPosition();
    // moveForward places the destination 100 units along +y from where the player stands.
    EXPECT_NEAR(ai->getMoveDestination().y, p.y + 100, 1e-3f);
}

} // namespace
