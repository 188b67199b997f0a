// The projectile datablock: script validation (times in ticks, ranges, colours), references
// resolved from the network, decal compaction on clients, the shape's sequences and the network
// form bit for bit.
#include "itemTestSupport.h"

#include "core/bitStream.h"
#include "game/decalData.h"
#include "game/items/projectile.h"
#include "sim/sim.h"

using namespace itemtest;

namespace {

// Builds datablocks in two ways: from script text, so that field validation runs, and as plain C++
// objects whose fields and ids are set by hand, as a received packet would leave them. Byte
// buffers carry a datablock from one object to another, and the exact bit count is kept beside
// them so that both size and content can be compared. Registration and then preload turn ids into
// objects, so cases that look at references go through those steps first. Log text is part of what
// is checked, which is why loops clear the log before each row.
class ProjectileDataTest : public ItemTest {
protected:
    // Evaluates a declaration and looks the result up by name. The result is null when nothing of
    // that name exists or it has another class, so callers assert on it first. The name is shared
    // by the whole simulation: a loop that reuses one must delete the object before the next
    // round.
    ProjectileData* make(const char* name, const std::string& fields) {
        eval(std::string("datablock ProjectileData(") + name + ") { category = \"x\"; " + fields + " };");
        return dynamic_cast<ProjectileData*>(Sim::findObject(name));
    }
};

// The bit count is kept as well as the bytes because the last byte may be only partly used: 17 and
// 20 bits both fill three bytes.
struct Packed {
    std::vector<U8> bytes;
    S32 bits = 0;
};

Packed pack(ProjectileData& data) {
    Packed p;
    // Zero filling gives the unused bits of the last byte a fixed value, so two packets can be
    // compared byte by byte.
    p.bytes.assign(2048, 0);
    BitStream writer(p.bytes.data(), S32(p.bytes.size()));
    data.packData(&writer);
    p.bits = writer.getCurPos();
    // Rounds up to whole bytes: 17 bits give (17 + 7) / 8 = 3.
    p.bytes.resize(size_t((p.bits + 7) / 8));
    return p;
}

void unpack(const Packed& p, ProjectileData* out) {
    std::vector<U8> copy = p.bytes;
    // Eight spare zero bytes let a reader that takes too many bits stay inside the buffer; the
    // position check below then reports it.
    copy.resize(copy.size() + 8);
    BitStream reader(copy.data(), S32(copy.size()));
    out->unpackData(&reader);
    // Reader and writer must agree on every field's width. A field added to one side only shows up
    // here, even if the values compared later happen to match.
    EXPECT_EQ(reader.getCurPos(), p.bits);
}

} // namespace

TEST_F(ProjectileDataTest, TimesAreGivenInMillisecondsAndKeptInTicks) {
    // A tick is 2 ms and the division drops the remainder: 5 ms gives 2 ticks. 8190 ms is exactly
    // 4095 ticks, the largest value kept without a warning; 9000 ms would be 4500 and is cut to
    // 4095.
    const struct {
        const char* value;
        S32 ticks;
        bool warns;
    } table[] = {{"5000", 2500, false}, {"9000", 4095, true},  {"10000", 4095, true}, {"-10", 0, true},
                 {"5", 2, false},       {"8190", 4095, false}, {"0", 0, false}};
    for (const auto& row : table) {
        for (const char* field : {"lifetime", "armingDelay", "fadeDelay"}) {
            // Cleared for each field, so a warning can only come from the declaration that
            // follows.
            log().clear();
            ProjectileData* data = make("Bolt", std::string(field) + " = " + row.value + ";");
            ASSERT_NE(data, nullptr);
            // Reading the field back from script gives ticks, not the milliseconds written: 5000
            // reads as 2500.
            EXPECT_EQ(one(std::string("Bolt.") + field), std::to_string(row.ticks)) << field << " " << row.value;
            EXPECT_EQ(logHas("Scaled value must be between 0 and 4095"), row.warns) << field << " " << row.value;
            data->deleteObject();
        }
    }
    ProjectileData defaults;
    // Defaults are already in ticks, so 625 stands for 1250 ms.
    EXPECT_EQ(defaults.lifetime, 625);
    EXPECT_EQ(defaults.fadeDelay, 625);
    EXPECT_EQ(defaults.armingDelay, 0);
}

