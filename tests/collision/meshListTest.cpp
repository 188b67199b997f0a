/*
 * Checks two collectors that reduce incoming polygons: one welds nearby points and planes into
 * shared entries, the other keeps only distinct face planes. Tables place values on either side of
 * each merging limit. Both collectors are fed through the same sequence of begin, plane, optional
 * vertices and end, or through addBox, which produces whole faces. The plane extractor writes to a
 * vector owned by the caller, so its planeList pointer must be set before anything is fed.
 */
#include <cmath>

#include "collision/optimizedPolyList.h"
#include "collision/planeExtractorPolyList.h"
#include "collisionTestUtil.h"

namespace {

TEST(OptimizedPolyList, WeldTable) {
    struct Case {
        const char* name;
        Point3F a, b;
        bool welded;
    } cases[] = {
        {"0.0099 apart on every axis", {1, 2, 3}, {1.0099f, 2.0099f, 3.0099f}, true},
        {"0.01 apart on one axis", {0, 0, 0}, {0, 0.01f, 0}, false},
        {"equal", {5, 5, 5}, {5, 5, 5}, true},
    };
    for (const Case& c : cases) {
        OptimizedPolyList list;
        // The limit applies to each axis separately and is strict. In the first row the points are
        // about 0.017 apart in a straight line yet weld, because no single axis differs by 0.01.
        const U32 ia = list.addPoint(c.a);
        const U32 ib = list.addPoint(c.b);
        EXPECT_EQ(ia == ib, c.welded) << c.name;
        EXPECT_EQ(list.points.size(), c.welded ? 1u : 2u) << c.name;
    }
}

TEST(OptimizedPolyList, PlanesWeldWithinAHundredth) {
    OptimizedPolyList list;
    const U32 a = list.addPlane(PlaneF(0, 0, 1, 0));
    EXPECT_EQ(list.addPlane(PlaneF(0, 0, 1, -0.0099f)), a);
    EXPECT_NE(list.addPlane(PlaneF(0, 0, 1, -0.01f)), a) << "distances 0.01 apart stay separate";
    // The distance matches here, but the normal's y differs by 0.02, which is enough to keep the
    // planes apart.
    EXPECT_NE(list.addPlane(PlaneF(0, 0.02f, 0.9998f, 0)), a);
}

TEST(OptimizedPolyList, PolygonsShareWeldedPointsAndPlanes) {
    OptimizedPolyList list;
    list.addBox(Box3F(0, 0, 0, 1, 1, 1));
    list.addBox(Box3F(0, 0, 0, 1, 1, 1)); // the same box again welds onto the first
    // Two boxes send 16 corners and 12 planes, which weld to 8 and 6. Polygons are not merged, so
    // all 12 remain, and entry 7 is face 1 of the second box.
    EXPECT_EQ(list.points.size(), 8u);
    EXPECT_EQ(list.planeList.size(), 6u);
    ASSERT_EQ(list.polyList.size(), 12u);
    EXPECT_EQ(list.polyList[7].plane, list.polyList[1].plane);
    EXPECT_FALSE(list.isEmpty());

    OptimizedPolyList copy;
    list.copyPolyToList(&copy, 3);
    ASSERT_EQ(copy.polyList.size(), 1u);
    EXPECT_EQ(copy.polyList[0].vertexCount, 4u);
    // Polygon 3 is the x = min face. Its plane index refers to the copy's own planeList, not to
    // the source's.
    expectPlane(copy.planeList[copy.polyList[0].plane], -1, 0, 0, 0);

    // A FullPoly carries its corners and plane by value, so it can be added to a list without the
    // source at hand.
    const OptimizedPolyList::FullPoly full = list.getFullPoly(3);
    EXPECT_EQ(full.indexes.size(), 4u);
    EXPECT_EQ(full.vertexes.size(), 4u);
    list.copyPolyToList(&copy, full);
    EXPECT_EQ(copy.polyList.size(), 2u);
    EXPECT_EQ(copy.points.size(), 4u) << "the copied corners weld onto the first copy";
}

// A polygon whose plane was never set, or set to an index the list lacks, reads as no plane.
TEST(OptimizedPolyList, AFullPolyWithoutASetPlaneHasTheEmptyPlane) {
    for (S32 planeIndex : {-1, 0, 99}) {
        SCOPED_TRACE(planeIndex);
        OptimizedPolyList list;
        const U32 a = list.addPoint(Point3F(0, 0, 0)), b = list.addPoint(Point3F(1, 0, 0)),
                  c = list.addPoint(Point3F(0, 1, 0));
        list.begin(0, 0);
        // -1 stands for never calling plane. Both 0 and 99 are out of range, since no plane was
        // added to this list.
        if (planeIndex >= 0)
            list.plane(U32(planeIndex));
        list.vertex(a);
        list.vertex(b);
        list.vertex(c);
        list.end();
        const OptimizedPolyList::FullPoly full = list.getFullPoly(0);
        expectPlane(full.plane, 0, 0, 0, 0);
        EXPECT_EQ(full.vertexes.size(), 3u);
    }
}

TEST(OptimizedPolyList, LightingRecordsAndClear) {
    OptimizedPolyList list;
    // Two records have indexes 0 and 1, so index 2 is the first to answer null.
    list.triangleLighting.increment(2);
    EXPECT_NE(list.getTriangleLighting(1), nullptr);
    EXPECT_EQ(list.getTriangleLighting(2), nullptr);
    list.addBox(Box3F(0, 0, 0, 1, 1, 1));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.points.size(), 0u);
    EXPECT_EQ(list.triangleLighting.size(), 2u) << "clear leaves the light-map records";
}

