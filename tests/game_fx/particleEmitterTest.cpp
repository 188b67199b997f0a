// Emitters on an injected clock: when particles are made, how far they are advanced, the order of
// the generator's draws, bursts, the pool's blocks and the emitter's deletion.
#include "fxTestSupport.h"

#include "game/fx/particleEngine.h"
#include "sim/sim.h"
#include "sim/simObjectPtr.h"

#include <cmath>
#include <functional>
#include <random>

using namespace fxtest;

namespace {

class EmitterTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        particle("Still", "lifetimeMS = 5000;");
    }
    ParticleEmitter* make(const std::string& fields) {
        ParticleEmitterData* data =
            emitterData(("E" + std::to_string(mCount++)).c_str(), "particles = \"Still\"; " + fields);
        EXPECT_NE(data, nullptr);
        return emitter(data);
    }
    static std::vector<const Particle*> particles(const ParticleEmitter* e) {
        std::vector<const Particle*> out;
        for (const Particle* p = e->getParticleList(); p; p = p->nextInEmitter)
            out.push_back(p);
        return out;
    }
    const Point3F up{0, 0, 1};
    const Point3F zero{0, 0, 0};
    int mCount = 0;
};

// Speed 0 keeps each particle where it was made, so positions show the emission times.
constexpr const char* kStill = "ejectionVelocity = 0; velocityVariance = 0; ";

TEST_F(EmitterTest, TheFirstParticleComesTenMillisecondsIntoTheFourth30MsSpan) {
    ParticleEmitter* e = make(std::string(kStill) + "ejectionPeriodMS = 100;");
    const U32 owed[] = {70, 40, 10};
    for (U32 i = 0; i < 3; ++i) {
        e->emitParticles(Point3F(F32(30 * i), 0, 0), Point3F(F32(30 * (i + 1)), 0, 0), up, zero, 30);
        EXPECT_EQ(e->getParticleList(), nullptr);
        EXPECT_EQ(e->getMsToNextParticle(), owed[i]);
    }
    e->emitParticles(Point3F(90, 0, 0), Point3F(120, 0, 0), up, zero, 30);
    auto list = particles(e);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(list[0]->position.x, 100.0f);
    EXPECT_EQ(list[0]->age, 20u);
    EXPECT_EQ(e->getMsToNextParticle(), 80u);
    EXPECT_EQ(e->getEmitClock(), 120u);
    // Later particles every 100 ms of emission time.
    for (U32 i = 4; i < 8; ++i)
        e->emitParticles(Point3F(F32(30 * i), 0, 0), Point3F(F32(30 * (i + 1)), 0, 0), up, zero, 30);
    list = particles(e);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list[0]->position.x, 200.0f);
}

TEST_F(EmitterTest, A250MsSpanMakesTwoParticlesAdvancesThemAndOwes50) {
    for (bool overrideAdvance : {false, true}) {
        SCOPED_TRACE(overrideAdvance);
        ParticleEmitter* e = make(std::string(kStill) + "ejectionPeriodMS = 100; overrideAdvance = " +
                                  (overrideAdvance ? "true;" : "false;"));
        e->emitParticles(Point3F(0, 0, 0), Point3F(250, 0, 0), up, zero, 250);
        auto list = particles(e);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_FLOAT_EQ(list[1]->position.x, 100.0f);
        EXPECT_FLOAT_EQ(list[0]->position.x, 200.0f);
        EXPECT_EQ(list[1]->age, overrideAdvance ? 0u : 150u);
        EXPECT_EQ(list[0]->age, overrideAdvance ? 0u : 50u);
        EXPECT_EQ(e->getMsToNextParticle(), 50u);
        EXPECT_TRUE(e->isBoundsDirty());
    }
}

TEST_F(EmitterTest, ASpanOfZeroKeepsTheOwedTimeButMovesTheLastPoint) {
    ParticleEmitter* e = make(std::string(kStill) + "ejectionPeriodMS = 100;");
    e->emitParticles(Point3F(0, 0, 0), false, up, zero, 30);
    e->emitParticles(Point3F(5, 6, 7), true, up, zero, 0);
    EXPECT_EQ(e->getMsToNextParticle(), 70u);
    EXPECT_TRUE(e->hasLastEmitPoint());
    EXPECT_EQ(e->getLastEmitPoint(), Point3F(5, 6, 7));
    EXPECT_EQ(e->getParticleList(), nullptr);
}

