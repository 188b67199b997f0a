// TSShapeInstance: one drawable, animatable copy of a shared TSShape. The shape's data stays
// shared; the instance holds the pose (node transforms), per object its visibility and frames, per
// mesh its display lists, its material list, the detail level it draws and its animation threads.
//
// A frame of one instance: select a detail level, advance the threads, animate(), setupFog(),
// render(). Drawing runs between setStatics and clearStatics of one instance at a time: the render
// data, the node-transform pointer and the merge save areas are shared by every instance.
#pragma once

#include "core/color.h"
#include "gfx/gTexManager.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "ts/detailManager.h"
#include "ts/tsIntegerSet.h"
#include "ts/tsShape.h"
#include "ts/tsThread.h"

#include <vector>

class TSMaterialList;
class SceneObject;
class LightInfoList;
class SceneLightManager;
class AbstractPolyList;
class ConvexFeature;
struct RayInfo;

// What a detail level needs of the graphics state, interned so that equal needs share one record.
struct TSShapeRenderState {
    U32 materialFlags = 0;
    bool detailMapped = false;
    bool envMapped = false;
    bool sameMaterialFlags = false;
    U32 hashKey = 0;
    TSMaterialList* materialList = nullptr;
    TSShapeRenderState* nextInList = nullptr;
    TSShapeRenderState* nextInBucket = nullptr;

    TSShapeRenderState() = default;
    TSShapeRenderState(const TSShapeRenderState& o)
        : materialFlags(o.materialFlags), detailMapped(o.detailMapped), envMapped(o.envMapped),
          sameMaterialFlags(o.sameMaterialFlags), hashKey(o.hashKey), materialList(o.materialList) {}
    TSShapeRenderState& operator=(const TSShapeRenderState&) = delete;
    void generateHash() {
        hashKey = materialFlags | (detailMapped ? 0x200u : 0u) | (envMapped ? 0x400u : 0u) |
                  (sameMaterialFlags ? 0x800u : 0u);
    }
    bool equal(const TSShapeRenderState& o) const {
        return hashKey == o.hashKey && materialFlags == o.materialFlags && detailMapped == o.detailMapped &&
               envMapped == o.envMapped && sameMaterialFlags == o.sameMaterialFlags;
    }
};

// The lighting kit's hooks into shape drawing, installed at start-up; null hooks do nothing.
struct TSLightingHooks {
    // Exposure stage of the current texture unit, set up per material and ended per detail level.
    void (*setupExposure)() = nullptr;
    void (*resetExposure)() = nullptr;
    // When this answers true, self-illuminating materials take the colour it sets; when it answers
    // false (or is null) they draw like any other material.
    bool (*selfIlluminationColor)(ColorF* colour) = nullptr;
};

class TSShapeInstance {
public:
    enum : S32 {
        EnvMapNone = 0,
        EnvMapOneUnit = 1,
        EnvMapThreeUnits = 2,
        EnvMapTwoPass = 3,
        DetailMapNone = 4,
        DetailMapOneUnit = 5,
        DetailMapFaded = 6,
        DetailMapTwoPass = 7,
        FogNone = 8,
        FogOneUnit = 9,
    };
    enum : U32 {
        TransformDirty = 0x01,
        VisDirty = 0x02,
        FrameDirty = 0x04,
        MatFrameDirty = 0x08,
        DecalDirty = 0x10,
        IflDirty = 0x20,
        ThreadDirty = 0x40,
        AllDirty = 0x7F,
    };
    enum : U32 {
        MaskNodeRotation = 0x01,
        MaskNodePosX = 0x02,
        MaskNodePosY = 0x04,
        MaskNodePosZ = 0x08,
        MaskNodeBlend = 0x10,
        MaskNodeHandsOff = 0x20,
        MaskNodeCallback = 0x40,
    };

