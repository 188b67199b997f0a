// The sky object: fog volumes, the material list, visibility, wind and the replication of its
// eight sections, checked against the bit layout written out independently.
#include <cmath>
#include <cstring>

#include "console/console.h"
#include "core/stringTable.h"
#include "game/fx/particleEngine.h"
#include "net/netConnection.h"
#include "sim/sim.h"
#include "skyTestSupport.h"

using namespace skytest;
using terraintest::lines;

namespace {

// Matches a whole captured line, not a part of one. The captured lines pile up until a test clears
// them, so a test calls lines().clear() just before the step whose output it wants to check.
bool printed(const std::string& line) {
    return std::find(lines().begin(), lines().end(), line) != lines().end();
}

// A server sky with fog volumes and clouds set, not added.
void fill(Sky& sky) {
    sky.materialList = StringTable->insert("sky/a.dml");
    sky.fogColor.set(0.25f, 0.5f, 0.75f, 1.0f);
    // The count is set by hand because this sky is not registered, and registering is where the
    // volumes are counted. A test that changes the number of volumes must change this field too.
    sky.mNumFogVolumes = 2;
    sky.mFogVolumes[0].visibleDistance = 50;
    sky.mFogVolumes[0].minHeight = 0;
    sky.mFogVolumes[0].maxHeight = 20;
    sky.mFogVolumes[0].color.set(0.1f, 0.2f, 0.3f, 1);
    sky.mFogVolumes[1].visibleDistance = 80;
    sky.mFogVolumes[1].minHeight = 20;
    sky.mFogVolumes[1].maxHeight = 40;
    sky.mFogVolumes[1].color.set(0.4f, 0.5f, 0.6f, 1);
    sky.mStormFogData.volume[1].active = true;
    sky.useSkyTextures = false;
    sky.renderBottomTexture = true;
    sky.SkySolidColor.set(0.2f, 0.3f, 0.4f, 0);
    sky.windEffectPrecipitation = true;
    sky.noRenderBans = true;
    sky.cloudText[0] = StringTable->insert("c0");
    sky.cloudHeightPer[0] = 0.35f;
    sky.cloudHeightPer[1] = 0.25f;
    sky.cloudHeightPer[2] = 0.2f;
    sky.windVelocity.set(3, 4, 1);
    sky.mStormFogVolume = 1;
    sky.visibleDistance = 500;
    sky.fogDistance = 300;
}

} // namespace

// A volume counts only while every one before it has a distance above zero: -1, 100, 0 gives none,
// and 100, 0, 100 gives one. Counted volumes start at percentage 1, except those marked active for
// a storm, which start at 0 so that the storm can bring them in.
TEST_F(SkyTest, FogVolumesCountUpToTheFirstUnsetOneAndStormVolumesStartAtZero) {
    struct Case {
        const char* name;
        F32 distances[3];
        bool storm[3];
        U32 count;
        F32 percentages[3];
    } cases[] = {
        {"none set", {-1, -1, -1}, {false, false, false}, 0, {}},
        {"second set alone", {-1, 100, 0}, {false, false, false}, 0, {}},
        {"a zero distance ends the list", {100, 0, 100}, {false, false, false}, 1, {1}},
        {"all three", {100, 200, 300}, {true, false, true}, 3, {0, 1, 0}},
    };
    writeSkyDisc("a", 7);
    for (const Case& c : cases) {
        Sky* sky = new Sky;
        sky->materialList = StringTable->insert("sky/a.dml");
        for (U32 i = 0; i < 3; i++) {
            sky->mFogVolumes[i].visibleDistance = c.distances[i];
            sky->mStormFogData.volume[i].active = c.storm[i];
        }
        ASSERT_TRUE(sky->registerObject()) << c.name;
        EXPECT_EQ(sky->mNumFogVolumes, c.count) << c.name;
        // Only counted volumes are compared; the expected percentages past the count are mere zero
        // filling.
        for (U32 i = 0; i < c.count; i++)
            EXPECT_EQ(sky->mFogVolumes[i].percentage, c.percentages[i]) << c.name << " " << i;
        // Registered without a name, the sky takes the name Sky, which the script tests further
        // down rely on.
        EXPECT_STREQ(sky->getName(), "Sky");
        sky->deleteObject();
    }
}

