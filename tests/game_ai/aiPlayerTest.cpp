// The AI player: its move toward a destination with slowdown, arrival strictly inside the
// tolerance, aiming at a location or object with the line-of-sight callbacks, the stuck test,
// its script methods, and a walk through its own ticks on generated ground.
#include "aiTestSupport.h"

#include "math/mMatrix.h"
#include "sim/sim.h"

#include <cmath>

using namespace aitest;

namespace {

constexpr F32 Pi = F32(M_PI);

// Records the callbacks that run in the datablock's namespace, Hero, with the player passed as
// %obj. Its class name is written too, so an arrival reads "onReachDestination AIPlayer ".
class AIPlayerTest : public AITest {
protected:
    void SetUp() override {
        AITest::SetUp();
        hero();
        for (const char* cb : {"onReachDestination", "onMoveStuck", "onTargetEnterLOS", "onTargetExitLOS"})
            eval(std::string("function Hero::") + cb + "(%this, %obj) { $calls = $calls @ \"" + cb +
                 " \" @ (%obj.getClassName()) @ \" \"; }");
        flatGround();
    }
    // An AI player standing on the ground at (x, y).
    AIPlayer* standing(F32 x = 0, F32 y = 0, const char* name = nullptr) {
        // The optional name lets scripts address the player. The result is null if it could not be
        // registered, so tests assert on it.
        AIPlayer* p = makeAI(Point3F(x, y, 0.01f), name);
        if (p)
            tick(p, nullptr, 200);
        // Callbacks from settling on the ground are dropped.
        calls();
        return p;
    }
    // The tests place destinations and aim points relative to the eye, not to the player's
    // position as the client tests do.
    static Point3F eyeOf(AIPlayer* p) {
        MatrixF eye;
        p->getEyeTransform(&eye);
        return eye.getPosition();
    }
};

TEST_F(AIPlayerTest, ItCarriesBit25AndAlwaysSuppliesAMove) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->getType() & (1u << 25), 0u);
    EXPECT_NE(p->getType() & PlayerObjectType, 0u);
    Move m;
    // With no destination set the call still succeeds and hands out a move that stands still.
    EXPECT_TRUE(p->getAIMove(&m));
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.y, 0.0f);
    EXPECT_EQ(m.yaw, 0.0f);
}

TEST_F(AIPlayerTest, ADestination2Point5AwayWithSlowdownGivesAMoveOfLengthHalf) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    const Point3F eye = eyeOf(p);
    struct Case {
        F32 dx, dy;
        bool slowdown;
        F32 speed, length;
    };
    // The slowed lengths fit speed times distance / 5, capped at the speed itself: 2.5 / 5 = 0.5,
    // and at speed 0.5 a distance of 1 gives 0.5 * 0.2 = 0.1. At 10 units the slowdown has no
    // effect, and a speed of 3 counts as 1.
    for (const Case& c : {Case{2.5f, 0, true, 1, 0.5f}, Case{0, -2.5f, true, 1, 0.5f}, Case{2.5f, 0, false, 1, 1},
                          Case{10, 0, true, 1, 1}, Case{1, 0, true, 0.5f, 0.1f}, Case{2.5f, 0, true, 3, 0.5f}}) {
        p->setMoveSpeed(c.speed);
        p->setMoveDestination(Point3F(eye.x + c.dx, eye.y + c.dy, 0), c.slowdown);
        Move m;
        p->getAIMove(&m);
        EXPECT_NEAR(std::sqrt(m.x * m.x + m.y * m.y), c.length, 1e-4f) << c.dx << " " << c.dy;
    }
}

TEST_F(AIPlayerTest, TheWalkIsTurnedByTheBodyYawAndTheMovesYaw) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    const Point3F eye = eyeOf(p);
    for (Point3F d : {Point3F(10, 0, 0), Point3F(-7, 7, 0), Point3F(3, -9, 0)}) {
        p->setMoveDestination(eye + d, false);
        Move m;
        p->getAIMove(&m);
        // After the turn the body faces atan2(dx, dy); the move then walks straight ahead.
        const F32 psi = p->getRotation().z;
        // Unlike in the client test, the angle comes from the body's own rotation plus the yaw of
        // the move, so both parts must fit together. For (-7, 7) the sum has to be -pi / 4, modulo
        // a full turn.
        const F32 face = psi + m.yaw;
        EXPECT_NEAR(std::remainder(face - std::atan2(d.x, d.y), 2 * Pi), 0.0f, 1e-5f);
        Point3F v(m.x, m.y, 0);
        MatrixF(Point3F(0, 0, face)).mulV(v);
        const Point3F w = AIClient::walkDirection(d.x, d.y, 1.0f);
        Point3F expected = w;
        expected.normalize(w.len());
        EXPECT_NEAR(v.x, expected.x, 1e-4f);
        EXPECT_NEAR(v.y, expected.y, 1e-4f);
        // Aiming at the destination levels the head.
        EXPECT_NEAR(m.pitch, -p->getHeadRotation().x, 1e-6f);
    }
}

