// The fireball atmosphere: its drop schedule on the frame clock, the drop directions and aim
// points, the skipped drops, the shared debris datablock it writes, and both network forms.
#include "itemTestSupport.h"

#include "core/bitStream.h"
#include "game/fx/explosion.h"
#include "game/items/fireballAtmosphere.h"
#include "math/mRandom.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <cmath>

using namespace itemtest;

namespace {

// Stands in for the engine side of the fireball atmosphere. Each drop and each terminal velocity
// it is handed is recorded in call order, so a test can read back what the atmosphere asked for
// without real debris flying.
struct Drops : FireballServices {
    struct Drop {
        DebrisData* data;
        Point3F start, velocity;
    };
    std::vector<Drop> drops;
    bool haveCamera = true;
    Point3F camera = Point3F(10, -20, 35);
    std::vector<std::pair<DebrisData*, F32>> terminal;
    // Reports Registered for each call, so whether dropNewFireball succeeds here depends on the
    // atmosphere's own checks and not on the debris.
    Dropped dropDebris(DebrisData* data, const Point3F& start, const Point3F& velocity) override {
        drops.push_back({data, start, velocity});
        return Registered;
    }
    void setTerminalVelocity(DebrisData* data, F32 v) override { terminal.emplace_back(data, v); }
    // The point is written even when haveCamera is false; the return value alone tells the caller
    // whether it may be used.
    bool cameraPosition(Point3F* p) override {
        *p = camera;
        return haveCamera;
    }
};

// Installs the recorder for the length of one test and offers one debris datablock, Ember, and one
// atmosphere datablock, Sky, which refers to it.
class FireballTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        // Installed before any atmosphere exists, because adding one already calls
        // setTerminalVelocity.
        FireballServices::set(&drops);
        eval("datablock DebrisData(Ember) { category = \"x\"; };"
             "datablock FireballAtmosphereData(Sky) { fireball = Ember; };");
    }
    void TearDown() override {
        // The recorder is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        FireballServices::set(nullptr);
        ItemTest::TearDown();
    }
    // Creates the atmosphere through script, so the field text takes the same path as in a
    // mission. The echoed id is the last line of output and is looked up again as an object; on
    // failure the expectation is recorded and null is returned, which callers do not check.
    FireballAtmosphere* add(const std::string& fields = "") {
        const std::vector<std::string> out =
            eval("echo(new FireballAtmosphere() { dataBlock = Sky; " + fields + " });");
        FireballAtmosphere* f =
            out.empty() ? nullptr : dynamic_cast<FireballAtmosphere*>(Sim::findObject(out.back().c_str()));
        EXPECT_NE(f, nullptr);
        return f;
    }
    Drops drops;
};

} // namespace

// The datablock's pointer type is registered with the classes, as the others are, and keeps only
// a fireball atmosphere datablock.
TEST_F(FireballTest, DatablockPointerTypeIsRegisteredAndTakesOnlyItsClass) {
    ASSERT_GE(TypeFireballAtmosphereDataPtr, 0);
    EXPECT_EQ(ConsoleBaseType::findTypeId("TypeFireballAtmosphereDataPtr"), TypeFireballAtmosphereDataPtr);
    ConsoleBaseType* type = ConsoleBaseType::getType(TypeFireballAtmosphereDataPtr);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->getTypeName(), "TypeFireballAtmosphereDataPtr");
    EXPECT_STREQ(type->getTypeClassName(), "FireballAtmosphereData");
    EXPECT_TRUE(type->isDatablock());
    struct Row {
        std::vector<std::string> texts;
        const char* reads;
        const char* message;
    };
    const Row rows[] = {
        {{"Sky"}, "Sky", nullptr},
        {{"Ember"}, "", "Object 'Ember' is not a member of the 'FireballAtmosphereData' data block class"},
        {{"Sky"}, "Sky", nullptr},
        {{"Sky", "Ember"}, "Sky", "Cannot set multiple args to a single pointer."},
        {{""}, "", nullptr},
    };
    // One field serves all rows, so each starts from what the row before left. Ember clears it,
    // the third row puts Sky back, and the last two rows therefore begin with a set pointer.
    SimObjectPtr<FireballAtmosphereData> field;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.texts[0]);
        // Cleared for each row so that a message found below belongs to this row.
        log().clear();
        std::vector<const char*> argv;
        for (const std::string& t : row.texts)
            argv.push_back(t.c_str());
        type->setData(&field, S32(argv.size()), argv.data(), nullptr, 0);
        EXPECT_STREQ(type->getData(&field, nullptr, 0), row.reads);
        if (row.message) {
            EXPECT_TRUE(logHas(row.message));
        }
    }
}

