// Shape objects as scripts meet them: damage, repair, invincibility, damage states with their
// callbacks, energy, triggers, threads, sounds, mounting and the visual state.
#include "shapeTestSupport.h"

#include "audio/audioDataBlock.h"
#include "game/moveManager.h"
#include "sim/sim.h"
#include "sim/simSet.h"

using namespace shapetest;

namespace {

// Script callbacks in the Blk namespace, the name `make` gives its datablock, so a shape using Blk
// reports its events here. Each one echoes its name and arguments, which turns a callback into a
// line of text that a test can compare with the log or with what `eval` returns. Changing an echo
// format breaks the expected strings below.
const char* kCallbacks = R"(
function Blk::onDamage(%this, %obj, %delta) { echo("onDamage" SPC %delta); }
function Blk::onEnabled(%this, %obj, %prev) { echo("onEnabled" SPC %prev); }
function Blk::onDisabled(%this, %obj, %prev) { echo("onDisabled" SPC %prev); }
function Blk::onDestroyed(%this, %obj, %prev) { echo("onDestroyed" SPC %prev); }
function Blk::onTrigger(%this, %obj, %i, %s) { echo("onTrigger" SPC %i SPC %s); }
function Blk::onEndSequence(%this, %obj, %slot) { echo("onEndSequence" SPC %slot); }
function Blk::onMount(%this, %obj, %mount, %node) { echo("onMount" SPC %obj.getName() SPC %mount.getName() SPC %node); }
function Blk::onUnmount(%this, %obj, %mount, %node) { echo("onUnmount" SPC %obj.getName() SPC %mount.getName() SPC %node); }
)";

// Fixture that builds one server-side shape named S from a datablock named Blk and drives it by
// script or by direct ticks. Scripts in the tests refer to both names literally.
class ShapeBaseTest : public ShapeTest {
protected:
    // Defines the callbacks, then the datablock from `fields`, then the shape, because each step
    // refers to the one before. The shape is fetched back by its name S, so a test that needs a
    // second shape creates it under another name or through `makeShape`. Returns null when the
    // datablock fails to load or no ShapeBase named S is found, hence the ASSERT_NE after the
    // calls.
    ShapeBase* make(const std::string& fields) {
        Con::evaluate(kCallbacks, false, nullptr);
        ShapeBaseData* data = makeData("Blk", fields);
        EXPECT_NE(data, nullptr) << preloadError;
        if (!data)
            return nullptr;
        Con::evaluate("new ShapeBase(S) { dataBlock = Blk; };", false, nullptr);
        return dynamic_cast<ShapeBase*>(Sim::findObject("S"));
    }
    // Calls `processTick` directly and does not touch the simulation clock; a test that depends on
    // `Sim::getCurrentTime` has to advance it itself. A null move means that no input reaches the
    // shape.
    void ticks(ShapeBase* s, int n, const Move* move = nullptr) {
        for (int i = 0; i < n; ++i)
            s->processTick(move);
    }
};

