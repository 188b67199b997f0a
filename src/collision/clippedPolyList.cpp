#include "collision/clippedPolyList.h"

bool ClippedPolyList::allowClipping = true;

ClippedPolyList::ClippedPolyList() { indexList.reserve(100); }

ClippedPolyList::~ClippedPolyList() = default;

void ClippedPolyList::clear() {
    polyList.clear();
    vertexList.clear();
    indexList.clear();
    polyPlaneList.clear();
}

bool ClippedPolyList::isEmpty() const { return polyList.empty(); }

U32 ClippedPolyList::addPoint(const Point3F& p) {
    Vertex v;
    v.point = toListSpace(p);
    v.mask = clipMask(clipPlaneList, v.point);
    vertexList.push_back(v);
    return vertexList.size() - 1;
}

U32 ClippedPolyList::addPlane(const PlaneF& plane) {
    PlaneF out;
    planeTransformer.transform(plane, out);
    polyPlaneList.push_back(out);
    return polyPlaneList.size() - 1;
}

void ClippedPolyList::begin(U32 material, U32 surfaceKey) {
    Poly poly;
    poly.object = currentObject;
    poly.material = material;
    poly.surfaceKey = surfaceKey;
    poly.vertexStart = indexList.size();
    poly.clippable = allowClipping ? 1 : 0;
    polyList.push_back(poly);
}

void ClippedPolyList::plane(U32 a, U32 b, U32 c) {
    polyList.last().plane = planeThrough(vertexList[a].point, vertexList[b].point, vertexList[c].point);
}

void ClippedPolyList::plane(const PlaneF& p) { planeTransformer.transform(p, polyList.last().plane); }

void ClippedPolyList::plane(U32 planeIndex) { polyList.last().plane = polyPlaneList[planeIndex]; }

void ClippedPolyList::vertex(U32 pointIndex) { indexList.push_back(pointIndex); }

const PlaneF& ClippedPolyList::getIndexedPlane(U32 planeIndex) { return polyPlaneList[planeIndex]; }

void ClippedPolyList::dropLastPoly(U32 vertexStart) {
    indexList.setSize(vertexStart);
    polyList.decrement();
}

void ClippedPolyList::end() {
    if (polyList.empty())
        return;
    Poly& poly = polyList.last();
    const U32 start = poly.vertexStart;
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
