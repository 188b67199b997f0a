// GuiScreenFaderCtrl: covers its area with one colour whose opacity runs from opaque to clear
// (fade in) or back (fade out) over a set time of the real-time clock. Children draw above it.
#pragma once

#include "gui/guiControl.h"

class GuiScreenFaderCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiScreenFaderCtrl)
    static void initPersistFields();

    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    void fadeIn();
    void fadeOut();
    void setAlpha(U32 alpha) { mAlpha = alpha > 255 ? 255 : S32(alpha); }
    void setFadeTime(U32 ms) { mFadeTime = S32(ms); }
    void setFadeColor(const ColorI& colour) { mFadeColor = colour; }
    bool isFading() const { return mFading; }
    S32 getAlpha() const { return mAlpha; }
    // Shows the control without the side effects of setVisible (the script's fadeOut does this).
    void showDirect() { mVisible = true; }

private:
    U32 mStartTime = 0;
    S32 mFadeTime = 1000;
    bool mFading = false;
    S32 mAlpha = 0;
    bool mFadeOut = false;
    ColorI mFadeColor{0, 0, 0, 255};
};
