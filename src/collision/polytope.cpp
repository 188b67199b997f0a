/*
 * Splits a box by the planes of a BSP tree and finds the nearest vertex and its plane among the
 * pieces. buildBox fills volume 0, which each tree walk starts from, and intersect appends a
 * volume for each piece that reaches a leaf, so volumes from 1 on are the hits findCollision
 * searches. Edges, faces and vertices refer to each other by index, and a volume or stack entry is
 * just the head of an edge chain ended by -1. Vertex marks all derive from stamp, which has to
 * keep rising while the vertices live.
 */
#include "collision/polytope.h"

#include <utility>
#include <vector>

#include "collision/polyhedron.h"

Polytope::Polytope() {
    edgeList.reserve(100);
    faceList.reserve(200);
    vertexList.reserve(100);
    volumeList.reserve(20);
}

void Polytope::buildBox(const MatrixF& transform, const Box3F& box) {
    Polyhedron poly;
    poly.buildBox(transform, box);
    vertexList.setSize(8);
    for (U32 k = 0; k < 8; k++)
        vertexList[k] = Vertex{poly.pointList[k], 0};
    faceList.setSize(6);
    for (U32 i = 0; i < 6; i++)
        faceList[i] = Face{poly.planeList[i], 1, 0};
    edgeList.setSize(12);
    for (S32 i = 0; i < 4; i++) {
        const S32 next = (i + 1) & 3;
        edgeList[3 * i] = Edge{{i, next}, {i, 4}, 3 * i + 1};
        edgeList[3 * i + 1] = Edge{{i + 4, next + 4}, {i, 5}, 3 * i + 2};
        edgeList[3 * i + 2] = Edge{{i, i + 4}, {i, (i + 3) & 3}, 3 * i + 3};
    }
    // The loop left 12 here, one past the last edge; -1 ends the chain.
    edgeList[11].next = -1;
    volumeList.setSize(1);
    // Volume 0 is the whole box and no hit, hence the null object; didIntersect and findCollision
    // look past it.
    volumeList[0] = Volume{0, 0xFFFFFFFF, nullptr};
    stamp = 0;
}

bool Polytope::intersect(const PlaneF& plane, const Point3F& a, const Point3F& b) {
    const Point3F d = b - a;
    const F32 den = mDot(plane, d);
    if (den == 0.0f)
        return false;
    // Distances 2 at a and -1 at b give den = -3 and t = 2/3, counted from a.
    const F32 t = -plane.distToPlane(a) / den;
    vertexList.push_back(Vertex{a + d * t, 0});
    return true;
}

// Puts the edge at the head of chain, so a chain lists its edges in reverse order of being added.
S32 Polytope::appendEdge(S32 v0, S32 v1, S32 f0, S32 f1, S32& chain) {
    edgeList.push_back(Edge{{v0, v1}, {f0, f1}, chain});
    chain = S32(edgeList.size() - 1);
    return chain;
}

void Polytope::intersect(SimObject* object, const BSPNode* root) {
    if (volumeList.empty() || !root)
        return;
    Vector<StackElement> stack;
    stack.reserve(50);
    stack.push_back(StackElement{volumeList[0].edgeList, root});
    while (!stack.empty()) {
        const StackElement top = stack.last();
        stack.decrement();
        const BSPNode* node = top.node;
        // A node with no children is a leaf that keeps the piece; further down, a missing child
        // beside a present one drops the piece on its side.
        if (!node->front && !node->back) {
            volumeList.push_back(Volume{top.edgeList, node->material, object});
            continue;
        }
        // Face F closes the front piece and F + 1 the back piece; each has the normal that points
        // out of its own piece.
        const S32 F = S32(faceList.size());
        PlaneF inverted = node->plane;
        inverted.neg();
        faceList.push_back(Face{inverted, 0, 0});
        faceList.push_back(Face{node->plane, 0, 0});
        const S32 v0 = S32(vertexList.size());
        stamp++;
        // With stamp 3, front vertices get 6 and back ones 7; anything below 6 is left from an
        // earlier walk and is classified afresh.
        const U32 base = 2 * stamp;
        S32 frontChain = -1;
        S32 backChain = -1;
        for (S32 e = top.edgeList; e >= 0; e = edgeList[e].next) {
            // A copy, because appendEdge may move edgeList while the old edge is still in use.
            const Edge edge = edgeList[e];
            for (S32 end : edge.vertex) {
                Vertex& v = vertexList[end];
                if (v.side < base)
                    v.side = node->plane.distToPlane(v.point) < 0.0f ? base + 1 : base;
            }
            const U32 s0 = vertexList[edge.vertex[0]].side;
            const U32 s1 = vertexList[edge.vertex[1]].side;
            if (s0 == s1) {
                appendEdge(edge.vertex[0], edge.vertex[1], edge.face[0], edge.face[1],
                           s0 == base ? frontChain : backChain);
                continue;
            }
            if (!intersect(node->plane, vertexList[edge.vertex[0]].point, vertexList[edge.vertex[1]].point))
                continue;
            const S32 x = S32(vertexList.size() - 1);
            const S32 behind = s0 == base + 1 ? edge.vertex[0] : edge.vertex[1];
            const S32 infront = s0 == base + 1 ? edge.vertex[1] : edge.vertex[0];
            appendEdge(behind, x, edge.face[0], edge.face[1], backChain);
            appendEdge(infront, x, edge.face[0], edge.face[1], frontChain);
            for (S32 f : edge.face) {
                // A crossing below v0 comes from an earlier split, so x is the first cut on this
                // face in this one. The second cut finds it and joins both with an edge along the
                // face, once for each piece.
                if (faceList[f].crossing < v0) {
                    faceList[f].crossing = x;
                } else {
                    const S32 c = faceList[f].crossing;
                    appendEdge(c, x, f, F + 1, backChain);
                    appendEdge(c, x, f, F, frontChain);
                }
            }
        }
        if (node->front && frontChain >= 0)
            stack.push_back(StackElement{frontChain, node->front});
        if (node->back && backChain >= 0)
            stack.push_back(StackElement{backChain, node->back});
    }
}

