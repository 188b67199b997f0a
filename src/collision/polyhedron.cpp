/*
 * Turns a transformed box into eight corners, six outward planes and twelve edges, in an index
 * order the polytope's box builder relies on for its points and planes.
 */
#include "collision/polyhedron.h"

namespace {
// The unit axis (negated after normalising, so a flat axis still gives opposite normals).
PlaneF outward(Point3F normal, bool negate, const Point3F& through) {
    normal.normalize();
    if (negate)
        normal.neg();
    return PlaneF(normal.x, normal.y, normal.z, -mDot(normal, through));
}
} // namespace

void Polyhedron::buildBox(const MatrixF& transform, const Box3F& box) {
    const Point3F xv = transform.getColumn3F(0) * (box.max.x - box.min.x);
    const Point3F yv = transform.getColumn3F(1) * (box.max.y - box.min.y);
    const Point3F zv = transform.getColumn3F(2) * (box.max.z - box.min.z);
    Point3F origin;
    transform.mulP(box.min, &origin);

    pointList.setSize(8);
    // Corners 0 to 3 run round the box's min z end, and corner k + 4 lies one zv away from corner
    // k.
    pointList[0] = origin;
    pointList[1] = origin + yv;
    pointList[2] = origin + xv + yv;
    pointList[3] = origin + xv;
    for (U32 k = 0; k < 4; k++)
        pointList[k + 4] = pointList[k] + zv;

    planeList.setSize(6);
    planeList[0] = outward(xv, true, pointList[0]);
    planeList[1] = outward(yv, false, pointList[2]);
    planeList[2] = outward(xv, false, pointList[2]);
    planeList[3] = outward(yv, true, pointList[0]);
    planeList[4] = outward(zv, true, pointList[0]);
    planeList[5] = outward(zv, false, pointList[4]);

    edgeList.setSize(12);
    for (U32 i = 0; i < 4; i++) {
        // Side plane i holds ring edge i to next: for i = 3 the mask gives 0, and its upright edge
        // lies between planes 2 and 3.
        const U32 next = (i + 1) & 3;
        edgeList[i * 3 + 0] = Edge{{i, 4}, {i, next}};
        edgeList[i * 3 + 1] = Edge{{5, i}, {i + 4, next + 4}};
        edgeList[i * 3 + 2] = Edge{{(i + 3) & 3, i}, {i, i + 4}};
    }
}
