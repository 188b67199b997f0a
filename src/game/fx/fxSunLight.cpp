/*
 * Draws a sun as two flares, a remote one that the scene can hide and a local one laid over the
 * finished picture, and animates their colour, brightness, rotation, size and place in the sky
 * from key strings. The server holds the configuration and sends it whole after a change; the
 * ghost unpacks it, loads the textures and restarts its animation. In a frame, prepRenderImage
 * queues both images and may copy the scene sun's angles, then renderObject advances the animation
 * and places the sun in the remote pass. The local pass reuses those results, so the remote pass
 * has to run first.
 */
#include "game/fx/fxSunLight.h"
#include "game/fx/flareDraw.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/stringTableEntry.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/shapes/shapeBase.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mathUtils.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(fxSunLight, 1, AbstractClassRep::NetTypeObject, 0);

namespace {
// Both bitmaps start with this name, so a sun whose mission sets neither still has a flare to
// load.
const char* const DefaultFlare = "common/lighting/corona";
} // namespace

// The static flag lets this be called repeatedly while the class record is registered just once.
void fxSunLight::registerClass() {
    static bool done = false;
    if (!done) {
        done = true;
        AbstractClassRep::registerClassRep(&fxSunLight::dynClassRep);
    }
}

// ScopeAlways keeps the object ghosted to clients wherever they are, as a sun has no place near
// which it matters. The defaults are set here, before a mission or an update can write the fields.
fxSunLight::fxSunLight() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    mNetFlags |= Ghostable | ScopeAlways;
    InitialiseAnimation();
}

fxSunLight::~fxSunLight() {
    mLocalFlareTexture = TextureHandle();
    mRemoteFlareTexture = TextureHandle();
}

// Sets every configuration field to its default and drops the textures. ResetAnimation has to come
// last: it counts the key strings and derives the channel rates from the times, so both must hold
// their values by then.
void fxSunLight::InitialiseAnimation() {
    mEnable = true;
    mLocalFlareTexture = TextureHandle();
    mRemoteFlareTexture = TextureHandle();
    mLocalFlareTextureName = mRemoteFlareTextureName = Con::intern(DefaultFlare);
    mSunAzimuth = 0;
    mSunElevation = 30;
    mLockToRealSun = true;
    mFlareTP = true;
    mFlareColour.set(1, 1, 1, 1);
    mFlareBrightness = 1;
    mFlareSize = 1;
    mFadeTime = 0.1f;
    mBlendMode = 0;
    mUseColour = mUseBrightness = mUseRotation = mUseSize = mUseAzimuth = mUseElevation = false;
    mLerpColour = mLerpBrightness = mLerpRotation = mLerpSize = mLerpAzimuth = mLerpElevation = true;
    mLinkFlareSize = false;
    mSingleColourKeys = true;
    mMinColour.set(0, 0, 0, 1);
    mMaxColour.set(1, 1, 1, 1);
    mMinBrightness = 0;
    mMaxBrightness = 1;
    mMinRotation = 0;
    mMaxRotation = 359;
    mMinSize = 0.5f;
    mMaxSize = 1;
    mMinAzimuth = 0;
    mMaxAzimuth = 359;
    mMinElevation = -30;
    mMaxElevation = 210;
    mRedKeys = mGreenKeys = mBlueKeys = mBrightnessKeys = mRotationKeys = mSizeKeys = Con::intern("AZA");
    mAzimuthKeys = mElevationKeys = Con::intern("AZ");
    mColourTime = mBrightnessTime = mRotationTime = mSizeTime = mAzimuthTime = mElevationTime = 5;
    // The local flare's size is multiplied by this, so a new sun fades in from nothing instead of
    // appearing at full size.
    mFadeAmount = 0;
    ResetAnimation();
}

