/*
 * Builds a convex solid from bounding planes, then answers ray, side, split and containment
 * queries about it. Planes are gathered first with addPlane or addFace; processBrush then finds
 * the corners, orders each face's loop, builds the edge list and checks it, leaving the outcome in
 * status. Each stage works on the index ranges left by the one before, so their order is fixed.
 * Plane normals point out of the solid, so a point is inside when its distance to each plane is
 * below OnPlane. Queries on points or loops need a processed brush, while castRay clips against
 * the planes.
 */
#include "collision/convexBrush.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "console/console.h"
#include "console/stringTableEntry.h"
#include "math/mPlaneTransformer.h"

namespace {

constexpr F32 OnPlane = 0.005f;

// -1 behind, 0 on, 1 in front, with the on-plane band strictly inside +-0.005.
S32 pointSide(const PlaneF& plane, const Point3F& p) {
    const F32 dist = plane.distToPlane(p);
    return dist >= OnPlane ? 1 : (dist <= -OnPlane ? -1 : 0);
}

bool isFinitePlane(const PlaneF& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.d);
}

} // namespace

ConvexBrush::ConvexBrush() = default;

ConvexBrush::~ConvexBrush() = default;

// The constant false lets callers write return fail(...). processBrush passes stack buffers, so
// statusMessage must hold the string table's entry and not the incoming pointer.
bool ConvexBrush::fail(U32 code, const char* message) {
    status = code;
    statusMessage = Con::stringTable()->insert(message, true);
    return false;
}

// Pushes one poly and one TexInfo together, so texInfos[f] belongs to polyList[f]; splitBrush
// depends on that pairing. The face has no corners until selfClip runs.
bool ConvexBrush::addPlane(PlaneF plane) {
    faces.begin(0, 0);
    faces.polyList.last().plane = S32(faces.weldPlane(plane));
    faces.end();
    texInfos.push_back(TexInfo());
    return true;
}

// texGens and texScale must each point to at least two elements. The last() calls reach the right
// entries only because addPlane has just appended them.
bool ConvexBrush::addFace(PlaneF plane, PlaneF* texGens, float* texScale, U32 material) {
    addPlane(plane);
    faces.polyList.last().material = material;
    TexInfo& info = texInfos.last();
    info.texGens[0] = texGens[0];
    info.texGens[1] = texGens[1];
    info.texScale[0] = texScale[0];
    info.texScale[1] = texScale[1];
    return true;
}

bool ConvexBrush::addFace(PlaneF plane, PlaneF* texGens, float* texScale, char* texture) {
    return addFace(plane, texGens, texScale, texture, 0);
}

bool ConvexBrush::addFace(PlaneF plane, PlaneF* texGens, float* texScale, char* texture, U32 material) {
    addFace(plane, texGens, texScale, material);
    // A null texture is accepted and stored as an empty name.
    texInfos.last().texture = Con::stringTable()->insert(texture ? texture : "", false);
    return true;
}

// Solves n.p + d = 0 for three planes by Cramer's rule: det is a . (b x c), and each plane's d
// weights the cross product of the other two normals. For x = 2, y = 3, z = 4 the d values are -2,
// -3, -4, det is 1 and the point is (2, 3, 4). Planes without a single common point give false and
// leave out untouched.
bool ConvexBrush::intersectPlanes(const PlaneF& a, const PlaneF& b, const PlaneF& c, Point3D* out) {
    const F64 ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    // b x c, c x a, a x b
    const F64 bcx = by * cz - bz * cy, bcy = bz * cx - bx * cz, bcz = bx * cy - by * cx;
    const F64 cax = cy * az - cz * ay, cay = cz * ax - cx * az, caz = cx * ay - cy * ax;
    const F64 abx = ay * bz - az * by, aby = az * bx - ax * bz, abz = ax * by - ay * bx;
    const F64 det = ax * bcx + ay * bcy + az * bcz;
    // The negated comparison also rejects a NaN determinant, which a plain less-than test would
    // let through.
    if (!(std::fabs(det) >= 1e-7))
        return false;
    out->x = -(a.d * bcx + b.d * cax + c.d * abx) / det;
    out->y = -(a.d * bcy + b.d * cay + c.d * aby) / det;
    out->z = -(a.d * bcz + b.d * caz + c.d * abz) / det;
    return true;
}

