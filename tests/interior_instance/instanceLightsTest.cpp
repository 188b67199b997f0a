// Animated lights over the generated building's lights: t00 ramp, t01 loop, t02 flicker (and so on
// in turn), each 1000 ms over three states at 0, 333 and 666 ms whose red is 0, 50 and 100
// (green 100, blue 150); "amb" loops ambiently over two states, "siren" is an ambient alarm light.
#include "instanceTestSupport.h"

#include "console/console.h"
#include "interior/interior.h"

using namespace instancetest;
using interiortest::logged;

namespace {

// Every test starts with a ghost of lights.dif already placed, and reads back detail level 0. The
// light timelines and state tables belong to the Interior, while the current time, state and
// colour of each light belong to the instance, so the tests look up a light in the first and check
// it in the second.
class InstanceLightsTest : public InstanceTest {
protected:
    void SetUp() override {
        // The base set-up must run first, because place needs the mounted folder, the resource
        // manager and the scene graphs it creates.
        InstanceTest::SetUp();
        lights = place("interiors/lights.dif", true);
        ASSERT_NE(lights, nullptr);
        interior = lights->getDetailLevel(0);
    }
    const InteriorInstance::LightInfo::Light& light(U32 j) { return lights->getLightInfo(0).lights[j]; }
    U8 red(U32 j) { return light(j).curColor.red; }
    // Finds a light by its name in the Interior's animated light table; the same index addresses
    // the instance's light. An unknown name records a failure but still returns 0, so the test
    // goes on with the first light.
    U32 index(const char* name) {
        for (U32 j = 0; j < interior->mAnimatedLights.size(); ++j)
            if (!std::strcmp(interior->getName(interior->mAnimatedLights[j].nameIndex), name))
                return j;
        ADD_FAILURE() << name;
        return 0;
    }
    TestInstance* lights = nullptr;
    Interior* interior = nullptr;
};

} // namespace

// The rows for one light build on each other: activating a light that already runs keeps its time,
// so t01 goes 0, 500, 900, then 1100 wrapped to 100. Reordering rows changes the expected values.
// At 500 the loop is halfway from state 1 (333 ms, red 50) to state 2 (666 ms, red 100), giving
// 75. At 900 it is 234/334 of the way from red 100 back to red 0, giving 30. The ramp has nothing
// to blend towards after 666 ms, so it holds 100, and its time stops at 1000.
TEST_F(InstanceLightsTest, TimelinesLoopRampAndWrap) {
    const struct {
        const char* light;
        U32 step;
        U32 time;
        U32 state;
        U8 red;
    } cases[] = {
        // Loop: interpolated, wrapping from the last state back into the first.
        {"t01", 0, 0, 0, 0},
        {"t01", 500, 500, 1, 75},
        {"t01", 400, 900, 2, 30},
        {"t01", 200, 100, 0, 15},
        {"t01", 2000, 100, 0, 15},
        // Ramp: runs once and stays on its last state.
        {"t00", 500, 500, 1, 75},
        {"t00", 400, 900, 2, 100},
        {"t00", 5000, 1000, 2, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.light << " +" << c.step);
        const U32 j = index(c.light);
        lights->activateLight(0, j);
        lights->updateLightTime(0, j, c.step);
        EXPECT_EQ(light(j).curTime, c.time);
        EXPECT_EQ(light(j).curState, c.state);
        EXPECT_EQ(red(j), c.red);
        EXPECT_EQ(light(j).curColor.green, 100);
        EXPECT_EQ(light(j).curColor.alpha, 255);
    }
}

TEST_F(InstanceLightsTest, FlickerChangesOnlyAtItsIntervalToOneOfItsStates) {
    const U32 j = index("t02");
    lights->activateLight(0, j);
    // 300 ms is still short of the interval, so time accumulates and the first state stays.
    lights->updateLightTime(0, j, 300);
    EXPECT_EQ(light(j).curTime, 300u);
    EXPECT_EQ(light(j).curState, 0u);
    for (int i = 0; i < 50; ++i) {
        // The first pass reaches 633 ms and later ones exactly 333; the time returns to 0 in both
        // cases, so the excess is dropped rather than carried over.
        lights->updateLightTime(0, j, 333);
        EXPECT_EQ(light(j).curTime, 0u);
        const U8 r = red(j);
        EXPECT_TRUE(r == 0 || r == 50 || r == 100) << int(r);
        // Red is exactly 50 times the state number, which shows that a flicker light jumps between
        // states without blending. The state is chosen at random, so only this relation can be
        // checked.
        EXPECT_EQ(r, U8(50 * light(j).curState));
    }
}

// A looping light of duration 0 and a flicker light with one state keep their state instead of
// dividing by zero or reading past their states.
TEST_F(InstanceLightsTest, LightsWithoutAnAnimationKeepTheirState) {
    const U32 loop = index("t01"), flicker = index("t02");
    Interior::AnimatedLight& loopLight = interior->mAnimatedLights[loop];
    Interior::AnimatedLight& flickerLight = interior->mAnimatedLights[flicker];
    // The two references write into the Interior's own tables, so the originals are copied here
    // and put back at the end. The checks in between are all EXPECT, which does not leave the test
    // early and skip the restore.
    const Interior::AnimatedLight savedLoop = loopLight, savedFlicker = flickerLight;
    loopLight.duration = 0;
    flickerLight.stateCount = 1;
    lights->activateLight(0, loop);
    lights->activateLight(0, flicker);
    lights->updateLightTime(0, loop, 250);
    lights->updateLightTime(0, flicker, 5000);
    EXPECT_EQ(light(loop).curState, 0u);
    EXPECT_EQ(light(loop).curTime, 0u);
    EXPECT_EQ(light(flicker).curState, 0u);
    loopLight = savedLoop;
    flickerLight = savedFlicker;
}

