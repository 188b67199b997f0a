// Debris on an injected frame clock: the datablock's corrections and its packet, the launch
// randomisation, free flight, gravity and terminal speed, bounces off generated ground and water
// with the closed-form reflection, the last-bounce behaviours, parts that free their shape, and
// what is drawn.
#include "debrisTestSupport.h"

#include "core/stringTable.h"
#include "game/fx/explosionObject.h"
#include "game/items/fireballAtmosphere.h"
#include "game/shapes/shapeBase.h"
#include "math/mRandom.h"
#include "ts/tsPartInstance.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <random>

using namespace debristest;

namespace {

// Follows debris from its datablock to its removal, on time the tests hand in themselves. A
// datablock is declared through script, Debris::launch or throwShapeParts registers pieces that
// use it, advanceTime moves a piece's render position by the seconds given, and processTick takes
// that position over into the object and deletes the piece once its lifetime is spent. Launching
// needs the connection to the server that the fixture provides; two tests remove it on purpose.
// Tests that look for a warning clear the shared log first, so that an earlier datablock cannot
// satisfy them.
class DebrisTest : public DebrisFixture {};

// ---- datablock ----

TEST_F(DebrisTest, ValidationCorrectsEachFieldAndWarnsWithTheName) {
    // The member pointer lets one loop check whichever field the row is about.
    struct Case {
        const char* fields;
        const char* warning;
        F32 DebrisData::*member;
        F32 expected;
    };
    // Not every bad value falls back to a constant. A velocityVariance of 4 over a velocity of 3
    // is cut to the velocity, 3, while a lifetimeVariance above the lifetime drops to 0. A
    // minSpinSpeed of 5 over a maximum of 3 becomes one less than the maximum, 2.
    const Case cases[] = {
        {"elasticity = 20;", "DebrisData(D0)::onAdd: elasticity invalid", &DebrisData::elasticity, 0.2f},
        {"elasticity = -11;", "DebrisData(D1)::onAdd: elasticity invalid", &DebrisData::elasticity, 0.2f},
        {"friction = 10.5;", "DebrisData(D2)::onAdd: friction invalid", &DebrisData::friction, 0.2f},
        {"lifetime = 1001;", "DebrisData(D3)::onAdd: lifetime invalid", &DebrisData::lifetime, 3.0f},
        {"lifetime = -1;", "DebrisData(D4)::onAdd: lifetime invalid", &DebrisData::lifetime, 3.0f},
        {"lifetime = 2; lifetimeVariance = 2.5;", "DebrisData(D5)::onAdd: lifetimeVariance invalid",
         &DebrisData::lifetimeVariance, 0.0f},
        {"velocity = 3; velocityVariance = 4;", "DebrisData(D6)::onAdd: velocityVariance invalid",
         &DebrisData::velocityVariance, 3.0f},
        {"minSpinSpeed = 5; maxSpinSpeed = 3;", "DebrisData(D7)::onAdd: minSpinSpeed invalid",
         &DebrisData::minSpinSpeed, 2.0f},
        {"maxSpinSpeed = 20000;", "DebrisData(D8)::onAdd: maxSpinSpeed invalid", &DebrisData::maxSpinSpeed, 0.0f},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The warnings in the table spell out these names, so a row's position matters: inserting
        // one in the middle renumbers the rows after it.
        const std::string name = "D" + std::to_string(i++);
        log().clear();
        DebrisData* d = make<DebrisData>("DebrisData", name.c_str(), c.fields);
        ASSERT_NE(d, nullptr) << c.fields;
        EXPECT_TRUE(logHas(c.warning)) << c.fields;
        EXPECT_FLOAT_EQ(d->*c.member, c.expected) << c.fields;
    }
    // Bounce counts are tested as unsigned: a negative count is out of range.
    DebrisData* b = make<DebrisData>("DebrisData", "B0", "numBounces = -1; bounceVariance = 4;");
    // The count of -1 becomes 3, and the variance of 4, which is above that, becomes 0.
    EXPECT_EQ(b->numBounces, 3);
    EXPECT_EQ(b->bounceVariance, 0);
    EXPECT_TRUE(logHas("DebrisData(B0)::onAdd: numBounces invalid"));
    EXPECT_TRUE(logHas("DebrisData(B0)::onAdd: bounceVariance invalid"));
    log().clear();
    // A variance equal to the count is still valid, so this declaration must log nothing at all.
    DebrisData* ok = make<DebrisData>("DebrisData", "Fine", "numBounces = 2; bounceVariance = 2; lifetime = 4;");
    EXPECT_EQ(ok->numBounces, 2);
    EXPECT_TRUE(log().empty());
}

TEST_F(DebrisTest, AReceivedDatablockOfNoNumbersComesOutFinite) {
    const F32 nan = std::nanf("");
    DebrisData d;
    // Comparisons with NaN are false, so a check that only asks whether a value is below or above
    // a bound would let it through. validate() is called directly here, without registering the
    // datablock.
    d.elasticity = d.friction = d.lifetime = d.lifetimeVariance = nan;
    d.minSpinSpeed = d.maxSpinSpeed = d.velocity = d.velocityVariance = nan;
    d.gravModifier = d.terminalVelocity = d.baseRadius = nan;
    d.validate();
    for (F32 v : {d.elasticity, d.friction, d.lifetime, d.lifetimeVariance, d.minSpinSpeed, d.maxSpinSpeed, d.velocity,
                  d.velocityVariance, d.gravModifier, d.terminalVelocity, d.baseRadius})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(d.maxSpinSpeed, 0.0f);
    // Follows from the corrected maximum: one less than 0.
    EXPECT_EQ(d.minSpinSpeed, -1.0f);
    EXPECT_EQ(d.gravModifier, 1.0f);
}

// Launch fields past what the frame step keeps finite are clamped with a warning, on the
// declaration and on a received copy, and a piece launched with each flies and bounces for a
// second with a finite position and velocity.
TEST_F(DebrisTest, LaunchFieldsAreHeldToWhatTheFrameStepKeepsFinite) {
    ground(0.0f);
    // Here `used` is the value left in the field after clamping, which is the nearer end of its
    // range and not a default.
    struct Case {
        const char* fields;
        F32 DebrisData::*member;
        F32 used;
        const char* warning;
    };
    // Finite floats can still overflow in use: 3.4e38 is close to the largest float, and squaring
    // 1e20 already gives infinity. The ranges differ by field: velocity may be negative down to
    // -1000, its variance and the radius start at 0, and gravity stops at 100 either way.
    const Case cases[] = {
        {"velocity = 3.4e38;", &DebrisData::velocity, 1000, "velocity of \"C0\" is 3.4e+38, outside -1000 to 1000"},
        {"velocity = -1e10;", &DebrisData::velocity, -1000, "velocity of \"C1\" is -1e+10, outside -1000 to 1000"},
        {"velocity = 1e10; velocityVariance = 1e10;", &DebrisData::velocityVariance, 1000,
         "velocityVariance of \"C2\" is 1e+10, outside 0 to 1000; using 1000"},
        {"gravModifier = 3.4e38;", &DebrisData::gravModifier, 100, "gravModifier of \"C3\" is 3.4e+38, outside -100"},
        {"gravModifier = -1e10;", &DebrisData::gravModifier, -100, "gravModifier of \"C4\" is -1e+10, outside -100"},
        {"useRadiusMass = true; baseRadius = -1e10;", &DebrisData::baseRadius, 0,
         "baseRadius of \"C5\" is -1e+10, outside 0 to 1000; using 0"},
        {"useRadiusMass = true; baseRadius = 1e10;", &DebrisData::baseRadius, 1000,
         "baseRadius of \"C6\" is 1e+10, outside 0 to 1000; using 1000"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "C" + std::to_string(i++);
        log().clear();
        // 100 bounces keep the piece from reaching its last bounce during the second it is flown.
        DebrisData* d = make<DebrisData>("DebrisData", name.c_str(), std::string(c.fields) + " numBounces = 100;");
        ASSERT_NE(d, nullptr) << name;
        EXPECT_FLOAT_EQ(d->*c.member, c.used) << name;
        EXPECT_TRUE(logHas(std::string("DebrisData::preload: ") + c.warning)) << name;

        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 5), Point3F(3, 1, -5));
        ASSERT_NE(piece, nullptr) << name;
        // 60 steps of 1/60 s make one second, well inside the default lifetime of 3 s. The piece
        // starts 5 above the ground and heads down, so the bounce code runs on the clamped values
        // too.
        for (int f = 0; f < 60; ++f)
            piece->advanceTime(1.0f / 60);
        const Point3F p = piece->getRenderPosition(), v = piece->getVelocity();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << name;
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << name;

        // A copy that arrives past the bound (a server that skipped the check) is held the same.
        DebrisData sent;
        // Written straight into the member of an unregistered datablock, so the declaration's
        // check never sees it; the receiving side's preload has to catch it.
        sent.*c.member = 3.4e38f;
        DebrisData* received = wireCopy(&sent);
        char error[256] = "";
        ASSERT_TRUE(received->preload(false, error)) << error;
        // 1000 is the widest upper bound among the fields in the table; the gravity bound of 100
        // lies within it.
        EXPECT_LE(received->*c.member, 1000.0f) << name;
    }
}

