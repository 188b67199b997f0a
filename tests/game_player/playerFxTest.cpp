// Footsteps, landings and water effects on a client copy, with the sounds, puffs, splashes and
// emissions recorded.
#include "playerTestSupport.h"

#include "game/fx/particleEmitter.h"
#include "game/materialPuff.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"

#include <algorithm>

using playertest::PlayerTest;

namespace {

// Runs the effects of a client-side player against recording services and compares the names of
// the sounds, the puff events and the emission spans with expected lists. The fixture gives each
// sound field a profile with the field's own name, so a recorded name tells which field was
// played. Tests place slabs of a certain object type as ground or water, set the answers of the
// shared services, and then call one effect method directly. The services keep their records
// between calls, so they are cleared before the step that is to be measured.
const char* const kSoundFields[] = {
    "FootSoftSound",     "FootHardSound",       "FootMetalSound",   "FootSnowSound",      "FootShallowSound",
    "FootWadingSound",   "FootUnderwaterSound", "FootBubblesSound", "movingBubblesSound", "waterBreathSound",
    "impactSoftSound",   "impactHardSound",     "impactMetalSound", "impactSnowSound",    "impactWaterEasy",
    "impactWaterMedium", "impactWaterHard",     "exitingWater",
};

class PlayerFxTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Created before any ghost exists, since the client-side objects and the water list depend
        // on it.
        gClientSceneGraph = new SceneGraph(true);
        std::string script = "datablock AudioDescription(FxDesc) { volume = 1; };";
        std::string fields;
        for (const char* f : kSoundFields) {
            script += std::string("datablock AudioProfile(") + f + ") { description = FxDesc; filename = \"x.wav\"; };";
            fields += std::string(f) + " = " + f + "; ";
        }
        // Each particle datablock comes before the emitter that names it.
        script += "datablock ParticleData(WakeSpeck) { category = \"fx\"; };datablock ParticleEmitterData(Wake) { category = \"fx\"; particles = \"WakeSpeck\"; };"
                  "datablock ParticleData(PuffSpeck) { category = \"fx\"; };datablock ParticleEmitterData(Puff) { category = \"fx\"; particles = \"PuffSpeck\"; };";
        playertest::eval(script);
        data = makeData("Fx", fields + "splashEmitter[0] = Wake; splashEmitter[1] = Wake; splashEmitter[2] = Wake; "
                                       "footPuffEmitter = Puff; decalOffset = 0.3;");
        ASSERT_NE(data, nullptr);
        // Mappings are numbered in the order they are added: 0 soft, 1 hard, 2 metal, 3 snow. The
        // tests below use these indices, and a new mapping belongs at the end. "soft" is the one
        // with a colour.
        playertest::eval("new MaterialPropertyMap(MaterialPropertyMap);"
                         "addMaterialMapping(\"soft\", \"sound: 0\", \"color: 0.5 0.4 0.3 1 0\");"
                         "addMaterialMapping(\"hard\", \"sound: 1\");"
                         "addMaterialMapping(\"metal\", \"sound: 2\");"
                         "addMaterialMapping(\"snow\", \"sound: 3\");");
    }
    void TearDown() override {
        // The base class cleans up first, while the scene graph its objects may still refer to
        // exists; the graph is deleted afterwards.
        PlayerTest::TearDown();
        delete gClientSceneGraph;
        gClientSceneGraph = nullptr;
    }
    GhostPlayer* ghost(const Point3F& at) { return makeGhost(data, at); }
    PlayerData* data = nullptr;
};

} // namespace

// An empty slot is a datablock that wants no such effect, not a failed registration: a warning
// for it would be printed three times for every client copy of every plain player.
TEST_F(PlayerFxTest, EmptySplashEmitterSlotsAreSkippedWithoutAWarningBecauseNothingFailed) {
    PlayerData* some = makeData("OneWake", "splashEmitter[1] = Wake;");
    ASSERT_NE(some, nullptr);
    PlayerData* none = makeData("NoWake");
    ASSERT_NE(none, nullptr);
    for (PlayerData* d : {some, none}) {
        SCOPED_TRACE(d->getName());
        // Emitters and log are cleared before the player registers, so that what is counted comes
        // from this datablock alone.
        services.emitters.clear();
        playertest::log().clear();
        GhostPlayer* p = new GhostPlayer;
        p->setDataBlock(d);
        ASSERT_TRUE(p->registerObject());
        // One emitter for the single filled slot, although it is slot 1 and slot 0 before it is
        // empty.
        EXPECT_EQ(services.emitters.size(), d == some ? 1u : 0u);
        EXPECT_FALSE(playertest::logHas("Could not register"));
        p->deleteObject();
    }
}