// Entries 0 to 5 are the faces, entry 6 is the environment map and cloud layers start at entry 7.
// The layer count is therefore the entries minus 7: 8 entries give one layer and 10 give three.
// With 6 the environment map is lacking, and 11 would need a fourth layer, so both adds fail.
TEST_F(SkyTest, MaterialListGivesFacesAndOneCloudLayerPerEntryAfterTheEnvironmentMap) {
    struct Case {
        U32 entries;
        bool added;
        S32 layers;
    } cases[] = {{7, true, 0}, {8, true, 1}, {10, true, 3}, {6, false, 0}, {11, false, 0}};
    for (const Case& c : cases) {
        const std::string name = "l" + std::to_string(c.entries);
        writeSkyDisc(name, c.entries);
        GhostSky* sky = addClientSky("sky/" + name + ".dml");
        EXPECT_EQ(sky != nullptr, c.added) << c.entries << " entries (decided: outside 7 to 10 fails)";
        if (!sky)
            continue;
        EXPECT_EQ(sky->mNumCloudLayers, c.layers);
        for (U32 i = 0; i < 6; i++)
            EXPECT_TRUE(bool(sky->mSkyHandle[i])) << i;
        EXPECT_TRUE(bool(sky->getEnvironmentMap()));
        // Compares the texture objects behind the handles, so a second copy of the same picture
        // would not pass.
        EXPECT_EQ(sky->getEnvironmentMap().getObject(), sky->mMaterialList.getMaterial(6).getObject());
        for (S32 i = 0; i < c.layers; i++)
            EXPECT_EQ(sky->mCloudLayer[i].mCloudHandle.getObject(), sky->mMaterialList.getMaterial(7 + i).getObject());
        sky->deleteObject();
    }
}

TEST_F(SkyTest, ClientCopyWithoutItsMaterialListIsNotAddedAndDeviationNamesStayInsideTheResourceTree) {
    // The list exists and has a full ten entries, so the path names in the loop fail for their
    // form and not for want of a file. The plain name at the end loads the same list, which proves
    // the disc was good all along.
    writeSkyDisc("a", 10);
    EXPECT_EQ(addClientSky("sky/missing.dml"), nullptr);
    for (const char* name : {"../sky/a.dml", "/sky/a.dml", "sky/../sky/a.dml", "sky\\a.dml", "c:sky/a.dml", ""}) {
        lines().clear();
        EXPECT_EQ(addClientSky(name), nullptr) << name;
        // A refusal has to say something on the console; a silent failure would leave a level
        // maker with a missing sky and no reason.
        EXPECT_FALSE(lines().empty()) << name;
    }
    GhostSky* sky = addClientSky("sky/a.dml");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->mNumCloudLayers, 3);
    sky->deleteObject();
}

