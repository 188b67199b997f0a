/*
 * Base behaviour shared by the GUI controls: waking and sleeping, layout, drawing, hit testing,
 * key focus, script callbacks and console bindings. Controls form a tree through their sim groups,
 * and most work is a recursive walk down it or a climb through getParent() to the canvas at the
 * top. A control must be awake before it takes focus or gets a pre-render call; waking counts a
 * reference on its profile and sleeping gives it back. Script callbacks can delete the control
 * that runs them, so code after a callback holds the object and tests isDeleted() before going on.
 */
#include "gui/guiControl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiServices.h"
#include "platform/event.h"
#include "platform/platformString.h"
#include "sim/actionMap.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS_RECORD(GuiControl);

// Scratch state of the tab-order walks below. It is shared by the whole recursion, so the
// outermost call has to pass firstCall as true to reset it, and two walks must not overlap.
GuiControl* GuiControl::smPrevResponder = nullptr;
GuiControl* GuiControl::smCurResponder = nullptr;

namespace {

const EnumTable::Enums kHorizSizingEnums[] = {
    {GuiControl::horizResizeRight, "right"},       {GuiControl::horizResizeWidth, "width"},
    {GuiControl::horizResizeLeft, "left"},         {GuiControl::horizResizeCenter, "center"},
    {GuiControl::horizResizeRelative, "relative"},
};
const EnumTable::Enums kVertSizingEnums[] = {
    {GuiControl::vertResizeBottom, "bottom"},     {GuiControl::vertResizeHeight, "height"},
    {GuiControl::vertResizeTop, "top"},           {GuiControl::vertResizeCenter, "center"},
    {GuiControl::vertResizeRelative, "relative"},
};

// Entries go null when their control is deleted, so each one is tested before use.
typedef std::vector<SimObjectPtr<GuiControl>> ControlList;

// The children as they stand, held so that a callback deleting any of them leaves null behind.
ControlList snapshot(SimSet& set) {
    ControlList list;
    list.reserve(set.size());
    for (U32 i = 0; i < set.size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(set.at(i)))
            list.emplace_back(c);
    return list;
}

// Null when the member is not a control, so callers test the result before using it.
GuiControl* childAt(SimSet& set, U32 i) {
    return dynamic_cast<GuiControl*>(set.at(i));
}

// Stands in the built-in profile when the control has none, so drawing, hit testing and focus code
// can read settings without a null test of their own.
GuiControlProfile* profileOf(const GuiControl* c) {
    GuiControlProfile* p = c->getControlProfile();
    return p ? p : GuiControlProfile::builtIn();
}

} // namespace

// The count must match the number of rows in the array; adding a sizing mode means changing both,
// as well as the switch in parentResized().
EnumTable gHorizSizingTable(5, kHorizSizingEnums);
EnumTable gVertSizingTable(5, kVertSizingEnums);

GuiControl::GuiControl() {
    mNamespaceLinks = 3;
    mLangTableName = Con::emptyName();
    mConsoleVariable = Con::emptyName();
    mConsoleCommand = Con::emptyName();
    mAltConsoleCommand = Con::emptyName();
    mAcceleratorKey = Con::emptyName();
    mTooltip = Con::emptyName();
}

GuiControl::~GuiControl() = default;

void GuiControl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiControl C;
    addGroup("Parent");
    addField("Profile", TypeGuiProfile, FIELD_OFFSET(mProfile, C));
    addField("HorizSizing", TypeEnum, FIELD_OFFSET(mHorizSizing, C), 1, &gHorizSizingTable);
    addField("VertSizing", TypeEnum, FIELD_OFFSET(mVertSizing, C), 1, &gVertSizingTable);
    // Position and Extent are registered by offset as the two halves of mBounds, not by way of
    // resize(), which is where the minimum extent is applied and the children are laid out.
    addField("Position", TypePoint2I, FIELD_OFFSET(mBounds.point, C));
    addField("Extent", TypePoint2I, FIELD_OFFSET(mBounds.extent, C));
    addField("MinExtent", TypePoint2I, FIELD_OFFSET(mMinExtent, C));
    addField("canSave", TypeBool, FIELD_OFFSET(mCanSave, C));
    addField("Visible", TypeBool, FIELD_OFFSET(mVisible, C));
    addDepricatedField("Modal");
    addDepricatedField("SetFirstResponder");
    addField("Variable", TypeString, FIELD_OFFSET(mConsoleVariable, C));
    addField("Command", TypeString, FIELD_OFFSET(mConsoleCommand, C));
    addField("AltCommand", TypeString, FIELD_OFFSET(mAltConsoleCommand, C));
    addField("Accelerator", TypeString, FIELD_OFFSET(mAcceleratorKey, C));
    endGroup("Parent");
    addGroup("ToolTip");
    addField("tooltipprofile", TypeGuiProfile, FIELD_OFFSET(mTooltipProfile, C));
    addField("tooltip", TypeString, FIELD_OFFSET(mTooltip, C));
    addField("hovertime", TypeS32, FIELD_OFFSET(mTipHoverTime, C));
    endGroup("ToolTip");
    addGroup("I18N");
    addField("langTableMod", TypeString, FIELD_OFFSET(mLangTableName, C));
    endGroup("I18N");
}

// Runs a script callback and returns whether the control survived it. A method the script does not
// define counts as survival, unless always is set, in which case the call is made without asking.
// The hold keeps the object readable, so isDeleted() can still be called after a callback that
// deletes it.
bool GuiControl::callScript(const char* method, bool always) {
    if (!always && !isMethod(method))
        return true;
    Hold hold(this);
    Con::executef(this, 1, method);
    return !isDeleted();
}

// ---- object model ----

bool GuiControl::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The namespaces are linked before the callback below, so that a script onAdd reached through
    // them can be found.
    linkNamespaces();
    if (Sim::gGuiGroup)
        Sim::gGuiGroup->addObject(this);
    callScript("onAdd");
    return true;
}

