/*
 * Feeds polygons to two poly lists that share a set of clip planes and checks what remains. One
 * list stores the clipped polygons with compacted index runs; the other only raises a flag once
 * something lies inside the region. A polygon goes in as points, then begin, its vertices, a plane
 * and end, after which the result can be read. Clearing either list drops its results but keeps
 * the planes, so the same region serves the next batch.
 */
#include "collision/clippedPolyList.h"
#include "collision/earlyOutPolyList.h"
#include "collisionTestUtil.h"

namespace {

// The unit cube 0..1 as clip planes (outside where the distance is > 0).
void unitCubePlanes(Vector<PlaneF>& planes) {
    // Emptied first, so the list holds exactly these six planes whatever it held before.
    planes.clear();
    planes.push_back(PlaneF(-1, 0, 0, 0));
    planes.push_back(PlaneF(1, 0, 0, -1));
    planes.push_back(PlaneF(0, -1, 0, 0));
    planes.push_back(PlaneF(0, 1, 0, -1));
    planes.push_back(PlaneF(0, 0, -1, 0));
    planes.push_back(PlaneF(0, 0, 1, -1));
}

// The row beyond a corner of the region has no single plane with all its corners outside. Cutting
// at x = 1 leaves (1, 1.05), (0.5, 1.6) and about (1, 1.73), and only the cut at y = 1 then
// removes everything.
struct ClipCase {
    const char* name;
    std::vector<Point3F> corners;
    S32 keptCorners; // -1: dropped
};

const ClipCase kClipCases[] = {
    {"inside unchanged", {{0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.5f, 0.8f, 0.5f}}, 3},
    {"all outside one plane, inside the others", {{1.5f, 0.2f, 0.5f}, {1.8f, 0.2f, 0.5f}, {1.5f, 0.8f, 0.5f}}, -1},
    {"plane through two corners keeps three", {{1, 0.2f, 0.5f}, {1, 0.8f, 0.5f}, {0.5f, 0.5f, 0.5f}}, 3},
    {"cut by one plane gives a quad", {{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {1.5f, 0.8f, 0.5f}, {0.5f, 0.8f, 0.5f}}, 4},
    {"triangle corner cut off gives a quad", {{0.5f, 0.2f, 0.5f}, {1.5f, 0.5f, 0.5f}, {0.5f, 0.8f, 0.5f}}, 4},
    {"outside beyond a corner of the region", {{1.5f, 0.5f, 0.5f}, {0.5f, 1.6f, 0.5f}, {2, 2, 0.5f}}, -1},
    {"straddles two planes", {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}}, 4},
};

TEST(ClippedPolyList, ClipTable) {
    for (const ClipCase& c : kClipCases) {
        ClippedPolyList list;
        unitCubePlanes(list.clipPlaneList);
        U32 first = 0;
        for (U32 k = 0; k < c.corners.size(); k++) {
            // Only the first index is kept, since the points are added in a row and their indices
            // are taken to be consecutive.
            const U32 idx = list.addPoint(c.corners[k]);
            if (k == 0)
                first = idx;
        }
        list.begin(5, 9);
        for (U32 k = 0; k < c.corners.size(); k++)
            list.vertex(first + k);
        list.plane(PlaneF(0, 0, -1, 0.5f));
        list.end();
        if (c.keptCorners < 0) {
            EXPECT_TRUE(list.isEmpty()) << c.name;
            EXPECT_EQ(list.indexList.size(), 0u) << c.name << ": its index run is removed";
            continue;
        }
        ASSERT_EQ(list.polyList.size(), 1u) << c.name;
        const ClippedPolyList::Poly& poly = list.polyList[0];
        EXPECT_EQ(poly.vertexCount, U32(c.keptCorners)) << c.name;
        EXPECT_EQ(poly.vertexStart, 0u);
        // Only one polygon was fed, so any index beyond its vertexCount would be a leftover of the
        // unclipped input.
        EXPECT_EQ(list.indexList.size(), poly.vertexCount) << c.name << ": run compacted";
        EXPECT_EQ(poly.material, 5u);
        EXPECT_EQ(poly.surfaceKey, 9u);
        for (U32 k = 0; k < poly.vertexCount; k++) {
            const Point3F& p = list.vertexList[list.indexList[k]].point;
            // The small allowance covers rounding in corners computed on a clip plane.
            for (U32 i = 0; i < 6; i++)
                EXPECT_LE(list.clipPlaneList[i].distToPlane(p), 1e-5f) << c.name;
        }
    }
}

TEST(ClippedPolyList, NoPlanesKeepsEverythingButRejectNormalDrops) {
    ClippedPolyList list;
    feedPolygon(list, {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}}); // normal (0, 0, -1)
    ASSERT_EQ(list.polyList.size(), 1u);
    EXPECT_EQ(list.polyList[0].vertexCount, 3u);
    // The product with the polygon's normal (0, 0, -1) is 1, so the count stays at one.
    list.rejectNormal.set(0, 0, -1); // positive product: dropped
    feedPolygon(list, {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}});
    EXPECT_EQ(list.polyList.size(), 1u);
    list.rejectNormal.set(1, 0, 0); // zero product: kept
    feedPolygon(list, {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}});
    EXPECT_EQ(list.polyList.size(), 2u);
}

