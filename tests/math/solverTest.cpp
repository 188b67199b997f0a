/*
 * Checks the quadratic, cubic and quartic solvers on hand-picked polynomials and on a reference
 * table. Both tests go through solve, which trims the output to the returned count, so expected
 * lists hold distinct real roots in ascending order. The last test swaps a global solver pointer
 * instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "math/mSolver.h"
#include "platform/types.h"

namespace {
#include "referenceTables.inc"

// Coefficients run from the highest power down. degree picks the solver even when the lead is
// zero: {3, {0, 1, -3, 2}} must fall back to x^2 - 3x + 2, with roots 1 and 2.
struct Case {
    int degree;
    F32 c[5];
    std::vector<F32> roots;
};

std::vector<F32> solve(int degree, const F32* c) {
    F32 x[4] = {};
    U32 n = 0;
    if (degree == 2)
        n = mSolveQuadratic(c[0], c[1], c[2], x);
    else if (degree == 3)
        n = mSolveCubic(c[0], c[1], c[2], c[3], x);
    else
        n = mSolveQuartic(c[0], c[1], c[2], c[3], c[4], x);
    return std::vector<F32>(x, x + n);
}

} // namespace

TEST(Solvers, DocumentedCases) {
    const Case cases[] = {
        {2, {1, -3, 2}, {1, 2}},
        {2, {1, 2, 1}, {-1}},
        {2, {1, 0, 1}, {}},
        {2, {0, 2, -4}, {2}},
        {2, {0, 0, 5}, {}},
        {2, {1e-9f, 2, -4}, {2}},
        {2, {-1, 0, 4}, {-2, 2}},
        {3, {1, -6, 11, -6}, {1, 2, 3}},
        {3, {1, 0, 0, 0}, {0}},
        {3, {0, 1, -3, 2}, {1, 2}},
        {3, {1, -3, 3, -1}, {1}},          // triple root
        {3, {1, 0, -3, 2}, {-2, 1}},       // double root at 1
        {3, {1, 0, 1, 0}, {0}},            // one real root
        {3, {2, -12, 22, -12}, {1, 2, 3}}, // scaled
        {4, {1, -10, 35, -50, 24}, {1, 2, 3, 4}},
        {4, {2, -3, -11, 3, 9}, {-1.5f, -1, 1, 3}},
        {4, {1, 0, 0, 0, -1}, {-1, 1}},
        {4, {1, 0, 1, 0, 1}, {}},
        {4, {0, 1, -6, 11, -6}, {1, 2, 3}},
        {4, {1, -6, 11, -6, 0}, {0, 1, 2, 3}}, // zero constant: the r == 0 path
    };
    for (const Case& c : cases) {
        const std::vector<F32> got = solve(c.degree, c.c);
        // Stops here on a wrong count, as the loop below indexes both lists by got.size().
        ASSERT_EQ(got.size(), c.roots.size()) << "degree " << c.degree << " first coefficient " << c.c[0];
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.roots[i], 2e-3f) << "degree " << c.degree << " root " << i;
    }
}

TEST(Solvers, AgreeWithNumpyRoots) {
    for (const auto& ref : kPolynomials) {
        const std::vector<F32> got = solve(int(ref.degree), ref.c);
        ASSERT_EQ(got.size(), ref.count) << "degree " << ref.degree << " c0 " << ref.c[0];
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], ref.roots[i], 2e-3f) << "degree " << ref.degree << " root " << i;
            if (i > 0) {
                EXPECT_LE(got[i - 1], got[i]);
            }
        }
    }
}

TEST(Solvers, HigherDegreesCallLowerOnesThroughPointers) {
    // Static, so that the lambda can count without a capture; a capturing lambda would not convert
    // to a function pointer.
    static int quadraticCalls = 0;
    U32 (*saved)(F32, F32, F32, F32*) = mSolveQuadratic;
    mSolveQuadratic = [](F32 a, F32 b, F32 c, F32* x) -> U32 {
        ++quadraticCalls;
        // Calls the implementation directly. Going through mSolveQuadratic would re-enter this
        // lambda without end.
        return mSolveQuadratic_c(a, b, c, x);
    };
    F32 x[4];
    EXPECT_EQ(mSolveCubic(0, 1, -3, 2, x), 2u);
    EXPECT_EQ(quadraticCalls, 1);
    // The pointer is global, so later solver calls depend on this restore.
    mSolveQuadratic = saved;
}
