/*
 * Runs a window whose mouse work is spread over three handlers: a press records which button, move
 * or resize it began, drags work out new bounds from those saved at the press, and the release
 * carries out a button's action. Button rectangles and title height come from the profile's bitmap
 * array, so onWake has to cut that array before PositionButtons and onRender can use it.
 * Maximizing and minimizing share one saved rectangle, mStandardBounds, written only when the
 * window leaves its normal state. Sibling windows are found by walking the parent's children, both
 * to pick a free slot for a minimized window and to step through tab indices.
 */
#include "gui/guiWindowCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiCanvas.h"
#include "gui/guiTabSearch.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

IMPLEMENT_CLASS_RECORD(GuiWindowCtrl);

GuiWindowCtrl::GuiWindowCtrl() {
    // The header gives this pointer no default, so it must be set here before onMouseUp can
    // evaluate it.
    mCloseCommand = Con::emptyName();
    mBounds.extent.set(100, 200);
    mActive = true;
}

// The flags limit only what the user can do with the mouse, and minSize applies only while an edge
// is dragged. A direct call to resize consults none of them.
void GuiWindowCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("resizeWidth", TypeBool, FIELD_OFFSET(mResizeWidth, GuiWindowCtrl));
    addField("resizeHeight", TypeBool, FIELD_OFFSET(mResizeHeight, GuiWindowCtrl));
    addField("canMove", TypeBool, FIELD_OFFSET(mCanMove, GuiWindowCtrl));
    addField("canClose", TypeBool, FIELD_OFFSET(mCanClose, GuiWindowCtrl));
    addField("canMinimize", TypeBool, FIELD_OFFSET(mCanMinimize, GuiWindowCtrl));
    addField("canMaximize", TypeBool, FIELD_OFFSET(mCanMaximize, GuiWindowCtrl));
    addField("minSize", TypePoint2I, FIELD_OFFSET(mMinSize, GuiWindowCtrl));
    addField("closeCommand", TypeString, FIELD_OFFSET(mCloseCommand, GuiWindowCtrl));
}

// The slot is written even when the result is false, so callers must test the result before using
// it. A hidden minimized window answers false, which leaves its slot free for others.
bool GuiWindowCtrl::isMinimized(S32& slot) {
    slot = mMinimizeIndex;
    return mMinimized && mVisible;
}

// Looks all five cursors up again as long as one is missing. An object of another class under one
// of these names counts as missing, because the cast gives null.
bool GuiWindowCtrl::initCursors() {
    if (!mUpDownCursor || !mLeftRightCursor || !mDefaultCursor || !mNESWCursor || !mNWSECursor) {
        mUpDownCursor = dynamic_cast<GuiCursor*>(Sim::findObject("UpDownCursor"));
        mLeftRightCursor = dynamic_cast<GuiCursor*>(Sim::findObject("LeftRightCursor"));
        mDefaultCursor = dynamic_cast<GuiCursor*>(Sim::findObject("DefaultCursor"));
        mNESWCursor = dynamic_cast<GuiCursor*>(Sim::findObject("NESWCursor"));
        mNWSECursor = dynamic_cast<GuiCursor*>(Sim::findObject("NWSECursor"));
    }
    return mUpDownCursor && mLeftRightCursor && mDefaultCursor && mNESWCursor && mNWSECursor;
}

