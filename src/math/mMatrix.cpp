/*
 * Supplies the MatrixF operations that are too long for the header: exact tests, a transposed
 * copy, the general inverse, scalar products and box bounds. They work directly on the sixteen
 * stored elements, except the box product, which goes through the kernel table.
 */
#include "math/mMatrix.h"

#include <cmath>

#include "math/mBox.h"

// Constructed at start-up, so static objects in other source files cannot count on it being ready
// in their own constructors.
const MatrixF MatrixF_Identity(true);

bool MatrixF::isIdentity() const {
    // Diagonal elements are at 0, 5, 10 and 15, the multiples of 5. The comparison is exact, so
    // rounding residue makes it fail.
    for (U32 i = 0; i < 16; ++i)
        if (m[i] != ((i % 5) == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

bool MatrixF::isAffine() const {
    return m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f;
}

// out must not overlap this matrix: out[4] is written before m[4] is read.
void MatrixF::transposeTo(F32* out) const {
    for (U32 r = 0; r < 4; ++r)
        for (U32 c = 0; c < 4; ++c)
            out[c * 4 + r] = m[r * 4 + c];
}

bool MatrixF::fullInverse() {
    // Cofactors of the 4x4 from the 2x2 minors of the top and bottom row pairs.
    const F32* a = m;
    const F32 s0 = a[0] * a[5] - a[4] * a[1];
    const F32 s1 = a[0] * a[6] - a[4] * a[2];
    const F32 s2 = a[0] * a[7] - a[4] * a[3];
    const F32 s3 = a[1] * a[6] - a[5] * a[2];
    const F32 s4 = a[1] * a[7] - a[5] * a[3];
    const F32 s5 = a[2] * a[7] - a[6] * a[3];
    const F32 c5 = a[10] * a[15] - a[14] * a[11];
    const F32 c4 = a[9] * a[15] - a[13] * a[11];
    const F32 c3 = a[9] * a[14] - a[13] * a[10];
    const F32 c2 = a[8] * a[15] - a[12] * a[11];
    const F32 c1 = a[8] * a[14] - a[12] * a[10];
    const F32 c0 = a[8] * a[13] - a[12] * a[9];

    const F32 det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The limit is absolute, not relative to the element sizes: a uniform scale of 0.02 has
    // determinant 0.000008 and is rejected.
    if (std::fabs(det) < 0.00001f)
        return false;
    const F32 k = 1.0f / det;

    // Results are collected separately because a points at m, and every element is still needed
    // until the last one is computed.
    F32 r[16];
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    std::memcpy(m, r, sizeof(r));
    return true;
}

// Scales all sixteen elements, including the bottom row, so an affine matrix stops being affine
// unless s is 1.
MatrixF& MatrixF::mul(const MatrixF& a, F32 s) {
    for (U32 i = 0; i < 16; ++i)
        m[i] = a.m[i] * s;
    return *this;
}

MatrixF& MatrixF::mul(F32 s) {
    for (U32 i = 0; i < 16; ++i)
        m[i] *= s;
    return *this;
}

void MatrixF::mul(Box3F& b) const {
    m_matF_x_box3F(m, b.min, b.max);
}