TEST_F(DebrisTest, DefaultsAreThoseOfTheFieldTable) {
    // Sets a field that none of the checks below read, so what they see are the defaults.
    DebrisData* d = make<DebrisData>("DebrisData", "Plain", "category = \"x\";");
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->elasticity, 0.3f);
    EXPECT_FLOAT_EQ(d->friction, 0.2f);
    EXPECT_FLOAT_EQ(d->lifetime, 3.0f);
    EXPECT_FLOAT_EQ(d->gravModifier, 1.0f);
    EXPECT_FLOAT_EQ(d->baseRadius, 1.0f);
    EXPECT_TRUE(d->fade);
    EXPECT_TRUE(d->ignoreWater);
    EXPECT_FALSE(d->render2D);
    EXPECT_EQ(d->getType() & DebrisObjectType, 0u) << "the datablock is no scene object";
    // Never registered, so it is deleted directly and not through deleteObject.
    auto* piece = new Debris;
    EXPECT_NE(piece->getType() & DebrisObjectType, 0u);
    delete piece;
}

TEST_F(DebrisTest, PacketCarriesEveryFieldAndTheReferences) {
    particle("Spark");
    emitterData("Trail", "particles = \"Spark\";");
    eval("datablock ExplosionData(Pop) { lifetimeMS = 100; };");
    // The values are chosen to differ from the known defaults, such as elasticity 0.7 against 0.3
    // or fade false against true, so a field missing from the packet shows up. They also satisfy
    // the validation rules, for instance a bounceVariance of 2 under 5 bounces, so no correction
    // can blur the comparison.
    DebrisData* d = make<DebrisData>(
        "DebrisData", "Full",
        "elasticity = 0.7; friction = 0.4; numBounces = 5; bounceVariance = 2; minSpinSpeed = -30;"
        "maxSpinSpeed = 60; render2D = true; explodeOnMaxBounce = true; staticOnMaxBounce = true;"
        "snapOnMaxBounce = true; lifetime = 4; lifetimeVariance = 1; velocity = 9; velocityVariance = 2;"
        "fade = false; useRadiusMass = true; baseRadius = 0.4; gravModifier = 0.5; terminalVelocity = 12;"
        "ignoreWater = false; texture = \"fx/spark\"; shapeFile = \"debris3.dts\"; emitters[1] = Trail;"
        "explosion = Pop;");
    ASSERT_NE(d, nullptr);
    DebrisData* c = wireCopy(d);
    // Compared exactly: the floats must cross the wire without being rounded or packed into fewer
    // bits.
    EXPECT_EQ(c->elasticity, 0.7f);
    EXPECT_EQ(c->friction, 0.4f);
    EXPECT_EQ(c->numBounces, 5);
    EXPECT_EQ(c->bounceVariance, 2);
    EXPECT_EQ(c->minSpinSpeed, -30.0f);
    EXPECT_EQ(c->maxSpinSpeed, 60.0f);
    EXPECT_TRUE(c->render2D && c->explodeOnMaxBounce && c->staticOnMaxBounce && c->snapOnMaxBounce);
    EXPECT_EQ(c->lifetime, 4.0f);
    EXPECT_EQ(c->lifetimeVariance, 1.0f);
    EXPECT_EQ(c->velocity, 9.0f);
    EXPECT_EQ(c->velocityVariance, 2.0f);
    EXPECT_FALSE(c->fade);
    EXPECT_TRUE(c->useRadiusMass);
    EXPECT_EQ(c->baseRadius, 0.4f);
    EXPECT_EQ(c->gravModifier, 0.5f);
    EXPECT_EQ(c->terminalVelocity, 12.0f);
    EXPECT_FALSE(c->ignoreWater);
    EXPECT_STREQ(c->textureName, "fx/spark");
    EXPECT_STREQ(c->shapeName, "debris3.dts");
    // Slot 0 was left empty and must arrive as id 0, with Trail still in slot 1; the slots must
    // not close up. References travel as object ids, which is why the copy is checked by id and
    // not by pointer.
    EXPECT_EQ(c->emitterIDList[0], 0);
    EXPECT_EQ(c->emitterIDList[1], S32(Sim::findObject("Trail")->getId()));
    EXPECT_EQ(c->explosionId, S32(Sim::findObject("Pop")->getId()));
}

