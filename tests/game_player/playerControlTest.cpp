// The control object, hit locations, the dismount check and the script methods.
#include "playerTestSupport.h"

#include "sim/sim.h"

using playertest::PlayerTest;

// Checks players through both script and direct calls: a test builds a console command from an
// object id, reads the echoed line, and often compares it with the state on the C++ side. Hit
// locations and the dismount check are pure queries, while the control object tests follow a link
// that has to agree in both directions. That link is changed by assignment, clearing, deletion and
// script callbacks, and the later tests check who receives a move and what remains when a callback
// deletes a participant. Object ids are turned into text early, so commands can be composed
// without looking the objects up again.
TEST_F(PlayerTest, HitLocationsFollowTheBoxPercentages) {
    PlayerData* data = makeData("Hit");
    Player* p = makePlayer(data, Point3F(10, 20, 0));
    // Heights are given as shares of the box, so the rows follow its size. They place the change
    // from legs to torso between 0.55 and 0.6, and the head's lower edge no higher than 0.86.
    const F32 h = data->boxSize.z;
    struct Case {
        Point3F local;
        const char* expected;
    } cases[] = {
        {Point3F(0, 0.1f, 0.6f * h), "torso front_left"}, // x = 0 counts as left
        {Point3F(0.1f, 0.1f, 0.6f * h), "torso front_right"},
        {Point3F(-0.1f, 0.1f, 0.6f * h), "torso front_left"},
        {Point3F(-0.1f, -0.1f, 0.55f * h), "legs back_left"},
        {Point3F(0.2f, -0.3f, 0.1f), "legs back_right"},
        {Point3F(0, 0, 0.9f * h), "head middle_middle"},
        {Point3F(0.45f, 0.45f, 0.95f * h), "head middle_middle"},
        {Point3F(-0.45f, -0.45f, 0.86f * h), "head middle_middle"},
    };
    for (const Case& c : cases) {
        const Point3F world = c.local + Point3F(10, 20, 0);
        char cmd[160];
        // Nine significant digits reproduce a float exactly, so the text form cannot push a point
        // such as x = 0 across a boundary.
        std::snprintf(cmd, sizeof(cmd), "echo(%d.getDamageLocation(\"%.9g %.9g %.9g\"));", S32(p->getId()), world.x,
                      world.y, world.z);
        const std::vector<std::string> out = playertest::eval(cmd);
        // Checked before out[0] is read; a failed command may have printed nothing, or more than
        // one line.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.expected) << c.local.x << " " << c.local.y << " " << c.local.z;
    }
    // Narrow head columns show the other regions.
    PlayerData* narrow = makeData("Narrow", "boxHeadLeftPercentage = 1; boxHeadRightPercentage = 1; "
                                            "boxHeadBackPercentage = 1; boxHeadFrontPercentage = 1;");
    // With all four head percentages at 1, a point just 0.2 left and 0.2 behind the centre leaves
    // the middle, while (-0.45, -0.45) was still in the middle above. This player stands at the
    // origin, so world and local coordinates are equal. The head region puts the side first,
    // "left_back", where torso and legs put it last.
    Player* q = makePlayer(narrow, Point3F(0, 0, 0));
    const char* area = nullptr;
    const char* region = nullptr;
    q->getDamageLocation(Point3F(-0.2f, -0.2f, 2.2f), area, region);
    EXPECT_STREQ(area, "head");
    EXPECT_STREQ(region, "left_back");
}

