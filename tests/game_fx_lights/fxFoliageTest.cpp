// The foliage replicator: seeded placement on the surfaces below, the culling resolution and
// tree, slopes and water, the update, the distance fade, and the culled visible set against a
// brute-force test of every billboard.
#include "fxTestSupport.h"

#include "../ts/chessScene.h"

#include "collision/collision.h"
#include "core/bitStream.h"
#include "math/mathUtils.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/sim.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

using fxtest::FxTest;

namespace {

// An endless plane through origin with the given normal, of the given type.
class Ground : public SceneObject {
    typedef SceneObject Parent;

public:
    // The normal is normalised so that the dot products in castRay are distances in world units.
    // The type is added to whatever bits the base class set. The ground enters gClientContainer
    // here and the destructor takes it out, so a ground takes part in ray casts for exactly as
    // long as it lives.
    Ground(const Point3F& origin, const Point3F& normal, U32 type) : mOrigin(origin), mNormal(normal) {
        mNormal.normalize();
        mTypeMask |= type;
        // The box is centred on the world origin, not on the plane's origin, and is large enough
        // that a placement ray anywhere near a replicator falls inside it.
        mObjBox = Box3F(-5000, -5000, -5000, 5000, 5000, 5000);
        resetWorldBox();
        gClientContainer.addObject(this);
    }
    ~Ground() override { gClientContainer.removeObject(this); }
    // Finds the hit from the signed distances of both ends to the plane. With the plane at z = 3
    // and a ray from z = 10 to z = -10, ds is 7 and de is -13, so t = 7 / 20 = 0.35 and the hit
    // lies at 10 - 0.35 * 20 = 3.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        const F32 ds = mDot(start - mOrigin, mNormal), de = mDot(end - mOrigin, mNormal);
        // An end exactly on the plane counts as the lower side: a ray from above that stops there
        // hits at t = 1, while one that starts there and goes down misses. Past this test ds and
        // de differ, so the division below cannot be by zero.
        if ((ds > 0) == (de > 0) || ds == de)
            return false;
        info->t = ds / (ds - de);
        info->normal = mNormal;
        info->object = this;
        return true;
    }

private:
    Point3F mOrigin, mNormal;
};

// Owns the replicators and grounds of one test. The replicators are never registered with the sim,
// so a plain delete is the right way to end them.
class FoliageTest : public FxTest {
protected:
    // The replicators go first, then the grounds, and the base class last, so that each Ground
    // destructor runs while the fixture around it is still up.
    void TearDown() override {
        for (TestFoliage* f : made)
            delete f;
        made.clear();
        grounds.clear();
        FxTest::TearDown();
    }
    // A client replicator at the origin with its fields set by `set`, not registered.
    template <class Set> TestFoliage* make(Set&& set) {
        // The file and seed are given before `set` runs, so a test can override them. The slopes
        // follow it, because they derive from regions that `set` may change.
        auto* f = new TestFoliage;
        f->mFieldData.mFoliageFile = Con::intern("fx/grass");
        f->mFieldData.mSeed = 1234;
        set(f->mFieldData);
        // An unregistered replicator gets its slopes by hand here. A region of 0 makes the slope
        // infinite in IEEE arithmetic, and DistanceFadeAndPhases relies on distanceAlpha coping
        // with that.
        f->mFadeInSlope = 1.0f / f->mFieldData.mFadeInRegion;
        f->mFadeOutSlope = 1.0f / f->mFieldData.mFadeOutRegion;
        // Both transforms are set, since the culling tests pass the render transform to the render
        // list. They have to agree for the planes to match the placed billboards.
        f->setTransform(MatrixF(true));
        f->setRenderTransform(MatrixF(true));
        made.push_back(f);
        return f;
    }
    // The fixture keeps ownership. The returned pointer is good until grounds.clear() or TearDown,
    // and clearing is also how a test takes the surfaces out of the world halfway through.
    Ground* ground(const Point3F& origin, const Point3F& normal, U32 type = TerrainObjectType) {
        grounds.push_back(std::make_unique<Ground>(origin, normal, type));
        return grounds.back().get();
    }
    // Compares billboard i with billboard i and floats for exact equality: the same seed has to
    // repeat the same draws in the same order, so a tolerance would only hide a difference.
    static bool sameLayout(const TestFoliage* a, const TestFoliage* b) {
        if (a->getItemCount() != b->getItemCount())
            return false;
        for (U32 i = 0; i < a->getItemCount(); ++i) {
            const fxFoliageItem* x = a->getItem(i);
            const fxFoliageItem* y = b->getItem(i);
            if (x->transform.getPosition() != y->transform.getPosition() || x->width != y->width ||
                x->height != y->height || x->flipped != y->flipped || x->swayPhase != y->swayPhase ||
                x->swayRate != y->swayRate || x->lightPhase != y->lightPhase || x->lightRate != y->lightRate)
                return false;
        }
        return true;
    }
    std::vector<TestFoliage*> made;
    // Held by pointer because the container refers to each ground by address; growth of the vector
    // must not move the objects themselves.
    std::vector<std::unique_ptr<Ground>> grounds;
};

