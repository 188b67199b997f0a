// Collision: ray casts, polygon lists, BSP trees and convexes against brute-force references over
// rough, holed and repeating terrain.
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "collision/abstractPolyList.h"
#include "collision/polytope.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

// Checks the terrain block's collision queries against slow references built here straight from
// the height samples. cornerOf and trianglesOf turn a square into object-space triangles, bruteRay
// casts against them, and classify walks a BSP tree by hand; the tests feed the same segment, box
// or point to the block and to the reference and compare. Blocks come from blockOf, which saves a
// TerrainFile and adds a block that reads it, so heights and buildGridMap have to be finished
// before it is called. Rays and tree boxes are in object space, while polygon and convex boxes are
// in world space.
class TerrainCollisionTest : public TerrainTest {
protected:
    // Writes the file under one fixed name, so a test that wants a second block of the same
    // terrain adds it with addBlock and the same name.
    TerrainBlock* blockOf(TerrainFile& f, S32 squareSize = 8, const std::vector<S32>& runs = {}, bool tile = true) {
        putOnDisc("terrains/c.ter", f);
        return addBlock("terrains/c.ter", squareSize, runs, tile);
    }
};

using V3 = std::array<double, 3>;

// Positions are in object space and keep counting beyond the block, while the height index wraps
// at 256: square -1 has x = -8 at size 8 and the height of column 255. Samples are 1/32 unit, so
// 320 is 10.
V3 cornerOf(TerrainBlock* b, S64 x, S64 y) {
    return {double(x * b->squareSize), double(y * b->squareSize), b->heightMap[terrainIndex(U32(x), U32(y))] / 32.0};
}

// The two triangles of a square, as its split flag cuts it.
std::array<std::array<V3, 3>, 2> trianglesOf(TerrainBlock* b, S64 x, S64 y) {
    const V3 c0 = cornerOf(b, x, y), c1 = cornerOf(b, x, y + 1), c2 = cornerOf(b, x + 1, y + 1),
             c3 = cornerOf(b, x + 1, y);
    // The pair shares diagonal 0-2 when split and 1-3 otherwise, with corner 1 at (x, y + 1) and
    // corner 3 at (x + 1, y).
    if (b->findSquare(0, S32(x), S32(y))->flags & GridSquare::SplitFlag)
        return {{{c0, c1, c2}, {c0, c2, c3}}};
    return {{{c0, c1, c3}, {c1, c2, c3}}};
}

V3 sub(const V3& a, const V3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Segment against triangle, both faces (Moller-Trumbore); eps widens (or, negative, narrows) it.
bool segmentTriangle(const V3& s, const V3& d, const std::array<V3, 3>& t, double eps, double& hitT) {
    // u and v place the hit inside the triangle and tt places it along the segment, 0 at s and 1
    // at s + d.
    const V3 e1 = sub(t[1], t[0]), e2 = sub(t[2], t[0]);
    const V3 p = cross(d, e2);
    const double det = dot(e1, p);
    // A determinant near zero means the segment runs parallel to the triangle or has no length;
    // dividing by it would give useless numbers.
    if (std::fabs(det) < 1e-12)
        return false;
    const V3 q = sub(s, t[0]);
    const double u = dot(q, p) / det;
    const V3 r = cross(q, e1);
    const double v = dot(d, r) / det;
    const double tt = dot(e2, r) / det;
    // eps moves the three edges but not the segment's ends, which have their own slack of 1e-9.
    // hitT stays unwritten on a miss.
    if (u < -eps || v < -eps || u + v > 1 + eps || tt < -1e-9 || tt > 1 + 1e-9)
        return false;
    hitT = tt;
    return true;
}

// t is the fraction of the segment up to the nearest hit, and normal is unit length and faces up;
// neither means anything while hit is false.
struct RayAnswer {
    bool hit = false;
    double t = 0;
    V3 normal{};
};

// Every triangle of every square the segment's shadow can touch.
RayAnswer bruteRay(TerrainBlock* b, const V3& s, const V3& e, double eps, bool collideEmpty) {
    const V3 d = sub(e, s);
    const double sq = b->squareSize;
    RayAnswer best;
    // One extra column on either side keeps hits that fall exactly on a square's edge.
    const S64 x0 = S64(std::floor(std::min(s[0], e[0]) / sq)) - 1, x1 = S64(std::floor(std::max(s[0], e[0]) / sq)) + 1;
    for (S64 x = x0; x <= x1; x++) {
        // The y range of the segment over this column, widened by a square.
        double ylo, yhi;
        // A segment with no x movement stays in one column, and the division below would be by
        // zero.
        if (d[0] == 0) {
            ylo = std::min(s[1], e[1]), yhi = std::max(s[1], e[1]);
        } else {
            // The part of the segment inside column x, cut to its ends: from x = 4 over 16 units
            // at size 8, column 1 takes 0.25 to 0.75.
            double ta = std::clamp((x * sq - s[0]) / d[0], 0.0, 1.0),
                   tb = std::clamp(((x + 1) * sq - s[0]) / d[0], 0.0, 1.0);
            ylo = std::min(s[1] + ta * d[1], s[1] + tb * d[1]);
            yhi = std::max(s[1] + ta * d[1], s[1] + tb * d[1]);
        }
        for (S64 y = S64(std::floor(ylo / sq)) - 1; y <= S64(std::floor(yhi / sq)) + 1; y++) {
            // Holes apply inside the block itself; its tiled copies are solid, so the empty flag
            // is not consulted there.
            const bool inBase = x >= 0 && x < 256 && y >= 0 && y < 256;
            if (!b->tile && !inBase)
                continue;
            if (!collideEmpty && inBase && (b->findSquare(0, S32(x), S32(y))->flags & GridSquare::EmptyFlag))
                continue;
            for (const auto& tri : trianglesOf(b, x, y)) {
                double t;
                if (segmentTriangle(s, d, tri, eps, t) && (!best.hit || t < best.t)) {
                    // The corner order gives a downward cross product: a flat square of size 8
                    // yields z = -64, and the flip makes it face up.
                    V3 n = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
                    if (n[2] < 0)
                        n = {-n[0], -n[1], -n[2]};
                    const double len = std::sqrt(dot(n, n));
                    best = {true, t, {n[0] / len, n[1] / len, n[2] / len}};
                }
            }
        }
    }
    return best;
}

} // namespace

