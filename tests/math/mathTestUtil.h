// Comparison helpers for the math tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "math/mPoint.h"
#include "platform/types.h"

inline ::testing::AssertionResult nearArray(const F32* got, const F32* want, int n, F32 tol) {
    for (int i = 0; i < n; ++i) {
        // Above magnitude 1 the tolerance is relative, below it absolute: with tol 1e-5 a wanted
        // 200 allows 2e-3, a wanted 0.01 allows 1e-5.
        const F32 scale = std::fabs(want[i]) > 1.0f ? std::fabs(want[i]) : 1.0f;
        // Negating <= makes a NaN difference fail too.
        if (!(std::fabs(got[i] - want[i]) <= tol * scale))
            return ::testing::AssertionFailure() << "element " << i << ": got " << got[i] << ", want " << want[i];
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nearPoint(const Point3F& got, const Point3F& want, F32 tol) {
    return nearArray(&got.x, &want.x, 3, tol);
}
