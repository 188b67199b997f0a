/*
 * Collects polygons from objects into one common space. The caller sets an object's transform,
 * adds points, and then describes each polygon between begin and end by point indices and a plane.
 * Points and planes are transformed as they are added, so a new transform affects later additions
 * only. ConcretePolyList stores the result in flat arrays, where each polygon is a run of
 * indexList.
 */
#include "collision/abstractPolyList.h"

AbstractPolyList::~AbstractPolyList() { hasInterestNormal = false; }

void AbstractPolyList::setTransform(const MatrixF* mat, const Point3F& s) {
    // Kept apart from the combined matrix so that getTransform returns what was set, without
    // baseTransform.
    objectTransform = *mat;
    combinedTransform.mul(baseTransform, *mat);
    scale = s;
    planeTransformer.set(combinedTransform, s);
}

void AbstractPolyList::getTransform(MatrixF* mat, Point3F* s) const {
    *mat = objectTransform;
    *s = scale;
}

bool AbstractPolyList::getMapping(MatrixF*, Box3F*) { return false; }

bool AbstractPolyList::isInterestedInPlane(const PlaneF& plane) {
    if (!hasInterestNormal)
        return true;
    PlaneF xformed;
    planeTransformer.transform(plane, xformed);
    // A NaN product is not >= 0, so it counts as interest.
    return !(mDot(xformed, interestNormal) >= 0.0f);
}

bool AbstractPolyList::isInterestedInPlane(U32 planeIndex) {
    if (!hasInterestNormal)
        return true;
    // Planes in the list were transformed when added, so this one is compared directly. With an
    // interest normal of (0,0,-1), a plane facing (0,0,1) gives -1 and is of interest; a
    // perpendicular one gives 0 and is not.
    return !(mDot(getIndexedPlane(planeIndex), interestNormal) >= 0.0f);
}

void AbstractPolyList::addBox(const Box3F& box) {
    // Corners in the order added below: 0 to 3 go round the bottom from the minimum, 4 to 7 are
    // the top ones. Each face is wound so that planeThrough yields an outward normal; reordering
    // either the corners or the table breaks this.
    static const U32 PolyFace[6][4] = {
        {3, 2, 1, 0}, {7, 4, 5, 6}, {0, 5, 4, 3}, {6, 5, 0, 1}, {7, 6, 1, 2}, {4, 7, 2, 3},
    };
    const F32 dx = box.max.x - box.min.x;
    const F32 dy = box.max.y - box.min.y;
    const F32 dz = box.max.z - box.min.z;
    Point3F p = box.min;
    // The faces address corners as base + 0 to 7, so addPoint must return consecutive indices.
    const U32 base = addPoint(p);
    p.y += dy;
    addPoint(p);
    p.x += dx;
    addPoint(p);
    p.y -= dy;
    addPoint(p);
    p.z += dz;
    addPoint(p);
    p.x -= dx;
    addPoint(p);
    p.y += dy;
    addPoint(p);
    p.x += dx;
    addPoint(p);
    for (U32 i = 0; i < 6; i++) {
        begin(0, i);
        for (U32 k = 0; k < 4; k++)
            vertex(base + PolyFace[i][k]);
        plane(base + PolyFace[i][0], base + PolyFace[i][1], base + PolyFace[i][2]);
        end();
    }
}

void AbstractPolyList::doConstruct() {
    currentObject = nullptr;
    baseTransform.identity();
    combinedTransform.identity();
    scale.set(1.0f, 1.0f, 1.0f);
    planeTransformer.setIdentity();
    hasInterestNormal = false;
}

Point3F AbstractPolyList::toListSpace(const Point3F& p) const {
    Point3F q(p.x * scale.x, p.y * scale.y, p.z * scale.z);
    combinedTransform.mulP(q);
    return q;
}

PlaneF AbstractPolyList::planeThrough(const Point3F& a, const Point3F& b, const Point3F& c) {
    // The points must not lie on one line, or the normal has no length. For (1,0,5), (0,0,5),
    // (0,1,5) the normal is (0,0,1) and the distance term -5.
    Point3F n = mCross(a - b, c - b);
    n.normalize();
    return PlaneF(n.x, n.y, n.z, -mDot(n, b));
}

// ConcretePolyList

ConcretePolyList::ConcretePolyList() { indexList.reserve(100); }

ConcretePolyList::~ConcretePolyList() = default;

void ConcretePolyList::clear() {
    polyList.clear();
    pointList.clear();
    indexList.clear();
    planeList.clear();
}

bool ConcretePolyList::isEmpty() const { return false; }

U32 ConcretePolyList::addPoint(const Point3F& p) {
    pointList.push_back(toListSpace(p));
    return pointList.size() - 1;
}

U32 ConcretePolyList::addPlane(const PlaneF& plane) {
    planeList.push_back(toListSpace(plane));
    return planeList.size() - 1;
}

void ConcretePolyList::begin(U32 material, U32 surfaceKey) {
    appendPoly(polyList, material, surfaceKey, indexList.size());
}

void ConcretePolyList::plane(U32 a, U32 b, U32 c) {
    // The stored points are already in list space, so the plane must not be transformed again.
    polyList.last().plane = planeThrough(pointList[a], pointList[b], pointList[c]);
}

void ConcretePolyList::plane(const PlaneF& p) { polyList.last().plane = toListSpace(p); }

void ConcretePolyList::plane(U32 planeIndex) { polyList.last().plane = planeList[planeIndex]; }

void ConcretePolyList::vertex(U32 pointIndex) { indexList.push_back(pointIndex); }

void ConcretePolyList::end() {
    Poly& poly = polyList.last();
    // The count is what vertex added since begin: a start of 4 and a size of 8 give 4 vertices.
    poly.vertexCount = indexList.size() - poly.vertexStart;
}

const PlaneF& ConcretePolyList::getIndexedPlane(U32 planeIndex) { return planeList[planeIndex]; }
