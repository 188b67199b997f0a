// Hull queries of rooms built in code: hull bins and search stamps, poly lists of the hulls a box
// touches, light surfaces, hull poly-list strings built and replayed, and the interior convex.
#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "interior/interiorConvex.h"
#include "interior/interiorPolytope.h"
#include "roomFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

using namespace roomfixture;

namespace {

// Reference answer for the bin search: it compares the bounds of every hull in mConvexHulls with
// the box and uses neither bins nor stamps, so a mistake in those can't hide in both results. The
// set is ordered by hull index and holds each index once.
std::set<U16> bruteHulls(const Interior& in, const Box3F& box) {
    std::set<U16> out;
    for (U32 h = 0; h < in.mConvexHulls.size(); h++) {
        const Interior::ConvexHull& hull = in.mConvexHulls[h];
        if (Box3F(hull.minX, hull.minY, hull.minZ, hull.maxX, hull.maxY, hull.maxZ).isOverlapped(box))
            out.insert(U16(h));
    }
    return out;
}

// Keeps only the polygons of the planes it was told to want.
class SelectivePolyList : public ConcretePolyList {
public:
    std::set<U32> wanted; // list plane indexes
    // This overload decides which polygons arrive, because the hull replay asks by list plane
    // index. With `wanted` empty it refuses every plane, which the test of unwanted groups relies
    // on.
    bool isInterestedInPlane(U32 planeIndex) override { return wanted.count(planeIndex) != 0; }
    bool isInterestedInPlane(const PlaneF&) override { return true; }
};

// Resolves a polygon through both levels of the list, indexList and then pointList. The vertex
// order is kept, so comparing the result with fanPoints also checks the winding and the starting
// vertex.
std::vector<Point3F> polyPoints(const ConcretePolyList& list, const ConcretePolyList::Poly& poly) {
    std::vector<Point3F> out;
    for (U32 k = 0; k < poly.vertexCount; k++)
        out.push_back(list.pointList[list.indexList[poly.vertexStart + k]]);
    return out;
}

// Expected vertices of a surface's collision polygon, in fan order and in the interior's own
// space. They match a list's points directly only when the list was built with an identity matrix
// and unit scale.
std::vector<Point3F> fanPoints(const Interior& in, U32 surface) {
    U32 fan[Interior::MaxSurfacePoints];
    U32 n = 0;
    in.collisionFanFromSurface(in.mSurfaces[surface], fan, &n);
    std::vector<Point3F> out;
    for (U32 k = 0; k < n; k++)
        out.push_back(in.getPoint(fan[k]));
    return out;
}

} // namespace

// Compares 200 random box searches with the plain bounds test while the 16-bit search stamp runs
// over its end. Starting from 65500, the 35th search carries 65535 and the 36th restarts at 1, so
// most of the searches run after the wrap, among hulls still marked by earlier ones.
TEST(InteriorHulls, IntersectingHullsMatchBoundsOverlapAcrossTheStampWrap) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    std::mt19937 rng(5);
    std::uniform_real_distribution<F32> ux(-3, 24), uy(-3, 14), uz(-3, 14), size(0.1f, 5.0f);
    in.mHullQueryStamp = 65500;
    // Room for every hull is enough only because a search reports each hull once; duplicates could
    // write past the end.
    std::vector<U16> hulls(in.mConvexHulls.size());
    U32 nonEmpty = 0;
    bool wrapped = false;
    for (U32 i = 0; i < 200; i++) {
        const Point3F c(ux(rng), uy(rng), uz(rng));
        const Point3F h(size(rng), size(rng), size(rng));
        const Box3F box(c - h, c + h);
        U32 n = 0;
        const bool any = in.getIntersectingHulls(box, hulls.data(), &n);
        if (in.mHullQueryStamp == 1)
            wrapped = true;
        // A value-initialised hull carries stamp 0, so a search numbered 0 would take hulls it has
        // not visited for ones already reported.
        ASSERT_NE(in.mHullQueryStamp, 0);
        // The set drops duplicates, so its size equals n only if no hull was reported twice, for
        // instance from two bins that it spans.
        std::set<U16> got(hulls.begin(), hulls.begin() + n);
        ASSERT_EQ(got.size(), n) << "each hull once";
        ASSERT_EQ(got, bruteHulls(in, box)) << "query " << i << " stamp " << in.mHullQueryStamp;
        EXPECT_EQ(any, n != 0);
        nonEmpty += n != 0;
    }
    EXPECT_TRUE(wrapped);
    // Guards against a run that passes by comparing empty results with empty results.
    EXPECT_GT(nonEmpty, 50u);

    // Boxes beside the building in x or y reach no cell.
    U32 n = 0;
    EXPECT_FALSE(in.getIntersectingHulls(Box3F(30, 0, 0, 31, 11, 11), hulls.data(), &n));
    EXPECT_FALSE(in.getIntersectingHulls(Box3F(0, -5, 0, 21, -4, 11), hulls.data(), &n));
}

