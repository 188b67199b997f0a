// src/game/shapes: shape objects (here) with their datablock, mounted images (image datablock in
// shapeBaseImageData, mounted slots in shapeBaseImageSlots), static shapes, the board and plain
// shape objects. Player, vehicles and items derive from them; the game's base is in ../.
//
// Shape objects: a game object that carries an instance of its datablock's 3-D shape, takes damage
// and energy, plays animation threads and sounds, carries other shapes on its mount nodes, has a
// visual state (cloak, fade, flashes) and gives a connection its eye and camera.
//
// ShapeBaseData::packData, after SimDataBlock's ("flag" is one bit; F32 and U32 are 32-bit
// little-endian writes; "ref" is a flag and, when set, the datablock id - 3 in 10 bits; "opt" is a
// flag that is 1 when the value differs from the default datablock's, then the value as F32):
//    1  computeCRC flag [shapeCrc U32]
//    2  shadowEnable, shadowCanMove, shadowCanAnimate       3 flags
//    3  shapeFile, cloakTexture                             2 strings (at most 255 characters)
//    4  mass, drag, density, maxEnergy, cameraMaxDist, cameraMinDist      opt each
//    5  cameraDefaultFov (clamped to the limits first), cameraMinFov, cameraMaxFov   opt each
//    6  debrisShapeName                                     string
//    7  observeThroughObject                                flag
//    8  debris                                              ref
//    9  emap, isInvincible, renderWhenDestroyed             3 flags
//   10  explosion, underwaterExplosion                      2 refs
//   11  inheritEnergyFromMount, firstPersonOnly, useEyePoint   3 flags
//
// ShapeBase::packUpdate, after GameBase's:
//   flag (any of bits 5, 6, 8..24); when 0 nothing follows
//   flag DamageMask   [damage / maxDamage float(6), state 2 bits, damage direction normal(8)]
//   flag any thread   [per thread 0..3: flag [sequence 6 bits, state 2 bits, forward, atEnd]]
//   flag any sound    [per slot 0..3: flag [playing flag [profile id - 3 in 10 bits]]]
//   flag any image    [per slot 0..3: flag [image slot content]]
//   flag misc (0x1E20)
//       [flag CloakMask [cloaked, controlled, fading-past-delay flag [fadeOut, fadeTime F32]
//                        or [fadeVal flag]]
//        flag NameMask [string handle]
//        flag ShieldMask [shield normal(8), energy fraction float(5)]
//        flag InvincibleMask [time F32, speed F32]
//        flag SkinMask [string handle]]
//   mount: flag [flag mounted [ghost index 12 bits, node 5 bits]]
//
// Control-object packet data: energy level F32, recharge rate F32.
#pragma once

#include "collision/convex.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "gfx/gTexManager.h"
#include "math/mBox.h"
#include "net/netStringTable.h"
#include "scene/sceneState.h"
#include "ts/tsShape.h"

#include <vector>

class AbstractPolyList;
class TSShapeInstance;
class TSThread;
class AudioProfile;
class ShapeBase;
struct RayInfo;
struct LightInfo;

extern S32 TypeExplosionDataPtr;
extern S32 TypeDebrisDataPtr;

// ---------------------------------------------------------------------------------------------
// A shape's record of its dynamic shadows, made and kept by the lighting kit; it goes with the
// shape.
class ShapeShadowRecord {
public:
    virtual ~ShapeShadowRecord() = default;
};