// Where more than three planes meet, several triples give the same corner: the apex of a
// four-sided pyramid comes from 4 triples, 3 of them including any given side. A repeated index
// would put the corner into the face loop twice.
void ConvexBrush::addIndex(Vector<U32>& list, U32 index) {
    for (U32 v : list)
        if (v == index)
            return;
    list.push_back(index);
}

// Finds corners by intersecting plane triples. A cube has 20 triples; 12 contain a parallel pair
// and drop out, and the other 8 are its corners. The lists are filled by plane index and read by
// face index, so face f must use plane f. With more faces than planes the surplus lists stay
// empty, and processBrush reports BadFaces.
void ConvexBrush::selfClip() {
    const U32 faceCount = faces.polyList.size();
    const U32 planeCount = faces.planeList.size();
    std::vector<Vector<U32>> corners(faceCount);
    for (U32 i = 0; i < planeCount; i++)
        for (U32 j = i + 1; j < planeCount; j++)
            for (U32 k = j + 1; k < planeCount; k++) {
                Point3D p;
                if (!intersectPlanes(faces.planeList[i], faces.planeList[j], faces.planeList[k], &p))
                    continue;
                bool inside = true;
                // The corner's own three planes are tested too and pass, since their distance is
                // about zero. The test runs in F64, before the point is narrowed.
                for (U32 m = 0; m < planeCount && inside; m++) {
                    const PlaneF& pl = faces.planeList[m];
                    inside = F64(pl.x) * p.x + F64(pl.y) * p.y + F64(pl.z) * p.z + F64(pl.d) < F64(OnPlane);
                }
                const Point3F point(F32(p.x), F32(p.y), F32(p.z));
                if (!inside || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
                    continue;
                const U32 index = faces.addPoint(point);
                addIndex(corners[i], index);
                addIndex(corners[j], index);
                addIndex(corners[k], index);
            }
    // Each face gets one contiguous range, still unordered. processBrush later writes the ordered
    // loop over the same range.
    faces.indexList.clear();
    for (U32 f = 0; f < faceCount; f++) {
        OptimizedPolyList::Poly& poly = faces.polyList[f];
        poly.vertexStart = faces.indexList.size();
        poly.vertexCount = corners[f].size();
        for (U32 idx : corners[f])
            faces.indexList.push_back(idx);
    }
}

// Orders a face's corners by walking around their average, clockwise as seen from the normal's
// side. Fails with fewer than three corners, or when two or more remain and none lies ahead of the
// current one.
bool ConvexBrush::createWinding(const Vector<U32>& in, const Point3F& normal, Vector<U32>& out) {
    out.clear();
    if (in.size() < 3)
        return false;
    Point3F centre(0, 0, 0);
    for (U32 idx : in)
        centre += faces.points[idx];
    centre /= F32(in.size());
    Vector<U32> remaining(in);
    out.push_back(remaining.last());
    remaining.decrement();
    while (!remaining.empty()) {
        const Point3F& prev = faces.points[out.last()];
        // The divider contains the centre and prev and faces the walking direction. With normal
        // (0, 0, 1), centre at the origin and prev (1, 0, 0), its normal is (0, -1, 0): the corner
        // (0, -1, 0) is ahead, while (0, 1, 0) and the opposite corner (-1, 0, 0) are not.
        Point3F divNormal = mCross(prev - centre, normal);
        const PlaneF divider(centre, divNormal);
        Point3F prevDir = prev - centre;
        prevDir.normalize();
        S32 best = -1;
        F32 bestDot = 0.0f;
        for (U32 r = 0; r < remaining.size(); r++) {
            const Point3F& p = faces.points[remaining[r]];
            if (!(divider.distToPlane(p) >= OnPlane))
                continue;
            Point3F dir = p - centre;
            dir.normalize();
            const F32 dot = mDot(dir, prevDir);
            // Among corners less than half a turn ahead, the largest cosine is the smallest angle,
            // hence the next neighbour. The first candidate is taken whatever its cosine, because
            // it can be negative: in an equilateral triangle the next corner is 120 degrees on, at
            // -0.5.
            if (best < 0 || dot > bestDot) {
                best = S32(r);
                bestDot = dot;
            }
        }
        // The last corner has no competitor, so it is accepted even when it fails the divider
        // test.
        if (best < 0 && remaining.size() == 1)
            best = 0;
        if (best < 0) {
            Con::errorf("ConvexBrush::createWinding(): was unable to find the next winding point");
            for (U32 idx : out)
                Con::printf("   point %u (%g, %g, %g)", idx, faces.points[idx].x, faces.points[idx].y,
                            faces.points[idx].z);
            for (U32 idx : remaining)
                Con::printf("   point %u (%g, %g, %g)", idx, faces.points[idx].x, faces.points[idx].y,
                            faces.points[idx].z);
            return false;
        }
        out.push_back(remaining[U32(best)]);
        remaining.erase(U32(best));
    }
    return true;
}

// Edges are undirected. Sorting the ends lets two faces that walk an edge in opposite directions
// share one entry; the first fills face[0], the second face[1], and further faces are ignored.
void ConvexBrush::addEdge(U32 a, U32 b, U32 face) {
    if (a > b) {
        const U32 t = a;
        a = b;
        b = t;
    }
    OptimizedPolyList::Edge* edge = nullptr;
    for (OptimizedPolyList::Edge& e : faces.edgeList)
        if (e.vertex[0] == a && e.vertex[1] == b) {
            edge = &e;
            break;
        }
    if (!edge) {
        OptimizedPolyList::Edge e;
        e.vertex[0] = a;
        e.vertex[1] = b;
        faces.edgeList.push_back(e);
        edge = &faces.edgeList.last();
    }
    if (edge->face[0] < 0)
        edge->face[0] = S32(face);
    else if (edge->face[1] < 0)
        edge->face[1] = S32(face);
}

// Needs loops already ordered by createWinding, since successive indices are taken as edges. A
// cube's 24 loop sides become 12 shared entries.
bool ConvexBrush::generateEdgelist() {
    faces.edgeList.clear();
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        const OptimizedPolyList::Poly& poly = faces.polyList[f];
        if (poly.vertexCount == 0)
            continue;
        const U32* idx = &faces.indexList[poly.vertexStart];
        for (U32 k = 0; k + 1 < poly.vertexCount; k++)
            addEdge(idx[k], idx[k + 1], f);
        addEdge(idx[0], idx[poly.vertexCount - 1], f);
    }
    return true;
}

