// Hull poly lists: per hull its distinct planes, distinct points and one byte string describing
// every hull polygon in terms of them, with planes sorted into at most 8 groups so that a
// receiving list can skip whole groups.
//
// Poly-list string of one hull (bytes; two-byte numbers high byte first):
//   P                  plane count (< 256)
//   P x mask           group bit of each plane, in plane-list order
//   Nhi Nlo            point count (< 65536)
//   N x mask           OR of the group bits of the polygons that use each point
//   S                  polygon count (< 256)
//   S x { V, mask, planeOffset, V x (offset hi, offset lo) }
#include "console/console.h"
#include "interior/interior.h"

#include <vector>

namespace {

// One hull polygon while its hull is processed. pointIndices first holds the interior's point
// numbers and is later rewritten to positions in the hull's own point list. The array is of fixed
// size, so a winding's length is checked before it is copied in.
struct TempProcSurface {
    U32 numPoints = 0;
    U32 pointIndices[Interior::MaxSurfacePoints];
    U16 planeIndex = 0;
    U8 mask = 0;
};

// Planes that share one group bit. The mask stays 0 until merging has finished, because merging
// changes the positions of the groups.
struct PlaneGrouping {
    std::vector<U16> planes;
    U8 mask = 0;
};

// What differs between ordinary and vehicle hulls.
struct HullSource {
    // The hulls are read first and get their three start offsets written at the end; the surface
    // references are only read.
    Vector<Interior::ConvexHull>* hulls;
    const Vector<U32>* surfaceIndices;
    Vector<U16>* planesOut;
    Vector<U32>* pointsOut;
    Vector<U8>* stringsOut;
    bool vehicle;
};

// Linear search for the first match, -1 if there is none. Callers use it both to keep lists free
// of duplicates and to turn a value into its position.
template <class T> S32 findIndex(const std::vector<T>& list, T value) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == value)
            return S32(i);
    return -1;
}

} // namespace

