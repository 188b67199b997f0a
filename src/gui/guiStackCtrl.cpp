/*
 * Lays out the children of two containers whenever something that affects their places happens. In
 * the stack, adding, removing, waking, resizing, a successful reorder and a child's own resize
 * lead to updatePanes, which picks a direction, places the visible children one after another and
 * resizes the stack where their total calls for it. That resizing comes back through the same
 * entry points, so the shared flag mResizing lets just the outermost pass do the work. The array
 * does its layout in resize, which turns a child's index into a column and a row and gives the
 * child that cell.
 */
#include "gui/guiStackCtrl.h"

#include "console/consoleConstructor.h"

#include <algorithm>
#include <cstdint>

IMPLEMENT_CLASS_RECORD(GuiStackControl);
IMPLEMENT_CLASS_RECORD(GuiControlArrayControl);

namespace {
const EnumTable::Enums kStackTypeEnums[] = {
    {GuiStackControl::stackingTypeVert, "Vertical"},
    {GuiStackControl::stackingTypeHoriz, "Horizontal"},
    {GuiStackControl::stackingTypeDyn, "Dynamic"},
};
const EnumTable::Enums kStackHorizEnums[] = {
    {GuiStackControl::horizStackLeft, "Left to Right"},
    {GuiStackControl::horizStackRight, "Right to Left"},
};
const EnumTable::Enums kStackVertEnums[] = {
    {GuiStackControl::vertStackTop, "Top to Bottom"},
    {GuiStackControl::vertStackBottom, "Bottom to Top"},
};
// The count given to each table has to match the length of its array above.
EnumTable gStackTypeTable(3, kStackTypeEnums);
EnumTable gStackHorizTable(2, kStackHorizEnums);
EnumTable gStackVertTable(2, kStackVertEnums);
} // namespace

// ---- GuiStackControl ----

GuiStackControl::GuiStackControl() {
    mMinExtent.set(24, 24);
}

void GuiStackControl::initPersistFields() {
    addGroup("Stacking");
    addField("StackingType", TypeEnum, FIELD_OFFSET(mStackingType, GuiStackControl), 1, &gStackTypeTable);
    addField("HorizStacking", TypeEnum, FIELD_OFFSET(mStackHorizSizing, GuiStackControl), 1, &gStackHorizTable);
    addField("VertStacking", TypeEnum, FIELD_OFFSET(mStackVertSizing, GuiStackControl), 1, &gStackVertTable);
    addField("Padding", TypeS32, FIELD_OFFSET(mPadding, GuiStackControl));
    endGroup("Stacking");
    Parent::initPersistFields();
}

bool GuiStackControl::reOrder(SimObject* object, SimObject* target) {
    const bool ok = Parent::reOrder(object, target);
    if (ok)
        updatePanes();
    return ok;
}

void GuiStackControl::addObject(SimObject* object) {
    Parent::addObject(object);
    updatePanes();
}

void GuiStackControl::removeObject(SimObject* object) {
    Parent::removeObject(object);
    updatePanes();
}

void GuiStackControl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    // The parent's childResized can lead to this stack being deleted. The hold lets isDeleted be
    // asked afterwards, before members are touched again.
    Hold hold(this);
    // setUpdate runs on both sides of the change, so that the old area and the new one are both
    // redrawn.
    setUpdate();
    mBounds.point = newPosition;
    // Each side is held to the minimum on its own: with the constructor's 24 by 24, a request for
    // 10 by 100 gives 24 by 100.
    mBounds.extent.set(newExtent.x > mMinExtent.x ? newExtent.x : mMinExtent.x,
                       newExtent.y > mMinExtent.y ? newExtent.y : mMinExtent.y);
    if (GuiControl* parent = getParent())
        parent->childResized(this);
    if (isDeleted())
        return;
    setUpdate();
    // If a stacking method made this call, updatePanes returns at once and the outer pass carries
    // on with the new bounds.
    updatePanes();
}