// The order matters: the script callback runs while the control still has its namespaces and its
// place in the tree, and sleeping and dropping the focus need the parent chain that
// Parent::onRemove() may take apart. The parent is read beforehand for the same reason and is told
// last.
void GuiControl::onRemove() {
    Hold hold(this);
    callScript("onRemove");
    // A control deleted while awake (or under a deleted parent) gives back what waking took.
    if (mAwake)
        sleep();
    unlinkNamespaces();
    clearFirstResponder();
    GuiControl* parent = getParent();
    Parent::onRemove();
    if (parent)
        parent->onChildRemoved(this);
}

// Sleeps this control alone, not its children, before the inspector changes its fields, so the
// profile counted at wake is released before another can be put in its place. mAwake is then set
// again as a mark telling inspectPostApply() that a wake is owed. The canvas is left out of both
// halves.
void GuiControl::inspectPreApply() {
    if (mAwake && !dynamic_cast<GuiCanvas*>(this)) {
        Hold hold(this);
        onSleep();
        if (!isDeleted())
            mAwake = true;
    }
}

void GuiControl::inspectPostApply() {
    if (mAwake && !dynamic_cast<GuiCanvas*>(this)) {
        // onWake() refuses a control that is already awake, so the mark left by inspectPreApply()
        // has to be cleared first.
        mAwake = false;
        onWake();
    }
}

void GuiControl::write(Stream& stream, U32 tabStop, U32 flags) {
    // A single ancestor with canSave off is enough to keep this control, and so its whole subtree,
    // out of the stream.
    if (getCanSaveParent())
        Parent::write(stream, tabStop, flags);
}

void GuiControl::addObject(SimObject* object) {
    GuiControl* child = dynamic_cast<GuiControl*>(object);
    if (!child || child->getGroup() == this)
        return;
    Parent::addObject(object);
    // The base class may not have taken the child in, so membership is checked again before it is
    // woken or announced.
    if (child->getGroup() != this)
        return;
    // Waking runs script that may delete the child; the hold keeps it valid for the test before
    // onChildAdded().
    SimObject::Hold holdChild(child);
    if (mAwake && !child->mAwake)
        child->awaken();
    if (!child->isDeleted())
        onChildAdded(child);
}

// A child that leaves alive (taken into another group) is announced like a deleted one, so that
// no control keeps a record of a child it no longer owns.
void GuiControl::removeObject(SimObject* object) {
    SimObject::Hold holdObject(object);
    Hold hold(this);
    GuiControl* child = dynamic_cast<GuiControl*>(object);
    // The child sleeps while still linked to this parent, because onSleep() climbs the tree to
    // drop the focus and to release the mouse lock on the canvas.
    if (mAwake && child && child->mAwake)
        child->sleep();
    if (object->isDeleted() || isDeleted())
        return;
    // Recorded before the removal, since afterwards the group no longer tells whether the object
    // was a member here.
    const bool member = object->getGroup() == this;
    Parent::removeObject(object);
    // A child that is being deleted is skipped because its own onRemove() makes this call;
    // announcing it here as well would report it twice.
    if (member && child && !child->isRemoved() && child->getGroup() != this)
        onChildRemoved(child);
}

// ---- life cycle ----

void GuiControl::awaken() {
    // Controls whose own wake fails are deleted once the whole walk is over, never while a
    // parent iterates its children.
    std::vector<SimObjectPtr<GuiControl>> failed;
    wakeSubtree(failed);
    for (SimObjectPtr<GuiControl>& f : failed)
        if (f)
            f->deleteObject();
}

// Wakes children before their parent, so a control's onWake() can count on its children having had
// their turn. The walk uses a snapshot, and skips children that a callback has deleted, woken or
// moved to another group in the meantime.
void GuiControl::wakeSubtree(std::vector<SimObjectPtr<GuiControl>>& failed) {
    Hold hold(this);
    if (mAwake)
        return;
    ControlList children = snapshot(*this);
    for (SimObjectPtr<GuiControl>& child : children) {
        if (!child || child->mAwake || child->getGroup() != this)
            continue;
        child->wakeSubtree(failed);
        if (isDeleted())
            return;
    }
    // A child's callback may have woken this control already. Calling onWake() again would return
    // false, and the control would be queued for deletion as a failed wake.
    if (mAwake)
        return;
    const bool woke = onWake();
    if (!isDeleted() && !woke) {
        Con::errorf("GuiControl::awaken: failed onWake for obj: %s", getName() ? getName() : "");
        failed.emplace_back(this);
    }
}

// Mirrors wakeSubtree(): children first, from a snapshot, leaving out those that a callback has
// moved away. The second mAwake test covers a callback that has already put this control to sleep.
void GuiControl::sleep() {
    Hold hold(this);
    if (!mAwake)
        return;
    ControlList children = snapshot(*this);
    for (SimObjectPtr<GuiControl>& child : children) {
        if (child && child->mAwake && child->getGroup() == this)
            child->sleep();
        if (isDeleted())
            return;
    }
    if (mAwake)
        onSleep();
}

// Visits awake children before the control itself. Visibility is not tested, so hidden controls
// get their pre-render call too.
void GuiControl::preRender() {
    if (!mAwake)
        return;
    Hold hold(this);
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = childAt(*this, i);
        if (child && child->mAwake)
            child->preRender();
        if (isDeleted())
            return;
    }
    if (mAwake)
        onPreRender();
}

// Builds a profile name from the class name up to the first "Ctrl": GuiColorPickerCtrl gives
// GuiColorPickerProfile, while GuiControl has no "Ctrl" in it and gives GuiControlProfile. Returns
// false when nothing precedes "Ctrl" or when the result does not fit; snprintf returns the full
// length without the terminator, so that length must be strictly below outSize.
bool GuiControl::profileNameForClass(const char* className, char* out, U32 outSize) {
    const char* ctrl = std::strstr(className, "Ctrl");
    const size_t len = ctrl ? size_t(ctrl - className) : std::strlen(className);
    if (ctrl == className)
        return false;
    return std::snprintf(out, outSize, "%.*sProfile", int(len), className) < int(outSize);
}

