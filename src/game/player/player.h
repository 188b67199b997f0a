// src/game/player: the player, split by concern (data, move, anim, net, fx, render). It is a shape
// object (../shapes); computer-driven players are in ../ai.
//
// The walking, jumping, swimming character: its datablock with the action table built from the
// shape, the per-tick movement of its axis-aligned box through the world, its animation threads,
// its ghost updates and client prediction, its footsteps and water effects, and how it is drawn.
//
// PlayerData::packData, after ShapeBaseData's (F32/S32 = 32-bit little-endian writes, "ref" = flag
// and, when set, the datablock id - 3 in 10 bits):
//    1  renderFirstPerson                                           flag
//    2  minLookAngle .. runSurfaceAngle (15 values)                 F32 each
//    3  recoverDelay                                                S32
//    4  recoverRunForceScale .. jumpSurfaceAngle (7 values)         F32 each
//    5  jumpDelay                                                   7 bits
//    6  horizMaxSpeed .. upResistFactor (6 values)                  F32 each
//    7  splashVelocity .. footstepSplashHeight (9 values)           F32 each
//    8  minImpactSpeed                                              F32
//    9  18 sounds, FootSoftSound .. exitingWater                    ref each
//   10  boundingBox x, y, z                                         F32 each
//   11  footPuffEmitter ref, footPuffNumParts S32, footPuffRadius F32
//   12  decalData ref, decalOffset F32
//   13  dustEmitter, splash, splashEmitter[0..2]                    ref each
//   14  groundImpactMinSpeed, ShakeFreq xyz, ShakeAmp xyz, ShakeDuration, ShakeFalloff   F32 each
//
// Player::packUpdate, after ShapeBase's (float(n) and signedFloat(n) as the bit stream quantises):
//   flag impact (ImpactMask, not initial)       [impactSoundPending 3 bits]
//   flag action (ActionMask, action 8..510)     [action 9, hold, atEnd, firstPerson flags,
//                                                 not atEnd: flag (initial and pos > 0) [pos signedFloat(6)]]
//   flag arm (ActionMask, arm set, ...)         [arm action 9 bits]
//   flag controlled (to its client, not initial): nothing more follows
//   flag MoveMask  [falling flag, actionState 3, flag recover [recoverTicks 7],
//                   position compressed (0.01), flag moving [direction normal(10), speed*32 13 bits],
//                   yaw float(7) of z/2pi, head pitch signedFloat(6), head yaw signedFloat(6)
//                   (both divided by maxLookAngle; the yaw clamped to the field first),
//                   move, flag warp allowed]
//   energy / maxEnergy float(5)
//
// Player::writePacketData, after ShapeBase's:
//   actionState 3, flag recover [recoverTicks 7], flag jumpDelay [7 bits],
//   flag not mounted [position F32 x3, velocity F32 x3, ticksSinceJumpSurface 4 bits],
//   head pitch F32, head yaw F32, body yaw F32,
//   flag control object [ghost index 12 bits, then its own packet data]
#pragma once

#include "collision/boxConvex.h"
#include "collision/clippedPolyList.h"
#include "game/moveManager.h"
#include "game/shapes/shapeBase.h"

class AudioProfile;
class DecalData;
class ParticleEmitter;
class ParticleEmitterData;
class TSThread;