TEST_F(EmitterTest, AParticleThatWouldDieWithinItsSpanIsNeverKept) {
    particle("Brief", "lifetimeMS = 40;");
    ParticleEmitterData* data = emitterData("BriefE", "particles = \"Brief\"; ejectionPeriodMS = 40;");
    ParticleEmitter* e = emitter(data);
    e->emitParticles(zero, zero, up, zero, 100);
    // Made at 40 (60 to go: dies) and at 80 (20 to go: lives).
    auto list = particles(e);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->age, 20u);
}

TEST_F(EmitterTest, PhiReferenceVelocity90TurnsAQuarterPerSecond) {
    ParticleEmitter* e =
        make(std::string(kStill) + "ejectionPeriodMS = 1000; thetaMin = 90; thetaMax = 90; phiVariance = 0; "
                                   "phiReferenceVel = 90;");
    e->emitParticles(zero, zero, up, zero, 1000);
    e->emitParticles(zero, zero, up, zero, 1000);
    auto list = particles(e);
    ASSERT_EQ(list.size(), 2u);
    const Point3F a = list[1]->ejectionDir, b = list[0]->ejectionDir;
    EXPECT_NEAR(a.z, 0.0f, 1e-5f);
    EXPECT_NEAR(b.z, 0.0f, 1e-5f);
    EXPECT_NEAR(mDot(a, b), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(mCross(a, b).z), 1.0f, 1e-5f);
}

TEST_F(EmitterTest, ThetaZeroEjectsExactlyAlongTheAxis) {
    ParticleEmitter* e = make("ejectionPeriodMS = 10; thetaMin = 0; thetaMax = 0; overrideAdvance = true;");
    const Point3F axis = Point3F(1, 2, 2) * (1.0f / 3.0f);
    e->emitParticles(zero, zero, axis, zero, 10);
    ASSERT_NE(e->getParticleList(), nullptr);
    const Point3F d = e->getParticleList()->ejectionDir;
    EXPECT_NEAR(d.x, axis.x, 1e-6f);
    EXPECT_NEAR(d.y, axis.y, 1e-6f);
    EXPECT_NEAR(d.z, axis.z, 1e-6f);
}

TEST_F(EmitterTest, EachParticleDrawsTheSeed1GeneratorInTheOrderGiven) {
    particle("VarA", "lifetimeMS = 1000; lifetimeVarianceMS = 100; spinRandomMin = -90; spinRandomMax = 90;");
    particle("VarB", "lifetimeMS = 1000; lifetimeVarianceMS = 100; spinRandomMin = -90; spinRandomMax = 90;");
    ParticleEmitterData* data =
        emitterData("Draws", "particles = \"VarA VarB\"; ejectionPeriodMS = 10; thetaMin = 10; thetaMax = 50;"
                             "phiVariance = 0; ejectionVelocity = 2; velocityVariance = 1; overrideAdvance = true;");
    ParticleEngine::destroy();
    ParticleEngine::init(); // seed 1
    ParticleEmitter* e = emitter(data);
    std::minstd_rand0 ref(1); // the same recurrence, from the standard library
    auto frac = [&] { return F32(F64(ref()) * 4.656612873077393e-10); };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const F32 theta = 10 + 40 * frac();
        frac(); // phi: its variance is 0
        const F32 speed = 2 + 1 * (2 * frac() - 1);
        const F32 pick = frac();
        const U32 r = U32(ref());
        const F32 spin = -90 + 180 * frac();

        e->emitParticles(zero, zero, up, zero, 10);
        const Particle* p = e->getParticleList();
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(std::acos(std::clamp(p->ejectionDir.z, -1.0f, 1.0f)) * 180.0f / F32(M_PI), theta, 1e-3f);
        EXPECT_NEAR(p->velocity.len(), speed, 1e-5f);
        EXPECT_EQ(p->particleData, data->particleDataList[U32(std::ceil(pick * 2)) - 1]);
        EXPECT_EQ(p->lifetime, 1000u + r % 201u - 100u);
        EXPECT_FLOAT_EQ(p->spin, spin);
    }
}

