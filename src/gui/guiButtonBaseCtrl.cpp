/*
 * Turns pointer presses and accelerator keys into one click path that ends in onAction, and draws
 * two kinds of button from the resulting flags. A press takes the mouse lock and marks the button
 * depressed. Moving off and back clears and sets that mark, and the release acts only if it is
 * still set. onAction updates the on state, tells radio siblings, then runs the onClick script.
 * Script may delete the button during these calls, so they run under a Hold and test isDeleted
 * before touching members again.
 */
#include "gui/guiButtonBaseCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gui/guiCanvas.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"

IMPLEMENT_CLASS_RECORD(GuiButtonBaseCtrl);
IMPLEMENT_CLASS_RECORD(GuiButtonCtrl);
IMPLEMENT_CLASS_RECORD(GuiBorderButtonCtrl);

namespace {
const EnumTable::Enums kButtonTypeEnums[] = {
    {GuiButtonBaseCtrl::ButtonTypePush, "PushButton"},
    {GuiButtonBaseCtrl::ButtonTypeCheck, "ToggleButton"},
    {GuiButtonBaseCtrl::ButtonTypeRadio, "RadioButton"},
};
} // namespace

// The count must match the number of entries in kButtonTypeEnums.
EnumTable gButtonTypeTable(3, kButtonTypeEnums);

TextureHandle loadControlTexture(const char* name) {
    if (!name || !*name)
        return TextureHandle();
    return TextureHandle(name, PlainTexture, true);
}

GuiButtonBaseCtrl::GuiButtonBaseCtrl() {
    mButtonText = StringTable->insert("Button", true);
    mButtonTextID = Con::emptyName();
    mActive = true;
}

void GuiButtonBaseCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Button");
    addField("text", TypeCaseString, FIELD_OFFSET(mButtonText, GuiButtonBaseCtrl));
    addField("textID", TypeString, FIELD_OFFSET(mButtonTextID, GuiButtonBaseCtrl));
    addField("groupNum", TypeS32, FIELD_OFFSET(mRadioGroup, GuiButtonBaseCtrl));
    addField("buttonType", TypeEnum, FIELD_OFFSET(mButtonType, GuiButtonBaseCtrl), 1, &gButtonTypeTable);
    addField("useMouseEvents", TypeBool, FIELD_OFFSET(mUseMouseEvents, GuiButtonBaseCtrl));
    endGroup("Button");
}

// A null text is stored as an empty string, so the name table is never handed a null.
void GuiButtonBaseCtrl::setText(const char* text) {
    mButtonText = StringTable->insert(text ? text : "", true);
}

void GuiButtonBaseCtrl::setTextID(const char* varName) {
    // -1 stands for "not set", so a variable that is missing or holds -1 leaves both the text and
    // the remembered name alone. The name is kept once it resolves, which lets onWake look the
    // text up again.
    const S32 id = Con::getIntVariable(varName, -1);
    if (id == -1)
        return;
    mButtonTextID = StringTable->insert(varName);
    setTextID(id);
}

void GuiButtonBaseCtrl::setTextID(S32 id) {
    // An id without a string keeps the current text.
    if (const char* text = getGUIString(id))
        setText(text);
}

bool GuiButtonBaseCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // On waking, the console variable overrides whatever state the button held while asleep.
    if (mConsoleVariable && *mConsoleVariable)
        mStateOn = Con::getBoolVariable(mConsoleVariable, false);
    if (mButtonTextID && *mButtonTextID)
        setTextID(mButtonTextID);
    return true;
}

const char* GuiButtonBaseCtrl::getScriptValue() {
    return mStateOn ? "1" : "0";
}

void GuiButtonBaseCtrl::setScriptValue(const char* value) {
    // Sets the state directly: no onClick runs and radio siblings are not told. The variable is
    // written too, or the next onWake would bring back the old state.
    mStateOn = dAtob(value);
    if (mConsoleVariable && *mConsoleVariable)
        Con::setBoolVariable(mConsoleVariable, mStateOn);
    setUpdate();
}

// Made inactive while held, the button gives the canvas's mouse lock back: it would ignore the
// release that normally does.
void GuiButtonBaseCtrl::setActive(bool value) {
    if (!value && isMouseLocked()) {
        // The Hold keeps the memory valid across mouseUnlock, so that isDeleted can still be asked
        // afterwards.
        Hold hold(this);
        mouseUnlock();
        if (isDeleted())
            return;
        mDepressed = false;
    }
    Parent::setActive(value);
}

void GuiButtonBaseCtrl::onMouseDown(const GuiEvent&) {
    if (mActive)
        press();
}

