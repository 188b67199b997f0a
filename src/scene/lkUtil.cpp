/*
 * Clips polygons to planes and uses that to shrink a view frustum and viewport to the part seen
 * through a set of windings. lkComputeNewFrustum fills the shared sPortal with matrices and
 * planes, projectClipAndBoundWinding clips and projects each winding with them while widening
 * common bounds, and fixupViewport turns the result into whole pixels. Because sPortal is a single
 * static, these calls must not overlap. The front of a plane is the side that is kept, so the
 * order of the points that build a plane matters throughout.
 */
#include "scene/lkUtil.h"

#include <cmath>
#include <initializer_list>

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformAssert.h"

namespace {

// Points nearer to a plane than this count as lying on it, so clipping does not cut slivers from
// edges that merely touch. It is a true distance only for planes with unit normals.
constexpr F32 kOnPlane = 0.005f;

S32 sideOf(const PlaneF& plane, const Point3F& p) {
    const F32 dist = plane.distToPlane(p);
    return dist >= kOnPlane ? 1 : (dist <= -kOnPlane ? -1 : 0);
}

// Finds where ab meets the plane: with a at distance 2 and b at -6, t = -2 / -8 = 0.25. The ends
// must differ in distance, or the division is by zero; clipWinding calls it only for edges with
// one end behind.
Point3F crossing(const PlaneF& plane, const Point3F& a, const Point3F& b) {
    const Point3F ab = b - a;
    const F32 t = -(plane.distToPlane(a)) / mDot(plane.getNormal(), ab);
    return a + ab * t;
}

// Clips in place, keeping the front part. The walk starts at a point strictly in front, copies
// points until an edge goes behind, adds the crossing, skips the run behind and resumes at the
// crossing back. For a square with points 0 and 1 in front and 2 and 3 behind, the result is 0, 1,
// the crossing on 1-2 and the crossing on 3-0.
void clipWinding(Point3F* points, U32& count, const PlaneF& plane, const char* who) {
    const U32 n = count;
    AssertFatal(n <= LKMaxWindingPoints, "MaxWindingPoints exceeded in scenegraph.  Fatal error.");
    if (n == 0 || n > LKMaxWindingPoints) {
        count = 0;
        return;
    }
    S8 sides[LKMaxWindingPoints];
    U32 start = n;
    for (U32 i = 0; i < n; i++) {
        sides[i] = S8(sideOf(plane, points[i]));
        if (start == n && sides[i] > 0)
            start = i;
    }
    // Nothing is strictly in front, so nothing is left; this also drops a polygon lying in the
    // plane itself.
    if (start == n) {
        count = 0;
        return;
    }

    // A convex winding of n points clips to at most n + 1; anything a non-convex one makes beyond
    // the limit is caught before it is written, so the scratch never overflows.
    Point3F out[LKMaxWindingPoints + 1];
    U32 outCount = 0;
    bool overflow = false;
    auto push = [&](const Point3F& p) {
        if (outCount == LKMaxWindingPoints + 1) {
            overflow = true;
            return;
        }
        out[outCount++] = p;
    };
    U32 cur = start, next = (start + 1) % n;
    while (next != start && !overflow) {
        const S32 sc = sides[cur], sn = sides[next];
        if (sc >= 0 && sn >= 0) {
            push(points[cur]);
            cur = next;
            next = (next + 1) % n;
            continue;
        }
        if (sc < 0) {
            // The walk starts in front and steps over every run behind, so this cannot happen.
            AssertFatal(false, avar("%s::clipToPlane: error in polygon clipper", who));
            count = 0;
            return;
        }
        // The current point is in front or on the plane and the next is behind. A point on the
        // plane already is the crossing, so only one strictly in front adds another.
        push(points[cur]);
        if (sc > 0)
            push(crossing(plane, points[cur], points[next]));
        next = (next + 1) % n;
        // Ends at the latest at start, which is in front.
        while (sides[next] < 0)
            next = (next + 1) % n;
        const U32 last = (next + n - 1) % n;
        // The last point behind is overwritten with the crossing back in and marked as on the
        // plane, so the walk can carry on from it. This must come after the crossing out was
        // computed: with a single point behind, both edges share it.
        points[last] = crossing(plane, points[last], points[next]);
        sides[last] = 0;
        cur = last;
    }
    // The loop stops when next returns to start, with the current point not yet written.
    push(points[cur]);

    // Checked before the copy: a result past the limit never reaches the caller's array.
    AssertFatal(!overflow && outCount <= LKMaxWindingPoints, "MaxWindingPoints exceeded in scenegraph.  Fatal error.");
    if (overflow || outCount > LKMaxWindingPoints) {
        count = 0;
        return;
    }
    for (U32 i = 0; i < outCount; i++)
        points[i] = out[i];
    // The count can grow by one, from 4 to 5 when one corner of a square is cut off, so the
    // caller's array needs the spare room.
    count = outCount;
}

// Working values of one lkComputeNewFrustum call, read by the projection of each winding.
struct PortalFrustum {
    Point3F camPoint;
    MatrixF wsToOS;
    MatrixF proj;
    PlaneF far, xMin, xMax, yMin, yMax;
    Point3F windingPoints[LKMaxWindingPoints + 2];
};
PortalFrustum sPortal;

// The far plane faces the eye: its normal runs from far point F towards the eye.
PlaneF farPlaneFacing(const Point3F& eye, const Point3F& far) {
    Point3F normal = eye - far;
    normal.normalize();
    // The far point itself gets distance 0 and the eye a positive one, so geometry beyond the far
    // plane is what gets clipped.
    return PlaneF(normal.x, normal.y, normal.z, -mDot(far, normal));
}

// Widens bounds (min x, max x, min y, max y) by what is visible of one winding. The bounds carry
// over between calls, so the caller must seed them; they stay untouched when false is returned.
bool projectClipAndBoundWinding(const LKWinding& winding, F64* bounds) {
    U32 count = winding.numPoints < 32 ? winding.numPoints : 32;
    // Works on a copy because clipping overwrites its points.
    for (U32 i = 0; i < count; i++)
        sPortal.windingPoints[i] = winding.points[i];
    const PlaneF* planes[5] = {&sPortal.far, &sPortal.xMin, &sPortal.xMax, &sPortal.yMin, &sPortal.yMax};
    for (const PlaneF* plane : planes) {
        clipWinding(sPortal.windingPoints, count, *plane, "lkUtil");
        if (count == 0)
            return false;
    }
    bool any = false;
    for (U32 i = 0; i < count; i++) {
        const Point3F& p = sPortal.windingPoints[i];
        Point4F h(p.x, p.y, p.z, 1.0f);
        // By now proj also contains the modelview matrix, so the points need no separate transform
        // into eye space.
        sPortal.proj.mul(h);
        // A point at or behind the eye has no place on the screen.
        if (!(h.w > 1e-6f))
            continue;
        const F64 sx = h.x / h.w, sy = h.y / h.w;
        bounds[0] = std::fmin(bounds[0], sx);
        bounds[1] = std::fmax(bounds[1], sx);
        bounds[2] = std::fmin(bounds[2], sy);
        bounds[3] = std::fmax(bounds[3], sy);
        any = true;
    }
    if (!any)
        return false;
    // The on-plane tolerance and rounding can leave points slightly outside the screen; the limits
    // keep the new frustum within the old one.
    bounds[0] = std::fmax(bounds[0], -1.0);
    bounds[2] = std::fmax(bounds[2], -1.0);
    bounds[1] = std::fmin(bounds[1], 1.0);
    bounds[3] = std::fmin(bounds[3], 1.0);
    return true;
}

} // namespace

