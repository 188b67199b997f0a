/*
 * Keeps the stack of screen layers, which are the canvas's own children from bottom to top, and
 * draws them frame by frame. Setting content, pushing a dialog and popping one all rearrange that
 * list, then reset the update regions, rebuild the accelerator map and refresh the control under
 * the mouse. paint limits the frame rate and calls renderFrame, which fits the layers to the
 * window, pre-renders, draws layers, tooltip and cursor, then swaps. Control code and scripts may
 * delete the canvas during these steps, hence the Hold and the isDeleted tests. Most script
 * methods act on the global Canvas, not on the object they are called on.
 */
#include "gui/guiCanvas.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <limits>

IMPLEMENT_CLASS_RECORD(GuiCanvas);

// Set by installCanvas after registration and cleared when that canvas is removed for deletion or
// destroyed, so users must test it for null.
GuiCanvas* Canvas = nullptr;

namespace {

S32 clampTo(S32 v, S32 lo, S32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The smallest rectangle holding both, from their corners. A control's extent can reach the
// largest S32, so the far corners are found in 64 bits and the extent saturates.
RectI unionOf(const RectI& a, const RectI& b) {
    const S64 x0 = a.point.x < b.point.x ? a.point.x : b.point.x;
    const S64 y0 = a.point.y < b.point.y ? a.point.y : b.point.y;
    // The result also covers any gap: 0,0 sized 10 by 10 with 20,5 sized 10 by 10 gives 0,0 sized
    // 30 by 15.
    const S64 x1 = std::max(S64(a.point.x) + a.extent.x, S64(b.point.x) + b.extent.x);
    const S64 y1 = std::max(S64(a.point.y) + a.extent.y, S64(b.point.y) + b.extent.y);
    constexpr S64 most = std::numeric_limits<S32>::max();
    return RectI(S32(x0), S32(y0), S32(std::min(x1 - x0, most)), S32(std::min(y1 - y0, most)));
}

// The pops whose dialog's onDialogPop is running, innermost first. A push of the same dialog
// from inside marks its pop, which then leaves the dialog where the script put it.
struct PopFrame {
    GuiControl* gui;
    bool pushedAgain = false;
    PopFrame* outer;
};
// The list is threaded through PopScope objects on the call stack and is null when no pop is
// running.
PopFrame* gPops = nullptr;

// Links its frame in on construction and out on destruction, so scopes must end in reverse order.
// gPops points into the object itself, which is why it cannot be copied.
struct PopScope {
    PopFrame frame;
    explicit PopScope(GuiControl* gui) : frame{gui, false, gPops} { gPops = &frame; }
    ~PopScope() { gPops = frame.outer; }
    PopScope(const PopScope&) = delete;
    PopScope& operator=(const PopScope&) = delete;
};

} // namespace

GuiCanvas::GuiCanvas() {
    // A starting size only; maintainSizing replaces it with the window's size.
    mBounds.set(0, 0, 640, 480);
    mAwake = true;
    mHoverStartTime = Gui::realMilliseconds();
    mHoverPosition = getCursorPos();
}

GuiCanvas::~GuiCanvas() {
    // The test matters for a canvas that never became the global one, such as one that failed to
    // register: deleting it must not clear the pointer to another.
    if (Canvas == this)
        Canvas = nullptr;
    mAcceleratorMap.clear();
}

// A deleted canvas is gone for the engine at once, though its memory stays to the end of the pass.
void GuiCanvas::onRemove() {
    Parent::onRemove();
    // Removal without deletion leaves the global pointer in place.
    if (isBeingDeleted() && Canvas == this)
        Canvas = nullptr;
}

void GuiCanvas::initPersistFields() {
    Parent::initPersistFields();
}

void GuiCanvas::setFirstResponder(GuiControl* firstResponder) {
    GuiControl* old = mFirstResponder.get();
    // The previous responder is held because the parent's call may lead to its deletion. It is
    // told of the loss only after the change, and only if it is alive and really was replaced;
    // setting the same control again notifies nobody.
    SimObject::Hold holdOld(old);
    Parent::setFirstResponder(firstResponder);
    if (old && !old->isDeleted() && old != mFirstResponder.get())
        old->onLoseFirstResponder();
}

void GuiCanvas::setCursorON(bool on) {
    mCursorOn = on;
    // With the cursor off no control counts as under the mouse, which also stops the tooltip
    // handling in renderFrame.
    if (!on)
        mMouseControl = nullptr;
}

void GuiCanvas::setCursorPos(const Point2I& pt) {
    // The point is relative to the canvas, so the canvas's own position is added.
    mCursorPt.set(F32(pt.x + mBounds.point.x), F32(pt.y + mBounds.point.y));
    const Point2I truncated = getCursorPos();
    if (Gui::platform().setCursorPos)
        Gui::platform().setCursorPos(truncated.x, truncated.y);
    // The last event is moved along too, so code that reads it before the next mouse event sees
    // the new place.
    mLastEvent.mousePoint = truncated;
}

Point2I GuiCanvas::getCursorExtent() {
    GuiCursor* cursor = mDefaultCursor.get();
    return cursor ? cursor->getExtent() : Point2I(0, 0);
}

void GuiCanvas::setMaxFrameRate(S32 frameRate) {
    // The unsigned conversion turns a negative rate into a huge one, which ends at 60: -1 gives
    // 60, while 0 gives 1. Zero must not get through because paint divides by this value.
    U32 rate = U32(frameRate);
    if (rate == 0)
        rate = 1;
    if (rate > 60)
        rate = 60;
    mMaxFrameRate = rate;
}

void GuiCanvas::addAcceleratorKey(GuiControl* ctrl, U32 index, U32 keyCode, U32 modifier) {
    // Key code 0 means no accelerator, so nothing is recorded for it.
    if (!ctrl || keyCode == 0)
        return;
    AccKeyMap entry;
    entry.ctrl = ctrl;
    entry.index = index;
    entry.keyCode = keyCode;
    entry.modifier = modifier;
    mAcceleratorMap.push_back(entry);
}

// ---- layers ----

GuiControl* GuiCanvas::getContentControl() {
    // The bottom layer is the content.
    return empty() ? nullptr : dynamic_cast<GuiControl*>(first());
}

void GuiCanvas::moveOutOfCanvas(GuiControl* gui) {
    // An object belongs to one group at a time, so adding it to the GUI group also takes it out of
    // the canvas. Without that group it is simply removed.
    if (Sim::gGuiGroup)
        Sim::gGuiGroup->addObject(gui);
    else
        removeObject(gui);
}

// Works from the top layer down. With toModal false only the topmost control adds its keys; with
// true, lower layers add theirs until a modal one has been included. For a modal content, a modal
// dialog and a non-modal one on top, true takes both dialogs and stops before the content.
void GuiCanvas::rebuildAcceleratorMapFromTop(bool toModal) {
    mAcceleratorMap.clear();
    Hold hold(this);
    for (U32 i = size(); i-- > 0;) {
        // Building a map may shrink the child list, so the index is checked again on each turn.
        if (i >= size())
            continue;
        GuiControl* child = dynamic_cast<GuiControl*>(at(i));
        if (!child)
            continue;
        child->buildAcceleratorMap();
        if (isDeleted())
            return;
        if (!toModal)
            return;
        GuiControlProfile* profile = child->getControlProfile();
        if (profile && profile->mModal)
            return;
    }
}

void GuiCanvas::setContentControl(GuiControl* gui) {
    if (!gui)
        return;
    Hold hold(this);
    SimObject::Hold holdGui(gui);
    // The children to replace are collected first, since moving them out changes the list being
    // walked. The pointers go null if one is deleted meanwhile, and the group is tested again in
    // case a script has moved it. Controls on other layers stay.
    std::vector<SimObjectPtr<GuiControl>> layerZero;
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = dynamic_cast<GuiControl*>(at(i));
        if (child && child != gui && child->getLayer() == 0)
            layerZero.emplace_back(child);
    }
    for (SimObjectPtr<GuiControl>& child : layerZero) {
        if (child && child->getGroup() == this)
            moveOutOfCanvas(child);
        if (isDeleted())
            return;
    }
    if (gui->isDeleted())
        return;
    if (GuiControl* responder = gui->findFirstTabable())
        responder->setFirstResponder();
    if (isDeleted() || gui->isDeleted())
        return;
    if (empty() || first() != gui) {
        addObject(gui);
        if (isDeleted() || gui->isDeleted())
            return;
        // addObject does not place the control at the bottom, so it is moved ahead of the present
        // first child to become the content.
        if (size() >= 2 && gui->getGroup() == this)
            reOrder(gui, first());
    }
    resetUpdateRegions();
    // Dialogs may remain above the new content, so the keys are gathered down through the stack to
    // the first modal layer.
    rebuildAcceleratorMapFromTop(true);
    if (isDeleted())
        return;
    refreshMouseControl();
    if (!isDeleted())
        maintainSizing();
}

