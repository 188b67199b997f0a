// Rotations: QuatF (x, y, z, w) and the axis-angle form AngAxisF. A unit quaternion q turns a
// point p into the vector part of q^-1 * (p, 0) * q; setMatrix builds the matrix doing the same.
#pragma once

#include "math/mPoint.h"

class MatrixF;
class QuatF;

class AngAxisF {
public:
    Point3F axis;
    F32 angle = 0.0f;

    AngAxisF() = default;
    AngAxisF(const Point3F& a, F32 ang) : axis(a), angle(ang) {}
    explicit AngAxisF(const MatrixF& m) { set(m); }
    explicit AngAxisF(const QuatF& q) { set(q); }

    AngAxisF& set(const Point3F& a, F32 ang) {
        axis = a;
        angle = ang;
        return *this;
    }
    AngAxisF& set(const QuatF& q);
    AngAxisF& set(const MatrixF& m);
    MatrixF* setMatrix(MatrixF* m) const;
};

class QuatF {
public:
    F32 x = 0.0f;
    F32 y = 0.0f;
    F32 z = 0.0f;
    F32 w = 1.0f;

    QuatF() = default;
    QuatF(F32 ix, F32 iy, F32 iz, F32 iw) : x(ix), y(iy), z(iz), w(iw) {}
    explicit QuatF(const MatrixF& m) { set(m); }
    explicit QuatF(const AngAxisF& a) { set(a); }
    explicit QuatF(const Point3F& euler) { set(euler); }

    QuatF& set(F32 ix, F32 iy, F32 iz, F32 iw) {
        x = ix;
        y = iy;
        z = iz;
        w = iw;
        return *this;
    }
    // Euler angles in radians; the rotation is the inverse of the Euler matrix kernel's.
    QuatF& set(const Point3F& euler);
    QuatF& set(const AngAxisF& a);
    QuatF& set(const MatrixF& m);
    MatrixF* setMatrix(MatrixF* m) const;

    QuatF& normalize();
    QuatF& inverse();
    QuatF& identity() { return set(0.0f, 0.0f, 0.0f, 1.0f); }
    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
    F32 dot(const QuatF& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // this := a * b (Hamilton product).
    QuatF& mul(const QuatF& a, const QuatF& b);
    void mulP(const Point3F& p, Point3F* out) const;
    // Spherical interpolation from a (t = 0) to b (t = 1).
    QuatF& interpolate(const QuatF& a, const QuatF& b, F32 t);
    QuatF& slerp(const QuatF& q, F32 t) { return interpolate(QuatF(*this), q, t); }
    // The e with interpolate(a, e, t) == b.
    QuatF& extrapolate(const QuatF& a, const QuatF& b, F32 t);
    QuatF& square();

    QuatF& operator*=(const QuatF& q);
    QuatF& operator/=(const QuatF& q);
    QuatF& operator+=(const QuatF& q);
    QuatF& operator-=(const QuatF& q);
    QuatF& operator*=(F32 s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    QuatF& operator/=(F32 s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    bool operator==(const QuatF& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const QuatF& q) const { return !(*this == q); }
};
