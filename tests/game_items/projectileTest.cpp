// Projectiles in flight (arming, passing through, bouncing, the source's grace, lifetime, fade,
// the discrete ballistic path), their client effects (trail split at water, splash, explosion,
// decals, animation) and their network form over a local pair.
#include "itemTestSupport.h"

#include "core/stringTable.h"
#include "game/decalData.h"
#include "game/items/projectile.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

using namespace itemtest;

namespace {

// Moves projectiles by hand, one tick for every 2 ms of simulated time, and checks where they are,
// what they hit and what they report. Script callbacks echo hits and explosions into the log,
// while client effects such as emissions, splashes, explosions and lights are recorded by the
// shared services object. Server projectiles are created by script and client ones in C++, and
// both are then ticked through the same loop, which watches a weak reference because a tick may
// delete its object. The last group adds a local server and client: an object is put in scope, and
// a step then carries its pending blocks to the ghost.
constexpr U32 FloorType = StaticObjectType | StaticShapeObjectType;

class ProjectileTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        // Must be in place before anything is fired. The echoed fields come in a fixed order, so
        // "onCollision Slab 1 0 0 0 0 0 1" reads as class Slab, fade 1, position 0 0 0 and normal
        // 0 0 1.
        eval("function ProjectileData::onCollision(%d, %p, %hit, %fade, %pos, %normal)"
             " { echo(\"onCollision\" SPC %hit.getClassName() SPC %fade SPC %pos SPC %normal); }"
             "function ProjectileData::onExplode(%d, %p, %pos, %fade) { echo(\"onExplode\" SPC %pos SPC %fade); }");
    }
    // Numbers the names P1, P2 and so on, so one test can hold several datablocks at once without
    // a clash. Times in the given fields are milliseconds, as in any script.
    ProjectileData* data(const std::string& fields) {
        const std::string name = "P" + std::to_string(++mCount);
        eval("datablock ProjectileData(" + name + ") { category = \"x\"; " + fields + " };");
        return dynamic_cast<ProjectileData*>(Sim::findObject(name.c_str()));
    }
    // A server projectile made by a script, or a client one as a ghost is made (its datablock
    // first, then the fields).
    Projectile* fire(ProjectileData* d, const Point3F& pos, const Point3F& vel, S32 source = -1, bool client = false) {
        // Both ways of creation take position, velocity and source as text. %g keeps six
        // significant digits, so a start value with more digits would be rounded before the
        // projectile sees it.
        char position[96], velocity[96], sourceText[32];
        snprintf(position, sizeof(position), "%g %g %g", pos.x, pos.y, pos.z);
        snprintf(velocity, sizeof(velocity), "%g %g %g", vel.x, vel.y, vel.z);
        snprintf(sourceText, sizeof(sourceText), "%d", source);
        if (client) {
            ClientProjectile* p = new ClientProjectile;
            p->setDataBlock(d);
            p->setDataField(StringTable->insert("initialPosition"), nullptr, position);
            p->setDataField(StringTable->insert("initialVelocity"), nullptr, velocity);
            p->setDataField(StringTable->insert("sourceObject"), nullptr, sourceText);
            EXPECT_TRUE(p->registerObject());
            // Registration alone does not put it in a group; the script path needs no such line.
            Sim::getRootGroup()->addObject(p);
            return p;
        }
        // The final echo prints the new object's id, and the last line of output is used to find
        // it. The source slot is set on this path only; a pair test later looks for that 1 on the
        // ghost.
        const std::string script = std::string("$p = new Projectile() { dataBlock = ") + d->getName() +
                                   "; initialPosition = \"" + position + "\"; initialVelocity = \"" + velocity +
                                   "\"; sourceObject = " + sourceText + "; sourceSlot = 1; }; echo($p);";
        const std::vector<std::string> out = eval(script);
        Projectile* p = out.empty() ? nullptr : dynamic_cast<Projectile*>(Sim::findObject(out.back().c_str()));
        EXPECT_NE(p, nullptr) << script;
        return p;
    }
    // Ticks until the projectile explodes, is deleted or n ticks have passed; returns the ticks run.
    U32 run(Projectile* p, U32 n) {
        // Reaching the lifetime deletes the projectile inside processTick, so the loop and its
        // callers must ask the weak reference and not the raw pointer.
        SimObjectPtr<Projectile> ref(p);
        U32 t = 0;
        while (t < n && ref && !ref->hasExploded()) {
            // The clock moves with the ticks, so events scheduled by a tick, such as the deletion
            // after an explosion, fall due at the right time.
            Sim::advanceTime(2);
            ref->processTick(nullptr);
            ++t;
        }
        return t;
    }
    Slab* floor(bool ghost = false) {
        // The top face lies at z = 0, so a start height is also the distance to the hit.
        return addSlab(Box3F(Point3F(-500, -500, -1), Point3F(500, 500, 0)), FloorType, ghost);
    }
    std::vector<std::string> lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : log())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    U32 mCount = 0;
};

} // namespace

