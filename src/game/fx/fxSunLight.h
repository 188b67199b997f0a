// The lens-flare sun: two camera-facing quads far out along a direction given by an azimuth and
// an elevation. The remote flare is drawn with the depth test (the scene hides it) and steps the
// animation; the local flare is drawn over everything and fades with a line of sight from the
// camera. Colour, brightness, rotation, size, azimuth and elevation follow key strings; the
// direction may follow the lighting kit's sun instead. No datablock: every setting is a field.
// The server object carries the settings; its ghosts animate on the virtual clock and draw.
//
// Update, after NetObject's: flag (mask bit value 1) [affine transform, Enable U8, local and
// remote bitmap strings, SunAzimuth, SunElevation F32, FlareTP U8, Colour (4 bytes), Brightness,
// FlareSize, FadeTime F32, BlendMode S32, 14 flags (Anim x 6, Lerp x 6, LinkFlareSize,
// SingleColourKeys), MinColour, MaxColour, 10 extents F32, 8 key strings, 6 times F32,
// LockToRealSun U8]. Strings are at most 255 characters; F32 and S32 are little-endian.
#pragma once

#include "core/color.h"
#include "game/fx/keyAnimation.h"
#include "gfx/gTexManager.h"
#include "scene/sceneObject.h"

class fxSunLight : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(fxSunLight)
    static void initPersistFields();
    static void registerClass();

    enum fxSunLightMasks : U32 { fxSunLightConfigChangeMask = 1u << 0 };

    fxSunLight();
    ~fxSunLight() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;

    void InitialiseAnimation();
    void ResetAnimation();
    U32 CheckKeySyntax(const char* keys) const { return KeyAnimation::keyCount(keys); }
    void CheckAnimationKeys();
    F32 GetLerpKey(const char* keys, U32 key1, U32 key2, F32 min, F32 max, F32 frac) const {
        return KeyAnimation::lerpKey(keys, key1, key2, min, max, frac);
    }
    void AnimateSun(F32 seconds);
    bool TestLOS(const Point3F& sunPoint);
    void setFlareBitmaps(const char* local, const char* remote);
    // Takes the azimuth and elevation from the client scene's sun light (the light manager's
    // default light when no sun is set); each frame while LockToRealSun is on.
    void lockToRealSun();

    // Where a sun at these angles (degrees) is drawn: elevations past the zenith or the nadir fold
    // back and turn the azimuth round, then both are limited. The direction points from the
    // camera to the sun; the angles it stands for come back through the pointers.
    static Point3F sunDirection(F32 azimuth, F32 elevation, F32* placedAzimuth = nullptr,
                                F32* placedElevation = nullptr);

    // ---- setters (script methods of the same names) ----
    void setEnable(bool v);
    void setSunAzimuth(F32 v);
    void setSunElevation(F32 v);
    void setFlareTP(bool v);
    void setFlareColour(const ColorF& v);
    void setFlareBrightness(F32 v);
    void setFlareSize(F32 v);
    void setFadeTime(F32 v);
    void setBlendMode(U32 v);
    void setUseColour(bool v);
    void setUseBrightness(bool v);
    void setUseRotation(bool v);
    void setUseSize(bool v);
    void setUseAzimuth(bool v);
    void setUseElevation(bool v);
    void setLerpColour(bool v);
    void setLerpBrightness(bool v);
    void setLerpRotation(bool v);
    void setLerpSize(bool v);
    void setLerpAzimuth(bool v);
    void setLerpElevation(bool v);
    void setLinkFlareSize(bool v);
    void setSingleColourKeys(bool v);
    void setMinColour(const ColorF& v);
    void setMaxColour(const ColorF& v);
    void setMinBrightness(F32 v);
    void setMaxBrightness(F32 v);
    void setMinRotation(F32 v);
    void setMaxRotation(F32 v);
    void setMinSize(F32 v);
    void setMaxSize(F32 v);
    void setMinAzimuth(F32 v);
    void setMaxAzimuth(F32 v);
    void setMinElevation(F32 v);
    void setMaxElevation(F32 v);
    void setRedKeys(const char* v);
    void setGreenKeys(const char* v);
    void setBlueKeys(const char* v);
    void setBrightnessKeys(const char* v);
    void setRotationKeys(const char* v);
    void setSizeKeys(const char* v);
    void setAzimuthKeys(const char* v);
    void setElevationKeys(const char* v);
    void setColourTime(F32 v);
    void setBrightnessTime(F32 v);
    void setRotationTime(F32 v);
    void setSizeTime(F32 v);
    void setAzimuthTime(F32 v);
    void setElevationTime(F32 v);
    void reset();

    // ---- persistent fields ----
    bool mEnable;
    StringTableEntry mLocalFlareTextureName;
    StringTableEntry mRemoteFlareTextureName;
    F32 mSunAzimuth, mSunElevation;
    bool mLockToRealSun;
    bool mFlareTP;
    ColorF mFlareColour;
    F32 mFlareBrightness, mFlareSize, mFadeTime;
    S32 mBlendMode;
    bool mUseColour, mUseBrightness, mUseRotation, mUseSize, mUseAzimuth, mUseElevation;
    bool mLerpColour, mLerpBrightness, mLerpRotation, mLerpSize, mLerpAzimuth, mLerpElevation;
    bool mLinkFlareSize, mSingleColourKeys;
    ColorF mMinColour, mMaxColour;
    F32 mMinBrightness, mMaxBrightness, mMinRotation, mMaxRotation, mMinSize, mMaxSize, mMinAzimuth, mMaxAzimuth,
        mMinElevation, mMaxElevation;
    StringTableEntry mRedKeys, mGreenKeys, mBlueKeys, mBrightnessKeys, mRotationKeys, mSizeKeys, mAzimuthKeys,
        mElevationKeys;
    F32 mColourTime, mBrightnessTime, mRotationTime, mSizeTime, mAzimuthTime, mElevationTime;

    // ---- run-time state ----
    TextureHandle mLocalFlareTexture;
    TextureHandle mRemoteFlareTexture;
    U32 mLastAnimateTime = 0;
    F32 mElapsedTime = 0;
    F32 mFadeAmount = 0;
    Point3F mSunlightPosition{0, 0, 0};
    // False while no camera transform placed the sun point: nothing is drawn then.
    bool mSunPlaced = false;
    ColorF mAnimationColour{1, 1, 1, 1};
    F32 mAnimationBrightness = 1, mAnimationRotation = 0, mAnimationSize = 1, mAnimationAzimuth = 0,
        mAnimationElevation = 0;
    KeyAnimation::Channel mColourChannel, mBrightnessChannel, mRotationChannel, mSizeChannel, mAzimuthChannel,
        mElevationChannel;
    U32 mRedKeysLength = 0, mGreenKeysLength = 0, mBlueKeysLength = 0, mBrightnessKeysLength = 0,
        mRotationKeysLength = 0, mSizeKeysLength = 0, mAzimuthKeysLength = 0, mElevationKeysLength = 0;

private:
    // Raises the update bit on the server only.
    void changed();
};