void GuiStackControl::childResized(GuiControl*) {
    updatePanes();
}

bool GuiStackControl::onWake() {
    if (!Parent::onWake())
        return false;
    updatePanes();
    return true;
}

void GuiStackControl::onSleep() {
    Parent::onSleep();
}

void GuiStackControl::updatePanes() {
    // Resizing a child reports back through childResized, and fitting the stack goes through
    // resize. Both end up here again, and without this test they would recurse.
    if (mResizing)
        return;
    mResizing = true;
    Hold hold(this);
    // Both are false for a square, so a dynamic stack of 50 by 50 takes neither branch and its
    // children stay where they are.
    const bool wide = mBounds.extent.x > mBounds.extent.y, high = mBounds.extent.y > mBounds.extent.x;
    if (mStackingType == stackingTypeHoriz || (mStackingType == stackingTypeDyn && wide)) {
        if (mStackHorizSizing == horizStackLeft)
            stackFromLeft();
        else
            stackFromRight();
    } else if (mStackingType == stackingTypeVert || (mStackingType == stackingTypeDyn && high)) {
        if (mStackVertSizing == vertStackTop)
            stackFromTop();
        else
            stackFromBottom();
    }
    if (!isDeleted())
        mResizing = false;
}

std::vector<GuiControl*> GuiStackControl::visibleChildren() {
    std::vector<GuiControl*> list;
    // Hidden children are left out and so take neither space nor padding. The list is a copy, so a
    // child added during a pass does not disturb the loop over it.
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)); c && c->isVisible())
            list.push_back(c);
    return list;
}

void GuiStackControl::fitHeight(S32 total) {
    if (total > mBounds.extent.y)
        resize(mBounds.point, Point2I(mBounds.extent.x, total));
    else if (total < mBounds.extent.y)
        resize(mBounds.point, Point2I(mBounds.extent.x, total > mMinExtent.y ? total : mMinExtent.y));
}

void GuiStackControl::stackFromTop() {
    S32 total = 0;
    for (GuiControl* c : visibleChildren()) {
        c->resize(Point2I(0, total), Point2I(mBounds.extent.x, c->getHeight()));
        // The height is read again because the child may not have taken the one it was given.
        // Padding follows the last child too: three children 20 high with padding 2 sit at 0, 22
        // and 44, for a total of 66.
        total += c->getHeight() + mPadding;
    }
    fitHeight(total);
}

// The mirror of the top-down stack: the first child sits at the bottom, the rest above it.
void GuiStackControl::stackFromBottom() {
    S32 total = 0;
    const std::vector<GuiControl*> list = visibleChildren();
    for (GuiControl* c : list)
        total += c->getHeight() + mPadding;
    // The height has to be settled before any child is placed, since positions are measured up
    // from the bottom edge. At 66 high, three children of 20 with padding 2 land at 44, 22 and 0.
    fitHeight(total);
    S32 bottom = mBounds.extent.y;
    for (GuiControl* c : list) {
        const S32 h = c->getHeight();
        c->resize(Point2I(0, bottom - h - mPadding), Point2I(mBounds.extent.x, h));
        bottom -= c->getHeight() + mPadding;
    }
}

void GuiStackControl::stackFromLeft() {
    S32 total = 0;
    for (GuiControl* c : visibleChildren()) {
        c->resize(Point2I(total, 0), Point2I(c->getWidth(), mBounds.extent.y));
        total += c->getWidth() + mPadding;
    }
    // Only growth is handled here: a total of 66 in a stack 100 wide leaves the width at 100.
    if (total > mBounds.extent.x)
        resize(mBounds.point, Point2I(total, mBounds.extent.y));
}

