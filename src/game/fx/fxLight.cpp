/*
 * Runs a point light that can also show a camera-facing flare, or an icon while a mission is
 * edited. The datablock holds the settings and key strings, and each light keeps its own clocks,
 * cached key lengths and current animated values. ResetAnimation checks the settings and must run
 * after the datablock or its keys change, since AnimateLight relies on the cached lengths and
 * rates. On clients registerLights steps the animation and hands the result to the light manager,
 * while prepRenderImage queues the flare that renderObject draws, sized by distance and by a fade
 * that follows TestLOS. Server-side changes set one mask bit, and the update it causes makes the
 * ghost restart its animation.
 */
#include "game/fx/fxLight.h"
#include "game/fx/flareDraw.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/stringTableEntry.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/mission/missionMarker.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>

IMPLEMENT_NET_CLASS_RECORD(fxLightData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(fxLight, 1, AbstractClassRep::NetTypeObject, 0);

namespace {
const char* const IconName = "common/lighting/fxlighticon.png";
} // namespace

// The static flag makes a second call do nothing, so neither class record is registered twice.
void fxLight::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&fxLightData::dynClassRep);
    AbstractClassRep::registerClassRep(&fxLight::dynClassRep);
}

// ---- fxLightData ----

fxLightData::fxLightData() {
    mFlareBitmap = Con::intern("");
    // All seven key strings start from the same interned default, so packData and
    // CheckAnimationKeys have a string to work on even when a script sets no keys.
    mRedKeys = mGreenKeys = mBlueKeys = mBrightnessKeys = mRadiusKeys = mOffsetKeys = mRotationKeys =
        Con::intern("AZA");
}