// Every ghost would fail on a list the server cannot read and end its connection: the server
// refuses the sky instead, naming it and the list, and a good list is still taken.
TEST_F(SkyTest, ServerRefusesASkyWhoseMaterialListCannotBeRead) {
    writeSkyDisc("a", 7);
    writeSkyDisc("six", 6);
    writeDiscFile("sky/empty.dml", "");
    struct Case {
        const char* list;
        const char* error;
    } cases[] = {
        {"", "Sky Heavens: the material list \"\" is not a name inside the game's files."},
        {"sky/missing.dml", "Sky Heavens: the material list sky/missing.dml cannot be opened."},
        {"sky/empty.dml", "Sky Heavens: the material list sky/empty.dml cannot be read."},
        {"sky/six.dml", "Sky Heavens: the material list sky/six.dml has 6 entries; a sky needs 7 to 10."},
        {"../sky/a.dml", "Sky Heavens: the material list \"../sky/a.dml\" is not a name inside the game's files."},
    };
    for (const Case& c : cases) {
        Sky* sky = new Sky;
        sky->materialList = StringTable->insert(c.list);
        lines().clear();
        // Registering under a name puts that name in the message, which is why each expected line
        // begins with "Sky Heavens".
        EXPECT_FALSE(sky->registerObject("Heavens")) << c.list;
        EXPECT_TRUE(printed(c.error)) << c.list;
        // A refused sky must not stay in the name lookup, neither under the name it was given nor
        // under the default one.
        EXPECT_EQ(Sim::findObject("Heavens"), nullptr) << c.list;
        EXPECT_EQ(Sim::findObject("Sky"), nullptr) << c.list;
        // After a failed registration the object still belongs to the caller, who frees it with a
        // plain delete. Skies that were added go through deleteObject instead.
        delete sky;
    }
    // Unnamed, the sky is named by its id.
    Sky* unnamed = new Sky;
    unnamed->materialList = StringTable->insert("sky/missing.dml");
    lines().clear();
    EXPECT_FALSE(unnamed->registerObject());
    EXPECT_TRUE(printed("Sky " + std::string(unnamed->getIdString()) +
                        ": the material list sky/missing.dml cannot be opened."));
    delete unnamed;

    Sky* good = addServerSky("sky/a.dml");
    ASSERT_TRUE(good);
    EXPECT_STREQ(good->getName(), "Sky");
    EXPECT_EQ(good->mMaterialList.size(), 0u) << "the server loads no texture and keeps no list";
    good->deleteObject();
}

TEST_F(SkyTest, DeviationANonPositiveOrNonFiniteVisibleDistanceIsRefused) {
    for (F32 d : {0.0f, -5.0f, NAN, INFINITY}) {
        Sky* sky = new Sky;
        sky->materialList = StringTable->insert("sky/a.dml");
        sky->visibleDistance = d;
        lines().clear();
        EXPECT_FALSE(sky->registerObject()) << d;
        EXPECT_FALSE(lines().empty());
        delete sky;
    }
    // In an update: the connection is dropped and the distance kept.
    for (F32 d : {0.0f, -1.0f, NAN}) {
        // The server sky is not registered, so its bad distance meets no check until it is sent
        // and the reading side has to catch it.
        Sky server;
        server.visibleDistance = d;
        GhostSky ghost;
        // The last error outlives a single update, so it is emptied first; otherwise the text of
        // the previous distance would satisfy the check below.
        NetConnection::setLastError("%s", "");
        // A distance that is no number is refused by the stream itself (the connection then
        // reports the invalid packet), the others by the sky.
        const bool read = unpack(&ghost, pack(&server, Sky::VisibilityMask));
        EXPECT_TRUE(!read || NetConnection::getLastError()[0]) << d;
        // 250 is the distance a new sky starts with, so this shows that the bad value was not
        // stored before it was refused.
        EXPECT_EQ(ghost.visibleDistance, 250.0f);
    }
}

TEST_F(SkyTest, DefaultFogColourDrawsAsTheLowByteOf32640) {
    SceneGraph graph(true);
    Sky sky;
    // The sky goes straight into the scene without being registered, which gives setVisibility a
    // graph to write its distances and fog colour to without needing a material list.
    graph.addObjectToScene(&sky);
    sky.setVisibility();
    // 255 x 128 = 32640 = 0x7F80: its low byte is 128.
    EXPECT_EQ(sky.mRealFogColor, ColorI(128, 128, 128, 255));
    // The graph gets the fog colour as the unscaled float, here 128, while the sky keeps the
    // converted bytes for itself. The two agree here only because the low byte happens to be 128
    // as well.
    EXPECT_EQ(graph.getFogColor().red, 128.0f);
    EXPECT_EQ(sky.mRealSkyColor.red, 0);
    EXPECT_EQ(sky.mRealSkyColor.green, 255);
    sky.fogColor.set(0.5f, 0.2f, 1.0f, 1.0f);
    sky.setVisibility();
    // Pins the exact conversion to bytes. Rounding to the nearest would turn 0.2 x 255 into 51,
    // yet 52 is expected, so changing the rounding in the sky shows up here.
    EXPECT_EQ(sky.mRealFogColor, ColorI(128, 52, 255, 255));
    EXPECT_EQ(graph.getVisibleDistance(), 250.0f);
    EXPECT_EQ(graph.getFogDistance(), 250.0f);
    EXPECT_EQ(graph.getFogVolumeCount(), 0u);
    // Taken out by hand while both objects are alive: the sky was declared after the graph and is
    // destroyed before it, which would leave the graph holding a dead object.
    graph.removeObjectFromScene(&sky);
}

