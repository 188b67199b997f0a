// Input routing of the canvas: key events to the first responder, to tabbing and to accelerator
// keys; pointer axes, wheel, buttons and pointer moves to the control under the pointer or to the
// one that locked the mouse; enter and leave; click counting.
//
// Every handler may run scripts that delete the control it was called on, its dialog, the
// content or the canvas itself; what is used after a handler is held by self-clearing pointers.
#include "gui/guiCanvas.h"

#include "console/console.h"
#include "gui/guiServices.h"
#include "platform/event.h"

using namespace GuiInput;

namespace {

// Completes each modifier pair: either bit of a pair sets both.
U32 widenPairs(U32 modifier) {
    U32 m = modifier;
    if (m & ModShift)
        m |= ModShift;
    if (m & ModCtrl)
        m |= ModCtrl;
    if (m & ModAlt)
        m |= ModAlt;
    return m;
}

} // namespace

bool GuiCanvas::processInputEvent(const InputEvent* event) {
    Hold hold(this);
    if (GuiControl* responder = mFirstResponder.get()) {
        if (responder->onInputEvent(*event))
            return true;
        if (isDeleted())
            return true;
    }
    if (event->deviceType == KeyboardDeviceType) {
        mLastEvent.ascii = event->ascii;
        mLastEvent.modifier = event->modifiers;
        mLastEvent.keyCode = U8(event->objectCode);
        const U32 modifier = widenPairs(event->modifiers);
        auto findAccelerator = [&]() -> AccKeyMap* {
            for (AccKeyMap& entry : mAcceleratorMap)
                if (entry.ctrl && entry.keyCode == event->objectCode && entry.modifier == modifier)
                    return &entry;
            return nullptr;
        };
        switch (event->action) {
        case SI_MAKE: {
            if (GuiControl* responder = mFirstResponder.get()) {
                if (responder->onKeyDown(mLastEvent) || isDeleted())
                    return true;
            }
            if (isCursorON() && event->objectCode == KeyTab && !empty()) {
                bool moved = false;
                if (event->modifiers & ModShift)
                    moved = tabPrev();
                else if (event->modifiers == 0)
                    moved = tabNext();
                if (moved || isDeleted())
                    return true;
            }
            if (AccKeyMap* entry = findAccelerator()) {
                GuiControl* ctrl = entry->ctrl;
                ctrl->acceleratorKeyPress(entry->index);
                return true;
            }
            return false;
        }
        case SI_BREAK: {
            if (GuiControl* responder = mFirstResponder.get()) {
                if (responder->onKeyUp(mLastEvent) || isDeleted())
                    return true;
            }
            if (AccKeyMap* entry = findAccelerator()) {
                GuiControl* ctrl = entry->ctrl;
                ctrl->acceleratorKeyRelease(entry->index);
                return true;
            }
            return false;
        }
        case SI_REPEAT: {
            if (AccKeyMap* entry = findAccelerator()) {
                GuiControl* ctrl = entry->ctrl;
                ctrl->acceleratorKeyPress(entry->index);
                return true;
            }
            if (GuiControl* responder = mFirstResponder.get())
                responder->onKeyRepeat(mLastEvent);
            return true;
        }
        default:
            return false;
        }
    }
    if (event->deviceType != MouseDeviceType)
        return false;
    if (!mCursorOn)
        return false;
    mLastEvent.modifier = event->modifiers;
    switch (event->objectType) {
    case AxisX:
    case AxisY: {
        const bool isX = event->objectType == AxisX;
        F32& coord = isX ? mCursorPt.x : mCursorPt.y;
        const S32 limit = (isX ? getWidth() : getHeight()) - 1;
        const S32 old = S32(coord);
        S32 next = S32(event->value * mCursorScale + coord);
        if (next > limit)
            next = limit;
        if (next < 0)
            next = 0;
        coord = F32(next);
        if (next != old) {
            mLastEvent.mousePoint = getCursorPos();
            dispatchPointerMove();
        }
        return true;
    }
    case AxisWheel:
        mLastEvent.mousePoint = getCursorPos();
        if (event->value < 0.0f)
            rootMouseWheelDown(mLastEvent);
        else
            rootMouseWheelUp(mLastEvent);
        return false;
    case SI_BUTTON: {
        mLastEvent.mousePoint = getCursorPos();
        // A held button repeats every pass while it stays down: that is no release, or a press
        // could never be dragged and a slid-off button would still click.
        if (event->action == SI_REPEAT)
            return event->objectCode >= MouseLeftButton && event->objectCode <= MouseMiddleButton;
        const bool make = event->action == SI_MAKE;
        switch (event->objectCode) {
        case MouseLeftButton:
            if (make) {
                countClick(MouseLeftButton);
                rootMouseDown(mLastEvent);
            } else {
                rootMouseUp(mLastEvent);
            }
            return true;
        case MouseRightButton:
            if (make) {
                countClick(MouseRightButton);
                rootRightMouseDown(mLastEvent);
            } else {
                rootRightMouseUp(mLastEvent);
            }
            return true;
        case MouseMiddleButton:
            if (make) {
                countClick(MouseMiddleButton);
                rootMiddleMouseDown(mLastEvent);
            } else {
                rootMiddleMouseUp(mLastEvent);
            }
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

void GuiCanvas::countClick(U16 button) {
    const U32 now = Gui::virtualMilliseconds();
    const U32 since = now - mLastMouseDownTime;
    if (button == MouseLeftButton) {
        if (mLeftMouseLast) {
            mLastMouseClickCount = since <= 500 ? U8(mLastMouseClickCount + 1) : 1;
        } else {
            mLeftMouseLast = true;
            mLastMouseClickCount = 1;
        }
    } else if (button == MouseRightButton) {
        if (!mLeftMouseLast) {
            mLastMouseClickCount = since <= 50 ? U8(mLastMouseClickCount + 1) : 1;
        } else {
            mLeftMouseLast = false;
            mLastMouseClickCount = 1;
        }
    } else {
        mLastMouseClickCount = since <= 50 ? U8(mLastMouseClickCount + 1) : 1;
    }
    mLastMouseDownTime = now;
    mLastEvent.mouseClickCount = mLastMouseClickCount;
}

void GuiCanvas::processMouseMoveEvent(const MouseMoveEvent* event) {
    if (!mCursorOn)
        return;
    mLastEvent.modifier = event->modifiers;
    mCursorPt.x += (F32(event->x) - mCursorPt.x) * mCursorScale;
    mCursorPt.y += (F32(event->y) - mCursorPt.y) * mCursorScale;
    if (!Con::getBoolVariable("$pref::Gui::noClampMalvexCursorToWindow", true)) {
        mCursorPt.x = F32(clampCoordinate(S32(mCursorPt.x), getWidth()));
        mCursorPt.y = F32(clampCoordinate(S32(mCursorPt.y), getHeight()));
    }
    mLastEvent.mousePoint = getCursorPos();
    dispatchPointerMove();
}

S32 GuiCanvas::clampCoordinate(S32 value, S32 size) {
    if (value > size - 1)
        value = size - 1;
    return value < 0 ? 0 : value;
}

void GuiCanvas::dispatchPointerMove() {
    if (mMouseButtonDown)
        rootMouseDragged(mLastEvent);
    else if (mMouseRightButtonDown)
        rootRightMouseDragged(mLastEvent);
    else if (mMouseMiddleButtonDown)
        rootMiddleMouseDragged(mLastEvent);
    else
        rootMouseMove(mLastEvent);
}

// ---- pointer routing ----

void GuiCanvas::rootMouseDown(const GuiEvent& event) {
    mMouseButtonDown = true;
    if (GuiControl* captured = mMouseCapturedControl.get()) {
        captured->onMouseDown(event);
        return;
    }
    for (U32 i = size(); i-- > 0;) {
        GuiControl* layer = dynamic_cast<GuiControl*>(at(i));
        if (!layer)
            continue;
        GuiControl* hit = layer->findHitControl(event.mousePoint, -1);
        GuiControlProfile* profile = hit->getControlProfile();
        if (hit->isActive() || (profile && profile->mModal)) {
            hit->onMouseDown(event);
            return;
        }
    }
}

void GuiCanvas::rootMouseUp(const GuiEvent& event) {
    mMouseButtonDown = false;
    if (GuiControl* captured = mMouseCapturedControl.get()) {
        captured->onMouseUp(event);
        return;
    }
    Hold hold(this);
    findMouseControl(event);
    if (!isDeleted() && mMouseControl)
        mMouseControl->onMouseUp(event);
}

// The shared shape of the routed handlers: the captured control hears the event (after the
// lock's enter and leave when `checkLock`), else the control under the pointer does.
template <class Handler>
static void routeToPointer(GuiCanvas* canvas, SimObjectPtr<GuiControl>& captured,
                           SimObjectPtr<GuiControl>& mouseControl, const GuiEvent& event, bool checkLock,
                           Handler handler) {
    SimObject::Hold holdCanvas(canvas);
    if (GuiControl* c = captured.get()) {
        if (checkLock) {
            canvas->checkLockMouseMove(event);
            if (canvas->isDeleted())
                return;
            c = captured.get();
            if (!c)
                return;
        }
        handler(c);
        return;
    }
    canvas->findMouseControl(event);
    if (!canvas->isDeleted() && mouseControl)
        handler(mouseControl.get());
}

void GuiCanvas::rootMouseMove(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, true,
                   [&](GuiControl* c) { c->onMouseMove(event); });
}

void GuiCanvas::rootMouseDragged(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, true,
                   [&](GuiControl* c) { c->onMouseDragged(event); });
}

void GuiCanvas::rootRightMouseDown(const GuiEvent& event) {
    mMouseRightButtonDown = true;
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onRightMouseDown(event); });
}