// Collects the output in local arrays and stores it after the last hull has passed. A false return
// therefore leaves the hulls and the old poly lists untouched.
static bool processHulls(const Interior& interior, const HullSource& src) {
    // Bit 15 of a plane index is a flag, not part of the number. For vehicle hulls it is masked
    // off, so 0x8005 reads plane 5; ordinary hulls leave it to getFlippedPlane().
    auto normalOf = [&](U16 index) {
        if (src.vehicle) {
            const PlaneF& p = interior.mVehiclePlanes[index & 0x7FFF];
            return Point3F(p.x, p.y, p.z);
        }
        const PlaneF p = interior.getFlippedPlane(index);
        return Point3F(p.x, p.y, p.z);
    };

    Vector<U16> planesOut;
    Vector<U32> pointsOut;
    Vector<U8> stringsOut;
    planesOut.reserve(16384);
    pointsOut.reserve(32768);
    stringsOut.reserve(131072);
    std::vector<U32> starts; // three per hull
    std::vector<U16> planes;
    std::vector<U32> points;
    std::vector<TempProcSurface> polys;
    std::vector<PlaneGrouping> groups;
    planes.reserve(256);
    points.reserve(256);
    polys.reserve(128);
    groups.reserve(32);

    for (U32 h = 0; h < src.hulls->size(); h++) {
        const Interior::ConvexHull& hull = (*src.hulls)[h];
        planes.clear();
        points.clear();
        polys.clear();
        for (U32 j = 0; j < hull.surfaceCount; j++) {
            // For a vehicle hull each reference names a vehicle null surface. For an ordinary hull
            // it names either a null surface or, without that marking, an entry of mSurfaces.
            const U32 ref = (*src.surfaceIndices)[hull.surfaceStart + j];
            TempProcSurface poly;
            if (src.vehicle) {
                const Interior::NullSurface& ns =
                    interior.mVehicleNullSurfaces[Interior::getVehicleNullSurfaceIndex(ref)];
                if (ns.windingCount > Interior::MaxSurfacePoints) {
                    Con::errorf("Interior hull %u: a polygon of %u points is more than %u", h, ns.windingCount,
                                U32(Interior::MaxSurfacePoints));
                    return false;
                }
                poly.planeIndex = ns.planeIndex;
                poly.numPoints = ns.windingCount;
                for (U32 k = 0; k < ns.windingCount; k++)
                    poly.pointIndices[k] = interior.mVehicleWindings[ns.windingStart + k];
            } else if (Interior::isNullSurfaceIndex(ref)) {
                const Interior::NullSurface& ns = interior.mNullSurfaces[Interior::getNullSurfaceIndex(ref)];
                if (ns.windingCount > Interior::MaxSurfacePoints) {
                    Con::errorf("Interior hull %u: a polygon of %u points is more than %u", h, ns.windingCount,
                                U32(Interior::MaxSurfacePoints));
                    return false;
                }
                poly.planeIndex = ns.planeIndex;
                poly.numPoints = ns.windingCount;
                for (U32 k = 0; k < ns.windingCount; k++)
                    poly.pointIndices[k] = interior.mWindings[ns.windingStart + k];
            } else {
                // Null-surface windings are copied as they stand, but a drawn surface goes through
                // collisionFanFromSurface(), which fills in both the points and their count.
                const Interior::Surface& surface = interior.mSurfaces[ref];
                poly.planeIndex = surface.planeIndex;
                interior.collisionFanFromSurface(surface, poly.pointIndices, &poly.numPoints);
            }
            polys.push_back(poly);
        }
        // Builds the distinct lists in order of first use. Polygons 7 9 4 and 9 4 12 give the
        // point list 7 9 4 12.
        for (const TempProcSurface& poly : polys) {
            if (findIndex(planes, poly.planeIndex) < 0)
                planes.push_back(poly.planeIndex);
            for (U32 k = 0; k < poly.numPoints; k++)
                if (findIndex(points, poly.pointIndices[k]) < 0)
                    points.push_back(poly.pointIndices[k]);
        }
        // From here on the polygons hold positions in that list: 9 4 12 becomes 1 2 3. This has to
        // follow the collecting loop, which compares interior point numbers.
        for (TempProcSurface& poly : polys)
            for (U32 k = 0; k < poly.numPoints; k++)
                poly.pointIndices[k] = U32(findIndex(points, poly.pointIndices[k]));
        // The string stores the plane count and plane positions in one byte, so 255 planes is the
        // most a hull can have. The point and polygon limits below follow from their field widths
        // in the same way.
        if (planes.size() >= 256) {
            Con::errorf("Error, > 256 planes on an interior hull");
            return false;
        }
        if (points.size() >= 65536) {
            Con::errorf("Error, > 65536 points on an interior hull");
            return false;
        }
        if (polys.size() >= 256) {
            Con::errorf("Error, > 256 surfaces on an interior hull");
            return false;
        }

        // Merge the groups whose normals point most apart until at most 8 remain.
        groups.clear();
        // Each plane starts as a group of its own, so a hull of up to 8 planes keeps one bit per
        // plane.
        for (U16 p : planes)
            groups.push_back({{p}, 0});
        while (groups.size() > 8) {
            // Dot products of unit normals lie between -1 and 1, so 2 lets the first pair win and
            // -2 lets the first product count. On a tie the earlier pair stays.
            F32 best = 2.0f;
            size_t bi = 0, bk = 1;
            for (size_t i = 0; i < groups.size(); i++)
                for (size_t k = i + 1; k < groups.size(); k++) {
                    // A pair of groups is rated by its two most similar normals, and the pair with
                    // the lowest rating is merged. Planes +x and -x rate -1 and are joined before
                    // +x and +y, which rate 0.
                    F32 largest = -2.0f;
                    for (U16 a : groups[i].planes)
                        for (U16 b : groups[k].planes)
                            largest = std::max(largest, mDot(normalOf(a), normalOf(b)));
                    if (largest < best) {
                        best = largest;
                        bi = i;
                        bk = k;
                    }
                }
            std::vector<U16>& into = groups[bi].planes;
            const std::vector<U16>& from = groups[bk].planes;
            for (size_t i = from.size(); i-- > 0;)
                into.push_back(from[i]);
            // bk is greater than bi, so the erase does not move the group that was just enlarged.
            // The references into both groups are not used after this.
            groups.erase(groups.begin() + bk);
        }
        // Bits 1, 2, 4 up to 128: eight groups are just what a one-byte mask can tell apart.
        for (size_t g = 0; g < groups.size(); g++)
            groups[g].mask = U8(1u << g);
        // A merge moves planes without dropping any, so each plane of the hull is found in exactly
        // one group and the 0 at the end is not reached for them.
        auto maskOf = [&](U16 plane) -> U8 {
            for (const PlaneGrouping& g : groups)
                if (findIndex(g.planes, plane) >= 0)
                    return g.mask;
            return 0;
        };
        for (TempProcSurface& poly : polys)
            poly.mask = maskOf(poly.planeIndex);
        // A point used by polygons of groups 0 and 2 gets 1 | 4 = 5, so it is skipped only when
        // neither group is wanted.
        std::vector<U8> pointMasks(points.size(), 0);
        for (const TempProcSurface& poly : polys)
            for (U32 k = 0; k < poly.numPoints; k++)
                pointMasks[poly.pointIndices[k]] |= poly.mask;

        // Each start is the output size before this hull's data is appended. The order plane,
        // point, string is the one the final loop reads back.
        starts.push_back(planesOut.size());
        for (U16 p : planes)
            planesOut.push_back(p);
        starts.push_back(pointsOut.size());
        for (U32 p : points)
            pointsOut.push_back(p);
        starts.push_back(stringsOut.size());
        stringsOut.push_back(U8(planes.size()));
        for (U16 p : planes)
            stringsOut.push_back(maskOf(p));
        // 300 points are written as 1 and 44, since 300 = 256 + 44.
        stringsOut.push_back(U8(points.size() >> 8));
        stringsOut.push_back(U8(points.size() & 0xFF));
        for (U8 m : pointMasks)
            stringsOut.push_back(m);
        stringsOut.push_back(U8(polys.size()));
        for (const TempProcSurface& poly : polys) {
            stringsOut.push_back(U8(poly.numPoints));
            stringsOut.push_back(poly.mask);
            // The position in this hull's own plane list, not the interior's plane index, which
            // would not fit in a byte.
            stringsOut.push_back(U8(findIndex(planes, poly.planeIndex)));
            for (U32 k = 0; k < poly.numPoints; k++) {
                stringsOut.push_back(U8(poly.pointIndices[k] >> 8));
                stringsOut.push_back(U8(poly.pointIndices[k] & 0xFF));
            }
        }
    }

    // Hull 2 takes entries 6, 7 and 8 of starts. Nothing can fail from here on, so offsets and
    // lists change together.
    for (U32 h = 0; h < src.hulls->size(); h++) {
        Interior::ConvexHull& hull = (*src.hulls)[h];
        hull.polyListPlaneStart = starts[3 * h];
        hull.polyListPointStart = starts[3 * h + 1];
        hull.polyListStringStart = starts[3 * h + 2];
    }
    planesOut.compact();
    pointsOut.compact();
    stringsOut.compact();
    *src.planesOut = planesOut;
    *src.pointsOut = pointsOut;
    *src.stringsOut = stringsOut;
    return true;
}

bool Interior::processHullPolyLists() {
    // The initialiser follows the field order of HullSource. The plane and point lists have the
    // types of their vehicle counterparts, so swapping the two sets would still compile.
    return processHulls(
        *this, {&mConvexHulls, &mHullSurfaceIndices, &mPolyListPlanes, &mPolyListPoints, &mPolyListStrings, false});
}

bool Interior::processVehicleHullPolyLists() {
    // The last flag makes processHulls() take windings, null surfaces and normals from the vehicle
    // arrays.
    return processHulls(*this, {&mVehicleConvexHulls, &mVehicleHullSurfaceIndices, &mVehiclePolyListPlanes,
                                &mVehiclePolyListPoints, &mVehiclePolyListStrings, true});
}