TEST_F(ShapeBaseTest, DamageThroughScript) {
    // One script run on a fresh shape. `echoes` is the complete output in order, so a callback
    // that should stay silent is checked as well as one that should be heard.
    struct Case {
        const char* datablock;
        const char* script;
        std::vector<std::string> echoes;
    };
    // Levels are clamped before the callback sees the change: 150 with a maximum of 100 reports a
    // delta of 100, while -5 on an undamaged shape stays 0 and reports nothing. In the state
    // cases, going from Destroyed back to Disabled makes no callback, so the next step to Enabled
    // is the third echo and names Disabled as the previous state. An unknown state name returns 0
    // and leaves the state as it was.
    const Case cases[] = {
        {"maxDamage = 100;", "S.applyDamage(0); S.applyDamage(-1); echo(S.getDamageLevel());", {"0"}},
        {"maxDamage = 100;", "S.setDamageLevel(-5); echo(S.getDamageLevel());", {"0"}},
        {"maxDamage = 100;", "S.setDamageLevel(150); echo(S.getDamageLevel());", {"onDamage 100", "100"}},
        {"maxDamage = 100;",
         "S.applyDamage(30); S.applyDamage(20); echo(S.getDamagePercent());",
         {"onDamage 30", "onDamage 20", "0.5"}},
        {"maxDamage = 100; isInvincible = true;",
         "S.setDamageLevel(50); S.applyDamage(5); echo(S.getDamageLevel());",
         {"0"}},
        // Enabled straight to destroyed passes through disabled; both hear "Enabled".
        {"",
         "S.setDamageState(destroyed); echo(S.getDamageState() SPC S.isDisabled() SPC S.isDestroyed());",
         {"onDisabled Enabled", "onDestroyed Enabled", "Destroyed 1 1"}},
        {"",
         "S.setDamageState(Destroyed); S.setDamageState(Disabled); S.setDamageState(Enabled);",
         {"onDisabled Enabled", "onDestroyed Enabled", "onEnabled Disabled"}},
        {"", "echo(S.setDamageState(Broken) SPC S.getDamageState());", {"0 Enabled"}},
        {"", "S.setDamageState(Enabled); echo(S.isEnabled());", {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Every case defines S and Blk anew, so the world is rebuilt between cases. The order
        // matches the framework, which has already run SetUp once before the body and runs
        // TearDown once after it.
        TearDown();
        SetUp();
        ASSERT_NE(make(c.datablock), nullptr);
        EXPECT_EQ(eval(c.script), c.echoes);
    }
}

// Two sources of repair are told apart here: a reserve that is used up at the datablock's
// `repairRate`, and a rate set on the object that needs no reserve.
TEST_F(ShapeBaseTest, RepairPerTick) {
    ShapeBase* s = make("maxDamage = 1; repairRate = 0.0033;");
    ASSERT_NE(s, nullptr);
    eval("S.setDamageLevel(0.6); S.applyRepair(0.5);");
    EXPECT_FLOAT_EQ(s->getRepairReserve(), 0.5f);
    // Setting the damage to 0.6 caused an onDamage of its own; clearing the log leaves just what
    // the tick reports.
    log().clear();
    ticks(s, 1);
    EXPECT_NEAR(s->getDamageLevel(), 0.6f - 0.0033f, 1e-6f);
    // Repair goes through the same callback as damage, with a negative delta.
    EXPECT_TRUE(logHas("onDamage -0.0033"));
    // The reserve runs out after 0.5 / 0.0033 ticks; the damage then stays.
    ticks(s, 200);
    // 0.5 / 0.0033 is about 151.5, so 201 ticks in all are more than enough to spend the reserve:
    // 0.6 - 0.5 leaves 0.1. The wider tolerance allows for rounding summed over many small steps.
    EXPECT_NEAR(s->getDamageLevel(), 0.1f, 1e-4f);
    EXPECT_NEAR(s->getRepairReserve(), 0.0f, 1e-6f);
    const F32 after = s->getDamageLevel();
    ticks(s, 5);
    // Exact equality is intended: with the reserve spent, a tick must not change the level even by
    // a rounding step.
    EXPECT_EQ(s->getDamageLevel(), after);
    // A repair rate of its own takes off damage every tick, reserve or not.
    eval("S.setRepairRate(0.01);");
    ticks(s, 1);
    EXPECT_NEAR(s->getDamageLevel(), after - 0.01f, 1e-6f);
    eval("S.setRepairRate(-4);");
    // A negative rate is stored as 0, so it cannot turn repair into damage per tick.
    EXPECT_EQ(s->getRepairRate(), 0.0f);
}

// The damage starts at 0 and three ticks at a rate of 0.5 must neither move it nor call onDamage.
TEST_F(ShapeBaseTest, InvincibleShapeIgnoresRepairTicks) {
    ShapeBase* s = make("isInvincible = true;");
    ASSERT_NE(s, nullptr);
    eval("S.setRepairRate(0.5);");
    log().clear();
    ticks(s, 3);
    EXPECT_EQ(s->getDamageLevel(), 0.0f);
    EXPECT_FALSE(logHas("onDamage"));
}

// The recharge rate counts per tick: 4 ticks at 0.5 give 2, which is 0.2 of the maximum of 10.
// Another 100 ticks would add 50, but the level stops at 10. A disabled shape neither recharges
// nor accepts a level set by script.
TEST_F(ShapeBaseTest, EnergyRechargesOnlyWhileEnabled) {
    ShapeBase* s = make("maxEnergy = 10;");
    ASSERT_NE(s, nullptr);
    eval("S.setRechargeRate(0.5);");
    ticks(s, 4);
    EXPECT_FLOAT_EQ(s->getEnergyLevel(), 2.0f);
    EXPECT_EQ(eval("echo(S.getEnergyPercent());"), std::vector<std::string>{"0.2"});
    ticks(s, 100);
    EXPECT_FLOAT_EQ(s->getEnergyLevel(), 10.0f);
    eval("S.setEnergyLevel(-3);");
    EXPECT_FLOAT_EQ(s->getEnergyLevel(), 0.0f);
    eval("S.setDamageState(Disabled);");
    ticks(s, 4);
    EXPECT_FLOAT_EQ(s->getEnergyLevel(), 0.0f);
    eval("S.setEnergyLevel(5);");
    EXPECT_FLOAT_EQ(s->getEnergyLevel(), 0.0f);
}

// With `inheritEnergyFromMount` the rider's energy calls go to the shape it rides, in both
// directions.
TEST_F(ShapeBaseTest, InheritedEnergyFollowsTheMount) {
    ShapeBase* rider = make("maxEnergy = 10; inheritEnergyFromMount = true;");
    ASSERT_NE(rider, nullptr);
    ShapeBaseData* carrierData = makeData("Carrier", "maxEnergy = 20;");
    ASSERT_NE(carrierData, nullptr);
    ShapeBase* carrier = makeShape(carrierData);
    ASSERT_NE(carrier, nullptr);
    // Unmounted: no energy, and setting it does nothing.
    rider->setEnergyLevel(4);
    EXPECT_EQ(rider->getEnergyLevel(), 0.0f);
    EXPECT_EQ(rider->getEnergyValue(), 0.0f);
    carrier->mountObject(rider, 0);
    rider->setEnergyLevel(5);
    EXPECT_FLOAT_EQ(carrier->getEnergyLevel(), 5.0f);
    EXPECT_FLOAT_EQ(rider->getEnergyLevel(), 5.0f);
    // The fraction is taken from the carrier's maximum: 5 / 20 is 0.25, where the rider's own
    // maximum of 10 would give 0.5.
    EXPECT_FLOAT_EQ(rider->getEnergyValue(), 0.25f);
}

// The callback follows changes of the trigger and not its level: held for three ticks and released
// for two, it is heard twice.
TEST_F(ShapeBaseTest, TriggerCallbackOncePerChange) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    Move down;
    down.trigger[3] = true;
    Move up;
    log().clear();
    ticks(s, 3, &down);
    ticks(s, 2, &up);
    std::vector<std::string> triggers;
    // Keeps only the trigger lines, so other log output cannot upset the comparison.
    for (const std::string& line : log())
        if (line.rfind("onTrigger", 0) == 0)
            triggers.push_back(line);
    EXPECT_EQ(triggers, (std::vector<std::string>{"onTrigger 3 1", "onTrigger 3 0"}));
}

TEST_F(ShapeBaseTest, ThreadsPlayStopAndEnd) {
    ShapeBase* s = make("shapeFile = \"sbody.dts\";");
    ASSERT_NE(s, nullptr);
    // A name the shape lacks leaves the slot alone.
    EXPECT_EQ(eval("echo(S.playThread(0, \"fly\"));"), std::vector<std::string>{"0"});
    // A sequence of -1 marks a slot that has no sequence.
    EXPECT_EQ(s->getScriptThread(0).sequence, -1);
    // "open" is one second long and not cyclic.
    EXPECT_EQ(eval("echo(S.playThread(0, \"open\"));"), std::vector<std::string>{"1"});
    // Without a name the call would resume the slot's own sequence; it is already playing, so the
    // answer is 0.
    EXPECT_EQ(eval("echo(S.playThread(0));"), std::vector<std::string>{"0"});
    log().clear();
    // A tick counts for 2 ms. After 400 ticks the thread is at 0.8 s and has not ended; the next
    // 200 take it past 1 s.
    ticks(s, 400); // 0.8 s
    EXPECT_TRUE(log().empty()) << log().front();
    ticks(s, 200);
    EXPECT_EQ(log(), std::vector<std::string>{"onEndSequence 0"});
    EXPECT_FLOAT_EQ(s->getThreadPos(0), 1.0f);
    ticks(s, 100);
    // The one line is the earlier onEndSequence: a finished thread stays at position 1 and does
    // not report its end again.
    EXPECT_EQ(log().size(), 1u);
    EXPECT_FLOAT_EQ(s->getThreadPos(0), 1.0f);
    // Reverse: back from the end.
    EXPECT_EQ(eval("echo(S.setThreadDir(0, false));"), std::vector<std::string>{"1"});
    ticks(s, 250);
    // 250 ticks of 2 ms are 0.5 s, half of the one-second sequence, counted down from 1.
    EXPECT_NEAR(s->getThreadPos(0), 0.5f, 1e-3f);
    // Stop rewinds and keeps the sequence; play starts from 0.
    EXPECT_EQ(eval("echo(S.stopThread(0));"), std::vector<std::string>{"1"});
    EXPECT_FLOAT_EQ(s->getThreadPos(0), 0.0f);
    EXPECT_EQ(s->getScriptThread(0).sequence, 2);
    EXPECT_EQ(eval("echo(S.stopThread(0));"), std::vector<std::string>{"0"});
    // 63 does not fit the update's 6 bits.
    EXPECT_FALSE(s->setThreadSequence(1, 63, true));
    EXPECT_EQ(s->getScriptThread(1).sequence, -1);
}

TEST_F(ShapeBaseTest, OneShotSoundLeavesTheServerSlotAfterHalfASecond) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    eval("datablock AudioDescription(OneShot) { isLooping = false; };"
         "datablock AudioDescription(Loop) { isLooping = true; };"
         "datablock AudioProfile(Ping) { description = OneShot; };"
         "datablock AudioProfile(Hum) { description = Loop; };");
    // The two refusals are slot 4, which is not accepted, and S, which is a shape and not an audio
    // profile.
    EXPECT_EQ(eval("echo(S.playAudio(0, Ping) SPC S.playAudio(1, Hum) SPC S.playAudio(4, Ping) SPC "
                   "S.playAudio(2, S));"),
              std::vector<std::string>{"1 1 0 0"});
    const U32 start = Sim::getCurrentTime();
    // The limit is exclusive: at exactly 500 ms the slot still plays, and at 501 ms the tick
    // clears it. The clock is moved before the tick so that the tick sees the new time. The
    // looping sound stays until it is stopped.
    Sim::advanceToTime(start + 500);
    ticks(s, 1);
    EXPECT_TRUE(s->getSoundSlot(0).play);
    Sim::advanceToTime(start + 501);
    ticks(s, 1);
    EXPECT_FALSE(s->getSoundSlot(0).play);
    EXPECT_TRUE(s->getSoundSlot(1).play);
    eval("S.stopAudio(1);");
    EXPECT_FALSE(s->getSoundSlot(1).play);
}