// Base part of waking. A false result makes awaken() delete the control, so an override should
// return false only when the control cannot be used, and should stop its own wake when this one
// fails.
bool GuiControl::onWake() {
    if (mAwake)
        return false;
    // Drops the cached table, so that the next lookup resolves the table name again.
    mLangTable = nullptr;
    // A profile that is already set is kept. Otherwise one named after the class is looked up, and
    // the default profile is used if there is none.
    if (!mProfile.get()) {
        char name[256];
        GuiControlProfile* profile = nullptr;
        if (profileNameForClass(getClassName(), name, sizeof(name)))
            Sim::findObject(name, profile);
        mProfile.set(profile ? profile : GuiControlProfile::defaultProfile());
    }
    mAwake = true;
    GuiControl* parent = getParent();
    // A direct child of the canvas keeps its own layer; a control further down takes the layer its
    // parent holds at this moment.
    if (parent && !dynamic_cast<GuiCanvas*>(parent))
        mLayer = parent->mLayer;
    if (!mFirstResponder)
        mFirstResponder = findFirstTabable();
    GuiControlProfile* profile = profileOf(this);
    if (profile->mTabable && profile->mCanKeyFocus)
        setFirstResponder();
    profile->incRefCount();
    // Remembers which profile was counted. mProfile can be changed through its field while the
    // control is awake, and the count must be given back to the profile that received it.
    mAwakeProfile = profile;
    // The script's callback may delete the control: the wake then fails, so that no subclass
    // goes on with its own wake on a deleted object.
    Hold hold(this);
    callScript("onWake");
    return bool(!isDeleted());
}

// Gives back what onWake() took: the profile count, the focus and any mouse lock. mAwake stays
// true during the script callback, so mSleeping is what stops a nested sleep, such as the one in
// onRemove() when the callback deletes the control, from running this a second time.
void GuiControl::onSleep() {
    if (!mAwake || mSleeping)
        return;
    if (GuiControlProfile* counted = mAwakeProfile.get())
        counted->decRefCount();
    mAwakeProfile = nullptr;
    clearFirstResponder();
    if (GuiCanvas* root = getRoot())
        root->mouseUnlock(this);
    mSleeping = true;
    if (!callScript("onSleep"))
        return;
    mSleeping = false;
    mAwake = false;
}

void GuiControl::onPreRender() {
    callScript("onPreRender");
}

void GuiControl::onChildRemoved(GuiControl*) {}
void GuiControl::onChildAdded(GuiControl*) {}
void GuiControl::setScriptValue(const char*) {}

// ---- geometry ----

void GuiControl::setVisible(bool value) {
    mVisible = value;
    setUpdate();
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* child = childAt(*this, i))
            child->clearFirstResponder();
    if (GuiControl* parent = getParent())
        parent->childResized(this);
}

void GuiControl::getScrollLineSizes(U32* rowHeight, U32* columnWidth) {
    *rowHeight = 30;
    *columnWidth = 30;
}

void GuiControl::getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent&) {
    cursor = nullptr;
    showCursor = true;
}

// Applies the minimum extent on each axis separately before comparing, so a request below the
// minimum on a control already at its minimum counts as a plain move. A plain move stores the
// position and returns, telling neither children nor parent.
void GuiControl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    const Point2I extent(newExtent.x > mMinExtent.x ? newExtent.x : mMinExtent.x,
                         newExtent.y > mMinExtent.y ? newExtent.y : mMinExtent.y);
    if (extent == mBounds.extent) {
        mBounds.point = newPosition;
        return;
    }
    Hold hold(this);
    // Marks the area covered before the change; the call at the end marks the new one, so both get
    // redrawn.
    setUpdate();
    const Point2I oldExtent = mBounds.extent;
    for (U32 i = 0; i < size(); i++) {
        // Children are laid out before mBounds is changed, so a child that looks at its parent
        // during this call still sees the old extent. The new one is available only through the
        // argument.
        if (GuiControl* child = childAt(*this, i))
            child->parentResized(oldExtent, extent);
        if (isDeleted())
            return;
    }
    mBounds.point = newPosition;
    mBounds.extent = extent;
    if (GuiControl* parent = getParent())
        parent->childResized(this);
    if (!isDeleted())
        setUpdate();
}

void GuiControl::childResized(GuiControl*) {}

// Works out this control's new bounds for a parent that changes size, each axis by its own sizing
// mode. The default cases, right and bottom, leave position and extent alone, so the control stays
// at its distance from the parent's top left corner.
void GuiControl::parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) {
    Point2I pos = mBounds.point;
    Point2I ext = mBounds.extent;
    const S32 dx = newParentExtent.x - oldParentExtent.x;
    const S32 dy = newParentExtent.y - oldParentExtent.y;
    switch (mHorizSizing) {
    case horizResizeWidth:
        ext.x += dx;
        break;
    case horizResizeLeft:
        pos.x += dx;
        break;
    case horizResizeCenter:
        // Keeps the extent and recomputes the position from scratch: a control 100 wide in a
        // parent now 300 wide goes to 100, wherever it was before.
        pos.x = (newParentExtent.x - ext.x) >> 1;
        break;
    case horizResizeRelative:
        // Scales both edges and takes the width from their difference. When the parent grows from
        // 200 to 300, a control at 50 and 100 wide gets edges 75 and 225, so it is 150 wide.
        // Neighbours that share an edge round it alike and still meet. An old extent of zero gives
        // no ratio, so the control is left as it is.
        if (oldParentExtent.x != 0) {
            const S32 newLeft = pos.x * newParentExtent.x / oldParentExtent.x;
            ext.x = (pos.x + ext.x) * newParentExtent.x / oldParentExtent.x - newLeft;
            pos.x = newLeft;
        }
        break;
    default:
        break;
    }
    switch (mVertSizing) {
    case vertResizeHeight:
        ext.y += dy;
        break;
    case vertResizeTop:
        pos.y += dy;
        break;
    case vertResizeCenter:
        pos.y = (newParentExtent.y - ext.y) >> 1;
        break;
    case vertResizeRelative:
        if (oldParentExtent.y != 0) {
            const S32 newTop = pos.y * newParentExtent.y / oldParentExtent.y;
            ext.y = (pos.y + ext.y) * newParentExtent.y / oldParentExtent.y - newTop;
            pos.y = newTop;
        }
        break;
    default:
        break;
    }
    // Goes through resize() so that the minimum extent holds here too and the change reaches this
    // control's own children.
    resize(pos, ext);
}