TEST_F(PlayerTest, SetControlObjectWithItselfOrNullClearsAndTakesAnObjectFromItsController) {
    PlayerData* data = makeData("Ctl");
    Player* a = makePlayer(data, Point3F(0, 0, 0));
    Player* b = makePlayer(data, Point3F(5, 0, 0));
    Player* vehicle = makePlayer(data, Point3F(10, 0, 0));
    const std::string A = std::to_string(a->getId()), B = std::to_string(b->getId()),
                      V = std::to_string(vehicle->getId());

    EXPECT_EQ(playertest::eval("echo(" + A + ".setControlObject(" + V + "));")[0], "1");
    EXPECT_EQ(a->getControlObject(), vehicle);
    // The link is stored at both ends, so each change is checked from the controller and from the
    // controlled object.
    EXPECT_EQ(vehicle->getControllingObject(), a);
    EXPECT_EQ(playertest::eval("echo(" + A + ".getControlObject());")[0], V);

    // Another player takes it: the first loses it.
    EXPECT_EQ(playertest::eval("echo(" + B + ".setControlObject(" + V + "));")[0], "1");
    EXPECT_EQ(b->getControlObject(), vehicle);
    EXPECT_EQ(a->getControlObject(), nullptr);
    EXPECT_EQ(vehicle->getControllingObject(), b);

    // Itself clears like null, and gives true as an existing shape.
    EXPECT_EQ(playertest::eval("echo(" + B + ".setControlObject(" + B + "));")[0], "1");
    EXPECT_EQ(b->getControlObject(), nullptr);
    EXPECT_EQ(vehicle->getControllingObject(), nullptr);
    // Linked again so that the next call has something to clear; otherwise the null check would
    // pass without proving anything.
    b->setControlObject(vehicle);
    EXPECT_EQ(playertest::eval("echo(" + B + ".setControlObject(0));")[0], "0");
    EXPECT_EQ(b->getControlObject(), nullptr);
    EXPECT_EQ(playertest::eval("echo(" + B + ".getControlObject());")[0], "0");

    // A wrong object (a datablock) clears and gives false; the link dies with the object.
    b->setControlObject(vehicle);
    // Ctl is the name of the datablock made above: it resolves to an existing object, but not to
    // one that can be controlled.
    EXPECT_EQ(playertest::eval("echo(" + B + ".setControlObject(Ctl));")[0], "0");
    EXPECT_EQ(b->getControlObject(), nullptr);
    b->setControlObject(vehicle);
    vehicle->deleteObject();
    EXPECT_EQ(b->getControlObject(), nullptr);
    // The link is already gone with the deleted vehicle, so this runs the script method on a
    // player that controls nothing.
    playertest::eval(B + ".clearControlObject();");
}

TEST_F(PlayerTest, TheControlledObjectTicksWithTheMoveWhileThePlayerKeepsFreeLookAndTrigger) {
    PlayerData* data = makeData("Steer");
    Player* a = makePlayer(data, Point3F(0, 0, 50));
    Player* v = makePlayer(data, Point3F(10, 0, 50));
    a->setControlObject(v);
    Move m = NullMove;
    m.yaw = 0.5f;
    m.y = 1;
    // Just the player is ticked here; the turn of v shows that its move arrives through a.
    a->processTick(&m);
    EXPECT_NEAR(v->getRotation().z, 0.5f, 1e-6f);
    EXPECT_NEAR(a->getRotation().z, 0.0f, 1e-6f);
    m.freeLook = true;
    a->processTick(&m);
    // The same yaw of 0.5 is sent again. Had it reached v, its rotation would now be 1.0; with
    // free look set it stays at 0.5.
    EXPECT_NEAR(v->getRotation().z, 0.5f, 1e-6f);
}

TEST_F(PlayerTest, TheDismountCheckRefusesABlockedLineOrBoxAndAnUnmountedPlayer) {
    // A wall from x = 4 to x = 5. The targets are chosen around it: 2 lies in front, 7 behind, and
    // 3.8 is just 0.2 short of its face.
    makeSlab(Point3F(4, -5, -1), Point3F(5, 5, 5), 0, StaticShapeObjectType | StaticObjectType);
    PlayerData* data = makeData("Dis");
    Player* car = makePlayer(data, Point3F(0, 0, 0));
    Player* p = makePlayer(data, Point3F(0, 0, 0));
    const std::string P = std::to_string(p->getId());
    // The same points are asked again after mounting and then accepted, so this refusal comes from
    // the missing mount alone.
    EXPECT_EQ(playertest::eval("echo(" + P + ".checkDismountPoint(\"0 0 0\", \"2 0 0\"));")[0], "0");
    car->mountObject(p, 0);
    EXPECT_EQ(playertest::eval("echo(" + P + ".checkDismountPoint(\"0 0 0\", \"2 0 0\"));")[0], "1");
    // The line passes through the slab although the target beyond it is free.
    EXPECT_EQ(playertest::eval("echo(" + P + ".checkDismountPoint(\"0 0 0\", \"7 0 0\"));")[0], "0");
    // The target box overlaps the slab.
    EXPECT_EQ(playertest::eval("echo(" + P + ".checkDismountPoint(\"3.8 0 0\", \"3.8 0 0\"));")[0], "0");
    // Player and mount share one place and must not block the check themselves. Both have to be
    // found with collisions enabled afterwards, including after the refused calls.
    EXPECT_TRUE(p->isCollisionEnabled());
    EXPECT_TRUE(car->isCollisionEnabled());
}