// ---------------------------------------------------------------------------------------------
// Replication

TEST_F(SkyTest, SectionsTwoToEightFollowTheirBitLayout) {
    Sky sky;
    fill(sky);
    sky.mStormCloudsOn = false;
    sky.mStormFogOn = true;
    sky.mStormCloudData.state = goingOut;
    sky.mStormCloudData.time = 12.5f;
    sky.mStormFogData.endPercentage = 0.75f;
    sky.mStormFogData.time = 3.0f;
    sky.mRealFogOn = 1;
    sky.mRealFogMax = 0.9f;
    sky.mRealFogMin = 0.1f;
    sky.mRealFogSpeed = 0.02f;
    // Moves the clock off zero, so that the start time checked below can only come from the
    // packing.
    Sim::advanceTime(777);
    const U32 all = 0xFE; // every section but the initial one
    const Packed p = pack(&sky, all);
    // Each section is one flag followed by its fields when the flag is set, in a fixed order:
    // initial, storm clouds on, storm fog on, visibility, storm clouds, storm fog, real fog, wind.
    // On and off states travel as a whole byte, not as a bit. The eight flags and the fields make
    // 8 + 16 + 64 + 64 + 96 + 128 + 96 = 472 bits. Reordering or resizing a field in the sky
    // breaks every reader, and this comparison with it.
    BitWriter w;
    w.flag(false);
    w.flag(true), w.u8(0);
    w.flag(true), w.u8(1);
    w.flag(true), w.f32(500), w.f32(300);
    w.flag(true), w.s32(2), w.f32(12.5f);
    w.flag(true), w.f32(0.75f), w.f32(3), w.s32(1);
    w.flag(true), w.s32(1), w.f32(0.9f), w.f32(0.1f), w.f32(0.02f);
    w.flag(true), w.f32(3), w.f32(4), w.f32(1);
    EXPECT_EQ(hex(p.bytes, p.bits), hex(w.bytes(), w.bits()));
    // The storm-fog section records when it was sent.
    EXPECT_EQ(sky.mStormFogData.startTime, 777u);
    // An empty mask writes eight clear flags.
    const Packed none = pack(&sky, 0);
    EXPECT_EQ(hex(none.bytes, none.bits), "00/8");
}

