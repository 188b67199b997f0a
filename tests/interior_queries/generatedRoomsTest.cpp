// Zones and ray casts of interiors made by tools/interior-gen (tests/data/interior, descriptions
// beside the files) and read through the interior file reader, against the rooms the descriptions
// give: tworooms.txt (two rooms, solid outside) and flipped.txt (three rooms, flipped node planes,
// the outside zone outside).
#include "../interior/interiorTestSupport.h"
#include "collision/collision.h"

#include <gtest/gtest.h>

#include <random>

using namespace interiortest;

namespace {

struct Room {
    Box3F box;
    U32 zone;
};

// The zone of p from the rooms alone; outside every room, `outside` (-1 for solid).
S32 roomZone(const std::vector<Room>& rooms, const Point3F& p, S32 outside) {
    for (const Room& r : rooms)
        if (r.box.isContained(p))
            return S32(r.zone);
    return outside;
}

F32 nearestFace(const std::vector<Room>& rooms, const Point3F& p) {
    F32 best = 1e30f;
    for (const Room& r : rooms) {
        const F32 d[6] = {p.x - r.box.min.x, p.x - r.box.max.x, p.y - r.box.min.y,
                          p.y - r.box.max.y, p.z - r.box.min.z, p.z - r.box.max.z};
        for (F32 v : d)
            best = std::min(best, std::fabs(v));
    }
    return best;
}

class GeneratedRoomsTest : public InteriorTest {};

} // namespace

TEST_F(GeneratedRoomsTest, PointZonesMatchTheDescriptions) {
    struct Case {
        const char* file;
        std::vector<Room> rooms;
        S32 outside;
    };
    const Case cases[] = {
        {"tworooms.dif", {{Box3F(0, 0, 0, 8, 8, 4), 1}, {Box3F(8, 0, 0, 16, 8, 4), 2}}, -1},
        {"flipped-v14.dif",
         {{Box3F(0, 0, 0, 4, 6, 3), 1}, {Box3F(4, 0, 0, 10, 6, 3), 2}, {Box3F(10, 0, 0, 12, 6, 3), 3}},
         0},
        {"flipped-v13.dif",
         {{Box3F(0, 0, 0, 4, 6, 3), 1}, {Box3F(4, 0, 0, 10, 6, 3), 2}, {Box3F(10, 0, 0, 12, 6, 3), 3}},
         0},
    };
    for (const Case& c : cases) {
        auto resource = load(fixture(c.file));
        ASSERT_NE(resource, nullptr) << c.file;
        const Interior* in = resource->getDetailLevel(0);
        std::mt19937 rng(17);
        std::uniform_real_distribution<F32> ux(-2, 18), uy(-2, 10), uz(-2, 6);
        for (U32 i = 0; i < 3000; i++) {
            const Point3F p(ux(rng), uy(rng), uz(rng));
            if (nearestFace(c.rooms, p) < 1e-3f)
                continue;
            const S32 want = roomZone(c.rooms, p, c.outside);
            ASSERT_EQ(in->getZoneForPoint(p), want < 0 ? 0xFFFFFFFF : U32(want))
                << c.file << " at " << p.x << " " << p.y << " " << p.z;
        }
    }
}

TEST_F(GeneratedRoomsTest, RaysLeavingTheRoomsHitWhereTheyLeave) {
    auto resource = load(fixture("tworooms.dif"));
    ASSERT_NE(resource, nullptr);
    const Interior* in = resource->getDetailLevel(0);
    const Box3F all(0, 0, 0, 16, 8, 4);
    std::mt19937 rng(19);
    std::uniform_real_distribution<F32> ix(0.1f, 15.9f), iy(0.1f, 7.9f), iz(0.1f, 3.9f), ox(-10, 26), oy(-10, 18),
        oz(-10, 14);
    U32 hits = 0;
    for (U32 i = 0; i < 1000; i++) {
        const Point3F a(ix(rng), iy(rng), iz(rng));
        const Point3F b(ox(rng), oy(rng), oz(rng));
        RayInfo info;
        const bool got = in->castRay(a, b, &info);
        // The segment's exit from the union of the rooms, by slabs.
        F32 tExit = 1e30f;
        const F32 s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
        const F32 lo[3] = {all.min.x, all.min.y, all.min.z}, hi[3] = {all.max.x, all.max.y, all.max.z};
        for (U32 k = 0; k < 3; k++) {
            const F32 d = e[k] - s[k];
            if (d > 0)
                tExit = std::min(tExit, (hi[k] - s[k]) / d);
            else if (d < 0)
                tExit = std::min(tExit, (lo[k] - s[k]) / d);
        }
        const bool want = tExit < 1.0f;
        if (std::fabs(tExit - 1.0f) < 1e-3f)
            continue;
        ASSERT_EQ(got, want) << i;
        if (got) {
            hits++;
            EXPECT_NEAR(info.t, tExit, 1e-3f) << i;
        }
    }
    EXPECT_GT(hits, 500u);

    // With the outside a zone, nothing is solid: no segment hits.
    auto open = load(fixture("flipped-v14.dif"));
    ASSERT_NE(open, nullptr);
    RayInfo info;
    EXPECT_FALSE(open->getDetailLevel(0)->castRay(Point3F(2, 3, 1), Point3F(30, -9, 9), &info));
}