bool GuiWindowCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return false;
    mTextureHandle = profile->mTextureHandle;
    // onRender reads images up to index 22, so a bitmap that cuts into fewer than 23 pieces keeps
    // the window from waking.
    if (profile->constructBitmapArray() < ImageCount)
        return false;
    // Image 0, the close button, sets the scale: a height of 16 gives a title of 20 and resize
    // margins of 10.
    mTitleHeight = profile->mBitmapArrayRects[0].extent.y + 4;
    mResizeRightWidth = mResizeBottomHeight = mTitleHeight / 2;
    PositionButtons();
    mTabIndex = -1;
    // The tab index counts the earlier sibling windows that have a first responder; a window
    // without one keeps -1. For siblings A, B and C where only B has none, the indices are 0, -1
    // and 1. They are set only here, so the reordering done by selectWindow does not renumber
    // them.
    if (GuiControl* parent = getParent(); parent && getFirstResponder()) {
        mTabIndex = 0;
        for (U32 i = 0; i < parent->size() && parent->at(i) != this; i++)
            if (GuiWindowCtrl* w = dynamic_cast<GuiWindowCtrl*>(parent->at(i)); w && w->getFirstResponder())
                mTabIndex++;
    }
    return true;
}

void GuiWindowCtrl::onSleep() {
    mTextureHandle = TextureHandle();
    Parent::onSleep();
}

// Gives all three buttons the size of image 0. When the window is asleep or the array is too
// short, the old rectangles stay in place.
void GuiWindowCtrl::PositionButtons() {
    GuiControlProfile* profile = getControlProfile();
    if (!mAwake || !profile || profile->mBitmapArrayRects.size() < ImageCount)
        return;
    const S32 w = profile->mBitmapArrayRects[0].extent.x, h = profile->mBitmapArrayRects[0].extent.y;
    const S32 top = profile->mTextOffset.y;
    // A left-justified title puts the buttons at the right end with close outermost. Width 100,
    // images 16 wide and a text offset of 4 give close at x 80, maximize at 62 and minimize at 44.
    if (profile->mAlignment == GuiControlProfile::LeftJustify) {
        const S32 x = mBounds.extent.x - w - profile->mTextOffset.x, step = -(w + 2);
        mCloseButton = RectI(x, top, w, h);
        mMaximizeButton = RectI(x + step, top, w, h);
        mMinimizeButton = RectI(x + 2 * step, top, w, h);
    } else {
        // With any other alignment the row starts at the left and minimize comes before maximize:
        // offset 4 and width 16 give 4, 22 and 40.
        const S32 x = profile->mTextOffset.x, step = w + 2;
        mCloseButton = RectI(x, top, w, h);
        mMinimizeButton = RectI(x + step, top, w, h);
        mMaximizeButton = RectI(x + 2 * step, top, w, h);
    }
}

void GuiWindowCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    // The hold allows isDeleted to be asked after the parent class has resized, in case that
    // deletes the window.
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    if (!isDeleted())
        PositionButtons();
}

// A minimized window answers for its whole area, so its children, which onRender does not draw
// then, get no hits.
GuiControl* GuiWindowCtrl::findHitControl(const Point2I& pt, S32 initialLayer) {
    if (mMinimized)
        return this;
    return Parent::findHitControl(pt, initialLayer);
}

// Reorders the window among its siblings, then hands the focus to the control remembered in
// mFirstResponder, which the tab searches below keep up to date.
void GuiWindowCtrl::selectWindow() {
    Hold hold(this);
    if (GuiControl* parent = getParent())
        parent->reOrder(this, nullptr);
    if (!isDeleted())
        setFirstResponder(mFirstResponder.get());
}