    struct RenderData {
        struct VertexAlpha {
            F32 visFactor = 1, envMapFactor = 1, fogFactor = 1, forcedFactor = 1, product = 1;
            void init() { visFactor = envMapFactor = fogFactor = forcedFactor = product = 1.0f; }
            // True when the product moved by more than 0.001.
            bool set() {
                const F32 old = product;
                product = forcedFactor * (fogFactor * (visFactor * envMapFactor));
                const F32 d = product - old;
                return d > 0.001f || d < -0.001f;
            }
        };
        // Render-state modes and units.
        S32 envMapMode = EnvMapNone;
        S32 detailMapMode = DetailMapNone;
        S32 detailMapUnit = 0;
        S32 envMapUnit = 0;
        F32 envMapStrength = 1.0f;
        S32 baseUnit = 0;
        F32 detailMapFade = 1.0f;
        bool lightingOn = true;
        S32 fogMode = FogNone;
        S32 fogUnit = 0;
        bool fogAlphaFromTexture = false;
        VertexAlpha vertexAlpha;
        // Set per draw.
        const MatrixF* currentTransform = nullptr;
        S32 detailLevel = 0;
        F32 intraDetail = 1.0f;
        bool forcedAlphaOn = false;
        F32 forcedAlpha = 1.0f;
        bool balloonOn = false;
        F32 balloonScale = 1.0f;
        const Point3F* objectScale = nullptr;
        ColorF fogColor = ColorF(0, 0, 0, 0);
        Point4F fogTexGenS, fogTexGenT;
        bool useOverrideTexture = false;
        U32 overrideTexture = 0;
        bool vertexColorsOn = false;
        bool decalsOn = false;
        bool fading = false;
        U32 fogTexture = 0;
    };

    struct ObjectInstance {
        S32 nodeIndex = -1;
        static MatrixF* smTransforms;
        virtual ~ObjectInstance() = default;
        virtual void render(const TSShapeInstance&, S32, TSMaterialList*, bool) {}
        virtual bool buildPolyList(S32, AbstractPolyList*, U32&) { return false; }
        virtual bool getFeatures(S32, const MatrixF&, const Point3F&, ConvexFeature*, U32&) { return false; }
        virtual void support(S32, const Point3F&, F32*, Point3F*) {}
        virtual bool castRay(S32, const Point3F&, const Point3F&, RayInfo*) { return false; }
        MatrixF* getTransform() const { return nodeIndex < 0 || !smTransforms ? nullptr : smTransforms + nodeIndex; }
    };

    struct MeshObjectInstance : ObjectInstance {
        std::vector<TSMeshInstance> meshInstances;
        const TSShape::Object* object = nullptr;
        F32 visibility = 1.0f;
        S32 frame = 0;
        S32 matFrame = 0;
        TSMesh* getMesh(S32 od) const {
            return od >= 0 && od < S32(meshInstances.size()) ? meshInstances[U32(od)].mesh : nullptr;
        }
        void render(const TSShapeInstance& inst, S32 od, TSMaterialList* ml, bool buildListsOnly) override;
        bool buildPolyList(S32 od, AbstractPolyList* list, U32& surfaceKey) override;
        bool getFeatures(S32 od, const MatrixF& mat, const Point3F& n, ConvexFeature* cf, U32& surfaceKey) override;
        void support(S32 od, const Point3F& v, F32* maxDot, Point3F* point) override;
        bool castRay(S32 od, const Point3F& start, const Point3F& end, RayInfo* info) override;
        // The mesh a query of object detail od uses: null when absent or the object is invisible.
        TSMesh* queryMesh(S32 od) const { return visibility > 0.01f ? getMesh(od) : nullptr; }
    };

    struct DecalObjectInstance : ObjectInstance {
        TSMesh* const* decalMeshes = nullptr;
        MeshObjectInstance* targetObject = nullptr;
        const TSShape::Decal* decal = nullptr;
        S32 frame = 0;
        // Entry od of the decal's meshes, when it exists and holds a decal mesh.
        TSDecalMesh* getDecalMesh(S32 od) const;
        void render(const TSShapeInstance& inst, S32 od, TSMaterialList* ml, bool buildListsOnly) override;
    };

