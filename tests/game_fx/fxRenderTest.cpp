// Particles and splash rings drawn through the software graphics processor against golden
// images: our own generated texture, the seed-1 generator and fixed frame times.
#include "fxTestSupport.h"

#include "../scene/effectView.h"
#include "GoldenImage.h"
#include "game/fx/explosionObject.h"
#include "game/fx/splash.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "glTestSupport.h"
#include "light/lightManager.h"
#include "math/mRect.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "textureStartUp.h"

#include <cmath>
#include <memory>

using namespace fxtest;

namespace {

class FxRenderTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        gltest::startTextures(false);
        bitmap.reset(effectview::blob(32, 255, 255, 255));
        texture = TextureHandle("fxBlob", bitmap.get(), false);
        state = effectview::start(camera);
    }
    void TearDown() override {
        state.reset();
        texture = TextureHandle();
        FxTest::TearDown();
        gltest::stopTextures();
    }
    ParticleData* textured(const char* name, const std::string& fields) {
        ParticleData* p = particle(name, fields);
        p->frameTextures[0] = texture;
        p->frameCount = 1;
        return p;
    }
    std::unique_ptr<GBitmap> bitmap;
    TextureHandle texture;
    MatrixF camera;
    std::unique_ptr<SceneState> state;
};

TEST_F(FxRenderTest, GoldenAdditiveAndBlendedBillboardsAndOrientedParticles) {
    textured("Fire", "lifetimeMS = 4000; colors[0] = \"1 0.5 0.1 1\"; colors[1] = \"1 0.2 0 0\"; sizes[0] = 1;"
                     "sizes[1] = 2; spinSpeed = 90;");
    textured("Smoke", "lifetimeMS = 4000; useInvAlpha = true; colors[0] = \"0.3 0.4 0.9 0.8\";"
                      "colors[1] = \"0.3 0.4 0.9 0\"; sizes[0] = 1.5; sizes[1] = 1.5;");
    textured("Streak", "lifetimeMS = 4000; colors[0] = \"0.2 1 0.2 1\"; colors[1] = \"0.2 1 0.2 0.5\"; sizes[0] = 1;"
                       "sizes[1] = 1;");
    ParticleEmitter* fire = emitter(emitterData("FireE", "particles = \"Fire\"; ejectionVelocity = 1.5;"));
    ParticleEmitter* smoke = emitter(emitterData("SmokeE", "particles = \"Smoke\"; ejectionVelocity = 1;"));
    ParticleEmitter* streak =
        emitter(emitterData("StreakE", "particles = \"Streak\"; ejectionVelocity = 3; orientParticles = true;"));
    fire->emitParticles(Point3F(-3, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 12);
    smoke->emitParticles(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 12);
    streak->emitParticles(Point3F(3, 0, 0), Point3F(0, 0, 1), 0.5f, Point3F(0, 0, 0), 12);
    for (int frame = 0; frame < 10; ++frame)
        for (ParticleEmitter* e : {fire, smoke, streak})
            e->advanceTime(0.032f);
    for (ParticleEmitter* e : {smoke, fire, streak})
        e->renderObject(state.get(), nullptr);
    EXPECT_TRUE(matchesGolden("game/fxBillboards", gltest::shown(640, 480), 640, 480, 3));
}

// Particles that allow lighting, with particle lighting on: each cloud takes the colour of the
// point light beside it (red on the left, blue on the right) through the lighting path's white
// texture, at the full brightness of the light manager's exposure stage (which doubles the lit
// colour, as in the game); a cloud that does not allow lighting beside them keeps its own colour.
TEST_F(FxRenderTest, GoldenLitParticlesTakeTheColourOfTheLightBesideThem) {
    const auto savedFactory = SceneGraph::smCreateLightManager;
    SceneGraph::smCreateLightManager = []() -> SceneLightManager* { return new LightManager; };
    auto graph = std::make_unique<SceneGraph>(true);
    SceneGraph::smCreateLightManager = savedFactory;
    SceneGraph* const savedGraph = gClientSceneGraph;
    gClientSceneGraph = graph.get();
    const ParticleLightingHooks savedHooks = ParticleEngine::smLighting;
    ParticleEngine::smLighting = {};
    ParticleEngine::smLighting.particleLightingOn = [] { return true; };
    ParticleEngine::smLighting.setupExposure = LightManager::lkSetupExposureRendering;
    ParticleEngine::smLighting.resetExposure = LightManager::lkResetExposureRendering;
    // The graphics processor's texture units, as the game's start-up reports them: the exposure
    // stage needs the second.
    const GLState savedGL = gGLState;
    gGLState.suppARBMultitexture = true;
    gGLState.maxARBMultitexture = 2;
    // The lighting path's white texture, as the disc's common folder gives it.
    GBitmap white(4, 4, false, GBitmap::RGBA);
    std::fill(white.getWritableBits(), white.getWritableBits() + white.getLevelBytes(0), U8(255));
    const TextureHandle whiteTexture("common/lighting/whiteNoAlpha", &white, false);

    auto* lights = static_cast<LightManager*>(graph->getLightManager());
    ASSERT_NE(lights, nullptr);
    LightInfo red, blue;
    red.mType = blue.mType = LightInfo::Point;
    red.mColor = ColorF(1, 0.15f, 0.1f);
    blue.mColor = ColorF(0.1f, 0.3f, 1);
    red.mRadius = blue.mRadius = 3.5f;
    red.mPosition.set(-3, -1.5f, 0);
    blue.mPosition.set(3, -1.5f, 0);
    lights->lkRegisterGlobalLight(&red);
    lights->lkRegisterGlobalLight(&blue);

    const char* cloud = "lifetimeMS = 4000; colors[0] = \"1 1 1 0.9\"; colors[1] = \"1 1 1 0.3\"; sizes[0] = 1.2;"
                        "sizes[1] = 1.6; useInvAlpha = true;";
    textured("LitSmoke", std::string(cloud) + "allowLighting = true;");
    textured("PlainSmoke", cloud);
    ParticleEmitter* left = emitter(emitterData("LeftE", "particles = \"LitSmoke\"; ejectionVelocity = 1;"));
    ParticleEmitter* right = emitter(emitterData("RightE", "particles = \"LitSmoke\"; ejectionVelocity = 1;"));
    ParticleEmitter* middle = emitter(emitterData("MiddleE", "particles = \"PlainSmoke\"; ejectionVelocity = 1;"));
    left->emitParticles(Point3F(-3, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 12);
    right->emitParticles(Point3F(3, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 12);
    middle->emitParticles(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f, Point3F(0, 0, 0), 12);
    for (int frame = 0; frame < 10; ++frame)
        for (ParticleEmitter* e : {left, right, middle})
            e->advanceTime(0.032f);
    for (ParticleEmitter* e : {left, right, middle})
        e->renderObject(state.get(), nullptr);
    const std::vector<U8> picture = gltest::shown(640, 480);

    ParticleEngine::smLighting = savedHooks;
    gGLState = savedGL;
    gClientSceneGraph = savedGraph;
    lights->lkUnregisterAllLights();
    graph.reset();
    EXPECT_TRUE(matchesGolden("game/fxLitParticles", picture, 640, 480, 3));
}

// An explosion mid-burst: its burst of sparks thrown out in all directions and its smoke
// emitter rising, a quarter of a second after it went off (fixed seed and frame times).
TEST_F(FxRenderTest, GoldenExplosionMidBurst) {
    FxConnection::install();
    textured("Spark", "lifetimeMS = 1500; colors[0] = \"1 0.8 0.3 1\"; colors[1] = \"1 0.3 0 0\"; sizes[0] = 0.4;"
                      "sizes[1] = 0.2;");
    textured("Soot", "lifetimeMS = 2000; useInvAlpha = true; colors[0] = \"0.35 0.3 0.3 0.9\";"
                     "colors[1] = \"0.2 0.2 0.2 0\"; sizes[0] = 1; sizes[1] = 2.5;");
    emitterData("SparkBurst", "particles = \"Spark\"; ejectionVelocity = 12; velocityVariance = 4; thetaMax = 180;");
    emitterData("SootRise", "particles = \"Soot\"; ejectionVelocity = 1.5; ejectionPeriodMS = 20; thetaMax = 40;");
    make<ExplosionData>("ExplosionData", "Blast",
                        "particleEmitter = SparkBurst; particleDensity = 60; particleRadius = 0.5;"
                        "emitter[0] = SootRise; lifetimeMS = 1500;");
    const U32 firstId = Sim::gNextObjectId;
    auto* x = new Explosion;
    ASSERT_TRUE(x->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Blast"))));
    x->setTransform(MatrixF(true));
    x->setInitialState(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f);
    ASSERT_TRUE(x->registerObject());
    ASSERT_TRUE(x->isActive());
    // Every emitter the explosion made: its burst and its own emitters.
    std::vector<SimObjectPtr<ParticleEmitter>> emitters;
    for (U32 id = firstId; id < Sim::gNextObjectId; ++id)
        if (auto* e = dynamic_cast<ParticleEmitter*>(Sim::findObject(id)))
            emitters.emplace_back(e);
    ASSERT_GE(emitters.size(), 2u);
    for (int frame = 0; frame < 8; ++frame) {
        x->advanceTime(0.032f);
        for (auto& e : emitters)
            if (e)
                e->advanceTime(0.032f);
    }
    for (auto& e : emitters)
        if (e)
            e->renderObject(state.get(), nullptr);
    EXPECT_TRUE(matchesGolden("game/fxExplosionMidBurst", gltest::shown(640, 480), 640, 480, 3));
    x->deleteObject();
}

TEST_F(FxRenderTest, GoldenSplashRings) {
    FxConnection::install();
    auto* data = make<SplashData>("SplashData", "Rings",
                                  "numSegments = 24; velocity = 4; ejectionAngle = 40; ejectionFreq = 8;"
                                  "colors[0] = \"0.6 0.8 1 1\"; colors[1] = \"0.6 0.8 1 1\"; startRadius = 1;"
                                  "lifetimeMS = 3000;");
    data->textureHandle[0] = texture;
    auto* s = new Splash;
    s->onNewDataBlock(data);
    s->setPosition(Point3F(0, 0, -1.5f));
    s->setInitialState(Point3F(0, 0, -1.5f), Point3F(0, 0, 1));
    ASSERT_TRUE(s->registerObject());
    for (int frame = 0; frame < 20; ++frame)
        s->advanceTime(0.032f);
    ASSERT_GE(s->getRings().size(), 2u);
    zuvedEnable(GL_CULL_FACE);
    s->renderObject(state.get(), nullptr);
    EXPECT_TRUE(zuvedIsEnabled(GL_CULL_FACE)); // left as it was found
    EXPECT_TRUE(matchesGolden("game/fxSplashRings", gltest::shown(640, 480), 640, 480, 3));
}

// Particles of the largest size just before the camera each cover the screen: a scene render
// draws as many as its fill allows (each counted at most one viewport), skips the rest with one
// message per emitter for its life, and the next scene render starts the count again.
TEST_F(FxRenderTest, AFramesParticleFillIsCappedAsAWhole) {
    textured("Huge", "lifetimeMS = 10000; sizes[0] = 50; sizes[1] = 50; sizes[2] = 50; sizes[3] = 50;");
    ParticleEmitter* a = emitter(emitterData("HugeA", "particles = \"Huge\"; ejectionVelocity = 0.1;"));
    ParticleEmitter* b = emitter(emitterData("HugeB", "particles = \"Huge\"; ejectionVelocity = 0.1;"));
    for (ParticleEmitter* e : {a, b}) {
        e->emitParticles(Point3F(0, -2, 0), Point3F(0, 0, 1), 0.1f, Point3F(0, 0, 0), 40);
        e->advanceTime(0.032f);
        ASSERT_EQ(e->getParticleCount(), 40u);
    }
    const F64 screen = 640.0 * 480.0;
    const U32 cap = U32(ParticleEngine::FillScreens);
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE(render);
        SceneGraph::smRenderCount++;
        log().clear();
        for (ParticleEmitter* e : {a, b})
            e->renderObject(state.get(), nullptr);
        const FrameFill& fill = ParticleEngine::smFrameFill;
        EXPECT_EQ(fill.drawn, cap);
        EXPECT_EQ(fill.skipped, 80u - cap);
        EXPECT_LE(fill.pixels, screen * ParticleEngine::FillScreens);
        EXPECT_GE(fill.pixels, screen * (ParticleEngine::FillScreens - 1));
        // Only the first render says so: the second emitter, whose particles were all skipped,
        // says so too, once.
        size_t said = 0;
        for (const std::string& line : log())
            said += line.find("the frame's particle fill is spent") != std::string::npos;
        EXPECT_EQ(said, render == 0 ? 2u : 0u);
    }
}

TEST_F(FxRenderTest, ASingleRingIsNotDrawn) {
    FxConnection::install();
    auto* data = make<SplashData>("SplashData", "One", "ejectionFreq = 1; lifetimeMS = 3000;");
    data->textureHandle[0] = texture;
    auto* s = new Splash;
    s->onNewDataBlock(data);
    s->setInitialState(Point3F(0, 0, 0), Point3F(0, 0, 1));
    ASSERT_TRUE(s->registerObject());
    s->advanceTime(0.016f);
    ASSERT_EQ(s->getRings().size(), 1u);
    const std::vector<U8> before = gltest::efb(640, 480);
    s->renderObject(state.get(), nullptr);
    EXPECT_EQ(gltest::efb(640, 480), before);
}

} // namespace