TEST_F(ShapeBaseTest, MountingOrderNodesAndCallbacks) {
    ASSERT_NE(make(""), nullptr);
    eval("new ShapeBase(A) { dataBlock = Blk; }; new ShapeBase(C) { dataBlock = Blk; };"
         "new ShapeBase(D) { dataBlock = Blk; };");
    // C is mounted after A yet is found at index 0, with A at 1. Past the end or at a negative
    // index the object reads as 0 and the node as -1. Mounting C on D first takes it off S, so
    // onUnmount comes before onMount. D.unmountObject(A) does nothing, since A rides S, and S
    // still counts one.
    std::vector<std::string> out =
        eval("echo(S.mountObject(A, 40)); echo(A.isMounted() SPC A.getObjectMount());"
             "S.mountObject(A, 40); S.mountObject(A, 3);"
             "echo(A.getObjectMount() == S.getId());"
             "S.mountObject(C, 2);"
             "echo(S.getMountedObjectCount());"
             "echo((S.getMountedObject(0) == C.getId()) SPC (S.getMountedObject(1) == A.getId()));"
             "echo(S.getMountedObject(2) SPC S.getMountedObject(-1));"
             "echo(S.getMountedObjectNode(0) SPC S.getMountedObjectNode(2));"
             "echo(S.getMountNodeObject(2) == C.getId());"
             "echo(S.mountObject(NoSuch, 0) SPC S.unmountObject(NoSuch));"
             "D.mountObject(C, 1);"
             "D.unmountObject(A);"
             "echo(S.getMountedObjectCount());");
    const std::vector<std::string> expected = {
        "1",
        "0 0", // node 40 mounts nothing through the script method
        "onMount A S 3",
        "1",
        "onMount C S 2",
        "2",
        "1 1",
        "0 0",
        "2 -1",
        "1",
        "0 0",
        "onUnmount C S 2",
        "onMount C D 1",
        "1",
    };
    EXPECT_EQ(out, expected);
}