    struct IflMaterialInstance {
        const TSShape::IflMaterial* iflMaterial = nullptr;
        S32 frame = -1;
    };

    typedef void (*NodeCallback)(TSShapeInstance*, MatrixF* local, S32 node, void* data);

    // ---- fields ----
    S32 staticLightingState = 0;
    U32 fogTexture = 0;
    std::vector<U8> fogBitmap; // 8 x 8 RGBA
    F32 fogColor[4] = {128, 128, 128, 128};
    std::vector<TSShapeRenderState*> renderStates;
    std::vector<S32> detailFirstMaterial;
    std::vector<MeshObjectInstance> meshObjects;
    std::vector<DecalObjectInstance> decalObjects;
    std::vector<IflMaterialInstance> iflMaterialInstances;
    std::vector<MatrixF> nodeTransforms;
    std::vector<Quat16> transitionStartRotations;
    std::vector<Point3F> transitionStartTranslations;
    std::vector<F32> transitionStartUniformScales;
    std::vector<Point3F> transitionStartScaleFactors;
    std::vector<Quat16> transitionStartScaleAxes;
    MatrixF groundTransform = MatrixF(true);
    TSThread* groundThread = nullptr;
    bool scaleAnimated = false;
    S32 currentDetail = 0;
    F32 currentIntraDetail = 1.0f;
    Resource<TSShape> shapeResource;
    TSShape* shape = nullptr;
    TSMaterialList* materialList = nullptr;
    bool ownsMaterialList = false;
    bool materialListIsShapes = false;
    U32 envMapTexture = 0;
    bool envMapOn = false;
    F32 envMapAlpha = 0.0f;
    bool envMapOneUnit = true;
    S32 maxEnvMapDetail = 1;
    S32 maxDetailMapDetail = -1;
    bool alphaAlways = false;
    F32 alphaAlwaysValue = 1.0f;
    bool renderStatesReady = false;
    bool balloonOn = false;
    F32 balloonValue = 1.0f;
    bool useOverrideTexture = false;
    U32 overrideTexture = 0;
    TextureHandle overrideHandle;
    U32 debrisRefCount = 0;
    // The detail manager's record of this instance; it is the instance's own only while it points back.
    DetailManager::DetailData* detailData = nullptr;
    std::vector<TSThread*> threads;
    std::vector<TSThread*> transitionThreads;
    TSIntegerSet transitionRotNodes, transitionPosNodes, transitionScaleNodes;
    TSIntegerSet rotationMaskedNodes, posXMaskedNodes, posYMaskedNodes, posZMaskedNodes;
    TSIntegerSet blendDisabledNodes, handControlledNodes, callbackControlledNodes;
    U32 triggerStates = 0;
    NodeCallback nodeCallback = nullptr;
    void* nodeCallbackData = nullptr;
    std::vector<U32> dirtyFlags;

    // ---- statics ----
    static F32 smDetailAdjust;
    static F32 smScreenError;
    static S32 smNumSkipRenderDetails;
    static S32 smMaxSnapshotScale;
    static bool smNoRenderTranslucent;
    static bool smNoRenderNonTranslucent;
    static RenderData smRenderData;
    static TSShapeRenderState* smRenderStateTable[1013];
    static TSShapeRenderState* smRenderStateList;
    static TSShapeRenderState* smCurrentRenderState;
    static bool smLightingStatus;
    static TSLightingHooks smLighting;
    // Pose scratch of the last computed instance.
    static std::vector<QuatF> smNodeCurrentRotations;
    static std::vector<Point3F> smNodeCurrentTranslations;
    static std::vector<F32> smNodeCurrentUniformScales;
    static std::vector<Point3F> smNodeCurrentAlignedScales;
    static std::vector<TSScale> smNodeCurrentArbitraryScales;
    static std::vector<TSThread*> smRotationThreads, smTranslationThreads, smScaleThreads;