// The mirror of the left-to-right stack: the first child sits at the right edge.
void GuiStackControl::stackFromRight() {
    S32 total = 0;
    const std::vector<GuiControl*> list = visibleChildren();
    for (GuiControl* c : list)
        total += c->getWidth() + mPadding;
    if (total > mBounds.extent.x)
        resize(mBounds.point, Point2I(total, mBounds.extent.y));
    // Read after the possible growth above. In a stack 100 wide with padding 4, children 30 and 50
    // wide go to 100 - 30 - 4 = 66 and 66 - 50 - 4 = 12.
    S32 right = mBounds.extent.x;
    for (GuiControl* c : list) {
        const S32 w = c->getWidth();
        c->resize(Point2I(right - w - mPadding, 0), Point2I(w, mBounds.extent.y));
        right -= c->getWidth() + mPadding;
    }
}

ConsoleMethod(GuiStackControl, updateStack, void, 2, 2, "()") {
    object->updatePanes();
}

// ---- GuiControlArrayControl ----

void GuiControlArrayControl::initPersistFields() {
    Parent::initPersistFields();
    addField("colCount", TypeS32, FIELD_OFFSET(mCols, GuiControlArrayControl));
    addField("colSizes", TypeS32Vector, FIELD_OFFSET(mColumnSizes, GuiControlArrayControl));
    addField("rowSize", TypeS32, FIELD_OFFSET(mRowSize, GuiControlArrayControl));
    addField("rowSpacing", TypeS32, FIELD_OFFSET(mRowSpacing, GuiControlArrayControl));
    addField("colSpacing", TypeS32, FIELD_OFFSET(mColSpacing, GuiControlArrayControl));
}

// Columns past the size list, or after a column that takes the rest, are 0 wide at the end.
// Only the columns that children fill are laid out, however many colCount names; a child added
// by a callback during the pass gets its column then.
void GuiControlArrayControl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    // A column count below 1 must not get past here, because the loop below divides by it.
    if (isDeleted() || mCols < 1 || size() == 0)
        return;
    std::vector<S32> offsets, widths;
    // Sizes and spacing come from script, so sums are kept in 64 bits and clamped only when they
    // become coordinates.
    S64 x = 0;
    bool rest = false;
    auto clampS32 = [](S64 v) { return S32(std::clamp<S64>(v, INT32_MIN, INT32_MAX)); };
    auto layOutTo = [&](U32 columns) {
        // Starts where the last call stopped, so asking again for columns already laid out does
        // nothing.
        for (U32 i = U32(offsets.size()); i < columns; i++) {
            offsets.push_back(clampS32(x));
            widths.push_back(0);
            if (rest || i >= mColumnSizes.size())
                continue;
            const S32 w = mColumnSizes[i];
            if (w == -1) {
                // A size of -1 takes what is left. In a width of 200 with sizes 50, -1, 30 and
                // spacing 5, the columns start at 0, 55 and 200 and are 50, 145 and 0 wide.
                widths[i] = clampS32(mBounds.extent.x - x);
                x = mBounds.extent.x;
                rest = true;
            } else {
                widths[i] = w;
                x += S64(w) + mColSpacing;
            }
        }
    };
    layOutTo(std::min(U32(mCols), size()));
    for (U32 k = 0; k < size(); k++) {
        GuiControl* c = dynamic_cast<GuiControl*>(at(k));
        if (!c)
            continue;
        // The index counts children that are not controls as well, so such a child leaves its cell
        // empty. With 3 columns, index 4 is column 1 of row 1, at y = 32 for the default row size
        // and spacing.
        const U32 col = k % U32(mCols), row = k / U32(mCols);
        layOutTo(col + 1);
        c->resize(Point2I(offsets[col], clampS32(S64(row) * (S64(mRowSize) + mRowSpacing))),
                  Point2I(widths[col], mRowSize));
        if (isDeleted())
            return;
    }
}

void GuiControlArrayControl::inspectPostApply() {
    // Resizing to the same bounds runs the layout again with the edited fields.
    resize(mBounds.point, mBounds.extent);
}

bool GuiControlArrayControl::onWake() {
    return Parent::onWake();
}

void GuiControlArrayControl::onSleep() {
    Parent::onSleep();
}
