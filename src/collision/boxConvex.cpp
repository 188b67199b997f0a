/*
 * Describes a box, given by centre and half extents, as extreme points, contact features and
 * polygons. Corners are numbered by sign bits, 1 for +x, 2 for +y and 4 for +z, and both constant
 * tables rest on that numbering. Corners are computed in object space and moved out by the matrix
 * passed in or by the polygon list's transform.
 */
#include "collision/boxConvex.h"

#include "collision/abstractPolyList.h"

namespace {

// Each neighbour differs from the corner in one bit, so it shares an edge with it. Corner 0 has 1,
// 2 and 4; of these, 1 and 2 lie with it on face 4, the -z side.
struct CornerInfo {
    S32 neighbour[3];
    S32 face[3]; // with neighbours (0, 1), (0, 2), (1, 2)
};

const CornerInfo sCorner[8] = {
    {{1, 2, 4}, {4, 0, 1}}, {{0, 3, 5}, {4, 0, 3}}, {{0, 3, 6}, {4, 1, 2}}, {{1, 2, 7}, {4, 3, 2}},
    {{0, 5, 6}, {0, 1, 5}}, {{1, 4, 7}, {0, 3, 5}}, {{2, 4, 7}, {1, 2, 5}}, {{3, 5, 6}, {3, 2, 5}},
};

// Corners run round the outline in the order that makes planeThrough's normal face outward. On
// face 5 with half extents of 1, corners 4, 6, 7 give (0, -2, 0) x (2, 0, 0) = (0, 0, 4), which is
// +z.
struct FaceInfo {
    S32 vertex[4];
    S32 axis;
    bool negative;
};

const FaceInfo sFace[6] = {
    {{0, 4, 5, 1}, 1, true},  {{0, 2, 6, 4}, 0, true}, {{3, 7, 6, 2}, 1, false},
    {{3, 1, 5, 7}, 0, false}, {{0, 1, 3, 2}, 2, true}, {{4, 6, 7, 5}, 2, false},
};

// Within 0.1 of the plane, or for an edge longer than 1 within 0.1 per unit of its length: a long
// face seen a fraction of a degree off its normal is still the face that touches, not one far
// corner of it.
bool isOnPlane(const Point3F& p, const PlaneF& plane, F32 edgeLength) {
    // An edge of 0.5 keeps 0.1 and one of 4 gets 0.4, so beyond length 1 only the angle counts,
    // about 5.7 degrees.
    const F32 tol = 0.1f * (edgeLength > 1.0f ? edgeLength : 1.0f);
    const F32 dist = plane.distToPlane(p);
    return dist > -tol && dist < tol;
}

} // namespace

BoxConvex::~BoxConvex() = default;

Point3F BoxConvex::getVertex(S32 k) const {
    return Point3F(center.x + ((k & 1) ? size.x : -size.x), center.y + ((k & 2) ? size.y : -size.y),
                   center.z + ((k & 4) ? size.z : -size.z));
}

Point3F BoxConvex::support(const Point3F& v) const {
    return Point3F(center.x + (v.x >= 0.0f ? size.x : -size.x), center.y + (v.y >= 0.0f ? size.y : -size.y),
                   center.z + (v.z >= 0.0f ? size.z : -size.z));
}

void BoxConvex::emitEdge(S32 a, S32 b, const MatrixF& mat, ConvexFeature* cf) {
    const S32 first = S32(cf->vertexList.size());
    Point3F p;
    mat.mulP(getVertex(a), &p);
    cf->vertexList.push_back(p);
    mat.mulP(getVertex(b), &p);
    cf->vertexList.push_back(p);
    cf->edgeList.push_back(ConvexFeature::Edge{{first, first + 1}});
}

void BoxConvex::emitFace(S32 face, const MatrixF& mat, ConvexFeature* cf) {
    const FaceInfo& info = sFace[face];
    const S32 b = S32(cf->vertexList.size());
    for (S32 k = 0; k < 4; k++) {
        Point3F p;
        mat.mulP(getVertex(info.vertex[k]), &p);
        cf->vertexList.push_back(p);
    }
    for (S32 k = 0; k < 4; k++)
        cf->edgeList.push_back(ConvexFeature::Edge{{b + k, b + ((k + 1) & 3)}});
    Point3F normal = mat.getColumn3F(info.axis);
    if (info.negative)
        normal.neg();
    cf->faceList.push_back(ConvexFeature::Face{normal, {b, b + 1, b + 2}});
    cf->faceList.push_back(ConvexFeature::Face{normal, {b, b + 2, b + 3}});
}

// Takes n in object space and writes the feature through mat. The corner furthest along n is
// tested against its three neighbours: none on its plane gives a point, one an edge, two a face.
// With half extents of 1 and n = (0, 0, 1) the corner is 7; neighbours 5 and 6 are level with it
// and 3 is 2 below, so mask is 6 and face 5 is emitted.
void BoxConvex::getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) {
    cf->material = 0;
    cf->object = object;
    const S32 k = (n.x >= 0.0f ? 1 : 0) + (n.y >= 0.0f ? 2 : 0) + (n.z >= 0.0f ? 4 : 0);
    const Point3F corner = getVertex(k);
    Point3F normal = n;
    normal.normalize();
    const PlaneF plane(normal.x, normal.y, normal.z, -mDot(normal, corner));
    const CornerInfo& info = sCorner[k];
    S32 mask = 0;
    for (S32 i = 0; i < 3; i++) {
        const Point3F neighbour = getVertex(info.neighbour[i]);
        if (isOnPlane(neighbour, plane, (neighbour - corner).len()))
            mask |= 1 << i;
    }
    switch (mask) {
    case 0: {
        Point3F p;
        mat.mulP(corner, &p);
        cf->vertexList.push_back(p);
        break;
    }
    case 1:
        emitEdge(k, info.neighbour[0], mat, cf);
        break;
    case 2:
        emitEdge(k, info.neighbour[1], mat, cf);
        break;
    case 4:
        emitEdge(k, info.neighbour[2], mat, cf);
        break;
    case 3:
        emitFace(info.face[0], mat, cf);
        break;
    case 5:
        emitFace(info.face[1], mat, cf);
        break;
    case 6:
        emitFace(info.face[2], mat, cf);
        break;
    default: // 7: every neighbour on the plane (a box below 0.1 on every side) gives nothing
        break;
    }
}

void BoxConvex::getPolyList(AbstractPolyList* list) {
    // Must precede the points, which a list such as ClippedPolyList transforms as they are added.
    list->setTransform(&getTransform(), getScale());
    list->setObject(object);
    // Only the first index is kept, so the list must hand out consecutive ones for the other
    // seven.
    const U32 base = list->addPoint(getVertex(0));
    for (S32 k = 1; k < 8; k++)
        list->addPoint(getVertex(k));
    for (S32 i = 0; i < 6; i++) {
        const FaceInfo& info = sFace[i];
        list->begin(0, U32(i));
        for (S32 k = 0; k < 4; k++)
            list->vertex(base + U32(info.vertex[k]));
        list->plane(base + U32(info.vertex[0]), base + U32(info.vertex[1]), base + U32(info.vertex[2]));
        list->end();
    }
}

OrthoBoxConvex::~OrthoBoxConvex() = default;

const MatrixF& OrthoBoxConvex::getTransform() const {
    // The qualified call reads the object's own matrix; a plain getTransform() would come back
    // here without end.
    orthoMatrix.setPosition(Convex::getTransform().getPosition());
    return orthoMatrix;
}