TEST_F(ProjectileTest, ArmingDelayZeroExplodesInTheFirstTickAndIsDeleted500MsLater) {
    floor();
    // At 100 units a second a tick covers 0.2, so a start 0.05 above the floor hits within the
    // first tick.
    Projectile* p = fire(data("armingDelay = 0;"), Point3F(0, 0, 0.05f), Point3F(0, 0, -100));
    SimObjectPtr<Projectile> ref(p);
    EXPECT_EQ(run(p, 10), 1u);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(p->hasExploded());
    EXPECT_EQ(p->getVelocity(), Point3F(0, 0, 0));
    EXPECT_EQ(lines("onCollision"), std::vector<std::string>{"onCollision Slab 1 0 0 0 0 0 1"});
    // The explosion is placed 0.01 off the surface along its normal, while the collision callback
    // gets the contact point itself.
    EXPECT_EQ(lines("onExplode"), std::vector<std::string>{"onExplode 0 0 0.01 1"});
    EXPECT_EQ(p->getExplosionHitType(), FloorType);
    EXPECT_TRUE(p->getDirtyMask() & Projectile::ExplosionMask);
    // Static ground sends no bounce block.
    EXPECT_FALSE(p->getDirtyMask() & Projectile::BounceMask);
    // A second hit explodes nothing more.
    p->explode(Point3F(1, 1, 1), Point3F(0, 0, 1), 0);
    EXPECT_EQ(lines("onExplode").size(), 1u);
    // The explosion happened at the current simulated time, so 498 ms is just short of the 500 ms
    // after which the object goes. From the last advance on only the weak reference may be used.
    Sim::advanceTime(498);
    EXPECT_TRUE(ref);
    Sim::advanceTime(2);
    EXPECT_FALSE(ref);
}

TEST_F(ProjectileTest, UnarmedStraightProjectilePassesThrough) {
    floor();
    // 100 ms is 50 ticks, so all three ticks run unarmed. They cover 3 x 0.2 = 0.6 and end at z =
    // -0.55, inside the slab, without a callback.
    Projectile* p = fire(data("armingDelay = 100;"), Point3F(0, 0, 0.05f), Point3F(0, 0, -100));
    EXPECT_EQ(run(p, 3), 3u);
    EXPECT_FALSE(p->hasExploded());
    EXPECT_EQ(p->getVelocity(), Point3F(0, 0, -100));
    EXPECT_NEAR(p->getCurrPosition().z, 0.05f - 0.6f, 1e-5f);
    EXPECT_TRUE(lines("onCollision").empty());
}