TEST_F(DebrisTest, ReceivedIdsThatNameTheWrongClassAreErrorsAndLeaveTheSlotsEmpty) {
    particle("Spark");
    auto* c = new DebrisData;
    // Fills in the ids as unpacking would, but with the id of a particle datablock, which exists
    // and is neither an emitter nor an explosion.
    c->emitterIDList[0] = S32(Sim::findObject("Spark")->getId());
    c->explosionId = S32(Sim::findObject("Spark")->getId());
    log().clear();
    // Bad references do not stop registration. They are logged and the pointers stay null, so
    // later code has to cope with an empty slot.
    ASSERT_TRUE(c->registerObject());
    EXPECT_TRUE(logHas("DebrisData::onAdd: Invalid packet, bad datablockId(emitter): 0x"));
    EXPECT_TRUE(logHas("DebrisData::onAdd: Invalid packet, bad datablockId(explosion): 0x"));
    EXPECT_EQ(c->emitterList[0].get(), nullptr);
    EXPECT_EQ(c->explosion.get(), nullptr);
    c->deleteObject();
}

TEST_F(DebrisTest, TheConsoleTypeKeepsOnlyDebrisDataAndReadsBackNameOrId) {
    make<DebrisData>("DebrisData", "Chunk", "category = \"x\";");
    particle("NotDebris");
    eval("datablock ExplosionData(Boom) { debris = Chunk; };");
    EXPECT_EQ(eval("echo(Boom.debris);"), std::vector<std::string>{"Chunk"});
    // Assigning an object of the wrong class clears the field and does not keep the old value:
    // after Chunk, the echo prints nothing between the brackets.
    const auto lines = eval("Boom.debris = NotDebris; echo(\"[\" @ Boom.debris @ \"]\");");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Object 'NotDebris' is not a member of the 'DebrisData' data block class");
    EXPECT_EQ(lines[1], "[]");
}

// The server loads the shape as a client would, so what a client would refuse never reaches one.
TEST_F(DebrisTest, AShapeThatCannotBeLoadedFailsBothPreloadsWithItsName) {
    // The declaration itself fails, so no datablock comes back to examine.
    EXPECT_EQ(make<DebrisData>("DebrisData", "Lost", "shapeFile = \"nowhere.dts\";"), nullptr);
    DebrisData* d = make<DebrisData>("DebrisData", "Unshaped", "lifetime = 3;");
    ASSERT_NE(d, nullptr);
    // The name is put in after a valid declaration; this is the way to reach preload with a bad
    // shape and read its error text.
    d->shapeName = StringTable->insert("nowhere.dts");
    char error[256] = "";
    // The server's message also names the script field at fault; the client's, checked next, ends
    // after the shape's name.
    EXPECT_FALSE(d->preload(true, error));
    EXPECT_STREQ(error, "DebrisData::load: Couldn't load shape \"nowhere.dts\" (the datablock's shapeFile)");
    EXPECT_FALSE(d->preload(false, error));
    EXPECT_STREQ(error, "DebrisData::load: Couldn't load shape \"nowhere.dts\"");
    DebrisData* s = make<DebrisData>("DebrisData", "Found", "shapeFile = \"debris3.dts\";");
    EXPECT_TRUE(s->preload(false, error));
    EXPECT_TRUE(bool(s->shape));
}

// ---- launch ----

TEST_F(DebrisTest, WithoutAServerConnectionNothingIsAdded) {
    DebrisData* d = make<DebrisData>("DebrisData", "Lone", "category = \"x\";");
    // Launching depends on this connection; without it the caller gets null and must be ready for
    // that.
    NetConnection::setConnectionToServer(nullptr);
    EXPECT_EQ(Debris::launch(d, nullptr, Point3F(0, 0, 5), Point3F(0, 0, 0)), nullptr);
}

