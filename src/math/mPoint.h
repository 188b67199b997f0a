// Small value types for 2-D, 3-D and 4-D points and vectors.
#pragma once

#include <cmath>

#include "platform/types.h"

// Provides the small point and vector classes that the math code passes around, with
// component-wise arithmetic defined inline. The length-changing and interpolating methods, and the
// cross product, are defined elsewhere and hand the address of x to array-based routines. That
// makes member order part of the contract: components must stay consecutive, starting with x, with
// nothing added between them. Default construction gives zeros, and equality is exact on each
// component.
class Point2I {
public:
    S32 x = 0;
    S32 y = 0;

    Point2I() = default;
    Point2I(S32 ix, S32 iy) : x(ix), y(iy) {}
    void set(S32 ix, S32 iy) {
        x = ix;
        y = iy;
    }
    void setMin(const Point2I& p) {
        x = p.x < x ? p.x : x;
        y = p.y < y ? p.y : y;
    }
    void setMax(const Point2I& p) {
        x = p.x > x ? p.x : x;
        y = p.y > y ? p.y : y;
    }
    bool isZero() const { return x == 0 && y == 0; }
    bool operator==(const Point2I& p) const { return x == p.x && y == p.y; }
    bool operator!=(const Point2I& p) const { return !(*this == p); }
    Point2I operator+(const Point2I& p) const { return {x + p.x, y + p.y}; }
    Point2I operator-(const Point2I& p) const { return {x - p.x, y - p.y}; }
    Point2I operator*(S32 s) const { return {x * s, y * s}; }
    // Integer division truncates toward zero: (-3, 5) / 2 gives (-1, 2). The divisor must not be
    // 0.
    Point2I operator/(S32 s) const { return {x / s, y / s}; }
    Point2I operator-() const { return {-x, -y}; }
    Point2I& operator+=(const Point2I& p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    Point2I& operator-=(const Point2I& p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
};

// Handed to the 2-D kernels as an array of two F32, so y must directly follow x.
class Point2F {
public:
    F32 x = 0.0f;
    F32 y = 0.0f;

    Point2F() = default;
    Point2F(F32 ix, F32 iy) : x(ix), y(iy) {}
    void set(F32 ix, F32 iy) {
        x = ix;
        y = iy;
    }
    bool isZero() const { return x == 0.0f && y == 0.0f; }
    // Avoids the square root, which is enough for comparing distances as long as the other side is
    // squared too.
    F32 lenSquared() const { return x * x + y * y; }
    F32 len() const { return std::sqrt(lenSquared()); }
    // Needs a non-zero vector; unlike Point3F::normalize, the portable kernel has no substitute
    // direction.
    void normalize();
    // Keeps the direction and sets the length, so (3, 4) with length 10 becomes (6, 8).
    void normalize(F32 length);
    bool operator==(const Point2F& p) const { return x == p.x && y == p.y; }
    bool operator!=(const Point2F& p) const { return !(*this == p); }
    Point2F operator+(const Point2F& p) const { return {x + p.x, y + p.y}; }
    Point2F operator-(const Point2F& p) const { return {x - p.x, y - p.y}; }
    Point2F operator*(F32 s) const { return {x * s, y * s}; }
    Point2F operator/(F32 s) const { return {x / s, y / s}; }
    Point2F operator-() const { return {-x, -y}; }
    Point2F& operator+=(const Point2F& p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    Point2F& operator-=(const Point2F& p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    Point2F& operator*=(F32 s) {
        x *= s;
        y *= s;
        return *this;
    }
};

// Kernels and SDK calls see this as three consecutive F32, and PlaneF derives from it and
// continues the sequence with d. A virtual function or an extra member would break both uses.
class Point3F {
public:
    F32 x = 0.0f;
    F32 y = 0.0f;
    F32 z = 0.0f;

    Point3F() = default;
    Point3F(F32 ix, F32 iy, F32 iz) : x(ix), y(iy), z(iz) {}
    void set(F32 ix, F32 iy, F32 iz) {
        x = ix;
        y = iy;
        z = iz;
    }
    void zero() { x = y = z = 0.0f; }
    // Exact test without tolerance; a tiny remainder from earlier arithmetic counts as non-zero.
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    F32 lenSquared() const { return x * x + y * y + z * z; }
    F32 len() const { return std::sqrt(lenSquared()); }
    // Unit length; the zero vector becomes (0, 0, 1).
    void normalize();
    // Needs a non-zero vector, since the (0, 0, 1) fallback covers only the version without a
    // length.
    void normalize(F32 length);
    void interpolate(const Point3F& from, const Point3F& to, F32 t);
    void neg() {
        x = -x;
        y = -y;
        z = -z;
    }
    // Multiplies component by component, as when applying a per-axis scale; convolveInverse undoes
    // it up to rounding.
    void convolve(const Point3F& p) {
        x *= p.x;
        y *= p.y;
        z *= p.z;
    }
    // Every component of p must be non-zero.
    void convolveInverse(const Point3F& p) {
        x /= p.x;
        y /= p.y;
        z /= p.z;
    }
    // To gather bounds, start from the first point rather than a default one: the zeros would
    // otherwise take part, and points that are all positive would leave the minimum at 0.
    void setMin(const Point3F& p) {
        x = p.x < x ? p.x : x;
        y = p.y < y ? p.y : y;
        z = p.z < z ? p.z : z;
    }
    void setMax(const Point3F& p) {
        x = p.x > x ? p.x : x;
        y = p.y > y ? p.y : y;
        z = p.z > z ? p.z : z;
    }
    // Indexes from the address of x, so i must be 0, 1 or 2; there is no range check.
    F32 operator[](U32 i) const { return (&x)[i]; }
    F32& operator[](U32 i) { return (&x)[i]; }
    // Lets a point be passed straight to kernels that take F32 pointers. The pointer refers to the
    // object itself and is valid only while it lives.
    operator F32*() { return &x; }
    operator const F32*() const { return &x; }
    bool operator==(const Point3F& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const Point3F& p) const { return !(*this == p); }
    Point3F operator+(const Point3F& p) const { return {x + p.x, y + p.y, z + p.z}; }
    Point3F operator-(const Point3F& p) const { return {x - p.x, y - p.y, z - p.z}; }
    Point3F operator*(F32 s) const { return {x * s, y * s, z * s}; }
    Point3F operator/(F32 s) const { return {x / s, y / s, z / s}; }
    Point3F operator-() const { return {-x, -y, -z}; }
    Point3F& operator+=(const Point3F& p) {
        x += p.x;
        y += p.y;
        z += p.z;
        return *this;
    }
    Point3F& operator-=(const Point3F& p) {
        x -= p.x;
        y -= p.y;
        z -= p.z;
        return *this;
    }
    Point3F& operator*=(F32 s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Point3F& operator/=(F32 s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
};

// As a column vector, w decides how much of a matrix's translation applies: 1 for a position, 0
// for a direction. The default is 0.
class Point4F {
public:
    F32 x = 0.0f;
    F32 y = 0.0f;
    F32 z = 0.0f;
    F32 w = 0.0f;

    Point4F() = default;
    Point4F(F32 ix, F32 iy, F32 iz, F32 iw) : x(ix), y(iy), z(iz), w(iw) {}
    void set(F32 ix, F32 iy, F32 iz, F32 iw) {
        x = ix;
        y = iy;
        z = iz;
        w = iw;
    }
    F32 operator[](U32 i) const { return (&x)[i]; }
    F32& operator[](U32 i) { return (&x)[i]; }
    operator F32*() { return &x; }
    operator const F32*() const { return &x; }
    bool operator==(const Point4F& p) const { return x == p.x && y == p.y && z == p.z && w == p.w; }
    bool operator!=(const Point4F& p) const { return !(*this == p); }
};

inline Point3F operator*(F32 s, const Point3F& p) {
    return p * s;
}

// For a unit b this is the signed length of a along b; zero means the two are perpendicular.
inline F32 mDot(const Point3F& a, const Point3F& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Cross product through the platform vector routine.
void mCross(const Point3F& a, const Point3F& b, Point3F* out);

// Returns by value for use inside expressions. Order matters, since swapping a and b negates the
// result: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1).
inline Point3F mCross(const Point3F& a, const Point3F& b) {
    Point3F r;
    mCross(a, b, &r);
    return r;
}
