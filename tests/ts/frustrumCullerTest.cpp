// The frustum culler over the scene's frustum planes: a view from the origin looking along +y with
// the frustum (-1, 1, -1, 1, 1, 100), so that the four side planes are x = -y, x = y, z = y and
// z = -y; the far distance from the client scene's sky, else from the scene state.
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"
#include "ts/frustrumCuller.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ConstantSky : SceneSky {
    ConstantSky() { setTypeMask(EnvironmentObjectType); }
    F32 getVisibleDistance() const override { return 7.0f; }
    TextureHandle getEnvironmentMap() override { return TextureHandle(); }
};

std::unique_ptr<SceneState> makeState(F32 visibleDistance, bool flipped) {
    auto s = std::make_unique<SceneState>(nullptr, 1, -1, 1, -1, 1, 1, 100, RectI(0, 0, 640, 480), Point3F(0, 0, 0),
                                          MatrixF(true), visibleDistance / 2, visibleDistance, ColorF(0, 0, 0, 1), 0,
                                          nullptr, TextureHandle(), 1.0f);
    s->setFlipCull(flipped);
    return s;
}

struct CullerTest : ::testing::Test {
    void SetUp() override {
        gltest::start();
        FrustrumCuller::smLockFrustrum = false;
        dglSetFrustum(-1, 1, -1, 1, 1, 100, false);
        MatrixF id(true);
        dglLoadMatrix(&id);
        state = makeState(10.0f, false);
        FrustrumCuller::init(state.get());
    }
    void TearDown() override { gltest::stop(); }
    std::unique_ptr<SceneState> state;
};

Box3F box(F32 x0, F32 y0, F32 z0, F32 x1, F32 y1, F32 z1) {
    Box3F b;
    b.min.set(x0, y0, z0);
    b.max.set(x1, y1, z1);
    return b;
}

} // namespace

TEST_F(CullerTest, BoxesAgainstTheViewsPlanesAndFarDistance) {
    EXPECT_EQ(FrustrumCuller::smNumClipPlanes, 4);
    EXPECT_EQ(FrustrumCuller::smSceneState, state.get());
    EXPECT_EQ(FrustrumCuller::smFarDistance, 10.0f);
    EXPECT_EQ(FrustrumCuller::smCamPos, Point3F(0, 0, 0));
    struct Case {
        Box3F b;
        S32 mask;
        F32 expand;
        S32 result;
    } cases[] = {
        {box(-0.5f, 2, -0.5f, 0.5f, 3, 0.5f), 0x4F, 0, 0},       // inside, near
        {box(-4, 2, -0.5f, 0, 3, 0.5f), 0xF, 0, 1},             // crosses x = -y
        {box(0, 2, -0.5f, 4, 3, 0.5f), 0xF, 0, 2},              // crosses x = y
        {box(-0.5f, 2, 0, 0.5f, 3, 4), 0xF, 0, 4},              // crosses z = y
        {box(-0.5f, 2, -4, 0.5f, 3, 0), 0xF, 0, 8},             // crosses z = -y
        {box(-9, 2, -0.5f, -5, 3, 0.5f), 0xF, 0, -1},           // left of the view
        {box(-9, 2, -0.5f, -5, 3, 0.5f), 0xE, 0, 0},            // that plane not tested
        {box(-9, 2, -9, 9, 3, 9), 0, 0, 0},                     // mask 0 tests nothing
        {box(-0.5f, 11, -0.5f, 0.5f, 12, 0.5f), 0x40, 0, -1},   // beyond the far distance
        {box(-0.5f, 8.5f, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0x40}, // 8.5 + 1 + 1 > 10
        {box(-0.5f, 8, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0},      // 8 + 1 + 1 is not
        {box(-0.5f, 7, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0},      // y extent not added
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrustrumCuller::testBoxVisibility(c.b, c.mask, c.expand), c.result)
            << c.b.min.x << ' ' << c.b.min.y << ' ' << c.b.min.z << ' ' << c.mask;
    // A box touching x = -y from behind by exactly expand is culled; a larger expand keeps it.
    const PlaneF& left = FrustrumCuller::smClipPlane[0];
    const Box3F behind = box(-6, 2, -0.5f, -4, 3, 0.5f);
    Point3F farCorner;
    for (U32 a = 0; a < 3; ++a)
        farCorner[a] = left[a] > 0.0f ? behind.max[a] : behind.min[a];
    const F32 gap = -(mDot(left, farCorner) + left.d);
    ASSERT_GT(gap, 0.0f);
    EXPECT_EQ(FrustrumCuller::testBoxVisibility(behind, 1, gap), -1);
    EXPECT_EQ(FrustrumCuller::testBoxVisibility(behind, 1, gap * 1.5f), 1);
    // A box holding the camera is at distance 0 and never culled by the far test.
    EXPECT_EQ(FrustrumCuller::getBoxDistance(box(-1, -1, -1, 1, 1, 1)), 0.0f);
    EXPECT_EQ(FrustrumCuller::testBoxVisibility(box(-1, -1, -1, 1, 1, 1), 0x40, 0), 0);
    EXPECT_FLOAT_EQ(FrustrumCuller::getBoxDistance(box(3, 4, -1, 5, 6, 1)), 5.0f);
}

TEST_F(CullerTest, LockedViewStaysAndFlippedPlanesTurn) {
    const PlaneF left = FrustrumCuller::smClipPlane[0];
    FrustrumCuller::smLockFrustrum = true;
    MatrixF moved(true);
    moved.setPosition(Point3F(-5, 0, 0));
    dglLoadMatrix(&moved);
    auto flipped = makeState(3.0f, true);
    FrustrumCuller::init(flipped.get());
    EXPECT_EQ(FrustrumCuller::smCamPos, Point3F(0, 0, 0));
    EXPECT_EQ(FrustrumCuller::smFarDistance, 10.0f);
    EXPECT_EQ(FrustrumCuller::smSceneState, state.get());
    FrustrumCuller::smLockFrustrum = false;
    FrustrumCuller::init(flipped.get());
    EXPECT_EQ(FrustrumCuller::smCamPos, Point3F(5, 0, 0));
    EXPECT_EQ(FrustrumCuller::smFarDistance, 3.0f);
    // Moved and turned inside out: the plane keeps its direction negated.
    const PlaneF& now = FrustrumCuller::smClipPlane[0];
    EXPECT_NEAR(now.x, -left.x, 1e-5f);
    EXPECT_NEAR(now.y, -left.y, 1e-5f);
    EXPECT_NEAR(now.z, -left.z, 1e-5f);
}

TEST_F(CullerTest, FarDistanceComesFromTheClientScenesSky) {
    SceneGraph* saved = gClientSceneGraph;
    gClientSceneGraph = new SceneGraph(true);
    {
        ConstantSky sky;
        gClientSceneGraph->addObjectToScene(&sky);
        ASSERT_EQ(gClientSceneGraph->getCurrentSky(), &sky);
        FrustrumCuller::init(state.get());
        EXPECT_EQ(FrustrumCuller::smFarDistance, 7.0f);
        gClientSceneGraph->removeObjectFromScene(&sky);
    }
    delete gClientSceneGraph;
    gClientSceneGraph = saved;
}