// Feeds one square face of the given plane normal around a centre point.
void feedFace(PlaneExtractorPolyList& list, const Point3F& centre, const Point3F& normal) {
    // No vertices are sent, so the plane alone decides the outcome. Its last term is -(normal .
    // centre): a centre at z = 50 with an upward normal gives -50.
    list.begin(0, 0);
    list.plane(PlaneF(normal.x, normal.y, normal.z, -mDot(normal, centre)));
    list.end();
}

Point3F tilted(F32 degrees) {
    // Turns the z axis towards x by the given angle; 19 degrees gives about (0.326, 0, 0.946).
    const F32 r = degrees * 3.14159265f / 180.0f;
    return Point3F(std::sin(r), 0, std::cos(r));
}

TEST(PlaneExtractorPolyList, MergeTable) {
    struct Case {
        const char* name;
        Point3F c0, n0, c1, n1;
        U32 planes;
    } cases[] = {
        {"parallel 50 apart", {0, 0, 0}, {0, 0, 1}, {0, 0, 50}, {0, 0, 1}, 1},
        {"parallel 150 apart", {0, 0, 0}, {0, 0, 1}, {0, 0, 150}, {0, 0, 1}, 2},
        {"19 degrees apart", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, tilted(19), 1},
        {"21 degrees apart", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, tilted(21), 2},
        {"opposite faces never merge", {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, 2},
    };
    // The rows bracket the limits: parallel planes merge at 50 apart but not at 150, and tilted
    // ones at 19 degrees but not at 21. In the last row both planes have the distance term -1, so
    // only their normals tell them apart.
    for (const Case& c : cases) {
        Vector<PlaneF> out;
        PlaneExtractorPolyList list;
        list.planeList = &out;
        feedFace(list, c.c0, c.n0);
        feedFace(list, c.c1, c.n1);
        EXPECT_EQ(out.size(), c.planes) << c.name;
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST(PlaneExtractorPolyList, CoplanarTrianglesOfOneFaceGiveOnePlane) {
    Vector<PlaneF> out;
    PlaneExtractorPolyList list;
    list.planeList = &out;
    list.addBox(Box3F(0, 0, 0, 1, 1, 1));
    // All the box's planes lie well within the merging distance, so it is their differing normals
    // that keep six of them.
    EXPECT_EQ(out.size(), 6u);
    // The following two points are addressed as a + 1 and a + 2, which relies on addPoint
    // numbering them consecutively. Naming them backwards runs clockwise seen from above, which
    // gives the upward normal of the top face.
    const U32 a = list.addPoint(Point3F(0, 0, 1));
    list.addPoint(Point3F(1, 0, 1));
    list.addPoint(Point3F(1, 1, 1));
    list.begin(0, 0);
    list.plane(a + 2, a + 1, a); // the top face again, as a triangle
    list.end();
    EXPECT_EQ(out.size(), 6u);
    EXPECT_TRUE(list.isEmpty()) << "answers empty even after extracting planes";
}

} // namespace
