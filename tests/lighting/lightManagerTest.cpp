// The light manager: frame registration, scoring, the best list, zones, occlusion and installs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../scene/sceneTestSupport.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/simSet.h"

using scenetest::SceneTest;

namespace {

// An object of the light set that registers the lights it is given.
class Emitter : public SimObject {
public:
    std::vector<LightInfo*> lights;
    void registerLights(void* manager, bool) override {
        for (LightInfo* l : lights)
            static_cast<LightManager*>(manager)->lkRegisterGlobalLight(l);
    }
};

LightInfo pointAt(const Point3F& p, F32 radius, F32 brightness = 1) {
    LightInfo l;
    l.mType = LightInfo::Point;
    l.mPosition = p;
    l.mRadius = radius;
    l.mColor = ColorF(brightness, brightness, brightness, 1);
    return l;
}

class LightManagerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        emitter = new Emitter;
        ASSERT_TRUE(emitter->registerObject());
        Sim::gLightSet->addObject(emitter);
        LightManager::lkMaxBestLights = 10;
        LightManager::lkDynamicLightingOcclusionQuality = 3;
    }
    void TearDown() override {
        emitter->deleteObject();
        SceneTest::TearDown();
    }
    Emitter* emitter = nullptr;
    LightManager lm;
};

} // namespace

TEST_F(LightManagerTest, AFrameWithTheSameLightsInAnotherOrderIsNoChange) {
    LightInfo a = pointAt(Point3F(0, 0, 0), 10), b = pointAt(Point3F(1, 0, 0), 10);
    emitter->lights = {&a, &b};
    lm.lkRegisterGlobalLights(false);
    EXPECT_TRUE(lm.getGlobalLightsChanged());
    const U32 v = lm.getGlobalLightsVersion();
    emitter->lights = {&b, &a};
    lm.lkRegisterGlobalLights(false);
    EXPECT_FALSE(lm.getGlobalLightsChanged());
    EXPECT_EQ(lm.getGlobalLightsVersion(), v);
    emitter->lights = {&b};
    lm.lkRegisterGlobalLights(false);
    EXPECT_TRUE(lm.getGlobalLightsChanged());
    EXPECT_EQ(lm.getGlobalLightsVersion(), v + 1);
}

// The lights come out in the order they were registered, each once, whatever their addresses;
// lights of equal score keep that order in the best list. (They came out by address, so a run
// did not repeat from one build or allocator to another.)
TEST_F(LightManagerTest, LightsKeepTheirRegistrationOrderNotTheirAddresses) {
    LightInfo lights[3] = {pointAt(Point3F(0, 0, 0), 10), pointAt(Point3F(0, 0, 0), 10),
                           pointAt(Point3F(0, 0, 0), 10)};
    for (LightInfo* order : {&lights[0], &lights[2], &lights[1], &lights[0]})
        lm.lkRegisterGlobalLight(order);
    LightInfoList all;
    lm.lkGetAllUnsortedLights(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], &lights[0]);
    EXPECT_EQ(all[1], &lights[2]);
    EXPECT_EQ(all[2], &lights[1]);
    const Box3F box(-1, -1, -1, 1, 1, 1);
    lm.lkFindBestLights(nullptr, box, 10, Point3F(0, 0, 0), true);
    ASSERT_EQ(lm.getBestLights().size(), 3u);
    EXPECT_EQ(lights[0].mScore, lights[1].mScore);
    EXPECT_EQ(lm.getBestLights()[0], &lights[0]);
    EXPECT_EQ(lm.getBestLights()[1], &lights[2]);
    EXPECT_EQ(lm.getBestLights()[2], &lights[1]);
}

