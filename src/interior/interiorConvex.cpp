/*
 * Answers collision queries for one convex hull of an interior: its bounds, its farthest point in
 * a direction, the feature around such a point, and its polygons. The queries that read hull data
 * first turn hullId into a HullView, so the same code serves ordinary and vehicle hulls. Features
 * and polygons are replayed from byte strings, and a ByteReader must consume the fields in stored
 * order. support works on unscaled interior-space points, getFeatures applies just the matrix it
 * is given, and getPolyList leaves transform and scale to the list.
 */
#include "interior/interiorConvex.h"

#include "collision/abstractPolyList.h"
#include "interior/interior.h"
#include "math/mMathFn.h"

#include <vector>

namespace {

// The parts of an interior one hull draws on: ordinary hulls use the main tables, vehicle hulls
// their own points, planes and strings.
struct HullView {
    // Borrowed from the interior's hull table, so a view must not be kept across a resize of that
    // table.
    const Interior::ConvexHull* hull;
    const Vector<ItrPaddedPoint>* points;
    const Vector<U32>* hullIndices;
    const Vector<U32>* featureOffsets;
    const Vector<U8>* featureStrings;
    const Vector<U16>* polyListPlanes;
    const Vector<U32>* polyListPoints;
    const Vector<U8>* polyListStrings;
    bool vehicle;
};

HullView viewOf(const Interior& interior, S32 hullId) {
    if (hullId >= 0)
        return {&interior.mConvexHulls[U32(hullId)],
                &interior.mPoints,
                &interior.mHullIndices,
                &interior.mHullFeatureOffsets,
                &interior.mHullFeatureStrings,
                &interior.mPolyListPlanes,
                &interior.mPolyListPoints,
                &interior.mPolyListStrings,
                false};
    // Negative ids start at -1 so that 0 stays an ordinary hull: -1 gives vehicle hull 0 and -3
    // gives vehicle hull 2.
    return {&interior.mVehicleConvexHulls[U32(-(hullId + 1))],
            &interior.mVehiclePoints,
            &interior.mVehicleHullIndices,
            &interior.mVehicleHullFeatureOffsets,
            &interior.mVehicleHullFeatureStrings,
            &interior.mVehiclePolyListPlanes,
            &interior.mVehiclePolyListPoints,
            &interior.mVehiclePolyListStrings,
            true};
}

// A plane of the hull's poly list with its flip bit applied: vehicle lists are built against the
// vehicle plane table, ordinary ones against the main table.
PlaneF polyListPlane(const Interior& interior, const HullView& view, U16 ref) {
    if (!view.vehicle)
        return interior.getFlippedPlane(ref);
    // The low 15 bits are the index, so 0x8003 reads plane 3. An index past the table yields a +z
    // plane through the origin instead of an out-of-range read.
    if (U32(ref & 0x7FFF) >= interior.mVehiclePlanes.size())
        return PlaneF(0, 0, 1, 0);
    PlaneF plane = interior.mVehiclePlanes[ref & 0x7FFF];
    if (Interior::planeIsFlipped(ref))
        plane.neg();
    return plane;
}

const Point3F& hullPoint(const HullView& view, U32 i) {
    return (*view.points)[(*view.hullIndices)[view.hull->hullStart + i]].point;
}

// Bounded reads from a byte string: past its end, reads give 0 and mark the reader bad.
struct ByteReader {
    const Vector<U8>& bytes;
    U32 at;
    bool ok = true;
    U8 u8() {
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return bytes[at++];
    }
    U16 u16() {
        // The high byte comes first: 0x01, 0x02 reads as 258. It is read in its own statement
        // because the operands of | have no fixed evaluation order.
        const U8 hi = u8();
        return U16((hi << 8) | u8());
    }
};

} // namespace

Box3F InteriorConvex::getBoundingBox() const {
    return getBoundingBox(getTransform(), getScale());
}

Box3F InteriorConvex::getBoundingBox(const MatrixF& mat, const Point3F& scale) const {
    Box3F b(box.min.x * scale.x, box.min.y * scale.y, box.min.z * scale.z, box.max.x * scale.x, box.max.y * scale.y,
            box.max.z * scale.z);
    mat.mul(b);
    return b;
}

Point3F InteriorConvex::support(const Point3F& v) const {
    const HullView view = viewOf(*pInterior, hullId);
    const U32 n = view.hull->hullCount;
    // The code below takes the address of the first point and reads dots[0], so it needs at least
    // one hull point.
    if (n == 0)
        return Point3F(0, 0, 0);
    static thread_local std::vector<F32> dots;
    dots.resize(n);
    const F32 ref[3] = {v.x, v.y, v.z};
    m_point3F_bulk_dot_indexed(ref, &(*view.points)[0].point.x, n, sizeof(ItrPaddedPoint),
                               &(*view.hullIndices)[view.hull->hullStart], dots.data());
    U32 best = 0;
    // The strict comparison keeps the lowest hull-local index when several points are equally far
    // along v.
    for (U32 i = 1; i < n; i++)
        if (dots[i] > dots[best])
            best = i;
    return hullPoint(view, best);
}