// ---- rendering ----

void GuiControl::onRender(Point2I offset, const RectI& updateRect) {
    // The offset is already in screen coordinates, so the bounds' own position is not added. Fill
    // and border come first because the children are drawn over them.
    const RectI ctrlRect(offset, mBounds.extent);
    GuiControlProfile* profile = profileOf(this);
    if (profile->mOpaque)
        dglDrawRectFill(ctrlRect, profile->mFillColor);
    if (profile->mBorder)
        renderBorder(ctrlRect, profile);
    renderChildControls(offset, updateRect);
}

// Draws the visible children in index order, so later ones end up on top; findHitControl()
// searches from the other end to match. If a child's drawing deletes this control, the loop stops.
void GuiControl::renderChildControls(Point2I offset, const RectI& updateRect) {
    Hold hold(this);
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = childAt(*this, i);
        if (!child || !child->mVisible)
            continue;
        const Point2I childOffset = offset + child->getPosition();
        // Clipped on inclusive corners.
        // In 64-bit: a child of any extent ends where the update rectangle does.
        const S64 left = childOffset.x > updateRect.point.x ? childOffset.x : updateRect.point.x;
        const S64 top = childOffset.y > updateRect.point.y ? childOffset.y : updateRect.point.y;
        const S64 r1 = S64(childOffset.x) + child->getWidth() - 1,
                  r2 = S64(updateRect.point.x) + updateRect.extent.x - 1;
        const S64 b1 = S64(childOffset.y) + child->getHeight() - 1,
                  b2 = S64(updateRect.point.y) + updateRect.extent.y - 1;
        // With the child at x 10 and 50 wide, its last column is 59; an update rectangle from 0
        // and 40 wide ends at 39, so the clip starts at 10 and is 39 - 10 + 1 = 30 wide.
        // Rectangles that do not meet give zero or a negative extent and the child is skipped.
        const RectI clip(S32(left), S32(top), S32((r1 < r2 ? r1 : r2) - left + 1), S32((b1 < b2 ? b1 : b2) - top + 1));
        if (clip.extent.x <= 0 || clip.extent.y <= 0)
            continue;
        // Set anew for each child, because the one drawn before may have left a narrower clip
        // behind from its own children.
        dglSetClipRect(clip);
        zuvedDisable(GL_CULL_FACE);
        child->onRender(childOffset, clip);
        if (isDeleted())
            return;
    }
}

void GuiControl::renderJustifiedText(Point2I offset, Point2I extent, const char* text) {
    GuiControlProfile* profile = profileOf(this);
    GFont* font = profile->getFont();
    if (!font || !text)
        return;
    const S32 textWidth = S32(font->getStrWidth(text));
    Point2I start;
    // Text wider than the box ignores the alignment and starts at the left edge, so its beginning
    // stays in view.
    if (textWidth <= extent.x) {
        if (profile->mAlignment == GuiControlProfile::RightJustify)
            start.x = extent.x - textWidth;
        else if (profile->mAlignment == GuiControlProfile::CenterJustify)
            start.x = (extent.x - textWidth) / 2;
    }
    const S32 height = S32(font->getHeight());
    // Centres the line vertically. Too tall a font gets a negative offset, with the shift done on
    // the positive difference so that it rounds toward zero: height 17 in a box of 14 gives -1,
    // where shifting -3 directly would give -2.
    start.y = height <= extent.y ? (extent.y - height) >> 1 : -((height - extent.y) >> 1);
    dglDrawText(font, offset + start, text, profile->mFontColors);
}

bool GuiControl::renderTooltip(Point2I cursorPos, const char* tipText) {
    if (!mAwake)
        return false;
    const bool noTip = !tipText || !*tipText;
    if (noTip && (!mTooltip || !*mTooltip))
        return false;
    const char* text = tipText ? tipText : mTooltip;
    GuiCanvas* root = getRoot();
    if (!root)
        return false;
    // The control's own profile is stored as the tooltip profile on first use, so a later change
    // of the control's profile does not reach its tooltip.
    if (!mTooltipProfile.get())
        mTooltipProfile.set(mProfile.get());
    GuiControlProfile* tip = mTooltipProfile.get() ? mTooltipProfile.get() : GuiControlProfile::builtIn();
    GFont* font = tip->getFont();
    if (!font)
        return false;
    const S32 textWidth = S32(font->getStrWidth(text));
    const S32 fontHeight = S32(font->getHeight());
    const Point2I box(textWidth + 8, fontHeight + 4);
    Point2I start(cursorPos.x, cursorPos.y + root->getCursorExtent().y);
    const Point2I screen = Gui::windowSize();
    // Keeps a margin of 5 pixels to the window's edge. With a window 800 wide, a box 108 wide and
    // the cursor at 720, the right side would need 833, so the box moves left to 687. At the
    // bottom it jumps above the cursor instead of sliding up over it.
    if (screen.x < start.x + box.x + 5)
        start.x = screen.x - box.x - 5;
    if (screen.y < start.y + box.y + 5)
        start.y = cursorPos.y - box.y - 5;
    // The tooltip lies outside the control's own clip, so the current clip is saved here and
    // restored after drawing.
    const RectI oldClip = dglGetClipRect();
    const RectI rect(start, box);
    dglSetClipRect(rect);
    dglDrawRectFill(rect, tip->mFillColor);
    dglDrawRect(rect, tip->mBorderColor);
    const ColorI& fc = tip->mFontColor;
    dglSetBitmapModulation(ColorF(fc.red / 255.0f, fc.green / 255.0f, fc.blue / 255.0f, fc.alpha / 255.0f));
    const Point2I textPos(start.x + (box.x - textWidth) / 2, start.y + ((box.y - fontHeight) >> 1));
    dglDrawText(font, textPos, text, profileOf(this)->mFontColors);
    dglSetClipRect(oldClip);
    return true;
}

