// The debug drawings run on real data through the GL emulation and refuse what is out of range.
#include <gtest/gtest.h>

#include "collision/convexBrush.h"
#include "collision/depthSortList.h"
#include "collision/extrudedPolyList.h"
#include "collision/gjkCollisionState.h"
#include "collision/polyhedron.h"
#include "collision/polytope.h"
#include "console/console.h"
#include "glTestSupport.h"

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