TEST_F(PlayerTest, GetStateNamesTheStates) {
    makeSlab(Point3F(-10, -10, -1), Point3F(10, 10, 0));
    PlayerData* data = makeData("States");
    Player* p = makePlayer(data, Point3F(0, 0, 0.01f));
    const std::string P = std::to_string(p->getId());
    EXPECT_EQ(playertest::eval("echo(" + P + ".getState());")[0], "Move");
    // Just 0.01 above the slab, a downward speed of 40 brings the player to the ground within the
    // single tick below, and the hard landing gives the Recover state.
    p->setVelocity(Point3F(0, 0, -40));
    tick(p, nullptr);
    EXPECT_EQ(playertest::eval("echo(" + P + ".getState());")[0], "Recover");
    p->setDamageLevel(data->maxDamage);
    EXPECT_EQ(playertest::eval("echo(" + P + ".getState());")[0], "Dead");
}

TEST_F(PlayerTest, ASetControlScriptThatDeletesAPlayerEndsTheHandOverWithNothingPointingAtIt) {
    // Needed for the controlling client that is handed from object to object in this test.
    connect();
    PlayerData* data = makeData("DelCtl");
    // The script globals arm the callback: it deletes $victim when the player $hears is told
    // $when. One definition therefore serves all six cases.
    playertest::eval("function Player::setControl(%this, %on) {"
                     "  if (%this == $hears && %on == $when) $victim.delete(); }");
    // These values index the players array, whose elements are created in the same order.
    enum Who { Holder, Old, Fresh };
    struct Case {
        Who hears;
        bool when;
        Who victim;
    } cases[] = {{Old, false, Holder},  {Old, false, Old},    {Old, false, Fresh},
                 {Fresh, true, Holder}, {Fresh, true, Fresh}, {Fresh, true, Old}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hears " << c.hears << " on " << c.when << ", deletes " << c.victim);
        Player* players[] = {makeGhost(data, Point3F(0, 0, 0)), makeGhost(data, Point3F(5, 0, 0)),
                             makeGhost(data, Point3F(10, 0, 0))};
        Player* holder = players[Holder];
        Player* old = players[Old];
        Player* fresh = players[Fresh];
        // The client has to be set before the control object, because control passes on from the
        // holder; the assertion below confirms that it reached the old object.
        holder->setControllingClient(mClient);
        holder->setControlObject(old);
        ASSERT_EQ(old->getControllingClient(), mClient);
        // Armed after the first hand-over, so that the setup cannot trigger the deletion; the call
        // under test is the first one able to do so.
        playertest::eval("$hears = " + std::to_string(players[c.hears]->getId()) + "; $when = " + (c.when ? "1" : "0") +
                         "; $victim = " + std::to_string(players[c.victim]->getId()) + ";");
        holder->setControlObject(fresh);
        // Disarmed at once, so that the cleanup below and the setup of the next case cannot delete
        // anything through the callback.
        playertest::eval("$hears = 0;");
        Player* victim = players[c.victim];
        // The victim is read through its plain pointer after the script's delete(), so this
        // depends on the object's memory outlasting that call.
        EXPECT_TRUE(victim->isDeleted());
        // Nothing left points at the deleted player, and what lives is linked both ways or not at all.
        for (Player* p : players) {
            if (p == victim)
                continue;
            EXPECT_NE(p->getControlObject(), victim);
            EXPECT_NE(p->getControllingObject(), victim);
            // The processing order is a third kind of reference besides the two control links, and
            // must not name the deleted player either.
            EXPECT_NE(p->getProcessAfter(), victim);
        }
        // The holder may itself be the victim, so it is tested for deletion before its link is
        // followed.
        if (ShapeBase* held = holder->isDeleted() ? nullptr : holder->getControlObject()) {
            EXPECT_EQ(held->getControllingObject(), holder);
        }
        // The mirror image of the check above: starting from the new object, the controller it
        // names must name it in return.
        if (!fresh->isDeleted() && fresh->getControllingObject()) {
            EXPECT_EQ(fresh->getControllingObject()->getControlObject(), fresh);
        }
        exchange(1);
        // The victim was deleted by the script; deleting the survivors here lets the next case
        // begin without them.
        for (Player* p : players)
            if (p != victim)
                p->deleteObject();
        exchange(1);
    }
}