void GuiControl::setUpdate() {
    setUpdateRegion(Point2I(0, 0), mBounds.extent);
}

void GuiControl::setUpdateRegion(Point2I pos, Point2I ext) {
    // The region is given in this control's coordinates and moved to global ones for the canvas. A
    // control that is not under a canvas has nothing to redraw, and the call does nothing.
    if (GuiCanvas* root = getRoot())
        root->addUpdateRegion(pos + localToGlobalCoord(Point2I(0, 0)), ext);
}

// ---- hit testing and input ----

bool GuiControl::pointInControl(const Point2I& p) {
    // The point is in the parent's coordinates. The left and top edges belong to the control and
    // the right and bottom ones do not: at x 10 with a width of 5 it covers 10 to 14, so adjoining
    // controls do not both claim a pixel.
    const S32 x = p.x - mBounds.point.x, y = p.y - mBounds.point.y;
    return x >= 0 && y >= 0 && x < mBounds.extent.x && y < mBounds.extent.y;
}

// Takes a point in this control's coordinates and searches from the last child, the one drawn on
// top. The result is not null: when no child qualifies it is this control itself, whether or not
// the point lies inside it.
GuiControl* GuiControl::findHitControl(const Point2I& pt, S32 initialLayer) {
    for (U32 i = size(); i-- > 0;) {
        GuiControl* child = childAt(*this, i);
        if (!child)
            continue;
        // The layer limit applies to this level only. The recursive call passes -1, which turns
        // the test off for everything further down.
        if (initialLayer >= 0 && child->mLayer > initialLayer)
            continue;
        if (!child->mVisible || !child->pointInControl(pt))
            continue;
        GuiControl* hit = child->findHitControl(pt - child->getPosition(), -1);
        // A hit whose profile is not modal lets the point through, and the search goes on with the
        // siblings below it. A modal control inside a non-modal container is still found, because
        // the recursion returns the inner one.
        if (profileOf(hit)->mModal)
            return hit;
    }
    return this;
}

bool GuiControl::onInputEvent(const InputEvent&) {
    return false;
}

void GuiControl::onMouseUp(const GuiEvent&) {}
void GuiControl::onMouseDown(const GuiEvent&) {}

// Mouse moves that a control does not handle climb to its parent with the event unchanged; a
// hidden or sleeping control stops them.
void GuiControl::onMouseMove(const GuiEvent& event) {
    if (!mVisible || !mAwake)
        return;
    if (GuiControl* parent = getParent())
        parent->onMouseMove(event);
}

void GuiControl::onMouseDragged(const GuiEvent&) {}
void GuiControl::onMouseEnter(const GuiEvent&) {}
void GuiControl::onMouseLeave(const GuiEvent&) {}

bool GuiControl::onMouseWheelUp(const GuiEvent& event) {
    // Returning true reports the event as handled, so a hidden or sleeping control swallows the
    // wheel instead of passing it to its parent. At the top of the tree the answer is false.
    if (!mVisible || !mAwake)
        return true;
    GuiControl* parent = getParent();
    return parent ? parent->onMouseWheelUp(event) : false;
}

bool GuiControl::onMouseWheelDown(const GuiEvent& event) {
    if (!mVisible || !mAwake)
        return true;
    GuiControl* parent = getParent();
    return parent ? parent->onMouseWheelDown(event) : false;
}

void GuiControl::onRightMouseDown(const GuiEvent&) {}
void GuiControl::onRightMouseUp(const GuiEvent&) {}
void GuiControl::onRightMouseDragged(const GuiEvent&) {}
void GuiControl::onMiddleMouseDown(const GuiEvent&) {}
void GuiControl::onMiddleMouseUp(const GuiEvent&) {}
void GuiControl::onMiddleMouseDragged(const GuiEvent&) {}
bool GuiControl::onMouseDownEditor(const GuiEvent&, Point2I) {
    return false;
}
bool GuiControl::onMouseUpEditor(const GuiEvent&, Point2I) {
    return false;
}
bool GuiControl::onRightMouseDownEditor(const GuiEvent&, Point2I) {
    return false;
}
bool GuiControl::onMouseDraggedEditor(const GuiEvent&, Point2I) {
    return false;
}

// ---- focus and tab order ----

GuiControl* GuiControl::findFirstTabable() {
    for (U32 i = 0; i < size(); i++) {
        GuiControl* child = childAt(*this, i);
        if (!child)
            continue;
        if (GuiControl* r = child->findFirstTabable()) {
            mFirstResponder = r;
            return r;
        }
    }
    if (getControlProfile() && getControlProfile()->mTabable && mAwake && mVisible)
        return this;
    return nullptr;
}

// Visits the whole subtree, parents before children, overwriting smPrevResponder with each tabable
// control, so the last one visited remains.
GuiControl* GuiControl::findLastTabable(bool firstCall) {
    if (firstCall)
        smPrevResponder = nullptr;
    if (getControlProfile() && getControlProfile()->mTabable)
        smPrevResponder = this;
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* child = childAt(*this, i))
            child->findLastTabable(false);
    mFirstResponder = smPrevResponder;
    return smPrevResponder;
}

