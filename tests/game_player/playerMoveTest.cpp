// Movement and collision on generated ground: standing, slopes, jumps, hard landings, blocked
// sweeps, steps, free fall, and the ray test of the player's box.
#include "playerPlacement.h"
#include "playerTestSupport.h"

#include "game/items/item.h"
#include "math/mRandom.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <random>

using playertest::PlayerTest;

using playertest::forwardMove;
using playertest::jumpMove;

namespace {

// Builds the ground most of these tests stand on, its top at exactly z = 0, so a player's z reads
// directly as height above ground. A tick lasts 0.002 s, so the default settling time is 0.4 s.
// Settling only runs ticks with no move and does not check that the player has come to rest.
class PlayerMoveTest : public PlayerTest {
protected:
    // Flat ground whose top is z = 0.
    void flatGround() { makeSlab(Point3F(-100, -100, -2), Point3F(100, 100, 0)); }
    // Lets the player come to rest where it stands.
    void settle(Player* p, U32 ticks = 200) { tick(p, nullptr, ticks); }
};

} // namespace

// The resting place is measured after settling, because the player starts 0.01 above the ground
// and drops first. The 5000 ticks after that are 10 seconds. x and y must not change by even a
// rounding step, while z may differ by a hundredth of a millimetre-sized unit.
TEST_F(PlayerMoveTest, StandingStillOnFlatGroundDoesNotDriftFor5000Ticks) {
    flatGround();
    PlayerData* data = makeData("Stand");
    Player* p = makePlayer(data, Point3F(0, 0, 0.01f));
    ASSERT_NE(p, nullptr);
    settle(p);
    const Point3F rest = p->getPosition();
    EXPECT_NEAR(rest.z, 0.0f, 0.02f);
    tick(p, nullptr, 5000);
    const Point3F after = p->getPosition();
    EXPECT_EQ(after.x, rest.x);
    EXPECT_EQ(after.y, rest.y);
    EXPECT_NEAR(after.z, rest.z, 1e-5f);
    EXPECT_LT(p->getVelocity().len(), 1e-3f);
    EXPECT_TRUE(p->getContactInfo().runnable);
    EXPECT_EQ(p->getState(), Player::MoveState);
}

TEST_F(PlayerMoveTest, OnASlopeSteeperThanRunSurfaceAngleThePlayerCannotRun) {
    // Two slopes side by side: 0.3 rad (17 degrees) and 0.9 rad (52 degrees); runs allowed to 40.
    Slab* gentle = makeSlab(Point3F(-10, -10, -1), Point3F(10, 10, 1), 0.3f);
    (void)gentle;
    // Both players share this datablock, so only the slope differs between them: 17 degrees is
    // under the limit of 40 and 52 degrees is over it.
    PlayerData* data = makeData("Slope", "runSurfaceAngle = 40; jumpSurfaceAngle = 40;");
    Player* p = makePlayer(data, Point3F(0, 0, 3));
    settle(p, 400);
    EXPECT_TRUE(p->getContactInfo().runnable);
    const Move up = forwardMove(-1); // the slope rises towards -y
    const Point3F before = p->getPosition();
    tick(p, &up, 300);
    EXPECT_GT(p->getPosition().z, before.z + 0.5f);

    // The steep slab lies 100 units along x, clear of the first slope and its player.
    makeSlab(Point3F(90, -10, -1), Point3F(110, 10, 1), 0.9f);
    Player* q = makePlayer(data, Point3F(100, 0, 3));
    // Twenty ticks leave the player still dropping towards the slope, since no rest is expected
    // there. The start point is therefore taken in the air.
    tick(q, nullptr, 20);
    const Point3F start = q->getPosition();
    tick(q, &up, 300);
    EXPECT_TRUE(q->getContactInfo().contacted);
    EXPECT_FALSE(q->getContactInfo().runnable);
    EXPECT_FALSE(q->getContactInfo().jumpable);
    // Moving "up" has no effect: the player slides down and away.
    EXPECT_LT(q->getPosition().z, start.z - 0.5f);
    // Downhill is +y, against the move's push towards -y, so a growing y shows the slide winning
    // over the run.
    EXPECT_GT(q->getPosition().y, start.y);
}