// ---------------------------------------------------------------------------------------------
// What the player asks of the layers above it (terrain, water, effects and camera shakes). They
// install their implementation at start-up; until then the player finds no terrain materials and
// no water surfaces, makes no puffs or splashes and shakes no camera.
class PlayerServices {
public:
    virtual ~PlayerServices() = default;
    // The material property map index under `point` on a terrain object, or -1.
    virtual S32 terrainMaterialIndex(SceneObject* terrain, const Point3F& point) {
        (void)terrain, (void)point;
        return -1;
    }
    // The property map index of the terrain's first material, or -1.
    virtual S32 terrainFirstMaterialIndex(SceneObject* terrain) {
        (void)terrain;
        return -1;
    }
    // True when the object is a water block of the water liquid kind.
    virtual bool isWater(SceneObject* object) {
        (void)object;
        return false;
    }
    // True when `point` is submerged in that water block.
    virtual bool isPointSubmerged(SceneObject* water, const Point3F& point) {
        (void)water, (void)point;
        return false;
    }
    // A new, unregistered emitter of that datablock with its colours set; null when none.
    virtual ParticleEmitter* createEmitter(ParticleEmitterData* data, const ColorF* colors) {
        (void)data, (void)colors;
        return nullptr;
    }
    // One burst of `count` particles within `radius` of `point`.
    virtual void emitBurst(ParticleEmitter* emitter, const Point3F& point, const Point3F& axis, F32 radius,
                           const Point3F& velocity, U32 count) {
        (void)emitter, (void)point, (void)axis, (void)radius, (void)velocity, (void)count;
    }
    // Creates and registers a splash of that datablock; false when it could not be registered.
    virtual bool createSplash(GameBaseData* splash, const MatrixF& transform, const Point3F& position) {
        (void)splash, (void)transform, (void)position;
        return false;
    }
    // The object an item leaves alone for now (the one that threw it), or null.
    virtual SceneObject* itemTimeoutObject(ShapeBase* item) {
        (void)item;
        return nullptr;
    }
    // The player's one-shot and looping sounds (the audio layer by default; tests record them).
    virtual U32 playSound(const AudioProfile* profile, const MatrixF& transform);
    virtual void stopSound(U32 handle);
    virtual void moveSound(U32 handle, const MatrixF& transform);
    // The global camera effects.
    virtual void addCameraShake(F32 duration, const Point3F& freq, const Point3F& amp, F32 falloff) {
        (void)duration, (void)freq, (void)amp, (void)falloff;
    }
    virtual void clearCameraEffects() {}
    virtual void advanceCameraEffects(F32 dt) { (void)dt; }
    virtual MatrixF cameraEffectTransform() { return MatrixF(true); }

    static PlayerServices* get();
    static void set(PlayerServices* services);
};