TEST_F(ProjectileTest, UnarmedBallisticProjectileBounces) {
    floor();
    const struct {
        Point3F velocity;
        Point3F after;
        F32 endZ;
    } table[] = {
        // Head on at 100: back at 100 x 0.5, from 0.05 above the hit plus 3/4 of a tick's travel.
        {Point3F(0, 0, -100), Point3F(0, 0, 50), 0.05f + 50 * 0.75f * 0.002f},
        // The tangential part loses the friction share before the whole is halved.
        {Point3F(10, 0, -100), Point3F(10 * 0.7f * 0.5f, 0, 50), 0.05f + 50 * 0.75f * 0.002f},
    };
    for (const auto& row : table) {
        // Without gravity the impact speed stays exactly 100. The hit comes after 0.05 of the 0.2
        // step, so three quarters of the tick remain at 50 units a second: 0.075, plus the 0.05
        // offset, gives 0.125. Sideways, 10 x 0.7 x 0.5 = 3.5.
        ProjectileData* d = data("armingDelay = 1000; isBallistic = true; gravityMod = 0;"
                                 " bounceElasticity = 0.5; bounceFriction = 0.3;");
        Projectile* p = fire(d, Point3F(0, 0, 0.05f), row.velocity);
        run(p, 1);
        EXPECT_NEAR(p->getVelocity().x, row.after.x, 1e-4f);
        EXPECT_NEAR(p->getVelocity().z, row.after.z, 1e-4f);
        EXPECT_NEAR(p->getCurrPosition().z, row.endZ, 1e-5f);
        EXPECT_FALSE(p->hasExploded());
        // Removed so that only one projectile is about in each row.
        p->deleteObject();
    }
}

TEST_F(ProjectileTest, SourceIsIgnoredForSevenTicks) {
    BoxShape* source = addBoxShape(Point3F(0, 0, 0), PlayerObjectType);
    const Box3F box = source->getWorldBox();
    const F32 width = box.max.x - box.min.x;
    const F32 midZ = box.getCenter().z;
    // Replaces the callback from SetUp, so hits are now logged with the object's id and the source
    // the projectile still names.
    eval("function ProjectileData::onCollision(%d, %p, %hit) { echo(\"hit\" SPC %hit SPC %p.sourceObject); }");
    // Crossing the source in ticks 3 to 5 it flies on; reaching it in tick 9 it hits it.
    const F32 fast = width / 2;
    Projectile* early =
        fire(data(""), Point3F(box.max.x + 2.5f * fast, 0, midZ), Point3F(-fast / 0.002f, 0, 0), S32(source->getId()));
    EXPECT_EQ(early->getSourceShape(), source);
    run(early, 12);
    EXPECT_FALSE(early->hasExploded());
    // Twelve steps less the 2.5 of the approach put it well past the far side.
    EXPECT_LT(early->getCurrPosition().x, box.min.x);
    // Once the grace is over the link is dropped for good, and script reads the source as 0.
    EXPECT_EQ(early->getSourceShape(), nullptr);
    EXPECT_EQ(one(std::string(early->getIdString()) + ".sourceObject"), "0");

    // At 0.1 a tick, a distance of 0.85 is covered in the ninth tick, after the grace has ended.
    Projectile* late = fire(data(""), Point3F(box.max.x + 0.85f, 0, midZ), Point3F(-50, 0, 0), S32(source->getId()));
    EXPECT_EQ(run(late, 20), 9u);
    EXPECT_TRUE(late->hasExploded());
    // The source is hit like any other object, and the trailing 0 shows that it was no longer
    // named as source at that moment.
    EXPECT_EQ(lines("hit"), std::vector<std::string>{"hit " + std::string(source->getIdString()) + " 0"});
    // A moving shape that is hit sends the bounce block.
    EXPECT_TRUE(late->getDirtyMask() & Projectile::BounceMask);

    // A source that names no shape is reported; -1 is not.
    log().clear();
    fire(data(""), Point3F(0, 0, 50), Point3F(0, 0, 1), 999999);
    EXPECT_TRUE(logHas("Projectile::onAdd: mSourceObjectId is invalid"));
    log().clear();
    fire(data(""), Point3F(0, 0, 50), Point3F(0, 0, 1), -1);
    EXPECT_FALSE(logHas("mSourceObjectId"));
}