// A NaN bound of the query box excludes nothing on its axis; the search stays inside the bins.
TEST(InteriorHulls, BoxesWithNaNOrInfiniteBoundsStayInsideTheBins) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    // Comparisons with NaN are false, which is what makes the expected sets below differ from an
    // ordinary overlap test.
    const F32 nan = std::nanf(""), inf = INFINITY;
    struct Case {
        Box3F box;
        const char* what;
    };
    const Case cases[] = {
        {Box3F(nan, 0, 0, 5, 5, 5), "NaN min x"},
        {Box3F(0, nan, 0, 5, 5, 5), "NaN min y"},
        {Box3F(0, 0, 0, nan, 5, 5), "NaN max x"},
        {Box3F(0, 0, 0, 5, nan, 5), "NaN max y"},
        {Box3F(nan, nan, nan, nan, nan, nan), "all NaN"},
        {Box3F(-inf, -inf, -inf, inf, inf, inf), "infinite"},
        {Box3F(nan, 30, 0, nan, 31, 5), "NaN x, y beside the building"},
    };
    std::vector<U16> hulls(in.mConvexHulls.size());
    for (const Case& c : cases) {
        std::set<U16> want;
        for (U32 h = 0; h < in.mConvexHulls.size(); h++) {
            const Interior::ConvexHull& hull = in.mConvexHulls[h];
            const Box3F& b = c.box;
            // Written as the negation of "separated on some axis" so that a NaN bound drops out.
            // For the box with NaN in x and 30 to 31 in y, both x comparisons are false and
            // exclude nothing, while y still excludes hulls that end below 30. The positive form,
            // minX <= b.max.x and so on, would reject every hull at the first NaN.
            if (!(hull.minX > b.max.x || hull.maxX < b.min.x || hull.minY > b.max.y || hull.maxY < b.min.y ||
                  hull.minZ > b.max.z || hull.maxZ < b.min.z))
                want.insert(U16(h));
        }
        U32 n = 0;
        in.getIntersectingHulls(c.box, hulls.data(), &n);
        // Has to stop the test before the set is built, since hulls.begin() + n beyond the end of
        // the vector is undefined.
        ASSERT_LE(n, hulls.size()) << c.what;
        const std::set<U16> got(hulls.begin(), hulls.begin() + n);
        EXPECT_EQ(got.size(), n) << c.what;
        EXPECT_EQ(got, want) << c.what;
    }
}

// Covers the three starting points that matter: a fresh interior (0 becomes 1), the last ordinary
// step (65534 becomes 65535) and the restart (65535 becomes 1). The box touches every hull, so any
// hull skipped because of a stale stamp shows up as a short count.
TEST(InteriorHulls, StampsStartAtOneAndRestartAfter65535) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    std::vector<U16> hulls(in.mConvexHulls.size());
    const Box3F all(-1, -1, -1, 22, 12, 12);
    for (U32 start : {0u, 65534u, 65535u}) {
        in.mHullQueryStamp = U16(start);
        // For the start at 65535 the hulls already hold 1, the very stamp the restarted search
        // uses. All of them are found only if the restart also clears the old marks. With start 0
        // the hulls hold 0, as they would when newly made.
        for (Interior::ConvexHull& hull : in.mConvexHulls)
            hull.queryStamp = U16(start == 0 ? 0 : 1); // stale stamps from earlier searches
        U32 n = 0;
        in.getIntersectingHulls(all, hulls.data(), &n);
        EXPECT_EQ(n, in.mConvexHulls.size()) << start;
        EXPECT_EQ(in.mHullQueryStamp, start == 65534 ? 65535 : 1) << start;
    }
}

TEST(InteriorHulls, VehicleHullsAreFoundByALinearPass) {
    // This interior has no bins at all, only two entries in the vehicle hull list, so the search
    // can depend on nothing but the hulls' bounds.
    Interior in;
    Interior::ConvexHull a = {}, b = {};
    a.minX = 0, a.maxX = 1, a.minY = 0, a.maxY = 1, a.minZ = 0, a.maxZ = 1;
    b = a;
    // The hulls span x 0 to 1 and 5 to 6. The first box, x 1 to 5, meets both exactly at their
    // faces and also touches at y = 1 and z = 1; the second, x 2 to 3, lies in the gap between
    // them.
    b.minX = 5, b.maxX = 6;
    in.mVehicleConvexHulls.push_back(a);
    in.mVehicleConvexHulls.push_back(b);
    U16 hulls[2];
    U32 n = 0;
    EXPECT_TRUE(in.getIntersectingVehicleHulls(Box3F(1, 1, 1, 5, 2, 2), hulls, &n)) << "touching counts";
    EXPECT_EQ(n, 2u);
    n = 0;
    EXPECT_FALSE(in.getIntersectingVehicleHulls(Box3F(2, 0, 0, 3, 1, 1), hulls, &n));
}

namespace {

// Turns a polygon into text so that polygons can be counted in a multiset. Coordinates are rounded
// to six decimals by std::to_string, and the vertex order is part of the key, so the same outline
// started at another corner counts as different.
std::string key(const std::vector<Point3F>& pts, U32 surfaceKey) {
    std::string k = std::to_string(surfaceKey);
    for (const Point3F& p : pts)
        k += " " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
    return k;
}

} // namespace

// Checks that buildPolyList emits whole hulls: once a box touches a hull's bounds, all of that
// hull's surfaces are expected, including those away from the box. Boxes that touch no hull must
// give an empty list.
TEST(InteriorHulls, PolyListHoldsTheFansOfTheHullsTheBoxTouches) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    const Box3F boxes[] = {Box3F(4, 4, 0.5f, 6, 6, 1.5f), Box3F(4, 4, 4, 6, 6, 6),
                           Box3F(19.5f, 0.5f, 0.5f, 20.5f, 1.5f, 1.5f), Box3F(-5, -5, -5, -4, -4, -4)};
    for (const Box3F& box : boxes) {
        ConcretePolyList list;
        // Identity placement and unit scale keep the list's points in the interior's space, where
        // fanPoints takes its own.
        in.buildPolyList(&list, box, MatrixF(true), Point3F(1, 1, 1));
        // Multisets rather than sets, so a polygon emitted once too often or once too few is
        // noticed.
        std::multiset<std::string> want, got;
        for (U16 h : bruteHulls(in, box)) {
            const Interior::ConvexHull& hull = in.mConvexHulls[h];
            for (U32 s = 0; s < hull.surfaceCount; s++) {
                const U32 surface = in.mHullSurfaceIndices[hull.surfaceStart + s];
                want.insert(key(fanPoints(in, surface), in.mSurfaces[surface].planeIndex));
            }
        }
        for (const ConcretePolyList::Poly& poly : list.polyList) {
            got.insert(key(polyPoints(list, poly), poly.surfaceKey));
            // The surface key is the surface's plane index, so the plane can be looked up again
            // from the polygon alone. Here `want` is a plane and hides the multiset of the same
            // name.
            const PlaneF want = in.getFlippedPlane(U16(poly.surfaceKey));
            EXPECT_NEAR((Point3F(poly.plane) - Point3F(want)).len(), 0, 1e-5f);
            EXPECT_EQ(poly.material, 0u);
        }
        EXPECT_EQ(got, want) << box.min.x;
    }
}