// These fields are written directly at their offsets, bypassing the setters, so nothing is marked
// for sending by the write itself. inspectPostApply makes up for that after an edit in the
// inspector.
void fxSunLight::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Debugging");
    addField("Enable", TypeBool, FIELD_OFFSET(mEnable, fxSunLight));
    endGroup("Debugging");
    addGroup("Media");
    addField("LocalFlareBitmap", TypeFilename, FIELD_OFFSET(mLocalFlareTextureName, fxSunLight));
    addField("RemoteFlareBitmap", TypeFilename, FIELD_OFFSET(mRemoteFlareTextureName, fxSunLight));
    endGroup("Media");
    addGroup("Sun Orbit");
    addField("SunAzimuth", TypeF32, FIELD_OFFSET(mSunAzimuth, fxSunLight));
    addField("SunElevation", TypeF32, FIELD_OFFSET(mSunElevation, fxSunLight));
    addField("LockToRealSun", TypeBool, FIELD_OFFSET(mLockToRealSun, fxSunLight));
    endGroup("Sun Orbit");
    addGroup("Lens Flare");
    addField("FlareTP", TypeBool, FIELD_OFFSET(mFlareTP, fxSunLight));
    addField("Colour", TypeColorF, FIELD_OFFSET(mFlareColour, fxSunLight));
    addField("Brightness", TypeF32, FIELD_OFFSET(mFlareBrightness, fxSunLight));
    addField("FlareSize", TypeF32, FIELD_OFFSET(mFlareSize, fxSunLight));
    addField("FadeTime", TypeF32, FIELD_OFFSET(mFadeTime, fxSunLight));
    // Exposed as a signed number, so a negative mode can be stored here; ResetAnimation turns it
    // into 0.
    addField("BlendMode", TypeS32, FIELD_OFFSET(mBlendMode, fxSunLight));
    endGroup("Lens Flare");
    addGroup("Animation Options");
    addField("AnimColour", TypeBool, FIELD_OFFSET(mUseColour, fxSunLight));
    addField("AnimBrightness", TypeBool, FIELD_OFFSET(mUseBrightness, fxSunLight));
    addField("AnimRotation", TypeBool, FIELD_OFFSET(mUseRotation, fxSunLight));
    addField("AnimSize", TypeBool, FIELD_OFFSET(mUseSize, fxSunLight));
    addField("AnimAzimuth", TypeBool, FIELD_OFFSET(mUseAzimuth, fxSunLight));
    addField("AnimElevation", TypeBool, FIELD_OFFSET(mUseElevation, fxSunLight));
    addField("LerpColour", TypeBool, FIELD_OFFSET(mLerpColour, fxSunLight));
    addField("LerpBrightness", TypeBool, FIELD_OFFSET(mLerpBrightness, fxSunLight));
    addField("LerpRotation", TypeBool, FIELD_OFFSET(mLerpRotation, fxSunLight));
    addField("LerpSize", TypeBool, FIELD_OFFSET(mLerpSize, fxSunLight));
    addField("LerpAzimuth", TypeBool, FIELD_OFFSET(mLerpAzimuth, fxSunLight));
    addField("LerpElevation", TypeBool, FIELD_OFFSET(mLerpElevation, fxSunLight));
    addField("LinkFlareSize", TypeBool, FIELD_OFFSET(mLinkFlareSize, fxSunLight));
    addField("SingleColourKeys", TypeBool, FIELD_OFFSET(mSingleColourKeys, fxSunLight));
    endGroup("Animation Options");
    addGroup("Animation Extents");
    addField("MinColour", TypeColorF, FIELD_OFFSET(mMinColour, fxSunLight));
    addField("MaxColour", TypeColorF, FIELD_OFFSET(mMaxColour, fxSunLight));
    addField("MinBrightness", TypeF32, FIELD_OFFSET(mMinBrightness, fxSunLight));
    addField("MaxBrightness", TypeF32, FIELD_OFFSET(mMaxBrightness, fxSunLight));
    addField("MinRotation", TypeF32, FIELD_OFFSET(mMinRotation, fxSunLight));
    addField("MaxRotation", TypeF32, FIELD_OFFSET(mMaxRotation, fxSunLight));
    addField("MinSize", TypeF32, FIELD_OFFSET(mMinSize, fxSunLight));
    addField("MaxSize", TypeF32, FIELD_OFFSET(mMaxSize, fxSunLight));
    addField("MinAzimuth", TypeF32, FIELD_OFFSET(mMinAzimuth, fxSunLight));
    addField("MaxAzimuth", TypeF32, FIELD_OFFSET(mMaxAzimuth, fxSunLight));
    addField("MinElevation", TypeF32, FIELD_OFFSET(mMinElevation, fxSunLight));
    addField("MaxElevation", TypeF32, FIELD_OFFSET(mMaxElevation, fxSunLight));
    endGroup("Animation Extents");
    addGroup("Animation Keys");
    addField("RedKeys", TypeString, FIELD_OFFSET(mRedKeys, fxSunLight));
    addField("GreenKeys", TypeString, FIELD_OFFSET(mGreenKeys, fxSunLight));
    addField("BlueKeys", TypeString, FIELD_OFFSET(mBlueKeys, fxSunLight));
    addField("BrightnessKeys", TypeString, FIELD_OFFSET(mBrightnessKeys, fxSunLight));
    addField("RotationKeys", TypeString, FIELD_OFFSET(mRotationKeys, fxSunLight));
    addField("SizeKeys", TypeString, FIELD_OFFSET(mSizeKeys, fxSunLight));
    addField("AzimuthKeys", TypeString, FIELD_OFFSET(mAzimuthKeys, fxSunLight));
    addField("ElevationKeys", TypeString, FIELD_OFFSET(mElevationKeys, fxSunLight));
    endGroup("Animation Keys");
    addGroup("Animation Times");
    addField("ColourTime", TypeF32, FIELD_OFFSET(mColourTime, fxSunLight));
    addField("BrightnessTime", TypeF32, FIELD_OFFSET(mBrightnessTime, fxSunLight));
    addField("RotationTime", TypeF32, FIELD_OFFSET(mRotationTime, fxSunLight));
    addField("SizeTime", TypeF32, FIELD_OFFSET(mSizeTime, fxSunLight));
    addField("AzimuthTime", TypeF32, FIELD_OFFSET(mAzimuthTime, fxSunLight));
    addField("ElevationTime", TypeF32, FIELD_OFFSET(mElevationTime, fxSunLight));
    endGroup("Animation Times");
}

// Brings the derived state in line with the fields: key counts and rates first, then all six
// channels back to their start. Key strings and times may have been changed by any route before
// this call, so it is the common last step of defaults, inspector edits, updates and the script's
// reset.
void fxSunLight::ResetAnimation() {
    CheckAnimationKeys();
    for (KeyAnimation::Channel* c :
         {&mColourChannel, &mBrightnessChannel, &mRotationChannel, &mSizeChannel, &mAzimuthChannel, &mElevationChannel})
        c->reset();
    // Without a fresh time stamp the next frame would count all the time since the last drawn one
    // and the restarted channels would jump ahead.
    mLastAnimateTime = FxClock::virtualMilliseconds();
    // The cast catches negative modes with the same comparison: -1 becomes 4294967295, which is
    // above 2, and so falls back to mode 0 just as 3 does.
    if (U32(mBlendMode) > 2)
        mBlendMode = 0;
}

