// The weather on screen through the software graphics processor, each picture against its
// golden: a strike's bolts at two ages, a sky flash at half its flash time, rain and snow with
// splashes, and the lava overlay; and the drawing state each effect leaves behind.
#include "weatherTestSupport.h"

#include "../ts/chessScene.h"
#include "GoldenImage.h"
#include "glTestSupport.h"
#include "textureStartUp.h"

#include "game/connection/gameConnection.h"
#include "game/mission/camera.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "math/mathUtils.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <memory>

using weathertest::WeatherTest;

namespace {

// Every golden is compared at this size, and the fill test takes one screen as 320 x 240 = 76800
// pixels, so a change here calls for new goldens.
constexpr U32 kWidth = 320, kHeight = 240;

// A bitmap painted texel by texel.
template <class Paint> GBitmap* paint(U32 w, U32 h, Paint&& f) {
    // The painter gets a pointer to the four RGBA bytes of each texel and has to write all of
    // them, since nothing here fills the bitmap beforehand.
    auto* bitmap = new GBitmap(w, h, false, GBitmap::RGBA);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x)
            f(x, y, bitmap->getAddress(S32(x), S32(y)));
    return bitmap;
}

// Bright along the middle, fading to the edges across t.
GBitmap* boltTexture() {
    return paint(8, 16, [](U32, U32 y, U8* p) {
        // The middle, 7.5, lies between rows 7 and 8, so the fade is symmetric: those two rows get
        // 0.9375 (alpha 239), and rows 0 and 15 get 0.0625 (alpha 15).
        const F32 a = std::max(0.0f, 1.0f - std::fabs(F32(y) - 7.5f) / 8.0f);
        p[0] = p[1] = p[2] = 255, p[3] = U8(a * 255.0f);
    });
}

// A soft round spot.
GBitmap* spot(U8 r, U8 g, U8 b) {
    return paint(32, 32, [=](U32 x, U32 y, U8* p) {
        // Offsets run from about -0.97 to 0.97 in both directions. A corner is about 1.37 away
        // from the centre, so without the clamp to zero its alpha would be negative, which has no
        // defined conversion to U8.
        const F32 dx = (F32(x) - 15.5f) / 16.0f, dy = (F32(y) - 15.5f) / 16.0f;
        const F32 a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
        p[0] = r, p[1] = g, p[2] = b, p[3] = U8(a * 255.0f);
    });
}

// A 4 x 4 atlas of drops: each cell a streak whose brightness names the cell.
GBitmap* dropAtlas(bool snow) {
    return paint(64, 64, [=](U32 x, U32 y, U8* p) {
        // Cells are numbered row by row: texel (20, 40) lies in row 2, column 1, which is cell 9.
        const U32 cell = (y / 16) * 4 + x / 16;
        const F32 cx = F32(x % 16) - 7.5f, cy = F32(y % 16) - 7.5f;
        // Snow is a round flake that reaches zero 7 texels from the centre of its cell. Rain
        // depends on cx alone, so its streak is four texels wide and runs the full height of the
        // cell without fading.
        const F32 a = snow ? std::max(0.0f, 1.0f - std::sqrt(cx * cx + cy * cy) / 7.0f)
                           : std::max(0.0f, 1.0f - std::fabs(cx) / 2.0f);
        // The last cell, 15, gets red 240 and green 245, so the steps per cell stay within a byte.
        p[0] = U8(150 + cell * 6), p[1] = U8(170 + cell * 5), p[2] = 255, p[3] = U8(a * 220.0f);
    });
}

// Four splash frames in a 2 x 2 atlas: a ring growing frame by frame.
GBitmap* splashAtlas() {
    return paint(64, 64, [](U32 x, U32 y, U8* p) {
        const U32 frame = (y / 32) * 2 + x / 32;
        const F32 dx = F32(x % 32) - 15.5f, dy = F32(y % 32) - 15.5f;
        // The rings have radii 4, 7, 10 and 13 and fade out over 2 texels on both sides; the
        // largest ends at 15, just inside its 32-texel frame, so no ring is cut off or spills into
        // the next frame.
        const F32 r = std::sqrt(dx * dx + dy * dy), ring = 4.0f + 3.0f * F32(frame);
        const F32 a = std::max(0.0f, 1.0f - std::fabs(r - ring) / 2.0f);
        p[0] = 200, p[1] = 220, p[2] = 255, p[3] = U8(a * 255.0f);
    });
}

