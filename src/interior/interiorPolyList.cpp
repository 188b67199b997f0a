// Box queries of an interior: the collision polygons of the hulls a box touches, the hulls
// themselves, the rendered surfaces that bound solid space inside a box (cut down the BSP as a
// polytope), and the zones an oriented box overlaps.
#include "interior/interiorPolyList.h"

#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "interior/interior.h"
#include "interior/interiorPolytope.h"
#include "platform/profiler.h"

#include <cmath>
#include <cstring>

// Filling with 0xFF bytes makes each slot read 0xFFFFFFFF, the empty mark that insert probes for.
// The surfaces array needs no wiping, since count says how much of it is valid.
void SurfaceHash::clear() {
    std::memset(table, 0xFF, sizeof(table));
    count = 0;
}

// Keeps distinct indices in order of arrival in surfaces; table only answers whether an index is
// already there. Once count reaches Capacity, further calls are dropped, with one warning per run.
// The index 0xFFFFFFFF cannot be stored, as it would read as an empty slot.
void SurfaceHash::insert(U32 index) {
    if (count == Capacity) {
        static bool warned = false;
        if (!warned) {
            Con::warnf("Interior surface list full: surfaces past %u are left out", U32(Capacity));
            warned = true;
        }
        return;
    }
    U32 slot = hash(index);
    // Linear probing that wraps from slot 4095 to 0. It stops only at an empty slot or an equal
    // index, so Capacity must not exceed 4096.
    while (table[slot] != 0xFFFFFFFF) {
        if (table[slot] == index)
            return;
        slot = (slot + 1) & 0xFFF;
    }
    table[slot] = index;
    surfaces[count++] = index;
}

namespace {

// Clamped at zero, because the unsigned subtraction would wrap to a huge size if count exceeded
// what is there.
void popPlanes(Vector<U16>& planes, U32 count) {
    planes.setSize(planes.size() > count ? planes.size() - count : 0);
}

// Links the new edge in front of the list at head, so a list runs backwards from the latest edge
// and ends at -1. Growing edgeList may move its elements: callers hold indices or copies, not
// references.
S32 appendEdge(InteriorPolytope& poly, S32 v0, S32 v1, S32 f0, S32 f1, S32& head) {
    InteriorPolytope::Edge e;
    e.vertex[0] = v0;
    e.vertex[1] = v1;
    e.face[0] = f0;
    e.face[1] = f1;
    e.next = head;
    poly.edgeList.push_back(e);
    head = S32(poly.edgeList.size() - 1);
    return head;
}

} // namespace