// The first pass rejects edges with a single face, so the second can use both face slots as
// indices into polyList.
bool ConvexBrush::validateEdges() {
    for (const OptimizedPolyList::Edge& e : faces.edgeList)
        if (e.face[1] < 0)
            return fail(BadEdges, "There are missing faces on this brush. This is caused by having concave edges in the brush.");
    for (OptimizedPolyList::Edge& e : faces.edgeList) {
        const OptimizedPolyList::Poly& first = faces.polyList[e.face[0]];
        const PlaneF& second = facePlane(U32(e.face[1]));
        F32 dist = 0.0f;
        // One corner of the first face that is not on the edge decides the type. On a unit cube it
        // lies at -1 from the neighbour's plane, giving type 2. Coplanar neighbours give a
        // distance near 0 and so type 1, as does a face with no such corner.
        for (U32 k = 0; k < first.vertexCount; k++) {
            const U32 idx = faces.indexList[first.vertexStart + k];
            if (idx != e.vertex[0] && idx != e.vertex[1]) {
                dist = second.distToPlane(faces.points[idx]);
                break;
            }
        }
        if (dist <= -OnPlane) {
            e.type = 2;
        } else {
            e.type = 1;
            // The loop goes on after a failure so that the remaining edges still get a type; the
            // final return reads the outcome from status.
            fail(BadEdges, "Found some concave edges on this brush.");
        }
    }
    return status != BadEdges;
}