// 60 s / 3 drops gives 20 s. The first drop leaves 20.25 - 20 = 0.25 s on the timer, so the
// following gaps are 80 frames, not 81; a timer reset to zero would give 81, 162, 243 instead. A
// quarter second is exact in binary, so no rounding shifts the frames.
TEST_F(FireballTest, ThreeDropsAMinuteIsOneEveryTwentySeconds) {
    FireballAtmosphere* f = add("dropsPerMinute = 3;");
    std::vector<U32> at;
    for (U32 frame = 1; frame <= 400; ++frame) {
        const size_t before = drops.drops.size();
        f->advanceTime(0.25f);
        if (drops.drops.size() != before)
            at.push_back(frame);
    }
    // Quarter-second frames: the timer must pass 20 s, so each drop is one frame after 80.
    EXPECT_EQ(at, (std::vector<U32>{81, 161, 241, 321}));
}

TEST_F(FireballTest, OneDropPerFrameAndTheRestStaysOnTheTimer) {
    FireballAtmosphere* f = add("dropsPerMinute = 120;");
    // The interval is 60 / 120 = 0.5 s, so 1.2 s covers two drops, yet one is made and 0.7 s
    // remains.
    f->advanceTime(1.2f);
    EXPECT_EQ(drops.drops.size(), 1u);
    EXPECT_NEAR(f->getDropTimer(), 0.7f, 1e-6f);
    // No time passes, but the 0.7 s left over still exceeds 0.5 s, so this frame makes the second
    // drop and leaves 0.2 s.
    f->advanceTime(0.0f);
    EXPECT_EQ(drops.drops.size(), 2u);
    EXPECT_NEAR(f->getDropTimer(), 0.2f, 1e-6f);
}

TEST_F(FireballTest, NoRateDropsNothing_Deviation) {
    // A rate of 0 has no finite interval and -3 would give a negative one. The timer is checked as
    // well as the drops, since a NaN in it would spoil later comparisons.
    for (const char* rate : {"0", "-3"}) {
        FireballAtmosphere* f = add(std::string("dropsPerMinute = ") + rate + ";");
        for (int i = 0; i < 100; ++i)
            f->advanceTime(1.0f);
        EXPECT_TRUE(drops.drops.empty()) << rate;
        EXPECT_FALSE(std::isnan(f->getDropTimer())) << rate;
    }
}

TEST_F(FireballTest, DropDirIsNormalisedAndZeroAnglesFlyAlongIt) {
    FireballAtmosphere* f = add("minDropAngle = 0; maxDropAngle = 0; startVelocity = 40;");
    // Each component of the default direction has the size 1 / sqrt(3), about 0.577, so at speed
    // 40 each velocity component is about 23.09 in size.
    const F32 k = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(f->getDropDir().x, k, 1e-6f);
    EXPECT_NEAR(f->getDropDir().z, -k, 1e-6f);
    // Repeated because drops draw random numbers: with both angles 0 none of them may turn the
    // flight away from the drop direction.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(f->dropNewFireball());
        const Drops::Drop& d = drops.drops.back();
        EXPECT_NEAR(d.velocity.x, 40 * k, 1e-4f);
        EXPECT_NEAR(d.velocity.y, 40 * k, 1e-4f);
        EXPECT_NEAR(d.velocity.z, -40 * k, 1e-4f);
        EXPECT_EQ(d.data, Sim::findObject("Ember"));
    }
}

TEST_F(FireballTest, AimPointsLieInTheRingOnTheGroundAndStartsAtTheDropHeight) {
    FireballAtmosphere* f = add("dropRadius = 100; dropHeight = 250; minDropAngle = 5; maxDropAngle = 40;");
    for (S32 seed = 1; seed <= 200; ++seed) {
        // A fixed seed per pass makes a failure repeatable; the seed is printed with it.
        gRandGen.setSeed(seed);
        // The camera height runs from 0 to 300, partly above the drop height, which shows that
        // neither the start height nor the ground plane follows the camera.
        drops.camera.set(F32(seed), -F32(seed) * 2, F32(seed % 7) * 50);
        ASSERT_TRUE(f->dropNewFireball());
        const Drops::Drop& d = drops.drops.back();
        // The straight line from the start reaches the ground at the aim point.
        const F32 t = -d.start.z / d.velocity.z;
        const Point3F aim = d.start + d.velocity * t;
        const F32 r = std::hypot(aim.x - drops.camera.x, aim.y - drops.camera.y);
        EXPECT_GE(r, 10.0f - 1e-2f) << seed;
        EXPECT_LE(r, 100.0f + 1e-2f) << seed;
        EXPECT_NEAR(d.start.z, 250.0f, 1e-2f) << seed;
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
        // the clamp prevents that.
        const F32 angle = std::acos(std::clamp(mDot(d.velocity / d.velocity.len(), f->getDropDir()), -1.0f, 1.0f));
        EXPECT_GE(angle, 5.0f * F32(M_PI) / 180 - 1e-3f) << seed;
        EXPECT_LE(angle, 40.0f * F32(M_PI) / 180 + 1e-3f) << seed;
    }
}

