// The scene-lighting job: bakes the static lighting of a mission once its objects have arrived
// on the client, in small steps posted as simulation events one millisecond apart so that the
// main loop keeps running and scripts can show progress. It first tries the mission's lighting
// cache file; one proxy per lit object does the object's own work.
#pragma once

#include <memory>
#include <vector>

#include "core/tVector.h"
#include "lighting/persistInfo.h"
#include "scene/lightInfo.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

class SceneObject;
class ShadowVolumeBSP;
class Interior;
class InteriorInstance;

class SceneLighting : public SimObject {
    typedef SimObject Parent;

public:
    enum Flags : U32 { ForceAlways = 1, ForceWritable = 2, LoadOnly = 4 };

    class ObjectProxy {
    public:
        explicit ObjectProxy(SceneObject* object);
        virtual ~ObjectProxy() = default;
        ObjectProxy(const ObjectProxy&) = delete;
        ObjectProxy& operator=(const ObjectProxy&) = delete;

        virtual bool loadResources() { return true; }
        virtual void init() {}
        virtual bool preLight(LightInfo*) { return false; }
        virtual void light(LightInfo*) {}
        virtual void postLight(bool) {}
        virtual U32 getResourceCRC() = 0;
        virtual bool setPersistInfo(PersistInfo::PersistChunk* chunk);
        virtual bool getPersistInfo(PersistInfo::PersistChunk* chunk);

        SceneObject* getObject() const { return mSceneObject; }
        bool calcValidation();
        bool isValidChunk(PersistInfo::PersistChunk* chunk) const { return chunk && chunk->mCRC == mValidationCRC; }

        SimObjectPtr<SceneObject> mSceneObject;
        U32 mValidationCRC = 0;
    };
    class TerrainProxy;

    SceneLighting();
    ~SceneLighting() override;

    static bool lightScene(const char* callback, U32 flags);
    static bool isLighting() { return gLighting != nullptr; }
    // Hooks the job into the script function, the 3-D views and the light-map manager.
    static void install();

    bool light(U32 flags);
    // The proxy of an interior or a terrain (null for anything else).
    ObjectProxy* makeProxy(SceneObject* object);
    bool loadPersistInfo(const char* fileName);
    bool savePersistInfo(const char* fileName);
    static bool verifyMissionInfo(PersistInfo::PersistChunk* chunk);
    static bool getMissionInfo(PersistInfo::PersistChunk* chunk);

    void processStep(U32 kind, U32 lightIndex, S32 objectIndex);
    void lkLightingStartEvent();
    void lkLightingCompleteEvent();
    void lkLKPassSetupEvent();
    void lkLKObjectStartEvent(S32 objectIndex);
    void lkLKObjectCompleteEvent(S32 objectIndex);
    void lkLKObjectProcessEvent(U32 lightIndex, S32 objectIndex);
    void lkMGEPassSetupEvent();
    void lkMGELightStartEvent(U32 lightIndex);
    void lkMGELightCompleteEvent(U32 lightIndex);
    void lkMGELightProcessEvent(U32 lightIndex, S32 objectIndex);

    static bool isInterior(SceneObject* object);
    static bool isTerrain(SceneObject* object);
    static bool isAtlas(SceneObject* object);

    // Makes the proxy of an interior instance; set by the layer that places interiors.
    static ObjectProxy* (*smMakeInteriorProxy)(SceneObject* object);
    // The real-time clock the job reads (injectable for tests).
    static U32 (*smRealMilliseconds)();

    std::vector<std::unique_ptr<ObjectProxy>> mObjectProxies;
    Vector<ObjectProxy*> mPassObjects;
    LightInfoList mSceneLights;
    U32 mJobStartMs = 0;
    U32 mObjectStartMs = 0;
    char mCacheFileName[1024] = {};

    static SceneLighting* gLighting;
    static bool gTerminateLighting;
    static F32 gLightingProgress;
    static const char* gCompleteCallback;
    static U32 gConnectionMissionCRC;
    static bool smUseVertexLighting;

private:
    void postStep(U32 kind, U32 lightIndex = 0, S32 objectIndex = 0);
    void repaint();
    void objectEnd(S32 objectIndex);
    void kitPassEnd();
    void completionTail();
    void updateProgress(bool kitPass, U32 lightIndex, S32 objectIndex);
    void printObjectLine(const char* indent, S32 objectIndex);

    // The scene's lights, copied when the job starts so that a light object deleted while the
    // job runs leaves nothing dangling.
    std::vector<std::unique_ptr<LightInfo>> mLightCopies;
};

// The terrain block's proxy: vector lights swept across the height field with propagated shadow
// heights, static point and spot lights through a terrain light map, packed into the block's
// 5-5-5-1 light map at the end.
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