TEST_F(ProjectileTest, LifetimeDeletesOnTheServerOnly) {
    // A lifetime of 0 still allows the first tick to run; the projectile is deleted in it.
    SimObjectPtr<Projectile> zero(fire(data("lifetime = 0;"), Point3F(0, 0, 50), Point3F(1, 0, 0)));
    run(zero, 1);
    EXPECT_FALSE(zero);
    // 20 ms is 10 ticks: alive after nine, gone in the tenth.
    SimObjectPtr<Projectile> ten(fire(data("lifetime = 20;"), Point3F(0, 0, 50), Point3F(1, 0, 0)));
    run(ten, 9);
    EXPECT_TRUE(ten);
    run(ten, 1);
    EXPECT_FALSE(ten);
    // A ghost never deletes itself.
    SimObjectPtr<Projectile> ghost(fire(data("lifetime = 20;"), Point3F(0, 0, 50), Point3F(1, 0, 0), -1, true));
    // Three times the lifetime; removing a ghost is left to the server.
    run(ghost, 30);
    EXPECT_TRUE(ghost);
}

// With a fade delay the fade never reaches 0: kept as specified.
TEST_F(ProjectileTest, FadeIsOneUntilTheDelayAnd0625AtTheEndOfTheLifetime_AsSpecified) {
    ClientProjectile* p = static_cast<ClientProjectile*>(
        fire(data("fadeDelay = 1250; lifetime = 2000;"), Point3F(0, 0, 50), Point3F(1, 0, 0), -1, true));
    // The delay is 625 ticks and the lifetime 1000, and the fade falls by 1/1000 a tick after the
    // delay: 1 - (1000 - 625) / 1000 = 0.625. The delta looks back from the tick and the result is
    // cut to a whole tick, so tick 1000 with 0.5 counts as 999 and gives 0.626, and 626 with 0.5
    // counts as 625 and gives 1.
    const struct {
        U32 tick;
        F32 delta;
        F32 fade;
    } table[] = {{0, 0, 1}, {625, 0, 1}, {626, 0, 0.999f}, {626, 0.5f, 1}, {1000, 0, 0.625f}, {1000, 0.5f, 0.626f}};
    for (const auto& row : table) {
        p->setTick(row.tick);
        p->interpolateTick(row.delta);
        EXPECT_NEAR(p->getFade(), row.fade, 1e-6f) << row.tick << " " << row.delta;
    }
}

// The discrete path: the velocity takes the tick's gravity before the move.
TEST_F(ProjectileTest, BallisticShotLandsWhereTheDiscreteFormSaysToTheTick) {
    floor();
    const F32 dt = 0.002f, g = 9.81f;
    const struct {
        Point3F velocity;
        F32 height;
        F32 gravityMod;
    } shots[] = {{Point3F(20, 0, 5), 1, 1}, {Point3F(0, 30, 0), 0.5f, 0.5f}, {Point3F(-7, 7, 12), 3, 1}};
    for (const auto& shot : shots) {
        char fields[128];
        // 8000 ms is 4000 ticks, the same as the cap given to run below.
        snprintf(fields, sizeof(fields), "isBallistic = true; gravityMod = %g; lifetime = 8000;", shot.gravityMod);
        Projectile* p = fire(data(fields), Point3F(0, 0, shot.height), shot.velocity);
        U32 expected = 0;
        F64 z = shot.height, vz = shot.velocity.z;
        // Repeats the flight step by step in double precision, velocity before height. The tick
        // that takes z below 0 is the one in which the projectile must hit, so it is counted too.
        // Swapping the two updates would shift the landing.
        while (z >= 0) {
            vz -= F64(dt) * g * shot.gravityMod;
            z += vz * dt;
            ++expected;
        }
        EXPECT_EQ(run(p, 4000), expected) << shot.velocity.x;
        EXPECT_TRUE(p->hasExploded());
        const F32 along = Point3F(shot.velocity.x, shot.velocity.y, 0).len();
        const F32 travelled = Point3F(p->getExplosionPosition().x, p->getExplosionPosition().y, 0).len();
        // The hit lies somewhere within the last tick, so the distance along the ground is between
        // expected - 1 and expected whole steps.
        EXPECT_GE(travelled, along * dt * (expected - 1) - 1e-3f);
        EXPECT_LE(travelled, along * dt * expected + 1e-3f);
        EXPECT_NEAR(p->getExplosionPosition().z, 0.01f, 1e-4f);
        p->deleteObject();
    }
}