void GuiWindowCtrl::onMouseDown(const GuiEvent& event) {
    setUpdate();
    // Drags are measured from these two saved values and not from the previous drag, so clamping
    // at a border builds up no error.
    mOrigBounds = mBounds;
    mMouseDownPosition = event.mousePoint;
    const Point2I p = globalToLocalCoord(event.mousePoint);
    Hold hold(this);
    selectWindow();
    if (isDeleted())
        return;
    mPressClose = mPressMaximize = mPressMinimize = false;
    mMouseMovingWin = mMouseResizeWidth = mMouseResizeHeight = false;
    // Buttons count only inside the title strip. A button that is switched off falls through to
    // moving, so with canClose false a press on its rectangle drags the window if canMove is set.
    if (p.y < mTitleHeight) {
        if (mCanClose && mCloseButton.pointInRect(p))
            mPressClose = true;
        else if (mCanMaximize && mMaximizeButton.pointInRect(p))
            mPressMaximize = true;
        else if (mCanMinimize && mMinimizeButton.pointInRect(p))
            mPressMinimize = true;
        else
            mMouseMovingWin = mCanMove;
    } else {
        // Both flags can be set at once, and a drag from the corner then changes width and height
        // together. At width 200 with a margin of 10, resizing the width starts at local x 191.
        mMouseResizeWidth = mResizeWidth && p.x > mBounds.extent.x - mResizeRightWidth;
        mMouseResizeHeight = mResizeHeight && p.y > mBounds.extent.y - mResizeBottomHeight;
    }
    // The mouse is locked only when the window itself uses the press; onMouseUp releases it.
    if (mPressClose || mPressMaximize || mPressMinimize || mMouseMovingWin || mMouseResizeWidth || mMouseResizeHeight) {
        mouseLock();
    } else {
        // Other presses go to the child under the pointer. The test against this prevents endless
        // recursion when the window itself is the hit.
        GuiControl* hit = findHitControl(p, -1);
        if (hit && hit != this)
            hit->onMouseDown(event);
    }
}

void GuiWindowCtrl::onMouseDragged(const GuiEvent& event) {
    GuiCanvas* root = getRoot();
    if (!root)
        return;
    GuiControl* parent = getParent();
    const Point2I delta = event.mousePoint - mMouseDownPosition;
    Point2I pos = mBounds.point, ext = mBounds.extent;
    bool changed = false;
    auto clampMax = [](S32 v, S32 hi) { return v > hi ? hi : v; };
    auto clampMin = [](S32 v, S32 lo) { return v < lo ? lo : v; };
    if (mMouseMovingWin && parent) {
        // The upper limit is applied before 0, so a window larger than its parent stays at 0. In a
        // parent 640 wide, a window 200 wide dragged from x 400 by 100 stops at 440.
        pos.x = clampMin(clampMax(mOrigBounds.point.x + delta.x, parent->getWidth() - ext.x), 0);
        pos.y = clampMin(clampMax(mOrigBounds.point.y + delta.y, parent->getHeight() - ext.y), 0);
        changed = true;
    } else if (mPressClose || mPressMaximize || mPressMinimize) {
        // Only a redraw is needed: onRender compares the pointer with the button to choose the
        // pressed or normal image.
        setUpdate();
        return;
    } else {
        if (mMouseResizeWidth && parent) {
            // The minimum is applied after the parent's width and so wins over it: a minimum of 50
            // in a parent 40 wide gives 50. The last clamp keeps a negative minimum from producing
            // a negative width.
            ext.x = clampMin(clampMin(clampMax(mOrigBounds.extent.x + delta.x, parent->getWidth()), mMinSize.x), 0);
            changed = true;
        }
        if (mMouseResizeHeight && parent) {
            ext.y = clampMin(clampMin(clampMax(mOrigBounds.extent.y + delta.y, parent->getHeight()), mMinSize.y), 0);
            changed = true;
        }
    }
    if (changed) {
        // Must come before resize, while mBounds still describes the area the window is about to
        // leave.
        root->addUpdateRegion(localToGlobalCoord(Point2I(0, 0)), mBounds.extent);
        resize(pos, ext);
    }
}

Point2I GuiWindowCtrl::clampedIntoParent(const RectI& b) const {
    GuiControl* parent = const_cast<GuiWindowCtrl*>(this)->getParent();
    Point2I p = b.point;
    if (!parent)
        return p;
    // The far edge is tested before 0, so a rectangle larger than the parent ends at 0 and not at
    // a negative position.
    if (p.x > parent->getWidth() - b.extent.x)
        p.x = parent->getWidth() - b.extent.x;
    if (p.x < 0)
        p.x = 0;
    if (p.y > parent->getHeight() - b.extent.y)
        p.y = parent->getHeight() - b.extent.y;
    if (p.y < 0)
        p.y = 0;
    return p;
}