TEST_F(ProjectileDataTest, RangesAreClampedWithAWarning) {
    // The expected text is the field as script reads it back. Elasticity has 0.999 as its upper
    // bound, so a plain 1 is out of range there while it is allowed for friction. The null message
    // in the last row marks a value that must pass without a warning.
    const struct {
        const char* field;
        const char* value;
        const char* stored;
        const char* message;
    } table[] = {
        {"lightRadius", "0.5", "1", "Must be between 1 and 20"},
        {"lightRadius", "25", "20", "Must be between 1 and 20"},
        {"bounceElasticity", "1", "0.999", "Must be between 0 and 0.999"},
        {"bounceFriction", "-1", "0", "Must be between 0 and 1"},
        {"gravityMod", "2", "1", "Must be between 0 and 1"},
        {"velInheritFactor", "1.5", "1", "Must be between 0 and 1"},
        {"muzzleVelocity", "20000", "10000", "Must be between 0 and 10000"},
        {"lightRadius", "7", "7", nullptr},
    };
    for (const auto& row : table) {
        log().clear();
        ProjectileData* data = make("Bolt", std::string(row.field) + " = " + row.value + ";");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(one(std::string("Bolt.") + row.field), row.stored) << row.field;
        if (row.message)
            EXPECT_TRUE(logHas(row.message)) << row.field;
        else
            EXPECT_FALSE(logHas("Must be between")) << row.field;
        data->deleteObject();
    }
}

TEST_F(ProjectileDataTest, ColoursAreClampedSilentlyInOnAdd) {
    ProjectileData data;
    // Set directly on the object, past script validation, so only registration can bring the
    // values into 0 to 1.
    data.lightColor = ColorF(2, -1, 0.5f, 1);
    data.waterLightColor = ColorF(-3, 0.25f, 7, -1);
    ASSERT_TRUE(data.registerObject());
    EXPECT_EQ(data.lightColor.red, 1.0f);
    EXPECT_EQ(data.lightColor.green, 0.0f);
    EXPECT_EQ(data.lightColor.blue, 0.5f);
    EXPECT_EQ(data.waterLightColor.red, 0.0f);
    EXPECT_EQ(data.waterLightColor.blue, 1.0f);
    EXPECT_EQ(data.waterLightColor.alpha, 0.0f);
    // The object lives on the stack, so it has to leave the simulation before the function
    // returns.
    data.unregisterObject();
}