TEST_F(FoliageTest, OneSeedOneLayout) {
    // The plane lies at z = 3 and not 0, so the height check below can only pass if the ray's hit
    // point was used.
    ground(Point3F(0, 0, 3), Point3F(0, 0, 1));
    const auto fields = [](fxFoliageReplicator::tagFieldData& f) {
        f.mFoliageCount = 200;
        f.mFixAspectRatio = false;
        f.mSwayOn = true;
        f.mLightOn = true;
    };
    TestFoliage* a = make(fields);
    TestFoliage* b = make(fields);
    a->CreateFoliage();
    b->CreateFoliage();
    ASSERT_EQ(a->getItemCount(), 200u);
    EXPECT_TRUE(sameLayout(a, b));
    // Building again on the same object must replace the old billboards and start the random
    // sequence over. Appending would give 400 items, and a sequence that ran on would give other
    // positions.
    a->CreateFoliage();
    EXPECT_TRUE(sameLayout(a, b)) << "a rebuild places the same billboards";

    // They spread over the ring, stand on the ground and vary.
    std::set<F32> heights;
    U32 flipped = 0;
    for (U32 i = 0; i < a->getItemCount(); ++i) {
        const fxFoliageItem* item = a->getItem(i);
        const Point3F p = item->transform.getPosition();
        EXPECT_FLOAT_EQ(p.z, 3.0f);
        EXPECT_LE(std::fabs(p.x), 128.0f);
        EXPECT_GE(item->height, 1.0f);
        EXPECT_LE(item->height, 5.0f);
        EXPECT_GE(item->swayPhase, 0.0f);
        // The phase range is half open, the same range wrapPhase reduces to.
        EXPECT_LT(item->swayPhase, 720.0f);
        heights.insert(item->height);
        // The flag adds 0 or 1. For 200 even chances about 100 flips are expected with a standard
        // deviation near 7, so the limits of 50 and 150 below are very wide, and the fixed seed
        // keeps the result the same on every run.
        flipped += item->flipped;
    }
    EXPECT_GT(heights.size(), 100u);
    EXPECT_GT(flipped, 50u);
    EXPECT_LT(flipped, 150u);

    TestFoliage* c = make([&](fxFoliageReplicator::tagFieldData& f) {
        // Reuses the same settings and changes the seed alone, so a different layout can come from
        // nothing else.
        fields(f);
        f.mSeed = 99;
    });
    c->CreateFoliage();
    EXPECT_FALSE(sameLayout(a, c));
}

// With seed 0 every draw is expected at the low end of its range: angle 0 at the inner radius of 7
// gives the point (7, 0), no billboard is flipped, and height and width stay at their minimum of
// 1.
TEST_F(FoliageTest, SeedZeroStacksEverythingOnOnePoint) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    TestFoliage* f = make([](fxFoliageReplicator::tagFieldData& d) {
        d.mSeed = 0;
        d.mFoliageCount = 20;
        // An inner radius other than 0 keeps the expected point apart from the replicator's own
        // position.
        d.mInnerRadiusX = 7;
        d.mFixAspectRatio = false;
    });
    f->CreateFoliage();
    ASSERT_EQ(f->getItemCount(), 20u);
    for (U32 i = 0; i < 20; ++i) {
        const fxFoliageItem* item = f->getItem(i);
        EXPECT_EQ(item->transform.getPosition(), Point3F(7, 0, 0));
        EXPECT_FALSE(item->flipped);
        EXPECT_FLOAT_EQ(item->height, 1.0f);
        EXPECT_FLOAT_EQ(item->width, 1.0f);
    }
}