// Does not test mActive itself; onMouseDown does that before calling. mDepressed is set only once
// the button is known to have outlived the lock call.
void GuiButtonBaseCtrl::press() {
    GuiControlProfile* profile = mProfile.get();
    if (profile && profile->mCanKeyFocus)
        setFirstResponder();
    if (profile && profile->mSoundButtonDown)
        Gui::playSound(profile->mSoundButtonDown);
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    mDepressed = true;
    setUpdate();
}

void GuiButtonBaseCtrl::onMouseEnter(const GuiEvent&) {
    setUpdate();
    if (mUseMouseEvents && !callScript("onMouseEnter", true))
        return;
    // Holding the lock means the press began on this button, so coming back over it arms the click
    // again, without the hover sound.
    if (isMouseLocked()) {
        mDepressed = true;
        mMouseOver = true;
    } else {
        GuiControlProfile* profile = mProfile.get();
        if (mActive && profile && profile->mSoundButtonOver)
            Gui::playSound(profile->mSoundButtonOver);
        mMouseOver = true;
    }
}

void GuiButtonBaseCtrl::onMouseLeave(const GuiEvent&) {
    setUpdate();
    if (mUseMouseEvents && !callScript("onMouseLeave", true))
        return;
    // The lock stays when the pointer is dragged off, but with mDepressed cleared a release out
    // there does not click.
    if (isMouseLocked())
        mDepressed = false;
    mMouseOver = false;
}

void GuiButtonBaseCtrl::onMouseUp(const GuiEvent&) {
    // An inactive button only hands back a lock it still holds; it never clicks.
    if (!mActive) {
        if (isMouseLocked())
            mouseUnlock();
        return;
    }
    release();
}

void GuiButtonBaseCtrl::release() {
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    setUpdate();
    // mDepressed is still true while the click's script runs and is cleared afterwards, provided
    // the script left the button alive.
    if (mDepressed)
        onAction();
    if (!isDeleted())
        mDepressed = false;
}

void GuiButtonBaseCtrl::onRightMouseUp(const GuiEvent& event) {
    // A false result from the script call ends the handling before the parent sees the event.
    if (!callScript("onRightClick", true))
        return;
    Parent::onRightMouseUp(event);
}

void GuiButtonBaseCtrl::acceleratorKeyPress(U32) {
    if (!mActive)
        return;
    // The key press only arms the button; the click follows in acceleratorKeyRelease.
    mDepressed = true;
    GuiControlProfile* profile = mProfile.get();
    if (profile && profile->mTabable)
        setFirstResponder();
}

void GuiButtonBaseCtrl::acceleratorKeyRelease(U32) {
    if (!mActive)
        return;
    Hold hold(this);
    if (mDepressed) {
        // Cleared before onAction, so here the script already sees the button as up, unlike in
        // release.
        mDepressed = false;
        onAction();
    }
    if (!isDeleted())
        setUpdate();
}

bool GuiButtonBaseCtrl::isClickKey(const GuiEvent& event) {
    // The modifier must be exactly zero, so Shift with Return is not a click key.
    return event.modifier == 0 && (event.keyCode == GuiInput::KeyReturn || event.keyCode == GuiInput::KeySpace);
}

bool GuiButtonBaseCtrl::onKeyDown(const GuiEvent& event) {
    // An inactive button returns true for any key, so the parent's handler is not reached.
    if (!mActive)
        return true;
    if (isClickKey(event)) {
        GuiControlProfile* profile = mProfile.get();
        if (profile && profile->mSoundButtonDown)
            Gui::playSound(profile->mSoundButtonDown);
        return true;
    }
    return Parent::onKeyDown(event);
}

bool GuiButtonBaseCtrl::onKeyUp(const GuiEvent& event) {
    if (!mActive)
        return true;
    if (isClickKey(event) && mDepressed) {
        onAction();
        return true;
    }
    return Parent::onKeyUp(event);
}

// The new state and the toggle's console variable are written before onClick runs, so the script
// reads the value after the click. A toggle that was off reads as on inside its own callback.
void GuiButtonBaseCtrl::onAction() {
    if (!mActive)
        return;
    Hold hold(this);
    if (mButtonType == ButtonTypeCheck) {
        mStateOn = !mStateOn;
        if (mConsoleVariable && *mConsoleVariable)
            Con::setBoolVariable(mConsoleVariable, mStateOn);
    } else if (mButtonType == ButtonTypeRadio) {
        mStateOn = true;
        // The group number itself is the message; siblings receive it in onMessage and switch
        // themselves off.
        messageSiblings(mRadioGroup);
        if (isDeleted())
            return;
    }
    setUpdate();
    if (!callScript("onClick"))
        return;
    Parent::onAction();
}

void GuiButtonBaseCtrl::onMessage(GuiControl* sender, S32 message) {
    Parent::onMessage(sender, message);
    // If a radio button in group 2 is clicked, the others in group 2 get message 2 and turn off
    // because the sender is another control, while group 3 ignores it. Buttons left at the default
    // of -1 form a group as well.
    if (message == mRadioGroup && mButtonType == ButtonTypeRadio) {
        setUpdate();
        mStateOn = sender == this;
    }
}