TEST_F(TerrainCollisionTest, RayCastsMatchBruteForceOverRoughHoledAndRepeatingTerrain) {
    std::unique_ptr<TerrainFile> f = randomFile(31, 2000);
    // Hills on top of the noise so that long rays pass over some and into others.
    for (U32 y = 0; y < 256; y++)
        for (U32 x = 0; x < 256; x++)
            f->heightMap[x + 256 * y] += U16(20000 * std::pow(std::sin(x * 0.049) * std::sin(y * 0.037), 2));
    // Heights changed after randomFile, so the min and max of the grid squares have to be built
    // again before the block uses them to skip ground.
    f->buildGridMap();
    std::vector<S32> runs;
    // Ninety runs of one to seven squares scatter holes over the map and stay under the hundred a
    // block keeps.
    for (S32 i = 0; i < 90; i++)
        runs.push_back((S32(1 + i % 7) << 16) | ((i * 7919) & 0xFFFF));
    struct Config {
        const char* what;
        S32 size;
        bool tile;
        bool collideEmpty;
    };
    // The third setup asks castRayI to treat holes as solid, and its square size of 3 is no power
    // of two.
    const Config configs[] = {
        {"tiled", 8, true, false}, {"single block", 8, false, false}, {"holes solid", 3, true, true}};
    U32 total = 0, hits = 0, ambiguous = 0;
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.what);
        TerrainBlock* b = blockOf(*f, cfg.size, runs, cfg.tile);
        ASSERT_TRUE(b);
        std::mt19937 rng(cfg.size * 3 + cfg.tile);
        const double span = 256.0 * cfg.size;
        // Coordinates from -1.3 to 2.3 blocks put rays inside the block, across its edges and well
        // into the space around it.
        std::uniform_real_distribution<double> coord(-1.3 * span, 2.3 * span), z(-20, 700), unit(0, 1);
        for (int n = 0; n < 4000; n++) {
            V3 s{coord(rng), coord(rng), z(rng)};
            V3 e;
            // Five kinds of ray take turns, 800 of each per setup; the special ones are those
            // where a walk over squares has no step along an axis or starts on a boundary.
            switch (n % 5) {
            case 0: // long
                e = {coord(rng), coord(rng), z(rng)};
                break;
            case 1: // vertical
                e = {s[0], s[1], z(rng)};
                break;
            case 2: // axis-aligned in x
                e = {s[0] + (unit(rng) - 0.5) * span, s[1], z(rng)};
                break;
            case 3: // starting on square corners, short
                s[0] = std::round(s[0] / cfg.size) * cfg.size;
                s[1] = std::round(s[1] / cfg.size) * cfg.size;
                e = {s[0] + (unit(rng) - 0.5) * 40 * cfg.size, s[1] + (unit(rng) - 0.5) * 40 * cfg.size, z(rng)};
                break;
            default: // short and steep
                e = {s[0] + (unit(rng) - 0.5) * 6 * cfg.size, s[1] + (unit(rng) - 0.5) * 6 * cfg.size, z(rng)};
            }
            // Segments in F32 as the block sees them; the reference works on the same values.
            const Point3F fs{F32(s[0]), F32(s[1]), F32(s[2])}, fe{F32(e[0]), F32(e[1]), F32(e[2])};
            s = {fs.x, fs.y, fs.z};
            e = {fe.x, fe.y, fe.z};
            // Narrowed triangles leave gaps along their edges and widened ones overlap there. When
            // both give the same answer, the ray stays clear of edges and the block has one right
            // answer to give.
            const RayAnswer strict = bruteRay(b, s, e, -1e-4, cfg.collideEmpty);
            const RayAnswer loose = bruteRay(b, s, e, 1e-4, cfg.collideEmpty);
            total++;
            if (strict.hit != loose.hit ||
                (strict.hit && (std::fabs(strict.t - loose.t) > 1e-5 || strict.normal != loose.normal))) {
                ambiguous++; // meets a triangle edge: either answer is right
                continue;
            }
            RayInfo info;
            const bool hit = b->castRayI(fs, fe, &info, cfg.collideEmpty);
            ASSERT_EQ(hit, strict.hit) << n << ": " << s[0] << " " << s[1] << " " << s[2] << " -> " << e[0] << " "
                                       << e[1] << " " << e[2];
            if (!hit)
                continue;
            hits++;
            const double length = std::sqrt(dot(sub(e, s), sub(e, s)));
            // The tolerance is 2e-3 units turned into a fraction of the ray, plus 1e-5: a ray of
            // 200 units may differ by 2e-5.
            ASSERT_NEAR(info.t, strict.t, 2e-3 / std::max(1.0, length) + 1e-5) << n;
            ASSERT_EQ(info.object, b);
            ASSERT_NEAR(info.normal.x, strict.normal[0], 1e-3)
                << n << ": " << s[0] << " " << s[1] << " " << s[2] << " -> " << e[0] << " " << e[1] << " " << e[2]
                << " t " << info.t << " " << strict.t;
            ASSERT_NEAR(info.normal.y, strict.normal[1], 1e-3) << n;
            ASSERT_NEAR(info.normal.z, strict.normal[2], 1e-3) << n;
            // castRay must agree exactly with castRayI when holes are left open.
            RayInfo viaCastRay;
            if (!cfg.collideEmpty) {
                EXPECT_TRUE(b->castRay(fs, fe, &viaCastRay));
                EXPECT_EQ(viaCastRay.t, info.t);
            }
        }
        b->deleteObject();
    }
    // 3 setups of 4000 rays. The bounds on hits and on ambiguous rays, fewer than 120, keep the
    // comparison from passing with little compared.
    EXPECT_EQ(total, 12000u);
    EXPECT_GT(hits, 3000u);
    EXPECT_LT(ambiguous, total / 100);
}

