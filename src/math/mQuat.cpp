/*
 * Converts rotations between Euler angles, axis and angle, matrices and quaternions, and combines
 * and blends quaternions. Products, inverses, normalising and slerp go to the SDK's mtx routines,
 * which see each QuatF as their own Quaternion through the ps casts. AngAxisF has no matrix code
 * of its own: it passes through a QuatF in both directions.
 */
#include "math/mQuat.h"

#include <cmath>

#include "math/mMatrix.h"
#include "sdk/mtx/mtx.h"

namespace {

// The cast relies on QuatF holding just four floats in the order x, y, z, w; a virtual method or a
// reordered field would break the SDK calls.
Quaternion* ps(QuatF* q) {
    return reinterpret_cast<Quaternion*>(q);
}
const Quaternion* ps(const QuatF* q) {
    return reinterpret_cast<const Quaternion*>(q);
}

// Below this squared vector length a rotation is treated as none at all.
constexpr F32 kTinyRotation = 1e-19f;

} // namespace

QuatF& QuatF::set(const Point3F& e) {
    // Half angles are negated to give the inverse rotation: e = (0, 0, pi/2) yields z = -0.707 and
    // w = 0.707.
    const F32 ax = -e.x * 0.5f, ay = -e.y * 0.5f, az = -e.z * 0.5f;
    const F32 sx = std::sin(ax), cx = std::cos(ax);
    const F32 sy = std::sin(ay), cy = std::cos(ay);
    const F32 sz = std::sin(az), cz = std::cos(az);
    w = cx * cy * cz + sx * sy * sz;
    x = sx * cy * cz + cx * sy * sz;
    y = cx * sy * cz - sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    return *this;
}

QuatF& QuatF::set(const AngAxisF& a) {
    // A zero axis has no direction to turn about, so the vector part stays zero and setMatrix
    // later produces the identity.
    if (a.axis.x == 0.0f && a.axis.y == 0.0f && a.axis.z == 0.0f) {
        x = y = z = 0.0f;
        w = std::cos(a.angle * 0.5f);
        return *this;
    }
    C_QUATRotAxisRad(ps(this), reinterpret_cast<const Vec*>(&a.axis.x), a.angle);
    return *this;
}

QuatF& QuatF::set(const MatrixF& mat) {
    auto m = [&mat](int r, int c) { return mat(r, c); };
    const F32 trace = m(0, 0) + m(1, 1) + m(2, 2);
    // A positive trace makes s greater than 1, so the division below is well conditioned. The
    // identity has trace 3, hence s = 2 and w = 1.
    if (trace > 0.0f) {
        F32 s = std::sqrt(trace + 1.0f);
        w = s * 0.5f;
        s = 0.5f / s;
        x = (m(1, 2) - m(2, 1)) * s;
        y = (m(2, 0) - m(0, 2)) * s;
        z = (m(0, 1) - m(1, 0)) * s;
        return *this;
    }
    // Otherwise w may be near zero, so the component with the largest diagonal entry is solved
    // first and the rest are divided by it. A half turn about x, with diagonal (1, -1, -1), gives
    // i = 0, s = 2 and x = 1.
    int i = 0;
    if (m(0, 0) < m(1, 1))
        i = 1;
    if (m(2, 2) > m(i, i))
        i = 2;
    // j and k follow i cyclically, which gives w below the same sign convention as the trace
    // branch.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    F32* q[3] = {&x, &y, &z};
    F32 s = std::sqrt(1.0f + m(i, i) - (m(j, j) + m(k, k)));
    *q[i] = s * 0.5f;
    s = 0.5f / s;
    *q[j] = (m(i, j) + m(j, i)) * s;
    *q[k] = (m(i, k) + m(k, i)) * s;
    w = (m(j, k) - m(k, j)) * s;
    return *this;
}

MatrixF* QuatF::setMatrix(MatrixF* m) const {
    if (x * x + y * y + z * z < kTinyRotation)
        m->identity();
    else
        m_quatF_set_matF(x, y, z, w, *m);
    return m;
}

QuatF& QuatF::normalize() {
    PSQUATNormalize(ps(this), ps(this));
    return *this;
}

