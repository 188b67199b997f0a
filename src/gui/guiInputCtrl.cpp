/*
 * Turns raw and pointer input into script callbacks. The capturing control locks the mouse and
 * becomes first responder when it wakes, reports buttons, axes and keys as device and action
 * strings, and gives both up when it sleeps. The pointer control sends its events through one
 * helper that formats modifier, position and click count as text, and can hold the mouse lock from
 * press to release. Both depend on the script side defining callbacks with the names used here.
 */
#include "gui/guiInputCtrl.h"

#include "console/consoleConstructor.h"
#include "gui/guiTickCtrl.h"
#include "platform/event.h"
#include "platform/platformString.h"
#include "sim/actionMap.h"
#include "sim/sim.h"

#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiTickCtrl);
IMPLEMENT_CLASS_RECORD(GuiInputCtrl);
IMPLEMENT_CLASS_RECORD(GuiMouseEventCtrl);
IMPLEMENT_CLASS_RECORD(GuiNoMouseCtrl);

// Without an argument argc is 2 and ticking is switched on; otherwise the text is read as a bool.
ConsoleMethod(GuiTickCtrl, setProcessTicks, void, 2, 3, "([bool tick])") {
    object->setProcessTicks(argc == 2 ? true : dAtob(argv[2]));
}

// ---- GuiInputCtrl ----

bool GuiInputCtrl::onWake() {
    // The fallback profile must be in place before Parent::onWake runs. If the named object is
    // missing or of another type, the cast gives null and the profile stays unset.
    if (!mProfile.get())
        if (GuiControlProfile* p = dynamic_cast<GuiControlProfile*>(Sim::findObject("GuiInputCtrlProfile")))
            setControlProfile(p);
    if (!Parent::onWake())
        return false;
    mouseLock();
    setFirstResponder();
    return true;
}

// Gives up the capture taken in onWake before the parent puts the control to sleep.
void GuiInputCtrl::onSleep() {
    mouseUnlock();
    clearFirstResponder();
    Parent::onSleep();
}

// Both ends are included, so six codes, 113 to 118, take the release path in onInputEvent.
bool GuiInputCtrl::isModifierKey(U16 keyCode) {
    return keyCode >= 113 && keyCode <= 118;
}

// Returns true when a callback was made. A modifier press is refused here and its release reported
// instead, so holding one to start a combination raises no callback of its own.
bool GuiInputCtrl::onInputEvent(const InputEvent& event) {
    enum { TypeButton = 2, TypeAxis = 3, TypeKey = 10 };
    if (event.action == SI_MAKE) {
        const bool reported = event.objectType == TypeButton || event.objectType == TypeAxis ||
                              (event.objectType == TypeKey && !isModifierKey(event.objectCode));
        if (!reported)
            return false;
        char device[32];
        if (!ActionMap::getDeviceName(event.deviceType, event.deviceInstance, device))
            return false;
        const char* action = ActionMap::buildActionString(&event);
        // The 4 counts the callback name and its three arguments. The last argument is "1" for a
        // press and "0" for a modifier release.
        Con::executef(this, 4, "onInputEvent", device, action ? action : "", "1");
        return true;
    }
    if (event.action == SI_BREAK && event.objectType == TypeKey && isModifierKey(event.objectCode)) {
        char key[32];
        if (!ActionMap::getKeyString(event.objectCode, key))
            return false;
        Con::executef(this, 4, "onInputEvent", "keyboard", key, "0");
        return true;
    }
    return false;
}

// ---- GuiMouseEventCtrl ----

void GuiMouseEventCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("lockMouse", TypeBool, FIELD_OFFSET(mLockMouse, GuiMouseEventCtrl));
    // Each side has its own bit and the combined value is the sum of both, as in 4 + 8 = 12, so a
    // script can test for either side with one mask.
    Con::setIntVariable("$EventModifier::LSHIFT", 1);
    Con::setIntVariable("$EventModifier::RSHIFT", 2);
    Con::setIntVariable("$EventModifier::SHIFT", 3);
    Con::setIntVariable("$EventModifier::LCTRL", 4);
    Con::setIntVariable("$EventModifier::RCTRL", 8);
    Con::setIntVariable("$EventModifier::CTRL", 12);
    Con::setIntVariable("$EventModifier::LALT", 16);
    Con::setIntVariable("$EventModifier::RALT", 32);
    Con::setIntVariable("$EventModifier::ALT", 48);
}

// The position goes out as "x y" in the event's own coordinates, not converted to local ones. Two
// 32-bit numbers, a space and the terminator need at most 24 characters, so 32 are enough.
void GuiMouseEventCtrl::sendMouseEvent(const char* name, const GuiEvent& event) {
    char modifier[32], point[32], clicks[32];
    std::snprintf(modifier, sizeof(modifier), "%d", S32(event.modifier));
    std::snprintf(point, sizeof(point), "%d %d", event.mousePoint.x, event.mousePoint.y);
    std::snprintf(clicks, sizeof(clicks), "%d", S32(event.mouseClickCount));
    Con::executef(this, 4, name, modifier, point, clicks);
}

void GuiMouseEventCtrl::onMouseDown(const GuiEvent& event) {
    // mouseLock may end in this control's deletion, so it is held across the call and tested
    // before the callback.
    Hold hold(this);
    if (mLockMouse)
        mouseLock();
    if (!isDeleted())
        sendMouseEvent("onMouseDown", event);
}

void GuiMouseEventCtrl::onMouseUp(const GuiEvent& event) {
    Hold hold(this);
    // The lock is released first, so the script callback runs with the mouse already free.
    if (mLockMouse)
        mouseUnlock();
    if (!isDeleted())
        sendMouseEvent("onMouseUp", event);
}

void GuiMouseEventCtrl::onMouseMove(const GuiEvent& event) {
    sendMouseEvent("onMouseMove", event);
}

void GuiMouseEventCtrl::onMouseDragged(const GuiEvent& event) {
    sendMouseEvent("onMouseDragged", event);
}

void GuiMouseEventCtrl::onMouseEnter(const GuiEvent& event) {
    sendMouseEvent("onMouseEnter", event);
}

void GuiMouseEventCtrl::onMouseLeave(const GuiEvent& event) {
    sendMouseEvent("onMouseLeave", event);
}

// The right button follows the same order as the left and uses the same mLockMouse setting.
void GuiMouseEventCtrl::onRightMouseDown(const GuiEvent& event) {
    Hold hold(this);
    if (mLockMouse)
        mouseLock();
    if (!isDeleted())
        sendMouseEvent("onRightMouseDown", event);
}

void GuiMouseEventCtrl::onRightMouseUp(const GuiEvent& event) {
    Hold hold(this);
    if (mLockMouse)
        mouseUnlock();
    if (!isDeleted())
        sendMouseEvent("onRightMouseUp", event);
}

void GuiMouseEventCtrl::onRightMouseDragged(const GuiEvent& event) {
    sendMouseEvent("onRightMouseDragged", event);
}