TEST_F(EmitterTest, BurstsAroundAPoint) {
    ParticleEmitter* e = make(kStill);
    e->emitParticles(zero, zero, up, zero, 150);
    ASSERT_TRUE(e->hasLastEmitPoint());
    // A zero normal uses +z: every offset lies on or above the point.
    e->emitParticles(Point3F(1, 1, 1), Point3F(0, 0, 0), 2.0f, zero, 20);
    EXPECT_FALSE(e->hasLastEmitPoint());
    auto list = particles(e);
    EXPECT_EQ(list.size(), 21u);
    for (U32 i = 0; i < 20; ++i) {
        EXPECT_GE(list[i]->position.z, 1.0f);
        // Burst particles are not advanced: zero colour and size until the first advanceTime.
        EXPECT_EQ(list[i]->size, 0.0f);
        EXPECT_EQ(list[i]->color.alpha, 0.0f);
    }
    // A burst of none only resets the box.
    e->emitParticles(Point3F(5, 5, 5), up, 1.0f, zero, 0);
    EXPECT_EQ(e->getObjBox().min, Point3F(4, 4, 4));
    EXPECT_EQ(e->getObjBox().max, Point3F(6, 6, 6));
    EXPECT_EQ(particles(e).size(), 21u);
}

TEST_F(EmitterTest, EmissionStopsOnceTheEmitterOutlivesItsLifetime) {
    ParticleEmitter* e = make(std::string(kStill) + "ejectionPeriodMS = 100; lifetimeMS = 1000;");
    EXPECT_EQ(e->getLifeMS(), 1000);
    e->emitParticles(zero, zero, up, zero, 100);
    ASSERT_EQ(particles(e).size(), 1u);
    e->advanceTime(1.0f);
    e->emitParticles(zero, zero, up, zero, 100);
    EXPECT_EQ(particles(e).size(), 2u); // elapsed 1000 is not past 1000
    e->advanceTime(0.001f);
    e->emitParticles(zero, zero, up, zero, 100);
    EXPECT_EQ(particles(e).size(), 2u);
}

TEST_F(EmitterTest, AdvancingAgesMovesAndRetiresParticles) {
    particle("Short", "lifetimeMS = 100;");
    ParticleEmitterData* data =
        emitterData("ShortE", "particles = \"Short Still\"; ejectionVelocity = 1; velocityVariance = 0;"
                              "thetaMax = 0; overrideAdvance = true;");
    ParticleEmitter* e = emitter(data);
    e->emitParticles(zero, up, 0.0f, zero, 30);
    const U32 before = e->getParticleCount();
    e->advanceTime(0.1f);
    U32 shortLeft = 0;
    for (const Particle* p : particles(e)) {
        EXPECT_EQ(p->particleData->getName(), std::string("Still"));
        EXPECT_EQ(p->age, 100u);
        shortLeft += p->particleData->lifetimeMS == 100;
    }
    EXPECT_EQ(shortLeft, 0u);
    EXPECT_LT(e->getParticleCount(), before);
    ColorF mean;
    ASSERT_TRUE(e->getMeanColor(&mean));
    EXPECT_GT(mean.alpha, 0.0f);
}