// ---------------------------------------------------------------------------------------------
// What a shape needs of the effects, water and physical-zone layers. Those layers sit above this
// one and install their implementation at start-up; until then a shape finds no water and throws
// no debris. Explosions come from game/fx, which shares this library.
class ShapeBaseServices {
public:
    virtual ~ShapeBaseServices() = default;
    // Creates and registers an explosion at the transform; false when it could not be registered.
    // By default an explosion object of the effects layer (game/fx, the same library).
    virtual bool explode(SimDataBlock* explosion, const MatrixF& transform, const Point3F& centre,
                         const Point3F& normal);
    // Breaks the debris shape into flying pieces; returns how many were registered (each holds a
    // debris reference on the instance, which it then owns).
    virtual U32 throwDebris(ShapeBase* shape, TSShapeInstance* debrisInstance, SimDataBlock* debris,
                            const MatrixF& transform, const Point3F& centre, const Point3F& direction) {
        (void)shape, (void)debrisInstance, (void)debris, (void)transform, (void)centre, (void)direction;
        return 0;
    }
    // True when p is under water in the scene of the given side.
    virtual bool pointInWater(bool server, const Point3F& p) {
        (void)server, (void)p;
        return false;
    }
    // The environment at an object: water coverage and its liquid, physical-zone gravity and force.
    struct Environment {
        F32 coverage = 0;
        S32 liquidType = 0;
        F32 liquidHeight = 0;
        F32 viscosity = 15;
        F32 density = 1;
        F32 gravityMod = 1;
        Point3F appliedForce = Point3F(0, 0, 0);
    };
    virtual void sampleEnvironment(ShapeBase* shape, Environment* env) { (void)shape, (void)env; }
    // Draws the shape's dynamic shadow through its shadow record (the lighting kit answers through
    // smShadowRenderer; until it is installed nothing is drawn). The levels and switches are the
    // datablock's.
    virtual void renderShadow(ShapeBase* shape, TSShapeInstance* instance, F32 dist, F32 fogAmount,
                              F32 simpleShadowLevel, F32 shadowCutoffLevel, S32 shadowNode, bool canMove,
                              bool canAnimate) {
        if (smShadowRenderer)
            smShadowRenderer(shape, instance, dist, fogAmount, simpleShadowLevel, shadowCutoffLevel, shadowNode,
                             canMove, canAnimate);
    }
    using ShadowRenderer = void (*)(ShapeBase* shape, TSShapeInstance* instance, F32 dist, F32 fogAmount,
                                    F32 simpleShadowLevel, F32 shadowCutoffLevel, S32 shadowNode, bool canMove,
                                    bool canAnimate);
    static ShadowRenderer smShadowRenderer;
    // Told the global shadow detail level whenever it is set (the lighting kit's shadow tables).
    static void (*smShadowDetailChanged)(F32 level);

    static ShapeBaseServices* get();
    static void set(ShapeBaseServices* services);
};

// ---------------------------------------------------------------------------------------------
class ShapeBaseData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ShapeBaseData)
    static void initPersistFields();
    // The explosion and debris datablock classes with their console types.
    static void registerTypes();

    enum : U32 {
        NumMountPoints = 32,
        AIRepairNode = 31,
        NumHudRenderImages = 8,
    };

    ShapeBaseData();
    ~ShapeBaseData() override;

    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // ---- fields ----
    bool shadowEnable = false;
    bool shadowCanMove = false;
    bool shadowCanAnimate = false;
    const char* shapeName;
    const char* cloakTexName;
    bool emap = false;
    SimObjectPtr<SimDataBlock> explosion;
    SimObjectPtr<SimDataBlock> underwaterExplosion;
    SimObjectPtr<SimDataBlock> debris;
    bool renderWhenDestroyed = true;
    const char* debrisShapeName = nullptr;
    F32 mass = 1;
    F32 drag = 0;
    F32 density = 1;
    F32 maxEnergy = 0;
    F32 maxDamage = 1;
    F32 disabledLevel = 1;
    F32 destroyedLevel = 1;
    F32 repairRate = 0.0033f;
    bool inheritEnergyFromMount = false;
    bool isInvincible = false;
    F32 cameraMaxDist = 0;
    F32 cameraMinDist = 0.2f;
    F32 cameraDefaultFov = 90;
    F32 cameraMinFov = 5;
    F32 cameraMaxFov = 120;
    bool firstPersonOnly = false;
    bool useEyePoint = false;
    bool observeThroughObject = false;
    const char* hudImageNameFriendly[NumHudRenderImages] = {};
    const char* hudImageNameEnemy[NumHudRenderImages] = {};
    bool hudRenderCenter[NumHudRenderImages] = {};
    bool hudRenderModulated[NumHudRenderImages] = {};
    bool hudRenderAlways[NumHudRenderImages] = {};
    bool hudRenderDistance[NumHudRenderImages] = {};
    bool hudRenderName[NumHudRenderImages] = {};
    bool aiAvoidThis = false;
    bool computeCRC = false;

    // ---- received and loaded ----
    U32 debrisId = 0;
    U32 explosionId = 0;
    U32 underwaterExplosionId = 0;
    Resource<TSShape> debrisShape;
    Resource<TSShape> shape;
    U32 shapeCrc = 0;
    S32 eyeNode = -1;
    S32 cameraNode = -1;
    S32 shadowNode = -1;
    S32 mountPointNode[NumMountPoints];
    S32 debrisDetail = -1;
    S32 damageSequence = -1;
    S32 visibilitySequence = -1;
    std::vector<S32> collisionDetails;
    std::vector<Box3F> collisionBounds;
    std::vector<S32> LOSDetails;
    TextureHandle hudImageFriendly[NumHudRenderImages];
    TextureHandle hudImageEnemy[NumHudRenderImages];
    F32 simpleShadowLevel = 2.0f;
    F32 shadowCutoffLevel = 2.0f;

