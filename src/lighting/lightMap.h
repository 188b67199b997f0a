// Baked light maps: the shared base (a lexel grid placed in the world in double precision, its
// float colour buffer and the shadow casters near one light), the light map of one flat interior
// surface or static-mesh primitive, and the light map of a terrain block.
#pragma once

#include <memory>

#include "core/tVector.h"
#include "light/hashMultimap.h"
#include "lighting/bvpt.h"
#include "lighting/colorMap.h"
#include "math/mPlane.h"
#include "math/mPoint3D.h"
#include "scene/lightInfo.h"

class ConstructorSimpleMesh;
class GBitmap;
class Interior;
class SceneObject;
class TerrainBlock;

// What the light maps need of a placed interior. The layer that places interiors fills these
// in; until then no object counts as an interior instance.
struct lkInteriorAccess {
    // The interior of the given detail level when object is an interior instance, else null.
    static Interior* (*smGetInterior)(SceneObject* object, U32 detail);
    // The scene zone a surface of one of the instance's detail levels lies in (-1 when unknown).
    static S32 (*smGetSurfaceZone)(SceneObject* object, U32 surface, Interior* interior);
};

// Adds the elapsed real milliseconds of its lifetime to a counter.
class elapsedTimeAggregate {
public:
    explicit elapsedTimeAggregate(U32& counter);
    ~elapsedTimeAggregate();
    elapsedTimeAggregate(const elapsedTimeAggregate&) = delete;
    elapsedTimeAggregate& operator=(const elapsedTimeAggregate&) = delete;

private:
    U32 mStart;
    U32& mCounter;
};

class lkLightMap {
public:
    struct lkStaticMeshInfo {
        Box3F mBox;
        ConstructorSimpleMesh* mMesh = nullptr;
        SceneObject* mObject = nullptr;
    };

    lkLightMap(U32 width, U32 height);
    // Not virtual: each light map is destroyed through its own type.
    ~lkLightMap();
    lkLightMap(const lkLightMap&) = delete;
    lkLightMap& operator=(const lkLightMap&) = delete;

    virtual void lkCalculateLighting(LightInfo* light) = 0;

    // Fills mIntersectingObjects with the casters whose world box overlaps box (but exclude),
    // and files the static meshes of the interiors among them that overlap box in the tree.
    void lkGetIntersectingObjects(const Box3F& box, SceneObject* exclude);

    Point3D lexelPosition(U32 x, U32 y) const {
        return mWorldPosition + mLightMapSVector * F64(x) + mLightMapTVector * F64(y);
    }

    U32 mWidth;
    U32 mHeight;
    lkColorMap* mTexture;
    Point3D mWorldPosition;
    Point3D mLightMapSVector;
    Point3D mLightMapTVector;
    Vector<SceneObject*> mIntersectingObjects;
    BVPT<lkStaticMeshInfo> mStaticMeshTree;
};

class lkTerrainLightMap : public lkLightMap {
public:
    lkTerrainLightMap(U32 width, U32 height, TerrainBlock* terrain);
    ~lkTerrainLightMap() = default;

    void lkCalculateLighting(LightInfo* light) override;
    // Blurs the map and adds every texel, all four channels, into destination (width x height).
    void lkMergeLighting(ColorF* destination);

    TerrainBlock* mTerrain;
};

class lkPlanarLightMap : public lkLightMap {
public:
    struct lkSmoothingVert {
        Point3F mPoint;
        Point3F mUnused;
        Point3F mNormal;
    };
    struct lkSmoothingTri {
        Point3F mDNormalDS, mDNormalDT;
        struct Corner {
            Point3F mPoint, mEdge, mNormal;
        } mCorners[3];
        bool mValidDerivatives = true;
    };
    struct lkLexel {
        bool mExtraSample;
        F64 mLightMapX, mLightMapY;
        Point3F mWorldPos;
        Point3F mNormal;
    };
    struct lkOccluder {
        const void* mObject = nullptr;
        S32 mSurface = 0;
        U32 mKeyId = 0; // the object's id, or the mesh's serial, for the set's key
        bool operator==(const lkOccluder& o) const { return mObject == o.mObject && mSurface == o.mSurface; }
    };
    using OccluderSet = hash_multimap<U32, lkOccluder>;

    lkPlanarLightMap(U32 width, U32 height, SceneObject* instance, Interior* interior, S32 surfaceIndex,
                     ConstructorSimpleMesh* mesh, const PlaneF& plane, const Vector<lkSmoothingVert>& verts);
    ~lkPlanarLightMap() = default;

    void lkSetupLighting();
    void lkCalculateLighting(LightInfo* light) override;
    // Fills in, blurs and adds the colours into the bitmap's RGB pixels at the offset.
    void lkMergeLighting(GBitmap* bitmap, U32 offsetX, U32 offsetY);
    bool lkIsDirty() const { return mDirty; }

    void lkBuildDerivatives(lkSmoothingTri& tri);
    void lkBuildLexels(const Vector<lkSmoothingTri>& tris);
    bool lkCastRay(const Point3F& start, const Point3F& end, SceneObject* object, Interior* interior,
                   ConstructorSimpleMesh* mesh, lkOccluder& occluder);
    static bool lkIsValidOccluder(const lkOccluder& occluder, OccluderSet& set, bool add);
    // 0 when the surfaces share an edge, 2 when a corner, 1 otherwise (or for a non-surface).
    U32 lkAreAdjacent(S32 a, S32 b) const;

    PlaneF mSurfacePlane;
    Vector<lkSmoothingVert> mSmoothingVerts;
    bool mUseSmoothing = false;
    S32 mAxisS = 0;
    S32 mAxisT = 1;
    bool mWindingFlipped = false;
    Box3F mSurfaceBox;
    Vector<lkLexel> mInnerLexels;
    Vector<lkLexel> mOuterLexels;
    SceneObject* mInteriorInstance;
    Interior* mInterior;
    S32 mSurfaceIndex;
    ConstructorSimpleMesh* mStaticMesh;
    bool mDirty = false;

private:
    bool shadowed(LightInfo* light, const lkLexel& lexel, U32 pass, OccluderSet& occluders, bool full);
};

bool lkDegenerateTriangle(const Point3F& a, const Point3F& b, const Point3F& c);
F32 lkGetDistanceSquared(const Point3F& start, const Point3F& end, const Point3F& point);
