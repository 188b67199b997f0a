#include <cmath>

#include "collision/convex.h"

namespace {

// A contact equal to one this pair of features already listed (same point and normal) adds
// nothing but weight: a mesh that repeats its corners per face, or a point on the edge two
// triangles share, would otherwise be counted twice and get twice the impulse. Contacts of other
// pairs are left alone: a point resting where two objects' faces meet touches both objects.
bool isListed(const CollisionList* list, S32 first, const Point3F& point, const Point3F& normal) {
    for (S32 i = first; i < list->count; i++) {
        const Collision& c = list->collision[i];
        if (c.point == point && c.normal == normal)
            return true;
    }
    return false;
}

// The list a pair of features is being collided into, and where that pair's contacts begin in
// it; a test on its own compares with its own contacts only.
const CollisionList* gPairList = nullptr;
S32 gPairFirst = 0;

S32 pairFirst(const CollisionList* list) {
    return list == gPairList ? gPairFirst : list->count;
}

} // namespace

ConvexFeature::ConvexFeature() {
    vertexList.reserve(64);
    edgeList.reserve(128);
    faceList.reserve(64);
}

bool ConvexFeature::collide(ConvexFeature& cf, CollisionList* list, F32 tol) {
    const CollisionList* outerList = gPairList;
    const S32 outerFirst = gPairFirst;
    gPairList = list;
    gPairFirst = list->count;
    for (const Point3F& p : vertexList)
        cf.testVertex(p, list, false, tol);
    for (const Point3F& p : cf.vertexList) {
        const S32 before = list->count;
        testVertex(p, list, true, tol);
        // Every contact the point made belongs to cf, not only the last one.
        for (S32 i = before; i < list->count; i++) {
            list->collision[i].object = cf.object;
            list->collision[i].material = cf.material;
        }
    }
    for (const Edge& e : edgeList)
        cf.testEdge(this, vertexList[e.vertex[0]], vertexList[e.vertex[1]], list, tol);
    gPairList = outerList;
    gPairFirst = outerFirst;
    return true;
}

void ConvexFeature::testVertex(const Point3F& v, CollisionList* list, bool flip, F32 tol) {
    const S32 first = pairFirst(list);
    for (const Face& face : faceList) {
        if (list->count >= CollisionList::MaxCollisions)
            return;
        const Point3F& a = vertexList[face.vertex[0]];
        const Point3F& b = vertexList[face.vertex[1]];
        const Point3F& c = vertexList[face.vertex[2]];
        const Point3F& n = face.normal;
        const F32 d = mDot(n, v - a);
        if (d > tol || d < -tol)
            continue;
        // Corners run clockwise seen from the normal's side. A point on an edge counts: faces come
        // as triangle pairs, and a corner resting on the diagonal between them touches both.
        if (!(mDot(mCross(n, b - a), v - a) <= 0.0f && mDot(mCross(n, c - b), v - b) <= 0.0f &&
              mDot(mCross(n, a - c), v - c) <= 0.0f))
            continue;
        const Point3F normal = flip ? -n : n;
        if (isListed(list, first, v, normal))
            continue;
        Collision& info = list->collision[list->count++];
        info.point = v;
        info.normal = normal;
        info.distance = d;
        info.material = material;
        info.object = object;
    }
}

void ConvexFeature::testEdge(ConvexFeature* cf, const Point3F& s, const Point3F& e, CollisionList* list, F32 tol) {
    const S32 first = pairFirst(list);
    const F32 tolSq = tol * tol;
    for (const Edge& edge : edgeList) {
        if (list->count >= CollisionList::MaxCollisions)
            return;
        Point3F p1;
        Point3F p2;
        const F32 distSq = sqrDistanceEdges(s, e, vertexList[edge.vertex[0]], vertexList[edge.vertex[1]], &p1, &p2);
        if (distSq > tolSq)
            continue;
        F32 d = std::sqrt(distSq);
        if (inVolume(p1) || cf->inVolume(p2))
            d = -d;
        Point3F normal(0, 0, 0);
        if (!(d > -1e-8f && d < 1e-8f))
            normal = (p1 - p2) / d;
        if (isListed(list, first, p1, normal))
            continue;
        Collision& info = list->collision[list->count++];
        info.point = p1;
        info.normal = normal;
        info.distance = d;
        info.material = material;
        info.object = object;
    }
}

bool ConvexFeature::inVolume(const Point3F& p) const {
    for (const Face& face : faceList)
        if (mDot(face.normal, p - vertexList[face.vertex[0]]) > 0.0f)
            return false;
    return true;
}

F32 sqrDistanceEdges(const Point3F& s0, const Point3F& e0, const Point3F& s1, const Point3F& e1, Point3F* p0,
                     Point3F* p1) {
    const Point3F d0 = e0 - s0;
    const Point3F d1 = e1 - s1;
    const Point3F r = s0 - s1;
    const F32 A = mDot(d0, d0);
    const F32 B = -mDot(d0, d1);
    const F32 C = mDot(d1, d1);
    const F32 D = mDot(d0, r);
    const F32 E = -mDot(d1, r);
    const F32 F = mDot(r, r);
    const F32 det = std::fabs(A * C - B * B);
    if (det < 1e-5f)
        return 1e10f;
    F32 s = B * E - C * D;
    F32 t = B * D - A * E;
    if (!(s >= 0.0f && s <= det && t >= 0.0f && t <= det))
        return 1e10f;
    s /= det;
    t /= det;
    const F32 sq = s * (A * s + B * t + 2.0f * D) + t * (B * s + C * t + 2.0f * E) + F;
    *p0 = s0 + d0 * s;
    *p1 = s1 + d1 * t;
    return std::fabs(sq);
}
