/*
 * Finds out whether geometry reaches into the clip planes and stops working at the first hit.
 * Points go in first, then each polygon between begin() and end(); a point with an empty clip mask
 * or a polygon that survives clipping sets earlyOut. After that the point and polygon calls return
 * at once until clear() resets it.
 */
#include "collision/earlyOutPolyList.h"

EarlyOutPolyList::EarlyOutPolyList() { indexList.reserve(100); }

EarlyOutPolyList::~EarlyOutPolyList() = default;

void EarlyOutPolyList::clear() {
    polyList.clear();
    vertexList.clear();
    indexList.clear();
    polyPlaneList.clear();
    earlyOut = false;
}

// Means that no hit was found, not that the lists hold nothing.
bool EarlyOutPolyList::isEmpty() const { return !earlyOut; }

U32 EarlyOutPolyList::addPoint(const Point3F& p) {
    // After a hit the index no longer matters, since vertex() ignores it, so 0 will do.
    if (earlyOut)
        return 0;
    const Point3F point = toListSpace(p);
    vertexList.push_back(Vertex{point, clipMask(clipPlaneList, point)});
    if (vertexList.last().mask == 0)
        earlyOut = true;
    return vertexList.size() - 1;
}

U32 EarlyOutPolyList::addPlane(const PlaneF& plane) {
    polyPlaneList.push_back(toListSpace(plane));
    return polyPlaneList.size() - 1;
}

void EarlyOutPolyList::begin(U32 material, U32 surfaceKey) {
    if (earlyOut)
        return;
    appendPoly(polyList, material, surfaceKey, indexList.size());
}

void EarlyOutPolyList::plane(U32 a, U32 b, U32 c) {
    if (earlyOut)
        return;
    polyList.last().plane = planeThrough(vertexList[a].point, vertexList[b].point, vertexList[c].point);
}

void EarlyOutPolyList::plane(const PlaneF& p) {
    if (earlyOut)
        return;
    polyList.last().plane = toListSpace(p);
}

void EarlyOutPolyList::plane(U32 planeIndex) {
    if (earlyOut)
        return;
    polyList.last().plane = polyPlaneList[planeIndex];
}

void EarlyOutPolyList::vertex(U32 pointIndex) {
    if (earlyOut)
        return;
    indexList.push_back(pointIndex);
}

const PlaneF& EarlyOutPolyList::getIndexedPlane(U32 planeIndex) { return polyPlaneList[planeIndex]; }

void EarlyOutPolyList::end() {
    if (earlyOut || polyList.empty())
        return;
    Poly& poly = polyList.last();
    const U32 start = poly.vertexStart;
    // A polygon facing along rejectNormal is dropped with its indices, though its points may
    // already have counted as a hit in addPoint().
    if (mDot(poly.plane, rejectNormal) > 0.0f) {
        indexList.setSize(start);
        polyList.decrement();
        return;
    }
    const S32 count = clipPolygonRun(vertexList, indexList, clipPlaneList, start);
    if (count < 0) {
        polyList.decrement();
        return;
    }
    poly.vertexCount = U32(count);
    earlyOut = true;
}