void GuiCanvas::rootRightMouseUp(const GuiEvent& event) {
    mMouseRightButtonDown = false;
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onRightMouseUp(event); });
}

void GuiCanvas::rootRightMouseDragged(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, true,
                   [&](GuiControl* c) { c->onRightMouseDragged(event); });
}

void GuiCanvas::rootMiddleMouseDown(const GuiEvent& event) {
    mMouseMiddleButtonDown = true;
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onMiddleMouseDown(event); });
}

void GuiCanvas::rootMiddleMouseUp(const GuiEvent& event) {
    mMouseMiddleButtonDown = false;
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onMiddleMouseUp(event); });
}

void GuiCanvas::rootMiddleMouseDragged(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, true,
                   [&](GuiControl* c) { c->onMiddleMouseDragged(event); });
}

void GuiCanvas::rootMouseWheelUp(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onMouseWheelUp(event); });
}

void GuiCanvas::rootMouseWheelDown(const GuiEvent& event) {
    routeToPointer(this, mMouseCapturedControl, mMouseControl, event, false,
                   [&](GuiControl* c) { c->onMouseWheelDown(event); });
}

// ---- enter and leave ----

// Each move of the pointer to another control is over before the script of its leave or enter
// runs: a script that makes the canvas look again (a dialog pushed or popped, new content) finds
// no control to leave twice, and the control it finds under the pointer stands. While the lock
// holds, only the captured control hears enter and leave.
void GuiCanvas::findMouseControl(const GuiEvent& event) {
    if (empty()) {
        mMouseControl = nullptr;
        return;
    }
    GuiControl* hit = findHitControl(event.mousePoint, -1);
    if (hit == mMouseControl.get())
        return;
    Hold hold(this);
    auto hears = [this](GuiControl* c) {
        GuiControl* captured = mMouseCapturedControl.get();
        return !captured || c == captured;
    };
    if (GuiControl* old = mMouseControl.get()) {
        mMouseControl = nullptr;
        if (hears(old)) {
            old->onMouseLeave(event);
            // The script may have moved the pointer's control already, or changed what lies
            // under the pointer: look again.
            if (isDeleted() || mMouseControl || empty())
                return;
            hit = findHitControl(event.mousePoint, -1);
        }
    }
    GuiControl* now = hit && !hit->isDeleted() ? hit : nullptr;
    mMouseControl = now;
    if (now && hears(now)) {
        SimObject::Hold holdNow(now);
        now->onMouseEnter(event);
    }
}

