/*
 * Converts rotations between floats and their packed forms, and supplies the blends and matrix
 * steps that turn key values into a transform. Packing truncates, so a Quat8 value that must
 * survive the trip through Quat16 unchanged goes by way of toQuat16. The functions work on their
 * arguments alone and keep no state between calls.
 */
#include "ts/tsTransform.h"

#include "core/stream.h"

#include <cstdlib>
#include <initializer_list>

QuatF& Quat16::getQuatF(QuatF* q) const {
    q->set(x / 32767.0f, y / 32767.0f, z / 32767.0f, w / 32767.0f);
    return *q;
}

void Quat16::set(const QuatF& q) {
    x = S16(S32(q.x * 32767.0f));
    y = S16(S32(q.y * 32767.0f));
    z = S16(S32(q.z * 32767.0f));
    w = S16(S32(q.w * 32767.0f));
}

bool Quat16::read(Stream* s) {
    return s->read(&x) && s->read(&y) && s->read(&z) && s->read(&w);
}

bool Quat16::write(Stream* s) const {
    return s->write(x) && s->write(y) && s->write(z) && s->write(w);
}

void Quat8::set(const QuatF& q) {
    setX(q.x);
    setY(q.y);
    setZ(q.z);
    setW(q.w);
}

void Quat8::set(const Quat16& q) {
    QuatF f;
    set(q.getQuatF(&f));
}

QuatF& Quat8::getQuatF(QuatF* q) const {
    const F32 k = 0.001953125f;
    q->set(getX() * k, getY() * k, getZ() * k, getW() * k);
    return *q;
}

// Each component: the S16 nearest v * 32767 / 512 away from zero, nudged until it converts back to v.
Quat16 Quat8::toQuat16() const {
    S16 out[4];
    for (int i = 0; i < 4; ++i) {
        S32 v = get(i);
        // Rounds the magnitude up because fromFloat truncates toward zero. For v = 1 the exact
        // quotient is about 63.998: 63 would read back as 0, while (32767 + 511) / 512 gives 64,
        // which reads back as 1.
        S32 c = (std::abs(v) * 32767 + 511) / 512;
        c = v < 0 ? -c : c;
        for (S32 cand : {c, c - 1, c + 1, c - 2, c + 2}) {
            if (cand < -32768 || cand > 32767)
                continue;
            if (fromFloat(S16(cand) / 32767.0f) == v) {
                c = cand;
                break;
            }
        }
        out[i] = S16(c);
    }
    return {out[0], out[1], out[2], out[3]};
}

namespace TSTransform {

void interpolate(const Point3F& a, const Point3F& b, F32 t, Point3F* out) {
    out->set(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

F32 interpolate(F32 a, F32 b, F32 t) {
    return a + t * (b - a);
}

void interpolate(const QuatF& q1in, const QuatF& q2, F32 t, QuatF* out) {
    QuatF q1 = q1in;
    F32 d = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // A quaternion and its negative are the same rotation, so flipping one end keeps the blend on
    // the shorter arc. For unit inputs and t from 0 to 1 it also keeps l at about 0.5 or more,
    // away from zero length.
    if (d < 0.0f)
        q1.set(-q1.x, -q1.y, -q1.z, -q1.w);
    QuatF r(q1.x + t * (q2.x - q1.x), q1.y + t * (q2.y - q1.y), q1.z + t * (q2.z - q1.z), q1.w + t * (q2.w - q1.w));
    F32 l = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    // Each quadratic stands in for 1/sqrt(l) on its side of 0.857. At l = 1 the factor is about
    // 1.00004, at l = 0.5 about 1.391 instead of 1.414, so the result is only nearly of unit
    // length.
    F32 k = l < 0.857f ? (0.699368f * l - 1.819985f) * l + 2.126369f : (0.454012f * l - 1.403517f) * l + 1.949542f;
    out->set(r.x * k, r.y * k, r.z * k, r.w * k);
}

void interpolate(const TSScale& a, const TSScale& b, F32 t, TSScale* out) {
    interpolate(a.axes, b.axes, t, &out->axes);
    interpolate(a.factors, b.factors, t, &out->factors);
}

void setMatrix(const QuatF& q, MatrixF* m) {
    q.setMatrix(m);
}

void setMatrix(const QuatF& q, const Point3F& p, MatrixF* m) {
    q.setMatrix(m);
    m->setColumn(3, p);
}

void applyScale(F32 s, MatrixF* m) {
    applyScale(Point3F(s, s, s), m);
}

void applyScale(const Point3F& s, MatrixF* m) {
    // Scaling columns multiplies by the scale on the right, so the stretch acts before the
    // matrix's own rotation. Column 3, the translation, stays as it is.
    for (int row = 0; row < 4; ++row) {
        (*m)(row, 0) *= s.x;
        (*m)(row, 1) *= s.y;
        (*m)(row, 2) *= s.z;
    }
}

// Forms axes * factors * inverse axes, a stretch along directions that need not be the coordinate
// axes, and applies it to m on the right.
void applyScale(const TSScale& s, MatrixF* m) {
    MatrixF r;
    s.axes.setMatrix(&r);
    MatrixF ri = r;
    ri.fullInverse();
    MatrixF scaled = r;
    applyScale(s.factors, &scaled);
    MatrixF a;
    a.mul(scaled, ri);
    m->mul(a);
}

} // namespace TSTransform