    // ---- construction ----
    // With an object, recording the display lists lights the meshes once with no lights.
    TSShapeInstance(const Resource<TSShape>& shape, bool loadMaterials, const SceneObject* object = nullptr);
    TSShapeInstance(TSShape* shape, bool loadMaterials, const SceneObject* object = nullptr);
    virtual ~TSShapeInstance();
    TSShapeInstance(const TSShapeInstance&) = delete;
    TSShapeInstance& operator=(const TSShapeInstance&) = delete;
    static void init();
    static void destroy() {}
    // What one instance of the shape takes: objects may share their mesh slots, so a small file
    // can ask for millions of mesh instances.
    static U64 memoryCost(const TSShape& shape);
    static U64 meshInstanceCount(const TSShape& shape);
    // The cost check made before an instance is built; reports the shape's file when it does not fit.
    static bool fitsInMemory(const TSShape& shape);
    // An instance built inside a load scope: null, with the shape's file named, when the heaps
    // cannot hold it, after everything it took has been given back. Built with `new` inside a
    // scope opened elsewhere, an instance gives back what it took before the failure goes on.
    static TSShapeInstance* create(const Resource<TSShape>& shape, bool loadMaterials,
                                   const SceneObject* object = nullptr);

    // ---- materials ----
    void setMaterialList(TSMaterialList* ml);
    void cloneMaterialList();
    // Swaps "base" for `newRoot` in the material names ("base.body" -> "red.body") and loads those
    // textures where they exist. Null means "base". Only letters, digits, '_' and '-' are taken;
    // any other root leaves the skin as it is.
    void reSkin(const char* newRoot);
    // Builds resourcePath/name with oldRoot + "." replaced by newRoot + "."; true when replaced.
    static bool makeSkinPath(char* buffer, U32 size, const char* resourcePath, const char* oldName, const char* oldRoot,
                             const char* newRoot);
    TSMaterialList* getMaterialList() const { return materialList; }
    bool ownMaterialList() const { return ownsMaterialList; }
    void setEnvironmentMap(U32 texture) { envMapTexture = texture; }
    void setEnvironmentMapOn(bool on, F32 alpha) {
        envMapOn = on;
        envMapAlpha = alpha;
    }
    void setOverrideTexture(U32 texture) {
        overrideHandle = TextureHandle();
        overrideTexture = texture;
        useOverrideTexture = true;
    }
    // Keeps a reference to the texture while it overrides the materials.
    void setOverrideTexture(const TextureHandle& texture) {
        overrideHandle = texture;
        overrideTexture = texture.getGLName();
        useOverrideTexture = true;
    }
    void clearOverrideTexture() {
        overrideHandle = TextureHandle();
        overrideTexture = 0;
        useOverrideTexture = false;
    }
    const TextureHandle& getOverrideTexture() const { return overrideHandle; }
    bool isOverrideTextureOn() const { return useOverrideTexture; }
    void setAlphaAlways(F32 a) {
        alphaAlwaysValue = a;
        alphaAlways = a < 0.99f;
    }
    F32 getAlphaAlwaysValue() const { return alphaAlways ? alphaAlwaysValue : 1.0f; }
    F32 getBalloonValue() const { return balloonOn ? balloonValue : 1.0f; }
    void incDebrisRefCount() { ++debrisRefCount; }
    void decDebrisRefCount() {
        if (debrisRefCount)
            --debrisRefCount;
    }
    U32 getDebrisRefCount() const { return debrisRefCount; }

    // ---- render states ----
    static TSShapeRenderState* hashRenderState(TSShapeRenderState& state);
    TSShapeRenderState* calculateRenderState(S32 dl);
    void calculateRenderStates();
    void loadRenderState(S32 dl, F32 intraDL);
    static void resetRenderState();
    uintptr_t getRenderSortKey() const;
    static void resetTextureUnit(U32 unit);