// Cuts the polytope's first volume down the tree; leafRule(node, crossingPlanes) sees every leaf
// a non-empty piece reaches, and nodeRule(node, popCount) may stop the descent at a node.
template <class LeafRule, class NodeRule>
static void splitDownTree(const Interior& interior, InteriorPolytope& poly,
                          Vector<InteriorPolytope::StackElement>& stack, Vector<U16>& crossing, LeafRule leafRule,
                          NodeRule nodeRule) {
    stack.clear();
    crossing.clear();
    if (interior.mBSPNodes.empty() || poly.volumeList.empty())
        return;
    // popCount is the number of crossing planes to drop once the subtree of this entry is
    // finished. It keeps the crossing list equal to the planes that really cut the current piece,
    // without recursion.
    stack.push_back({poly.volumeList[0].edgeList, 0, 0});
    while (!stack.empty()) {
        const InteriorPolytope::StackElement e = stack.last();
        stack.pop_back();
        if (interior.isBSPLeafIndex(e.node)) {
            leafRule(e.node, crossing);
            popPlanes(crossing, e.popCount);
            continue;
        }
        if (nodeRule(e.node)) {
            popPlanes(crossing, e.popCount);
            continue;
        }
        const Interior::IBSPNode& node = interior.mBSPNodes[e.node];
        // The plane must face the way the node does: a distance of zero or more has to mean the
        // frontIndex side.
        const PlaneF plane = interior.getFlippedPlane(node.planeIndex);
        const Point3F n(plane.x, plane.y, plane.z);

        // Two faces for the cut itself, one closing the front piece and one the back piece.
        poly.faceList.push_back({0, 0});
        poly.faceList.push_back({0, 0});
        const S32 frontCap = S32(poly.faceList.size() - 2), backCap = S32(poly.faceList.size() - 1);
        // Side marks rise with every split, so marks left by earlier ones are below F and count as
        // unset without a reset. With k = 3, F is 6 and B is 7, while older marks reach 5 at most.
        const U32 k = ++poly.sideCount;
        const S32 F = S32(2 * k), B = S32(2 * k + 1);
        // Vertices from V0 on are made by this split. A face whose vertex is below V0 has
        // therefore not been crossed yet in this pass.
        const S32 V0 = S32(poly.vertexList.size());
        S32 frontHead = -1, backHead = -1;

        for (S32 ei = e.edgeList; ei != -1;) {
            // Taken by value, as appendEdge grows the same vector. The old edges stay in place, so
            // lists still waiting on the stack remain intact.
            const InteriorPolytope::Edge edge = poly.edgeList[ei];
            ei = edge.next;
            for (S32 v : edge.vertex) {
                InteriorPolytope::Vertex& vert = poly.vertexList[v];
                if (vert.side < F)
                    vert.side = plane.distToPlane(vert.point) >= 0.0f ? F : B;
            }
            const S32 sa = poly.vertexList[edge.vertex[0]].side;
            const S32 sb = poly.vertexList[edge.vertex[1]].side;
            if (sa == sb) {
                appendEdge(poly, edge.vertex[0], edge.vertex[1], edge.face[0], edge.face[1],
                           sa == F ? frontHead : backHead);
                continue;
            }
            // Copied before the push_back below, which may move the vertices.
            const Point3F a = poly.vertexList[edge.vertex[0]].point;
            const Point3F b = poly.vertexList[edge.vertex[1]].point;
            const F32 den = mDot(n, b - a);
            if (den == 0.0f) {
                // No crossing point can be made: keep the edge whole on its first vertex's side.
                appendEdge(poly, edge.vertex[0], edge.vertex[1], edge.face[0], edge.face[1],
                           sa == F ? frontHead : backHead);
                continue;
            }
            // Solves n.(a + (b - a)t) + d = 0. For the plane z = 0 with a at z = 3 and b at z =
            // -1, den is -4 and t is 0.75, which lands on z = 0.
            const F32 t = -(mDot(n, a) + plane.d) / den;
            // Side 0 lies below any later F, so the next split that meets this vertex classifies
            // it afresh.
            poly.vertexList.push_back({a + (b - a) * t, 0});
            const S32 nv = S32(poly.vertexList.size() - 1);
            const S32 frontEnd = sa == F ? edge.vertex[0] : edge.vertex[1];
            const S32 backEnd = sa == F ? edge.vertex[1] : edge.vertex[0];
            appendEdge(poly, frontEnd, nv, edge.face[0], edge.face[1], frontHead);
            appendEdge(poly, backEnd, nv, edge.face[0], edge.face[1], backHead);
            // A cut convex face is crossed at two points. The first is remembered in the face; the
            // second joins it by an edge that each piece gets, paired with its own cap. A box cut
            // level through its four upright edges gains four vertices and four cap edges per
            // piece.
            for (S32 f : edge.face) {
                InteriorPolytope::Face& face = poly.faceList[f];
                if (face.vertex < V0) {
                    face.vertex = nv;
                } else {
                    const S32 other = face.vertex;
                    appendEdge(poly, other, nv, f, frontCap, frontHead);
                    appendEdge(poly, other, nv, f, backCap, backHead);
                }
            }
        }
        // Only a plane that leaves edges on both sides is recorded. The back entry is pushed last
        // and so runs first, popping nothing of this node; the front entry then drops this plane
        // along with whatever the parent owed. After a single split at the root, back pops 0 and
        // front pops 1, which empties the list.
        if (frontHead != -1 && backHead != -1) {
            crossing.push_back(node.planeIndex);
            stack.push_back({frontHead, e.popCount + 1, node.frontIndex});
            stack.push_back({backHead, 0, node.backIndex});
        } else if (frontHead != -1) {
            stack.push_back({frontHead, e.popCount, node.frontIndex});
        } else if (backHead != -1) {
            stack.push_back({backHead, e.popCount, node.backIndex});
        } else {
            // No child will run to settle the debt, so it is paid here.
            popPlanes(crossing, e.popCount);
        }
    }
}