// Orange and dark red bands, so that the waves show.
GBitmap* lavaTexture(bool second) {
    return paint(32, 32, [=](U32 x, U32 y, U8* p) {
        // Bands are four texels wide. The first texture is striped along y and the second along x,
        // so the two layers can be told apart in the picture.
        const bool band = ((second ? x : y) / 4) % 2 == 0;
        p[0] = band ? 255 : 150, p[1] = band ? 120 : 30, p[2] = second ? 40 : 0, p[3] = 255;
    });
}

// The object-to-world transform of a camera at eye looking at target (y forward, z up).
MatrixF lookAt(const Point3F& eye, const Point3F& target) {
    Point3F y = target - eye;
    y.normalize();
    Point3F x;
    // Looking along +y this gives +x, the right-hand side. The cross product is zero when the
    // target is straight above or below the eye, so such a view can't be asked for.
    mCross(y, Point3F(0, 0, 1), &x);
    x.normalize();
    Point3F z;
    // x and y are already perpendicular unit vectors, so z comes out with unit length and needs no
    // normalizing.
    mCross(x, y, &z);
    MatrixF m(true);
    m.setColumn(0, x);
    m.setColumn(1, y);
    m.setColumn(2, z);
    m.setPosition(eye);
    return m;
}

// Gives each test its own scene graph and a set of painted textures registered under the names the
// datablocks use. A test that needs a camera object calls viewFrom() first; frame() then renders
// the scene and picture() reads back the result.
class WeatherDrawTest : public WeatherTest {
protected:
    void SetUp() override {
        WeatherTest::SetUp();
        // Textures have to be started before the registrations below.
        gltest::startTextures(true);
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(95.0f);
        graph->setFogDistance(95.0f);
        graph->addObjectToScene(&root);
        // The global pointer is swapped for the test's own graph, and the old one is kept so that
        // TearDown can put it back.
        savedGraph = gClientSceneGraph;
        gClientSceneGraph = graph.get();
        // The handles stay in the vector until TearDown, so these textures are held for the whole
        // test while datablocks refer to them by name.
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/bolt", boltTexture(), HeldTexture, false)));
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/flash", spot(255, 255, 230), HeldTexture, false)));
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/glow", spot(150, 170, 255), HeldTexture, false)));
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/rain", dropAtlas(false), HeldTexture, false)));
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/snow", dropAtlas(true), HeldTexture, false)));
        textures.push_back(
            TextureHandle(TextureManager::registerTexture("fx/splash", splashAtlas(), HeldTexture, false)));
    }
    void TearDown() override {
        // Only tests that call viewFrom() have a connection. It lets go of the camera and stops
        // being the server connection before the simulation shuts down, so no global is left
        // pointing at a deleted object.
        if (connection) {
            connection->setControlObject(nullptr);
            NetConnection::setConnectionToServer(nullptr);
        }
        // This takes down the objects the tests put in the root group while the graph and the
        // textures still exist, then starts an empty simulation again for whatever runs next.
        Sim::shutdown();
        Sim::init();
        // Texture handles are released before stopTextures(), both those of the fixture and the
        // lava pair a test may have set.
        textures.clear();
        weathertest::submerge[0] = weathertest::submerge[1] = TextureHandle();
        // The root is a member held by value and outlives the graph's reset, so it has to leave
        // the graph first.
        graph->removeObjectFromScene(&root);
        gClientSceneGraph = savedGraph;
        graph.reset();
        gltest::stopTextures();
        WeatherTest::TearDown();
    }