// Works only from Unprocessed, so a second call returns false even after a success; resetBrush
// makes the brush usable again. A failure leaves the partly built geometry in faces.
bool ConvexBrush::processBrush() {
    if (status != Unprocessed)
        return false;
    // Four planes, a tetrahedron, are the fewest that can enclose a volume.
    if (faces.planeList.size() < 4) {
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer),
                      "This brush only has %u planes which is insufficent to create a convex volume. Possibly a "
                      "badly formatted .map?",
                      faces.planeList.size());
        return fail(TooFewPlanes, buffer);
    }
    if (faces.planeList.size() > MaxPlanes) {
        char buffer[160];
        std::snprintf(buffer, sizeof(buffer), "This brush has %u planes, more than the %u a brush may have.",
                      faces.planeList.size(), MaxPlanes);
        return fail(BadFaces, buffer);
    }
    // Planes come from map files: a non-finite value is a malformed brush, not a corner.
    for (const PlaneF& p : faces.planeList)
        if (!isFinitePlane(p))
            return fail(BadFaces, "This brush has a plane that is not a finite number. Possibly a badly formatted .map?");
    selfClip();
    // A plane that does not bound the solid, such as one lying wholly outside it, also ends up
    // here with too few corners.
    for (const OptimizedPolyList::Poly& poly : faces.polyList)
        if (poly.vertexCount < 3)
            return fail(BadFaces, "There are bad faces on this brush. This is most likely caused by a flat or non-volumetric brush.");
    Vector<U32> in;
    Vector<U32> out;
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        const OptimizedPolyList::Poly& poly = faces.polyList[f];
        in.clear();
        for (U32 k = 0; k < poly.vertexCount; k++)
            in.push_back(faces.indexList[poly.vertexStart + k]);
        if (!createWinding(in, facePlane(f), out))
            return fail(BadWindings, "Unable to generate windings for some of the faces. This is often caused by having brushes that are too thin.");
        // createWinding succeeds only after placing each index it was given, so the loop fits its
        // old range and vertexStart and vertexCount stay valid.
        for (U32 k = 0; k < out.size(); k++)
            faces.indexList[poly.vertexStart + k] = out[k];
    }
    generateEdgelist();
    if (!validateEdges())
        return false;
    calcBounds();
    status = Processed;
    return true;
}

// With no points the old bounds stay and the result is still true. Starting from the first point
// keeps the origin from being included by accident.
bool ConvexBrush::calcBounds() {
    if (faces.points.empty())
        return true;
    bounds.min = bounds.max = faces.points[0];
    for (const Point3F& p : faces.points)
        bounds.extend(p);
    return true;
}

// Divides the current geometry, so calls compound while geometryScale records just the last
// factor. A corner at 64 goes to 2 with s = 32, and setScale(1 / 32) brings it back. Normals are
// unaffected by uniform scaling; s must not be zero.
bool ConvexBrush::setScale(float s) {
    for (Point3F& p : faces.points)
        p /= s;
    for (PlaneF& p : faces.planeList)
        p.d /= s;
    geometryScale = s;
    calcBounds();
    return true;
}

