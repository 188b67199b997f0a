/*
 * Builds an indexed mesh in which nearby points and planes share one entry. Feeding runs begin, a
 * plane call, the vertices, then end; the plane calls and end work on the last polygon, so begin
 * must come first. copyPolyToList moves polygons between lists through a self-contained FullPoly,
 * welding them again in the target.
 */
#include "collision/optimizedPolyList.h"

#include <cmath>

OptimizedPolyList::OptimizedPolyList() { indexList.reserve(100); }

OptimizedPolyList::~OptimizedPolyList() = default;

void OptimizedPolyList::clear() {
    polyList.clear();
    points.clear();
    indexList.clear();
    planeList.clear();
    edgeList.clear();
}

bool OptimizedPolyList::isEmpty() const { return polyList.empty(); }

bool OptimizedPolyList::isEqual(const Point3F& a, const Point3F& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}

U32 OptimizedPolyList::addPoint(const Point3F& p) {
    const Point3F q = toListSpace(p);
    // The first match wins and keeps its stored position. With x at 0 stored, 0.009 reuses it but
    // 0.018 becomes a new point, although it is close to 0.009.
    for (U32 i = 0; i < points.size(); i++)
        if (isEqual(q, points[i]))
            return i;
    points.push_back(q);
    return points.size() - 1;
}

U32 OptimizedPolyList::weldPlane(const PlaneF& p) {
    for (U32 i = 0; i < planeList.size(); i++) {
        const PlaneF& q = planeList[i];
        // The normals are compared as points, so planes facing opposite ways stay separate even
        // where they coincide.
        if (isEqual(p, q) && std::fabs(p.d - q.d) < 0.01f)
            return i;
    }
    planeList.push_back(p);
    return planeList.size() - 1;
}

U32 OptimizedPolyList::addPlane(const PlaneF& plane) { return weldPlane(toListSpace(plane)); }

void OptimizedPolyList::begin(U32 material, U32 surfaceKey) {
    appendPoly(polyList, material, surfaceKey, indexList.size());
}

void OptimizedPolyList::plane(U32 a, U32 b, U32 c) {
    polyList.last().plane = S32(weldPlane(planeThrough(points[a], points[b], points[c])));
}

void OptimizedPolyList::plane(const PlaneF& p) { polyList.last().plane = S32(addPlane(p)); }

void OptimizedPolyList::plane(U32 planeIndex) { polyList.last().plane = S32(planeIndex); }

void OptimizedPolyList::vertex(U32 pointIndex) { indexList.push_back(pointIndex); }

void OptimizedPolyList::end() {
    Poly& poly = polyList.last();
    // The polygon owns every index pushed since begin, so polygons cannot be interleaved.
    poly.vertexCount = indexList.size() - poly.vertexStart;
}

const PlaneF& OptimizedPolyList::getIndexedPlane(U32 planeIndex) { return planeList[planeIndex]; }

OptimizedPolyList::TriangleLighting* OptimizedPolyList::getTriangleLighting(U32 i) {
    return i < triangleLighting.size() ? &triangleLighting[i] : nullptr;
}

void OptimizedPolyList::copyPolyToList(OptimizedPolyList* target, U32 i) const {
    copyPolyToList(target, getFullPoly(i));
}

void OptimizedPolyList::copyPolyToList(OptimizedPolyList* target, const FullPoly& full) const {
    Poly poly;
    poly.object = full.object;
    poly.material = full.material;
    poly.surfaceKey = full.surfaceKey;
    poly.vertexCount = full.indexes.size();
    // addPlane and addPoint apply the target's own transform, so the record's coordinates are
    // taken as input to that list, not as its stored space.
    poly.plane = S32(target->addPlane(full.plane));
    // Must be read before the loop below appends the indices. Vertices that weld together in the
    // target still get one index each, so vertexCount holds.
    poly.vertexStart = target->indexList.size();
    target->polyList.push_back(poly);
    for (U32 idx : full.indexes)
        target->indexList.push_back(target->addPoint(full.vertexes[idx]));
}

OptimizedPolyList::FullPoly OptimizedPolyList::getFullPoly(U32 i) const {
    const Poly& src = polyList[i];
    FullPoly full;
    // A polygon whose plane was never set (or set to an index the list lacks) keeps the record's
    // empty plane.
    if (src.plane >= 0 && U32(src.plane) < planeList.size())
        full.plane = planeList[src.plane];
    full.object = src.object;
    full.material = src.material;
    full.surfaceKey = src.surfaceKey;
    for (U32 k = 0; k < src.vertexCount; k++) {
        // Indices are renumbered to suit the record's own vertex array: points 4, 7, 4 become
        // vertices 4 and 7 with indexes 0, 1, 0. The comparison is exact, as the stored points are
        // already welded.
        const Point3F& p = points[indexList[src.vertexStart + k]];
        U32 at = 0;
        while (at < full.vertexes.size() && !(full.vertexes[at] == p))
            at++;
        if (at == full.vertexes.size())
            full.vertexes.push_back(p);
        full.indexes.push_back(at);
    }
    return full;
}
