// Zones of an interior: the zone of a point, the portal traversal that decides which zones are
// seen and through which rectangle, the visibility answer used while drawing, and the network
// scoping walk.
#include "interior/interiorZones.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "interior/interior.h"
#include "platform/profiler.h"
#include "scene/lkUtil.h"
#include "scene/sceneState.h"

#include <cmath>
#include <deque>
#include <vector>

// Finds which zones of an interior can be seen, by walking from a base zone through portals and
// narrowing the view at each one. prepRender and prepTempRender store the frame and matrices in
// the globals below, then zoneTraversal derives clip planes, lets traverseZone recurse, and turns
// each reached zone's rectangle into a frustum and viewport. The results stay in lkZoneRenderInfo;
// prepRender also copies them into the scene state, and ZoneVisDeterminer reads from either place.
// scopeZones makes a similar walk from a point, but narrows with planes instead of screen
// rectangles and marks a bool per zone. Both walks use the same limits on passes and depth.
F64 lkStoredFrustum[6];
RectI lkStoredViewport;
Point3F lkCamPoint;
MatrixF lkWSToOSMatrix(true);
MatrixF lkProjMatrix(true);
PlaneF lkOSPlaneFar, lkOSPlaneXMin, lkOSPlaneXMax, lkOSPlaneYMin, lkOSPlaneYMax;
Vector<PortalRenderInfo> lkZoneRenderInfo;
Vector<ZoneRect> lkZoneRects;
U32 lkPortalPasses = 0;

namespace {

// Half the thickness of the band that counts as lying in a plane. It keeps rounding noise from
// putting a point now on one side, now on the other.
constexpr F32 SideEpsilon = 0.005f;

// Gives 1 in front, -1 behind and 0 within the band. The band's limits belong to the outer sides,
// so a distance of 0.004 gives 0 and 0.006 gives 1.
S32 sideOf(const PlaneF& plane, const Point3F& p) {
    const F32 dist = plane.distToPlane(p);
    return dist >= SideEpsilon ? 1 : dist <= -SideEpsilon ? -1 : 0;
}

// Solves for the t at which a + (b - a) * t lies in the plane. With a at distance 3 and b at -1, t
// is 0.75. The two points must be at different distances, or the divisor is zero.
Point3F crossing(const PlaneF& plane, const Point3F& a, const Point3F& b) {
    const Point3F n(plane.x, plane.y, plane.z);
    const F32 t = -(mDot(n, a) + plane.d) / mDot(n, b - a);
    return a + (b - a) * t;
}

// The zones on the path from the base zone to the one being walked. Its size is also the depth
// that picks a list in gKeptRects.
Vector<U32> gZoneStack;
// Rectangles kept per portal, one list per traversal depth, reused from frame to frame; a deque
// so that a list stays put while deeper ones are added.
std::deque<std::vector<RectD>> gKeptRects;
// Holds one fan while it is clipped. Each projectClipAndBoundFan call overwrites it, so nothing
// may rely on it across calls.
Point3F gWinding[ItrMaxWindingPoints];

// The side of a point against a portal's plane, from the portal's front zone's point of view.
S32 portalSide(const Interior& interior, const Interior::Portal& portal, const Point3F& p) {
    return sideOf(interior.getFlippedPlane(portal.planeIndex), p);
}

// Copies a fan's points into the winding buffer; false (with a warning) when it does not fit.
bool loadFan(const Interior& interior, U32 fan, Point3F* out, U32& count) {
    const Interior::TriFan& f = interior.mTriFans[fan];
    // Checked before copying, because out has a fixed number of entries.
    if (f.windingCount > ItrMaxWindingPoints) {
        Con::warnf("Interior portal fan of %u points skipped: more than %u", f.windingCount, ItrMaxWindingPoints);
        count = 0;
        return false;
    }
    count = f.windingCount;
    for (U32 i = 0; i < count; i++)
        out[i] = interior.getPoint(interior.mWindings[f.windingStart + i]);
    return true;
}

// Grows the zone's rectangle to the bounding box of what it had and what is given, gaps included:
// x ranges 0 to 1 and 3 to 4 become 0 to 4. An empty list leaves the zone as it was, so active
// means that at least one rectangle arrived.
void insertZoneRects(ZoneRect& zone, const RectD* rects, U32 count) {
    if (count == 0)
        return;
    F64 minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
    for (U32 i = 0; i < count; i++) {
        minX = std::min(minX, rects[i].x);
        minY = std::min(minY, rects[i].y);
        maxX = std::max(maxX, rects[i].x + rects[i].width);
        maxY = std::max(maxY, rects[i].y + rects[i].height);
    }
    // An inactive zone may still hold a rectangle from an earlier traversal, since only the flag
    // is cleared, so the old one is merged only when active.
    if (zone.active) {
        minX = std::min(minX, zone.rect.x);
        minY = std::min(minY, zone.rect.y);
        maxX = std::max(maxX, zone.rect.x + zone.rect.width);
        maxY = std::max(maxY, zone.rect.y + zone.rect.height);
    }
    zone.rect = {minX, minY, maxX - minX, maxY - minY};
    zone.active = true;
}

// Which way a walk goes through a portal: one slot per portal and direction.
U32 passSlot(const Interior::Portal& portal, U32 index, U32 from) {
    // Portal 3 uses slot 6 when left from its front zone and slot 7 otherwise, so a pass table
    // needs two entries per portal.
    return 2 * index + (portal.frontZone == from ? 0 : 1);
}

// A walk passes through each portal, each way, at most twice: first with what reaches it, then,
// when it is reached again with a view the first pass does not hold, with its whole opening,
// which holds every later arrival. That bounds a walk by four passes per portal (every simple
// path between richly joined zones would be exponentially many), while whatever reaches a
// portal is passed on whatever order the portals come in. Buildings whose zones form a tree are
// walked exactly as before. After a whole-opening pass the view is no longer a part of the one
// on the zones below it on the stack, so only the zones stacked since may not be entered again.
bool onZoneStackFrom(const Vector<U32>& stack, U32 from, U32 zone) {
    // When from equals the stack's size nothing is compared. That is the state right after a
    // whole-opening pass, where even the zone just left may be entered again.
    for (U32 i = from; i < stack.size(); i++)
        if (stack[i] == zone)
            return true;
    return false;
}

// Nesting deeper than this is not followed (a stack guard; real buildings stay far below).
constexpr U32 MaxWalkDepth = 1024;

// What one portal has let through in one direction during the current traversal. The rectangle in
// first is compared only while single is set; a first pass with several rectangles is never taken
// to hold a later one.
struct RenderPass {
    U8 times = 0;
    bool single = false; // the first pass was the one rectangle `first`
    RectD first;
};

std::vector<RenderPass> gRenderPasses;
// Index into gZoneStack from which zones may not be entered again. It is raised for the length of
// a second pass and restored afterwards.
U32 gFreshFrom = 0;
bool gDepthWarned = false;

// Touching edges count as inside, so a rectangle that arrives twice unchanged is held by the first
// pass.
bool inside(const RectD& a, const RectD& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
}

// The flag belongs to the walk, which gives one message per walk however many branches reach the
// limit.
void warnDepth(bool& warned) {
    if (!warned)
        Con::warnf("Interior portal walk deeper than %u zones cut short", MaxWalkDepth);
    warned = true;
}

} // namespace

