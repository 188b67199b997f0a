// Ray casts down the BSP of rooms built in code against sampling the boxes they were built from,
// surface outlines, and the lighting pass through null surfaces.
#include "collision/collision.h"
#include "roomFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace roomfixture;

namespace {

// Maps an axis number to a coordinate; anything other than 0 or 1 reads z.
F32 comp(const Point3F& p, U32 axis) {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// The reference answer a cast is judged by. A t of exactly 0 means the start was already in solid,
// since a crossing found by sampling ends at a t above 0.
struct BruteHit {
    bool hit = false;
    F32 t = 0;
    Point3F point;
};

// The first point of the segment in solid, by sampling and bisection.
BruteHit bruteCast(const RoomPlan& plan, const Point3F& a, const Point3F& b) {
    BruteHit out;
    // Endpoints drawn by the test lie within 25 by 15 by 15 units, so a segment is at most about
    // 33 long and one step about 0.004; solid crossed in less than a step can be missed.
    const U32 steps = 8000;
    F32 prev = 0;
    if (classify(plan, a) == -1) {
        out.hit = true;
        out.point = a;
        return out;
    }
    for (U32 i = 1; i <= steps; i++) {
        const F32 t = F32(i) / steps;
        if (classify(plan, a + (b - a) * t) != -1) {
            prev = t;
            continue;
        }
        // The crossing lies between the last empty sample and the first solid one. Bisection keeps
        // lo empty and hi solid, so returning hi gives a point on the solid side.
        F32 lo = prev, hi = t;
        for (U32 k = 0; k < 30; k++) {
            const F32 mid = (lo + hi) * 0.5f;
            if (classify(plan, a + (b - a) * mid) == -1)
                hi = mid;
            else
                lo = mid;
        }
        out.hit = true;
        out.t = hi;
        out.point = a + (b - a) * hi;
        return out;
    }
    return out;
}

// Faces within tol of p (axis and coordinate), over every box face.
U32 facesNear(const RoomPlan& plan, const Point3F& p, F32 tol, U32* axisOut) {
    U32 n = 0;
    // Compares only the coordinate along the axis, so a face counts even where p lies outside its
    // rectangle, and a plane shared by two boxes counts twice. axisOut keeps the last match and is
    // meaningful only when the count is 1.
    auto consider = [&](const Box3F& box) {
        for (U32 a = 0; a < 3; a++)
            for (F32 c : {comp(box.min, a), comp(box.max, a)})
                if (std::fabs(comp(p, a) - c) < tol) {
                    n++;
                    *axisOut = a;
                }
    };
    for (const EmptyBox& room : plan.rooms)
        consider(room.box);
    consider(plan.shell);
    return n;
}

struct Variant {
    bool flip;
    U32 version;
};

} // namespace

// Node planes kept through the flip bit are applied by the ray cast as by the other walks; the
// flipped variants fail without it.
TEST(InteriorRayCast, MatchesSamplingTheRoomsWithPlainAndFlippedNodePlanes_DecidedDeviation) {
    for (const Variant v : {Variant{false, 14}, Variant{true, 14}, Variant{true, 13}}) {
        const RoomPlan plan = twoRooms(v.flip, v.version);
        Built built = build(plan);
        // Reseeded for each variant, so all three are tested on the same segments.
        std::mt19937 rng(3);
        std::uniform_real_distribution<F32> ux(-2, 23), uy(-2, 13), uz(-2, 13);
        U32 hits = 0, misses = 0, checked = 0;
        for (U32 i = 0; i < 1500; i++) {
            const Point3F a(ux(rng), uy(rng), uz(rng));
            const Point3F b(ux(rng), uy(rng), uz(rng));
            // Near a face, sampling and the tree may place an endpoint on different sides, so such
            // segments are dropped.
            if (nearestFaceDistance(plan, a) < 0.02f || nearestFaceDistance(plan, b) < 0.02f)
                continue;
            const BruteHit want = bruteCast(plan, a, b);
            U32 axis = 0;
            if (want.hit && facesNear(plan, want.point, 0.02f, &axis) > 1)
                continue; // along an edge or a corner: the tolerances decide
            RayInfo info;
            const bool got = built.interior->castRay(a, b, &info);
            ASSERT_EQ(got, want.hit) << "flip " << v.flip << " from " << a.x << " " << a.y << " " << a.z << " to "
                                     << b.x << " " << b.y << " " << b.z;
            checked++;
            if (!got) {
                misses++;
                continue;
            }
            hits++;
            EXPECT_NEAR((info.point - want.point).len(), 0, 0.01f);
            EXPECT_NEAR(info.t, want.t, 0.001f);
            // With no face crossed, the expected normal is the reversed direction of the segment,
            // and axis is not used.
            if (want.t == 0) {
                Point3F back = a - b;
                back.normalize();
                EXPECT_NEAR((info.normal - back).len(), 0, 1e-4f) << "starting in solid";
                continue;
            }
            // The crossed face's normal, pointing back towards the start.
            Point3F n(0, 0, 0);
            // The normal opposes the travel: a segment moving towards +x that meets a wall expects
            // (-1, 0, 0).
            const F32 d = comp(b - a, axis) > 0 ? -1.0f : 1.0f;
            (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = d;
            EXPECT_EQ(info.normal, n) << "axis " << axis;
            // The face: a wall of the box the segment leaves, on that plane, facing the start.
            bool anyWall = false;
            for (U32 s : built.roomSurfaces) {
                const Interior::Surface& surface = built.interior->mSurfaces[s];
                const PlaneF plane = built.interior->getFlippedPlane(surface.planeIndex);
                // Room planes run along the axes, so the dot product is about 1, 0 or -1, and 0.5
                // separates walls facing the start from the rest.
                if (std::fabs(plane.distToPlane(info.point)) > 1e-3f || mDot(plane, n) < 0.5f)
                    continue;
                // Starts inverted so that the first extend sets both corners.
                Box3F rect(1e9, 1e9, 1e9, -1e9, -1e9, -1e9);
                for (U32 k = 0; k < 4; k++)
                    rect.extend(built.interior->getPoint(built.interior->mWindings[surface.windingStart + k]));
                // The rectangle is flat along its plane's axis; without padding, rounding in the
                // hit point could put it outside.
                const Point3F pad(1e-3f, 1e-3f, 1e-3f);
                if (Box3F(rect.min - pad, rect.max + pad).isContained(info.point)) {
                    anyWall = true;
                    // Only ends the search early. Another surface on the same plane is accepted
                    // too, as the checks after the loop ask just for the right plane and facing.
                    if (info.face == S32(s))
                        break;
                }
            }
            if (!anyWall) {
                EXPECT_EQ(info.face, -1) << "the shell's outside carries no surfaces";
                continue;
            }
            ASSERT_GE(info.face, 0);
            const PlaneF facePlane = built.interior->getFlippedPlane(built.interior->mSurfaces[info.face].planeIndex);
            EXPECT_NEAR(facePlane.distToPlane(info.point), 0, 1e-3f);
            EXPECT_GT(mDot(facePlane, n), 0.5f);
        }
        // Guards against the filters above skipping so many segments that the comparisons prove
        // little.
        EXPECT_GT(hits, 300u) << v.flip;
        EXPECT_GT(misses, 20u) << v.flip;
        EXPECT_GT(checked, 900u);
    }
}

// With a start in solid the normal points from the end back to the start, so going up from (5, 5,
// 0.5) gives (0, 0, -1). A zero-length segment has no direction and gets (0, 0, 1) instead.
TEST(InteriorRayCast, StartsInSolidAndZeroLengthSegments) {
    Built built = build(twoRooms(false));
    RayInfo info;
    // In the floor slab, going up into the room.
    ASSERT_TRUE(built.interior->castRay(Point3F(5, 5, 0.5f), Point3F(5, 5, 5), &info));
    EXPECT_EQ(info.point, Point3F(5, 5, 0.5f));
    EXPECT_EQ(info.normal, Point3F(0, 0, -1));
    EXPECT_EQ(info.t, 0);
    ASSERT_TRUE(built.interior->castRay(Point3F(5, 5, 0.5f), Point3F(5, 5, 0.5f), &info));
    EXPECT_EQ(info.normal, Point3F(0, 0, 1));
    EXPECT_EQ(info.t, 0);
    EXPECT_EQ(info.face, -1);
    // A zero-length segment in a room hits nothing.
    EXPECT_FALSE(built.interior->castRay(Point3F(5, 5, 5), Point3F(5, 5, 5), &info));
}

TEST(InteriorRayCast, HitTimeIsTheFractionOfTheSegment) {
    Built built = build(twoRooms(false));
    RayInfo info;
    // The segment drops 10 units from z = 6 and meets the floor at z = 1 after 5, hence t = 0.5.
    ASSERT_TRUE(built.interior->castRay(Point3F(5, 5, 6), Point3F(5, 5, -4), &info));
    EXPECT_NEAR(info.t, 0.5f, 1e-5f);
    EXPECT_NEAR(info.point.z, 1.0f, 1e-4f);
    EXPECT_EQ(info.normal, Point3F(0, 0, 1));
}

namespace {

// A half space x < 0 solid, its leaf bounded by one null surface.
std::unique_ptr<Interior> nullSurfaceHalfSpace(U8 nullFlags) {
    auto in = std::make_unique<Interior>();
    in->mFileVersion = 14;
    in->mPlanes.push_back(PlaneF(1, 0, 0, 0));
    // The single node splits on plane 0: its front side is empty, its back side is the solid leaf
    // added next.
    in->mBSPNodes.push_back({0, 0x80000 | 1, 0xC0000, 0});
    in->mBSPSolidLeaves.push_back({0, 1});
    // Refers to the null surface rather than an ordinary one; this interior has no entries in
    // mSurfaces, so a hit reports face -1.
    in->mSolidLeafSurfaceRefs.push_back(0x80000000u);
    in->mNullSurfaces.push_back({0, 0, nullFlags, 0});
    return in;
}

} // namespace

TEST(InteriorRayCast, LightingRaysPassCellsBoundedOnlyByPassableNullSurfaces) {
    auto passable = nullSurfaceHalfSpace(0x20);
    auto solid = nullSurfaceHalfSpace(0x00);
    RayInfo info;
    const Point3F a(5, 0, 0), b(-5, 0, 0);
    EXPECT_TRUE(passable->castRay(a, b, &info)) << "the switch is clear";
    EXPECT_EQ(info.face, -1);
    // The switch is static and would leak into later tests. The checks until it is cleared are
    // EXPECTs, which do not return early, so the reset is reached even when one fails.
    Interior::smLightingCastRays = true;
    EXPECT_FALSE(passable->castRay(a, b, &info));
    EXPECT_TRUE(solid->castRay(a, b, &info));
    Interior::smLightingCastRays = false;
    // Reads the hit left by the solid variant, the last cast made.
    EXPECT_NEAR(info.point.x, 0, 1e-5f);
    EXPECT_EQ(info.normal, Point3F(1, 0, 0));
}

// The ends are on opposite sides of x = 0 but only 0.001 from it, so both count as in the plane
// and the cast reports a miss, although the end is at x < 0.
TEST(InteriorRayCast, ASegmentLyingInANodePlaneSkipsLeavesHangingOffIt) {
    auto in = nullSurfaceHalfSpace(0);
    RayInfo info;
    EXPECT_FALSE(in->castRay(Point3F(0.001f, -5, 0), Point3F(-0.001f, 5, 0), &info));
}

TEST(InteriorOutlines, StripWindingsInOutlineOrderAndFanMasks) {
    Interior in;
    for (U32 i = 0; i < 40; i++)
        in.mWindings.push_back(100 + i);
    struct Case {
        U32 count;
        U32 mask;
        std::vector<U32> full;
        std::vector<U32> fan;
    };
    // The outline takes strip position 0, the odd positions upwards, then the even ones downwards:
    // six points give 0, 1, 3, 5, 4, 2. Mask bits pick outline positions, not strip positions, so
    // 0b100001 keeps the first and last of these, 0 and 2. Bits past the count are ignored.
    const Case cases[] = {
        {4, 0b1011, {0, 1, 3, 2}, {0, 1, 2}},
        {5, 0x1F, {0, 1, 3, 4, 2}, {0, 1, 3, 4, 2}},
        {6, 0b100001, {0, 1, 3, 5, 4, 2}, {0, 2}},
        {3, 0x7, {0, 1, 2}, {0, 1, 2}},
        {1, 0x1, {0}, {0}},
        {0, 0xF, {}, {}},
        {40, 0xFFFFFFFF, {}, {}}, // cut to 32 outline positions
    };
    for (const Case& c : cases) {
        Interior::Surface s = {};
        s.windingStart = 0;
        s.windingCount = c.count;
        s.collisionFanMask = c.mask;
        U32 out[Interior::MaxSurfacePoints];
        U32 n = 0;
        in.fullWindingFromSurface(s, out, &n);
        // Over the limit only the counts are checked. The mask has all 32 bits set, so the fan
        // reaches the same cap as the outline.
        if (c.count > Interior::MaxSurfacePoints) {
            EXPECT_EQ(n, U32(Interior::MaxSurfacePoints));
            in.collisionFanFromSurface(s, out, &n);
            EXPECT_EQ(n, U32(Interior::MaxSurfacePoints));
            continue;
        }
        std::vector<U32> full(out, out + n);
        // Winding values start at 100, so subtracting it recovers strip positions and shows that
        // the output holds winding entries, not positions.
        for (U32& v : full)
            v -= 100;
        EXPECT_EQ(full, c.full) << c.count;
        in.collisionFanFromSurface(s, out, &n);
        std::vector<U32> fan(out, out + n);
        for (U32& v : fan)
            v -= 100;
        EXPECT_EQ(fan, c.fan) << c.count;
    }
}
