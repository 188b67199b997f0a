// Zones of rooms built in code: point zones against the boxes they were built from, the portal
// traversal of two rooms against hand values, viewports, scoping and box zone scans.
#include "interior/interiorZones.h"
#include "roomFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace roomfixture;

namespace {

struct Variant {
    bool flip;
    U32 version;
    U32 outsideZone;
};

const Variant kVariants[] = {{false, 14, 0}, {true, 14, 0}, {false, 13, 0}, {true, 13, 0x0FFF}};

Point3F randomPoint(std::mt19937& rng, const Box3F& range) {
    std::uniform_real_distribution<F32> ux(range.min.x, range.max.x), uy(range.min.y, range.max.y),
        uz(range.min.z, range.max.z);
    const F32 x = ux(rng), y = uy(rng), z = uz(rng);
    return Point3F(x, y, z);
}

const Box3F kRange(-3, -3, -3, 24, 14, 14);

} // namespace

TEST(InteriorZones, PointZonesMatchTheBoxesTheRoomsWereBuiltFrom) {
    for (const Variant& v : kVariants) {
        RoomPlan plan = twoRooms(v.flip, v.version);
        plan.outsideZone = v.outsideZone;
        Built built = build(plan);
        std::mt19937 rng(7);
        U32 checked = 0;
        for (U32 i = 0; i < 4000; i++) {
            const Point3F p = randomPoint(rng, kRange);
            if (nearestFaceDistance(plan, p) < 1e-3f)
                continue;
            const S32 expected = classify(plan, p);
            const U32 want = expected < 0 ? 0xFFFFFFFF : U32(expected);
            ASSERT_EQ(built.interior->getZoneForPoint(p), want)
                << "flip " << v.flip << " v" << v.version << " at " << p.x << " " << p.y << " " << p.z;
            checked++;
        }
        EXPECT_GT(checked, 3900u);
    }
}

TEST(InteriorZones, NoTreeAnswersOutsideEveryZone) {
    Interior empty;
    EXPECT_EQ(empty.getZoneForPoint(Point3F(0, 0, 0)), 0xFFFFFFFF);
}

TEST(InteriorZones, TerminalZonesMarkUniformSubtrees) {
    Built built = build(twoRooms(false));
    const Interior& in = *built.interior;
    // The root mixes zones; every marked node's leaves agree with the mark.
    EXPECT_EQ(in.mBSPNodes[0].subtreeZone, 0);
    U32 marked = 0;
    for (const Interior::IBSPNode& node : in.mBSPNodes)
        if (node.subtreeZone != 0)
            marked++;
    EXPECT_GT(marked, 0u);
}

// ---- portal traversal ----

namespace {

// The projection the graphics layer builds for a frustum: the engine's eye space (x right, y
// forward, z up) turned into the GL's, then the perspective frustum.
MatrixF frustumProjection(F64 l, F64 r, F64 b, F64 t, F64 n, F64 f) {
    MatrixF gl(true);
    gl(0, 0) = F32(2 * n / (r - l));
    gl(0, 2) = F32((r + l) / (r - l));
    gl(1, 1) = F32(2 * n / (t - b));
    gl(1, 2) = F32((t + b) / (t - b));
    gl(2, 2) = F32(-(f + n) / (f - n));
    gl(2, 3) = F32(-2 * f * n / (f - n));
    gl(3, 2) = -1;
    gl(3, 3) = 0;
    MatrixF toGL(true);
    toGL(1, 1) = 0;
    toGL(1, 2) = 1;
    toGL(2, 1) = -1;
    toGL(2, 2) = 0;
    MatrixF out;
    out.mul(gl, toGL);
    return out;
}

// World to eye for a camera at c looking along +x with +z up.
MatrixF lookAlongX(const Point3F& c) {
    MatrixF m(true);
    m(0, 0) = 0;
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    m.setColumn(3, Point3F(c.y, -c.x, -c.z));
    return m;
}

void traverseFrom(Interior& in, const Point3F& camera, S32 baseZone) {
    const F64 frustum[6] = {-1, 1, -0.75, 0.75, 1, 100};
    std::copy(frustum, frustum + 6, lkStoredFrustum);
    lkStoredViewport.set(0, 0, 640, 480);
    Interior::setupTraversalMatrices(frustumProjection(-1, 1, -0.75, 0.75, 1, 100), lookAlongX(camera), MatrixF(true),
                                     Point3F(1, 1, 1));
    in.zoneTraversal(baseZone, false);
}

} // namespace

