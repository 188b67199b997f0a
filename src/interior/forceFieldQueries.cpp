// A force field's ray cast, collision poly list and translucent drawing. The walks keep their own
// stacks, so a deep (validated, acyclic) tree from a file cannot exhaust the call stack.
#include "interior/forceField.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "gfx/zuvEd.h"
#include "interior/stripOutline.h"

#include <cmath>
#include <vector>

namespace {

// Walks the BSP tree for ray casts and sphere collision, and draws the surfaces. castRay turns the
// hit point found by castRay_r into a fraction of the segment; buildPolyList collects surfaces
// through buildPolyList_r, which outlines each with collisionFanFromSurface. This tolerance is the
// distance from a plane below which a ray's end counts as lying on it.
constexpr F32 kPlaneEpsilon = 0.005f;

// Gives 1 in front, -1 behind and 0 on the plane: distances 0.01, -0.01 and 0.003 give 1, -1 and
// 0.
S32 sideOf(const PlaneF& plane, const Point3F& p) {
    const F32 d = plane.distToPlane(p);
    return d >= kPlaneEpsilon ? 1 : d <= -kPlaneEpsilon ? -1 : 0;
}

} // namespace

bool ForceField::prepForRendering() {
    mRenderPrepared = true;
    return true;
}

// Mask bit i selects position i of the outline order, not of the stored strip. With four entries
// and mask 0b1011, outline positions 0, 1 and 3 are kept. The results are indexes into mPoints,
// and fanVerts needs room for 32.
void ForceField::collisionFanFromSurface(const Surface& surface, U32* fanVerts, U32* count) const {
    U32 order[32];
    const U32 n = outlineOrder(surface.windingCount < 32 ? surface.windingCount : 32, order);
    U32 kept = 0;
    for (U32 i = 0; i < n; ++i)
        if (surface.collisionFanMask & (1u << i))
            fanVerts[kept++] = mWindings[surface.windingStart + order[i]];
    *count = kept;
}

bool ForceField::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    if (mBSPNodes.empty() || !castRay_r(0, start, end, info))
        return false;
    const Point3F dir = end - start;
    const F32 len = dir.len();
    // Projects the hit onto the segment's direction. From x = 0 to x = 10 with a hit at x = 4, the
    // dot product is 4 and t is 0.4. A segment of no length gives 0, which avoids the division.
    info->t = len > 0.0f ? mDot(info->point - start, dir / len) / len : 0.0f;
    return true;
}

// Cuts the segment at each plane it crosses and keeps the pieces on a stack, nearest on top, so
// the first solid leaf popped is the first one along the ray. Only the point is set here; castRay
// adds t.
bool ForceField::castRay_r(U16 node, const Point3F& start, const Point3F& end, RayInfo* info) {
    struct Step {
        U16 node;
        Point3F start, end;
    };
    std::vector<Step> stack;
    stack.push_back({node, start, end});
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (isBSPLeafIndex(step.node)) {
            if (isBSPSolidLeaf(step.node)) {
                // Each piece begins where the ray crossed into its cell, so its start is the entry
                // point. A ray that begins inside the solid hits at its own start.
                info->point = step.start;
                return true;
            }
            continue;
        }
        if (step.node >= mBSPNodes.size())
            continue;
        const IBSPNode& n = mBSPNodes[step.node];
        const PlaneF& plane = mPlanes[n.planeIndex & 0x7FFF];
        const S32 s = sideOf(plane, step.start), e = sideOf(plane, step.end);
        // An end on the plane does not force a cut: sides 1 and 0 send the whole piece to the
        // front.
        if ((s >= 0 && e >= 0) && (s > 0 || e > 0)) {
            stack.push_back({n.frontIndex, step.start, step.end});
        } else if ((s <= 0 && e <= 0) && (s < 0 || e < 0)) {
            stack.push_back({n.backIndex, step.start, step.end});
        } else if (s == 0 && e == 0) {
            // The piece lies in the plane, so both subtrees are searched. Leaf children are left
            // out, so running along a face does not by itself count as entering the solid behind
            // it.
            if (!isBSPLeafIndex(n.frontIndex))
                stack.push_back({n.frontIndex, step.start, step.end});
            if (!isBSPLeafIndex(n.backIndex))
                stack.push_back({n.backIndex, step.start, step.end});
        } else {
            const Point3F normal(plane.x, plane.y, plane.z);
            const F32 den = mDot(normal, step.end - step.start);
            // Fraction of the piece at which it meets the plane. Distances 3 at the start and -1
            // at the end give den = -4 and t = -3 / -4 = 0.75.
            const F32 t = den == 0.0f ? 1e20f : -(mDot(normal, step.start) + plane.d) / den;
            const Point3F mid = step.start + (step.end - step.start) * t;
            const U16 nearChild = s > 0 ? n.frontIndex : n.backIndex;
            const U16 farChild = s > 0 ? n.backIndex : n.frontIndex;
            // The far piece goes on first so that the near one is popped first; swapping them
            // would report a later solid before an earlier one.
            stack.push_back({farChild, mid, step.end});
            stack.push_back({nearChild, step.start, mid});
        }
    }
    return false;
}