// Clips the segment against the planes in brush space and keeps the latest entry and earliest
// exit. The hit fraction t is measured from start to end.
bool ConvexBrush::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    MatrixF inv = transform;
    inv.inverse();
    Point3F s;
    Point3F e;
    inv.mulP(start, &s);
    inv.mulP(end, &e);
    s.convolveInverse(scale);
    e.convolveInverse(scale);
    // Fractions num / den with den >= 0, compared by cross-multiplication.
    F32 enterNum = -0.01f, enterDen = 1.0f, exitNum = 1.01f, exitDen = 1.0f;
    auto greater = [](F32 an, F32 ad, F32 bn, F32 bd) { return an * bd > bn * ad; };
    F32 role = -1.0f;
    S32 enterPlane = -1;
    for (U32 i = 0; i < faces.planeList.size(); i++) {
        const PlaneF& plane = faces.planeList[i];
        const F32 ds = plane.distToPlane(s);
        const F32 de = plane.distToPlane(e);
        // With both ends on the same side there is no crossing: in front of a single plane is
        // already a miss, and behind it the plane sets no limit.
        if (ds * de > 0.0f) {
            if (ds > 0.0f)
                return false;
            continue;
        }
        // The crossing as a fraction of the segment: ds = 2 and de = -6 give 2 / 8, so t = 0.25.
        const F32 num = std::fabs(ds);
        const F32 den = std::fabs(ds - de);
        // For a nonzero ds, role becomes -1 when the start is in front, so the ray enters through
        // this plane, and +1 when it is behind, so the ray leaves.
        if (role * ds >= 0.0f)
            role = -role;
        if (role < 0.0f) {
            // An entry later than the earliest exit so far means the segment misses the solid.
            if (greater(num, den, exitNum, exitDen) && greater(num, den, enterNum, enterDen))
                return false;
            if (greater(num, den, enterNum, enterDen)) {
                enterNum = num;
                enterDen = den;
                enterPlane = S32(i);
            }
        } else {
            if (greater(enterNum, enterDen, num, den) && greater(exitNum, exitDen, num, den))
                return false;
            if (greater(exitNum, exitDen, num, den)) {
                exitNum = num;
                exitDen = den;
            }
        }
    }
    // A segment that starts inside the solid has no entering plane and counts as no hit.
    if (enterPlane < 0)
        return false;
    if (info) {
        info->t = enterNum / enterDen;
        info->normal = faces.planeList[enterPlane];
        for (const OptimizedPolyList::Poly& poly : faces.polyList)
            if (poly.plane == enterPlane) {
                info->material = poly.material;
                break;
            }
    }
    return true;
}

// Emits the faces with points and planes both taken through transform. A face with too few corners
// is logged and skipped without making the result false.
bool ConvexBrush::getPolyList(AbstractPolyList* list) {
    if (faces.points.empty() || faces.polyList.empty()) {
        Con::errorf("ConvexBrush::getPolyList(): no verts or faces");
        return false;
    }
    PlaneTransformer xform;
    xform.set(transform, Point3F(1, 1, 1));
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        const OptimizedPolyList::Poly& poly = faces.polyList[f];
        if (poly.vertexCount < 3) {
            Con::errorf("ConvexBrush::getPolyList(): ran into a face with less than 3 verts");
            continue;
        }
        list->begin(0, f);
        for (U32 k = 0; k < poly.vertexCount; k++) {
            Point3F p;
            transform.mulP(faces.points[faces.indexList[poly.vertexStart + k]], &p);
            list->vertex(list->addPoint(p));
        }
        PlaneF plane;
        xform.transform(facePlane(f), plane);
        list->plane(list->addPlane(plane));
        list->end();
    }
    return true;
}

// This is the average of the corner points, not the centre of mass; a side with more corners pulls
// it closer.
void ConvexBrush::calcCentroid() {
    centroid.set(0, 0, 0);
    if (faces.points.empty())
        return;
    for (const Point3F& p : faces.points)
        centroid += p;
    centroid /= F32(faces.points.size());
}

