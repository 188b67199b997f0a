/*
 * Evaluates a script expression before each draw, keeps a copy of the result, fits the control to
 * that text and then draws it. The font is taken from the profile on waking and released on
 * sleeping, and without it neither the sizing nor the text drawing runs.
 */
#include "gui/lists/guiConsoleTextCtrl.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "sim/consoleTypes.h"
#include "sim/simObjectPtr.h"

IMPLEMENT_CLASS_RECORD(GuiConsoleTextCtrl);

GuiConsoleTextCtrl::GuiConsoleTextCtrl() = default;

GuiConsoleTextCtrl::~GuiConsoleTextCtrl() {
    mFont.unlock();
}

void GuiConsoleTextCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiConsoleTextCtrl C;
    addGroup("Misc");
    addField("expression", TypeCaseString, FIELD_OFFSET(mConsoleExpression, C));
    endGroup("Misc");
}

void GuiConsoleTextCtrl::setText(const char* expression) {
    // The interned pointer is what the field, getText and getScriptValue share, so the control
    // never frees it.
    mConsoleExpression = expression ? Con::intern(expression, true) : nullptr;
    if (GuiControlProfile* profile = getControlProfile()) {
        profile->incRefCount();
        mFont.unlock();
        mFont = profile->mFont;
        profile->decRefCount();
    }
    setUpdate();
}

bool GuiConsoleTextCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    mFont.unlock();
    if (GuiControlProfile* profile = getControlProfile())
        mFont = profile->mFont;
    return true;
}

void GuiConsoleTextCtrl::onSleep() {
    mFont.unlock();
    Parent::onSleep();
}

void GuiConsoleTextCtrl::onPreRender() {
    if (mConsoleExpression) {
        // The evaluator hands back no value for an assignment statement; the value is read from
        // the variable it assigned. The expression may delete this control.
        Hold hold(this);
        // An expression such as $a + 1 runs as "$temp = $a + 1;". Every control of this class uses
        // the same $temp, so the value is copied right after the evaluation.
        Con::evaluatef("$temp = %s;", mConsoleExpression);
        if (isDeleted())
            return;
        const char* result = Con::getVariable("$temp");
        mResult = result ? result : "";
        mHasResult = true;
    }
    GuiControlProfile* profile = getControlProfile();
    GFont* font = mFont.getObject();
    if (!mHasResult || !profile || !font)
        return;
    // The 4 extra pixels leave room around the text: a 60 by 14 text gives 64 by 18. Each autosize
    // flag changes its own dimension and the other keeps its present size.
    const S32 textWidth = S32(font->getStrWidth(mResult.c_str())) + 4;
    const S32 fontHeight = S32(font->getHeight()) + 4;
    if (profile->mAutoSizeWidth && profile->mAutoSizeHeight)
        resize(getPosition(), Point2I(textWidth, fontHeight));
    else if (profile->mAutoSizeWidth)
        resize(getPosition(), Point2I(textWidth, getHeight()));
    else if (profile->mAutoSizeHeight)
        resize(getPosition(), Point2I(getWidth(), fontHeight));
}

void GuiConsoleTextCtrl::onRender(Point2I offset, const RectI& updateRect) {
    const RectI box(offset, getExtent());
    dglDrawRectFill(box, ColorI(255, 255, 255, 255));
    dglDrawRect(box.point, box.point + box.extent - Point2I(1, 1), ColorI(0, 0, 0, 0));
    GuiControlProfile* profile = getControlProfile();
    GFont* font = mFont.getObject();
    if (mHasResult && profile && font) {
        // For a 100 pixel wide control and a 40 pixel text, x is 2 when left aligned, 58 when
        // right aligned and 30 when centred.
        const S32 textWidth = S32(font->getStrWidth(mResult.c_str()));
        S32 x = 2;
        if (profile->mAlignment == GuiControlProfile::RightJustify)
            x = getWidth() - textWidth - 2;
        else if (profile->mAlignment == GuiControlProfile::CenterJustify)
            x = (getWidth() - textWidth) / 2;
        dglSetBitmapModulation(profile->mFontColor);
        dglDrawText(font, localToGlobalCoord(Point2I(x, 0)), mResult.c_str(), profile->mFontColors, 9);
    }
    renderChildControls(offset, updateRect);
}

const char* GuiConsoleTextCtrl::getScriptValue() {
    // Scripts get the expression back, not its result, which matches what setScriptValue takes.
    return mConsoleExpression;
}

void GuiConsoleTextCtrl::setScriptValue(const char* value) {
    setText(value);
}