// Recounts the eight key strings and then derives each channel's rate from its count and time. The
// counts must come first, since the rates use them. AnimateSun trusts the stored counts to tell
// whether a string has keys, so this must run whenever a string changes on a ghost.
void fxSunLight::CheckAnimationKeys() {
    mRedKeysLength = CheckKeySyntax(mRedKeys);
    mGreenKeysLength = CheckKeySyntax(mGreenKeys);
    mBlueKeysLength = CheckKeySyntax(mBlueKeys);
    mBrightnessKeysLength = CheckKeySyntax(mBrightnessKeys);
    mRotationKeysLength = CheckKeySyntax(mRotationKeys);
    mSizeKeysLength = CheckKeySyntax(mSizeKeys);
    mAzimuthKeysLength = CheckKeySyntax(mAzimuthKeys);
    mElevationKeysLength = CheckKeySyntax(mElevationKeys);
    using KeyAnimation::keyRate;
    // Red, green and blue share one channel, and its rate comes from the red keys alone, even when
    // green and blue have strings of their own.
    mColourChannel.rate = keyRate(mRedKeysLength, mColourTime, mColourChannel.rate);
    mBrightnessChannel.rate = keyRate(mBrightnessKeysLength, mBrightnessTime, mBrightnessChannel.rate);
    mRotationChannel.rate = keyRate(mRotationKeysLength, mRotationTime, mRotationChannel.rate);
    mSizeChannel.rate = keyRate(mSizeKeysLength, mSizeTime, mSizeChannel.rate);
    mAzimuthChannel.rate = keyRate(mAzimuthKeysLength, mAzimuthTime, mAzimuthChannel.rate);
    mElevationChannel.rate = keyRate(mElevationKeysLength, mElevationTime, mElevationChannel.rate);
}

// Works out one frame's values from the seconds since the last one, then places the sun. Each
// channel's advance stands behind its use flag, so a channel that is switched off does not move
// and goes on from where it stopped when it is switched on again.
void fxSunLight::AnimateSun(F32 seconds) {
    // Colour: red, green and blue all from keys, or the static colour whole.
    // A channel whose time is not above 0 (from a field or the wire) is not animated: it takes the
    // value it has with its animation off.
    bool fromKeys = false;
    if (mUseColour && mColourChannel.advance(seconds, mColourTime)) {
        // Only red, green and blue are replaced below; alpha is carried over from the last frame
        // and is not used in drawing, which passes 1.
        ColorF colour = mAnimationColour;
        // With single keys the red string drives all three components, but each keeps its own
        // minimum and maximum, so one string can still run between two different colours.
        const bool single = mSingleColourKeys;
        const char* green = single ? mRedKeys : mGreenKeys;
        const char* blue = single ? mRedKeys : mBlueKeys;
        const bool haveGreen = single ? mRedKeysLength != 0 : mGreenKeysLength != 0;
        const bool haveBlue = single ? mRedKeysLength != 0 : mBlueKeysLength != 0;
        // All three strings must have keys. If just one of them is empty the frame uses the static
        // colour, never a mix of animated and static components.
        if (mRedKeysLength && haveGreen && haveBlue) {
            colour.red = mColourChannel.value(mRedKeys, mLerpColour, mMinColour.red, mMaxColour.red);
            colour.green = mColourChannel.value(green, mLerpColour, mMinColour.green, mMaxColour.green);
            colour.blue = mColourChannel.value(blue, mLerpColour, mMinColour.blue, mMaxColour.blue);
            mAnimationColour = colour;
            fromKeys = true;
        }
    }
    // The colour has to be set anew in each frame, from keys or from the field, because the
    // brightness is multiplied into it in place further down. Otherwise a brightness of 0.5 would
    // halve it again with every frame.
    if (!fromKeys)
        mAnimationColour = mFlareColour;

    // An empty key string leaves brightness at its static value, unlike rotation, size, azimuth
    // and elevation, which then take their minimum. The channel still advances, since the key
    // count is tested last.
    mAnimationBrightness = mFlareBrightness;
    if (mUseBrightness && mBrightnessChannel.advance(seconds, mBrightnessTime) && mBrightnessKeysLength)
        mAnimationBrightness =
            mBrightnessChannel.value(mBrightnessKeys, mLerpBrightness, mMinBrightness, mMaxBrightness);

    // Rotation has no static field, so an unanimated flare stands at 0 degrees.
    mAnimationRotation = 0;
    if (mUseRotation && mRotationChannel.advance(seconds, mRotationTime)) {
        mAnimationRotation = mMinRotation;
        if (mRotationKeysLength)
            mAnimationRotation = mRotationChannel.value(mRotationKeys, mLerpRotation, mMinRotation, mMaxRotation);
    }

    mAnimationSize = mFlareSize;
    if (mUseSize && mSizeChannel.advance(seconds, mSizeTime)) {
        mAnimationSize = mMinSize;
        if (mSizeKeysLength)
            mAnimationSize = mSizeChannel.value(mSizeKeys, mLerpSize, mMinSize, mMaxSize);
    }

    // The result is kept because the direction below needs it: with the animation off,
    // mAnimationAzimuth still holds an old value and the static azimuth has to be used instead.
    // Elevation works the same way.
    const bool azimuthAnimated = mUseAzimuth && mAzimuthChannel.advance(seconds, mAzimuthTime);
    if (azimuthAnimated) {
        mAnimationAzimuth = mMinAzimuth;
        if (mAzimuthKeysLength)
            mAnimationAzimuth = mAzimuthChannel.value(mAzimuthKeys, mLerpAzimuth, mMinAzimuth, mMaxAzimuth);
    }
    const bool elevationAnimated = mUseElevation && mElevationChannel.advance(seconds, mElevationTime);
    if (elevationAnimated) {
        mAnimationElevation = mMinElevation;
        if (mElevationKeysLength)
            mAnimationElevation = mElevationChannel.value(mElevationKeys, mLerpElevation, mMinElevation, mMaxElevation);
    }

    // The product is not limited here: colour (1, 0.5, 0) at brightness 2 becomes (2, 1, 0). The
    // linked flare size in renderObject is computed from these scaled values.
    mAnimationColour.red *= mAnimationBrightness;
    mAnimationColour.green *= mAnimationBrightness;
    mAnimationColour.blue *= mAnimationBrightness;

    // Sun placement, just inside the far end of the view from the camera.
    const Point3F direction = sunDirection(azimuthAnimated ? mAnimationAzimuth : mSunAzimuth,
                                           elevationAnimated ? mAnimationElevation : mSunElevation);
    // Cleared first, so that a frame without a server connection or camera transform leaves no
    // usable position. renderObject tests this flag before it reads mSunlightPosition, which would
    // otherwise be left over from an earlier frame.
    mSunPlaced = false;
    GameConnection* conn = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    MatrixF camera;
    if (conn && conn->getControlCameraTransform(0.0f, &camera)) {
        // Without a client scene graph the distance is 0 and the point falls on the camera itself.
        // With a visible distance of 1000 it lies 999 units away, short of the limit at which it
        // could be cut off.
        const F32 distance = gClientSceneGraph ? gClientSceneGraph->getVisibleDistance() : 0.0f;
        mSunlightPosition = camera.getPosition() + direction * (0.999f * distance);
        mSunPlaced = true;
    }
}

