// src/light: the light manager (here) and the lighting models that terrain, interiors and shapes
// draw with. Layer rule: src/light sits below the renderers (src/terrain, src/interior, src/ts),
// which include it; the lighting kit in src/lighting stands above them. Nothing here includes a
// renderer or the kit.
//
// The per-scene-graph light registry: collects the frame's light records, chooses the best few
// for every object drawn and installs them as fixed-function lights through each light's
// lighting model. Also the kit's global switches, the lighting options of the object being set
// up, the self-illumination colour handed to shapes and the lighting statistics.
#pragma once

#include <compare>
#include <cstdint>

#include "core/color.h"
#include "light/hashMultimap.h"
#include "math/mBox.h"
#include "math/mSphere.h"
#include "scene/lightInfo.h"
#include "scene/sceneEnvironment.h"

class SceneObject;
class SimObject;

class LightManager : public SceneLightManager {
public:
    enum { MaxInstalledLights = 8 };
    enum lkSpecialLightTypesEnum { slSunLightType = 0, slSpecialLightTypesCount = 1 };

    LightManager();
    ~LightManager() override = default;

    void lkInit();
    LightInfo* lkGetSpecialLight(U32 type) const;
    void lkSetSpecialLight(U32 type, LightInfo* light);
    void lkRegisterGlobalLight(LightInfo* light);
    void lkRegisterLocalLight(LightInfo* light);
    void lkRegisterGlobalLights(bool staticLighting) override;
    void lkUnregisterAllLights();
    bool lkIsGlobalLight(const LightInfo* light) const { return mGlobalLights.contains(light); }
    bool lkIsLocalLight(const LightInfo* light) const { return mLocalLights.contains(light); }
    void lkGetAllUnsortedLights(LightInfoList& list) const;

    void lkSetupLights(SceneObject* obj) override;
    void lkGetLightsForObj(SceneObject* obj) override;
    void lkSetupLights(SceneObject* obj, const Point3F& centre, const Point3F& point, F32 radius, S32 maxLights);
    void lkSetupLights(SceneObject* obj, const Box3F& box, S32 maxLights);
    void lkFindBestLights(SceneObject* obj, const Box3F& box, S32 maxLights, const Point3F& point,
                          bool simpleScore);
    void lkScoreLight(LightInfo* light, SceneObject* obj, const Box3F& box, const SphereF& sphere,
                      bool simpleScore);
    void lkGetBestLights(LightInfoList& list) const override { list = mBestLights; }
    lkLightingModel* lkGetLightingModel(const char* name) override;
    void lkFilterLights(bool allowStatic, bool allowDynamic);
    void lkInstallLights();
    void lkResetLights() override;
    void lkSetupZoneLighting(bool enable, SimObject* obj);
    static void lkGetFilteredLightColor(ColorF& color, ColorF& ambient, S32 zone);
    static void lkSetupExposureRendering();
    static void lkResetExposureRendering();

    U32 getGlobalLightsVersion() const { return mGlobalLightsVersion; }
    bool getGlobalLightsChanged() const { return mGlobalLightsChanged; }
    const LightInfoList& getGlobalLights() const { return mGlobalLights; }
    const LightInfoList& getLocalLights() const { return mLocalLights; }
    const LightInfoList& getBestLights() const { return mBestLights; }

    // ---- the lighting options of the object being set up ----
    static bool lkLightingProperties[4];
    static ColorF lkSelfIlluminationColor;
    static bool lkUseSelfIlluminationColor;
    static LightInfo lkDefaultLight;
    static bool lkFilterZones;
    static S32 lkZones[2];

    static void lkSetProperty(U32 index, bool value) { lkLightingProperties[index & 3] = value; }
    static bool lkGetProperty(U32 index) { return lkLightingProperties[index & 3]; }
    static bool lkAllowDiffuseCustomAmbient() { return lkLightingProperties[2] && !lkLightingProperties[3]; }
    static bool lkAllowReceiveSunLight() {
        return lkLightingProperties[0] && (!lkLightingProperties[2] || lkLightingProperties[3]);
    }
    static bool lkAllowCollectSelfIlluminationColor() { return !lkLightingProperties[2]; }
    static void lkSetAmbientSelfIllumination(LightInfo* light, const F32* color3, const F32* ambient3);
    static ColorF lkGetSelfIlluminationColor(const ColorF& fallback) {
        return lkUseSelfIlluminationColor ? lkSelfIlluminationColor : fallback;
    }