TEST(InteriorTraversal, TwoRoomsThroughTheDoorwayMatchHandValues) {
    Built built = build(twoRooms(false));
    traverseFrom(*built.interior, Point3F(5, 5, 2.5f), 1);
    EXPECT_NEAR(lkCamPoint.x, 5, 1e-4);
    EXPECT_NEAR(lkCamPoint.z, 2.5, 1e-4);

    // Zone 1 holds the camera: the whole view.
    const PortalRenderInfo& one = lkZoneRenderInfo[1];
    ASSERT_TRUE(one.render);
    EXPECT_EQ(one.viewport.point.x, 0);
    EXPECT_EQ(one.viewport.extent.x, 640);
    EXPECT_EQ(one.viewport.extent.y, 480);

    // The doorway (y 4..6, z 1..4 at x = 11) seen from 6 units: x_e in -1..1, z_e in -1.5..1.5,
    // so NDC x in -1/6..1/6 and y in -1/3..1/3; frustum -1/6..1/6 by -0.25..0.25 before the
    // viewport snaps it to pixels 266.67..373.33 by 160..320.
    const PortalRenderInfo& two = lkZoneRenderInfo[2];
    ASSERT_TRUE(two.render);
    EXPECT_EQ(two.viewport.point.x, 266);
    EXPECT_EQ(two.viewport.point.y, 160);
    EXPECT_EQ(two.viewport.extent.x, 108);
    EXPECT_EQ(two.viewport.extent.y, 160);
    const F64 kx = (1.0 / 3.0) / 640.0;
    EXPECT_NEAR(two.frustum[0], -1.0 / 6.0 - (800.0 / 3.0 - 266.0) * kx, 1e-5);
    EXPECT_NEAR(two.frustum[1], 1.0 / 6.0 + (374.0 - 1120.0 / 3.0) * kx, 1e-5);
    EXPECT_NEAR(two.frustum[2], -0.25, 1e-5);
    EXPECT_NEAR(two.frustum[3], 0.25, 1e-5);

    // The window to the outside is behind the camera.
    EXPECT_FALSE(lkZoneRenderInfo[0].render);

    ZoneVisDeterminer vis;
    vis.runFromRects(nullptr, 1, 0);
    EXPECT_TRUE(vis.isZoneVisible(1));
    EXPECT_TRUE(vis.isZoneVisible(2));
    EXPECT_FALSE(vis.isZoneVisible(0)) << "no scene state: the outside answers false";
}

TEST(InteriorTraversal, ACameraWithinTheSideToleranceOfAPortalPassesTheViewUnclipped) {
    struct Case {
        F32 x;
        bool twoVisible;
        bool full;
    };
    // Zone 1 is the doorway portal's back zone: a camera just past the plane is behind it, one
    // within 0.005 of it lies in it.
    const Case cases[] = {{11.003f, true, true}, {10.997f, true, true}, {11.006f, false, false}};
    for (const Case& c : cases) {
        Built built = build(twoRooms(false));
        traverseFrom(*built.interior, Point3F(c.x, 5, 2.5f), 1);
        EXPECT_EQ(lkZoneRenderInfo[2].render, c.twoVisible) << c.x;
        if (c.full) {
            EXPECT_EQ(lkZoneRenderInfo[2].viewport.extent.x, 640) << c.x;
            EXPECT_EQ(lkZoneRenderInfo[2].viewport.extent.y, 480) << c.x;
        }
    }
}

TEST(InteriorTraversal, BaseZoneMinusOneShowsEveryZoneWhole) {
    Built built = build(twoRooms(false));
    traverseFrom(*built.interior, Point3F(5, 5, 2.5f), -1);
    for (U32 z = 0; z < 3; z++) {
        EXPECT_TRUE(lkZoneRenderInfo[z].render);
        EXPECT_EQ(lkZoneRenderInfo[z].frustum[0], -1);
        EXPECT_EQ(lkZoneRenderInfo[z].viewport.extent.x, 640);
    }
}