// Covers both sides of the alarm switch: without the alarm the siren stands still while the others
// advance to 100 ms, and with it the siren alone advances, by 150 ms.
TEST_F(InstanceLightsTest, AlarmModeRunsAlarmLightsAndFreezesTheOthers) {
    const U32 loop = index("t01"), siren = index("siren"), amb = index("amb");
    EXPECT_TRUE(light(siren).alarm);
    EXPECT_TRUE(light(siren).active); // ambient lights start on the client
    lights->activateLight(0, loop);
    lights->updateAllLights(100);
    EXPECT_EQ(light(loop).curTime, 100u);
    EXPECT_EQ(light(amb).curTime, 100u);
    EXPECT_EQ(light(siren).curTime, 0u);
    // Switched off on purpose, so that the later advance to 150 ms can only come from the alarm
    // state and not from the active flag, which stays false.
    lights->deactivateLight(0, siren);

    // The ghost learns the alarm from the server; an inactive alarm light runs then.
    TestInstance* server = place("interiors/lights.dif");
    ASSERT_NE(server, nullptr);
    server->setAlarmMode(true);
    send(server, lights, InteriorInstance::AlarmMask);
    ASSERT_TRUE(lights->inAlarmState());
    lights->updateAllLights(150);
    EXPECT_EQ(light(loop).curTime, 100u);
    EXPECT_EQ(light(amb).curTime, 100u);
    EXPECT_EQ(light(siren).curTime, 150u);
    EXPECT_FALSE(light(siren).active);
}

TEST_F(InstanceLightsTest, InstallingMarksTheSurfacesAndFillsTheSlots) {
    InteriorInstance::LightInfo& info = lights->getLightInfo(0);
    // Marks left from placing the ghost are cleared, so that the test sees only those made by the
    // activation.
    info.surfaceChanged.clear();
    const U32 j = index("t01");
    lights->activateLight(0, j);
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[j];
    // Follows the light's first state to its first data entry, which names the surface to mark and
    // the slot to fill.
    const Interior::LightState& state = interior->mLightStates[animated.stateIndex];
    const Interior::LightStateData& data = interior->mStateData[state.dataIndex];
    EXPECT_TRUE(info.surfaceChanged.test(data.surfaceIndex));
    const InteriorInstance::LightInfo::StateDataInfo& slot = info.stateDataInfo[data.lightSlot];
    // Compares addresses, not texels: the slot points into the Interior's intensity data at the
    // entry's offset.
    EXPECT_EQ(slot.curMap, interior->mLightIntensityData.address() + data.intensityMapOffset);
    EXPECT_EQ(slot.curColor.green, 100);
    // An unchanged light is not installed again.
    info.surfaceChanged.clear();
    lights->activateLight(0, j);
    EXPECT_FALSE(info.surfaceChanged.test(data.surfaceIndex));
    // Deactivating resets to the first state and installs it.
    lights->updateLightTime(0, j, 500);
    // Drops any marks from the step to 500 ms, so the mark checked next must come from the
    // deactivation.
    info.surfaceChanged.clear();
    lights->deactivateLight(0, j);
    EXPECT_TRUE(info.surfaceChanged.test(data.surfaceIndex));
    EXPECT_EQ(light(j).curState, 0u);
    EXPECT_EQ(red(j), 0);
}

// Each channel becomes texel + colour x intensity / 255, rounded and capped at 255. Intensity 128
// with red 100 adds about 50 to 10, giving 60. Intensity 1 with colours 128, 127 and 255 adds 1, 0
// and 1, where truncation would lose the first.
TEST(InteriorLightMerge, IntensityMapMergeAddsRoundedAndSaturates) {
    const struct {
        U8 texel;
        U8 intensity;
        ColorI color;
        U8 red, green, blue;
    } cases[] = {
        {200, 255, ColorI(255, 255, 255), 255, 255, 255}, {200, 0, ColorI(255, 255, 255), 200, 200, 200},
        {10, 128, ColorI(100, 0, 0), 60, 10, 10},         {0, 1, ColorI(128, 127, 255), 1, 0, 1},
        {250, 255, ColorI(3, 6, 0), 253, 255, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.intensity));
        // Two texels of three bytes each; the second has intensity 0 and must keep its 7.
        U8 map[6] = {c.texel, c.texel, c.texel, 7, 7, 7};
        const U8 intensity[2] = {c.intensity, 0};
        InteriorInstance::intensityMapMerge(map, 2, 1, intensity, c.color);
        EXPECT_EQ(map[0], c.red);
        EXPECT_EQ(map[1], c.green);
        EXPECT_EQ(map[2], c.blue);
        EXPECT_EQ(map[3], 7);
    }
}

TEST_F(InstanceLightsTest, EchoListsTheTriggerableLights) {
    TestInstance* server = place("interiors/full-v14.dif");
    ASSERT_NE(server, nullptr);
    // The whole log is compared below, so lines written while placing the instance must go first.
    interiortest::lines().clear();
    runScript("$e = " + std::to_string(server->getId()) + "; $e.echoTriggerableLights();");
    const std::vector<std::string> expected = {"Interior: interiors/full-v14.dif", "  1 Triggerable lights:",
                                               "  - lamp [TriggerableLoop, Duration: 1000, NumStates: 3]"};
    EXPECT_EQ(interiortest::lines(), expected);
}
