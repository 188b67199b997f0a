// A placed interior's part of the scene-lighting job: every surface of every detail level and
// every static-mesh primitive becomes a record with its world plane, its vertices and the placement
// of its lexel grid; each record is lit through a planar light map by every light that accepted
// the instance, and merged into the instance's own copy of the light map.
#pragma once

#include <memory>
#include <vector>

#include "lighting/lightMap.h"
#include "lighting/sceneLighting.h"
#include "math/mPoint.h"

class InteriorInstance;

class InteriorProxy : public SceneLighting::ObjectProxy {
public:
    struct lkSurfaceInfo {
        Interior* mInterior = nullptr;
        S32 mSurfaceIndex = -1;
        ConstructorSimpleMesh* mStaticMesh = nullptr;
        PlaneF mSurfacePlane;
        bool mSunLit = false;
        Vector<lkPlanarLightMap::lkSmoothingVert> mSmoothingVerts;
        Point3D mWorldPosition;
        Point3D mLightMapSVector;
        Point3D mLightMapTVector;
        Point2I mLexelExtent{0, 0};
        Point2I mLexelOffset{0, 0};
        U32 mLightMapIndex = 0;
    };

    explicit InteriorProxy(SceneObject* object);
    ~InteriorProxy() override = default;

    bool loadResources() override;
    void init() override;
    bool preLight(LightInfo* light) override;
    void light(LightInfo* light) override;
    void postLight(bool lastLight) override;
    U32 getResourceCRC() override;
    bool setPersistInfo(PersistInfo::PersistChunk* chunk) override;
    // The instance's own light maps and its vertex colours, so that a mission with buildings is
    // read back from its cache instead of lit again on every visit.
    bool getPersistInfo(PersistInfo::PersistChunk* chunk) override;

    void lkAddLight(LightInfo* light, InteriorInstance* instance);
    bool lkConvertInteriorSurfaceToSurfaceInfo(U32 surfaceIndex, Interior* interior, lkSurfaceInfo& info);
    bool lkConvertStaticMeshPrimitiveToSurfaceInfo(ConstructorSimpleMesh* mesh, U32 primitive, Interior* interior,
                                                   lkSurfaceInfo& info);
    bool lkExtractLightingInformation(const PlaneF& texGenS, const PlaneF& texGenT, const PlaneF& plane,
                                      const Point2I& mapOffset, const Point2I& mapExtent, const Point2I& lightMapSize,
                                      U32 border, lkSurfaceInfo& info);
    void lkProcessSurface(lkSurfaceInfo& info);

    InteriorInstance* instance() const;

    U32 mSurfaceCursor = 0;
    U32 mSurfacesPerLight = 0;
    Vector<LightInfo*> mLights;
    std::vector<std::unique_ptr<lkSurfaceInfo>> mSurfaces;
};
