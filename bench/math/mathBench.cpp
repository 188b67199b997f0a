// Per-call cost of the hot matrix and rotation kernels.
#include <benchmark/benchmark.h>

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mQuat.h"

namespace {

// Times single matrix, box and quaternion operations in a tight loop. The scaled benchmarks take
// their input from sampleMatrix(), so their figures compare like with like. DoNotOptimize on
// inputs and results keeps the compiler from folding the work away or moving it out of the loop.
MatrixF sampleMatrix() {
    MatrixF m(Point3F(0.3f, -1.1f, 2.0f), Point3F(4.0f, -5.0f, 6.0f));
    m.scale(Point3F(1.5f, 0.5f, 2.0f));
    return m;
}

void BM_MatrixMultiply(benchmark::State& state) {
    const MatrixF a = sampleMatrix();
    MatrixF b = sampleMatrix();
    MatrixF r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        r.mul(a, b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MatrixMultiply);

void BM_MatrixInverse(benchmark::State& state) {
    const MatrixF a = sampleMatrix();
    for (auto _ : state) {
        // inverse() works in place, so each pass starts from a fresh copy; the copy is part of the
        // measured time.
        MatrixF m = a;
        benchmark::DoNotOptimize(m);
        m.inverse();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MatrixInverse);

void BM_MatrixFullInverse(benchmark::State& state) {
    const MatrixF a = sampleMatrix();
    for (auto _ : state) {
        MatrixF m = a;
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(m.fullInverse());
    }
}
BENCHMARK(BM_MatrixFullInverse);

void BM_MatrixAffineInverse(benchmark::State& state) {
    // Built without the scale step of sampleMatrix(), so this input differs from the other two
    // inverse benchmarks.
    const MatrixF a(Point3F(0.3f, -1.1f, 2.0f), Point3F(4.0f, -5.0f, 6.0f));
    for (auto _ : state) {
        MatrixF m = a;
        benchmark::DoNotOptimize(m);
        m.affineInverse();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MatrixAffineInverse);

void BM_BoxTransform(benchmark::State& state) {
    const MatrixF a = sampleMatrix();
    for (auto _ : state) {
        // mul() overwrites the box, which would otherwise feed into the next pass.
        Box3F b(-1, -2, -3, 1, 2, 3);
        benchmark::DoNotOptimize(b);
        a.mul(b);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_BoxTransform);

void BM_QuatToMatrixAndBack(benchmark::State& state) {
    QuatF q(0.1f, 0.5f, -0.3f, 0.8f);
    // The squares sum to 0.99, so this is a small correction to unit length.
    q.normalize();
    MatrixF m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        q.setMatrix(&m);
        QuatF back(m);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_QuatToMatrixAndBack);

} // namespace

BENCHMARK_MAIN();