// The light that takes an emitter's colour would start its alpha sum at 1, which lifts the mean
// above every particle's alpha (2 for one opaque particle).
TEST_F(EmitterTest, MeanColourAlphaIsTheParticlesMeanBecauseAStartingOneWouldLiftItAboveThemAll) {
    particle("Tinted", "lifetimeMS = 5000; colors[0] = \"0.2 0.4 0.6 0.5\"; colors[1] = \"0.2 0.4 0.6 0.5\";"
                       "colors[2] = \"0.2 0.4 0.6 0.5\"; colors[3] = \"0.2 0.4 0.6 0.5\";");
    ParticleEmitterData* data = emitterData("TintedE", "particles = \"Tinted\"; ejectionPeriodMS = 1; " +
                                                           std::string(kStill) + "overrideAdvance = true;");
    ParticleEmitter* e = emitter(data);
    ColorF mean;
    EXPECT_FALSE(e->getMeanColor(&mean)) << "no particles, no mean";
    for (S32 count : {1, 3}) {
        SCOPED_TRACE(count);
        e->emitParticles(zero, up, 0.0f, zero, count);
        e->advanceTime(0.001f); // a particle takes its colour as it ages
        ASSERT_GT(e->getParticleCount(), 0u);
        ASSERT_TRUE(e->getMeanColor(&mean));
        EXPECT_NEAR(mean.red, 0.2f, 1e-5f);
        EXPECT_NEAR(mean.blue, 0.6f, 1e-5f);
        EXPECT_NEAR(mean.alpha, 0.5f, 1e-5f);
    }
}

TEST_F(EmitterTest, The513thParticleTakesASecondBlockAndBlocksAreKept) {
    PEngine* pool = ParticleEngine::get();
    ASSERT_NE(pool, nullptr);
    ParticleEmitter* e = make("ejectionPeriodMS = 1; overrideAdvance = true;");
    e->emitParticles(zero, zero, up, zero, 512);
    EXPECT_EQ(pool->getBlockCount(), 1u);
    e->emitParticles(zero, zero, up, zero, 1);
    EXPECT_EQ(pool->getBlockCount(), 2u);
    e->deleteObject();
    EXPECT_EQ(pool->getBlockCount(), 2u);
    // Warm: a thousand more cycles of making and retiring 1000 particles take no block.
    ParticleEmitter* f = make("ejectionPeriodMS = 1; overrideAdvance = true;");
    for (int i = 0; i < 50; ++i) {
        f->emitParticles(zero, zero, up, zero, 1000);
        f->advanceTime(10.0f);
        ASSERT_EQ(f->getParticleList(), nullptr);
    }
    EXPECT_EQ(pool->getBlockCount(), 2u);
}

TEST_F(EmitterTest, ARecordFromThePoolIsZeroButForItsOwner) {
    PEngine* pool = ParticleEngine::get();
    ParticleEmitter* owner = make("");
    Particle* p = pool->allocateParticle(owner);
    p->position.set(1, 2, 3);
    p->color.set(1, 1, 1, 1);
    p->age = 77;
    pool->releaseParticle(p);
    Particle* q = pool->allocateParticle(nullptr);
    ASSERT_EQ(q, p);
    EXPECT_EQ(q->position, Point3F(0, 0, 0));
    EXPECT_EQ(q->color.alpha, 0.0f);
    EXPECT_EQ(q->age, 0u);
    EXPECT_EQ(q->nextFree, nullptr);
    pool->releaseParticle(q);
}

TEST_F(EmitterTest, DeleteWhenEmptyGoesAfterTheLastParticleAndTheNextTick) {
    ParticleEmitter* e = make(std::string(kStill) + "ejectionPeriodMS = 100;");
    const U32 id = e->getId();
    e->emitParticles(zero, zero, up, zero, 100);
    e->deleteWhenEmpty();
    ASSERT_NE(Sim::findObject(id), nullptr);
    e->advanceTime(1.0f);
    ASSERT_NE(Sim::findObject(id), nullptr);
    e->advanceTime(5.0f);
    EXPECT_TRUE(e->isDeletePending());
    e->processTick(nullptr);
    EXPECT_EQ(Sim::findObject(id), nullptr);
}

TEST_F(EmitterTest, DeleteWhenEmptyOnAnEmitterThatNeverEmittedDeletesItAtOnce_DecidedDeviation) {
    ParticleEmitter* e = make("");
    const U32 id = e->getId();
    e->deleteWhenEmpty();
    EXPECT_EQ(Sim::findObject(id), nullptr);
}