// The normal is (a - b) x (c - b), so swapping a and c turns the plane round. Points in a line
// have no normal and give a level plane through b facing up.
PlaneF lkPlaneFromPoints(const Point3F& a, const Point3F& b, const Point3F& c) {
    Point3F normal = mCross(a - b, c - b);
    if (normal.lenSquared() == 0.0f)
        return PlaneF(0.0f, 0.0f, 1.0f, -b.z);
    normal.normalize();
    return PlaneF(normal.x, normal.y, normal.z, -mDot(b, normal));
}

void lkUtil_clipToPlane(Point3F* points, U32& count, const PlaneF& plane) {
    clipWinding(points, count, plane, "windingClipper");
}

namespace lkUtil {

// Builds four planes through e and the edges of the quad, and a fifth through the quad. With e at
// the origin and corners at y = 1, x and z = ±1, the left plane faces +x and the fifth faces back
// to e, so the fronts enclose the pyramid between them. Corners given in mirrored order put e
// behind the fifth plane, and all five are then turned round.
void lkOrientClipPlanes(PlaneF* planes, const Point3F& e, const Point3F& ul, const Point3F& ll,
                        const Point3F& ur, const Point3F& lr) {
    planes[0] = lkPlaneFromPoints(e, ul, ll);
    planes[1] = lkPlaneFromPoints(e, ur, ul);
    planes[2] = lkPlaneFromPoints(e, lr, ur);
    planes[3] = lkPlaneFromPoints(e, ll, lr);
    planes[4] = lkPlaneFromPoints(ul, ur, lr);
    if (planes[4].distToPlane(e) <= -kOnPlane)
        for (U32 i = 0; i < 5; i++)
            planes[i].neg();
}

void lkComputeOSFrustumPlanes(const F64* frustum, const MatrixF& eyeToObject, const Point3F& cam, PlaneF& farPlane,
                              PlaneF& xMin, PlaneF& xMax, PlaneF& yMin, PlaneF& yMax) {
    const F32 l = F32(frustum[0]), r = F32(frustum[1]), b = F32(frustum[2]), t = F32(frustum[3]);
    const F32 n = F32(frustum[4]), f = F32(frustum[5]);
    // Eye space looks along y. Scaling by 1000 slides the corners along rays from the eye, which
    // leaves the side planes unchanged provided cam is the eye's position in object space.
    Point3F ul(1000 * l, 1000 * n, 1000 * t), ur(1000 * r, 1000 * n, 1000 * t);
    Point3F ll(1000 * l, 1000 * n, 1000 * b), lr(1000 * r, 1000 * n, 1000 * b);
    Point3F far(0, f, 0);
    for (Point3F* p : {&ul, &ur, &ll, &lr, &far})
        eyeToObject.mulP(*p);
    farPlane = farPlaneFacing(cam, far);
    xMin = lkPlaneFromPoints(cam, ul, ll);
    xMax = lkPlaneFromPoints(cam, lr, ur);
    yMin = lkPlaneFromPoints(cam, ur, ul);
    yMax = lkPlaneFromPoints(cam, ll, lr);
}

// Returns false when no winding is visible; newViewport is then unchanged, but newFrustum already
// holds the starting bounds. The two frustum arrays must be distinct, because the old one is read
// again after the new one is written. Only the first four entries of newFrustum are set.
bool lkComputeNewFrustum(const F64* oldFrustum, F64 nearPlane, F64 farPlane, const RectI& oldViewport,
                         const LKWinding* windings, U32 windingCount, const MatrixF& modelview, F64* newFrustum,
                         RectI& newViewport, bool flipped) {
    zuvedMatrixMode(GL_PROJECTION);
    // The GL projection stack serves as scratch space for building the matrix, so the caller's
    // projection survives. The matrix mode is left at modelview.
    zuvedPushMatrix();
    zuvedLoadIdentity();
    dglSetFrustum(oldFrustum[0], oldFrustum[1], oldFrustum[2], oldFrustum[3], nearPlane, farPlane, false);
    dglGetProjection(&sPortal.proj);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);