// Rays from a grid of points inside the rooms aimed exactly at the building's outer corners and
// on past them: each hits at the corner and names a face through it that faces the ray, never
// none (rounding puts the crossing a hair outside the faces meeting there).
TEST_F(GeneratedRoomsTest, RaysThroughTheOuterCornersNameAFace) {
    struct Case {
        const char* file;
        Box3F all;
    };
    for (const Case& c : {Case{"tworooms.dif", Box3F(0, 0, 0, 16, 8, 4)}, Case{"building.dif", Box3F(0, 0, 0, 24, 8, 4)}}) {
        auto resource = load(fixture(c.file));
        ASSERT_NE(resource, nullptr) << c.file;
        const Interior* in = resource->getDetailLevel(0);
        U32 rays = 0, faceless = 0;
        for (F32 x = c.all.min.x + 0.3f; x < c.all.max.x; x += 0.7f)
            for (F32 y = c.all.min.y + 0.3f; y < c.all.max.y; y += 0.7f)
                for (F32 z = c.all.min.z + 0.3f; z < c.all.max.z; z += 0.7f)
                    for (U32 k = 0; k < 8; k++) {
                        const Point3F corner(k & 1 ? c.all.max.x : c.all.min.x, k & 2 ? c.all.max.y : c.all.min.y,
                                             k & 4 ? c.all.max.z : c.all.min.z);
                        const Point3F a(x, y, z);
                        const Point3F b = corner + (corner - a) * 0.25f;
                        RayInfo info;
                        ASSERT_TRUE(in->castRay(a, b, &info)) << c.file;
                        rays++;
                        EXPECT_NEAR((info.point - corner).len(), 0, 0.01f) << c.file;
                        if (info.face < 0) {
                            faceless++;
                            continue;
                        }
                        const PlaneF plane = in->getFlippedPlane(in->getSurface(U32(info.face)).planeIndex);
                        EXPECT_NEAR(plane.distToPlane(corner), 0, 1e-3f) << c.file;
                        EXPECT_LT(mDot(plane.getNormal(), b - a), 0) << c.file;
                    }
        EXPECT_EQ(faceless, 0u) << c.file << ": of " << rays << " rays";
        EXPECT_GT(rays, 5000u) << c.file;
    }
}

namespace {

// The first surface of the building that the segment crosses from its front into solid space,
// found by trying every surface: the crossing point must lie within the surface's outline (its
// points' bounds on the surface's plane; the generated rooms are axis-aligned), and the space
// just behind it must belong to no zone. Walls between rooms have no thickness and stop nothing.
struct BruteHit {
    S32 face = -1;
    F32 t = 2.0f;
    F32 margin = 0.0f; // distance of the crossing point from the outline's edge
    F32 runnerUp = 2.0f;
};

BruteHit bruteForceHit(const Interior& in, const Point3F& a, const Point3F& b) {
    BruteHit best;
    for (U32 s = 0; s < in.getSurfaceCount(); s++) {
        const Interior::Surface& surface = in.getSurface(s);
        const PlaneF plane = in.getFlippedPlane(surface.planeIndex);
        const F32 da = plane.distToPlane(a), db = plane.distToPlane(b);
        if (!(da > 0 && db < 0))
            continue;
        const F32 t = da / (da - db);
        const Point3F p = a + (b - a) * t;
        U32 idx[32], n = 0;
        in.fullWindingFromSurface(surface, idx, &n);
        Box3F outline(in.getPoint(idx[0]), in.getPoint(idx[0]));
        for (U32 k = 1; k < n; k++)
            outline.extend(in.getPoint(idx[k]));
        F32 margin = 1e30f;
        bool inside = true;
        for (U32 k = 0; k < 3; k++) {
            if (std::fabs(plane.getNormal()[k]) > 0.5f)
                continue;
            margin = std::min({margin, p[k] - outline.min[k], outline.max[k] - p[k]});
            inside &= p[k] >= outline.min[k] && p[k] <= outline.max[k];
        }
        if (!inside || in.getZoneForPoint(p - plane.getNormal() * 0.01f) != 0xFFFFFFFF)
            continue;
        if (t < best.t) {
            best.runnerUp = best.t;
            best = {S32(s), t, margin, best.runnerUp};
        } else {
            best.runnerUp = std::min(best.runnerUp, t);
        }
    }
    return best;
}

} // namespace