// Starts at a point strictly in front and goes round the winding once, replacing each run of
// points behind the plane by the crossing out and the crossing back. The square (0,0), (2,0),
// (2,2), (0,2) clipped to x <= 1 becomes (0,0), (1,0), (1,2), (0,2). The input points are changed
// on the way, even when the clip fails.
bool itrClipToPlane(Point3F* points, U32& count, const PlaneF& plane) {
    const U32 n = count;
    U32 start = n;
    for (U32 i = 0; i < n; i++)
        if (sideOf(plane, points[i]) == 1) {
            start = i;
            break;
        }
    // A winding with no point strictly in front is empty, and that includes one lying wholly
    // within the plane's band. This also catches a count of zero before the modulo below.
    if (start == n) {
        count = 0;
        return true;
    }
    // A convex winding gains at most one point.
    Point3F out[ItrMaxWindingPoints + 1];
    U32 outCount = 0;
    auto emit = [&](const Point3F& p) {
        // Points past the end are counted but not stored, so the total can be tested and reported
        // after the walk.
        if (outCount < ItrMaxWindingPoints + 1)
            out[outCount] = p;
        outCount++;
    };
    U32 cur = start, next = (start + 1) % n;
    while (next != start) {
        const S32 cs = sideOf(plane, points[cur]);
        const S32 ns = sideOf(plane, points[next]);
        if (cs == -1) {
            // Cannot happen for a convex winding; end the clip instead of walking on.
            count = 0;
            return false;
        }
        if (ns != -1) {
            emit(points[cur]);
            cur = next;
            next = (next + 1) % n;
            continue;
        }
        emit(points[cur]);
        // A point in the plane is already the crossing, so a new one is added only when cur is
        // strictly in front.
        if (cs == 1)
            emit(crossing(plane, points[cur], points[next]));
        // This ends at the latest at start, which is strictly in front and is never overwritten.
        do
            next = (next + 1) % n;
        while (sideOf(plane, points[next]) == -1);
        // The last point behind the plane gives up its place to the crossing back in. The walk
        // goes on from there, and the next round writes it out.
        const U32 last = (next + n - 1) % n;
        points[last] = crossing(plane, points[last], points[next]);
        cur = last;
    }
    // The loop stops before writing cur, which is either the last point kept or the crossing back
    // in when the run behind ended at start.
    emit(points[cur]);
    if (outCount > ItrMaxWindingPoints) {
        Con::warnf("Interior portal clip of %u points skipped: more than %u", outCount, ItrMaxWindingPoints);
        count = 0;
        return false;
    }
    for (U32 i = 0; i < outCount; i++)
        points[i] = out[i];
    count = outCount;
    return true;
}

