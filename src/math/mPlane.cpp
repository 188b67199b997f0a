/*
 * Builds a plane from three points and finds where a line meets a plane, both using the inherited
 * normal.
 */
#include "math/mPlane.h"

void PlaneF::set(const Point3F& i, const Point3F& j, const Point3F& k) {
    // Collinear points give a zero cross product, which normalize turns into (0, 0, 1).
    Point3F n = mCross(k - j, i - j);
    n.normalize();
    set(j, n);
}

F32 PlaneF::intersect(const Point3F& start, const Point3F& end) const {
    const F32 den = mDot(end - start, *this);
    if (den == 0.0f)
        return 2.0f;
    return -distToPlane(start) / den;
}