// Turns degrees into a unit vector: azimuth 0 points along +Y, azimuth 90 along +X and elevation
// 90 along +Z. The angles really used, after folding and limiting, are handed back through the two
// optional pointers.
Point3F fxSunLight::sunDirection(F32 a, F32 e, F32* placedAzimuth, F32* placedElevation) {
    // An elevation past the zenith or nadir is turned into one on the opposite side: azimuth 30
    // with elevation 120 becomes 210 with 60. The fold alone does not move the direction, as the
    // signs of both factors flip together; it changes the angles that are limited and handed back.
    // This lets an animation sweep from -30 to 210, horizon to horizon, with one azimuth.
    if (e < -90.0f || e > 90.0f) {
        e = e < -90.0f ? -180.0f - e : 180.0f - e;
        a = a >= 180.0f ? a - 180.0f : a + 180.0f;
    }
    // NaN fails both comparisons: it becomes the lower limit instead of passing a plain clamp.
    a = a >= 0.0f ? std::min(a, 359.0f) : 0.0f;
    // Only one fold is made, so large inputs can still be out of range here: 1000 folds to -820
    // and is limited to -360. A NaN also ends at -360, which is level with the horizon.
    e = e >= -360.0f ? std::min(e, 360.0f) : -360.0f;
    if (placedAzimuth)
        *placedAzimuth = a;
    if (placedElevation)
        *placedElevation = e;
    // The angles are converted in double precision and narrowed only at the end, because the
    // result is multiplied by the whole visible distance, which magnifies any error in it.
    const F64 ar = F64(a) * M_PI / 180.0, er = F64(e) * M_PI / 180.0;
    return Point3F(F32(std::sin(ar) * std::cos(er)), F32(std::cos(ar) * std::cos(er)), F32(std::sin(er)));
}

// Stores both names, taking null as empty, and on a ghost loads the textures too. The server keeps
// only the names. Calling it with the current names, as onAdd does, simply loads them.
void fxSunLight::setFlareBitmaps(const char* local, const char* remote) {
    mLocalFlareTextureName = Con::intern(local ? local : "");
    mRemoteFlareTextureName = Con::intern(remote ? remote : "");
    if (isGhost()) {
        // Both handles are dropped before loading, so an empty name leaves an empty handle rather
        // than the old texture. renderObject then draws nothing for that flare.
        mLocalFlareTexture = TextureHandle();
        mRemoteFlareTexture = TextureHandle();
        if (mLocalFlareTextureName[0])
            mLocalFlareTexture = TextureHandle(mLocalFlareTextureName, PlainTexture, true);
        if (mRemoteFlareTextureName[0])
            mRemoteFlareTexture = TextureHandle(mRemoteFlareTextureName, PlainTexture, true);
    }
    changed();
}

bool fxSunLight::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The box reaches 100000 units to each side, so that the object counts as visible almost
    // wherever the camera is and gets its render call. TestLOS has to shrink it for its ray.
    mObjBox.min.set(-1e5f, -1e5f, -1e5f);
    mObjBox.max.set(1e5f, 1e5f, 1e5f);
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    // Loads the textures for the names held by now, whether defaults or values set before the
    // object was added.
    if (isGhost())
        setFlareBitmaps(mLocalFlareTextureName, mRemoteFlareTextureName);
    return true;
}

// The object leaves the scene before its textures go, so it is no longer there to be drawn without
// them, and the parent's part comes last, undoing onAdd in reverse.
void fxSunLight::onRemove() {
    removeFromScene();
    if (isGhost()) {
        mLocalFlareTexture = TextureHandle();
        mRemoteFlareTexture = TextureHandle();
    }
    Parent::onRemove();
}

// The inspector has written the fields directly, so counts, rates and blend mode are brought up to
// date before the new configuration is marked for sending.
void fxSunLight::inspectPostApply() {
    ResetAnimation();
    Parent::inspectPostApply();
    setMaskBits(fxSunLightConfigChangeMask);
}