// Changes the state without running onClick. Push buttons have no state to set and are only
// redrawn; inactive buttons ignore the call.
void GuiButtonBaseCtrl::setStateOn(bool on) {
    if (!mActive)
        return;
    if (mButtonType == ButtonTypeCheck) {
        mStateOn = on;
    } else if (mButtonType == ButtonTypeRadio) {
        Hold hold(this);
        messageSiblings(mRadioGroup);
        if (isDeleted())
            return;
        // Assigned after the message so that the requested value has the last word over anything
        // onMessage set.
        mStateOn = on;
    }
    setUpdate();
}

ConsoleMethod(GuiButtonBaseCtrl, performClick, void, 2, 2, "()") {
    // Goes straight to onAction, with no sound, focus change or mouse lock. An inactive button
    // still ignores it.
    object->onAction();
}

ConsoleMethod(GuiButtonBaseCtrl, setText, void, 3, 3, "(string text)") {
    object->setText(argv[2]);
}

ConsoleMethod(GuiButtonBaseCtrl, setTextID, void, 3, 3, "(string varName)") {
    object->setTextID(argv[2]);
}

ConsoleMethod(GuiButtonBaseCtrl, getText, const char*, 2, 2, "()") {
    return object->getText();
}

ConsoleMethod(GuiButtonBaseCtrl, setStateOn, void, 3, 3, "(bool on)") {
    object->setStateOn(dAtob(argv[2]));
}

ConsoleMethod(GuiButtonBaseCtrl, setOver, void, 3, 3, "(bool over)") {
    object->setMouseOver(dAtob(argv[2]));
}

// ---- GuiButtonCtrl ----

GuiButtonCtrl::GuiButtonCtrl() {
    mBounds.extent.set(140, 30);
    mButtonText = Con::emptyName();
}

bool GuiButtonCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = mProfile.get();
    // Four states of nine pieces each need 36 bitmaps; with fewer, the button falls back to the
    // plain border.
    mBitmapThemed = profile && profile->constructBitmapArray() >= 36;
    return true;
}

// The order of the tests is the priority: a toggle that is on gives 3 under the pointer and 2 once
// the pointer leaves.
S32 GuiButtonCtrl::themeSet() const {
    if (mMouseOver)
        return 3;
    if (mDepressed || mStateOn)
        return 2;
    if (!mActive)
        return 4;
    return 1;
}

const ColorI& GuiButtonCtrl::fontColour(GuiControlProfile* profile) const {
    if (!mActive)
        return profile->mFontColorNA;
    return mMouseOver ? profile->mFontColorHL : profile->mFontColor;
}

void GuiButtonCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const ColorI fontColor = fontColour(profile);
    const RectI bounds(offset, mBounds.extent);
    const bool on = mDepressed || mStateOn;
    if (profile->mBorder && !mBitmapThemed)
        renderFilledBorder(bounds, on ? profile->mBorderColorHL : profile->mBorderColor,
                           on ? profile->mFillColorHL : profile->mFillColor);
    else if (mBitmapThemed)
        renderSizableBitmapBordersFilled(bounds, themeSet(), profile);

    // While pressed, the text moves one pixel right and down so the button looks pushed in.
    Point2I textPos = offset;
    if (mDepressed)
        textPos += Point2I(1, 1);
    // Colour bytes are scaled to the 0 to 1 range, so 255 becomes 1.0.
    dglSetBitmapModulation(
        ColorF(fontColor.red / 255.0f, fontColor.green / 255.0f, fontColor.blue / 255.0f, fontColor.alpha / 255.0f));
    renderJustifiedText(textPos, mBounds.extent, mButtonText);
    renderChildControls(offset, updateRect);
}

// ---- GuiBorderButtonCtrl ----

void GuiBorderButtonCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    // The hover outline sits two pixels in: a 140 by 30 button at 0,0 gets a 136 by 26 outline at
    // 2,2.
    if (mActive && mMouseOver)
        dglDrawRect(RectI(offset.x + 2, offset.y + 2, mBounds.extent.x - 4, mBounds.extent.y - 4),
                    profile->mFontColorHL);
    if (mActive && (mStateOn || mDepressed)) {
        // Two nested outlines make a border two pixels thick, just outside the hover outline.
        dglDrawRect(RectI(offset, mBounds.extent), profile->mFontColorHL);
        dglDrawRect(RectI(offset.x + 1, offset.y + 1, mBounds.extent.x - 2, mBounds.extent.y - 2),
                    profile->mFontColorHL);
    }
    renderChildControls(offset, updateRect);
}