TEST_F(ProjectileDataTest, NetworkFormCostsAndRoundTripsBitForBit) {
    ProjectileData plain;
    // The size of an untouched datablock is the yardstick for the extra cost of a scale.
    const S32 base = pack(plain).bits;
    ProjectileData scaled;
    scaled.scale.set(1, 1, 2);
    // A changed scale sends all three components as 32-bit floats: 3 x 32 = 96 bits.
    EXPECT_EQ(pack(scaled).bits - base, 96);

    // A datablock without a light sends one bit for it; its client copy keeps the defaults.
    ProjectileData unlit, received;
    unlit.lightRadius = 9;
    unlit.lightColor = ColorF(0.1f, 0.2f, 0.3f, 0.4f);
    unpack(pack(unlit), &received);
    EXPECT_EQ(received.lightRadius, 1.0f);
    EXPECT_EQ(received.lightColor.red, 1.0f);

    // These must exist before the datablock that refers to them by name is declared.
    eval("datablock ParticleData(SmokeSpeck) { category = \"x\"; };datablock ParticleEmitterData(Smoke) { category = "
         "\"x\"; particles = \"SmokeSpeck\"; };"
         "datablock ExplosionData(Boom) { category = \"x\"; };");
    ProjectileData* full = make("Full", "projectileShapeName = \"sbolt.dts\"; scale = \"0.5 2 1.25\";"
                                        " particleEmitter = Smoke; waterExplosion = Boom; hasLight = true;"
                                        " lightRadius = 5; lightColor = \"1 0.5 0.25 1\"; hasWaterLight = true;"
                                        " waterLightColor = \"0 0 1 1\"; lifetime = 3000; armingDelay = 100;"
                                        " fadeDelay = 2000; isBallistic = true; gravityMod = 0.5;"
                                        " bounceElasticity = 0.75; bounceFriction = 0.125;");
    ASSERT_NE(full, nullptr);
    full->facesCamera = true;
    // Taken before the copy is made, as the reference for the second packet.
    const Packed first = pack(*full);
    ProjectileData copy;
    unpack(first, &copy);
    EXPECT_STREQ(copy.projectileShapeName, "sbolt.dts");
    EXPECT_TRUE(copy.facesCamera);
    EXPECT_EQ(copy.scale, Point3F(0.5f, 2, 1.25f));
    // Unpacking fills in only the ids; the copy is not registered yet.
    EXPECT_EQ(copy.particleEmitterId, S32(Sim::findObject("Smoke")->getId()));
    EXPECT_EQ(copy.waterExplosionId, S32(Sim::findObject("Boom")->getId()));
    EXPECT_EQ(copy.explosionId, 0);
    // The radius may be off by 20/255, about 0.078, a 255th of its upper limit. The bounce and
    // gravity values are compared exactly, and 0.5, 0.75 and 0.125 have exact float forms.
    EXPECT_NEAR(copy.lightRadius, 5.0f, 20.0f / 255);
    // Times travel as ticks: 3000 ms was stored as 1500 and must not be halved again on arrival.
    EXPECT_EQ(copy.lifetime, 1500);
    EXPECT_EQ(copy.armingDelay, 50);
    EXPECT_EQ(copy.fadeDelay, 1000);
    EXPECT_EQ(copy.gravityMod, 0.5f);
    EXPECT_EQ(copy.bounceElasticity, 0.75f);
    EXPECT_EQ(copy.bounceFriction, 0.125f);
    EXPECT_EQ(copy.velInheritFactor, 1.0f);
    EXPECT_EQ(copy.muzzleVelocity, 50.0f);
    // The client copy, resolved and sent again, gives the same bits.
    ASSERT_TRUE(copy.registerObject());
    char error[256] = {};
    ASSERT_TRUE(copy.preload(false, error)) << error;
    // The rounded radius must round to the same code again, otherwise a datablock passed on would
    // drift.
    const Packed second = pack(copy);
    EXPECT_EQ(first.bits, second.bits);
    EXPECT_EQ(first.bytes, second.bytes);
    copy.unregisterObject();
}

TEST_F(ProjectileDataTest, ReceivedIdsOfTheWrongClassAreReportedAndLeftEmpty) {
    eval("datablock ParticleData(SmokeSpeck) { category = \"x\"; };datablock ParticleEmitterData(Smoke) { category = "
         "\"x\"; particles = \"SmokeSpeck\"; };"
         "datablock ExplosionData(Boom) { category = \"x\"; };");
    const S32 smoke = S32(Sim::findObject("Smoke")->getId());
    const S32 boom = S32(Sim::findObject("Boom")->getId());
    ProjectileData data;
    // The ids are crossed on purpose: an explosion where an emitter belongs, and the reverse. Only
    // the water emitter gets a fitting one.
    data.particleEmitterId = boom;
    data.particleWaterEmitterId = smoke;
    data.explosionId = smoke;
    data.soundId = 1020;
    data.splashId = boom;
    // Bad ids do not make registration fail; the fields stay empty and each is logged.
    ASSERT_TRUE(data.registerObject());
    EXPECT_EQ(data.splash.getObject(), nullptr) << "an explosion datablock is no splash";
    EXPECT_EQ(data.particleEmitter.get(), nullptr);
    EXPECT_EQ(static_cast<SimObject*>(data.particleWaterEmitter.get()), Sim::findObject("Smoke"));
    EXPECT_EQ(data.explosion.get(), nullptr);
    EXPECT_TRUE(
        logHas("ProjectileData::onAdd: Invalid packet, bad datablockId(particleEmitter): " + std::to_string(boom)));
    EXPECT_TRUE(logHas("ProjectileData::onAdd: Invalid packet, bad datablockId(explosion): " + std::to_string(smoke)));
    EXPECT_TRUE(logHas("ProjectileData::onAdd: Invalid packet, bad datablockid(sound): 1020"));
    EXPECT_TRUE(logHas("ProjectileData::onAdd: Invalid packet, bad datablockId(splash): " + std::to_string(boom)));
    data.unregisterObject();
}