TEST_F(PlayerFxTest, FootstepsSoundTheGroundKindUnderTheFoot) {
    makeSlab(Point3F(-5, -5, -1), Point3F(5, 5, 0), 0, TerrainObjectType, true);
    makeSlab(Point3F(15, -5, -1), Point3F(25, 5, 0), 0, VehicleObjectType, true);
    // Kept in a variable because its material is changed for each row; the other two slabs are
    // told apart by their object type alone.
    Slab* floor = makeSlab(Point3F(35, -5, -1), Point3F(45, 5, 0), 0, InteriorObjectType, true);
    struct Case {
        F32 x, z;
        // An index of -1 on terrain gives the hard sound, while a material past the map on an
        // interior (7) gives the soft one. The vehicle at x = 20 sounds like metal although the
        // terrain index says snow.
        S32 terrainIndex;
        U32 material;
        // The foot's height matters in two steps: at 1.5 the ground is still heard but no longer
        // raises a puff, and at 2.5 it is out of reach and the step is silent.
        const char* sound; // null: silent
        bool puff;
    } cases[] = {
        {0, 0.0f, 3, 0, "FootSnowSound", true},    {0, 0.0f, 0, 0, "FootSoftSound", true},
        {0, 1.5f, 3, 0, "FootSnowSound", false},   {0, 0.0f, -1, 0, "FootHardSound", false},
        {20, 0.0f, 3, 0, "FootMetalSound", false}, {40, 0.0f, -1, 2, "FootMetalSound", false},
        {40, 0.0f, -1, 7, "FootSoftSound", false}, {0, 2.5f, 3, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.z) + " " + std::to_string(c.terrainIndex));
        services.sounds.clear();
        services.events.clear();
        services.terrainIndex = c.terrainIndex;
        floor->material = c.material;
        GhostPlayer* p = ghost(Point3F(c.x, 0, c.z));
        p->step(true);
        if (c.sound) {
            // Stops the test when nothing was recorded, as the next line reads the first element.
            ASSERT_EQ(services.sounds.size(), 1u);
            EXPECT_EQ(services.sounds[0], c.sound);
        } else {
            EXPECT_TRUE(services.sounds.empty());
        }
        EXPECT_EQ(std::count(services.events.begin(), services.events.end(), "puff 15"), c.puff ? 1 : 0);
        // Several rows use the same spot, so the player is removed before the next one is placed
        // there.
        p->deleteObject();
    }
}

