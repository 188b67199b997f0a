/*
 * Clips convex polygons held as index runs against a set of planes, whose inside is the negative
 * side. Each vertex carries a mask of the planes it is outside of, so whole polygons can be
 * accepted or rejected without computing intersections. clipPolygonRun wraps clipIndexRun and puts
 * the result back where the polygon began.
 */
#include "collision/polyClip.h"

U32 clipMask(const Vector<PlaneF>& planes, const Point3F& p, bool onIsOutside) {
    U32 mask = 0;
    // One mask bit per plane, so planes from the 33rd on are ignored.
    const U32 n = planes.size() < 32 ? planes.size() : 32;
    for (U32 i = 0; i < n; i++) {
        const F32 dist = planes[i].distToPlane(p);
        if (onIsOutside ? dist >= 0.0f : dist > 0.0f)
            mask |= 1u << i;
    }
    return mask;
}

bool clipIndexRun(Vector<ClipVertex>& vertexList, Vector<U32>& indexList, const Vector<PlaneF>& planes,
                  U32 planeBits, U32& start, LaterPlanes later) {
    U32 stop = indexList.size();
    const U32 planeCount = planes.size() < 32 ? planes.size() : 32;
    for (U32 i = 0; i < planeCount; i++) {
        const U32 bit = 1u << i;
        if (!(planeBits & bit))
            continue;
        const PlaneF& plane = planes[i];
        // The run must not be empty. Starting from its last vertex covers the closing edge.
        U32 prev = indexList[stop - 1];
        for (U32 k = start; k < stop; k++) {
            const U32 cur = indexList[k];
            if ((vertexList[prev].mask ^ vertexList[cur].mask) & bit) {
                const Point3F from = vertexList[prev].point;
                const Point3F delta = vertexList[cur].point - from;
                // For distances 3 and -1 this is -3 / -4 = 0.75, three quarters of the way along
                // the edge.
                const F32 t = -plane.distToPlane(from) / mDot(plane, delta);
                ClipVertex made;
                made.point = from + delta * t;
                for (U32 j = i + 1; j < planeCount; j++) {
                    if (planes[j].distToPlane(made.point) > 0.0f) {
                        made.mask |= 1u << j;
                        // One bit is enough when planeBits covers every plane the polygon crosses:
                        // the vertex is dropped at that plane, so later bits would go unread.
                        if (later == LaterPlanes::First)
                            break;
                    }
                }
                vertexList.push_back(made);
                indexList.push_back(vertexList.size() - 1);
            }
            if (!(vertexList[cur].mask & bit))
                indexList.push_back(cur);
            prev = cur;
        }
        // Each pass appends its output, which becomes the input of the next.
        start = stop;
        stop = indexList.size();
        if (stop - start < 3)
            return false;
    }
    return true;
}

S32 clipPolygonRun(Vector<ClipVertex>& vertexList, Vector<U32>& indexList, const Vector<PlaneF>& planes,
                   U32 vertexStart) {
    const U32 stop = indexList.size();
    U32 orMask = 0;
    U32 andMask = ~0u;
    for (U32 k = vertexStart; k < stop; k++) {
        orMask |= vertexList[indexList[k]].mask;
        andMask &= vertexList[indexList[k]].mask;
    }
    // Fully inside; an empty run also returns here, with 0.
    if (orMask == 0)
        return S32(stop - vertexStart);
    if (stop == vertexStart || (andMask & orMask)) {
        indexList.setSize(vertexStart);
        return -1;
    }
    U32 start = vertexStart;
    if (!clipIndexRun(vertexList, indexList, planes, orMask & ~andMask, start, LaterPlanes::First)) {
        indexList.setSize(vertexStart);
        return -1;
    }
    const U32 count = indexList.size() - start;
    // Moves the final run down over the original: a square at 10 to 13 cut to four corners at 14
    // to 17 ends up at 10 to 13 again.
    for (U32 k = 0; k < count; k++)
        indexList[vertexStart + k] = indexList[start + k];
    indexList.setSize(vertexStart + count);
    return S32(count);
}
