// The placed interior's side of drawing: the detail-level choice against hand values, the render
// images it queues, the light maps read again for the manager, and surface zones.
#include "instanceTestSupport.h"

#include "gfx/gBitmap.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

#include <cmath>
#include <memory>

using namespace instancetest;

namespace {

class InstanceRenderTest : public InstanceTest {
protected:
    // A view of 640 pixels over a frustum of width 2 at near distance 1: 320 pixels a unit at
    // distance 1; every zone rendered with that frustum and viewport.
    std::unique_ptr<SceneState> view(const Point3F& camera) {
        auto state = std::make_unique<SceneState>(
            nullptr, gClientSceneGraph->getZoneIdEnd() + 1, -1.0, 1.0, -0.75, 0.75, 1.0, 1000.0, RectI(0, 0, 640, 480),
            camera, MatrixF(true), 1000.0f, 1000.0f, ColorF(0, 0, 0, 1), 0, nullptr, TextureHandle(), 1.0f);
        for (U32 z = 0; z < state->getZoneCount(); ++z) {
            SceneState::ZoneState& zs = state->getZoneStateNC(z);
            zs.render = true;
            zs.frustum[0] = -1.0;
            zs.frustum[1] = 1.0;
            zs.frustum[2] = -0.75;
            zs.frustum[3] = 0.75;
            zs.viewport = RectI(0, 0, 640, 480);
        }
        return state;
    }
};

} // namespace

// full-v14 has two detail levels of 64 and 32 minimum pixels; the coarsest level's bounding
// sphere decides the projected size: 320 x radius / distance x detailAdjust.
TEST_F(InstanceRenderTest, DetailLevelsFollowProjectedSize) {
    TestInstance* ghost = place("interiors/full-v14.dif", true);
    ASSERT_NE(ghost, nullptr);
    ASSERT_EQ(ghost->getNumDetailLevels(), 2u);
    const Interior* coarsest = ghost->getDetailLevel(1);
    const F32 radius = coarsest->mBoundingSphere.radius;
    const Point3F centre = coarsest->mBoundingSphere.center;
    ASSERT_EQ(ghost->getDetailLevel(0)->mMinPixels, 64u);
    // The distance at which the projected size is exactly 64 pixels.
    const F32 edge = 320.0f * radius / 64.0f;
    const struct {
        F32 distance;
        F32 adjust;
        S32 forced;
        U32 expected;
    } cases[] = {
        {edge * 0.9f, 1.0f, -1, 0}, {edge * 1.1f, 1.0f, -1, 1}, {edge * 0.9f, 0.5f, -1, 1},
        {edge * 0.9f, 1.0f, 1, 1},  {edge * 1.1f, 1.0f, 0, 0},  {edge * 1.1f, 1.0f, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.adjust << " " << c.forced);
        InteriorInstance::smDetailModification = c.adjust;
        ghost->setForcedDetailLevel(c.forced);
        const Point3F camera = centre + Point3F(0, 0, c.distance);
        auto state = view(camera);
        EXPECT_EQ(ghost->calcDetailLevel(state.get(), camera), c.expected);
    }
    ghost->setForcedDetailLevel(-1);
    // Inside the object box: the finest level whatever the distance measure says.
    InteriorInstance::smDetailModification = 0.3f;
    const Point3F inside = ghost->getObjBox().getCenter();
    auto state = view(inside);
    EXPECT_EQ(ghost->calcDetailLevel(state.get(), inside), 0u);

    // The preference is clamped into [0.3, 1] by the next choice.
    for (const auto& [set, clamped] : {std::pair{0.1f, 0.3f}, std::pair{2.0f, 1.0f}, std::pair{0.7f, 0.7f}}) {
        InteriorInstance::smDetailModification = set;
        ghost->calcDetailLevel(state.get(), inside);
        EXPECT_EQ(InteriorInstance::smDetailModification, clamped);
    }
    InteriorInstance::smDetailModification = 1.0f;
}

TEST_F(InstanceRenderTest, PrepareQueuesOneImageAndRunsTheLightsOnTheClock) {
    static U32 now = 1000;
    U32 (*saved)() = InteriorInstance::smVirtualClock;
    InteriorInstance::smVirtualClock = [] { return now; };
    TestInstance* ghost = place("interiors/lights.dif", true);
    ASSERT_NE(ghost, nullptr);
    const U32 amb = 20;
    ASSERT_TRUE(ghost->getLightInfo(0).lights[amb].active);
    const Point3F camera = ghost->getWorldBox().getCenter() + Point3F(0, 0, 50);
    auto state = view(camera);

    now += 50; // within the update period: nothing runs
    ghost->prepRenderImage(state.get(), 1, 0xFFFFFFFF, true);
    EXPECT_EQ(ghost->getLightInfo(0).lights[amb].curTime, 0u);
    // The same state and key again does nothing.
    EXPECT_FALSE(ghost->prepRenderImage(state.get(), 1, 0xFFFFFFFF, true));
    now += 100; // 150 ms since the light time was taken
    ghost->prepRenderImage(state.get(), 2, 0xFFFFFFFF, true);
    EXPECT_EQ(ghost->getLightInfo(0).lights[amb].curTime, 150u);
    EXPECT_EQ(ghost->getLightUpdatedTime(), now);
    InteriorInstance::smVirtualClock = saved;
}

TEST_F(InstanceRenderTest, LightMapsAreReadAgainForTheManager) {
    TestInstance* ghost = place("interiors/full-v14.dif", true);
    ASSERT_NE(ghost, nullptr);
    std::vector<Interior*> levels;
    std::vector<std::vector<GBitmap*>> maps;
    ASSERT_TRUE(InteriorLMManager::smReadLightmaps(ghost, levels, maps));
    ASSERT_EQ(levels.size(), 2u);
    ASSERT_EQ(maps.size(), 2u);
    for (U32 d = 0; d < 2; ++d) {
        EXPECT_EQ(levels[d], ghost->getDetailLevel(d));
        ASSERT_EQ(maps[d].size(), ghost->getDetailLevel(d)->mLightMaps.size());
        for (U32 i = 0; i < maps[d].size(); ++i) {
            ASSERT_NE(maps[d][i], nullptr);
            // Fresh copies with the same texels.
            const GBitmap* kept = ghost->getDetailLevel(d)->mLightMaps[i];
            EXPECT_NE(maps[d][i], kept);
            if (kept) {
                EXPECT_EQ(maps[d][i]->getWidth(), kept->getWidth());
                EXPECT_EQ(std::memcmp(maps[d][i]->getAddress(0, 0), kept->getAddress(0, 0), kept->getLevelBytes(0)), 0);
            }
            delete maps[d][i];
        }
    }
}

TEST_F(InstanceRenderTest, SurfaceZonesAreSceneZones) {
    TestInstance* ghost = place("interiors/tworooms.dif", true);
    ASSERT_NE(ghost, nullptr);
    Interior* interior = ghost->getDetailLevel(0);
    ASSERT_GT(interior->getNumZones(), 1u);
    bool inner = false, outer = false;
    for (U32 s = 0; s < interior->getSurfaceCount(); ++s) {
        const U32 zone = ghost->getSurfaceZone(s, interior);
        if (interior->mSurfaceZone[s] > -1) {
            EXPECT_EQ(zone, U32(interior->mSurfaceZone[s]) + ghost->getZoneRangeStart());
            inner = true;
        } else {
            EXPECT_EQ(zone, ghost->getCurrZone(0));
            outer = true;
        }
    }
    EXPECT_TRUE(inner);
    (void)outer;
}
