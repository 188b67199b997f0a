/*
 * Implements the scalar, vector, matrix, plane and box kernels on raw arrays, partly by hand and
 * partly through the SDK matrix routines. Some kernels build on others and call them through the
 * table rather than by their _C names, so an installed replacement is picked up there as well. No
 * state is kept here apart from that table. Kernels that overwrite their own input first copy what
 * they still need, and that order has to survive any edit.
 */
#include "math/mMath_C.h"

#include <cmath>
#include <cstring>

#include "math/mMathFn.h"
#include "sdk/mtx/mtx.h"

namespace {

// Views the flat array as rows of four, so [r][c] is element 4r + c. The SDK's 3x4 routines can
// take the same pointer, since they read just the first three rows.
MtxPtr asMtx(F32* m) {
    return reinterpret_cast<MtxPtr>(m);
}
const F32 (*asMtx(const F32* m))[4] {
    return reinterpret_cast<const F32(*)[4]>(m);
}
const Vec* asVec(const F32* v) {
    return reinterpret_cast<const Vec*>(v);
}
Vec* asVec(F32* v) {
    return reinterpret_cast<Vec*>(v);
}

} // namespace

S32 m_mulDivS32_C(S32 a, S32 b, S32 c) {
    if (c == 0)
        return 0;
    // The product wraps in 32 bits; only the quotient is formed wide.
    const S32 product = S32(U32(a) * U32(b));
    // Dividing in 64 bits keeps -2147483648 / -1 from overflowing the division itself.
    return S32(S64(product) / S64(c));
}

// The signed factors are reinterpreted as unsigned, so a product of -1 and 1 enters the division
// as 4294967295. A zero divisor yields 0.
U32 m_mulDivU32_C(S32 a, S32 b, U32 c) {
    if (c == 0)
        return 0;
    const U32 product = U32(a) * U32(b);
    return U32(U64(product) / U64(c));
}

// Cubic through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents. At t = 1 the p0,
// p1 and p3 terms cancel and 0.5 * 2 * p2 remains.
F32 m_catmullrom_C(F32 t, F32 p0, F32 p1, F32 p2, F32 p3) {
    return 0.5f * ((2.0f * p1) + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
}

// Expects a vector of non-zero length, because the components are divided by it directly.
void m_point2F_normalize_C(F32* v) {
    const F32 len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] /= len;
    v[1] /= len;
}

// One factor both normalises and rescales: (3, 4) with val 10 gives 10 / 5 = 2 and so (6, 8). A
// negative val reverses the direction.
void m_point2F_normalize_f_C(F32* v, F32 val) {
    const F32 factor = val / std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] *= factor;
    v[1] *= factor;
}

void m_point2D_normalize_C(F64* v) {
    const F64 len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] /= len;
    v[1] /= len;
}

void m_point2D_normalize_f_C(F64* v, F64 val) {
    const F64 factor = val / std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] *= factor;
    v[1] *= factor;
}