TEST_F(FoliageTest, CullResolutionRangeAndTheTree) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    // Both ends of the range, 8 and 128, are accepted; 7 and 129 lie just outside, and -1 shows
    // that the value is compared as a signed number.
    struct Case {
        S32 resolution;
        bool accepted;
    } cases[] = {{8, true}, {128, true}, {64, true}, {7, false}, {129, false}, {-1, false}};
    for (const Case& c : cases) {
        // The console lines are shared by all cases, so they are emptied first; otherwise a
        // message from an earlier case would satisfy a later one.
        fxtest::lines().clear();
        TestFoliage* f = make([&](fxFoliageReplicator::tagFieldData& d) { d.mCullResolution = c.resolution; });
        f->CreateFoliage();
        EXPECT_EQ(f->getItemCount() > 0, c.accepted) << c.resolution;
        EXPECT_EQ(fxtest::hasLine("fxFoliageReplicator - Could create Foliage, invalid Culling Resolution!"),
                  !c.accepted)
            << c.resolution;
        if (!c.accepted) {
            EXPECT_TRUE(fxtest::hasLine("fxFoliageReplicator - Culling Resolution *must* be >=8 or <= 128.00!"));
        }
    }
    TestFoliage* f = make([](fxFoliageReplicator::tagFieldData&) {});
    f->CreateFoliage();
    // Depth 2 means the root, its 4 children and their 16 leaves: 1 + 4 + 16 = 21 nodes.
    EXPECT_EQ(f->mTreeDepth, 2u);
    EXPECT_EQ(f->mNodeCapacity, 21u);
    EXPECT_EQ(f->getRoot()->level, 2u);
    // Every billboard sits in at least one leaf; the leaves are level 0.
    std::set<const fxFoliageItem*> inLeaves;
    // Walks the tree with an explicit stack. Levels count down from the depth at the root to 0 at
    // the leaves, so each child must be one below its parent.
    std::vector<const fxFoliageQuadrantNode*> stack{f->getRoot()};
    while (!stack.empty()) {
        const fxFoliageQuadrantNode* n = stack.back();
        stack.pop_back();
        for (const fxFoliageQuadrantNode* c : n->children)
            if (c) {
                EXPECT_EQ(c->level, n->level - 1);
                stack.push_back(c);
            }
        if (n->level == 0)
            inLeaves.insert(n->leafItems.begin(), n->leafItems.end());
    }
    // A billboard that straddles cells may be held by several leaves. The set counts it once, so
    // equal sizes mean that none was left out.
    EXPECT_EQ(inLeaves.size(), f->getItemCount());
}

