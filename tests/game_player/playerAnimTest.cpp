// Animation: the action picked from the motion, script actions and their end, and the look
// threads that follow the head.
#include "playerTestSupport.h"

#include "ts/tsShapeInstance.h"

using playertest::PlayerTest;

namespace {

// Stands players on a flat slab whose top is at z = 0, drives them with moves, velocities or
// script actions, and reads back the chosen action or the thread positions. A test gets a settled
// player from standing(), advances it with tick(), and compares getActionState() with the
// constants and table indices of PlayerData. Some tests call pickActionAnimation() themselves to
// see the choice for a given velocity at once. Script callbacks are observed through the captured
// console log, which has to be cleared before the part under test.
class PlayerAnimTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        makeSlab(Point3F(-100, -100, -2), Point3F(100, 100, 0));
        data = makeData("Anim");
        ASSERT_NE(data, nullptr);
    }
    // Spawns the player 0.01 above the slab and runs 100 ticks without a move, so that it has
    // settled before a test measures anything. Players are not removed between calls; a test that
    // makes several must give them separate positions.
    Player* standing(const Point3F& at = Point3F(0, 0, 0.01f)) {
        Player* p = makePlayer(data, at);
        tick(p, nullptr, 100);
        return p;
    }
    PlayerData* data = nullptr;
};

Move sideways(F32 x) {
    Move m = NullMove;
    m.x = x;
    return m;
}

} // namespace

TEST_F(PlayerAnimTest, MotionPicksRootRunSideAndBack) {
    struct Case {
        const char* what;
        Move move;
        U32 action;
        // There is no separate action for moving right: that case expects SideLeftAnim with this
        // flag false.
        bool forward;
    } cases[] = {
        {"still", NullMove, PlayerData::RootAnim, true},
        {"forward",
         [] {
             Move m = NullMove;
             m.y = 1;
             return m;
         }(),
         PlayerData::RunForwardAnim, true},
        {"backward",
         [] {
             Move m = NullMove;
             m.y = -1;
             return m;
         }(),
         PlayerData::BackBackwardAnim, true},
        {"left", sideways(-1), PlayerData::SideLeftAnim, true},
        {"right", sideways(1), PlayerData::SideLeftAnim, false},
    };
    F32 x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* p = standing(Point3F(x, 0, 0.01f));
        // Earlier players stay in the world, so the next one starts 10 units further along and
        // cannot touch them.
        x += 10;
        tick(p, &c.move, 200);
        EXPECT_EQ(p->getActionState().action, c.action);
        EXPECT_EQ(p->getActionState().forward, c.forward);
    }
}

TEST_F(PlayerAnimTest, SpeedsBelowOneTenthPickRoot) {
    Player* p = standing();
    // Both components are below 0.1, yet the length is sqrt(0.0081 + 0.0081), about 0.127. Root is
    // still expected, so the limit applies to the speed along a direction and not to the length of
    // the velocity.
    p->setVelocity(Point3F(0.09f, 0.09f, 0));
    // Called without a tick in between, so the velocity just set is the one judged.
    p->pickActionAnimation();
    EXPECT_EQ(p->getActionState().action, PlayerData::RootAnim);
}

TEST_F(PlayerAnimTest, AirborneForThirtyTicksPicksRootAndFallingFastPicksFall) {
    Player* p = makePlayer(data, Point3F(50, 50, 200));
    p->setVelocity(Point3F(0, 5, 0));
    U32 last = PlayerData::ActionAnimNone;
    for (S32 t = 1; t <= 400; ++t) {
        tick(p, nullptr);
        p->pickActionAnimation();
        last = p->getActionState().action;
        // Ticks 1 to 29 still show the run action that the forward speed of 5 selects; from tick
        // 30 root is required until isFalling() becomes true.
        if (t < 30) {
            ASSERT_EQ(last, PlayerData::RunForwardAnim) << t;
        } else if (!p->isFalling()) {
            ASSERT_EQ(last, PlayerData::RootAnim) << t;
        }
    }
    EXPECT_TRUE(p->isFalling());
    EXPECT_EQ(last, PlayerData::FallAnim);
}