// One mask bit stands for the whole configuration, so changing a single field sends all of it. The
// stream carries no names or tags: every write here must have its read at the same place and of
// the same type in unpackUpdate, or all values after it are misread.
U32 fxSunLight::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & fxSunLightConfigChangeMask)) {
        stream->writeAffineTransform(mObjToWorld);
        stream->write(mEnable);
        stream->writeString(mLocalFlareTextureName);
        stream->writeString(mRemoteFlareTextureName);
        stream->write(mSunAzimuth);
        stream->write(mSunElevation);
        stream->write(mFlareTP);
        stream->write(mFlareColour);
        stream->write(mFlareBrightness);
        stream->write(mFlareSize);
        stream->write(mFadeTime);
        stream->write(mBlendMode);
        // These go out as single bits, unlike mEnable and mFlareTP above, which use write. The
        // order of this list, and of the three lists below, is repeated in unpackUpdate and must
        // be changed in both.
        for (bool flag : {mUseColour, mUseBrightness, mUseRotation, mUseSize, mUseAzimuth, mUseElevation, mLerpColour,
                          mLerpBrightness, mLerpRotation, mLerpSize, mLerpAzimuth, mLerpElevation, mLinkFlareSize,
                          mSingleColourKeys})
            stream->writeFlag(flag);
        stream->write(mMinColour);
        stream->write(mMaxColour);
        for (F32 v : {mMinBrightness, mMaxBrightness, mMinRotation, mMaxRotation, mMinSize, mMaxSize, mMinAzimuth,
                      mMaxAzimuth, mMinElevation, mMaxElevation})
            stream->write(v);
        for (const char* keys :
             {mRedKeys, mGreenKeys, mBlueKeys, mBrightnessKeys, mRotationKeys, mSizeKeys, mAzimuthKeys, mElevationKeys})
            stream->writeString(keys);
        for (F32 v : {mColourTime, mBrightnessTime, mRotationTime, mSizeTime, mAzimuthTime, mElevationTime})
            stream->write(v);
        stream->write(mLockToRealSun);
    }
    return retMask;
}

// Reads what packUpdate wrote, in the same order. When the flag is clear, only the parent's part
// was sent and the running animation is left alone.
void fxSunLight::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (!stream->readFlag())
        return;
    MatrixF mat;
    stream->readAffineTransform(&mat);
    stream->read(&mEnable);
    // The two names are read in separate statements because C++ does not fix the order in which
    // arguments are evaluated, and the local name comes first in the stream.
    const char* local = stream->readSTString();
    const char* remote = stream->readSTString();
    // This runs with each configuration update, so both textures are dropped and requested again
    // even if only some other field changed.
    setFlareBitmaps(local, remote);
    stream->read(&mSunAzimuth);
    stream->read(&mSunElevation);
    stream->read(&mFlareTP);
    stream->read(&mFlareColour);
    stream->read(&mFlareBrightness);
    stream->read(&mFlareSize);
    stream->read(&mFadeTime);
    stream->read(&mBlendMode);
    for (bool* flag : {&mUseColour, &mUseBrightness, &mUseRotation, &mUseSize, &mUseAzimuth, &mUseElevation,
                       &mLerpColour, &mLerpBrightness, &mLerpRotation, &mLerpSize, &mLerpAzimuth, &mLerpElevation,
                       &mLinkFlareSize, &mSingleColourKeys})
        *flag = stream->readFlag();
    stream->read(&mMinColour);
    stream->read(&mMaxColour);
    for (F32* v : {&mMinBrightness, &mMaxBrightness, &mMinRotation, &mMaxRotation, &mMinSize, &mMaxSize, &mMinAzimuth,
                   &mMaxAzimuth, &mMinElevation, &mMaxElevation})
        stream->read(v);
    for (StringTableEntry* keys : {&mRedKeys, &mGreenKeys, &mBlueKeys, &mBrightnessKeys, &mRotationKeys, &mSizeKeys,
                                   &mAzimuthKeys, &mElevationKeys})
        *keys = stream->readSTString();
    for (F32* v : {&mColourTime, &mBrightnessTime, &mRotationTime, &mSizeTime, &mAzimuthTime, &mElevationTime})
        stream->read(v);
    stream->read(&mLockToRealSun);
    // The transform was read first but is applied only now, once the whole configuration has been
    // taken from the stream.
    setTransform(mat);
    // Times and blend mode arrive unchecked. This recounts the keys and limits the mode, and it
    // also means that any configuration change on the server restarts all the animations on the
    // client.
    ResetAnimation();
}

// Queues the two flare images, at most once for each state and key. The result is false on every
// path, whether or not images were queued.
bool fxSunLight::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (!mEnable)
        return false;
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        // The sort type does two jobs: it puts the remote flare before and the local flare after
        // the other translucent images, and it is how renderObject tells the two calls apart.
        auto* remote = new SceneRenderImage;
        remote->object = this;
        remote->isTranslucent = true;
        remote->sortType = SceneRenderImage::SortFirst;
        state->insertRenderImage(remote);
        auto* local = new SceneRenderImage;
        local->object = this;
        local->isTranslucent = true;
        local->sortType = SceneRenderImage::SortLast;
        state->insertRenderImage(local);
    }
    // Done here so that the angles are current before renderObject places the sun, and done even
    // when the object itself is not rendered in this state.
    if (mLockToRealSun)
        lockToRealSun();
    return false;
}

// Replaces the azimuth and elevation fields with those of the scene's special light 0. If there is
// no scene graph, light manager or such light, the last angles stay. On a ghost, changed() sends
// nothing, so this stays a local matter.
void fxSunLight::lockToRealSun() {
    SceneLightManager* manager = gClientSceneGraph ? gClientSceneGraph->getLightManager() : nullptr;
    LightInfo* sun = manager ? manager->lkGetSpecialLight(0) : nullptr;
    if (!sun)
        return;
    // The light's direction is the way its rays travel, so it is negated to point at the sun. The
    // angles come back in radians: a pitch of 0.5236 gives an elevation of 30 degrees.
    Point3F towards = -sun->mDirection;
    F32 yaw, pitch;
    MathUtils::getAnglesFromVector(towards, yaw, pitch);
    mSunElevation = F32(F64(pitch) * 180.0 / M_PI);
    mSunAzimuth = F32(F64(yaw) * 180.0 / M_PI);
    changed();
}

