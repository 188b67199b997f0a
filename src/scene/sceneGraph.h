// The registry of one side's world: which objects are in the scene, the zones handed out to
// zone managers with the objects overlapping each, the fog and visibility settings, and network
// scoping.
#pragma once

#include "core/color.h"
#include "core/tVector.h"
#include "math/mPoint.h"
#include "gfx/gTexManager.h"
#include "scene/container.h"

class GBitmap;
class NetConnection;
class SceneLightManager;
class SceneObject;
class SceneSky;
class SceneState;
class SceneTerrain;

class SceneGraph {
public:
    struct FogVolume {
        F32 visibleDistance = 0;
        F32 minHeight = 0;
        F32 maxHeight = 0;
        F32 percentage = 0;
        ColorF color;
    };

    struct ZoneManager {
        SceneObject* object;
        U32 firstZone;
        U32 zoneCount;
    };

    static constexpr U32 csmMaxTraversalDepth = 4;
    static constexpr U32 csmRefPoolBlockSize = 4096;
    static constexpr U32 csmMaxZonesPerObject = 128;
    static F32 smVisibleDistanceMod;
    static bool useSpecial;
    static U32 smStateKey;
    // Scene renders so far: what a frame's own counts start again on.
    static U32 smRenderCount;

    explicit SceneGraph(bool isClient);
    ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    bool addObjectToScene(SceneObject* obj);
    void removeObjectFromScene(SceneObject* obj);

    void registerZones(SceneObject* manager, U32 count);
    void unregisterZones(SceneObject* manager);
    bool alreadyManagingZones(SceneObject* obj) const;
    void findZone(const Point3F& point, SceneObject*& owner, U32& zone);
    void rezoneObject(SceneObject* obj);
    void zoneInsert(SceneObject* obj);
    void zoneRemove(SceneObject* obj);
    SceneObject* getZoneOwner(U32 zone) const;
    void compactZonesCheck() {}
    U32 getZoneIdEnd() const { return mZoneIdEnd; }
    U32 getActiveZoneCount() const { return mActiveZoneCount; }
    const SceneObjectRef* getZoneList(U32 zone) const { return zone < mZoneLists.size() ? mZoneLists[zone] : nullptr; }
    const Vector<ZoneManager>& getZoneManagers() const { return mZoneManagers; }

    SceneObjectRef* allocateObjectRef();
    void freeObjectRef(SceneObjectRef* ref);
    void addRefPoolBlock();

    void setFogDistance(F32 dist) {
        mFogDistance = dist;
        mHazeDirty = true;
    }
    void setVisibleDistance(F32 dist) {
        mVisibleDistance = dist;
        mHazeDirty = true;
    }
    void setFogColor(const ColorF& c) { mFogColor = c; }
    const ColorF& getFogColor() const { return mFogColor; }
    void setFogVolumes(U32 count, const FogVolume* volumes);
    U32 getFogVolumeCount() const { return mFogVolumeCount; }
    const FogVolume* getFogVolumes() const { return mFogVolumes; }
    F32 getVisibleDistance() const { return mVisibleDistance; }
    F32 getVisibleDistanceMod() const { return mVisibleDistance * smVisibleDistanceMod; }
    F32 getFogDistance() const { return mFogDistance; }
    F32 getFogDistanceMod() const { return mFogDistance * smVisibleDistanceMod; }
    void getFogCoordData(F32& invVisibleDistance, F32& heightOffset, F32& invHeightRange) const {
        invVisibleDistance = mFogInvVisibleDistance;
        heightOffset = mFogHeightOffset;
        invHeightRange = mFogInvHeightRange;
    }
    void getFogCoordPair(F32 dist, F32 z, F32& s, F32& t) const {
        s = mFogInvVisibleDistance * (mVisibleDistance * smVisibleDistanceMod - dist);
        t = mFogInvHeightRange * (z - mFogHeightOffset);
    }