// A rider's unmount script that mounts it elsewhere (the same method, on another target) while a
// mount moves it: it ends where the script put it, in one mount list only, and deleting it leaves
// no list holding it.
TEST_F(ShapeBaseTest, AnUnmountScriptThatMountsTheRiderAgainLeavesItInOneList) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    // The script jumps to D only when R leaves S. Without that test, leaving D would ask for
    // another mount on D.
    Con::evaluate("function Hop::onUnmount(%this, %obj, %mount, %node) {"
                  "  if (%mount.getName() $= \"S\") D.mountObject(%obj, 1); }",
                  false, nullptr);
    ASSERT_NE(makeData("Hop", ""), nullptr) << preloadError;
    eval("new ShapeBase(D) { dataBlock = Blk; }; new ShapeBase(E) { dataBlock = Blk; };"
         "new ShapeBase(R) { dataBlock = Hop; }; S.mountObject(R, 1);");
    // R leaves S on its way to E, and the script puts it on D in between. The outer mount must
    // notice this and give up; adding R to E as well would put it in two lists.
    std::vector<std::string> out = eval("E.mountObject(R, 2);"
                                        "echo(S.getMountedObjectCount() SPC D.getMountedObjectCount() SPC "
                                        "E.getMountedObjectCount() SPC (R.getObjectMount() == D.getId()));"
                                        "R.delete();"
                                        "echo(S.getMountedObjectCount() SPC D.getMountedObjectCount() SPC "
                                        "E.getMountedObjectCount());");
    // Results are read from the end, so lines logged before the two echoes do not matter.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "0 1 0 1");
    EXPECT_EQ(out.back(), "0 0 0");
}

