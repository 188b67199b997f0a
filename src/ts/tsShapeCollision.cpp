// A shape instance's collision queries: the meshes of one detail level, in the current pose, fed
// into poly lists, hit by rays, gathered into convex features, searched for support points.
#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "ts/tsShapeInstance.h"

// Calls fn for each object of the detail's subtree that has a mesh slot at this detail. The walk
// has no early exit: a return inside fn only moves on to the next object. The result is true once
// the detail is valid, even if fn was never called.
template <class Fn> bool TSShapeInstance::forEachCollisionObject(S32 dl, Fn fn) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return false;
    const TSShape::Detail& det = shape->details[U32(dl)];
    if (det.subtree < 0)
        return false;
    // Paired with clearStatics after the loop; the early returns above come before it, so they
    // have nothing to undo.
    setStatics(dl, 0.0f, nullptr);
    const S32 od = det.objectDetail;
    const S32 first = shape->subtreeFirstObject[U32(det.subtree)];
    const S32 end = first + shape->subtreeNumObjects[U32(det.subtree)];
    static const MatrixF identity(true);
    const MatrixF* node = nullptr;
    for (S32 o = first; o < end; ++o) {
        MeshObjectInstance& mo = meshObjects[U32(o)];
        if (mo.object->meshCount <= od)
            continue;
        // An object without a node keeps the previous object's matrix (the identity first).
        const MatrixF* t = mo.getTransform();
        const MatrixF* use = t ? t : (node ? node : &identity);
        // node starts out null, so the first object visited always reports a change and callers
        // can fill their cached matrices then. Later objects with the same matrix pointer reuse
        // them.
        const bool changed = use != node;
        node = use;
        fn(mo, od, changed, *node);
    }
    clearStatics();
    return true;
}

bool TSShapeInstance::MeshObjectInstance::buildPolyList(S32 od, AbstractPolyList* list, U32& surfaceKey) {
    TSMesh* m = queryMesh(od);
    return m && m->buildPolyList(meshInstances[U32(od)], frame, list, surfaceKey);
}

// True means that a mesh was there to ask, not that it added any features.
bool TSShapeInstance::MeshObjectInstance::getFeatures(S32 od, const MatrixF& mat, const Point3F& n, ConvexFeature* cf,
                                                      U32& surfaceKey) {
    TSMesh* m = queryMesh(od);
    if (!m)
        return false;
    m->getFeatures(frame, mat, n, cf, surfaceKey);
    return true;
}

// Without a mesh, maxDot and point stay as the caller set them, and the shape-wide support relies
// on that.
void TSShapeInstance::MeshObjectInstance::support(S32 od, const Point3F& v, F32* maxDot, Point3F* point) {
    if (TSMesh* m = queryMesh(od))
        m->support(frame, v, maxDot, point);
}

bool TSShapeInstance::MeshObjectInstance::castRay(S32 od, const Point3F& start, const Point3F& end, RayInfo* info) {
    TSMesh* m = queryMesh(od);
    return m && m->castRay(frame, start, end, info);
}

bool TSShapeInstance::buildPolyList(AbstractPolyList* list, S32 dl) {
    MatrixF saved;
    Point3F savedScale;
    list->getTransform(&saved, &savedScale);
    bool any = false;
    U32 key = 0;
    forEachCollisionObject(dl, [&](MeshObjectInstance& mo, S32 od, bool changed, const MatrixF& node) {
        if (changed) {
            MatrixF scaled = saved;
            scaled.scale(savedScale);
            // The scale is folded into the matrix here, so the list is given a unit scale and does
            // not apply it a second time.
            const MatrixF m = scaled * node;
            list->setTransform(&m, Point3F(1, 1, 1));
        }
        any |= mo.buildPolyList(od, list, key);
    });
    list->setTransform(&saved, savedScale);
    return any;
}

bool TSShapeInstance::castRay(const Point3F& start, const Point3F& end, RayInfo* info, S32 dl) {
    F32 bestT = 1.0f;
    bool found = false, done = false;
    RayInfo best;
    MatrixF bestNode(true);
    Point3F ls, le;
    MatrixF inv;
    forEachCollisionObject(dl, [&](MeshObjectInstance& mo, S32 od, bool changed, const MatrixF& node) {
        // With no info wanted the first hit settles the answer, and the remaining objects are
        // passed over here.
        if (done)
            return;
        if (changed) {
            inv = node;
            inv.inverse();
            inv.mulP(start, &ls);
            inv.mulP(end, &le);
        }
        RayInfo r;
        if (!mo.castRay(od, ls, le, info ? &r : nullptr))
            return;
        found = true;
        if (!info) {
            done = true;
            return;
        }
        if (r.t <= bestT) {
            bestT = r.t;
            best = r;
            bestNode = node;
        }
    });
    if (found && info) {
        *info = best;
        // The winning normal is still in its node's space and is turned back once, after the walk.
        // The point comes from the caller's own ray, so it needs no matrix.
        bestNode.mulV(best.normal, &info->normal);
        info->point = start + (end - start) * best.t;
    }
    return found;
}

