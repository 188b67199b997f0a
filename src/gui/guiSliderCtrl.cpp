/*
 * Turns pointer positions, script values and the stored field value into one clamped number and a
 * thumb rectangle. Mouse handlers convert the pointer with valueAt and, like onWake and
 * setScriptValue, pass the result to updateThumb, which stores value and thumb, sets the control's
 * variable and may run the alternate command. onRender then draws from that stored state. A press
 * takes the mouse lock, and release or deactivation gives it back.
 */
#include "gui/guiSliderCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

IMPLEMENT_CLASS_RECORD(GuiSliderCtrl);

GuiSliderCtrl::GuiSliderCtrl() {
    mActive = true;
}

void GuiSliderCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Slider");
    addField("range", TypePoint2F, FIELD_OFFSET(mRange, GuiSliderCtrl));
    addField("ticks", TypeS32, FIELD_OFFSET(mTicks, GuiSliderCtrl));
    addField("value", TypeF32, FIELD_OFFSET(mValue, GuiSliderCtrl));
    endGroup("Slider");
}

// Maps the pointer linearly onto the range without clamping; callers or updateThumb do that. With
// a width of 110, shifts of 5 and 10 and a range of 0 to 1, x = 55 gives (55 - 5) / 100 = 0.5,
// while x = 0 gives -0.05.
F32 GuiSliderCtrl::valueAt(const GuiEvent& event) {
    const Point2I p = globalToLocalCoord(event.mousePoint);
    const F32 fraction =
        horizontal() ? F32(p.x - mShiftPoint) / F32(mBounds.extent.x - mShiftExtent) : F32(p.y) / F32(mBounds.extent.y);
    return mRange.x + fraction * (mRange.y - mRange.x);
}

void GuiSliderCtrl::onMouseDown(const GuiEvent& event) {
    if (!usable())
        return;
    // Locking the mouse and taking first responder can end in the slider's deletion, so it is held
    // and isDeleted is tested before members are touched again.
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    setFirstResponder();
    if (isDeleted())
        return;
    mDepressed = true;
    updateThumb(valueAt(event), false);
}

void GuiSliderCtrl::onMouseDragged(const GuiEvent& event) {
    if (!usable())
        return;
    F32 value = valueAt(event);
    // Clamped here as well as in updateThumb, so that snapping starts from a value inside the
    // range.
    if (value < mRange.x)
        value = mRange.x;
    if (value > mRange.y)
        value = mRange.y;
    if ((event.modifier & 0x03) && U32(mTicks) > 2) {
        // Formed in floating point: ticks + 1 overflows at the top of the range, and a negative
        // count (large as unsigned) gives no grid to snap to.
        const F32 step = (mRange.y - mRange.x) / (F32(mTicks) + 1.0f);
        // Rounds to the nearest grid step. With a range of 0 to 1 and 4 ticks the step is 0.2, so
        // 0.47 gives n = floor(0.5 + 2.35) = 2 and snaps to 0.4.
        if (std::isfinite(step) && step != 0.0f) {
            const F32 n = std::floor(0.5f + (value - mRange.x) / step);
            value = mRange.x + n * step;
        }
    }
    Hold hold(this);
    // The callback runs before the new value is stored, so getValue called from it still returns
    // the previous one. It may also delete the slider, hence the hold and the test after it.
    Con::executef(this, 1, "onMouseDragged");
    if (!isDeleted())
        updateThumb(value, false);
}

// Made inactive (or hidden) while dragged, the slider gives the canvas's mouse lock back: no
// release would ever reach it otherwise, and nothing else could be clicked.
void GuiSliderCtrl::setActive(bool value) {
    if (!value)
        giveBackLock();
    Parent::setActive(value);
}

void GuiSliderCtrl::giveBackLock() {
    if (isMouseLocked()) {
        Hold hold(this);
        mouseUnlock();
        if (!isDeleted())
            mDepressed = false;
    }
}

