// Weather lightning: the envelopes of its bolts, where and when thunder is heard, the ageing of
// bolts and thunder by swapping in the last, random choices, the datablock's lists and the event.
#include "weatherTestSupport.h"

#include "core/bitStream.h"
#include "scene/container.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>

using weathertest::WeatherTest;

namespace {

class WeatherLightningTest : public WeatherTest {
protected:
    // The text in fields is pasted into the datablock's body, so each entry has to end with its
    // own semicolon. Boom and Crack are declared ahead of the datablock, which lets those entries
    // name them as sounds.
    WeatherLightningData* data(const std::string& fields = "") {
        weathertest::eval("datablock AudioDescription(Once) { is3D = false; };"
                          "datablock AudioProfile(Boom) { filename = \"boom.wav\"; description = Once; };"
                          "datablock AudioProfile(Crack) { filename = \"crack.wav\"; description = Once; };"
                          "datablock WeatherLightningData(Sky) { category = \"weather\"; " +
                          fields + " };");
        auto* d = dynamic_cast<WeatherLightningData*>(Sim::findObject("Sky"));
        char error[256];
        EXPECT_TRUE(d && d->preload(false, error));
        return d;
    }
    // The centre at height 100 and the scale of 200 in z make a box from 0 to 200, which is why a
    // bolt here starts at 200. The ghost flag, datablock and transform are set before
    // registerObject(), so they are in place when the storm is added.
    TestWeatherLightning* ghost(WeatherLightningData* d) {
        auto* g = new TestWeatherLightning;
        g->makeGhost();
        g->setDataBlock(d);
        MatrixF at(true);
        at.setPosition(Point3F(0, 0, 100));
        g->setTransform(at);
        g->setScale(Point3F(400, 400, 200));
        EXPECT_TRUE(g->registerObject());
        Sim::getRootGroup()->addObject(g);
        return g;
    }
};

TEST_F(WeatherLightningTest, Envelopes) {
    const F32 t = 0.35f;
    // The strike climbs as the cube root of age / (t / 3), stays at 1 for the middle third and
    // falls in a straight line to 0 at t. The glow climbs in a straight line to 1 at t / 2 and is
    // back at 0 by 2t / 3. At t / 6, for example, the strike is already at about 0.79 while the
    // glow is at a third.
    struct Case {
        F32 age, strike, glow;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {t / 6, std::pow(0.5f, 1.0f / 3.0f), 1.0f / 3.0f},
        {t / 3, 1.0f, 2.0f / 3.0f},
        {t / 2, 1.0f, 1.0f},
        {2 * t / 3, 1.0f, 0.0f},
        {5 * t / 6, 0.5f, 0.0f},
        {t, 0.0f, 0.0f},
        {1.0f, 1.0f - (1.0f - 2 * t / 3) / (t / 3), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(WeatherLightningBolt::strikeAlpha(c.age, t), c.strike, 1e-5f) << c.age;
        EXPECT_NEAR(WeatherLightningBolt::glowAlpha(c.age, t), c.glow, 1e-5f) << c.age;
    }
    EXPECT_EQ(WeatherLightningBolt::glowAlpha(2 * t / 3, t), 0.0f) << "exactly 0 from 2t/3: the glow is not drawn";
    // The fall of the strike is not clamped: with t = 0.35 an age of 1.0 gives 1 - 0.7667 /
    // 0.1167, about -5.57.
    EXPECT_LT(WeatherLightningBolt::strikeAlpha(1.0f, t), 0.0f);
}

TEST_F(WeatherLightningTest, ThunderFromTheNearestPointOfTheBoltAfterItsTravelTimeInSecondsNotFrames) {
    WeatherLightningData* d = data("thunderSounds[1] = Boom; strikeSound = Crack;");
    TestWeatherLightning* storm = ghost(d);
    // The bolt must come down on this block's top face at z = 20, not at the bottom of the storm's
    // box at 0. The block is a ghost like the storm, so both are on the client's side.
    addBlock(Box3F(Point3F(-500, -500, 0), Point3F(500, 500, 20)), TerrainObjectType, true);
    // At 330 units a second the three distances give delays of about 2.20 s (725 units), 1.02 s
    // (337 units) and 1 s (330 units).
    struct Case {
        Point3F listener;
        Point3F heard;
    } cases[] = {
        {Point3F(0, 660, 500), Point3F(0, 0, 200)},  // above the top: from the top
        {Point3F(330, 0, -50), Point3F(0, 0, 20)},   // below the ground: from the ground
        {Point3F(-330, 0, 120), Point3F(0, 0, 120)}, // in between: at the listener's height
    };
    for (const Case& c : cases) {
        weathertest::played.clear();
        // The listener has to be in place before the event is processed, because the thunder's
        // position and countdown are worked out from it there.
        weathertest::listener = c.listener;
        WeatherLightningStrikeEvent event;
        event.mStrikePoint[0] = event.mStrikePoint[1] = 0.5f;
        storm->processEvent(&event);
        const WeatherLightningBolt& bolt = *storm->getBolts().back();
        EXPECT_EQ(bolt.startPoint, Point3F(0, 0, 200));
        EXPECT_EQ(bolt.endPoint, Point3F(0, 0, 20));
        EXPECT_EQ(bolt.flashTime, 0.35f);
        EXPECT_EQ(bolt.deathAge, 1.0f);
        // The strike sound plays at once at the ground.
        ASSERT_EQ(weathertest::played.size(), 1u);
        EXPECT_EQ(weathertest::played[0].profile, "Crack");
        EXPECT_EQ(weathertest::played[0].at, Point3F(0, 0, 20));
        const WeatherLightning::SoundEvent& thunder = storm->getSoundEvents().back();
        EXPECT_EQ(thunder.transform.getPosition(), c.heard);
        const F32 seconds = (c.listener - c.heard).len() / 330.0f;
        EXPECT_NEAR(thunder.countdown, seconds, 1e-5f);
        // Seconds, not frames: many short steps and few long ones hear it at the same time.
        storm->advanceTime(seconds - 0.01f);
        EXPECT_EQ(weathertest::played.size(), 1u);
        // Four steps of 0.005 s add 0.02 s and so pass the countdown, which had 0.01 s left, by
        // another 0.01 s.
        for (int i = 0; i < 4; ++i)
            storm->advanceTime(0.005f);
        ASSERT_EQ(weathertest::played.size(), 2u);
        EXPECT_EQ(weathertest::played[1].profile, "Boom");
        EXPECT_EQ(weathertest::played[1].at, c.heard);
        storm->advanceTime(2.0f);
    }
    EXPECT_TRUE(storm->getBolts().empty());
}

// With a death age of 1.0, a step of 0.1 takes only the first bolt over the limit, from 0.95 to
// 1.05. The last bolt moves into slot 0, and the pass has to look at that slot again: moving
// straight on would leave the bolt at 0.3 instead of 0.4.
TEST_F(WeatherLightningTest, AgeingSwapsInTheLastAndAgesItInTheSamePass) {
    TestWeatherLightning* storm = ghost(data());
    for (int i = 0; i < 4; ++i) {
        WeatherLightningStrikeEvent event;
        event.mStrikePoint[0] = 0.1f * F32(i);
        storm->processEvent(&event);
    }
    auto& bolts = const_cast<std::vector<std::unique_ptr<WeatherLightningBolt>>&>(storm->getBolts());
    bolts[0]->age = 0.95f;
    bolts[1]->age = 0.2f;
    bolts[2]->age = 0.1f;
    bolts[3]->age = 0.3f;
    WeatherLightningBolt* last = bolts[3].get();
    storm->advanceTime(0.1f);
    ASSERT_EQ(storm->getBolts().size(), 3u);
    EXPECT_EQ(storm->getBolts()[0].get(), last) << "the last bolt takes the dead one's place";
    EXPECT_NEAR(last->age, 0.4f, 1e-6f) << "and is aged in the same pass";
    EXPECT_NEAR(storm->getBolts()[1]->age, 0.3f, 1e-6f);
    EXPECT_NEAR(storm->getBolts()[2]->age, 0.2f, 1e-6f);
}

// A sky storm striking on every tick, its bolts living as long as boltDeathAge says, kept dozens
// of flashes alive, each drawn every frame. All sky storms of a client together show at most
// MaxLiveBolts at once: further events make nothing, no thunder either (said once per storm),
// until bolts age out or their storm goes.
TEST_F(WeatherLightningTest, AClientShowsABoundedNumberOfBoltsOfAllItsSkyStormsTogether) {
    TestWeatherLightning* storms[2] = {ghost(data()), ghost(data())};
    // Only the first storm gets long-lived bolts. The second keeps the ordinary death age, which
    // the last step of this test relies on.
    storms[0]->boltDeathAge = 1000.0f;
    weathertest::log().clear();
    const auto strike = [](TestWeatherLightning* storm, U32 count) {
        for (U32 i = 0; i < count; ++i) {
            WeatherLightningStrikeEvent event;
            storm->processEvent(&event);
        }
    };
    const auto warnings = [] {
        size_t n = 0;
        for (const std::string& line : weathertest::log())
            n += line.find("bolts beyond them are not shown") != std::string::npos;
        return n;
    };
    // The single warning expected below needs more events than MaxLiveBolts, and the surplus must
    // add no bolt, no thunder and no second warning.
    strike(storms[0], 62);
    EXPECT_EQ(storms[0]->getBolts().size(), size_t(WeatherLightning::MaxLiveBolts));
    EXPECT_EQ(storms[0]->getSoundEvents().size(), size_t(WeatherLightning::MaxLiveBolts));
    EXPECT_EQ(warnings(), 1u);
    // The second storm has no bolts of its own but finds all places taken, and its first refusal
    // brings a warning of its own.
    strike(storms[1], 3);
    EXPECT_TRUE(storms[1]->getBolts().empty());
    EXPECT_TRUE(storms[1]->getSoundEvents().empty());
    EXPECT_EQ(warnings(), 2u);
    // Long-lived bolts keep their places; a storm that goes gives them back.
    storms[0]->advanceTime(100.0f);
    EXPECT_EQ(WeatherLightning::getLiveBolts(), WeatherLightning::MaxLiveBolts);
    storms[0]->deleteObject();
    EXPECT_EQ(WeatherLightning::getLiveBolts(), 0u);
    strike(storms[1], 3);
    EXPECT_EQ(storms[1]->getBolts().size(), 3u);
    // Bolts that age out make room again.
    storms[1]->advanceTime(1.1f);
    EXPECT_EQ(WeatherLightning::getLiveBolts(), 0u);
    storms[1]->deleteObject();
}

// With no sound to choose from, a strike still makes a thunder record, marked by a soundIndex of
// -1. It counts down and is removed like the others, so the index has to be checked before it is
// used to look up a sound.
TEST_F(WeatherLightningTest, WithoutThunderSoundsTheRecordIsSilent) {
    TestWeatherLightning* storm = ghost(data());
    EXPECT_EQ(storm->getDataBlock()->thunderCount, 0u);
    weathertest::listener.set(0, 0, 100);
    WeatherLightningStrikeEvent event;
    storm->processEvent(&event);
    ASSERT_EQ(storm->getSoundEvents().size(), 1u);
    EXPECT_EQ(storm->getSoundEvents()[0].soundIndex, -1);
    storm->advanceTime(5.0f);
    EXPECT_TRUE(storm->getSoundEvents().empty());
    EXPECT_TRUE(weathertest::played.empty());
}

TEST_F(WeatherLightningTest, DatablockListsSortAndTravel) {
    // Gaps and empty entries must be closed up: the strike textures in slots 2, 1 and 4 end in
    // slots 0, 1 and 2, and the flash texture moves from slot 3 to slot 0.
    WeatherLightningData* server = data("strikeTextures[0] = \"\"; strikeTextures[1] = \"b/zz\";"
                                        "strikeTextures[2] = \"A/yy\"; strikeTextures[4] = \"c/xx\";"
                                        "flashTextures[3] = \"f/1\"; thunderSounds[2] = Boom; thunderSounds[3] = Boom;"
                                        "strikeSound = Crack;");
    // Non-empty names first, in case-insensitive order; the counts are what loaded (no texture
    // exists here, so nothing loads: an empty middle name cannot cut a list short anyway).
    EXPECT_STREQ(server->strikeTextureNames[0], "A/yy");
    EXPECT_STREQ(server->strikeTextureNames[1], "b/zz");
    EXPECT_STREQ(server->strikeTextureNames[2], "c/xx");
    EXPECT_STREQ(server->flashTextureNames[0], "f/1");
    EXPECT_EQ(server->thunderCount, 2u);
    WeatherLightningData* client = clientCopy(server);
    ASSERT_TRUE(client);
    EXPECT_STREQ(client->strikeTextureNames[2], "c/xx");
    EXPECT_EQ(client->strikeSound.get(), Sim::findObject("Crack"));
    EXPECT_EQ(client->thunderSounds[0].get(), Sim::findObject("Boom"));
    EXPECT_EQ(client->thunderSounds[1].get(), Sim::findObject("Boom"));
    EXPECT_FALSE(client->thunderSounds[2]);

    // Setting the ids by hand gives the state left by a packet whose sounds do not exist.
    // Registration must still succeed and only log each bad id.
    WeatherLightningData lost;
    lost.strikeSoundId = 700;
    lost.thunderSoundId[3] = 701;
    EXPECT_TRUE(lost.registerObject());
    EXPECT_TRUE(weathertest::logHas("WeatherLightningData::onAdd: Invalid packet, bad datablockId(sound: 700"));
    EXPECT_TRUE(weathertest::logHas("WeahterLightningData::onAdd: Invalid packet, bad datablockId(sound: 701"));
    // The object lives on the stack, so it must leave the simulation before its scope ends.
    lost.unregisterObject();
}

TEST_F(WeatherLightningTest, ScheduleAndEvent) {
    TestWeatherLightning server;
    U32 strikes = 0;
    struct Counter : NetConnection {};
    // 9 a minute: a period of 6666 ms, the first strike on the tick that reaches 6668.
    for (U32 tick = 1; tick <= 3334; ++tick)
        server.processTick(nullptr);
    // 3334 ticks of 2 make 6668, and taking off the period of 6666 leaves 2: the remainder is
    // carried into the next period, not dropped.
    EXPECT_EQ(server.getStrikeClock(), 2u);
    (void)strikes;
    server.strikesPerMinute = -1;
    for (U32 tick = 0; tick < 5000; ++tick)
        server.processTick(nullptr);
    EXPECT_EQ(server.getStrikeClock(), 2u) << "a negative rate never strikes";

    auto* storm = ghost(data());
    // The sender and the ghost are different objects joined only by index 12. The client's table
    // turns that index back into a pointer, which is why mLightning comes out of unpack() as storm
    // and not as the sender.
    TestWeatherLightning sender;
    sender.setNetIndex(12);
    auto* client = new GhostTable;
    ASSERT_TRUE(client->registerObject());
    client->put(12, storm);
    auto* serverSide = new NetConnection;
    ASSERT_TRUE(serverSide->registerObject());
    WeatherLightningStrikeEvent out;
    out.mLightning = &sender;
    out.mStrikePoint[0] = 1.0f;
    out.mStrikePoint[1] = 0.5f;
    U8 buffer[32] = {};
    BitStream stream(buffer, sizeof(buffer));
    out.pack(serverSide, &stream);
    // Of these 34 bits, 20 carry the strike point, ten for each coordinate.
    EXPECT_EQ(stream.getCurPos(), 1 + 13 + 20);
    WeatherLightningStrikeEvent in;
    BitStream back(buffer, sizeof(buffer));
    in.unpack(client, &back);
    EXPECT_EQ(in.mLightning.get(), storm);
    EXPECT_EQ(in.mStrikePoint[0], 1.0f);
    // Ten bits hold 0 to 1023: 1.0 becomes 1023 and returns exactly, while 0.5 becomes 511.5, is
    // cut to 511 and returns as about 0.4995.
    EXPECT_EQ(in.mStrikePoint[1], 511.0f / 1023.0f);
    in.process(client);
    EXPECT_EQ(storm->getBolts().size(), 1u);
    client->deleteObject();
    serverSide->deleteObject();
}

} // namespace