// A face with four edges gives 8 vertices, 6 faces and 12 edges: two ring edges per source edge
// and one joining edge per corner. out must be another polytope, since its lists are cleared
// before this one's are read.
void Polytope::extrudeFace(S32 face, const Point3F& vector, Polytope* out) {
    out->edgeList.clear();
    out->faceList.clear();
    out->vertexList.clear();
    out->volumeList.clear();
    PlaneF inverted = faceList[face].plane;
    inverted.neg();
    out->faceList.push_back(Face{inverted, 1, 0});
    out->faceList.push_back(Face{faceList[face].plane, 1, 0});
    const U32 tag = takeTag();
    // Per source vertex met in this call: its first out vertex (the moved one follows) and the
    // edge joining them, whose second face is the side face of the next swept edge there.
    std::vector<std::pair<S32, S32>> met(vertexList.size(), {-1, -1});
    auto sweepVertex = [&](S32 v, S32 sideFace) {
        if (vertexList[v].side != tag) {
            vertexList[v].side = tag;
            const S32 first = S32(out->vertexList.size());
            out->vertexList.push_back(Vertex{vertexList[v].point, 0});
            out->vertexList.push_back(Vertex{vertexList[v].point + vector, 0});
            out->edgeList.push_back(Edge{{first, first + 1}, {sideFace, sideFace}, -1});
            met[v] = {first, S32(out->edgeList.size() - 1)};
        } else {
            out->edgeList[met[v].second].face[1] = sideFace;
        }
        return met[v].first;
    };
    if (!volumeList.empty())
        for (S32 e = volumeList[0].edgeList; e >= 0; e = edgeList[e].next) {
            const Edge edge = edgeList[e];
            if (edge.face[0] != face && edge.face[1] != face)
                continue;
            const Point3F& p0 = vertexList[edge.vertex[0]].point;
            const Point3F& p1 = vertexList[edge.vertex[1]].point;
            Point3F normal = mCross(p1 - p0, vector);
            normal.normalize();
            const S32 side = S32(out->faceList.size());
            out->faceList.push_back(Face{PlaneF(p0, normal), 1, 0});
            const S32 a = sweepVertex(edge.vertex[0], side);
            const S32 b = sweepVertex(edge.vertex[1], side);
            out->edgeList.push_back(Edge{{a, b}, {0, side}, -1});
            out->edgeList.push_back(Edge{{a + 1, b + 1}, {1, side}, -1});
        }
    // Links the edges in index order; the last keeps the -1 it was made with.
    for (U32 i = 0; i + 1 < out->edgeList.size(); i++)
        out->edgeList[i].next = S32(i + 1);
    out->volumeList.push_back(Volume{out->edgeList.empty() ? -1 : 0, 0xFFFFFFFF, nullptr});
}

bool Polytope::findCollision(const Point3F& direction, Collision* collision) {
    if (volumeList.size() <= 1)
        return false;
    // With no object yet, any earlier distance is discarded; otherwise only a nearer vertex
    // replaces the hit, so one Collision can be passed through several polytopes.
    if (!collision->object)
        collision->distance = 1e30f;
    const U32 tag = takeTag();
    S32 bestVertex = -1;
    S32 bestVolume = -1;
    for (U32 vol = 1; vol < volumeList.size(); vol++) {
        for (S32 e = volumeList[vol].edgeList; e >= 0; e = edgeList[e].next) {
            const Edge& edge = edgeList[e];
            if (faceList[edge.face[0]].boxFace && faceList[edge.face[1]].boxFace)
                continue;
            for (S32 end : edge.vertex) {
                Vertex& v = vertexList[end];
                if (v.side == tag)
                    continue;
                v.side = tag;
                const F32 dist = mDot(v.point, direction);
                if (dist < collision->distance) {
                    collision->distance = dist;
                    bestVertex = end;
                    bestVolume = S32(vol);
                }
            }
        }
    }
    if (bestVertex < 0)
        return false;
    collision->point = vertexList[bestVertex].point;
    collision->object = volumeList[bestVolume].object;
    collision->material = volumeList[bestVolume].material;
    // Of the planes at the vertex, the one facing most against direction wins; a plane whose dot
    // is 1 or more is not taken.
    F32 bestDot = 1.0f;
    for (S32 e = volumeList[bestVolume].edgeList; e >= 0; e = edgeList[e].next) {
        const Edge& edge = edgeList[e];
        if (edge.vertex[0] != bestVertex && edge.vertex[1] != bestVertex)
            continue;
        for (S32 f : edge.face) {
            const F32 dot = mDot(faceList[f].plane, direction);
            if (dot < bestDot) {
                bestDot = dot;
                collision->plane = faceList[f].plane;
            }
        }
    }
    return true;
}