// Script names do not all match the members: the Anim* switches, for example, fill the mUse*
// flags. Nothing is range-checked here; ResetAnimation and AnimateLight correct the distances,
// blend mode and times later.
void fxLightData::initPersistFields() {
    Parent::initPersistFields();
    addField("LightOn", TypeBool, FIELD_OFFSET(mLightOn, fxLightData));
    addField("Radius", TypeF32, FIELD_OFFSET(mRadius, fxLightData));
    addField("Brightness", TypeF32, FIELD_OFFSET(mBrightness, fxLightData));
    addField("Colour", TypeColorF, FIELD_OFFSET(mColour, fxLightData));
    addField("FlareOn", TypeBool, FIELD_OFFSET(mFlareOn, fxLightData));
    addField("FlareTP", TypeBool, FIELD_OFFSET(mFlareTP, fxLightData));
    addField("FlareBitmap", TypeFilename, FIELD_OFFSET(mFlareBitmap, fxLightData));
    addField("FlareColour", TypeColorF, FIELD_OFFSET(mFlareColour, fxLightData));
    addField("ConstantSizeOn", TypeBool, FIELD_OFFSET(mConstantSizeOn, fxLightData));
    addField("ConstantSize", TypeF32, FIELD_OFFSET(mConstantSize, fxLightData));
    addField("NearSize", TypeF32, FIELD_OFFSET(mNearSize, fxLightData));
    addField("FarSize", TypeF32, FIELD_OFFSET(mFarSize, fxLightData));
    addField("NearDistance", TypeF32, FIELD_OFFSET(mNearDistance, fxLightData));
    addField("FarDistance", TypeF32, FIELD_OFFSET(mFarDistance, fxLightData));
    addField("FadeTime", TypeF32, FIELD_OFFSET(mFadeTime, fxLightData));
    addField("BlendMode", TypeS32, FIELD_OFFSET(mBlendMode, fxLightData));
    addField("AnimColour", TypeBool, FIELD_OFFSET(mUseColour, fxLightData));
    addField("AnimBrightness", TypeBool, FIELD_OFFSET(mUseBrightness, fxLightData));
    addField("AnimRadius", TypeBool, FIELD_OFFSET(mUseRadius, fxLightData));
    addField("AnimOffsets", TypeBool, FIELD_OFFSET(mUseOffsets, fxLightData));
    addField("AnimRotation", TypeBool, FIELD_OFFSET(mUseRotation, fxLightData));
    addField("LinkFlare", TypeBool, FIELD_OFFSET(mLinkFlare, fxLightData));
    addField("LinkFlareSize", TypeBool, FIELD_OFFSET(mLinkFlareSize, fxLightData));
    addField("MinColour", TypeColorF, FIELD_OFFSET(mMinColour, fxLightData));
    addField("MaxColour", TypeColorF, FIELD_OFFSET(mMaxColour, fxLightData));
    addField("MinBrightness", TypeF32, FIELD_OFFSET(mMinBrightness, fxLightData));
    addField("MaxBrightness", TypeF32, FIELD_OFFSET(mMaxBrightness, fxLightData));
    addField("MinRadius", TypeF32, FIELD_OFFSET(mMinRadius, fxLightData));
    addField("MaxRadius", TypeF32, FIELD_OFFSET(mMaxRadius, fxLightData));
    addField("StartOffset", TypePoint3F, FIELD_OFFSET(mStartOffset, fxLightData));
    addField("EndOffset", TypePoint3F, FIELD_OFFSET(mEndOffset, fxLightData));
    addField("MinRotation", TypeF32, FIELD_OFFSET(mMinRotation, fxLightData));
    addField("MaxRotation", TypeF32, FIELD_OFFSET(mMaxRotation, fxLightData));
    addField("SingleColourKeys", TypeBool, FIELD_OFFSET(mSingleColourKeys, fxLightData));
    addField("RedKeys", TypeString, FIELD_OFFSET(mRedKeys, fxLightData));
    addField("GreenKeys", TypeString, FIELD_OFFSET(mGreenKeys, fxLightData));
    addField("BlueKeys", TypeString, FIELD_OFFSET(mBlueKeys, fxLightData));
    addField("BrightnessKeys", TypeString, FIELD_OFFSET(mBrightnessKeys, fxLightData));
    addField("RadiusKeys", TypeString, FIELD_OFFSET(mRadiusKeys, fxLightData));
    addField("OffsetKeys", TypeString, FIELD_OFFSET(mOffsetKeys, fxLightData));
    addField("RotationKeys", TypeString, FIELD_OFFSET(mRotationKeys, fxLightData));
    addField("ColourTime", TypeF32, FIELD_OFFSET(mColourTime, fxLightData));
    addField("BrightnessTime", TypeF32, FIELD_OFFSET(mBrightnessTime, fxLightData));
    addField("RadiusTime", TypeF32, FIELD_OFFSET(mRadiusTime, fxLightData));
    addField("OffsetTime", TypeF32, FIELD_OFFSET(mOffsetTime, fxLightData));
    addField("RotationTime", TypeF32, FIELD_OFFSET(mRotationTime, fxLightData));
    addField("LerpColour", TypeBool, FIELD_OFFSET(mLerpColour, fxLightData));
    addField("LerpBrightness", TypeBool, FIELD_OFFSET(mLerpBrightness, fxLightData));
    addField("LerpRadius", TypeBool, FIELD_OFFSET(mLerpRadius, fxLightData));
    addField("LerpOffset", TypeBool, FIELD_OFFSET(mLerpOffset, fxLightData));
    addField("LerpRotation", TypeBool, FIELD_OFFSET(mLerpRotation, fxLightData));
}

bool fxLightData::onAdd() {
    return Parent::onAdd();
}

// The order of these writes is the wire format, and unpackData must read the same sequence. It is
// not the order of initPersistFields: FlareBitmap and FlareColour, for instance, go before
// FlareOn. A new field has to be added at the same place in both methods.
void fxLightData::packData(BitStream* stream) {
    // GameBaseData adds nothing to the wire, so SimDataBlock's part is the whole parent part.
    SimDataBlock::packData(stream);
    stream->write(mLightOn);
    stream->write(mRadius);
    stream->write(mBrightness);
    stream->write(mColour);
    stream->writeString(mFlareBitmap);
    stream->write(mFlareColour);
    stream->write(mFlareOn);
    stream->write(mFlareTP);
    stream->write(mConstantSizeOn);
    stream->write(mConstantSize);
    stream->write(mNearSize);
    stream->write(mFarSize);
    stream->write(mNearDistance);
    stream->write(mFarDistance);
    stream->write(mFadeTime);
    stream->write(mBlendMode);
    // Some booleans go through write and others, from here on, through writeFlag. The reader has
    // to use the matching call for each field, or everything after it is misread.
    stream->writeFlag(mUseColour);
    stream->writeFlag(mUseBrightness);
    stream->writeFlag(mUseRadius);
    stream->writeFlag(mUseOffsets);
    stream->writeFlag(mUseRotation);
    stream->writeFlag(mLinkFlare);
    stream->writeFlag(mLinkFlareSize);
    stream->write(mMinColour);
    stream->write(mMaxColour);
    stream->write(mMinBrightness);
    stream->write(mMaxBrightness);
    stream->write(mMinRadius);
    stream->write(mMaxRadius);
    stream->write(mStartOffset.x);
    stream->write(mStartOffset.y);
    stream->write(mStartOffset.z);
    stream->write(mEndOffset.x);
    stream->write(mEndOffset.y);
    stream->write(mEndOffset.z);
    stream->write(mMinRotation);
    stream->write(mMaxRotation);
    stream->writeFlag(mSingleColourKeys);
    stream->writeString(mRedKeys);
    stream->writeString(mGreenKeys);
    stream->writeString(mBlueKeys);
    stream->writeString(mBrightnessKeys);
    stream->writeString(mRadiusKeys);
    stream->writeString(mOffsetKeys);
    stream->writeString(mRotationKeys);
    stream->write(mColourTime);
    stream->write(mBrightnessTime);
    stream->write(mRadiusTime);
    stream->write(mOffsetTime);
    stream->write(mRotationTime);
    stream->writeFlag(mLerpColour);
    stream->writeFlag(mLerpBrightness);
    stream->writeFlag(mLerpRadius);
    stream->writeFlag(mLerpOffset);
    stream->writeFlag(mLerpRotation);
}