// Rays from inside the generated building (three rooms, solid outside) meet the surface they
// leave through: the ray cast takes the file's windings as they are stored, so the face it names
// is the one a test of every surface finds, and none of them is seen from the outside zone.
TEST_F(GeneratedRoomsTest, RaysInsideTheBuildingHitTheFaceBruteForceFinds) {
    auto resource = load(fixture("building.dif"));
    ASSERT_NE(resource, nullptr);
    const Interior* in = resource->getDetailLevel(0);
    std::mt19937 rng(23);
    std::uniform_real_distribution<F32> ix(0.1f, 23.9f), iy(0.1f, 7.9f), iz(0.1f, 3.9f), ox(-10, 34), oy(-10, 18),
        oz(-10, 14);
    U32 checked = 0;
    for (U32 i = 0; i < 2000; i++) {
        const Point3F a(ix(rng), iy(rng), iz(rng));
        const Point3F b(ox(rng), oy(rng), oz(rng));
        const BruteHit want = bruteForceHit(*in, a, b);
        // Leave out grazing hits near an outline's edge and near-ties between two walls.
        if (want.face < 0 || want.margin < 1e-2f || want.runnerUp - want.t < 1e-3f)
            continue;
        RayInfo info;
        ASSERT_TRUE(in->castRay(a, b, &info)) << i;
        ASSERT_EQ(info.face, want.face) << i << " from " << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(info.t, want.t, 1e-3f) << i;
        const Point3F n = in->getFlippedPlane(in->getSurface(U32(want.face)).planeIndex).getNormal();
        EXPECT_NEAR(mDot(info.normal, n), 1.0f, 1e-4f) << i;
        checked++;
    }
    EXPECT_GT(checked, 1000u);
    for (const char* file : {"building.dif", "tworooms.dif", "flipped-v14.dif", "full-v14.dif"}) {
        auto other = load(fixture(file));
        ASSERT_NE(other, nullptr) << file;
        for (U32 level = 0; level < other->getNumDetailLevels(); level++)
            for (U32 s = 0; s < other->getDetailLevel(level)->getSurfaceCount(); s++)
                EXPECT_FALSE(other->getDetailLevel(level)->isSurfaceOutsideVisible(s)) << file << " " << s;
    }
}

// Scoping through the generated doorways: a point in the first room, level with the doors, sees
// every room; a point in the middle room sees both neighbours.
TEST_F(GeneratedRoomsTest, ScopingSeesThroughTheGeneratedDoorways) {
    auto resource = load(fixture("building.dif"));
    ASSERT_NE(resource, nullptr);
    Interior* in = resource->getDetailLevel(0);
    ASSERT_EQ(in->getNumZones(), 4u);
    const Point3F points[] = {Point3F(2, 3.5f, 1.5f), Point3F(12, 3.5f, 1.5f), Point3F(22, 3.5f, 1.5f)};
    for (const Point3F& p : points) {
        const U32 zone = in->getZoneForPoint(p);
        ASSERT_NE(zone, 0xFFFFFFFFu);
        bool visible[4] = {};
        in->scopeZones(S32(zone), p, visible);
        for (U32 z = 1; z < 4; z++)
            EXPECT_TRUE(visible[z]) << "from zone " << zone << ", zone " << z;
        EXPECT_FALSE(visible[0]) << "from zone " << zone;
    }
}
