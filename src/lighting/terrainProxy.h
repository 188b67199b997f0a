// The terrain block's proxy: vector lights swept across the height field with propagated shadow
// heights, static point and spot lights through a terrain light map, packed into the block's
// 5-5-5-1 light map at the end.
#pragma once

#include <vector>

#include "lighting/sceneLighting.h"

class ShadowVolumeBSP;
class Interior;
class InteriorInstance;

class SceneLighting::TerrainProxy : public SceneLighting::ObjectProxy {
public:
    enum { MapSize = 512, Lexels = MapSize * MapSize, Squares = 256 * 256 };

    explicit TerrainProxy(SceneObject* object);
    ~TerrainProxy() override;

    void init() override;
    bool preLight(LightInfo* light) override;
    void light(LightInfo* light) override;
    void postLight(bool lastLight) override;
    U32 getResourceCRC() override;
    bool setPersistInfo(PersistInfo::PersistChunk* chunk) override;
    bool getPersistInfo(PersistInfo::PersistChunk* chunk) override;

    void lightVector(LightInfo* light);
    void lkLightUniversalPoint(LightInfo* light);
    // Marks squares whose box lies inside every plane (all squares for no planes).
    bool getShadowedSquares(const Vector<PlaneF>& planes, Vector<U16>& squares);
    static U32 testSquare(const Point3F& min, const Point3F& max, U32 mask, F32 expand, const Vector<PlaneF>& planes);
    // Casters for a vector light: static shapes among the container's static shadow casters.
    bool lkMarkStaticShadow(SceneObject* shape, LightInfo* light);
    // Casters for a vector light: the outside surfaces of a building standing in the open.
    bool markInteriorShadow(ObjectProxy* proxy);
    void addInterior(SceneObject* instance, LightInfo* light, S32 detail);
    void buildInteriorPoly(InteriorInstance* instance, Interior* interior, U32 surface, LightInfo* light);
    void addStatic(SceneObject* shape, LightInfo* light);

    std::vector<bool> mShadowMask;
    ShadowVolumeBSP* mShadowVolume = nullptr;
    std::vector<ColorF> mLightmap;
    std::vector<ColorF> mUniversalLightmap;
    Vector<LightInfo*> mUniversalLights;
    // The pass the proxy belongs to, for its interior casters.
    SceneLighting* mJob = nullptr;
};