// buildLightPolyList works from the surfaces the box crosses rather than from hull bounds: a box
// in the open middle of a room yields nothing, and one across the floor yields only surfaces on
// the floor's plane.
TEST(InteriorHulls, LightSurfacesAreTheWallsABoxStraddles) {
    Built built = build(twoRooms(true));
    Interior& in = *built.interior;
    U32 surfaces[64];
    U32 n = 0;
    EXPECT_FALSE(in.buildLightPolyList(surfaces, &n, Box3F(4, 4, 4, 6, 6, 6), MatrixF(true), Point3F(1, 1, 1)));
    EXPECT_EQ(n, 0u) << "wholly inside one empty cell";

    // Across the first room's floor: the floor, once, and only surfaces on its plane.
    n = 0;
    EXPECT_TRUE(in.buildLightPolyList(surfaces, &n, Box3F(4, 4, 0.5f, 6, 6, 1.5f), MatrixF(true), Point3F(1, 1, 1)));
    // The offset is axis 2 times two sides per axis, plus side 0, within the surfaces of room 0.
    const U32 floorA = built.roomSurfaces[2 * 2 + 0]; // room 0, axis z, facing up
    std::set<U32> got(surfaces, surfaces + n);
    EXPECT_EQ(got.size(), n);
    EXPECT_TRUE(got.count(floorA));
    // The floor's top is at z = 1, and a plane's distance is normal·p + d, so d = -1 puts it
    // there. The box reaches from z 0.5 to 1.5 and so lies on both sides.
    for (U32 s : got)
        EXPECT_EQ(in.getPlane(in.mSurfaces[s].planeIndex).d, -1.0f);

    // Appends after what the caller already holds.
    const U32 before = n;
    // n is deliberately not reset: the second call starts writing at surfaces[before]. A caller
    // that reuses n must therefore have room for the sum of all its calls.
    in.buildLightPolyList(surfaces, &n, Box3F(4, 4, 0.5f, 6, 6, 1.5f), MatrixF(true), Point3F(1, 1, 1));
    EXPECT_EQ(n, 2 * before);
}

TEST(InteriorHulls, LightSurfacesLeaveNullSurfacesOut) {
    // x < 0 solid; its leaf lists a null surface and a surface, both on the plane.
    Interior in;
    in.mFileVersion = 14;
    in.mPlanes.push_back(PlaneF(1, 0, 0, 0));
    in.mBSPNodes.push_back({0, 0x80000 | 1, 0xC0000, 0});
    in.mBSPSolidLeaves.push_back({0, 2});
    // Both references carry index 0 and differ only in the top bit, which sends the first to the
    // null surfaces and the second to mSurfaces[0]. Only the latter may come back.
    in.mSolidLeafSurfaceRefs.push_back(0x80000000u);
    in.mSolidLeafSurfaceRefs.push_back(0);
    in.mNullSurfaces.push_back({0, 0, 0, 0});
    Interior::Surface s = {};
    in.mSurfaces.push_back(s);
    U32 out[4];
    U32 n = 0;
    EXPECT_TRUE(in.buildLightPolyList(out, &n, Box3F(-1, -1, -1, 1, 1, 1), MatrixF(true), Point3F(1, 1, 1)));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0], 0u);
}

// Pins the corner order and list sizes of a polytope made from a box, then the result of cutting a
// segment with a plane. The corners are moved by the matrix but not scaled by the third argument:
// vertex 2 is (1, 2, 0) + (10, 0, 0) = (11, 2, 0) although (5, 5, 5) is passed.
TEST(InteriorPolytope, BoxesAndCrossings) {
    InteriorPolytope poly;
    MatrixF move(true);
    move.setPosition(Point3F(10, 0, 0));
    poly.buildBox(Box3F(0, 0, 0, 1, 2, 3), move, Point3F(5, 5, 5));
    ASSERT_EQ(poly.vertexList.size(), 8u);
    EXPECT_EQ(poly.vertexList[2].point, Point3F(11, 2, 0));
    EXPECT_EQ(poly.vertexList[7].point, Point3F(11, 0, 3));
    EXPECT_EQ(poly.edgeList.size(), 12u);
    // A `next` of -1 ends the chain of edges.
    EXPECT_EQ(poly.edgeList[11].next, -1);
    EXPECT_EQ(poly.faceList.size(), 6u);
    EXPECT_EQ(poly.volumeList.size(), 1u);
    // The plane is x = 10.5, so the ends lie at distances -0.5 and 0.5 and the crossing falls
    // halfway. The new point is appended after the eight corners.
    EXPECT_TRUE(poly.intersect(PlaneF(1, 0, 0, -10.5f), Point3F(10, 0, 0), Point3F(11, 0, 0)));
    EXPECT_EQ(poly.vertexList.last().point, Point3F(10.5f, 0, 0));
    // Both ends have x = 10 and lie on the same side, so there is no crossing and the vertex count
    // stays at the nine left by the call before.
    EXPECT_FALSE(poly.intersect(PlaneF(1, 0, 0, -10.5f), Point3F(10, 0, 0), Point3F(10, 1, 0)));
    EXPECT_EQ(poly.vertexList.size(), 9u);
}