// Collects the surfaces of the solid leaves the polytope reaches, null surfaces included, provided
// their plane is among those that cut it on the way down. The hash drops surfaces met through
// several leaves. The buffers are static, so calls must not overlap.
void Interior::buildPolyList_r(InteriorPolytope& polytope, SurfaceHash& hash) const {
    static Vector<InteriorPolytope::StackElement> stack(256);
    static Vector<U16> crossing(64);
    splitDownTree(
        *this, polytope, stack, crossing,
        [&](U32 leaf, const Vector<U16>& planes) {
            if (!isBSPSolidLeaf(leaf))
                return;
            const IBSPLeafSolid& solid = mBSPSolidLeaves[getBSPSolidLeafIndex(leaf)];
            for (U32 i = 0; i < solid.surfaceCount; i++) {
                const U32 ref = mSolidLeafSurfaceRefs[solid.surfaceIndex + i];
                const U16 planeIndex = isNullSurfaceIndex(ref) ? mNullSurfaces[getNullSurfaceIndex(ref)].planeIndex
                                                               : mSurfaces[ref].planeIndex;
                for (U16 p : planes)
                    if (areEqualPlanes(p, planeIndex)) {
                        hash.insert(ref);
                        break;
                    }
            }
        },
        [](U32) { return false; });
}

// Appends the distinct zones of the empty leaves the polytope reaches. The caller sets numZones
// beforehand and provides room for every zone, as nothing here checks the array's size.
void Interior::scanZoneNew(InteriorPolytope& polytope, U16* zones, U32* numZones) const {
    PROFILE_SCOPE(InteriorScanZoneNew);
    static Vector<InteriorPolytope::StackElement> stack(128);
    static Vector<U16> crossing(64);
    auto addZone = [&](U32 zone) {
        if (zone == 0x7FFF || zone == OutsideZone)
            return;
        for (U32 i = 0; i < *numZones; i++)
            if (zones[i] == U16(zone))
                return;
        zones[(*numZones)++] = U16(zone);
    };
    splitDownTree(
        *this, polytope, stack, crossing,
        [&](U32 leaf, const Vector<U16>&) {
            if (!isBSPSolidLeaf(leaf))
                addZone(U16(getBSPEmptyLeafZone(leaf)));
        },
        [&](U32 node) {
            // With the high bit set, the low 15 bits stand for the whole subtree and the descent
            // ends. 0x8003 adds zone 3; 0xFFFF yields 0x7FFF, which addZone ignores.
            const U16 field = mBSPNodes[node].subtreeZone;
            if (!(field & 0x8000))
                return false;
            addZone(field & 0x7FFF);
            return true;
        });
}

// The box is taken as already in the interior's space: the matrix and point arguments are unused.
// Results are appended, so the caller must initialise the count, and entries already counted also
// make the result true.
bool Interior::buildLightPolyList(U32* lightSurfaces, U32* numLightSurfaces, const Box3F& box, const MatrixF&,
                                  const Point3F&) const {
    static InteriorPolytope polytope;
    static SurfaceHash hash;
    polytope.buildBox(box, MatrixF(true), Point3F(1, 1, 1));
    hash.clear();
    buildPolyList_r(polytope, hash);
    for (U32 i = 0; i < hash.count; i++)
        if (!isNullSurfaceIndex(hash.surfaces[i]))
            lightSurfaces[(*numLightSurfaces)++] = hash.surfaces[i];
    return *numLightSurfaces != 0;
}

bool Interior::getIntersectingHulls(const Box3F& box, U16* hulls, U32* numHulls) {
    // Stamps spare clearing every hull per query. Before the 16-bit stamp would wrap to 0, all
    // hulls are reset and it restarts at 1; otherwise a hull stamped long ago could pass for
    // already visited.
    if (mHullQueryStamp == 0 || U16(mHullQueryStamp + 1) == 0) {
        for (ConvexHull& hull : mConvexHulls)
            hull.queryStamp = 0;
        mHullQueryStamp = 1;
    } else {
        mHullQueryStamp++;
    }
    const U16 tag = mHullQueryStamp;
    const Box3F& bounds = mBoundingBox;
    // Gives the half-open cell range covering lo to hi. With min 0 and width 10, the span 25 to 47
    // gives floor 2 and ceil 5: cells 2, 3 and 4. A box outside the bounds yields an empty range.
    auto cellRange = [](F32 lo, F32 hi, F32 min, F32 width, S32& start, S32& end) {
        start = 0;
        end = NumCoordBins;
        if (!(width > 0.0f))
            return; // a flat box: every cell
        const F32 a = std::floor((lo - min) / width), b = std::ceil((hi - min) / width);
        // Written so that a NaN bound (from a NaN box corner) widens the range to every cell.
        start = a > 0.0f ? (a < F32(NumCoordBins) ? S32(a) : NumCoordBins) : 0;
        end = b < F32(NumCoordBins) ? (b > 0.0f ? S32(b) : 0) : NumCoordBins;
    };
    S32 x0, x1, y0, y1;
    cellRange(std::max(box.min.x, bounds.min.x), std::min(box.max.x, bounds.max.x), bounds.min.x,
              (bounds.max.x - bounds.min.x) * 0.0625f, x0, x1);
    cellRange(std::max(box.min.y, bounds.min.y), std::min(box.max.y, bounds.max.y), bounds.min.y,
              (bounds.max.y - bounds.min.y) * 0.0625f, y0, y1);
    for (S32 x = x0; x < x1; x++)
        for (S32 y = y0; y < y1; y++) {
            const HullBin& bin = mHullBins[x * NumCoordBins + y];
            for (U32 i = 0; i < bin.binCount; i++) {
                const U16 index = mHullBinIndices[bin.binStart + i];
                ConvexHull& hull = mConvexHulls[index];
                if (hull.queryStamp == tag)
                    continue;
                // Stamped before the test, so a hull listed in several bins is tested once even
                // when rejected. The bins divide only x and y; height is left to hullOverlaps.
                hull.queryStamp = tag;
                if (hullOverlaps(hull, box))
                    hulls[(*numHulls)++] = index;
            }
        }
    return *numHulls != 0;
}