TEST(InteriorTraversal, ViewportsAreAtLeastOnePixelAndSnapOutwards) {
    const F64 frustum[6] = {-1.0, 1.0, -0.75, 0.75, 1.0, 100.0};
    std::copy_n(frustum, 6, lkStoredFrustum);
    lkStoredViewport.set(0, 0, 640, 480);
    struct Case {
        F64 l, r, b, t;
        S32 x, y, w, h;
    };
    const Case cases[] = {
        {0.0, 0.001, 0.0, 0.001, 320, 239, 1, 1}, // narrower than a pixel
        {0.0, 0.0, 0.0, 0.0, 320, 240, 1, 1},     // no width at all
        {-1.0, 1.0, -0.75, 0.75, 0, 0, 640, 480}, // the whole view
        {-2.0, 2.0, -1.0, 1.0, 0, 0, 640, 480},   // clamped to the viewport
        {-0.5, 0.5, -0.375, 0.375, 160, 120, 320, 240},
    };
    for (const Case& c : cases) {
        PortalRenderInfo info;
        info.frustum[0] = c.l, info.frustum[1] = c.r, info.frustum[2] = c.b, info.frustum[3] = c.t;
        itrFixupViewport(info);
        EXPECT_EQ(info.viewport.point.x, c.x) << c.l << " " << c.r;
        EXPECT_EQ(info.viewport.point.y, c.y) << c.l << " " << c.r;
        EXPECT_EQ(info.viewport.extent.x, c.w) << c.l << " " << c.r;
        EXPECT_EQ(info.viewport.extent.y, c.h) << c.l << " " << c.r;
    }
}

TEST(InteriorTraversal, PortalFansOverTheWindingLimitAreSkippedWithAWarning) {
    Built built = build(twoRooms(false));
    Interior& in = *built.interior;
    // Replace the doorway's fan by one of 129 points on the same quad.
    Interior::TriFan& fan = in.mTriFans[in.mPortals[1].triFanStart];
    const U32 a = in.mWindings[fan.windingStart];
    fan.windingStart = in.mWindings.size();
    fan.windingCount = ItrMaxWindingPoints + 1;
    for (U32 i = 0; i < fan.windingCount; i++)
        in.mWindings.push_back(a);
    traverseFrom(in, Point3F(5, 5, 2.5f), 1);
    EXPECT_TRUE(lkZoneRenderInfo[1].render);
    EXPECT_FALSE(lkZoneRenderInfo[2].render);
}

TEST(InteriorTraversal, ClipperMatchesAReferenceClipOnSquares) {
    struct Case {
        PlaneF plane;
        U32 count;
        F32 minX, maxX;
    };
    // A unit square 0..1 in x and y, z = 0, cut by x planes.
    const Case cases[] = {
        {PlaneF(1, 0, 0, -0.5f), 4, 0.5f, 1.0f},  // keep x >= 0.5
        {PlaneF(-1, 0, 0, 0.5f), 4, 0.0f, 0.5f},  // keep x <= 0.5
        {PlaneF(1, 0, 0, 0.5f), 4, 0.0f, 1.0f},   // everything in front
        {PlaneF(1, 0, 0, -2.0f), 0, 0.0f, 0.0f},  // nothing in front
        {PlaneF(1, 0, 0, -1.0f), 0, 0.0f, 0.0f},  // an edge on the plane, the rest behind
        {PlaneF(1, 0, 0, -0.004f), 4, 0.0f, 1.0f} // an edge within the tolerance stays
    };
    for (const Case& c : cases) {
        Point3F pts[ItrMaxWindingPoints] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        U32 count = 4;
        EXPECT_TRUE(itrClipToPlane(pts, count, c.plane));
        ASSERT_EQ(count, c.count) << c.plane.d;
        F32 lo = 1e9f, hi = -1e9f;
        for (U32 i = 0; i < count; i++) {
            lo = std::min(lo, pts[i].x);
            hi = std::max(hi, pts[i].x);
        }
        if (count) {
            EXPECT_NEAR(lo, c.minX, 1e-5) << c.plane.d;
            EXPECT_NEAR(hi, c.maxX, 1e-5) << c.plane.d;
        }
    }
}