    // Sets up the control object that precipitation needs for its drops. It doesn't set the view
    // that is drawn: frame() loads that itself, so both should be given the same eye and target. A
    // failed assertion here ends only this function, not the calling test.
    void viewFrom(const Point3F& eye, const Point3F& target) {
        weathertest::eval("datablock CameraData(Eye) { category = \"weather\"; };");
        auto* camera = new Camera;
        camera->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Eye")));
        ASSERT_TRUE(camera->registerObject());
        Sim::getRootGroup()->addObject(camera);
        camera->setTransform(lookAt(eye, target));
        connection = new GameConnection;
        ASSERT_TRUE(connection->registerObject());
        Sim::getRootGroup()->addObject(connection);
        connection->setIsConnectionToServer();
        NetConnection::setConnectionToServer(connection);
        connection->setControlObject(camera);
    }
    // Renders with every bit of the object mask set, so no object type is filtered out.
    void frame(const Point3F& eye, const Point3F& target) {
        const MatrixF view = chessScene::camera(eye, target, kWidth, kHeight);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
    }
    std::vector<U8> picture() { return gltest::shown(kWidth, kHeight); }

    std::unique_ptr<SceneGraph> graph;
    SceneGraph* savedGraph = nullptr;
    SceneRoot root;
    std::vector<TextureHandle> textures;
    GameConnection* connection = nullptr;
};

TEST_F(WeatherDrawTest, AStrikesBoltsAtTwoAgesWithCullingRestored) {
    weathertest::eval("datablock LightningData(Storm) { strikeTextures[0] = \"fx/bolt\"; };");
    auto* d = dynamic_cast<LightningData*>(Sim::findObject("Storm"));
    ASSERT_TRUE(d);
    char error[256];
    ASSERT_TRUE(d->preload(false, error));
    ASSERT_TRUE(d->strikeTextureHandle[0]);
    auto* storm = new TestLightning;
    // The ghost flag, datablock, transform and sizes are all in place before registerObject(), so
    // the storm is registered in its final state.
    storm->makeGhost();
    storm->setDataBlock(d);
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 0));
    storm->setTransform(at);
    storm->setScale(Point3F(20, 20, 40));
    storm->strikeWidth = 0.6f;
    storm->boltStartRadius = 4;
    ASSERT_TRUE(storm->registerObject());
    Sim::getRootGroup()->addObject(storm);

    // Culling is switched on beforehand so that the check after the frame means something: a
    // render that turned it off and left it off would be noticed.
    zuvedEnable(GL_CULL_FACE);
    // Two generators are seeded so that the bolts come out the same on each run.
    gRandGen.setSeed(11);
    MathUtils::lkRandom.setSeed(5);
    LightningStrikeEvent event;
    event.mStrikePoint[0] = event.mStrikePoint[1] = 0.5f;
    storm->processEvent(&event);
    // Every bolt has shown (their delays are under 0.25 s); none fades yet.
    storm->advanceTime(0.26f);
    storm->advanceTime(0.01f);
    const Point3F eye(0, -50, 8), target(0, 0, 8);
    // Seeding again right before the frame makes the picture independent of how many numbers the
    // event and the time steps have used.
    gRandGen.setSeed(12);
    frame(eye, target);
    EXPECT_TRUE(matchesGolden("weather_strike_shown", picture(), kWidth, kHeight, 2));
    EXPECT_TRUE(zuvedIsEnabled(GL_CULL_FACE)) << "face culling is as the storm found it";

    // Later the bolts fade in the fade colour, their shapes frozen.
    storm->advanceTime(0.35f);
    // The bolts are now 0.62 s past the event. There is no new seed here, because the frozen
    // shapes should not need one.
    frame(eye, target);
    EXPECT_TRUE(matchesGolden("weather_strike_fading", picture(), kWidth, kHeight, 2));
    // Switched off again so that the state does not carry over into later tests.
    zuvedDisable(GL_CULL_FACE);
}