// ---- hull poly lists ----

TEST(InteriorHullPolyLists, BuiltStringsReplayIntoTheHullFans) {
    // Walks the bytes that processHullPolyLists writes for each box hull, then replays them
    // through InteriorConvex::getPolyList. The strings have to be built first, as the replay reads
    // them rather than the surfaces.
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    ASSERT_TRUE(in.processHullPolyLists());
    for (U32 h = 0; h < in.mConvexHulls.size(); h++) {
        const Interior::ConvexHull& hull = in.mConvexHulls[h];
        // Six planes: one group each, plane k has mask 1 << k; every corner sits on three faces.
        const U8* s = &in.mPolyListStrings[hull.polyListStringStart];
        // The string begins with the plane count, followed by one group mask per plane in bytes 1
        // to 6.
        ASSERT_EQ(s[0], 6);
        for (U32 k = 0; k < 6; k++)
            EXPECT_EQ(s[1 + k], 1u << k);
        // The point count follows the plane masks at 1 + 6 = 7 and takes two bytes, high byte
        // first. One mask per point comes next, from byte 9; it has a bit for each plane group
        // whose faces use that point.
        ASSERT_EQ((s[7] << 8) | s[8], 8);
        for (U32 k = 0; k < 8; k++)
            EXPECT_EQ(__builtin_popcount(s[9 + k]), 3);

        InteriorConvex convex;
        convex.pInterior = &in;
        convex.hullId = S32(h);
        ConcretePolyList list;
        convex.getPolyList(&list);
        // Polygons are expected in the order of the hull's surface list, which is why poly k can
        // be compared with surface k below.
        ASSERT_EQ(list.polyList.size(), hull.surfaceCount);
        for (U32 k = 0; k < hull.surfaceCount; k++) {
            const U32 surface = in.mHullSurfaceIndices[hull.surfaceStart + k];
            EXPECT_EQ(polyPoints(list, list.polyList[k]), fanPoints(in, surface)) << "hull " << h << " poly " << k;
            EXPECT_EQ(list.polyList[k].surfaceKey, in.mSurfaces[surface].planeIndex);
            const PlaneF want = in.getFlippedPlane(in.mSurfaces[surface].planeIndex);
            EXPECT_NEAR((Point3F(list.polyList[k].plane) - Point3F(want)).len(), 0, 1e-5f);
            EXPECT_NEAR(list.polyList[k].plane.d, want.d, 1e-5f);
        }
        EXPECT_EQ(list.pointList.size(), 8u) << "each distinct point once";
    }
}

namespace {

// One hull of triangles on the given planes (normals); every triangle uses point 0.
std::unique_ptr<Interior> hullOfPlanes(const std::vector<Point3F>& normals) {
    // Builds the smallest interior that processHullPolyLists can work on. Only the normals and the
    // sharing of points matter to the tests: the points are lined up along x to be distinct and
    // need not lie on the planes.
    auto in = std::make_unique<Interior>();
    in->mFileVersion = 14;
    Interior::ConvexHull hull = {};
    hull.surfaceCount = U16(normals.size());
    // Point 0 is common to all triangles and each triangle adds two of its own: triangle i uses 0,
    // 1 + 2i and 2 + 2i, so triangle 1 is 0, 3, 4.
    for (U32 i = 0; i < 1 + 2 * normals.size(); i++)
        in->mPoints.push_back({Point3F(F32(i), 0, 0), 0});
    for (U32 i = 0; i < normals.size(); i++) {
        Point3F n = normals[i];
        n.normalize();
        in->mPlanes.push_back(PlaneF(n.x, n.y, n.z, 0));
        Interior::Surface s = {};
        // Taken before the three indices are pushed, so that it points at the first of them.
        s.windingStart = in->mWindings.size();
        s.windingCount = 3;
        s.planeIndex = U16(i);
        // One bit per winding entry; with all three set the whole triangle is the collision fan.
        s.collisionFanMask = 0x7;
        in->mWindings.push_back(0);
        in->mWindings.push_back(1 + 2 * i);
        in->mWindings.push_back(2 + 2 * i);
        in->mSurfaces.push_back(s);
        in->mHullSurfaceIndices.push_back(i);
    }
    in->mConvexHulls.push_back(hull);
    return in;
}

} // namespace

