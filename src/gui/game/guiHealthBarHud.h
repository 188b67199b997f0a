// GuiHealthBarHud: the controlled player's health (or energy) as a bar that grows across or up
// the control, pulsing when it runs low.
#pragma once

#include "core/color.h"
#include "gui/guiControl.h"

class GuiHealthBarHud : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiHealthBarHud)
    static void initPersistFields();

    ~GuiHealthBarHud() override = default;
    void onRender(Point2I offset, const RectI& updateRect) override;

    F32 getValue() const { return mValue; }
    // The bar of a value within `area`: across when the control is wider than tall, else up.
    RectI barRect(const RectI& area, F32 value) const;
    // The bar's alpha while pulsing at `milliseconds` of the virtual clock: 0 up to 1 and back.
    static F32 pulseAlpha(U32 milliseconds, S32 pulseRate);

private:
    ColorF mFillColor{0.0f, 0.0f, 0.0f, 0.5f};
    ColorF mFrameColor{0.0f, 1.0f, 0.0f, 1.0f};
    ColorF mDamageFillColor{0.0f, 1.0f, 0.0f, 1.0f};
    S32 mPulseRate = 0;
    F32 mPulseThreshold = 0.3f;
    bool mFlipped = false;
    bool mShowFill = true;
    bool mShowFrame = true;
    bool mDisplayEnergy = false;
    F32 mValue = 0.2f;
};