private:
    void resetLoaded();
};

// The reference of default values for the datablock's network form.
extern ShapeBaseData gShapeBaseDataProto;

// ---------------------------------------------------------------------------------------------
// The per-hull convex of a shape's collision detail.
class ShapeBaseConvex : public Convex {
    typedef Convex Parent;
    friend class ShapeBase;

public:
    ShapeBaseConvex() { type = ShapeConvexType; }
    void findNodeTransform();
    const MatrixF& getTransform() const override;
    Box3F getBoundingBox() const override;
    Box3F getBoundingBox(const MatrixF& mat, const Point3F& scale) const override;
    Point3F support(const Point3F& v) const override;
    void getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) override;
    void getPolyList(AbstractPolyList* list) override;

    ShapeBase* pShapeBase = nullptr;
    const MatrixF* transform = nullptr;
    const MatrixF* nodeTransform = nullptr;
    U32 hullId = 0;
    Box3F box;
};

// ---------------------------------------------------------------------------------------------
// A render image of one of a shape's mounted images.
class ShapeImageRenderImage : public SceneRenderImage {
public:
    U32 mSBIndex = 0;
};

// ---------------------------------------------------------------------------------------------
class ShapeBase : public GameBase {
    typedef GameBase Parent;
    friend class ShapeBaseConvex;

public:
    DECLARE_CLASS_RECORD(ShapeBase)
    static void initPersistFields();
    static void consoleInit();
    // Registers ShapeBaseData, ShapeBase and the datablock's console types.
    static void registerClasses();

    enum : U32 {
        MaxSoundThreads = 4,
        MaxScriptThreads = 4,
        MaxMountedImages = 4,
        MaxTriggerKeys = 6,
        NumMountPoints = ShapeBaseData::NumMountPoints,
        CollisionTimeoutValue = 250,
        ThreadSequenceBits = 6,
        MaxSequenceIndex = (1 << ThreadSequenceBits) - 1,
        MountNodeBits = 5,
        GhostIndexBits = 12,
    };

    enum ShapeBaseMasks : U32 {
        FirstUpdateMask = 1u << 1,
        NameMask = 1u << 5,
        DamageMask = 1u << 6,
        NoWarpMask = 1u << 7,
        MountedMask = 1u << 8,
        CloakMask = 1u << 9,
        ShieldMask = 1u << 10,
        InvincibleMask = 1u << 11,
        SkinMask = 1u << 12,
        SoundMaskN = 1u << 13,
        ThreadMaskN = SoundMaskN << MaxSoundThreads,
        ImageMaskN = ThreadMaskN << MaxScriptThreads,
        NextFreeMask = ImageMaskN << MaxMountedImages,
        SoundMask = SoundMaskN * ((1u << MaxSoundThreads) - 1),
        ThreadMask = ThreadMaskN * ((1u << MaxScriptThreads) - 1),
        ImageMask = ImageMaskN * ((1u << MaxMountedImages) - 1),
        MiscMask = NameMask | CloakMask | ShieldMask | InvincibleMask | SkinMask,
        ShapeSectionMask = NameMask | DamageMask | MountedMask | CloakMask | ShieldMask | InvincibleMask | SkinMask |
                           SoundMask | ThreadMask | ImageMask,
    };