// ---- client effects ----

TEST_F(ProjectileTest, TrailSplitsAtTheWaterSurfaceWithOneSplash) {
    eval("datablock ParticleData(SmokeSpeck) { category = \"x\"; };datablock ParticleEmitterData(Smoke) { category = \"x\"; particles = \"SmokeSpeck\"; };"
         "datablock ParticleData(BubblesSpeck) { category = \"x\"; };datablock ParticleEmitterData(Bubbles) { category = \"x\"; particles = \"BubblesSpeck\"; };"
         "datablock SplashData(Splashy) { category = \"x\"; };");
    // The top of the water slab and the water level of the services must agree, both at 0 here.
    addSlab(Box3F(Point3F(-50, -50, -20), Point3F(50, 50, 0)), WaterObjectType, true);
    services.waterLevel = 0;
    ProjectileData* both = data("particleEmitter = Smoke; particleWaterEmitter = Bubbles; splash = Splashy;");
    Projectile* p = fire(both, Point3F(0, 0, 0.1f), Point3F(0, 0, -100), -1, true);
    ASSERT_NE(p->getAirEmitter(), nullptr);
    ASSERT_NE(p->getWaterEmitter(), nullptr);
    // One tick goes from 0.1 to -0.1, so the surface cuts the segment in the middle.
    run(p, 1);
    ASSERT_EQ(services.splashes.size(), 1u);
    EXPECT_NEAR(services.splashes[0].at.z, 0.0f, 1e-5f);
    ASSERT_EQ(services.emissions.size(), 2u);
    // The air part is emitted first, from the start to the surface, then the water part from there
    // to the end.
    EXPECT_EQ(services.emissions[0].emitter, p->getAirEmitter());
    EXPECT_NEAR(services.emissions[0].from.z, 0.1f, 1e-6f);
    EXPECT_NEAR(services.emissions[0].to.z, 0.0f, 1e-5f);
    EXPECT_EQ(services.emissions[1].emitter, p->getWaterEmitter());
    EXPECT_NEAR(services.emissions[1].from.z, 0.0f, 1e-5f);
    EXPECT_NEAR(services.emissions[1].to.z, -0.1f, 1e-5f);
    // The trail points against the motion: up for a projectile going down.
    EXPECT_EQ(services.emissions[0].axis, Point3F(0, 0, 1));
    EXPECT_EQ(services.emissions[0].ms, 2u);

    // Coming out: the air emitter on the upper part, the water emitter below.
    services.emissions.clear();
    services.splashes.clear();
    Projectile* up = fire(both, Point3F(0, 0, -0.1f), Point3F(0, 0, 100), -1, true);
    run(up, 1);
    ASSERT_EQ(services.splashes.size(), 1u);
    ASSERT_EQ(services.emissions.size(), 2u);
    // The air part still comes first, though on the way up the water part is flown first.
    EXPECT_EQ(services.emissions[0].emitter, up->getAirEmitter());
    EXPECT_NEAR(services.emissions[0].from.z, 0.0f, 1e-5f);
    EXPECT_EQ(services.emissions[1].emitter, up->getWaterEmitter());
    EXPECT_NEAR(services.emissions[1].to.z, 0.0f, 1e-5f);

    // With one emitter the crossing emits nothing; a segment wholly under water needs the water one.
    services.emissions.clear();
    services.splashes.clear();
    Projectile* airOnly =
        fire(data("particleEmitter = Smoke; splash = Splashy;"), Point3F(0, 0, 0.1f), Point3F(0, 0, -100), -1, true);
    // The first tick crosses the surface and the second runs wholly under water. Without a water
    // emitter neither emits, and the crossing makes no splash although the datablock names one.
    run(airOnly, 2);
    EXPECT_TRUE(services.emissions.empty());
    EXPECT_TRUE(services.splashes.empty());

    // At rest in air the trail goes along (0, 0, 1).
    Projectile* still = fire(data("particleEmitter = Smoke;"), Point3F(0, 0, 5), Point3F(0, 0, 0), -1, true);
    run(still, 1);
    ASSERT_EQ(services.emissions.size(), 1u);
    EXPECT_EQ(services.emissions[0].axis, Point3F(0, 0, 1));
    EXPECT_EQ(services.emissions[0].emitter, still->getAirEmitter());
}