void itrFixupViewport(PortalRenderInfo& info) {
    const F64 left = lkStoredFrustum[0], right = lkStoredFrustum[1];
    const F64 bottom = lkStoredFrustum[2], top = lkStoredFrustum[3];
    const F64 W = right - left, H = top - bottom;
    const F64 px = lkStoredViewport.point.x, py = lkStoredViewport.point.y;
    const F64 ex = lkStoredViewport.extent.x, ey = lkStoredViewport.extent.y;
    // References into info, so the adjustments at the end change the caller's frustum directly.
    F64& l = info.frustum[0];
    F64& r = info.frustum[1];
    F64& b = info.frustum[2];
    F64& t = info.frustum[3];
    const F64 kx = (r - l) / ex, ky = (t - b) / ey;

    // Maps the edges linearly to pixels: with a stored frustum from -1 to 1 and a viewport from 0
    // to 640, l = -0.5 gives 160.
    const F64 pl = px + (l - left) / W * ex;
    const F64 pr = (px + ex) - (right - r) / W * ex;
    // Rounding goes outward on both sides, so a partly covered pixel stays in the view, and the
    // result is held to the stored viewport's edges.
    const F64 x0 = std::max(px, std::floor(pl));
    F64 x1 = std::min(px + ex, std::ceil(pr));
    if (x1 - x0 <= 1)
        x1 = x0 + 1;

    // Pixel rows count down from the top while frustum heights count up, so the top edge gives the
    // smaller row. With a stored frustum from -1 to 1 and 480 rows, t = 0.5 gives 120.
    const F64 pt = py + (top - t) / H * ey;
    const F64 pb = (py + ey) - (b - bottom) / H * ey;
    const F64 y0 = std::max(py, std::floor(pt));
    F64 y1 = std::min(py + ey, std::ceil(pb));
    if (y1 - y0 <= 1)
        y1 = y0 + 1;

    const S32 ix0 = S32(x0), ix1 = S32(x1), iy0 = S32(y0), iy1 = S32(y1);
    info.viewport.set(ix0, iy0, ix1 - ix0, iy1 - iy0);
    l -= (pl - x0) * kx;
    r += (x1 - pr) * kx;
    b -= (y1 - pb) * ky;
    t += (pt - y0) * ky;
}

// An empty list gives a rectangle of zeros, the default of a fresh ZoneRect.
RectD outlineRects(const RectD* rects, U32 count) {
    ZoneRect z;
    insertZoneRects(z, rects, count);
    return z.rect;
}

// The order changes on the way: the frustum -1, 2, 0, 4 becomes x -1, y 0, width 3, height 4.
RectD convertToRectD(const F64* f) {
    return {f[0], f[2], f[1] - f[0], f[3] - f[2]};
}

void convertToFrustum(const RectD& rect, F64* f) {
    f[0] = rect.x;
    f[1] = rect.x + rect.width;
    f[2] = rect.y;
    f[3] = rect.y + rect.height;
}

// Merging 1, 3, 5 with 3, 4 gives 1, 3, 4, 5. The output needs room for na + nb values, and a
// value repeated within one list stays repeated.
void mergeSurfaceVectors(const U16* a, U32 na, const U16* b, U32 nb, U16* out, U32* nOut) {
    U32 i = 0, j = 0, n = 0;
    while (i < na || j < nb) {
        // The end tests come before the comparisons so that neither list is read past its end.
        if (j == nb || (i < na && a[i] < b[j]))
            out[n++] = a[i++];
        else if (i == na || b[j] < a[i])
            out[n++] = b[j++];
        else {
            out[n++] = a[i++];
            j++;
        }
    }
    *nOut = n;
}

// ---- ZoneVisDeterminer ----

