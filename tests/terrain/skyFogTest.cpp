// Fog storms and the pulsing fog on an injected simulation clock: the order in which volumes
// change, the carry from one to the next, resuming, and the pulse's speeds and turns.
#include <algorithm>
#include <cmath>

#include "core/stringTable.h"
#include "sim/sim.h"
#include "skyTestSupport.h"

using namespace skytest;
using terraintest::lines;

namespace {

class SkyFogTest : public SkyTest {
protected:
    // Time 0 means "no step yet" to the storm: start later.
    void SetUp() override {
        SkyTest::SetUp();
        Sim::advanceTime(1000);
    }
    // A storm as the client receives it from a server that was told stormFog(p, t).
    void receive(Sky& server, GhostSky& client, F32 p, F32 t) {
        server.stormFogOn(p, t);
        ASSERT_TRUE(unpack(&client, pack(&server, Sky::StormFogMask)));
    }
    // One drawn frame ms after the last: the storm steps of the draw pass.
    void frame(Sky& sky, U32 ms) {
        Sim::advanceTime(ms);
        if (sky.mStormFogOn && sky.mStormFogData.volume[sky.mStormFogData.current].state != isDone)
            sky.updateFog();
        if (sky.mStormFogOn && sky.mRealFogOn)
            sky.updateRealFog();
    }
    static U32 count(const std::string& line) { return U32(std::count(lines().begin(), lines().end(), line)); }
};

} // namespace

TEST_F(SkyFogTest, TwoVolumesThickenOneAfterTheOtherCarryingTheOvershoot) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0, 0}, {true, true});
    server.mStormFogData.endPercentage = 0; // as after an earlier storm to 0
    receive(server, client, 1.0f, 2.0f);
    EXPECT_EQ(client.mStormFogData.volume[0].speed, 1.0f / 32.0f);
    EXPECT_EQ(client.mStormFogData.volume[1].speed, 1.0f / 32.0f);
    EXPECT_EQ(client.mStormFogData.current, 0);
    // Frames of 48 ms are 1.5 steps: the storm has moved min(1.5 k / 32, 2) in all, volume 0 first.
    lines().clear();
    for (U32 k = 1; k <= 43; k++) {
        frame(client, 48);
        const F32 total = std::min(1.5f * F32(k) / 32.0f, 2.0f);
        EXPECT_FLOAT_EQ(client.mFogVolumes[0].percentage, std::min(total, 1.0f)) << k;
        EXPECT_FLOAT_EQ(client.mFogVolumes[1].percentage, std::max(total - 1.0f, 0.0f)) << k;
        EXPECT_EQ(client.mStormFogOn, k < 43) << k;
    }
    // Volume 0 passed its target at frame 22: 33 steps, the half step over went on to volume 1.
    EXPECT_EQ(count("FOG IS DONE"), 1u);
    // Kept as specified: one line per step of the storm.
    EXPECT_EQ(count("OFFSET: 1.5"), 43u);
    EXPECT_EQ(client.mStormFogData.lastTime, 0u);
    EXPECT_EQ(client.mStormFogData.current, 1);
}

TEST_F(SkyFogTest, ALowerTargetWalksFromTheLastVolumeDown) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0, 0, 0}, {true, true, true});
    server.mStormFogData.endPercentage = 0;
    receive(server, client, 1.0f, 3.0f);
    for (U32 k = 0; k < 100 && client.mStormFogOn; k++)
        frame(client, 32);
    for (U32 i = 0; i < 3; i++)
        ASSERT_EQ(client.mFogVolumes[i].percentage, 1.0f);
    receive(server, client, 0.0f, 3.0f);
    EXPECT_EQ(server.mStormFogData.state, goingOut);
    EXPECT_EQ(client.mStormFogData.current, 2);
    for (U32 k = 1; k <= 96; k++) {
        frame(client, 32);
        const F32 gone = F32(k) / 32.0f;
        EXPECT_FLOAT_EQ(client.mFogVolumes[2].percentage, std::max(1.0f - gone, 0.0f)) << k;
        EXPECT_FLOAT_EQ(client.mFogVolumes[1].percentage, std::clamp(2.0f - gone, 0.0f, 1.0f)) << k;
        EXPECT_FLOAT_EQ(client.mFogVolumes[0].percentage, std::clamp(3.0f - gone, 0.0f, 1.0f)) << k;
    }
    EXPECT_FALSE(client.mStormFogOn);
    EXPECT_EQ(client.mStormFogData.current, 0);
}