TEST_F(ProjectileTest, EmittersAreReleasedWhenTheProjectileGoes) {
    eval("datablock ParticleData(SmokeSpeck) { category = \"x\"; };datablock ParticleEmitterData(Smoke) { category = \"x\"; particles = \"SmokeSpeck\"; };");
    Projectile* p = fire(data("particleEmitter = Smoke; particleWaterEmitter = Smoke;"), Point3F(0, 0, 5),
                         Point3F(0, 0, 1), -1, true);
    // Held weakly before the deletion, because afterwards the projectile can no longer be asked.
    SimObjectPtr<SimObject> air(p->getAirEmitter()), water(p->getWaterEmitter());
    ASSERT_TRUE(air);
    ASSERT_TRUE(water);
    // The projectile owns its emitters, so deleting it deletes them.
    p->deleteObject();
    EXPECT_FALSE(air);
    EXPECT_FALSE(water);

    // An emitter that goes first is forgotten.
    Projectile* q = fire(data("particleEmitter = Smoke;"), Point3F(0, 0, 5), Point3F(0, 0, 1), -1, true);
    q->getAirEmitter()->deleteObject();
    EXPECT_EQ(q->getAirEmitter(), nullptr);
    // Ticks and deletion after the emitter has gone must cope with the empty pointer.
    run(q, 2);
    q->deleteObject();
}

TEST_F(ProjectileTest, ClientExplosionPicksWaterOrAirAndLaysADecal) {
    eval("datablock ExplosionData(Boom) { category = \"x\"; };"
         "datablock ExplosionData(Splosh) { category = \"x\"; };");
    services.waterLevel = 0;
    ProjectileData* d = data("explosion = Boom; waterExplosion = Splosh;");
    Projectile* dry = fire(d, Point3F(0, 0, 5), Point3F(0, 0, 1), -1, true);
    // Called directly, without a tick, so the given position alone decides between air and water.
    dry->explode(Point3F(0, 0, 5), Point3F(0, 0, 1), TerrainObjectType);
    Projectile* wet = fire(d, Point3F(0, 0, -5), Point3F(0, 0, 1), -1, true);
    wet->explode(Point3F(0, 0, -5), Point3F(0, 0, 1), 0);
    ASSERT_EQ(services.explosions.size(), 2u);
    EXPECT_EQ(services.explosions[0].data, Sim::findObject("Boom"));
    EXPECT_EQ(services.explosions[1].data, Sim::findObject("Splosh"));
    // The script callback is not run for a client projectile.
    EXPECT_TRUE(logHas("onExplode") == false);

    // A failed effect is logged with the datablock's name, yet the projectile still counts as
    // exploded.
    services.explosionResult = ProjectileServices::Failed;
    Projectile* failing = fire(d, Point3F(0, 0, 5), Point3F(0, 0, 1), -1, true);
    failing->explode(Point3F(0, 0, 5), Point3F(0, 0, 1), 0);
    EXPECT_TRUE(logHas("Projectile(" + std::string(d->getName()) + ")::explode: couldn't register explosion"));
    EXPECT_TRUE(failing->hasExploded());
}