TEST_F(DebrisTest, ADatablockOfAnotherClassIsRefused) {
    particle("Spark");
    auto* piece = new Debris;
    // The refusal leaves the piece without a datablock, and registration then fails too, so the
    // piece still belongs to the test and is deleted directly.
    EXPECT_FALSE(piece->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Spark"))));
    EXPECT_FALSE(piece->registerObject());
    delete piece;
}

TEST_F(DebrisTest, LaunchSpeedTable) {
    struct Case {
        F32 velocity;
        Point3F given;
        Point3F expected;
    };
    // The given (0, 3, 4) has length 5, so a datablock velocity of 5 leaves it alone and one of 10
    // doubles it. In the last row the squared length is 0.000025, under the 0.0001 limit, so the
    // vector is not scaled up to 10.
    const Case cases[] = {
        {0, Point3F(1, 2, 3), Point3F(1, 2, 3)},            // 0 keeps the creator's velocity
        {5, Point3F(0, 3, 4), Point3F(0, 3, 4)},            // same direction, speed 5
        {10, Point3F(0, 3, 4), Point3F(0, 6, 8)},           // rescaled
        {10, Point3F(0, 0, 0), Point3F(0, 0, 0)},           // zero stays zero
        {10, Point3F(0.005f, 0, 0), Point3F(0.005f, 0, 0)}, // squares of 0.0001 or less: left alone
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "V" + std::to_string(i++);
        DebrisData* d = make<DebrisData>("DebrisData", name.c_str(), "velocity = " + std::to_string(c.velocity) + ";");
        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 50), c.given);
        ASSERT_NE(piece, nullptr);
        const Point3F v = piece->getVelocity();
        const Point3F& expected = c.expected;
        EXPECT_NEAR(v.x, expected.x, 1e-5f) << name;
        EXPECT_NEAR(v.y, expected.y, 1e-5f) << name;
        EXPECT_NEAR(v.z, expected.z, 1e-5f) << name;
    }
}

TEST_F(DebrisTest, LifetimeSpreadsEvenlyRoundTheDatablockValueNeverBelowZero_DecidedDeviation) {
    // With the variance at the lifetime (which validation allows) the off-centre range would
    // reach lifetime - 3 x variance; here it stays in [lifetime - v, lifetime + v].
    DebrisData* d = make<DebrisData>("DebrisData", "Spread", "lifetime = 2; lifetimeVariance = 2;");
    // The extremes start outside any possible lifetime, so the first piece replaces both.
    F32 lo = 1e9f, hi = -1e9f, sum = 0;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 50), Point3F(0, 0, 0));
        ASSERT_NE(piece, nullptr);
        lo = std::min(lo, piece->getLifetime());
        hi = std::max(hi, piece->getLifetime());
        sum += piece->getLifetime();
        // Deleted at once, so that 400 pieces do not pile up in the simulation.
        piece->deleteObject();
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 4.0f);
    // Both ends of the range 0 to 4 have to be approached, not just respected. With 400 even
    // draws, the chance that none falls into the lowest eighth is negligible.
    EXPECT_LT(lo, 0.5f);
    EXPECT_GT(hi, 3.5f);
    // An even spread over 0 to 4 has a deviation of about 1.15, so the mean of 400 draws strays by
    // about 0.06; 0.25 leaves ample room.
    EXPECT_NEAR(sum / n, 2.0f, 0.25f);
}

TEST_F(DebrisTest, BouncesSpinAndRadiusMassFollowTheDatablock) {
    DebrisData* d = make<DebrisData>("DebrisData", "Spin",
                                     "numBounces = 4; bounceVariance = 2; minSpinSpeed = 10; maxSpinSpeed = 20;");
    for (int i = 0; i < 100; ++i) {
        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 50), Point3F(0, 0, 0));
        ASSERT_NE(piece, nullptr);
        // 4 bounces with a variance of 2 give 2 to 6, both ends included.
        EXPECT_GE(piece->getBouncesLeft(), 2);
        EXPECT_LE(piece->getBouncesLeft(), 6);
        const Point3F spin = piece->getRotSpeed();
        EXPECT_GE(spin.x, 10.0f);
        EXPECT_LE(spin.x, 20.0f);
        EXPECT_EQ(spin.y, 0.0f);
        // The spin about z comes from a fixed range of 1 to 10, not from the datablock's 10 to 20,
        // which governs x alone.
        EXPECT_GE(spin.z, 1.0f);
        EXPECT_LE(spin.z, 10.0f);
        piece->deleteObject();
    }
    DebrisData* heavy = make<DebrisData>("DebrisData", "Heavy",
                                         "useRadiusMass = true; baseRadius = 0.1; elasticity = 0.5; friction = 0.4;");
    Debris* piece = Debris::launch(heavy, nullptr, Point3F(0, 0, 50), Point3F(0, 0, 0));
    ASSERT_NE(piece, nullptr);
    // The radius 0.2 stays; the factor 0.1 / 0.2 halves elasticity and friction.
    EXPECT_FLOAT_EQ(piece->getRadius(), 0.2f);
    EXPECT_FLOAT_EQ(piece->getElasticity(), 0.25f);
    EXPECT_FLOAT_EQ(piece->getFriction(), 0.2f);
}