    enum DamageState { Enabled, Disabled, Destroyed, NumDamageStates };
    static const char* sDamageStateName[NumDamageStates];

    struct Thread {
        enum State { Play, Stop, Pause };
        TSThread* thread = nullptr;
        U32 state = Stop;
        S32 sequence = -1;
        U32 sound = 0;
        bool atEnd = false;
        bool forward = true;
    };

    struct Sound {
        bool play = false;
        U32 timeout = 0;
        // On clients first the received datablock id, then the profile it names.
        U32 profileId = 0;
        SimObjectPtr<AudioProfile> profile;
        U32 sound = 0;
    };

    struct MountInfo {
        ShapeBase* list = nullptr;
        ShapeBase* object = nullptr;
        ShapeBase* link = nullptr;
        U32 node = 0;
    };

    struct CollisionTimeout {
        CollisionTimeout* next = nullptr;
        SimObjectPtr<ShapeBase> object;
        U32 objectNumber = 0;
        U32 expireTime = 0;
        Point3F vector = Point3F(0, 0, 0);
    };

    // ---- class statics ----
    static U32 sLastRenderFrame;
    static F32 sDamageFlashDec;
    static F32 sWhiteoutDec;
    static bool gRenderEnvMaps;
    static U32 sAudioTimeout;
    // The counters that scroll the cloak texture, one step per cloaked draw.
    static U32 sCloakScrollX, sCloakScrollY;

    ShapeBase();
    ~ShapeBase() override;

    // ---- life cycle ----
    bool onAdd() override;
    void onRemove() override;
    void onDeleteNotify(SimObject* obj) override;
    void onSceneRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;

    ShapeBaseData* getDataBlock() const { return mDataBlock; }
    TSShapeInstance* getShapeInstance() const { return mShapeInstance; }
    TSShape* getShape() const;

    // ---- damage and energy ----
    void setDamageLevel(F32 damage);
    void applyDamage(F32 amount);
    void applyRepair(F32 amount);
    F32 getDamageLevel() const { return mDamage; }
    F32 getDamageValue() const;
    void setRepairRate(F32 rate) { mRepairRate = rate < 0 ? 0 : rate; }
    F32 getRepairRate() const { return mRepairRate; }
    F32 getRepairReserve() const { return mRepairReserve; }
    bool isDestroyed() const { return mDamageState == Destroyed; }
    DamageState getDamageState() const { return mDamageState; }
    void setDamageState(DamageState state);
    bool setDamageState(const char* name);
    const char* getDamageStateName() const { return sDamageStateName[mDamageState]; }
    virtual void updateDamageLevel();
    virtual void updateDamageState();
    virtual void blowUp();
    void setDamageDir(const Point3F& dir) { mDamageDir = dir; }
    const Point3F& getDamageDir() const { return mDamageDir; }

    F32 getEnergyLevel() const;
    F32 getEnergyValue() const;
    virtual void setEnergyLevel(F32 energy);
    void setRechargeRate(F32 rate) { mRechargeRate = rate; }
    F32 getRechargeRate() const { return mRechargeRate; }

    // ---- environment ----
    void updateContainer();
    bool pointInWater(const Point3F& p);
    F32 getWaterCoverage() const { return mWaterCoverage; }

    // ---- control ----
    virtual void setControllingObject(ShapeBase* obj);
    ShapeBase* getControllingObject() const { return mControllingObject; }
    virtual ShapeBase* getControlObject() { return nullptr; }
    virtual void setControlObject(ShapeBase*) {}
    // Notification records that handing `object` to a new holder (a connection or a shape) may
    // link: the client pointer of each shape down its control chain, the holder's pointer to it,
    // its pointer back and its process order, and what former holders re-link as they let go.
    // A hand-over reserves them first (see SimObject::NotifyReserve).
    static U32 handOverRecords(ShapeBase* object);
    bool isFirstPerson();
    bool onlyFirstPerson() const;
    bool useObjsEyePoint() const;
    bool isInvincible() const;
    bool isControlled() const { return mIsControlled; }