TEST_F(FoliageTest, SlopesAndRetries) {
    // A ground tilted 30 degrees: its normal's z is cos 30.
    ground(Point3F(0, 0, 0), Point3F(0.5f, 0, 0.8660254f));
    // A hit passes when its normal's z is at least the cosine of the allowed slope. The ground
    // gives 0.866: cos 31 is 0.857 and passes, cos 20 is 0.940 and fails.
    struct Case {
        S32 slope;
        bool placed;
    } cases[] = {{90, true}, {60, true}, {31, true}, {20, false}, {0, false}};
    for (const Case& c : cases) {
        fxtest::lines().clear();
        TestFoliage* f = make([&](fxFoliageReplicator::tagFieldData& d) {
            d.mAllowedTerrainSlope = c.slope;
            d.mFoliageCount = 3;
            d.mFoliageRetries = 2;
        });
        f->CreateFoliage();
        EXPECT_EQ(f->getItemCount(), c.placed ? 3u : 0u) << c.slope;
        EXPECT_EQ(fxtest::hasLine("fxFoliageReplicator - Could not find satisfactory position for Foliage!"),
                  !c.placed);
    }
    // A flat ground passes slope 0: a normal z equal to the limit passes.
    grounds.clear();
    // The tilted ground has to be gone before this one is added, or rays could still land on it.
    // Here the limit is cos 0 = 1, exactly the flat normal's z.
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    TestFoliage* flat = make([](fxFoliageReplicator::tagFieldData& d) { d.mAllowedTerrainSlope = 0; });
    flat->CreateFoliage();
    EXPECT_EQ(flat->getItemCount(), 10u);

    // Nothing below: no retries, negative retries and a negative count end at once.
    grounds.clear();
    // With 0 or -1 retries each of the 3 billboards still gives its one warning. A count of -5
    // means no billboards at all, hence no warnings.
    struct Bad {
        S32 count, retries;
        size_t warnings;
    } bad[] = {{3, 0, 3}, {3, -1, 3}, {-5, 100, 0}};
    for (const Bad& b : bad) {
        fxtest::lines().clear();
        TestFoliage* f = make([&](fxFoliageReplicator::tagFieldData& d) {
            d.mFoliageCount = b.count;
            d.mFoliageRetries = b.retries;
        });
        f->CreateFoliage();
        EXPECT_EQ(f->getItemCount(), 0u);
        size_t warnings = 0;
        // Counted by hand, because hasLine tells only whether a line occurred and not how often.
        for (const std::string& l : fxtest::lines())
            warnings += l == "fxFoliageReplicator - Could not find satisfactory position for Foliage!";
        EXPECT_EQ(warnings, b.warnings) << b.count << " " << b.retries;
    }
}

// Counts rays and lets every one pass: a world with nothing to stand on.
class Nothing : public Ground {
public:
    // Keeps the base class's large box and its place in the client container, so placement rays
    // are offered to it, while the override below reports no hit.
    Nothing() : Ground(Point3F(0, 0, 0), Point3F(0, 0, 1), TerrainObjectType) {}
    bool castRay(const Point3F&, const Point3F&, RayInfo*) override {
        ++rays;
        return false;
    }
    U32 rays = 0;
};

// FoliageCount and FoliageRetries come from missions and, as raw 32-bit numbers, from the wire: a
// million billboards would exhaust the heap, and two billion retries over nothing tie a client up
// for minutes. The count has a ceiling from the heap, each billboard a ceiling of attempts, and a
// whole build one of rays.
TEST_F(FoliageTest, CountsRetriesAndRaysHaveCeilings) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    fxtest::lines().clear();
    TestFoliage* many = make([](fxFoliageReplicator::tagFieldData& d) { d.mFoliageCount = 1000000; });
    many->CreateFoliage();
    EXPECT_EQ(many->getItemCount(), fxFoliageReplicator::MaxFoliageCount);
    // A floor under the ceiling itself: lowering MaxFoliageCount below 20000 would cut into large
    // but legitimate missions.
    EXPECT_GE(fxFoliageReplicator::MaxFoliageCount, 20000u);
    // The expected text is built from the constant, so it follows a change of the limit.
    const std::string most = std::to_string(fxFoliageReplicator::MaxFoliageCount);
    EXPECT_TRUE(fxtest::hasLine("fxFoliageReplicator FoliageCount: a count of 1000000 is more than the " + most +
                                " a replicator may place; " + most + " placed"))
        << fxtest::transcript();

    // The real ground must leave first; with it in place rays would hit and the attempts would
    // never run out.
    grounds.clear();
    // Kept outside the fixture's list, since the test reads its counter and deletes it at the end.
    // An ASSERT between here and the delete would return early and leave it in the container.
    auto* nothing = new Nothing;
    // In the first case each of ten billboards stops at its own ceiling and the build ceiling is
    // not reached. In the second the build ceiling ends the work: 263 warnings for a million
    // billboards show that it does not go on to warn for each one left. The third asks for 10 *
    // 100 = 1000 attempts and gets them all.
    struct Case {
        S32 count, retries;
        U32 rays;
        size_t warnings;
        bool stopped;
    } cases[] = {
        {10, 2000000000, 10 * ReplicatorPlacement::MaxAttempts, 10, false},
        {1000000, 2000000000, ReplicatorPlacement::MaxBuildAttempts, 263, true},
        {10, 100, 1000, 10, false}, // good data: every attempt it asks for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.retries));
        fxtest::lines().clear();
        // One object serves all the cases, so its counter starts again for each.
        nothing->rays = 0;
        TestFoliage* f = make([&](fxFoliageReplicator::tagFieldData& d) {
            d.mFoliageCount = c.count;
            d.mFoliageRetries = c.retries;
        });
        f->CreateFoliage();
        EXPECT_EQ(f->getItemCount(), 0u);
        EXPECT_EQ(nothing->rays, c.rays);
        size_t warnings = 0;
        for (const std::string& l : fxtest::lines())
            warnings += l == "fxFoliageReplicator - Could not find satisfactory position for Foliage!";
        EXPECT_EQ(warnings, c.warnings);
        bool stopped = false;
        // Only part of the line is matched, with the number written out; a change to the build
        // ceiling has to be carried over to this text.
        for (const std::string& l : fxtest::lines())
            stopped = stopped || l.find("placement stopped after 262144 attempts") != std::string::npos;
        EXPECT_EQ(stopped, c.stopped);
    }
    delete nothing;
}