void GuiCanvas::pushDialogControl(GuiControl* gui, S32 layer) {
    if (!gui)
        return;
    Hold hold(this);
    SimObject::Hold holdGui(gui);
    gui->setLayer(layer);
    addObject(gui);
    // Adding may run code that deletes the dialog or moves it elsewhere; there is then nothing to
    // push.
    if (isDeleted() || gui->isDeleted() || gui->getGroup() != this)
        return;
    // Keeps the children in rising layer order, with a new dialog above others of its own layer.
    // Pushing layer 5 onto layers 0, 5 and 10 places it between the old 5 and the 10. If no layer
    // is higher, it stays last, on top.
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = dynamic_cast<GuiControl*>(at(i));
        if (child && child != gui && child->getLayer() > layer) {
            reOrder(gui, child);
            break;
        }
    }
    // Tells each running pop of this same dialog, nested ones included, not to remove it
    // afterwards.
    for (PopFrame* pop = gPops; pop; pop = pop->outer)
        if (pop->gui == gui)
            pop->pushedAgain = true;
    gui->onDialogPush();
    if (isDeleted())
        return;
    // The push script may have popped the dialog again: its controls then take no focus.
    if (!gui->isDeleted() && gui->getGroup() == this)
        if (GuiControl* responder = gui->findFirstTabable())
            responder->setFirstResponder();
    if (isDeleted())
        return;
    resetUpdateRegions();
    rebuildAcceleratorMapFromTop(false);
    if (!isDeleted())
        refreshMouseControl();
}

