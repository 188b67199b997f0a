// Geometry of views and portals: clipping convex windings against planes, the clip planes of a
// view frustum, and the reduced frustum and viewport through which a portal is seen. The inside
// of every plane here is its positive side; a point within 0.005 of a plane lies on it.
#pragma once

#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mRect.h"

// A convex polygon of at most 32 points, as mirror surfaces hand them in.
struct LKWinding {
    Point3F points[32];
    U32 numPoints = 0;
};

// The most points a clipped winding may hold.
constexpr U32 LKMaxWindingPoints = 128;

// The plane through a, b, c with normal (a - b) x (c - b); three collinear points give the plane
// of normal (0, 0, 1) through b's height.
PlaneF lkPlaneFromPoints(const Point3F& a, const Point3F& b, const Point3F& c);

// Clips the winding in place to the positive side of plane. A convex winding gains at most one
// point, so points must have room for count + 1 entries. A winding with no point at least 0.005
// in front vanishes (count 0).
void lkUtil_clipToPlane(Point3F* points, U32& count, const PlaneF& plane);

namespace lkUtil {

// The five clip planes (left, top, right, bottom, far) of a frustum given the eye and its four
// far corners in world space, oriented so that the inside is positive whatever the handedness.
void lkOrientClipPlanes(PlaneF* planes, const Point3F& cameraPosition, const Point3F& upperLeft,
                        const Point3F& lowerLeft, const Point3F& upperRight, const Point3F& lowerRight);

// The five planes of the frustum (left, right, bottom, top at the near plane, near, far) in an
// object's space; eyeToObject carries eye space (x right, y forward, z up) into it.
void lkComputeOSFrustumPlanes(const F64* frustum, const MatrixF& eyeToObject, const Point3F& cameraPosition,
                              PlaneF& farPlane, PlaneF& xMin, PlaneF& xMax, PlaneF& yMin, PlaneF& yMax);

// The frustum and viewport of what is seen through the windings; false (newViewport untouched)
// when no winding is in view. modelview carries the windings' space into eye space. Uses the GL
// projection stack and leaves it as it was.
bool lkComputeNewFrustum(const F64* oldFrustum, F64 nearPlane, F64 farPlane, const RectI& oldViewport,
                         const LKWinding* windings, U32 windingCount, const MatrixF& modelview, F64* newFrustum,
                         RectI& newViewport, bool flipped);

// Snaps the new frustum's edges outward to whole pixels of the old viewport.
void fixupViewport(const F64* oldFrustum, const RectI& oldViewport, F64* newFrustum, RectI& newViewport);

} // namespace lkUtil