bool ForceField::buildPolyList(AbstractPolyList* list, SphereF& sphere) {
    Vector<U16> planeStack;
    if (!mBSPNodes.empty())
        buildPolyList_r(0, planeStack, list, sphere);
    return !list->isEmpty();
}

// planeStack holds the planes straddled on the way to the current node, and a leaf emits only
// surfaces lying on one of them.
void ForceField::buildPolyList_r(U16 node, Vector<U16>& planeStack, AbstractPolyList* list, SphereF& sphere) {
    struct Step {
        U16 node;
        U32 depth; // the plane stack's size when the node is reached
    };
    const U32 entryDepth = planeStack.size();
    std::vector<Step> stack;
    stack.push_back({node, entryDepth});
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        // Drops planes left by the subtree walked before. A node at depth 2 adds its plane and
        // gives its children depth 3; if the front subtree grew the stack to 5, popping the back
        // child cuts it to 3, which still includes the parent's plane.
        planeStack.setSize(step.depth);
        if (!isBSPLeafIndex(step.node)) {
            if (step.node >= mBSPNodes.size())
                continue;
            const IBSPNode& n = mBSPNodes[step.node];
            const F32 d = mPlanes[n.planeIndex & 0x7FFF].distToPlane(sphere.center);
            // With radius 2, a centre at distance -1.5 visits both children, while one at distance
            // 3 visits only the front and adds no plane.
            if (std::fabs(d) <= sphere.radius) {
                stack.push_back({n.backIndex, step.depth + 1});
                stack.push_back({n.frontIndex, step.depth + 1});
                planeStack.push_back(n.planeIndex);
            } else {
                stack.push_back({d > 0 ? n.frontIndex : n.backIndex, step.depth});
            }
            continue;
        }
        if (!isBSPSolidLeaf(step.node))
            continue;
        const IBSPLeafSolid& leaf = mBSPSolidLeaves[getBSPSolidLeafIndex(step.node)];
        for (U32 i = 0; i < leaf.surfaceCount; ++i) {
            const Surface& surface = mSurfaces[mSolidLeafSurfaceRefs[leaf.surfaceIndex + i]];
            bool onStack = false;
            for (U16 p : planeStack)
                onStack |= (p & 0x7FFF) == (surface.planeIndex & 0x7FFF);
            if (!onStack)
                continue;
            U32 fan[32];
            U32 count = 0;
            collisionFanFromSurface(surface, fan, &count);
            // A fan of fewer than three points has no plane to give.
            if (count < 3)
                continue;
            list->begin(0, surface.planeIndex);
            const U32 base = list->addPoint(mPoints[fan[0]]);
            list->vertex(base);
            for (U32 j = 1; j < count; ++j) {
                list->addPoint(mPoints[fan[j]]);
                // base + j relies on addPoint handing out consecutive indexes within this polygon.
                list->vertex(base + j);
            }
            list->plane(base, base + 1, base + 2);
            list->end();
        }
    }
    // The last leaf may leave planes behind, so the caller's stack is cut back to its size on
    // entry.
    planeStack.setSize(entryDepth);
}

void ForceField::render(const ColorF& color, F32 alpha) {
    zuvedDisable(GL_TEXTURE_2D);
    zuvedEnable(GL_CULL_FACE);
    zuvedEnable(GL_BLEND);
    // Alpha 0.25 shows a quarter of the field's colour over three quarters of what is already
    // drawn.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(Point3F), mPoints.address());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    for (const Surface& surface : mSurfaces) {
        zuvedColor4f(color.red, color.green, color.blue, alpha);
        zuvedBegin(GL_TRIANGLE_STRIP);
        // Windings are stored in strip order and index the bound point array, so they are drawn as
        // they stand, without the outline reordering that collision needs.
        for (U32 i = 0; i < surface.windingCount; ++i)
            zuvedArrayElement(GLint(mWindings[surface.windingStart + i]));
        zuvedEnd();
    }
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisable(GL_CULL_FACE);
}
