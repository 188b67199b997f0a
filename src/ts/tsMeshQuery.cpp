// What a mesh answers besides being drawn: its triangles for poly lists, its convex feature and
// support point, a ray against its convex hull and the hull's planes.
#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <unordered_set>

// Answers collision queries from one frame's vertices and the triangles that forEachTriangle
// unwinds from the primitives. Frame f owns the records from f * frameVertexCount on, triangle
// indices count from there, and triangles naming a vertex past the frame are left out. The poly
// list, feature and support queries read vertices directly, while castRay uses hull planes that
// buildConvexHull makes through addToHull when there are none yet. A skinned mesh has to be
// skinned for its instance before its triangles are listed.
bool TSMesh::buildPolyList(TSMeshInstance&, S32 frame, AbstractPolyList* list, U32& surfaceKey) {
    const TSVert* verts = drawVerts();
    const U32 available = renderVerts ? renderVertCount : vertices.size();
    const S32 first = frame * frameVertexCount;
    if (frame < 0 || U32(first + frameVertexCount) > available)
        return true;
    U32 base = 0;
    if (frameVertexCount) {
        // The triangles below name their points as base + a, which relies on the points of one
        // frame getting consecutive indices.
        base = list->addPoint(verts[first].position);
        for (S32 i = 1; i < frameVertexCount; ++i)
            list->addPoint(verts[first + i].position);
    }
    const U32 count = U32(frameVertexCount);
    forEachTriangle(true, [&](U32 a, U32 b, U32 c, U32 mat) {
        if (a >= count || b >= count || c >= count)
            return;
        list->begin(mat & TSDrawPrimitive::MaterialMask, surfaceKey++);
        list->vertex(base + a);
        list->vertex(base + b);
        list->vertex(base + c);
        list->plane(base + a, base + b, base + c);
        list->end();
    });
    return true;
}

void TSMesh::getFeatures(S32 frame, const MatrixF& mat, const Point3F&, ConvexFeature* cf, U32&) {
    const S32 first = frame * frameVertexCount;
    if (frame < 0 || U32(first + frameVertexCount) > vertices.size())
        return;
    // cf may already hold other meshes' vertices, so indices are shifted: with 8 present, vertex 3
    // becomes 11.
    const U32 base = cf->vertexList.size();
    for (S32 i = 0; i < frameVertexCount; ++i) {
        Point3F p;
        mat.mulP(vertices[U32(first + i)].position, &p);
        cf->vertexList.push_back(p);
    }
    const U32 count = U32(frameVertexCount);
    // Edges of earlier meshes name earlier vertices, so only this mesh's edges can repeat.
    std::unordered_set<U64> edges;
    auto addEdge = [&](U32 x, U32 y) {
        // With the smaller index in the key's upper half, an edge met as (5, 2) and as (2, 5) is
        // stored once.
        const U32 lo = x < y ? x : y, hi = x < y ? y : x;
        if (edges.insert((U64(lo) << 32) | hi).second)
            cf->edgeList.push_back({{S32(base + lo), S32(base + hi)}});
    };
    forEachTriangle(true, [&](U32 a, U32 b, U32 c, U32) {
        if (a >= count || b >= count || c >= count)
            return;
        const Point3F A = cf->vertexList[base + a], B = cf->vertexList[base + b], C = cf->vertexList[base + c];
        Point3F n;
        // Three different indices can still lie on one line; the squared length is then 0, and a
        // fixed Z normal avoids dividing by it.
        mCross(A - B, C - B, &n);
        const F32 l2 = mDot(n, n);
        n = l2 == 0.0f ? Point3F(0, 0, 1) : n * (1.0f / std::sqrt(l2));
        ConvexFeature::Face f;
        f.normal = n;
        f.vertex[0] = S32(base + a), f.vertex[1] = S32(base + b), f.vertex[2] = S32(base + c);
        cf->faceList.push_back(f);
        addEdge(a, b);
        addEdge(b, c);
        addEdge(a, c);
    });
}