// Draws one of the two flares, the local one for a SortLast image and the remote one for anything
// else, a null image included. The remote call also does the frame's timing and animation, and
// does so before the texture test, so the local flare still works when there is no remote bitmap.
void fxSunLight::renderObject(SceneState* state, SceneRenderImage* image) {
    const bool local = image && image->sortType == SceneRenderImage::SortLast;
    if (!local) {
        const U32 now = FxClock::virtualMilliseconds();
        // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967290 to 10
        // gives 16 ms.
        mElapsedTime = F32(U32(now - mLastAnimateTime)) / 1000.0f;
        mLastAnimateTime = FxClock::virtualMilliseconds();
        AnimateSun(mElapsedTime);
    }
    const TextureHandle& texture = local ? mLocalFlareTexture : mRemoteFlareTexture;
    if (!texture)
        return;

    // From here to FlareDraw::end there is no early return. A flare that cannot be shown keeps
    // size 0 and skips only the drawing, so the state changed here is put back in every case.
    const RectI viewport = FlareDraw::begin(state, getTransform(), mSunlightPosition);

    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_TEXTURE_2D);
    // The flare must not write depth, or its square would hide things drawn after it, even where
    // the texture is transparent.
    zuvedDepthMask(GL_FALSE);
    // The local flare ignores depth and is drawn whole over the scene; whether it shows at all is
    // decided by the line of sight test below. The remote flare is cut off by whatever depth is
    // already there.
    if (local)
        zuvedDisable(GL_DEPTH_TEST);
    else
        zuvedEnable(GL_DEPTH_TEST);
    FlareDraw::setBlend(mBlendMode, "fxSunLight");
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    F32 size = 0.0f;
    GameConnection* conn = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    ShapeBase* control = conn ? conn->getControlObject() : nullptr;
    Point3F screen;
    // Size remains 0 unless the sun was placed this frame, there is a control object and the point
    // lies on the screen.
    if (mSunPlaced && control && dglPointToScreen(mSunlightPosition, screen)) {
        MatrixF eyeTransform;
        control->getEyeTransform(&eyeTransform);
        const F32 pixelScale = dglGetPixelScale();
        // For example, a distance of 800 with a pixel scale of 400 and an animated size of 1 gives
        // 800 / 400 * 0.5 = 1. The distance is taken from the eye, though the point was placed
        // from the camera, which may be elsewhere. The test above avoids dividing by zero.
        if (pixelScale > 0.0f)
            size = (mSunlightPosition - eyeTransform.getPosition()).len() / pixelScale * 0.5f * mAnimationSize;
    }
    // The local flare fades in while the sun is in sight and out while it is not. With a fade time
    // of 0.1 s and frames of 16 ms the step is 0.16, so it is full on the seventh frame. The
    // remote flare does not use the fade.
    if (local) {
        // A fade time of 0 or less fades at once instead of dividing by it.
        const F32 step = mFadeTime > 0.0f ? mElapsedTime / mFadeTime : 1.0f;
        // When the sun was not placed the ray is not cast at all, and the flare fades out as if it
        // were blocked.
        if (mSunPlaced && TestLOS(mSunlightPosition)) {
            if (mFadeAmount < 1.0f)
                mFadeAmount = std::min(1.0f, mFadeAmount + step);
        } else if (mFadeAmount > 0.0f) {
            mFadeAmount = std::max(0.0f, mFadeAmount - step);
        }
        // The fade acts by shrinking the square; the alpha passed when drawing stays 1.
        size *= mFadeAmount;
    }
    // Scales the size by the colour's luminance. The weights add up to 1, so plain white keeps its
    // size and pure red shrinks to about 21 percent. Brightness is already in the colour, so white
    // at brightness 0.5 gives half the size.
    if (mLinkFlareSize)
        size *=
            0.212671f * mAnimationColour.red + 0.71516f * mAnimationColour.green + 0.072169f * mAnimationColour.blue;

    if (size > 0.0f) {
        zuvedBindTexture(GL_TEXTURE_2D, texture.getGLName());
        zuvedColor4f(mAnimationColour.red, mAnimationColour.green, mAnimationColour.blue, 1.0f);
        FlareDraw::drawSquare(size, mAnimationRotation);
    }

    zuvedDepthMask(GL_TRUE);
    FlareDraw::end(viewport);
}

// Tells whether the local flare may be seen: a ray from the camera to the sun point must hit
// nothing. A missing connection, control object or camera counts as not visible. All these tests
// come before collision and the box are altered, so that no early return can leave them changed.
bool fxSunLight::TestLOS(const Point3F& sunPoint) {
    GameConnection* conn = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    if (!conn)
        return false;
    ShapeBase* control = conn->getControlObject();
    if (!control)
        return false;
    if (!(control->getTypeMask() & (CameraObjectType | PlayerObjectType | VehicleObjectType)))
        return false;
    const bool firstPerson = control->isFirstPerson();
    // Outside first person the flare is shown only if mFlareTP allows it.
    if (!firstPerson && !mFlareTP)
        return false;
    MatrixF camera;
    if (!conn->getControlCameraTransform(0.0f, &camera))
        return false;
    // In first person the camera sits at the control object, whose own shape would stop the ray.
    // In third person it keeps its collision and can hide the sun.
    if (firstPerson)
        control->disableCollision();
    // This object has StaticObjectType, which is in the ray's mask, and its box surrounds the
    // camera, so it could block its own ray. For the cast the box shrinks to one unit around the
    // object's position. The world box and render transform must be refreshed after both the
    // change and the restoring.
    const Box3F saved = mObjBox;
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    RayInfo info;
    const U32 mask = StaticObjectType | TerrainObjectType | InteriorObjectType | ShapeBaseObjectType |
                     PlayerObjectType | ItemObjectType | StaticTSObjectType;
    // castRay reports a hit, so the answer is inverted. Only the fact of a hit matters; where it
    // was, in info, is not used.
    const bool clear = !gClientContainer.castRay(camera.getPosition(), sunPoint, mask, &info);
    mObjBox = saved;
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    // Must mirror the condition of the disabling above, so that each disable has its enable.
    if (firstPerson)
        control->enableCollision();
    return clear;
}

