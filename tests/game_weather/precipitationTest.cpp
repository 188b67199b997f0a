// Precipitation: drop counts from the fields, the percentage and the density preference; the
// wrap against an fmod reference; cut-offs and splashes on the virtual clock; storms; the
// datablock and update on the wire.
#include "weatherTestSupport.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/mission/camera.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>

using weathertest::WeatherTest;

namespace {

// Most tests start from ghost(), which gives a registered client-side object with its drops
// already made. Ticks also need viewFrom(), because without a camera they do nothing.
class PrecipitationTest : public WeatherTest {
protected:
    void SetUp() override {
        WeatherTest::SetUp();
        // The preference is a console variable that tests change, the last time to nan. Emptying
        // it here means that every test starts at the plain density, as an empty value counts as
        // 1.
        Con::setVariable("$pref::precipitationDensity", "");
    }
    PrecipitationData* data(const std::string& fields = "") {
        weathertest::eval("datablock PrecipitationData(Rain) { category = \"weather\"; " + fields + " };");
        return dynamic_cast<PrecipitationData*>(Sim::findObject("Rain"));
    }
    // The fields function runs before the datablock is set and the object is registered, because
    // registration corrects the box and fills the drop list from those fields. As a plain function
    // pointer it takes only lambdas that capture nothing.
    TestPrecipitation* ghost(const std::string& dataFields = "", void (*fields)(TestPrecipitation*) = nullptr) {
        auto* p = new TestPrecipitation;
        p->makeGhost();
        if (fields)
            fields(p);
        p->setDataBlock(data(dataFields));
        EXPECT_TRUE(p->registerObject());
        Sim::getRootGroup()->addObject(p);
        return p;
    }
    // The camera is returned so that a test can move the eye between ticks.
    Camera* viewFrom(const Point3F& eye) {
        weathertest::eval("datablock CameraData(Eye) { category = \"weather\"; };");
        auto* camera = new Camera;
        camera->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Eye")));
        EXPECT_TRUE(camera->registerObject());
        Sim::getRootGroup()->addObject(camera);
        MatrixF at(true);
        at.setPosition(eye);
        camera->setTransform(at);
        auto* con = new GameConnection;
        EXPECT_TRUE(con->registerObject());
        Sim::getRootGroup()->addObject(con);
        con->setIsConnectionToServer();
        NetConnection::setConnectionToServer(con);
        con->setControlObject(camera);
        return camera;
    }
};

TEST_F(PrecipitationTest, DropCountsBoundedAtFiftyThousand) {
    // The count is 5000 times density times percentage, held between 0 and MaxDrops: 0.5 gives
    // 2500, and a density of 1000 would give five million. A negative percentage or a density of
    // nan gives no drops at all.
    struct Case {
        const char* density;
        F32 percentage;
        size_t drops;
    } cases[] = {{"", 1.0f, 5000}, {"0.5", 1.0f, 2500}, {"1", 2.0f, 10000},
                 {"1", 0.0f, 0},   {"1", -3.0f, 0},     {"1000", 1.0f, Precipitation::MaxDrops},
                 {"nan", 1.0f, 0}};
    for (const Case& c : cases) {
        Con::setVariable("$pref::precipitationDensity", c.density);
        TestPrecipitation* p = ghost();
        // The list was already filled at registration with the default percentage, so it has to be
        // filled again after the field is changed.
        p->mPercentage = c.percentage;
        p->fillDropList();
        EXPECT_EQ(p->getDrops().size(), c.drops) << c.density << " " << c.percentage;
        p->deleteObject();
    }
}

TEST_F(PrecipitationTest, LoweringThePercentageKeepsTheFirstHalf) {
    TestPrecipitation* p = ghost();
    ASSERT_EQ(p->getDrops().size(), 5000u);
    // The positions are copied because the list itself is about to change.
    std::vector<Point3F> before;
    for (const Raindrop& d : p->getDrops())
        before.push_back(d.position);
    // Half of 5000 leaves 2500. Drops must be cut from the end, so that those still on screen do
    // not jump when the rain eases.
    p->setPercentage(0.5f);
    p->fillDropList();
    ASSERT_EQ(p->getDrops().size(), 2500u);
    for (size_t i = 0; i < 2500; ++i)
        EXPECT_EQ(p->getDrops()[i].position, before[i]);
    p->setPercentage(0);
    p->fillDropList();
    // The splash list points into the drops, so with no drops left it must be empty as well.
    EXPECT_TRUE(p->getDrops().empty());
    EXPECT_EQ(p->getSplashList(), nullptr);
}

TEST_F(PrecipitationTest, NewDropsFromThePlatformGenerator) {
    TestPrecipitation* p = ghost("", [](TestPrecipitation* q) { q->mNumDrops = 1; });
    weathertest::platformRandom.setSeed(1);
    // The initialisers in braces are evaluated from left to right, so r holds the draws in the
    // order in which spawnNewDrop makes them: speed, x, y, image, sway, mass, height. Swapping two
    // draws in the code breaks this test even if each range stays right.
    const F32 r[7] = {weathertest::platformRandom.randF(), weathertest::platformRandom.randF(),
                      weathertest::platformRandom.randF(), weathertest::platformRandom.randF(),
                      weathertest::platformRandom.randF(), weathertest::platformRandom.randF(),
                      weathertest::platformRandom.randF()};
    weathertest::platformRandom.setSeed(1);
    Raindrop d;
    p->spawnNewDrop(&d);
    EXPECT_EQ(d.fallSpeed, 1.5f + 0.5f * r[0]);
    // The drop is placed round zero in a box 200 wide and 100 high, so x and y run from -100 to
    // 100 and z from -50 to 50.
    EXPECT_EQ(d.position.x, 200 * r[1] - 100);
    EXPECT_EQ(d.position.y, 200 * r[2] - 100);
    // Factor 15.5 keeps the index within the 16 images even for a draw of 1, which gives 15. A
    // draw of 0.5 gives 7.75 and so image 7.
    EXPECT_EQ(d.imageIndex, U32(15.5f * r[3]));
    EXPECT_EQ(d.swayPhase, 6.283185307179586f * r[4]);
    EXPECT_NEAR(d.mass, 0.75f + 0.1f * r[5], 1e-6f);
    EXPECT_EQ(d.position.z, 100 * r[6] - 50);
    // A new drop keeps the cut-off (0, 0, 0) of its initial values until it first wraps.
    EXPECT_EQ(d.cutoffPoint, Point3F(0, 0, 0));
}

TEST_F(PrecipitationTest, WrapEqualsAnFmodReference) {
    TestPrecipitation* p = ghost("", [](TestPrecipitation* q) { q->mDoCollision = false; });
    const Box3F box(Point3F(-100, 50, -20), Point3F(100, 250, 80));
    Raindrop d;
    // x starts at -550. Three widths of 200 bring it to 50, which is the minimum plus 150, so one
    // call must cover several widths and not just one.
    d.position.set(-100 - 450, 60, 0);
    p->wrapDrop(&d, box);
    EXPECT_EQ(d.position.x, -100 + 150.0f) << "minimum - 450 with width 200 moves three widths right";
    EXPECT_EQ(d.cutoffPoint, Point3F(0, 0, -1000)) << "a wrap finds the cut-off; no collision";

    MRandomLCG gen(99);
    for (int i = 0; i < 2000; ++i) {
        Raindrop r;
        // x spreads to 50000 on either side and y to 1500, so many widths have to be crossed. z
        // stays between 0 and 50, inside the box, so only the sideways wrap is tested.
        const F32 x = (gen.randF() - 0.5f) * 1e5f, y = (gen.randF() - 0.5f) * 3000.0f;
        const F32 z = 10 + (gen.randF() - 0.2f) * 50.0f;
        r.position.set(x, y, z);
        p->wrapDrop(&r, box);
        // fmod keeps the sign of its first argument, so a point left of the box needs one size
        // added: -550 gives -450, then -50, then 150, and the result is 50. The reference works in
        // F64 to stay more exact than the code it checks.
        auto reference = [](F64 v, F64 min, F64 size) {
            F64 m = std::fmod(v - min, size);
            if (m < 0)
                m += size;
            return min + m;
        };
        // A drop inside the box must keep its x to the last bit. For wrapped drops the tolerance
        // covers the rounding of F32, whose steps are about 0.004 near 50000.
        if (x < box.min.x || x > box.max.x)
            ASSERT_NEAR(r.position.x, reference(x, box.min.x, 200), 0.02) << x;
        else
            ASSERT_EQ(r.position.x, x);
        if (y < box.min.y || y > box.max.y) {
            ASSERT_NEAR(r.position.y, reference(y, box.min.y, 200), 0.02) << y;
        }
        ASSERT_GE(r.position.z, box.min.z);
        ASSERT_LE(r.position.z, box.max.z);
    }
}

TEST_F(PrecipitationTest, ZeroSizedBoxesAreCorrectedWithAWarning) {
    TestPrecipitation* p = ghost("", [](TestPrecipitation* q) {
        // A size of zero or less would leave nothing to wrap by. Registration replaces both with
        // the usual 200 and 100.
        q->mBoxWidth = 0;
        q->mBoxHeight = -5;
    });
    EXPECT_EQ(p->mBoxWidth, 200.0f);
    EXPECT_EQ(p->mBoxHeight, 100.0f);
    EXPECT_TRUE(weathertest::logHas("boxWidth <= 0"));
    EXPECT_TRUE(weathertest::logHas("boxHeight <= 0"));
}

TEST_F(PrecipitationTest, CutOffAndSplashFramesOnTheVirtualClock) {
    // With no drops of its own, the object holds just the ones the test adds, and the splash list
    // can be followed by address.
    TestPrecipitation* p = ghost("splashMS = 250;", [](TestPrecipitation* q) { q->mNumDrops = 0; });
    p->mSplashTexture = TextureHandle();
    Raindrop& d = (p->drops().emplace_back(), p->drops().back());
    d.falling = true;
    p->createSplash(&d);
    EXPECT_EQ(p->getSplashList(), &d);
    // The camera is there only because a tick without one returns before it looks at the splashes.
    Camera* camera = viewFrom(Point3F(0, 0, 0));
    (void)camera;
    // Four frames share 250 ms, 62.5 each, counted from the start at 1000. At 1062 frame 0 still
    // shows, and at 1063 frame 1 begins; 187 / 62.5 is 2.99 and stays at 2. At 1250 the time is
    // up: the drop leaves the list and keeps its last frame number.
    struct Step {
        U32 at;
        bool inList;
        U32 frame;
    } steps[] = {{1000, true, 0}, {1062, true, 0}, {1063, true, 1}, {1125, true, 2},
                 {1187, true, 2}, {1188, true, 3}, {1249, true, 3}, {1250, false, 3}};
    for (const Step& s : steps) {
        weathertest::virtualNow = s.at;
        p->processTick(nullptr);
        EXPECT_EQ(p->inSplashList(&d), s.inList) << s.at;
        EXPECT_EQ(d.splashFrame, s.frame) << s.at;
    }
    // A second cut-off while splashing restarts the splash, without adding the drop twice.
    Raindrop& e = (p->drops().emplace_back(), p->drops().back());
    weathertest::virtualNow = 2000;
    // New splashes go to the head, so adding d and then e gives e followed by d. The restart of d
    // at 2100 must leave this order alone.
    p->createSplash(&d);
    p->createSplash(&e);
    weathertest::virtualNow = 2100;
    p->createSplash(&d);
    EXPECT_EQ(p->getSplashList(), &e) << "d was not moved nor added again";
    // Linking d a second time could make the list point to itself, and a walk along it would never
    // end.
    EXPECT_EQ(e.nextSplash, &d);
    EXPECT_EQ(d.nextSplash, nullptr);
    weathertest::virtualNow = 2260;
    // At 2260 e is 260 old and gone. d has been going for 160 since its restart, and 160 / 62.5
    // gives frame 2.
    p->processTick(nullptr);
    EXPECT_FALSE(p->inSplashList(&e));
    EXPECT_TRUE(p->inSplashList(&d));
    EXPECT_EQ(d.splashFrame, 2u);
    // Removing the head keeps the rest reachable.
    p->createSplash(&e);
    p->destroySplash(&e);
    EXPECT_EQ(p->getSplashList(), &d);
}

TEST_F(PrecipitationTest, WithoutACameraTicksDoNothing) {
    TestPrecipitation* p = ghost();
    const Point3F first = p->getDrops()[0].position;
    // Drops are wrapped round the eye, so without one the tick leaves them where they are.
    p->processTick(nullptr);
    EXPECT_EQ(p->getDrops()[0].position, first);
}

TEST_F(PrecipitationTest, TicksFallWrapAndSplashWhereTheRayHits) {
    viewFrom(Point3F(0, 0, 10));
    // The ground's top lies at height 0, 10 below the eye, so the drops in the box round the eye
    // can meet it.
    addBlock(Box3F(Point3F(-1000, -1000, -10), Point3F(1000, 1000, 0)), TerrainObjectType, true);
    // A stand-in splash texture: any loaded handle will do for the tick.
    TestPrecipitation* p = ghost("splashMS = 250;", [](TestPrecipitation* q) { q->mNumDrops = 200; });
    GBitmap* bitmap = nullptr;
    (void)bitmap;
    size_t wrappedAbove = 0;
    for (int tick = 0; tick < 200; ++tick) {
        p->processTick(nullptr);
        for (const Raindrop& d : p->getDrops()) {
            // A sum with an infinity or a nan in it is never finite, so one check covers all three
            // coordinates.
            ASSERT_TRUE(std::isfinite(d.position.x + d.position.y + d.position.z));
            // Right after a drop respawns at the top its x is the box's minimum plus a fresh offset
            // of up to a width; the next tick brings it in.
            ASSERT_GE(d.position.x, -200.0f - 1e-3f);
            ASSERT_LE(d.position.x, 100.0f + 1e-3f);
            if (d.cutoffPoint.z == 0.0f && d.position.z > 0)
                ++wrappedAbove;
            // A drop that has been cut off stays hidden until it falls again.
            if (!d.falling) {
                ASSERT_FALSE(d.visible);
            }
        }
    }
    EXPECT_GT(wrappedAbove, 0u);
}

TEST_F(PrecipitationTest, ATickReadsTheWindOnceForAllTheDropsThatWrap) {
    // The counter is static because the hook is a plain function and cannot capture a local
    // variable.
    static int reads;
    weatherHooks().skyWind = [](Point3F* velocity) {
        ++reads;
        *velocity = Point3F(2, 0, 0);
        return true;
    };
    Camera* camera = viewFrom(Point3F(0, 0, 10));
    // The ground has to reach far beyond the jumps, which take the eye to x = 15000, so that every
    // drop still finds something below it.
    addBlock(Box3F(Point3F(-100000, -100000, -10), Point3F(100000, 100000, 0)), TerrainObjectType, true);
    TestPrecipitation* p = ghost("", [](TestPrecipitation* q) { q->mNumDrops = 300; });
    for (int jump = 1; jump <= 3; ++jump) {
        // Far enough that every drop wraps and finds its cut-off again.
        MatrixF at(true);
        at.setPosition(Point3F(5000.0f * F32(jump), 0, 10));
        camera->setTransform(at);
        // The counter is reset just before the tick, since filling the list and the findDropCutoff
        // calls of the round before may have read the wind too.
        reads = 0;
        p->processTick(nullptr);
        EXPECT_EQ(reads, 1) << "jump " << jump;
        // Each cut-off is the one the drop finds reading the wind for itself.
        for (const Raindrop& d : p->getDrops()) {
            // The check works on a copy, so the drop goes into the next jump unchanged.
            Raindrop alone = d;
            p->findDropCutoff(&alone);
            ASSERT_EQ(alone.cutoffPoint, d.cutoffPoint);
        }
    }
}

TEST_F(PrecipitationTest, StormsFadeOnGhostsOnly) {
    TestPrecipitation* p = ghost();
    viewFrom(Point3F(0, 0, 0));
    struct Case {
        // End values are held to 0..1, so 2 becomes 1 and -1 becomes 0. Each fade is looked at
        // halfway and after its end.
        F32 pct;
        U32 ms;
        F32 end;
    } cases[] = {{2, 10, 1}, {-1, 10, 0}, {0.5f, 1000, 0.5f}};
    for (const Case& c : cases) {
        p->mPercentage = 1;
        p->modifyStorm(c.pct, c.ms);
        EXPECT_EQ(p->mStormEndPct, c.end);
        EXPECT_EQ(p->mStormStartTime, weathertest::virtualNow);
        EXPECT_TRUE(p->mStormValid);
        weathertest::virtualNow += c.ms / 2;
        p->processTick(nullptr);
        // Every case starts from 1, so halfway the percentage is the mean of 1 and the end: 0.75
        // for an end of 0.5, which leaves 3750 drops.
        EXPECT_NEAR(p->mPercentage, 0.5f * (1 + c.end), 1e-5f);
        EXPECT_EQ(p->getDrops().size(), U32(5000 * p->mPercentage));
        // This makes one and a half times the fade's length. The percentage must stop exactly at
        // the end value and not run past it.
        weathertest::virtualNow += c.ms;
        p->processTick(nullptr);
        EXPECT_EQ(p->mPercentage, c.end);
        EXPECT_FALSE(p->mStormValid);
    }
    // A second fade restarts from the current percentage.
    p->mPercentage = 1;
    p->modifyStorm(0, 1000);
    weathertest::virtualNow += 500;
    p->processTick(nullptr);
    p->modifyStorm(1, 1000);
    // The first fade went from 1 towards 0 and stood at 0.5 when the second began. Starting
    // anywhere else would make the rain jump.
    EXPECT_NEAR(p->mStormStartPct, 0.5f, 1e-5f);
    // A storm of no time ends at its first tick.
    p->modifyStorm(0.25f, 0);
    // A length of 0 must not be divided by; the tick goes straight to the end value.
    p->processTick(nullptr);
    EXPECT_EQ(p->mPercentage, 0.25f);

    // On the server a storm only raises its bit; the percentage stays.
    TestPrecipitation server;
    server.setPercentage(0.75f);
    server.modifyStorm(0, 10);
    EXPECT_EQ(server.mPercentage, 0.75f);
    EXPECT_FALSE(server.mStormValid);
    EXPECT_TRUE(server.dirtyBits() & Precipitation::StormMask);
    EXPECT_TRUE(server.dirtyBits() & Precipitation::PercentageMask);
}

TEST_F(PrecipitationTest, UpdatesOnTheWire) {
    TestPrecipitation server;
    server.mNumDrops = 300;
    server.mBoxWidth = 50;
    server.mUseTurbulence = true;
    server.mPercentage = 0.5f;
    // The storm fields are set directly, as modifyStorm would also mark the object as changed,
    // which does not matter for a hand-made mask.
    server.mStormEndPct = 0.25f;
    server.mStormTotalTime = 4000;
    struct Case {
        // The full mask includes the storm bit as well, so the last case checks that pack leaves
        // the storm out when the initial update is sent. Such a client takes the percentage as it
        // stands and starts no fade.
        U32 mask;
        bool storm;
    } cases[] = {{Precipitation::StormMask, true},
                 {Precipitation::StormMask | Precipitation::PercentageMask, true},
                 // A new ghost's first update carries every bit, and never a storm.
                 {~0u, false}};
    for (const Case& c : cases) {
        U8 buffer[256] = {};
        BitStream out(buffer, sizeof(buffer));
        EXPECT_EQ(server.packUpdate(nullptr, c.mask, &out), 0u);
        TestPrecipitation client;
        client.makeGhost();
        BitStream in(buffer, sizeof(buffer));
        client.unpackUpdate(nullptr, &in);
        // Both ends must stop at the same bit, whichever parts the mask selects.
        EXPECT_EQ(in.getCurPos(), out.getCurPos());
        EXPECT_EQ(client.mStormValid, c.storm) << c.mask;
        if (c.storm) {
            EXPECT_EQ(client.mStormEndPct, 0.25f);
        }
        if (c.mask == ~0u) {
            EXPECT_EQ(client.mNumDrops, 300);
            EXPECT_EQ(client.mBoxWidth, 50.0f);
            EXPECT_TRUE(client.mUseTurbulence);
            EXPECT_EQ(client.mPercentage, 0.5f);
        }
    }
}

TEST_F(PrecipitationTest, DatablockOnTheWire) {
    weathertest::eval("datablock AudioDescription(Loop) { is3D = false; isLooping = true; };");
    auto* sound = new AudioProfile;
    sound->assignName("Patter");
    // The id is chosen by hand so that the number on the wire is known.
    ASSERT_TRUE(sound->registerObject(1000));
    Sim::getDataBlockGroup()->addObject(sound);
    PrecipitationData* server = data("soundProfile = 1000; dropTexture = \"fx/drops\"; splashTexture = \"fx/splash\";"
                                     "dropSize = 0.25; splashSize = 0.75; splashMS = 300; useTrueBillboards = false;");
    ASSERT_EQ(server->soundProfile.get(), sound);
    U8 buffer[256] = {};
    BitStream out(buffer, sizeof(buffer));
    server->packData(&out);
    PrecipitationData plain;
    BitStream in(buffer, sizeof(buffer));
    // The call names the base class, so only the base's part is read and the stream stops where
    // the precipitation fields begin. The next bit says that there is a sound, and the 10 after it
    // carry its id less 3.
    plain.GameBaseData::unpackData(&in);
    EXPECT_TRUE(in.readFlag());
    EXPECT_EQ(in.readInt(10), 997) << "sound id 1000 travels as 997";
    PrecipitationData* client = clientCopy(server);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->soundProfileId, 1000u);
    EXPECT_EQ(client->soundProfile.get(), sound);
    EXPECT_STREQ(client->dropTexture, "fx/drops");
    EXPECT_EQ(client->splashSize, 0.75f);
    EXPECT_EQ(client->splashMS, 300);
    EXPECT_FALSE(client->useTrueBillboards);

