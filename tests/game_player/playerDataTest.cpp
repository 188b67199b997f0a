// The player datablock: the action table built from the figure, the corrections preload makes,
// and the network form.
#include "playerTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "sim/sim.h"

#include <cstring>
#include <vector>

using playertest::PlayerTest;

namespace {

// Builds player datablocks from script fields and compares what preload makes of them with
// expected rows; this struct is such a row for the action table. The path followed is script
// assignment, preload with its corrections and its scan of the shape, then packData and
// unpackData, and preload again for a copy that holds ids. Corrections are checked by their
// resulting values and by the console messages that go with them. Datablock names are kept
// distinct within a loop, because each makeData() call defines a new one.
struct Expected {
    const char* name;
    Point3F dir;
    F32 speed;
    bool scale;
};

} // namespace

TEST_F(PlayerTest, ActionTableHoldsTheEightFixedActionsThenTheShapesOthersInOrder) {
    PlayerData* data = makeData("Fig");
    ASSERT_NE(data, nullptr);
    // The first eight rows are the fixed actions, whose positions match the constants in
    // PlayerData. The rest follow in the order of the shape, so moving a sequence within the
    // figure changes this table.
    const Expected table[] = {
        {"root", Point3F(0, 0, 0), 0, true},      {"run", Point3F(0, 1, 0), 5, true},
        {"back", Point3F(0, -1, 0), 4, true},     {"side", Point3F(-1, 0, 0), 3, true},
        {"fall", Point3F(0, 0, 0), 0, true},      {"jump", Point3F(0, 0, 0), 0, true},
        {"standjump", Point3F(0, 0, 0), 0, true}, {"land", Point3F(0, 0, 0), 0, true},
        {"look", Point3F(0, 0, 0), 0, true},      {"head", Point3F(0, 0, 0), 0, true},
        {"headside", Point3F(0, 0, 0), 0, true},  {"light_recoil", Point3F(0, 0, 0), 0, true},
        {"death1", Point3F(0, 0, 0), 0, true},    {"Sitting", Point3F(0, 0, 0), 0, true},
        {"ambient", Point3F(0, 0, 0), 0, true},   {"celebrate", Point3F(0, 0, 0), 0, true},
    };
    // Has to stop the test on a mismatch, since the loop below uses the same index for both
    // tables.
    ASSERT_EQ(data->actionCount, std::size(table));
    for (U32 i = 0; i < data->actionCount; ++i) {
        const PlayerData::ActionAnimation& a = data->actionList[i];
        SCOPED_TRACE(table[i].name);
        EXPECT_STREQ(a.name, table[i].name);
        EXPECT_NE(a.sequence, -1);
        EXPECT_NEAR(a.speed, table[i].speed, 1e-4);
        // Without ground motion there is no meaningful direction, so it is compared for run, back
        // and side alone, the three rows with a speed.
        if (table[i].speed != 0) {
            EXPECT_NEAR(a.direction.x, table[i].dir.x, 1e-4);
            EXPECT_NEAR(a.direction.y, table[i].dir.y, 1e-4);
            EXPECT_NEAR(a.direction.z, table[i].dir.z, 1e-4);
        }
        EXPECT_EQ(a.scaleByVelocity, table[i].scale);
        EXPECT_EQ(a.isDeath, std::strcmp(table[i].name, "death1") == 0);
    }
    // "look" is the first action after the eight fixed ones, hence index 8.
    EXPECT_EQ(data->lookAction, 8);
    for (S32 node : data->spineNode)
        EXPECT_NE(node, -1);
    // The figure has "light_recoil" but no other recoil sequence, so the first slot is filled and
    // the other two stay at -1.
    EXPECT_NE(data->recoilSequence[0], -1);
    EXPECT_EQ(data->recoilSequence[1], -1);
    EXPECT_EQ(data->recoilSequence[2], -1);
    EXPECT_EQ(data->shadowNode, data->spineNode[0]);
}

TEST_F(PlayerTest, RunWithoutGroundMotionKeepsTheFixedDirectionAtSpeedOneUnscaled) {
    PlayerData* data = makeData("Still", "", "player/figure-still.dts");
    ASSERT_NE(data, nullptr);
    // This figure's run sequence carries no ground motion, so the direction comes from the fixed
    // table and the speed is set to 1. Scaling by velocity is switched off, as there is no
    // measured speed to scale against.
    const PlayerData::ActionAnimation& run = data->actionList[PlayerData::RunForwardAnim];
    EXPECT_EQ(run.direction, Point3F(0, 1, 0));
    EXPECT_EQ(run.speed, 1.0f);
    EXPECT_FALSE(run.scaleByVelocity);
    // "root" has no fixed direction to fall back on: speed 0 and still scaled.
    EXPECT_EQ(data->actionList[PlayerData::RootAnim].speed, 0.0f);
    EXPECT_TRUE(data->actionList[PlayerData::RootAnim].scaleByVelocity);
}

