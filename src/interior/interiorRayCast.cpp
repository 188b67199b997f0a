// Segment tests down the BSP tree and the outlines of strip-ordered surface windings.
#include "interior/interior.h"

#include "collision/collision.h"
#include "gfx/materialList.h"
#include "gfx/materialPropertyMap.h"
#include "interior/stripOutline.h"
#include "sim/sim.h"

#include <cmath>

namespace {

constexpr F32 SideEpsilon = 0.005f;

// Sorts a point into front (1), back (-1) or on the plane (0). The band is 0.005 to either side
// with its limits excluded: a distance of 0.004 is on the plane, 0.005 is in front.
S32 sideOf(const PlaneF& plane, const Point3F& p) {
    const F32 dist = plane.distToPlane(p);
    return dist >= SideEpsilon ? 1 : dist <= -SideEpsilon ? -1 : 0;
}

// A piece of the segment still to be walked. planeIndex is the node plane through which the piece
// was entered, or 0xFFFF while it still begins at the start of the whole cast.
struct RayStep {
    U32 node;
    U16 planeIndex;
    Point3F start;
    Point3F end;
};

} // namespace

// Windings are stored in triangle-strip order; outlineOrder supplies the positions that walk round
// the polygon instead. At most MaxSurfacePoints entries are considered, which bounds the local
// array, and the caller's array needs room for the result.
void Interior::fullWindingFromSurface(const Surface& surface, U32* windingIndices, U32* numIndices) const {
    U32 order[MaxSurfacePoints];
    const U32 count = surface.windingCount < MaxSurfacePoints ? surface.windingCount : MaxSurfacePoints;
    const U32 n = outlineOrder(count, order);
    for (U32 i = 0; i < n; i++)
        windingIndices[i] = mWindings[surface.windingStart + order[i]];
    *numIndices = n;
}

void Interior::collisionFanFromSurface(const Surface& surface, U32* fanIndices, U32* numIndices) const {
    U32 order[MaxSurfacePoints];
    const U32 count = surface.windingCount < MaxSurfacePoints ? surface.windingCount : MaxSurfacePoints;
    const U32 n = outlineOrder(count, order);
    U32 kept = 0;
    for (U32 i = 0; i < n; i++)
        if (surface.collisionFanMask & (1u << i))
            fanIndices[kept++] = mWindings[surface.windingStart + order[i]];
    *numIndices = kept;
}

// Fills info with the first solid hit along the segment. The fields may have been written even
// when the result is false, so they mean something only after a true return.
bool Interior::castRay(const Point3F& start, const Point3F& end, RayInfo* info) const {
    if (!castRay_r(0, 0xFFFF, start, end, info))
        return false;
    const Point3F seg = end - start;
    const F32 len = seg.len();
    // Projects the hit onto the segment as a fraction of its length. From x = 0 to x = 10 with a
    // hit at x = 4, the dot product is 40, then 4, then 0.4. A segment shorter than 1e-6 reports 0
    // instead of dividing by almost nothing.
    info->t = len < 1e-6f ? 0.0f : (mDot(info->point - start, seg) / len) / len;
    return true;
}

bool Interior::castRay_r(U32 node, U16 planeIndex, const Point3F& start, const Point3F& end, RayInfo* info) const {
    if (mBSPNodes.empty())
        return false;
    // Depth first, front-most piece first, without recursion: the pending pieces wait on a stack
    // that keeps its room between casts.
    static thread_local Vector<RayStep> stack;
    stack.clear();
    stack.push_back({node, planeIndex, start, end});
    while (!stack.empty()) {
        // Taken by value, because the pushes below reuse or move the slot it came from.
        const RayStep step = stack.last();
        stack.pop_back();
        if (isBSPLeafIndex(step.node)) {
            if (castRayLeaf(step.node, step.planeIndex, step.start, step.end, info))
                return true;
            continue;
        }
        const IBSPNode& n = mBSPNodes[step.node];
        // Node planes are used with their flip bit, as every other walk of the tree does.
        const PlaneF plane = getFlippedPlane(n.planeIndex);
        const S32 sSide = sideOf(plane, step.start);
        const S32 eSide = sideOf(plane, step.end);
        // Packs the two sides into one number from 0 to 8: front/back is 3 - 1 + 4 = 6, back/front
        // is -3 + 1 + 4 = 2.
        switch (3 * sSide + eSide + 4) {
        case 8: // front/front
        case 7: // front/on
        case 5: // on/front
            stack.push_back({n.frontIndex, step.planeIndex, step.start, step.end});
            break;
        case 0: // back/back
        case 1: // back/on
        case 3: // on/back
            stack.push_back({n.backIndex, step.planeIndex, step.start, step.end});
            break;
        case 4: // on/on: a segment in the plane never reports a leaf hanging straight off this node
            if (!isBSPLeafIndex(n.frontIndex))
                stack.push_back({n.frontIndex, step.planeIndex, step.start, step.end});
            if (!isBSPLeafIndex(n.backIndex))
                stack.push_back({n.backIndex, step.planeIndex, step.start, step.end});
            break;
        case 6:   // front/back
        case 2: { // back/front
            const Point3F nrm(plane.x, plane.y, plane.z);
            const F32 den = mDot(nrm, step.end - step.start);
            // Signed distances of 3 at the start and -1 at the end give den -4 and t 0.75, so the
            // cut lies three quarters along the piece.
            const F32 t = den == 0.0f ? 1e20f : -(mDot(nrm, step.start) + plane.d) / den;
            const Point3F ip = step.start + (step.end - step.start) * t;
            const U32 nearChild = sSide > 0 ? n.frontIndex : n.backIndex;
            const U32 farChild = sSide > 0 ? n.backIndex : n.frontIndex;
            // The far half goes on first so that the near half is popped first, which makes the
            // first solid leaf found the nearest one. The far half is entered through this node's
            // plane; the near half keeps the plane it came in by.
            stack.push_back({farChild, n.planeIndex, ip, step.end});
            stack.push_back({nearChild, step.planeIndex, step.start, ip});
            break;
        }
        }
    }
    return false;
}

