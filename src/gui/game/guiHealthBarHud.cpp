/*
 * Reads health or energy from the controlled player on each render and draws it as a bar between
 * an optional background and an optional frame. The value just read decides both the bar's length
 * and whether its alpha pulses on the virtual clock. Nothing is drawn unless the control object is
 * a player.
 */
#include "gui/game/guiHealthBarHud.h"

#include "gfx/dgl.h"
#include "gui/game/guiHudGame.h"
#include "gui/guiServices.h"
#include "sim/consoleTypes.h"
#include "sim/simObject.h"

#include <cmath>

IMPLEMENT_CLASS_RECORD(GuiHealthBarHud);

void GuiHealthBarHud::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Colors");
    addField("fillColor", TypeColorF, FIELD_OFFSET(mFillColor, GuiHealthBarHud));
    addField("frameColor", TypeColorF, FIELD_OFFSET(mFrameColor, GuiHealthBarHud));
    addField("damageFillColor", TypeColorF, FIELD_OFFSET(mDamageFillColor, GuiHealthBarHud));
    endGroup("Colors");
    addGroup("Pulse");
    addField("pulseRate", TypeS32, FIELD_OFFSET(mPulseRate, GuiHealthBarHud));
    addField("pulseThreshold", TypeF32, FIELD_OFFSET(mPulseThreshold, GuiHealthBarHud));
    endGroup("Pulse");
    addGroup("Misc");
    addField("flipped", TypeBool, FIELD_OFFSET(mFlipped, GuiHealthBarHud));
    addField("showFill", TypeBool, FIELD_OFFSET(mShowFill, GuiHealthBarHud));
    addField("showFrame", TypeBool, FIELD_OFFSET(mShowFrame, GuiHealthBarHud));
    addField("displayEnergy", TypeBool, FIELD_OFFSET(mDisplayEnergy, GuiHealthBarHud));
    endGroup("Misc");
}

F32 GuiHealthBarHud::pulseAlpha(U32 milliseconds, S32 pulseRate) {
    const F64 p = std::fmod(F64(milliseconds), F64(pulseRate));
    // The phase runs from 0 to 2 over one period and is folded back above 1: at a rate of 1000,
    // both 250 ms and 750 ms give 0.5.
    F32 alpha = F32(p / (F64(pulseRate) * 0.5));
    if (alpha > 1.0f)
        alpha = 2.0f - alpha;
    return alpha;
}

RectI GuiHealthBarHud::barRect(const RectI& area, F32 value) const {
    RectI bar = area;
    // The control's own bounds choose the direction, not the area passed in; a square control
    // grows upwards.
    if (mBounds.extent.x > mBounds.extent.y) {
        bar.extent.x = S32(F64(area.extent.x) * value);
        // Flipped, the bar is anchored at the right: an area at x = 10, 100 wide, with value 0.3
        // gives a 30-pixel bar starting at 80.
        if (mFlipped)
            bar.point.x = area.point.x + area.extent.x - bar.extent.x;
    } else {
        bar.extent.y = S32(F64(area.extent.y) * value);
        // Screen y grows downwards, so the unflipped bar must be moved to the bottom edge.
        if (!mFlipped)
            bar.point.y = area.point.y + area.extent.y - bar.extent.y;
    }
    return bar;
}

void GuiHealthBarHud::onRender(Point2I, const RectI& updateRect) {
    SimObject* control = GuiHud::controlObject();
    if (!control || !(control->getType() & PlayerObjectType))
        return;

    mValue = mDisplayEnergy ? GuiHud::energyValue(control) : 1.0f - GuiHud::damageValue(control);

    if (mShowFill)
        dglDrawRectFill(updateRect, mFillColor);

    // A rate of zero leaves the colour's own alpha alone and keeps pulseAlpha from dividing by
    // zero.
    if (mPulseRate != 0)
        mDamageFillColor.alpha = mValue < mPulseThreshold ? pulseAlpha(Gui::virtualMilliseconds(), mPulseRate) : 1.0f;

    dglDrawRectFill(barRect(updateRect, mValue), mDamageFillColor);

    if (mShowFrame)
        dglDrawRect(updateRect, mFrameColor);
}
