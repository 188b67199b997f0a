// A sphere: centre and radius.
#pragma once

#include "math/mPoint.h"

// Both tests compare squared distances, which avoids a square root, and accept contact: radii 2
// and 3 at distance 5 intersect.
class SphereF {
public:
    Point3F center;
    F32 radius = 0.0f;

    SphereF() = default;
    SphereF(const Point3F& c, F32 r) : center(c), radius(r) {}
    bool isContained(const Point3F& p) const { return (p - center).lenSquared() <= radius * radius; }
    bool isIntersecting(const SphereF& s) const {
        const F32 r = radius + s.radius;
        return (s.center - center).lenSquared() <= r * r;
    }
};
