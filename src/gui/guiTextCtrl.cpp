/*
 * Keeps one line of UTF-8 text in the fixed buffer mText. Field writes, language strings and the
 * bound variable go through setText, which copies the text, retakes the font, resizes, writes the
 * variable back and asks for a redraw. onAdd fills the buffer without that path, waking applies
 * the language string and then the variable, and onPreRender pulls the variable again. The font is
 * taken anew on waking and released on sleeping.
 */
#include "gui/guiTextCtrl.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "platform/platformString.h"

#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiTextCtrl);

GuiTextCtrl::GuiTextCtrl() {
    mInitialText = Con::emptyName();
    mInitialTextID = Con::emptyName();
    mText[0] = 0;
}

GuiTextCtrl::~GuiTextCtrl() {
    mFont.unlock();
}

void GuiTextCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiTextCtrl C;
    addGroup("GuiTextCtrl");
    addProtectedField("text", TypeCaseString, FIELD_OFFSET(mInitialText, C), &setTextField, &getTextField);
    addField("textID", TypeString, FIELD_OFFSET(mInitialTextID, C));
    addField("maxLength", TypeS32, FIELD_OFFSET(mMaxStrLen, C));
    endGroup("GuiTextCtrl");
}

bool GuiTextCtrl::setTextField(void* obj, const char* data) {
    static_cast<GuiTextCtrl*>(obj)->setText(data);
    return true;
}

// Reads the live buffer instead of mInitialText, so script sees the text as last set.
const char* GuiTextCtrl::getTextField(void* obj, const char*) {
    return static_cast<GuiTextCtrl*>(obj)->mText;
}

// The old lock goes first, so without a profile the control is left with no font and autoSize then
// does nothing.
void GuiTextCtrl::refreshFont() {
    GuiControlProfile* profile = getControlProfile();
    mFont.unlock();
    if (profile)
        mFont = profile->mFont;
}

void GuiTextCtrl::setText(const char* text) {
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return;
    // Comparing pointers keeps a caller that passes mText itself from copying the buffer onto
    // itself; the remaining steps still run.
    if (text && text != mText)
        utf8CopyCut(mText, sizeof(mText), text, MAX_STRING_LENGTH);
    // The extra reference holds the profile until the font, size and variable have been dealt
    // with.
    profile->incRefCount();
    refreshFont();
    autoSize();
    setVariable(mText);
    setUpdate();
    profile->decRefCount();
}

void GuiTextCtrl::setTextID(S32 id) {
    if (const char* text = getGUIString(id))
        setText(text);
}

void GuiTextCtrl::setTextID(const char* varName) {
    // The default of -1 makes an unset variable look like one holding -1; either way the text and
    // the stored name stay as they were.
    const S32 id = Con::getIntVariable(varName, -1);
    if (id == -1)
        return;
    // The name is kept so that the next wake-up looks the string up again.
    mInitialTextID = Con::intern(varName);
    setTextID(id);
}

void GuiTextCtrl::autoSize() {
    GuiControlProfile* profile = getControlProfile();
    GFont* font = mFont.getObject();
    if (!profile || !font || (!profile->mAutoSizeWidth && !profile->mAutoSizeHeight))
        return;
    // Starting from the present extent leaves a side without its autosize flag unchanged. A font
    // 14 high gives a height of 18.
    Point2I extent = getExtent();
    if (profile->mAutoSizeWidth)
        extent.x = S32(font->getStrWidth(mText));
    if (profile->mAutoSizeHeight)
        extent.y = S32(font->getHeight()) + 4;
    resize(getPosition(), extent);
}

bool GuiTextCtrl::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Copied directly because setText does nothing without a profile and would also write the
    // bound variable.
    utf8CopyCut(mText, sizeof(mText), mInitialText ? mInitialText : "", MAX_STRING_LENGTH);
    return true;
}

void GuiTextCtrl::inspectPostApply() {
    Parent::inspectPostApply();
    // A language string takes precedence over the plain text field.
    if (mInitialTextID && *mInitialTextID)
        setTextID(mInitialTextID);
    else
        setText(mInitialText);
}

bool GuiTextCtrl::onWake() {
    // The script's onWake callback may delete the control.
    Hold hold(this);
    if (!Parent::onWake() || isDeleted())
        return false;
    refreshFont();
    // The variable is read before the language string is applied (which writes the variable), so
    // that a bound variable overrides the language string.
    const bool bound = mConsoleVariable && *mConsoleVariable;
    std::string value;
    if (bound) {
        const char* current = Con::getVariable(mConsoleVariable);
        value = current ? current : "";
        // A negative maxLength turns the cut off.
        if (mMaxStrLen >= 0)
            value.resize(utf8CutLength(value.c_str(), U32(mMaxStrLen)));
    }
    if (mInitialTextID && *mInitialTextID)
        setTextID(mInitialTextID);
    // The call is virtual, so a derived control can take the value into a buffer of its own. An
    // empty value still replaces the language string.
    if (bound)
        setScriptValue(value.c_str());
    autoSize();
    return true;
}

void GuiTextCtrl::onSleep() {
    Hold hold(this);
    Parent::onSleep();
    if (!isDeleted())
        mFont.unlock();
}

void GuiTextCtrl::onPreRender() {
    const char* value = getVariable();
    // An empty variable leaves the text alone, and a matching one spares the font and resize work
    // on that frame.
    if (value && *value && dStricmp(value, mText) != 0)
        setText(value);
}

const char* GuiTextCtrl::getScriptValue() {
    return mText;
}

void GuiTextCtrl::setScriptValue(const char* value) {
    setText(value);
}

void GuiTextCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = getControlProfile();
    if (profile) {
        dglSetBitmapModulation(profile->mFontColor);
        renderJustifiedText(offset, getExtent(), mText);
    }
    // Children are drawn even when there is no profile to draw the text with.
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiTextCtrl, setText, void, 3, 3, "(string text)") {
    object->setText(argv[2]);
}

ConsoleMethod(GuiTextCtrl, setTextID, void, 3, 3, "(string idVariable)") {
    object->setTextID(argv[2]);
}