TEST_F(ProjectileTest, ActivatePlaysOnceThenMaintain) {
    Projectile* p = fire(data("projectileShapeName = \"sbolt.dts\";"), Point3F(0, 0, 5), Point3F(0, 0, 1), -1, true);
    ASSERT_NE(p->getShapeInstance(), nullptr);
    TSThread* activate = p->getActivateThread();
    ASSERT_NE(activate, nullptr);
    // The length of the sequence sets the steps below: 0.3 stays inside it and a second 0.3 would
    // pass its end.
    EXPECT_NEAR(p->getShapeInstance()->getDuration(activate), 0.5f, 1e-6f);
    p->advanceTime(0.3f);
    EXPECT_NEAR(p->getShapeInstance()->getTime(activate), 0.3f, 1e-5f);
    EXPECT_EQ(p->getMaintainThread(), nullptr);
    p->advanceTime(0.3f);
    ASSERT_NE(p->getMaintainThread(), nullptr);
    // 0.3 + 0.3 is more than 0.5, so the whole second step goes to the maintain thread. The
    // activate thread stays at 0.3 and the overshoot is not split between them.
    EXPECT_NEAR(p->getShapeInstance()->getTime(activate), 0.3f, 1e-5f);
    EXPECT_NEAR(p->getShapeInstance()->getTime(p->getMaintainThread()), 0.3f, 1e-5f);
    p->advanceTime(1.0f);
    EXPECT_NEAR(p->getShapeInstance()->getTime(activate), 0.3f, 1e-5f);
    // From now on only the maintain thread moves: 0.3 + 1.0 = 1.3.
    EXPECT_NEAR(p->getShapeInstance()->getTime(p->getMaintainThread()), 1.3f, 1e-5f);
}

TEST_F(ProjectileTest, LightKeepsItsColourUnderWaterUnlessItHasAWaterLight) {
    services.waterLevel = 0;
    // Blue tells the colours apart: the red light has none and the water light has 1.
    const struct {
        const char* fields;
        F32 blue;
    } table[] = {
        {"hasLight = true; lightColor = \"1 0 0 1\"; lightRadius = 4;", 0},
        {"hasLight = true; lightColor = \"1 0 0 1\"; hasWaterLight = true; waterLightColor = \"0 0 1 1\";", 1}};
    for (const auto& row : table) {
        Projectile* p = fire(data(row.fields), Point3F(0, 0, -5), Point3F(0, 0, 1), -1, true);
        EXPECT_TRUE(Sim::gLightSet->isMember(p));
        run(p, 1);
        // The light is placed from the interpolated state, so this comes after the tick and before
        // the lights are asked for. One tick at speed 1 raises it by 0.002.
        p->interpolateTick(0);
        services.lights.clear();
        p->registerLights(nullptr, false);
        ASSERT_EQ(services.lights.size(), 1u);
        EXPECT_EQ(services.lights[0].mColor.blue, row.blue);
        EXPECT_NEAR(services.lights[0].mPosition.z, -5 + 0.002f, 1e-5f);
        // An exploded projectile still exists for a while but gives no light.
        p->explode(Point3F(0, 0, -5), Point3F(0, 0, 1), 0);
        services.lights.clear();
        p->registerLights(nullptr, false);
        EXPECT_TRUE(services.lights.empty());
    }
}

TEST_F(ProjectileTest, CalculateImpactIsNeverTheWayToAsk) {
    Projectile* p = fire(data(""), Point3F(0, 0, 5), Point3F(0, 0, 1));
    // Starts from values other than zero, so it can be seen that both outputs are cleared.
    Point3F point(1, 2, 3);
    F32 time = 4;
    EXPECT_FALSE(p->calculateImpact(1.0f, point, time));
    EXPECT_EQ(point, Point3F(0, 0, 0));
    EXPECT_EQ(time, 0.0f);
    EXPECT_TRUE(logHas("Projectile::calculateImpact: Should never be called"));
}

// ---- over a local pair ----

class ProjectilePairTest : public ProjectileTest {
protected:
    void SetUp() override {
        ProjectileTest::SetUp();
        // The base set-up comes first, since the callbacks must be there before anything is fired.
        makePair();
    }
    // Null until an update has created the ghost, so tests step first and then assert.
    Projectile* ghost(Projectile* p) { return dynamic_cast<Projectile*>(ghostOf(p)); }
};