void m_point3F_normalize_C(F32* v) {
    const F32 sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector has no direction, so a fixed unit vector is returned. The test is on the
    // squared length, so a vector whose squares underflow to zero takes this path too.
    if (sq == 0.0f) {
        v[0] = 0.0f;
        v[1] = 0.0f;
        v[2] = 1.0f;
        return;
    }
    const F32 len = std::sqrt(sq);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void m_point3F_normalize_f_C(F32* v, F32 val) {
    const F32 factor = val / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= factor;
    v[1] *= factor;
    v[2] *= factor;
}

// Needs a non-zero vector; the (0, 0, 1) fallback exists only in the F32 version.
void m_point3D_normalize_C(F64* v) {
    const F64 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void m_point3D_normalize_f_C(F64* v, F64 val) {
    const F64 factor = val / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= factor;
    v[1] *= factor;
    v[2] *= factor;
}

// Each component is read before it is written, so out may be the same array as from or to.
void m_point3F_interpolate_C(const F32* from, const F32* to, F32 t, F32* out) {
    const F32 s = 1.0f - t;
    for (int i = 0; i < 3; ++i)
        out[i] = from[i] * s + to[i] * t;
}

void m_point3D_interpolate_C(const F64* from, const F64* to, F64 t, F64* out) {
    const F64 s = 1.0 - t;
    for (int i = 0; i < 3; ++i)
        out[i] = from[i] * s + to[i] * t;
}

// The stride is in bytes, not in F32, so the points can sit inside larger vertex records. Tightly
// packed points use 12.
void m_point3F_bulk_dot_C(const F32* ref, const F32* points, U32 count, U32 stride, F32* out) {
    const U8* base = reinterpret_cast<const U8*>(points);
    for (U32 i = 0; i < count; ++i) {
        const F32* p = reinterpret_cast<const F32*>(base + size_t(stride) * i);
        out[i] = ref[0] * p[0] + ref[1] * p[1] + ref[2] * p[2];
    }
}

// index[i] selects the point, but the result goes to out[i], so out is packed in index order and
// needs count entries.
void m_point3F_bulk_dot_indexed_C(const F32* ref, const F32* points, U32 count, U32 stride, const U32* index,
                                  F32* out) {
    const U8* base = reinterpret_cast<const U8*>(points);
    for (U32 i = 0; i < count; ++i) {
        const F32* p = reinterpret_cast<const F32*>(base + size_t(stride) * index[i]);
        out[i] = ref[0] * p[0] + ref[1] * p[1] + ref[2] * p[2];
    }
}

// Expects a unit quaternion. Doubling x, y and z once supplies the factor 2 of every product. The
// signs match m_matF_set_euler_C: (0, 0, 0.7071, 0.7071) gives m[1] = 1 and m[4] = -1, the same as
// a z angle of half pi.
void m_quatF_set_matF_C(F32 x, F32 y, F32 z, F32 w, F32* m) {
    const F32 xs = x * 2.0f, ys = y * 2.0f, zs = z * 2.0f;
    const F32 wx = w * xs, wy = w * ys, wz = w * zs;
    const F32 xx = x * xs, xy = x * ys, xz = x * zs;
    const F32 yy = y * ys, yz = y * zs, zz = z * zs;

    m[0] = 1.0f - (yy + zz);
    m[1] = xy + wz;
    m[2] = xz - wy;
    m[4] = xy - wz;
    m[5] = 1.0f - (xx + zz);
    m[6] = yz + wx;
    m[8] = xz + wy;
    m[9] = yz - wx;
    m[10] = 1.0f - (xx + yy);
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void m_matF_set_euler_C(const F32* e, F32* m) {
    // Counts the non-zero angles so that the identity and single-axis cases skip the full product
    // and its extra sines and cosines.
    const int nonZero = (e[0] != 0.0f) + (e[1] != 0.0f) + (e[2] != 0.0f);
    if (nonZero == 0) {
        PSMTX44Identity(asMtx(m));
        return;
    }
    if (nonZero == 1) {
        const int axis = e[0] != 0.0f ? 0 : (e[1] != 0.0f ? 1 : 2);
        // The sine is negated because RotTrig's sign convention is the opposite of the general
        // case below; without it, one-axis and multi-axis rotations would turn in different
        // directions.
        PSMTX44RotTrig(asMtx(m), char('x' + axis), -std::sin(e[axis]), std::cos(e[axis]));
        return;
    }
    const F32 sx = std::sin(e[0]), cx = std::cos(e[0]);
    const F32 sy = std::sin(e[1]), cy = std::cos(e[1]);
    const F32 sz = std::sin(e[2]), cz = std::cos(e[2]);

    // This is the product Y * X * Z of the single-axis matrices, so a column vector is turned
    // about z first, then x, then y.
    m[0] = cy * cz - sx * sy * sz;
    m[1] = sx * sy * cz + cy * sz;
    m[2] = -cx * sy;
    m[4] = -cx * sz;
    m[5] = cx * cz;
    m[6] = sx;
    m[8] = sx * cy * sz + sy * cz;
    m[9] = sy * sz - sx * cy * cz;
    m[10] = cx * cy;
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void m_matF_set_euler_point_C(const F32* e, const F32* p, F32* m) {
    // The rotation must come first, because it clears the translation column that is filled next.
    m_matF_set_euler(e, m);
    m[3] = p[0];
    m[7] = p[1];
    m[11] = p[2];
}

void m_matF_identity_C(F32* m) {
    PSMTX44Identity(asMtx(m));
}

void m_matF_inverse_C(F32* m) {
    C_MTX44Inverse(asMtx(m), asMtx(m));
}

// Transposes the 3x3 and sets the translation to minus the transposed rotation times the old one.
// With no rotation, (1, 2, 3) becomes (-1, -2, -3). The copy is needed because elements are
// overwritten while others still depend on them; the diagonal and bottom row stay as they are.
void m_matF_affineInverse_C(F32* m) {
    F32 t[16];
    std::memcpy(t, m, sizeof(t));
    m[1] = t[4];
    m[4] = t[1];
    m[2] = t[8];
    m[8] = t[2];
    m[6] = t[9];
    m[9] = t[6];
    m[3] = -(t[0] * t[3] + t[4] * t[7] + t[8] * t[11]);
    m[7] = -(t[1] * t[3] + t[5] * t[7] + t[9] * t[11]);
    m[11] = -(t[2] * t[3] + t[6] * t[7] + t[10] * t[11]);
}

void m_matF_transpose_C(F32* m) {
    PSMTX44Transpose(asMtx(m), asMtx(m));
}

// Multiplies columns 0 to 2, which equals m * diag(s, 1): points are scaled before they are
// rotated, and the translation is unaffected.
void m_matF_scale_C(F32* m, const F32* s) {
    for (int r = 0; r < 4; ++r) {
        m[r * 4 + 0] *= s[0];
        m[r * 4 + 1] *= s[1];
        m[r * 4 + 2] *= s[2];
    }
}

void m_matF_normalize_C(F32* m) {
    F32 col0[3] = {m[0], m[4], m[8]};
    F32 col1[3] = {m[1], m[5], m[9]};
    F32 col2[3];
    // Column 2 has to be rebuilt first, since column 1 is then derived from it. Taking both from
    // cross products always yields a right-handed set, so a mirrored matrix loses its mirroring.
    PSVECCrossProduct(asVec(col0), asVec(col1), asVec(col2));
    PSVECCrossProduct(asVec(col2), asVec(col0), asVec(col1));
    m_point3F_normalize(col0);
    m_point3F_normalize(col1);
    m_point3F_normalize(col2);
    for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = col0[r];
        m[r * 4 + 1] = col1[r];
        m[r * 4 + 2] = col2[r];
    }
}

// Expands along column 0 of the 3x3; translation and bottom row play no part.
F32 m_matF_determinant_C(const F32* m) {
    return m[8] * (m[1] * m[6] - m[2] * m[5]) + m[0] * (m[5] * m[10] - m[6] * m[9]) +
           m[4] * (m[2] * m[9] - m[1] * m[10]);
}

// MatrixF::mul(a) passes the same array as a and out, so a replacement kernel must also cope with
// that overlap.
void m_matF_x_matF_C(const F32* a, const F32* b, F32* out) {
    PSMTX44Concat(asMtx(a), asMtx(b), asMtx(out));
}

void m_matF_x_point4F_C(const F32* m, const F32* p, F32* out) {
    // Copying the point first lets out and p be the same array.
    const F32 x = p[0], y = p[1], z = p[2], w = p[3];
    for (int r = 0; r < 4; ++r)
        out[r] = m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3] * w;
}

void m_matF_x_scale_x_planeF_C(const F32* m, const F32* s, const F32* plane, F32* out) {
    // N: the rotation part of m with the rigid inverse's translation as bottom row, then
    // scaled by the inverse scale; only its 3x3 is applied to the normal.
    F32 n[16];
    std::memcpy(n, m, sizeof(n));
    n[3] = n[7] = n[11] = 0.0f;
    n[12] = -(m[0] * m[3] + m[4] * m[7] + m[8] * m[11]);
    n[13] = -(m[1] * m[3] + m[5] * m[7] + m[9] * m[11]);
    n[14] = -(m[2] * m[3] + m[6] * m[7] + m[10] * m[11]);
    n[15] = 1.0f;
    // Normals scale inversely to points, hence the reciprocals; every scale component must be
    // non-zero.
    const F32 invScale[16] = {1.0f / s[0], 0, 0, 0, 0, 1.0f / s[1], 0, 0, 0, 0, 1.0f / s[2], 0, 0, 0, 0, 1.0f};
    F32 nScaled[16];
    m_matF_x_matF(n, invScale, nScaled);

    F32 normal[3];
    PSMTXMultVec(asMtx(nScaled), asVec(plane), asVec(normal));
    m_point3F_normalize(normal);

    // For a unit normal, -d * normal is the point of the plane nearest the origin. It is scaled,
    // moved by the full matrix and used to find the new d. With an identity matrix, scale (2, 1,
    // 1) and plane (1, 0, 0, -3), the point is (6, 0, 0) and the new d is -6.
    F32 point[3] = {-plane[3] * plane[0] * s[0], -plane[3] * plane[1] * s[1], -plane[3] * plane[2] * s[2]};
    PSMTXMultVec(asMtx(m), asVec(point), asVec(point));

    // Written last, after the final read of plane, so out may be the input plane.
    out[0] = normal[0];
    out[1] = normal[1];
    out[2] = normal[2];
    out[3] = -PSVECDotProduct(asVec(point), asVec(normal));
}

// Builds each new extent from the translation plus the smaller or larger product per axis, instead
// of transforming eight corners. For a coefficient of -1, translation 5 and old range 1..2, the
// products are -1 and -2, giving 3..4. The old bounds are copied because min and max are rewritten
// as the loop runs.
void m_matF_x_box3F_C(const F32* m, F32* min, F32* max) {
    const F32 oldMin[3] = {min[0], min[1], min[2]};
    const F32 oldMax[3] = {max[0], max[1], max[2]};
    for (int i = 0; i < 3; ++i) {
        min[i] = max[i] = m[i * 4 + 3];
        for (int j = 0; j < 3; ++j) {
            const F32 a = m[i * 4 + j] * oldMin[j];
            const F32 b = m[i * 4 + j] * oldMax[j];
            if (a < b) {
                min[i] += a;
                max[i] += b;
            } else {
                min[i] += b;
                max[i] += a;
            }
        }
    }
}
