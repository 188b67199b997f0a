// One interior file placed in the world: loads its detail levels, checks the client's copy against
// the server's, registers its zones with the scene, answers collision in world space, runs the
// interior's animated lights, and swaps skins and alarm lighting.
//
// packUpdate, after NetObject's (U32/F32 are 32-bit stream values, string at most 255 characters,
// id a datablock id minus 3 in 10 bits):
//   flag 1 (initial form)              flag 0 (update form)
//     U32   CRC                          flag TransformMask [16 F32 matrix, 3 F32 scale]
//     string interiorFile                flag alarm state
//     flag  showTerrainInside            per grouper bit 3..10 with keys: flag bit set
//     16 F32 matrix (rows), 3 F32 scale      [one flag per key: light active]
//     flag  alarm state                  flag SkinBaseMask [string skin base]
//     string skin base                   flag AudioMask [flag [id] profile, flag [id] environment]
//     flag [id] audio profile
//     flag [id] audio environment
//     flag  useGLLighting
#pragma once

#include "audio/audioDataBlock.h"
#include "core/bitVector.h"
#include "core/color.h"
#include "core/res/resManager.h"
#include "core/tVector.h"
#include "game/mission/ambientAudioManager.h"
#include "interior/interiorRes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"
#include "sim/simObjectPtr.h"

#include <vector>

class Convex;
class Interior;
class InteriorSubObject;
class LightUpdateGrouper;
class LightManager;
class MaterialList;

class GBitmap;
struct LightInfo;
class SceneState;

// A request to draw one detail level of an instance, from the zone the view starts in.
class InteriorRenderImage : public SceneRenderImage {
public:
    ~InteriorRenderImage() override = default;
    U32 detailLevel = 0;
    // The interior zone (of detail level 0) the camera or traversal stands in; 0 the outside.
    U32 baseZone = 0;
};

class InteriorInstance : public SceneInterior, public AmbientInterior {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(InteriorInstance)
    static void initPersistFields();
    static void consoleInit();
    static void registerClasses();
    static void init() {}
    static void destroy() {}

    enum UpdateMaskBits : U32 {
        InitMask = 1u << 0,
        TransformMask = 1u << 1,
        AlarmMask = 1u << 2,
        FirstLightGroupBit = 3,
        LastLightGroupBit = 10,
        SkinBaseMask = 1u << 11,
        AudioMask = 1u << 12,
    };

    // The per-zone display lists of one detail level (0: none recorded).
    struct DetailInstance {
        std::vector<U32> zoneDisplayLists;
        // What the lists were recorded with; any change throws them away.
        bool smallTextures = false;
        bool alarmState = false;
        MaterialList* materials = nullptr;
        // The level's light maps have been handed to GL for this instance.
        bool lightMapsDownloaded = false;
    };

    struct LightInfo {
        struct Light {
            U32 curState = 0;
            U32 curTime = 0;
            ColorI curColor{0, 0, 0, 255};
            bool active = false;
            bool alarm = false;
        };
        struct StateDataInfo {
            ColorI curColor{0, 0, 0, 255};
            const U8* curMap = nullptr;
            bool alarm = false;
        };
        std::vector<Light> lights;
        BitVector surfaceChanged;
        std::vector<StateDataInfo> stateDataInfo;
    };

    static U32 makeUpdateKey(U32 detail, U32 index) { return (detail << 16) | (index & 0xFFFF); }
    static U32 detailFromUpdateKey(U32 key) { return key >> 16; }
    static U32 indexFromUpdateKey(U32 key) { return key & 0xFFFF; }

    static S32 smLightUpdatePeriod;
    static bool smRenderDynamicLights;
    static F32 smDetailModification;
    // The clock the client's light animation starts from; tests replace it.
    static U32 (*smVirtualClock)();
    // The interior's render preparation; null when there is nothing to prepare.
    static bool (*smPrepForRendering)(Interior* interior, const char* path);
    // Bit 3 of an animated light's flags marks an alarm light.
    static constexpr U16 AlarmLightFlag = 0x8;

    InteriorInstance();
    ~InteriorInstance() override;

    bool onAdd() override;
    void onRemove() override;
    void onStaticModified(const char* slotName) override;
    void inspectPreApply() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;

