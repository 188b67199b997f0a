// Lighting models: names, attenuation, scoring and reach; the keyed node tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "console/console.h"
#include "light/hashMultimap.h"
#include "light/lightingModels.h"

namespace {
// The position stays at LightInfo's default, which the distances expected below take as the
// origin. The tests pick a model object themselves, so the model name can stay null.
LightInfo pointLight(F32 radius, const char* model = nullptr) {
    LightInfo l;
    l.mType = LightInfo::Point;
    l.mRadius = radius;
    l.mColor = ColorF(1, 1, 1, 1);
    l.mLightingModelName = model;
    return l;
}
} // namespace

TEST(LightingModels, RegisteredInOrderAndFoundByExactName) {
    using M = lkLightingModelManager;
    ASSERT_EQ(M::lkGetLightingModelCount(), 6u);
    const char* names[] = {"LK - Original Stock (Lumenar)", "LK - Original Advanced (Lumenar)",
                           "LK - Inverse Square (Lumenar)", "LK - Inverse Square Fast Falloff (Lumenar)",
                           "LK - Near Linear (Lumenar)", "LK - Near Linear Fast Falloff (Lumenar)"};
    // The name list and the model list must run in the same order, since one index is used for
    // both.
    for (U32 i = 0; i < 6; i++) {
        EXPECT_STREQ(M::lkGetLightingModelName(i), names[i]);
        EXPECT_EQ(M::lkGetLightingModel(names[i]), M::lkLightingModels()[i]);
    }
    // An index past the end gives an empty string, not null, so a loop that runs over it can still
    // read the result.
    EXPECT_STREQ(M::lkGetLightingModelName(6), "");
    // The lookup is case sensitive. A name that matches nothing, an empty one and a null one all
    // fall back to the default model instead of returning null.
    EXPECT_EQ(M::lkGetLightingModel("lk - inverse square (lumenar)"), M::lkDefaultModel());
    EXPECT_EQ(M::lkGetLightingModel(""), M::lkDefaultModel());
    EXPECT_EQ(M::lkGetLightingModel(nullptr), M::lkDefaultModel());
    EXPECT_STREQ(M::lkGetAdvancedLightingModelName(), names[1]);
}

TEST(LightingModels, AttenuationByModel) {
    struct Case {
        lkLightingModel* model;
        F32 radius;
        Point3F want;
    };
    using M = lkLightingModelManager;
    // The wanted values are the constant, linear and quadratic factors of the distance d. At
    // radius 10 the inverse square model divides by 1 + d * d / 100, hence 0.01, and the near
    // linear one by 1 + d / 10, hence 0.1. A radius of zero or less leaves the distance factors at
    // 0, so near linear at -1 keeps just its constant 1.
    const Case cases[] = {
        {M::lkDefaultModel(), 10, {0, 0, 0.01f}},
        {M::lkAdvancedModel(), 10, {0, 0.6f, 0}},
        {M::lkInverseSquare(), 10, {1, 0, 0.01f}},
        {M::lkInverseSquareFastFalloff(), 10, {1, 0, 0.1f}},
        {M::lkNearLinear(), 10, {1, 0.1f, 0}},
        {M::lkNearLinearFastFalloff(), 10, {1, 1, 0}},
        {M::lkDefaultModel(), 0, {0, 0, 0}},
        {M::lkNearLinear(), -1, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->getName());
        LightInfo l = pointLight(c.radius);
        // lkGetModelInfo takes no light: it answers for the one set here, so it has to be called
        // before lkResetState.
        c.model->lkSetState(&l);
        const Point3F info = c.model->lkGetModelInfo();
        c.model->lkResetState();
        EXPECT_NEAR(info.x, c.want.x, 1e-6f);
        EXPECT_NEAR(info.y, c.want.y, 1e-6f);
        EXPECT_NEAR(info.z, c.want.z, 1e-6f);
    }
}