TEST_F(PlayerTest, AShapeWithoutTableSequencesGivesEightEmptyEntriesThenAllItsSequences) {
    PlayerData* data = makeData("Body", "", "sbody.dts");
    ASSERT_NE(data, nullptr);
    // The count is unsigned: below 8, the subtraction further down would wrap around to a huge
    // number.
    ASSERT_GE(data->actionCount, 8u);
    for (U32 i = 0; i < 8; ++i)
        EXPECT_EQ(data->actionList[i].sequence, -1) << i;
    // None of the shape's sequences matches a fixed name, so all of them are appended after the
    // eight empty entries.
    EXPECT_EQ(data->actionCount - 8, data->shape->sequences.size());
    // With no "look" sequence the index stays 0, which is also the number of root; 0 therefore
    // does not prove that a look action was found.
    EXPECT_EQ(data->lookAction, 0);
}

TEST_F(PlayerTest, PreloadCorrectsDelaysJumpSpeedsAndEnergy) {
    struct Case {
        const char* fields;
        S32 recover, jump;
        F32 minJump, maxJump, minJumpEnergy;
        // Null means that no range message may appear. The delays are cut at 127, but -5 passes
        // unchanged and silently.
        const char* message;
    } cases[] = {
        {"recoverDelay = 200;", 127, 30, 500, 1000, 0, "PlayerData:: Recover delay exceeds range (0-127)"},
        {"recoverDelay = -5;", -5, 30, 500, 1000, 0, nullptr},
        {"jumpDelay = 128;", 30, 127, 500, 1000, 0, "PlayerData:: Jump delay exceeds range (0-127)"},
        {"minJumpSpeed = 20; maxJumpSpeed = 20;", 30, 30, 20, 20.1f, 0, nullptr},
        {"jumpEnergyDrain = 7; minJumpEnergy = 2;", 30, 30, 500, 1000, 7, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The log is cleared for each row, because a range message left from an earlier one would
        // spoil the check that none was printed.
        playertest::log().clear();
        const std::string name = "Corr" + std::to_string(n++);
        PlayerData* data = makeData(name.c_str(), c.fields);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->recoverDelay, c.recover);
        EXPECT_EQ(data->jumpDelay, c.jump);
        EXPECT_FLOAT_EQ(data->minJumpSpeed, c.minJump);
        EXPECT_FLOAT_EQ(data->maxJumpSpeed, c.maxJump);
        EXPECT_FLOAT_EQ(data->minJumpEnergy, c.minJumpEnergy);
        if (c.message)
            EXPECT_TRUE(playertest::logHas(c.message));
        else
            EXPECT_FALSE(playertest::logHas("exceeds range"));
    }
}

TEST_F(PlayerTest, PickupRadiusIsClampedToTheBoxAndGivesAWholeMargin) {
    struct Case {
        const char* fields;
        F32 radius;
        // The margin is the radius less the box width with the fraction dropped: for a width of 3,
        // 4.5 - 3 = 1.5 gives 1. A radius of 10 is first cut to twice the width, 6, which leaves
        // 3.
        S32 margin;
    } cases[] = {
        {"pickupRadius = 0;", 1.0f, 0},
        {"pickupRadius = 1.9;", 1.9f, 0},
        {"pickupRadius = 5.0;", 2.0f, 1},
        {"boundingBox = \"3 1 2\"; pickupRadius = 4.5;", 4.5f, 1},
        {"boundingBox = \"3 1 2\"; pickupRadius = 10;", 6.0f, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        PlayerData* data = makeData(("Pick" + std::to_string(n++)).c_str(), c.fields);
        ASSERT_NE(data, nullptr);
        EXPECT_FLOAT_EQ(data->pickupRadius, c.radius);
        EXPECT_EQ(data->pickupMargin, c.margin);
    }
}

TEST_F(PlayerTest, TheNetworkFormRoundTripsBitForBitAndKeepsUnsentFieldsAtDefaults) {
    // The sound profile has to exist before the player datablock that refers to it by name.
    playertest::eval("datablock AudioDescription(PlayerDesc) { volume = 1; };"
                     "datablock AudioProfile(StepSound) { description = PlayerDesc; filename = \"x.wav\"; };");
    PlayerData* data = makeData("Sent", "runForce = 123.5; jumpDelay = 100; recoverDelay = 90; "
                                        "boundingBox = \"1.5 2 3\"; FootSoftSound = StepSound; "
                                        "exitingWater = StepSound; pickupRadius = 2.5; boxTorsoPercentage = 0.3; "
                                        "groundImpactShakeAmp = \"1 2 3\"; renderFirstPerson = false;");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->sound[PlayerData::FootSoft].getObject(), nullptr);

    // Both buffers start zeroed, so the unused bits of the last byte agree in the final
    // comparison.
    std::vector<U8> first(4096), second(4096);
    BitStream out(first.data(), S32(first.size()));
    data->packData(&out);
    const S32 bits = out.getCurPos();

    PlayerData received;
    BitStream in(first.data(), S32(first.size()));
    received.unpackData(&in);
    // Reader and writer must stop at the same bit; a field missing from either side, or of a
    // different width, would shift everything after it.
    EXPECT_EQ(in.getCurPos(), bits);
    EXPECT_EQ(received.runForce, 123.5f);
    EXPECT_EQ(received.jumpDelay, 100);
    EXPECT_EQ(received.recoverDelay, 90);
    EXPECT_EQ(received.boxSize, Point3F(1.5f, 2, 3));
    EXPECT_FALSE(received.renderFirstPerson);
    EXPECT_EQ(received.groundImpactShakeAmp, Point3F(1, 2, 3));
    // Unpacking stores ids; the references themselves are resolved later by preload. Both sound
    // fields were given StepSound, so the same id is expected for FootSoft and ExitWater.
    EXPECT_EQ(received.soundId[PlayerData::FootSoft], data->sound[PlayerData::FootSoft]->getId());
    EXPECT_EQ(received.soundId[PlayerData::ExitWater], data->sound[PlayerData::FootSoft]->getId());
    EXPECT_EQ(received.soundId[PlayerData::FootHard], 0u);
    // Not sent: a client keeps the defaults.
    EXPECT_EQ(received.pickupRadius, 0.0f);
    EXPECT_EQ(received.boxTorsoPercentage, 0.55f);

    // A received datablock sends the ids it holds unchanged.
    BitStream again(second.data(), S32(second.size()));
    // No preload has run on this copy, so its sound references are unresolved and the ids have to
    // be written from the stored numbers.
    received.packData(&again);
    ASSERT_EQ(again.getCurPos(), bits);
    // Rounds up to whole bytes so that a partly filled last byte is compared too.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), size_t((bits + 7) / 8)), 0);
}