// ---- setters ----

void fxSunLight::changed() {
    // Only the server's object marks itself for sending. Setters and lockToRealSun may therefore
    // run on a ghost, where the change lasts until the next configuration update overwrites it.
    if (!isGhost())
        setMaskBits(fxSunLightConfigChangeMask);
}

// These setters store the value unchecked and do not restart the animation on the spot. A blend
// mode out of range therefore stays in the server's field; the client corrects it when
// ResetAnimation runs at the end of unpackUpdate.
#define FX_SUN_SETTER(name, type, field)                                                                               \
    void fxSunLight::name(type v) {                                                                                    \
        field = v;                                                                                                     \
        changed();                                                                                                     \
    }
FX_SUN_SETTER(setEnable, bool, mEnable)
FX_SUN_SETTER(setSunAzimuth, F32, mSunAzimuth)
FX_SUN_SETTER(setSunElevation, F32, mSunElevation)
FX_SUN_SETTER(setFlareTP, bool, mFlareTP)
FX_SUN_SETTER(setFlareColour, const ColorF&, mFlareColour)
FX_SUN_SETTER(setFlareBrightness, F32, mFlareBrightness)
FX_SUN_SETTER(setFlareSize, F32, mFlareSize)
FX_SUN_SETTER(setFadeTime, F32, mFadeTime)
FX_SUN_SETTER(setBlendMode, U32, mBlendMode)
FX_SUN_SETTER(setUseColour, bool, mUseColour)
FX_SUN_SETTER(setUseBrightness, bool, mUseBrightness)
FX_SUN_SETTER(setUseRotation, bool, mUseRotation)
FX_SUN_SETTER(setUseSize, bool, mUseSize)
FX_SUN_SETTER(setUseAzimuth, bool, mUseAzimuth)
FX_SUN_SETTER(setUseElevation, bool, mUseElevation)
FX_SUN_SETTER(setLerpColour, bool, mLerpColour)
FX_SUN_SETTER(setLerpBrightness, bool, mLerpBrightness)
FX_SUN_SETTER(setLerpRotation, bool, mLerpRotation)
FX_SUN_SETTER(setLerpSize, bool, mLerpSize)
FX_SUN_SETTER(setLerpAzimuth, bool, mLerpAzimuth)
FX_SUN_SETTER(setLerpElevation, bool, mLerpElevation)
FX_SUN_SETTER(setLinkFlareSize, bool, mLinkFlareSize)
FX_SUN_SETTER(setSingleColourKeys, bool, mSingleColourKeys)
FX_SUN_SETTER(setMinColour, const ColorF&, mMinColour)
FX_SUN_SETTER(setMaxColour, const ColorF&, mMaxColour)
FX_SUN_SETTER(setMinBrightness, F32, mMinBrightness)
FX_SUN_SETTER(setMaxBrightness, F32, mMaxBrightness)
FX_SUN_SETTER(setMinRotation, F32, mMinRotation)
FX_SUN_SETTER(setMaxRotation, F32, mMaxRotation)
FX_SUN_SETTER(setMinSize, F32, mMinSize)
FX_SUN_SETTER(setMaxSize, F32, mMaxSize)
FX_SUN_SETTER(setMinAzimuth, F32, mMinAzimuth)
FX_SUN_SETTER(setMaxAzimuth, F32, mMaxAzimuth)
FX_SUN_SETTER(setMinElevation, F32, mMinElevation)
FX_SUN_SETTER(setMaxElevation, F32, mMaxElevation)
#undef FX_SUN_SETTER

// Key setters store the string; a ghost counts its keys again at once, so that its animation
// never works from the count of a string it no longer holds.
#define FX_SUN_KEYS(name, field)                                                                                       \
    void fxSunLight::name(const char* v) {                                                                             \
        field = Con::intern(v ? v : "");                                                                               \
        if (isGhost())                                                                                                 \
            CheckAnimationKeys();                                                                                      \
        changed();                                                                                                     \
    }
FX_SUN_KEYS(setRedKeys, mRedKeys)
FX_SUN_KEYS(setGreenKeys, mGreenKeys)
FX_SUN_KEYS(setBlueKeys, mBlueKeys)
FX_SUN_KEYS(setBrightnessKeys, mBrightnessKeys)
FX_SUN_KEYS(setRotationKeys, mRotationKeys)
FX_SUN_KEYS(setSizeKeys, mSizeKeys)
FX_SUN_KEYS(setAzimuthKeys, mAzimuthKeys)
FX_SUN_KEYS(setElevationKeys, mElevationKeys)
#undef FX_SUN_KEYS

// Times of 0 or less are ignored: nothing stored, nothing sent.
#define FX_SUN_TIME(name, field)                                                                                       \
    void fxSunLight::name(F32 v) {                                                                                     \
        if (!(v > 0.0f))                                                                                               \
            return;                                                                                                    \
        field = v;                                                                                                     \
        changed();                                                                                                     \
    }
