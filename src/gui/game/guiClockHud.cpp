/*
 * Shows a running clock without storing a time. Only the difference between the clock's value and
 * the virtual millisecond clock is kept, and each reading adds the virtual clock back, so
 * rendering and the script getter agree with no per-tick update. Setting the time replaces that
 * difference. The arithmetic is modulo 2^32 milliseconds throughout.
 */
#include "gui/game/guiClockHud.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"

#include <cmath>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiClockHud);

void GuiClockHud::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("showFill", TypeBool, FIELD_OFFSET(mShowFill, GuiClockHud));
    addField("showFrame", TypeBool, FIELD_OFFSET(mShowFrame, GuiClockHud));
    addField("fillColor", TypeColorF, FIELD_OFFSET(mFillColor, GuiClockHud));
    addField("frameColor", TypeColorF, FIELD_OFFSET(mFrameColor, GuiClockHud));
    addField("textColor", TypeColorF, FIELD_OFFSET(mTextColor, GuiClockHud));
    endGroup("Misc");
}

bool GuiClockHud::setTime(F32 seconds) {
    if (!std::isfinite(seconds))
        return false;
    // Any finite value lands on the clock's 32-bit millisecond circle.
    const F64 ms = std::fmod(std::trunc(F64(seconds) * 1000.0), 4294967296.0);
    // The step through S64 keeps negative input defined: -1.5 seconds gives -1500, which becomes
    // 4294965796 on the circle.
    const U32 clock = U32(S64(ms));
    // Unsigned subtraction wraps instead of overflowing. Setting 5 seconds while the virtual clock
    // reads 8000 stores -3000; when it reads 9000 the clock gives 6000.
    mTimeOffset = S32(clock - Gui::virtualMilliseconds());
    return true;
}

U32 GuiClockHud::clockMilliseconds() const {
    return U32(mTimeOffset) + Gui::virtualMilliseconds();
}

F32 GuiClockHud::getTime() const {
    return F32(clockMilliseconds()) / 1000.0f;
}

void GuiClockHud::formatTime(U32 milliseconds, char* out, U32 size) {
    // 3725000 ms is 3725 s; the remainder by 3600 is 125, so the text is 02:05.
    const U32 s = milliseconds / 1000;
    std::snprintf(out, size, "%02u:%02u", (s % 3600) / 60, s % 60);
}

void GuiClockHud::onRender(Point2I offset, const RectI& updateRect) {
    if (mShowFill)
        dglDrawRectFill(updateRect, mFillColor);

    char text[32];
    formatTime(clockMilliseconds(), text, sizeof(text));
    GFont* font = mProfile ? mProfile->getFont() : nullptr;
    if (font) {
        // Centred with signed halves: a text wider than the box overhangs both of its sides.
        const S32 width = S32(font->getStrWidth(text));
        const S32 height = S32(font->getHeight());
        const Point2I at(offset.x + (mBounds.extent.x - width) / 2, offset.y + (mBounds.extent.y - height) / 2);
        // The modulation is shared drawing state, so it is cleared after the text to keep it from
        // tinting later draws.
        dglSetBitmapModulation(mTextColor);
        dglDrawText(font, at, text);
        dglClearBitmapModulation();
    }

    if (mShowFrame)
        dglDrawRect(updateRect, mFrameColor);
}

ConsoleMethod(GuiClockHud, setTime, void, 3, 3, "(seconds) Shows the time and counts up from it.") {
    F32 seconds = 0;
    // When the argument does not convert, the clock keeps running from its earlier setting.
    if (ConsoleBaseType::convertArgument(TypeF32, &seconds, argv[2], "GuiClockHud::setTime seconds"))
        object->setTime(seconds);
}

ConsoleMethod(GuiClockHud, getTime, F32, 2, 2, "() The clock's value in seconds.") {
    return object->getTime();
}
