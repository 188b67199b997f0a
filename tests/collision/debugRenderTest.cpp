// The debug drawings run on real data through the GL emulation and refuse what is out of range.
#include <gtest/gtest.h>

#include "collision/convexBrush.h"
#include "collision/depthSortList.h"
#include "collision/extrudedPolyList.h"
#include "collision/gjkCollisionState.h"
#include "collision/polyhedron.h"
#include "collision/polytope.h"
#include "console/console.h"
#include "gfx/zuvEd.h"
#include "glTestSupport.h"

#include <vector>

namespace {
// Drawing needs the GL emulation running.
class DebugRender : public ::testing::Test {
protected:
    void SetUp() override { gltest::start(); }
    void TearDown() override { gltest::stop(); }
};
} // namespace

TEST_F(DebugRender, DrawingsRunOverRealDataAndBoundTheirIndices) {
    Polyhedron box;
    box.buildBox(MatrixF(true), Box3F(-1, -1, -1, 1, 1, 1));
    box.render();
    box.render(Point3F(1, 0, 0), 0.5f);

    ConcretePolyList list;
    list.addBox(Box3F(-1, -1, -1, 1, 1, 1));
    list.render();

    Polytope tope;
    tope.buildBox(MatrixF(true), Box3F(-1, -1, -1, 1, 1, 1));
    tope.render();

    CollisionList contacts;
    contacts.count = 1000; // more than the list holds: only its 64 entries are drawn
    ExtrudedPolyList sweep;
    sweep.setCollisionList(&contacts);
    sweep.render();

    DepthSortList sorted;
    Point3F extent(2, 2, 2);
    sorted.set(MatrixF(true), extent);
    sorted.addBox(Box3F(-0.5f, 0.5f, -0.5f, 0.5f, 1.5f, 0.5f));
    Con::setIntVariable("$only", 99); // past the list: nothing drawn, nothing read
    sorted.render();
    Con::setIntVariable("$only", -1);
    DepthSortList::wireCube(Point3F(1, 1, 1), Point3F(0, 0, 0));
    GjkCollisionState::renderCross(Point3F(0, 0, 0));
}

// Each corner of the depth-sort list's debug box has its own colour, black at (-1, -1, -1) through
// white at (1, 1, 1), the x bit weighing 4, y 2 and z 1 in the corner's number.
TEST_F(DebugRender, DepthSortBoxCornersHaveTheirColours) {
    const U8 colours[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                              {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    zuvedClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    gltest::shown(8, 8); // a clean frame in the clear colour
    gltest::screen2D();
    // Every corner on its own pixel centre: x' = x + 0.3 z, y' = y + 0.5 z, 100 pixels a unit.
    zuvedTranslatef(320.5f, 240.5f, 0);
    zuvedScalef(100, 100, 1);
    const F32 shear[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0.3f, 0.5f, 0, 0, 0, 0, 0, 1};
    zuvedMultMatrixf(shear);
    DepthSortList::wireCube(Point3F(1, 1, 1), Point3F(0, 0, 0));
    const std::vector<U8> screen = gltest::efb(640, 480);
    for (U32 corner = 0; corner < 8; corner++) {
        const F32 x = corner & 4 ? 1.0f : -1.0f, y = corner & 2 ? 1.0f : -1.0f, z = corner & 1 ? 1.0f : -1.0f;
        const U32 px = U32(320 + 100 * (x + 0.3f * z) + 0.5f), py = U32(240 + 100 * (y + 0.5f * z) + 0.5f);
        const U8* p = &screen[(size_t(py) * 640 + px) * 4];
        for (U32 c = 0; c < 3; c++)
            EXPECT_EQ(p[c], colours[corner][c]) << "corner " << corner << " channel " << c;
    }
}

TEST_F(DebugRender, BrushFacesOutOfRangeAreRefused) {
    ConvexBrush brush;
    for (int axis = 0; axis < 3; axis++)
        for (F32 sign : {1.0f, -1.0f}) {
            PlaneF p(0, 0, 0, -1);
            (&p.x)[axis] = sign;
            PlaneF tex[2] = {PlaneF(1, 0, 0, 0), PlaneF(0, 1, 0, 0)};
            F32 scale[2] = {1, 1};
            brush.addFace(p, tex, scale, 0u);
        }
    ASSERT_TRUE(brush.processBrush()) << brush.statusMessage;
    EXPECT_TRUE(brush.renderFace(0, false));
    EXPECT_TRUE(brush.renderFace(0, true));
    EXPECT_FALSE(brush.renderFace(6, false));
    EXPECT_TRUE(brush.render(true));
    EXPECT_TRUE(brush.renderEdges(ColorF(1, 1, 1, 1)));
}
