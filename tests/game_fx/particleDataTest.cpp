// Particle and emitter datablocks: the corrections and refusals of registration, and what a
// client receives over the wire.
#include "fxTestSupport.h"

#include "core/bitStream.h"
#include "sim/sim.h"

#include <cmath>

using namespace fxtest;

namespace {

class ParticleDataTest : public FxTest {};

// One row of the registration table. A row that is refused leaves check and expected empty, as
// there is no object left to ask.
struct Correction {
    const char* fields;
    bool registers;
    const char* warning; // empty: no warning expected
    const char* check;   // script expression on the datablock "P" and its expected value
    const char* expected;
};

TEST_F(ParticleDataTest, RegistrationCorrectsOrRefusesAsEachRuleSays) {
    // Corrections build on each other: a lifetime of 0 becomes 1, and the variance of 1 is then
    // cut to 0, one below it. A first key time other than 0 is reset without a warning, so 0.5
    // turns into 0 while the later keys stay. A key time below the one before it is raised to
    // match, 0.3 to 0.7.
    const Correction cases[] = {
        {"dragCoefficient = -1;", true, "ParticleData(P) drag coeff less than 0", "P.dragCoefficient", "0"},
        {"lifetimeMS = 5; lifetimeVarianceMS = 5;", true, "ParticleData(P) lifetimeVariance >= lifetime",
         "P.lifetimeVarianceMS", "4"},
        {"lifetimeMS = 0; lifetimeVarianceMS = 1;", true, "ParticleData(P) lifetime < 1 ms", "P.lifetimeVarianceMS",
         "0"},
        {"times[0] = 0.5; times[1] = 0.2; times[2] = 0.9; times[3] = 1;", true, "",
         "P.times[0] SPC P.times[1] SPC P.times[2] SPC P.times[3]", "0 0.2 0.9 1"},
        {"times[1] = 0.7; times[2] = 0.3; times[3] = 1;", true, "ParticleData(P) times[2] < times[1]", "P.times[2]",
         "0.7"},
        {"spinRandomMin = 30; spinRandomMax = 10;", false, "ParticleData(P) spinRandomMin greater than spinRandomMax",
         "", ""},
        {"spinSpeed = 20000; times[1] = 0.7; times[2] = 0.3;", false, "ParticleData(P) spinSpeed invalid", "", ""},
        {"spinRandomMin = -20000;", false, "ParticleData(P) spinRandomMin invalid", "", ""},
        {"spinRandomMax = 20000;", false, "ParticleData(P) spinRandomMax invalid", "", ""},
        {"framesPerSec = -1;", false, "ParticleData(P) framesPerSec invalid", "", ""},
        {"framesPerSec = 200;", true, "", "P.framesPerSec", "200"},
        // Sizes are kept to what the wire can carry, 0..50: a huge one would fill the screen.
        {"sizes[2] = 1e30;", true, "ParticleData(P) sizes[2] outside 0 to 50", "P.sizes[2]", "50"},
        {"sizes[0] = 40; sizes[3] = -2;", true, "ParticleData(P) sizes[3] outside 0 to 50", "P.sizes[0] SPC P.sizes[3]",
         "40 0"},
        {"sizes[1] = 50;", true, "", "P.sizes[1]", "50"},
    };
    for (const Correction& c : cases) {
        SCOPED_TRACE(c.fields);
        // Without this, a warning left by an earlier row could satisfy this one, or spoil a row
        // that expects silence.
        log().clear();
        eval(std::string("datablock ParticleData(P) { ") + c.fields + " };");
        auto* p = dynamic_cast<ParticleData*>(Sim::findObject("P"));
        EXPECT_EQ(p != nullptr, c.registers);
        if (*c.warning)
            EXPECT_TRUE(logHas(c.warning));
        else
            EXPECT_FALSE(logHas("ParticleData(P)"));
        // The value is read back through script, so it is compared as the text the console prints,
        // such as "0 0.2 0.9 1".
        if (p && *c.check) {
            const auto out = eval(std::string("echo(") + c.check + ");");
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), c.expected);
        }
        // Each row declares the same name, so the object has to go before the next row looks up
        // "P".
        if (p)
            p->deleteObject();
    }
}