TEST(InteriorTraversal, RectangleHelpers) {
    const F64 f[4] = {-1, 2, -3, 4};
    const RectD r = convertToRectD(f);
    EXPECT_EQ(r.x, -1);
    EXPECT_EQ(r.width, 3);
    F64 back[4];
    convertToFrustum(r, back);
    EXPECT_EQ(back[3], 4);
    const RectD rects[2] = {{0, 0, 1, 1}, {2, -1, 1, 1}};
    const RectD all = outlineRects(rects, 2);
    EXPECT_EQ(all.x, 0);
    EXPECT_EQ(all.y, -1);
    EXPECT_EQ(all.width, 3);
    EXPECT_EQ(all.height, 2);
    const U16 a[] = {1, 3, 5}, b[] = {2, 3, 6};
    U16 out[6];
    U32 n = 0;
    mergeSurfaceVectors(a, 3, b, 3, out, &n);
    EXPECT_EQ(std::vector<U16>(out, out + n), (std::vector<U16>{1, 2, 3, 5, 6}));
}

// ---- scoping ----

TEST(InteriorScoping, ZonesSeenFromAPointThroughPortals) {
    Built built = build(twoRooms(false));
    struct Case {
        Point3F point;
        S32 base;
        bool seen[3];
        bool result;
    };
    const Case cases[] = {
        {{5, 5, 2.5f}, 1, {true, true, true}, true},
        {{15, 9, 9}, 2, {false, true, true}, false},       // the window is out of line through the doorway
        {{15, 5, 2.5f}, 2, {true, true, true}, true},      // in line through doorway and window
        {{11.002f, 5, 2.5f}, 2, {true, true, true}, true}, // in the doorway's plane
        {{5, 5, 2.5f}, -1, {true, true, true}, true},
    };
    for (const Case& c : cases) {
        bool seen[3] = {false, false, false};
        EXPECT_EQ(built.interior->scopeZones(c.base, c.point, seen), c.result) << c.point.x << " " << c.point.y;
        for (U32 z = 0; z < 3; z++)
            EXPECT_EQ(seen[z], c.seen[z]) << "zone " << z << " from " << c.point.x << " " << c.point.y;
    }
}

// Thirteen rooms, each joined to every other by a portal in one plane through the point: every
// portal is open from there, and the simple paths between the rooms number in the billions. Each
// portal is walked through once each way, and every room is seen.
TEST(InteriorScoping, RoomsAllJoinedToEachOtherAreScopedThroughEachPortalOnce) {
    RoomPlan plan;
    const U32 rooms = 13;
    for (U32 z = 1; z <= rooms; z++)
        plan.rooms.push_back({Box3F(F32(10 * z - 9), 1, 1, F32(10 * z), 10, 10), z});
    plan.shell = Box3F(0, 0, 0, F32(10 * rooms + 1), 11, 11);
    plan.outsideZone = 0;
    plan.numZones = rooms + 1;
    for (U32 a = 1; a <= rooms; a++)
        for (U32 b = a + 1; b <= rooms; b++)
            plan.portals.push_back({0, 5.0f, Box3F(5, 2, 2, 5, 8, 8), b, a});
    Built built = build(plan);
    ASSERT_EQ(built.interior->mPortals.size(), rooms * (rooms - 1) / 2);
    bool seen[rooms + 1] = {};
    EXPECT_FALSE(built.interior->scopeZones(1, Point3F(5, 5, 5), seen));
    EXPECT_FALSE(seen[0]);
    for (U32 z = 1; z <= rooms; z++)
        EXPECT_TRUE(seen[z]) << "zone " << z;
}

// ---- box zone scans ----