TEST_F(FoliageTest, WaterAndWhatMayBeStoodOn) {
    // The water lies above the terrain, so a ray from above meets it first. Each replicator below
    // differs in what it does with that first hit.
    ground(Point3F(0, 0, 5), Point3F(0, 0, 1), WaterObjectType);
    ground(Point3F(0, 0, -2), Point3F(0, 0, 1), TerrainObjectType);
    TestFoliage* under = make([](fxFoliageReplicator::tagFieldData& d) { d.mAllowOnWater = true; });
    under->CreateFoliage();
    ASSERT_EQ(under->getItemCount(), 10u);
    EXPECT_NEAR(under->getItem(0)->transform.getPosition().z, -2.0f, 1e-3f) << "the ground under the water";
    // The surface itself counts here, and the offset is added to the hit: 5 + 0.5 = 5.5.
    TestFoliage* surface = make([](fxFoliageReplicator::tagFieldData& d) {
        d.mAllowOnWater = true;
        d.mAllowWaterSurface = true;
        d.mOffsetZ = 0.5f;
    });
    surface->CreateFoliage();
    ASSERT_EQ(surface->getItemCount(), 10u);
    EXPECT_NEAR(surface->getItem(0)->transform.getPosition().z, 5.5f, 1e-3f);
    // One retry is enough, because the water covers the terrain everywhere and another position
    // would fare no better.
    TestFoliage* dry = make([](fxFoliageReplicator::tagFieldData& d) { d.mFoliageRetries = 1; });
    dry->CreateFoliage();
    EXPECT_EQ(dry->getItemCount(), 0u) << "water is not allowed by default";

    fxtest::lines().clear();
    TestFoliage* none = make([](fxFoliageReplicator::tagFieldData& d) {
        d.mAllowOnTerrain = d.mAllowOnInteriors = d.mAllowStatics = d.mAllowOnWater = false;
    });
    none->CreateFoliage();
    EXPECT_TRUE(fxtest::hasLine("fxFoliageReplicator - Could not place Foliage, All alloweds are off!"));
}