TEST_F(LightManagerTest, ScoresAndTheBestList) {
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    sun.mColor = ColorF(1, 1, 1, 1);
    sun.mAmbient = ColorF(0, 0, 0, 1);
    LightInfo nearLight = pointAt(Point3F(0, 5, 0), 10);
    LightInfo dim = pointAt(Point3F(0, 500, 0), 10, 0.001f);
    LightInfo spotBehind = pointAt(Point3F(0, 0, 20), 100);
    spotBehind.mType = LightInfo::Spot;
    spotBehind.mSpotPlane = PlaneF(0, 0, 1, -20); // facing up, away from the object below
    lm.lkRegisterGlobalLight(&sun);
    lm.lkRegisterGlobalLight(&nearLight);
    lm.lkRegisterGlobalLight(&nearLight); // twice: scored once
    lm.lkRegisterGlobalLight(&dim);
    lm.lkRegisterGlobalLight(&spotBehind);
    const Box3F box(-1, -1, -1, 1, 1, 1);
    lm.lkFindBestLights(nullptr, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(sun.mScore, 6168);
    EXPECT_EQ(dim.mScore, 0);
    EXPECT_EQ(spotBehind.mScore, 0);
    EXPECT_GT(nearLight.mScore, 0);
    EXPECT_EQ(lm.getBestLights().size(), 2u);
    // The box form scores the spot by distance.
    lm.lkFindBestLights(nullptr, box, 10, Point3F(0, 0, 0), true);
    EXPECT_GT(spotBehind.mScore, 0);
    lm.lkFindBestLights(nullptr, box, 0, Point3F(0, 0, 0), false);
    EXPECT_TRUE(lm.getBestLights().empty());
    lm.lkFindBestLights(nullptr, box, -1, Point3F(0, 0, 0), false);
    EXPECT_EQ(lm.getBestLights().size(), 2u); // a negative limit keeps every positive light
}

TEST_F(LightManagerTest, ZoneFilteringAndObjectsWithoutSun) {
    SceneGraph graph(true);
    SceneRoot root;
    graph.addObjectToScene(&root);
    BoxZoneManager interior(Box3F(0, 0, 0, 40, 10, 10), 4);
    graph.addObjectToScene(&interior);
    TestBoxObject obj(Box3F(-1, -1, -1, 1, 1, 1), 1);
    obj.setTransform(MatrixF(true));
    obj.setPosition(Point3F(10, 5, 5)); // slabs 0 and 1: zones 1 and 2
    graph.addObjectToScene(&obj);
    LightInfo restricted = pointAt(Point3F(10, 5, 5), 50);
    restricted.mDiffuseRestrictZone = true;
    restricted.mZones[0] = 3;
    lm.lkRegisterGlobalLight(&restricted);
    lm.lkGetLightsForObj(&obj);
    EXPECT_TRUE(lm.getBestLights().empty());
    obj.setPosition(Point3F(20, 5, 5)); // zones 2 and 3
    lm.lkGetLightsForObj(&obj);
    EXPECT_EQ(lm.getBestLights().size(), 1u);
    // An interior is never filtered by zone.
    lm.lkSetupZoneLighting(true, &interior);
    EXPECT_FALSE(LightManager::lkFilterZones);
    // Without sun light an object is still given its lights, but none is installed.
    obj.receiveSunLight = false;
    lm.lkSetupLights(&obj);
    EXPECT_EQ(lm.getBestLights().size(), 1u);
    EXPECT_FALSE(zuvedIsEnabled(GL_LIGHT0));
    lm.lkResetLights();
    graph.removeObjectFromScene(&obj);
    graph.removeObjectFromScene(&interior);
    graph.removeObjectFromScene(&root);
}

TEST_F(LightManagerTest, OcclusionOfStaticLightsIsMeasuredOnceAndCached) {
    LightManager::lkDynamicLightingOcclusionQuality = 2;
    TestBoxObject receiver(Box3F(-1, -1, -1, 1, 1, 1), 1);
    TestBoxObject wall(Box3F(-5, -1, -5, 5, 1, 5), 0x10000000);
    wall.setPosition(Point3F(0, 5, 0));
    gClientContainer.addObject(&receiver);
    gClientContainer.addObject(&wall);
    LightInfo lamp = pointAt(Point3F(0, 10, 0), 100);
    lamp.mType = LightInfo::StaticPoint;
    lm.lkRegisterGlobalLight(&lamp);
    const Box3F box = receiver.getWorldBox();
    lm.lkFindBestLights(&receiver, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lamp.mDTSOcclusionFactor, 0.0f);
    EXPECT_EQ(lamp.mScore, 0);
    // The cached factor is reused while neither object nor light moved.
    gClientContainer.removeObject(&wall);
    lm.lkFindBestLights(&receiver, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lamp.mScore, 0);
    lamp.mChangeStamp++;
    lm.lkFindBestLights(&receiver, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lamp.mDTSOcclusionFactor, 1.0f);
    EXPECT_GT(lamp.mScore, 0);
    gClientContainer.removeObject(&receiver);
}

// The occlusion cache keeps one entry per object and light, also for pairs whose numbers share
// their low bits.
TEST(OcclusionCache, EachPairHasItsOwnEntry) {
    using namespace lkDTSDynamicLightingCache;
    lkClear();
    const U32 a = 0x10002000u, b = a + 1, l = 0x30004000u, m = l + 1;
    lkFindCacheEntry(a, l).occlusionFactor = 0.25f;
    lkFindCacheEntry(b, l).occlusionFactor = 0.5f;
    lkFindCacheEntry(a, m).occlusionFactor = 0.75f;
    EXPECT_EQ(lkFindCacheEntry(a, l).occlusionFactor, 0.25f);
    EXPECT_EQ(lkFindCacheEntry(b, l).occlusionFactor, 0.5f);
    EXPECT_EQ(lkFindCacheEntry(a, m).occlusionFactor, 0.75f);
    EXPECT_NE(&lkFindCacheEntry(a, l), &lkFindCacheEntry(b, m));
    lkClear();
}

// Objects and lights made and deleted for ever (a scene of shots, each with its light) leave the
// cache no larger than its bound.
TEST(OcclusionCache, PairsOfGoneObjectsAndLightsStayBounded) {
    using namespace lkDTSDynamicLightingCache;
    lkClear();
    for (U32 i = 1; i <= 4 * MaxEntries; i++) {
        lkFindCacheEntry(1000 + i, 7).valid = true;
        lkFindCacheEntry(5, 9000 + i).valid = true;
        ASSERT_LE(lkEntryCount(), MaxEntries) << i;
    }
    lkClear();
}

// A light made where a deleted one lay, with the same change stamp over an object that has not
// moved, is measured anew: it never takes the old light's factor.
TEST_F(LightManagerTest, ANewLightAtAGoneLightsAddressIsMeasuredAnew) {
    LightManager::lkDynamicLightingOcclusionQuality = 2;
    TestBoxObject receiver(Box3F(-1, -1, -1, 1, 1, 1), 1);
    TestBoxObject wall(Box3F(-5, -1, -5, 5, 1, 5), 0x10000000);
    wall.setPosition(Point3F(0, 5, 0));
    gClientContainer.addObject(&receiver);
    gClientContainer.addObject(&wall);
    std::optional<LightInfo> lamp;
    auto makeLamp = [&] {
        lamp.emplace(pointAt(Point3F(0, 10, 0), 100));
        lamp->mType = LightInfo::StaticPoint;
        lm.lkRegisterGlobalLight(&*lamp);
    };
    makeLamp();
    const LightInfo* firstAddress = &*lamp;
    const Box3F box = receiver.getWorldBox();
    lm.lkFindBestLights(&receiver, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lamp->mDTSOcclusionFactor, 0.0f);
    lm.lkUnregisterAllLights();
    lamp.reset();
    gClientContainer.removeObject(&wall);
    makeLamp();
    ASSERT_EQ(&*lamp, firstAddress);
    lm.lkFindBestLights(&receiver, box, 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lamp->mDTSOcclusionFactor, 1.0f);
    EXPECT_GT(lamp->mScore, 0);
    lm.lkUnregisterAllLights();
    gClientContainer.removeObject(&receiver);
}

TEST_F(LightManagerTest, NineLightsInstallEight) {
    std::vector<LightInfo> lights;
    for (int i = 0; i < 9; i++)
        lights.push_back(pointAt(Point3F(F32(i), 0, 0), 50));
    for (LightInfo& l : lights)
        lm.lkRegisterGlobalLight(&l);
    lm.lkFindBestLights(nullptr, Box3F(-1, -1, -1, 1, 1, 1), 10, Point3F(0, 0, 0), false);
    EXPECT_EQ(lm.getBestLights().size(), 9u);
    lm.lkInstallLights();
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(zuvedIsEnabled(GLenum(GL_LIGHT0 + i))) << i;
    lm.lkResetLights();
    EXPECT_FALSE(zuvedIsEnabled(GL_LIGHT7));
    lm.lkFilterLights(false, true);
}

TEST_F(LightManagerTest, StatisticsLines) {
    lkStatistics::lkClear();
    lkStatistics::lkInteriorLexelCount = 12;
    scenetest::lines().clear();
    lkStatistics::lkPrint();
    const auto& l = scenetest::lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[1], "  Lumenar lighting system stats:");
    EXPECT_EQ(l[2], "    Interior Lexel Count:                        12");
    EXPECT_EQ(l[4], "    Interior Lexel Illumination Time (ms):       0.000000");
}