void ZoneVisDeterminer::runFromState(SceneState* state, U32 zoneOffset, U32 parentZone) {
    // Only records where to look; isZoneVisible reads the state at each call, so the state must
    // outlive the questions asked of it.
    mMode = FromState;
    mState = state;
    mZoneOffset = zoneOffset;
    mParentZone = parentZone;
}

void ZoneVisDeterminer::runFromRects(SceneState* state, U32 zoneOffset, U32 parentZone) {
    mMode = FromRects;
    mState = state;
    mZoneOffset = zoneOffset;
    mParentZone = parentZone;
}

bool ZoneVisDeterminer::isZoneVisible(U32 zone) const {
    // Zone 0 has no scene zone of its own, so in both modes the answer is that of the zone the
    // interior stands in.
    if (zone == 0) {
        return mState && mParentZone < mState->getZoneCount() && mState->getZoneState(mParentZone).render;
    }
    if (mMode == FromState) {
        // The same numbering prepRender writes with: at offset 5, zone 1 is scene zone 5.
        const U32 sceneZone = zone + mZoneOffset - 1;
        return mState && sceneZone < mState->getZoneCount() && mState->getZoneState(sceneZone).render;
    }
    return zone < lkZoneRenderInfo.size() && lkZoneRenderInfo[zone].render;
}

// ---- Interior ----

U32 Interior::getZoneForPoint(const Point3F& p) const {
    if (mBSPNodes.empty())
        return 0xFFFFFFFF;
    // Walks down from node 0 until the reference names a leaf. A point exactly on a plane goes to
    // the front child.
    U32 ref = 0;
    while (!isBSPLeafIndex(ref)) {
        const IBSPNode& node = mBSPNodes[ref];
        ref = getFlippedPlane(node.planeIndex).distToPlane(p) >= 0.0f ? node.frontIndex : node.backIndex;
    }
    // Solid space and the outside marker give the same value as an empty tree, so callers cannot
    // tell the three apart.
    if (isBSPSolidLeaf(ref))
        return 0xFFFFFFFF;
    const U32 zone = getBSPEmptyLeafZone(ref);
    return zone == OutsideZone ? 0xFFFFFFFF : zone;
}

void Interior::setupTraversalMatrices(const MatrixF& projection, const MatrixF& modelview, const MatrixF& transform,
                                      const Point3F& scale) {
    // m takes object space to camera space. With the projection in front it becomes lkProjMatrix,
    // which takes the interior's points straight to clip space.
    MatrixF m;
    m.mul(modelview, transform);
    m.scale(scale);
    lkProjMatrix.mul(projection, m);
    // Despite its name this ends up as the inverse of m, from camera space to object space. The
    // camera is the origin of camera space, so sending (0, 0, 0) through it gives lkCamPoint.
    lkWSToOSMatrix = m;
    lkWSToOSMatrix.inverse();
    lkCamPoint.set(0, 0, 0);
    lkWSToOSMatrix.mulP(lkCamPoint);
}

namespace {

// The four sides and the viewport come from the zone, near and far from the scene. It must run
// before storedProjection, which reads these values.
void storeFrame(SceneState* state, const SceneState::ZoneState& zs) {
    for (U32 i = 0; i < 4; i++)
        lkStoredFrustum[i] = zs.frustum[i];
    lkStoredFrustum[4] = state->getNearPlane();
    lkStoredFrustum[5] = state->getFarPlane();
    lkStoredViewport = zs.viewport;
}

// Lets the graphics layer build the matrix on the projection stack and reads it back. The push and
// pop keep the current projection intact, but the matrix mode is left at GL_MODELVIEW whatever it
// was before.
MatrixF storedProjection() {
    MatrixF projection;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    dglSetFrustum(lkStoredFrustum[0], lkStoredFrustum[1], lkStoredFrustum[2], lkStoredFrustum[3], lkStoredFrustum[4],
                  lkStoredFrustum[5], dglIsOrtho());
    dglGetProjection(&projection);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    return projection;
}

const SceneState::ZoneState* zoneStateOf(SceneState* state, int zone) {
    if (zone < 0 || U32(zone) >= state->getZoneCount()) {
        Con::errorf("Interior traversal: scene zone %d out of range", zone);
        return nullptr;
    }
    return &state->getZoneState(U32(zone));
}

} // namespace