// No group owns an emitter left to die out on its own, so nothing else would ever delete it.
TEST_F(EmitterTest, TheEngineShutdownDeletesReleasedEmittersAndLaterReleasesAtOnce_DecidedDeviation) {
    ParticleEmitter* released = make(std::string(kStill) + "ejectionPeriodMS = 100;");
    ParticleEmitter* owned = make(std::string(kStill) + "ejectionPeriodMS = 100;");
    const U32 releasedId = released->getId(), ownedId = owned->getId();
    SimObjectPtr<ParticleEmitter> watch(owned);
    released->emitParticles(zero, zero, up, zero, 500);
    owned->emitParticles(zero, zero, up, zero, 500);
    ASSERT_NE(released->getParticleList(), nullptr);
    released->deleteWhenEmpty();
    ASSERT_EQ(Sim::findObject(releasedId), released) << "its particles still live";

    ParticleEngine::destroy();
    EXPECT_EQ(Sim::findObject(releasedId), nullptr);
    ASSERT_EQ(Sim::findObject(ownedId), owned) << "its owner deletes it";
    // Released after the shutdown, with no tick to come, it goes at once.
    owned->deleteWhenEmpty();
    EXPECT_EQ(watch.get(), nullptr);
}

TEST_F(EmitterTest, NewEmitterKeysStartFromItsFirstParticleKind_DecidedDeviation) {
    particle("Keyed", "colors[0] = \"0.25 0.5 0.75 1\"; sizes[0] = 3;");
    ParticleEmitter* e = emitter(emitterData("KeyedE", "particles = \"Keyed\"; useEmitterSizes = true;"));
    EXPECT_EQ(e->getSizeKeys()[0], 3.0f);
    EXPECT_EQ(e->getColorKeys()[0].green, 0.5f);
    const F32 sizes[4] = {8, 8, 8, 8};
    e->setSizes(sizes);
    e->emitParticles(zero, zero, up, zero, 150);
    EXPECT_EQ(e->getParticleList()->size, 8.0f);
}

TEST_F(EmitterTest, AnEmitterRefusesADatablockOfAnotherClass) {
    GameBaseData notAnEmitter;
    auto* e = new ParticleEmitter;
    EXPECT_FALSE(e->onNewDataBlock(&notAnEmitter));
    EXPECT_FALSE(e->registerObject());
    delete e;
}

} // namespace

// The box after a span is the one the last new particle gives: that particle where it was made,
// ± 0.5, grown to every other particle. It is worked out once per span, and must equal the
// particle-by-particle rule (checked here against the particles themselves).
TEST_F(EmitterTest, TheBoxAfterASpanHoldsTheNewestAtItsBirthAndEveryOtherParticle) {
    particle("Mover", "lifetimeMS = 5000; dragCoefficient = 0; windCoefficient = 0; gravityCoefficient = 0;");
    for (bool overrideAdvance : {false, true}) {
        SCOPED_TRACE(overrideAdvance);
        ParticleEmitterData* data =
            emitterData(overrideAdvance ? "MoverHeld" : "MoverE",
                        std::string("particles = \"Mover\"; ejectionPeriodMS = 3; ejectionVelocity = 10; "
                                    "thetaMax = 90; overrideAdvance = ") +
                            (overrideAdvance ? "true;" : "false;"));
        ParticleEmitter* e = emitter(data);
        e->emitParticles(Point3F(0, 0, 0), Point3F(50, 0, 0), up, zero, 1000);
        // Made every 3 ms, the last at 999 and advanced 1 ms (unless held).
        auto list = particles(e);
        ASSERT_EQ(list.size(), 333u);
        const Particle* newest = list[0];
        EXPECT_EQ(newest->age, overrideAdvance ? 0u : 1u);
        // With no forces a particle moves in a straight line: back to its birth point.
        const Point3F birth = newest->position - newest->velocity * (F32(newest->age) / 1000.0f);
        Box3F expect(birth - Point3F(0.5f, 0.5f, 0.5f), birth + Point3F(0.5f, 0.5f, 0.5f));
        for (size_t i = 1; i < list.size(); ++i) {
            expect.min.setMin(list[i]->position);
            expect.max.setMax(list[i]->position);
        }
        const Box3F& box = e->getObjBox();
        for (U32 a = 0; a < 3; ++a) {
            EXPECT_NEAR(box.min[a], expect.min[a], 1e-4f) << a;
            EXPECT_NEAR(box.max[a], expect.max[a], 1e-4f) << a;
        }
    }
}