TEST_F(ParticleDataTest, RefusedSpinLeavesTheMinimumMirroredAndLaterFieldsUnchecked) {
    // Built directly and not through script, so the object outlives the refusal and its
    // half-corrected fields can be read.
    ParticleData p;
    p.spinRandomMin = 30;
    p.spinRandomMax = 10;
    EXPECT_FALSE(p.loadParameters());
    // The minimum of 30 exceeds the maximum of 10, so it is replaced by the negated maximum, -10,
    // even though the call then fails.
    EXPECT_FLOAT_EQ(p.spinRandomMin, -10.0f);

    ParticleData q;
    q.spinSpeed = 20000;
    q.times[1] = 0.7f;
    q.times[2] = 0.3f;
    EXPECT_FALSE(q.loadParameters());
    // The bad spin speed ends the checks early. Had they gone on, this time would have been raised
    // to 0.7, the time of key 1.
    EXPECT_FLOAT_EQ(q.times[2], 0.3f);
}

TEST_F(ParticleDataTest, TheWireKeepsWhatItsFieldsCanHold) {
    ParticleData* p = particle("Smoke", "lifetimeMS = 1000; lifetimeVarianceMS = 100; dragCoefficient = 2.5;"
                                        "gravityCoefficient = -3; windCoefficient = 0.25; spinRandomMin = -30;"
                                        "spinRandomMax = 45.7; colors[1] = \"0.5 0.25 1 0\"; sizes[1] = 4;"
                                        "textureName = \"a\"; animTexName[1] = \"b\"; animTexName[3] = \"d\";"
                                        "useInvAlpha = true; allowLighting = true;");
    ASSERT_NE(p, nullptr);
    ParticleData* c = wireCopy(p);
    // Times travel in units of 32 ms, rounded down: 1000 / 32 gives 31, which comes back as 31 x
    // 32 = 992. The variance of 100 gives 3 units, or 96.
    EXPECT_EQ(c->lifetimeMS, 992);
    EXPECT_EQ(c->lifetimeVarianceMS, 96);
    // The tolerance is one step of the field: 10 bits spread over 0 to 5. The gravity check below
    // does the same with 12 bits over -10 to 10.
    EXPECT_NEAR(c->dragCoefficient, 2.5f, 5.0f / 1023);
    EXPECT_NEAR(c->gravityCoefficient, -3.0f, 20.0f / 4095);
    EXPECT_EQ(c->windCoefficient, 0.25f);
    EXPECT_EQ(c->spinRandomMin, -30.0f);
    // Spin limits are sent as whole numbers, so the fraction of 45.7 is dropped.
    EXPECT_EQ(c->spinRandomMax, 45.0f);
    EXPECT_TRUE(c->useInvAlpha);
    EXPECT_TRUE(c->allowLighting);
    // Keys up to the first time of at least 1: keys 0 and 1; the client keeps its defaults after.
    EXPECT_EQ(c->colors[1].green, 31.0f / 127); // 0.25 x 127, truncated
    EXPECT_EQ(c->colors[1].alpha, 0.0f);
    EXPECT_NEAR(c->sizes[1], 4.0f, 50.0f / 16383);
    EXPECT_EQ(c->times[1], 1.0f);
    EXPECT_EQ(c->times[2], 2.0f);
    // Only the leading run of frame names.
    EXPECT_STREQ(c->animTexName[0], "a");
    // The texture name has taken slot 0, so "b" continues the run in slot 1. Slot 2 is empty and
    // ends it, which is why "d" in slot 3 does not arrive.
    EXPECT_STREQ(c->animTexName[1], "b");
    EXPECT_STREQ(c->animTexName[3], "");
}

