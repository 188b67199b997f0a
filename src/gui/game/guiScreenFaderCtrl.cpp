/*
 * Draws a rectangle of one colour over the control and changes its opacity with time. fadeIn and
 * fadeOut just record a start time and a direction; onRender works out the alpha from the time
 * passed and ends the fade. Since the alpha is computed afresh on each render during a fade, a
 * value given to setAlpha lasts only when no fade is running.
 */
#include "gui/game/guiScreenFaderCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiServices.h"
#include "sim/consoleTypes.h"

#include <cmath>
#include "platform/platformString.h"

IMPLEMENT_CLASS_RECORD(GuiScreenFaderCtrl);

void GuiScreenFaderCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("fadeTime", TypeS32, FIELD_OFFSET(mFadeTime, GuiScreenFaderCtrl));
    addField("alpha", TypeS32, FIELD_OFFSET(mAlpha, GuiScreenFaderCtrl));
    endGroup("Misc");
}

void GuiScreenFaderCtrl::fadeIn() {
    mStartTime = Gui::realMilliseconds();
    mAlpha = 255;
    mFading = true;
    mFadeOut = false;
}

void GuiScreenFaderCtrl::fadeOut() {
    mStartTime = Gui::realMilliseconds();
    mAlpha = 0;
    mFading = true;
    mFadeOut = true;
}

bool GuiScreenFaderCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // Waking drops a fade that was under way but keeps the alpha it had reached.
    mStartTime = Gui::realMilliseconds();
    mFading = false;
    return true;
}

void GuiScreenFaderCtrl::onSleep() {
    Parent::onSleep();
}

void GuiScreenFaderCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    // Unsigned subtraction keeps the span right even if the millisecond clock wraps.
    const U32 elapsed = Gui::realMilliseconds() - mStartTime;
    if (mFading) {
        // A fade time of 0 or less ends the fade at once, at its final alpha.
        const F64 r = mFadeTime > 0 ? F64(elapsed) / F64(mFadeTime) : 2.0;
        // With a fade time of 1000, 250 ms in, a fade in gives 191.25, stored as 191, and a fade
        // out gives 63.75, stored as 63. A late frame passes the end, hence the clamp below.
        const F64 a = mFadeOut ? 255.0 * r : 255.0 - 255.0 * r;
        mAlpha = a >= 255.0 ? 255 : a <= 0.0 ? 0 : S32(a);
        if (!mFadeOut && mAlpha <= 0) {
            mAlpha = 0;
            mFading = false;
        } else if (mFadeOut && mAlpha >= 255) {
            mAlpha = 255;
            mFading = false;
        }
    }
    // Rendering the children left the clip on the last of them.
    dglSetClipRect(updateRect);
    const ColorI cover(mFadeColor.red, mFadeColor.green, mFadeColor.blue, U8(mAlpha & 0xFF));
    dglDrawRectFill(offset, offset + mBounds.extent, cover);
    // The cover was painted over the children drawn by the parent's onRender, so they are drawn
    // again on top.
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiScreenFaderCtrl, fadeIn, void, 2, 2, "()") {
    object->fadeIn();
}

ConsoleMethod(GuiScreenFaderCtrl, fadeOut, void, 2, 2, "()") {
    // The fade advances in onRender, so a hidden control has to be shown first.
    object->showDirect();
    object->fadeOut();
}

ConsoleMethod(GuiScreenFaderCtrl, isFading, bool, 2, 2, "()") {
    return object->isFading();
}

ConsoleMethod(GuiScreenFaderCtrl, setAlpha, void, 3, 3, "(alpha)") {
    // A negative number turns into a huge unsigned one, which setAlpha limits to 255.
    object->setAlpha(U32(dAtoi(argv[2])));
}

ConsoleMethod(GuiScreenFaderCtrl, setFadeTime, void, 3, 3, "(milliseconds)") {
    object->setFadeTime(U32(dAtoi(argv[2])));
}

ConsoleMethod(GuiScreenFaderCtrl, setFadeColor, void, 5, 5, "(red, green, blue)") {
    // The 255 has no effect on the cover, whose opacity comes from mAlpha.
    object->setFadeColor(ColorI(U8(dAtoi(argv[2])), U8(dAtoi(argv[3])), U8(dAtoi(argv[4])), 255));
}
