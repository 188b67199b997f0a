// The animated light: a point light whose colour, brightness, radius, position offset and flare
// rotation follow key strings of its datablock, with an optional lens flare that fades with a line
// of sight from the player's camera (an icon in the mission editor instead). The server object only
// carries the settings; its ghosts animate on the real-time clock, register their light each frame
// and draw. The lighting kit's light objects derive from both classes.
//
// fxLightData::packData, after SimDataBlock's (U8 is a byte, F32 and S32 4 little-endian bytes,
// colour 4 bytes r g b a of round(c * 255), string <= 255 characters, flag one bit):
//    1 LightOn U8   2 Radius, Brightness F32   3 Colour   4 FlareBitmap string   5 FlareColour
//    6 FlareOn, FlareTP, ConstantSizeOn U8   7 ConstantSize, NearSize, FarSize, NearDistance,
//      FarDistance, FadeTime F32   8 BlendMode S32   9 AnimColour, AnimBrightness, AnimRadius,
//      AnimOffsets, AnimRotation, LinkFlare, LinkFlareSize flags   10 MinColour, MaxColour
//   11 MinBrightness, MaxBrightness, MinRadius, MaxRadius F32   12 StartOffset, EndOffset 3 x F32
//   13 MinRotation, MaxRotation F32   14 SingleColourKeys flag   15 Red, Green, Blue, Brightness,
//      Radius, Offset, Rotation keys strings   16 Colour, Brightness, Radius, Offset, Rotation
//      times F32   17 LerpColour, LerpBrightness, LerpRadius, LerpOffset, LerpRotation flags
//
// fxLight update, after GameBase's: flag (mask bit value 1, the same bit under which GameBase
// sends the scale, so each such update carries both) [affine transform, Enable U8, IconSize F32].
#pragma once

#include "core/color.h"
#include "game/fx/keyAnimation.h"
#include "game/gameBase.h"
#include "gfx/gTexManager.h"
#include "scene/lightInfo.h"

class fxLightData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(fxLightData)
    static void initPersistFields();

    fxLightData();
    ~fxLightData() override = default;

    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    bool mLightOn = true;
    F32 mRadius = 10.0f;
    F32 mBrightness = 1.0f;
    ColorF mColour{1, 1, 1, 1};

    bool mFlareOn = false;
    bool mFlareTP = true;
    StringTableEntry mFlareBitmap;
    ColorF mFlareColour{1, 1, 1, 1};
    bool mConstantSizeOn = false;
    F32 mConstantSize = 1.0f;
    F32 mNearSize = 3.0f;
    F32 mFarSize = 0.5f;
    F32 mNearDistance = 10.0f;
    F32 mFarDistance = 30.0f;
    F32 mFadeTime = 0.1f;
    S32 mBlendMode = 0;

    bool mUseColour = false;
    bool mUseBrightness = false;
    bool mUseRadius = false;
    bool mUseOffsets = false;
    bool mUseRotation = false;
    bool mLinkFlare = true;
    bool mLinkFlareSize = false;

    ColorF mMinColour{0, 0, 0, 1};
    ColorF mMaxColour{1, 1, 1, 1};
    F32 mMinBrightness = 0.0f;
    F32 mMaxBrightness = 1.0f;
    F32 mMinRadius = 0.1f;
    F32 mMaxRadius = 20.0f;
    Point3F mStartOffset{-5, 0, 0};
    Point3F mEndOffset{5, 0, 0};
    F32 mMinRotation = 0.0f;
    F32 mMaxRotation = 359.0f;

    bool mSingleColourKeys = true;
    StringTableEntry mRedKeys;
    StringTableEntry mGreenKeys;
    StringTableEntry mBlueKeys;
    StringTableEntry mBrightnessKeys;
    StringTableEntry mRadiusKeys;
    StringTableEntry mOffsetKeys;
    StringTableEntry mRotationKeys;

    F32 mColourTime = 5.0f;
    F32 mBrightnessTime = 5.0f;
    F32 mRadiusTime = 5.0f;
    F32 mOffsetTime = 5.0f;
    F32 mRotationTime = 5.0f;

    bool mLerpColour = true;
    bool mLerpBrightness = true;
    bool mLerpRadius = true;
    bool mLerpOffset = true;
    bool mLerpRotation = true;
};

class fxLight : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(fxLight)
    static void initPersistFields();
    // Both classes and the datablock's console type.
    static void registerClasses();

    // The whole state travels under this one bit; it is GameBase's scale bit on purpose.
    enum fxLightMasks : U32 { fxLightConfigChangeMask = 1u << 0 };

    fxLight();
    ~fxLight() override;

    // Added virtual operations: the object box from the current offset, and the attached light's
    // position (a derived class sets mAnimationPosition).
    virtual void buildObjectBox();
    virtual void calculateLightPosition() {}

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void registerLights(void* lightManager, bool lightingScene) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;

    void InitialiseAnimation();
    void ResetAnimation();
    U32 CheckKeySyntax(const char* keys) const { return KeyAnimation::keyCount(keys); }
    void CheckAnimationKeys();
    F32 GetLerpKey(const char* keys, U32 key1, U32 key2, F32 min, F32 max, F32 frac) const {
        return KeyAnimation::lerpKey(keys, key1, key2, min, max, frac);
    }
    void AnimateLight();
    bool TestLOS(const Point3F& point, SceneObject* ignore);

    void setEnable(bool enable);
    void setFlareBitmap(const char* name);
    void reset();

    fxLightData* getLightData() const { return mLightData; }

    // ---- persistent fields ----
    bool mEnable = true;
    F32 mIconSize = 1.0f;

    // ---- run-time state, read and written by derived classes ----
    TextureHandle mIconTexture;
    TextureHandle mFlareTexture;
    LightInfo mLight;
    U32 mLastAnimateTime = 0;
    U32 mLastRenderTime = 0;
    F32 mFadeAmount = 0.0f;
    bool mAttached = false;
    S32 mMountNode = 0;
    MatrixF mMountTransform{true};

    ColorF mAnimationColour{1, 1, 1, 1};
    F32 mAnimationBrightness = 1.0f;
    F32 mAnimationRadius = 10.0f;
    Point3F mAnimationPosition{0, 0, 0};
    Point3F mAnimationOffset{0, 0, 0};
    F32 mAnimationRotation = 0.0f;

    KeyAnimation::Channel mColourChannel, mBrightnessChannel, mRadiusChannel, mOffsetChannel, mRotationChannel;
    U32 mRedKeysLength = 0, mGreenKeysLength = 0, mBlueKeysLength = 0, mBrightnessKeysLength = 0, mRadiusKeysLength = 0,
        mOffsetKeysLength = 0, mRotationKeysLength = 0;

protected:
    // Empties the flare texture and loads the datablock's flare on a ghost.
    void loadFlareTexture();

    SimObjectPtr<fxLightData> mLightData;
    U32 mLastRenderZone = ~0u;
};