bool Interior::getIntersectingVehicleHulls(const Box3F& box, U16* hulls, U32* numHulls) const {
    for (U32 i = 0; i < mVehicleConvexHulls.size(); i++)
        if (hullOverlaps(mVehicleConvexHulls[i], box))
            hulls[(*numHulls)++] = U16(i);
    return *numHulls != 0;
}

// Touching boxes overlap. Because the separation test is negated, a NaN bound also counts as
// overlapping, in line with cellRange.
bool Interior::hullOverlaps(const ConvexHull& hull, const Box3F& box) {
    return !(hull.minX > box.max.x || hull.maxX < box.min.x || hull.minY > box.max.y || hull.maxY < box.min.y ||
             hull.minZ > box.max.z || hull.maxZ < box.min.z);
}

bool Interior::buildPolyList(AbstractPolyList* list, const Box3F& box, const MatrixF& transform, const Point3F& scale) {
    MatrixF mat = transform;
    Box3F queryBox = box;
    MatrixF mapped;
    Box3F mappedBox;
    // A mapping supplied by the list replaces both the transform and the box passed in, but not
    // the scale.
    if (list->getMapping(&mapped, &mappedBox)) {
        mat = mapped;
        queryBox = mappedBox;
    }
    const Point3F L = queryBox.max - queryBox.min;
    Point3F centre = queryBox.getCenter();
    mat.mulP(centre);
    const F32 s[3] = {scale.x, scale.y, scale.z};
    F32 radius[3];
    F32 c[3] = {centre.x, centre.y, centre.z};
    for (S32 i = 0; i < 3; i++) {
        // Bounds the rotated box along each interior axis. L is the full size, so this box reaches
        // twice as far from the centre as needed: an unrotated, unscaled size of 2 gives a radius
        // of 2. The oriented test below narrows the choice. No scale component may be zero.
        radius[i] = (std::fabs(mat(i, 0)) * L.x + std::fabs(mat(i, 1)) * L.y + std::fabs(mat(i, 2)) * L.z) / s[i];
        c[i] /= s[i];
    }
    const Point3F interiorCentre(c[0], c[1], c[2]);
    const Box3F interiorBox(interiorCentre - Point3F(radius[0], radius[1], radius[2]),
                            interiorCentre + Point3F(radius[0], radius[1], radius[2]));

    static Vector<U16> hulls;
    // Room for every hull is enough, since the query reports each one at most once.
    hulls.setSize(mConvexHulls.size());
    U32 numHulls = 0;
    if (!getIntersectingHulls(interiorBox, hulls.address(), &numHulls))
        return false;

    const Point3F halfExtents((L.x * 0.5f) / scale.x, (L.y * 0.5f) / scale.y, (L.z * 0.5f) / scale.z);
    MatrixF orientation = mat;
    orientation.setPosition(interiorCentre);
    for (U32 h = 0; h < numHulls; h++) {
        const ConvexHull& hull = mConvexHulls[hulls[h]];
        const Box3F hullBox(hull.minX, hull.minY, hull.minZ, hull.maxX, hull.maxY, hull.maxZ);
        if (!hullBox.collideOrientedBox(halfExtents, orientation))
            continue;
        if (hull.staticMesh && smLightingBuildPolyList)
            continue;
        for (U32 i = 0; i < hull.surfaceCount; i++) {
            const U32 ref = mHullSurfaceIndices[hull.surfaceStart + i];
            U32 points[MaxSurfacePoints];
            U32 count = 0;
            U16 planeIndex;
            if (isNullSurfaceIndex(ref)) {
                const NullSurface& ns = mNullSurfaces[getNullSurfaceIndex(ref)];
                planeIndex = ns.planeIndex;
                count = ns.windingCount < U32(MaxSurfacePoints) ? ns.windingCount : U32(MaxSurfacePoints);
                for (U32 k = 0; k < count; k++)
                    points[k] = mWindings[ns.windingStart + k];
            } else {
                const Surface& surface = mSurfaces[ref];
                planeIndex = surface.planeIndex;
                collisionFanFromSurface(surface, points, &count);
            }
            list->begin(0, planeIndex);
            // Points go over in the interior's own coordinates; neither transform nor scale is
            // applied here.
            for (U32 k = 0; k < count; k++)
                list->vertex(list->addPoint(getPoint(points[k])));
            list->plane(getFlippedPlane(planeIndex));
            list->end();
        }
    }
    // Polygons the list held before the call count too.
    return !list->isEmpty();
}