TEST_F(WeatherDrawTest, ASkyFlashAtHalfItsFlashTimeWithCullingRestored) {
    weathertest::eval("datablock WeatherLightningData(Sky) { strikeTextures[0] = \"fx/bolt\";"
                      "flashTextures[0] = \"fx/flash\"; fuzzyTextures[0] = \"fx/glow\"; };");
    auto* d = dynamic_cast<WeatherLightningData*>(Sim::findObject("Sky"));
    char error[256];
    // The null test comes first, so preload() is not called when the datablock is missing or of
    // another type.
    ASSERT_TRUE(d && d->preload(false, error));
    // Only slot 0 was given a texture, so the count covers filled slots rather than the size of
    // the array.
    EXPECT_EQ(d->strikeTextureCount, 1u);
    auto* storm = new TestWeatherLightning;
    storm->makeGhost();
    storm->setDataBlock(d);
    storm->setScale(Point3F(20, 20, 16));
    ASSERT_TRUE(storm->registerObject());
    Sim::getRootGroup()->addObject(storm);
    WeatherLightningStrikeEvent event;
    event.mStrikePoint[0] = 0.4f;
    event.mStrikePoint[1] = 0.5f;
    storm->processEvent(&event);
    // Half of the 0.35 s flash time, 0.175 s.
    storm->advanceTime(0.35f / 2);
    zuvedEnable(GL_CULL_FACE);
    frame(Point3F(0, -45, 2), Point3F(0, 0, 2));
    EXPECT_TRUE(matchesGolden("weather_flash_half", picture(), kWidth, kHeight, 2));
    EXPECT_TRUE(zuvedIsEnabled(GL_CULL_FACE)) << "face culling is as the sky lightning found it";
    zuvedDisable(GL_CULL_FACE);
}

// One row of the rain and snow test: the golden to match, and the settings that tell the two falls
// apart.
struct Fall {
    const char* golden;
    const char* texture;
    bool billboards;
    F32 minSpeed, maxSpeed;
};

TEST_F(WeatherDrawTest, RainAndSnowWithSplashesThatSetTheirOwnBlending) {
    const Fall falls[] = {{"weather_rain", "fx/rain", false, 0.3f, 0.4f},
                          {"weather_snow", "fx/snow", true, 0.05f, 0.08f}};
    const Point3F eye(0, -12, 4), target(0, 0, 1);
    viewFrom(eye, target);
    // A slab whose top is at z = 0 serves as the ground; drops that meet it make the splashes.
    addBlock(Box3F(Point3F(-100, -100, -5), Point3F(100, 100, 0)), TerrainObjectType, true);
    for (const Fall& f : falls) {
        SCOPED_TRACE(f.golden);
        // The random numbers and the clock start over for each row, so the snow picture does not
        // depend on the rain run before it.
        weathertest::platformRandom.setSeed(3);
        weathertest::virtualNow = 1000;
        weathertest::eval(std::string("datablock PrecipitationData(Fall) { dropTexture = \"") + f.texture +
                          "\"; splashTexture = \"fx/splash\"; dropSize = 0.12; splashSize = 0.35;"
                          "useTrueBillboards = " +
                          (f.billboards ? "true" : "false") + "; };");
        auto* p = new TestPrecipitation;
        p->makeGhost();
        // The drop count has to be set before registration: the drops exist once registerObject()
        // returns.
        p->mNumDrops = 600;
        p->mBoxWidth = 16;
        p->mBoxHeight = 12;
        p->mMinSpeed = f.minSpeed;
        p->mMaxSpeed = f.maxSpeed;
        p->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Fall")));
        ASSERT_TRUE(p->registerObject());
        Sim::getRootGroup()->addObject(p);
        ASSERT_TRUE(p->mDropTexture);
        ASSERT_TRUE(p->mSplashTexture);
        for (int tick = 0; tick < 60; ++tick) {
            // The clock moves by 2 per tick, from 1000 to 1120 over the 60 ticks.
            weathertest::virtualNow += 2;
            p->processTick(nullptr);
        }
        // Places the drops midway between two ticks, so the picture also covers interpolation.
        p->interpolateTick(0.5f);
        ASSERT_NE(p->getSplashList(), nullptr) << "some drops have met the ground";
        // Splashes set their own blending: a different function left behind changes nothing.
        zuvedBlendFunc(GL_ONE, GL_ONE);
        frame(eye, target);
        EXPECT_TRUE(matchesGolden(f.golden, picture(), kWidth, kHeight, 2));
        // Without a camera object only the splashes draw, whatever blending was left before.
        NetConnection::setConnectionToServer(nullptr);
        zuvedBlendFunc(GL_ONE, GL_ONE);
        frame(eye, target);
        // This picture, made after additive blending was left behind, is compared with one made
        // after ordinary alpha blending. They can match only if the splashes don't inherit the
        // function.
        const std::vector<U8> afterAdditive = picture();
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        frame(eye, target);
        EXPECT_EQ(picture(), afterAdditive);
        // The next row needs its drops drawn again, and these depend on the connection's camera.
        NetConnection::setConnectionToServer(connection);
        // Removed so that the rain is not in the snow's frame.
        p->deleteObject();
    }
}

