/*
 * Finds real roots by closed formulas. The cubic and quartic divide by the leading coefficient,
 * shift the variable to remove the next term, solve the reduced polynomial, then undo the shift
 * and sort. The array passed in needs room for as many roots as the degree, since the quartic also
 * uses it for its partial results.
 */
#include "math/mSolver.h"

#include <cmath>

// The solvers call each other through these pointers, so replacing one also changes what the
// higher degrees use.
U32 (*mSolveQuadratic)(F32, F32, F32, F32*) = mSolveQuadratic_c;
U32 (*mSolveCubic)(F32, F32, F32, F32, F32*) = mSolveCubic_c;
U32 (*mSolveQuartic)(F32, F32, F32, F32, F32, F32*) = mSolveQuartic_c;

namespace {

bool isZero(F32 v) {
    return v > -0.00000001f && v < 0.00000001f;
}

F32 sqrtF(F32 v) {
    return F32(std::sqrt(F64(v)));
}

// pow gives NaN for a negative base with a fractional exponent, so the sign is handled apart: -8
// gives -2.
F32 cubeRoot(F32 v) {
    if (v < 0.0f)
        return F32(-std::pow(-F64(v), 1.0 / 3.0));
    return F32(std::pow(F64(v), 1.0 / 3.0));
}

void sortAscending(F32* x, U32 n) {
    for (U32 i = 1; i < n; ++i) {
        const F32 v = x[i];
        U32 j = i;
        for (; j > 0 && x[j - 1] > v; --j)
            x[j] = x[j - 1];
        x[j] = v;
    }
}

} // namespace

U32 mSolveQuadratic_c(F32 a, F32 b, F32 c, F32* x) {
    if (isZero(a)) {
        // With no x term left there is nothing to solve, and the result is 0 roots even when c is
        // zero too.
        if (isZero(b))
            return 0;
        x[0] = -c / b;
        return 1;
    }
    const F32 disc = b * b - 4.0f * a * c;
    // A double root is reported once: 1, -2, 1 gives the single root 1.
    if (isZero(disc)) {
        x[0] = -b / (2.0f * a);
        return 1;
    }
    if (disc < 0.0f)
        return 0;
    const F32 s = sqrtF(disc);
    x[0] = (-b + s) / (2.0f * a);
    x[1] = (-b - s) / (2.0f * a);
    sortAscending(x, 2);
    return 2;
}

U32 mSolveCubic_c(F32 a, F32 b, F32 c, F32 d, F32* x) {
    if (isZero(a))
        return mSolveQuadratic(b, c, d, x);

    // Substituting x = y - A/3 leaves y^3 + 3py + 2q = 0, and the sign of D then tells how many
    // distinct real roots there are.
    const F32 A = b / a, B = c / a, C = d / a;
    const F32 A2 = A * A;
    const F32 p = (1.0f / 3.0f) * (B - A2 / 3.0f);
    const F32 q = 0.5f * ((2.0f / 27.0f) * A * A2 - (1.0f / 3.0f) * A * B + C);
    const F32 p3 = p * p * p;
    const F32 D = p3 + q * q;

    U32 n;
    if (isZero(D)) {
        if (isZero(q)) {
            x[0] = 0.0f;
            n = 1;
        } else {
            // One simple and one double root: x^3 - 3x + 2 has p = -1 and q = 1, so u = -1 and the
            // roots are -2 and 1.
            const F32 u = cubeRoot(-q);
            x[0] = 2.0f * u;
            x[1] = -u;
            n = 2;
        }
    } else if (D < 0.0f) {
        // D < 0 implies p < 0, so both square roots are real. For x^3 - x, phi is 30 degrees and
        // the roots come out as 1, 0 and -1 up to rounding.
        const F32 phi = F32((1.0 / 3.0) * std::acos(F64(-q / sqrtF(-p3))));
        const F32 t = 2.0f * sqrtF(-p);
        const F64 third = 3.14159265358979323846 / 3.0;
        x[0] = t * F32(std::cos(F64(phi)));
        x[1] = -t * F32(std::cos(F64(phi) + third));
        x[2] = -t * F32(std::cos(F64(phi) - third));
        n = 3;
    } else {
        const F32 s = sqrtF(D);
        // One real root: x^3 + 3x - 4 has s = 2.236 and q = -2, giving 1.618 - 0.618 = 1.
        x[0] = cubeRoot(s - q) - cubeRoot(s + q);
        n = 1;
    }
    const F32 shift = A / 3.0f;
    for (U32 i = 0; i < n; ++i)
        x[i] -= shift;
    sortAscending(x, n);
    return n;
}

U32 mSolveQuartic_c(F32 a, F32 b, F32 c, F32 d, F32 e, F32* x) {
    if (isZero(a))
        return mSolveCubic(b, c, d, e, x);

    const F32 A = b / a, B = c / a, C = d / a, D = e / a;
    const F32 A2 = A * A;
    const F32 p = -0.375f * A2 + B;
    const F32 q = 0.125f * A2 * A - 0.5f * A * B + C;
    const F32 r = -(3.0f / 256.0f) * A2 * A2 + 0.0625f * A2 * B - 0.25f * A * C + D;

    U32 n;
    // Without a constant term y factors out, leaving a cubic and the root 0.
    if (isZero(r)) {
        n = mSolveCubic(1.0f, 0.0f, p, q, x);
        x[n++] = 0.0f;
    } else {
        // A root z of this cubic lets the reduced quartic split into two quadratics. A clearly
        // negative z^2 - r or 2z - p rules out a real split.
        F32 roots[3];
        if (mSolveCubic(1.0f, -0.5f * p, -r, 0.5f * r * p - 0.125f * q * q, roots) == 0)
            return 0;
        const F32 z = roots[0];
        F32 u = z * z - r;
        F32 v = 2.0f * z - p;
        if (isZero(u))
            u = 0.0f;
        else if (u > 0.0f)
            u = sqrtF(u);
        else
            return 0;
        if (isZero(v))
            v = 0.0f;
        else if (v > 0.0f)
            v = sqrtF(v);
        else
            return 0;
        // The factors multiply to a linear term of 2suv, which must equal q, so s carries q's
        // sign.
        const F32 s = q < 0.0f ? -1.0f : 1.0f;
        n = mSolveQuadratic(1.0f, s * v, z - u, x);
        // Writes behind the roots already found, so both sets are shifted and sorted together.
        n += mSolveQuadratic(1.0f, -s * v, z + u, x + n);
    }
    const F32 shift = A / 4.0f;
    for (U32 i = 0; i < n; ++i)
        x[i] -= shift;
    sortAscending(x, n);
    return n;
}