// ---------------------------------------------------------------------------------------------
class PlayerData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(PlayerData)
    static void initPersistFields();

    enum : U32 {
        RootAnim,
        RunForwardAnim,
        BackBackwardAnim,
        SideLeftAnim,
        FallAnim,
        JumpAnim,
        StandJumpAnim,
        LandAnim,
        NumTableActionAnims,
        NumExtraActionAnims = 512,
        NumActionAnims = NumTableActionAnims + NumExtraActionAnims,
        ActionAnimBits = 9,
        ActionAnimNone = (1u << ActionAnimBits) - 1,
    };

    struct ActionAnimationDef {
        const char* name;
        Point3F dir;
    };
    static const ActionAnimationDef ActionAnimationList[NumTableActionAnims];

    struct ActionAnimation {
        const char* name = nullptr;
        S32 sequence = -1;
        Point3F direction = Point3F(0, 0, 0);
        F32 speed = 0;
        bool scaleByVelocity = false;
        bool isDeath = false;
    };

    enum SoundIndex : U32 {
        FootSoft,
        FootHard,
        FootMetal,
        FootSnow,
        FootShallowSplash,
        FootWading,
        FootUnderWater,
        FootBubbles,
        MoveBubbles,
        WaterBreath,
        ImpactSoft,
        ImpactHard,
        ImpactMetal,
        ImpactSnow,
        ImpactWaterEasy,
        ImpactWaterMedium,
        ImpactWaterHard,
        ExitWater,
        MaxSounds
    };
    enum : U32 { NumSpineNodes = 6, NumRecoilSequences = 3, NumSplashEmitters = 3 };

    PlayerData();

    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    void getGroundInfo(TSShapeInstance* instance, TSThread* thread, ActionAnimation* action);
    bool isTableSequence(S32 seq) const;
    bool isJumpAction(U32 action) const { return action == JumpAnim || action == StandJumpAnim; }

    // ---- fields ----
    bool renderFirstPerson = true;
    F32 pickupRadius = 0;
    F32 minLookAngle = -1.4f;
    F32 maxLookAngle = 1.4f;
    F32 maxFreelookAngle = 3.0f;
    F32 maxTimeScale = 1.5f;
    F32 maxStepHeight = 1.0f;
    F32 runForce = 360.0f;
    F32 runEnergyDrain = 0;
    F32 minRunEnergy = 0;
    F32 maxForwardSpeed = 10.0f;
    F32 maxBackwardSpeed = 10.0f;
    F32 maxSideSpeed = 10.0f;
    F32 maxUnderwaterForwardSpeed = 10.0f;
    F32 maxUnderwaterBackwardSpeed = 10.0f;
    F32 maxUnderwaterSideSpeed = 10.0f;
    F32 runSurfaceAngle = 80.0f;
    F32 minImpactSpeed = 25.0f;
    S32 recoverDelay = 30;
    F32 recoverRunForceScale = 1.0f;
    F32 jumpForce = 75.0f;
    F32 jumpEnergyDrain = 0;
    F32 minJumpEnergy = 0;
    F32 minJumpSpeed = 500.0f;
    F32 maxJumpSpeed = 1000.0f;
    F32 jumpSurfaceAngle = 78.0f;
    S32 jumpDelay = 30;
    Point3F boxSize = Point3F(1, 1, 2.3f);
    F32 boxHeadPercentage = 0.85f;
    F32 boxTorsoPercentage = 0.55f;
    S32 boxHeadLeftPercentage = 0;
    S32 boxHeadRightPercentage = 1;
    S32 boxHeadBackPercentage = 0;
    S32 boxHeadFrontPercentage = 1;
    F32 horizMaxSpeed = 80.0f;
    F32 horizResistSpeed = 38.0f;
    F32 horizResistFactor = 1.0f;
    F32 upMaxSpeed = 80.0f;
    F32 upResistSpeed = 38.0f;
    F32 upResistFactor = 1.0f;
    SimObjectPtr<DecalData> decalData;
    F32 decalOffset = 0;
    SimObjectPtr<ParticleEmitterData> footPuffEmitter;
    S32 footPuffNumParts = 15;
    F32 footPuffRadius = 0.25f;
    SimObjectPtr<ParticleEmitterData> dustEmitter;
    SimObjectPtr<AudioProfile> sound[MaxSounds];
    F32 mediumSplashSoundVelocity = 2.0f;
    F32 hardSplashSoundVelocity = 3.0f;
    F32 exitSplashSoundVelocity = 2.0f;
    // A splash datablock (SplashData).
    SimObjectPtr<GameBaseData> splash;
    F32 splashVelocity = 1.0f;
    F32 splashAngle = 45.0f;
    F32 splashFreqMod = 300.0f;
    F32 splashVelEpsilon = 0.25f;
    F32 bubbleEmitTime = 0.4f;
    SimObjectPtr<ParticleEmitterData> splashEmitterList[NumSplashEmitters];
    F32 footstepSplashHeight = 0.1f;
    F32 groundImpactMinSpeed = 10.0f;
    Point3F groundImpactShakeFreq = Point3F(10, 10, 10);
    Point3F groundImpactShakeAmp = Point3F(20, 20, 20);
    F32 groundImpactShakeDuration = 1.0f;
    F32 groundImpactShakeFalloff = 10.0f;

    // ---- derived by preload ----
    F32 runSurfaceCos = 0;
    F32 jumpSurfaceCos = 0;
    S32 pickupMargin = 0;
    ActionAnimation actionList[NumActionAnims];
    U32 actionCount = 0;
    S32 lookAction = 0;
    S32 spineNode[NumSpineNodes];
    S32 recoilSequence[NumRecoilSequences];

    // ---- received ids, resolved by preload ----
    U32 soundId[MaxSounds] = {};
    U32 footPuffId = 0;
    U32 decalId = 0;
    U32 dustId = 0;
    U32 splashId = 0;
    U32 splashEmitterIds[NumSplashEmitters] = {};
};

