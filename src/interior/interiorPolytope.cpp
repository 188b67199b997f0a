/*
 * Turns a transformed box into vertices, faces and edges that refer to one another by index, and
 * finds where lines cross planes. buildBox comes first, since it empties the lists and writes
 * indices that count from zero; intersect then appends to the same vertex list.
 */
#include "interior/interiorPolytope.h"

InteriorPolytope::InteriorPolytope() {
    edgeList.reserve(100);
    faceList.reserve(200);
    vertexList.reserve(256);
    volumeList.reserve(20);
}

void InteriorPolytope::clear() {
    edgeList.clear();
    faceList.clear();
    vertexList.clear();
    volumeList.clear();
    sideCount = 0;
}

void InteriorPolytope::buildBox(const Box3F& box, const MatrixF& transform, const Point3F&) {
    clear();
    const Point3F& m = box.min;
    const Point3F& M = box.max;
    const Point3F corners[8] = {{m.x, m.y, m.z}, {m.x, M.y, m.z}, {M.x, M.y, m.z}, {M.x, m.y, m.z},
                                {m.x, m.y, M.z}, {m.x, M.y, M.z}, {M.x, M.y, M.z}, {M.x, m.y, M.z}};
    for (const Point3F& c : corners) {
        Vertex v;
        transform.mulP(c, &v.point);
        v.side = 0;
        vertexList.push_back(v);
    }
    for (U32 i = 0; i < 6; i++)
        faceList.push_back({1, 0});
    // The last number chains edges 0 to 11 into one list; faces 0 to 5 are min x, max y, max x,
    // min y, min z and max z of the untransformed box.
    static const Edge edges[12] = {
        {{0, 1}, {0, 4}, 1}, {{4, 5}, {0, 5}, 2},  {{0, 4}, {0, 3}, 3},  {{1, 2}, {1, 4}, 4},
        {{5, 6}, {1, 5}, 5}, {{1, 5}, {1, 0}, 6},  {{2, 3}, {2, 4}, 7},  {{6, 7}, {2, 5}, 8},
        {{2, 6}, {2, 1}, 9}, {{3, 0}, {3, 4}, 10}, {{7, 4}, {3, 5}, 11}, {{3, 7}, {3, 2}, -1},
    };
    for (const Edge& e : edges)
        edgeList.push_back(e);
    volumeList.push_back({0});
}

bool InteriorPolytope::intersect(const PlaneF& plane, const Point3F& start, const Point3F& end) {
    const Point3F n(plane.x, plane.y, plane.z);
    const F32 den = mDot(n, end - start);
    if (den == 0.0f)
        return false;
    // Signed distances of 3 at start and -1 at end give den -4 and t 0.75. t is not clamped, so
    // two ends on the same side give a point outside the segment.
    const F32 t = -(mDot(n, start) + plane.d) / den;
    Vertex v;
    v.point = start + (end - start) * t;
    v.side = 0;
    vertexList.push_back(v);
    return true;
}