TEST_F(SkyFogTest, KeptAsSpecifiedAFirstAllVolumeStormBelowOneJumps) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0, 0}, {true, true});
    // The records start at 1, so a first storm to 0.5 counts as thinning.
    receive(server, client, 0.5f, 4.0f);
    EXPECT_EQ(client.mStormFogData.volume[0].state, goingOut);
    EXPECT_EQ(client.mStormFogData.current, 1);
    frame(client, 32);
    EXPECT_EQ(client.mFogVolumes[0].percentage, 0.5f);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 0.5f);
    EXPECT_FALSE(client.mStormFogOn);
}

// A time far below one step passes as a finite number; each volume then takes one step, so the
// speeds stay finite and the storm ends, where they were infinite and the volumes NaN.
TEST_F(SkyFogTest, DecidedAStormTimeUnderOneStepGivesEachVolumeOneStep) {
    for (F32 time : {1e-40f, 1e-30f, 1.0f / 64}) {
        SCOPED_TRACE(time);
        Sky server;
        GhostSky client;
        setVolumes(client, {0, 0, 0}, {true, true, true});
        server.mStormFogData.endPercentage = 0;
        receive(server, client, 1.0f, time);
        for (S32 i = 0; i < 3; i++)
            EXPECT_EQ(client.mStormFogData.volume[i].speed, 1.0f) << i;
        for (U32 k = 0; k < 6 && client.mStormFogOn; k++)
            frame(client, 32);
        EXPECT_FALSE(client.mStormFogOn);
        for (S32 i = 0; i < 3; i++)
            EXPECT_EQ(client.mFogVolumes[i].percentage, 1.0f) << i;
    }
}

TEST_F(SkyFogTest, AVolumeOutsideStormsKeepsItsPercentage) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0, 0.3f}, {true, false});
    server.mStormFogData.endPercentage = 0;
    receive(server, client, 1.0f, 1.0f);
    EXPECT_EQ(client.mStormFogData.volume[1].endPercentage, 0.3f);
    for (U32 k = 0; k < 100 && client.mStormFogOn; k++)
        frame(client, 32);
    EXPECT_EQ(client.mFogVolumes[0].percentage, 1.0f);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 0.3f);
    EXPECT_FALSE(client.mStormFogOn);
}

TEST_F(SkyFogTest, ASecondStormCompletesTheRunningOneFirst) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0, 0}, {true, true});
    server.mStormFogData.endPercentage = 0;
    receive(server, client, 1.0f, 2.0f);
    frame(client, 32 * 5);
    EXPECT_FLOAT_EQ(client.mFogVolumes[0].percentage, 5.0f / 32.0f);
    receive(server, client, 0.25f, 2.0f);
    // Both jumped to 1 first; from there the new storm thins them from the top.
    EXPECT_EQ(client.mStormFogData.volume[0].state, goingOut);
    EXPECT_FLOAT_EQ(client.mStormFogData.volume[1].speed, -0.75f / 32.0f);
    EXPECT_EQ(client.mFogVolumes[0].percentage, 1.0f);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 1.0f);
    EXPECT_EQ(client.mStormFogData.current, 1);
}

TEST_F(SkyFogTest, OneVolumeStormsChangeOnlyThatVolumeAndAnIndexPastTheVolumesNothing) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0.5f, 0.5f, 0.5f}, {false, false, false});
    server.mStormFogVolume = 1;
    receive(server, client, 0.0f, 3.0f);
    EXPECT_EQ(client.mStormFogData.current, 1);
    EXPECT_EQ(client.mStormFogData.volume[1].state, goingOut);
    EXPECT_FLOAT_EQ(client.mStormFogData.volume[1].speed, -0.5f / 32.0f);
    for (U32 k = 0; k < 100 && client.mStormFogOn; k++)
        frame(client, 32);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 0.0f);
    EXPECT_EQ(client.mFogVolumes[0].percentage, 0.5f);
    EXPECT_EQ(client.mFogVolumes[2].percentage, 0.5f);

    GhostSky other;
    setVolumes(other, {0.5f}, {true});
    server.mStormFogVolume = 1;
    receive(server, other, 1.0f, 3.0f);
    EXPECT_EQ(other.mStormFogData.volume[0].state, isDone);
    EXPECT_EQ(other.mStormFogData.volume[0].speed, 0.0f);
    EXPECT_EQ(other.mStormFogData.current, 0);
}

TEST_F(SkyFogTest, AStormOfTimeZeroIsIgnoredByTheClient) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0}, {true});
    receive(server, client, 1.0f, 0.0f);
    EXPECT_FALSE(client.mStormFogOn);
    EXPECT_EQ(client.mStormFogPercentage, 1.0f);
    EXPECT_EQ(client.mStormFogData.volume[0].speed, 0.0f);
}