TEST_F(DebrisTest, EmittersTrailWithSizesFromTheDebrisSize) {
    particle("Spark");
    emitterData("Trail0", "particles = \"Spark\";");
    emitterData("Trail1", "particles = \"Spark\";");
    DebrisData* d = make<DebrisData>("DebrisData", "Trails", "emitters[0] = Trail0; emitters[1] = Trail1;");
    auto* piece = new Debris;
    // Assembled step by step in place of Debris::launch, because the size must be set before
    // registerObject: the emitters exist after registration and take their size keys from it.
    piece->init(Point3F(0, 0, 50), Point3F(1, 0, 0));
    piece->onNewDataBlock(d);
    piece->setSize(2.0f);
    ASSERT_TRUE(piece->registerObject());
    ParticleEmitter* e0 = piece->getEmitter(0);
    ParticleEmitter* e1 = piece->getEmitter(1);
    ASSERT_NE(e0, nullptr);
    ASSERT_NE(e1, nullptr);
    const F32* s0 = e0->getSizeKeys();
    const F32* s1 = e1->getSizeKeys();
    // For a size of 2 the first emitter's keys are 1, 2, 3 and the second's 0, 1, 2, so the second
    // trail is the thinner one at each key.
    EXPECT_FLOAT_EQ(s0[0], 1.0f);
    EXPECT_FLOAT_EQ(s0[1], 2.0f);
    EXPECT_FLOAT_EQ(s0[2], 3.0f);
    EXPECT_FLOAT_EQ(s0[3], 3.0f) << "the fourth key repeats the third";
    EXPECT_FLOAT_EQ(s1[0], 0.0f);
    EXPECT_FLOAT_EQ(s1[1], 1.0f);
    EXPECT_FLOAT_EQ(s1[2], 2.0f);
    EXPECT_FLOAT_EQ(s1[3], 2.0f);
    // 30 frames of 0.032 s cover almost a second of movement, during which the emitter must
    // release particles, and stay within the default lifetime of 3 s.
    for (int frame = 0; frame < 30; ++frame)
        piece->advanceTime(0.032f);
    EXPECT_GT(e0->getParticleCount(), 0u);
    // Deleting the piece lets the emitters run dry on their own.
    const SimObjectPtr<ParticleEmitter> left(e0);
    piece->deleteObject();
    // A SimObjectPtr turns null when its object is deleted, so a non-null pointer proves that the
    // emitter outlived its piece.
    EXPECT_NE(left.get(), nullptr);
}

// ---- flight ----

TEST_F(DebrisTest, AFreeFlightFollowsTheFrameStepsDiscreteParabola) {
    DebrisData* d = make<DebrisData>("DebrisData", "Fly", "gravModifier = 0.5; lifetime = 100;");
    const Point3F p0(1, 2, 100), v0(3, -1, 6);
    Debris* piece = Debris::launch(d, nullptr, p0, v0);
    ASSERT_NE(piece, nullptr);
    const F32 dt = 0.016f;
    const int n = 120;
    for (int i = 0; i < n; ++i)
        piece->advanceTime(dt);
    // Velocity first, then position: p_n = p0 + n dt v0 + g dt^2 n (n + 1) / 2.
    const F64 g = -9.81 * 0.5;
    // With 120 steps of 0.016 s the fall is 4.905 x 0.000256 x 7260 = 9.116, and z ends near
    // 102.404. The continuous parabola would fall only 9.041. That gap of 0.075 is far above the
    // tolerance, so updating the position before the velocity would fail here.
    const F64 z = F64(p0.z) + n * F64(dt) * v0.z + g * F64(dt) * F64(dt) * n * (n + 1) / 2.0;
    const Point3F p = piece->getRenderPosition();
    EXPECT_NEAR(p.x, p0.x + n * dt * v0.x, 1e-3f);
    EXPECT_NEAR(p.y, p0.y + n * dt * v0.y, 1e-3f);
    EXPECT_NEAR(p.z, F32(z), 2e-3f);
    // 6 - 4.905 x 1.92 = -3.4176: by now the piece is falling.
    EXPECT_NEAR(piece->getVelocity().z, F32(v0.z + g * n * dt), 1e-3f);
    // The tick takes the render transform and keeps the piece while it lives.
    piece->processTick(nullptr);
    // Exact equality, as the tick copies the position and does not compute it again.
    EXPECT_EQ(piece->getPosition(), p);
}

TEST_F(DebrisTest, TerminalVelocityTable) {
    struct Case {
        F32 terminal;
        Point3F v;
        Point3F expected;
    };
    const F32 dt = 0.1f;
    // One step of 0.1 s adds 0.981 of fall. A piece over the limit is scaled back to it and gets
    // no gravity in that step, so -20 becomes exactly -10. The vector (0, 6, -8) has length 10,
    // which is not above the limit, so it still accelerates and may end the step slightly too
    // fast.
    const Case cases[] = {
        {0, Point3F(0, 0, -100), Point3F(0, 0, -100 - 0.981f)},   // no limit: gravity always
        {10, Point3F(0, 0, -20), Point3F(0, 0, -10)},             // above: cut, no gravity
        {10, Point3F(0, 6, -8), Point3F(0, 6, -8 - 0.981f)},      // exactly at it: gravity
        {0.0001f, Point3F(0, 0, -100), Point3F(0, 0, -100.981f)}, // 0.0001 or less is none
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "T" + std::to_string(i++);
        // std::to_string writes six decimals, just enough for the smallest limit here: 0.0001
        // becomes 0.000100. Anything under a millionth would turn into zero.
        DebrisData* d = make<DebrisData>("DebrisData", name.c_str(),
                                         "lifetime = 100; terminalVelocity = " + std::to_string(c.terminal) + ";");
        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 500), c.v);
        ASSERT_NE(piece, nullptr);
        piece->advanceTime(dt);
        const Point3F v = piece->getVelocity();
        EXPECT_NEAR(v.y, c.expected.y, 1e-4f) << name;
        EXPECT_NEAR(v.z, c.expected.z, 1e-4f) << name;
    }
}

TEST_F(DebrisTest, TheLifetimeRunsOutAndTheNextTickDeletes) {
    DebrisData* d = make<DebrisData>("DebrisData", "Short", "lifetime = 0.1;");
    Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 50), Point3F(0, 0, 0));
    ASSERT_NE(piece, nullptr);
    // Watches the piece, because the raw pointer must not be used once a tick has deleted it.
    const SimObjectPtr<Debris> alive(piece);
    // Half of the 0.1 s is used up, so the tick that follows must keep the piece.
    piece->advanceTime(0.05f);
    piece->processTick(nullptr);
    ASSERT_NE(alive.get(), nullptr);
    piece->advanceTime(0.06f);
    // 0.05 + 0.06 runs past the lifetime, and the rest is held at 0 and does not go negative.
    // advanceTime itself deletes nothing; that is left to processTick.
    EXPECT_EQ(piece->getLifetime(), 0.0f);
    piece->processTick(nullptr);
    EXPECT_EQ(alive.get(), nullptr);
}

