// Heights and normals against an independent triangle reference, and the stated cases.
#include <cmath>
#include <random>

#include "console/console.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

class TerrainQueryTest : public TerrainTest {
protected:
    TerrainBlock* blockOf(TerrainFile& f, S32 squareSize = 8, const std::vector<S32>& runs = {}) {
        putOnDisc("terrains/q.ter", f);
        return addBlock("terrains/q.ter", squareSize, runs);
    }
};

// The surface by plain geometry: the triangle of the square that holds the point, chosen by the
// split flag, and the height of its plane there (doubles).
struct Reference {
    bool hit;
    double height;
    Point3F normal;
};

Reference reference(TerrainBlock* b, double px, double py) {
    const double s = b->squareSize;
    const double gx = std::floor(px / s), gy = std::floor(py / s);
    const S32 x = S32(gx), y = S32(gy);
    const GridSquare* sq = b->findSquare(0, x, y);
    if (sq->flags & GridSquare::EmptyFlag)
        return {false, 0, {}};
    auto corner = [&](S32 cx, S32 cy) {
        return std::array<double, 3>{cx * s, cy * s, b->heightMap[terrainIndex(cx, cy)] / 32.0};
    };
    const double fx = px / s - gx, fy = py / s - gy;
    std::array<double, 3> p0, p1, p2;
    if (sq->flags & GridSquare::SplitFlag) {
        p0 = corner(x, y), p1 = corner(x + 1, y + 1);
        p2 = fx <= fy ? corner(x, y + 1) : corner(x + 1, y);
    } else {
        p0 = corner(x + 1, y), p1 = corner(x, y + 1);
        p2 = (1 - fx) <= fy ? corner(x + 1, y + 1) : corner(x, y);
    }
    const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    if (n[2] < 0)
        for (double& c : n)
            c = -c;
    const double qx = x * s + fx * s, qy = y * s + fy * s;
    const double h = p0[2] - (n[0] * (qx - p0[0]) + n[1] * (qy - p0[1])) / n[2];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {true, h, Point3F(F32(n[0] / len), F32(n[1] / len), F32(n[2] / len))};
}

} // namespace

TEST_F(TerrainQueryTest, HeightsAndNormalsMatchTheTriangleReferenceEverywhere) {
    std::unique_ptr<TerrainFile> f = randomFile(17, 20000);
    std::vector<S32> runs;
    for (S32 i = 0; i < 40; i++)
        runs.push_back((3 << 16) | (i * 1543));
    for (S32 size : {8, 3}) {
        SCOPED_TRACE(size);
        TerrainBlock* b = blockOf(*f, size, runs);
        ASSERT_TRUE(b);
        std::mt19937 rng(size);
        const F32 span = 256.0f * size;
        std::uniform_real_distribution<F32> coord(-1.5f * span, 2.5f * span);
        U32 holes = 0;
        for (int n = 0; n < 20000; n++) {
            Point2F p(coord(rng), coord(rng));
            // Points on square edges and diagonals too.
            if (n % 4 == 1)
                p.x = std::floor(p.x / size) * size;
            if (n % 4 == 2)
                p.y = p.x + 3 * size;
            const Reference r = reference(b, p.x, p.y);
            F32 h = -1, h2 = -1;
            Point3F nrm, nrm2, raw;
            const bool ok = b->getNormalAndHeight(p, &nrm, &h, true);
            ASSERT_EQ(ok, r.hit) << p.x << " " << p.y;
            EXPECT_EQ(b->getHeight(p, &h2), ok);
            EXPECT_EQ(b->getNormal(p, &nrm2, true), ok);
            if (!ok) {
                holes++;
                EXPECT_EQ(h, -1.0f);
                continue;
            }
            // The block works in floats: its fraction of a square is off by up to a float step of
            // the square coordinate, times the slope.
            const double slope = 20000.0 / 32.0;
            const double tol = 2e-3 + 2.5e-7 * (std::fabs(p.x) + std::fabs(p.y) + size) / size * slope;
            ASSERT_NEAR(h, r.height, tol) << p.x << " " << p.y;
            EXPECT_EQ(h, h2);
            EXPECT_EQ(nrm, nrm2);
            ASSERT_NEAR(nrm.x, r.normal.x, 1e-4);
            ASSERT_NEAR(nrm.y, r.normal.y, 1e-4);
            ASSERT_NEAR(nrm.z, r.normal.z, 1e-4);
            ASSERT_TRUE(b->getNormal(p, &raw, false));
            EXPECT_EQ(raw.z, F32(size));
        }
        EXPECT_GT(holes, 0u);
        b->deleteObject();
    }
}