// The impulse is full up to minJumpSpeed and then falls linearly to zero at maxJumpSpeed. With 1
// and 3, an upward speed of 2.5 gives (3 - 2.5) / (3 - 1) = 0.25 of the full 10. At exactly 3 the
// jump still counts, with no push but with its delay set; at 3.5 there is no jump at all.
TEST_F(PlayerMoveTest, JumpImpulseScalesWithUpwardSpeedBetweenMinAndMaxJumpSpeed) {
    flatGround();
    PlayerData* data = makeData("Jumper", "minJumpSpeed = 1; maxJumpSpeed = 3; jumpForce = 90; jumpDelay = 5;");
    struct Case {
        F32 vz;
        F32 factor; // negative: no jump
    } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {2.0f, 0.5f}, {2.5f, 0.25f}, {3.0f, 0.0f}, {3.5f, -1}};
    const Move jump = jumpMove();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vz);
        Player* a = makePlayer(data, Point3F(0, 0, 0.01f));
        // A twin that never jumps. It gets the same velocity and the same tick, so subtracting its
        // speed leaves the jump's impulse alone, without gravity or ground contact. It stands 5
        // units away so the two do not touch.
        Player* b = makePlayer(data, Point3F(5, 0, 0.01f));
        settle(a);
        settle(b);
        a->setVelocity(Point3F(0, 0, c.vz));
        b->setVelocity(Point3F(0, 0, c.vz));
        tick(a, &jump);
        tick(b, nullptr);
        const F32 dv = a->getVelocity().z - b->getVelocity().z;
        if (c.factor < 0) {
            // Exact equality holds here because without a jump both players go through the same
            // arithmetic. The zero delay shows that the trigger was refused, not just that its
            // push was nil.
            EXPECT_EQ(dv, 0.0f);
            EXPECT_EQ(a->getJumpDelay(), 0);
        } else {
            // The full impulse is 10 units per second for a jumpForce of 90.
            EXPECT_NEAR(dv, 10.0f * c.factor, 1e-3f);
            EXPECT_EQ(a->getJumpDelay(), 5);
        }
        a->deleteObject();
        b->deleteObject();
    }
}

TEST_F(PlayerMoveTest, AHeldJumpTriggerJumpsAgainOnlyAfterJumpDelayTicksOnTheGround) {
    flatGround();
    // With no jump force the player stays on the ground, so the delay alone decides when the next
    // jump comes.
    PlayerData* data = makeData("Hopper", "jumpForce = 0; jumpDelay = 10;");
    Player* p = makePlayer(data, Point3F(0, 0, 0.01f));
    settle(p);
    const Move jump = jumpMove();
    std::vector<U32> jumps;
    for (U32 t = 0; t < 60; ++t) {
        tick(p, &jump);
        // The delay reads its full 10 only on the tick of a jump. It then counts 9, 8 and so on to
        // 0 over ten ticks, and the held trigger jumps again on the eleventh: a jump on tick 0 is
        // followed by one on tick 11.
        if (p->getJumpDelay() == 10)
            jumps.push_back(t);
    }
    // Without enough recorded jumps the loop below would compare little or nothing and still pass.
    ASSERT_GE(jumps.size(), 4u);
    for (size_t i = 1; i < jumps.size(); ++i)
        EXPECT_EQ(jumps[i] - jumps[i - 1], 11u);
}