// Drops and splashes of the largest size just before the eye each cover the viewport: a scene
// render draws as many as the precipitation fill allows, over every object as a whole, skips the
// rest with one message per object for its life, and the next render starts the count again. Far
// and tiny, the quads of a render are held to what one object can hold.
TEST_F(WeatherDrawTest, AFramesPrecipitationFillAndQuadsAreCappedAsAWhole) {
    const Point3F eye(0, -12, 4), target(0, 0, 1);
    viewFrom(eye, target);
    weathertest::eval("datablock PrecipitationData(Huge) { dropSize = 2147483647; splashSize = 1e30; };");
    weathertest::eval("datablock PrecipitationData(Tiny) { dropSize = 0.01; };");
    Point3F forward = target - eye;
    forward.normalize();
    // Registers an object and puts all its drops at one point on the line of sight. No tick runs
    // afterwards, so they stay there for each render. The checks inside are EXPECT because ASSERT
    // returns without a value, which a lambda returning a pointer can't do.
    auto rain = [&](const char* block, U32 drops, F32 distance, U32 splashes) {
        auto* p = new TestPrecipitation;
        p->makeGhost();
        p->mNumDrops = S32(drops);
        p->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(block)));
        EXPECT_TRUE(p->registerObject());
        Sim::getRootGroup()->addObject(p);
        EXPECT_EQ(p->getDrops().size(), drops);
        for (Raindrop& d : p->drops()) {
            d.visible = true;
            d.drawPosition = eye + forward * distance;
        }
        // Each splash is made from a drop of its own, so splashes must not exceed drops or the
        // index would run past the end.
        for (U32 i = 0; i < splashes; ++i) {
            Raindrop& d = p->drops()[i];
            d.cutoffPoint = eye + forward * distance;
            p->createSplash(&d);
        }
        return p;
    };
    // Two objects with 40 drops and 10 splashes each offer 100 quads, so whatever the cap leaves
    // out of 100 has to show up as skipped.
    TestPrecipitation* near1 = rain("Huge", 40, 1.0f, 10);
    TestPrecipitation* near2 = rain("Huge", 40, 1.0f, 10);
    const F64 screen = F64(kWidth) * F64(kHeight);
    const U32 cap = U32(Precipitation::FillScreens);
    // A reference, so the checks below read the counts of the latest render.
    const FrameFill& fill = Precipitation::smFrameFill;
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE(render);
        weathertest::log().clear();
        frame(eye, target);
        EXPECT_EQ(fill.render, SceneGraph::smRenderCount);
        EXPECT_EQ(fill.drawn, cap);
        EXPECT_EQ(fill.skipped, 100u - cap);
        EXPECT_LE(fill.pixels, screen * Precipitation::FillScreens);
        // The lower bound leaves one screen of slack, while still showing that the budget was
        // nearly used up.
        EXPECT_GE(fill.pixels, screen * (Precipitation::FillScreens - 1));
        size_t said = 0;
        for (const std::string& line : weathertest::log())
            said += line.find("the frame's precipitation fill is spent") != std::string::npos;
        // The log is cleared before each render. The first brings one message from each of the two
        // objects; the second brings none, though quads are skipped again.
        EXPECT_EQ(said, render == 0 ? 2u : 0u);
    }
    near1->deleteObject();
    near2->deleteObject();

    // One object alone holds MaxDrops and the other adds 100, so exactly 100 are left over
    // whichever is drawn first.
    TestPrecipitation* far1 = rain("Tiny", Precipitation::MaxDrops, 50.0f, 0);
    TestPrecipitation* far2 = rain("Tiny", 100, 50.0f, 0);
    frame(eye, target);
    EXPECT_EQ(fill.drawn, Precipitation::MaxDrops);
    EXPECT_EQ(fill.skipped, 100u);
    // Less than one screen is covered, so it is the limit on quads that stops the drawing here,
    // not the fill.
    EXPECT_LT(fill.pixels, screen);
    far1->deleteObject();
    far2->deleteObject();
}