// ---- bounces ----

TEST_F(DebrisTest, TheReflectionMatchesTheClosedForm) {
    // By hand: the normal part -4 turns to 4, the sideways part 3 loses a fifth and becomes 2.4,
    // and the elasticity of 0.5 halves both, giving (1.2, 0, 2).
    EXPECT_EQ(Debris::reflect(Point3F(3, 0, -4), Point3F(0, 0, 1), 0.2f, 0.5f), Point3F(1.2f, 0, 2));
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<F32> u(-1, 1);
    for (int i = 0; i < 200; ++i) {
        Point3F n(u(rng), u(rng), u(rng));
        // Very short vectors are skipped, since a normal made from a nearly zero vector would be
        // unreliable or undefined.
        if (n.len() < 0.1f)
            continue;
        n.normalize();
        const Point3F v(10 * u(rng), 10 * u(rng), 10 * u(rng));
        // Friction runs from -1 to 1, so negative values that speed up the sideways part are
        // covered as well; elasticity stays between 0 and 1.
        const F32 f = u(rng), e = 0.5f + 0.5f * u(rng);
        // Normal part turned round, tangential part kept but for the friction share.
        const F64 vn = F64(v.x) * n.x + F64(v.y) * n.y + F64(v.z) * n.z;
        for (int axis = 0; axis < 3; ++axis) {
            const F64 na = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
            const F64 va = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            // Worked out in double, so that the reference adds hardly any rounding of its own.
            // Elasticity scales the whole result, sideways part included, and not just the normal
            // part.
            const F64 expected = F64(e) * (-vn * na + (1.0 - f) * (va - vn * na));
            const Point3F r = Debris::reflect(v, n, f, e);
            const F32 got = axis == 0 ? r.x : axis == 1 ? r.y : r.z;
            EXPECT_NEAR(got, F32(expected), 1e-4f);
        }
    }
}

TEST_F(DebrisTest, ABounceOffTheGroundTurnsTheFallAndKeepsItsShare) {
    ground(0.0f);
    DebrisData* d = make<DebrisData>("DebrisData", "Ball",
                                     "lifetime = 100; numBounces = 100; elasticity = 0.5;"
                                     "friction = 0.25;");
    // The centre alone would sink 10.1962 x 0.02 = 0.204 and stop at z = 0.096, still above the
    // ground. That the bounce happens in this step shows that the collision test reaches beyond
    // the centre's own path.
    Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 0.3f), Point3F(2, 0, -10));
    ASSERT_NE(piece, nullptr);
    const F32 dt = 0.02f;
    piece->advanceTime(dt);
    // Gravity first (-10.1962), then the reflection off z = 0: (2 x 0.75, 0, 10.1962) x 0.5.
    const Point3F v = piece->getVelocity();
    EXPECT_NEAR(v.x, 0.75f, 1e-4f);
    // 10.1962 x 0.5 = 5.0981, so the gravity of this step is part of what gets reflected.
    EXPECT_NEAR(v.z, (10.0f + 9.81f * dt) * 0.5f, 1e-4f);
    EXPECT_EQ(piece->getBouncesLeft(), 99);
    EXPECT_GT(piece->getRenderPosition().z, 0.0f);
}

TEST_F(DebrisTest, TheBounceCountDecidesWhichBounceIsTheLast) {
    ground(0.0f);
    // With 0 or 1 the first bounce is already the last; with 2 the second one is.
    struct Case {
        // `lastAt` is the number of the bounce after which the piece must be static.
        int bounces;
        int lastAt;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
        const std::string name = "N" + std::to_string(c.bounces);
        DebrisData* d = make<DebrisData>("DebrisData", name.c_str(),
                                         "lifetime = 100; elasticity = 0.9; staticOnMaxBounce = true; numBounces = " +
                                             std::to_string(c.bounces) + ";");
        Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 2), Point3F(0, 0, -5));
        ASSERT_NE(piece, nullptr);
        int bounces = 0;
        F32 lastVz = piece->getVelocity().z;
        // The frame limit ends the loop if the piece never comes to rest; its 20 s are well within
        // the lifetime of 100 s.
        for (int frame = 0; frame < 2000 && !piece->isStatic(); ++frame) {
            piece->advanceTime(0.01f);
            // A bounce is seen as the vertical speed turning from falling to rising between two
            // frames. The last one counts too, so the piece must still carry its reflected
            // velocity when it becomes static.
            if (lastVz < 0 && piece->getVelocity().z > 0)
                ++bounces;
            lastVz = piece->getVelocity().z;
        }
        EXPECT_TRUE(piece->isStatic()) << name;
        EXPECT_EQ(bounces, c.lastAt) << name;
        // Static debris stays where it stopped.
        const Point3F at = piece->getRenderPosition();
        piece->advanceTime(0.5f);
        EXPECT_EQ(piece->getRenderPosition(), at);
    }
}

TEST_F(DebrisTest, WaterStopsDebrisOnlyWhenItDoesNotIgnoreWater) {
    // The ground lies far below the water, so neither piece can reach it in the half second flown
    // and any bounce must come from the water.
    ground(-50.0f);
    water(0.0f);
    DebrisData* through = make<DebrisData>("DebrisData", "Sinks", "lifetime = 100; numBounces = 5;");
    DebrisData* floats =
        make<DebrisData>("DebrisData", "Skips", "lifetime = 100; numBounces = 5; ignoreWater = false;");
    // This datablock leaves ignoreWater at its default, true. After 50 frames the piece is at
    // about 1 - 2.5 - 1.25 = -2.75, clearly below the surface.
    Debris* a = Debris::launch(through, nullptr, Point3F(0, 0, 1), Point3F(0, 0, -5));
    Debris* b = Debris::launch(floats, nullptr, Point3F(10, 0, 1), Point3F(0, 0, -5));
    for (int frame = 0; frame < 50; ++frame) {
        a->advanceTime(0.01f);
        b->advanceTime(0.01f);
    }
    EXPECT_LT(a->getRenderPosition().z, -0.5f);
    EXPECT_GT(b->getRenderPosition().z, 0.0f);
    EXPECT_LT(b->getBouncesLeft(), 5);
}