// Recovery grows linearly from minImpactSpeed to 1.9 times it, here from 25 to 47.5, and stays at
// recoverDelay beyond that. Each player is dropped into the ground within a single tick, so the
// speed at impact is known.
TEST_F(PlayerMoveTest, HardLandingsRecoverOneTickJustAboveMinImpactSpeedAndFullDelayFrom1Point9Times) {
    flatGround();
    PlayerData* data = makeData("Lander", "minImpactSpeed = 25; recoverDelay = 30;");
    struct Case {
        F32 speed;
        S32 ticks; // -1: no recovery
    } cases[] = {{24.0f, -1}, {25.5f, 1}, {36.0f, 15}, {47.6f, 30}, {60.0f, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // The height must be less than one tick's travel in the slowest case: 24.04 * 0.002 is
        // about 0.048, so even that player lands in the first tick.
        Player* p = makePlayer(data, Point3F(0, 0, 0.045f));
        p->setVelocity(Point3F(0, 0, -c.speed));
        tick(p, nullptr);
        if (c.ticks < 0) {
            EXPECT_EQ(p->getState(), Player::MoveState);
        } else {
            EXPECT_EQ(p->getState(), Player::RecoverState);
            // The tick adds its gravity, 20 * 0.002 = 0.04, before the impact is measured.
            const F32 bd = c.speed + 0.04f;
            S32 expected = 30;
            // For a speed of 36 the excess is 11.04, and 30 * 11.04 / 22.5 = 14.72 gives 14 + 1 =
            // 15 ticks. The added one means that an impact just over the limit, such as 25.54,
            // still costs one tick.
            if (bd - 25 < 0.9f * 25)
                expected = S32(std::floor(30 * (bd - 25) / (0.9f * 25))) + 1;
            // Checks the table against the formula, so that a wrong table entry is not taken for a
            // fault of the player.
            EXPECT_EQ(expected, c.ticks);
            EXPECT_EQ(p->getRecoverTicks(), c.ticks);
        }
        p->deleteObject();
    }
}

// After the recovery ticks the landing plays backwards for four times as many, whether or not the
// shape has a "land" sequence to play: control returns only when both have run out.
TEST_F(PlayerMoveTest, AHardLandingRecoversThenStandsUpForFourTimesAsLongWithOrWithoutALandSequence) {
    flatGround();
    struct Case {
        const char* name;
        const char* shape;
    } cases[] = {{"LandFigure", "player/figure.dts"}, {"LandBody", "sbody.dts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        PlayerData* data = makeData(c.name, "minImpactSpeed = 25; recoverDelay = 10;", c.shape);
        ASSERT_NE(data, nullptr);
        Player* p = makePlayer(data, Point3F(0, 0, 0.045f));
        ASSERT_NE(p, nullptr);
        p->setVelocity(Point3F(0, 0, -60));
        // An impact at 60 is well past 47.5, so the recovery gets the full recoverDelay of 10.
        tick(p, nullptr);
        ASSERT_EQ(p->getState(), Player::RecoverState);
        ASSERT_EQ(p->getRecoverTicks(), 10);
        U32 ticks = 0;
        // The cap of 200 ends the loop if control never comes back; the count below then fails.
        while (p->getState() == Player::RecoverState && ticks < 200) {
            tick(p, nullptr);
            ++ticks;
        }
        // 10 ticks counted down and one to notice, then 40 reversed and one to notice.
        EXPECT_EQ(ticks, 52u);
        p->deleteObject();
    }
}

// An item the player threw is not touched while its timeout runs, but its top is ground the
// player stands on; any other item is touched and is no ground.
TEST_F(PlayerMoveTest, AnItemThrownByThePlayerIsGroundWhileItsTimeoutRuns) {
    playertest::eval("datablock ItemData(Crate) { shapeFile = \"sbody.dts\"; };");
    PlayerData* data = makeData("OnCrate");
    for (bool thrown : {true, false}) {
        SCOPED_TRACE(thrown);
        // The script echoes the new item's id, and the last line of output is used to look the
        // object up.
        const std::vector<std::string> out = playertest::eval("$crate = new Item() { dataBlock = Crate; static = true; "
                                                              "position = \"0 0 0\"; }; echo($crate);");
        Item* item = out.empty() ? nullptr : dynamic_cast<Item*>(Sim::findObject(out.back().c_str()));
        ASSERT_NE(item, nullptr);
        const F32 top = item->getWorldBox().max.z;
        // No ground is built in this test, so the item's top is the only thing the player could
        // stand on, and any contact found must come from it.
        Player* p = makePlayer(data, Point3F(0, 0, top + 0.01f));
        ASSERT_NE(p, nullptr);
        if (thrown)
            item->setCollisionTimeout(p);
        tick(p, nullptr);
        EXPECT_EQ(p->getContactInfo().contacted, thrown);
        EXPECT_EQ(p->getContactInfo().runnable, thrown);
        // Both objects go before the next pass, which puts a new item and player in the same
        // place.
        p->deleteObject();
        item->deleteObject();
    }
}

TEST_F(PlayerMoveTest, TwoStackedStepsHigherThanMaxStepHeightAreNotClimbedInOneTick) {
    // Two steps of 0.6 each; one tick's climbing shares one budget of maxStepHeight (1.0).
    flatGround();
    makeSlab(Point3F(-5, 1.0f, -1), Point3F(5, 2.0f, 0.6f));
    makeSlab(Point3F(-5, 2.0f, -1), Point3F(5, 4, 1.2f));
    PlayerData* data = makeData("Climber", "maxStepHeight = 1.0;");
    StepProbe* p = new StepProbe;
    p->setDataBlock(data);
    p->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(0, 1.5f, 0)));
    ASSERT_TRUE(p->registerObject());
    p->setVelocity(Point3F(0, 1, 0));
    // The caller owns the budget, and each climb takes its rise out of it. That is what makes
    // several climbs in one tick share a single maxStepHeight.
    F32 budget = data->maxStepHeight;
    Point3F pos(0, 0.9f, 0.0f);
    ASSERT_TRUE(p->climb(&pos, &budget, 0.0f));
    // The climb ends 0.01 above the step's top of 0.6, so the rise of 0.61 leaves 1.0 - 0.61 =
    // 0.39 of the budget.
    EXPECT_NEAR(pos.z, 0.61f, 1e-4f);
    EXPECT_NEAR(budget, 0.39f, 1e-4f);
    Point3F next(0, 1.9f, pos.z);
    // The second top is another 0.6 up, more than the 0.39 left. A refused climb must leave the
    // position as it was.
    EXPECT_FALSE(p->climb(&next, &budget, 0.0f));
    EXPECT_EQ(next.z, pos.z);
    // With a whole budget the second step alone is climbed.
    F32 fresh = data->maxStepHeight;
    EXPECT_TRUE(p->climb(&next, &fresh, 0.0f));
    p->deleteObject();
}

