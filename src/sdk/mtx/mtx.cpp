/*
 * Matrix, vector and quaternion arithmetic as free functions that keep nothing between calls and
 * write results through the caller's pointers. Routines whose outputs mix several components
 * finish the result in a local or copy their inputs first, so a destination may overlap a source.
 * Larger operations build on smaller ones: normalising a vector uses its magnitude and a scale,
 * and quaternion division multiplies by an inverse.
 */
#include "sdk/mtx/mtx.h"

#include <cmath>
#include <cstring>

void PSMTX44Identity(Mtx44 m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void PSMTX44Copy(const Mtx44 src, Mtx44 dst) {
    // memmove also copes with matrices that partly overlap.
    if (src != dst)
        std::memmove(dst, src, sizeof(Mtx44));
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab) {
    // Each element needs a whole row of a and column of b, so writing straight into an aliased ab
    // would destroy factors still to be read. With column vectors the product applies b first,
    // then a.
    F32 tmp[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            tmp[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    std::memcpy(ab, tmp, sizeof(tmp));
}

void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose) {
    F32 tmp[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            tmp[c][r] = src[r][c];
    std::memcpy(xpose, tmp, sizeof(tmp));
}

U32 C_MTX44Inverse(const Mtx44 src, Mtx44 inv) {
    // Gauss-Jordan elimination on [src | I] with partial pivoting; rows are swapped by
    // swapping pointers.
    F32 rows[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            rows[r][c] = src[r][c];
            rows[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    F32* row[4] = {rows[0], rows[1], rows[2], rows[3]};
    for (int col = 0; col < 4; ++col) {
        // Rows above col already hold finished pivots, so the search starts at col. A first column
        // of 0, 2, -5, 1 picks row 2; dividing by the largest magnitude limits rounding error.
        int pivot = col;
        F32 best = std::fabs(row[col][col]);
        for (int r = col + 1; r < 4; ++r) {
            const F32 v = std::fabs(row[r][col]);
            if (v > best) {
                best = v;
                pivot = r;
            }
        }
        // Only an exact zero counts as singular; a nearly singular matrix carries on.
        if (best == 0.0f)
            return 0;
        std::swap(row[pivot], row[col]);
        F32* p = row[col];
        const F32 recip = 1.0f / p[col];
        for (int c = 0; c < 8; ++c)
            p[c] *= recip;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            F32* q = row[r];
            // Saved before the loop, because q[col] itself becomes zero partway through it.
            const F32 f = q[col];
            for (int c = 0; c < 8; ++c)
                q[c] -= f * p[c];
        }
    }
    // Read through row, since swaps reorder the pointers and not the storage.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inv[r][c] = row[r][c + 4];
    return 1;
}

// Any other axis letter leaves the identity. For 'z' with sine 1 and cosine 0, the column (1, 0,
// 0) becomes (0, 1, 0).
void PSMTX44RotTrig(Mtx44 m, char axis, F32 sinA, F32 cosA) {
    PSMTX44Identity(m);
    switch (axis) {
    case 'x':
    case 'X':
        m[1][1] = cosA;
        m[1][2] = -sinA;
        m[2][1] = sinA;
        m[2][2] = cosA;
        break;
    case 'y':
    case 'Y':
        m[0][0] = cosA;
        m[0][2] = sinA;
        m[2][0] = -sinA;
        m[2][2] = cosA;
        break;
    case 'z':
    case 'Z':
        m[0][0] = cosA;
        m[0][1] = -sinA;
        m[1][0] = sinA;
        m[1][1] = cosA;
        break;
    default:
        break;
    }
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
    // The copy keeps all three inputs intact when dst is src.
    const Vec s = *src;
    dst->x = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z + m[0][3];
    dst->y = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z + m[1][3];
    dst->z = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z + m[2][3];
}

void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst) {
    const Vec s = *src;
    dst->x = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z;
    dst->y = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z;
    dst->z = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z;
}

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab) {
    ab->x = a->x + b->x;
    ab->y = a->y + b->y;
    ab->z = a->z + b->z;
}

void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b) {
    a_b->x = a->x - b->x;
    a_b->y = a->y - b->y;
    a_b->z = a->z - b->z;
}

void PSVECScale(const Vec* src, Vec* dst, F32 scale) {
    dst->x = src->x * scale;
    dst->y = src->y * scale;
    dst->z = src->z * scale;
}

void PSVECNormalize(const Vec* src, Vec* unit) {
    const F32 mag = PSVECMag(src);
    // A zero vector is passed through, avoiding a division by zero.
    if (mag == 0.0f) {
        *unit = *src;
        return;
    }
    PSVECScale(src, unit, 1.0f / mag);
}

F32 PSVECSquareMag(const Vec* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

F32 PSVECMag(const Vec* v) {
    return std::sqrt(PSVECSquareMag(v));
}

F32 PSVECDotProduct(const Vec* a, const Vec* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb) {
    const Vec r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *axb = r;
}

void PSQUATAdd(const Quaternion* p, const Quaternion* q, Quaternion* r) {
    *r = {p->x + q->x, p->y + q->y, p->z + q->z, p->w + q->w};
}

void PSQUATSubtract(const Quaternion* p, const Quaternion* q, Quaternion* r) {
    *r = {p->x - q->x, p->y - q->y, p->z - q->z, p->w - q->w};
}

void PSQUATMultiply(const Quaternion* p, const Quaternion* q, Quaternion* pq) {
    // Both factors are copied because every output component reads all of them.
    const Quaternion a = *p;
    const Quaternion b = *q;
    pq->x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    pq->y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
    pq->z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    pq->w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
}

F32 PSQUATDotProduct(const Quaternion* p, const Quaternion* q) {
    return p->x * q->x + p->y * q->y + p->z * q->z + p->w * q->w;
}

// The conjugate divided by the squared length, so a unit quaternion just has x, y and z negated.
// For (0, 0, 0, 2), k is 0.25 and w becomes 0.5.
void PSQUATInverse(const Quaternion* src, Quaternion* inv) {
    const F32 norm = PSQUATDotProduct(src, src);
    if (norm == 0.0f) {
        *inv = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const F32 k = 1.0f / norm;
    *inv = {-src->x * k, -src->y * k, -src->z * k, src->w * k};
}

void PSQUATDivide(const Quaternion* p, const Quaternion* q, Quaternion* r) {
    // The local inverse lets r alias p or q; a zero q gives a zero result.
    Quaternion qi;
    PSQUATInverse(q, &qi);
    PSQUATMultiply(p, &qi, r);
}

void PSQUATNormalize(const Quaternion* src, Quaternion* unit) {
    const F32 norm = PSQUATDotProduct(src, src);
    if (norm == 0.0f) {
        *unit = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const F32 k = 1.0f / std::sqrt(norm);
    *unit = {src->x * k, src->y * k, src->z * k, src->w * k};
}

void C_QUATSlerp(const Quaternion* p, const Quaternion* q, Quaternion* r, F32 t) {
    F32 cosom = PSQUATDotProduct(p, q);
    F32 sign = 1.0f;
    // For unit quaternions, q and -q are the same rotation. A dot product of -0.5 becomes 0.5, so
    // the arc is 60 degrees instead of 120.
    if (cosom < 0.0f) {
        cosom = -cosom;
        sign = -1.0f;
    }
    F32 tp;
    F32 tq;
    // This branch also keeps acos within its domain when rounding lifts the dot product above 1,
    // and sinTheta away from zero.
    if (cosom < 0.9999f) {
        const F32 theta = std::acos(cosom);
        const F32 sinTheta = std::sin(theta);
        tp = std::sin((1.0f - t) * theta) / sinTheta;
        tq = std::sin(t * theta) / sinTheta;
    } else {
        // Nearly parallel: the arc is flat enough for a straight blend.
        tp = 1.0f - t;
        tq = t;
    }
    // Flipping q's weight rather than p's keeps t = 0 exactly at p; t = 1 may then give -q.
    tq *= sign;
    *r = {tp * p->x + tq * q->x, tp * p->y + tq * q->y, tp * p->z + tq * q->z, tp * p->w + tq * q->w};
}

void C_QUATRotAxisRad(Quaternion* r, const Vec* axis, F32 rad) {
    Vec n;
    PSVECNormalize(axis, &n);
    // A quaternion acts on both sides of a vector, so it holds half the angle: 90 degrees about z
    // gives z and w of about 0.7071.
    const F32 half = rad * 0.5f;
    const F32 s = std::sin(half);
    *r = {n.x * s, n.y * s, n.z * s, std::cos(half)};
}