TEST_F(WeatherDrawTest, TheLavaOverlayWithOneColumnWhenTallAndNothingWithoutHeight) {
    weathertest::submerge[0] =
        TextureHandle(TextureManager::registerTexture("fx/lava0", lavaTexture(false), HeldTexture, false));
    weathertest::submerge[1] =
        TextureHandle(TextureManager::registerTexture("fx/lava1", lavaTexture(true), HeldTexture, false));
    Sim::advanceTime(1500);
    auto draw = [&](const RectI& viewport) {
        // Called for the drawing state it sets up; the matrix it returns is not needed. The
        // viewport is set afterwards so that the one under test is in force when the lava renders.
        chessScene::camera(Point3F(0, -5, 0), Point3F(0, 0, 0), kWidth, kHeight);
        dglSetViewport(viewport);
        gLavaFX.render();
        return picture();
    };
    const std::vector<U8> first = draw(RectI(0, 0, kWidth, kHeight));
    EXPECT_EQ(gLavaFX.mColumns, 50u);
    EXPECT_EQ(gLavaFX.mRows, 50u);
    EXPECT_FLOAT_EQ(gLavaFX.mWavePhase, 3.0f + 10.0f);
    EXPECT_FLOAT_EQ(gLavaFX.mScroll, 0.0375f);
    EXPECT_TRUE(matchesGolden("weather_lava", first, kWidth, kHeight, 2));
    EXPECT_FALSE(zuvedIsEnabled(GL_BLEND));
    EXPECT_FALSE(zuvedIsEnabled(GL_TEXTURE_2D));
    // No simulation time passes between the two draws, so the waves must not move; the advance by
    // 250 below must change them.
    EXPECT_EQ(draw(RectI(0, 0, kWidth, kHeight)), first) << "one image per simulation time";
    Sim::advanceTime(250);
    EXPECT_NE(draw(RectI(0, 0, kWidth, kHeight)), first);

    // A viewport taller than wide draws one column of cells over it; one of no height draws nothing.
    const std::vector<U8> background = draw(RectI(0, 0, kWidth, 0));
    // 100 / 240 truncates to an aspect of 0, where the column count falls back to 2, the two edges
    // of a single column of cells.
    const std::vector<U8> tall = draw(RectI(0, 0, 100, kHeight));
    EXPECT_EQ(gLavaFX.mColumns, 2u);
    EXPECT_NE(tall, background);
    // With both handles empty, even a full viewport has to give the same picture as the one
    // without height.
    weathertest::submerge[0] = weathertest::submerge[1] = TextureHandle();
    EXPECT_EQ(draw(RectI(0, 0, kWidth, kHeight)), background) << "no textures: nothing is drawn";
}

TEST_F(WeatherDrawTest, LavaGridSizes) {
    struct Case {
        S32 w, h;
        U32 columns;
        F32 aspect;
    } cases[] = {{640, 480, 50, 1}, {1300, 480, 100, 2}, {960, 480, 100, 2}, {959, 480, 50, 1}, {480, 640, 2, 0}};
    // The aspect is width over height cut down to a whole number: 1300 / 480 is about 2.7 and
    // gives 2, 960 / 480 gives 2, and 959 / 480 falls just short and gives 1. Columns are 50 times
    // that, but 2 when it is 0; rows stay at 50.
    for (const Case& c : cases) {
        dglSetViewport(RectI(0, 0, c.w, c.h));
        // init() takes its sizes from the current viewport, so the viewport has to be set first.
        gLavaFX.init();
        EXPECT_EQ(gLavaFX.mColumns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(gLavaFX.mRows, 50u);
        EXPECT_EQ(gLavaFX.mAspectRatio, c.aspect);
    }
}

} // namespace
