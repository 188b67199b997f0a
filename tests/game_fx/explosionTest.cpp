// Explosion objects on an injected tick clock: when they go off and end, the camera shake they
// give a nearby control object, their light, their debris through a double of the debris layer,
// and the coverage test.
#include "fxTestSupport.h"

#include "core/res/resManager.h"
#include "game/fx/cameraFXMgr.h"
#include "game/fx/explosionObject.h"
#include "game/fx/splash.h"
#include "game/items/projectile.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "sdk/dvd/dvd.h"
#include "ts/tsShape.h"

#include <string>
#include <vector>

using namespace fxtest;

namespace {

// Stands in for the debris layer: records each launch, refuses when told to.
class DebrisDouble : public DebrisLauncher {
public:
    bool launch(DebrisData*, const MatrixF&, const Point3F& start, const Point3F& velocity) override {
        starts.push_back(start);
        velocities.push_back(velocity);
        return accept;
    }
    std::vector<Point3F> starts, velocities;
    bool accept = true;
};

class ExplosionTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        con = FxConnection::install();
        gCamFXMgr.clear();
        Explosion::smDebrisLauncher = &debris;
    }
    void TearDown() override {
        Explosion::smDebrisLauncher = nullptr;
        gCamFXMgr.clear();
        delete controlShape;
        FxTest::TearDown();
    }
    Explosion* boom(const char* data, const Point3F& at = Point3F(0, 0, 0)) {
        auto* x = new Explosion;
        EXPECT_TRUE(x->onNewDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(data))));
        MatrixF m(true);
        m.setPosition(at);
        x->setTransform(m);
        x->setInitialState(at, Point3F(0, 0, 1), 1.0f);
        if (!x->registerObject()) {
            delete x;
            return nullptr;
        }
        return x;
    }
    // Ticks until the explosion is gone or `limit` ticks have run; the tick count.
    U32 tickUntilGone(U32 id, U32 limit) {
        U32 ticks = 0;
        while (ticks < limit) {
            auto* x = dynamic_cast<Explosion*>(Sim::findObject(id));
            if (!x)
                break;
            x->processTick(nullptr);
            ++ticks;
        }
        return ticks;
    }
    FxConnection* con = nullptr;
    ShapeBase* controlShape = nullptr;
    DebrisDouble debris;
};

TEST_F(ExplosionTest, NoDelayGoesOffInsideOnAdd) {
    particle("Dot", "lifetimeMS = 500;");
    emitterData("Burst", "particles = \"Dot\";");
    eval("datablock DebrisData(Bits) { category = \"fx\"; };");
    make<ExplosionData>("ExplosionData", "Now",
                        "particleEmitter = Burst; particleDensity = 12; debris = Bits;"
                        "debrisNum = 3;");
    Explosion* x = boom("Now");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->isActive());
    EXPECT_EQ(debris.starts.size(), 3u);
    EXPECT_EQ(debris.starts[0], Point3F(0, 0, 0.5f));
}

// An explosion with an animated shape lives as long as its animation takes at the play speed:
// the test image's 2 s "ambient" sequence at speed 2 lives 1,000 ms, at speed 4 500 ms (the
// same rule that makes a 0.5 s shape at speed 2 live 250 ms).
TEST_F(ExplosionTest, AnAnimatedShapeLivesItsSequencesDurationOverThePlaySpeed) {
    static bool mounted = false;
    if (!mounted) {
        mounted = true;
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
        if (!ResourceManager)
            ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
    }
    const struct {
        const char* name;
        const char* speed;
        U32 endingMS;
    } cases[] = {{"AtTwo", "2", 1000}, {"AtFour", "4", 500}};
    for (const auto& c : cases) {
        make<ExplosionData>("ExplosionData", c.name,
                            std::string("explosionShape = \"simage.dts\";"
                                        "playSpeed = ") +
                                c.speed + "; lifetimeMS = 5000;");
        Explosion* x = boom(c.name);
        ASSERT_NE(x, nullptr) << c.name;
        EXPECT_EQ(x->getEndingMS(), c.endingMS) << c.name;
    }
}

TEST_F(ExplosionTest, A64MsDelayGoesOffAt66AndEndsAtItsLifetime) {
    make<ExplosionData>("ExplosionData", "Later", "delayMS = 64; lifetimeMS = 200;");
    Explosion* x = boom("Later");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getDelayMS(), 64u);
    EXPECT_FALSE(x->isActive());
    for (int tick = 0; tick < 32; ++tick)
        x->processTick(nullptr);
    EXPECT_EQ(x->getCurrentMS(), 64u);
    EXPECT_FALSE(x->isActive());
    x->processTick(nullptr);
    EXPECT_TRUE(x->isActive()); // 66
    EXPECT_EQ(tickUntilGone(x->getId(), 1000), 100u - 33u);
}

