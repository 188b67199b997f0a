// Splashes on an injected frame clock: ring counts and timing, pre-advanced rings, corrections of
// values that would hang or exhaust the client, and the end of a client-made splash.
#include "fxTestSupport.h"

#include "core/stringTable.h"
#include "game/fx/splash.h"

using namespace fxtest;

namespace {

// Drives Splash objects by hand through advanceTime and processTick, with frame lengths picked by
// each test, and checks ring counts, point limits, the network copy and the end of a splash's
// life. A test makes a SplashData under a name first. splash() then looks that name up, gives the
// object its datablock and start state, and registers it, in that order. The connection installed
// in SetUp is what lets registration succeed, as the last test shows by taking it away.
class SplashTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        FxConnection::install();
    }
    Splash* splash(const char* data) {
        auto* s = new Splash;
        EXPECT_TRUE(s->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(data))));
        s->setInitialState(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f);
        EXPECT_TRUE(s->registerObject());
        return s;
    }
};

TEST_F(SplashTest, ARingHasNumSegmentsPlusOnePointsAndOneComesEvery200Ms) {
    // A ring lifetime of 10 s outlasts the 1.584 s played here, so no ring expires and the list
    // size equals the number made.
    make<SplashData>("SplashData", "Rings",
                     "numSegments = 10; ejectionFreq = 5; lifetimeMS = 5000; ringLifetime = 10;");
    Splash* s = splash("Rings");
    s->advanceTime(0.016f);
    ASSERT_EQ(s->getRings().size(), 1u); // the first frame makes one at once
    EXPECT_EQ(s->getRings().front().points.size(), 11u);
    // Frames of 16 ms: the next ring once 200 ms more have passed (frame 13, at 208 ms).
    for (int frame = 2; frame <= 12; ++frame)
        s->advanceTime(0.016f);
    EXPECT_EQ(s->getRings().size(), 1u);
    s->advanceTime(0.016f);
    EXPECT_EQ(s->getRings().size(), 2u);
    for (int frame = 14; frame <= 99; ++frame)
        s->advanceTime(0.016f);
    // 99 frames of 16 ms make 1584 ms, and 1584 / 200 = 7.92, so seven periods are complete.
    // Stopping here stays clear of frame 100, which falls exactly on the 1600 ms edge.
    EXPECT_EQ(s->getRings().size(), 8u); // 1.584 s: one at once and seven more
}

TEST_F(SplashTest, ALongFramePreAdvancesItsRingsOldestFirst) {
    make<SplashData>("SplashData", "Burst", "ejectionFreq = 5; lifetimeMS = 5000; velocity = 5;");
    Splash* s = splash("Burst");
    s->advanceTime(0.5f);
    const auto& rings = s->getRings();
    // At 200 ms a ring, 500 ms spans two and a half periods, so two or three rings are accepted.
    ASSERT_GE(rings.size(), 2u);
    ASSERT_LE(rings.size(), 3u);
    // Older rings have moved further out from the start radius.
    F32 last = 1e9f;
    for (const SplashRing& r : rings) {
        const F32 reach = std::sqrt(r.points[0].position.x * r.points[0].position.x +
                                    r.points[0].position.y * r.points[0].position.y);
        // Strictly less: rings all started at the end of the frame with no pre-advance would share
        // one reach and fail here.
        EXPECT_LT(reach, last);
        last = reach;
    }
}

TEST_F(SplashTest, ValuesThatWouldHangOrExhaustTheClientAreCorrected_DecidedDeviation) {
    log().clear();
    auto* d = make<SplashData>("SplashData", "Bad",
                               "ejectionFreq = 0; numSegments = -3; lifetimeMS = 100; lifetimeVariance = 500;");
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->ejectionFreq, 0.0f);
    EXPECT_EQ(d->numSegments, 0);
    EXPECT_EQ(d->lifetimeVariance, 100);
    EXPECT_TRUE(logHas("SplashData(Bad) ejectionFreq must be greater than 0"));
    // Written straight to the field, so the correction made at registration does not see it; the
    // cap has to come from the wire and from the splash itself.
    d->numSegments = 1000000;
    SplashData* c = wireCopy(d);
    EXPECT_EQ(c->numSegments, 1000);
    // Changed from script after registration: a splash still makes rings of at most 1001 points.
    Splash* s = splash("Bad");
    s->advanceTime(0.1f);
    EXPECT_EQ(s->getRings().front().points.size(), 1001u);
}