// Decides whether a leaf stops the ray and, if so, describes the hit. Empty leaves leave info
// untouched; for a solid leaf the hit point is where this piece of the segment begins.
bool Interior::castRayLeaf(U32 leaf, U16 planeIndex, const Point3F& start, const Point3F& end, RayInfo* info) const {
    if (!isBSPSolidLeaf(leaf))
        return false;
    info->point = start;
    if (planeIndex == 0xFFFF) {
        if (start == end) {
            info->normal.set(0, 0, 1);
        } else {
            info->normal = start - end;
            info->normal.normalize();
        }
    } else {
        const PlaneF& plane = getPlane(planeIndex);
        const S32 endSide = sideOf(plane, end);
        const Point3F n(plane.x, plane.y, plane.z);
        // The normal is turned against the ray: an end behind the unflipped plane gives n, an end
        // in front gives -n. An end on the plane gives no direction, and then the flip bit
        // decides: -n if set, n if not.
        if (planeIsFlipped(planeIndex))
            info->normal = endSide == -1 ? n : -n;
        else
            info->normal = endSide == 1 ? -n : n;
    }
    info->face = -1;

    const IBSPLeafSolid& solid = mBSPSolidLeaves[getBSPSolidLeafIndex(leaf)];
    // Both references pass through getPlaneIndex before they are compared, so a surface matches
    // whichever way it faces on the plane.
    const U16 wanted = getPlaneIndex(planeIndex);
    U32 passable = 0;
    for (U32 i = 0; i < solid.surfaceCount; i++) {
        const U32 ref = mSolidLeafSurfaceRefs[solid.surfaceIndex + i];
        if (isNullSurfaceIndex(ref)) {
            if (mNullSurfaces[getNullSurfaceIndex(ref)].surfaceFlags & NullSurfaceRayPass)
                passable++;
            continue;
        }
        // The first match in the leaf's list is kept; later surfaces are not tested.
        if (info->face != -1)
            continue;
        const Surface& surface = mSurfaces[ref];
        if (getPlaneIndex(surface.planeIndex) != wanted)
            continue;
        U32 fan[MaxSurfacePoints];
        U32 count = 0;
        collisionFanFromSurface(surface, fan, &count);
        const PlaneF plane = getFlippedPlane(surface.planeIndex);
        const Point3F normal(plane.x, plane.y, plane.z);
        // The outline takes the tree's own tolerance: a ray through an edge or a corner enters
        // the solid cell at a point that rounding may put a hair outside either face.
        bool inside = count > 0;
        for (U32 k = 0; k < count && inside; k++) {
            const Point3F& a = getPoint(fan[k]);
            const Point3F& b = getPoint(fan[(k + 1) % count]);
            Point3F c;
            mCross(info->point - a, b - a, &c);
            // The cross product's length along the normal is the distance from the edge times the
            // edge's length, so scaling the tolerance by that length keeps it at 0.005 units: an
            // edge of length 2 accepts down to -0.01. The test expects the outline to run
            // clockwise seen from the front.
            inside = mDot(c, normal) >= -SideEpsilon * (b - a).len();
        }
        if (!inside)
            continue;
        info->face = S32(ref);
        S32 material = -1;
        const char* name = mMaterialList ? mMaterialList->getMaterialName(surface.textureIndex) : nullptr;
        if (auto* map = dynamic_cast<MaterialPropertyMap*>(Sim::findObject("MaterialPropertyMap")); map && name)
            material = map->getIndexFromName(name);
        // A name missing from the property map, or no map at all, reports material 0. If no
        // surface matches, material is not written and face stays -1.
        info->material = material == -1 ? 0 : U32(material);
    }
    // In lighting casts a leaf lets the ray through when all its surfaces are null ones with the
    // pass flag: 3 of 3 goes on, 2 of 3 stops it. A leaf without surfaces still blocks.
    if (smLightingCastRays && solid.surfaceCount != 0 && passable == solid.surfaceCount)
        return false;
    return true;
}