// Mirrors packData field for field. Values are stored as they arrive; distances and blend mode are
// brought into range only when a light using this datablock runs ResetAnimation, and the times
// when AnimateLight runs.
void fxLightData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&mLightOn);
    stream->read(&mRadius);
    stream->read(&mBrightness);
    stream->read(&mColour);
    mFlareBitmap = Con::intern(stream->readSTString());
    stream->read(&mFlareColour);
    stream->read(&mFlareOn);
    stream->read(&mFlareTP);
    stream->read(&mConstantSizeOn);
    stream->read(&mConstantSize);
    stream->read(&mNearSize);
    stream->read(&mFarSize);
    stream->read(&mNearDistance);
    stream->read(&mFarDistance);
    stream->read(&mFadeTime);
    stream->read(&mBlendMode);
    mUseColour = stream->readFlag();
    mUseBrightness = stream->readFlag();
    mUseRadius = stream->readFlag();
    mUseOffsets = stream->readFlag();
    mUseRotation = stream->readFlag();
    mLinkFlare = stream->readFlag();
    mLinkFlareSize = stream->readFlag();
    stream->read(&mMinColour);
    stream->read(&mMaxColour);
    stream->read(&mMinBrightness);
    stream->read(&mMaxBrightness);
    stream->read(&mMinRadius);
    stream->read(&mMaxRadius);
    stream->read(&mStartOffset.x);
    stream->read(&mStartOffset.y);
    stream->read(&mStartOffset.z);
    stream->read(&mEndOffset.x);
    stream->read(&mEndOffset.y);
    stream->read(&mEndOffset.z);
    stream->read(&mMinRotation);
    stream->read(&mMaxRotation);
    mSingleColourKeys = stream->readFlag();
    mRedKeys = stream->readSTString();
    mGreenKeys = stream->readSTString();
    mBlueKeys = stream->readSTString();
    mBrightnessKeys = stream->readSTString();
    mRadiusKeys = stream->readSTString();
    mOffsetKeys = stream->readSTString();
    mRotationKeys = stream->readSTString();
    stream->read(&mColourTime);
    stream->read(&mBrightnessTime);
    stream->read(&mRadiusTime);
    stream->read(&mOffsetTime);
    stream->read(&mRotationTime);
    mLerpColour = stream->readFlag();
    mLerpBrightness = stream->readFlag();
    mLerpRadius = stream->readFlag();
    mLerpOffset = stream->readFlag();
    mLerpRotation = stream->readFlag();
}

// ---- fxLight ----

fxLight::fxLight() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    // ScopeAlways ghosts the light to clients whatever their distance from it.
    mNetFlags |= Ghostable | ScopeAlways;
    mLight.mType = LightInfo::Point;
    ResetAnimation();
}

fxLight::~fxLight() {
    mIconTexture = TextureHandle();
    mFlareTexture = TextureHandle();
}

void fxLight::initPersistFields() {
    Parent::initPersistFields();
    addField("Enable", TypeBool, FIELD_OFFSET(mEnable, fxLight));
    addField("IconSize", TypeF32, FIELD_OFFSET(mIconSize, fxLight));
}

