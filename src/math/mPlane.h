// A plane n.p + d = 0, stored as the normal (x, y, z) followed by d.
#pragma once

#include "math/mPoint.h"

class PlaneF : public Point3F {
public:
    F32 d = 0.0f;

    enum Side { Front = 1, On = 0, Back = -1 };

    PlaneF() = default;
    PlaneF(F32 nx, F32 ny, F32 nz, F32 id) : Point3F(nx, ny, nz), d(id) {}
    // The plane through p with normal n (n is used as given).
    PlaneF(const Point3F& p, const Point3F& n) { set(p, n); }
    void set(F32 nx, F32 ny, F32 nz, F32 id) {
        Point3F::set(nx, ny, nz);
        d = id;
    }
    void set(const Point3F& p, const Point3F& n) {
        Point3F::set(n.x, n.y, n.z);
        d = -mDot(p, n);
    }
    // The plane through three points, normal (k - j) x (i - j) normalised.
    void set(const Point3F& i, const Point3F& j, const Point3F& k);
    const Point3F& getNormal() const { return *this; }
    F32 distToPlane(const Point3F& p) const { return x * p.x + y * p.y + z * p.z + d; }
    Side whichSide(const Point3F& p) const {
        const F32 dist = distToPlane(p);
        return dist > 0.0f ? Front : (dist < 0.0f ? Back : On);
    }
    // Parameter t along start->end where the segment meets the plane; a value outside
    // 0..1 means no crossing within the segment, and a parallel segment gives 2.
    F32 intersect(const Point3F& start, const Point3F& end) const;
    void neg() {
        Point3F::neg();
        d = -d;
    }
};