TEST_F(ProjectilePairTest, SpeedIsCappedAndTinySpeedsArriveAsZero) {
    // The initial block sends speed in steps of 1/32, up to 8191 of them: 300 arrives as 255.97, a
    // length of about 0.014 is less than one step and arrives as 0, and 100 is exactly 3200 steps.
    const struct {
        Point3F velocity;
        F32 speed;
    } table[] = {{Point3F(300, 0, 0), 8191.0f / 32}, {Point3F(0, 0.01f, 0.01f), 0}, {Point3F(0, 100, 0), 100}};
    for (const auto& row : table) {
        Projectile* p = fire(data(""), Point3F(1.234f, -5.678f, 9.1f), row.velocity);
        scopeIn(p);
        step();
        Projectile* g = ghost(p);
        ASSERT_NE(g, nullptr);
        // The first update carries every block, the exact bounce block last; the initial block
        // alone carries the quantised speed.
        EXPECT_EQ(g->getVelocity(), row.velocity);
        // Sends this block alone, so the exact velocity from the first update is overwritten by
        // the rounded one.
        p->setMaskBits(Projectile::InitialBlockMask);
        step();
        EXPECT_NEAR(g->getVelocity().len(), row.speed, 1e-3f);
        EXPECT_NEAR(g->getCurrPosition().x, 1.234f, 0.01f);
        EXPECT_NEAR(g->getCurrPosition().y, -5.678f, 0.01f);
    }
}

TEST_F(ProjectilePairTest, SourceNotYetGhostedKeepsTheInitialBlockPending) {
    BoxShape* source = addBoxShape(Point3F(20, 0, 0), PlayerObjectType);
    Projectile* p = fire(data(""), Point3F(0, 0, 5), Point3F(1, 0, 0), S32(source->getId()));
    // Only the projectile is put in scope, so at first the client has no ghost that the source
    // could refer to.
    scopeIn(p);
    step();
    Projectile* g = ghost(p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getSourceShape(), nullptr);
    EXPECT_EQ(g->getSourceObjectId(), -1);

    scopeIn(source);
    step();
    // The block can name the source only once the client knows its ghost, so a further step leaves
    // room for the pending block.
    step();
    ASSERT_NE(ghostOf(source), nullptr);
    EXPECT_EQ(g->getSourceShape(), ghostOf(source));
    // On the client the id is the ghost index of the source, not its object id on the server.
    EXPECT_EQ(g->getSourceObjectId(), server->getGhostIndex(source));
    EXPECT_EQ(g->getSourceSlot(), 1);
}

TEST_F(ProjectilePairTest, ExplosionBlockArrivesBeforeTheClientsOwnHit) {
    eval("datablock ExplosionData(Boom) { category = \"x\"; };");
    floor();
    Projectile* p = fire(data("explosion = Boom;"), Point3F(0, 0, 0.5f), Point3F(0, 0, -100));
    scopeIn(p);
    step();
    Projectile* g = ghost(p);
    ASSERT_NE(g, nullptr);
    // Only the server's object is ticked. With 0.2 a tick from a height of 0.5 it hits in its
    // third tick, while the ghost has not moved and learns of it from the next step.
    run(p, 5);
    ASSERT_TRUE(p->hasExploded());
    EXPECT_FALSE(g->hasExploded());
    step();
    EXPECT_TRUE(g->hasExploded());
    ASSERT_EQ(services.explosions.size(), 1u);
    // Compared exactly, so the explosion's position must arrive without rounding.
    EXPECT_EQ(services.explosions[0].at, p->getExplosionPosition());
    EXPECT_EQ(services.explosions[0].normal, Point3F(0, 0, 1));
    // Its own later hit makes no second explosion.
    g->explode(Point3F(0, 0, 0), Point3F(0, 0, 1), 0);
    EXPECT_EQ(services.explosions.size(), 1u);
}

TEST_F(ProjectilePairTest, BounceBlockCarriesPositionAndVelocityExactly) {
    Projectile* p = fire(data(""), Point3F(0, 0, 5), Point3F(1, 2, 3));
    scopeIn(p);
    step();
    Projectile* g = ghost(p);
    ASSERT_NE(g, nullptr);
    // Moves the server's object away from what the ghost was told, so the equality below can only
    // come from a new update.
    run(p, 3);
    // The block is requested by hand; no bounce takes place.
    p->setMaskBits(Projectile::BounceMask);
    step();
    EXPECT_EQ(g->getCurrPosition(), p->getCurrPosition());
    EXPECT_EQ(g->getVelocity(), p->getVelocity());
}
