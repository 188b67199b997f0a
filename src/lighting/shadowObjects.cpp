/*
 * Tells whether a static mesh blocks the line between two world points, and keeps a list of the
 * objects that cast static shadows. A ray test fetches the mesh's record, built on first use,
 * moves the line into the mesh's own space, asks the record's tree for candidate triangles and
 * stops at the first hit. The records and the caster list are static state shared by every caller;
 * clearing deletes the records and makes the next caster request search again.
 */
#include "lighting/shadowObjects.h"

#include <cmath>

#include "interior/constructorSimpleMesh.h"
#include "light/lightManager.h"
#include "scene/container.h"
#include "scene/sceneObject.h"

std::vector<SimObjectPtr<SceneObject>> lkShadowObjects::lkObjects;
Vector<lkShadowObjects::lkObjectInfo*> lkShadowObjects::lkObjectInfoStorage;
hash_multimap<U32, lkShadowObjects::lkObjectInfo*> lkShadowObjects::lkStaticMeshBVPTMap;
// Longest candidate list met so far. Each ray test reserves this many slots up front, so its list
// seldom has to grow.
U32 lkShadowObjects::lastlistsize = 100;
U32 lkShadowObjects::lkRecordsBuilt = 0;
U32 lkShadowObjects::lkObjectQueries = 0;
const Container* lkShadowObjects::sGatheredFrom = nullptr;
U32 lkShadowObjects::sGatheredMembership = 0;
size_t lkShadowObjects::sGatheredCount = 0;

namespace {
void collectCaster(SceneObject* obj, void*) {
    lkShadowObjects::lkObjects.emplace_back(obj);
}

Box3F boxOf(const Point3D& a, const Point3D& b, const Point3D& c) {
    Box3F box(a.toPoint3F(), a.toPoint3F());
    box.extend(b.toPoint3F());
    box.extend(c.toPoint3F());
    return box;
}

// Points (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,-1). A triangle without area keeps a zero
// normal, so the facing test in lkCastRayStaticMesh skips it.
PlaneF planeOf(const Point3D& p0, const Point3D& p1, const Point3D& p2) {
    Point3D n = mCross(p0 - p1, p2 - p1);
    const F64 len = std::sqrt(n.lenSquared());
    if (len > 0)
        n = n * (1.0 / len);
    return PlaneF(F32(n.x), F32(n.y), F32(n.z), F32(-mDot(n, p1)));
}
} // namespace

// The last search is reused while the container, its membership value and the list's length all
// still match. A null object, or one in no container, leaves the list empty.
void lkShadowObjects::lkGetObjects(SceneObject* object) {
    Container* container = object ? object->getContainer() : nullptr;
    if (container && container == sGatheredFrom && container->getMembership() == sGatheredMembership &&
        lkObjects.size() == sGatheredCount)
        return;
    lkObjects.clear();
    sGatheredFrom = nullptr;
    if (!container)
        return;
    ++lkObjectQueries;
    container->findObjects(StaticShadowCasterBit, collectCaster, nullptr);
    sGatheredFrom = container;
    sGatheredMembership = container->getMembership();
    sGatheredCount = lkObjects.size();
}

// u and v stay multiplied by det, so their limits are 0 and det, with the comparisons reversed for
// a negative det, and only a line that passes inside the triangle pays for the division. t is a
// fraction of dir. With a (0,0,0), b (1,0,0), c (0,1,0), start (0.25,0.25,1) and dir (0,0,-2), det
// is 2, u and v are 0.5, and t is 0.5.
bool lkShadowObjects::castRayTriangle(const Point3D& start, const Point3D& dir, const Point3D& a, const Point3D& b,
                                      const Point3D& c, F64& t) {
    const Point3D e1 = b - a;
    const Point3D e2 = c - a;
    const Point3D p = mCross(dir, e2);
    const F64 det = mDot(e1, p);
    const Point3D s = start - a;
    Point3D q;
    if (det > 0.00001) {
        const F64 u = mDot(s, p);
        if (u < 0.0 || u > det)
            return false;
        q = mCross(s, e1);
        const F64 v = mDot(dir, q);
        if (v < 0.0 || u + v > det)
            return false;
    } else if (det < -0.00001) {
        const F64 u = mDot(s, p);
        if (u > 0.0 || u < det)
            return false;
        q = mCross(s, e1);
        const F64 v = mDot(dir, q);
        if (v > 0.0 || u + v < det)
            return false;
    } else {
        // The line runs almost parallel to the triangle; t is left unset.
        return false;
    }
    t = mDot(e2, q) / det;
    return t >= 0.0 && t <= 1.0;
}