    sPortal.proj.mul(modelview);
    sPortal.wsToOS = modelview;
    // The inverse carries the eye and the frustum corners into the space of the windings, where
    // the clipping is done.
    sPortal.wsToOS.inverse();
    sPortal.camPoint.zero();
    sPortal.wsToOS.mulP(sPortal.camPoint);

    const F32 l = F32(oldFrustum[0]), r = F32(oldFrustum[1]), b = F32(oldFrustum[2]), t = F32(oldFrustum[3]);
    const F32 n = F32(nearPlane);
    Point3F ul(l, n, t), ur(r, n, t), ll(l, n, b), lr(r, n, b), far(0, F32(farPlane), 0);
    for (Point3F* p : {&ul, &ur, &ll, &lr, &far})
        sPortal.wsToOS.mulP(*p);
    const Point3F& cam = sPortal.camPoint;
    sPortal.far = farPlaneFacing(cam, far);
    sPortal.xMin = lkPlaneFromPoints(cam, ul, ll);
    sPortal.xMax = lkPlaneFromPoints(cam, lr, ur);
    sPortal.yMin = lkPlaneFromPoints(cam, ur, ul);
    sPortal.yMax = lkPlaneFromPoints(cam, ll, lr);
    // A mirrored view reverses the corner order and with it the side planes. The far plane is
    // built from the direction to the eye, so it needs no turn.
    if (flipped)
        for (PlaneF* p : {&sPortal.xMin, &sPortal.xMax, &sPortal.yMin, &sPortal.yMax})
            p->neg();

