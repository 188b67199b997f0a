/*
 * Distance and intersection tests for an axis-aligned box. The segment test narrows one parameter
 * interval axis by axis, and the oriented-box test looks for an axis on which the two boxes'
 * projections stay apart. Both return false at the first axis that rules contact out.
 */
#include "math/mBox.h"

#include <cmath>

#include "math/mMatrix.h"

// Sums the squared overshoot per axis, 0 for a point inside. For a box from 0 to 1 on each axis,
// (2, -1, 0.5) gives 1 + 1 + 0 = 2.
F32 Box3F::getSqDistanceToPoint(const Point3F& p) const {
    F32 sum = 0.0f;
    for (U32 i = 0; i < 3; ++i) {
        F32 v = 0.0f;
        if (p[i] < min[i])
            v = min[i] - p[i];
        else if (p[i] > max[i])
            v = p[i] - max[i];
        sum += v * v;
    }
    return sum;
}

// Keeps the part of the segment inside all slabs seen so far as tEnter..tExit. For a box from 0 to
// 1, going from (-1, 0.5, 0.5) to (3, 0.5, 0.5) enters at 0.25 and leaves at 0.5, with normal (-1,
// 0, 0). The outputs are written only on a hit.
bool Box3F::collideLine(const Point3F& start, const Point3F& end, F32* t, Point3F* normal) const {
    F32 tEnter = 0.0f;
    F32 tExit = 1.0f;
    Point3F hitNormal(0.0f, 0.0f, 0.0f);
    for (U32 i = 0; i < 3; ++i) {
        const F32 s = start[i], e = end[i];
        const F32 lo = min[i], hi = max[i];
        F32 t0, t1;
        Point3F candidate(0.0f, 0.0f, 0.0f);
        if (s < e) {
            if (s > hi || e < lo)
                return false;
            t0 = s < lo ? (lo - s) / (e - s) : 0.0f;
            t1 = e > hi ? (hi - s) / (e - s) : 1.0f;
            candidate[i] = -1.0f;
        } else {
            // Also takes s == e. Past this test s lies within the slab, so neither division below
            // is reached and e - s = 0 does no harm.
            if (e > hi || s < lo)
                return false;
            t0 = s > hi ? (hi - s) / (e - s) : 0.0f;
            t1 = e < lo ? (lo - s) / (e - s) : 1.0f;
            candidate[i] = 1.0f;
        }
        // The strict comparison leaves the normal zero for a start inside the box, and on a tie
        // keeps the earlier axis.
        if (t0 > tEnter) {
            tEnter = t0;
            hitNormal = candidate;
        }
        if (t1 < tExit)
            tExit = t1;
        if (tEnter > tExit)
            return false;
    }
    *t = tEnter;
    *normal = hitNormal;
    return true;
}

bool Box3F::collideLine(const Point3F& start, const Point3F& end) const {
    F32 t;
    Point3F n;
    return collideLine(start, end, &t, &n);
}

// Tries 15 axes: three of this box, three of the other and nine cross products. The columns of
// xform must be unit length, since bRadii is used unscaled.
bool Box3F::collideOrientedBox(const Point3F& bRadii, const MatrixF& xform) const {
    const Point3F a = (max - min) * 0.5f;
    const Point3F c = (min + max) * 0.5f;
    const Point3F T = xform.getPosition() - c;
    F32 R[3][3];
    F32 absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = xform(i, j);
            absR[i][j] = std::fabs(R[i][j]);
        }

    for (int i = 0; i < 3; ++i) {
        const F32 rb = bRadii[0] * absR[i][0] + bRadii[1] * absR[i][1] + bRadii[2] * absR[i][2];
        if (std::fabs(T[i]) > a[i] + rb)
            return false;
    }
    // The other box's axes: T and this box's half-extents are projected onto column j.
    for (int j = 0; j < 3; ++j) {
        const F32 proj = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        const F32 ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        if (std::fabs(proj) > ra + bRadii[j])
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // T projected onto the cross product of this box's axis i and the other's axis j. For
            // exactly parallel axes both sides are 0, and the strict comparison then separates
            // nothing.
            const F32 proj = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            const F32 ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const F32 rb = bRadii[j1] * absR[i][j2] + bRadii[j2] * absR[i][j1];
            if (std::fabs(proj) > ra + rb)
                return false;
        }
    }
    // No axis separates the boxes, so they touch or overlap.
    return true;
}