TEST_F(PlayerAnimTest, AHeldScriptActionNeverEndsAndAWaitingOneReportsAnimationDone) {
    playertest::eval("function Anim::animationDone(%this, %obj) { echo(\"done\" SPC %obj.getState()); }");
    Player* held = standing();
    ASSERT_TRUE(held->setActionThread("celebrate", true, true, true));
    const U32 celebrate = held->getActionState().action;
    // Indices 0 to 7 belong to the fixed actions, so an action found by a script name such as this
    // one lies at 8 or above.
    EXPECT_GE(celebrate, 8u);
    playertest::log().clear();
    // 2000 ticks are eight times the 250 that the same action needs to end when it is not held.
    tick(held, nullptr, 2000);
    EXPECT_EQ(held->getActionState().action, celebrate);
    EXPECT_FALSE(playertest::logHas("done"));

    Player* once = standing(Point3F(10, 0, 0.01f));
    // The first flag is the one difference from the held call above: false lets the action run
    // out.
    ASSERT_TRUE(once->setActionThread("celebrate", false, true, true));
    // The 0.5 s action plays on the server and ends after 250 ticks, then root takes over.
    tick(once, nullptr, 240);
    EXPECT_EQ(once->getActionState().action, celebrate);
    // This brings the total to 260 ticks, past the end at 250, while the check before it was made
    // at 240.
    tick(once, nullptr, 20);
    EXPECT_TRUE(playertest::logHas("done Move"));
    EXPECT_EQ(once->getActionState().action, PlayerData::RootAnim);
}

TEST_F(PlayerAnimTest, ScriptActionsCannotSelectRootByNameAndUnknownNamesChangeNothing) {
    Player* p = standing();
    // "root" is a real entry of the table, so this refusal is separate from the one for an unknown
    // name.
    EXPECT_FALSE(p->setActionThread("root", false, true, true));
    EXPECT_FALSE(p->setActionThread("no such", false, true, true));
    EXPECT_EQ(p->getActionState().action, PlayerData::RootAnim);
}

TEST_F(PlayerAnimTest, ActionNumbersPastTheTableAreRefused) {
    Player* p = standing();
    playertest::log().clear();
    // Three different limits: the first unused entry, the last slot of the 520-entry table, and
    // the first index beyond it. The message checked below is the one for 520.
    EXPECT_FALSE(p->setActionThread(data->actionCount, true));
    EXPECT_FALSE(p->setActionThread(519, true));
    EXPECT_FALSE(p->setActionThread(520, true));
    EXPECT_TRUE(playertest::logHas("Player::setActionThread(520): Player action out of range"));
    EXPECT_EQ(p->getActionState().action, PlayerData::RootAnim);
}

TEST_F(PlayerAnimTest, LookLimitsPutTheArmAndHeadThreadsAtTheirEnds) {
    PlayerData* wide = makeData("Wide", "minLookAngle = -1.5; maxLookAngle = 1.5;");
    struct Case {
        F32 pitch;
        // The ends are reached at a pitch of 1.3962634, not at the datablock's 1.5. Spreading the
        // threads over the datablock range would put -1.3962634 at (1.5 - 1.3962634) / 3, about
        // 0.035, where 0 is expected.
        F32 pos;
    } cases[] = {{-1.3962634f, 0.0f}, {1.3962634f, 1.0f}, {0.0f, 0.5f}, {-1.5f, 0.0f}, {1.5f, 1.0f}};
    F32 x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Player* p = makePlayer(wide, Point3F(x, 20, 0.01f));
        x += 5;
        Move look = NullMove;
        look.pitch = c.pitch;
        tick(p, &look);
        TSShapeInstance* si = p->getShapeInstance();
        ASSERT_NE(p->getArmThread(), nullptr);
        ASSERT_NE(p->getHeadVThread(), nullptr);
        EXPECT_NEAR(si->getPos(p->getArmThread()), c.pos, 1e-5f);
        EXPECT_NEAR(si->getPos(p->getHeadVThread()), c.pos, 1e-5f);
    }
}