    // Inverted extremes, so that the first projected point replaces them all.
    newFrustum[0] = 1e10, newFrustum[1] = -1e10, newFrustum[2] = 1e10, newFrustum[3] = -1e10;
    bool seen = false;
    for (U32 i = 0; i < windingCount; i++)
        seen = projectClipAndBoundWinding(windings[i], newFrustum) || seen;
    if (!seen)
        return false;

    const F64 bx0 = newFrustum[0], bx1 = newFrustum[1], by0 = newFrustum[2], by1 = newFrustum[3];
    const F64 L = oldFrustum[0], R = oldFrustum[1], B = oldFrustum[2], T = oldFrustum[3];
    // Maps -1..1 onto the old extents: with L = -2, R = 2 and bx0 = -0.5, the new left is -2 + 4 x
    // 0.5 / 2 = -1.
    newFrustum[0] = L + (R - L) * (1 + bx0) / 2;
    newFrustum[1] = L + (R - L) * (1 + bx1) / 2;
    newFrustum[2] = B + (T - B) * (1 + by0) / 2;
    newFrustum[3] = B + (T - B) * (1 + by1) / 2;
    fixupViewport(oldFrustum, oldViewport, newFrustum, newViewport);
    return true;
}

// Reads newFrustum as input and adjusts it in place. The old frustum and viewport must have
// non-zero width and height, as both are divided by.
void fixupViewport(const F64* oldFrustum, const RectI& oldViewport, F64* newFrustum, RectI& newViewport) {
    const F64 L = oldFrustum[0], R = oldFrustum[1], B = oldFrustum[2], T = oldFrustum[3];
    F64& l = newFrustum[0];
    F64& r = newFrustum[1];
    F64& b = newFrustum[2];
    F64& t = newFrustum[3];
    const F64 x = oldViewport.point.x, y = oldViewport.point.y;
    const F64 w = oldViewport.extent.x, h = oldViewport.extent.y;
    const F64 ux = (r - l) / w, uy = (t - b) / h;

    const F32 px0 = F32(x + w * (l - L) / (R - L));
    const F32 px1 = F32((x + w) - w * (R - r) / (R - L));
    // Rounds outwards so that partly covered pixels stay in. With an old range of -1..1 over 100
    // pixels from 0, l = -0.49 and r = 0.49 fall at 25.5 and 74.5, giving pixels 25 to 75.
    const F32 X0 = std::floor(px0), X1 = std::ceil(px1);
    l = l - (px0 - X0) * ux;
    r = r + (X1 - px1) * ux;
    newViewport.point.x = S32(X0);
    newViewport.extent.x = S32(X1 - X0);

    // Viewport y grows downwards while the frustum's grows upwards, so the top is measured from T:
    // with a range of -1..1 over 100 pixels from 0, t = 0.5 lands at 25.
    const F32 py0 = F32(y + h * (T - t) / (T - B));
    const F32 py1 = F32((y + h) - h * (b - B) / (T - B));
    const F32 Y0 = std::floor(py0), Y1 = std::ceil(py1);
    t = t + (py0 - Y0) * uy;
    b = b - (Y1 - py1) * uy;
    newViewport.point.y = S32(Y0);
    newViewport.extent.y = S32(Y1 - Y0);
}

} // namespace lkUtil
