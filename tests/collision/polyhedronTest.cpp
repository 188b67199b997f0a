/*
 * Checks how a box under a matrix is turned into points, outward planes and edges that refer to
 * both by index. One test fixes the numbering on an untransformed box; the others check geometry
 * under rotation, scale and a missing extent. The numbering differs from the polygon collector's
 * addBox, so indexes cannot be carried from one to the other.
 */
#include "collision/polyhedron.h"
#include "collisionTestUtil.h"

namespace {

TEST(Polyhedron, BuildBoxNumbering) {
    Polyhedron poly;
    poly.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 2, 3));
    ASSERT_EQ(poly.pointList.size(), 8u);
    ASSERT_EQ(poly.planeList.size(), 6u);
    ASSERT_EQ(poly.edgeList.size(), 12u);
    // Here each top point k + 4 lies directly above bottom point k.
    const Point3F pts[8] = {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 0, 0}, {0, 0, 3}, {0, 2, 3}, {1, 2, 3}, {1, 0, 3}};
    for (U32 k = 0; k < 8; k++)
        expectNear(poly.pointList[k], pts[k]);
    // Planes 0 to 3 are the sides, side i holding bottom points i and i + 1, with 3 wrapping round
    // to 0. Planes 4 and 5 are the bottom and the top. The upright edge at point 0 therefore lies
    // between sides 3 and 0.
    const F32 planes[6][4] = {{-1, 0, 0, 0}, {0, 1, 0, -2}, {1, 0, 0, -1}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, -3}};
    for (U32 i = 0; i < 6; i++)
        expectPlane(poly.planeList[i], planes[i][0], planes[i][1], planes[i][2], planes[i][3]);
    // Edge 2 joins points 0 and 4 between planes 3 and 0.
    EXPECT_EQ(poly.edgeList[2].vertex[0], 0u);
    EXPECT_EQ(poly.edgeList[2].vertex[1], 4u);
    EXPECT_EQ(poly.edgeList[2].face[0], 3u);
    EXPECT_EQ(poly.edgeList[2].face[1], 0u);
}

TEST(Polyhedron, EveryEdgeLiesOnBothItsFaces) {
    MatrixF m(Point3F(0.3f, -0.7f, 1.1f), Point3F(5, -2, 1));
    m.scale(Point3F(2, 0.5f, 3));
    Polyhedron poly;
    poly.buildBox(m, Box3F(-1, -2, -3, 1, 2, 3));
    for (const Polyhedron::Edge& e : poly.edgeList)
        for (U32 f : e.face)
            for (U32 v : e.vertex)
                EXPECT_NEAR(poly.planeList[f].distToPlane(poly.pointList[v]), 0.0f, 1e-4f);
    // The box is symmetric about its local origin, so the transformed origin is its centre and
    // must lie behind every plane.
    Point3F centre;
    m.mulP(Point3F(0, 0, 0), &centre);
    for (const PlaneF& p : poly.planeList) {
        // distToPlane gives a true length only for a unit normal, so the non-uniform scale must
        // not remain in it.
        EXPECT_NEAR(p.len(), 1.0f, 1e-5f);
        EXPECT_LT(p.distToPlane(centre), 0.0f) << "normals point out";
    }
}

TEST(Polyhedron, ScaleGivesScaledBoxWithUnitNormals) {
    MatrixF m(true);
    m.scale(Point3F(2, 3, 4));
    Polyhedron poly;
    poly.buildBox(m, Box3F(0, 0, 0, 1, 1, 1));
    // Point 6 is the corner with all maxima, so it shows the three scale factors directly.
    expectNear(poly.pointList[6], Point3F(2, 3, 4));
    expectPlane(poly.planeList[2], 1, 0, 0, -2);
    expectPlane(poly.planeList[5], 0, 0, 1, -4);
}

TEST(Polyhedron, FlatBoxAxisPlanesPointDownAndUp) {
    MatrixF m(Point3F(0.5f, 0.2f, 0.1f));
    Polyhedron poly;
    poly.buildBox(m, Box3F(0, 0, 0, 1, 0, 1)); // flat along y
    // With no y extent the two y planes fall back to straight down and up in world space, even
    // though the matrix is rotated. They still oppose each other.
    expectNear(poly.planeList[3], Point3F(0, 0, -1));
    expectNear(poly.planeList[1], Point3F(0, 0, 1));
}

TEST(Polyhedron, AssignmentCopiesTheLists) {
    Polyhedron a;
    a.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
    Polyhedron b;
    b = a;
    // Rebuilding the source at twice the size would move b's point 6 to (2, 2, 2) if the two
    // shared storage.
    a.buildBox(MatrixF(true), Box3F(0, 0, 0, 2, 2, 2));
    ASSERT_EQ(b.pointList.size(), 8u);
    expectNear(b.pointList[6], Point3F(1, 1, 1));
}

} // namespace