TEST_F(PlayerMoveTest, OneStepBelowMaxStepHeightIsClimbed) {
    flatGround();
    makeSlab(Point3F(-5, 1.0f, -1), Point3F(5, 4, 0.5f));
    PlayerData* data = makeData("Stepper");
    // The box reaches 0.5 ahead of the player's position, so it starts 0.2 short of the step at y
    // = 1.
    Player* p = makePlayer(data, Point3F(0, 0.3f, 0.01f));
    settle(p, 20);
    const Move run = forwardMove();
    tick(p, &run, 100);
    EXPECT_GT(p->getPosition().z, 0.45f);
    EXPECT_GT(p->getPosition().y, 1.0f);
}

TEST_F(PlayerMoveTest, AWallStopsThePlayerWithoutPassingThrough) {
    flatGround();
    // The wall stands 5 units high, far too tall to be climbed as a step.
    makeSlab(Point3F(-5, 2, -1), Point3F(5, 3, 5));
    PlayerData* data = makeData("Walker");
    Player* p = makePlayer(data, Point3F(0, 0, 0.01f));
    settle(p, 20);
    const Move run = forwardMove();
    tick(p, &run, 1000);
    // The near face is at y = 2 and the box reaches 0.5 ahead, so the player's position stops at
    // 1.5. The lower bound shows that the player did get to the wall.
    EXPECT_LT(p->getPosition().y, 1.5f + 0.001f);
    EXPECT_GT(p->getPosition().y, 1.4f);
}