TEST_F(TerrainCollisionTest, StatedRayCases) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    // A crease along the diagonal of split square (40, 40): the far corner up at 30.
    f->heightMap[terrainIndex(41, 41)] = 960;
    f->buildGridMap();
    // Square (10, 10) spans 80 to 88 on both axes, so the hole cases at 84 and from 81 to 87 stay
    // inside it.
    TerrainBlock* b = blockOf(*f, 8, {(1 << 16) | (10 + 256 * 10)});
    ASSERT_TRUE(b);
    // The crease cases depend on this square being cut from corner 0 to corner 2.
    ASSERT_TRUE(b->findSquare(0, 40, 40)->flags & GridSquare::SplitFlag);
    struct Case {
        const char* what;
        Point3F s, e;
        bool hit;
        F32 t;
        Point3F normal;
    };
    const F32 c = 40 * 8;
    // In the low-to-high case the ground under the start is 10 + 20 * 0.5 / 8 = 11.25, below the
    // ray at 12; the slope meets it where y is 0.8 into the square, at t = 0.3 / 6.5, about 0.046.
    const Case cases[] = {
        {"down onto flat ground", {4, 4, 20}, {4, 4, 0}, true, 0.5f, {0, 0, 1}},
        {"down into a hole", {84, 84, 20}, {84, 84, 0}, false, 0, {}},
        {"slanting into a hole", {81, 81, 20}, {87, 87, 0}, false, 0, {}},
        {"up from below", {4, 4, 0}, {4, 4, 20}, true, 0.5f, {0, 0, 1}},
        {"up from below, slanting", {2, 2, 0}, {6, 7, 20}, true, 0.5f, {0, 0, 1}},
        {"flat, along the ground above it", {0, 4, 11}, {2000, 4, 11}, false, 0, {}},
        {"over the crease's low side", {c + 6, c + 1, 50}, {c + 6, c + 1, 0}, true, 0, {0, 0, 0}},
        {"over the crease's high side", {c + 1, c + 6, 50}, {c + 1, c + 6, 0}, true, 0, {0, 0, 0}},
        {"across the diagonal, low to high", {c + 7, c + 0.5f, 12}, {c + 0.5f, c + 7, 12}, true, 0, {0, 0, 0}},
        {"across the diagonal, high to low", {c + 0.5f, c + 7, 12}, {c + 7, c + 0.5f, 12}, true, 0, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RayInfo info;
        const bool hit = b->castRay(k.s, k.e, &info);
        ASSERT_EQ(hit, k.hit);
        if (!hit)
            continue;
        // The reference answers the geometry of the creased ones.
        const RayAnswer r = bruteRay(b, {k.s.x, k.s.y, k.s.z}, {k.e.x, k.e.y, k.e.z}, 0, false);
        ASSERT_TRUE(r.hit);
        EXPECT_NEAR(info.t, r.t, 1e-4);
        EXPECT_NEAR(info.normal.x, r.normal[0], 1e-4);
        EXPECT_NEAR(info.normal.y, r.normal[1], 1e-4);
        EXPECT_NEAR(info.normal.z, r.normal[2], 1e-4);
        // A t of 0 in the table means that no figure is stated and the reference alone decides.
        if (k.t) {
            EXPECT_NEAR(info.t, k.t, 1e-5);
        }
    }
    // Holes are solid when asked.
    RayInfo info;
    EXPECT_TRUE(b->castRayI(Point3F(84, 84, 20), Point3F(84, 84, 0), &info, true) ||
                b->castRayI(Point3F(84, 84, 20), Point3F(84.5f, 84, 0), &info, true));
    EXPECT_TRUE(b->castRayI(Point3F(81, 81, 20), Point3F(87, 87, 0), &info, true));
    // And their copies beyond the block are solid anyway.
    EXPECT_TRUE(b->castRay(Point3F(81 + 2048, 81, 20), Point3F(87 + 2048, 87, 0), &info));
}

// Rays far longer than any world, or with coordinates no number holds, end: the walk covers only
// where terrain can be (within its heights, over its own block or the tiled copies' reach). A
// ray of two million units meets the ground where its first 8,192 units do.
TEST_F(TerrainCollisionTest, RaysOfAnyLengthEndAndLongOnesHitWhereTheirNearPartDoes) {
    std::unique_ptr<TerrainFile> f = randomFile(5, 4000);
    const F32 inf = INFINITY, nan = NAN;
    // The last ray's ends are finite but their difference of 6e38 overflows F32 to infinity.
    const struct {
        Point3F s, e;
    } rays[] = {
        {{-1e30f, 100, 60}, {1e30f, 100, 60}},
        {{-1e30f, -1e30f, 60}, {1e30f, 1e30f, 60}},
        {{-1e30f, 7, 1e30f}, {1e30f, 9, -1e30f}},
        {{1e30f, 1e30f, 100}, {1e30f, 1e30f, -100}},
        {{5, 5, 1e30f}, {5, 5, -1e30f}},
        {{-inf, 0, 60}, {inf, 0, 60}},
        {{0, 0, nan}, {10, 10, 0}},
        {{3e38f, -3e38f, 60}, {-3e38f, 3e38f, 60}},
    };
    for (bool tile : {true, false}) {
        TerrainBlock* b = blockOf(*f, 8, {}, tile);
        ASSERT_TRUE(b);
        for (const auto& r : rays) {
            RayInfo info;
            // The result is not looked at: returning at all is what is tested.
            b->castRay(r.s, r.e, &info);
        }
        b->deleteObject();
    }
    TerrainBlock* b = blockOf(*f, 8, {}, true);
    ASSERT_TRUE(b);
    for (F32 y : {37.5f, 700.25f, 1500.0f}) {
        const Point3F s(-1e6f, y, 60), e(1e6f, y + 4, 60);
        // 8192 / 2e6 = 0.004096 of the ray, which ends the near part at about x = -991808.
        const Point3F near = s + (e - s) * (8192.0f / 2e6f);
        RayInfo whole, part;
        ASSERT_TRUE(b->castRay(s, near, &part)) << y;
        ASSERT_TRUE(b->castRay(s, e, &whole)) << y;
        // The two t values are fractions of different lengths, so points are compared. Near x =
        // -1e6 an F32 moves in steps of 0.0625, hence the wider tolerance in x.
        const Point3F a = s + (e - s) * whole.t, c = s + (near - s) * part.t;
        EXPECT_NEAR(a.x, c.x, 1.0f) << y;
        EXPECT_NEAR(a.y, c.y, 0.1f) << y;
    }
}

