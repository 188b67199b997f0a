// GuiTextEditSliderCtrl: a numeric entry field. It shows a value through a print format, keeps it
// inside a range and carries two step arrows in a 14-pixel box at its right edge: pressing one
// steps once and, held, repeats faster and faster; dragging above or below the field after a
// press in the text steps at a rate set by the distance.
#pragma once

#include "gui/guiTextEditCtrl.h"
#include "math/mPoint.h"

class GuiTextEditSliderCtrl : public GuiTextEditCtrl {
    typedef GuiTextEditCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTextEditSliderCtrl)
    static void initPersistFields();

    enum TextAreaHit { None = 0, Slider = 1, ArrowUp = 2, ArrowDown = 3 };
    enum { ArrowBoxWidth = 14 };

    GuiTextEditSliderCtrl();
    ~GuiTextEditSliderCtrl() override;

    // Reads the text as a number, clamps it to the range and shows it through the format.
    void setText(const char* text) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;

    F32 getValue() const { return mValue; }
    F32 getRate() const { return mMulInc; }
    S32 getTextAreaHit() const { return mTextAreaHit; }

    // Whether a format may reach the print function: at most one floating-point conversion
    // (flags, width and precision of up to two digits and the no-op long flag allowed, "%%" as
    // plain text) and nothing else a print function would read arguments for.
    static bool isSafeFormat(const char* format);
    // The value printed with the format when it is safe, else the format's own text; at most 19
    // characters.
    static void formatValue(char (&buffer)[20], const char* format, F32 value);

protected:
    void step(bool up);
    void showValue();
    void checkRange();

    Point2F mRange{0.0f, 1.0f};
    F32 mIncAmount = 1.0f;
    F32 mValue = 0.0f;
    F32 mIncCounter = 0.0f;
    F32 mMulInc = 0.0f;
    StringTableEntry mFormat = nullptr;
    U32 mMouseDownTime = 0;
    S32 mTextAreaHit = None;
};