    // ---- impacts and collisions ----
    virtual void onImpact(SceneObject* obj, const Point3F& vec);
    virtual void onImpact(const Point3F& vec);
    virtual void onCollision(ShapeBase* other, const Point3F& vec);
    void queueCollision(ShapeBase* other, const Point3F& vec);
    void notifyCollision();
    virtual void applyImpulse(const Point3F&, const Point3F&) {}
    void setVelocity(const Point3F&) override {}

    // ---- network (shape updates) ----
    F32 getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void onCameraScopeQuery(NetConnection* conn, CameraScopeQuery* query) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    U32 getPacketDataChecksum(GameConnection* conn) override;

    // ---- threads and sounds ----
    bool setThreadSequence(U32 slot, S32 seq, bool reset = true);
    bool playThread(U32 slot);
    bool stopThread(U32 slot);
    bool pauseThread(U32 slot);
    bool setThreadDir(U32 slot, bool forward);
    void updateThread(Thread& st);
    void advanceThreads(F32 dt);
    void stopThreadSound(Thread&) {}
    void startSequenceSound(Thread&) {}
    const Thread& getScriptThread(U32 slot) const { return mScriptThread[slot]; }
    F32 getThreadPos(U32 slot) const;

    void playAudio(U32 slot, AudioProfile* profile);
    void stopAudio(U32 slot);
    void updateAudioState(Sound& s);
    void updateServerAudio();
    void updateAudioPos();
    const Sound& getSoundSlot(U32 slot) const { return mSoundThread[slot]; }

    // ---- mounting ----
    virtual void mountObject(ShapeBase* obj, U32 node);
    void unmountObject(ShapeBase* obj);
    void unmount();
    virtual void onMount(ShapeBase* obj, S32 node);
    virtual void onUnmount(ShapeBase* obj, S32 node);
    ShapeBase* getObjectMount() const { return mMount.object; }
    U32 getMountNode() const { return mMount.node; }
    bool isMounted() const { return mMount.object != nullptr; }
    S32 getMountedObjectCount() const;
    ShapeBase* getMountedObject(S32 idx) const;
    S32 getMountedObjectNode(S32 idx) const;
    ShapeBase* getMountNodeObject(S32 node) const;
    Point3F getAIRepairPoint();
    // Where a shape mounted on `node` sits: the node's transform in this shape, else its own.
    virtual void getMountTransform(U32 node, MatrixF* mat);
    virtual void getRenderMountTransform(U32 node, MatrixF* mat);

    // ---- visual state ----
    void setCloakedState(bool cloaked);
    bool getCloakedState() const { return mCloaked; }
    F32 getCloakLevel() const { return mCloakLevel; }
    void forceUncloak(const char* reason);
    virtual void setHidden(bool hidden);
    bool isHidden() const { return mHidden; }
    void startFade(F32 fadeTime, F32 fadeDelay, bool fadeOut);
    F32 getFadeVal() const { return mFadeVal; }
    bool isFading() const { return mFading; }
    virtual F32 getDamageFlash() const { return mDamageFlash; }
    virtual void setDamageFlash(F32 flash);
    virtual F32 getWhiteOut() const { return mWhiteOut; }
    virtual void setWhiteOut(F32 flash);
    virtual F32 getInvincibleEffect() const { return mInvincibleEffect; }
    virtual void setupInvincibleEffect(F32 time, F32 speed);
    virtual void updateInvincibleEffect(F32 dt);
    void setShapeName(const char* name);
    void setSkinName(const char* name);
    const char* getShapeName() const;
    const char* getSkinName() const;
    U32 getSkinHash() const { return mSkinHash; }