TEST_F(ParticleDataTest, ValuesWiderThanTheirFieldArriveSaturatedNotWrapped_DecidedDeviation) {
    ParticleData* p = particle("Wide", "lifetimeMS = 40000; lifetimeVarianceMS = 39000; spinRandomMin = -1500;"
                                       "spinRandomMax = 1500; times[1] = 0.5; times[2] = 1.5;");
    ASSERT_NE(p, nullptr);
    ParticleData* c = wireCopy(p);
    // 40000 ms is 1250 units of 32 ms, more than 10 bits hold, so it stops at 1023 units, or 32736
    // ms. The variance, at 1218 units, meets the same limit.
    EXPECT_EQ(c->lifetimeMS, 1023 << 5);
    EXPECT_EQ(c->lifetimeVarianceMS, 1023 << 5);
    EXPECT_EQ(c->spinRandomMin, -1000.0f);
    // The spin limits are sent with 1000 added, in a field that ends at 2047. 1500 would need
    // 2500, so it stops at 2047 and reads back as 1047; -1500 falls below 0 and reads back as
    // -1000.
    EXPECT_EQ(c->spinRandomMax, 1047.0f);
    EXPECT_EQ(c->times[2], 1.0f);
}

TEST_F(ParticleDataTest, AReaderGivenMoreFrameNamesThanSlotsDropsThePast50) {
    U8 buffer[4096] = {};
    BitStream out(buffer, sizeof(buffer));
    // The packet is written by hand because packData could not produce this many names. Each width
    // and the order must match what unpackData reads, or every later field would be taken from the
    // wrong bits.
    out.writeFloat(0, 10);
    out.writeFlag(false);
    out.writeSignedFloat(0, 12);
    out.writeFloat(0, 9);
    out.writeFlag(false);
    out.writeInt(31, 10);
    out.writeInt(0, 10);
    out.writeFlag(false);
    out.writeFlag(false);
    out.writeFlag(false);
    // This count is one less than the number of keys, so 0 announces a single key: four 7-bit
    // colour channels, a 14-bit size as a fraction of 50 (0.02 is size 1) and an 8-bit time.
    out.writeInt(0, 2);
    for (int i = 0; i < 4; ++i)
        out.writeFloat(1, 7);
    out.writeFloat(0.02f, 14);
    out.writeFloat(0, 8);
    // 63 is the largest count six bits can carry, 13 more than the 50 slots.
    out.writeInt(63, 6);
    for (int i = 0; i < 63; ++i)
        out.writeString(("t" + std::to_string(i)).c_str());
    out.writeFlag(true);
    BitStream in(buffer, out.getPosition());
    ParticleData c;
    c.unpackData(&in);
    EXPECT_STREQ(c.animTexName[49], "t49");
    // This flag follows the names in the stream. It reads true only if the reader also consumed
    // the 13 strings it had no slot for.
    EXPECT_TRUE(c.allowLighting);
}

TEST_F(ParticleDataTest, GravityOneForOneSecondGives981Down) {
    ParticleData* d = particle("Falling", "gravityCoefficient = 1; windCoefficient = 0; lifetimeMS = 5000;");
    ParticleEmitterData* ed = emitterData("FallingEmitter", "particles = \"Falling\";");
    ParticleEmitter* e = emitter(ed);
    Particle part;
    part.particleData = d;
    part.lifetime = 5000;
    part.age = 1000;
    PEngine::updateSingleParticle(&part, *e, 1000);
    EXPECT_FLOAT_EQ(part.velocity.z, -9.81f);
    // The velocity is updated first and the new value moves the particle for the whole step: -9.81
    // x 1 s, not the -4.905 of exact free fall.
    EXPECT_FLOAT_EQ(part.position.z, -9.81f);
}

