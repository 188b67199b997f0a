// What shadow rays meet while light maps are baked: the static shadow casters of a container,
// and per static mesh a cache of its opaque triangles in double precision under a partition
// tree, with the segment test against a mesh.
#pragma once

#include <vector>

#include "core/tVector.h"
#include "light/hashMultimap.h"
#include "lighting/bvpt.h"
#include "math/mMatrix.h"
#include "math/mPoint3D.h"
#include "sim/simObjectPtr.h"

class Container;
class ConstructorSimpleMesh;
class SceneObject;

class lkShadowObjects {
public:
    // The type-mask bit of static shadow casters: interiors, terrain and static shapes.
    enum : U32 { StaticShadowCasterBit = 0x10000000 };

    struct lkStaticMeshTri {
        Point3D mPoint0, mPoint1, mPoint2;
        PlaneF mPlane;
        Box3F mBox;
    };

    struct lkObjectInfo {
        MatrixF mInverseTransform{true};
        BVPT<lkStaticMeshTri*> mTriTree;
        Vector<lkStaticMeshTri> mTris;
    };

    // Shadow casters of the current container. They are held weakly: a caster deleted by a
    // script between two steps of a lighting job reads as null instead of dangling.
    static std::vector<SimObjectPtr<SceneObject>> lkObjects;
    static Vector<lkObjectInfo*> lkObjectInfoStorage;
    // Keyed by the mesh's serial number, which no later mesh reuses.
    static hash_multimap<U32, lkObjectInfo*> lkStaticMeshBVPTMap;

    // Collects the casters (static shadow-caster bit, collision enabled) of object's container.
    // The list gathered last stands while that container has gained and lost no object since
    // and lkObjects was not changed by anyone else: the lighting job asks once per interior and
    // once per sun, and the members stay put between its steps.
    static void lkGetObjects(SceneObject* object);
    // True when a front-facing opaque triangle of the mesh blocks start->end; the points are in
    // the space in which the mesh's transform places the mesh.
    static bool lkCastRayStaticMesh(const Point3F& start, const Point3F& end, ConstructorSimpleMesh* mesh);
    // Drops the mesh records; the next lkGetObjects walks its container again.
    static void lkClearStaticMeshBVPTData();

    // The cached record of a mesh, building it on first use.
    static lkObjectInfo* lkGetObjectInfo(ConstructorSimpleMesh* mesh);
    // Number of records built since start-up (each mesh once per lighting pass).
    static U32 lkRecordsBuilt;
    // Number of container walks lkGetObjects made since start-up.
    static U32 lkObjectQueries;

    // Two-sided segment-triangle test in double precision; a hit lies at 0 <= t <= 1 of dir.
    static bool castRayTriangle(const Point3D& start, const Point3D& dir, const Point3D& a, const Point3D& b,
                                const Point3D& c, F64& t);

private:
    static U32 lastlistsize;
    // What the last walk gathered: from which container, under which membership, how many.
    static const Container* sGatheredFrom;
    static U32 sGatheredMembership;
    static size_t sGatheredCount;
};