TEST_F(FireballTest, DropsWithoutACameraOrADownwardFlightAreSkipped_Deviation) {
    // A level direction with no spread has no downward speed, so the line never meets the ground
    // and there is no start point to work out. The camera is still available here, so the refusal
    // comes from the direction.
    FireballAtmosphere* level = add("dropDir = \"1 0 0\"; minDropAngle = 0; maxDropAngle = 0;");
    EXPECT_FALSE(level->dropNewFireball());
    drops.haveCamera = false;
    FireballAtmosphere* f = add();
    EXPECT_FALSE(f->dropNewFireball());
    EXPECT_TRUE(drops.drops.empty());
}

// The atmosphere writes its start velocity into the debris datablock every atmosphere shares:
// kept as specified.
TEST_F(FireballTest, StartVelocityIsWrittenIntoTheSharedDebrisDatablock_AsSpecified) {
    // Adding the atmosphere is enough: the single write happens without a drop or a frame.
    add("startVelocity = 33;");
    ASSERT_EQ(drops.terminal.size(), 1u);
    EXPECT_EQ(drops.terminal[0].first, Sim::findObject("Ember"));
    EXPECT_EQ(drops.terminal[0].second, 33.0f);
}

TEST_F(FireballTest, DatablockNetworkFormAndBadIds) {
    FireballAtmosphereData* sky = dynamic_cast<FireballAtmosphereData*>(Sim::findObject("Sky"));
    ASSERT_NE(sky, nullptr);
    U8 buffer[64] = {};
    BitStream writer(buffer, sizeof(buffer));
    sky->packData(&writer);
    // The position counts bits, not bytes.
    EXPECT_EQ(writer.getCurPos(), 11);
    FireballAtmosphereData copy;
    BitStream reader(buffer, sizeof(buffer));
    copy.unpackData(&reader);
    // Unpacking yields only the id. The pointer is resolved when the copy is registered, so an id
    // may arrive before anything looks up its object.
    EXPECT_EQ(copy.fireballId, S32(Sim::findObject("Ember")->getId()));
    ASSERT_TRUE(copy.registerObject());
    EXPECT_EQ(copy.fireball.get(), Sim::findObject("Ember"));
    // The copy lives on the stack, so it must leave the simulation before it goes out of scope.
    copy.unregisterObject();

    FireballAtmosphereData bad;
    // Sky's id belongs to an existing object of the wrong class. Registration still succeeds, the
    // pointer stays null, and the log names the id in hex.
    bad.fireballId = S32(sky->getId());
    ASSERT_TRUE(bad.registerObject());
    EXPECT_EQ(bad.fireball.get(), nullptr);
    EXPECT_TRUE(logHas("FireballAtmosphereData::preload: Invalid packet, bad datablockId(fireball): 0x" + [&] {
        char hex[16];
        snprintf(hex, sizeof(hex), "%x", sky->getId());
        return std::string(hex);
    }()));
    bad.unregisterObject();

    eval("datablock ItemData(NotSky) { category = \"x\"; };");
    // With a datablock of another class the new atmosphere does not survive being added, so no
    // object answers to the result.
    EXPECT_EQ(one("isObject(new FireballAtmosphere() { dataBlock = NotSky; })"), "0");
}

TEST_F(FireballTest, UpdateSendsNineFloatsMaxAngleFirst) {
    // Six different values, so that two fields swapped between writer and reader would show up in
    // the ghost.
    FireballAtmosphere* f = add("dropRadius = 1; dropsPerMinute = 2; minDropAngle = 3; maxDropAngle = 4;"
                                " startVelocity = 5; dropHeight = 6; dropDir = \"0 0 -1\";");
    makePair();
    scopeIn(f);
    step();
    FireballAtmosphere* g = dynamic_cast<FireballAtmosphere*>(ghostOf(f));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDropRadius, 1.0f);
    EXPECT_EQ(g->mDropsPerMinute, 2.0f);
    EXPECT_EQ(g->mMinDropAngle, 3.0f);
    EXPECT_EQ(g->mMaxDropAngle, 4.0f);
    EXPECT_EQ(g->mStartVelocity, 5.0f);
    EXPECT_EQ(g->mDropHeight, 6.0f);
    EXPECT_EQ(g->getDropDir(), Point3F(0, 0, -1));

    // The ghost only proves that writer and reader agree with each other. Reading the raw bits
    // also pins the order on the wire, which would otherwise change unnoticed if both sides
    // changed together.
    U8 buffer[128] = {};
    BitStream writer(buffer, sizeof(buffer));
    f->packUpdate(server, FireballAtmosphere::InitialBlockMask, &writer);
    BitStream reader(buffer, sizeof(buffer));
    EXPECT_FALSE(reader.readFlag()); // GameBase's scale
    EXPECT_FALSE(reader.readFlag()); // GameBase's datablock
    ASSERT_TRUE(reader.readFlag());
    // Six scalars and the three components of the direction. The maximum angle, 4, comes before
    // the minimum, 3, so a reader must keep that order.
    F32 values[9];
    for (F32& v : values)
        reader.read(&v);
    EXPECT_EQ(values[2], 4.0f);
    EXPECT_EQ(values[3], 3.0f);
}