TEST_F(SplashTest, ASplashKeepsABoundedNumberOfRingPointsWhateverItsRates) {
    log().clear();
    auto* d = make<SplashData>("SplashData", "Flood",
                               "numSegments = 1000; ejectionFreq = 100; lifetimeMS = 2000000000; ringLifetime = 1e30;");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lifetimeMS, 60000);
    EXPECT_EQ(d->ringLifetime, 60.0f);
    EXPECT_TRUE(logHas("SplashData(Flood) ringLifetime must be between 0 and 60"));
    Splash* s = splash("Flood");
    size_t points = 0;
    // Uncapped, 100 rings a second for 10 s would be about 1000 rings of 1001 points. The 60 s
    // lifetimes mean none of them expires during the loop.
    for (int frame = 0; frame < 100; ++frame) {
        s->advanceTime(0.1f);
        points = 0;
        for (const SplashRing& r : s->getRings())
            points += r.points.size();
        ASSERT_LE(points, size_t(65536)) << "frame " << frame;
    }
    // 65 rings hold 65065 points and a 66th would pass 65536. The bound of 64535 therefore accepts
    // 65 rings and rejects 64, which hold 64064.
    EXPECT_GT(points, size_t(65536 - 1001)); // full, not starved
}

TEST_F(SplashTest, TheWireCarriesTheRingSettings) {
    particle("Dot");
    emitterData("Mist", "particles = \"Dot\";");
    auto* d = make<SplashData>("SplashData", "Full",
                               "numSegments = 12; velocity = 3.5; colors[1] = \"1 0.5 0.25 0.1\"; times[1] = 0.4;"
                               "texture[0] = \"ring\"; emitter[1] = Mist; ejectionAngle = 30;");
    SplashData* c = wireCopy(d);
    EXPECT_EQ(c->numSegments, 12);
    EXPECT_EQ(c->velocity, 3.5f);
    // Colour channels travel as 8 bits: 0.5 x 255 = 127.5, which arrives as 128.
    EXPECT_EQ(c->colors[1].green, 128 / 255.0f);
    EXPECT_EQ(c->times[1], 0.4f);
    EXPECT_STREQ(c->textureName[0], "ring");
    EXPECT_EQ(c->emitterIDList[1], Sim::findObject("Mist")->getId());
    EXPECT_EQ(c->emitterIDList[0], 0u);
}

TEST_F(SplashTest, AClientMadeSplashRunsNoEmittersAndGoesAfterItsLastRing) {
    particle("Dot");
    emitterData("Mist", "particles = \"Dot\";");
    make<SplashData>("SplashData", "Short", "lifetimeMS = 100; ringLifetime = 0.2; emitter[0] = Mist;");
    Splash* s = splash("Short");
    EXPECT_EQ(s->getEmitter(0), nullptr);
    // The id is kept because s dangles once the splash deletes itself; the lookups below go by id
    // and never touch the pointer after that.
    const U32 id = s->getId();
    for (int tick = 0; tick < 149; ++tick)
        s->processTick(nullptr);
    // Being dead and being gone are separate steps: after 149 ticks the splash is dead but can
    // still be found, and the next tick removes it.
    EXPECT_TRUE(s->isDead());
    ASSERT_NE(Sim::findObject(id), nullptr);
    s->processTick(nullptr); // 300 ms = 100 + 1000 x 0.2
    EXPECT_EQ(Sim::findObject(id), nullptr);
}

TEST_F(SplashTest, WithoutAServerConnectionASplashIsRefused) {
    make<SplashData>("SplashData", "Lone", "lifetimeMS = 100;");
    NetConnection::setConnectionToServer(nullptr);
    auto* s = new Splash;
    s->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Lone")));
    EXPECT_FALSE(s->registerObject());
    // Registration failed, so the test still owns the object and deletes it directly.
    delete s;
}

} // namespace