// The parent may have shrunk since the bounds were saved, so the position is clamped again; the
// saved size is kept as it was.
void GuiWindowCtrl::restoreStandardBounds() {
    resize(clampedIntoParent(mStandardBounds), mStandardBounds.extent);
}

// Rows hold as many 100-pixel slots as the parent's width does (at least one); the slots taken
// are a growing set, so any number of windows can be minimized.
S32 GuiWindowCtrl::slotsPerRow(S32 parentWidth) {
    // A width of 640 gives 6. The minimum of 1 also keeps callers that divide by the result from
    // dividing by zero.
    const S32 n = parentWidth / 100;
    return n > 0 ? n : 1;
}

void GuiWindowCtrl::onMouseUp(const GuiEvent& event) {
    // The press flags are copied and cleared first, so an early return below leaves no button
    // drawn as pressed.
    const bool close = mPressClose, maximize = mPressMaximize, minimize = mPressMinimize;
    mPressClose = mPressMaximize = mPressMinimize = false;
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    mMouseMovingWin = mMouseResizeWidth = mMouseResizeHeight = false;
    GuiControl* parent = getParent();
    if (!parent)
        return;
    const Point2I p = globalToLocalCoord(event.mousePoint);
    // A button acts only if the release is on the same button as the press; sliding off before
    // letting go cancels it.
    if (close && mCloseButton.pointInRect(p)) {
        // No member is touched after the command has run, since the script may delete the window.
        Con::evaluate(mCloseCommand, false);
    } else if (maximize && mMaximizeButton.pointInRect(p)) {
        if (mMaximized) {
            restoreStandardBounds();
            mMaximized = false;
        } else {
            // A minimized window already has its normal bounds saved. Saving again here would
            // replace them with those of the small title bar.
            if (!mMinimized)
                mStandardBounds = mBounds;
            else
                mMinimized = false;
            resize(Point2I(0, 0), parent->getExtent());
            mMaximized = true;
        }
    } else if (minimize && mMinimizeButton.pointInRect(p)) {
        if (mMinimized) {
            restoreStandardBounds();
            mMinimized = false;
        } else {
            // Tested before any state changes, so a parent too small for one slot leaves the
            // window as it was. With a title height of 20 the parent must be at least 100 by 23.
            if (parent->getWidth() < 100 || parent->getHeight() < mTitleHeight + 3)
                return;
            if (!mMaximized)
                mStandardBounds = mBounds;
            else
                mMaximized = false;
            std::set<S32> taken;
            for (U32 i = 0; i < parent->size(); i++) {
                S32 slot;
                if (GuiWindowCtrl* w = dynamic_cast<GuiWindowCtrl*>(parent->at(i));
                    w && w != this && w->isMinimized(slot))
                    taken.insert(slot);
            }
            // Takes the lowest free slot: with 0, 1 and 3 taken, the window gets 2.
            S32 slot = 0;
            while (taken.count(slot))
                slot++;
            const S32 n = slotsPerRow(parent->getWidth());
            const S32 column = slot % n, row = slot / n;
            // Rows stack upwards from the bottom edge. In a 640 by 480 parent with title height
            // 20, slot 7 is column 1 of row 1, which gives x 102 and y 480 - 2 * 22 - 2 = 434.
            resize(Point2I(100 * column + 2, parent->getHeight() - (row + 1) * (mTitleHeight + 2) - 2),
                   Point2I(98, mTitleHeight));
            mMinimizeIndex = slot;
            mMinimized = true;
        }
    }
}