TEST_F(SkyFogTest, ServerComparesEachTargetWithThePreviousOne) {
    Sky server;
    struct Step {
        F32 target;
        SkyState state;
        F32 from;
    } steps[] = {{0.5f, comingIn, 0.0f}, {0.2f, goingOut, 0.5f}, {0.2f, comingIn, 0.2f}, {1.0f, comingIn, 0.2f}};
    // Decided: the first storm starts from 0.
    for (const Step& s : steps) {
        server.stormFogOn(s.target, 1.0f);
        EXPECT_EQ(server.mStormFogData.state, s.state) << s.target;
        EXPECT_EQ(server.mStormFogPercentage, s.from) << s.target;
        EXPECT_EQ(server.mStormFogData.endPercentage, s.target);
    }
    Sky fresh;
    fresh.stormFogOn(-0.5f, 1.0f);
    EXPECT_EQ(fresh.mStormFogData.state, goingOut);
}

TEST_F(SkyFogTest, HidingTheStormClearsTheStormVolumesAtTheNextDraw) {
    Sky server;
    GhostSky client;
    setVolumes(client, {0.7f, 0.7f}, {false, true});
    client.mFogPending = false;
    server.stormFogShow(false);
    ASSERT_TRUE(unpack(&client, pack(&server, Sky::StormFogOnMask)));
    EXPECT_FALSE(client.mStormFogOn);
    EXPECT_EQ(client.mFogVolumes[0].percentage, 0.7f);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 0.0f);
    EXPECT_TRUE(client.mFogPending);
    server.stormFogShow(true);
    ASSERT_TRUE(unpack(&client, pack(&server, Sky::StormFogOnMask)));
    EXPECT_TRUE(client.mStormFogOn);
}

TEST_F(SkyFogTest, PulsingFogMovesLowerVolumesFasterExceptTheFirstTwoAndTurnsAtBothEnds) {
    Sky server;
    GhostSky client;
    setVolumes(client, {1, 1, 1}, {false, false, false});
    client.mStormFogOn = true;
    server.stormRealFog(1, 1.0f, 0.2f, 0.01f);
    ASSERT_TRUE(unpack(&client, pack(&server, Sky::StormRealFogMask)));
    const F32 speeds[3] = {-0.04f, -0.09f, -0.01f};
    for (U32 i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(client.mStormFogData.volume[i].speed, speeds[i]) << i;
    // A bounce between 0.2 and 1, in the same single precision (landing exactly on 0.2 is a turn).
    F32 model[3] = {1, 1, 1}, v[3];
    for (U32 i = 0; i < 3; i++)
        v[i] = client.mStormFogData.volume[i].speed;
    for (U32 k = 1; k <= 200; k++) {
        frame(client, 32);
        for (U32 i = 0; i < 3; i++) {
            model[i] += v[i];
            if ((v[i] < 0 && model[i] <= 0.2f) || (v[i] > 0 && model[i] >= 1.0f)) {
                model[i] = v[i] < 0 ? 0.2f : 1.0f;
                v[i] = -v[i];
            }
            EXPECT_EQ(client.mFogVolumes[i].percentage, model[i]) << "frame " << k << " volume " << i;
        }
    }
    // With fewer than two volumes the exchange still happens: the second record's speed moves.
    GhostSky one;
    setVolumes(one, {1}, {false});
    one.mStormFogData.volume[1].speed = 7.0f;
    ASSERT_TRUE(unpack(&one, pack(&server, Sky::StormRealFogMask)));
    EXPECT_EQ(one.mStormFogData.volume[0].speed, 7.0f);
    EXPECT_FLOAT_EQ(one.mStormFogData.volume[1].speed, -0.01f);
}

TEST_F(SkyFogTest, ResumedStormCatchesUpTheElapsedTimeAtTheFirstStep) {
    Sky server;
    server.materialList = StringTable->insert("sky/none.dml");
    server.mNumFogVolumes = 2;
    for (U32 i = 0; i < 2; i++) {
        server.mFogVolumes[i].visibleDistance = 100;
        server.mStormFogData.volume[i].active = true;
    }
    server.stormFogOn(1.0f, 2.0f);
    pack(&server, Sky::StormFogMask);
    Sim::advanceTime(320);
    const Packed init = pack(&server, Sky::InitMask);
    GhostSky client;
    ASSERT_TRUE(unpack(&client, init));
    lines().clear();
    frame(client, 32);
    // Ten steps before the update and one after it.
    EXPECT_EQ(count("OFFSET: 11"), 1u);
    EXPECT_FLOAT_EQ(client.mFogVolumes[0].percentage, 11.0f / 32.0f);
    EXPECT_EQ(client.mFogVolumes[1].percentage, 0.0f);
}
