// Box3F: an axis-aligned box from min to max; valid when min <= max on every axis.
#pragma once

#include "math/mPoint.h"

class MatrixF;

class Box3F {
public:
    Point3F min;
    Point3F max;

    Box3F() = default;
    Box3F(const Point3F& mn, const Point3F& mx) : min(mn), max(mx) {}
    Box3F(F32 x0, F32 y0, F32 z0, F32 x1, F32 y1, F32 z1) : min(x0, y0, z0), max(x1, y1, z1) {}

    bool isValidBox() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
    F32 len_x() const { return max.x - min.x; }
    F32 len_y() const { return max.y - min.y; }
    F32 len_z() const { return max.z - min.z; }
    Point3F getCenter() const { return (min + max) * 0.5f; }
    void getCenter(Point3F* c) const { *c = getCenter(); }
    bool isContained(const Point3F& p) const {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y && p.z >= min.z && p.z < max.z;
    }
    bool isContained(const Box3F& b) const {
        return b.min.x >= min.x && b.max.x <= max.x && b.min.y >= min.y && b.max.y <= max.y && b.min.z >= min.z &&
               b.max.z <= max.z;
    }
    bool isOverlapped(const Box3F& b) const {
        return !(b.min.x > max.x || b.min.y > max.y || b.min.z > max.z || min.x > b.max.x || min.y > b.max.y ||
                 min.z > b.max.z);
    }
    void intersect(const Box3F& b) {
        min.setMax(b.min);
        max.setMin(b.max);
    }
    void extend(const Point3F& p) {
        min.setMin(p);
        max.setMax(p);
    }
    F32 getSqDistanceToPoint(const Point3F& p) const;

    // Whether the segment start->end meets the box (slab test). On a hit, t is the segment
    // parameter of the first contact and normal the face normal there; a segment that starts
    // inside gets t = 0 and a zero normal.
    bool collideLine(const Point3F& start, const Point3F& end, F32* t, Point3F* normal) const;
    bool collideLine(const Point3F& start, const Point3F& end) const;
    // Separating-axis test against a box with the given half-extents, centred on the
    // translation of transform with the columns of its 3x3 as axes. Touching counts.
    bool collideOrientedBox(const Point3F& halfExtents, const MatrixF& transform) const;

    bool operator==(const Box3F& b) const { return min == b.min && max == b.max; }
    bool operator!=(const Box3F& b) const { return !(*this == b); }
};