// Moves the geometry into a space centred on its corners and keeps the offset in transform. Points
// and planes must move together or the side tests would disagree with the corners. Run it once per
// brush: a second call finds a centroid near zero and overwrites the stored position.
void ConvexBrush::setupTransform() {
    calcCentroid();
    transform.setPosition(centroid);
    MatrixF inv = transform;
    inv.inverse();
    for (Point3F& p : faces.points)
        inv.mulP(p);
    PlaneTransformer xform;
    xform.set(inv, Point3F(1, 1, 1));
    for (PlaneF& p : faces.planeList) {
        PlaneF out;
        xform.transform(p, out);
        p = out;
    }
    centroid.set(0, 0, 0);
    calcBounds();
}

// Reverses loops whose first three corners give a plane facing the centroid. The centroid must be
// current and in the same space as the points, so calcCentroid or setupTransform has to run first;
// processBrush does not set it.
void ConvexBrush::validateWindings() {
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        OptimizedPolyList::Poly& poly = faces.polyList[f];
        if (poly.vertexCount <= 2)
            continue;
        U32* idx = &faces.indexList[poly.vertexStart];
        const PlaneF plane =
            AbstractPolyList::planeThrough(faces.points[idx[0]], faces.points[idx[1]], faces.points[idx[2]]);
        if (plane.distToPlane(centroid) >= OnPlane) {
            Con::errorf("Face %u's winding is inverted", f);
            for (U32 a = 0, b = poly.vertexCount - 1; a < b; a++, b--) {
                const U32 t = idx[a];
                idx[a] = idx[b];
                idx[b] = t;
            }
        }
    }
}

U32 ConvexBrush::whichSide(const PlaneF& plane, U32 face) {
    if (face >= faces.polyList.size())
        return Unknown;
    const OptimizedPolyList::Poly& poly = faces.polyList[face];
    S32 lastOff = 0;
    for (U32 k = 0; k < poly.vertexCount; k++) {
        const S32 side = pointSide(plane, faces.points[faces.indexList[poly.vertexStart + k]]);
        // The modulo pairs the last corner with the first, so the closing edge is tested too.
        const S32 next = pointSide(plane, faces.points[faces.indexList[poly.vertexStart + (k + 1) % poly.vertexCount]]);
        if (side * next < 0)
            return Split;
        if (side != 0)
            lastOff = side;
    }
    return getPolySide(lastOff);
}

U32 ConvexBrush::whichSide(const PlaneF& plane) {
    if (faces.polyList.empty())
        return Unknown;
    U32 result = On;
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        const U32 side = whichSide(plane, f);
        if (side == Split)
            return Split;
        // Faces lying in the plane do not decide the answer: a cube resting on it is classified by
        // its other faces.
        if (side != On)
            result = side;
    }
    if (result == On)
        Con::errorf("ConvexBrush::whichSide(): brush has no volume");
    return result;
}

U32 ConvexBrush::getPolySide(S32 side) {
    switch (side) {
    case 0:
        return On;
    case 1:
        return Front;
    case -1:
        return Back;
    default:
        return Unknown;
    }
}

// Expects planes whose normals point out of the box. Split is accepted, so true means the brush is
// not wholly in front of a plane; it may still stick out of the box.
bool ConvexBrush::isInsideBox(const PlaneF& p1, const PlaneF& p2, const PlaneF& p3, const PlaneF& p4) {
    for (const PlaneF* p : {&p1, &p2, &p3, &p4}) {
        const U32 side = whichSide(*p);
        if (side == Front || side == Unknown)
            return false;
    }
    return true;
}

