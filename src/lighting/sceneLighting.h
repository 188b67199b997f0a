// src/lighting: the lighting kit: the scene-lighting job (here) with its terrain and interior
// proxies, light maps and the lighting cache file, shadows and the shadow monitor, light objects,
// volume lights, the mission lighting filter and the decal projector. Layer rule: the kit stands
// above terrain, interiors and shapes and includes them and src/light; no renderer includes the
// kit (a check in the test run holds them to it).
//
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
    void onRemove() override;

    static bool lightScene(const char* callback, U32 flags);
    static bool isLighting() { return gLighting != nullptr; }
    // Hooks the job into the script function, the 3-D views and the light-map manager.
    static void install();

    bool light(U32 flags);
    // The proxy of an interior or a terrain (null for anything else).
    ObjectProxy* makeProxy(SceneObject* object);
    bool loadPersistInfo(const char* fileName);
    // The cache file's name for a mission file: at most its first 255 characters (whole ones),
    // cut at the first ".mis", then ".ml" added. `out` holds `size` bytes.
    static void cacheFileName(const char* missionFile, char* out, U32 size);
    // Reads the mission lighting cache (the write directory's, else the disc's) into `info`
    // inside a load scope: a cache the heaps cannot hold is refused by its name, and the caller
    // lights the scene afresh as for a damaged one.
    enum class CacheRead { Read, Missing, Damaged, Refused };
    static CacheRead readCache(const char* fileName, PersistInfo& info);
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