TEST_F(DebrisTest, TerrainTurnsDebrisAsInteriorsDo) {
    // The same generated ground, but typed as terrain; the object type decides whether debris
    // collides with it.
    groundAt(0, 0.0f, TerrainObjectType);
    DebrisData* d = make<DebrisData>("DebrisData", "OnTerrain", "lifetime = 100; numBounces = 5;");
    Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 1), Point3F(0, 0, -5));
    for (int frame = 0; frame < 100; ++frame)
        piece->advanceTime(0.01f);
    EXPECT_GT(piece->getRenderPosition().z, 0.0f);
    EXPECT_LT(piece->getBouncesLeft(), 5);
    // A shape's box that is neither terrain, interior nor water is flown through.
    groundAt(20, 0.0f, StaticShapeObjectType);
    // Launched at x = 20, over the second box and away from the terrain. In one second of free
    // fall it gets to about z = -9, so a bounce could not go unnoticed.
    Debris* other = Debris::launch(d, nullptr, Point3F(20, 0, 1), Point3F(0, 0, -5));
    for (int frame = 0; frame < 100; ++frame)
        other->advanceTime(0.01f);
    EXPECT_LT(other->getRenderPosition().z, -1.0f);
}

TEST_F(DebrisTest, ExplodingOnTheLastBounceMakesOneExplosionAndEndsThePiece) {
    ground(0.0f);
    eval("datablock ExplosionData(Pop) { lifetimeMS = 500; };");
    // With two bounces the first must pass without an explosion, which the check inside the loop
    // confirms for as long as the piece lives.
    DebrisData* d = make<DebrisData>("DebrisData", "Bomb",
                                     "lifetime = 100; numBounces = 2; explodeOnMaxBounce = true; explosion = Pop;"
                                     "elasticity = 0.8;");
    Debris* piece = Debris::launch(d, nullptr, Point3F(0, 0, 1), Point3F(0, 0, -5));
    ASSERT_NE(piece, nullptr);
    const SimObjectPtr<Debris> alive(piece);
    int frames = 0;
    // The condition tests the SimObjectPtr before each use of the raw pointer, because processTick
    // may have deleted the piece in the round before.
    while (alive && frames < 3000) {
        piece->advanceTime(0.01f);
        piece->processTick(nullptr);
        ++frames;
        if (alive) {
            EXPECT_EQ(explosionCount(), 0u);
        }
    }
    EXPECT_EQ(alive.get(), nullptr);
    EXPECT_EQ(explosionCount(), 1u);
}

TEST_F(DebrisTest, SnappingStandsThePieceUprightJustAboveItsPosition) {
    ground(0.0f);
    // The fast spin tilts the piece in flight, so an upright axis at the end can be credited to
    // the snap.
    DebrisData* d = make<DebrisData>("DebrisData", "Snap",
                                     "lifetime = 100; snapOnMaxBounce = true; staticOnMaxBounce = true;"
                                     "minSpinSpeed = 200; maxSpinSpeed = 400;");
    Debris* piece = Debris::launch(d, nullptr, Point3F(3, 4, 1), Point3F(0, 0, -5));
    ASSERT_NE(piece, nullptr);
    Point3F objectPos = piece->getPosition();
    for (int frame = 0; frame < 200 && !piece->isStatic(); ++frame) {
        // The tick comes before the frame step, so objectPos holds the object's position from
        // before the step with the last bounce; that is the position the snap starts from, not the
        // newer render position.
        piece->processTick(nullptr);
        objectPos = piece->getPosition();
        piece->advanceTime(0.01f);
    }
    ASSERT_TRUE(piece->isStatic());
    // The object position (the last tick's), raised by 0.1.
    EXPECT_NEAR(piece->getRenderPosition().z, objectPos.z + 0.1f, 1e-5f);
    EXPECT_NEAR(piece->getRenderPosition().x, objectPos.x, 1e-5f);
    Point3F up;
    // Column 2 of the transform is the piece's own z axis in world space; a z part of 1 means it
    // stands upright.
    piece->getRenderTransform().getColumn(2, &up);
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);
}

// ---- throwers ----

TEST_F(DebrisTest, ExplosionsAndTheFireballAtmosphereThrowRealPieces) {
    DebrisData* d = make<DebrisData>("DebrisData", "Bits", "lifetime = 5;");
    eval("datablock ExplosionData(Blast) { debris = Bits; debrisNum = 4; lifetimeMS = 200; };");
    // Explosions throw debris through this hook, so it must be installed before one is registered.
    ASSERT_NE(Explosion::smDebrisLauncher, nullptr);
    auto* x = new Explosion;
    x->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Blast")));
    x->setInitialState(Point3F(0, 0, 10), Point3F(0, 0, 1), 1.0f);
    ASSERT_TRUE(x->registerObject());
    // The pieces appear while the explosion registers, with no frame or tick in between.
    EXPECT_EQ(debrisCount(), 4u);

    EXPECT_EQ(FireballServices::get()->dropDebris(d, Point3F(0, 0, 100), Point3F(0, 0, -20)),
              FireballServices::Registered);
    EXPECT_EQ(debrisCount(), 5u);
    // Changes the datablock itself, so the new limit is shared by whatever uses that datablock and
    // is not confined to the piece just dropped.
    FireballServices::get()->setTerminalVelocity(d, 33.0f);
    EXPECT_EQ(d->terminalVelocity, 33.0f);
    // Without a datablock the drop reports failure to its caller.
    EXPECT_EQ(FireballServices::get()->dropDebris(nullptr, Point3F(0, 0, 100), Point3F(0, 0, -20)),
              FireballServices::Failed);
}