lkShadowObjects::lkObjectInfo* lkShadowObjects::lkGetObjectInfo(ConstructorSimpleMesh* mesh) {
    auto* node = lkStaticMeshBVPTMap.find(mesh->mSerial);
    if (node->mValue)
        return node->mValue;

    lkObjectInfo* info = new lkObjectInfo;
    node->mValue = info;
    // This list owns the record; the map only points to it.
    lkObjectInfoStorage.push_back(info);
    ++lkRecordsBuilt;

    info->mInverseTransform = mesh->transform;
    info->mInverseTransform.inverse();

    const U32 vertCount = mesh->verts.size();
    U32 reserve = 0;
    for (const auto& prim : mesh->primitives)
        if (!prim.alpha)
            reserve += prim.count;
    info->mTris.reserve(reserve);

    // The winding sense comes from the mesh's first three vertices, the same for every primitive.
    bool flipped = false;
    if (vertCount >= 3 && mesh->norms.size() >= 3) {
        const PlaneF plane = planeOf(Point3D(mesh->verts[0]), Point3D(mesh->verts[1]), Point3D(mesh->verts[2]));
        const Point3F sum = mesh->norms[0] + mesh->norms[1] + mesh->norms[2];
        flipped = mDot(plane.getNormal(), sum) < 0;
    }
    for (const auto& prim : mesh->primitives) {
        if (prim.alpha || prim.count < 3)
            continue;
        // Walked as a strip over the vertex list, kept within it.
        for (U32 n = 2; n < prim.count; ++n) {
            // Added in 64 bits so that a large start cannot wrap round and pass the range check.
            const U64 i = U64(prim.start) + n;
            if (i >= vertCount)
                break;
            // Every second strip triangle swaps its first two corners to keep one winding: from
            // start 0, unflipped, the corners are 0,1,2 and then 2,1,3.
            const bool odd = (n & 1) != 0;
            const U32 i0 = odd != flipped ? U32(i - 1) : U32(i - 2);
            const U32 i1 = odd != flipped ? U32(i - 2) : U32(i - 1);
            lkStaticMeshTri tri;
            tri.mPoint0 = Point3D(mesh->verts[i0]);
            tri.mPoint1 = Point3D(mesh->verts[i1]);
            tri.mPoint2 = Point3D(mesh->verts[U32(i)]);
            tri.mPlane = planeOf(tri.mPoint0, tri.mPoint1, tri.mPoint2);
            tri.mBox = boxOf(tri.mPoint0, tri.mPoint1, tri.mPoint2);
            info->mTris.push_back(tri);
        }
    }

    // Leave out of the partition the axis that most triangles straddle at the centre.
    const Point3F centre = mesh->bounds.getCenter();
    U32 best = 0;
    auto excluded = BVPT<lkStaticMeshTri*>::AxisNone;
    const U32 total = info->mTris.size();
    for (int a = 0; a < 3; ++a) {
        U32 count = 0;
        for (const auto& tri : info->mTris)
            if ((tri.mBox.min[a] - centre[a] > 0) != (tri.mBox.max[a] - centre[a] > 0))
                ++count;
        // With 6 of 10 triangles straddling x and 7 straddling y, y is left out; exactly half is
        // not enough, and a tie keeps the earlier axis.
        if (total > 0 && count > best && F32(count) / F32(total) > 0.5f) {
            best = count;
            excluded = BVPT<lkStaticMeshTri*>::axisType(a);
        }
    }
    info->mTriTree.init(mesh->bounds, excluded);
    // The tree keeps pointers into mTris, so it is filled only after the last push_back, which
    // could move the elements.
    for (auto& tri : info->mTris)
        info->mTriTree.storeObject(tri.mBox, &tri);
    return info;
}

bool lkShadowObjects::lkCastRayStaticMesh(const Point3F& startIn, const Point3F& endIn, ConstructorSimpleMesh* mesh) {
    ++lkStatistics::lkStaticMeshCastRayCount;
    if (!mesh)
        return false;
    lkObjectInfo* info = lkGetObjectInfo(mesh);

    Point3F start = startIn, end = endIn;
    info->mInverseTransform.mulP(start);
    info->mInverseTransform.mulP(end);
    // Scale is divided out after the inverse transform, because the stored vertices are unscaled.
    start.convolveInverse(mesh->scale);
    end.convolveInverse(mesh->scale);

    if (!mesh->bounds.collideLine(start, end))
        return false;

    Vector<lkStaticMeshTri*> candidates;
    candidates.reserve(lastlistsize);
    info->mTriTree.collectObjectsClipped(start, end, candidates);
    if (candidates.size() > lastlistsize)
        lastlistsize = candidates.size();
    lkStatistics::lkStaticMeshBVPTPotentialOccluderCount += candidates.size();

    const Point3D origin(start);
    const Point3D dir = Point3D(end) - origin;
    for (lkStaticMeshTri* tri : candidates) {
        // Only triangles facing the start can block; those parallel to the line or facing away are
        // passed over.
        if (mDot(Point3D(tri->mPlane.getNormal()), dir) >= 0)
            continue;
        ++lkStatistics::lkStaticMeshSurfaceOccluderCount;
        F64 t;
        if (castRayTriangle(origin, dir, tri->mPoint0, tri->mPoint1, tri->mPoint2, t))
            return true;
    }
    return false;
}

// Any record pointer obtained earlier dangles after this call.
void lkShadowObjects::lkClearStaticMeshBVPTData() {
    for (lkObjectInfo* info : lkObjectInfoStorage)
        delete info;
    lkObjectInfoStorage.clear();
    lkStaticMeshBVPTMap.clear();
    lkStaticMeshBVPTMap.mValue = nullptr;
    sGatheredFrom = nullptr;
}