void GuiCanvas::popDialogControl(GuiControl* gui) {
    if (empty())
        return;
    // A control that is not a direct child of the canvas is ignored; null means the top layer.
    if (gui && gui->getGroup() != this)
        return;
    if (!gui)
        gui = dynamic_cast<GuiControl*>(last());
    if (!gui)
        return;
    Hold hold(this);
    SimObject::Hold holdGui(gui);
    bool pushedAgain = false;
    {
        // The scope covers just the callback, and the flag is copied out before the frame is
        // unlinked.
        PopScope pop(gui);
        gui->onDialogPop();
        pushedAgain = pop.frame.pushedAgain;
    }
    if (isDeleted())
        return;
    // Pushed again by its own pop script: the dialog stays where the script put it.
    if (!gui->isDeleted() && gui->getGroup() == this && !pushedAgain)
        moveOutOfCanvas(gui);
    if (isDeleted())
        return;
    if (!empty()) {
        GuiControl* top = dynamic_cast<GuiControl*>(last());
        // Focus returns to the control that the new top layer remembers; if it remembers none, the
        // focus is left alone.
        if (GuiControl* responder = top ? top->getFirstResponder() : nullptr)
            responder->setFirstResponder();
    } else {
        setFirstResponder(nullptr);
    }
    if (isDeleted())
        return;
    resetUpdateRegions();
    rebuildAcceleratorMapFromTop(false);
    if (!isDeleted())
        refreshMouseControl();
}

// Pops just the topmost child on that layer, and does nothing if there is none.
void GuiCanvas::popDialogControl(S32 layer) {
    for (U32 i = size(); i-- > 0;) {
        GuiControl* child = dynamic_cast<GuiControl*>(at(i));
        if (child && child->getLayer() == layer) {
            popDialogControl(child);
            return;
        }
    }
}

void GuiCanvas::maintainSizing() {
    const Point2I screen = Gui::windowSize();
    // A window with no area leaves the old sizes, so the layers are not squeezed to nothing.
    if (screen.x == 0 || screen.y == 0)
        return;
    mBounds.set(0, 0, screen.x, screen.y);
    const RectI full(0, 0, screen.x, screen.y);
    Hold hold(this);
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = dynamic_cast<GuiControl*>(at(i));
        // Layers that already fill the window are skipped, so resize runs only on a real change.
        // The loop reads size() anew each turn because resizing may alter the list.
        if (!child || child->getBounds() == full)
            continue;
        child->resize(full.point, full.extent);
        if (isDeleted())
            return;
        resetUpdateRegions();
    }
}

// ---- update regions ----

