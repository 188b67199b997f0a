// The bit-mask pyramid against a direct "any bit set" reference, and the quad-tree ray tracer
// against a dense walk along the ray over columns of random heights.
#include <cmath>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "platform/frameAllocator.h"
#include "terrain/bvQuadTree.h"

namespace {

BitVector squareMask(U32 side, const std::set<std::pair<U32, U32>>& set) {
    BitVector mask(side * side);
    for (auto [x, y] : set)
        mask.set(y * side + x);
    return mask;
}

} // namespace

TEST(BVQuadTreeTest, LevelsHalveFromTheFinestAndAnswerAnyBitSetInTheirCells) {
    std::mt19937 rng(8);
    std::set<std::pair<U32, U32>> points;
    for (int i = 0; i < 40; i++)
        points.insert({rng() % 257, rng() % 257});
    const BitVector mask = squareMask(257, points);
    BVQuadTree tree(&mask);
    ASSERT_EQ(tree.getLevelCount(), 9u);
    EXPECT_EQ(tree.getResolution(), 256);
    for (U32 k = 0; k < 9; k++) {
        const U32 side = 1u << k;
        ASSERT_EQ(tree.getLevel(k).getSize(), side * side);
        const U32 cell = 256 / side;
        for (U32 y = 0; y < side; y++)
            for (U32 x = 0; x < side; x++) {
                // A cell of `cell` finest cells covers mask points cell·x .. cell·x + cell.
                bool want = false;
                for (auto [px, py] : points)
                    want |= px >= cell * x && px <= cell * x + cell && py >= cell * y && py <= cell * y + cell;
                ASSERT_EQ(tree.getLevel(k).test(y * side + x), want) << k << " " << x << " " << y;
                const Point2F centre((x + 0.5f) / side, (y + 0.5f) / side);
                ASSERT_EQ(tree.isSet(centre, S32(k)), want);
                ASSERT_EQ(tree.isClear(centre, S32(k)), !want);
            }
    }
    // Levels beyond the range are clamped.
    EXPECT_EQ(tree.isSet(Point2F(0.3f, 0.6f), 40), tree.isSet(Point2F(0.3f, 0.6f), 8));
    EXPECT_EQ(tree.isSet(Point2F(0.3f, 0.6f), -3), tree.isSet(Point2F(0.3f, 0.6f), 0));
}

TEST(BVQuadTreeTest, OneSetBitSetsFourFinestCellsAndOneCellAbove) {
    const BitVector mask = squareMask(17, {{5, 9}});
    BVQuadTree tree(&mask);
    ASSERT_EQ(tree.getLevelCount(), 5u);
    U32 finest = 0;
    for (U32 i = 0; i < 256; i++)
        finest += tree.getLevel(4).test(i);
    EXPECT_EQ(finest, 4u);
    for (U32 k = 0; k < 4; k++) {
        U32 set = 0;
        for (U32 i = 0; i < tree.getLevel(k).getSize(); i++)
            set += tree.getLevel(k).test(i);
        EXPECT_EQ(set, 1u) << k;
    }
    BVQuadTree single;
    EXPECT_EQ(single.getLevelCount(), 1u);
    EXPECT_TRUE(single.isSet(Point2F(0.5f, 0.5f), 0));
}

namespace {

// Columns of random height over 16 × 16 leaves in the unit square; a leaf is hit when the ray is
// at or below its top at either end of its range there.
class ColumnTracer : public QuadTreeTracer {
public:
    explicit ColumnTracer(U32 seed) : QuadTreeTracer(5) {
        std::mt19937 rng(seed);
        for (F32& h : heights)
            h = F32(rng() % 1000) / 1000.0f;
    }
    F32 leaf(S32 x, S32 y) const { return heights[(y & 15) * 16 + (x & 15)]; }
    F32 getSquareMin(U32, const Point2I&) const override { return 0; }
    F32 getSquareMax(U32 level, const Point2I& pos) const override {
        F32 m = 0;
        const S32 side = 1 << level;
        for (S32 y = 0; y < side; y++)
            for (S32 x = 0; x < side; x++)
                m = std::max(m, leaf(pos.x + x, pos.y + y));
        return m;
    }
    bool castLeafRay(const Point2I& pos, const Point3F& s, const Point3F& e, const F32& t0, const F32& t1,
                     RayInfo* info) override {
        visited.push_back(pos);
        const F32 z0 = s.z + t0 * (e.z - s.z), z1 = s.z + t1 * (e.z - s.z);
        const F32 top = leaf(pos.x, pos.y);
        if (z0 > top && z1 > top)
            return false;
        info->t = z0 <= top ? t0 : (top - s.z) / (e.z - s.z);
        hitLeaf = pos;
        return true;
    }
    F32 heights[256];
    std::vector<Point2I> visited;
    Point2I hitLeaf;
};

} // namespace

TEST(QuadTreeTracerTest, FindsTheFirstColumnAlongTheRayAsADenseWalkDoes) {
    if (!FrameAllocator::smBuffer)
        FrameAllocator::init(1 << 20);
    ColumnTracer tracer(3);
    std::mt19937 rng(12);
    std::uniform_real_distribution<F32> u(0.001f, 0.999f), z(0.0f, 1.2f);
    U32 hits = 0;
    for (int n = 0; n < 2000; n++) {
        Point3F s(u(rng), u(rng), z(rng) + 0.3f), e(u(rng), u(rng), z(rng));
        if (n % 10 == 0)
            e.x = s.x, e.y = s.y; // vertical
        // Dense reference: the first sample inside a column.
        bool want = false;
        Point2I wantLeaf;
        for (int i = 0; i <= 20000 && !want; i++) {
            const F32 t = i / 20000.0f;
            const Point3F p = s + (e - s) * t;
            const S32 lx = std::min(15, S32(p.x * 16)), ly = std::min(15, S32(p.y * 16));
            if (p.z <= tracer.leaf(lx, ly)) {
                want = true;
                wantLeaf = Point2I(lx, ly);
            }
        }
        tracer.visited.clear();
        const U32 mark = FrameAllocator::getWaterMark();
        RayInfo info;
        const bool hit = tracer.castRay(s, e, &info);
        EXPECT_EQ(FrameAllocator::getWaterMark(), mark);
        // Rays that graze a column's edge or top can go either way: only clear cases count.
        if (hit != want) {
            const Point3F p = s + (e - s) * info.t;
            ASSERT_TRUE(hit && std::fabs(p.z - tracer.leaf(tracer.hitLeaf.x, tracer.hitLeaf.y)) < 1e-3) << n;
            continue;
        }
        if (!hit)
            continue;
        hits++;
        if (!(tracer.hitLeaf == wantLeaf)) {
            // Only at a boundary between two leaves.
            const Point3F p = s + (e - s) * info.t;
            const F32 fx = p.x * 16 - std::floor(p.x * 16), fy = p.y * 16 - std::floor(p.y * 16);
            EXPECT_TRUE(fx < 1e-2 || fx > 1 - 1e-2 || fy < 1e-2 || fy > 1 - 1e-2) << n;
        }
        if (s.x == e.x && s.y == e.y) {
            for (const Point2I& v : tracer.visited)
                EXPECT_TRUE(v == tracer.visited.front()); // one column only
        }
    }
    EXPECT_GT(hits, 500u);
}