TEST_F(SkyTest, InitialUpdateGoldenAndRoundTrip) {
    Sky sky;
    fill(sky);
    // The bytes are pinned besides being read back because a change made alike in the writer and
    // the reader would still pass the round trip. The number after the slash is the length in
    // bits: 1082 bits fill 136 bytes, with two bits used in the last.
    const Packed p = pack(&sky, Sky::InitMask);
    // Pinned: the initial section of the filled sky (strings in the stream's own coding).
    EXPECT_EQ(hex(p.bytes, p.bits),
              "27b449259a6719d0000000f4010000f8010000fa110000000008686666f2d1ccccf4696666f60908008024040000000000001ad4"
              "ccccdcd3cccce4a39999e9030000002a0400001a04000022d4ccccec030000f0a39999f11350000b3333b33e17b7d13800000000"
              "7d2e6ea37200343333f9482575e60000000101000002010000fe040000000000/1082");
    GhostSky ghost;
    lines().clear();
    EXPECT_TRUE(unpack(&ghost, p));
    EXPECT_STREQ(ghost.materialList, "sky/a.dml");
    EXPECT_EQ(ghost.fogColor.red, 0.25f);
    EXPECT_EQ(ghost.fogColor.blue, 0.75f);
    EXPECT_EQ(ghost.mNumFogVolumes, 2u);
    EXPECT_FALSE(ghost.useSkyTextures);
    EXPECT_TRUE(ghost.renderBottomTexture);
    EXPECT_EQ(ghost.SkySolidColor.green, 0.3f);
    EXPECT_TRUE(ghost.windEffectPrecipitation);
    EXPECT_TRUE(ghost.noRenderBans);
    EXPECT_EQ(ghost.mFogVolumes[1].visibleDistance, 80.0f);
    EXPECT_EQ(ghost.mFogVolumes[1].minHeight, 20.0f);
    EXPECT_EQ(ghost.mFogVolumes[1].maxHeight, 40.0f);
    EXPECT_EQ(ghost.mFogVolumes[1].color.green, 0.5f);
    EXPECT_FALSE(ghost.mStormFogData.volume[0].active);
    // The storm marks of the volumes travel in the initial section as well; fill marks only the
    // second volume, so swapped indices would be noticed.
    EXPECT_TRUE(ghost.mStormFogData.volume[1].active);
    EXPECT_STREQ(ghost.cloudText[0], "c0");
    EXPECT_EQ(ghost.cloudHeightPer[1], 0.25f);
    // fill does not touch this field, so the value read back is the one a new sky starts with.
    EXPECT_EQ(ghost.cloudSpeed3, 0.0003f);
    EXPECT_EQ(ghost.windVelocity, Point3F(3, 4, 1));
    // Reading the update also sets the wind shared by all particles, not just the copy's own
    // field.
    EXPECT_EQ(ParticleEngine::windVelocity, Point3F(3, 4, 1));
    EXPECT_EQ(ghost.mStormFogVolume, 1);
    // The layers were built with the wind the copy held before the update, (1, 0, 0).
    EXPECT_EQ(ghost.mWindDir, Point2F(1, 0));
    // A layer's speed is the wind direction times that layer's cloud speed: (1, 0) x 0.0001. The
    // wind that arrived, (3, 4), would have given the direction (0.6, 0.8), so this line notices
    // if the order of the steps changes.
    EXPECT_EQ(ghost.mCloudLayer[0].mSpeed, Point2F(0.0001f, 0));
    EXPECT_EQ(ghost.mCloudLayer[0].mApexHeight, 0.35f);
    EXPECT_FLOAT_EQ(ghost.mCloudLayer[0].mMidHeight, 0.3f);
    EXPECT_EQ(ghost.mCloudLayer[0].mRimHeight, 0.05f);
    // The material list is not on this disc: reported, and the update goes on.
    EXPECT_FALSE(lines().empty());
}

TEST_F(SkyTest, InitialUpdateLeavesOutTheStormFogSectionsEvenWhenTheirBitsAreSet) {
    Sky sky;
    fill(sky);
    sky.mStormFogOn = true;
    sky.mStormFogData.time = 5;
    // The initial update takes the place of these two sections. Comparing the whole bit strings
    // shows that asking for them adds neither fields nor set flags; a storm under way travels
    // inside the initial section instead, as the next test shows.
    const Packed withStorm = pack(&sky, Sky::InitMask | Sky::StormFogMask | Sky::StormFogOnMask);
    const Packed plain = pack(&sky, Sky::InitMask);
    EXPECT_EQ(hex(withStorm.bytes, withStorm.bits), hex(plain.bytes, plain.bits));
    EXPECT_EQ(sky.mStormFogData.startTime, 0u);
}