TEST_F(PlayerTest, ReferencesThatDoNotResolveStayEmptyWithTheirMessages) {
    PlayerData* data = makeData("Refs");
    ASSERT_NE(data, nullptr);
    // Filled by hand into the state a datablock has after unpacking: ids set, references not yet
    // resolved. Two failures are mixed, ids that belong to no object (1000 to 1002) and the id of
    // an object of the wrong type.
    PlayerData copy;
    copy.shapeName = data->shapeName;
    copy.footPuffId = 1000;
    copy.decalId = data->getId(); // a player datablock is no decal
    copy.dustId = 1001;
    copy.splashId = data->getId();
    copy.splashEmitterIds[1] = 1002;
    copy.soundId[PlayerData::FootHard] = data->getId();
    char error[256] = "";
    // A bad reference does not fail the load: preload must still return true and leave the
    // reference empty.
    ASSERT_TRUE(copy.preload(false, error)) << error;
    EXPECT_EQ(copy.footPuffEmitter.getObject(), nullptr);
    EXPECT_EQ(copy.decalData.getObject(), nullptr);
    EXPECT_EQ(copy.splash.getObject(), nullptr);
    EXPECT_EQ(copy.sound[PlayerData::FootHard].getObject(), nullptr);
    EXPECT_TRUE(playertest::logHas("PlayerData::preload - Invalid packet, bad datablockId(footPuffEmitter): 0x3e8"));
    char decal[128];
    // The datablock's id is assigned at run time, so this message has to be composed, while 1000,
    // 1001 and 1002 appear below as the fixed 0x3e8, 0x3e9 and 0x3ea.
    std::snprintf(decal, sizeof(decal), "PlayerData::preload - Invalid packet, bad datablockId(decalData): 0x%x",
                  data->getId());
    EXPECT_TRUE(playertest::logHas(decal));
    EXPECT_TRUE(playertest::logHas("PlayerData::preload - Invalid packet, bad datablockId(dustEmitter): 0x3e9"));
    EXPECT_TRUE(playertest::logHas("PlayerData::onAdd - Invalid packet, bad datablockId(particle emitter): 0x3ea"));
}

// Decided: the table stops at its 520 entries with a warning instead of writing past its end.
TEST_F(PlayerTest, AShapeWithMoreSequencesThanTheTableHoldsStopsAt520WithAWarning) {
    PlayerData* data = makeData("Crowd", "", "player/figure-crowd.dts");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->actionCount, 520u);
    // Index 519 is the last of the 520 slots. The name shows that the table filled up in shape
    // order and that later sequences did not overwrite the end.
    EXPECT_STREQ(data->actionList[519].name, "extra503");
    EXPECT_TRUE(playertest::logHas("PlayerData(Crowd) shape has more than 520 actions; the rest are left out"));
}