TEST_F(TerrainCollisionTest, DeviationRaysStartingOnSplitLinesAndMovingBackFindTheGround) {
    // Heights rise away from the centre so that no coarse square is skipped by its height range.
    std::unique_ptr<TerrainFile> f = flatFile(320);
    // 3200 is a height of 100 against 10 elsewhere, which lifts the range of the coarse squares
    // around it past the rays' starts at 50.
    f->heightMap[terrainIndex(127, 128)] = 3200;
    f->buildGridMap();
    TerrainBlock* b = blockOf(*f, 8);
    ASSERT_TRUE(b);
    // Square coordinate 128 is the split line of the whole block: these rays start on it and move
    // towards smaller x (and y), into the lower children.
    struct Case {
        Point3F s, e;
    };
    // 1024 is 128 squares of 8 units. The last ray starts at 512, the split line of the lower half
    // at square 64.
    const Case cases[] = {
        {{1024, 1028, 50}, {1000, 1028, 0}},  {{1028, 1024, 50}, {1028, 1000, 0}}, {{1024, 1024, 50}, {1000, 1000, 0}},
        {{1024, 1028, 50}, {1016, 1028, 11}}, {{512, 1028, 50}, {400, 1028, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.x);
        RayInfo info;
        const RayAnswer r = bruteRay(b, {c.s.x, c.s.y, c.s.z}, {c.e.x, c.e.y, c.e.z}, 0, false);
        ASSERT_TRUE(r.hit);
        ASSERT_TRUE(b->castRay(c.s, c.e, &info));
        EXPECT_NEAR(info.t, r.t, 1e-4);
    }
}

// ---------------------------------------------------------------------------------------------
// Polygon lists

namespace {

struct Tri {
    U32 key, material;
    std::array<std::array<F32, 3>, 3> v;
    // Sorting leaves the material out while equality includes it, so a wrong material shows as a
    // mismatch of two triangles that still line up.
    bool operator<(const Tri& o) const { return std::tie(key, v) < std::tie(o.key, o.v); }
    bool operator==(const Tri& o) const { return key == o.key && material == o.material && v == o.v; }
};

} // namespace

TEST_F(TerrainCollisionTest, PolygonListsHoldExactlyTheTrianglesUnderTheBoxDeviationAlsoWideAndTallBoxes) {
    std::unique_ptr<TerrainFile> f = randomFile(41, 6000);
    // The second run starts at square 255 of row 7 and goes on at square 0 of row 8, so one run
    // puts a hole at either edge of the block.
    std::vector<S32> runs = {(5 << 16) | (3 + 256 * 4), (2 << 16) | (255 + 256 * 7)};
    TerrainBlock* b = blockOf(*f, 4, runs);
    ASSERT_TRUE(b);
    // Neighbouring squares get different materials, so one taken from the wrong square is noticed.
    for (U32 i = 0; i < 65536; i++)
        b->materialMap[i].index = U8(i % 5);
    const Point3F origin = b->getPosition();
    struct Case {
        const char* what;
        Box3F box; // object space
    };
    // At size 4, x from -300 to 700 is squares -75 to 174: 250 columns, walked as strips of 100,
    // 100 and 50.
    const Case cases[] = {
        {"a few squares", Box3F(Point3F(5, 7, -1), Point3F(31, 22, 300))},
        {"over the holes", Box3F(Point3F(0, 0, 0), Point3F(40, 40, 2000))},
        {"across the edge", Box3F(Point3F(-9, 20, 10), Point3F(9, 40, 100))},
        {"a thin height band", Box3F(Point3F(100, 100, 80), Point3F(180, 160, 81))},
        {"wider than a hundred squares", Box3F(Point3F(-300, 60, 0), Point3F(700, 66, 2000))},
        {"above everything", Box3F(Point3F(0, 0, 190), Point3F(40, 40, 300))},
        {"past the top of the height range", Box3F(Point3F(0, 0, 100), Point3F(40, 40, 2050))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box3F world = c.box;
        world.min += origin;
        world.max += origin;
        ConcretePolyList list;
        const bool any = b->buildPolyList(&list, world, SphereF());

        std::vector<Tri> want;
        // The box's height range in 1/32 units, cut to what a 16-bit sample holds: 2050 * 32 =
        // 65600 becomes 65535.
        const U32 lo = c.box.min.z < 0 ? 0 : U32(c.box.min.z * 32), hi = std::min(65535u, U32(c.box.max.z * 32));
        const S32 s = b->squareSize;
        // Rounding outward takes squares the box touches in part: 5 to 31 at size 4 is squares 1
        // to 7.
        const S32 x0 = S32(std::floor(c.box.min.x / s)), x1 = S32(std::ceil(c.box.max.x / s));
        const S32 y0 = S32(std::floor(c.box.min.y / s)), y1 = S32(std::ceil(c.box.max.y / s));
        U32 expectPoints = 0;
        // Level 8 is the single square over the whole block, so this refuses boxes that lie above
        // the highest sample or more than half a unit below zero.
        const bool rejected = c.box.max.z < -0.5f || c.box.min.z > b->gridMap[8]->maxHeight / 32.0f;
        // Points are shared within a strip of 100 columns and not between strips, so the corners
        // on a border between strips count twice.
        for (S32 sx = x0; !rejected && sx < x1; sx += 100) {
            std::set<std::pair<S32, S32>> corners;
            for (S32 y = y0; y < y1; y++)
                for (S32 x = sx; x < std::min(x1, sx + 100); x++) {
                    const GridSquare* g = b->findSquare(0, x, y);
                    const bool inBase = x >= 0 && x < 256 && y >= 0 && y < 256;
                    // A square is kept by its height range, not by its exact triangles; holes
                    // apply to the block itself and not to its copies.
                    if (g->minHeight > hi || g->maxHeight < lo || (inBase && (g->flags & GridSquare::EmptyFlag)))
                        continue;
                    // Corners 0 (x, y), 1 (x, y+1), 2 (x+1, y+1), 3 (x+1, y); fans from corner 0
                    // when split, from corner 1 otherwise.
                    const V3 c[4] = {cornerOf(b, x, y), cornerOf(b, x, y + 1), cornerOf(b, x + 1, y + 1),
                                     cornerOf(b, x + 1, y)};
                    const bool split = g->flags & GridSquare::SplitFlag;
                    // The fan goes 0, 1, 2, 3 when split and 1, 2, 3, 0 otherwise, which gives
                    // triangles (1, 2, 3) and (1, 3, 0).
                    const int fan[4] = {split ? 0 : 1, split ? 1 : 2, split ? 2 : 3, split ? 3 : 0};
                    const int order[2][3] = {{fan[0], fan[1], fan[2]}, {fan[0], fan[2], fan[3]}};
                    // Column and row wrap to the base square, and the factor 2 leaves the lowest
                    // bit for the triangle: square (3, 4) gives keys 393224 and 393225.
                    const U32 key = ((U32(x & 255) << 16) | U32(y & 255)) * 2;
                    for (U32 t = 0; t < 2; t++) {
                        Tri tri{key + t, U32(b->getMaterial(x & 255, y & 255)->index), {}};
                        for (U32 k = 0; k < 3; k++) {
                            const V3& p = c[order[t][k]];
                            tri.v[k] = {F32(p[0] + origin.x), F32(p[1] + origin.y), F32(p[2])};
                        }
                        want.push_back(tri);
                    }
                    // d runs over the four corners by its two bits; the set keeps a corner shared
                    // by neighbours once.
                    for (S32 d = 0; d < 4; d++)
                        corners.insert({x + (d & 1), y + (d >> 1)});
                }
            expectPoints += U32(corners.size());
        }
        std::vector<Tri> got;
        for (const ConcretePolyList::Poly& p : list.polyList) {
            ASSERT_EQ(p.vertexCount, 3u);
            Tri tri{p.surfaceKey, p.material, {}};
            for (U32 k = 0; k < 3; k++) {
                const Point3F& v = list.pointList[list.indexList[p.vertexStart + k]];
                tri.v[k] = {v.x, v.y, v.z};
            }
            EXPECT_EQ(p.object, b);
            got.push_back(tri);
        }
        EXPECT_EQ(any, !want.empty());
        ASSERT_EQ(got.size(), want.size());
        // The list names the triangles in the order squares are walked: compare as sets by key.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        // Vertices compare exactly: the heights are multiples of 1/32 and the positions whole
        // units, which F32 holds without rounding.
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_TRUE(got[i] == want[i]) << i << " key " << got[i].key << " vs " << want[i].key;
        // Every sample once per strip.
        EXPECT_EQ(list.pointList.size(), expectPoints);
    }
}

// ---------------------------------------------------------------------------------------------
// BSP trees

namespace {

// Solid (true) or empty: a node with no children is a solid leaf, a null child empty space.
bool classify(const BSPNode* node, const Point3F& p) {
    while (node) {
        if (!node->front && !node->back)
            return true;
        // A point on the plane goes to the back. Reaching a null child ends the loop, which means
        // empty space.
        node = node->plane.distToPlane(p) > 0 ? node->front : node->back;
    }
    return false;
}

} // namespace

TEST_F(TerrainCollisionTest, CollisionTreesHoldThePointsBelowTheSurfaceAndAboveTheFloor) {
    std::unique_ptr<TerrainFile> f = randomFile(51, 3000);
    TerrainBlock* b = blockOf(*f, 8, {(3 << 16) | (2 + 256 * 3)});
    ASSERT_TRUE(b);
    std::mt19937 rng(2);
    struct Case {
        const char* what;
        Box3F box; // object space, used as it stands
    };
    const Case cases[] = {
        {"inside the block", Box3F(Point3F(3, 5, -5), Point3F(70, 61, 120))},
        {"across the edge, with a hole", Box3F(Point3F(-20, 10, 0), Point3F(40, 40, 100))},
        {"a band above the floor of some squares", Box3F(Point3F(300, 300, 40), Point3F(380, 350, 80))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree's nodes are allocated from the chunker, so it has to live as long as root is
        // used.
        Chunker<BSPNode> chunker;
        BSPNode* root = b->buildCollisionBSPTree(&chunker, c.box);
        ASSERT_TRUE(root);
        const U32 lo = c.box.min.z < 0 ? 0 : U32(c.box.min.z * 32);
        std::uniform_real_distribution<F32> ux(c.box.min.x, c.box.max.x), uy(c.box.min.y, c.box.max.y),
            uz(c.box.min.z - 10, c.box.max.z + 10);
        U32 solid = 0, checked = 0;
        for (int n = 0; n < 5000; n++) {
            const Point3F p(ux(rng), uy(rng), uz(rng));
            const S32 x = S32(std::floor(p.x / 8)), y = S32(std::floor(p.y / 8));
            const GridSquare* g = b->findSquare(0, x, y);
            const bool inBase = x >= 0 && x < 256 && y >= 0 && y < 256;
            const U32 hi = U32(c.box.max.z * 32);
            // A square adds solid volume when its height range meets the box's and it is not a
            // hole of the block itself.
            const bool used =
                !(g->minHeight > hi || g->maxHeight < lo || (inBase && (g->flags & GridSquare::EmptyFlag)));
            // Surface height of the triangle under p, by the reference geometry.
            F32 h = 0;
            const auto tris = trianglesOf(b, x, y);
            for (const auto& t : tris) {
                double tt;
                // The drop runs from 1e5 to -1e5, so a hit at fraction tt lies at 1e5 - 2e5 * tt;
                // ground at 10 gives tt = 0.49995.
                if (segmentTriangle({p.x, p.y, 1e5}, {0, 0, -2e5}, t, 1e-9, tt))
                    h = F32(1e5 - tt * 2e5);
            }
            // A square gets a floor half a unit under its lowest sample when the box starts no
            // higher than that sample. For the band from 40, lo is 1280, so a square with a
            // minimum of 1200 has no floor and is solid all the way down.
            const bool floorNode = F32(lo) - 0.5f <= F32(g->minHeight);
            const F32 floorZ = g->minHeight / 32.0f - 0.5f;
            const F32 fx = p.x / 8 - x, fy = p.y / 8 - y;
            // Skip points within reach of rounding: near the surface, the floor, edges or the diagonal.
            if (std::fabs(p.z - h) < 1e-2 || (floorNode && std::fabs(p.z - floorZ) < 1e-3) || fx < 1e-3 ||
                fx > 1 - 1e-3 || fy < 1e-3 || fy > 1 - 1e-3 || std::fabs(fx - fy) < 1e-3 ||
                std::fabs(fx + fy - 1) < 1e-3)
                continue;
            const bool want = used && p.z < h && (!floorNode || p.z > floorZ);
            checked++;
            solid += want;
            ASSERT_EQ(classify(root, p), want) << p.x << " " << p.y << " " << p.z;
        }
        // Fewer than a fifth of the 5000 points may be skipped, and some must be solid, so that
        // the loop has really compared something.
        EXPECT_GT(checked, 4000u);
        EXPECT_GT(solid, 100u);
    }
    Chunker<BSPNode> chunker;
    // With no square in reach the builder returns null rather than an empty tree, and the wrapper
    // returns false.
    EXPECT_EQ(b->buildCollisionBSPTree(&chunker, Box3F(Point3F(0, 0, -10), Point3F(50, 50, -0.6f))), nullptr);
    EXPECT_EQ(b->buildCollisionBSPTree(&chunker, Box3F(Point3F(0, 0, 100), Point3F(50, 50, 101))), nullptr);
    EXPECT_FALSE(b->buildCollisionBSP(&chunker, Box3F(Point3F(0, 0, 100), Point3F(50, 50, 101)), SphereF()));
}

// ---------------------------------------------------------------------------------------------
// Convexes

namespace {

// The terrain convexes in a convex's working list.
std::vector<TerrainConvex*> terrainConvexes(Convex& c) {
    std::vector<TerrainConvex*> out;
    CollisionWorkingList& wl = c.getWorkingList();
    // The list is a ring with wl as its head, so the walk ends on coming back to it. The type
    // check makes the cast below valid.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == TerrainConvexType)
            out.push_back(static_cast<TerrainConvex*>(itr->convex));
    return out;
}

} // namespace

TEST_F(TerrainCollisionTest, SquaresFoldIntoTwoConvexesOnlyWhenTheyAreValleys) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    // Square (10, 10) is split (diagonal 0-2): lifting corner 3 (11, 10) makes a valley along the
    // diagonal; sinking it makes a ridge. Square (11, 10) is not split (diagonal 1-3): corner 2 is
    // (12, 11). Square (20, 20): a tilted plane, coplanar.
    f->heightMap[terrainIndex(11, 10)] = 640;
    // This and the sample above are corners 2 and 0 of square (11, 10); both rise to 20 while its
    // diagonal stays at 10, hence a valley.
    f->heightMap[terrainIndex(12, 11)] = 640;
    f->heightMap[terrainIndex(31, 10)] = 0;
    // A linear height has equal sums along both diagonals: 2240 + 2336 = 2304 + 2272, so the two
    // triangles lie in one plane.
    for (S32 y = 20; y <= 21; y++)
        for (S32 x = 20; x <= 21; x++)
            f->heightMap[terrainIndex(x, y)] = U16(320 + 64 * x + 32 * y);
    f->buildGridMap();
    TerrainBlock* b = blockOf(*f, 8);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->findSquare(0, 10, 10)->flags & GridSquare::SplitFlag);
    ASSERT_FALSE(b->findSquare(0, 11, 10)->flags & GridSquare::SplitFlag);
    ASSERT_TRUE(b->findSquare(0, 30, 10)->flags & GridSquare::SplitFlag);
    const Point3F origin = b->getPosition();
    struct Case {
        const char* what;
        S32 x, y;
        U32 convexes;
    };
    const Case cases[] = {{"split valley", 10, 10, 2},
                          {"unsplit valley", 11, 10, 2},
                          {"split ridge", 30, 10, 1},
                          {"coplanar", 20, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Convex working;
        // Two units of margin keep the box inside one square, so neighbours add no convexes.
        const Box3F box(origin + Point3F(c.x * 8 + 2, c.y * 8 + 2, 0), origin + Point3F(c.x * 8 + 6, c.y * 8 + 6, 100));
        b->buildConvex(box, &working);
        std::vector<TerrainConvex*> got = terrainConvexes(working);
        ASSERT_EQ(got.size(), c.convexes);
        // Asking again adds nothing.
        b->buildConvex(box, &working);
        EXPECT_EQ(terrainConvexes(working).size(), c.convexes);
        for (TerrainConvex* tc : got) {
            // The id holds the column in the high 16 bits and the row in the low ones.
            EXPECT_EQ(tc->squareId, (c.x << 16) + c.y);
            EXPECT_EQ(tc->getObject(), b);
            EXPECT_EQ(tc->getBoundingBox().min.x, origin.x + c.x * 8);
            // The support point is the corner with the greatest dot product.
            for (const Point3F v :
                 {Point3F(1, 0, 0), Point3F(0, -1, 0.3f), Point3F(-1, -1, -1), Point3F(0.2f, 0.9f, 1)}) {
                const U8* corners = tc->corners();
                Point3F best = tc->point[corners[0]];
                // Strict comparison keeps the first of equal corners, and support has to settle
                // ties the same way: along (1, 0, 0) two corners of a whole square are level.
                for (U32 i = 1; i < tc->cornerCount(); i++)
                    if (mDot(tc->point[corners[i]], v) > mDot(best, v))
                        best = tc->point[corners[i]];
                EXPECT_EQ(tc->support(v), best);
            }
            ConvexFeature cf;
            tc->getFeatures(MatrixF(true), Point3F(0, 0, 1), &cf);
            EXPECT_EQ(cf.vertexList.size(), S32(tc->cornerCount()));
            // A convex with a pair is one triangle; without one it covers the whole square with
            // two.
            EXPECT_EQ(cf.faceList.size(), tc->pair ? 1 : 2);
            for (const ConvexFeature::Face& face : cf.faceList) {
                // Each face's stored normal is the unit normal of its three corners, facing up.
                const Point3F n = mCross(cf.vertexList[face.vertex[1]] - cf.vertexList[face.vertex[0]],
                                         cf.vertexList[face.vertex[2]] - cf.vertexList[face.vertex[0]]);
                Point3F u = n;
                u.normalize();
                if (u.z < 0)
                    u = -u;
                EXPECT_NEAR(face.normal.x, u.x, 1e-5);
                EXPECT_NEAR(face.normal.y, u.y, 1e-5);
                EXPECT_NEAR(face.normal.z, u.z, 1e-5);
            }
            ConcretePolyList list;
            tc->getPolyList(&list);
            EXPECT_EQ(list.polyList.size(), tc->pair ? 1 : 2);
        }
        // The two halves point at each other and just one carries halfA.
        if (c.convexes == 2) {
            EXPECT_EQ(got[0]->pair, got[1]);
            EXPECT_EQ(got[1]->pair, got[0]);
            EXPECT_NE(got[0]->halfA, got[1]->halfA);
        }
        working.nukeList();
    }
}

TEST_F(TerrainCollisionTest, RemovingABlockTakesItsConvexesOutOfEveryWorkingList) {
    std::unique_ptr<TerrainFile> f = randomFile(17, 800);
    TerrainBlock* kept = blockOf(*f, 8);
    TerrainBlock* removed = addBlock("terrains/c.ter", 8);
    ASSERT_TRUE(kept && removed);
    const Point3F origin = kept->getPosition();
    const Box3F box(origin + Point3F(2, 2, -1), origin + Point3F(30, 30, 100));
    // Working lists as moving objects standing on the blocks would hold them.
    Convex onKept, onRemoved, alsoOnRemoved;
    kept->buildConvex(box, &onKept);
    removed->buildConvex(box, &onRemoved);
    removed->buildConvex(box, &alsoOnRemoved);
    // Taken before the removal, so that the kept block's list can be shown to be unchanged in
    // size.
    const size_t count = terrainConvexes(onKept).size();
    ASSERT_GT(count, 0u);
    ASSERT_EQ(terrainConvexes(onRemoved).size(), count);
    // Two lists hold the block's convexes, and both must be cleared by this one call.
    removed->deleteObject();
    EXPECT_TRUE(terrainConvexes(onRemoved).empty());
    EXPECT_TRUE(terrainConvexes(alsoOnRemoved).empty());
    const std::vector<TerrainConvex*> left = terrainConvexes(onKept);
    EXPECT_EQ(left.size(), count);
    for (TerrainConvex* tc : left)
        EXPECT_EQ(tc->getObject(), kept);
}

TEST_F(TerrainCollisionTest, TwoBlocksOnOneWorkingListEachAddTheirOwnSquares) {
    std::unique_ptr<TerrainFile> f = randomFile(23, 800);
    TerrainBlock* first = blockOf(*f, 8);
    TerrainBlock* second = addBlock("terrains/c.ter", 8);
    ASSERT_TRUE(first && second);
    // Both blocks in the same place: the same squares, with the same keys, under one box.
    const Point3F origin = first->getPosition();
    const Box3F box(origin + Point3F(2, 2, -1), origin + Point3F(30, 30, 100));
    Convex working;
    first->buildConvex(box, &working);
    const size_t perBlock = terrainConvexes(working).size();
    ASSERT_GT(perBlock, 0u);
    second->buildConvex(box, &working);
    // Asked again, neither block adds a square twice.
    first->buildConvex(box, &working);
    second->buildConvex(box, &working);
    // A folded square gives two convexes with one squareId, so just the halfA ones are counted. A
    // multiset keeps a repeated id visible, and the set built below would then be smaller.
    std::map<const SceneObject*, std::multiset<S32>> keys;
    for (TerrainConvex* tc : terrainConvexes(working))
        if (tc->halfA)
            keys[tc->getObject()].insert(tc->squareId);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[first], keys[second]);
    for (const auto& [block, ids] : keys)
        EXPECT_EQ(std::set<S32>(ids.begin(), ids.end()).size(), ids.size()) << "a square added twice";
    EXPECT_EQ(terrainConvexes(working).size(), 2 * perBlock);
    working.nukeList();
}

TEST_F(TerrainCollisionTest, BoxRangesFollowTheTileSettingAndRejectBoxesOutsideTheHeights) {
    std::unique_ptr<TerrainFile> f = randomFile(61, 800);
    TerrainBlock* tiled = blockOf(*f, 8, {(2 << 16) | (254 + 256 * 5)});
    ASSERT_TRUE(tiled);
    const Point3F origin = tiled->getPosition();
    // x from -10 to -1: squares -2 and -1, which stand for squares 254 and 255 and are solid there.
    Convex working;
    tiled->buildConvex(Box3F(origin + Point3F(-10, 41, -1), origin + Point3F(-1, 47, 100)), &working);
    std::set<S32> ids;
    for (TerrainConvex* tc : terrainConvexes(working))
        ids.insert(tc->squareId);
    // Ids keep the column as asked instead of wrapping it: -2 in the high half and row 5 in the
    // low give 0xFFFE0005.
    EXPECT_EQ(ids, (std::set<S32>{S32(0xFFFE0005u), S32(0xFFFF0005u)}));
    // The same squares inside the block are holes.
    Convex inside;
    // 2038 / 8 = 254.75 and 2047 / 8 = 255.875, so this is columns 254 and 255 of row 5.
    tiled->buildConvex(Box3F(origin + Point3F(2038, 41, -1), origin + Point3F(2047, 47, 100)), &inside);
    EXPECT_TRUE(terrainConvexes(inside).empty());
    inside.nukeList();
    working.nukeList();

    TerrainBlock* single = addBlock("terrains/c.ter", 8, {}, false);
    ASSERT_TRUE(single);
    Convex edge;
    // Without tiling the range from column -2 to column 1 is cut to 0 and 1.
    single->buildConvex(Box3F(origin + Point3F(-10, 41, -1), origin + Point3F(12, 47, 100)), &edge);
    ids.clear();
    for (TerrainConvex* tc : terrainConvexes(edge))
        ids.insert(tc->squareId);
    EXPECT_EQ(ids, (std::set<S32>{5, (1 << 16) | 5}));
    edge.nukeList();

    // Below -0.5 and above the top: nothing.
    for (const Box3F& box : {Box3F(Point3F(-100, -100, -9), Point3F(100, 100, -0.6f)),
                             Box3F(Point3F(-100, -100, 26), Point3F(100, 100, 90))}) {
        Convex none;
        tiled->buildConvex(box, &none);
        EXPECT_TRUE(terrainConvexes(none).empty());
        ConcretePolyList list;
        EXPECT_FALSE(tiled->buildPolyList(&list, box, SphereF()));
        EXPECT_TRUE(list.polyList.empty());
    }
}

// Deviation, decided: a vertical ray answers like a slanted one over holes (their copies beyond the
// block are solid, and holes are solid when asked) and outside a block that does not repeat.
TEST_F(TerrainCollisionTest, DeviationVerticalRaysTreatHoleCopiesAndUntiledSurroundingsAsSlantedRaysDo) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    TerrainBlock* tiled = blockOf(*f, 8, {(1 << 16) | (10 + 256 * 10)});
    ASSERT_TRUE(tiled);
    TerrainBlock* single = addBlock("terrains/c.ter", 8, {(1 << 16) | (10 + 256 * 10)}, false);
    ASSERT_TRUE(single);
    struct Case {
        const char* what;
        TerrainBlock* block;
        Point3F at;
        bool collideEmpty;
        bool hit;
    };
    const Case cases[] = {
        {"a hole", tiled, {84, 84, 0}, false, false},
        {"a hole, asked solid", tiled, {84, 84, 0}, true, true},
        {"a copy of the hole", tiled, {84 + 2048, 84, 0}, false, true},
        {"a copy below the block", tiled, {84, 84 - 2048, 0}, false, true},
        {"beside a block that does not repeat", single, {-4, 84, 0}, false, false},
        {"inside it", single, {4, 84, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The slant of 0.01 over 20 units leaves the ray in the same square but off the vertical
        // case; both meet the ground at 10 halfway, at t = 0.5.
        for (F32 slant : {0.0f, 0.01f}) {
            RayInfo info;
            const bool hit =
                c.block->castRayI(c.at + Point3F(0, 0, 20), c.at + Point3F(slant, 0, 0), &info, c.collideEmpty);
            EXPECT_EQ(hit, c.hit) << slant;
            if (hit) {
                EXPECT_NEAR(info.t, 0.5f, 1e-5);
            }
        }
    }
}

// One test's end and the next one's start, as a whole run of this binary meets them: the first
// simulation's block goes with the simulation, before its file is freed, so the next container
// ray meets only the new block (the old one stayed in the container over a freed file and the ray
// read the file's freed height grids).
TEST_F(TerrainCollisionTest, ABlockLeavesTheContainerWithItsSimulationAndTheNextRayMeetsOnlyTheNewBlock) {
    // The callback gets a pointer to n through the key argument, as it captures nothing.
    auto countBlocks = [] {
        U32 n = 0;
        gServerContainer.findObjects(
            TerrainObjectType, [](SceneObject*, void* key) { ++*static_cast<U32*>(key); }, &n);
        return n;
    };
    const U32 before = countBlocks();
    std::unique_ptr<TerrainFile> low = flatFile(10 * 32);
    ASSERT_TRUE(blockOf(*low));
    ASSERT_EQ(countBlocks(), before + 1);

    // Called by hand between the framework's own SetUp and TearDown, in the order that keeps the
    // calls paired.
    TearDown();
    EXPECT_EQ(countBlocks(), before);
    SetUp();

    // Twice the height of the first terrain, so the hit at 20 cannot come from the old block.
    std::unique_ptr<TerrainFile> high = flatFile(20 * 32);
    TerrainBlock* b = blockOf(*high);
    ASSERT_TRUE(b);
    EXPECT_EQ(countBlocks(), before + 1);
    RayInfo info;
    ASSERT_TRUE(gServerContainer.castRay(Point3F(5, 5, 100), Point3F(5, 5, 0), TerrainObjectType, &info));
    EXPECT_EQ(info.object, b);
    EXPECT_FLOAT_EQ(info.point.z, 20.0f);
}

// One query covers at most a block's worth of squares: a whole block still answers, a box 400,000
// units wide over a repeating block (2.5 billion squares) is refused by name at once, where it took
// 26 s a call in polygon lists and built a convex a square.
TEST_F(TerrainCollisionTest, OneQueryCoversAtMostABlockOfSquares) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    TerrainBlock* b = blockOf(*f, 8);
    ASSERT_TRUE(b);
    const Point3F origin = b->getPosition();
    // Keeps the lines that start with this prefix: rfind with position 0 looks nowhere else.
    auto errors = [] {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.rfind("TerrainBlock: a ", 0) == 0)
                out.push_back(l);
        return out;
    };
    lines().clear();
    // 2048 / 8 = 256 squares a side, or 65536 in all, which is exactly the limit and still
    // allowed.
    const Box3F whole(origin + Point3F(0, 0, -1), origin + Point3F(2048, 2048, 20));
    ConcretePolyList all;
    EXPECT_TRUE(b->buildPolyList(&all, whole, SphereF()));
    EXPECT_EQ(all.polyList.size(), 2u * 256 * 256);
    Chunker<BSPNode> chunker;
    EXPECT_NE(b->buildCollisionBSPTree(&chunker, Box3F(Point3F(0, 0, -1), Point3F(2048, 2048, 20))), nullptr);
    EXPECT_TRUE(errors().empty());

    // 400000 / 8 = 50000 squares a side makes 2.5e9, more than a signed 32-bit count holds.
    const Box3F wide(origin + Point3F(-200000, -200000, -1), origin + Point3F(200000, 200000, 20));
    ConcretePolyList list;
    EXPECT_FALSE(b->buildPolyList(&list, wide, SphereF()));
    EXPECT_TRUE(list.polyList.empty());
    Convex working;
    b->buildConvex(wide, &working);
    EXPECT_TRUE(terrainConvexes(working).empty());
    EXPECT_EQ(b->buildCollisionBSPTree(&chunker, Box3F(Point3F(-200000, -200000, -1), Point3F(200000, 200000, 20))),
              nullptr);
    // Far past any square number, and one square over the limit.
    const F32 huge = 1e30f;
    // Sides this long are cut to 2^30 squares, which is why the message gives 2^60.
    EXPECT_FALSE(b->buildPolyList(&list, Box3F(Point3F(-huge, -huge, -1), Point3F(huge, huge, 20)), SphereF()));
    // 2049 / 8 rounds up to 257 rows, and 256 * 257 = 65792.
    EXPECT_FALSE(
        b->buildPolyList(&list, Box3F(origin + Point3F(0, 0, -1), origin + Point3F(2048, 2049, 20)), SphereF()));
    // One line per refused call, in call order; the whole-block queries above added none.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "TerrainBlock: a polygon query over 2500000000 squares is refused; one query covers at "
                            "most 65536.",
                            "TerrainBlock: a convex query over 2500000000 squares is refused; one query covers at "
                            "most 65536.",
                            "TerrainBlock: a collision tree over 2500000000 squares is refused; one query covers at "
                            "most 65536.",
                            "TerrainBlock: a polygon query over 1152921504606846976 squares is refused; one query "
                            "covers at most 65536.",
                            "TerrainBlock: a polygon query over 65792 squares is refused; one query covers at most "
                            "65536.",
                        }));
    working.nukeList();
}