// A hundred emitters at a 1 ms period with 32-second particles ask for 200,000 live particles
// within two seconds. The pool stops at its ceiling and the emitters go on, making particles
// again as records come back.
TEST_F(EmitterTest, ThePoolStopsAtItsCeilingAndEmittersGoOn) {
    PEngine* pool = ParticleEngine::get();
    ASSERT_NE(pool, nullptr);
    particle("Long", "lifetimeMS = 32000;");
    ParticleEmitterData* data = emitterData("Dense", "particles = \"Long\"; ejectionPeriodMS = 1;");
    std::vector<ParticleEmitter*> emitters;
    for (int i = 0; i < 100; ++i)
        emitters.push_back(emitter(data));
    for (int frame = 0; frame < 64; ++frame)
        for (ParticleEmitter* e : emitters) {
            e->emitParticles(Point3F(F32(frame), 0, 0), true, up, zero, 32);
            e->advanceTime(0.032f);
        }
    EXPECT_EQ(pool->getBlockCount(), PEngine::MaxBlocks);
    U32 live = 0;
    for (ParticleEmitter* e : emitters)
        live += U32(particles(e).size());
    EXPECT_EQ(live, PEngine::MaxBlocks * PEngine::BlockSize);
    // Once the first particles die, new ones are made from their records.
    for (ParticleEmitter* e : emitters)
        e->advanceTime(31.0f);
    ParticleEmitter* first = emitters.front();
    const size_t before = particles(first).size();
    first->emitParticles(Point3F(0, 0, 0), true, up, zero, 32);
    EXPECT_GT(particles(first).size(), before);
    EXPECT_EQ(pool->getBlockCount(), PEngine::MaxBlocks);
    // The ceiling holds tens of thousands of particles within its share of the heap.
    EXPECT_GE(PEngine::MaxBlocks * PEngine::BlockSize, 50000u);
    EXPECT_LE(PEngine::MaxBlocks * PEngine::BlockSize * sizeof(Particle), size_t(PEngine::BudgetBytes));
}

// Once the pool refuses a particle, nothing later in the same span or burst could be kept: the
// emitter stops there instead of stepping out the rest (a minute's span at a 2 ms period, a burst
// of a million). The generator shows the work: without the stop each step draws again.
TEST_F(EmitterTest, AFullPoolEndsTheSpanOrBurstAtTheFirstRefusal) {
    PEngine* pool = ParticleEngine::get();
    ASSERT_NE(pool, nullptr);
    particle("Lasting", "lifetimeMS = 40000;");
    ParticleEmitterData* filler = emitterData("Filler", "particles = \"Lasting\"; ejectionPeriodMS = 1;");
    const U32 ceiling = PEngine::MaxBlocks * PEngine::BlockSize;
    for (U32 made = 0; made < ceiling;) {
        ParticleEmitter* e = emitter(filler);
        e->emitParticles(zero, zero, up, zero, 30000);
        const U32 count = U32(particles(e).size());
        ASSERT_GT(count, 0u);
        made += count;
    }
    ASSERT_EQ(pool->getBlockCount(), PEngine::MaxBlocks);
    ParticleEmitterData* varied =
        emitterData("Varied", "particles = \"Lasting\"; ejectionPeriodMS = 2; periodVarianceMS = 1;");

    struct Case {
        const char* what;
        std::function<void(ParticleEmitter*)> emit;
    };
    const Case cases[] = {
        {"span", [&](ParticleEmitter* e) { e->emitParticles(zero, zero, up, zero, 60000); }},
        {"burst", [&](ParticleEmitter* e) { e->emitParticles(zero, up, 1.0f, zero, 1000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleEmitter* e = emitter(varied);
        MRandomLCG probe = ParticleEngine::sRandom;
        c.emit(e);
        EXPECT_TRUE(particles(e).empty());
        // The generator's next value, found within a few draws of where the emission began.
        const U32 next = ParticleEngine::sRandom.randI();
        int draws = 0;
        while (draws < 16 && probe.randI() != next)
            ++draws;
        EXPECT_LE(draws, 3);
    }
}