// Returns whether zone 0, the outside, was reached. Zones from 1 up are written to the scene zones
// starting at zoneOffset.
bool Interior::prepRender(SceneState* state, int containingZone, int baseZone, unsigned int zoneOffset,
                          const MatrixF& transform, const Point3F& scale, bool modifyBaseZoneState,
                          bool dontRestrictOutside, bool flipClipPlanes) {
    // The walk starts from the base view when that view is to be changed or the outside is not to
    // be restricted, and otherwise from what is seen of the containing zone.
    const SceneState::ZoneState* frame =
        modifyBaseZoneState || dontRestrictOutside ? &state->getBaseZoneState() : zoneStateOf(state, containingZone);
    if (!frame)
        return false;
    storeFrame(state, *frame);
    MatrixF modelview;
    dglGetModelview(&modelview);
    setupTraversalMatrices(storedProjection(), modelview, transform, scale);
    if (mZones.empty())
        return false;

    lkZoneRenderInfo.setSize(mZones.size());
    zoneTraversal(baseZone, flipClipPlanes);

    for (U32 i = 1; i < mZones.size(); i++) {
        // Zone 0 is the outside and takes no scene zone, hence the minus one: at offset 10, zone 3
        // goes to scene zone 12.
        const U32 sceneZone = zoneOffset + i - 1;
        if (sceneZone >= state->getZoneCount())
            break;
        SceneState::ZoneState& zs = state->getZoneStateNC(sceneZone);
        const PortalRenderInfo& info = lkZoneRenderInfo[i];
        zs.render = info.render;
        // A zone that is not seen keeps its old frustum and viewport, so render must be tested
        // before they are used.
        if (info.render) {
            for (U32 k = 0; k < 4; k++)
                zs.frustum[k] = info.frustum[k];
            zs.viewport = info.viewport;
        }
    }
    const PortalRenderInfo& outside = lkZoneRenderInfo[0];
    // The base view is narrowed to what shows through the portals, and left alone when the outside
    // was not reached.
    if (modifyBaseZoneState && outside.render) {
        SceneState::ZoneState& base = state->getBaseZoneStateNC();
        for (U32 k = 0; k < 4; k++)
            base.frustum[k] = outside.frustum[k];
        base.viewport = outside.viewport;
    }
    return outside.render;
}

// Leaves its results in lkZoneRenderInfo and does not write to the scene state. A containing zone
// out of range returns before the stored frame or those results are touched.
void Interior::prepTempRender(SceneState* state, int containingZone, int baseZone, const MatrixF& transform,
                              const Point3F& scale, bool flipClipPlanes) {
    PROFILE_SCOPE(InteriorPrepTempRender);
    const SceneState::ZoneState* frame = zoneStateOf(state, containingZone);
    if (!frame)
        return;
    storeFrame(state, *frame);
    MatrixF modelview;
    dglGetModelview(&modelview);
    setupTraversalMatrices(storedProjection(), modelview, transform, scale);
    lkZoneRenderInfo.setSize(mZones.size());
    if (!mZones.empty())
        zoneTraversal(baseZone, flipClipPlanes);
}

// Needs the stored frustum, viewport, matrices and camera point set beforehand. A base zone of -1
// gives every zone the full frame without a walk; any other index out of range leaves every zone
// unseen.
void Interior::zoneTraversal(int baseZone, bool flip) {
    PROFILE_SCOPE(InteriorZoneTraversal);
    lkZoneRenderInfo.setSize(mZones.size());
    if (baseZone == -1) {
        for (PortalRenderInfo& info : lkZoneRenderInfo) {
            info.render = true;
            for (U32 k = 0; k < 4; k++)
                info.frustum[k] = lkStoredFrustum[k];
            info.viewport = lkStoredViewport;
        }
        return;
    }
    lkZoneRects.setSize(mZones.size());
    for (ZoneRect& z : lkZoneRects)
        z.active = false;
    for (PortalRenderInfo& info : lkZoneRenderInfo)
        info.render = false;
    if (baseZone < 0 || U32(baseZone) >= mZones.size())
        return;

    lkUtil::lkComputeOSFrustumPlanes(lkStoredFrustum, lkWSToOSMatrix, lkCamPoint, lkOSPlaneFar, lkOSPlaneXMin,
                                     lkOSPlaneXMax, lkOSPlaneYMin, lkOSPlaneYMax);
    // The four side planes are turned round, while the far plane keeps its direction.
    if (flip)
        for (PlaneF* p : {&lkOSPlaneXMin, &lkOSPlaneXMax, &lkOSPlaneYMin, &lkOSPlaneYMax})
            p->neg();

    gZoneStack.clear();
    // The passes, the stack and the fresh index must all be reset before the walk, since they
    // still hold the state of the previous traversal.
    gRenderPasses.assign(2 * mPortals.size(), RenderPass());
    gFreshFrom = 0;
    gDepthWarned = false;
    lkPortalPasses = 0;
    RectD whole = {lkStoredFrustum[0], lkStoredFrustum[2], lkStoredFrustum[1] - lkStoredFrustum[0],
                   lkStoredFrustum[3] - lkStoredFrustum[2]};
    traverseZone(&whole, 1, U32(baseZone), gZoneStack);

    // Done after the walk because a zone's rectangle can grow until the last portal is passed, and
    // because itrFixupViewport changes the frustum it is given and so must run once per zone.
    for (U32 z = 0; z < mZones.size(); z++) {
        if (!lkZoneRects[z].active)
            continue;
        PortalRenderInfo& info = lkZoneRenderInfo[z];
        info.render = true;
        convertToFrustum(lkZoneRects[z].rect, info.frustum);
        itrFixupViewport(info);
    }
}