// A mask byte has eight bits, so a hull with more than eight planes must let some share a group.
// Pairs are merged by how far their normals point apart, until eight groups are left.
TEST(InteriorHullPolyLists, PlanesMergeIntoEightGroupsMostOpposedFirst) {
    struct Case {
        std::vector<Point3F> normals;
        std::vector<U8> masks;
        // Expected mask of point 0. It belongs to every triangle, so it collects the bits of all
        // eight groups: 0xFF.
        U8 sharedPoint;
    };
    // In the nine-plane case +x and -x have dot -1, as low as unit normals allow, and come before
    // the equally opposed y and z pairs. They share bit 1 and the later planes move up one group,
    // so plane 2 gets mask 2 instead of 4. The tenth plane forces one more merge, which +y and -y
    // win for the same reason.
    const Case cases[] = {
        // Eight planes keep a group each.
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {-1, 0, 0}},
         {1, 2, 4, 8, 16, 32, 64, 128},
         0xFF},
        // Nine: the first pair with the smallest largest dot (+x, -x) merges.
        {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 1, 0}, {-1, 1, 0}, {0, 1, 1}},
         {1, 1, 2, 4, 8, 16, 32, 64, 128},
         0xFF},
        // Ten: then (+y, -y).
        {{{1, 0, 0},
          {-1, 0, 0},
          {0, 1, 0},
          {0, -1, 0},
          {0, 0, 1},
          {0, 0, -1},
          {1, 1, 0},
          {-1, 1, 0},
          {0, 1, 1},
          {1, 0, 1}},
         {1, 1, 2, 2, 4, 8, 16, 32, 64, 128},
         0xFF},
    };
    for (const Case& c : cases) {
        auto in = hullOfPlanes(c.normals);
        ASSERT_TRUE(in->processHullPolyLists());
        const Vector<U8>& s = in->mPolyListStrings;
        ASSERT_EQ(s[0], c.normals.size());
        for (U32 k = 0; k < c.normals.size(); k++)
            EXPECT_EQ(s[1 + k], c.masks[k]) << c.normals.size() << " planes, plane " << k;
        const U32 p = c.normals.size();
        const U32 points = (s[1 + p] << 8) | s[2 + p];
        // One shared point and two per triangle. For nine planes that is 19 points, and the whole
        // string takes 9 + 19 + 4 + 9 * 9 = 113 bytes.
        ASSERT_EQ(points, 1 + 2 * c.normals.size());
        EXPECT_EQ(s[3 + p], c.sharedPoint) << "the shared point carries every group";
        // P + N + 4 + per polygon 3 + 2V.
        EXPECT_EQ(s.size(), p + points + 4 + c.normals.size() * 9);
    }
}

TEST(InteriorHullPolyLists, ListsSkipGroupsTheyDoNotWant) {
    // Nine planes force one merge, so interest in a single plane can be seen to bring in its group
    // partner. With eight planes or fewer, each would have a group of its own and the second block
    // would get one polygon.
    auto in = hullOfPlanes(
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 1, 0}, {-1, 1, 0}, {0, 1, 1}});
    ASSERT_TRUE(in->processHullPolyLists());
    InteriorConvex convex;
    convex.pInterior = in.get();
    convex.hullId = 0;
    {
        SelectivePolyList none;
        convex.getPolyList(&none);
        // The planes have to be in the list before it can be asked about them, because the
        // question is put by list plane index. A list that wants nothing still ends up holding all
        // nine.
        EXPECT_EQ(none.planeList.size(), 9u) << "planes are added before the interest test";
        EXPECT_EQ(none.pointList.size(), 0u);
        EXPECT_EQ(none.polyList.size(), 0u);
    }
    {
        // Interest in plane 1 opens group 0, which holds planes 0 and 1.
        SelectivePolyList some;
        some.wanted = {1};
        convex.getPolyList(&some);
        ASSERT_EQ(some.polyList.size(), 2u);
        EXPECT_EQ(some.polyList[0].surfaceKey, 0u);
        EXPECT_EQ(some.polyList[1].surfaceKey, 1u);
        EXPECT_EQ(some.pointList.size(), 5u) << "the shared point and two of each triangle";
    }
}

TEST(InteriorHullPolyLists, EmptyHullsWriteTheirCountsAndEmitNothing) {
    // A hull without surfaces still gets a string: one byte for the plane count, two for the point
    // count and one for the polygon count, all zero. The replay must read these and stop.
    auto in = hullOfPlanes({});
    ASSERT_TRUE(in->processHullPolyLists());
    EXPECT_EQ(in->mPolyListStrings.size(), 4u);
    for (U8 b : in->mPolyListStrings)
        EXPECT_EQ(b, 0);
    InteriorConvex convex;
    convex.pInterior = in.get();
    convex.hullId = 0;
    ConcretePolyList list;
    convex.getPolyList(&list);
    EXPECT_EQ(list.planeList.size(), 0u);
}

TEST(InteriorHullPolyLists, HullsOverTheStringLimitsFailAndKeepTheLists) {
    std::vector<Point3F> normals;
    // 256 planes are one more than the single count byte can hold. The cosine and sine give each
    // normal a horizontal length of 1, so none is zero when it is normalised.
    for (U32 i = 0; i < 256; i++)
        normals.push_back(Point3F(std::cos(F32(i)), std::sin(F32(i)), F32(i % 7)));
    auto in = hullOfPlanes(normals);
    // A marker byte that stands for lists built earlier. A failed call must leave it alone, so the
    // limits have to be dealt with before the old contents are replaced.
    in->mPolyListStrings.push_back(42);
    EXPECT_FALSE(in->processHullPolyLists());
    ASSERT_EQ(in->mPolyListStrings.size(), 1u);
    EXPECT_EQ(in->mPolyListStrings[0], 42);
}