// Walks parents before children in two phases: until curResponder is met nothing matches, and
// after that the first awake, visible and active tabable control is returned. With children A, B
// and C and B current, the result is C; with C current it is null, and wrapping round is left to
// the caller.
GuiControl* GuiControl::findNextTabable(GuiControl* curResponder, bool firstCall) {
    if (firstCall)
        smCurResponder = nullptr;
    if (curResponder == this)
        smCurResponder = this;
    else if (smCurResponder && getControlProfile() && getControlProfile()->mTabable && mAwake && mVisible && mActive)
        return this;
    GuiControl* found = nullptr;
    for (U32 i = 0; i < size() && !found; i++)
        if (GuiControl* child = childAt(*this, i))
            found = child->findNextTabable(curResponder, false);
    mFirstResponder = found;
    return found;
}

// Keeps the latest eligible control in smPrevResponder and hands it back on reaching curResponder.
// With A, B and C and C current, the result is B; for the first in order it is null.
GuiControl* GuiControl::findPrevTabable(GuiControl* curResponder, bool firstCall) {
    if (firstCall)
        smPrevResponder = nullptr;
    if (curResponder == this)
        return smPrevResponder;
    if (getControlProfile() && getControlProfile()->mTabable && mAwake && mVisible && mActive)
        smPrevResponder = this;
    GuiControl* found = nullptr;
    for (U32 i = 0; i < size() && !found; i++)
        if (GuiControl* child = childAt(*this, i))
            found = child->findPrevTabable(curResponder, false);
    mFirstResponder = found;
    return found;
}

// Climbs from the candidate, so any depth counts and a control is reported as a child of itself.
// Null gives false.
bool GuiControl::ControlIsChild(GuiControl* child) {
    for (GuiControl* c = child; c; c = c->getParent())
        if (c == this)
            return true;
    return false;
}

// Records the responder in this control and passes it on up, so the ancestors all point at the
// same control. A responder that cannot take key focus, or null, is not stored here but is still
// passed on.
void GuiControl::setFirstResponder(GuiControl* firstResponder) {
    if (firstResponder && profileOf(firstResponder)->mCanKeyFocus)
        mFirstResponder = firstResponder;
    if (GuiControl* parent = getParent())
        parent->setFirstResponder(firstResponder);
}

void GuiControl::makeFirstResponder(bool value) {
    if (value)
        setFirstResponder();
    else
        clearFirstResponder();
}

void GuiControl::setFirstResponder() {
    if (!mAwake || !mVisible)
        return;
    GuiControl* parent = getParent();
    // Focus is held in the ancestors, not in the control, so one without a parent cannot take it.
    // The hold covers a deletion while the focus changes hands.
    if (profileOf(this)->mCanKeyFocus && parent) {
        Hold hold(this);
        parent->setFirstResponder(this);
        if (!isDeleted())
            setUpdate();
    }
}

void GuiControl::onLoseFirstResponder() {
    setUpdate();
}

bool GuiControl::isFirstResponder() {
    GuiCanvas* root = getRoot();
    return root && root->getFirstResponder() == this;
}

void GuiControl::clearFirstResponder() {
    // Clears only the unbroken run of ancestors that point at this control. It stops at the first
    // one naming another responder, so a focus that has since gone elsewhere is left alone.
    for (GuiControl* parent = getParent(); parent && parent->mFirstResponder == this; parent = parent->getParent())
        parent->mFirstResponder = nullptr;
}

// ---- accelerators and keys ----

void GuiControl::buildAcceleratorMap() {
    addAcceleratorKey();
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* child = childAt(*this, i))
            child->buildAcceleratorMap();
}

void GuiControl::addAcceleratorKey() {
    if (!mAcceleratorKey || !*mAcceleratorKey)
        return;
    GuiCanvas* root = getRoot();
    if (!root)
        return;
    // A description that does not parse registers nothing.
    EventDescriptor descriptor;
    if (!ActionMap::createEventDescriptor(mAcceleratorKey, &descriptor))
        return;
    root->addAcceleratorKey(this, 0, descriptor.eventCode, descriptor.modifiers);
}

// An accelerator acts like triggering the control by hand, and so is ignored while the control is
// inactive.
void GuiControl::acceleratorKeyPress(U32) {
    onAction();
}

void GuiControl::acceleratorKeyRelease(U32) {}

bool GuiControl::onKeyDown(const GuiEvent& event) {
    GuiControl* parent = getParent();
    return parent ? parent->onKeyDown(event) : false;
}

bool GuiControl::onKeyUp(const GuiEvent& event) {
    GuiControl* parent = getParent();
    return parent ? parent->onKeyUp(event) : false;
}

bool GuiControl::onKeyRepeat(const GuiEvent& event) {
    // Key repeats go through onKeyDown(), so an override of that method receives them as further
    // presses.
    return onKeyDown(event);
}

// ---- actions ----

void GuiControl::onAction() {
    if (!mActive)
        return;
    // A console command replaces the script's onAction method; only one of them runs. $ThisControl
    // is set just before the evaluation so that the command can find out which control triggered
    // it.
    if (mConsoleCommand && *mConsoleCommand) {
        char id[16];
        std::snprintf(id, sizeof(id), "%d", S32(getId()));
        Con::setVariable("$ThisControl", id);
        Con::evaluate(mConsoleCommand, false);
    } else {
        callScript("onAction", true);
    }
}

void GuiControl::onMessage(GuiControl*, S32) {}

void GuiControl::onDialogPush() {
    callScript("onDialogPush");
}

void GuiControl::onDialogPop() {
    callScript("onDialogPop");
}