FX_SUN_TIME(setColourTime, mColourTime)
FX_SUN_TIME(setBrightnessTime, mBrightnessTime)
FX_SUN_TIME(setRotationTime, mRotationTime)
FX_SUN_TIME(setSizeTime, mSizeTime)
FX_SUN_TIME(setAzimuthTime, mAzimuthTime)
FX_SUN_TIME(setElevationTime, mElevationTime)
#undef FX_SUN_TIME

void fxSunLight::reset() {
    // Resets this object's own channels, then marks the configuration as changed although no field
    // is new: its arrival makes the ghost call ResetAnimation too, and that is how the restart
    // reaches the clients.
    ResetAnimation();
    changed();
}

// ---- script methods ----

#define FX_SUN_BOOL(name)                                                                                              \
    ConsoleMethod(fxSunLight, name, void, 3, 3, "(bool)") {                                                            \
        object->name(dAtob(argv[2]));                                                                                  \
    }
// The setter is called only if the text converts to a number; otherwise the field keeps its value
// and nothing is sent. The method name is built into the text handed to the converter.
#define FX_SUN_FLOAT(name)                                                                                             \
    ConsoleMethod(fxSunLight, name, void, 3, 3, "(float)") {                                                           \
        F32 value;                                                                                                     \
        if (ScriptNumber::toFloat(argv[2], "fxSunLight::" #name " value", &value))                                     \
            object->name(value);                                                                                       \
    }
// All three components must convert or the colour is left as it was. Script cannot give an alpha;
// it is set to 1.
#define FX_SUN_COLOUR(name)                                                                                            \
    ConsoleMethod(fxSunLight, name, void, 5, 5, "(red, green, blue)") {                                                \
        F32 c[3];                                                                                                      \
        if (ScriptNumber::toFloats(argv + 2, 3, "fxSunLight::" #name " colour", c))                                    \
            object->name(ColorF(c[0], c[1], c[2], 1.0f));                                                              \
    }
// Used for the key strings, which are passed on as they are. Their syntax is looked at later, in
// CheckAnimationKeys.
#define FX_SUN_STRING(name)                                                                                            \
    ConsoleMethod(fxSunLight, name, void, 3, 3, "(keys)") {                                                            \
        object->name(argv[2]);                                                                                         \
    }

FX_SUN_BOOL(setEnable)
ConsoleMethod(fxSunLight, setFlareBitmaps, void, 4, 4, "(local, remote)") {
    object->setFlareBitmaps(argv[2], argv[3]);
}
// While LockToRealSun is on and the scene has its sun light, the client overwrites both angles
// each time it prepares to render, so values set here show only with the lock off.
FX_SUN_FLOAT(setSunAzimuth)
FX_SUN_FLOAT(setSunElevation)
FX_SUN_BOOL(setFlareTP)
FX_SUN_COLOUR(setFlareColour)
FX_SUN_FLOAT(setFlareBrightness)
FX_SUN_FLOAT(setFlareSize)
FX_SUN_FLOAT(setFadeTime)
ConsoleMethod(fxSunLight, setBlendMode, void, 3, 3, "(mode)") {
    // A negative number wraps to a large unsigned one, which ResetAnimation later treats like any
    // other mode above 2 and sets to 0.
    object->setBlendMode(U32(dAtoi(argv[2])));
}
FX_SUN_BOOL(setUseColour)
FX_SUN_BOOL(setUseBrightness)
FX_SUN_BOOL(setUseRotation)
FX_SUN_BOOL(setUseSize)
FX_SUN_BOOL(setUseAzimuth)
FX_SUN_BOOL(setUseElevation)
FX_SUN_BOOL(setLerpColour)
FX_SUN_BOOL(setLerpBrightness)
FX_SUN_BOOL(setLerpRotation)
FX_SUN_BOOL(setLerpSize)
FX_SUN_BOOL(setLerpAzimuth)
FX_SUN_BOOL(setLerpElevation)
FX_SUN_BOOL(setLinkFlareSize)
FX_SUN_BOOL(setSingleColourKeys)
FX_SUN_COLOUR(setMinColour)
FX_SUN_COLOUR(setMaxColour)
FX_SUN_FLOAT(setMinBrightness)
FX_SUN_FLOAT(setMaxBrightness)
FX_SUN_FLOAT(setMinRotation)
FX_SUN_FLOAT(setMaxRotation)
FX_SUN_FLOAT(setMinSize)
FX_SUN_FLOAT(setMaxSize)
FX_SUN_FLOAT(setMinAzimuth)
FX_SUN_FLOAT(setMaxAzimuth)
FX_SUN_FLOAT(setMinElevation)
FX_SUN_FLOAT(setMaxElevation)
FX_SUN_STRING(setRedKeys)
FX_SUN_STRING(setGreenKeys)
FX_SUN_STRING(setBlueKeys)
FX_SUN_STRING(setBrightnessKeys)
FX_SUN_STRING(setRotationKeys)
FX_SUN_STRING(setSizeKeys)
FX_SUN_STRING(setAzimuthKeys)
FX_SUN_STRING(setElevationKeys)
FX_SUN_FLOAT(setColourTime)
FX_SUN_FLOAT(setBrightnessTime)
FX_SUN_FLOAT(setRotationTime)
FX_SUN_FLOAT(setSizeTime)
FX_SUN_FLOAT(setAzimuthTime)
FX_SUN_FLOAT(setElevationTime)
ConsoleMethod(fxSunLight, reset, void, 2, 2, "()") {
    object->reset();
}