    // ---- details ----
    S32 getCurrentDetail() const { return currentDetail; }
    F32 getCurrentIntraDetail() const { return currentIntraDetail; }
    S32 getNumDetails() const { return shape ? S32(shape->details.size()) : 0; }
    TSShape* getShape() const { return shape; }
    void setCurrentDetail(S32 dl, F32 intraDL = 1.0f);
    S32 selectCurrentDetail(bool ignoreScale = false);
    S32 selectCurrentDetail(F32 pixelSize);
    S32 selectCurrentDetailEx(bool ignoreScale);
    S32 selectCurrentDetailEx(F32 errorTolerance);
    S32 selectCurrentDetail(const Point3F& offset, F32 scale);
    S32 selectCurrentDetail2(F32 adjustedDistance);
    S32 selectCurrentDetail2Ex(F32 adjustedDistance);
    bool hasTranslucency() const;
    bool hasSolid() const;

    // ---- drawing ----
    virtual void render(const Point3F* objectScale = nullptr);
    virtual void render(S32 dl, F32 intraDL, const Point3F* objectScale);
    // The silhouette of level dl, every object of its subtree, in a dim x dim one-bit mask
    // (tsShadow.cpp); toShadow maps object space to the mask's x (row 0) and y (row 2).
    void renderShadow(S32 dl, const MatrixF& toShadow, S32 dim, U32* bits);
    void setStatics(S32 dl, F32 intraDL, const Point3F* objectScale);
    void clearStatics();
    void setupFog(F32 fogAmount, const ColorF& color);
    void setupFog(F32, U32, const Point4F& s, const Point4F& t) {
        smRenderData.fogTexGenS = s;
        smRenderData.fogTexGenT = t;
    }
    // A picture of the current detail from the camera's direction, over black and over white,
    // as RGBA rows from the bottom; false when the screen has no size. The caller's matrix is kept.
    bool snapshot(U32 width, U32 height, bool mip, const MatrixF& camera, bool hiQuality, std::vector<U8>& rgba);
    bool snapshot(U32 width, U32 height, bool mip, const MatrixF& camera, S32 dl, F32 intraDL, bool hiQuality,
                  std::vector<U8>& rgba);
    static bool twoPassEnvironmentMap() { return smRenderData.envMapMode == EnvMapTwoPass; }
    static bool twoPassDetailMap() { return smRenderData.detailMapMode == DetailMapTwoPass; }
    static bool twoPassFog() { return smRenderData.fogMode == 11 || smRenderData.fogMode == 12; }

    // ---- static lighting (tsStaticLighting.cpp) ----
    // Lights the meshes once into per-vertex colours (at most 8 lights); later draws use them.
    void setupStaticLighting(const SceneObject* obj, bool noLights);
    void resetStaticLighting();
    static void buildMeshLightInstance(TSMeshInstance& mi, const MatrixF* nodeTransform, const LightInfoList& lights,
                                       const MatrixF& objTransform, const Point3F& objScale, const Box3F& objBox);