TEST_F(AIPlayerTest, ArrivalNeedsBothDifferencesStrictlyBelowTheTolerance) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    const Point3F eye = eyeOf(p);
    struct Case {
        F32 dx, dy;
        bool arrives;
    };
    // The limit is exclusive here: a difference of exactly 0.25 on one axis is no arrival, though
    // it is one for an AIClient.
    for (const Case& c : {Case{0.25f, 0, false}, Case{0, 0.25f, false}, Case{0.2f, -0.2f, true},
                          Case{0.24f, 0.1f, true}, Case{0.5f, 0, false}}) {
        // A step while stopped, so that the player standing still does not count as stuck.
        Move m;
        p->stopMove();
        p->getAIMove(&m);
        // Setting a destination also starts the walk, so no separate call is needed. The height of
        // 7 has no influence on arrival.
        p->setMoveDestination(Point3F(eye.x + c.dx, eye.y + c.dy, 7), true);
        p->getAIMove(&m);
        const std::string seen = calls();
        EXPECT_EQ(seen == "onReachDestination AIPlayer ", c.arrives) << c.dx << " " << c.dy << " " << seen;
        // A step judged as stuck would also end in the stop mode, which is why the state is
        // checked for the cases that don't arrive.
        EXPECT_EQ(p->getMoveState(), c.arrives ? U32(AIPlayer::ModeStop) : U32(AIPlayer::ModeMove));
    }
}

TEST_F(AIPlayerTest, StandingAtTheAimPointGivesNeitherYawNorPitch) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    const Point3F eye = eyeOf(p);
    // Straight above the eye, with no difference in x or y, there is no direction to turn to, and
    // the 10 units of height alone don't tilt the head either.
    p->setAimLocation(Point3F(eye.x, eye.y, eye.z + 10));
    Move m;
    p->getAIMove(&m);
    EXPECT_EQ(m.yaw, 0.0f);
    EXPECT_EQ(m.pitch, 0.0f);
    // Nothing to aim at and standing: the head is levelled.
    p->clearAim();
    p->getAIMove(&m);
    EXPECT_NEAR(m.pitch, -p->getHeadRotation().x, 1e-6f);
}

TEST_F(AIPlayerTest, AimingAtALocationPitchesTowardIt) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    const Point3F eye = eyeOf(p);
    struct Case {
        F32 dx, dz;
    };
    for (const Case& c : {Case{10, 10}, Case{10, -5}, Case{5, 0.01f}, Case{-3, 20}}) {
        p->setAimLocation(Point3F(eye.x + c.dx, eye.y, eye.z + c.dz));
        Move m;
        p->getAIMove(&m);
        // The pitch is zero when level and negative upward: (10, 10) gives pi / 4 - pi / 2 = -pi /
        // 4, and (10, -5) gives about +0.46.
        const F32 pitch = std::atan2(std::fabs(c.dx), c.dz) - Pi / 2;
        // Pitches of up to 0.01 produce no head movement: (5, 0.01) gives about -0.002 and so 0.
        // Beyond that, the move holds only the difference from the head's present angle.
        const F32 expected = std::fabs(pitch) > 0.01f ? pitch - p->getHeadRotation().x : 0.0f;
        EXPECT_NEAR(m.pitch, expected, 1e-5f) << c.dx << " " << c.dz;
        EXPECT_NEAR(std::remainder(p->getRotation().z + m.yaw - std::atan2(c.dx, 0.0f), 2 * Pi), 0.0f, 1e-5f);
    }
}

TEST_F(AIPlayerTest, TheAimObjectsLineOfSightCallbacksRunOncePerChange) {
    AIPlayer* p = standing(0, 0, "Seeker");
    AIPlayer* target = standing(0, 10, "Seen");
    ASSERT_TRUE(p && target);
    Move m;
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "") << "without an aim object no test is made";
    eval("Seeker.setAimObject(Seen);");
    p->getAIMove(&m);
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "onTargetEnterLOS AIPlayer ");
    // The wall stands across y = 5, between the seeker at y = 0 and its target at y = 10.
    Slab* wall = makeSlab(Point3F(-5, 4.5f, 0), Point3F(5, 5.5f, 5), 0, StaticObjectType);
    p->getAIMove(&m);
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "onTargetExitLOS AIPlayer ");
    wall->deleteObject();
    // Once the wall is gone, sight returns and is reported as a new change.
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "onTargetEnterLOS AIPlayer ");
    EXPECT_EQ(text("Seeker.getAimObject()"), target->getIdString());
    // A name that finds nothing drops the aim object.
    eval("Seeker.setAimObject(NoSuchThing, \"1 2 3\");");
    EXPECT_EQ(text("Seeker.getAimObject()"), "-1");
    // Dropping the object resets the flag silently; the empty list after the next move shows that
    // no onTargetExitLOS follows.
    EXPECT_FALSE(p->isTargetInLOS());
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "");
}