// The caller's best is replaced only when strictly beaten, so calls for several meshes with the
// same v, currentMaxDot and cp end with the farthest point among them.
void TSMesh::support(S32 frame, const Point3F& v, F32* currentMaxDot, Point3F* cp) {
    const S32 first = frame * frameVertexCount;
    if (!frameVertexCount || frame < 0 || U32(first + frameVertexCount) > vertices.size())
        return;
    S32 best = 0;
    F32 bestDot = mDot(v, vertices[U32(first)].position);
    for (S32 i = 1; i < frameVertexCount; ++i) {
        const F32 d = mDot(v, vertices[U32(first + i)].position);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    if (bestDot > *currentMaxDot) {
        *currentMaxDot = bestDot;
        *cp = vertices[U32(first + best)].position;
    }
}

// Clips the segment against the frame's planes, keeping the latest entry and the earliest exit as
// fractions num / den of the way from start to end. A hit needs an entry, so a ray starting inside
// the hull reports none.
bool TSMesh::castRay(S32 frame, const Point3F& start, const Point3F& end, RayInfo* info) {
    if (hullPlaneNormals.empty())
        buildConvexHull();
    if (frame < 0 || U32((frame + 1) * hullPlanesPerFrame) > hullPlaneNormals.size())
        return false;
    F32 startNum = -0.01f, startDen = 1.0f, endNum = 1.01f, endDen = 1.0f;
    F32 s = -1.0f;
    S32 startPlane = 0, endPlane = 0;
    bool startFound = false, endFound = false;
    // The fraction being narrowed: the entry (start) or the exit (end).
    F32 *curNum = &startNum, *curDen = &startDen;
    S32* curPlane = &startPlane;
    bool* curFound = &startFound;
    for (S32 i = frame * hullPlanesPerFrame; i < (frame + 1) * hullPlanesPerFrame; ++i) {
        const Point3F& n = hullPlaneNormals[U32(i)];
        const F32 k = hullPlaneConstants[U32(i)];
        const F32 d1 = mDot(n, start) - k, d2 = mDot(n, end) - k;
        if (d1 * d2 > 0.0f) {
            if (d1 > 0.0f)
                return false;
            continue;
        }
        // Distances of 3 at the start and -1 at the end give 3 / 4, a crossing 0.75 of the way
        // along.
        const F32 num = std::fabs(d1), den = std::fabs(d1 - d2);
        // s is -1 while the entry is narrowed and 1 while the exit is. A start distance above 0
        // means an entry and one below 0 an exit, so the cur pointers swap when the kind changes.
        if (s * d1 >= 0.0f) {
            s = -s;
            const bool onStart = curNum == &startNum;
            curNum = onStart ? &endNum : &startNum;
            curDen = onStart ? &endDen : &startDen;
            curPlane = onStart ? &endPlane : &startPlane;
            curFound = onStart ? &endFound : &startFound;
        }
        // Fractions are compared by cross-multiplying, with s reversing the test for entries. An
        // entry past the exit ends the search, as does an exit before the entry: entry 0.75 with
        // exit 0.5 is a miss.
        const bool noHit = s * num * endDen < s * endNum * den && s * num * startDen < s * startNum * den;
        if (s * num * *curDen < s * *curNum * den && !noHit) {
            *curNum = num;
            *curDen = den;
            *curPlane = i;
            *curFound = true;
        } else if (noHit) {
            return false;
        }
    }
    if (!startFound)
        return false;
    if (info) {
        info->t = startNum / startDen;
        info->normal = hullPlaneNormals[U32(startPlane)];
        info->material = 0;
    }
    return true;
}

// Returns false both for a sliver and for a plane already held. The three corners give the same
// cross product but for rounding, so the retries matter only near the limit, an area of about
// 0.016.
bool TSMesh::addToHull(U32 a, U32 b, U32 c) {
    const Point3F P = vertices[a].position, Q = vertices[b].position, R = vertices[c].position;
    Point3F n;
    mCross(R - P, Q - P, &n);
    if (mDot(n, n) < 0.001f) {
        mCross(P - Q, R - Q, &n);
        if (mDot(n, n) < 0.001f) {
            mCross(Q - R, P - R, &n);
            if (mDot(n, n) < 0.001f)
                return false;
        }
    }
    n.normalize();
    const F32 k = mDot(n, P);
    // Normals within about 8 degrees and constants within 0.01 count as one plane, so the two
    // halves of a flat quad add a single plane.
    for (U32 i = 0; i < hullPlaneNormals.size(); ++i)
        if (mDot(hullPlaneNormals[i], n) > 0.99f && std::fabs(k - hullPlaneConstants[i]) < 0.01f)
            return false;
    hullPlaneNormals.push_back(n);
    hullPlaneConstants.push_back(k);
    return true;
}

namespace {
// A plane far below everything: every point is outside it.
const Point3F kNoHitNormal(0.0f, 0.0f, 1.0f);
// castRay gets distances near 3e38 at both ends; their product overflows to infinity, still above
// 0, so it reports a miss.
constexpr F32 kNoHitConstant = -3.0e38f;
} // namespace

// Stores the planes as runs of equal length, one per frame, so that castRay finds frame f at f *
// hullPlanesPerFrame. The building call returns false when a vertex lies 0.01 or more outside a
// plane of its frame, but keeps the planes.
bool TSMesh::buildConvexHull() {
    if (!hullPlaneNormals.empty())
        return true;
    hullPlanesPerFrame = 0;
    bool outside = false;
    const U32 count = U32(frameVertexCount);
    for (S32 f = 0; f < frameCount; ++f) {
        const U32 first = U32(f) * count;
        if (first + count > vertices.size())
            break;
        // The earlier frames' planes are set aside so that a plane repeated from one of them still
        // counts for this frame.
        const U32 p0 = hullPlaneNormals.size();
        std::vector<Point3F> earlierNormals;
        std::vector<F32> earlierConstants;
        earlierNormals.swap(hullPlaneNormals);
        earlierConstants.swap(hullPlaneConstants);
        forEachTriangle(false, [&](U32 a, U32 b, U32 c, U32 mat) {
            if (a >= count || b >= count || c >= count)
                return;
            if (addToHull(first + a, first + b, first + c) && f == 0)
                hullPlaneMaterials.push_back(mat & TSDrawPrimitive::MaterialMask);
        });
        for (U32 v = 0; v < count; ++v)
            for (U32 p = 0; p < hullPlaneNormals.size(); ++p)
                if (mDot(hullPlaneNormals[p], vertices[first + v].position) - hullPlaneConstants[p] >= 0.01f)
                    outside = true;
        hullPlaneNormals.insert(hullPlaneNormals.begin(), earlierNormals.begin(), earlierNormals.end());
        hullPlaneConstants.insert(hullPlaneConstants.begin(), earlierConstants.begin(), earlierConstants.end());
        if (f == 0)
            hullPlanesPerFrame = S32(hullPlaneNormals.size());
        // A frame is padded with a copy of its own last plane, which changes nothing; a frame
        // without any plane (flat) gets one that every point lies outside, so it is never hit.
        const bool ownPlanes = hullPlaneNormals.size() > p0;
        while (U32((f + 1) * hullPlanesPerFrame) > hullPlaneNormals.size()) {
            hullPlaneNormals.push_back(ownPlanes ? hullPlaneNormals.back() : kNoHitNormal);
            hullPlaneConstants.push_back(ownPlanes ? hullPlaneConstants.back() : kNoHitConstant);
        }
        // A frame with more planes than a run holds lengthens the earlier runs. Two runs of 4 and
        // 5 new planes make 13; inserting at 8 and then at 4 makes 15, three runs of 5. Working
        // backwards keeps the lower positions valid.
        while (U32((f + 1) * hullPlanesPerFrame) < hullPlaneNormals.size()) {
            for (S32 g = f - 1; g >= 0; --g) {
                const U32 at = U32((g + 1) * hullPlanesPerFrame);
                const bool empty = hullPlanesPerFrame == 0;
                hullPlaneNormals.insert(hullPlaneNormals.begin() + at, empty ? kNoHitNormal : hullPlaneNormals[at - 1]);
                hullPlaneConstants.insert(hullPlaneConstants.begin() + at,
                                          empty ? kNoHitConstant : hullPlaneConstants[at - 1]);
                if (g == 0 && !hullPlaneMaterials.empty())
                    hullPlaneMaterials.push_back(hullPlaneMaterials.back());
            }
            ++hullPlanesPerFrame;
        }
    }
    return !outside;
}

bool TSSkinMesh::buildPolyList(TSMeshInstance& inst, S32 frame, AbstractPolyList* list, U32& surfaceKey) {
    if (badSkin)
        return false;
    // The base method reads positions through drawVerts, so skinning comes first. The mesh is
    // shared, so the pointer is cleared afterwards to keep later queries off this instance's
    // vertices.
    updateSkin(inst);
    const bool r = TSMesh::buildPolyList(inst, frame, list, surfaceKey);
    renderVerts = nullptr;
    renderVertCount = 0;
    return r;
}

S32 TSSortedMesh::getNumPolys() const {
    S32 n = 0;
    S32 c = clusters.empty() ? -1 : 0;
    // Each cluster counts once however its links loop.
    for (U32 steps = 0; c >= 0 && U32(c) < clusters.size() && steps < clusters.size(); ++steps) {
        const Cluster& cl = clusters[U32(c)];
        // A strip of n indices holds n - 2 triangles, so 5 indices add 3.
        for (S32 p = cl.firstPrimitive; p < cl.endPrimitive; ++p)
            if (p >= 0 && U32(p) < primitives.size())
                n += primitives[U32(p)].indexCount - 2;
        c = cl.frontCluster;
    }
    return n;
}