    // ---- collision (tsShapeCollision.cpp), in object space ----
    bool buildPolyList(AbstractPolyList* list, S32 dl);
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info, S32 dl);
    bool getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf, S32 dl);
    // The same two queries over the detail's hull accelerator, in the space of its meshes: the
    // first of its distinct points farthest along v ((0, 0, 0) for an empty hull), and the faces
    // around the point farthest along n. A hull too large for its byte strings gives the meshes'
    // features instead.
    Point3F hullSupport(const Point3F& v, S32 dl) const;
    void hullFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf, S32 dl);
    Point3F support(const Point3F& v, S32 dl);
    // The node transform a hull of detail dl moves with: that of the detail's first object with a
    // mesh there; null when there is none or its node is out of range.
    const MatrixF* getCollisionNodeTransform(S32 dl) const;
    void computeBounds(S32 dl, Box3F& box);

    // ---- threads (tsThread.cpp) ----
    TSThread* addThread();
    void destroyThread(TSThread* thread);
    void setSequence(TSThread* thread, S32 seq, F32 pos);
    void transitionToSequence(TSThread* thread, S32 seq, F32 pos, F32 duration, bool continuePlay);
    void clearTransition(TSThread* thread);
    void updateTransitions();
    void advanceTime(F32 seconds);
    void advanceTime(F32 seconds, TSThread* thread);
    void advancePos(F32 delta);
    void setPos(TSThread* thread, F32 pos);
    F32 getPos(TSThread* thread) const;
    F32 getDuration(TSThread* thread) const;
    F32 getTime(TSThread* thread) const { return getPos(thread) * getDuration(thread); }
    F32 getScaledDuration(TSThread* thread) const;
    F32 getTimeScale(TSThread* thread) const { return thread->timeScale; }
    void setTimeScale(TSThread* thread, F32 s) { thread->timeScale = s; }
    S32 getSequence(TSThread* thread) const { return S32(thread->sequence - shape->sequences.data()); }
    bool isInTransition(TSThread* thread) const { return thread->inTransition; }
    bool inTransition() const { return !transitionThreads.empty(); }
    bool scaleCurrentlyAnimated() const { return scaleAnimated; }
    void checkScaleCurrentlyAnimated();
    bool animatesScale() const { return (shape->flags & TSShape::AnyScale) != 0; }
    bool animatesUniformScale() const { return (shape->flags & TSShape::UniformScale) != 0; }
    bool animatesAlignedScale() const { return (shape->flags & TSShape::AlignedScale) != 0; }
    bool animatesArbitraryScale() const { return (shape->flags & TSShape::ArbitraryScale) != 0; }
    void setTriggerState(U32 n, bool on);
    void setTriggerStateBit(U32 mask, bool on);
    bool getTriggerState(U32 n, bool clearIt = true);

    // ---- pose (tsAnimate.cpp) ----
    void animate() { animate(currentDetail); }
    void animate(S32 dl);
    void animateNodeSubtrees(bool force = true);
    void animateSubtrees(bool force = true);
    void setDirty(U32 bits);
    void clearDirty(U32 bits);
    void animateNodes(S32 ss);
    void animateVisibility(S32 ss);
    void animateFrame(S32 ss);
    void animateMatFrame(S32 ss);
    void animateDecals(S32 ss);
    void animateIfls();
    void setNodeAnimationState(S32 node, U32 flags);
    U32 getNodeAnimationState(S32 node) const;
    void setNodeCallback(NodeCallback cb, void* data) {
        nodeCallback = cb;
        nodeCallbackData = data;
    }
    bool initGround();
    void animateGround();
    void deltaGround(TSThread* thread, F32 start, F32 end, MatrixF* mat);
    void deltaGround1(TSThread* thread, F32 start, F32 end, MatrixF& mat);
    void addPath(TSThread* thread, F32 start, F32 end, MatrixF* mat);
    const MatrixF& getGroundTransform() const { return groundTransform; }

private:
    void buildInstanceData(TSShape* shape, bool loadMaterials, const SceneObject* object);
    void buildOrGiveBack(TSShape* shape, bool loadMaterials, const SceneObject* object);
    void createFogTexture();
    // After a thread's sequence changed: everything dirty, ground thread dropped, scale flag kept.
    void sequenceChanged(TSThread* thread);
    void sortThreads();
    void handleDefaultScale(S32 a, S32 b, TSIntegerSet& scaleBeenSet);
    void handleAnimatedScale(TSThread* thread, S32 a, S32 b, TSIntegerSet& scaleBeenSet);
    void handleTransitionNodes(S32 a, S32 b);
    void handleNodeScale(S32 a, S32 b);
    void handleBlendSequence(TSThread* thread, S32 a, S32 b);
    // The drawable object range of a subtree under the no-render switches.
    void drawableRange(S32 subtree, S32& first, S32& end) const;
    template <class Fn> void forEachMeshOfLevel(S32 dl, Fn fn, bool backwards = false);
    // Walks the objects of a detail that have a mesh slot for its object detail; fn(object, od,
    // nodeChanged, nodeTransform). False for a level without objects to walk.
    template <class Fn> bool forEachCollisionObject(S32 dl, Fn fn);
};