void GuiControl::messageSiblings(S32 message) {
    GuiControl* parent = getParent();
    if (!parent)
        return;
    // A handler may delete or move siblings, so the messages go out over a snapshot. The sender
    // itself gets none.
    ControlList siblings = snapshot(*parent);
    for (SimObjectPtr<GuiControl>& sibling : siblings)
        if (sibling && sibling.get() != this)
            sibling->onMessage(this, message);
}

void GuiControl::setActive(bool value) {
    mActive = value;
    if (!value)
        clearFirstResponder();
    if (mVisible && mAwake)
        setUpdate();
}

// ---- tree, coordinates ----

GuiControl* GuiControl::getParent() {
    // Null when the group is not a control, which is what ends the climbs up the tree.
    return dynamic_cast<GuiControl*>(getGroup());
}

// The climb starts at the parent, so a control without one gets null, as does one whose topmost
// ancestor is not a canvas. Callers take null to mean that there is no screen to work with.
GuiCanvas* GuiControl::getRoot() {
    GuiControl* top = nullptr;
    for (GuiControl* c = getParent(); c; c = c->getParent())
        top = c;
    return top ? dynamic_cast<GuiCanvas*>(top) : nullptr;
}

// Adds the position of this control and of each ancestor: the point (5, 5) in a control at (10,
// 20) whose parent is at (100, 0) becomes (115, 25). globalToLocalCoord() undoes this by
// subtracting the same positions.
Point2I GuiControl::localToGlobalCoord(const Point2I& src) {
    Point2I p = src;
    for (GuiControl* c = this; c; c = c->getParent())
        p += c->getPosition();
    return p;
}

Point2I GuiControl::globalToLocalCoord(const Point2I& src) {
    Point2I p = src;
    for (GuiControl* c = this; c; c = c->getParent())
        p -= c->getPosition();
    return p;
}

// ---- language strings ----

SimObject* GuiControl::getGUILangTable() {
    if (SimObject* table = mLangTable.get())
        return table;
    if (mLangTableName && *mLangTableName) {
        const GuiLanguage& language = Gui::language();
        mLangTable = language.findTable ? language.findTable(mLangTableName) : nullptr;
        return mLangTable.get();
    }
    GuiControl* parent = getParent();
    return parent ? parent->getGUILangTable() : nullptr;
}

const char* GuiControl::getGUIString(S32 id) {
    SimObject* table = getGUILangTable();
    const GuiLanguage& language = Gui::language();
    return table && language.getString ? language.getString(table, U32(id)) : nullptr;
}

// ---- plain setters and getters ----

void GuiControl::setControlProfile(GuiControlProfile* profile) {
    if (!profile || profile == mProfile.get())
        return;
    if (mAwake) {
        if (GuiControlProfile* counted = mAwakeProfile.get())
            counted->decRefCount();
        profile->incRefCount();
        mAwakeProfile = profile;
    }
    mProfile.set(profile);
}

bool GuiControl::getCanSaveParent() {
    for (GuiControl* c = this; c; c = c->getParent())
        if (!c->mCanSave)
            return false;
    return true;
}

void GuiControl::setConsoleVariable(const char* variable) {
    // Null is stored as an empty name, which the variable accessors below take to mean that no
    // variable is bound.
    mConsoleVariable = Con::intern(variable ? variable : "");
}

void GuiControl::setConsoleCommand(const char* command) {
    mConsoleCommand = Con::intern(command ? command : "");
}

void GuiControl::setSizing(S32 horz, S32 vert) {
    mHorizSizing = horz;
    mVertSizing = vert;
}

void GuiControl::setVariable(const char* value) {
    if (mConsoleVariable && *mConsoleVariable)
        Con::setVariable(mConsoleVariable, value);
}

void GuiControl::setIntVariable(S32 value) {
    if (mConsoleVariable && *mConsoleVariable)
        Con::setIntVariable(mConsoleVariable, value);
}

void GuiControl::setFloatVariable(F32 value) {
    if (mConsoleVariable && *mConsoleVariable)
        Con::setFloatVariable(mConsoleVariable, value);
}

// Without a bound variable this returns null, while the integer and float forms return zero, so
// only this one lets the caller tell unbound from empty.
const char* GuiControl::getVariable() {
    return mConsoleVariable && *mConsoleVariable ? Con::getVariable(mConsoleVariable) : nullptr;
}

S32 GuiControl::getIntVariable() {
    return mConsoleVariable && *mConsoleVariable ? Con::getIntVariable(mConsoleVariable, 0) : 0;
}

F32 GuiControl::getFloatVariable() {
    return mConsoleVariable && *mConsoleVariable ? Con::getFloatVariable(mConsoleVariable, 0.0f) : 0.0f;
}

// Tests the bounds alone, in global coordinates. A hidden control, or one covered by another,
// still reports the cursor as inside.
bool GuiControl::cursorInControl() {
    GuiCanvas* root = getRoot();
    if (!root)
        return false;
    const Point2I pt = root->getCursorPos();
    const Point2I offset = localToGlobalCoord(Point2I(0, 0));
    return pt.x >= offset.x && pt.y >= offset.y && pt.x < offset.x + getWidth() && pt.y < offset.y + getHeight();
}

bool GuiControl::isMouseLocked() {
    GuiCanvas* root = getRoot();
    return root && root->getMouseLockedControl() == this;
}

void GuiControl::mouseLock() {
    if (GuiCanvas* root = getRoot())
        root->mouseLock(this);
}

void GuiControl::mouseLock(GuiControl* lockingControl) {
    if (GuiCanvas* root = getRoot())
        root->mouseLock(lockingControl);
}

void GuiControl::mouseUnlock() {
    if (GuiCanvas* root = getRoot())
        root->mouseUnlock(this);
}

// ---- script methods ----

namespace {

const char* pointResult(const Point2I& p) {
    // The text goes into a console return buffer because it must outlive this call. Two 32-bit
    // numbers with signs, a space and the terminator need at most 24 bytes.
    char* buffer = Con::getReturnBuffer(64);
    std::snprintf(buffer, 64, "%d %d", p.x, p.y);
    return buffer;
}

} // namespace

