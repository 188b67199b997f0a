// A value between two bounds shown as a thumb on a track, moved with the pointer; horizontal when
// the control is at least as wide as high. Lines and a raised thumb, or a bitmap track and thumb
// from a profile with at least five images.
#pragma once

#include "gui/guiControl.h"

#include <vector>

class GuiSliderCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiSliderCtrl)
    static void initPersistFields();

    GuiSliderCtrl();

    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void setScriptValue(const char* value) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void setActive(bool value) override;

    void updateThumb(F32 value, bool onWake = false);
    F32 getValue() const { return mValue; }
    const RectI& getThumb() const { return mThumb; }
    bool displaysValue() const { return mDisplayValue; }

    // The x (horizontal) or y (vertical) of each tick mark, relative to the track's start.
    std::vector<S32> tickOffsets() const;
    // Where the value text goes for a text w pixels wide, relative to the control.
    Point2I valueTextPosition(S32 w) const;

private:
    bool horizontal() const { return mBounds.extent.x >= mBounds.extent.y; }
    bool usable() const { return mVisible && mActive && mAwake; }
    F32 valueAt(const GuiEvent& event);
    void giveBackLock();

    Point2F mRange{0.0f, 1.0f};
    S32 mTicks = 10;
    F32 mValue = 0.5f;
    RectI mThumb;
    Point2I mThumbSize{8, 20};
    S32 mShiftPoint = 5;
    S32 mShiftExtent = 10;
    bool mDisplayValue = false;
    bool mDepressed = false;
    bool mMouseOver = false;
    bool mHasTexture = false;
};
