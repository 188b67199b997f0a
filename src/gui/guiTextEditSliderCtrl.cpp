/*
 * Turns mouse input into steps of a clamped number and shows the result as formatted text. A press
 * reads the number back from the text, then either steps at an arrow or hands the event to the
 * text field; a drag beyond the top or bottom edge sets a rate. The repeating happens in onRender,
 * which adds the rate to a counter once a frame and steps when a whole unit has built up, so it
 * goes on only while the control is drawn. Releasing the button zeroes the rate, runs Command and
 * ends the hit state.
 */
#include "gui/guiTextEditSliderCtrl.h"

#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "platform/platformString.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiTextEditSliderCtrl);

namespace {

const char* const kDefaultFormat = "%3.2f";
const F32 kArrowRate = 0.15f;
const U32 kRepeatDelay = 750;
// Pixels past the edge at which a drag reaches the full rate; less when the screen edge is nearer.
const S32 kDragReach = 100;

// A rate of at most one step per frame matters to onRender, which takes no more than one unit off
// its counter each time.
F32 clampRate(F32 rate) {
    return rate > 1.0f ? 1.0f : (rate < -1.0f ? -1.0f : rate);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool GuiTextEditSliderCtrl::isSafeFormat(const char* format) {
    if (!format)
        return false;
    // "%3.2f" passes as width 3, precision 2 and one conversion; "%d" fails at the switch, and "%f
    // %f" fails at the final count.
    S32 conversions = 0;
    for (const char* p = format; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            p++;
        // Width and precision: a few digits each, never '*' (that would read an argument).
        for (S32 n = 0; isDigit(*p); p++)
            if (++n > 2)
                return false;
        if (*p == '.') {
            p++;
            for (S32 n = 0; isDigit(*p); p++)
                if (++n > 2)
                    return false;
        }
        if (*p == 'l') // no effect on a floating conversion
            p++;
        switch (*p) {
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            conversions++;
            break;
        default:
            // A lone '%' at the end arrives here with the terminator, so the loop never steps past
            // the end of the string.
            return false;
        }
    }
    return conversions <= 1;
}

void GuiTextEditSliderCtrl::formatValue(char (&buffer)[20], const char* format, F32 value) {
    if (!isSafeFormat(format)) {
        // Shown as it stands: the print function never sees a format that would read more.
        utf8CopyCut(buffer, sizeof(buffer), format ? format : "");
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Longer output is cut to 19 characters and still terminated. With "%3.2f", 0.5 becomes
    // "0.50".
    std::snprintf(buffer, sizeof(buffer), format, double(value));
#pragma GCC diagnostic pop
}

GuiTextEditSliderCtrl::GuiTextEditSliderCtrl() {
    mFormat = Con::intern(kDefaultFormat);
}

GuiTextEditSliderCtrl::~GuiTextEditSliderCtrl() = default;

void GuiTextEditSliderCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiTextEditSliderCtrl C;
    addGroup("GuiTextEditSliderCtrl");
    addField("format", TypeString, FIELD_OFFSET(mFormat, C));
    addField("range", TypePoint2F, FIELD_OFFSET(mRange, C));
    addField("increment", TypeF32, FIELD_OFFSET(mIncAmount, C));
    endGroup("GuiTextEditSliderCtrl");
}

void GuiTextEditSliderCtrl::checkRange() {
    if (mValue < mRange.x)
        mValue = mRange.x;
    else if (mValue > mRange.y)
        mValue = mRange.y;
}

void GuiTextEditSliderCtrl::showValue() {
    char buffer[20];
    formatValue(buffer, mFormat, mValue);
    // The parent's setText is called because the override here would parse the rounded text back
    // into mValue and format it again without end.
    Parent::setText(buffer);
}

void GuiTextEditSliderCtrl::setText(const char* text) {
    F32 value;
    // Text that does not convert leaves both the value and the shown text as they were.
    if (!ScriptNumber::toFloat(text, "GuiTextEditSliderCtrl value", &value))
        return;
    mValue = value;
    checkRange();
    showValue();
}

void GuiTextEditSliderCtrl::step(bool up) {
    mValue += up ? mIncAmount : -mIncAmount;
    checkRange();
    showValue();
}

void GuiTextEditSliderCtrl::onMouseDown(const GuiEvent& event) {
    // Typed text does not reach mValue by itself, so it is read here before an arrow steps from
    // it.
    ScriptNumber::toFloat(getEditText().c_str(), "GuiTextEditSliderCtrl value", &mValue);
    mMouseDownTime = Sim::getCurrentTime();
    if (!getParent())
        return;
    const Point2I origin = localToGlobalCoord(Point2I(0, 0));
    // With the left edge at 0 and a width of 100, the arrow box begins at x 87. The middle row
    // counts as the up arrow.
    if (event.mousePoint.x > origin.x + getWidth() - ArrowBoxWidth) {
        const S32 middle = origin.y + getHeight() / 2;
        if (event.mousePoint.y > middle) {
            step(false);
            mTextAreaHit = ArrowDown;
            mMulInc = -kArrowRate;
        } else {
            step(true);
            mTextAreaHit = ArrowUp;
            mMulInc = kArrowRate;
        }
        mouseLock();
        return;
    }
    Parent::onMouseDown(event);
}

void GuiTextEditSliderCtrl::onMouseDragged(const GuiEvent& event) {
    // A press that began on an arrow keeps repeating that arrow wherever the mouse moves.
    if (mTextAreaHit != None && mTextAreaHit != Slider)
        return;
    mTextAreaHit = Slider;
    GuiControl* parent = getParent();
    if (!parent)
        return;
    const Point2I origin = localToGlobalCoord(Point2I(0, 0));
    const S32 top = origin.y;
    const S32 bottom = origin.y + getHeight();
    const S32 y = event.mousePoint.y;
    if (y < top) {
        const S32 reach = top < kDragReach ? top : kDragReach;
        // The rate grows with the distance above the field: with top at 200 and y at 150 it is 1 -
        // 50/100 = 0.5. A field nearer the screen top than 100 pixels uses that smaller distance,
        // and one at the top edge takes the full rate, which also avoids dividing by zero.
        mMulInc = top > 0 ? 1.0f - F32(y - (top - reach)) / F32(reach) : 1.0f;
        mMulInc = clampRate(mMulInc);
    } else if (y > bottom) {
        GuiCanvas* root = getRoot();
        const S32 screenBottom = root ? root->getHeight() : bottom;
        const S32 space = screenBottom - bottom;
        const S32 reach = space < kDragReach ? space : kDragReach;
        // The same below the field, but negative so that it steps down: with 60 pixels left under
        // the field, 30 pixels below it gives -0.5.
        mMulInc = space > 0 ? -F32(y - bottom) / F32(reach) : -1.0f;
        mMulInc = clampRate(mMulInc);
    } else {
        // Back inside the field the stepping stops and the drag goes to the text field again.
        mTextAreaHit = None;
        Parent::onMouseDragged(event);
    }
}

void GuiTextEditSliderCtrl::onMouseUp(const GuiEvent& event) {
    mMulInc = 0.0f;
    // The calls below can end in the control's deletion; the hold spans them so that isDeleted can
    // still be asked.
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    Parent::onMouseUp(event);
    if (!execConsoleCallback())
        return;
    mTextAreaHit = None;
}

void GuiTextEditSliderCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (mTextAreaHit != None) {
        const U32 held = Sim::getCurrentTime() - mMouseDownTime;
        if (held > kRepeatDelay || mTextAreaHit == Slider) {
            if (mTextAreaHit == ArrowUp || mTextAreaHit == ArrowDown) {
                // The rate rises by 0.15 for each full delay held: 0.15 from just over 750, 0.30
                // from 1500, and the limit of 1 from 5250.
                const S32 n = S32(held / kRepeatDelay);
                if (n > 0)
                    mMulInc = clampRate((mTextAreaHit == ArrowUp ? kArrowRate : -kArrowRate) * F32(n));
            }
            mIncCounter += mMulInc;
            if (mIncCounter >= 1.0f || mIncCounter <= -1.0f) {
                const bool up = mMulInc > 0.0f;
                // Only one unit is taken off and the remainder carries over: at 0.15 the seventh
                // frame brings the counter to 1.05, which steps once and leaves 0.05.
                mIncCounter += up ? -1.0f : 1.0f;
                step(up);
            }
        }
    }
    // Drawn after the step so the new value shows in the same frame, and before the arrow box so
    // the box covers the text.
    Parent::onRender(offset, updateRect);
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return;
    const S32 x = offset.x + getWidth() - ArrowBoxWidth;
    const S32 y = offset.y;
    const S32 h = getHeight();
    const S32 m = y + h / 2;
    dglDrawRectFill(Point2I(x + 1, y + 1), Point2I(x + 13, y + h - 1), profile->mFillColor);
    dglDrawLine(x, y, x, y + h, profile->mFontColor);
    dglDrawLine(x, m, x + ArrowBoxWidth, m, profile->mFontColor);
    // A pressed arrow is drawn one pixel further towards its own edge.
    const S32 up = mTextAreaHit == ArrowUp ? 1 : 0;
    const S32 down = mTextAreaHit == ArrowDown ? 1 : 0;
    zuvedDisable(GL_TEXTURE_2D);
    zuvedColor4ub(0, 0, 0, 255);
    zuvedBegin(GL_TRIANGLES);
    zuvedVertex2i(x + 7, y + 2 - up);
    zuvedVertex2i(x + 11, m - 1 - up);
    zuvedVertex2i(x + 3, m - 1 - up);
    zuvedVertex2i(x + 7, y + h - 2 + down);
    zuvedVertex2i(x + 11, m + 2 + down);
    zuvedVertex2i(x + 3, m + 2 + down);
    zuvedEnd();
}