// Picks the hull point farthest along n, then decodes the feature string stored for that point. n
// is compared with untransformed points, so it must be in interior space; mat moves the output
// vertices. Results are appended to cf.
void InteriorConvex::getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) {
    cf->material = 0;
    cf->object = object;
    const HullView view = viewOf(*pInterior, hullId);
    const U32 count = view.hull->hullCount;
    if (count == 0)
        return;
    U32 j = 0;
    F32 best = mDot(hullPoint(view, 0), n);
    for (U32 i = 1; i < count; i++) {
        const F32 d = mDot(hullPoint(view, i), n);
        if (d > best) {
            best = d;
            j = i;
        }
    }

    ByteReader r{*view.featureStrings, (*view.featureOffsets)[view.hull->hullStart + j]};
    U32 remap[256];
    const U32 vertexCount = r.u8();
    for (U32 k = 0; k < vertexCount; k++) {
        const U32 index = r.u8();
        // Feature vertices are renumbered to their place in cf: if vertexList already holds 8
        // entries, feature vertex 0 becomes 8.
        remap[k] = cf->vertexList.size();
        Point3F p = index < count ? hullPoint(view, index) : Point3F(0, 0, 0);
        mat.mulP(p);
        cf->vertexList.push_back(p);
    }
    auto mapped = [&](U32 k) { return S32(k < vertexCount ? remap[k] : remap[0]); };
    // Edges and faces name the feature's own vertices; a feature that lists none has nothing for
    // them to name.
    const U32 edgeCount = r.u8();
    for (U32 k = 0; k < edgeCount && r.ok && vertexCount > 0; k++) {
        ConvexFeature::Edge e;
        e.vertex[0] = mapped(r.u8());
        e.vertex[1] = mapped(r.u8());
        cf->edgeList.push_back(e);
    }
    const U32 faceCount = r.u8();
    for (U32 f = 0; f < faceCount && r.ok && vertexCount > 0; f++) {
        const U32 k = r.u8();
        r.u8(); // plane offset: the normal comes from the triangle itself
        const S32 first = mapped(r.u8());
        S32 prev = mapped(r.u8());
        // Splits the face into a fan around its first vertex: a face 0, 1, 2, 3 gives triangles
        // (0, 1, 2) and (0, 2, 3).
        for (U32 m = 2; m < k && r.ok; m++) {
            const S32 cur = mapped(r.u8());
            ConvexFeature::Face face;
            face.vertex[0] = first;
            face.vertex[1] = prev;
            face.vertex[2] = cur;
            const Point3F& a = cf->vertexList[first];
            const Point3F& b = cf->vertexList[prev];
            const Point3F& c = cf->vertexList[cur];
            Point3F nrm = mCross(a - b, c - b);
            if (nrm.lenSquared() == 0.0f)
                nrm.set(0, 0, 1);
            else
                nrm.normalize();
            face.normal = nrm;
            cf->faceList.push_back(face);
            prev = cur;
        }
    }
}

void InteriorConvex::getPolyList(AbstractPolyList* list) {
    list->setTransform(&getTransform(), getScale());
    list->setObject(object);
    const HullView view = viewOf(*pInterior, hullId);
    ByteReader r{*view.polyListStrings, view.hull->polyListStringStart};
    const U32 planeCount = r.u8();
    if (planeCount == 0 || !r.ok)
        return;
    const U32 planeStart = view.hull->polyListPlaneStart;
    // The string's counts must stay within the hull's parts of the plane and point lists.
    if (planeStart + planeCount > view.polyListPlanes->size())
        return;
    U32 base = 0;
    U8 active = 0;
    for (U32 i = 0; i < planeCount; i++) {
        // Later steps address planes as base + i, which relies on addPlane giving consecutive
        // indices.
        const U32 index = list->addPlane(polyListPlane(*pInterior, view, (*view.polyListPlanes)[planeStart + i]));
        if (i == 0)
            base = index;
        const U8 mask = r.u8();
        // Collects the mask bits of the planes the list cares about. With masks 1, 2 and 4 and
        // interest in the first and third, active is 5, and a polygon with mask 2 is skipped.
        if (list->isInterestedInPlane(base + i))
            active |= mask;
    }
    const U32 pointCount = r.u16();
    static thread_local std::vector<U32> recorded;
    recorded.assign(pointCount, 0);
    const U32 pointStart = view.hull->polyListPointStart;
    if (pointStart + pointCount > view.polyListPoints->size())
        return;
    // The mask byte is read for skipped points too, which keeps the reader in step with the
    // string.
    for (U32 i = 0; i < pointCount && r.ok; i++)
        if (r.u8() & active)
            recorded[i] = list->addPoint((*view.points)[(*view.polyListPoints)[pointStart + i]].point);
    const U32 polyCount = r.u8();
    for (U32 s = 0; s < polyCount && r.ok; s++) {
        const U32 vertexCount = r.u8();
        const U8 mask = r.u8();
        const U32 planeOffset = r.u8();
        if (!(mask & active) || planeOffset >= planeCount) {
            // Jumps over the two-byte point offsets of a skipped polygon, 8 bytes for four
            // vertices, to land on the next polygon's header.
            r.at += 2 * vertexCount;
            continue;
        }
        list->begin(0, (*view.polyListPlanes)[planeStart + planeOffset]);
        for (U32 k = 0; k < vertexCount; k++) {
            const U32 offset = r.u16();
            list->vertex(offset < pointCount ? recorded[offset] & 0xFFFF : 0);
        }
        list->plane(base + planeOffset);
        list->end();
    }
}