// ---------------------------------------------------------------------------------------------
class Player : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(Player)
    static void consoleInit();
    // Registers PlayerData and Player with their script methods and console variables.
    static void registerClasses();

    enum ActionState : U32 { NullState, MoveState, RecoverState, NumStateBits = 3 };
    enum PlayerMasks : U32 {
        ActionMask = Parent::NextFreeMask,
        MoveMask = ActionMask << 1,
        ImpactMask = MoveMask << 1,
        NextFreeMask = ImpactMask << 1,
    };
    enum : U32 { ActionNone = PlayerData::ActionAnimNone };

    struct Range {
        F32 min, max, delta;
    };
    static const Range mArmRange;
    static const Range mHeadVRange;

    // Movement tuning.
    static constexpr F32 mGravity = -20.0f;
    static constexpr F32 sTractionDistance = 0.03f;
    static constexpr F32 sNormalElasticity = 0.01f;
    static constexpr U32 sMoveRetryCount = 5;
    static constexpr F32 sVerticalStepDot = 0.173f;
    static constexpr F32 sMinFaceDistance = 0.01f;
    static constexpr F32 sFallingThreshold = -10.0f;
    static constexpr F32 sLandReverseScale = 0.25f;
    static constexpr F32 sSlowStandThreshSquared = 1.69f;
    static constexpr S32 sNewAnimationTickTime = 4;
    static constexpr F32 sAnimationTransitionTime = 0.25f;
    static constexpr F32 sJumpTransitionTime = 0.15f;
    static constexpr S32 sMountPendingTickWait = 416;
    static constexpr F32 sConformCheckDown = 4.0f;
    static const U32 sCollisionMoveMask;
    static const U32 sServerCollisionContactMask;
    static const U32 sClientCollisionContactMask;

    // Console variables.
    static F32 sMinWarpTicks;
    static S32 sMaxWarpTicks;
    static S32 sMaxPredictionTicks;
    static bool sRenderMyPlayer;
    static bool sRenderMyItems;
    // The cloak texture's scroll, shared by all players.
    static U32 sShiftX, sShiftY;

    struct ContactInfo {
        bool contacted = false, jumpable = false, runnable = false;
        Point3F normal = Point3F(1, 1, 1);
        void clear() { *this = ContactInfo(); }
    };

    struct Death {
        F32 lastPos = 0;
        Point3F posAdd = Point3F(0, 0, 0);
        Point3F rotate = Point3F(0, 0, 0);
        Point3F curNormal = Point3F(0, 0, 1);
        F32 curSink = 0;
        void clear() {
            *this = Death();
            initFall();
        }
        void initFall() {
            curNormal.set(0, 0, 1);
            curSink = 0;
        }
        bool haveVelocity() const { return posAdd.x != 0 || posAdd.y != 0; }
        Point3F getPosAdd() {
            const Point3F ret = posAdd;
            posAdd.set(0, 0, 0);
            return ret;
        }
        // The conforming transform of a dying player at `pos`; null when there is no ground to
        // lie on. Per-tick calls (adjust < 0) keep the smoothed normal and sink.
        const MatrixF* fallToGround(F32 adjust, const Point3F& pos, F32 yaw, F32 boxRadius);
    };

    struct ActionAnimationState {
        U32 action = ActionNone;
        TSThread* thread = nullptr;
        S32 delayTicks = 0;
        bool forward = true;
        bool firstPerson = false;
        bool waitForEnd = false;
        bool holdAtEnd = false;
        bool animateOnServer = false;
        bool atEnd = false;
    };

    struct Interp {
        Move move = NullMove;
        F32 dt = 1.0f;
        Point3F pos = Point3F(0, 0, 100);
        Point3F rot = Point3F(0, 0, 0);
        Point3F head = Point3F(0, 0, 0);
        Point3F posVec = Point3F(0, 0, 0);
        Point3F rotVec = Point3F(0, 0, 0);
        Point3F headVec = Point3F(0, 0, 0);
        S32 warpTicks = 0;
        Point3F warpOffset = Point3F(0, 0, 0);
        Point3F rotOffset = Point3F(0, 0, 0);
    };

    Player();
    ~Player() override;

    // ---- life cycle (player.cpp) ----
    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void onScaleChanged() override;
    void setControllingClient(GameConnection* client) override;
    void setControlObject(ShapeBase* obj) override;
    ShapeBase* getControlObject() override { return mControlObject; }
    void onCameraScopeQuery(NetConnection* conn, CameraScopeQuery* query) override;
    void getDamageLocation(const Point3F& worldPoint, const char*& area, const char*& region);
    bool checkDismountPosition(const MatrixF& oldMat, const MatrixF& mat);
    bool isControlObject();
    PlayerData* getPlayerData() const { return mPlayerData; }

    // ---- movement (playerMove.cpp) ----
    void processTick(const Move* move) override;
    bool isDisplacable() const override { return true; }
    Point3F getMomentum() const override;
    void setMomentum(const Point3F& momentum) override;
    F32 getMass() const override { return mMass; }
    bool displaceObject(const Point3F& displacement) override;
    void setTransform(const MatrixF& mat) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    Point3F getVelocity() const override { return mVelocity; }
    void setVelocity(const Point3F& vel) override;
    void applyImpulse(const Point3F& pos, const Point3F& vec) override;
    void updateDamageLevel() override;
    void updateDamageState() override;
    void setPosition(const Point3F& pos, const Point3F& rot);
    bool canJump();
    void setState(ActionState state, U32 recoverTicks = 0);
    const char* getStateName();
    ActionState getState() const { return mState; }
    // The yaw of the body (z) and the pitch (x) and free-look yaw (z) of the head, radians.
    Point3F getRotation() const { return mRot; }
    Point3F getHeadRotation() const { return mHead; }
    const ContactInfo& getContactInfo() const { return mContactInfo; }
    bool isFalling() const { return mFalling; }
    S32 getRecoverTicks() const { return mRecoverTicks; }
    S32 getJumpDelay() const { return mJumpDelay; }
    S32 getTicksSinceContact() const { return mContactTimer; }
    const Box3F& getWorkingQueryBox() const { return mWorkingQueryBox; }
    const Interp& getInterp() const { return delta; }
    S32 getPredictionTicks() const { return mPredictionTicks; }

    // ---- animation (playerAnim.cpp) ----
    virtual bool setArmThread(U32 action);
    virtual bool setActionThread(U32 action, bool forward, bool hold = false, bool wait = false,
                                 bool firstPerson = false, bool forceSet = false);
    virtual void updateActionThread();
    virtual void pickActionAnimation();
    // Supplies moves for a server player that has none; false here.
    virtual bool getAIMove(Move* move);

    bool setArmThread(const char* name);
    bool setActionThread(const char* name, bool hold, bool wait, bool firstPerson);
    bool inSittingAnim();
    bool inDeathAnim();
    F32 deathDelta(Point3F& delta);
    void updateDeathOffsets();
    void updateLookAnimation();
    void updateAnimation(F32 dt);
    void updateAnimationTree(bool firstPerson);
    void onImageRecoil(U32 slot, ShapeBaseImageData::StateData::RecoilState state) override;
    void onUnmount(ShapeBase* obj, S32 node) override;
    const ActionAnimationState& getActionState() const { return mActionAnimation; }
    U32 getArmAction() const { return mArmAnimation.action; }
    TSThread* getArmThread() const { return mArmAnimation.thread; }
    TSThread* getHeadVThread() const { return mHeadVThread; }
    TSThread* getHeadHThread() const { return mHeadHThread; }
    TSThread* getRecoilThread() const { return mRecoilThread; }
    S32 getMountPendingTicks() const { return mMountPending; }
    Death& getDeath() { return mDeath; }
    static void accel(F32& from, F32 to, F32 rate);

    // ---- network (playerNet.cpp) ----
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    void interpolateTick(F32 dt) override;

    // ---- effects (playerFx.cpp) ----
    void advanceTime(F32 dt) override;
    void playFootstepSound(bool triggeredLeft, S32 sound);
    void playImpactSound();
    void updateSplash();
    void createSplash(Point3F& pos, F32 speed);
    void updateFroth(F32 dt);
    void updateWaterSounds(F32 dt);
    bool pointInWater(Point3F& point);
    bool collidingWithWater(Point3F& waterHeight);
    F32 getBubbleEmitTimer() const { return mBubbleEmitterTime; }

    // ---- view (playerRender.cpp) ----
    void setRenderPosition(const Point3F& pos, const Point3F& rot, F32 dt = -1);
    void getEyeTransform(MatrixF* mat) override;
    void getRenderEyeTransform(MatrixF* mat) override;
    void getMuzzleTransform(U32 slot, MatrixF* mat) override;
    void getRenderMuzzleTransform(U32 slot, MatrixF* mat) override;
    void getMuzzlePointAI(U32 slot, Point3F* point);
    void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) override;
    void calcClassRenderData() override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;
    void renderMountedImage(SceneState* state, ShapeImageRenderImage* image) override;
    F32 getWeaponBackFraction() const { return mWeaponBackFraction; }