// In these bindings argv[2] is the first argument from the script, so the counts are two higher
// than the number of arguments listed in the usage text.
ConsoleMethod(GuiControl, setCanSave, void, 3, 3, "(bool canSave)") {
    object->setCanSave(dAtob(argv[2]));
}

ConsoleMethod(GuiControl, pointInControl, bool, 4, 4, "(int x, int y)") {
    return object->pointInControl(Point2I(dAtoi(argv[2]), dAtoi(argv[3])));
}

ConsoleMethod(GuiControl, addGuiControl, void, 3, 3, "(GuiControl ctrl)") {
    GuiControl* ctrl = nullptr;
    if (Sim::findObject(argv[2], ctrl))
        object->addObject(ctrl);
}

ConsoleMethod(GuiControl, reorderChild, void, 4, 4, "(GuiControl child, GuiControl before)") {
    // Both arguments are converted to numeric ids, unlike in addGuiControl, which hands its string
    // to the lookup. If either control is not found, the order stays as it is.
    GuiControl* child = nullptr;
    GuiControl* before = nullptr;
    if (Sim::findObject(U32(dAtoi(argv[2])), child) && Sim::findObject(U32(dAtoi(argv[3])), before))
        object->reOrder(child, before);
}

ConsoleMethod(GuiControl, getParent, S32, 2, 2, "()") {
    GuiControl* parent = object->getParent();
    // Zero tells the script that there is no parent control.
    return parent ? S32(parent->getId()) : 0;
}

ConsoleMethod(GuiControl, setValue, void, 3, 3, "(string value)") {
    object->setScriptValue(argv[2]);
}

ConsoleMethod(GuiControl, getValue, const char*, 2, 2, "()") {
    const char* value = object->getScriptValue();
    return value ? value : "";
}

ConsoleMethod(GuiControl, setActive, void, 3, 3, "(bool active)") {
    object->setActive(dAtob(argv[2]));
}

ConsoleMethod(GuiControl, isActive, bool, 2, 2, "()") {
    return object->isActive();
}

ConsoleMethod(GuiControl, setVisible, void, 3, 3, "(bool visible)") {
    object->setVisible(dAtob(argv[2]));
}

ConsoleMethod(GuiControl, makeFirstResponder, void, 3, 3, "(bool isFirst)") {
    object->makeFirstResponder(dAtob(argv[2]));
}

ConsoleMethod(GuiControl, isVisible, bool, 2, 2, "()") {
    return object->isVisible();
}

ConsoleMethod(GuiControl, isAwake, bool, 2, 2, "()") {
    return object->isAwake();
}

ConsoleMethod(GuiControl, setProfile, void, 3, 3, "(GuiControlProfile profile)") {
    GuiControlProfile* profile = nullptr;
    if (Sim::findObject(argv[2], profile))
        object->setControlProfile(profile);
}

ConsoleMethod(GuiControl, resize, void, 6, 6, "(int x, int y, int w, int h)") {
    object->resize(Point2I(dAtoi(argv[2]), dAtoi(argv[3])), Point2I(dAtoi(argv[4]), dAtoi(argv[5])));
}

ConsoleMethod(GuiControl, getPosition, const char*, 2, 2, "()") {
    return pointResult(object->getPosition());
}

// The centre is in the parent's coordinates and halves round down: position 10 and width 5 give
// 12. setCenter subtracts the same half, 12 - 2, and gets back to 10.
ConsoleMethod(GuiControl, getCenter, const char*, 2, 2, "()") {
    const Point2I& p = object->getPosition();
    const Point2I& e = object->getExtent();
    return pointResult(Point2I(p.x + e.x / 2, p.y + e.y / 2));
}

ConsoleMethod(GuiControl, setCenter, void, 4, 4, "(int x, int y)") {
    const Point2I& e = object->getExtent();
    object->setPosition(Point2I(dAtoi(argv[2]) - e.x / 2, dAtoi(argv[3]) - e.y / 2));
}

ConsoleMethod(GuiControl, getGlobalCenter, const char*, 2, 2, "()") {
    const Point2I p = object->localToGlobalCoord(Point2I(0, 0));
    const Point2I& e = object->getExtent();
    return pointResult(Point2I(p.x + e.x / 2, p.y + e.y / 2));
}

ConsoleMethod(GuiControl, getGlobalPosition, const char*, 2, 2, "()") {
    return pointResult(object->localToGlobalCoord(Point2I(0, 0)));
}

ConsoleMethod(GuiControl, setPositionGlobal, void, 4, 4, "(int x, int y)") {
    Point2I p(dAtoi(argv[2]), dAtoi(argv[3]));
    // Positions are stored relative to the parent, so the global point is converted with the
    // parent's coordinates and not the control's own. Without a parent the two are the same.
    if (GuiControl* parent = object->getParent())
        p = parent->globalToLocalCoord(p);
    object->storePosition(p);
}

ConsoleMethod(GuiControl, setPosition, void, 4, 4, "(int x, int y)") {
    object->storePosition(Point2I(dAtoi(argv[2]), dAtoi(argv[3])));
}

ConsoleMethod(GuiControl, getExtent, const char*, 2, 2, "()") {
    return pointResult(object->getExtent());
}

ConsoleMethod(GuiControl, setExtent, void, 4, 4, "(int width, int height)") {
    object->setExtent(Point2I(dAtoi(argv[2]), dAtoi(argv[3])));
}

ConsoleMethod(GuiControl, getMinExtent, const char*, 2, 2, "()") {
    return pointResult(object->getMinExtent());
}

ConsoleMethod(GuiControl, setFirstResponder, void, 2, 2, "()") {
    // A request, not a guarantee: a control that is asleep, hidden, without a parent or barred
    // from key focus by its profile ignores it.
    object->setFirstResponder();
}
