// The explosion datablock: corrections on registration and what a client receives.
#include "fxTestSupport.h"

#include "game/fx/explosion.h"

using namespace fxtest;

namespace {

// Checks an explosion datablock at three points: the limits applied when script declares it, the
// values that survive being packed and unpacked, and the loading of its shape and the objects it
// refers to by id. Tests declare datablocks through script, then either read the fields back or
// take an unregistered copy through the wire format. The copy holds only ids until registerObject
// turns them into pointers. Messages collect in one shared log, so tests clear it before the step
// whose message they look for.
class ExplosionDataTest : public FxTest {};

TEST_F(ExplosionDataTest, RegistrationCorrectsEachFieldWithItsWarning) {
    // Where a row breaks several limits, only one message is looked for, but the values show the
    // combined result. Minimums apply before variances are compared: lifetimeMS 0 is raised to 1,
    // then its variance of 5 is cut to that 1.
    struct Case {
        const char* fields;
        // Empty when the row compares values only, as with the light radii.
        const char* warning;
        // Script expression pasted into echo; SPC joins two fields with a space so that one string
        // covers both.
        const char* check;
        const char* expected;
    } cases[] = {
        {"explosionScale = \"0.001 2 2\";", "ExplosionData(X)::onAdd: ExplosionScale components must be >= 0.01",
         "X.explosionScale", "0.01 2 2"},
        {"debrisThetaMin = 120; debrisThetaMax = 200;", "ExplosionData(X) debrisThetaMax > 180.0",
         "X.debrisThetaMin SPC X.debrisThetaMax", "120 180"},
        {"debrisThetaMin = 150; debrisThetaMax = 100;", "ExplosionData(X) debrisThetaMin > debrisThetaMax",
         "X.debrisThetaMin", "100"},
        {"debrisPhiMin = -1; debrisPhiMax = 400;", "ExplosionData(X) debrisPhiMax > 360.0",
         "X.debrisPhiMin SPC X.debrisPhiMax", "0 360"},
        {"debrisNum = 5000; debrisNumVariance = 2000;", "ExplosionData(X) debrisNumVariance > 1000",
         "X.debrisNum SPC X.debrisNumVariance", "1000 1000"},
        {"debrisVelocity = 0; debrisVelocityVariance = 5000;", "ExplosionData(X) debrisVelocity < 0.1",
         "X.debrisVelocity SPC X.debrisVelocityVariance", "0.1 1000"},
        {"playSpeed = 0;", "ExplosionData(X) playSpeed < 0.05", "X.playSpeed", "0.05"},
        {"lifetimeMS = 0; lifetimeVariance = 5;", "ExplosionData(X) lifetimeVariance > lifetimeMS",
         "X.lifetimeMS SPC X.lifetimeVariance", "1 1"},
        {"delayMS = -5; delayVariance = 3;", "ExplosionData(X) delayVariance > delayMS",
         "X.delayMS SPC X.delayVariance", "0 0"},
        {"offset = -2;", "ExplosionData(X) offset < 0.0", "X.offset", "0"},
        {"lightStartRadius = 30; lightEndRadius = -1;", "", "X.lightStartRadius SPC X.lightEndRadius", "20 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Keeps a message from an earlier row from satisfying this one.
        log().clear();
        eval(std::string("datablock ExplosionData(X) { ") + c.fields + " };");
        auto* x = dynamic_cast<ExplosionData*>(Sim::findObject("X"));
        ASSERT_NE(x, nullptr); // corrections never refuse
        if (*c.warning) {
            EXPECT_TRUE(logHas(c.warning));
        }
        const auto out = eval(std::string("echo(") + c.check + ");");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), c.expected);
        // Frees the name X for the next row.
        x->deleteObject();
    }
}