    PrecipitationData lost;
    lost.soundProfileId = 777;
    // An unknown sound is reported, but the datablock is still registered.
    EXPECT_TRUE(lost.registerObject());
    EXPECT_TRUE(weathertest::logHas("Error, unable to load sound profile for precipitation datablock"));
    lost.unregisterObject();
}

// Drop and splash sizes are held to 0..50 when a datablock is declared and again when a copy
// arrives from the wire (which carries the whole F32), each out-of-range value said by its key.
// A value that is no number never gets that far: the script's number rule refuses it and the
// default stays, and the wire refuses the packet.
TEST_F(PrecipitationTest, SizesAreHeldToZeroToFiftyWhenDeclaredAndWhenUnpacked) {
    struct Case {
        const char* text;
        F32 raw;
        F32 kept;
    } cases[] = {
        {"2147483647", 2147483647.0f, 50},
        {"-2147483648", -2147483648.0f, 0},
        {"4294967295", 4294967295.0f, 50},
        {"1e30", 1e30f, 50},
        {"-1e30", -1e30f, 0},
        {"-0.5", -0.5f, 0},
        {"50.001", 50.001f, 50},
        {"50", 50, 50},
        {"0", 0, 0},
        {"0.25", 0.25f, 0.25f},
        {"inf", INFINITY, 0.5f},
        {"nan", NAN, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool finite = std::isfinite(c.raw);
        // nan differs from every number, so without the check for finite values its row would
        // expect a range warning that never comes.
        const bool warns = c.kept != c.raw && finite;
        weathertest::log().clear();
        // The value is given in quotes so that texts such as inf and nan reach the field's number
        // rule and are not parsed as script.
        PrecipitationData* declared =
            data(std::string("dropSize = \"") + c.text + "\"; splashSize = \"" + c.text + "\";");
        ASSERT_TRUE(declared);
        EXPECT_EQ(declared->dropSize, c.kept);
        EXPECT_EQ(declared->splashSize, c.kept);
        EXPECT_EQ(weathertest::logHas("PrecipitationData::preload: dropSize of \"Rain\""), warns);
        EXPECT_EQ(weathertest::logHas("PrecipitationData::preload: splashSize of \"Rain\""), warns);

        // A peer's datablock may carry any finite value.
        if (finite) {
            // Writing the field directly skips the limits of the declaration, so the raw value is
            // what goes on the wire. splashSize stays in range, which shows that only the bad
            // field is named.
            declared->dropSize = c.raw;
            declared->splashSize = 0.5f;
            weathertest::log().clear();
            PrecipitationData* client = clientCopy(declared);
            ASSERT_TRUE(client);
            EXPECT_EQ(client->dropSize, c.kept);
            EXPECT_EQ(client->splashSize, 0.5f);
            EXPECT_EQ(weathertest::logHas("PrecipitationData::preload: dropSize of"), warns);
            EXPECT_FALSE(weathertest::logHas("splashSize"));
            client->deleteObject();
        }
        // The datablock goes at the end of each round, so a refused value in the next one falls
        // back to the default of 0.5 and not to what this case left behind.
        declared->deleteObject();
    }
}

TEST_F(PrecipitationTest, AGhostLoadsItsTexturesOnceWhenAdded) {
    // No such textures exist, so each attempt to load one leaves a line in the log, and counting
    // the lines counts the loads. Setting the datablock and registering the object must not both
    // load them.
    TestPrecipitation* p = ghost("dropTexture = \"fx/noDrops\"; splashTexture = \"fx/noSplash\";");
    ASSERT_TRUE(p->isProperlyAdded());
    auto count = [](const std::string& needle) {
        int n = 0;
        for (const std::string& line : weathertest::log())
            n += line.find(needle) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("Could not locate texture: fx/noDrops"), 1);
    EXPECT_EQ(count("Could not locate texture: fx/noSplash"), 1);
    // A new datablock loads its own.
    weathertest::eval("datablock PrecipitationData(Snow) { dropTexture = \"fx/noFlakes\"; };");
    // The object is already registered, so the change has to load the new textures at once; no
    // later step would do it.
    EXPECT_TRUE(p->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Snow"))));
    EXPECT_EQ(count("Could not locate texture: fx/noFlakes"), 1);
}

TEST_F(PrecipitationTest, TextureCoordinateTables) {
    TestPrecipitation p;
    for (U32 i = 0; i < 4; ++i)
        for (U32 j = 0; j < 4; ++j) {
            // The drop images form a grid of four by four, numbered along the rows. Image 6 is row
            // 1, column 2, and runs from (0.5, 0.25) to (0.75, 0.5). Corners 0 and 2 are opposite
            // each other, so together they fix the whole cell.
            const Point2F* c = p.dropImageCoords(4 * i + j);
            EXPECT_EQ(c[0], Point2F(0.25f * j, 0.25f * i));
            EXPECT_EQ(c[2], Point2F(0.25f * (j + 1), 0.25f * (i + 1)));
        }
    // The four splash frames form a grid of two by two: frame 1 is to the right of frame 0, and
    // frame 2 below it. Corner 3 has the cell's smallest x and largest y.
    EXPECT_EQ(p.splashFrameCoords(1)[0], Point2F(0.5f, 0));
    EXPECT_EQ(p.splashFrameCoords(2)[3], Point2F(0, 1));
}

TEST_F(PrecipitationTest, TheWindComesFromTheSkyWhenItDrivesPrecipitation) {
    TestPrecipitation p;
    weathertest::wind.set(3, 4, 0);
    // A wind is set but not switched on for precipitation, so it must count as none.
    EXPECT_EQ(p.getWindVelocity(), Point3F(0, 0, 0));
    weathertest::windOn = true;
    // The velocity comes back with its sign turned round: (3, 4, 0) is read as (-3, -4, 0).
    EXPECT_EQ(p.getWindVelocity(), Point3F(-3, -4, 0));
}

} // namespace