    // ---- zones and collision (interiorInstanceCollision.cpp) ----
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    bool getOverlappingZones(SceneObject* obj, U32* zones, U32* numZones) override;
    U32 getPointZone(const Point3F& p) override;
    bool scopeObject(const Point3F& rootPosition, F32 rootDistance, bool* zoneScopeState) override;
    bool onSceneAdd(SceneGraph* graph) override;
    void onSceneRemove() override;
    // How far inside the building a world point is: 1 fully inside, 0 outside.
    bool getPointInsideScale(const Point3F& point, F32* scale) override;
    // An object-space point of the unscaled interior from a world point.
    Point3F toInteriorSpace(const Point3F& world) const;

    bool getLightingAmbientColor(ColorF* color) override;

    // ---- detail level 0 as the ambient probe of objects above reads it (interiorInstanceCollision.cpp) ----
    bool getSurface(U32 face, U32& windingStart, U32& windingCount, U16& planeIndex) override;
    U32 getWindingCount() const override;
    U32 getWindingIndex(U32 position) const override;
    U32 getPointCount() const override;
    Point3F getPoint(U32 index) const override;
    U32 getPlaneCount() const override;
    PlaneF getPlane(U32 index) const override;
    U32 getVertexColorCount() const override;
    ColorI getVertexColor(U32 position) const override;

    // ---- drawing (interiorInstanceRender.cpp) ----
    U32 calcDetailLevel(SceneState* state, const Point3F& cameraPosition);
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    // The point lights of the frame over the surfaces each reaches.
    void renderDynamicLights(LightManager& lights, Interior* interior, U32 detail);
    // The vertex colours of every detail level from the light maps.
    void rebuildVertexColors();
    // Drops the surfaces outside the zones a zone-restricted light lights, the last entry moving
    // into each freed place.
    static void processLightSurfaceList(U32* surfaces, U32* count, InteriorInstance* instance, Interior* interior,
                                        ::LightInfo* light);
    void updateLightMap(Interior* interior, LightInfo& info, U32 surfaceIndex);
    void downloadLightmaps(SceneState* state, Interior* interior, LightInfo& info);
    // The scene zone of a surface of a detail level; the instance's own zone for outside ones.
    U32 getSurfaceZone(U32 surface, Interior* interior) const;
    // The light maps of every detail level read again from the file; the caller owns them.
    bool readLightmaps(std::vector<std::vector<GBitmap*>>& lightMaps);
    // The light-map manager's hook for reading an instance's base light maps again.
    static bool readLightmapsForManager(InteriorInstance* instance, std::vector<Interior*>& detailLevels,
                                        std::vector<std::vector<GBitmap*>>& lightMaps);

    // ---- resource and fields ----
    bool isLoaded() const { return bool(mInteriorRes); }
    U32 getNumDetailLevels() const { return isLoaded() ? mInteriorRes->getNumDetailLevels() : 0; }
    Interior* getDetailLevel(U32 i) const { return mInteriorRes->getDetailLevel(i); }
    const Resource<InteriorResource>& getResource() const { return mInteriorRes; }
    Vector<ColorI>* getVertexColorsNormal(U32 detail) const;
    Vector<ColorI>* getVertexColorsAlarm(U32 detail) const;
    AudioProfile* getAudioProfile() const override { return mAudioProfile; }
    AudioEnvironment* getAudioEnvironment() const override { return mAudioEnvironment; }
    bool inAlarmState() const override { return mAlarmState; }
    // What the ambient audio manager asks of the building under the camera.
    SceneObject* getSceneObject() override { return this; }
    const MatrixF& getInteriorTransform() override { return getTransform(); }
    bool isSurfaceOutsideVisible(S32 face) override;
    U32 getCRC() const { return mCRC; }
    U32 getLMHandle() const { return mLMHandle; }
    U32 getFileHash() const { return mInteriorFileHash; }
    const char* getInteriorFile() const { return mInteriorFileName; }
    const char* getSkinBase() const { return mSkinBase; }
    bool getShowTerrainInside() const { return mShowTerrainInside; }
    bool getUseGLLighting() const { return mUseGLLighting; }
    // Whether drawing lights the instance through GL (normally the replicated field's value).
    bool getRenderGLLighting() const { return mDoSimpleDynamicRender; }
    // Makes the field's value the one drawing uses (scene lighting does so before it bakes).
    void applyGLLightingField() { mDoSimpleDynamicRender = mUseGLLighting; }
    S32 getForcedDetailLevel() const { return mForcedDetailLevel; }
    void setForcedDetailLevel(S32 level) { mForcedDetailLevel = level; }
    U32 getLightUpdatedTime() const { return mLightUpdatedTime; }
    void setLightUpdatedTime(U32 ms) { mLightUpdatedTime = ms; }
    MaterialList* getMaterialMap(U32 detail) const {
        return detail < mMaterialMaps.size() ? mMaterialMaps[detail] : nullptr;
    }
    const std::vector<std::vector<InteriorSubObject*>>& getSubObjects() const { return mInteriorSubObjects; }
    const std::vector<DetailInstance>& getDetailInstances() const { return mDetailInstances; }
    const LightUpdateGrouper* getUpdateGrouper() const { return mUpdateGrouper; }