// The splash field takes only a splash datablock, from a script as from the network.
TEST_F(ProjectileDataTest, TheSplashFieldTakesOnlyASplashDatablock) {
    eval("datablock SplashData(Ripple) { category = \"x\"; };"
         "datablock ExplosionData(Bang) { category = \"x\"; };"
         "datablock ProjectileData(Wet) { splash = Ripple; };"
         "datablock ProjectileData(Dry) { splash = Bang; };");
    auto* wet = dynamic_cast<ProjectileData*>(Sim::findObject("Wet"));
    auto* dry = dynamic_cast<ProjectileData*>(Sim::findObject("Dry"));
    ASSERT_NE(wet, nullptr);
    ASSERT_NE(dry, nullptr);
    EXPECT_EQ(static_cast<SimObject*>(wet->splash.getObject()), Sim::findObject("Ripple"));
    // The wrong class leaves the field empty, but the datablock itself is still created.
    EXPECT_EQ(dry->splash.getObject(), nullptr);
    ProjectileData copy;
    copy.splashId = S32(Sim::findObject("Ripple")->getId());
    ASSERT_TRUE(copy.registerObject());
    EXPECT_EQ(static_cast<SimObject*>(copy.splash.getObject()), Sim::findObject("Ripple"));
    copy.unregisterObject();
}

TEST_F(ProjectileDataTest, ClientsCompactTheirDecalsAndServersKeepTheSlots) {
    eval("datablock DecalData(Scorch) { textureName = \"base.body\"; sizeX = 1; sizeY = 1; };"
         "datablock DecalData(Crater) { textureName = \"base.body\"; sizeX = 1; sizeY = 1; };");
    DecalData* scorch = dynamic_cast<DecalData*>(Sim::findObject("Scorch"));
    DecalData* crater = dynamic_cast<DecalData*>(Sim::findObject("Crater"));
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(crater, nullptr);

    ProjectileData client;
    // Gaps at slots 0, 2 and 3 and an id with no decal in slot 5 exercise the compaction.
    client.decalId[1] = S32(scorch->getId());
    client.decalId[4] = S32(crater->getId());
    client.decalId[5] = 1022;
    ASSERT_TRUE(client.registerObject());
    char error[256] = {};
    ASSERT_TRUE(client.preload(false, error));
    // Slot 1 moves to 0 and slot 4 to 1, keeping their order; the unknown id is not counted.
    EXPECT_EQ(client.loadedDecalCount, 2u);
    EXPECT_EQ(client.decals[0].get(), scorch);
    EXPECT_EQ(client.decals[1].get(), crater);
    for (U32 i = 2; i < ProjectileData::NumDecals; ++i)
        EXPECT_EQ(client.decals[i].get(), nullptr) << i;
    // The id is logged in hexadecimal: 1022 is 0x3fe.
    EXPECT_TRUE(logHas("ProjectileData::preload Invalid packet, bad datablockId(decals): 0x3fe"));
    client.unregisterObject();

    ProjectileData* server = make("Marks", "decals[1] = Scorch; decals[4] = Crater;");
    ASSERT_NE(server, nullptr);
    // The count stays 0 here, so on a server it says nothing about which slots are filled.
    EXPECT_EQ(server->loadedDecalCount, 0u);
    EXPECT_EQ(server->decals[1].get(), scorch);
    EXPECT_EQ(server->decals[4].get(), crater);
    EXPECT_EQ(server->decals[0].get(), nullptr);
}

TEST_F(ProjectileDataTest, ShapeSequencesAndAMissingShape) {
    ProjectileData* bolt = make("Bolt", "projectileShapeName = \"sbolt.dts\";");
    ASSERT_NE(bolt, nullptr);
    EXPECT_NE(bolt->activateSeq, -1);
    EXPECT_NE(bolt->maintainSeq, -1);
    ProjectileData* body = make("Body", "projectileShapeName = \"sbody.dts\";");
    ASSERT_NE(body, nullptr);
    // A shape without the sequence is accepted and marked with -1.
    EXPECT_EQ(body->activateSeq, -1);

    ProjectileData missing;
    missing.projectileShapeName = "nothere.dts";
    char error[256] = {};
    // Called without registering first; the failure is the return value, with its reason in the
    // caller's buffer.
    EXPECT_FALSE(missing.preload(true, error));
    EXPECT_STREQ(error, "ProjectileData::load: Couldn't load shape \"nothere.dts\"");
}