// Damages one byte of a valid string at a time and replays it. A box hull's string has 6 + 8 + 4 +
// 6 * (3 + 2 * 4) = 84 bytes, so the inflated counts claim far more than it holds.
TEST(InteriorHullPolyLists, StringsThatClaimMoreThanTheListsHoldEmitNothing) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    ASSERT_TRUE(in.processHullPolyLists());
    InteriorConvex convex;
    convex.pInterior = &in;
    convex.hullId = S32(in.mConvexHulls.size() - 1);
    const U32 at = in.mConvexHulls.last().polyListStringStart;
    struct Case {
        const char* what;
        U32 offset;
        U8 value;
    };
    // Byte 7 is the high byte of the point count, so 0xFF turns 8 into 0xFF08 = 65288. The first
    // polygon starts after 1 + 6 + 2 + 8 + 1 = 18 bytes, and the last of its three header bytes,
    // at 20, is its plane offset; 99 is beyond the hull's six planes.
    const Case cases[] = {{"plane count", 0, 200}, {"point count", 7, 0xFF}, {"polygon plane offset", 20, 99}};
    for (const Case& c : cases) {
        const U8 saved = in.mPolyListStrings[at + c.offset];
        in.mPolyListStrings[at + c.offset] = c.value;
        ConcretePolyList list;
        convex.getPolyList(&list);
        EXPECT_LT(list.polyList.size(), 6u) << c.what;
        // Put back so that the next case differs from a valid string in its own byte only.
        in.mPolyListStrings[at + c.offset] = saved;
    }
    // Cut short: the reads stop at the end of the bytes.
    in.mPolyListStrings.setSize(at + 12);
    ConcretePolyList list;
    convex.getPolyList(&list);
    EXPECT_EQ(list.polyList.size(), 0u);
}

// ---- convex ----

TEST(InteriorConvex, SupportIsTheFirstFurthestHullPoint) {
    // Compares support() with a scan over the hull's points for random directions. The directions
    // are not normalised, because length does not change which point is furthest.
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    std::mt19937 rng(9);
    std::normal_distribution<F32> g;
    for (U32 h = 0; h < in.mConvexHulls.size(); h++) {
        InteriorConvex convex;
        convex.pInterior = &in;
        convex.hullId = S32(h);
        const Interior::ConvexHull& hull = in.mConvexHulls[h];
        for (U32 i = 0; i < 50; i++) {
            const Point3F v(g(rng), g(rng), g(rng));
            U32 best = 0;
            // The strict comparison keeps the earlier point on a tie, and support() must do the
            // same for the results to agree.
            for (U32 k = 1; k < hull.hullCount; k++)
                if (mDot(in.getPoint(in.mHullIndices[hull.hullStart + k]), v) >
                    mDot(in.getPoint(in.mHullIndices[hull.hullStart + best]), v))
                    best = k;
            EXPECT_EQ(convex.support(v), in.getPoint(in.mHullIndices[hull.hullStart + best]));
        }
        // Ties go to the earlier point: straight up, corners 4..7 share the top.
        EXPECT_EQ(convex.support(Point3F(0, 0, 1)), in.getPoint(in.mHullIndices[hull.hullStart + 4]));
    }
}

TEST(InteriorConvex, FeaturesAroundTheFurthestCorner) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    InteriorConvex convex;
    convex.pInterior = &in;
    convex.hullId = 0; // the floor slab 0..21 x 0..11 x 0..1
    MatrixF move(true);
    move.setPosition(Point3F(100, 0, 0));
    ConvexFeature cf;
    convex.getFeatures(move, Point3F(1, 1, 1), &cf);
    // The feature holds the corner and all others that share one of its three faces, which leaves
    // out only the opposite corner: 8 - 1 = 7. The three edges are those that meet at the corner,
    // and the three four-sided faces are cut into two triangles each, giving six.
    ASSERT_EQ(cf.vertexList.size(), 7u);
    EXPECT_EQ(cf.vertexList[0], Point3F(121, 11, 1)) << "the corner itself comes first, moved";
    EXPECT_EQ(cf.edgeList.size(), 3u);
    ASSERT_EQ(cf.faceList.size(), 6u);
    for (const ConvexFeature::Face& f : cf.faceList) {
        EXPECT_NEAR(f.normal.len(), 1.0f, 1e-5f);
        // The normal must be perpendicular to an edge of its own triangle, which catches a normal
        // paired with the wrong face.
        const Point3F& a = cf.vertexList[f.vertex[0]];
        const Point3F& b = cf.vertexList[f.vertex[1]];
        EXPECT_NEAR(mDot(f.normal, b - a), 0, 1e-4f);
    }
    EXPECT_EQ(cf.material, 0u);
}

namespace {

// One hull of three points, every corner's feature the given bytes.
void threePointHull(Interior& in, const std::array<Point3F, 3>& points, std::initializer_list<U8> features) {
    in.mFileVersion = 14;
    for (const Point3F& p : points)
        in.mPoints.push_back({p, 0});
    Interior::ConvexHull hull = {};
    hull.hullCount = 3;
    in.mConvexHulls.push_back(hull);
    for (U32 i = 0; i < 3; i++) {
        in.mHullIndices.push_back(i);
        // All three corners point at the same feature string, so the result does not depend on
        // which of them is furthest in the direction asked for.
        in.mHullFeatureOffsets.push_back(0);
    }
    for (U8 b : features)
        in.mHullFeatureStrings.push_back(b);
}

} // namespace

TEST(InteriorConvex, DegenerateFeatureTrianglesPointUp) {
    // The three points coincide, so the triangle's edges have no length and their cross product is
    // zero. It cannot be normalised, and straight up is the agreed normal in its place.
    Interior in;
    threePointHull(in, {Point3F(0, 0, 0), Point3F(0, 0, 0), Point3F(0, 0, 0)}, {3, 0, 1, 2, 0, 1, 3, 0, 0, 1, 2});
    InteriorConvex convex;
    convex.pInterior = &in;
    ConvexFeature cf;
    convex.getFeatures(MatrixF(true), Point3F(1, 0, 0), &cf);
    ASSERT_EQ(cf.faceList.size(), 1u);
    EXPECT_EQ(cf.faceList[0].normal, Point3F(0, 0, 1));
}