TEST_F(ParticleDataTest, ColourAndSizeFollowTheKeys) {
    ParticleData* d = particle("Keys", "times[1] = 0.5; times[2] = 0.8; times[3] = 0.9; colors[2] = \"0 0 0 0\";"
                                       "colors[3] = \"1 0 0 1\"; sizes[3] = 7; sizes[1] = 3;");
    ParticleEmitter* e = emitter(emitterData("KeysEmitter", "particles = \"Keys\";"));
    Particle part;
    part.particleData = d;
    part.lifetime = 1000;
    part.age = 950; // past every key time: key 3 unchanged
    // A step of 0 ms moves nothing but still works out colour and size from the age.
    PEngine::updateSingleParticle(&part, *e, 0);
    EXPECT_EQ(part.color.red, 1.0f);
    EXPECT_EQ(part.size, 7.0f);
    part.age = 250; // halfway between keys 0 and 1
    PEngine::updateSingleParticle(&part, *e, 0);
    // Age 250 of 1000 is 0.25, halfway to key 1 at 0.5, so the size is the mean of the default 1
    // at key 0 and 3 at key 1.
    EXPECT_FLOAT_EQ(part.size, 2.0f);
}

TEST_F(ParticleDataTest, EqualKeyTimesTakeTheLaterKey_DecidedDeviation) {
    ParticleData* d = particle("Equal", "times[1] = 0.5; times[2] = 0.5; times[3] = 1; sizes[1] = 3; sizes[2] = 9;");
    ParticleEmitter* e = emitter(emitterData("EqualEmitter", "particles = \"Equal\";"));
    Particle part;
    part.particleData = d;
    part.lifetime = 1000;
    part.age = 500;
    PEngine::updateSingleParticle(&part, *e, 0);
    EXPECT_EQ(part.size, 3.0f); // key 1 is the first at or after 0.5, reached exactly
    ParticleData* z = particle("Zero", "times[1] = 0; times[2] = 1; sizes[0] = 2; sizes[1] = 5;");
    part.particleData = z;
    part.age = 0;
    PEngine::updateSingleParticle(&part, *e, 0);
    // Keys 0 and 1 share time 0, so there is no interval to blend over. The later key's size is
    // taken, and the next check guards against a division by that zero width turning the colour
    // into NaN.
    EXPECT_EQ(part.size, 5.0f);
    EXPECT_FALSE(std::isnan(part.color.red));
}

// ---- emitter datablock ----