TEST_F(AIPlayerTest, AnAimObjectWithOffsetSetsTheAimLocation) {
    AIPlayer* p = standing(0, 0, "Seeker");
    AIPlayer* target = standing(5, 5, "Seen");
    ASSERT_TRUE(p && target);
    eval("Seeker.setAimObject(Seen, \"0 0 1.5\");");
    Move m;
    p->getAIMove(&m);
    // The offset is added to the target's position, so the aim point is 1.5 above it.
    const Point3F expected = target->getPosition() + Point3F(0, 0, 1.5f);
    EXPECT_EQ(p->getAimLocation(), expected);
    EXPECT_EQ(text("Seeker.getAimLocation()").empty(), false);
    // An aim location replaces the object.
    eval("Seeker.setAimLocation(\"1 2 3\");");
    EXPECT_EQ(text("Seeker.getAimObject()"), "-1");
    EXPECT_EQ(text("Seeker.getAimLocation()"), "1 2 3");
}

TEST_F(AIPlayerTest, TheFirstStepIsNeverStuckAndTheSecondInPlaceIs) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    p->setMoveDestination(Point3F(20, 0, 0), true);
    Move m;
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(p->getMoveState(), U32(AIPlayer::ModeMove));
    p->getAIMove(&m);
    EXPECT_EQ(calls(), "onMoveStuck AIPlayer ");
    // A stuck AI player goes straight to the stop mode, where an AIClient has a stuck mode of its
    // own.
    EXPECT_EQ(p->getMoveState(), U32(AIPlayer::ModeStop));
}

TEST_F(AIPlayerTest, ScriptMethodsTable) {
    AIPlayer* p = standing(0, 0, "Walker");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* script;
        const char* expression;
        const char* expected;
    };
    // The rows run in order on the same player. A destination without a height gets 0, a player
    // may aim at itself, and the datablock Hero, which exists but can't be aimed at, leaves no aim
    // object.
    const Case cases[] = {
        {"Walker.setMoveDestination(\"1 2 3\");", "Walker.getMoveDestination()", "1 2 3"},
        {"Walker.setMoveDestination(\"4 5\", false);", "Walker.getMoveDestination()", "4 5 0"},
        {"Walker.setAimLocation(\"0.5 -1 2\");", "Walker.getAimLocation()", "0.5 -1 2"},
        {"Walker.clearAim();", "Walker.getAimObject()", "-1"},
        {"Walker.setAimObject(Walker);", "Walker.getAimObject()", p->getIdString()},
        {"Walker.setAimObject(Hero);", "Walker.getAimObject()", "-1"},
    };
    for (const Case& c : cases) {
        eval(c.script);
        EXPECT_EQ(text(c.expression), c.expected) << c.script;
    }
    // Speeds are held within 0..1: 3 becomes 1 and -1 becomes 0.
    eval("Walker.setMoveSpeed(3);");
    EXPECT_EQ(p->getMoveSpeed(), 1.0f);
    eval("Walker.setMoveSpeed(-1);");
    EXPECT_EQ(p->getMoveSpeed(), 0.0f);
    eval("Walker.setMoveDestination(\"9 9 9\"); Walker.stop();");
    EXPECT_EQ(p->getMoveState(), U32(AIPlayer::ModeStop));
    // Unlike an arrival, a stop asked for by script runs no callback.
    EXPECT_EQ(calls(), "");
    // A player method handed a datablock is refused.
    log().clear();
    eval("Hero.setMoveDestination(\"1 1 1\");");
    EXPECT_FALSE(log().empty());
}

TEST_F(AIPlayerTest, ItWalksToItsDestinationThroughItsOwnTicks) {
    AIPlayer* p = standing();
    ASSERT_NE(p, nullptr);
    p->setMoveDestination(Point3F(5, -3, 0), true);
    int ticks = 0;
    // The cap ends the loop if the player never arrives; the callback check below then fails.
    while (p->getMoveState() == AIPlayer::ModeMove && ticks < 20000) {
        // A null move makes the player use the one it supplies itself, so no connection is
        // involved.
        p->processTick(nullptr);
        ++ticks;
    }
    EXPECT_EQ(calls(), "onReachDestination AIPlayer ");
    const Point3F eye = eyeOf(p);
    EXPECT_LT(std::fabs(eye.x - 5), 0.25f);
    EXPECT_LT(std::fabs(eye.y + 3), 0.25f);
    // Guards against an arrival reported at once, without a walk.
    EXPECT_GT(ticks, 100);
}

TEST_F(AIPlayerTest, ACallbackThatDeletesThePlayerEndsItsTick) {
    AIPlayer* p = standing(0, 0, "Doomed");
    ASSERT_NE(p, nullptr);
    // The player is deleted from inside its own tick, so nothing after the callback may touch it.
    eval("function Hero::onReachDestination(%this, %obj) { %obj.delete(); }");
    p->setMoveDestination(Point3F(1, 0, 0), true);
    const SimObjectPtr<AIPlayer> alive(p);
    // The tracking pointer is tested before each tick, and the loop ends as soon as the player is
    // gone.
    for (int i = 0; i < 5000 && alive; ++i)
        serverTicks(1);
    EXPECT_EQ(alive.get(), nullptr);
}

} // namespace