// Returns the light's own settings to their defaults. The textures are only dropped here: the
// flare comes back through loadFlareTexture, the icon through onAdd.
void fxLight::InitialiseAnimation() {
    mEnable = true;
    mIconSize = 1.0f;
    mIconTexture = TextureHandle();
    mFlareTexture = TextureHandle();
    mFadeAmount = 0.0f;
    ResetAnimation();
}

// Rewinds all five channels and sets both clocks to the present, so the next step covers only the
// time since the reset. Key lengths and rates are recomputed on the way. Without a datablock it
// stops before the corrections.
void fxLight::ResetAnimation() {
    mAnimationOffset.set(0, 0, 0);
    CheckAnimationKeys();
    mColourChannel.reset();
    mBrightnessChannel.reset();
    mRadiusChannel.reset();
    mOffsetChannel.reset();
    mRotationChannel.reset();
    mLastAnimateTime = FxClock::realMilliseconds();
    mLastRenderTime = FxClock::realMilliseconds();
    fxLightData* data = mLightData;
    if (!data)
        return;
    // These corrections land in the shared datablock and so reach every light that uses it.
    if (data->mFarDistance < 0.0f)
        data->mFarDistance = 0.001f;
    // Near must stay below far, or renderObject would jump from one size to the other instead of
    // blending. Near 20 with far 10 becomes 9.999; a far distance of -5 is first raised to 0.001,
    // which then pulls a near distance of 5 down to 0.
    if (data->mNearDistance >= data->mFarDistance)
        data->mNearDistance = data->mFarDistance - 0.001f;
    // The unsigned cast lets one comparison reject both ends: -1 turns into 4294967295 and is
    // replaced by 0 just as 3 is, while 0, 1 and 2 are kept.
    if (U32(data->mBlendMode) > 2)
        data->mBlendMode = 0;
}

// Caches the length of each key string and the channel rate derived from it. AnimateLight takes a
// length of 0 to mean that the track has no usable keys and falls back to a fixed value.
void fxLight::CheckAnimationKeys() {
    fxLightData* data = mLightData;
    if (!data)
        return;
    mRedKeysLength = CheckKeySyntax(data->mRedKeys);
    mGreenKeysLength = CheckKeySyntax(data->mGreenKeys);
    mBlueKeysLength = CheckKeySyntax(data->mBlueKeys);
    mBrightnessKeysLength = CheckKeySyntax(data->mBrightnessKeys);
    mRadiusKeysLength = CheckKeySyntax(data->mRadiusKeys);
    mOffsetKeysLength = CheckKeySyntax(data->mOffsetKeys);
    mRotationKeysLength = CheckKeySyntax(data->mRotationKeys);
    // Red, green and blue share one channel, and its rate comes from the red length alone, so the
    // red keys set the pace for the other two tracks.
    mColourChannel.rate = KeyAnimation::keyRate(mRedKeysLength, data->mColourTime, mColourChannel.rate);
    mBrightnessChannel.rate =
        KeyAnimation::keyRate(mBrightnessKeysLength, data->mBrightnessTime, mBrightnessChannel.rate);
    mRadiusChannel.rate = KeyAnimation::keyRate(mRadiusKeysLength, data->mRadiusTime, mRadiusChannel.rate);
    mOffsetChannel.rate = KeyAnimation::keyRate(mOffsetKeysLength, data->mOffsetTime, mOffsetChannel.rate);
    mRotationChannel.rate = KeyAnimation::keyRate(mRotationKeysLength, data->mRotationTime, mRotationChannel.rate);
}

