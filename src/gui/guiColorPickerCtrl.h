// A colour field (plain, hue ranges, brightness ranges, a blend toward a base colour, grey ramps
// or nothing) with a selector cross-hair; the colour under the selector is the pick colour. The
// GL layer reads no pixels back, so the pick colour is worked out from the drawn field itself.
#pragma once

#include "gui/guiControl.h"

class GuiColorPickerCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiColorPickerCtrl)
    static void initPersistFields();

    enum PickMode {
        pPallet = 0,
        pHorizColorRange,
        pVertColorRange,
        pHorizColorBrightnessRange,
        pVertColorBrightnessRange,
        pBlendColorRange,
        pHorizAlphaRange,
        pVertAlphaRange,
        pDropperBackground
    };
    enum SelectorMode { sHorizontal = 0, sVertical = 1 };

    static ColorI mColorRange[9];

    GuiColorPickerCtrl();

    void onRender(Point2I offset, const RectI& updateRect) override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;

    void renderColorBox(const RectI& bounds);
    void drawSelector(const RectI& bounds, const Point2I& point, SelectorMode mode);
    void setSelectorPos(const Point2I& pos);
    const Point2I& getSelectorPos() const { return mSelectorPos; }
    ColorF getValue() const { return mDisplayMode == pPallet ? mBaseColor : mPickColor; }
    void setValue(const ColorF& value) { mBaseColor = value; }
    void updateColor() { mPositionChanged = true; }

    // The colour the field of this control draws at a point in control coordinates; false where
    // the field draws nothing (the dropper, and outside the inner box).
    bool fieldColorAt(const Point2I& point, ColorF* out) const;
    // The selector lines' end points for a selector at point in inner: horizontal line pieces then
    // vertical ones, each as (start, end); an absent piece is left out.
    struct Line {
        Point2I a, b;
    };
    static std::vector<Line> selectorLines(const RectI& inner, const Point2I& point, S32 gap, SelectorMode mode);

private:
    ColorF mPickColor{0.0f, 0.0f, 0.0f, 1.0f};
    ColorF mBaseColor{1.0f, 0.0f, 1.0f, 1.0f};
    S32 mDisplayMode = pPallet;
    Point2I mSelectorPos{0, 0};
    bool mPositionChanged = false;
    bool mMouseOver = false;
    bool mMouseDown = false;
    bool mActionOnMove = false;
    S32 mSelectorGap = 1;
};

// Shaded boxes: c1 top left, c2 top right, c3 bottom right, c4 bottom left.
void dglDrawBlendBox(const RectI& bounds, const ColorF& c1, const ColorF& c2, const ColorF& c3, const ColorF& c4);
// count - 1 bands shaded from one colour to the next, across or down.
void dglDrawBlendRangeBox(const RectI& bounds, bool vertical, U8 count, const ColorI* colours);

extern EnumTable gColorPickerModeTable;