// The puff colours that feet, tyres and vehicles raise from the ground.
TEST_F(PlayerFxTest, PuffsTakeTheColoursOfTheTerrainsFirstMaterial) {
    Slab* ground = makeSlab(Point3F(-5, -5, -1), Point3F(5, 5, 0), 0, TerrainObjectType, true);
    // A local emitter that is not registered; loading its datablock is enough to read and write
    // its colour keys.
    ParticleEmitter emitter;
    ASSERT_TRUE(emitter.onNewDataBlock(dynamic_cast<ParticleEmitterData*>(Sim::findObject("Puff"))));
    const MaterialPropertyMap::MapEntry* soft = materialMapEntry(0);
    ASSERT_NE(soft, nullptr);
    // Indices below and above the map both give null, which is why the rows with -1 and 99 leave
    // the colours alone.
    EXPECT_EQ(materialMapEntry(-1), nullptr);
    EXPECT_EQ(materialMapEntry(99), nullptr);
    const ColorF untouched(0.1f, 0.2f, 0.3f, 0.4f);
    struct Case {
        S32 first;
        bool terrain;
        // Colouring needs both a valid material and ground: the last row has material 0 but no
        // object under it and changes nothing.
        bool coloured;
    } cases[] = {{0, true, true}, {-1, true, false}, {99, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + (c.terrain ? " on terrain" : " on nothing"));
        const ColorF keys[4] = {untouched, untouched, untouched, untouched};
        // Reset for each row, otherwise the colours of the first one would remain and hide a wrong
        // write in the later ones.
        emitter.setColors(keys);
        services.terrainFirst = c.first;
        EXPECT_EQ(colorPuffsFromTerrain(&emitter, c.terrain ? ground : nullptr), c.coloured);
        const ColorF* got = emitter.getColorKeys();
        if (c.coloured) {
            EXPECT_EQ(got[0], soft->puffColor[0]);
            EXPECT_EQ(got[1], soft->puffColor[1]);
            // The material supplies the first two keys; the remaining two are filled with white at
            // zero alpha.
            EXPECT_EQ(got[2], ColorF(1, 1, 1, 0));
            EXPECT_EQ(got[3], ColorF(1, 1, 1, 0));
        } else {
            for (U32 i = 0; i < 4; ++i)
                EXPECT_EQ(got[i], untouched);
        }
    }
}

TEST_F(PlayerFxTest, FootstepsInWaterSplashWadeOrSoundOnlyTheLeftFootUnderWater) {
    GhostPlayer* p = ghost(Point3F(0, 0, 0));
    struct Case {
        // The share of the player under water selects the sound: 0.05 is shallow, 0.5 is wading,
        // and at 1.0 the left foot plays two sounds while the right one plays none.
        F32 coverage;
        bool left;
        std::vector<std::string> sounds;
    } cases[] = {
        {0.05f, true, {"FootShallowSound"}},
        {0.5f, false, {"FootWadingSound"}},
        {1.0f, true, {"FootUnderwaterSound", "FootBubblesSound"}},
        {1.0f, false, {}},
    };
    for (const Case& c : cases) {
        services.sounds.clear();
        p->setCoverage(c.coverage);
        p->playFootstepSound(c.left, 1);
        EXPECT_EQ(services.sounds, c.sounds) << c.coverage;
    }
}

TEST_F(PlayerFxTest, LandingsTakeTheTerrainsFirstMaterialOrMetalOnVehicles) {
    makeSlab(Point3F(-5, -5, -1), Point3F(5, 5, 0), 0, TerrainObjectType, true);
    makeSlab(Point3F(15, -5, -1), Point3F(25, 5, 0), 0, VehicleObjectType, true);
    makeSlab(Point3F(35, -5, -1), Point3F(45, 5, 0), 0, InteriorObjectType, true);
    struct Case {
        F32 x;
        // The terrain's first material decides on terrain alone: with the same value 3 the vehicle
        // gives metal and the interior gives hard. At a coverage of 0.5 the landing is silent.
        S32 first;
        F32 coverage;
        const char* sound;
    } cases[] = {
        {0, 3, 0, "impactSnowSound"},   {0, 0, 0, "impactSoftSound"},  {0, -1, 0, "impactHardSound"},
        {20, 3, 0, "impactMetalSound"}, {40, 3, 0, "impactHardSound"}, {0, 3, 0.5f, nullptr},
    };
    for (const Case& c : cases) {
        services.sounds.clear();
        services.terrainIndex = -1; // under the foot; a landing ignores it
        services.terrainFirst = c.first;
        GhostPlayer* p = ghost(Point3F(c.x, 0, 0));
        p->setCoverage(c.coverage);
        // Set for each new player before the sound is requested, as no real landing takes place
        // here.
        p->setImpactPending();
        p->playImpactSound();
        if (c.sound) {
            ASSERT_EQ(services.sounds.size(), 1u) << c.x;
            EXPECT_EQ(services.sounds[0], c.sound);
        } else {
            EXPECT_TRUE(services.sounds.empty());
        }
        p->deleteObject();
    }
}