TEST_F(ShapeBaseTest, NodeFortyIsStoredAsZeroButReportedAsForty) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    eval("new ShapeBase(A) { dataBlock = Blk; };");
    ShapeBase* a = dynamic_cast<ShapeBase*>(Sim::findObject("A"));
    log().clear();
    // The direct call does mount at node 40, unlike the script method, which leaves the rider
    // unmounted. The object keeps node 0, while the callback still receives the number that was
    // asked for.
    s->mountObject(a, 40);
    EXPECT_EQ(a->getMountNode(), 0u);
    EXPECT_EQ(log(), std::vector<std::string>{"onMount A S 40"});
}

// If both mounts were allowed, each shape would inherit its energy from the other and the lookup
// would never end. With the second refused, A asks S, which rides nothing and so answers 0.
TEST_F(ShapeBaseTest, MountLoopsAreRefused) {
    ShapeBase* s = make("maxEnergy = 5; inheritEnergyFromMount = true;");
    ASSERT_NE(s, nullptr);
    eval("new ShapeBase(A) { dataBlock = Blk; }; S.mountObject(A, 1); A.mountObject(S, 1);");
    ShapeBase* a = dynamic_cast<ShapeBase*>(Sim::findObject("A"));
    EXPECT_EQ(a->getObjectMount(), s);
    EXPECT_EQ(s->getObjectMount(), nullptr);
    EXPECT_EQ(a->getEnergyLevel(), 0.0f);
}