TEST_F(ParticleDataTest, EmitterDatablockCorrectionsAndRefusals) {
    // The rows name this particle, and registration looks the names up, so it must exist before
    // the loop.
    particle("Dot");
    struct Case {
        const char* fields;
        bool registers;
        const char* warning;
        const char* check;
        const char* expected;
    } cases[] = {
        {"particles = \"Dot\"; ejectionPeriodMS = 0;", true, "ParticleEmitterData(E) period < 1 ms",
         "E.ejectionPeriodMS", "1"},
        {"particles = \"Dot\"; ejectionPeriodMS = 50; periodVarianceMS = 50;", true,
         "ParticleEmitterData(E) periodVariance >= period", "E.periodVarianceMS", "49"},
        {"particles = \"Dot\"; ejectionVelocity = -1;", true, "ParticleEmitterData(E) ejectionVelocity < 0.0f",
         "E.velocityVariance", "0"},
        {"particles = \"Dot\"; thetaMin = 100; thetaMax = 200;", true, "ParticleEmitterData(E) thetaMax > 180.0",
         "E.thetaMin SPC E.thetaMax", "100 180"},
        {"particles = \"Dot\"; thetaMin = 100; thetaMax = 50;", true, "ParticleEmitterData(E) thetaMin > thetaMax",
         "E.thetaMin SPC E.thetaMax", "50 50"},
        {"particles = \"Dot\"; phiVariance = -5;", true, "ParticleEmitterData(E) invalid phiVariance", "E.phiVariance",
         "0"},
        {"particles = \"Dot\"; lifetimeMS = 10; lifetimeVarianceMS = -1;", true,
         "ParticleEmitterData(E) lifetimeVarianceMS >= lifetimeMS", "E.lifetimeVarianceMS", "10"},
        {"particles = \"\";", false, "ParticleEmitterData(E) no particleString, invalid datablock", "", ""},
        {"ejectionPeriodMS = 10;", false, "ParticleEmitterData(E) no particleString, invalid datablock", "", ""},
        {"particles = \"   \";", false, "invalid particles string.  No datablocks found", "", ""},
        {"particles = \"Nobody\";", false, "ParticleEmitterData(E) unable to find any particle datablocks", "", ""},
        {"particles = \"Dot  Nobody\tDot\";", true, "unable to find particle datablock: Nobody", "", ""},
    };
    // The upper angle is limited before the two are compared: 100 and 200 become 100 and 180,
    // while 100 and 50 become 50 and 50. A period variance is cut to one below the period, but a
    // lifetime variance of -1 becomes the lifetime itself, 10. An unknown name only warns as long
    // as another name in the string resolves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        log().clear();
        eval(std::string("datablock ParticleEmitterData(E) { ") + c.fields + " };");
        auto* e = dynamic_cast<ParticleEmitterData*>(Sim::findObject("E"));
        EXPECT_EQ(e != nullptr, c.registers);
        // Checked without a condition, unlike in the particle table, because every row here
        // expects a warning, including those that register.
        EXPECT_TRUE(logHas(c.warning));
        if (e && *c.check) {
            const auto out = eval(std::string("echo(") + c.check + ");");
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), c.expected);
        }
        if (e)
            e->deleteObject();
    }
    // 300 characters exceed the limit of 255. The string is built at run time, so this case stands
    // outside the table of literals.
    std::string tooLong(300, 'x');
    log().clear();
    eval("datablock ParticleEmitterData(E) { particles = \"" + tooLong + "\"; };");
    EXPECT_EQ(Sim::findObject("E"), nullptr);
    EXPECT_TRUE(logHas("particle string too long [> 255 chars]"));
}

TEST_F(ParticleDataTest, TwoNamesSeparatedByTwoBlanksGiveTwoDatablocks) {
    particle("A1");
    particle("B1");
    ParticleEmitterData* e = emitterData("Two", "particles = \"A1  B1\";");
    ASSERT_NE(e, nullptr);
    // A run of blanks counts as one separator. An empty name between the two would otherwise be
    // looked up as a third datablock.
    ASSERT_EQ(e->particleDataList.size(), 2u);
    EXPECT_STREQ(e->particleDataList[1]->getName(), "B1");
}

TEST_F(ParticleDataTest, EmitterWireKeepsHundredthsAndWholeDegrees) {
    particle("Dot");
    ParticleEmitterData* e = emitterData("Wire", "particles = \"Dot\"; ejectionVelocity = 1.239; thetaMin = 12.7;"
                                                 "thetaMax = 80.2; velocityVariance = 0.5; ejectionOffset = 0.333;"
                                                 "phiReferenceVel = 90.9; phiVariance = 45; lifetimeMS = 1000;"
                                                 "orientParticles = true; useEmitterColors = true;"
                                                 "ejectionPeriodMS = 2000;");
    ASSERT_NE(e, nullptr);
    ParticleEmitterData* c = wireCopy(e);
    // Speeds and offsets travel as hundredths, cut and not rounded: 1.239 becomes 123, then 1.23.
    // Angles lose their fraction in the same way, so 12.7 arrives as 12 and 90.9 as 90.
    EXPECT_FLOAT_EQ(c->ejectionVelocity, 1.23f);
    EXPECT_EQ(c->thetaMin, 12.0f);
    EXPECT_EQ(c->thetaMax, 80.0f);
    EXPECT_FLOAT_EQ(c->ejectionOffset, 0.33f);
    EXPECT_EQ(c->phiReferenceVel, 90.0f);
    EXPECT_EQ(c->phiVariance, 45.0f);
    EXPECT_EQ(c->lifetimeMS, 992);
    EXPECT_TRUE(c->orientParticles);
    EXPECT_TRUE(c->orientOnVelocity);
    EXPECT_TRUE(c->useEmitterColors);
    // 2000 does not fit 10 bits: it arrives at the field's limit, not wrapped to 976.
    EXPECT_EQ(c->ejectionPeriodMS, 1023);
    // Only ids cross the wire; the pointers are filled in by rebuildParticleList. Both sides share
    // one object table here, so the id leads back to the original "Dot".
    ASSERT_EQ(c->particleDataIds.size(), 1u);
    EXPECT_EQ(U32(c->particleDataIds[0]), Sim::findObject("Dot")->getId());
    c->rebuildParticleList();
    ASSERT_EQ(c->particleDataList.size(), 1u);
}