// The pieces are filled without being reset, so both must arrive empty and Unprocessed. They can
// hold faces even after a failure. This brush is rescaled temporarily and restored on either
// outcome.
bool ConvexBrush::splitBrush(const PlaneF& plane, ConvexBrush* front, ConvexBrush* back) {
    const F32 factor = geometryScale;
    setScale(1.0f / factor); // back to map units
    PlaneF split = plane;
    // The plane's d must follow the geometry: with a scale of 32, a plane at 2 cuts at 64 in map
    // units.
    split.d *= factor;
    PlaneF inverse = split;
    inverse.neg();
    bool ok = true;
    for (U32 f = 0; f < faces.polyList.size() && ok; f++) {
        const U32 side = whichSide(split, f);
        if (side == On) {
            Con::errorf("BspTree::splitBrush(): this brush can not be split");
            ok = false;
            break;
        }
        TexInfo& info = texInfos[f];
        const U32 material = faces.polyList[f].material;
        if (side == Front || side == Split)
            front->addFace(facePlane(f), info.texGens, info.texScale, material);
        if (side == Back || side == Split)
            back->addFace(facePlane(f), info.texGens, info.texScale, material);
    }
    if (ok) {
        // The cut closes both pieces. The back piece lies behind split, so split already faces
        // outward there; the front piece needs the reversed plane.
        back->addPlane(split);
        front->addPlane(inverse);
        // Both calls finish before the results are combined, so each piece gets its own status
        // even when the other fails.
        const bool frontOk = front->processBrush();
        const bool backOk = back->processBrush();
        ok = frontOk && backOk;
        for (ConvexBrush* piece : {front, back}) {
            for (U32 g = 0; g < piece->faces.polyList.size(); g++) {
                OptimizedPolyList::Poly& poly = piece->faces.polyList[g];
                const PlaneF& p = piece->faces.planeList[poly.plane];
                auto same = [&](const PlaneF& q) { return p == q && p.d == q.d; };
                // Cap faces have no source face to copy from and get the marker material U32(-2).
                // The others find their source by exact plane equality, which works because both
                // are still in map units here.
                if (same(split) || same(inverse)) {
                    poly.material = U32(-2);
                    continue;
                }
                for (U32 f = 0; f < faces.polyList.size(); f++)
                    if (same(facePlane(f))) {
                        poly.object = faces.polyList[f].object;
                        poly.material = faces.polyList[f].material;
                        poly.surfaceKey = faces.polyList[f].surfaceKey;
                        break;
                    }
            }
            piece->setScale(factor);
        }
    }
    setScale(factor);
    return ok;
}

// Puts status back to Unprocessed, which allows new planes to be processed. owner, id and type
// keep their values.
void ConvexBrush::resetBrush() {
    bounds = Box3F();
    centroid.set(0, 0, 0);
    status = Unprocessed;
    transform.identity();
    scale.set(1, 1, 1);
    rotation = QuatF(Point3F(0, 0, 0));
    faces.clear();
    texInfos.clear();
}

// The solid is convex, so testing corners is enough to show that the whole poly is inside. Corners
// within the tolerance of a face count as inside. The list's points must be in the same space as
// this brush's planes.
bool ConvexBrush::isPolyInside(OptimizedPolyList* list, U32 i) {
    const OptimizedPolyList::Poly& poly = list->polyList[i];
    for (U32 k = 0; k < poly.vertexCount; k++) {
        const Point3F& p = list->points[list->indexList[poly.vertexStart + k]];
        for (U32 f = 0; f < faces.polyList.size(); f++)
            if (facePlane(f).distToPlane(p) >= OnPlane)
                return false;
    }
    return true;
}

// The caller owns the returned list, which is allocated even when no poly matches.
OptimizedPolyList* ConvexBrush::copyPolys(OptimizedPolyList* list, bool inside) {
    OptimizedPolyList* result = new OptimizedPolyList;
    for (U32 i = 0; i < list->polyList.size(); i++)
        if (isPolyInside(list, i) == inside)
            list->copyPolyToList(result, i);
    return result;
}

// Returns just the polys with all corners inside. One that merely crosses the brush goes to
// getNonIntersectingPolys, so the two results together cover the input without overlap.
OptimizedPolyList* ConvexBrush::getIntersectingPolys(OptimizedPolyList* list) { return copyPolys(list, true); }

OptimizedPolyList* ConvexBrush::getNonIntersectingPolys(OptimizedPolyList* list) { return copyPolys(list, false); }