// Adds the rectangles to the zone's union, then recurses through each portal the camera can look
// out of, handing on only the parts seen. The rects given belong to the caller's depth, so this
// call writes to its own list in gKeptRects.
void Interior::traverseZone(const RectD* rects, unsigned int count, unsigned int zone,
                            Vector<unsigned int>& zoneStack) {
    PROFILE_SCOPE(InteriorTraverseZone);
    insertZoneRects(lkZoneRects[zone], rects, count);
    // Tested after the union is updated, so the zone at the limit still counts as seen; only its
    // portals are not followed.
    if (zoneStack.size() >= MaxWalkDepth) {
        warnDepth(gDepthWarned);
        return;
    }
    while (gKeptRects.size() <= zoneStack.size())
        gKeptRects.emplace_back();
    std::vector<RectD>& kept = gKeptRects[zoneStack.size()];
    const Zone& z = mZones[zone];
    const F64 left = lkStoredFrustum[0], right = lkStoredFrustum[1];
    const F64 bottom = lkStoredFrustum[2], top = lkStoredFrustum[3];
    const RectD whole = {left, bottom, right - left, top - bottom};
    // The parts of the portal's fans seen through the given rectangles.
    auto keepThrough = [&](const Portal& portal, const RectD* in, U32 n) {
        kept.clear();
        for (U32 f = 0; f < portal.triFanCount; f++) {
            F64 b[4];
            if (!projectClipAndBoundFan(portal.triFanStart + f, b))
                continue;
            // Turns bounds from -1 to 1 into frustum units: with left -2 and right 2, a bound of
            // 0.5 becomes 1.
            const F64 x0 = left + (b[0] + 1) * 0.5 * (right - left);
            const F64 x1 = left + (b[2] + 1) * 0.5 * (right - left);
            const F64 y0 = bottom + (b[1] + 1) * 0.5 * (top - bottom);
            const F64 y1 = bottom + (b[3] + 1) * 0.5 * (top - bottom);
            for (U32 r = 0; r < n; r++) {
                const F64 ix0 = std::max(x0, in[r].x), ix1 = std::min(x1, in[r].x + in[r].width);
                const F64 iy0 = std::max(y0, in[r].y), iy1 = std::min(y1, in[r].y + in[r].height);
                // Overlaps must have a positive size, so rectangles that merely touch let nothing
                // through.
                if (ix1 - ix0 > 0 && iy1 - iy0 > 0)
                    kept.push_back({ix0, iy0, ix1 - ix0, iy1 - iy0});
            }
        }
    };
    for (U32 p = 0; p < z.portalCount; p++) {
        const U32 index = mZonePortals[z.portalStart + p];
        const Portal& portal = mPortals[index];
        // The side the camera must be on to look out of this zone: the front of the plane when
        // this is the portal's front zone, the back otherwise.
        const S32 own = portal.frontZone == zone ? 1 : -1;
        const U32 other = portal.frontZone == zone ? portal.backZone : portal.frontZone;
        if (other == zone || other >= mZones.size() || onZoneStackFrom(zoneStack, gFreshFrom, other))
            continue;
        const S32 side = portalSide(*this, portal, lkCamPoint);
        if (side != own && side != 0)
            continue;
        RenderPass& pass = gRenderPasses[passSlot(portal, index, zone)];
        if (pass.times == 2)
            continue;
        // With the camera in the portal's plane the view passes unclipped.
        if (side == own)
            keepThrough(portal, rects, count);
        else
            kept.assign(rects, rects + count);
        // Tested before the pass is counted, so a portal out of view does not use up one of its
        // two passes.
        if (kept.empty())
            continue;
        const bool again = pass.times == 1;
        if (again) {
            // When the first pass was one rectangle that holds every new one, what lies beyond has
            // already been walked with at least this view.
            bool held = pass.single;
            for (U32 k = 0; held && k < kept.size(); k++)
                held = inside(kept[k], pass.first);
            if (held)
                continue;
            // The second pass clips against the full stored frustum instead of the arriving
            // rectangles, which makes a third pass needless.
            if (side == own)
                keepThrough(portal, &whole, 1);
            else
                kept.assign(1, whole);
        } else {
            pass.single = kept.size() == 1;
            pass.first = kept[0];
        }
        pass.times++;
        lkPortalPasses++;
        zoneStack.push_back(zone);
        const U32 fresh = gFreshFrom;
        // Taken after the push, so the zone just left is below the mark and may be entered again.
        if (again)
            gFreshFrom = zoneStack.size();
        traverseZone(kept.data(), U32(kept.size()), other, zoneStack);
        gFreshFrom = fresh;
        zoneStack.pop_back();
    }
}