TEST_F(FoliageTest, DistanceFadeAndPhases) {
    TestFoliage* f = make([](fxFoliageReplicator::tagFieldData&) {});
    EXPECT_FLOAT_EQ(f->distanceAlpha(60.0f), 0.0f) << "ViewDistance + FadeInRegion";
    EXPECT_LT(f->distanceAlpha(60.01f), 0.0f) << "beyond: not drawn";
    // Inside the fade region alpha falls in a straight line: (60 - 55) / 10 = 0.5. Close to the
    // viewer it falls again, from 0.5 at distance 0.5 to 0 at distance 0.
    EXPECT_FLOAT_EQ(f->distanceAlpha(55.0f), 0.5f);
    EXPECT_FLOAT_EQ(f->distanceAlpha(20.0f), 1.0f);
    EXPECT_FLOAT_EQ(f->distanceAlpha(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(f->distanceAlpha(0.0f), 0.0f);
    // Without a fade region the edge is hard: full alpha at the view distance of 50 and a negative
    // value just past it.
    TestFoliage* hard = make([](fxFoliageReplicator::tagFieldData& d) { d.mFadeInRegion = 0; });
    EXPECT_FLOAT_EQ(hard->distanceAlpha(50.0f), 1.0f);
    EXPECT_LT(hard->distanceAlpha(50.001f), 0.0f);

    // Phases are reduced fully, however long the pause.
    EXPECT_FLOAT_EQ(fxFoliageReplicator::wrapPhase(1500.0f), 60.0f);
    EXPECT_FLOAT_EQ(fxFoliageReplicator::wrapPhase(720.0f), 0.0f);
    EXPECT_FLOAT_EQ(fxFoliageReplicator::wrapPhase(-10.0f), 710.0f);
    EXPECT_FLOAT_EQ(fxFoliageReplicator::wrapPhase(std::nanf("")), 0.0f);
    EXPECT_FLOAT_EQ(fxFoliageReplicator::wrapPhase(INFINITY), 0.0f);
    // The fraction is cut off and not rounded; rounding 719.9 up would give 720, outside the phase
    // range.
    EXPECT_EQ(fxFoliageReplicator::tableIndex(719.9f), 719u);
    EXPECT_EQ(fxFoliageReplicator::tableIndex(std::nanf("")), 0u);
}

TEST_F(FoliageTest, UpdateRoundTripsAndRebuildsOnceStarted) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    fxFoliageReplicator server;
    server.mFieldData.mFoliageFile = Con::intern("fx/grass");
    server.mFieldData.mSeed = 77;
    server.mFieldData.mFoliageCount = 30;
    server.mFieldData.mSwayOn = true;
    server.mFieldData.mAllowedTerrainSlope = 45;
    server.mFieldData.mPlacementBandHeight = 9;
    server.mFieldData.mFadeInRegion = 4;
    // Zeroed, as is the second buffer further down, so that comparing the whole arrays also
    // compares the unused tails.
    U8 buffer[512] = {};
    BitStream out(buffer, sizeof(buffer));
    server.packUpdate(nullptr, fxFoliageReplicator::FoliageReplicationMask, &out);

    TestFoliage* ghost = make([](fxFoliageReplicator::tagFieldData&) {});
    BitStream in(buffer, sizeof(buffer));
    ghost->unpackUpdate(nullptr, &in);
    // Reading must consume exactly the bits that were written, or whatever follows in a packet
    // would be read from the wrong place.
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_EQ(ghost->mFieldData.mSeed, 77);
    EXPECT_EQ(ghost->mFieldData.mPlacementBandHeight, 9);
    EXPECT_EQ(ghost->mFieldData.mAllowedTerrainSlope, 45);
    EXPECT_TRUE(ghost->mFieldData.mSwayOn);
    // 1 / 4 = 0.25. The slope that make computed came from the default region, so this value shows
    // that unpackUpdate derives it again.
    EXPECT_FLOAT_EQ(ghost->mFadeInSlope, 0.25f);
    EXPECT_EQ(ghost->getItemCount(), 0u) << "nothing is built before replication starts";

    U8 again[512] = {};
    BitStream repack(again, sizeof(again));
    ghost->packUpdate(nullptr, fxFoliageReplicator::FoliageReplicationMask, &repack);
    EXPECT_EQ(std::memcmp(buffer, again, sizeof(buffer)), 0);

    // StartUp opens the way for building and builds at once from the fields received earlier.
    ghost->StartUp();
    EXPECT_EQ(ghost->getItemCount(), 30u);
    BitStream in2(buffer, sizeof(buffer));
    ghost->unpackUpdate(nullptr, &in2);
    EXPECT_EQ(ghost->getItemCount(), 30u) << "each update rebuilds once started";
}

// The visible set from the quad tree never misses a billboard that the same planes see when every
// billboard is tested alone.
TEST_F(FoliageTest, CulledSetHoldsEverythingTheBruteForceTestSees) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    TestFoliage* f = make([](fxFoliageReplicator::tagFieldData& d) {
        d.mFoliageCount = 2000;
        d.mCullResolution = 16;
        d.mFixAspectRatio = false;
        d.mSwayOn = true;
    });
    f->CreateFoliage();
    ASSERT_EQ(f->getItemCount(), 2000u);
    EXPECT_EQ(f->mTreeDepth, 4u);

    // Eyes and targets are paired by index, and the loop's 5 must match both arrays. The views
    // look in from outside, out from the middle and along the ground.
    const Point3F eyes[] = {{0, -150, 20}, {0, 0, 5}, {40, 40, 2}, {-100, 30, 60}, {10, -5, 1}};
    const Point3F targets[] = {{0, 0, 0}, {50, 50, 0}, {0, 0, 3}, {0, 0, 0}, {-80, 40, 3}};
    U32 checked = 0, culled = 0;
    for (U32 v = 0; v < 5; ++v) {
        const MatrixF view = chessScene::lookFrom(eyes[v], targets[v]);
        // The near plane reaches 0.1 to each side at a distance of 0.1, a view 90 degrees wide,
        // and 0.1 to 0.075 matches the 640 by 480 viewport.
        SceneState state(nullptr, 1, -0.1, 0.1, -0.075, 0.075, 0.1, 500, RectI(0, 0, 640, 480), eyes[v], view, 400, 500,
                         ColorF(0, 0, 0, 1), 0, nullptr, TextureHandle(), 1.0f);
        fxFoliageRenderList& list = f->mRenderList;
        // The list belongs to the replicator and is used again for each view, so the previous
        // view's billboards must go first.
        list.visibleItems.clear();
        // Must come before the next call and before IsQuadrantVisible, as both work with these
        // planes. The distance of 60 is where the default fade reaches 0.
        list.SetupClipPlanes(&state, 60.0f);
        list.CompileVisibleSet(f->getRoot(), f->getRenderTransform(), false);
        const std::set<fxFoliageItem*> visible(list.visibleItems.begin(), list.visibleItems.end());
        for (U32 i = 0; i < f->getItemCount(); ++i) {
            fxFoliageItem* item = f->getItem(i);
            // The check runs one way only. The tree may add billboards from a cell that is partly
            // in view, but one whose own bounds pass the planes must be in the set.
            if (list.IsQuadrantVisible(item->bounds, f->getRenderTransform())) {
                EXPECT_TRUE(visible.count(item)) << "view " << v << " billboard " << i;
                ++checked;
            }
        }
        culled += f->getItemCount() - U32(visible.size());
    }
    // Without these totals the loop would pass just as well if no billboard was ever in view or if
    // nothing was ever culled. The second is out of 10000, 2000 for each of the five views.
    EXPECT_GT(checked, 100u);
    EXPECT_GT(culled, 2000u) << "the tree drops whole cells";
}

