// Axis-aligned rectangles: a corner point and an extent.
#pragma once

#include "math/mPoint.h"

// Covers point up to, but not including, point + extent on both axes, so neighbours sharing an
// edge have no pixel in common. A rectangle at x = 0 with width 10 contains x = 9 but not x = 10.
// The sums of corner and extent must fit in S32.
class RectI {
public:
    Point2I point;
    Point2I extent;

    RectI() = default;
    RectI(const Point2I& p, const Point2I& e) : point(p), extent(e) {}
    RectI(S32 x, S32 y, S32 w, S32 h) : point(x, y), extent(w, h) {}
    void set(S32 x, S32 y, S32 w, S32 h) {
        point.set(x, y);
        extent.set(w, h);
    }
    bool isValidRect() const { return extent.x > 0 && extent.y > 0; }
    bool pointInRect(const Point2I& p) const {
        return p.x >= point.x && p.x < point.x + extent.x && p.y >= point.y && p.y < point.y + extent.y;
    }
    // Clips this rectangle to r; false when nothing is left.
    bool intersect(const RectI& r) {
        // The overlap runs from the larger of the near corners to the smaller of the far ones: (0,
        // 0, 10, 10) clipped to (6, 4, 10, 10) becomes (6, 4, 4, 6).
        const S32 x0 = point.x > r.point.x ? point.x : r.point.x;
        const S32 y0 = point.y > r.point.y ? point.y : r.point.y;
        const S32 x1a = point.x + extent.x, x1b = r.point.x + r.extent.x;
        const S32 y1a = point.y + extent.y, y1b = r.point.y + r.extent.y;
        const S32 x1 = x1a < x1b ? x1a : x1b;
        const S32 y1 = y1a < y1b ? y1a : y1b;
        // Touching edges count as no overlap. Only the extent is cleared; point keeps its former
        // value.
        if (x1 <= x0 || y1 <= y0) {
            extent.set(0, 0);
            return false;
        }
        set(x0, y0, x1 - x0, y1 - y0);
        return true;
    }
    // r is taken by value because intersect clips the object it is called on.
    bool overlaps(RectI r) const { return r.intersect(*this); }
    bool operator==(const RectI& r) const { return point == r.point && extent == r.extent; }
    bool operator!=(const RectI& r) const { return !(*this == r); }
};

// Uses the same half-open bounds as RectI, in floats. Equality is exact, with no tolerance for
// rounding.
class RectF {
public:
    Point2F point;
    Point2F extent;

    RectF() = default;
    RectF(const Point2F& p, const Point2F& e) : point(p), extent(e) {}
    RectF(F32 x, F32 y, F32 w, F32 h) : point(x, y), extent(w, h) {}
    void set(F32 x, F32 y, F32 w, F32 h) {
        point.set(x, y);
        extent.set(w, h);
    }
    bool isValidRect() const { return extent.x > 0.0f && extent.y > 0.0f; }
    bool pointInRect(const Point2F& p) const {
        return p.x >= point.x && p.x < point.x + extent.x && p.y >= point.y && p.y < point.y + extent.y;
    }
    bool operator==(const RectF& r) const { return point == r.point && extent == r.extent; }
    bool operator!=(const RectF& r) const { return !(*this == r); }
};