TEST_F(PlayerMoveTest, FiveBlockedSweepsPutThePlayerBackWhereTheTickBeganAndStopIt) {
    // A pocket that fits the box exactly across, its ceiling a little above it: every sweep
    // meets a side wall at once, whichever way the bounces turn the velocity. (A ceiling that
    // touched too would turn the velocity away from every face, and the player would go free.)
    makeSlab(Point3F(-3, -3, -2), Point3F(3, 3, 0));
    makeSlab(Point3F(-3, -3, 2.4f), Point3F(3, 3, 4));
    // Four walls with their inner faces at 0.5 on either side in x and y, matching the width of
    // the box.
    makeSlab(Point3F(0.5f, -3, -1), Point3F(3, 3, 3));
    makeSlab(Point3F(-3, -3, -1), Point3F(-0.5f, 3, 3));
    makeSlab(Point3F(-3, 0.5f, -1), Point3F(3, 3, 3));
    makeSlab(Point3F(-3, -3, -1), Point3F(3, -0.5f, 3));
    PlayerData* data = makeData("Stuck");
    for (F32 v : {10.0f, 100.0f, 400.0f}) {
        Player* p = makePlayer(data, Point3F(0, 0, 0));
        const Point3F start = p->getPosition();
        p->setVelocity(Point3F(v * 0.6f, v * 0.5f, v * 0.3f));
        tick(p, nullptr);
        // Exact equality is right here: the start is put back as it was, not reached again by
        // moving.
        EXPECT_EQ(p->getPosition(), start) << v;
        EXPECT_EQ(p->getVelocity(), Point3F(0, 0, 0)) << v;
        p->deleteObject();
    }
}

// Each tick adds gravity to the velocity first and then moves by the new velocity, so the distance
// after n ticks is a sum of 1 to n, n(n + 1) / 2, and not n squared / 2. After 600 ticks that
// gives a speed of -24 and a height of about 85.58.
TEST_F(PlayerMoveTest, AFallInTheAirFollowsTheDiscreteClosedForm) {
    PlayerData* data = makeData("Faller");
    Player* p = makePlayer(data, Point3F(0, 0, 100));
    const F32 dv = Player::mGravity * 0.002f;
    for (U32 n = 1; n <= 600; ++n) {
        tick(p, nullptr);
        const F64 v = F64(dv) * n;
        const F64 z = 100.0 + F64(dv) * 0.002 * n * (n + 1) / 2.0;
        // The allowed error grows with n because the player adds up its speed in single precision,
        // one rounding per tick.
        ASSERT_NEAR(p->getVelocity().z, v, 1e-4 * n) << n;
        ASSERT_NEAR(p->getPosition().z, z, 2e-3) << n;
        // The speed reaches 10 at about tick 250. Ticks 250 and 251 are left unchecked, as
        // rounding may tip the change either way.
        if (n <= 249) {
            ASSERT_FALSE(p->isFalling()) << n;
        }
        if (n >= 252) {
            ASSERT_TRUE(p->isFalling()) << n;
        }
    }
    // There is no ground in this test, so every tick counts as one without contact.
    EXPECT_EQ(p->getTicksSinceContact(), 600);
}