    // ---- camera and eye ----
    virtual void getEyeTransform(MatrixF* mat);
    virtual void getRenderEyeTransform(MatrixF* mat);
    virtual void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot);
    virtual void getCameraTransform(F32* pos, MatrixF* mat);
    virtual F32 getCameraFov() { return mCameraFov; }
    virtual F32 getDefaultCameraFov();
    virtual void setCameraFov(F32 fov);
    virtual bool isValidCameraFov(F32 fov);

    // ---- rendering ----
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool isShapeKind() const override { return true; }
    using GameBase::renderShadow;
    virtual void renderImage(SceneState* state, SceneRenderImage* image);
    virtual void renderMountedImage(SceneState* state, ShapeImageRenderImage* image);
    virtual void renderShadow(F32 dist, F32 fogAmount);
    // The shadow record the lighting kit keeps for this shape (null until it draws a shadow); the
    // shape owns what is set.
    ShapeShadowRecord* getShadowRecord() const { return mShadows; }
    void setShadowRecord(ShapeShadowRecord* record);
    virtual void calcClassRenderData() {}
    static void wireCube(const Point3F& size, const Point3F& pos);
    U32 getLastRenderFrame() const { return mLastRenderFrame; }
    // True when the client's connection controls this object or an object mounted on it.
    bool isClientControlled();

    // What drawing a mounted image needs of its slot: the image's shape instance, its
    // datablock's `cloakable` and `emap` flags and the slot's image, mount and muzzle
    // transforms in render space. False when the slot draws nothing.
    struct ImageRenderInfo {
        TSShapeInstance* instance = nullptr;
        bool cloakable = false;
        bool emap = false;
        MatrixF imageTransform{true};
        MatrixF mountTransform{true};
        MatrixF muzzleTransform{true};
    };
    virtual bool getImageRenderInfo(U32 slot, ImageRenderInfo* info);

    // ---- collision ----
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;

    // ---- images (shapeBaseImageSlots.cpp) ----
    struct MountedImage {
        struct ImageEmitter {
            S32 node = -1;
            F32 time = 0;
            SimObjectPtr<ParticleEmitter> emitter;
            SimObjectPtr<ParticleEmitterData> emitterData;
        };
        enum { MaxImageEmitters = 3 };

        // Deletion-safe: a slot whose datablock is deleted reads as empty.
        SimObjectPtr<ShapeBaseImageData> dataBlock;
        ShapeBaseImageData::StateData* state = nullptr;
        // The image waiting for a state that allows the change; only meaningful while pending.
        SimObjectPtr<ShapeBaseImageData> nextImage;
        bool nextPending = false;
        StringHandle skinNameHandle;
        StringHandle nextSkinNameHandle;
        bool loaded = false;
        bool nextLoaded = false;
        F32 delayTime = 0;
        U32 fireCount = 0;
        bool triggerDown = false;
        bool ammo = false;
        bool target = false;
        bool wet = false;
        TSShapeInstance* shapeInstance = nullptr;
        TSThread* ambientThread = nullptr;
        TSThread* animThread = nullptr;
        TSThread* flashThread = nullptr;
        TSThread* spinThread = nullptr;
        LightInfo* light = nullptr;
        bool animLoopingSound = false;
        U32 animSound = 0;
        ImageEmitter emitter[MaxImageEmitters];

        MountedImage() = default;
        MountedImage(const MountedImage&) = delete;
        MountedImage& operator=(const MountedImage&) = delete;
        ~MountedImage();
        bool occupied() const { return dataBlock.get() != nullptr && state != nullptr; }
    };
    const MountedImage& getMountedImage(U32 slot) const { return mMountedImageList[slot]; }

    // Operations on the slots; any slot number is accepted, out-of-range ones act as empty slots.
    virtual bool mountImage(ShapeBaseImageData* image, U32 slot, bool loaded, StringHandle& skin);
    virtual bool unmountImage(U32 slot);
    virtual void setImage(U32 slot, ShapeBaseImageData* image, StringHandle& skin, bool loaded = true,
                          bool ammo = false, bool triggerDown = false, bool target = false);
    void resetImageSlot(U32 slot);
    ShapeBaseImageData* getMountedImageData(U32 slot) const;
    MountedImage* getImageStruct(U32 slot);
    ShapeBaseImageData* getPendingImage(U32 slot) const;
    bool isImageFiring(U32 slot) const;
    bool isImageReady(U32 slot, U32 stateIndex = U32(-1), U32 depth = 0) const;
    bool isImageMounted(ShapeBaseImageData* image) const;
    S32 getMountSlot(ShapeBaseImageData* image) const;
    StringHandle getImageSkinTag(U32 slot) const;
    const char* getImageState(U32 slot) const;
    bool getImageTriggerState(U32 slot) const;
    void setImageTriggerState(U32 slot, bool down);
    bool getImageAmmoState(U32 slot) const;
    void setImageAmmoState(U32 slot, bool ammo);
    bool getImageLoadedState(U32 slot) const;
    void setImageLoadedState(U32 slot, bool loaded);
    bool getImageWetState(U32 slot) const;
    void setImageWetState(U32 slot, bool wet);
    U32 getImageFireState(U32 slot) const;
    void setImageState(U32 slot, U32 newState, bool force = false);
    void updateImageState(U32 slot, F32 dt);
    void updateImageAnimation(U32 slot, F32 dt);
    void startImageEmitter(MountedImage& image, ShapeBaseImageData::StateData& state);
    virtual void ejectShellCasing(U32 slot);
    virtual void onImageRecoil(U32 slot, ShapeBaseImageData::StateData::RecoilState state) { (void)slot, (void)state; }
    void scriptCallback(U32 slot, const char* method);
    S32 getNodeIndex(U32 slot, const char* name) const;
    void registerLights(void* lightManager, bool lightingScene) override;
    // The light an image slot casts at `mountPosition` at simulation time `time`; false for none.
    bool getImageLight(U32 slot, const Point3F& mountPosition, U32 time, LightInfo* out) const;

    // Where images hang and aim (object transform for an empty slot).
    void imageTransform(U32 slot, bool render, MatrixF* mat);
    void imageNodeTransform(U32 slot, S32 node, bool render, MatrixF* mat);
    void getImageTransform(U32 slot, MatrixF* mat);
    void getImageTransform(U32 slot, S32 node, MatrixF* mat);
    void getImageTransform(U32 slot, const char* nodeName, MatrixF* mat);
    void getRenderImageTransform(U32 slot, MatrixF* mat);
    void getRenderImageTransform(U32 slot, S32 node, MatrixF* mat);
    void getRenderImageTransform(U32 slot, const char* nodeName, MatrixF* mat);
    virtual void getMuzzleTransform(U32 slot, MatrixF* mat);
    virtual void getRenderMuzzleTransform(U32 slot, MatrixF* mat);
    void getRetractionTransform(U32 slot, MatrixF* mat);
    void getRenderRetractionTransform(U32 slot, MatrixF* mat);
    void getMuzzleVector(U32 slot, Point3F* vec);
    void getRenderMuzzleVector(U32 slot, Point3F* vec);
    void getMuzzlePoint(U32 slot, Point3F* point);
    void getRenderMuzzlePoint(U32 slot, Point3F* point);
    bool getCorrectedAim(const MatrixF& muzzle, Point3F* result);

    // The image part of a shape update (shapeBaseImageSlots.cpp); false when the received data is bad.
    void packImageSlots(NetConnection* con, U32 mask, BitStream* stream);
    bool unpackImageSlots(NetConnection* con, BitStream* stream);
    // How many immediate transitions one state entry may chain before it is stopped.
    enum : U32 { MaxImageStateChain = 32 };