// Computes colour, brightness, radius, rotation and position for the present moment. Each part
// first takes its fixed value and uses keys only if its switch is on, its channel advances and its
// track has keys. The object box is rebuilt last because it depends on the offset.
void fxLight::AnimateLight() {
    fxLightData* data = mLightData;
    if (!data)
        return;
    const U32 now = FxClock::realMilliseconds();
    // The unsigned difference survives a wrap of the millisecond counter: from 4294967290 to 10 it
    // gives 16 ms, or 0.016 s, instead of a huge or negative step.
    const F32 seconds = F32(U32(now - mLastAnimateTime)) / 1000.0f;
    mLastAnimateTime = FxClock::realMilliseconds();

    // Cycle times of 0.1 s or less are raised to 0.1 before any channel uses them, so no channel
    // is advanced with a zero or negative time. The new value stays in the shared datablock.
    for (F32* time :
         {&data->mColourTime, &data->mBrightnessTime, &data->mRadiusTime, &data->mOffsetTime, &data->mRotationTime})
        if (*time <= 0.1f)
            *time = 0.1f;

    // Colour: red, green and blue all from keys, or the static colour whole.
    bool fromKeys = false;
    // The order of the tests matters: a channel whose switch is off is not advanced and keeps its
    // place, while one that is on moves forward even if its track has no keys.
    if (data->mUseColour && mColourChannel.advance(seconds, data->mColourTime) && mRedKeysLength) {
        const bool lerp = data->mLerpColour;
        // Works on a copy, so that if the green or blue track turns out to have no keys, the red
        // value already read is thrown away and the static colour is used whole.
        ColorF colour = mAnimationColour;
        colour.red = mColourChannel.value(data->mRedKeys, lerp, data->mMinColour.red, data->mMaxColour.red);
        // With single colour keys the red track drives all three components, each still within its
        // own minimum and maximum.
        if (data->mSingleColourKeys) {
            colour.green = mColourChannel.value(data->mRedKeys, lerp, data->mMinColour.green, data->mMaxColour.green);
            colour.blue = mColourChannel.value(data->mRedKeys, lerp, data->mMinColour.blue, data->mMaxColour.blue);
            fromKeys = true;
        } else if (mGreenKeysLength && mBlueKeysLength) {
            colour.green = mColourChannel.value(data->mGreenKeys, lerp, data->mMinColour.green, data->mMaxColour.green);
            colour.blue = mColourChannel.value(data->mBlueKeys, lerp, data->mMinColour.blue, data->mMaxColour.blue);
            fromKeys = true;
        }
        if (fromKeys)
            mAnimationColour = colour;
    }
    // The colour must be set afresh on each pass, from keys or from the datablock, because the
    // brightness is multiplied into it in place below. Otherwise a brightness of 0.5 would shrink
    // it again on each call: 1, 0.5, 0.25.
    if (!fromKeys)
        mAnimationColour = data->mColour;

    mAnimationBrightness = data->mBrightness;
    if (data->mUseBrightness && mBrightnessChannel.advance(seconds, data->mBrightnessTime) && mBrightnessKeysLength)
        mAnimationBrightness = mBrightnessChannel.value(data->mBrightnessKeys, data->mLerpBrightness,
                                                        data->mMinBrightness, data->mMaxBrightness);
    // Folding brightness into the colour makes it reach both the registered light and a linked
    // flare. Nothing is clamped here: red 0.8 at brightness 1.5 gives 1.2.
    mAnimationColour.red *= mAnimationBrightness;
    mAnimationColour.green *= mAnimationBrightness;
    mAnimationColour.blue *= mAnimationBrightness;

    mAnimationRadius = data->mRadius;
    if (data->mUseRadius && mRadiusChannel.advance(seconds, data->mRadiusTime) && mRadiusKeysLength)
        mAnimationRadius =
            mRadiusChannel.value(data->mRadiusKeys, data->mLerpRadius, data->mMinRadius, data->mMaxRadius);

    // Without rotation the angle is 0; with it switched on but no usable keys the angle rests at
    // MinRotation.
    mAnimationRotation = 0.0f;
    if (data->mUseRotation) {
        mAnimationRotation = data->mMinRotation;
        if (mRotationChannel.advance(seconds, data->mRotationTime) && mRotationKeysLength)
            mAnimationRotation = mRotationChannel.value(data->mRotationKeys, data->mLerpRotation, data->mMinRotation,
                                                        data->mMaxRotation);
    }

    // An attached light goes through calculateLightPosition; a free one takes its position from
    // the render transform further down.
    if (mAttached)
        calculateLightPosition();
    // Cleared on each pass, so that the object box shrinks back once offsets are switched off.
    mAnimationOffset.set(0, 0, 0);
    bool offsetFromKeys = false;
    if (data->mUseOffsets && mOffsetChannel.advance(seconds, data->mOffsetTime) && mOffsetKeysLength) {
        const char* keys = data->mOffsetKeys;
        const bool lerp = data->mLerpOffset;
        mAnimationOffset.x = mOffsetChannel.value(keys, lerp, data->mStartOffset.x, data->mEndOffset.x);
        mAnimationOffset.y = mOffsetChannel.value(keys, lerp, data->mStartOffset.y, data->mEndOffset.y);
        mAnimationOffset.z = mOffsetChannel.value(keys, lerp, data->mStartOffset.z, data->mEndOffset.z);
        offsetFromKeys = true;
    }
    if (!mAttached)
        mAnimationPosition = getRenderTransform().getPosition();
    // The offset is added along the world axes and is not turned by the object's rotation: a free
    // light at (10, 0, 5) with offset (0, 0, 2) shines from (10, 0, 7).
    if (offsetFromKeys)
        mAnimationPosition += mAnimationOffset;
    buildObjectBox();
}