// A feature that lists two edges but no vertices: the edges have nothing to name, so none are
// made, and colliding the feature reads nothing outside its lists.
TEST(InteriorConvex, EdgesOfAFeatureWithoutVerticesAreLeftOut) {
    Interior in;
    threePointHull(in, {Point3F(0, 0, 0), Point3F(1, 0, 0), Point3F(2, 0, 0)}, {0, 2, 0, 1, 1, 2, 0});
    InteriorConvex convex;
    convex.pInterior = &in;
    ConvexFeature cf;
    convex.getFeatures(MatrixF(true), Point3F(1, 0, 0), &cf);
    EXPECT_TRUE(cf.vertexList.empty());
    EXPECT_TRUE(cf.edgeList.empty());
    EXPECT_TRUE(cf.faceList.empty());
    // A sound feature with a single edge, to be collided with the empty one. Both call orders are
    // tried, so the empty lists are met on either side.
    ConvexFeature other;
    other.vertexList.push_back(Point3F(0, 0, 0));
    other.vertexList.push_back(Point3F(1, 1, 0));
    ConvexFeature::Edge edge;
    edge.vertex[0] = 0;
    edge.vertex[1] = 1;
    other.edgeList.push_back(edge);
    CollisionList list;
    other.collide(cf, &list, 0.1f);
    cf.collide(other, &list, 0.1f);
    EXPECT_EQ(list.count, 0);
}

TEST(InteriorConvex, BoundingBoxScaledThenPlaced) {
    // The box alone is enough here; no interior is attached. The corner (0, 1, 2) is doubled to
    // (0, 2, 4) and then moved to (10, 22, 34). Moving before scaling would give (20, 42, 64).
    InteriorConvex convex;
    convex.box = Box3F(0, 1, 2, 3, 4, 5);
    MatrixF at(true);
    at.setPosition(Point3F(10, 20, 30));
    const Box3F b = convex.getBoundingBox(at, Point3F(2, 2, 2));
    EXPECT_EQ(b.min, Point3F(10, 22, 34));
    EXPECT_EQ(b.max, Point3F(16, 28, 40));
}

namespace {

// A vehicle hull: a unit box at the origin with its own points and planes; the main plane table
// holds something else at the same indexes.
std::unique_ptr<Interior> vehicleBox() {
    auto in = std::make_unique<Interior>();
    in->mFileVersion = 14;
    // Decoys: a lookup that used a vehicle plane index on the main table would get an upward
    // normal and d = 99, which agrees with none of the box's faces.
    for (U32 i = 0; i < 6; i++)
        in->mPlanes.push_back(PlaneF(0, 0, 1, 99));
    Interior::ConvexHull hull = {};
    hull.minX = hull.minY = hull.minZ = 0;
    hull.maxX = hull.maxY = hull.maxZ = 1;
    hull.hullCount = 8;
    hull.surfaceCount = 6;
    // The bits of c pick the corner: bit 0 is x, bit 1 is y and bit 2 is z, so corner 5 is (1, 0,
    // 1).
    for (U32 c = 0; c < 8; c++) {
        in->mVehiclePoints.push_back({Point3F(F32(c & 1), F32((c >> 1) & 1), F32((c >> 2) & 1)), 0});
        in->mVehicleHullIndices.push_back(c);
    }
    // Two faces per axis, the one at 0 first and the one at 1 second, wound so that the cross
    // product of successive edges points outward. Face 1 runs 1, 3, 7, 5: its edges +y and +z give
    // +x.
    const U32 faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (U32 f = 0; f < 6; f++) {
        // Face 3 gives axis 1 and sign +1, hence the plane (0, 1, 0) with d = -1, which is y = 1.
        // Even faces pass through the origin and have d = 0.
        const U32 axis = f / 2;
        const F32 sign = f % 2 ? 1.0f : -1.0f;
        in->mVehiclePlanes.push_back(
            PlaneF(axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0, f % 2 ? -1.0f : 0.0f));
        // Records the winding start before the loop below appends the four indices.
        in->mVehicleNullSurfaces.push_back({in->mVehicleWindings.size(), U16(f), 0, 4});
        for (U32 k : faces[f])
            in->mVehicleWindings.push_back(k);
        in->mVehicleHullSurfaceIndices.push_back(0xC0000000u | f);
    }
    in->mVehicleConvexHulls.push_back(hull);
    return in;
}

} // namespace

TEST(InteriorConvex, VehicleHullsUseTheirOwnPlanes_DecidedDeviation) {
    auto in = vehicleBox();
    // Vehicle hulls have their own pass to build strings; processHullPolyLists is not called here.
    ASSERT_TRUE(in->processVehicleHullPolyLists());
    InteriorConvex convex;
    convex.pInterior = in.get();
    // Negative ids select vehicle hulls, -1 being the first. This interior has no ordinary hulls
    // to fall back on.
    convex.hullId = -1;
    ConcretePolyList list;
    convex.getPolyList(&list);
    ASSERT_EQ(list.polyList.size(), 6u);
    for (U32 f = 0; f < 6; f++) {
        const PlaneF& want = in->mVehiclePlanes[f];
        EXPECT_NEAR((Point3F(list.polyList[f].plane) - Point3F(want)).len(), 0, 1e-6f) << f;
        EXPECT_EQ(list.polyList[f].plane.d, want.d);
        // Ties the points to the planes as well: they must come from the vehicle points, since the
        // main point table is empty.
        for (const Point3F& p : polyPoints(list, list.polyList[f]))
            EXPECT_NEAR(want.distToPlane(p), 0, 1e-6f) << "face " << f;
    }
    EXPECT_EQ(convex.support(Point3F(1, 1, 1)), Point3F(1, 1, 1));
}

// ---- against qhull ----

