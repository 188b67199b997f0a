// The traversal as an instance runs it: the frame from the scene state, the projection from the
// graphics layer, results written into the scene's zone states.
#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "glTestSupport.h"
#include "interior/interiorZones.h"
#include "roomFixture.h"
#include "scene/sceneState.h"

#include <gtest/gtest.h>

using namespace roomfixture;

namespace {

class InteriorPrepRenderTest : public ::testing::Test {
protected:
    void SetUp() override { gltest::start(); }
    void TearDown() override { gltest::stop(); }
};

// World to eye for a camera at c looking along +x with +z up.
MatrixF lookAlongX(const Point3F& c) {
    MatrixF m(true);
    m(0, 0) = 0;
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    m.setColumn(3, Point3F(c.y, -c.x, -c.z));
    return m;
}

} // namespace

TEST_F(InteriorPrepRenderTest, TwoRoomsWriteTheirZoneStates) {
    Built built = build(twoRooms(false));
    // Scene zone 0 is the outdoors; the interior's zones 1 and 2 are scene zones 1 and 2.
    SceneState state(nullptr, 3, -1, 1, -0.75, 0.75, 1, 100, RectI(0, 0, 640, 480), Point3F(5, 5, 2.5f), MatrixF(true),
                     50, 100, ColorF(), 0, nullptr, TextureHandle(), 1);
    SceneState::ZoneState& outdoors = state.getZoneStateNC(0);
    outdoors.render = true;
    outdoors.frustum[0] = -1, outdoors.frustum[1] = 1, outdoors.frustum[2] = -0.75, outdoors.frustum[3] = 0.75;
    outdoors.viewport.set(0, 0, 640, 480);

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    const MatrixF view = lookAlongX(Point3F(5, 5, 2.5f));
    dglLoadMatrix(&view);
    const bool outside =
        built.interior->prepRender(&state, 0, 1, 1, MatrixF(true), Point3F(1, 1, 1), false, false, false);
    zuvedPopMatrix();

    EXPECT_FALSE(outside) << "the window is behind the camera";
    ASSERT_TRUE(state.getZoneState(1).render);
    EXPECT_EQ(state.getZoneState(1).viewport.extent.x, 640);
    const SceneState::ZoneState& two = state.getZoneState(2);
    ASSERT_TRUE(two.render);
    EXPECT_EQ(two.viewport.point.x, 266);
    EXPECT_EQ(two.viewport.point.y, 160);
    EXPECT_EQ(two.viewport.extent.x, 108);
    EXPECT_EQ(two.viewport.extent.y, 160);
    EXPECT_NEAR(two.frustum[2], -0.25, 1e-5);
    EXPECT_NEAR(two.frustum[3], 0.25, 1e-5);

    ZoneVisDeterminer vis;
    vis.runFromState(&state, 1, 0);
    EXPECT_TRUE(vis.isZoneVisible(0)) << "the outside answers with the parent zone";
    EXPECT_TRUE(vis.isZoneVisible(2));

    // prepTempRender leaves the zone states alone and answers through the traversal's own results.
    state.getZoneStateNC(2).render = false;
    zuvedPushMatrix();
    dglLoadMatrix(&view);
    built.interior->prepTempRender(&state, 0, 1, MatrixF(true), Point3F(1, 1, 1), false);
    zuvedPopMatrix();
    EXPECT_FALSE(state.getZoneState(2).render);
    vis.runFromRects(&state, 1, 0);
    EXPECT_TRUE(vis.isZoneVisible(2));

    // A containing zone the scene does not have draws nothing.
    EXPECT_FALSE(built.interior->prepRender(&state, 7, 1, 1, MatrixF(true), Point3F(1, 1, 1), false, false, false));
}
