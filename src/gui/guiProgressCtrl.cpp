/*
 * Keeps a fraction between 0 and 1, set by script or read from the bound variable before each
 * render, and draws it as a bar beneath the inherited text.
 */
#include "gui/guiProgressCtrl.h"

#include "gfx/dgl.h"
#include "sim/scriptNumber.h"

#include <cstdio>
#include <cstdlib>

IMPLEMENT_CLASS_RECORD(GuiProgressCtrl);

// "%g" keeps six significant digits, so a third reads back as 0.333333.
const char* GuiProgressCtrl::getScriptValue() {
    char* buffer = Con::getReturnBuffer(64);
    std::snprintf(buffer, 64, "%g", mProgress);
    return buffer;
}

// Null resets the bar to 0, while text that toFloatIn rejects leaves the old value.
void GuiProgressCtrl::setScriptValue(const char* value) {
    F32 progress = 0;
    if (value && !ScriptNumber::toFloatIn(value, "GuiProgressCtrl value", 0, 1, &progress))
        return;
    mProgress = progress;
    setUpdate();
}

// Follows the bound variable; no script pre-render call.
void GuiProgressCtrl::onPreRender() {
    if (!mConsoleVariable || !*mConsoleVariable)
        return;
    // clamp01 turns NaN into 0. Unclamped, NaN would differ from itself and ask for a repaint on
    // each pass.
    const F32 value = clamp01(getFloatVariable());
    if (value != mProgress) {
        mProgress = value;
        setUpdate();
    }
}

void GuiProgressCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    // The width is cut to whole pixels: 150 * 0.333 gives 49. The parent draws last, so the text
    // lies over the bar.
    const S32 width = barWidth();
    if (width > 0)
        dglDrawRectFill(RectI(offset, Point2I(width, mBounds.extent.y)), profile->mFillColor);
    if (profile->mBorder)
        dglDrawRect(RectI(offset, mBounds.extent), profile->mBorderColor);
    Parent::onRender(offset, updateRect);
}