// Scaled values are cut down to whole units, not rounded. Times use 32 ms units: 100 becomes 3
// units, or 96, and 1000 becomes 31 units, or 992. Scale uses hundredths (2.257 gives 225), play
// speed twentieths (1.33 gives 26, or 1.3) and debris velocity tenths (3.27 gives 32, or 3.2).
TEST_F(ExplosionDataTest, TheWireKeepsUnitsOf32MsAndSendsKeysUpToTheFirstFullTime) {
    particle("Dot");
    emitterData("Puff", "particles = \"Dot\";");
    auto* x = make<ExplosionData>("ExplosionData", "Boom",
                                  "delayMS = 100; delayVariance = 40; lifetimeMS = 1000; particleEmitter = Puff;"
                                  "emitter[2] = Puff; explosionScale = \"1.5 2.257 1\"; playSpeed = 1.33;"
                                  "debrisVelocity = 3.27; shakeCamera = true; camShakeAmp = \"0.5 0.25 2\";"
                                  "sizes[1] = \"2 3 4\"; lightStartRadius = 10; lightStartColor = \"1 0.5 0 0.3\";");
    ASSERT_NE(x, nullptr);
    ExplosionData* c = wireCopy(x);
    EXPECT_EQ(c->delayMS, 96);
    EXPECT_EQ(c->delayVariance, 32);
    EXPECT_EQ(c->lifetimeMS, 992);
    EXPECT_EQ(U32(c->particleEmitterId), Sim::findObject("Puff")->getId());
    EXPECT_EQ(U32(c->emitterIDList[2]), Sim::findObject("Puff")->getId());
    // A slot with no emitter arrives as id 0.
    EXPECT_EQ(c->emitterIDList[0], 0);
    EXPECT_FLOAT_EQ(c->explosionScale.y, 2.25f);
    EXPECT_FLOAT_EQ(c->playSpeed, 1.3f);
    EXPECT_FLOAT_EQ(c->debrisVelocity, 3.2f);
    EXPECT_TRUE(c->shakeCamera);
    EXPECT_EQ(c->camShakeAmp, Point3F(0.5f, 0.25f, 2.0f));
    EXPECT_EQ(c->sizes[1], Point3F(2, 3, 4));
    // The radius travels as an 8-bit fraction of 20, so one step of 20/255 is the tolerance.
    EXPECT_NEAR(c->lightStartRadius, 10.0f, 20.0f / 255);
    EXPECT_EQ(c->lightStartColor.alpha, 1.0f); // alpha is not sent
    // Resolving the received ids.
    ASSERT_TRUE(c->registerObject());
    EXPECT_EQ(c->emitterList[2].get(), Sim::findObject("Puff"));
    c->unregisterObject();
}

// Keys are sent up to the first whose time is full. Two keeps the default times and sends two
// keys, so its third size is lost; in Four, 0.3, 0.6 and 0.9 all fall short of 1, so all four keys
// go.
TEST_F(ExplosionDataTest, KeyCountsOfTwoAndFour) {
    auto* two = make<ExplosionData>("ExplosionData", "Two", "sizes[2] = \"5 5 5\";");
    ExplosionData* c2 = wireCopy(two);
    EXPECT_EQ(c2->sizes[2], Point3F(1, 1, 1)); // not sent: the client's default
    auto* four = make<ExplosionData>("ExplosionData", "Four",
                                     "times[1] = 0.3; times[2] = 0.6; times[3] = 0.9; sizes[3] = \"7 7 7\";");
    ExplosionData* c4 = wireCopy(four);
    EXPECT_EQ(c4->sizes[3], Point3F(7, 7, 7));
    EXPECT_NEAR(c4->times[3], 0.9f, 1.0f / 255);
}

