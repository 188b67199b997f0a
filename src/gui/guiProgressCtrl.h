// A text control that also draws a bar filled to a fraction between 0 and 1, optionally
// following its bound script variable.
#pragma once

#include "gui/guiTextCtrl.h"

class GuiProgressCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiProgressCtrl)

    void onRender(Point2I offset, const RectI& updateRect) override;
    void onPreRender() override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;

    F32 getProgress() const { return mProgress; }
    // The filled width for the extent's width.
    S32 barWidth() const { return S32(F32(mBounds.extent.x) * mProgress); }

private:
    static F32 clamp01(F32 v) { return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }
    F32 mProgress = 0.0f;
};