// The box spans the object's origin and the animated offset, with 0.5 added on each side. Offset
// (2, 0, -1) gives a minimum of (-0.5, -0.5, -1.5) and a maximum of (2.5, 0.5, 0.5); no offset
// gives a unit cube. The world box is derived from it, so it has to be reset afterwards.
void fxLight::buildObjectBox() {
    mObjBox.min.set(std::min(0.0f, mAnimationOffset.x) - 0.5f, std::min(0.0f, mAnimationOffset.y) - 0.5f,
                    std::min(0.0f, mAnimationOffset.z) - 0.5f);
    mObjBox.max.set(std::max(0.0f, mAnimationOffset.x) + 0.5f, std::max(0.0f, mAnimationOffset.y) + 0.5f,
                    std::max(0.0f, mAnimationOffset.z) + 0.5f);
    resetWorldBox();
}

// Drops the old texture first, so a server object, a missing datablock or an empty name leaves the
// handle empty. renderObject then draws no flare.
void fxLight::loadFlareTexture() {
    mFlareTexture = TextureHandle();
    fxLightData* data = mLightData;
    if (isGhost() && data && data->mFlareBitmap && data->mFlareBitmap[0])
        mFlareTexture = TextureHandle(data->mFlareBitmap, PlainTexture, true);
}

// A datablock of another type is refused before mLightData changes. The pointer has to be set
// before ResetAnimation and loadFlareTexture, since both read their settings through it.
bool fxLight::onNewDataBlock(GameBaseData* dptr) {
    fxLightData* data = dynamic_cast<fxLightData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mLightData = data;
    ResetAnimation();
    // A null name becomes the empty string, which loadFlareTexture treats as no flare.
    data->mFlareBitmap = Con::intern(data->mFlareBitmap ? data->mFlareBitmap : "");
    if (isGhost())
        loadFlareTexture();
    if (isServerObject())
        setMaskBits(fxLightConfigChangeMask);
    scriptOnNewDataBlock();
    return true;
}

// The box is built before addToScene so the object enters the scene with valid bounds. Only ghosts
// load textures and join the light set; onRemove undoes this under the same condition.
bool fxLight::onAdd() {
    if (!Parent::onAdd())
        return false;
    buildObjectBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    if (isGhost()) {
        mIconTexture = TextureHandle(IconName, PlainTexture, true);
        if (fxLightData* data = mLightData)
            data->mFlareBitmap = Con::intern(data->mFlareBitmap ? data->mFlareBitmap : "");
        loadFlareTexture();
        if (Sim::gLightSet)
            Sim::gLightSet->addObject(this);
    }
    return true;
}

void fxLight::onRemove() {
    removeFromScene();
    if (isGhost()) {
        mIconTexture = TextureHandle();
        mFlareTexture = TextureHandle();
        if (Sim::gLightSet)
            Sim::gLightSet->removeObject(this);
    }
    Parent::onRemove();
}

// Edited keys and times take effect only after the reset, because their lengths and rates are
// cached. The mask bit then makes the ghosts restart as well.
void fxLight::inspectPostApply() {
    ResetAnimation();
    Parent::inspectPostApply();
    setMaskBits(fxLightConfigChangeMask);
}

void fxLight::processTick(const Move* move) {
    Parent::processTick(move);
}

// On the server the change is sent to clients. On a ghost it is local and lasts until the next
// configuration update overwrites it.
void fxLight::setEnable(bool enable) {
    mEnable = enable;
    if (isServerObject())
        setMaskBits(fxLightConfigChangeMask);
}

