// The static meshes' segment-triangle test against a direct solve of start + t dir = A + u (B - A)
// + v (C - A) by Cramer's rule in double precision.
#include "interior/constructorSimpleMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct Solve {
    bool ok;
    double t, u, v;
};

Solve directSolve(const Point3F& s, const Point3F& d, const Point3F& a, const Point3F& b, const Point3F& c) {
    // Columns: -d, b - a, c - a; right side s - a.
    const double m[3][3] = {{-d.x, b.x - a.x, c.x - a.x}, {-d.y, b.y - a.y, c.y - a.y}, {-d.z, b.z - a.z, c.z - a.z}};
    const double r[3] = {s.x - a.x, s.y - a.y, s.z - a.z};
    auto det3 = [](const double k[3][3]) {
        return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) - k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
               k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
    };
    const double det = det3(m);
    if (std::fabs(det) < 1e-9)
        return {false, 0, 0, 0};
    double x[3];
    for (int col = 0; col < 3; col++) {
        double k[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                k[i][j] = j == col ? r[i] : m[i][j];
        x[col] = det3(k) / det;
    }
    return {true, x[0], x[1], x[2]};
}

} // namespace

TEST(StaticMeshRay, SegmentTriangleTestMatchesADirectSolve) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<F32> u(-4, 4);
    U32 hits = 0, checked = 0;
    for (U32 i = 0; i < 20000; i++) {
        const Point3F a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const Point3F s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng));
        const Point3F dir = e - s;
        const Solve want = directSolve(s, dir, a, b, c);
        // The test works with a determinant scaled by the triangle and the segment; keep clear of it.
        if (!want.ok || std::fabs(mDot(b - a, mCross(dir, c - a))) < 1e-3f)
            continue;
        const double margin = 1e-4;
        const double edges[] = {want.t, 1 - want.t, want.u, want.v, 1 - want.u - want.v};
        bool nearEdge = false;
        for (double m : edges)
            nearEdge = nearEdge || std::fabs(m) < margin;
        if (nearEdge)
            continue;
        const bool inside = want.u > 0 && want.v > 0 && want.u + want.v < 1;
        const bool expected = inside && want.t > 0 && want.t < 1;
        F32 t = -1;
        Point2F bary;
        const bool got = ConstructorSimpleMesh::castRayTriangle(s, dir, a, b, c, t, bary);
        ASSERT_EQ(got, expected) << i;
        checked++;
        if (inside) {
            EXPECT_NEAR(t, want.t, 1e-3 * std::max(1.0, std::fabs(want.t)));
            EXPECT_NEAR(bary.x, want.u, 1e-3);
            EXPECT_NEAR(bary.y, want.v, 1e-3);
        }
        hits += got;
    }
    EXPECT_GT(checked, 15000u);
    EXPECT_GT(hits, 500u);
}

TEST(StaticMeshRay, TheSegmentsEndCountsAsAHit) {
    const Point3F a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Point3F start, end;
        bool hit;
        F32 t;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, true, 1.0f},     // ends on the triangle: t = 1
        {{0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.5f}, false, 2.0f}, // stops short
        {{0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, true, 0.0f},    // starts on it: t = 0
        {{0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, true, 0.5f},    // from behind: two-sided
        {{2, 2, 1}, {2, 2, -1}, false, -1.0f},                  // beside it: rejected before t is stored
    };
    for (const Case& c0 : cases) {
        F32 t = -1;
        Point2F bary;
        EXPECT_EQ(ConstructorSimpleMesh::castRayTriangle(c0.start, c0.end - c0.start, a, b, c, t, bary), c0.hit)
            << c0.start.z << " " << c0.end.z;
        EXPECT_NEAR(t, c0.t, 1e-6f);
    }
}