// Returns true if the box overlaps zone 0 or no zone at all, and takes zone 0 out of the list. The
// caller must initialise numZones.
bool Interior::scanZones(const Box3F& box, const MatrixF& transform, U16* zones, U32* numZones) const {
    Point3F centre = box.getCenter();
    const Point3F h = (box.max - box.min) * 0.5f;
    Point3F ax(h.x, 0, 0), ay(0, h.y, 0), az(0, 0, h.z);
    transform.mulP(centre);
    transform.mulV(ax);
    transform.mulV(ay);
    transform.mulV(az);
    scanZone_r(0, centre, ax, ay, az, zones, numZones);
    if (*numZones == 0)
        return true;
    bool removed = false;
    for (U32 i = 0; i < *numZones;) {
        if (zones[i] == 0) {
            // The last entry fills the gap and i stays put, so the moved entry is tested as well:
            // 0, 5, 3 becomes 3, 5.
            zones[i] = zones[*numZones - 1];
            (*numZones)--;
            removed = true;
        } else {
            i++;
        }
    }
    return removed;
}

// Tests the whole oriented box against each plane instead of cutting it as scanZoneNew does. That
// is cheaper per node, but can report zones the box does not actually reach.
void Interior::scanZone_r(U32 node, const Point3F& center, const Point3F& axisX, const Point3F& axisY,
                          const Point3F& axisZ, U16* zones, U32* numZones) const {
    if (mBSPNodes.empty())
        return;
    // Front before back, as the recursion would, on a stack that keeps its room.
    static thread_local Vector<U32> pending;
    pending.clear();
    pending.push_back(node);
    while (!pending.empty()) {
        const U32 ref = pending.last();
        pending.pop_back();
        if (isBSPLeafIndex(ref)) {
            if (isBSPSolidLeaf(ref))
                continue;
            const U16 zone = U16(getBSPEmptyLeafZone(ref));
            if (zone == OutsideZone)
                continue;
            bool present = false;
            for (U32 i = 0; i < *numZones && !present; i++)
                present = zones[i] == zone;
            if (!present)
                zones[(*numZones)++] = zone;
            continue;
        }
        const IBSPNode& n = mBSPNodes[ref];
        const PlaneF& plane = getPlane(n.planeIndex);
        const F32 dist = plane.distToPlane(center);
        // Half the box's extent along the plane normal. For unrotated half sizes 1, 2, 3 and a
        // normal along z it is 3: a centre at distance 4 goes to one side, at distance 2 to both.
        const F32 radius =
            std::fabs(mDot(plane, axisX)) + std::fabs(mDot(plane, axisY)) + std::fabs(mDot(plane, axisZ));
        S32 side = dist >= radius ? 1 : dist <= -radius ? -1 : 0;
        // The distance was measured to the stored plane, so a flipped reference swaps front and
        // back; a straddling 0 is unaffected.
        if (planeIsFlipped(n.planeIndex))
            side = -side;
        if (side == 1) {
            pending.push_back(n.frontIndex);
        } else if (side == -1) {
            pending.push_back(n.backIndex);
        } else {
            pending.push_back(n.backIndex);
            pending.push_back(n.frontIndex);
        }
    }
}
