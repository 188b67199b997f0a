// A point in double precision, for the light-map frames and shadow rays that bake lighting.
#pragma once

#include <cmath>

#include "math/mPoint.h"
#include "platform/types.h"

// Holds positions and directions as three F64 values. Arithmetic returns new points, while set and
// += change the point in place.
struct Point3D {
    F64 x = 0, y = 0, z = 0;

    Point3D() = default;
    Point3D(F64 ix, F64 iy, F64 iz) : x(ix), y(iy), z(iz) {}
    explicit Point3D(const Point3F& p) : x(p.x), y(p.y), z(p.z) {}

    void set(F64 ix, F64 iy, F64 iz) { x = ix, y = iy, z = iz; }
    // Rounds each component to F32, so a point converted to Point3F and back can lose its low
    // digits.
    Point3F toPoint3F() const { return Point3F(F32(x), F32(y), F32(z)); }
    // An index other than 0 or 1 selects z; there is no range check.
    F64 operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    F64& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    Point3D operator+(const Point3D& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3D operator-(const Point3D& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3D operator*(F64 s) const { return {x * s, y * s, z * s}; }
    Point3D& operator+=(const Point3D& o) {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    bool operator==(const Point3D&) const = default;
    F64 lenSquared() const { return x * x + y * y + z * z; }
};

inline F64 mDot(const Point3D& a, const Point3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped
// gives (0, 0, -1).
inline Point3D mCross(const Point3D& a, const Point3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