TEST_F(SkyTest, FogStormUnderWayResumesFromAnInitialUpdate) {
    Sky server;
    fill(server);
    server.mStormFogVolume = -1;
    // fill has already marked the second volume, so with this one both take part in the storm.
    server.mStormFogData.volume[0].active = true;
    server.stormFogOn(1.0f, 2.0f);
    EXPECT_EQ(server.mStormFogData.state, comingIn);
    // The packed bytes are dropped on purpose: the call is made because sending the storm-fog
    // section records the start time. The initial update below measures from that moment how far
    // the storm has come.
    pack(&server, Sky::StormFogMask);
    Sim::advanceTime(640);
    lines().clear();
    // 640 ms after the start the two-second storm is still running, so the initial update carries
    // it. The offset printed here must match the one the reader prints below, or server and client
    // would disagree about how far the fog has come.
    const Packed p = pack(&server, Sky::InitMask);
    EXPECT_TRUE(printed("WRITE OFFSET: 20"));

    GhostSky ghost;
    lines().clear();
    ASSERT_TRUE(unpack(&ghost, p));
    EXPECT_TRUE(printed("Server Storm Time: 640"));
    EXPECT_TRUE(printed("Get Current Time: 640"));
    EXPECT_TRUE(printed("READ OFFSET: 20"));
    EXPECT_TRUE(ghost.mStormFogOn);
    EXPECT_EQ(ghost.mStormFogData.lastTime, 0u);
    EXPECT_EQ(ghost.mStormFogData.current, 0);
    // The copy starts its volumes at 0 and lets them rise to the end value of 1 rather than
    // jumping there.
    for (U32 i = 0; i < 2; i++) {
        EXPECT_EQ(ghost.mFogVolumes[i].percentage, 0.0f) << i;
        EXPECT_EQ(ghost.mStormFogData.volume[i].endPercentage, 1.0f);
        EXPECT_EQ(ghost.mStormFogData.volume[i].speed, 1.0f / 32.0f);
        EXPECT_EQ(ghost.mStormFogData.volume[i].state, comingIn);
    }
    // A storm sent over two seconds has none left after them: no storm in the initial update.
    Sim::advanceTime(2000);
    // The clock now stands at 640 + 2000 = 2640 ms, past the 2000 ms the storm was given. A new
    // copy must therefore not start it afresh, nor print a storm time of 2640.
    const Packed later = pack(&server, Sky::InitMask);
    GhostSky fresh;
    lines().clear();
    unpack(&fresh, later);
    EXPECT_FALSE(fresh.mStormFogOn);
    EXPECT_FALSE(printed("Server Storm Time: 2640"));
}

TEST_F(SkyTest, DeviationMoreThanThreeFogVolumesIsAnInvalidPacket) {
    Sky server;
    fill(server);
    Packed p = pack(&server, Sky::InitMask);
    // The count follows the string and the fog colour; find it by packing with 2 and then 3.
    server.mNumFogVolumes = 3;
    const Packed three = pack(&server, Sky::InitMask);
    S32 countBit = -1;
    // Everything before the count is the same in both updates, so the first bit that differs is
    // the count's lowest: 2 is binary 10 and 3 is 11. Bits are numbered from the lowest of each
    // byte, hence b >> 3 for the byte and b & 7 for the place in it.
    for (S32 b = 0; b < std::min(p.bits, three.bits) && countBit < 0; b++)
        if (((p.bytes[size_t(b >> 3)] >> (b & 7)) & 1) != ((three.bytes[size_t(b >> 3)] >> (b & 7)) & 1))
            countBit = b;
    ASSERT_GE(countBit, 0);
    // 2 -> 3 flips bit 0 of the count; set bit 2 as well to announce 7 volumes.
    Packed seven = three;
    seven.bytes.resize(seven.bytes.size() + 64, 0);
    // The count's bits follow each other from the lowest up, so its bit 2 lies two places further
    // on and may fall into the next byte. Setting it turns 011 into 111, which is 7.
    seven.bytes[size_t((countBit + 2) >> 3)] |= U8(1u << ((countBit + 2) & 7));
    GhostSky ghost;
    NetConnection::setLastError("%s", "");
    unpack(&ghost, seven);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid sky update: 7 fog volumes.");
    EXPECT_EQ(ghost.mNumFogVolumes, 0u);
    EXPECT_EQ(ghost.mFogVolumes[0].visibleDistance, -1.0f);
    // The list name comes before the count in the stream, yet it is still null. The section must
    // be read and checked in full before any of it is stored, and storing fields as they are read
    // would break this.
    EXPECT_EQ(ghost.materialList, nullptr);
}