// Writes left, bottom, right, top in the range -1 to 1, an order that differs from the frustum
// arrays. When it returns false the bounds are all zero.
bool Interior::projectClipAndBoundFan(unsigned int fan, double* bounds) {
    U32 count = 0;
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    if (!loadFan(*this, fan, gWinding, count))
        return false;
    for (const PlaneF* plane : {&lkOSPlaneFar, &lkOSPlaneXMin, &lkOSPlaneXMax, &lkOSPlaneYMin, &lkOSPlaneYMax}) {
        if (count == 0)
            break;
        if (!itrClipToPlane(gWinding, count, *plane))
            return false;
    }
    if (count == 0)
        return false;
    F64 minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
    for (U32 i = 0; i < count; i++) {
        Point4F p(gWinding[i].x, gWinding[i].y, gWinding[i].z, 1.0f);
        lkProjMatrix.mul(p);
        const F64 x = F64(p.x) / p.w, y = F64(p.y) / p.w;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Clipping works with a tolerance, so a projected point can fall slightly outside the view and
    // is brought back to its edge.
    bounds[0] = std::max(minX, -1.0);
    bounds[1] = std::max(minY, -1.0);
    bounds[2] = std::min(maxX, 1.0);
    bounds[3] = std::min(maxY, 1.0);
    return true;
}

// ---- scoping ----

namespace {

// The state of one scopeZones call. planes and ranges work as stacks: the top range names the
// planes that limit the view now, and it lies at the end of planes. Each step that adds planes
// must drop them, and its range, on the way back.
struct ScopeWalk {
    const Interior& interior;
    const Point3F& point;
    bool* visible;
    // Set by clipFan for scopeFan. The winding is shared by every depth, so it must be used up
    // before the walk goes deeper.
    U32 windingCount = 0;
    Vector<U32> zoneStack;
    std::vector<U8> passes; // times each portal was passed each way (see passSlot)
    U32 freshFrom = 0;
    bool depthWarned = false;
    Vector<PlaneF> planes;
    Vector<PlaneRange> ranges;
    Point3F winding[ItrMaxWindingPoints];

    ScopeWalk(const Interior& i, const Point3F& p, bool* v)
        : interior(i), point(p), visible(v), passes(2 * i.mPortals.size(), 0) {
        zoneStack.reserve(64);
        planes.reserve(1024);
        ranges.reserve(64);
    }

    // Stops at zero, since the unsigned subtraction would otherwise wrap.
    void dropPlanes(U32 count) { planes.setSize(planes.size() > count ? planes.size() - count : 0); }

    // Goes one zone deeper and restores the stack and the fresh index afterwards, as traverseZone
    // does for the drawing walk.
    void enter(U32 zone, U32 other, bool again) {
        lkPortalPasses++;
        zoneStack.push_back(zone);
        const U32 fresh = freshFrom;
        if (again)
            freshFrom = zoneStack.size();
        scopeZone(other);
        freshFrom = fresh;
        zoneStack.pop_back();
    }

    void scopeZone(U32 zone) {
        visible[zone] = true;
        if (zoneStack.size() >= MaxWalkDepth) {
            warnDepth(depthWarned);
            return;
        }
        const Interior::Zone& z = interior.mZones[zone];
        for (U32 p = 0; p < z.portalCount; p++) {
            const U32 index = interior.mZonePortals[z.portalStart + p];
            const Interior::Portal& portal = interior.mPortals[index];
            const S32 own = portal.frontZone == zone ? 1 : -1;
            const U32 other = portal.frontZone == zone ? portal.backZone : portal.frontZone;
            if (other == zone || other >= interior.mZones.size() || onZoneStackFrom(zoneStack, freshFrom, other))
                continue;
            const S32 side = portalSide(interior, portal, point);
            if (side != own && side != 0)
                continue;
            // Held by reference so that passes made deeper in the walk show here. It stays valid
            // because passes keeps its size after construction.
            U8& times = passes[passSlot(portal, index, zone)];
            if (times == 2)
                continue;
            const bool again = times == 1;
            if (side == own) {
                if (again) {
                    // Reached again: the whole opening, when any of it is seen from here.
                    bool seen = false;
                    // Uses the current planes, stopping at the first fan seen. When none is seen
                    // the second pass remains available.
                    for (U32 f = 0; f < portal.triFanCount && !seen; f++)
                        seen = clipFan(portal.triFanStart + f);
                    if (!seen)
                        continue;
                    // Set before walking on, so a deeper arrival at the same portal stops at once.
                    times = 2;
                    // An empty range on top means clipFan clips by nothing, which lets every fan
                    // through whole.
                    ranges.push_back({planes.size(), 0});
                    for (U32 f = 0; f < portal.triFanCount; f++)
                        scopeFan(portal.triFanStart + f, zone, own, other, true, times);
                    ranges.pop_back();
                } else {
                    for (U32 f = 0; f < portal.triFanCount; f++)
                        scopeFan(portal.triFanStart + f, zone, own, other, false, times);
                }
            } else {
                // In the portal's plane: on with the current planes, or with none the second time.
                times++;
                // Copied by value because the push below may move the storage of ranges. With the
                // top range at 4 holding 3 planes, the copy starts at 7, the current end of
                // planes.
                const PlaneRange top = ranges.last();
                const PlaneRange copy = {top.start + top.count, again ? 0 : top.count};
                // The temporary is needed because push_back may move the very storage its argument
                // would refer to.
                for (U32 i = 0; i < copy.count; i++)
                    planes.push_back(PlaneF(planes[top.start + i]));
                ranges.push_back(copy);
                enter(zone, other, again);
                dropPlanes(copy.count);
                ranges.pop_back();
            }
        }
    }

    // The fan's points clipped by the planes of the top range into the winding buffer; false
    // when nothing is left.
    bool clipFan(U32 fan) {
        U32 count = 0;
        if (!loadFan(interior, fan, winding, count))
            return false;
        const PlaneRange top = ranges.last();
        for (U32 i = 0; i < top.count && count > 0; i++) {
            const PlaneF plane = planes[top.start + i];
            if (!itrClipToPlane(winding, count, plane))
                return false;
        }
        windingCount = count;
        return count > 0;
    }

    // Walks on through the part of one fan seen through the top range, noting the pass first.
    void scopeFan(U32 fan, U32 zone, S32 own, U32 other, bool again, U8& times) {
        if (!clipFan(fan))
            return;
        const U32 count = windingCount;
        // Fans of one portal share a pass, so only the first fan seen marks it, and a portal with
        // no fan in view stays unmarked.
        if (!again && times == 0)
            times = 1;
        const PlaneRange range = {planes.size(), count};
        // Builds one plane through the point and each edge of the clipped opening. Together they
        // bound what can be seen through it, and they replace the previous planes rather than
        // adding to them, since the opening was already clipped by those.
        for (U32 i = 0; i < count; i++) {
            const Point3F& a = winding[i];
            const Point3F& b = winding[(i + 1) % count];
            Point3F n = mCross(point - b, a - b);
            PlaneF plane;
            // When the point and the edge lie on one line the cross product is zero and cannot be
            // normalized, so a level plane through b is used.
            if (n.lenSquared() == 0.0f) {
                plane.set(0, 0, 1, -b.z);
            } else {
                n.normalize();
                plane.set(n.x, n.y, n.z, -mDot(n, b));
            }
            // Leaving from the back zone reverses the winding as seen from the point, so the
            // planes are turned to match.
            if (own == -1)
                plane.neg();
            planes.push_back(plane);
        }
        ranges.push_back(range);
        enter(zone, other, again);
        dropPlanes(range.count);
        ranges.pop_back();
    }
};

} // namespace

// Only sets entries to true, so the caller must clear the array, which needs one entry per zone.
// The result tells whether zone 0 was reached. A base zone of -1 marks every zone, and any other
// index out of range gives false with the array untouched.
bool Interior::scopeZones(int baseZone, const Point3F& point, bool* visible) {
    if (baseZone == -1) {
        for (U32 z = 0; z < mZones.size(); z++)
            visible[z] = true;
        return true;
    }
    if (baseZone < 0 || U32(baseZone) >= mZones.size())
        return false;
    lkPortalPasses = 0;
    ScopeWalk walk(*this, point, visible);
    // The walk reads the top range from the first portal on, so it starts with an empty one:
    // nothing limits the view yet.
    walk.ranges.push_back({0, 0});
    walk.scopeZone(U32(baseZone));
    return mZones.empty() ? false : visible[0];
}