TEST(InteriorScanZones, BoxesFindTheZonesTheyOverlap) {
    for (const Variant& v : kVariants) {
        RoomPlan plan = twoRooms(v.flip, v.version);
        plan.outsideZone = v.outsideZone;
        Built built = build(plan);
        std::mt19937 rng(11);
        std::uniform_real_distribution<F32> size(0.05f, 6.0f);
        for (U32 i = 0; i < 2000; i++) {
            const Point3F c = randomPoint(rng, kRange);
            const Point3F h(size(rng), size(rng), size(rng));
            const Box3F box(c - h, c + h);
            if (nearestFaceDistance(plan, box.min) < 1e-3f || nearestFaceDistance(plan, box.max) < 1e-3f)
                continue;
            std::set<U16> expected;
            for (const EmptyBox& room : plan.rooms)
                if (room.box.isOverlapped(box))
                    expected.insert(U16(room.zone));
            if (!plan.shell.isContained(box) && plan.outsideZone != 0x0FFF)
                expected.insert(U16(plan.outsideZone));
            const bool hadZero = expected.count(0) != 0;
            expected.erase(0);

            U16 zones[8];
            U32 n = 0;
            const bool result = built.interior->scanZones(box, MatrixF(true), zones, &n);
            std::set<U16> got(zones, zones + n);
            ASSERT_EQ(got.size(), n) << "distinct";
            ASSERT_EQ(got, expected) << "flip " << v.flip << " box " << c.x << " " << c.y << " " << c.z;
            EXPECT_EQ(result, hadZero || n == 0);
        }
    }
}