namespace {

// Facets of the convex hull of points by brute force: every triple whose plane has all points
// behind it, normal outward.
std::vector<PlaneF> bruteHull(const std::vector<Point3F>& pts, std::vector<std::array<U32, 3>>& tris) {
    // Tries all triples, which is slow but simple enough to trust for a dozen points. `tris`
    // receives the corners of each facet at the same position as its plane in the result. More
    // than three points on one facet would yield its plane several times.
    std::vector<PlaneF> planes;
    for (U32 i = 0; i < pts.size(); i++)
        for (U32 j = i + 1; j < pts.size(); j++)
            for (U32 k = j + 1; k < pts.size(); k++) {
                Point3F n = mCross(pts[j] - pts[i], pts[k] - pts[i]);
                n.normalize();
                PlaneF p(n.x, n.y, n.z, -mDot(n, pts[i]));
                S32 front = 0, back = 0;
                for (const Point3F& q : pts) {
                    const F32 d = p.distToPlane(q);
                    front += d > 1e-5f;
                    back += d < -1e-5f;
                }
                // Points on both sides mean that the plane cuts through the set and is no facet.
                // The 1e-5 band keeps the triple's own points, and rounding, from counting as
                // either side.
                if (front && back)
                    continue;
                std::array<U32, 3> t = {i, j, k};
                // Everything lies in front, so the normal points inward. The plane is negated and
                // two corners are swapped together, so that the winding still agrees with the
                // normal.
                if (front) {
                    p.neg();
                    std::swap(t[1], t[2]);
                }
                planes.push_back(p);
                tris.push_back(t);
            }
    return planes;
}

std::vector<PlaneF> qconvexFacets(const std::vector<Point3F>& pts) {
    char path[] = "/tmp/interior-hull-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // mkstemp is needed only to create a file with a unique name; the stream below opens it again
    // by that name.
    close(fd);
    {
        std::ofstream f(path);
        f << "3\n" << pts.size() << "\n";
        // Nine significant digits are enough to carry a 32-bit float through text unchanged, so
        // qconvex sees the same points as the hull.
        f.precision(9);
        for (const Point3F& p : pts)
            f << p.x << " " << p.y << " " << p.z << "\n";
    }
    const std::string cmd = std::string("qconvex n TI ") + path + " 2>/dev/null";
    FILE* out = popen(cmd.c_str(), "r");
    std::vector<PlaneF> planes;
    if (out) {
        int dim = 0, count = 0;
        // Each facet has four numbers, three for the normal and one for the offset. If the program
        // is not installed, nothing can be read here and the list stays empty, which the caller
        // reports as a failure.
        if (fscanf(out, "%d %d", &dim, &count) == 2 && dim == 4)
            for (int i = 0; i < count; i++) {
                double x, y, z, d;
                if (fscanf(out, "%lf %lf %lf %lf", &x, &y, &z, &d) != 4)
                    break;
                planes.push_back(PlaneF(F32(x), F32(y), F32(z), F32(d)));
            }
        pclose(out);
    }
    std::remove(path);
    return planes;
}

} // namespace

// Reference: `qconvex n TI FILE` (Debian qhull-bin) prints each facet's unit outward normal and
// offset, the same form as the hull's planes.
TEST(InteriorHullPolyLists, HullPlanesMatchQhull) {
    std::mt19937 rng(21);
    std::normal_distribution<F32> g;
    for (U32 round = 0; round < 5; round++) {
        std::vector<Point3F> pts;
        for (U32 i = 0; i < 12; i++) {
            Point3F p(g(rng), g(rng), g(rng));
            // Lengths cycle through 3, 4 and 5, so the points do not share one sphere and some may
            // end up inside the hull, where no facet may use them.
            p.normalize(3.0f + F32(i % 3));
            pts.push_back(p);
        }
        const std::vector<PlaneF> reference = qconvexFacets(pts);
        ASSERT_FALSE(reference.empty()) << "qconvex (Debian qhull-bin) must be installed";

        // A hull whose surfaces are the brute-force facets.
        Interior in;
        in.mFileVersion = 14;
        for (const Point3F& p : pts)
            in.mPoints.push_back({p, 0});
        std::vector<std::array<U32, 3>> tris;
        const std::vector<PlaneF> facets = bruteHull(pts, tris);
        Interior::ConvexHull hull = {};
        hull.surfaceCount = U16(facets.size());
        for (U32 f = 0; f < facets.size(); f++) {
            in.mPlanes.push_back(facets[f]);
            Interior::Surface s = {};
            s.windingStart = in.mWindings.size();
            s.windingCount = 3;
            s.planeIndex = U16(f);
            s.collisionFanMask = 0x7;
            for (U32 v : tris[f])
                in.mWindings.push_back(v);
            in.mSurfaces.push_back(s);
            in.mHullSurfaceIndices.push_back(f);
        }
        in.mConvexHulls.push_back(hull);
        ASSERT_TRUE(in.processHullPolyLists());
        // Fits its single byte easily: a hull of 12 points has at most 2 * 12 - 4 = 20 triangular
        // facets.
        const U32 planeCount = in.mPolyListStrings[0];
        ASSERT_EQ(planeCount, reference.size()) << "round " << round;
        for (U32 i = 0; i < planeCount; i++) {
            const PlaneF ours = in.getFlippedPlane(in.mPolyListPlanes[in.mConvexHulls[0].polyListPlaneStart + i]);
            // The two sources list facets in different orders, so each plane is looked for among
            // all the references. Together with the equal counts this shows that both describe the
            // same hull.
            bool matched = false;
            for (const PlaneF& q : reference)
                matched = matched || ((Point3F(ours) - Point3F(q)).len() < 1e-4f && std::fabs(ours.d - q.d) < 1e-4f);
            EXPECT_TRUE(matched) << "round " << round << " plane " << i;
        }
    }
}