// The shape services belong to the world above this layer (start-up installs them, and they throw
// a shape's parts through Debris::throwShapeParts): the debris classes register none of their own,
// whichever comes first. Run alone (as ctest runs it), this is the first registration.
TEST(DebrisClassesTest, RegisteringThemLeavesTheShapeServicesInPlace) {
    // Declared without the fixture, so no set-up has registered the classes beforehand.
    ShapeBaseServices world;
    ShapeBaseServices::set(&world);
    Debris::registerClasses();
    EXPECT_EQ(ShapeBaseServices::get(), &world);
    // `world` lives on this test's stack, so the global pointer must be cleared before the test
    // returns.
    ShapeBaseServices::set(nullptr);
}

// Counts its own deletion, as the last part's piece must bring about.
class CountedInstance : public TSShapeInstance {
public:
    CountedInstance(const Resource<TSShape>& shape, int* deleted) : TSShapeInstance(shape, true), mDeleted(deleted) {}
    // Runs even when the instance is deleted through a TSShapeInstance pointer, because the base
    // destructor is virtual.
    ~CountedInstance() override { ++*mDeleted; }
    // Points at the test's local counter, so the instance must be gone before that variable is.
    int* mDeleted;
};

TEST_F(DebrisTest, ABrokenShapesPartsFreeTheirInstanceWithTheLastPiece) {
    make<DebrisData>("DebrisData", "Parts", "lifetime = 5;");
    Resource<TSShape> shape = ResourceManager->load("debris3.dts");
    ASSERT_TRUE(bool(shape));
    int deleted = 0;
    auto* source = new CountedInstance(shape, &deleted);
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 20));
    const U32 pieces = Debris::throwShapeParts(nullptr, source, dynamic_cast<SimDataBlock*>(Sim::findObject("Parts")),
                                               at, Point3F(0, 0, 20), Point3F(0, 0, 1));
    ASSERT_EQ(pieces, 3u);
    // Each thrown part holds one reference to the instance it was broken from; that count is what
    // keeps the shared shape alive.
    EXPECT_EQ(source->getDebrisRefCount(), 3u);
    std::vector<SimObjectPtr<Debris>> all = debrisPieces();
    ASSERT_EQ(all.size(), 3u);
    for (auto& p : all) {
        ASSERT_NE(p->getPart(), nullptr);
        // A piece that carries a part takes half the part's radius as its own.
        EXPECT_NEAR(p->getRadius(), p->getPart()->radius * 0.5f, 1e-6f);
    }
    // Deleted out of order on purpose: the instance must go with whichever piece is left last, not
    // with a particular one.
    all[1]->deleteObject();
    all[0]->deleteObject();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(source->getDebrisRefCount(), 1u);
    all[2]->deleteObject();
    EXPECT_EQ(deleted, 1);
}

TEST_F(DebrisTest, AShapeWithoutADebrisDatablockThrowsItsPartsWithTheDefaults) {
    Resource<TSShape> shape = ResourceManager->load("debris3.dts");
    int deleted = 0;
    auto* source = new CountedInstance(shape, &deleted);
    // No datablock is given, so the pieces must be supplied with one; its lifetime of 3 s matches
    // the default.
    const U32 pieces =
        Debris::throwShapeParts(nullptr, source, nullptr, MatrixF(true), Point3F(0, 0, 20), Point3F(0, 0, 1));
    ASSERT_EQ(pieces, 3u);
    for (auto& p : debrisPieces())
        EXPECT_FLOAT_EQ(p->getDebrisData()->lifetime, 3.0f);
    // debrisPieces() hands out a separate list, so deleting pieces inside the loop does not
    // disturb the iteration.
    for (auto& p : debrisPieces())
        p->deleteObject();
    EXPECT_EQ(deleted, 1);
}

TEST_F(DebrisTest, WithoutAConnectionNoPartIsThrownAndTheShapeIsLeftToItsOwner) {
    make<DebrisData>("DebrisData", "Parts", "lifetime = 5;");
    NetConnection::setConnectionToServer(nullptr);
    Resource<TSShape> shape = ResourceManager->load("debris3.dts");
    int deleted = 0;
    auto* source = new CountedInstance(shape, &deleted);
    log().clear();
    const U32 pieces = Debris::throwShapeParts(nullptr, source, dynamic_cast<SimDataBlock*>(Sim::findObject("Parts")),
                                               MatrixF(true), Point3F(0, 0, 20), Point3F(0, 0, 1));
    EXPECT_EQ(pieces, 0u);
    // No references were taken, so no piece will ever free the instance, and ownership stays with
    // the caller. Code that throws parts has to look at the returned count before letting go of
    // the shape.
    EXPECT_EQ(source->getDebrisRefCount(), 0u);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(logHas("Could not register debris for class:"));
    // The count was 0, so the test deletes the instance itself; after a successful throw this
    // would free it a second time.
    delete source;
}

TEST_F(DebrisTest, TheScriptMethodInitPlacesThePiece) {
    DebrisData* d = make<DebrisData>("DebrisData", "Scripted", "category = \"x\";");
    auto* piece = new Debris;
    piece->onNewDataBlock(d);
    // The name is what lets the script line below find the piece.
    ASSERT_TRUE(piece->registerObject("Thrown"));
    // init works on a piece that is already registered and reports success to the script as 1.
    EXPECT_EQ(eval("echo(Thrown.init(\"1 2 3\", \"0 0 -4\"));"), std::vector<std::string>{"1"});
    EXPECT_EQ(piece->getPosition(), Point3F(1, 2, 3));
    EXPECT_EQ(piece->getVelocity(), Point3F(0, 0, -4));
    // A wrong object is refused by the method's class check.
    make<DebrisData>("DebrisData", "NotAPiece", "category = \"x\";");
    // Only the presence of a message is required, not its wording.
    const auto lines = eval("NotAPiece.init(\"1 2 3\", \"0 0 0\");");
    EXPECT_FALSE(lines.empty());
}

} // namespace