TEST_F(ParticleDataTest, AHugeReceivedIdCountIsRefusedBeforeAllocating) {
    // The packet carries a single id, so even 100, which would need 400 bytes, asks for more than
    // is left in the stream.
    for (U32 count : {0xFFFFFFFFu, 129u, 100u}) {
        SCOPED_TRACE(count);
        U8 buffer[256] = {};
        BitStream out(buffer, sizeof(buffer));
        // The fields before the count must keep these widths and this order, otherwise the reader
        // would not reach the count at the right bit.
        out.writeInt(100, 10);
        out.writeInt(0, 10);
        out.writeInt(200, 16);
        out.writeInt(100, 14);
        out.writeFlag(false);
        out.writeInt(0, 8);
        out.writeInt(90, 8);
        out.writeFlag(false);
        out.writeFlag(false);
        for (int i = 0; i < 5; ++i)
            out.writeFlag(false);
        out.writeInt(0, 10);
        out.writeInt(0, 10);
        out.write(count);
        out.write(U32(7)); // one id only
        BitStream in(buffer, out.getPosition());
        ParticleEmitterData c;
        log().clear();
        c.unpackData(&in);
        EXPECT_TRUE(c.particleDataIds.empty());
        EXPECT_TRUE(logHas("bad particle datablock count"));
    }
}

TEST_F(ParticleDataTest, AClientListWithNoResolvableIdEmitsNothing_DecidedDeviation) {
    ParticleEmitterData data;
    // The id is put in directly, as if received, and no object has it, so the rebuild warns and
    // leaves the datablock list empty.
    data.particleDataIds.push_back(99999);
    log().clear();
    data.rebuildParticleList();
    EXPECT_TRUE(logHas("unable to find particle datablock: 99999"));
    ASSERT_TRUE(data.registerObject());
    ParticleEmitter* e = emitter(&data);
    // Both ways of emitting are tried, a span of 500 ms and a burst of 10, since each has to cope
    // with an empty list when choosing a particle kind.
    e->emitParticles(Point3F(0, 0, 0), Point3F(0, 0, 0), Point3F(0, 0, 1), Point3F(0, 0, 0), 500);
    e->emitParticles(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 10);
    EXPECT_EQ(e->getParticleList(), nullptr);
    // The emitter goes first because it uses the datablock. The datablock lives on the stack, so
    // it is then unregistered before its scope ends, or the object table would keep a dangling
    // pointer.
    e->deleteObject();
    data.unregisterObject();
}

TEST_F(ParticleDataTest, ReloadFromScriptReappliesTheChecks) {
    ParticleData* p = particle("R", "lifetimeMS = 100;");
    // Assigning a field from script runs no check by itself; reload applies the registration rules
    // again and raises -5 to 1.
    eval("R.lifetimeMS = -5; R.reload();");
    EXPECT_EQ(p->lifetimeMS, 1);
    particle("Dot");
    ParticleEmitterData* e = emitterData("RE", "particles = \"Dot\";");
    eval("RE.ejectionPeriodMS = 0; RE.reload();");
    EXPECT_EQ(e->ejectionPeriodMS, 1);
    // Still one entry after the reload: the list is replaced, not appended to.
    EXPECT_EQ(e->particleDataList.size(), 1u);
}

} // namespace