bool TSShapeInstance::getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf, S32 dl) {
    bool any = false;
    U32 key = 0;
    MatrixF m;
    forEachCollisionObject(dl, [&](MeshObjectInstance& mo, S32 od, bool changed, const MatrixF& node) {
        if (changed)
            m = mat * node;
        any |= mo.getFeatures(od, m, n, cf, key);
    });
    return any;
}

// Hull points are in the meshes' own space, without node transforms, unlike in support. A missing
// or empty hull gives the origin, which a caller cannot tell from a real point there.
Point3F TSShapeInstance::hullSupport(const Point3F& v, S32 dl) const {
    const TSShape::ConvexHullAccelerator* hull = shape->getAccelerator(dl);
    const S32 i = hull ? hull->supportIndex(v) : -1;
    return i < 0 ? Point3F(0, 0, 0) : hull->vertices[size_t(i)];
}

void TSShapeInstance::hullFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf, S32 dl) {
    const TSShape::ConvexHullAccelerator* hull = shape->getAccelerator(dl);
    if (!hull || hull->vertexCount == 0)
        return;
    // emitFeature checks the whole string before it adds anything, so when it returns false cf is
    // unchanged and the meshes can supply the features without duplicates. This happens for hulls
    // of more than 256 points or faces, whose strings are left empty.
    if (!hull->emitFeature(hull->supportIndex(n), mat, cf))
        getFeatures(mat, n, cf, dl);
}

// The first object with a mesh at this detail decides, even if its node is invalid and the result
// is null. dl must be a valid index, as it is not checked. The pointer leads into nodeTransforms
// and is not a copy.
const MatrixF* TSShapeInstance::getCollisionNodeTransform(S32 dl) const {
    const TSShape::Detail& detail = shape->details[U32(dl)];
    const S32 ss = detail.subtree;
    const S32 od = detail.objectDetail;
    if (ss < 0 || ss >= S32(shape->subtreeFirstObject.size()))
        return nullptr;
    const S32 start = shape->subtreeFirstObject[U32(ss)];
    const S32 end = start + shape->subtreeNumObjects[U32(ss)];
    for (S32 i = start; i < end && i < S32(shape->objects.size()); ++i) {
        const TSShape::Object& obj = shape->objects[U32(i)];
        if (od >= 0 && od < obj.meshCount && shape->meshes[U32(obj.firstMesh + od)])
            return obj.node >= 0 && obj.node < S32(nodeTransforms.size()) ? &nodeTransforms[U32(obj.node)] : nullptr;
    }
    return nullptr;
}

// Objects on different nodes are compared in object space: each object's farthest point is found
// in its node's space and mapped back before the comparison.
Point3F TSShapeInstance::support(const Point3F& v, S32 dl) {
    F32 bestDot = -1.0e9f;
    Point3F bestPoint(0, 0, 0), local;
    forEachCollisionObject(dl, [&](MeshObjectInstance& mo, S32 od, bool changed, const MatrixF& node) {
        if (changed) {
            MatrixF inv = node;
            inv.inverse();
            inv.mulV(v, &local);
        }
        F32 dot = -1.0e9f;
        Point3F p;
        mo.support(od, local, &dot, &p);
        // An untouched start value means that the object offered no point.
        if (dot == -1.0e9f)
            return;
        Point3F world;
        node.mulP(p, &world);
        // The dot is taken again after the mapping because the local one lacks the node's
        // translation: for v = (1,0,0), a local point (1,0,0) on a node moved by (5,0,0) scores 1
        // locally but 6 here.
        if (mDot(world, v) > bestDot) {
            bestDot = mDot(world, v);
            bestPoint = world;
        }
    });
    return bestPoint;
}

void TSShapeInstance::computeBounds(S32 dl, Box3F& box) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return;
    // The box starts inside out so that the first mesh replaces both corners. If no mesh is found
    // it stays that way, with min above max.
    box.min.set(1e31f, 1e31f, 1e31f);
    box.max.set(-1e31f, -1e31f, -1e31f);
    forEachCollisionObject(dl, [&](MeshObjectInstance& mo, S32 od, bool, const MatrixF& node) {
        TSMesh* m = mo.getMesh(od);
        if (!m)
            return;
        Box3F b;
        m->computeBounds(node, b, 0, nullptr, nullptr);
        box.min.setMin(b.min);
        box.max.setMax(b.max);
    });
}