QuatF& QuatF::inverse() {
    PSQUATInverse(ps(this), ps(this));
    return *this;
}

QuatF& QuatF::mul(const QuatF& a, const QuatF& b) {
    PSQUATMultiply(ps(&a), ps(&b), ps(this));
    return *this;
}

void QuatF::mulP(const Point3F& p, Point3F* out) const {
    Quaternion inv;
    PSQUATInverse(ps(this), &inv);
    // p is copied here before out is written, so both may refer to the same point.
    const Quaternion pq = {p.x, p.y, p.z, 0.0f};
    Quaternion t;
    PSQUATMultiply(&inv, &pq, &t);
    PSQUATMultiply(&t, ps(this), &t);
    out->set(t.x, t.y, t.z);
}

QuatF& QuatF::interpolate(const QuatF& a, const QuatF& b, F32 t) {
    C_QUATSlerp(ps(&a), ps(&b), ps(this), t);
    return *this;
}

QuatF& QuatF::extrapolate(const QuatF& a, const QuatF& b, F32 t) {
    F64 c = F64(a.x) * b.x + F64(a.y) * b.y + F64(a.z) * b.z + F64(a.w) * b.w;
    F64 sign = 1.0;
    // q and -q are the same rotation, so b's sign is flipped when needed to measure the shorter
    // arc.
    if (c < 0.0) {
        c = -c;
        sign = -1.0;
    }
    F64 kb;
    F64 ka;
    // Nearly equal inputs would divide by a sine close to zero, so they use the straight-line
    // formula. This also keeps a c rounded above 1 away from acos. For t = 0.5 the result is 2b -
    // a; t must not be zero.
    if (1.0 - c > 0.00001) {
        const F64 theta = std::acos(c);
        const F64 omega = theta / t;
        const F64 k = 1.0 / std::sin(theta);
        kb = k * sign * std::sin(omega);
        ka = -k * std::sin((1.0 - t) * omega);
    } else {
        kb = sign / t;
        ka = -(1.0 - t) / t;
    }
    x = F32(kb * b.x + ka * a.x);
    y = F32(kb * b.y + ka * a.y);
    z = F32(kb * b.z + ka * a.z);
    w = F32(kb * b.w + ka * a.w);
    return *this;
}

QuatF& QuatF::square() {
    const F32 t = w * 2.0f;
    // The new w needs the old x, y and z, so it is computed before they are scaled.
    const F32 nw = w * w - (x * x + y * y + z * z);
    x *= t;
    y *= t;
    z *= t;
    w = nw;
    return *this;
}

// Multiplies on the right, giving this * q; the order matters because quaternion products do not
// commute.
QuatF& QuatF::operator*=(const QuatF& q) {
    PSQUATMultiply(ps(this), ps(&q), ps(this));
    return *this;
}

QuatF& QuatF::operator/=(const QuatF& q) {
    PSQUATDivide(ps(this), ps(&q), ps(this));
    return *this;
}

QuatF& QuatF::operator+=(const QuatF& q) {
    PSQUATAdd(ps(this), ps(&q), ps(this));
    return *this;
}

QuatF& QuatF::operator-=(const QuatF& q) {
    PSQUATSubtract(ps(this), ps(&q), ps(this));
    return *this;
}

AngAxisF& AngAxisF::set(const QuatF& q) {
    // Rounding can push |w| a hair past 1; clamp so the angle and axis stay finite.
    const F32 w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    angle = 2.0f * std::acos(w);
    const F32 s = std::sqrt(1.0f - w * w);
    // With w at 1 or -1 the vector part carries no direction, so x serves as an arbitrary unit
    // axis.
    if (s == 0.0f)
        axis.set(1.0f, 0.0f, 0.0f);
    else
        axis.set(q.x / s, q.y / s, q.z / s);
    return *this;
}

AngAxisF& AngAxisF::set(const MatrixF& m) {
    return set(QuatF(m));
}

MatrixF* AngAxisF::setMatrix(MatrixF* m) const {
    return QuatF(*this).setMatrix(m);
}
