// GJK distance queries per second (beside FCL on the same box pairs) and the cost of one swept box
// against 1,000 triangles. Physical objects tick every 2 ms, so both must stay far below that.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "collision/boxConvex.h"
#include "collision/extrudedPolyList.h"
#include "collision/gjkCollisionState.h"
#include "convexPairs.h"

#ifdef BRASK_BENCH_FCL
#include "fclTransform.h"
#endif

namespace {

// The queries cycle through this many pairs, so the figure is an average over varied shapes and
// not one case.
constexpr U32 kPairs = 256;

// Index i in all four vectors describes one pair. The generator starts from a fixed seed and the
// boxes are drawn alternately for a and b, so changing the order of the draws changes every pair
// after the first.
struct BoxPairs {
    std::vector<convexpairs::Box> a, b;
    std::vector<MatrixF> ta, tb;
    BoxPairs() {
        convexpairs::Rng rng(convexpairs::BoxSeed);
        for (U32 i = 0; i < kPairs; i++) {
            a.push_back(convexpairs::randomBox(rng));
            b.push_back(convexpairs::randomBox(rng));
            ta.push_back(a.back().transform());
            tb.push_back(b.back().transform());
        }
    }
};

// Built once and shared, so both libraries are asked about identical boxes.
const BoxPairs& pairs() {
    static BoxPairs p;
    return p;
}

void BM_GjkBoxDistance(benchmark::State& state) {
    const BoxPairs& p = pairs();
    std::vector<std::unique_ptr<BoxConvex>> ca, cb;
    for (U32 i = 0; i < kPairs; i++) {
        ca.push_back(std::make_unique<BoxConvex>());
        // BoxConvex takes half extents, while the FCL boxes below need full sides: a half extent
        // of 0.5 is a side of 1.0 there.
        ca.back()->size = p.a[i].half;
        cb.push_back(std::make_unique<BoxConvex>());
        cb.back()->size = p.b[i].half;
    }
    GjkCollisionState gjk;
    // Called once with the first pair; afterwards each query only swaps the two shape pointers and
    // passes its own transforms.
    gjk.set(ca[0].get(), cb[0].get(), p.ta[0], p.tb[0]);
    // Copies, since affineInverse works in place and the shared transforms must stay as they are.
    // Inverting here keeps that cost out of the timed queries.
    std::vector<MatrixF> ia(p.ta), ib(p.tb);
    for (U32 i = 0; i < kPairs; i++) {
        ia[i].affineInverse();
        ib[i].affineInverse();
    }
    U32 i = 0;
    U64 iterations = 0;
    for (auto _ : state) {
        gjk.a = ca[i].get();
        gjk.b = cb[i].get();
        benchmark::DoNotOptimize(gjk.distance(p.ta[i], p.tb[i], 1e30f, &ia[i], &ib[i]));
        // num_iterations is static and is read straight after its query; the sum gives the average
        // reported below.
        iterations += GjkCollisionState::num_iterations;
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["iterations/query"] = double(iterations) / double(state.iterations());
}
BENCHMARK(BM_GjkBoxDistance);

#ifdef BRASK_BENCH_FCL
void BM_FclBoxDistance(benchmark::State& state) {
    const BoxPairs& p = pairs();
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> oa, ob;
    for (U32 i = 0; i < kPairs; i++) {
        const convexpairs::Box& a = p.a[i];
        const convexpairs::Box& b = p.b[i];
        oa.push_back(std::make_unique<fcl::CollisionObjectd>(
            std::make_shared<fcl::Boxd>(2.0 * a.half.x, 2.0 * a.half.y, 2.0 * a.half.z), toFcl(p.ta[i])));
        ob.push_back(std::make_unique<fcl::CollisionObjectd>(
            std::make_shared<fcl::Boxd>(2.0 * b.half.x, 2.0 * b.half.y, 2.0 * b.half.z), toFcl(p.tb[i])));
    }
    fcl::DistanceRequestd request;
    // Selects FCL's solver built on libccd.
    request.gjk_solver_type = fcl::GST_LIBCCD;
    U32 i = 0;
    for (auto _ : state) {
        // A DistanceResult keeps the smallest distance it has seen, so one reused across pairs
        // would carry over an earlier pair's answer.
        fcl::DistanceResultd result;
        benchmark::DoNotOptimize(fcl::distance(oa[i].get(), ob[i].get(), request, result));
        i = (i + 1) % kPairs;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FclBoxDistance);
#endif

// A box moving 2 units through a field of 1,000 random triangles around its path.
void BM_ExtrudedSweepThousandTriangles(benchmark::State& state) {
    // A fixed seed gives the same triangles on every run, so the timings and the contact count can
    // be compared.
    convexpairs::Rng rng(0xB0B0ull);
    std::vector<Point3F> tris;
    for (int i = 0; i < 1000; i++) {
        // Centres lie in x -1 to 3 and y, z -2 to 2, and each corner is at most 0.5 from its
        // centre per axis. The box sweeps x from -0.5 to 2.5, so some triangles lie near its path
        // and others well away.
        const Point3F c = convexpairs::randomPoint(rng, Point3F(-1, -2, -2), Point3F(3, 2, 2));
        for (int k = 0; k < 3; k++)
            tris.push_back(c + convexpairs::randomPoint(rng, Point3F(-0.5f, -0.5f, -0.5f), Point3F(0.5f, 0.5f, 0.5f)));
    }
    Polyhedron body;
    // A unit cube centred on the origin.
    body.buildBox(MatrixF(true), Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    const Point3F move(2, 0.3f, -0.2f);
    ExtrudedPolyList list;
    CollisionList contacts;
    const MatrixF identity(true);
    for (auto _ : state) {
        // The sweep is set up again in every pass, so its cost is part of the figure along with
        // the 1,000 triangles.
        list.extrude(body, move);
        list.setVelocity(move);
        list.setCollisionList(&contacts);
        // Identity and unit scale: the triangles are already in the same space as the box.
        list.setTransform(&identity, Point3F(1, 1, 1));
        for (size_t i = 0; i < tris.size(); i += 3) {
            // Only the first index is kept; the other two corners are taken to follow it directly,
            // so nothing may add points between these three calls. If first is 30, the triangle is
            // 30, 31, 32.
            const U32 first = list.addPoint(tris[i]);
            list.addPoint(tris[i + 1]);
            list.addPoint(tris[i + 2]);
            list.begin(0, 0);
            list.vertex(first);
            list.vertex(first + 1);
            list.vertex(first + 2);
            list.plane(first, first + 1, first + 2);
            list.end();
        }
        benchmark::DoNotOptimize(contacts.t);
    }
    state.counters["contacts"] = contacts.count;
}
BENCHMARK(BM_ExtrudedSweepThousandTriangles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