TEST_F(ExplosionDataTest, AKeyCountAboveFourFromTheWireIsReadAndDropped_DecidedDeviation) {
    auto* x = make<ExplosionData>("ExplosionData", "Seven", "lifetimeMS = 10;");
    U8 buffer[4096] = {};
    BitStream out(buffer, sizeof(buffer));
    x->packData(&out);
    // Rewrite the tail: a key count of 7 with seven keys, then the light fields.
    const S32 end = out.getCurPos();
    // Comes to 161 bits. Each size is three 14-bit numbers, and the light part is two 8-bit radii
    // and six 7-bit colour channels. Stepping back this far lands on the key count only while
    // these fields are the last that packData writes and the count is 2.
    const S32 keyBits = 3 + 2 * 8 + 2 * 42 + 2 * 8 + 6 * 7; // count 2: header, times, sizes, light
    out.setCurPos(U32(end - keyBits));
    out.writeInt(7, 3);
    for (int i = 0; i < 7; ++i)
        out.writeFloat(F32(i) / 7.0f, 8);
    // Key i gets size i + 1 in hundredths, so the fourth key reads back as 4 4 4.
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k)
            out.writeInt(100 * (i + 1), 14);
    // Fractions of the maximum radius 20, so 10 and then 5.
    out.writeFloat(0.5f, 8);
    out.writeFloat(0.25f, 8);
    for (int i = 0; i < 6; ++i)
        out.writeFloat(1.0f, 7);
    BitStream in(buffer, out.getPosition());
    ExplosionData c;
    c.unpackData(&in);
    EXPECT_EQ(c.sizes[3], Point3F(4, 4, 4));
    EXPECT_NEAR(c.lightStartRadius, 10.0f, 0.1f); // the fields after the keys still line up
    EXPECT_NEAR(c.lightEndRadius, 5.0f, 0.1f);
}

// Each value exceeds its field once scaled: 700 becomes 70000 where 16 bits hold 65535, and play
// speed 900 becomes 18000 where 14 bits hold 16383. The largest value must arrive; keeping just
// the low bits would turn the 700 into 44.64.
TEST_F(ExplosionDataTest, ScaledFieldsWiderThanTheWireArriveSaturated_DecidedDeviation) {
    auto* x = make<ExplosionData>("ExplosionData", "Wide",
                                  "explosionScale = \"700 1 1\"; playSpeed = 900; debrisVelocity = 2000;"
                                  "particleDensity = 20000; sizes[0] = \"200 1 1\";");
    ExplosionData* c = wireCopy(x);
    EXPECT_FLOAT_EQ(c->explosionScale.x, 655.35f);
    EXPECT_FLOAT_EQ(c->playSpeed, 16383.0f / 20);
    EXPECT_FLOAT_EQ(c->debrisVelocity, 1638.3f);
    EXPECT_EQ(c->particleDensity, 16383);
    EXPECT_FLOAT_EQ(c->sizes[0].x, 163.83f);
}

TEST_F(ExplosionDataTest, AnEmptyShapePreloadsWithoutAnAmbientSequenceAndAMissingOneFails) {
    auto* x = make<ExplosionData>("ExplosionData", "NoShape", "lifetimeMS = 10;");
    char error[256] = {};
    EXPECT_TRUE(x->preload(true, error));
    EXPECT_EQ(x->explosionAnimation, -1);
    ExplosionData y;
    y.dtsFileName = "nowhere.dts";
    EXPECT_FALSE(y.preload(true, error));
    EXPECT_STREQ(error, "ExplosionData: Couldn't load shape \"nowhere.dts\"");
    // Declared from script, the datablock is refused with the message.
    log().clear();
    EXPECT_EQ((make<ExplosionData>("ExplosionData", "Missing", "explosionShape = \"nowhere.dts\";")), nullptr);
    EXPECT_TRUE(logHas("Couldn't load shape \"nowhere.dts\""));
}

// The ids are set directly, as if they had just been unpacked. Registration still succeeds, and
// the log gives ids in hexadecimal: 1000 is 0x3e8 and 1001 is 0x3e9.
TEST_F(ExplosionDataTest, UnresolvableIdsAreReportedAndLeftEmpty) {
    ExplosionData c;
    c.emitterIDList[1] = 1000;
    c.explosionIDList[0] = 1001;
    c.particleEmitterId = 1002;
    log().clear();
    ASSERT_TRUE(c.registerObject());
    EXPECT_TRUE(logHas("bad datablockId(particle emitter): 0x3e8"));
    EXPECT_TRUE(logHas("bad datablockId(explosion): 0x3e9"));
    EXPECT_TRUE(logHas("Error, unable to load particle emitter for explosion datablock"));
    EXPECT_EQ(c.emitterList[1].get(), nullptr);
    // The datablock is a local variable, so it has to be unregistered before it goes out of scope.
    c.unregisterObject();
}

} // namespace