TEST(LightingModels, ScoresAndReach) {
    using M = lkLightingModelManager;
    LightInfo l = pointLight(10);
    lkLightingModel* stock = M::lkDefaultModel();
    stock->lkSetState(&l);
    // The stock factor at radius 10 is 0.01, so a sphere centred 5 away scores 1 / (0.01 * 25) =
    // 4. The sphere's own radius of 1 does not enter.
    EXPECT_NEAR(stock->lkScoreLight(&l, SphereF(Point3F(5, 0, 0), 1)), 4.0f, 1e-5f);
    // The reach is where the divisor gets to 10, leaving a tenth of the light: 0.01 * d * d = 10
    // gives d = 31.6228.
    EXPECT_NEAR(stock->lkGetMaxRadius(true, false), 31.6228f, 1e-3f);
    stock->lkResetState();

    lkLightingModel* nearLinear = M::lkNearLinear();
    nearLinear->lkSetState(&l);
    // The same tenth for the near linear divisor: 1 + 0.1 * d = 10 gives d = 90.
    EXPECT_NEAR(nearLinear->lkGetMaxRadius(true, false), 90.0f, 1e-3f);
    nearLinear->lkResetState();

    lkLightingModel* adv = M::lkAdvancedModel();
    adv->lkSetState(&l);
    EXPECT_EQ(adv->lkGetMaxRadius(false, true), 10.0f);
    // The nearest point of the box decides, and the limit is exclusive: 9.9 is within the radius
    // of 10, and 10 itself is not.
    EXPECT_TRUE(adv->lkCanIlluminate(Box3F(9.9f, 0, 0, 11, 1, 1)));
    EXPECT_FALSE(adv->lkCanIlluminate(Box3F(10, 0, 0, 11, 1, 1)));
    // A texel at exactly the radius gets no light.
    adv->lkInitStateLM();
    // Odd starting values show whether a call wrote its outputs: a texel out of reach must leave
    // them as they were.
    ColorF diffuse(9, 9, 9, 9), ambient(9, 9, 9, 9);
    Point3F lv(7, 7, 7);
    adv->lkLightingLM(Point3F(10, 0, 0), Point3F(-1, 0, 0), diffuse, ambient, lv);
    EXPECT_EQ(diffuse.red, 9.0f);
    EXPECT_EQ(lv.x, 7.0f);
    // The result replaces the 9 left in diffuse; it is not added to it.
    adv->lkLightingLM(Point3F(5, 0, 0), Point3F(-1, 0, 0), diffuse, ambient, lv);
    EXPECT_NEAR(diffuse.red, 0.75f, 1e-5f); // falloff 1 - 25/100
    adv->lkResetState();

    LightInfo sun;
    sun.mType = LightInfo::Vector;
    stock->lkSetState(&sun);
    // A directional light has no distance to score by; the white sun gets a fixed 0.5 here.
    EXPECT_EQ(stock->lkScoreLight(&sun, SphereF(Point3F(0, 0, 0), 1)), 0.5f);
    EXPECT_EQ(stock->lkGetMaxRadius(true, false), 1000000.0f);
    // The nearest corner is about 1.73 million units away, beyond the reach reported above, and
    // still counts as lit: the reach does not limit a directional light.
    EXPECT_TRUE(stock->lkCanIlluminate(Box3F(1e6f, 1e6f, 1e6f, 2e6f, 2e6f, 2e6f)));
    stock->lkResetState();
}

TEST(LightingModels, SpotConeAppliesToVerticesButDynamicSpotsLightTexelsAsPoints) {
    lkLightingModel* stock = lkLightingModelManager::lkDefaultModel();
    LightInfo spot = pointLight(100);
    spot.mType = LightInfo::Spot;
    spot.mSpotAngle = 30;
    spot.mDirection.set(0, 0, 1); // the cone opens downwards (axis -z)
    spot.mPosition.set(0, 0, 10);
    stock->lkSetState(&spot);
    stock->lkInitStateLM();
    ColorF inCone, offCone;
    stock->lkLightingVertex(Point3F(0, 0, 0), Point3F(0, 0, 1), inCone);
    // Seen from the spot this point lies 30 across and 10 down, about 72 degrees off the axis, so
    // it is outside the cone. Its distance of about 31.6 is well within the radius of 100, so only
    // the cone can make it dark.
    stock->lkLightingVertex(Point3F(30, 0, 0), Point3F(0, 0, 1), offCone);
    EXPECT_GT(inCone.red, 0.0f);
    EXPECT_EQ(offCone.red, 0.0f);
    ColorF diffuse(0, 0, 0, 0), ambient(0, 0, 0, 0);
    Point3F lv;
    // The same point and normal as the dark vertex above, now lit because the texel path leaves
    // the cone out.
    stock->lkLightingLM(Point3F(30, 0, 0), Point3F(0, 0, 1), diffuse, ambient, lv);
    EXPECT_GT(diffuse.red, 0.0f);
    stock->lkResetState();
}