TEST_F(SkyTest, TruncatedUpdatesFailCleanlyAndChangeNothingOfTheCutSection) {
    Sky server;
    fill(server);
    server.mStormFogData.time = 4;
    server.mRealFogOn = 1;
    const Packed full = pack(&server, 0xFF);
    // Cuts at every byte boundary before the end, each time into a new copy, so a value kept from
    // an earlier and longer read cannot hide a failure. Since every cut removes at least one bit
    // the reader needs, the stream must report failure each time.
    for (S32 cut = 0; cut < full.bits; cut += 8) {
        GhostSky ghost;
        NetConnection::setLastError("%s", "");
        const bool whole = unpack(&ghost, full, cut);
        EXPECT_FALSE(whole) << cut;
        // The last section (wind) never lands half read.
        EXPECT_TRUE(ghost.windVelocity == Point3F(1, 0, 0) || ghost.windVelocity == Point3F(3, 4, 1)) << cut;
    }
    // The counterpart to the loop: the same update uncut is accepted, so the failures above come
    // from the cutting and not from the contents.
    GhostSky ghost;
    EXPECT_TRUE(unpack(&ghost, full));
    EXPECT_EQ(ghost.windVelocity, Point3F(3, 4, 1));
}

TEST_F(SkyTest, VisibleDistanceAbove2000IsCappedWithThreeErrorLines) {
    Sky sky;
    sky.visibleDistance = 5000;
    lines().clear();
    // The cap is applied while packing and written back into the server's own field, so server and
    // client agree afterwards. The sky is not registered here, which shows that the cap does not
    // depend on being added.
    const Packed p = pack(&sky, Sky::VisibilityMask);
    EXPECT_EQ(sky.visibleDistance, 2000.0f);
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[0], "Error: visibleDistance is capped at 2000.");
    GhostSky ghost;
    unpack(&ghost, p);
    EXPECT_EQ(ghost.visibleDistance, 2000.0f);
}

TEST_F(SkyTest, StormControlsSetFieldsAndDirtyBitsOnly) {
    writeSkyDisc("a", 7);
    Sky* sky = addServerSky("sky/a.dml");
    ASSERT_TRUE(sky);
    // The scripts reach the sky by the name Sky, given to it when it was registered without one.
    // Each case lists the exact mask, so a control that marks a section too many fails as surely
    // as one that marks none.
    struct Case {
        const char* script;
        U32 mask;
    } cases[] = {
        {"Sky.stormClouds(0, 3);", Sky::StormCloudMask},
        {"Sky.stormClouds(7, 3);", Sky::StormCloudMask},
        {"Sky.stormFog(0.5, 2);", Sky::StormFogMask},
        {"Sky.realFog(1, 0.9, 0.1, 0.01);", Sky::StormRealFogMask},
        {"Sky.stormCloudsShow(false);", Sky::StormCloudsOnMask},
        {"Sky.stormFogShow(true);", Sky::StormFogOnMask},
        {"Sky.setWindVelocity(1, 2, 3);", Sky::WindMask},
        {"Sky.applySkyChanges();", Sky::InitMask | Sky::VisibilityMask},
    };
    for (const Case& c : cases) {
        // Dirty bits add up until they are cleared; without this each case would also see the bits
        // of the ones before it and of registering.
        sky->clearMaskBits(0xFFFFFFFF);
        Con::evaluate(c.script);
        EXPECT_EQ(sky->getDirtyMask(), c.mask) << c.script;
    }
    // The first argument picks the direction: 0 sends the clouds out and 2 brings them in. The
    // second is the time, stored unchanged.
    Con::evaluate("Sky.stormClouds(0, 3);");
    EXPECT_EQ(sky->mStormCloudData.state, goingOut);
    EXPECT_EQ(sky->mStormCloudData.time, 3.0f);
    Con::evaluate("Sky.stormClouds(2, 1);");
    EXPECT_EQ(sky->mStormCloudData.state, comingIn);
    // From here on the checks read what the scripts of the table left behind, so changing an
    // argument up there means changing the expected value here.
    EXPECT_STREQ(Con::evaluate("return Sky.getWindVelocity();"), "1 2 3");
    EXPECT_EQ(ParticleEngine::windVelocity, Point3F(1, 2, 3));
    EXPECT_EQ(sky->mRealFogOn, 1);
    EXPECT_EQ(sky->mRealFogSpeed, 0.01f);
    EXPECT_FALSE(sky->mStormCloudsOn);
    EXPECT_TRUE(sky->mStormFogOn);
    sky->deleteObject();
}