protected:
    // The datablock as a shape datablock (GameBase keeps the same object as GameBaseData).
    SimObjectPtr<ShapeBaseData> mDataBlock;
    SimObjectPtr<ShapeBase> mControllingObject;
    bool mTrigger[MaxTriggerKeys] = {};

    Sound mSoundThread[MaxSoundThreads];
    Thread mScriptThread[MaxScriptThreads];

    F32 mInvincibleCount = 0;
    F32 mInvincibleTime = 0;
    F32 mInvincibleSpeed = 0;
    F32 mInvincibleDelta = 0;
    F32 mInvincibleEffect = 0;
    F32 mInvincibleFade = 0.1f;
    bool mInvincibleOn = false;

    MountedImage mMountedImageList[MaxMountedImages];
    // The slots whose onUnmount is running: an image change asked for meanwhile is refused.
    U32 mImageUnmounting = 0;
    ShapeShadowRecord* mShadows = nullptr;
    // The image's flag, false for an empty slot; setting it marks the slot's image for the network.
    bool getImageFlag(U32 slot, bool MountedImage::*flag) const;
    void setImageFlag(U32 slot, bool MountedImage::*flag, bool value);
    // Depth of nested state entries of the image slots (bounds a cycle of immediate transitions).
    U32 mImageStateDepth = 0;

    TSShapeInstance* mShapeInstance = nullptr;
    Convex* mConvexList = nullptr;

    StringHandle mSkinNameHandle;
    StringHandle mShapeNameHandle;

    F32 mEnergy = 0;
    F32 mRechargeRate = 0;

    F32 mMass = 1;
    F32 mOneOverMass = 1;

    F32 mDrag = 0;
    F32 mBuoyancy = 0;
    S32 mLiquidType = 0;
    F32 mLiquidHeight = 0;
    F32 mWaterCoverage = 0;
    Point3F mAppliedForce = Point3F(0, 0, 0);
    F32 mGravityMod = 1;

    F32 mDamageFlash = 0;
    F32 mWhiteOut = 0;

    U32 mLightTime = 0;
    Point3F mShieldNormal = Point3F(0, 0, 1);

    MountInfo mMount;
    CollisionTimeout* mTimeoutList = nullptr;

    F32 mDamage = 0;
    F32 mRepairRate = 0;
    F32 mRepairReserve = 0;
    DamageState mDamageState = Enabled;
    TSThread* mDamageThread = nullptr;
    TSThread* mVisibilityThread = nullptr;
    Point3F mDamageDir = Point3F(0, 0, 1);

    bool mCloaked = false;
    F32 mCloakLevel = 0;
    TextureHandle mCloakTexture;
    bool mHidden = false;
    bool mFadeOut = true;
    bool mFading = false;
    F32 mFadeVal = 1;
    F32 mFadeElapsedTime = 0;
    F32 mFadeTime = 1;
    F32 mFadeDelay = 0;

    F32 mCameraFov = 90;
    bool mIsControlled = false;
    U32 mLastRenderFrame = 0;
    // The zone the last preparation started in (the scene object keeps its state and key).
    U32 mLastRenderZone = 0xFFFFFFFF;
    // The distance and fog amount of the last preparation, used while drawing.
    F32 mRenderDistance = 0;
    F32 mRenderFogAmount = 0;
    U32 mSkinHash = 0;

    void updateMass();
    void advanceFade(F32 dt);
    // The node's transform in the instance with its position scaled by the object's scale; false
    // (and *out untouched) when there is no instance or no such node.
    bool getNodeTransform(S32 node, MatrixF* out) const;

public:
    // A tagged string's handle for an image skin; empty unless it names a live entry.
    static StringHandle skinHandleFromTag(const char* text) { return handleFromText(text); }

protected:
    // Takes a text that is empty, a tagged string ("\x01" and its id) or plain text into a handle.
    // A tagged id that names no live string gives no handle.
    static StringHandle handleFromText(const char* text);

public:
    // What the shape asks of the game connection and its moves.
    static bool moveTrigger(const Move* move, U32 index);
    static bool connectionControlsInFirstPerson(GameConnection* con, ShapeBase* obj);
    static bool connectionControlCameraFov(NetConnection* con, F32* fov);
    static U32 connectionId(GameConnection* con);
    // The shadow renderer's global detail level (0..1).
    static void setGlobalShadowDetailLevel(F32 level);
    static F32 getGlobalShadowDetailLevel();

protected:
private:
    static CollisionTimeout* sFreeTimeoutList;
    static CollisionTimeout* allocTimeout();
    static void freeTimeout(CollisionTimeout* t);
};
