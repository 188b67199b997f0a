// Helpers shared by the collision tests.
#pragma once

#include <gtest/gtest.h>

#include "math/mMatrix.h"
#include "math/mPlane.h"

inline void expectNear(const Point3F& a, const Point3F& b, F32 tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Coefficients are compared as stored, so the same surface with its normal reversed fails; (0, 1,
// 0, -10) is the plane y = 10.
inline void expectPlane(const PlaneF& p, F32 x, F32 y, F32 z, F32 d, F32 tol = 1e-5f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
    EXPECT_NEAR(p.d, d, tol);
}

inline MatrixF translation(F32 x, F32 y, F32 z) {
    MatrixF m(true);
    m.setPosition(Point3F(x, y, z));
    return m;
}

// Feeds one polygon of the given world points (identity transform) into a list.
template <class List> void feedPolygon(List& list, std::initializer_list<Point3F> corners) {
    U32 first = 0;
    U32 n = 0;
    for (const Point3F& p : corners) {
        const U32 idx = list.addPoint(p);
        // Only the first index is kept, so the list must number these points consecutively.
        if (n++ == 0)
            first = idx;
    }
    list.begin(7, 3);
    for (U32 k = 0; k < n; k++)
        list.vertex(first + k);
    // Needs at least three corners, the first three not on one line; their order decides which way
    // the normal points.
    list.plane(first, first + 1, first + 2);
    list.end();
}
