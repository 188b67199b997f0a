// How a shape looks rather than what it is: cloak, hiding, fades, screen flashes, the
// invincibility pulse and the shape and skin names.
#include "game/shapes/shapeBase.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "platform/platformString.h"
#include "ts/tsShapeInstance.h"

#include <cstdlib>

void ShapeBase::setCloakedState(bool cloaked) {
    // An unchanged state returns before the mask is touched, so repeating the same call costs no
    // network update.
    if (cloaked == mCloaked)
        return;
    if (isServerObject())
        setMaskBits(CloakMask);
    mCloaked = cloaked;
    // The level jumps to its end value, 1 cloaked or 0 uncloaked, only while the object is not yet
    // fully added. On a live object this method changes the state and leaves the level where it
    // was.
    if (!isProperlyAdded())
        mCloakLevel = cloaked ? 1.0f : 0.0f;
}

void ShapeBase::forceUncloak(const char* reason) {
    // mCloaked stays as it is here: the call only tells the datablock's onForceUncloak which
    // object is meant and why, so uncloaking is left to that callback.
    if (mCloaked && mDataBlock && !isGhost())
        Con::executef(mDataBlock, 3, "onForceUncloak", getIdString(), reason ? reason : "");
}

void ShapeBase::setHidden(bool hidden) {
    if (hidden == mHidden)
        return;
    // Hiding and fading mark the same bit as cloaking, so the three travel under one mask. The
    // early return above also keeps scene adds and removes paired when a state is set twice.
    setMaskBits(CloakMask);
    if (hidden)
        removeFromScene();
    else
        addToScene();
    mHidden = hidden;
}

void ShapeBase::startFade(F32 fadeTime, F32 fadeDelay, bool fadeOut) {
    setMaskBits(CloakMask);
    mFadeElapsedTime = 0;
    mFading = true;
    mFadeTime = fadeTime < 0 ? 0 : fadeTime;
    mFadeDelay = fadeDelay < 0 ? 0 : fadeDelay;
    mFadeOut = fadeOut;
    mFadeVal = fadeOut ? 1.0f : 0.0f;
}

// The server only keeps time and sets the end value, while a client works out a value on every
// call. With a fade time of 2 and a delay of 1, the server marks an update when its clock reaches
// 1 and ends the fade once the clock is past 3.
void ShapeBase::advanceFade(F32 dt) {
    if (isServerObject()) {
        const F32 before = mFadeElapsedTime;
        mFadeElapsedTime += dt;
        // Comparing the time before and after the step makes this fire once, on the step that
        // crosses the delay. With no delay it never fires, and the mark set by startFade serves
        // instead.
        if (before < mFadeDelay && mFadeElapsedTime >= mFadeDelay)
            setMaskBits(CloakMask);
        if (mFadeElapsedTime > mFadeTime + mFadeDelay) {
            mFading = false;
            mFadeVal = mFadeOut ? 0.0f : 1.0f;
        }
        return;
    }
    mFadeElapsedTime += dt;
    if (mFadeElapsedTime > mFadeTime) {
        mFading = false;
        mFadeVal = mFadeOut ? 0.0f : 1.0f;
    } else {
        // Fading out over 2 seconds, an elapsed time of 0.5 gives f = 0.25 and a value of 0.75;
        // fading in gives 0.25.
        const F32 f = mFadeElapsedTime / mFadeTime;
        mFadeVal = mFadeOut ? 1.0f - f : f;
    }
}

void ShapeBase::setDamageFlash(F32 flash) {
    mDamageFlash = flash < 0 ? 0 : (flash > 1 ? 1 : flash);
}

void ShapeBase::setWhiteOut(F32 flash) {
    // The ceiling is 1.5, not the 1 of the damage flash: 1.2 is kept and 2 becomes 1.5.
    mWhiteOut = flash < 0 ? 0 : (flash > 1.5f ? 1.5f : flash);
}

void ShapeBase::setupInvincibleEffect(F32 time, F32 speed) {
    // Off the client the call only records the settings and marks them for sending; the pulse
    // state below is started on client objects alone.
    if (!isClientObject()) {
        mInvincibleTime = time;
        mInvincibleSpeed = speed;
        setMaskBits(InvincibleMask);
        return;
    }
    mInvincibleCount = mInvincibleTime = time;
    mInvincibleDelta = mInvincibleSpeed = speed;
    mInvincibleEffect = 0;
    mInvincibleFade = 1;
    mInvincibleOn = true;
}

void ShapeBase::updateInvincibleEffect(F32 dt) {
    if (mInvincibleCount > 0) {
        // The effect swings between 0.05 and an upper turn that sinks as time runs out. At the
        // start the fade is 1 and the turn lies at 0.35; with half the time left at a low point
        // the fade becomes 0.5 and the turn 0.2. The speed is a step per call, while the count
        // falls by dt.
        if (mInvincibleEffect >= 0.3f * mInvincibleFade + 0.05f && mInvincibleDelta > 0)
            mInvincibleDelta = -mInvincibleSpeed;
        else if (mInvincibleEffect <= 0.05f && mInvincibleDelta < 0) {
            mInvincibleDelta = mInvincibleSpeed;
            mInvincibleFade = mInvincibleTime != 0 ? mInvincibleCount / mInvincibleTime : 0;
        }
        mInvincibleCount -= dt;
        mInvincibleEffect += mInvincibleDelta;
    } else {
        mInvincibleEffect = 0;
        mInvincibleOn = false;
    }
}

StringHandle ShapeBase::handleFromText(const char* text) {
    if (!text || !text[0])
        return StringHandle();
    if (text[0] == StringTagPrefixByte) {
        // A tagged string names a live entry of the string table, or nothing.
        char* end = nullptr;
        const unsigned long id = std::strtoul(text + 1, &end, 10);
        // The whole rest of the text must be a number, so "12x" after the prefix is refused and
        // not read as 12. The range is checked on the unsigned long, before the cast to U32 could
        // cut a large id down to a valid one.
        if (end == text + 1 || *end != 0 || !gNetStringTable || id == 0 || id >= gNetStringTable->getTableSize() ||
            !gNetStringTable->isLiveId(U32(id)))
            return StringHandle();
        return StringHandle::fromId(U32(id));
    }
    return StringHandle(text);
}

void ShapeBase::setShapeName(const char* name) {
    if (isGhost())
        return;
    mShapeNameHandle = handleFromText(name);
    setMaskBits(NameMask);
}

void ShapeBase::setSkinName(const char* name) {
    if (isGhost())
        return;
    mSkinNameHandle = handleFromText(name);
    setMaskBits(SkinMask);
}

// Null, not an empty text, stands for a name that is not valid, so callers must test the result
// before using it.
const char* ShapeBase::getShapeName() const {
    return mShapeNameHandle.isValidString() ? mShapeNameHandle.getString() : nullptr;
}

const char* ShapeBase::getSkinName() const {
    return mSkinNameHandle.isValidString() ? mSkinNameHandle.getString() : nullptr;
}