TEST_F(PlayerMoveTest, CastRayAgreesWithBruteForceSamplingOnRandomRays) {
    PlayerData* data = makeData("Target", "boundingBox = \"1 1.5 2.3\";");
    Player* p = makePlayer(data, Point3F(0, 0, 0));
    // A fixed seed gives the same rays on every run, so a failing index can be looked at again.
    std::mt19937 rng(61);
    std::uniform_real_distribution<F32> coord(-3.0f, 3.0f);
    const Box3F box = p->getObjBox();
    constexpr int Samples = 4000;
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        // The shift of 1.15 is half the box's height of 2.3, which centres the random points on
        // the box. The player is unturned at the origin, so its object box can be used directly in
        // world coordinates.
        const Point3F s(coord(rng), coord(rng), coord(rng) + 1.15f);
        const Point3F e(coord(rng), coord(rng), coord(rng) + 1.15f);
        RayInfo info;
        const bool hit = p->castRay(s, e, &info);
        int first = -1;
        for (int k = 0; k <= Samples && first < 0; ++k) {
            const Point3F q = s + (e - s) * (F32(k) / Samples);
            if (box.isContained(q))
                first = k;
        }
        if (first >= 0) {
            ASSERT_TRUE(hit) << i;
            // The true entry lies between the first sample inside the box and the one before it,
            // so the two may differ by one step of 1/4000. A ray that starts inside is expected to
            // hit at about 0.
            EXPECT_NEAR(info.t, F32(first) / Samples, 1.0f / Samples + 1e-5f) << i;
            EXPECT_EQ(info.object, p);
            ++hits;
        } else if (hit) {
            // Sampling can step over a grazing hit; it must be shorter than one step.
            const Point3F a = s + (e - s) * info.t;
            // The point of the box nearest to the reported hit. A distance near zero shows that
            // the hit lies on the box even though no sample fell inside.
            Point3F c(std::clamp(a.x, box.min.x, box.max.x), std::clamp(a.y, box.min.y, box.max.y),
                      std::clamp(a.z, box.min.z, box.max.z));
            EXPECT_LT((a - c).len(), 1e-4f) << i;
        }
        if (hit) {
            // The reported normal is the reversed direction of the ray, not the normal of the face
            // that was hit.
            Point3F back = s - e;
            back.normalize();
            EXPECT_NEAR(info.normal.x, back.x, 1e-5f);
            EXPECT_NEAR(info.normal.z, back.z, 1e-5f);
        }
    }
    // Guards against rays that nearly all miss, which would leave the comparison above with little
    // to check.
    EXPECT_GT(hits, 100);
    // A disabled player is not hit.
    p->setDamageLevel(data->maxDamage);
    RayInfo info;
    // This ray runs straight through the box, so only the player's disabled state can make it
    // miss.
    EXPECT_FALSE(p->castRay(Point3F(-3, 0, 1), Point3F(3, 0, 1), &info));
    EXPECT_TRUE(p->getTypeMask() & CorpseObjectType);
    EXPECT_FALSE(p->getTypeMask() & PlayerObjectType);
}

TEST_F(PlayerMoveTest, FreeLookWhileMountedOnNodeZeroTurnsOnlyTheHeadWithinTheLimit) {
    flatGround();
    PlayerData* data = makeData("Rider", "maxFreelookAngle = 1.0;");
    Player* mount = makePlayer(data, Point3F(5, 0, 0.01f));
    Player* p = makePlayer(data, Point3F(0, 0, 0.01f));
    // Nobody steers this player, so free look turns the head only while it is mounted on node 0.
    mount->mountObject(p, 0);
    Move look = NullMove;
    look.freeLook = true;
    look.yaw = 0.4f;
    // Five ticks of 0.4 add up to 2.0, twice the limit. The head is held at 1.0 from the third
    // tick on, and the body's own rotation takes none of the turn.
    tick(p, &look, 5);
    EXPECT_NEAR(p->getHeadRotation().z, 1.0f, 1e-6f);
    EXPECT_NEAR(p->getRotation().z, 0.0f, 1e-6f);
    EXPECT_STREQ(p->getStateName(), "Mounted");
}
