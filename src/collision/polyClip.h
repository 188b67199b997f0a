// Plane-mask clipping shared by the clipping poly lists: each vertex is classified once into a
// 32-bit mask (bit i for plane i; planes from the 33rd on own no bit and never clip), and a
// polygon's index run is cut with Sutherland-Hodgman passes over only the planes it straddles.
#pragma once

#include "core/tVector.h"
#include "math/mPlane.h"

struct ClipVertex {
    Point3F point;
    U32 mask = 0;
};

inline U32 clipPlaneBit(U32 i) { return i < 32 ? 1u << i : 0u; }

// Bits of the planes the point lies strictly in front of (or on or in front of, with onIsOutside).
U32 clipMask(const Vector<PlaneF>& planes, const Point3F& p, bool onIsOutside = false);

// How a vertex made on plane i is classified against the later planes: only the first later
// plane it lies outside of, or all of them.
enum class LaterPlanes { First, All };

// Clips the index run [start, end of indexList) by every plane whose bit is in planeBits, in
// ascending order; each pass appends its ring behind the previous one. On success start is the
// final ring's first position (the ring runs to the end of indexList); false when a pass leaves
// fewer than three corners. Made vertices are appended to vertexList either way.
bool clipIndexRun(Vector<ClipVertex>& vertexList, Vector<U32>& indexList, const Vector<PlaneF>& planes,
                  U32 planeBits, U32& start, LaterPlanes later);

// The whole filter of one polygon whose run starts at vertexStart: kept unchanged when every
// corner is inside, dropped when every corner is outside one plane, else clipped and moved back
// to vertexStart. Answers the kept corner count, or -1 when dropped (its run is then removed).
S32 clipPolygonRun(Vector<ClipVertex>& vertexList, Vector<U32>& indexList, const Vector<PlaneF>& planes,
                   U32 vertexStart);