    // ---- preferences ----
    static bool lkDynamicParticleSystemLighting;
    static bool lkBlendedTerrainDynamicLighting;
    static S32 lkMaxBestLights;
    static S32 lkLightingProfileQuality;
    static bool lkLightingProfileAllowShadows;
    static bool lkUseDynamicShadows;
    static S32 lkDynamicLightingOcclusionQuality;
    static S32 lkDynamicShadowQuality;
    static bool lkMultipleDynamicShadows;
    static bool lkInGUIEditor;
    static bool lkDetailMaps;

    static S32 lkGetMaxBestLights() { return lkMaxBestLights; }
    static bool lkAllowDynamicShadows() { return lkUseDynamicShadows; }
    static U32 lkGetDynamicShadowQuality() { return U32(lkDynamicShadowQuality); }
    static void lkSetDynamicShadowQuality(U32 q) { lkDynamicShadowQuality = S32(q); }
    static bool lkAllowDynamicParticleSystemLighting() { return lkDynamicParticleSystemLighting; }
    static bool lkAllowShadows() { return lkLightingProfileAllowShadows; }
    static bool lkAllowFullLightMaps() { return lkLightingProfileQuality == 0; }
    static U32 lkGetLightMapScale() {
        return lkLightingProfileQuality == 1 ? 2 : (lkLightingProfileQuality == 2 ? 4 : 1);
    }
    static bool lkAllowDetailMaps();
    static bool lkAllowBlendedTerrainDynamicLighting();

    // Resolves a light-group ghost index to an enabled static light object's record, or null.
    // The light objects set it when they land.
    static LightInfo* (*smResolveLightGroupLight)(SceneObject* obj, S32 ghostIndex);

private:
    void resetGL();
    void buildObjectLights(SceneObject* obj);
    void installBest(U32 count);
    F32 occlusionFactor(LightInfo* light, SceneObject* obj, const Box3F& box, const SphereF& sphere);

    LightInfo* mSpecialLights[slSpecialLightTypesCount] = {nullptr};
    LightInfoList mGlobalLights;
    LightInfoList mLocalLights;
    LightInfoList mPreviousGlobalLights;
    U32 mGlobalLightsVersion = 0;
    bool mGlobalLightsChanged = false;
    LightInfoList mBestLights;
};

struct lkDTSDynamicLightingCacheEntry {
    bool valid;
    U32 objectStamp;
    U32 lightStamp;
    F32 occlusionFactor;
};

namespace lkDTSDynamicLightingCache {
// Pairs are keyed by the object's id and the light's own number, neither of which a later object
// or light takes over; a full cache starts again empty, so what gone pairs hold stays bounded.
constexpr size_t MaxEntries = 2048;
lkDTSDynamicLightingCacheEntry& lkFindCacheEntry(U32 objectId, U32 lightId);
size_t lkEntryCount();
void lkClear();
} // namespace lkDTSDynamicLightingCache

namespace lkStatistics {
extern U32 lkInteriorLexelCount, lkInteriorLexelIlluminationCount, lkInteriorLexelIlluminationTime,
    lkInteriorLexelDiffuseCount, lkInteriorObjectCount, lkInteriorObjectIncludedCount,
    lkInteriorObjectIlluminationCount, lkInteriorSurfaceIncludedCount, lkInteriorSurfaceIlluminationCount,
    lkInteriorSurfaceIlluminatedCount, lkInteriorSurfaceSmoothedCount, lkInteriorSurfaceSmoothedLexelCount,
    lkInteriorSurfaceSetupTime, lkInteriorSurfaceSetupCount, lkInteriorSurfaceMergeTime, lkInteriorSurfaceMergeCount,
    lkStaticMeshSurfaceOccluderCount, lkStaticMeshBVPTPotentialOccluderCount, lkStaticMeshCastRayCount,
    lkTerrainLexelCount, lkTerrainLexelTime;
void lkClear();
void lkPrint();
} // namespace lkStatistics

// Makes every new scene graph own a light manager.
void installLightManagerFactory();