void GuiSliderCtrl::onMouseUp(const GuiEvent&) {
    if (!usable()) {
        // A slider that became unusable during the drag only returns the lock; its console command
        // is not run.
        giveBackLock();
        return;
    }
    mDepressed = false;
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    if (mConsoleCommand && *mConsoleCommand) {
        char id[16];
        std::snprintf(id, sizeof(id), "%d", S32(getId()));
        // Set before the evaluation so that the command can read which control fired it. Nothing
        // touches the slider afterwards, as the command may delete it.
        Con::setVariable("$ThisControl", id);
        Con::evaluate(mConsoleCommand, false);
    }
}

void GuiSliderCtrl::onMouseEnter(const GuiEvent&) {
    setUpdate();
    // The pointer has come back during a drag, so the hover sound is not played again.
    if (isMouseLocked()) {
        mDepressed = true;
        mMouseOver = true;
        return;
    }
    GuiControlProfile* profile = mProfile.get();
    if (mActive && profile && profile->mSoundButtonOver)
        Gui::playSound(profile->mSoundButtonOver);
    mMouseOver = true;
}

void GuiSliderCtrl::onMouseLeave(const GuiEvent&) {
    setUpdate();
    if (isMouseLocked())
        mDepressed = false;
    mMouseOver = false;
}

// Equal bounds leave the thumb at the track's start.
void GuiSliderCtrl::updateThumb(F32 value, bool onWake) {
    mValue = value;
    if (mValue < mRange.x)
        mValue = mRange.x;
    if (mValue > mRange.y)
        mValue = mRange.y;
    // Half the margin plus half the thumb keeps the thumb inside at the far end. With a width of
    // 110, a margin of 10 and a thumb 8 wide, reserve is 9 and the full value gives x = 101 and a
    // left edge of 97; drawn 5 further right, the thumb ends at 110.
    const S32 reserve = (mShiftExtent + mThumbSize.x) / 2;
    const F32 span = mRange.y - mRange.x;
    const F32 fraction = span != 0.0f ? (mValue - mRange.x) / span : 0.0f;
    if (horizontal()) {
        const S32 x = S32(F32(mBounds.extent.x - reserve) * fraction);
        // With the value shown, the thumb moves to the top edge to leave room for the text below
        // it.
        const S32 centre = mDisplayValue ? mThumbSize.y / 2 : mBounds.extent.y / 2;
        mThumb = RectI(x - mThumbSize.x / 2, centre - mThumbSize.y / 2, mThumbSize.x, mThumbSize.y);
    } else {
        const S32 y = S32(F32(mBounds.extent.y) * fraction);
        // The thumb lies on its side on a vertical track, so its width and height are swapped.
        mThumb = RectI((mBounds.extent.x - reserve) / 2 - mThumbSize.y / 2, y - mThumbSize.x / 2, mThumbSize.y,
                       mThumbSize.x);
    }
    setFloatVariable(mValue);
    setUpdate();
    // Waking only restores the thumb, so the alternate command is skipped then; other updates run
    // it, even when the value is unchanged.
    if (!onWake && mAltConsoleCommand && *mAltConsoleCommand)
        Con::evaluate(mAltConsoleCommand, false);
}

bool GuiSliderCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    GFont* font = profile->getFont();
    // Decided before updateThumb, which places the thumb by it. A thumb 20 high and a font 14 high
    // need a control at least 30 high.
    mDisplayValue = font && mThumbSize.y + S32(font->getHeight()) - 4 <= mBounds.extent.y;
    updateThumb(mValue, true);
    mHasTexture = profile->constructBitmapArray() >= 5 && profile->mTextureHandle;
    return true;
}

void GuiSliderCtrl::setScriptValue(const char* value) {
    F32 number;
    // Text that does not convert leaves the value and thumb alone and runs no command.
    if (ScriptNumber::toFloat(value, "GuiSliderCtrl value", &number))
        updateThumb(number, false);
}

// The marks a frame builds and draws: at most one a pixel of the track, whatever the count asks
// (the ticks field keeps its value for snapping and for script). A negative count draws none.
std::vector<S32> GuiSliderCtrl::tickOffsets() const {
    std::vector<S32> ticks;
    const S32 length = horizontal() ? mBounds.extent.x - mShiftExtent - 1 : mBounds.extent.y - 1;
    if (mTicks < 0 || length < 0)
        return ticks;
    // The marks include both ends, so inner marks make inner + 1 gaps. For a length of 100, 4
    // ticks give 0, 20, 40, 60, 80 and 100, while 1000 ticks are cut to 99, one mark per pixel.
    const S32 inner = std::min(mTicks, std::max(length - 1, 0));
    ticks.reserve(size_t(inner) + 2);
    for (S32 i = 0; i <= inner + 1; i++)
        ticks.push_back(S32(F32(i) * F32(length) / F32(inner + 1)));
    return ticks;
}