void GuiCanvas::refreshMouseControl() {
    GuiEvent event = mLastEvent;
    event.mousePoint = getCursorPos();
    findMouseControl(event);
}

void GuiCanvas::checkLockMouseMove(const GuiEvent& event) {
    GuiControl* hit = findHitControl(event.mousePoint, -1);
    if (hit == mMouseControl.get())
        return;
    Hold hold(this);
    GuiControl* captured = mMouseCapturedControl.get();
    const bool leaving = captured && mMouseControl.get() == captured;
    const bool entering = captured && hit == captured;
    // The pointer's control is moved before the script runs, as in findMouseControl.
    mMouseControl = hit && !hit->isDeleted() ? hit : nullptr;
    if (leaving)
        captured->onMouseLeave(event);
    else if (entering)
        captured->onMouseEnter(event);
}

// Taking and giving back the lock runs another control's leave or enter script, which may delete
// the locking control or the canvas; the caller checks its own isDeleted() afterwards.
void GuiCanvas::mouseLock(GuiControl* lockingControl) {
    if (mMouseCapturedControl || !lockingControl || lockingControl->isDeleted())
        return;
    mMouseCapturedControl = lockingControl;
    GuiControl* under = mMouseControl.get();
    if (under && under != lockingControl) {
        Hold hold(this);
        SimObject::Hold holdUnder(under);
        GuiEvent event = mLastEvent;
        event.mousePoint = getCursorPos();
        under->onMouseLeave(event);
    }
}