TEST_F(SkyTest, WindFromAScriptOnTheClientCopyDoesNothing) {
    writeSkyDisc("a", 10);
    GhostSky* sky = addClientSky("sky/a.dml");
    ASSERT_TRUE(sky);
    // Gives the copy a name of its own for the script to call it by.
    sky->assignName("ClientSky");
    // A value that neither a new sky nor the script below would set, so finding it unchanged
    // proves that the call did not reach the particles.
    ParticleEngine::windVelocity.set(9, 9, 9);
    Con::evaluate("ClientSky.setWindVelocity(5, 6, 7);");
    EXPECT_EQ(sky->windVelocity, Point3F(1, 0, 0));
    EXPECT_EQ(ParticleEngine::windVelocity, Point3F(9, 9, 9));
    sky->deleteObject();
}

TEST_F(SkyTest, WindUpdateChangesParticlesAtOnceAndTheLayersOnlyWithTheNextRebuild) {
    writeSkyDisc("a", 10);
    GhostSky* ghost = addClientSky("sky/a.dml");
    ASSERT_TRUE(ghost);
    Sky server;
    server.setWindVelocity(Point3F(0, -2, 0));
    unpack(ghost, pack(&server, Sky::WindMask));
    EXPECT_EQ(ParticleEngine::windVelocity, Point3F(0, -2, 0));
    // The layers still move along the old direction (1, 0), at this layer's 0.0002, because a wind
    // update does not rebuild them.
    EXPECT_EQ(ghost->mCloudLayer[1].mSpeed, Point2F(0.0002f, 0));
    // The visibility section triggers the rebuild. The wind (0, -2) has length 2, which gives the
    // direction (0, -1) and the speed (0, -0.0002): the strength of the wind does not alter how
    // fast the layers move.
    unpack(ghost, pack(&server, Sky::VisibilityMask));
    EXPECT_EQ(ghost->mWindDir, Point2F(0, -1));
    EXPECT_EQ(ghost->mCloudLayer[1].mSpeed, Point2F(0, -0.0002f));
    // Straight up: no direction, and the layers stand still (decided).
    server.setWindVelocity(Point3F(0, 0, 4));
    // In one update the visibility section comes before the wind, so it still sees the old wind.
    unpack(ghost, pack(&server, Sky::WindMask | Sky::VisibilityMask));
    EXPECT_EQ(ghost->mWindDir, Point2F(0, -1));
    // The second visibility update finds the stored wind (0, 0, 4). Its horizontal part has no
    // length to divide by, so the direction must come out as exactly zero and not as NaN.
    unpack(ghost, pack(&server, Sky::VisibilityMask));
    EXPECT_EQ(ghost->mWindDir, Point2F(0, 0));
    EXPECT_EQ(ghost->mCloudLayer[2].mSpeed, Point2F(0, 0));
    ghost->deleteObject();
}
