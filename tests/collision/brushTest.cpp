/*
 * Builds convex brushes from bounding planes and checks the corners, faces and edges that
 * processing derives from them, then ray casts, splitting, scaling and side tests on the result.
 * Planes and per-face materials go in first, processBrush turns them into geometry once, and scale
 * or placement is applied afterwards. Failures are checked by status number and message text.
 * Corner positions are also compared with a reference table from an include file.
 */
#include <cmath>

#include "collision/convexBrush.h"
#include "collisionTestUtil.h"

namespace {

#include "brushReference.inc"

// Normals point outwards, so inside points have negative distances: (1, 0, 0, -half) is zero at x
// = half. The order x min, x max, y min, y max, z min, z max matters, because later tests pick
// faces by index, such as 1 for x = max and 5 for z = max.
void addCube(ConvexBrush& brush, F32 half = 1.0f) {
    brush.addPlane(PlaneF(-1, 0, 0, -half));
    brush.addPlane(PlaneF(1, 0, 0, -half));
    brush.addPlane(PlaneF(0, -1, 0, -half));
    brush.addPlane(PlaneF(0, 1, 0, -half));
    brush.addPlane(PlaneF(0, 0, -1, -half));
    brush.addPlane(PlaneF(0, 0, 1, -half));
}

TEST(ConvexBrush, UnitCube) {
    ConvexBrush brush;
    addCube(brush);
    ASSERT_TRUE(brush.processBrush()) << brush.statusMessage;
    EXPECT_EQ(brush.status, 1u);
    // Corners are shared between faces: six quads use 24 indices but only 8 points.
    EXPECT_EQ(brush.faces.points.size(), 8u);
    ASSERT_EQ(brush.faces.polyList.size(), 6u);
    for (U32 f = 0; f < 6; f++) {
        const OptimizedPolyList::Poly& poly = brush.faces.polyList[f];
        ASSERT_EQ(poly.vertexCount, 4u);
        // The loop runs clockwise seen from the side the normal points to.
        const U32* idx = &brush.faces.indexList[poly.vertexStart];
        // Three corners fix the plane, and a loop running the other way would negate its normal
        // and fail the comparison.
        const PlaneF wound = AbstractPolyList::planeThrough(brush.faces.points[idx[0]], brush.faces.points[idx[1]],
                                                            brush.faces.points[idx[2]]);
        expectNear(wound, brush.faces.planeList[poly.plane]);
    }
    ASSERT_EQ(brush.faces.edgeList.size(), 12u);
    for (const OptimizedPolyList::Edge& e : brush.faces.edgeList)
        EXPECT_EQ(e.type, 2) << "convex";
    EXPECT_EQ(brush.bounds, Box3F(-1, -1, -1, 1, 1, 1));
    EXPECT_FALSE(brush.processBrush()) << "a second processing answers false";
}

TEST(ConvexBrush, StatusTable) {
    // In the nearly coplanar row the tilted plane meets z = 1 at x = -0.8. At x = -1 it reaches z
    // = 1.004, so corners of both planes there are within the 0.005 band of each other. At x = 1
    // it has dropped to z = 0.964, well outside the band, and cuts the top corners off.
    struct Case {
        const char* name;
        std::vector<PlaneF> planes;
        U32 status;
        const char* message;
    } cases[] = {
        {"three planes",
         {PlaneF(1, 0, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, 0, 1, -1)},
         3,
         "This brush only has 3 planes which is insufficent to create a convex volume. Possibly a badly formatted .map?"},
        {"a repeated plane leaves the last face without corners",
         {PlaneF(-1, 0, 0, -1), PlaneF(1, 0, 0, -1), PlaneF(0, -1, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, 0, -1, -1),
          PlaneF(0, 0, 1, -1), PlaneF(0, 0, 1, -1)},
         4,
         "There are bad faces on this brush. This is most likely caused by a flat or non-volumetric brush."},
        {"an unbounded set misses faces",
         {PlaneF(-1, 0, 0, -1), PlaneF(1, 0, 0, -1), PlaneF(0, -1, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, 0, -1, -1)},
         4,
         "There are bad faces on this brush. This is most likely caused by a flat or non-volumetric brush."},
        {"nearly coplanar faces share corners within the band and leave an edge with one face",
         {PlaneF(-1, 0, 0, -1), PlaneF(1, 0, 0, -1), PlaneF(0, -1, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, 0, -1, -1),
          PlaneF(0, 0, 1, -1), PlaneF(0.02f, 0, 0.99979998f, -0.98379998f)},
         6,
         "There are missing faces on this brush. This is caused by having concave edges in the brush."},
        {"non-finite plane values (malformed brush, no corner computed)",
         {PlaneF(-1, 0, 0, -1), PlaneF(1, 0, 0, -1), PlaneF(0, -1, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, 0, -1, -1),
          PlaneF(0, 0, 1, NAN)},
         4,
         "This brush has a plane that is not a finite number. Possibly a badly formatted .map?"},
    };
    for (const Case& c : cases) {
        ConvexBrush brush;
        for (const PlaneF& p : c.planes)
            brush.addPlane(p);
        EXPECT_FALSE(brush.processBrush()) << c.name;
        EXPECT_EQ(brush.status, c.status) << c.name;
        // Status 4 comes with two different messages in the table, so the number alone would not
        // tell those failures apart.
        EXPECT_STREQ(brush.statusMessage, c.message) << c.name;
    }
}

TEST(ConvexBrush, CornersMustLieWithinTheOnPlaneBand) {
    // A plane cutting the corner (1, 1, 1) so that the corner lies just beyond the 0.005 band
    // removes it; just within the band keeps it.
    for (const F32 offset : {0.0051f, 0.0049f}) {
        ConvexBrush brush;
        addCube(brush);
        Point3F n(1, 1, 1);
        n.normalize();
        // The constant is chosen so that (1, 1, 1) lies exactly offset in front of the plane:
        // dot(n, corner) is about 1.7321, so 0.0051 gives a plane constant of about -1.7270.
        brush.addPlane(PlaneF(n.x, n.y, n.z, -(mDot(n, Point3F(1, 1, 1)) - offset)));
        // The answer is not checked here; only the presence of the one corner matters.
        brush.processBrush();
        bool found = false;
        for (const Point3F& p : brush.faces.points)
            found = found || p == Point3F(1, 1, 1);
        EXPECT_EQ(found, offset < 0.005f) << offset;
    }
}

TEST(ConvexBrush, CornersAgreeWithQhull) {
    for (const BrushReference& ref : kBrushReference) {
        ConvexBrush brush;
        for (int i = 0; i < ref.planeCount; i++)
            brush.addPlane(PlaneF(ref.planes[i][0], ref.planes[i][1], ref.planes[i][2], ref.planes[i][3]));
        ASSERT_TRUE(brush.processBrush()) << brush.statusMessage;
        // Comparing the count first matters because the loop below only looks for a near match to
        // each reference corner and would not notice extra points. The order of the corners is
        // free.
        ASSERT_EQ(brush.faces.points.size(), U32(ref.pointCount));
        for (int i = 0; i < ref.pointCount; i++) {
            const Point3F want(ref.points[i][0], ref.points[i][1], ref.points[i][2]);
            F32 best = 1e30f;
            for (const Point3F& p : brush.faces.points)
                best = std::min(best, (p - want).len());
            EXPECT_LT(best, 2e-3f);
        }
        for (const OptimizedPolyList::Edge& e : brush.faces.edgeList)
            EXPECT_EQ(e.type, 2);
    }
}

TEST(ConvexBrush, RayCasts) {
    ConvexBrush brush;
    addCube(brush);
    // The face entry already exists after addPlane, so its material can be set before processing
    // and must survive it to be reported by castRay.
    brush.faces.polyList[0].material = 7; // x = min face
    ASSERT_TRUE(brush.processBrush());
    RayInfo info;
    ASSERT_TRUE(brush.castRay(Point3F(-3, 0.2f, 0.1f), Point3F(3, 0.2f, 0.1f), &info));
    // The ray is 6 long and meets x = -1 after 2, and t is the fraction of the whole segment.
    EXPECT_NEAR(info.t, 2.0f / 6.0f, 1e-6f);
    expectNear(info.normal, Point3F(-1, 0, 0));
    EXPECT_EQ(info.material, 7u);
    EXPECT_FALSE(brush.castRay(Point3F(0, 0, 0), Point3F(3, 0, 0), &info)) << "starting inside reports nothing";
    EXPECT_FALSE(brush.castRay(Point3F(-3, 0, 0), Point3F(-1.5f, 0, 0), &info)) << "stops before the brush";
    EXPECT_FALSE(brush.castRay(Point3F(-3, 2, 0), Point3F(3, 2, 0), &info)) << "passes beside it";
    // Placement: moved by 10 on x and scaled by 2.
    brush.transform.setPosition(Point3F(10, 0, 0));
    brush.scale.set(2, 2, 2);
    // Scaled by 2 and then moved, the cube spans x = 8 to 12. A ray from 4 to 10 therefore enters
    // after 4 of its 6 units. The brush is not processed again after the change.
    ASSERT_TRUE(brush.castRay(Point3F(4, 0, 0), Point3F(10, 0, 0), &info));
    EXPECT_NEAR(info.t, 4.0f / 6.0f, 1e-6f);
}

TEST(ConvexBrush, SplitGivesTwoProcessedHalves) {
    ConvexBrush brush;
    addCube(brush, 32.0f);
    brush.faces.polyList[1].material = 5; // x = max
    ASSERT_TRUE(brush.processBrush());
    // Dividing by 32 turns the half size of 32 into 1, so the split plane at x = 0.5 below is
    // given in scaled units.
    brush.setScale(32.0f);
    ConvexBrush front;
    ConvexBrush back;
    ASSERT_TRUE(brush.splitBrush(PlaneF(1, 0, 0, -0.5f), &front, &back));
    EXPECT_EQ(front.status, 1u);
    EXPECT_EQ(back.status, 1u);
    // Front is the side the plane normal points to, here x above 0.5.
    EXPECT_EQ(front.bounds, Box3F(0.5f, -1, -1, 1, 1, 1));
    EXPECT_EQ(back.bounds, Box3F(-1, -1, -1, 0.5f, 1, 1));
    EXPECT_EQ(brush.bounds, Box3F(-1, -1, -1, 1, 1, 1)) << "the split brush keeps its scale";
    U32 cutFaces = 0;
    bool keptMaterial = false;
    for (const OptimizedPolyList::Poly& poly : front.faces.polyList) {
        // Material U32(-2) marks the face created by the cut. Each comparison adds 0 or 1, and a
        // single cut must close this half with exactly one such face.
        cutFaces += poly.material == U32(-2);
        keptMaterial = keptMaterial || poly.material == 5u;
    }
    EXPECT_EQ(cutFaces, 1u);
    // The x = max face lies wholly in the front half, so its material 5 must be carried over.
    EXPECT_TRUE(keptMaterial);
    ConvexBrush a;
    ConvexBrush b;
    EXPECT_FALSE(brush.splitBrush(PlaneF(1, 0, 0, -1), &a, &b)) << "a face on the plane cannot be split";
}

TEST(ConvexBrush, ScalePolyListAndSides) {
    ConvexBrush brush;
    addCube(brush, 32.0f);
    ASSERT_TRUE(brush.processBrush());
    brush.setScale(32.0f);
    EXPECT_EQ(brush.bounds, Box3F(-1, -1, -1, 1, 1, 1));
    // Scaling leaves the normal alone and divides the constant: -32 / 32 = -1.
    expectPlane(brush.faces.planeList[1], 1, 0, 0, -1);
    EXPECT_EQ(brush.geometryScale, 32.0f);

    ConcretePolyList list;
    brush.transform.setPosition(Point3F(0, 0, 5));
    ASSERT_TRUE(brush.getPolyList(&list));
    ASSERT_EQ(list.polyList.size(), 6u);
    // The top face at z = 1 is moved up by 5, so its plane passes through z = 6 in the list.
    expectPlane(list.polyList[5].plane, 0, 0, 1, -6);
    EXPECT_EQ(list.polyList[5].surfaceKey, 5u);

    // The plane sits at x = 2 with the whole cube behind it; the next one sits at x = -2 with the
    // cube in front. The brush's move along z has no effect on planes facing x.
    EXPECT_EQ(brush.whichSide(PlaneF(1, 0, 0, -2)), U32(ConvexBrush::Back));
    EXPECT_EQ(brush.whichSide(PlaneF(1, 0, 0, 2)), U32(ConvexBrush::Front));
    EXPECT_EQ(brush.whichSide(PlaneF(1, 0, 0, 0)), U32(ConvexBrush::Split));
    // The cube's faces are numbered 0 to 5, so face 6 does not exist and the answer is Unknown.
    EXPECT_EQ(brush.whichSide(PlaneF(1, 0, 0, 0), 6), U32(ConvexBrush::Unknown));

    ConvexBrush empty;
    EXPECT_FALSE(empty.getPolyList(&list));
    EXPECT_EQ(empty.whichSide(PlaneF(1, 0, 0, 0)), U32(ConvexBrush::Unknown));
}

} // namespace
