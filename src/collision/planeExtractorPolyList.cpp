/*
 * Collects polygon planes straight into the caller's list. begin opens a slot at its end, a plane
 * call fills it, and end takes it away again if an earlier plane is close enough. planeList must
 * be set before the first begin.
 */
#include "collision/planeExtractorPolyList.h"

#include <cmath>

PlaneExtractorPolyList::PlaneExtractorPolyList() = default;

PlaneExtractorPolyList::~PlaneExtractorPolyList() = default;

void PlaneExtractorPolyList::clear() {
    // The caller's output list is left alone.
    vertexList.clear();
    polyPlaneList.clear();
}

bool PlaneExtractorPolyList::isEmpty() const { return true; }

U32 PlaneExtractorPolyList::addPoint(const Point3F& p) {
    vertexList.push_back(toListSpace(p));
    return vertexList.size() - 1;
}

U32 PlaneExtractorPolyList::addPlane(const PlaneF& plane) {
    polyPlaneList.push_back(toListSpace(plane));
    return polyPlaneList.size() - 1;
}

void PlaneExtractorPolyList::begin(U32, U32) { planeList->increment(); }

void PlaneExtractorPolyList::plane(U32 a, U32 b, U32 c) {
    planeList->last() = planeThrough(vertexList[a], vertexList[b], vertexList[c]);
}

void PlaneExtractorPolyList::plane(const PlaneF& p) { planeList->last() = toListSpace(p); }

void PlaneExtractorPolyList::plane(U32 planeIndex) { planeList->last() = polyPlaneList[planeIndex]; }

void PlaneExtractorPolyList::vertex(U32) {}

void PlaneExtractorPolyList::end() {
    Vector<PlaneF>& out = *planeList;
    const PlaneF& latest = out.last();
    // Entries the caller already had are compared too. With equal normals, a distance of 50 is
    // dropped after 10, while 150 is kept.
    for (U32 i = 0; i + 1 < out.size(); i++) {
        if (std::fabs(out[i].d - latest.d) < DistanceEpsilon && mDot(out[i], latest) > NormalEpsilon) {
            out.decrement();
            return;
        }
    }
}

const PlaneF& PlaneExtractorPolyList::getIndexedPlane(U32 planeIndex) { return polyPlaneList[planeIndex]; }
