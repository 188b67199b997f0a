// GuiClockHud: a game clock in minutes and seconds over a filled, framed box. It counts on the
// virtual clock, so it stands still while the game is paused.
#pragma once

#include "core/color.h"
#include "gui/guiControl.h"

class GuiClockHud : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiClockHud)
    static void initPersistFields();

    ~GuiClockHud() override = default;
    void onRender(Point2I offset, const RectI& updateRect) override;

    // Shows `seconds` now and counts up from there; false (and nothing changes) when the value is
    // not a number or infinite.
    bool setTime(F32 seconds);
    // The clock's value in seconds; it wraps after 2^32 milliseconds.
    F32 getTime() const;
    // The clock's text: minutes and seconds of the clock, hours dropped.
    static void formatTime(U32 milliseconds, char* out, U32 size);

private:
    U32 clockMilliseconds() const;

    bool mShowFill = true;
    bool mShowFrame = true;
    ColorF mFillColor{0.0f, 0.0f, 0.0f, 0.5f};
    ColorF mFrameColor{0.0f, 1.0f, 0.0f, 1.0f};
    ColorF mTextColor{0.0f, 1.0f, 0.0f, 1.0f};
    // Clock value minus the virtual milliseconds, modulo 2^32.
    S32 mTimeOffset = 0;
};