Point2I GuiSliderCtrl::valueTextPosition(S32 w) const {
    const RectI thumb(mShiftPoint + mThumb.point.x, mThumb.point.y, mThumb.extent.x, mThumb.extent.y);
    // Centred under the thumb, then pushed back inside the control. In a control 110 wide, a thumb
    // centred at 106 puts a text 30 wide at 91, which would end at 121, so it moves to 80.
    S32 x = thumb.point.x + thumb.extent.x / 2 - w / 2;
    const S32 y = thumb.point.y + thumb.extent.y - 2;
    if (x < 0)
        x = 0;
    else if (x + w > mBounds.extent.x)
        x = mBounds.extent.x - w;
    return Point2I(x, y);
}

void GuiSliderCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const S32 trackX0 = offset.x + mShiftPoint;
    const Point2I& e = mBounds.extent;
    // The image count is tested again because the profile may no longer be the one seen in onWake,
    // and indices up to 4 are used below.
    if (mHasTexture && profile->mBitmapArrayRects.size() >= 5) {
        const std::vector<RectI>& r = profile->mBitmapArrayRects;
        TextureObject* t = profile->mTextureHandle.getObject();
        dglClearBitmapModulation();
        const S32 y = offset.y + e.y / 4;
        dglDrawBitmapSR(t, Point2I(offset.x, y), r[0]);
        dglDrawBitmapSR(t, Point2I(offset.x + e.x - r[2].extent.x, y), r[2]);
        // The middle image fills the gap between the two end pieces; one source column is left out
        // on each side of it.
        dglDrawBitmapStretchSR(t,
                               RectI(offset.x + r[0].extent.x, y, e.x - r[0].extent.x - r[2].extent.x, r[1].extent.y),
                               RectI(r[1].point.x + 1, r[1].point.y, r[1].extent.x - 2, r[1].extent.y));
        dglDrawBitmapSR(t, Point2I(trackX0 + mThumb.point.x, offset.y), r[mMouseOver ? 4 : 3]);
        renderChildControls(offset, updateRect);
        return;
    }
    const ColorI& colour = profile->mFontColor;
    const std::vector<S32> ticks = tickOffsets();
    if (horizontal()) {
        // The same centre as in updateThumb, so the line runs through the middle of the thumb.
        const S32 trackY = offset.y + (mDisplayValue ? mThumbSize.y / 2 : e.y / 2);
        dglDrawLine(trackX0, trackY, trackX0 + e.x - mShiftExtent, trackY, colour);
        for (S32 t : ticks)
            dglDrawLine(trackX0 + t, trackY - mShiftPoint, trackX0 + t, trackY + mShiftPoint, colour);
    } else {
        const S32 trackX = trackX0 + (e.x - mShiftExtent) / 2;
        dglDrawLine(trackX, offset.y, trackX, offset.y + e.y, colour);
        for (S32 t : ticks)
            dglDrawLine(trackX - mShiftPoint, offset.y + t, trackX + mShiftPoint, offset.y + t, colour);
        // A vertical slider shows no value text, whatever onWake decided from the height.
        mDisplayValue = false;
    }
    // Drawn after the track and ticks so that the thumb covers them.
    renderRaisedBox(RectI(trackX0 + mThumb.point.x, offset.y + mThumb.point.y, mThumb.extent.x, mThumb.extent.y),
                    profile);
    if (mDisplayValue) {
        if (GFont* font = profile->getFont()) {
            char text[32];
            std::snprintf(text, sizeof(text), "%0.3f", mValue);
            const Point2I at = offset + valueTextPosition(S32(font->getStrWidth(text)));
            dglSetBitmapModulation(
                ColorF(colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f, colour.alpha / 255.0f));
            dglDrawText(font, at, text, profile->mFontColors);
        }
    }
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiSliderCtrl, getValue, F32, 2, 2, "()") {
    return object->getValue();
}
