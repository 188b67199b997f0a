/*
 * Checks that polygons seen by a projector looking along +y are kept, ordered nearest first, split
 * where they cross, and used to cut up an outline. Projector turns each polygon to face the viewer
 * and feeds it as points, begin, vertices, plane, end. After that, sort() arranges sortList, whose
 * entries are indices into polyList, or depthPartition() lays an outline onto the polygons it
 * meets. Smaller y means nearer throughout, and the random test confirms the order by sampling
 * depths on an x-z grid.
 */
#include <algorithm>
#include <cmath>

#include "collision/depthSortList.h"
#include "collisionTestUtil.h"
#include "convexPairs.h"

namespace {

// A list over the box x, z in [-10, 10], y in [0, 20], fed in projection space.
struct Projector {
    DepthSortList list;
    Projector() {
        list.clear();
        // x and z are centred on the projector, so 20 gives -10 to 10, while y starts at it, so 10
        // gives 0 to 10.
        Point3F extent(20, 10, 20);
        list.set(MatrixF(true), extent);
        const MatrixF identity(true);
        list.setTransform(&identity, Point3F(1, 1, 1));
    }
    // Feeds the polygon wound so that it faces the projector.
    void feed(std::initializer_list<Point3F> corners) {
        std::vector<Point3F> c(corners);
        // A facing polygon has a normal with y below 0. Reversing the corners flips the normal, so
        // callers may list them in either direction.
        if (AbstractPolyList::planeThrough(c[0], c[1], c[2]).y > 0)
            std::reverse(c.begin(), c.end());
        const U32 first = list.addPoint(c[0]);
        for (U32 k = 1; k < c.size(); k++)
            list.addPoint(c[k]);
        list.begin(0, 0);
        for (U32 k = 0; k < c.size(); k++)
            list.vertex(first + k);
        // The plane has to be set before end(), which uses it to decide whether the polygon is
        // kept.
        list.plane(first, first + 1, first + 2);
        list.end();
    }
};

// A triangle at depth y facing the projector (normal y < 0).
void feedFacing(Projector& p, F32 x, F32 z, F32 y, F32 size = 1.0f) {
    p.feed({{x, y, z}, {x + size, y, z}, {x, y, z + size}});
}

TEST(DepthSortList, SetBuildsTheProjectionBox) {
    Projector p;
    ASSERT_EQ(p.list.clipPlaneList.size(), 6u);
    // The planes face outwards, and a point is inside where normal * point + d <= 0: -x - 10 <= 0
    // gives x >= -10, and y - 10 <= 0 below gives y <= 10.
    expectPlane(p.list.clipPlaneList[0], -1, 0, 0, -10);
    expectPlane(p.list.clipPlaneList[2], 0, -1, 0, 0);
    expectPlane(p.list.clipPlaneList[3], 0, 1, 0, -10); // the full given depth
    expectNear(p.list.rejectNormal, Point3F(0, 1, 0));
    MatrixF m;
    Box3F box;
    EXPECT_TRUE(p.list.getMapping(&m, &box));
    EXPECT_EQ(box, Box3F(-10, 0, -10, 10, 10, 10));
}

TEST(DepthSortList, FacingThreshold) {
    Projector p;
    // Planes through (0, 5, 0) tilted so the normal's y is -0.05 and -0.06.
    for (const F32 ny : {-0.05f, -0.06f}) {
        // Keeps the normal at unit length. The third corner (0, 5 + nz, -ny) lies in the plane
        // too: ny * (5 + nz) - nz * ny - 5 * ny = 0.
        const F32 nz = std::sqrt(1 - ny * ny);
        p.list.begin(0, 0);
        const U32 a = p.list.addPoint(Point3F(0, 5, 0));
        p.list.addPoint(Point3F(1, 5, 0));
        p.list.addPoint(Point3F(0, 5 + nz, -ny));
        p.list.vertex(a);
        p.list.vertex(a + 1);
        p.list.vertex(a + 2);
        // Written straight into the open polygon in place of plane(), so end() tests exactly the
        // chosen y.
        p.list.polyList.last().plane.set(0, ny, nz, -ny * 5);
        p.list.end();
    }
    ASSERT_EQ(p.list.polyList.size(), 1u) << "-0.05 dropped, -0.06 kept";
    EXPECT_NEAR(p.list.polyList[0].plane.y, -0.06f, 1e-6f);
    // A dropped polygon must leave no entry in these lists either, or they would no longer match
    // polyList.
    EXPECT_EQ(p.list.sortList.size(), 1u);
    EXPECT_EQ(p.list.extentsList.size(), 1u);
}

TEST(DepthSortList, OrdersNearestFirst) {
    Projector p;
    feedFacing(p, 0, 0, 8);
    feedFacing(p, 0, 0, 2);
    feedFacing(p, 0.2f, 0.2f, 5);
    p.list.sort();
    ASSERT_EQ(p.list.sortList.size(), 3u);
    // The depths were fed as 8, 2, 5, so the indices by rising depth are 1, 2, 0.
    EXPECT_EQ(p.list.sortList[0], 1u);
    EXPECT_EQ(p.list.sortList[1], 2u);
    EXPECT_EQ(p.list.sortList[2], 0u);
}

// Two long strips crossing in projection, each partly in front of the other.
TEST(DepthSortList, CrossingPolygonsAreSplit) {
    Projector p;
    // Strip along x whose depth falls with x; strip along z at constant depth 5.
    p.feed({{-4, 3, -0.5f}, {4, 7, -0.5f}, {4, 7, 0.5f}, {-4, 3, 0.5f}});
    // The first strip has depth 5 + x / 2: 4.75 at x = -0.5, in front of this one, and 5.25 at x =
    // 0.5, behind it. No order of two whole strips is right, so one becomes two pieces.
    p.feed({{-0.5f, 5, -4}, {-0.5f, 5, 4}, {0.5f, 5, 4}, {0.5f, 5, -4}});
    ASSERT_EQ(p.list.polyList.size(), 2u);
    p.list.sort();
    EXPECT_EQ(p.list.polyList.size(), 3u) << "one polygon cut at the other's plane";
}

// Depth of a polygon's plane above (x, z), and whether (x, z) lies inside it in projection.
F32 depthAt(const PlaneF& plane, F32 x, F32 z) { return -(plane.x * x + plane.z * z + plane.d) / plane.y; }

bool insideXZ(const DepthSortList& l, const DepthSortList::Poly& poly, F32 x, F32 z) {
    S32 sign = 0;
    // Works for convex polygons of either winding: the point is inside when it lies on the same
    // side of each edge. prev starts at the last vertex to include the closing edge.
    for (U32 k = 0, prev = poly.vertexCount - 1; k < poly.vertexCount; prev = k++) {
        const Point3F& a = l.vertexList[l.indexList[poly.vertexStart + prev]].point;
        const Point3F& b = l.vertexList[l.indexList[poly.vertexStart + k]].point;
        const F32 cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
        // A point on or very near an edge counts as outside, so rounding there cannot produce a
        // false overlap.
        if (std::fabs(cross) < 1e-4f)
            return false;
        const S32 s = cross > 0 ? 1 : -1;
        if (sign && s != sign)
            return false;
        sign = s;
    }
    return true;
}

TEST(DepthSortList, RandomSoupHasNoLaterPolygonCoveringAnEarlierOne) {
    // The fixed seed repeats the same soups on each run. It must not be 0, from which the
    // generator's shifts and xors yield only 0.
    convexpairs::Rng rng(0xDEC0DEull);
    U32 checkedPairs = 0;
    for (int soup = 0; soup < 20; soup++) {
        Projector p;
        for (int t = 0; t < 12; t++) {
            const Point3F c = convexpairs::randomPoint(rng, Point3F(-6, 2, -6), Point3F(6, 18, 6));
            Point3F q[3];
            for (Point3F& v : q)
                v = c + convexpairs::randomPoint(rng, Point3F(-3, -1, -3), Point3F(3, 1, 3));
            // Face the projector.
            if (AbstractPolyList::planeThrough(q[0], q[1], q[2]).y > 0)
                std::swap(q[1], q[2]);
            p.feed({q[0], q[1], q[2]});
        }
        p.list.sort();
        const DepthSortList& l = p.list;
        for (U32 i = 0; i < l.sortList.size(); i++)
            for (U32 j = i + 1; j < l.sortList.size(); j++) {
                const DepthSortList::Poly& near = l.polyList[l.sortList[i]];
                const DepthSortList::Poly& far = l.polyList[l.sortList[j]];
                // Sample the x-z overlap of the two on a grid.
                for (F32 x = -10; x <= 10; x += 0.25f)
                    for (F32 z = -10; z <= 10; z += 0.25f) {
                        if (!insideXZ(l, near, x, z) || !insideXZ(l, far, x, z))
                            continue;
                        checkedPairs++;
                        // The facing test has removed planes with y near 0, so the division in
                        // depthAt stays bounded. The slack lets a nearer polygon at 5.04 pass
                        // against 5.0, but not one at 5.06.
                        EXPECT_LE(depthAt(near.plane, x, z), depthAt(far.plane, x, z) + 0.05f)
                            << "soup " << soup << ": position " << j << " covers position " << i;
                    }
            }
    }
    // Without this the test would pass even if no two polygons ever overlapped.
    EXPECT_GT(checkedPairs, 100u);
}

TEST(DepthSortList, PartitionCutsTheOutlineOntoTheNearestPolygons) {
    Projector p;
    // A near square covering x in [-1, 1] at depth 2, a far floor covering everything at depth 8.
    p.feed({{-1, 2, -1}, {1, 2, -1}, {1, 2, 1}, {-1, 2, 1}});
    p.feed({{-9, 8, -9}, {9, 8, -9}, {9, 8, 9}, {-9, 8, 9}});
    const Point3F outline[4] = {{-3, 0, -0.5f}, {3, 0, -0.5f}, {3, 0, 0.5f}, {-3, 0, 0.5f}};
    Vector<DepthSortList::Poly> partition;
    Vector<Point3F> verts;
    p.list.depthPartition(outline, 4, partition, verts);
    ASSERT_GE(partition.size(), 3u) << "the middle on the square, two sides on the floor";
    F32 nearArea = 0, farArea = 0;
    for (const DepthSortList::Poly& piece : partition) {
        F32 area = 0;
        for (U32 k = 0, prev = piece.vertexCount - 1; k < piece.vertexCount; prev = k++) {
            const Point3F& a = verts[piece.vertexStart + prev];
            const Point3F& b = verts[piece.vertexStart + k];
            // Shoelace sum over the x-z projection, twice the signed area; the sign depends on the
            // winding, hence the fabs below.
            area += a.x * b.z - b.x * a.z;
        }
        area = std::fabs(area) * 0.5f;
        // One vertex is enough to tell the polygons apart, as each has a constant depth, 2 or 8.
        const F32 y = verts[piece.vertexStart].y;
        (y < 5 ? nearArea : farArea) += area;
    }
    // The outline is 6 by 1. The square covers x from -1 to 1, area 2, and the floor takes the
    // remaining 4, however many pieces they are cut into.
    EXPECT_NEAR(nearArea, 2.0f, 1e-3f);
    EXPECT_NEAR(farArea, 4.0f, 1e-3f);
}

TEST(DepthSortList, NonOccludingPolygonLetsTheOutlinePass) {
    Projector p;
    ClippedPolyList::allowClipping = false;
    p.feed({{-1, 2, -1}, {1, 2, -1}, {1, 2, 1}, {-1, 2, 1}});
    // The flag is static and is read as a polygon is fed, so it must be back on before the floor,
    // and for later tests.
    ClippedPolyList::allowClipping = true;
    p.feed({{-9, 8, -9}, {9, 8, -9}, {9, 8, 9}, {-9, 8, 9}});
    const Point3F outline[4] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
    Vector<DepthSortList::Poly> partition;
    Vector<Point3F> verts;
    p.list.depthPartition(outline, 4, partition, verts);
    // The outline lies wholly within the near square, so an occluding square would have left a
    // single piece.
    ASSERT_EQ(partition.size(), 2u) << "a piece on each: the near one does not occlude";
}

} // namespace
