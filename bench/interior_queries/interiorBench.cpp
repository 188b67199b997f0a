// Interior collision against the physics tick (2 ms): ray casts per second down the BSP of a
// building of 8 x 8 rooms, and the convex queries a moving body makes each tick (the hull
// polygons a player-sized box touches, hull support points and hull poly lists), with the box
// zone scan. bench/terrain's BM_TerrainRay gives the terrain's ray casts beside these.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "interior/interiorConvex.h"
#include "roomFixture.h"

using namespace roomfixture;

namespace {

// Rooms of 10 units with 1-unit walls, each joined to its neighbours by doorways; the walls,
// floor and roof are the convex hulls.
RoomPlan building() {
    RoomPlan s;
    const U32 n = 8;
    const F32 step = 11;
    for (U32 i = 0; i < n; i++)
        for (U32 j = 0; j < n; j++) {
            // The step of 11 is a 10-unit room plus a 1-unit wall, and the leading 1 is the outer
            // wall. For i = 7, x is 78, the room ends at 88 and the last wall fills 88 to 89, the
            // `size` computed below.
            const F32 x = 1 + step * F32(i), y = 1 + step * F32(j);
            // Zone 0 is left without a room, hence numZones = 1 + n * n = 65. Room i = 2, j = 3
            // gets zone 20.
            const U32 zone = 1 + i * n + j;
            s.rooms.push_back({Box3F(x, y, 1, x + 10, y + 10, 10), zone});
            if (i + 1 < n)
                s.rooms.push_back({Box3F(x + 10, y + 4, 1, x + 11, y + 6, 4), zone});
            // A doorway takes the zone of the room on its low side, so it adds none of its own.
            // The tests against n keep the outer walls closed.
            if (j + 1 < n)
                s.rooms.push_back({Box3F(x + 4, y + 10, 1, x + 6, y + 11, 4), zone});
        }
    const F32 size = 1 + step * F32(n);
    s.shell = Box3F(0, 0, 0, size, size, 11);
    s.numZones = 1 + n * n;
    s.hulls.push_back(Box3F(0, 0, 0, size, size, 1));
    s.hulls.push_back(Box3F(0, 0, 10, size, size, 11));
    // Eight rooms in a row need nine walls, so k runs to n inclusive; both directions plus floor
    // and roof make 20 hulls. A wall is one box along the full side, doorways included.
    for (U32 k = 0; k <= n; k++) {
        const F32 at = step * F32(k);
        s.hulls.push_back(Box3F(at, 0, 1, at + 1, size, 10));
        s.hulls.push_back(Box3F(0, at, 1, size, at + 1, 10));
    }
    return s;
}

struct Setup {
    Built built = build(building());
    std::vector<std::array<Point3F, 2>> rays;
    std::vector<Box3F> boxes;
    std::vector<Point3F> dirs;
    Setup() {
        std::mt19937 rng(7);
        // The xy range covers the inner walls too, so a start may lie inside one, for example at x
        // = 11.5. The z range stays between the floor top at 1 and the roof at 10.
        std::uniform_real_distribution<F32> xy(1, 88), z(1.5f, 9), len(1, 40), ang(0, 6.2831853f), dz(-0.3f, 0.3f);
        for (int i = 0; i < 4096; i++) {
            const Point3F a(xy(rng), xy(rng), z(rng));
            const F32 t = ang(rng), l = len(rng);
            rays.push_back({a, a + Point3F(std::cos(t) * l, std::sin(t) * l, dz(rng) * l)});
            // A player's box (1 x 1 x 2) with its reach for one tick.
            boxes.push_back(Box3F(a - Point3F(0.6f, 0.6f, 0.1f), a + Point3F(0.6f, 0.6f, 2.1f)));
            // Same heading as the ray but a newly drawn slope. The vector is not normalised: its
            // length runs from 1 to about 1.04.
            dirs.push_back(Point3F(std::cos(t), std::sin(t), dz(rng)));
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_InteriorRay(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        RayInfo info;
        // The mask wraps the index over the 4096 prepared rays, which works because that count is
        // a power of two.
        const auto& r = s.rays[i++ & 4095];
        hits += s.built.interior->castRay(r[0], r[1], &info);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = double(hits) / double(state.iterations());
    state.counters["nodes"] = double(s.built.interior->mBSPNodes.size());
}
BENCHMARK(BM_InteriorRay);

void BM_InteriorBuildPolyList(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0, polys = 0;
    ConcretePolyList list;
    for (auto _ : state) {
        // Without this, polygons of earlier boxes would stay in the shared list and be counted
        // again in `polys`.
        list.clear();
        s.built.interior->buildPolyList(&list, s.boxes[i++ & 4095], MatrixF(true), Point3F(1, 1, 1));
        polys += list.polyList.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["polys"] = double(polys) / double(state.iterations());
}
BENCHMARK(BM_InteriorBuildPolyList);

void BM_InteriorConvexSupport(benchmark::State& state) {
    Setup& s = setup();
    std::vector<InteriorConvex> hulls(s.built.interior->mConvexHulls.size());
    for (U32 h = 0; h < hulls.size(); h++) {
        hulls[h].pInterior = s.built.interior.get();
        hulls[h].hullId = S32(h);
    }
    size_t i = 0;
    for (auto _ : state) {
        const Point3F p = hulls[i % hulls.size()].support(s.dirs[i & 4095]);
        benchmark::DoNotOptimize(p);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteriorConvexSupport);

void BM_InteriorConvexPolyList(benchmark::State& state) {
    Setup& s = setup();
    // Run ahead of the timed loop, so its cost is not in the figure. The library may enter this
    // function several times while it settles the iteration count, so this repeats on the same
    // shared interior.
    s.built.interior->processHullPolyLists();
    std::vector<InteriorConvex> hulls(s.built.interior->mConvexHulls.size());
    for (U32 h = 0; h < hulls.size(); h++) {
        hulls[h].pInterior = s.built.interior.get();
        hulls[h].hullId = S32(h);
    }
    ConcretePolyList list;
    size_t i = 0;
    for (auto _ : state) {
        list.clear();
        hulls[i++ % hulls.size()].getPolyList(&list);
        benchmark::DoNotOptimize(list.polyList.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteriorConvexPolyList);

void BM_InteriorScanZones(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0;
    std::vector<U16> zones(s.built.interior->getNumZones() + 1);
    for (auto _ : state) {
        U32 n = 0;
        s.built.interior->scanZones(s.boxes[i++ & 4095], MatrixF(true), zones.data(), &n);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteriorScanZones);

} // namespace

BENCHMARK_MAIN();