// As specified: a replicator turned about its vertical axis builds its tree over its world box,
// the billboards' bounds turned a second time, so with unequal radii some lie in no leaf.
TEST_F(FoliageTest, TurnedReplicatorDropsBillboardsInNoLeafAsSpecified) {
    ground(Point3F(0, 0, 0), Point3F(0, 0, 1));
    TestFoliage* f = make([](fxFoliageReplicator::tagFieldData& d) {
        d.mFoliageCount = 300;
        // The unequal radii make the ring long on one axis. After a quarter turn the billboards
        // stretch along y, while their bounds, turned once more, stretch along x, so those far out
        // on y fall outside the tree.
        d.mOuterRadiusY = 16;
        d.mCullResolution = 16;
    });
    MatrixF turned(Point3F(0, 0, F32(M_PI / 2)));
    // The transforms are set before the build, since both the placement and the tree's extent
    // depend on them.
    f->setTransform(turned);
    f->setRenderTransform(turned);
    f->CreateFoliage();
    // All 300 were placed, so the shortfall below comes from the tree and not from failed
    // placement.
    ASSERT_EQ(f->getItemCount(), 300u);
    std::set<const fxFoliageItem*> inLeaves;
    std::vector<const fxFoliageQuadrantNode*> stack{f->getRoot()};
    while (!stack.empty()) {
        const fxFoliageQuadrantNode* n = stack.back();
        stack.pop_back();
        for (const fxFoliageQuadrantNode* c : n->children)
            if (c)
                stack.push_back(c);
        // Items are gathered from nodes of every level, so one held above the leaves would be
        // counted too.
        inLeaves.insert(n->leafItems.begin(), n->leafItems.end());
    }
    EXPECT_LT(inLeaves.size(), 300u);
}

} // namespace