TEST_F(ExplosionTest, ALifetimeShorterThanTheDelayNeverGoesOff) {
    make<ExplosionData>("ExplosionData", "Never", "delayMS = 100; lifetimeMS = 50;");
    Explosion* x = boom("Never");
    ASSERT_NE(x, nullptr);
    bool wentOff = false;
    const U32 id = x->getId();
    for (int tick = 0; tick < 100 && Sim::findObject(id); ++tick) {
        x->processTick(nullptr);
        wentOff = wentOff || (Sim::findObject(id) && x->isActive());
    }
    EXPECT_FALSE(wentOff);
    EXPECT_EQ(Sim::findObject(id), nullptr);
}

TEST_F(ExplosionTest, AControlObjectHalfwayInTheRadiusGetsAShakeOf1Over36) {
    controlShape = new ShapeBase;
    MatrixF at(true);
    at.setPosition(Point3F(5, 0, 0));
    controlShape->setTransform(at);
    con->control = controlShape;
    ASSERT_EQ(controlShape->getPosition(), Point3F(5, 0, 0));
    ASSERT_EQ(gameConnectionHooks().getControlObject(getServerGameConnection()), controlShape);
    make<ExplosionData>("ExplosionData", "Shaker",
                        "shakeCamera = true; camShakeRadius = 10; camShakeAmp = \"1 1 1\"; camShakeDuration = 2;");
    ASSERT_NE(boom("Shaker"), nullptr);
    ASSERT_EQ(gCamFXMgr.getCount(), 1u);
    auto* shake = dynamic_cast<CameraShake*>(gCamFXMgr.getNewest());
    ASSERT_NE(shake, nullptr);
    EXPECT_FLOAT_EQ(shake->startAmplitude.x, 1.0f / 36.0f);
    EXPECT_EQ(shake->duration, 2.0f);
    // At the edge of the radius: no shake.
    ASSERT_NE(boom("Shaker", Point3F(-5, 0, 0)), nullptr);
    EXPECT_EQ(gCamFXMgr.getCount(), 1u);
}

TEST_F(ExplosionTest, TheLightRadiusIs25AtHalfLife) {
    make<ExplosionData>("ExplosionData", "Glow",
                        "lightStartRadius = 5; lightEndRadius = 0; lifetimeMS = 200;"
                        "lightStartColor = \"1 1 0 1\"; lightEndColor = \"0 0 1 1\";");
    Explosion* x = boom("Glow");
    ASSERT_NE(x, nullptr);
    for (int tick = 0; tick < 50; ++tick)
        x->processTick(nullptr);
    const LightInfo& light = x->updateLight();
    EXPECT_FLOAT_EQ(light.mRadius, 2.5f);
    EXPECT_FLOAT_EQ(light.mColor.blue, 0.5f);
}

TEST_F(ExplosionTest, ADrawnDebrisCountBelowOneLaunchesNone_DecidedDeviation) {
    eval("datablock DebrisData(Bits) { category = \"fx\"; };");
    make<ExplosionData>("ExplosionData", "Few", "debris = Bits; debrisNum = 1; debrisNumVariance = 50;");
    U32 launched = 0, below = 0;
    for (int i = 0; i < 20; ++i) {
        debris.starts.clear();
        Explosion* x = boom("Few");
        ASSERT_NE(x, nullptr);
        launched += U32(debris.starts.size());
        below += debris.starts.empty();
        EXPECT_LE(debris.starts.size(), 51u);
    }
    EXPECT_GT(below, 0u);
    EXPECT_GT(launched, 0u);
}

TEST_F(ExplosionTest, RefusedDebrisIsReportedAndTheExplosionGoesOn) {
    eval("datablock DebrisData(Bits) { category = \"fx\"; };");
    make<ExplosionData>("ExplosionData", "Refused", "debris = Bits; debrisNum = 2;");
    debris.accept = false;
    log().clear();
    Explosion* x = boom("Refused");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(logHas("Could not register debris for class: Refused"));
}

TEST_F(ExplosionTest, WithoutAGameConnectionAnExplosionIsRefused) {
    make<ExplosionData>("ExplosionData", "Alone", "lifetimeMS = 100;");
    NetConnection::setConnectionToServer(nullptr);
    EXPECT_EQ(boom("Alone"), nullptr);
}

TEST_F(ExplosionTest, CoverageOfAnObjectThatDoesNotExistIsFullWithAWarning) {
    log().clear();
    EXPECT_EQ(eval("echo(calcExplosionCoverage(\"0 0 0\", 987654, 0));").back(), "1");
    EXPECT_TRUE(logHas("calcExplosionCoverage: couldn't find object: 987654"));
}

TEST_F(ExplosionTest, SubExplosionsRunTheirOwnTimings) {
    make<ExplosionData>("ExplosionData", "Child", "delayMS = 32; lifetimeMS = 100;");
    make<ExplosionData>("ExplosionData", "Parent", "subExplosion[0] = Child; subExplosion[3] = Child;");
    const U32 before = Sim::getRootGroup() ? 0 : 0;
    (void)before;
    Explosion* x = boom("Parent");
    ASSERT_NE(x, nullptr);
    U32 children = 0;
    for (SimObject* obj : *con)
        if (auto* e = dynamic_cast<Explosion*>(obj); e && e != x) {
            ++children;
            EXPECT_FALSE(e->isActive());
            EXPECT_EQ(e->getDelayMS(), 32u);
        }
    EXPECT_EQ(children, 2u);
}