// The name is stored in the shared datablock, so other lights using it pick up the new bitmap when
// they next run loadFlareTexture; until then they keep the texture they hold.
void fxLight::setFlareBitmap(const char* name) {
    fxLightData* data = mLightData;
    if (data)
        data->mFlareBitmap = Con::intern(name ? name : "");
    if (isGhost())
        loadFlareTexture();
    if (isServerObject())
        setMaskBits(fxLightConfigChangeMask);
}

void fxLight::reset() {
    ResetAnimation();
    if (isServerObject())
        setMaskBits(fxLightConfigChangeMask);
}

// Animation runs before the LightOn test, so position and rotation stay current even when no light
// is registered. A disabled light returns earlier and its clock stands still: unless
// ResetAnimation runs in between, the first step after enabling covers the whole pause.
void fxLight::registerLights(void* lightManager, bool lightingScene) {
    if (!mEnable)
        return;
    AnimateLight();
    fxLightData* data = mLightData;
    if (lightingScene || !data || !data->mLightOn)
        return;
    mLight.mPosition = mAnimationPosition;
    mLight.mColor = mAnimationColour;
    mLight.mRadius = mAnimationRadius;
    ShapeImageServices::get()->registerGlobalLight(lightManager, &mLight);
}

U32 fxLight::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Transform, enable state and icon size travel together behind one flag, so a change to one of
    // them resends all three.
    if (stream->writeFlag(mask & fxLightConfigChangeMask)) {
        stream->writeAffineTransform(mObjToWorld);
        stream->write(mEnable);
        stream->write(mIconSize);
    }
    return retMask;
}

void fxLight::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        MatrixF mat;
        stream->readAffineTransform(&mat);
        // Read through a local copy, so a failed read leaves the current state in place.
        bool enable = mEnable;
        if (stream->read(&enable))
            mEnable = enable;
        stream->read(&mIconSize);
        setTransform(mat);
        // Each configuration update restarts the animation on the client. This is also how a
        // server-side reset reaches the ghosts, as it sets the same mask bit.
        ResetAnimation();
    }
}

// Queues one image and returns false on every path. Without a datablock or with the flare off
// there is something to queue only while a mission is being edited, for the icon.
bool fxLight::prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool) {
    fxLightData* data = mLightData;
    if ((!data || !data->mFlareOn) && !gEditingMission)
        return false;
    // The same state and start zone may come round again in one pass; this keeps the image from
    // being queued twice.
    if (isLastState(state, stateKey) && mLastRenderZone == startZone)
        return false;
    setLastState(state, stateKey);
    mLastRenderZone = startZone;
    if (state->isObjectRendered(this)) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortLast;
        state->insertRenderImage(image);
    }
    return false;
}