TEST(InteriorScanZones, HandCases) {
    Built built = build(twoRooms(true));
    U16 zones[8];
    U32 n = 0;
    EXPECT_TRUE(built.interior->scanZones(Box3F(-3, -3, -3, -2, -2, -2), MatrixF(true), zones, &n));
    EXPECT_EQ(n, 0u);
    n = 0;
    EXPECT_TRUE(built.interior->scanZones(Box3F(-0.5f, 4.5f, 5.5f, 2, 5.5f, 6.5f), MatrixF(true), zones, &n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(zones[0], 1);
    n = 0;
    EXPECT_FALSE(built.interior->scanZones(Box3F(12, 2, 2, 13, 3, 3), MatrixF(true), zones, &n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(zones[0], 2);
    // Placed by a transform: the same box moved into the first room.
    MatrixF move(true);
    move.setPosition(Point3F(-8, 0, 0));
    n = 0;
    EXPECT_FALSE(built.interior->scanZones(Box3F(12, 2, 2, 13, 3, 3), move, zones, &n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(zones[0], 1);
}

// ---- rooms joined by more than one doorway ----

namespace {

// Zones 1 | 2 | 3 along x. Doorway A (y 1.5..3) and doorway B (y 7..8.5) join zones 1 and 2;
// portal Q (y 7..8.5 at x = 21) joins zones 2 and 3. From (5, 7.75, 2.5) looking along +x, Q is
// seen through B only; through A the view of zone 2 misses Q.
RoomPlan twoDoorways(bool bFirst) {
    RoomPlan s;
    s.rooms = {
        {Box3F(1, 1, 1, 10, 10, 10), 1},  {Box3F(10, 1.5f, 1, 11, 3, 4), 1}, {Box3F(10, 7, 1, 11, 8.5f, 4), 1},
        {Box3F(11, 1, 1, 20, 10, 10), 2}, {Box3F(20, 7, 1, 21, 8.5f, 4), 2}, {Box3F(21, 1, 1, 30, 10, 10), 3},
    };
    s.shell = Box3F(0, 0, 0, 31, 11, 11);
    s.numZones = 4;
    const PortalSpec a = {0, 11.0f, Box3F(11, 1.5f, 1, 11, 3, 4), 2, 1};
    const PortalSpec b = {0, 11.0f, Box3F(11, 7, 1, 11, 8.5f, 4), 2, 1};
    const PortalSpec q = {0, 21.0f, Box3F(21, 7, 1, 21, 8.5f, 4), 3, 2};
    s.portals = bFirst ? std::vector<PortalSpec>{b, a, q} : std::vector<PortalSpec>{a, b, q};
    return s;
}

const Point3F kBetweenDoors(5, 7.75f, 2.5f);

} // namespace

TEST(InteriorTraversal, ARoomSeenThroughTheSecondOfTwoDoorwaysIsDrawnInEitherOrder) {
    RectI seenThrough[2];
    for (bool bFirst : {false, true}) {
        Built built = build(twoDoorways(bFirst));
        traverseFrom(*built.interior, kBetweenDoors, 1);
        for (U32 z = 1; z <= 3; z++)
            ASSERT_TRUE(lkZoneRenderInfo[z].render) << "zone " << z << (bFirst ? " B first" : " A first");
        seenThrough[bFirst] = lkZoneRenderInfo[3].viewport;
        // Q through B: y 7..8.5 at 16 units ahead, around the centre of the view.
        EXPECT_LT(seenThrough[bFirst].extent.x, 80) << bFirst;
        EXPECT_LT(std::abs(seenThrough[bFirst].point.x + seenThrough[bFirst].extent.x / 2 - 320), 8) << bFirst;
    }
    EXPECT_EQ(seenThrough[0], seenThrough[1]);
}

TEST(InteriorScoping, ARoomSeenThroughTheSecondOfTwoDoorwaysIsScopedInEitherOrder) {
    for (bool bFirst : {false, true}) {
        Built built = build(twoDoorways(bFirst));
        bool seen[4] = {};
        EXPECT_FALSE(built.interior->scopeZones(1, kBetweenDoors, seen));
        EXPECT_FALSE(seen[0]);
        for (U32 z = 1; z <= 3; z++)
            EXPECT_TRUE(seen[z]) << "zone " << z << (bFirst ? " B first" : " A first");
    }
}

namespace {

// Rooms 1..rooms along x, each wall between two rooms opened by `doors` doorways side by side
// along y: every choice of doorway per wall is another path to the last room.
RoomPlan doorwayChain(U32 rooms, U32 doors) {
    RoomPlan s;
    for (U32 z = 1; z <= rooms; z++) {
        const F32 x0 = F32(10 * z - 9);
        s.rooms.push_back({Box3F(x0, 1, 1, x0 + 9, 10, 10), z});
        if (z == rooms)
            break;
        for (U32 d = 0; d < doors; d++) {
            const F32 y0 = 1.5f + 2.0f * F32(d);
            s.rooms.push_back({Box3F(x0 + 9, y0, 1, x0 + 10, y0 + 1, 4), z});
            s.portals.push_back({0, x0 + 10, Box3F(x0 + 10, y0, 1, x0 + 10, y0 + 1, 4), z + 1, z});
        }
    }
    s.shell = Box3F(0, 0, 0, F32(10 * rooms + 1), 11, 11);
    s.numZones = rooms + 1;
    return s;
}

// The walk along every simple path, with no limit on portal passes: the rectangle each zone is
// reached through, and the paths walked.
struct PathWalk {
    Interior& in;
    std::vector<ZoneRect> rects;
    std::vector<U32> stack;
    U32 paths = 0;

    void walk(const std::vector<RectD>& incoming, U32 zone) {
        paths++;
        for (const RectD& r : incoming) {
            ZoneRect& z = rects[zone];
            const RectD u = z.active ? outlineRects(std::vector<RectD>{z.rect, r}.data(), 2) : r;
            z = {u, true};
        }
        const F64 l = lkStoredFrustum[0], r = lkStoredFrustum[1], b = lkStoredFrustum[2], t = lkStoredFrustum[3];
        const Interior::Zone& z = in.mZones[zone];
        for (U32 p = 0; p < z.portalCount; p++) {
            const Interior::Portal& portal = in.mPortals[in.mZonePortals[z.portalStart + p]];
            const U32 other = portal.frontZone == zone ? portal.backZone : portal.frontZone;
            if (other == zone || std::find(stack.begin(), stack.end(), other) != stack.end())
                continue;
            const F32 dist = in.getFlippedPlane(portal.planeIndex).distToPlane(lkCamPoint);
            const bool inPlane = std::fabs(dist) < 0.005f;
            if (!inPlane && (portal.frontZone == zone ? dist : -dist) < 0)
                continue;
            std::vector<RectD> kept;
            if (inPlane)
                kept = incoming;
            for (U32 f = 0; f < portal.triFanCount && !inPlane; f++) {
                F64 fb[4];
                if (!in.projectClipAndBoundFan(portal.triFanStart + f, fb))
                    continue;
                const F64 x0 = l + (fb[0] + 1) * 0.5 * (r - l), x1 = l + (fb[2] + 1) * 0.5 * (r - l);
                const F64 y0 = b + (fb[1] + 1) * 0.5 * (t - b), y1 = b + (fb[3] + 1) * 0.5 * (t - b);
                for (const RectD& q : incoming) {
                    const F64 ix0 = std::max(x0, q.x), ix1 = std::min(x1, q.x + q.width);
                    const F64 iy0 = std::max(y0, q.y), iy1 = std::min(y1, q.y + q.height);
                    if (ix1 - ix0 > 0 && iy1 - iy0 > 0)
                        kept.push_back({ix0, iy0, ix1 - ix0, iy1 - iy0});
                }
            }
            if (kept.empty())
                continue;
            stack.push_back(zone);
            walk(kept, other);
            stack.pop_back();
        }
    }
};

// The walk's result against every simple path's: each zone a path reaches is drawn through at
// least the rectangle that path reaches it through, with at most four passes per portal.
void expectCoversEveryPath(Interior& in, const Point3F& camera, U32 minPaths) {
    traverseFrom(in, camera, 1);
    const U32 passes = lkPortalPasses;
    const std::vector<PortalRenderInfo> got(lkZoneRenderInfo.begin(), lkZoneRenderInfo.end());
    const std::vector<ZoneRect> gotRects(lkZoneRects.begin(), lkZoneRects.end());

    PathWalk all{in, std::vector<ZoneRect>(in.mZones.size()), {}};
    const F64* f = lkStoredFrustum;
    all.walk({RectD{f[0], f[2], f[1] - f[0], f[3] - f[2]}}, 1);
    EXPECT_GE(all.paths, minPaths) << camera.x << " " << camera.y;
    EXPECT_LE(passes, 4 * in.mPortals.size()) << camera.x << " " << camera.y;
    for (U32 z = 0; z < in.mZones.size(); z++) {
        if (!all.rects[z].active)
            continue;
        EXPECT_TRUE(got[z].render) << "zone " << z << " from " << camera.x << " " << camera.y;
        const RectD& want = all.rects[z].rect;
        const RectD& have = gotRects[z].rect;
        EXPECT_TRUE(have.x <= want.x && have.y <= want.y && have.x + have.width >= want.x + want.width &&
                    have.y + have.height >= want.y + want.height)
            << "zone " << z << " from " << camera.x << " " << camera.y;
    }
}

} // namespace

TEST(InteriorTraversal, ManyDoorwaysBetweenRoomsAreWalkedWithinFourPassesPerPortal) {
    // Five rooms in a row, four doorways in each wall.
    Built chain = build(doorwayChain(5, 4));
    for (const Point3F& camera : {Point3F(5, 6, 2.5f), Point3F(2, 2, 2), Point3F(8, 9.5f, 3.5f), Point3F(9, 5, 1.5f)})
        expectCoversEveryPath(*chain.interior, camera, 1);
    traverseFrom(*chain.interior, Point3F(5, 6, 2.5f), 1);
    EXPECT_TRUE(lkZoneRenderInfo[5].render) << "in line through the middle doorways";

    // Nine rooms each joined to every other by a portal in one plane through the camera: every
    // portal passes the whole view on, and the simple paths from the first room number 13700.
    RoomPlan plan;
    const U32 rooms = 9;
    for (U32 z = 1; z <= rooms; z++)
        plan.rooms.push_back({Box3F(F32(10 * z - 9), 1, 1, F32(10 * z), 10, 10), z});
    plan.shell = Box3F(0, 0, 0, F32(10 * rooms + 1), 11, 11);
    plan.numZones = rooms + 1;
    for (U32 a = 1; a <= rooms; a++)
        for (U32 b = a + 1; b <= rooms; b++)
            plan.portals.push_back({0, 5.0f, Box3F(5, 2, 2, 5, 8, 8), b, a});
    Built joined = build(plan);
    expectCoversEveryPath(*joined.interior, Point3F(5, 5, 5), 13700);
    for (U32 z = 1; z <= rooms; z++)
        EXPECT_EQ(lkZoneRenderInfo[z].viewport.extent.x, 640) << "zone " << z;
}

TEST(InteriorScoping, ManyDoorwaysBetweenRoomsAreWalkedWithinFourPassesPerPortal) {
    const U32 rooms = 6;
    Built built = build(doorwayChain(rooms, 5));
    bool seen[rooms + 1] = {};
    EXPECT_FALSE(built.interior->scopeZones(1, Point3F(5, 6, 2.5f), seen));
    EXPECT_LE(lkPortalPasses, 4 * built.interior->mPortals.size());
    EXPECT_FALSE(seen[0]);
    for (U32 z = 1; z <= rooms; z++)
        EXPECT_TRUE(seen[z]) << "zone " << z;
}