TEST_F(PlayerFxTest, SplashingInAt2Point5PlaysTheMediumSoundAndRunsBubblesFor0Point4Seconds) {
    Slab* water = makeSlab(Point3F(-50, -50, -10), Point3F(50, 50, 0), 0, WaterObjectType, true);
    // The water is registered twice, in the scene graph's list and in the services, because the
    // effects ask both.
    gClientSceneGraph->addToWaterList(water);
    services.waterObject = water;
    services.waterTop = 0;
    GhostPlayer* p = ghost(Point3F(0, 0, -0.05f));
    // Guards the access to emitters[2] below; the datablock fills all three slots.
    ASSERT_EQ(services.emitters.size(), 3u);
    // Last position above the surface at z = 0 and current one below it: this crossing, from 0.05
    // to -0.05, is what makes a splash.
    p->setLastPosition(Point3F(0, 0, 0.05f));
    p->setVelocity(Point3F(0, 0, -2.5f));
    services.sounds.clear();
    p->updateSplash();
    ASSERT_EQ(services.sounds.size(), 1u);
    EXPECT_EQ(services.sounds[0], "impactWaterMedium");
    // The splash sets the timer back to 0, which starts the 0.4 seconds during which bubbles are
    // emitted.
    EXPECT_EQ(p->getBubbleEmitTimer(), 0.0f);

    RecordingEmitter* bubbles = services.emitters[2];
    bubbles->spans.clear();
    for (int frame = 0; frame < 30; ++frame)
        p->updateFroth(0.032f);
    // 0.4 s of 32 ms frames: twelve frames start below the limit (the thirteenth reaches 0.416).
    EXPECT_EQ(bubbles->spans.size(), 12u);
    // Spans are in milliseconds, so a frame of 0.032 s gives 32.
    EXPECT_EQ(bubbles->spans[0], 32u);
}

TEST_F(PlayerFxTest, APlayerThatDoesNotMoveNeverSplashesAndStandingStillMakesAWakeOfZeroSpan) {
    Slab* water = makeSlab(Point3F(-50, -50, -10), Point3F(50, 50, 0.5f), 0, WaterObjectType, true);
    gClientSceneGraph->addToWaterList(water);
    services.waterObject = water;
    services.waterTop = 0.5f;
    GhostPlayer* p = ghost(Point3F(0, 0, 0));
    // The same point as the current position: without movement there is no splash, even with a
    // downward speed of 30.
    p->setLastPosition(Point3F(0, 0, 0));
    p->setVelocity(Point3F(0, 0, -30));
    services.sounds.clear();
    p->updateSplash();
    EXPECT_TRUE(services.sounds.empty());

    p->setVelocity(Point3F(0.1f, 0, 0));
    RecordingEmitter* wake = services.emitters[0];
    wake->spans.clear();
    p->updateFroth(0.032f);
    ASSERT_EQ(wake->spans.size(), 1u);
    // The emitter is still called, but 0.032 * 0.1 * 300 = 0.96 is cut to 0.
    EXPECT_EQ(wake->spans[0], 0u);
    p->setVelocity(Point3F(2, 0, 0));
    p->updateFroth(0.032f);
    ASSERT_EQ(wake->spans.size(), 2u);
    // At a speed of 2 the product is 19.2, so 19 is expected; the cast has to truncate in the same
    // way as the tested code.
    EXPECT_EQ(wake->spans[1], U32(0.032f * 2 * 300));
}

TEST_F(PlayerFxTest, UnderwaterLoopsPlayWhileEnabledAndStopForADisabledPlayer) {
    GhostPlayer* p = ghost(Point3F(0, 0, 0));
    p->setCoverage(1.0f);
    p->setVelocity(Point3F(3, 0, 0));
    p->updateWaterSounds(0.032f);
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"movingBubblesSound", "waterBreathSound"}));
    p->updateWaterSounds(0.032f);
    // Still two entries: the second update finds both loops playing and must not start them again.
    EXPECT_EQ(services.sounds.size(), 2u);
    p->setDamageState(ShapeBase::Disabled);
    p->updateWaterSounds(0.032f);
    // Disabling the player ends both loops on the next update, although it is still moving under
    // water.
    EXPECT_EQ(services.stopped.size(), 2u);
}