void GuiCanvas::mouseUnlock(GuiControl* lockingControl) {
    if (!lockingControl || mMouseCapturedControl.get() != lockingControl)
        return;
    // Released before the enter script runs: a script that deletes the locking control unlocks
    // again from its removal, and that must find nothing left to give back.
    mMouseCapturedControl = nullptr;
    GuiEvent event = mLastEvent;
    event.mousePoint = getCursorPos();
    GuiControl* hit = findHitControl(event.mousePoint, -1);
    if (hit && hit != lockingControl && !hit->isDeleted()) {
        Hold hold(this);
        SimObject::Hold holdHit(hit);
        mMouseControl = hit;
        hit->onMouseEnter(event);
    }
}

// ---- tabbing ----

bool GuiCanvas::tabNext() {
    GuiControl* top = empty() ? nullptr : dynamic_cast<GuiControl*>(last());
    if (!top)
        return false;
    GuiControl* next = top->findNextTabable(mFirstResponder.get(), true);
    if (!next)
        next = top->findFirstTabable();
    if (next && next != mFirstResponder.get()) {
        next->setFirstResponder();
        return true;
    }
    return false;
}

bool GuiCanvas::tabPrev() {
    GuiControl* top = empty() ? nullptr : dynamic_cast<GuiControl*>(last());
    if (!top)
        return false;
    GuiControl* prev = top->findPrevTabable(mFirstResponder.get(), true);
    if (!prev)
        prev = top->findLastTabable(true);
    if (prev && prev != mFirstResponder.get()) {
        GuiControl* old = mFirstResponder.get();
        SimObject::Hold holdOld(old);
        prev->setFirstResponder();
        if (old && !old->isDeleted())
            old->onLoseFirstResponder();
        return true;
    }
    return false;
}