    void getWaterObjectList(SimpleQueryList& list) const;
    void addToWaterList(SceneObject* obj) { mWaterObjects.push_back(obj); }
    void removeFromWaterList(SceneObject* obj);

    SceneSky* getCurrentSky() const { return mCurrentSky; }
    SceneTerrain* getCurrentTerrain() const { return mCurrentTerrain; }
    SceneObject* getCurrentDecalManager() const { return mCurrentDecalManager; }
    U32 getStateKey() const { return smStateKey; }
    void setBaseCameraPosition(const Point3F& p) { mBaseCameraPosition = p; }
    const Point3F& getBaseCameraPosition() const { return mBaseCameraPosition; }
    bool isClient() const { return mIsClient; }
    Container& getContainer() const { return mIsClient ? gClientContainer : gServerContainer; }

    // Puts in scope, for the connection, every scopeable object within distance of position
    // whose zone can be reached. inScope is called for each; by default it is the connection's
    // objectInScope.
    void scopeScene(const Point3F& position, F32 distance, NetConnection* connection);
    static void (*smObjectInScope)(NetConnection* connection, SceneObject* obj);

    // Recognises the decal manager, whose kind lives in a higher layer.
    static bool (*smIsDecalManager)(SceneObject* obj);

    // ---- one frame ----
    void renderScene(U32 objectMask);
    void traverseSceneTree(SceneState* state);
    void buildSceneTree(SceneState* state, SceneObject* baseObject, U32 baseZone, U32 depth, U32 objectMask);
    void treeTraverseVisit(SceneObject* obj, SceneState* state, U32 stateKey);
    // Fill the 64 x 64 fog texture (the plain builder, or the coloured-volume one).
    void buildFogTexture(SceneState* state);
    void buildFogTextureSpecial(SceneState* state);
    const GBitmap& getFogBitmap() const;
    TextureHandle getFogTexture() const { return mFogTexture; }
    static constexpr U32 csmFogTextureSize = 64;
    static F32 mHazeArray[csmFogTextureSize];
    static U32 mHazeArrayi[csmFogTextureSize];
    static F32 mDistArray[csmFogTextureSize];

    // The light manager of this graph, made by the lighting kit when it is present.
    SceneLightManager* getLightManager() const { return mLightManager; }
    static SceneLightManager* (*smCreateLightManager)();
    // Bracket the building of the scene tree (the detail manager).
    static void (*smDetailBegin)();
    static void (*smDetailEnd)();

private:
    void releaseZoneRefs(SceneObject* obj);
    void rezoneOverlapping(SceneObject* manager);
    bool isSceneRoot(const SceneObject* obj) const;
    void fogTextureSetup(SceneState* state, F32& minHeight, F32& range, U8 fogBytes[3]);
    void uploadFogTexture();

    bool mIsClient;
    bool mHazeDirty = true;
    F32 mFogInvVisibleDistance = 0;
    F32 mFogHeightOffset = 0;
    F32 mFogInvHeightRange = 0;
    U32 mZoneIdEnd = 0;
    U32 mActiveZoneCount = 0;
    Point3F mBaseCameraPosition;
    U32 mFogVolumeCount = 0;
    FogVolume mFogVolumes[3];
    F32 mFogDistance = 250;
    F32 mVisibleDistance = 500;
    ColorF mFogColor{128, 128, 128, 1};
    SceneSky* mCurrentSky = nullptr;
    SceneTerrain* mCurrentTerrain = nullptr;
    SceneObject* mCurrentDecalManager = nullptr;
    Vector<SceneObject*> mWaterObjects;
    SceneObjectRefPool mRefPool;
    Vector<ZoneManager> mZoneManagers;
    Vector<SceneObjectRef*> mZoneLists;
    // Made when first used: most graphs (a script tool's, a menu's) never draw fog.
    mutable GBitmap* mFogBitmap = nullptr;
    GBitmap* fogBitmap() const;
    TextureHandle mFogTexture;
    SceneLightManager* mLightManager = nullptr;
};