// A mount does not own its riders: A outlives S and must no longer point at it.
TEST_F(ShapeBaseTest, DeletingTheMountUnmountsItsRiders) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    eval("new ShapeBase(A) { dataBlock = Blk; }; S.mountObject(A, 1); S.delete();");
    ShapeBase* a = dynamic_cast<ShapeBase*>(Sim::findObject("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isMounted());
}

TEST_F(ShapeBaseTest, VisualState) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    // A flash of 1 is gone after 143 ticks.
    eval("S.setDamageFlash(2); S.setWhiteOut(2);");
    // Both were set to 2 and are clamped to different limits, 1 for the flash and 1.5 for the
    // white-out.
    EXPECT_EQ(s->getDamageFlash(), 1.0f);
    EXPECT_EQ(s->getWhiteOut(), 1.5f);
    ticks(s, 142);
    EXPECT_GT(s->getDamageFlash(), 0.0f);
    ticks(s, 1);
    EXPECT_EQ(s->getDamageFlash(), 0.0f);

    eval("S.startFade(500, 0, false);");
    // 251 ticks of 2 ms are 502 ms, just past the 500 ms fade. With the last argument false the
    // shape fades in and ends at 1.
    ticks(s, 251);
    EXPECT_FALSE(s->isFading());
    EXPECT_EQ(s->getFadeVal(), 1.0f);

    // Cloaking before add is immediate; afterwards clients ease into it.
    EXPECT_EQ(eval("S.setCloaked(true); echo(S.isCloaked() SPC S.canCloak());"), std::vector<std::string>{"1 1"});
    EXPECT_EQ(s->getCloakLevel(), 0.0f);
}

TEST_F(ShapeBaseTest, DecidedDeviationScriptFadeWithNegativeTimesCountsThemAsZero) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    eval("S.startFade(-1, -5, true);");
    // Even a fade of no length is under way until a tick ends it; one tick is enough, and fading
    // out leaves the value at 0.
    EXPECT_TRUE(s->isFading());
    s->processTick(nullptr);
    EXPECT_FALSE(s->isFading());
    EXPECT_EQ(s->getFadeVal(), 0.0f);
}

// Hidden is a flag and not a count, so a single setHidden(false) undoes two hides.
TEST_F(ShapeBaseTest, HidingTwiceRemovesFromTheSceneOnce) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(eval("S.setHidden(true); S.setHidden(true); echo(S.isHidden()); S.setHidden(false); echo(S.isHidden());"),
              (std::vector<std::string>{"1", "0"}));
}

TEST_F(ShapeBaseTest, NamesAndDecidedDeviationTaggedIdsMustNameALiveString) {
    ShapeBase* s = make("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(eval("S.setShapeName(\"Rook\"); echo(S.getShapeName());"), std::vector<std::string>{"Rook"});
    EXPECT_EQ(eval("S.setSkinName('red'); echo(S.getSkinName());"), std::vector<std::string>{"red"});
    // A tagged id that names no live string gives no name.
    const char bad[] = {'S', '.',  's', 'e', 't', 'S', 'k', 'i', 'n', 'N', 'a', 'm', 'e', '(',
                        '"', '\\', 'x', '0', '1', '9', '9', '9', '9', '9', '"', ')', ';', 0};
    eval(bad);
    // The refused id also replaces the earlier name: "red" is gone and the skin name is null.
    EXPECT_EQ(s->getSkinName(), nullptr);
    EXPECT_EQ(eval("S.setShapeName(\"\"); echo(S.getShapeName() $= \"\");"), std::vector<std::string>{"1"});
}

// Script values are clamped to the datablock's range, so 200 becomes 120 and 1 becomes 5. The
// validity check accepts the upper limit itself and refuses 121.
TEST_F(ShapeBaseTest, CameraFieldOfView) {
    ShapeBase* s = make("cameraMinFov = 5; cameraMaxFov = 120; cameraDefaultFov = 80;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(eval("echo(S.getCameraFov()); S.setCameraFov(200); echo(S.getCameraFov()); S.setCameraFov(1);"
                   "echo(S.getCameraFov());"),
              (std::vector<std::string>{"80", "120", "5"}));
    EXPECT_TRUE(s->isValidCameraFov(120));
    EXPECT_FALSE(s->isValidCameraFov(121));
}

} // namespace