protected:
    // ---- view ----
    MatrixF eyeOffset();
    void muzzleTransform(U32 slot, MatrixF* mat, bool render);

    // ---- movement ----
    void updateMove(const Move* move);
    void findContact(bool* run, bool* jump, Point3F* contactNormal);
    bool updatePos(const F32 travelTime = TickSec);
    bool step(Point3F* pos, F32* maxStep, F32 time);
    void updateWorkingCollisionSet();
    void updateState();
    void checkMissionArea();
    void setActionThreadsForDataBlock(PlayerData* prev);
    // The effects of a foot trigger: ground kind, puff, footprint and sound.
    void footstep(bool left);
    void updateSpineMasks();

    static constexpr F32 TickSec = ProcessList::TickSec;

    SimObjectPtr<PlayerData> mPlayerData;
    SimObjectPtr<ShapeBase> mControlObject;

    Point3F mHead = Point3F(0, 0, 0);
    Point3F mRot = Point3F(0, 0, 0);
    Point3F mVelocity = Point3F(0, 0, 0);
    ActionState mState = MoveState;
    bool mFalling = false;
    S32 mJumpDelay = 0;
    S32 mContactTimer = 0;
    Point3F mJumpSurfaceNormal = Point3F(0, 0, 1);
    U32 mJumpSurfaceLastContact = 0;
    S32 mRecoverTicks = 0;
    U32 mReversePending = 0;
    S32 mMountPending = 0;
    S32 mImpactSound = 0;
    bool mInMissionArea = true;
    bool mInWater = false;
    ContactInfo mContactInfo;
    Box3F mScaledBox;
    OrthoBoxConvex mConvex;
    Box3F mWorkingQueryBox;

    Interp delta;
    S32 mPredictionTicks = 0;

    ActionAnimationState mActionAnimation;
    struct ArmAnimation {
        U32 action = ActionNone;
        TSThread* thread = nullptr;
    } mArmAnimation;
    TSThread* mHeadVThread = nullptr;
    TSThread* mHeadHThread = nullptr;
    TSThread* mRecoilThread = nullptr;
    Death mDeath;

    SimObjectPtr<ParticleEmitter> mSplashEmitter[PlayerData::NumSplashEmitters];
    F32 mBubbleEmitterTime = 10.0f;
    Point3F mLastPos = Point3F(0, 0, 0);
    Point3F mLastWaterPos = Point3F(0, 0, 0);
    U32 mMoveBubbleHandle = 0;
    U32 mWaterBreathHandle = 0;

    F32 mWeaponBackFraction = 0;

    static U32 sBalance;
};
