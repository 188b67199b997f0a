/*
 * Collects polygons in list space, testing points against the clip planes as they arrive and
 * cutting each polygon when it is ended. Polygons own runs of indexList, whose entries index
 * vertexList. The clip planes must be in place before points are added, because a point's mask is
 * worked out once, on arrival.
 */
#include "collision/clippedPolyList.h"

bool ClippedPolyList::allowClipping = true;

ClippedPolyList::ClippedPolyList() { indexList.reserve(100); }

ClippedPolyList::~ClippedPolyList() = default;

// The clip planes and rejectNormal stay, so the list can be refilled for the same region.
void ClippedPolyList::clear() {
    polyList.clear();
    vertexList.clear();
    indexList.clear();
    polyPlaneList.clear();
}

bool ClippedPolyList::isEmpty() const { return polyList.empty(); }

U32 ClippedPolyList::addPoint(const Point3F& p) {
    const Point3F point = toListSpace(p);
    vertexList.push_back(Vertex{point, clipMask(clipPlaneList, point)});
    return vertexList.size() - 1;
}

U32 ClippedPolyList::addPlane(const PlaneF& plane) {
    polyPlaneList.push_back(toListSpace(plane));
    return polyPlaneList.size() - 1;
}

void ClippedPolyList::begin(U32 material, U32 surfaceKey) {
    appendPoly(polyList, material, surfaceKey, indexList.size()).clippable = allowClipping ? 1 : 0;
}

void ClippedPolyList::plane(U32 a, U32 b, U32 c) {
    polyList.last().plane = planeThrough(vertexList[a].point, vertexList[b].point, vertexList[c].point);
}

void ClippedPolyList::plane(const PlaneF& p) { polyList.last().plane = toListSpace(p); }

void ClippedPolyList::plane(U32 planeIndex) { polyList.last().plane = polyPlaneList[planeIndex]; }

void ClippedPolyList::vertex(U32 pointIndex) { indexList.push_back(pointIndex); }

const PlaneF& ClippedPolyList::getIndexedPlane(U32 planeIndex) { return polyPlaneList[planeIndex]; }

// Cutting the indices back with the record lets the next polygon's run start where this one did;
// the points stay in vertexList.
void ClippedPolyList::dropLastPoly(U32 vertexStart) {
    indexList.setSize(vertexStart);
    polyList.decrement();
}

void ClippedPolyList::end() {
    if (polyList.empty())
        return;
    Poly& poly = polyList.last();
    const U32 start = poly.vertexStart;
    // Needs the polygon's plane, so that must be given before end. A polygon at right angles to
    // rejectNormal, with a dot of 0, stays.
    if (mDot(poly.plane, rejectNormal) > 0.0f) {
        dropLastPoly(start);
        return;
    }
    const S32 count = clipPolygonRun(vertexList, indexList, clipPlaneList, start);
    if (count < 0)
        polyList.decrement();
    else
        poly.vertexCount = U32(count);
}

void ClippedPolyList::memcpy(U32* dst, const U32* src, U32 count) {
    for (U32 i = 0; i < count; i++)
        dst[i] = src[i];
}
