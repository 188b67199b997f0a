// The decal manager: pool, eviction, ageing on an injected clock, owners and datablocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene/decalManager.h"
#include "scene/sceneState.h"

namespace {

// Checks a DecalManager whose time is gNow, a variable the tests set by hand, so life spans can be
// stepped exactly. The tests add decals that point at a DecalLook, move gNow, run age() where a
// frame is needed, and read the outcome from getQueue(). The clock, the decal limit and
// gDecalManager are shared by the whole program, so SetUp() sets them before the first decal and
// TearDown() puts the clock and limit back.
U32 gNow = 0;
// A plain function, because smClock is a function pointer and cannot carry state; gNow therefore
// lives outside the fixture.
U32 fakeClock() { return gNow; }

class Decals : public ::testing::Test {
protected:
    void SetUp() override {
        saved = DecalManager::smClock;
        DecalManager::smClock = fakeClock;
        gNow = 1000;
        DecalManager::smMaxNumDecals = 256;
        DecalManager::smDecalsOn = true;
        manager = std::make_unique<DecalManager>();
        gDecalManager = manager.get();
        data.LifeSpan = 4000;
    }
    void TearDown() override {
        // The global is cleared before the manager it points at is destroyed; data is a fixture
        // member and outlives both steps.
        gDecalManager = nullptr;
        manager.reset();
        DecalManager::smClock = saved;
        DecalManager::smMaxNumDecals = 256;
    }
    // One ageing pass, as a frame runs it.
    void age() {
        SceneState state(nullptr, 1, -1, 1, -1, 1, 1, 100, RectI(0, 0, 10, 10), Point3F(0, 0, 0), MatrixF(true), 50,
                         100, ColorF(), 0, nullptr, TextureHandle(), 1);
        manager->prepRenderImage(&state, ++key, 0, false);
    }

    std::unique_ptr<DecalManager> manager;
    DecalLook data;
    U32 (*saved)() = nullptr;
    U32 key = 0;
};

} // namespace

TEST_F(Decals, QuadsLieOnTheSurfaceLiftedAlongTheNormal) {
    data.sizeX = 2;
    data.sizeY = 1;
    manager->addDecal(Point3F(10, 0, 0), Point3F(0, 0, 1), &data);
    ASSERT_EQ(manager->getQueue().size(), 1u);
    const DecalInstance* d = manager->getQueue()[0];
    for (const Point3F& c : d->corners)
        EXPECT_NEAR(c.z, 0.008f, 1e-6f);
    // Corners 0 and 2 are opposite: the quad is 4 by 2, twice each size, and its diagonal is
    // sqrt(16 + 4) = 2 * sqrt(5).
    EXPECT_NEAR((d->corners[0] - d->corners[2]).len(), 2 * std::sqrt(5.0f), 1e-5f);
    // Oriented: a direction along the normal is refused, the opposite one is taken.
    manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), Point3F(0, 0, 1), &data);
    EXPECT_EQ(manager->getQueue().size(), 1u);
    manager->addDecal(Point3F(0, 0, 0), Point3F(1, 0, 0), Point3F(0, 0, 1), Point3F(2, 2, 2), &data);
    EXPECT_EQ(manager->getQueue().size(), 2u);
}