U32 explosionsIn(SimSet* set) {
    U32 n = 0;
    for (SimObject* obj : *set)
        n += dynamic_cast<Explosion*>(obj) != nullptr;
    return n;
}

// Data that lists an explosion below itself (as a server may send it) would go off without end,
// each inside the last one's onAdd, until the stack or the heap gives out. The link that closes
// the cycle is refused, directly or through another datablock.
TEST_F(ExplosionTest, AnExplosionListedBelowItselfIsRefusedOnce) {
    make<ExplosionData>("ExplosionData", "Self", "lifetimeMS = 100;");
    eval("Self.subExplosion[0] = Self;");
    log().clear();
    ASSERT_NE(boom("Self"), nullptr);
    EXPECT_EQ(explosionsIn(con), 1u);
    EXPECT_TRUE(logHas("Explosion: sub-explosion Self of Self leads back to it; refused"));

    make<ExplosionData>("ExplosionData", "Ping", "lifetimeMS = 100;");
    make<ExplosionData>("ExplosionData", "Pong", "lifetimeMS = 100; subExplosion[1] = Ping;");
    make<ExplosionData>("ExplosionData", "Start", "lifetimeMS = 100; subExplosion[0] = Ping;");
    eval("Ping.subExplosion[2] = Pong;");
    log().clear();
    ASSERT_NE(boom("Start"), nullptr);
    // Start sets off Ping; Ping's Pong leads back to Ping and is refused.
    EXPECT_EQ(explosionsIn(con), 3u);
    EXPECT_TRUE(logHas("Explosion: sub-explosion Pong of Ping leads back to it; refused"));
}

// Without a cycle, five sub-explosions of five each, six levels deep, would still make 19,531
// explosions at once: the tree below one explosion is bounded.
TEST_F(ExplosionTest, ATreeOfSubExplosionsIsBounded) {
    make<ExplosionData>("ExplosionData", "Level6", "lifetimeMS = 100;");
    for (int level = 5; level >= 0; --level) {
        const std::string below = "Level" + std::to_string(level + 1);
        std::string fields = "lifetimeMS = 100;";
        for (int i = 0; i < 5; ++i)
            fields += " subExplosion[" + std::to_string(i) + "] = " + below + ";";
        make<ExplosionData>("ExplosionData", ("Level" + std::to_string(level)).c_str(), fields);
    }
    log().clear();
    ASSERT_NE(boom("Level0"), nullptr);
    const U32 made = explosionsIn(con);
    EXPECT_LE(made, Explosion::MaxExplosionTree + 1);
    EXPECT_GE(made, 1u + 5u + 25u); // the first levels are all there
    EXPECT_TRUE(logHas("sets off more than 255 explosions"));
}

} // namespace

// A projectile's explosion and splash come from the particle layer itself: each is made,
// registered and goes off where the projectile says; a datablock of another class makes none.
TEST_F(ExplosionTest, AProjectilesExplosionAndSplashAreTheParticleLayersOwn) {
    particle("Dot", "lifetimeMS = 500;");
    emitterData("Burst", "particles = \"Dot\";");
    make<ExplosionData>("ExplosionData", "Hit", "particleEmitter = Burst; particleDensity = 4;");
    make<SplashData>("SplashData", "Plash", "ejectionFreq = 5; lifetimeMS = 500; velocity = 5;");
    ProjectileServices* services = ProjectileServices::get();
    // The objects made between two markers are the effects' (ids are handed out in order).
    auto marker = [] {
        auto* o = new SimObject;
        EXPECT_TRUE(o->registerObject());
        return o;
    };
    SimObject* first = marker();
    EXPECT_EQ(services->createExplosion(dynamic_cast<ExplosionData*>(Sim::findObject("Hit")), Point3F(1, 2, 3),
                                        Point3F(0, 0, 1)),
              ProjectileServices::Registered);
    EXPECT_EQ(
        services->createSplash(dynamic_cast<GameBaseData*>(Sim::findObject("Plash")), MatrixF(true), Point3F(4, 5, 0)),
        ProjectileServices::Registered);
    EXPECT_EQ(
        services->createSplash(dynamic_cast<GameBaseData*>(Sim::findObject("Hit")), MatrixF(true), Point3F(4, 5, 0)),
        ProjectileServices::NotMade);
    EXPECT_EQ(services->createExplosion(nullptr, Point3F(1, 2, 3), Point3F(0, 0, 1)), ProjectileServices::NotMade);
    SimObject* last = marker();
    U32 explosions = 0, splashes = 0;
    for (U32 id = first->getId() + 1; id < last->getId(); ++id) {
        SimObject* object = Sim::findObject(id);
        if (auto* x = dynamic_cast<Explosion*>(object)) {
            ++explosions;
            EXPECT_EQ(x->getPosition(), Point3F(1, 2, 3));
        }
        if (dynamic_cast<Splash*>(object))
            ++splashes;
    }
    EXPECT_EQ(explosions, 1u);
    EXPECT_EQ(splashes, 1u);
    first->deleteObject();
    last->deleteObject();
}