void GuiCanvas::resetUpdateRegions() {
    // Filling the two remembered rectangles as well makes the next frames redraw everything, not
    // just the current one.
    mOldUpdateRects[0] = mBounds;
    mOldUpdateRects[1] = mBounds;
    mCurUpdateRect = mBounds;
}

void GuiCanvas::addUpdateRegion(Point2I pos, Point2I ext) {
    const RectI r(pos, ext);
    // A width of 0 marks an empty region. Joining with it would drag in the origin: 100,100 sized
    // 10 by 10 would grow to 0,0 sized 110 by 110.
    if (mCurUpdateRect.extent.x == 0)
        mCurUpdateRect = r;
    else
        mCurUpdateRect = unionOf(mCurUpdateRect, r);
}

void GuiCanvas::buildUpdateUnion(RectI* result) {
    *result = unionOf(unionOf(mOldUpdateRects[0], mOldUpdateRects[1]), mCurUpdateRect);
    // The history moves on by one frame: with A and B remembered and C current, the result covers
    // all three, then B and C are remembered. Each change is thus redrawn for two more frames,
    // which covers back buffers that still show an older picture.
    mOldUpdateRects[0] = mOldUpdateRects[1];
    mOldUpdateRects[1] = mCurUpdateRect;
    mCurUpdateRect = RectI(0, 0, 0, 0);
}

// ---- frames ----

void GuiCanvas::swapBuffers() {
    // Drawing to the front buffer is visible at once, so there is nothing to swap.
    if (!mRenderFront && Gui::platform().swapBuffers)
        Gui::platform().swapBuffers();
}

void GuiCanvas::paint() {
    const U32 now = Gui::realMilliseconds();
    // At 60 frames a second the integer division gives 16, so a frame is drawn once at least 17 ms
    // have passed. The unsigned subtraction stays right when the millisecond counter wraps.
    if (now - mLastPaintTime <= 1000 / mMaxFrameRate)
        return;
    mLastPaintTime = now;
    resetUpdateRegions();
    if (gDGLRender)
        renderFrame(false, true);
}