TEST_F(Decals, LimitsAndEviction) {
    struct Case {
        S32 pref;
        U32 kept;
    };
    // The preference is clamped into 0 .. 16,383.
    for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{3, 3}}) {
        // A fresh manager gives each case an empty queue. The assignment destroys the old one, so
        // gDecalManager must be pointed at the new one before use.
        manager = std::make_unique<DecalManager>();
        gDecalManager = manager.get();
        DecalManager::smMaxNumDecals = c.pref;
        for (int i = 0; i < 10; i++)
            manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
        EXPECT_EQ(manager->getQueue().size(), c.kept) << c.pref;
    }
    // With 256 live decals the one with the least life left goes first.
    manager = std::make_unique<DecalManager>();
    gDecalManager = manager.get();
    DecalManager::smMaxNumDecals = 256;
    DecalLook shortLived;
    shortLived.LifeSpan = 2000;
    for (int i = 0; i < 256; i++) {
        // Starts lie one tick apart. When the clock stops at 1255, decal 0 has 4000 - 255 = 3745
        // left, while the short one, added at 1100, has 2000 - 155 = 1845 and is the one to go.
        gNow = 1000 + U32(i);
        manager->addDecal(Point3F(F32(i), 0, 0), Point3F(0, 0, 1), i == 100 ? &shortLived : &data);
    }
    manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
    ASSERT_EQ(manager->getQueue().size(), 256u);
    for (const DecalInstance* d : manager->getQueue())
        EXPECT_NE(d->data, &shortLived);
    // Among equals, the first (oldest) goes.
    const DecalInstance* first = manager->getQueue()[0];
    const Point3F firstCorner = first->corners[0];
    manager->addDecal(Point3F(500, 0, 0), Point3F(0, 0, 1), &data);
    EXPECT_NE(manager->getQueue()[0]->corners[0], firstCorner);
    EXPECT_EQ(manager->getQueue()[255]->data, &data);
}

TEST_F(Decals, FadeOverTheLastQuarterThenVanish) {
    manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
    const DecalInstance* d = manager->getQueue()[0];
    struct Step {
        U32 age;
        F32 alpha;
    };
    // Fading takes the last 1000 of 4000 ticks, so alpha is (4000 - age) / 1000: 0.5 at 3500 and
    // 0.001 at 3999. At exactly 4000 the decal is invisible but still queued; 4001 removes it.
    for (const Step& s : {Step{0, 1}, Step{3000, 1}, Step{3500, 0.5f}, Step{3999, 0.001f}, Step{4000, 0}}) {
        gNow = 1000 + s.age;
        age();
        ASSERT_EQ(manager->getQueue().size(), 1u);
        EXPECT_NEAR(d->alpha, s.alpha, 1e-4f) << s.age;
    }
    gNow = 1000 + 4001;
    age();
    EXPECT_TRUE(manager->getQueue().empty());
}

TEST_F(Decals, TinyLifeSpansAgeWithoutDividingByZero) {
    data.LifeSpan = 0;
    manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
    gNow += 3;
    age();
    // A span of 0 does not end at once: the decal must survive 3 ticks and be gone after 13.
    ASSERT_EQ(manager->getQueue().size(), 1u);
    EXPECT_TRUE(std::isfinite(manager->getQueue()[0]->alpha));
    gNow += 10;
    age();
    EXPECT_TRUE(manager->getQueue().empty());
}

TEST_F(Decals, OwnersAndDatablocksTakeTheirDecalsAway) {
    // A pooled instance reused without an owner must not keep its old owner's key.
    manager->addDecal(Point3F(0, 0, 0), Point3F(1, 0, 0), Point3F(0, 0, 1), Point3F(1, 1, 1), &data, 7);
    manager->ageDecal(7);
    EXPECT_TRUE(manager->getQueue().empty());
    manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
    manager->addDecal(Point3F(0, 0, 0), Point3F(1, 0, 0), Point3F(0, 0, 1), Point3F(1, 1, 1), &data, 7);
    // Only the owned decal may go. Had the ownerless one kept key 7 from a reused instance, both
    // would vanish and the queue would be empty.
    manager->ageDecal(7);
    EXPECT_EQ(manager->getQueue().size(), 1u);
    {
        DecalLook other;
        manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &other);
        manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &data);
        manager->addDecal(Point3F(0, 0, 0), Point3F(0, 0, 1), &other);
        EXPECT_EQ(manager->getQueue().size(), 4u);
        // After a sort the decals of one datablock are adjacent.
        age();
        const auto& q = manager->getQueue();
        U32 changes = 0;
        for (U32 i = 1; i < q.size(); i++)
            changes += q[i]->data != q[i - 1]->data;
        EXPECT_EQ(changes, 1u);
    }
    // Leaving the block destroyed other, and its two decals must go with it, since each points at
    // its datablock.
    EXPECT_EQ(manager->getQueue().size(), 2u);
    for (const DecalInstance* d : manager->getQueue())
        EXPECT_EQ(d->data, &data);
}