// Draws either the flare or, with the flare off, the icon. The early returns all come before
// FlareDraw::begin, so the drawing state it sets up is always handed back by FlareDraw::end.
void fxLight::renderObject(SceneState* state, SceneRenderImage*) {
    fxLightData* data = mLightData;
    if (!data || !mEnable || !data->mLightOn)
        return;
    if (!data->mFlareOn && !mIconTexture)
        return;
    if (data->mFlareOn && !mFlareTexture)
        return;

    // The fade has its own clock, apart from the animation's, because it advances per draw and not
    // per registerLights call. A long gap between draws gives a large step, which the limits of 0
    // and 1 below absorb.
    const U32 now = FxClock::realMilliseconds();
    const F32 seconds = F32(U32(now - mLastRenderTime)) / 1000.0f;
    mLastRenderTime = FxClock::realMilliseconds();

    const RectI viewport = FlareDraw::begin(state, getRenderTransform(), mAnimationPosition);

    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_TEXTURE_2D);
    // With the depth test off, geometry in front does not cut into the flare; whether it shows is
    // decided by TestLOS and the fade.
    zuvedDisable(GL_DEPTH_TEST);
    FlareDraw::setBlend(data->mBlendMode, "fxLight");

    F32 size = 0.0f;
    if (data->mFlareOn) {
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        Point3F screen;
        // If the point does not project onto the screen, size stays 0 and nothing is drawn, yet
        // the fade below still advances.
        if (dglPointToScreen(mAnimationPosition, screen)) {
            const F32 d = (mAnimationPosition - state->getCameraPosition()).len();
            // Between the two distances the size is blended linearly. With near distance 10, far
            // distance 110, near size 2 and far size 0.5, a light at 60 gets 2 + 50 * (-1.5) / 100
            // = 1.25.
            if (data->mConstantSizeOn)
                size = data->mConstantSize;
            else if (d <= data->mNearDistance)
                size = data->mNearSize;
            else if (d >= data->mFarDistance)
                size = data->mFarSize;
            else
                size = data->mNearSize + (d - data->mNearDistance) * (data->mFarSize - data->mNearSize) /
                                             (data->mFarDistance - data->mNearDistance);
        }
        // A fade time of 0 or less fades at once instead of dividing by it.
        const F32 step = data->mFadeTime > 0.0f ? seconds / data->mFadeTime : 1.0f;
        // The fade moves towards 1 while the light is in sight and towards 0 while it is not. With
        // FadeTime 0.5 and 0.1 s between draws the step is 0.2, so a full fade takes five draws.
        if (TestLOS(mAnimationPosition, nullptr)) {
            if (mFadeAmount < 1.0f)
                mFadeAmount = std::min(1.0f, mFadeAmount + step);
        } else if (mFadeAmount > 0.0f) {
            mFadeAmount = std::max(0.0f, mFadeAmount - step);
        }
        // The fade scales the size, not the opacity: a hidden flare shrinks away until it is no
        // longer drawn.
        size *= mFadeAmount;
        // The three weights add up to 1, so white at full strength keeps the size and pure green
        // gives about 0.715 of it. Brightness is already in the colour, so a dimmer light also has
        // a smaller flare.
        if (data->mLinkFlareSize)
            size *= 0.212671f * mAnimationColour.red + 0.71516f * mAnimationColour.green +
                    0.072169f * mAnimationColour.blue;
        zuvedBindTexture(GL_TEXTURE_2D, mFlareTexture.getGLName());
        const ColorF& colour = data->mLinkFlare ? mAnimationColour : data->mFlareColour;
        zuvedColor3f(colour.red, colour.green, colour.blue);
    } else {
        // Overrides the blend mode set above, and GL_REPLACE shows the icon in its own colours
        // whatever colour was last set. The icon neither fades nor changes with distance.
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        size = mIconSize * 0.5f;
        zuvedBindTexture(GL_TEXTURE_2D, mIconTexture.getGLName());
    }

    if (size > 0.0f) {
        FlareDraw::drawSquare(size, mAnimationRotation);
    }

    FlareDraw::end(viewport);
}

// Returns true when a ray from the controlling camera to the point meets nothing. Each missing
// piece, such as no server connection or no control object, counts as blocked, so the flare fades
// out.
bool fxLight::TestLOS(const Point3F& point, SceneObject* ignore) {
    GameConnection* conn = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    if (!conn)
        return false;
    ShapeBase* control = conn->getControlObject();
    if (!control)
        return false;
    if (!(control->getTypeMask() & (CameraObjectType | PlayerObjectType | VehicleObjectType)))
        return false;
    const bool firstPerson = control->isFirstPerson();
    fxLightData* data = mLightData;
    // In third person the flare shows only if the datablock allows it through FlareTP.
    if (!firstPerson && (!data || !data->mFlareTP))
        return false;
    MatrixF camera;
    if (!conn->getControlCameraTransform(0.0f, &camera))
        return false;
    const Point3F start = camera.getPosition();

    // In first person the camera sits within the player's own object, which would otherwise block
    // the ray. Each disable here is matched by an enable after the cast, so no return may be put
    // between them.
    if (firstPerson)
        control->disableCollision();
    if (ignore)
        ignore->disableCollision();
    // An animated offset can stretch the object box, and the light's own type bits are in the cast
    // mask. For the cast the box is cut to a unit cube around the origin, then restored, with the
    // world box reset each time to follow.
    const Box3F saved = mObjBox;
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();

    RayInfo info;
    const U32 mask = StaticObjectType | TerrainObjectType | InteriorObjectType | ShapeBaseObjectType |
                     PlayerObjectType | StaticTSObjectType;
    // castRay reports a hit, so its result is negated; the hit details in info are not used.
    const bool clear = !gClientContainer.castRay(start, point, mask, &info);

    mObjBox = saved;
    resetWorldBox();
    if (ignore)
        ignore->enableCollision();
    if (firstPerson)
        control->enableCollision();
    return clear;
}

// The counts include the method name and the object, so the script's first argument is argv[2].
ConsoleMethod(fxLight, setEnable, void, 3, 3, "(bool enable)") {
    object->setEnable(dAtob(argv[2]));
}

ConsoleMethod(fxLight, reset, void, 2, 2, "()") {
    object->reset();
}