// Sizing comes before pre-rendering so that controls prepare for their final extents. With
// preRenderOnly the function returns there, without drawing or swapping.
void GuiCanvas::renderFrame(bool preRenderOnly, bool bufferSwap) {
    Hold hold(this);
    zuvedDrawBuffer(mRenderFront ? GL_FRONT : GL_BACK);
    const Point2I screen = Gui::windowSize();
    if (screen.x == 0 || screen.y == 0)
        return;
    maintainSizing();
    if (isDeleted())
        return;
    preRender();
    if (isDeleted() || preRenderOnly)
        return;
    // Pre-rendering may have changed the regions; the reset makes this frame cover the whole
    // canvas.
    resetUpdateRegions();

    GuiCursor* cursor = nullptr;
    bool cursorVisible = true;
    // A control that has captured the mouse chooses the cursor ahead of the one under the pointer;
    // if neither supplies one, the default is used.
    if (GuiControl* target = mMouseCapturedControl ? mMouseCapturedControl.get() : mMouseControl.get())
        target->getCursor(cursor, cursorVisible, mLastEvent);
    if (!cursor)
        cursor = mDefaultCursor;
    const Point2I pos = getCursorPos();
    // Both the cursor's previous place and its new one are redrawn, with a margin of two pixels on
    // each side. A 32 by 32 cursor at 100,100 with its hot spot at 0,0 gives 98,98 sized 36 by 36.
    if (mLastCursorOn && mLastCursor)
        addUpdateRegion(mLastCursorPt - mLastCursor->getHotSpot() - Point2I(2, 2),
                        mLastCursor->getExtent() + Point2I(4, 4));
    if (cursorVisible && cursor)
        addUpdateRegion(pos - cursor->getHotSpot() - Point2I(2, 2), cursor->getExtent() + Point2I(4, 4));
    mLastCursorOn = cursorVisible;
    mLastCursor = cursor;
    mLastCursorPt = pos;

    RectI u;
    buildUpdateUnion(&u);
    // The cursor margin can reach past the window. The corners are inclusive, hence the -1 and +1:
    // in a window 800 wide, x -2 with width 804 becomes 0 to 799, width 800.
    const S32 x0 = clampTo(u.point.x, 0, screen.x - 1), y0 = clampTo(u.point.y, 0, screen.y - 1);
    const S32 x1 = clampTo(u.point.x + u.extent.x - 1, 0, screen.x - 1);
    const S32 y1 = clampTo(u.point.y + u.extent.y - 1, 0, screen.y - 1);
    u.set(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    if (u.extent.x > 0 && u.extent.y > 0) {
        // The layers draw whether or not their Visible flag is set.
        for (U32 i = 0; i < size(); i++) {
            GuiControl* child = dynamic_cast<GuiControl*>(at(i));
            if (!child)
                continue;
            // Set again for each layer because the one before may have changed the clip rectangle
            // while drawing.
            dglSetClipRect(u);
            zuvedDisable(GL_CULL_FACE);
            child->onRender(child->getPosition(), u);
            if (isDeleted())
                return;
        }
        if (GuiControl* mouseControl = mMouseControl.get()) {
            const U32 now = Gui::realMilliseconds();
            // Moving to another control restarts the hover timer; the time is noted only if a
            // tooltip was showing.
            if (mouseControl != mHoverControl) {
                if (mTooltipShown) {
                    mHoverLeftTime = now;
                    mTooltipShown = false;
                }
                mHoverControl = mouseControl;
                mHoverStartTime = now;
            } else {
                const U32 hover = U32(mouseControl->getHoverTime());
                // A tooltip waits for the full hover time unless another one vanished within that
                // same span. With a hover time of 1000 ms and a tooltip gone for 300 ms, the next
                // control shows its own without the wait.
                const bool waiting = !mTooltipShown && now - mHoverStartTime < hover && now - mHoverLeftTime > hover;
                if (!waiting) {
                    // The position follows the pointer until the tooltip appears, then stays
                    // fixed.
                    if (!mTooltipShown)
                        mHoverPosition = pos;
                    mTooltipShown = mouseControl->renderTooltip(mHoverPosition, nullptr);
                    if (isDeleted())
                        return;
                }
            }
        }
        // The cursor is drawn last, over layers and tooltip, with the clip set back to the whole
        // region. Without any cursor object a small red square marks the spot.
        dglSetClipRect(u);
        if (mCursorOn && mShowCursor && !cursor)
            dglDrawRectFill(RectI(pos, Point2I(2, 2)), ColorI(255, 0, 0, 255));
        else if (mCursorOn && mShowCursor && cursor)
            cursor->render(pos - cursor->getHotSpot());
    }
    if (bufferSwap)
        swapBuffers();
}

// ---- script interface ----

namespace {

bool findControl(const char* method, const char* name, GuiControl*& out) {
    if (Sim::findObject(name, out))
        return true;
    Con::printf("%s(): Invalid control: %s", method, name);
    return false;
}

} // namespace

ConsoleMethod(GuiCanvas, setMaxFrameRate, void, 3, 3, "(int frameRate)") {
    object->setMaxFrameRate(dAtoi(argv[2]));
}

ConsoleMethod(GuiCanvas, getContent, S32, 2, 2, "()") {
    GuiControl* content = object->getContentControl();
    // No content is reported as -1, whereas getMouseControl reports no control as 0.
    return content ? S32(content->getId()) : -1;
}

ConsoleMethod(GuiCanvas, setContent, void, 3, 3, "(GuiControl ctrl)") {
    if (!Canvas || !argv[2][0])
        return;
    GuiControl* gui = nullptr;
    if (findControl(argv[0], argv[2], gui))
        Canvas->setContentControl(gui);
}

ConsoleMethod(GuiCanvas, pushDialog, void, 3, 4, "(GuiControl ctrl, int layer=0)") {
    GuiControl* gui = nullptr;
    if (!findControl(argv[0], argv[2], gui) || !Canvas)
        return;
    // argv[2] is the first script argument, so a count of 4 means that a layer was given.
    Canvas->pushDialogControl(gui, argc == 4 ? dAtoi(argv[3]) : 0);
}

ConsoleMethod(GuiCanvas, popDialog, void, 2, 3, "(GuiControl ctrl=null)") {
    if (argc == 3) {
        GuiControl* gui = nullptr;
        if (findControl(argv[0], argv[2], gui) && Canvas)
            Canvas->popDialogControl(gui);
        return;
    }
    if (Canvas)
        Canvas->popDialogControl(S32(0));
}

ConsoleMethod(GuiCanvas, popLayer, void, 2, 3, "(int layer=0)") {
    if (Canvas)
        Canvas->popDialogControl(S32(argc == 3 ? dAtoi(argv[2]) : 0));
}

ConsoleMethod(GuiCanvas, cursorOn, void, 2, 2, "()") {
    if (Canvas)
        Canvas->setCursorON(true);
}

ConsoleMethod(GuiCanvas, cursorOff, void, 2, 2, "()") {
    if (Canvas)
        Canvas->setCursorON(false);
}

ConsoleMethod(GuiCanvas, setCursor, void, 3, 3, "(GuiCursor cursor)") {
    if (!Canvas)
        return;
    // An empty argument passes null as the cursor, while an unknown name prints a message and
    // leaves the current one.
    if (!argv[2][0]) {
        Canvas->setCursor(nullptr);
        return;
    }
    GuiCursor* cursor = nullptr;
    if (!Sim::findObject(argv[2], cursor)) {
        Con::printf("%s is not a valid cursor.", argv[2]);
        return;
    }
    Canvas->setCursor(cursor);
}

ConsoleMethod(GuiCanvas, renderFront, void, 3, 3, "(bool enable)") {
    if (Canvas)
        Canvas->setRenderFront(dAtob(argv[2]));
}

ConsoleMethod(GuiCanvas, showCursor, void, 2, 2, "()") {
    if (Canvas)
        Canvas->showCursor(true);
}

ConsoleMethod(GuiCanvas, hideCursor, void, 2, 2, "()") {
    if (Canvas)
        Canvas->showCursor(false);
}

ConsoleMethod(GuiCanvas, isCursorOn, bool, 2, 2, "()") {
    return Canvas && Canvas->isCursorON();
}

ConsoleMethod(GuiCanvas, repaint, void, 2, 2, "()") {
    if (Canvas)
        Canvas->paint();
}

ConsoleMethod(GuiCanvas, reset, void, 2, 2, "()") {
    if (Canvas)
        Canvas->resetUpdateRegions();
}

ConsoleMethod(GuiCanvas, getCursorPos, const char*, 2, 2, "()") {
    const Point2I pos = Canvas ? Canvas->getCursorPos() : Point2I(0, 0);
    // Two S32 values of up to 11 characters, a space and the terminator need 24 bytes, so 32 is
    // enough.
    char* buffer = Con::getReturnBuffer(32);
    std::snprintf(buffer, 32, "%d %d", pos.x, pos.y);
    return buffer;
}

ConsoleMethod(GuiCanvas, setCursorPos, void, 3, 4, "(Point2I pos)") {
    Point2I pos(0, 0);
    // Accepts two separate numbers or one string such as "100 200"; a part that cannot be read
    // stays 0.
    if (argc == 4)
        pos.set(dAtoi(argv[2]), dAtoi(argv[3]));
    else
        std::sscanf(argv[2], "%d %d", &pos.x, &pos.y);
    if (Canvas)
        Canvas->setCursorPos(pos);
}

ConsoleMethod(GuiCanvas, getMouseControl, S32, 2, 2, "()") {
    GuiControl* control = object->getMouseControl();
    return control ? S32(control->getId()) : 0;
}

bool openCanvasWindow(const char* title) {
    const GuiPlatform& platform = Gui::platform();
    // The check for another instance comes before any window is opened. A platform without this
    // callback skips the check.
    if (platform.excludeOtherInstances && !platform.excludeOtherInstances("MalvexTest"))
        return false;
    if (platform.initWindow)
        platform.initWindow(Point2I(800, 600), title);
    return true;
}

// Takes ownership of the canvas: a failed registration deletes it and leaves the global pointer
// unchanged.
bool installCanvas(GuiCanvas* canvas) {
    if (!canvas->registerObject("Canvas")) {
        delete canvas;
        return false;
    }
    Canvas = canvas;
    return true;
}

ConsoleFunction(createCanvas, bool, 2, 2, "(string windowTitle)") {
    // One canvas per program: a second request is refused and the first stays.
    if (Canvas) {
        Con::errorf("CreateCanvas: canvas has already been instantiated");
        return false;
    }
    if (!openCanvasWindow(argv[1]))
        return false;
    const GuiPlatform& platform = Gui::platform();
    // A platform that lacks this callback, or answers false, gets no canvas.
    if (!platform.hasResolutions || !platform.hasResolutions())
        return false;
    return installCanvas(new GuiCanvas);
}

ConsoleFunction(setCanvasTitle, void, 2, 2, "(string windowTitle)") {
    if (Gui::platform().setWindowTitle)
        Gui::platform().setWindowTitle(argv[1]);
}