bool GuiWindowCtrl::onKeyDown(const GuiEvent& event) {
    // A hidden, inactive or sleeping window reports the key as handled, so it goes no further
    // through this class.
    if (!mVisible || !mActive || !mAwake)
        return true;
    if (event.keyCode == GuiInput::KeyTab && (event.modifier & GuiInput::ModCtrl)) {
        GuiControl* parent = getParent();
        if (!parent)
            return true;
        // Looks for the window with the next index and otherwise wraps to index 0: from 2 in a set
        // of 0 to 2, no window has 3, so 0 is selected. The key counts as handled even when there
        // is nothing to switch to.
        GuiWindowCtrl* next = nullptr;
        GuiWindowCtrl* first = nullptr;
        for (U32 i = 0; i < parent->size(); i++)
            if (GuiWindowCtrl* w = dynamic_cast<GuiWindowCtrl*>(parent->at(i))) {
                if (w->getTabIndex() == mTabIndex + 1)
                    next = w;
                if (w->getTabIndex() == 0)
                    first = w;
            }
        if (next)
            next->selectWindow();
        else if (first && first != this)
            first->selectWindow();
        return true;
    }
    return Parent::onKeyDown(event);
}

// Remembers the control it finds, so that selectWindow can later return the focus to it. A search
// that finds nothing leaves the remembered control alone.
GuiControl* GuiWindowCtrl::findNextTabable(GuiControl* curResponder, bool firstCall) {
    GuiControl* found = findTabableInside(this, curResponder, firstCall, true);
    if (found)
        mFirstResponder = found;
    return found;
}

GuiControl* GuiWindowCtrl::findPrevTabable(GuiControl* curResponder, bool firstCall) {
    GuiControl* found = findTabableInside(this, curResponder, firstCall, false);
    if (found)
        mFirstResponder = found;
    return found;
}

// The event's point is taken to the parent's coordinates before the edge test.
void GuiWindowCtrl::getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& event) {
    showCursor = true;
    // When a cursor object is missing, the caller's cursor is left unchanged.
    if (!initCursors())
        return;
    GuiControl* parent = getParent();
    const Point2I p = parent ? parent->globalToLocalCoord(event.mousePoint) : event.mousePoint;
    const RectI& b = mBounds;
    const bool inX = p.x >= b.point.x && p.x < b.point.x + b.extent.x;
    const bool inY = p.y >= b.point.y && p.y < b.point.y + b.extent.y;
    // The bands include their first pixel and exclude the window's far edge: a window at x 50, 200
    // wide with a margin of 10, has its right band from 240 to 249.
    const bool right = inY && p.x >= b.point.x + b.extent.x - mResizeRightWidth && p.x < b.point.x + b.extent.x;
    const bool bottom = inX && p.y >= b.point.y + b.extent.y - mResizeBottomHeight && p.y < b.point.y + b.extent.y;
    // The corner is tested first because a point there also satisfies both single-edge cases.
    if (right && bottom && mResizeWidth && mResizeHeight)
        cursor = mNWSECursor;
    else if (bottom && mResizeHeight)
        cursor = mUpDownCursor;
    else if (right && mResizeWidth)
        cursor = mLeftRightCursor;
    else
        cursor = nullptr;
}

void GuiWindowCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = getControlProfile();
    if (!profile || profile->mBitmapArrayRects.size() < ImageCount || !mTextureHandle)
        return;
    const std::vector<RectI>& r = profile->mBitmapArrayRects;
    TextureObject* t = mTextureHandle.getObject();
    GuiCanvas* root = getRoot();
    GuiControl* responder = root ? root->getFirstResponder() : nullptr;
    // The focused frame is also used when no control at all has the focus.
    const bool focused = !responder || ControlIsChild(responder);
    // Images 12 to 14 are the focused top left corner, top right corner and top edge; 15 to 17 are
    // the same for an unfocused window.
    const S32 tl = focused ? 12 : 15, tr = tl + 1, te = tl + 2;
    const S32 W = mBounds.extent.x, H = mBounds.extent.y;
    dglDrawRectFill(RectI(offset.x + r[18].extent.x, offset.y + r[te].extent.y, W - r[18].extent.x - r[19].extent.x,
                          H - r[21].extent.y - r[te].extent.y),
                    profile->mFillColor);
    dglClearBitmapModulation();
    // Stretched edge pieces drop one source pixel at each end of the stretched direction: a piece
    // at x 40 and 10 wide is read from x 41 with width 8.
    auto trimX = [](const RectI& s) { return RectI(s.point.x + 1, s.point.y, s.extent.x - 2, s.extent.y); };
    auto trimY = [](const RectI& s) { return RectI(s.point.x, s.point.y + 1, s.extent.x, s.extent.y - 2); };
    dglDrawBitmapSR(t, offset, r[tl]);
    dglDrawBitmapSR(t, Point2I(offset.x + W - r[tr].extent.x, offset.y), r[tr]);
    dglDrawBitmapStretchSR(
        t, RectI(offset.x + r[tl].extent.x, offset.y, W - r[tl].extent.x - r[tr].extent.x, r[te].extent.y),
        trimX(r[te]));
    dglDrawBitmapStretchSR(
        t, RectI(offset.x, offset.y + r[tl].extent.y, r[18].extent.x, H - r[tl].extent.y - r[20].extent.y),
        trimY(r[18]));
    dglDrawBitmapStretchSR(t,
                           RectI(offset.x + W - r[19].extent.x, offset.y + r[tr].extent.y, r[19].extent.x,
                                 H - r[tr].extent.y - r[22].extent.y),
                           trimY(r[19]));
    dglDrawBitmapSR(t, Point2I(offset.x, offset.y + H - r[20].extent.y), r[20]);
    dglDrawBitmapSR(t, Point2I(offset.x + W - r[22].extent.x, offset.y + H - r[22].extent.y), r[22]);
    dglDrawBitmapStretchSR(t,
                           RectI(offset.x + r[20].extent.x, offset.y + H - r[21].extent.y,
                                 W - r[20].extent.x - r[22].extent.x, r[21].extent.y),
                           trimX(r[21]));

    if (GFont* font = mFont.getObject()) {
        const ColorI& c = profile->mFontColor;
        dglSetBitmapModulation(ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f));
        const S32 w = S32(font->getStrWidth(mText));
        S32 x = 0;
        // Text wider than the window starts at the left whatever the alignment, so its beginning
        // stays visible. At width 200, text 60 wide starts at 140 when right-justified and at 70
        // when centred, before the text offset is added.
        if (w <= W) {
            if (profile->mAlignment == GuiControlProfile::RightJustify)
                x = W - w;
            else if (profile->mAlignment == GuiControlProfile::CenterJustify)
                x = (W - w) / 2;
        }
        dglDrawText(font, offset + Point2I(x, 0) + profile->mTextOffset, mText, profile->mFontColors);
    }

    const Point2I cursor = root ? root->getCursorPos() : Point2I(-1, -1);
    auto button = [&](const RectI& rect, bool pressed, S32 normal) {
        // The pressed image, one after the normal one, shows only while the pointer is over the
        // button that was pressed, matching the test in onMouseUp.
        const bool down = pressed && RectI(localToGlobalCoord(rect.point), rect.extent).pointInRect(cursor);
        // The title text leaves the font colour as modulation, which would tint the button images.
        dglClearBitmapModulation();
        dglDrawBitmapSR(t, offset + rect.point, r[down ? normal + 1 : normal]);
    };
    if (mCanClose)
        button(mCloseButton, mPressClose, 0);
    // Maximize and minimize both switch to image 6 when their button would restore the window.
    if (mCanMaximize)
        button(mMaximizeButton, mPressMaximize, mMaximized ? 6 : 3);
    if (mCanMinimize)
        button(mMinimizeButton, mPressMinimize, mMinimized ? 6 : 9);
    if (!mMinimized)
        renderChildControls(offset, updateRect);
}