TEST(KeyedNodeTree, ThreadOrderAndLookups) {
    hash_multimap<U32, U32> map(0x7FFFFFFF);
    // The map object is itself the root node, so looking up the root's key returns the map and
    // adds nothing.
    EXPECT_EQ(map.find(0x7FFFFFFFu), &map);
    EXPECT_EQ(map.mNext, nullptr);
    // find inserts a node when the key is absent, so it doubles as the insert call.
    map.find(10)->mValue = 1;
    map.find(20)->mValue = 2;
    map.find(15)->mValue = 3;
    // Along mNext from the root: root, 20, 15, 10.
    const U32 want[] = {0x7FFFFFFF, 20, 15, 10};
    hash_multimap<U32, U32>* n = &map;
    for (U32 k : want) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->mKey, k);
        n = n->mNext;
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(map.find(15)->mValue, 3u);
    // A key above the root's lies before it in the thread.
    hash_multimap<U32, U32>* big = map.find(0x80000000u);
    EXPECT_EQ(map.mPrev, big);
    EXPECT_EQ(big->mNext, &map);
    map.clear();
    // clear drops the other nodes but keeps the root usable. This find makes a new 15 with a zero
    // value, and the next check relies on that node being there.
    EXPECT_EQ(map.find(15)->mValue, 0u);
    EXPECT_EQ(map.mNext, map.find(15));
}

TEST(KeyedNodeTree, AscendingWalkFromKeyZeroMatchesASortedOrder) {
    hash_multimap<U32, int> map(0x7FFFFFFF);
    std::mt19937 rng(3);
    std::vector<U32> keys;
    // The keys span the whole unsigned range, so nodes fall on both sides of the root. The fixed
    // seed repeats the same keys in each run.
    for (int i = 0; i < 2000; i++) {
        const U32 k = U32(rng());
        keys.push_back(k);
        map.find(k);
    }
    // Sorted insertion degrades the tree to a list; clearing it must not recurse deeply.
    for (U32 k = 1; k < 3000; k++)
        map.find(k);
    // The walk below starts with find(0), which adds key 0 to the tree, so the expected list needs
    // it too.
    keys.push_back(0);
    for (U32 k = 1; k < 3000; k++)
        keys.push_back(k);
    // The root's own key is part of the thread, though it was never inserted.
    keys.push_back(0x7FFFFFFF);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    size_t i = 0;
    for (auto* n = map.find(0); n; n = n->mPrev, i++)
        ASSERT_EQ(n->mKey, keys[i]);
    // Catches a thread that ends early, which the comparisons in the loop would not notice.
    EXPECT_EQ(i, keys.size());
}

// On this 64-bit host two live objects may lie exactly 4 GiB apart: their addresses share the low
// 32 bits, and each must still have its own entry, in address order along the thread.
TEST(KeyedNodeTree, PointerKeysUseTheWholeAddress) {
    hash_multimap<const void*, int> map;
    const auto at = [](uintptr_t address) { return reinterpret_cast<const void*>(address); };
    // The three addresses differ only above their low 32 bits, 0x2345678F. They serve as keys and
    // are never dereferenced.
    const void* low = at(0x000000012345678Full);
    const void* high = at(0x000000022345678Full);
    const void* higher = at(0x000000032345678Full);
    map.find(high)->mValue = 2;
    map.find(low)->mValue = 1;
    map.find(higher)->mValue = 3;
    EXPECT_NE(map.find(low), map.find(high));
    EXPECT_EQ(map.find(low)->mValue, 1);
    EXPECT_EQ(map.find(high)->mValue, 2);
    EXPECT_EQ(map.find(higher)->mValue, 3);
    // Null comes from the find below, and 0x7FFFFFFF is the key of the default-constructed root.
    const uintptr_t ascending[] = {0, 0x7FFFFFFF, 0x000000012345678Full, 0x000000022345678Full, 0x000000032345678Full};
    auto* n = map.find(nullptr);
    for (uintptr_t k : ascending) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->mKey, k);
        n = n->mPrev;
    }
    EXPECT_EQ(n, nullptr);
}