    void setSkinBase(const char* name);
    void renewOverlays();
    // Throws away every level's recorded zone lists; the next frame records them again.
    void dropDisplayLists();
    void setAlarmMode(bool alarm);

    // ---- animated lights (interiorInstanceLights.cpp) ----
    void activateLight(const char* name);
    void deactivateLight(const char* name);
    void activateLight(U32 detail, U32 index);
    void deactivateLight(U32 detail, U32 index);
    void updateAllLights(U32 ms);
    void updateLightTime(U32 detail, U32 index, U32 ms);
    void updateLoopingLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms);
    void updateFlickerLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms);
    void updateRampLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms);
    void installLight(U32 detail, U32 index);
    static void intensityMapMerge(U8* lightMap, U32 width, U32 height, const U8* intensityMap, const ColorI& color);
    void echoTriggerableLights();

    // ---- children (interiorInstanceChildren.cpp) ----
    // Creates the triggers, path followers, force fields, special nodes and game entities of the
    // file in a group named after the instance.
    void addChildren();
    // The trigger's world transform: this placement, moved by the scaled, rotated offset.
    void createTriggerTransform(const InteriorResTrigger* trigger, MatrixF* transform) const;
    // An interior-space point placed in the world: scaled, then transformed.
    Point3F placePoint(const Point3F& interiorPoint) const;
    const LightInfo& getLightInfo(U32 detail) const { return mLightInfo[detail]; }
    LightInfo& getLightInfo(U32 detail) { return mLightInfo[detail]; }

protected:
    void clearLightInfo();
    // What activating and deactivating share: by name, and by detail level and index.
    void switchLight(const char* name, bool on);
    void switchLight(U32 detail, U32 index, bool on);

    std::vector<DetailInstance> mDetailInstances;
    Convex* mConvexList = nullptr;
    U32 mLightUpdatedTime = 0;
    bool mUseGLLighting = false;
    bool mDoSimpleDynamicRender = false;
    StringTableEntry mInteriorFileName = nullptr;
    U32 mInteriorFileHash = 0;
    Resource<InteriorResource> mInteriorRes;
    std::vector<MaterialList*> mMaterialMaps;
    StringTableEntry mSkinBase = nullptr;
    std::vector<std::vector<InteriorSubObject*>> mInteriorSubObjects;
    bool mShowTerrainInside = false;
    U32 mLMHandle = 0xFFFFFFFF;
    SimObjectPtr<AudioProfile> mAudioProfile;
    SimObjectPtr<AudioEnvironment> mAudioEnvironment;
    S32 mForcedDetailLevel = -1;
    U32 mCRC = 0;
    std::vector<Vector<ColorI>*> mVertexColorsNormal;
    std::vector<Vector<ColorI>*> mVertexColorsAlarm;
    bool mAlarmState = false;
    std::vector<LightInfo> mLightInfo;
    LightUpdateGrouper* mUpdateGrouper = nullptr;

    // Saved by inspectPreApply for inspectPostApply's comparison.
    SimObjectPtr<AudioProfile> mSaveAudioProfile;
    SimObjectPtr<AudioEnvironment> mSaveAudioEnvironment;
};

// The skins a skin base may name: letters, digits, '_' and '-', 1 to 63 characters.
bool isValidInteriorSkin(const char* name);