TEST_F(TerrainQueryTest, StatedCases) {
    std::unique_ptr<TerrainFile> f = flatFile(320);
    // Square (20, 20) has the split flag (same parity), square (23, 20) does not; both get a
    // corner at 10 opposite corner (x, y) at 0.
    for (S32 x : {20, 23}) {
        f->heightMap[terrainIndex(x, 20)] = 0;
        f->heightMap[terrainIndex(x + 1, 20)] = 0;
        f->heightMap[terrainIndex(x, 21)] = 0;
        f->heightMap[terrainIndex(x + 1, 21)] = 320;
    }
    f->buildGridMap();
    TerrainBlock* b = blockOf(*f, 8, {(1 << 16) | (50 + 256 * 50)});
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->findSquare(0, 20, 20)->flags & GridSquare::SplitFlag);
    ASSERT_FALSE(b->findSquare(0, 23, 20)->flags & GridSquare::SplitFlag);
    struct Case {
        const char* what;
        Point2F at;
        bool hit;
        F32 height;
        Point3F rawNormal;
    };
    const Case cases[] = {
        {"flat square", {4, 4}, true, 10, {0, 0, 8}},
        {"split square, centre on the diagonal", {20 * 8 + 4, 20 * 8 + 4}, true, 5, {-10, 0, 8}},
        {"unsplit square, centre", {23 * 8 + 4, 20 * 8 + 4}, true, 0, {-10, -10, 8}},
        {"just left of the block", {-0.001f, 4}, true, 10, {0, 0, 8}},
        {"just inside the far edge", {256 * 8 - 0.001f, 4}, true, 10, {0, 0, 8}},
        {"a hole", {50 * 8 + 1, 50 * 8 + 1}, false, 0, {}},
        {"a copy of the hole", {50 * 8 + 1 + 2048, 50 * 8 + 1}, false, 0, {}},
        // 2^35 is 2^32 squares out, beyond any 32-bit square index: still a copy of square 0.
        {"a copy far beyond any integer index", {34359738368.0f, 4}, true, 10, {0, 0, 8}},
        {"far out the other way", {-34359738368.0f, 4}, true, 10, {0, 0, 8}},
        {"no number", {std::nanf(""), 4}, false, 0, {}},
        {"an infinity", {4, INFINITY}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F32 h = 0;
        Point3F n;
        ASSERT_EQ(b->getNormalAndHeight(c.at, &n, &h, false), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(h, c.height, 1e-4);
        EXPECT_NEAR(n.x, c.rawNormal.x, 1e-4);
        EXPECT_NEAR(n.y, c.rawNormal.y, 1e-4);
        EXPECT_NEAR(n.z, c.rawNormal.z, 1e-4);
    }
    // From script: world coordinates, the block's own origin for z; 0 over a hole.
    b->assignName("Terrain");
    EXPECT_STREQ(Con::evaluate("return getTerrainHeight(\"-1020 -1020\");"), "10");
    EXPECT_STREQ(Con::evaluate("return getTerrainHeight(\"-620 -620\");"), "0");
    EXPECT_STREQ(Con::evaluate("return getTerrainHeight(\"-1024 -1024\");"), "10");
    // A position that is no number is refused before any square is looked up.
    lines().clear();
    EXPECT_STREQ(Con::evaluate("return getTerrainHeight(\"nan nan\");"), "0");
    bool refused = false;
    for (const auto& line : lines())
        refused = refused || line.find("getTerrainHeight position must be finite, not \"nan nan\"") != std::string::npos;
    EXPECT_TRUE(refused);
}
