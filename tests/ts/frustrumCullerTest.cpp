// The frustum culler's box classification and distance, with the four side planes x >= -1,
// x <= 1, z >= -1, z <= 1 (inside where n . p + d >= 0) and the camera at the origin.
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "ts/frustrumCuller.h"

#include <gtest/gtest.h>

namespace {

void unitPlanes(const F64*, const MatrixF&, const Point3F&, PlaneF out[5]) {
    out[0].set(0, 1, 0, 0);
    out[1].set(1, 0, 0, 1);
    out[2].set(-1, 0, 0, 1);
    out[3].set(0, 0, 1, 1);
    out[4].set(0, 0, -1, 1);
}

struct CullerTest : ::testing::Test {
    void SetUp() override {
        gltest::start();
        FrustrumCuller::smLockFrustrum = false;
        MatrixF id(true);
        dglLoadMatrix(&id);
        FrustrumCuller::init(10.0f, false, unitPlanes);
    }
    void TearDown() override { gltest::stop(); }
};

Box3F box(F32 x0, F32 y0, F32 z0, F32 x1, F32 y1, F32 z1) {
    Box3F b;
    b.min.set(x0, y0, z0);
    b.max.set(x1, y1, z1);
    return b;
}

} // namespace

TEST_F(CullerTest, BoxesAgainstPlanesAndFarDistance) {
    EXPECT_EQ(FrustrumCuller::smNumClipPlanes, 4);
    EXPECT_EQ(FrustrumCuller::smClipPlane[4].y, 1.0f);
    struct Case {
        Box3F b;
        S32 mask;
        F32 expand;
        S32 result;
    } cases[] = {
        {box(-0.5f, 2, -0.5f, 0.5f, 3, 0.5f), 0x4F, 0, 0},                    // inside, near
        {box(-2, 2, -0.5f, 0, 3, 0.5f), 0xF, 0, 1},                          // crosses x >= -1
        {box(-3, 2, -0.5f, -2, 3, 0.5f), 0xF, 0, -1},                        // behind it
        {box(-3, 2, -0.5f, -2, 3, 0.5f), 0xE, 0, 0},                         // that plane not tested
        {box(-3, 2, -0.5f, -2, 3, 0.5f), 0xF, 1.5f, 1},                      // expanded: crossing
        {box(-3, 2, -0.5f, -1.5f, 3, 0.5f), 0xF, 0.5f, -1},                  // touching from behind
        {box(-9, 2, -9, 9, 3, 9), 0, 0, 0},                                  // mask 0 tests nothing
        {box(-0.5f, 11, -0.5f, 0.5f, 12, 0.5f), 0x40, 0, -1},                // beyond the far distance
        {box(-0.5f, 8.5f, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0x40},             // 8.5 + 1 + 1 > 10
        {box(-0.5f, 8, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0},                   // 8 + 1 + 1 is not
        {box(-0.5f, 7, -0.5f, 0.5f, 9, 0.5f), 0x40, 0, 0},                   // y extent not added
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrustrumCuller::testBoxVisibility(c.b, c.mask, c.expand), c.result)
            << c.b.min.x << ' ' << c.b.min.y << ' ' << c.mask << ' ' << c.expand;
    // A box holding the camera is at distance 0 and never culled by the far test.
    EXPECT_EQ(FrustrumCuller::getBoxDistance(box(-1, -1, -1, 1, 1, 1)), 0.0f);
    EXPECT_EQ(FrustrumCuller::testBoxVisibility(box(-1, -1, -1, 1, 1, 1), 0x40, 0), 0);
    EXPECT_FLOAT_EQ(FrustrumCuller::getBoxDistance(box(3, 4, -1, 5, 6, 1)), 5.0f);
}

TEST_F(CullerTest, LockedViewStaysAndFlippedPlanesTurn) {
    FrustrumCuller::smLockFrustrum = true;
    MatrixF moved(true);
    moved.setPosition(Point3F(-5, 0, 0));
    dglLoadMatrix(&moved);
    FrustrumCuller::init(1.0f, true, unitPlanes);
    EXPECT_EQ(FrustrumCuller::smCamPos, Point3F(0, 0, 0));
    EXPECT_EQ(FrustrumCuller::smFarDistance, 10.0f);
    FrustrumCuller::smLockFrustrum = false;
    FrustrumCuller::init(1.0f, true, unitPlanes);
    EXPECT_EQ(FrustrumCuller::smCamPos, Point3F(5, 0, 0));
    EXPECT_EQ(FrustrumCuller::smClipPlane[0].x, -1.0f);
    EXPECT_EQ(FrustrumCuller::smClipPlane[0].d, -1.0f);
}