TEST(ClippedPolyList, ClearKeepsPlanesAndRejectNormal) {
    ClippedPolyList list;
    unitCubePlanes(list.clipPlaneList);
    // The product with the fed normal (0, 0, -1) is -1, so this setting rejects neither batch.
    list.rejectNormal.set(0, 0, 1);
    feedPolygon(list, {{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {1.5f, 0.8f, 0.5f}});
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.clipPlaneList.size(), 6u);
    feedPolygon(list, {{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 0.5f}, {1.5f, 0.8f, 0.5f}});
    ASSERT_EQ(list.polyList.size(), 1u);
    // Cutting at x = 1 turns the triangle into (0.5, 0.2), (1, 0.2), (1, 0.5), which again has
    // three corners.
    EXPECT_EQ(list.polyList[0].vertexCount, 3u) << "second batch clipped by the same planes";
    expectNear(list.rejectNormal, Point3F(0, 0, 1));
}

TEST(ClippedPolyList, PlanesPastTheThirtySecondNeverClip) {
    ClippedPolyList list;
    // These fill slots 0 to 31, the number of bits in a U32 mask.
    for (U32 i = 0; i < 32; i++)
        list.clipPlaneList.push_back(PlaneF(0, 0, 1, -100)); // far away, never cuts
    list.clipPlaneList.push_back(PlaneF(1, 0, 0, 0));       // plane 32: would cut x > 0
    feedPolygon(list, {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(list.polyList.size(), 1u);
    EXPECT_EQ(list.polyList[0].vertexCount, 3u);
    // Vertex 1 at x = 1 is outside plane 32, yet no bit records it. A plane that must cut
    // therefore has to sit in one of the first 32 slots.
    EXPECT_EQ(list.vertexList[1].mask, 0u);
}

TEST(ClippedPolyList, AllowClippingIsRecorded) {
    ClippedPolyList list;
    // The flag is static and so shared by all lists. It must be true again before the test ends,
    // or later tests would record their polygons as not clippable.
    ClippedPolyList::allowClipping = false;
    feedPolygon(list, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ClippedPolyList::allowClipping = true;
    feedPolygon(list, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(list.polyList[0].clippable, 0u);
    EXPECT_EQ(list.polyList[1].clippable, 1u);
}

TEST(ClippedPolyList, StaticMemcpyCopiesForward) {
    U32 values[6] = {1, 2, 3, 4, 5, 6};
    // The count is in elements, not bytes: three U32 values move, giving 4, 5, 6, 4, 5, 6.
    ClippedPolyList::memcpy(values, values + 3, 3);
    EXPECT_EQ(values[0], 4u);
    EXPECT_EQ(values[2], 6u);
}

struct EarlyCase {
    const char* name;
    std::vector<Point3F> corners; // fed as one polygon when it has three or more
    bool found;
};

TEST(EarlyOutPolyList, FlagTable) {
    // In the crossing row all three corners lie outside, at x = -1 or x = 2, so only clipping the
    // polygon can find the part within the region.
    const EarlyCase cases[] = {
        {"point inside", {{0.5f, 0.5f, 0.5f}}, true},
        {"point on a plane counts as inside", {{1, 0.5f, 0.5f}}, true},
        {"point outside", {{1.5f, 0.5f, 0.5f}}, false},
        {"polygon crossing the region", {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 0.6f, 0.5f}}, true},
        {"polygon touching at one corner", {{1.0001f, 0.5f, 0.5f}, {2, 0.2f, 0.5f}, {2, 0.8f, 0.5f}}, false},
        {"polygon touching along an edge", {{-1, 1.5f, 1}, {2, 1.5f, 1}, {2, -1, 2.5f}}, false},
        {"polygon all outside one plane", {{1.5f, -5, -5}, {1.5f, 5, -5}, {1.5f, 0, 5}}, false},
    };
    for (const EarlyCase& c : cases) {
        EarlyOutPolyList list;
        unitCubePlanes(list.clipPlaneList);
        // Rows with fewer than three corners feed just their first one, with no polygon around it.
        if (c.corners.size() < 3)
            list.addPoint(c.corners[0]);
        else {
            U32 first = 0;
            for (U32 k = 0; k < c.corners.size(); k++) {
                const U32 idx = list.addPoint(c.corners[k]);
                if (k == 0)
                    first = idx;
            }
            list.begin(0, 0);
            for (U32 k = 0; k < c.corners.size(); k++)
                list.vertex(first + k);
            // Here the plane is given by three point indices, so it follows from the corners
            // themselves.
            list.plane(first, first + 1, first + 2);
            list.end();
        }
        EXPECT_EQ(!list.isEmpty(), c.found) << c.name;
    }
}

TEST(EarlyOutPolyList, FlagStopsTheListsAndClearKeepsPlanes) {
    EarlyOutPolyList list;
    // With no clip planes the first point is inside.
    list.addPoint(Point3F(100, 100, 100));
    EXPECT_FALSE(list.isEmpty());
    // Once the flag is up, addPoint stores nothing and answers 0, and the calls that follow add
    // neither indices nor a polygon. The one stored vertex is the point that raised the flag.
    EXPECT_EQ(list.addPoint(Point3F(1, 1, 1)), 0u);
    list.begin(0, 0);
    list.vertex(0);
    list.end();
    EXPECT_EQ(list.vertexList.size(), 1u);
    EXPECT_EQ(list.polyList.size(), 0u);
    EXPECT_EQ(list.indexList.size(), 0u);

    unitCubePlanes(list.clipPlaneList);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    // This point lies outside the cube. Had clear dropped the planes, it would count as inside and
    // raise the flag, as the first point did.
    list.addPoint(Point3F(3, 3, 3));
    EXPECT_TRUE(list.isEmpty()) << "the same region is tested again";
    EXPECT_EQ(list.clipPlaneList.size(), 6u);
}

} // namespace
