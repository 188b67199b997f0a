/*
 * Implements a grid of equally sized cells with optional header space above and to the left.
 * Pointer positions become cells through cellAt, and onGrid then decides whether such a cell
 * exists. Clicks and keys meet in cellSelected, which stores the selection, scrolls it into view
 * and reports it through onCellSelected to script, while hovering is tracked separately in
 * mMouseOverCell. Script may delete the control, so the selection path holds it and asks isDeleted
 * before going on. Drawing works through the cells that touch the update rectangle and gives each
 * its own clip rectangle.
 */
#include "gui/lists/guiArrayCtrl.h"

#include "gfx/dgl.h"
#include "gui/lists/guiListKeys.h"
#include "gui/lists/guiScrollReach.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiArrayCtrl);

namespace {

// Intersection with inclusive right and bottom edges; false when empty.
bool clipTo(RectI& rect, const RectI& clip) {
    const S32 left = std::max(rect.point.x, clip.point.x);
    const S32 top = std::max(rect.point.y, clip.point.y);
    // The last pixel inside is start + extent - 1, hence the + 1 when going back to a size. A span
    // at 10 of width 20 ends at 29; clipped to 0 to 24 it becomes 10 to 24, width 15. The
    // rectangle is overwritten even when the result is empty.
    const S32 right = std::min(rect.point.x + rect.extent.x - 1, clip.point.x + clip.extent.x - 1);
    const S32 bottom = std::min(rect.point.y + rect.extent.y - 1, clip.point.y + clip.extent.y - 1);
    rect = RectI(left, top, right - left + 1, bottom - top + 1);
    return rect.extent.x >= 1 && rect.extent.y >= 1;
}

} // namespace

GuiArrayCtrl::GuiArrayCtrl() {
    // The mouse and key handlers below ignore input while this is false.
    mActive = true;
}

// ---- geometry and selection ----

Point2I GuiArrayCtrl::cellAt(Point2I p) const {
    p -= mHeaderDim;
    Point2I cell;
    // Negative offsets need their own test because integer division rounds towards zero, so -5 /
    // 20 would give cell 0 for a point in the header. With a header of (40, 20) and cells of 50 by
    // 16, point (145, 60) becomes (105, 40) and so cell (2, 2). The size test prevents division by
    // zero.
    cell.x = (p.x < 0 || mCellSize.x <= 0) ? -1 : p.x / mCellSize.x;
    cell.y = (p.y < 0 || mCellSize.y <= 0) ? -1 : p.y / mCellSize.y;
    return cell;
}

// The upper limits are checked here because cellAt can return cells beyond the last row or column.
bool GuiArrayCtrl::onGrid(Point2I cell) const {
    return cell.x >= 0 && cell.x < mSize.x && cell.y >= 0 && cell.y < mSize.y;
}

GuiControl* GuiArrayCtrl::scrollParent() {
    GuiControl* parent = getParent();
    return GuiScrollReach::isScroll(parent) ? parent : nullptr;
}

// A cell off the grid clears the selection and returns false without scrolling or notifying.
// Otherwise the selection is stored before onCellSelected runs, so handlers already see the new
// cell.
bool GuiArrayCtrl::cellSelected(Point2I cell) {
    if (!onGrid(cell)) {
        mSelectedCell.set(-1, -1);
        return false;
    }
    mSelectedCell = cell;
    scrollSelectionVisible();
    Hold hold(this);
    onCellSelected(cell);
    if (!isDeleted())
        setUpdate();
    return true;
}

void GuiArrayCtrl::scrollSelectionVisible() {
    scrollCellVisible(mSelectedCell);
}

void GuiArrayCtrl::scrollCellVisible(Point2I cell) {
    GuiControl* scroll = scrollParent();
    if (!scroll || cell.x < 0 || cell.y < 0)
        return;
    GuiScrollReach::rectVisible(scroll,
                                RectI(cell.x * mCellSize.x, cell.y * mCellSize.y, mCellSize.x, mCellSize.y));
}

void GuiArrayCtrl::getScrollDimensions(S32& cellSize, S32& rowCount) {
    cellSize = mCellSize.y;
    rowCount = mSize.y;
}

// The control is sized to hold the headers and the whole grid: 5 by 10 cells of 50 by 16 with a
// header of (40, 20) give 290 by 180.
void GuiArrayCtrl::setSize(Point2I size) {
    mSize = size;
    resize(mBounds.point, Point2I(mHeaderDim.x + size.x * mCellSize.x, mHeaderDim.y + size.y * mCellSize.y));
}

void GuiArrayCtrl::onCellSelected(Point2I cell) {
    char column[32], row[32];
    std::snprintf(column, sizeof(column), "%g", F64(cell.x));
    std::snprintf(row, sizeof(row), "%g", F64(cell.y));
    Hold hold(this);
    // The script method runs first and may delete the control, so the console command follows only
    // if the control still exists.
    if (isMethod("onSelect"))
        Con::executef(this, 3, "onSelect", column, row);
    if (!isDeleted() && mConsoleCommand && *mConsoleCommand) {
        char id[16];
        std::snprintf(id, sizeof(id), "%d", S32(getId()));
        // Set just before the command is evaluated, so its text can refer to the control that ran
        // it.
        Con::setVariable("$ThisControl", id);
        Con::evaluate(mConsoleCommand, false);
    }
}

// Does nothing here. The pointer handlers call it with (-1, -1) when no cell is under the pointer.
void GuiArrayCtrl::onCellHighlighted(Point2I) {}

// ---- life cycle ----

bool GuiArrayCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    mFont.unlock();
    if (mProfile)
        mFont = mProfile->mFont;
    return true;
}

void GuiArrayCtrl::onSleep() {
    mFont.unlock();
    Parent::onSleep();
}

// ---- drawing ----

void GuiArrayCtrl::onRenderColumnHeaders(Point2I offset, Point2I parentOffset, Point2I headerDim) {
    if (mProfile->mBorder)
        dglDrawRectFill(RectI(offset.x + headerDim.x, parentOffset.y, getWidth() - headerDim.x, headerDim.y),
                        mProfile->mBorderColor);
}

void GuiArrayCtrl::onRenderRowHeader(Point2I offset, Point2I parentOffset, Point2I headerDim, Point2I cell) {
    const ColorI colour = (cell.x & 1) ? ColorI(255, 0, 0, 255) : ColorI(0, 255, 0, 255);
    dglDrawRectFill(RectI(parentOffset.x, offset.y, headerDim.x, mCellSize.y), colour);
}

void GuiArrayCtrl::onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) {
    // The colour follows the parity of column and row: cell (0, 0) is black and (1, 1) is yellow.
    // Selection takes precedence over hovering.
    ColorI colour(U8(255 * (cell.x & 1)), U8(255 * (cell.y & 1)), U8(255 * ((cell.x + cell.y) & 1)), 255);
    if (selected)
        colour.set(255, 0, 0, 255);
    else if (mouseOver)
        colour.set(0, 0, 255, 255);
    dglDrawRectFill(RectI(offset, mCellSize), colour);
}

void GuiArrayCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControl* parent = getParent();
    if (!parent)
        return;
    RectI clip = updateRect;
    const Point2I parentOffset = parent->localToGlobalCoord(Point2I(0, 0));

    if (mHeaderDim.y > 0) {
        RectI headerClip(parentOffset.x + mHeaderDim.x, parentOffset.y, updateRect.extent.x, mHeaderDim.y);
        if (clipTo(headerClip, clip)) {
            dglSetClipRect(headerClip);
            onRenderColumnHeaders(offset, parentOffset, mHeaderDim);
            // Moves the top of the cell clip down to the header: a header at y 100 and 20 high,
            // fully inside the update area, gives 119.
            clip.point.y = headerClip.point.y + headerClip.extent.y - 1;
        }
        offset.y += mHeaderDim.y;
    }
    if (mHeaderDim.x > 0) {
        clip.point.x = std::max(clip.point.x, parentOffset.x + mHeaderDim.x);
        offset.x += mHeaderDim.x;
    }

    // Cells without a size cannot be drawn, and the divisions below need both values above zero.
    const S32 W = mCellSize.x, H = mCellSize.y;
    if (W <= 0 || H <= 0)
        return;
    const S32 updateTop = updateRect.point.y, updateBottom = updateRect.point.y + updateRect.extent.y;
    const S32 updateLeft = updateRect.point.x, updateRight = updateRect.point.x + updateRect.extent.x;
    // Rows and columns before the update rectangle are skipped arithmetically.
    S32 firstRow = 0;
    if (offset.y + H < updateTop)
        firstRow = std::max(0, (updateTop - offset.y - H + H - 1) / H);
    for (S32 r = firstRow; r < mSize.y; r++) {
        const S32 rowTop = offset.y + r * H;
        if (rowTop + H < updateTop)
            continue;
        // Rows run downwards, so once one starts below the update area the rest do too.
        if (rowTop >= updateBottom)
            break;
        S32 firstColumn = 0;
        if (offset.x + W < updateLeft)
            firstColumn = std::max(0, (updateLeft - offset.x - W + W - 1) / W);
        for (S32 c = firstColumn; c < mSize.x; c++) {
            const S32 cellLeft = offset.x + c * W;
            if (cellLeft + W < updateLeft)
                continue;
            if (cellLeft >= updateRight)
                break;
            RectI cellClip(cellLeft, rowTop, W, H);
            if (!clipTo(cellClip, clip))
                continue;
            // Keeps what onRenderCell draws inside its own cell and inside the area being updated.
            dglSetClipRect(cellClip);
            const Point2I cell(c, r);
            onRenderCell(Point2I(cellLeft, rowTop), cell, cell == mSelectedCell, cell == mMouseOverCell);
        }
    }
}

// ---- pointer ----

void GuiArrayCtrl::onMouseDown(const GuiEvent& event) {
    if (!mActive || !mAwake || !mVisible)
        return;
    Parent::onMouseDown(event);
    const Point2I cell = cellAt(globalToLocalCoord(event.mousePoint));
    if (!onGrid(cell))
        return;
    // Taken before cellSelected overwrites it. The first click of a pair selects the cell; the
    // second has a count of 2 and finds it already selected, so the alternate command runs. Two
    // quick clicks on different cells only select.
    const Point2I previous = mSelectedCell;
    Hold hold(this);
    cellSelected(cell);
    if (isDeleted())
        return;
    if (event.mouseClickCount > 1 && mSelectedCell == previous && mAltConsoleCommand && *mAltConsoleCommand)
        Con::evaluate(mAltConsoleCommand, false);
}

void GuiArrayCtrl::updateCell(Point2I cell) {
    setUpdateRegion(Point2I(mHeaderDim.x + cell.x * mCellSize.x, mHeaderDim.y + cell.y * mCellSize.y), mCellSize);
}

void GuiArrayCtrl::onMouseMove(const GuiEvent& event) {
    const Point2I cell = cellAt(globalToLocalCoord(event.mousePoint));
    // Only the cell left and the cell entered are redrawn, and only when the pointer changes cell.
    // The highlight call below is made on each move regardless.
    if (cell != mMouseOverCell) {
        if (mMouseOverCell.x != -1)
            updateCell(mMouseOverCell);
        if (onGrid(cell)) {
            updateCell(cell);
            mMouseOverCell = cell;
        } else {
            mMouseOverCell.set(-1, -1);
        }
    }
    onCellHighlighted(mMouseOverCell);
}

// Dragging only moves the highlight; the selection stays where the press put it.
void GuiArrayCtrl::onMouseDragged(const GuiEvent& event) {
    onMouseMove(event);
}

void GuiArrayCtrl::onMouseEnter(const GuiEvent& event) {
    const Point2I cell = cellAt(globalToLocalCoord(event.mousePoint));
    if (!onGrid(cell))
        return;
    mMouseOverCell = cell;
    updateCell(cell);
    onCellHighlighted(mMouseOverCell);
}

void GuiArrayCtrl::onMouseLeave(const GuiEvent&) {
    updateCell(mMouseOverCell);
    mMouseOverCell.set(-1, -1);
    onCellHighlighted(mMouseOverCell);
}

void GuiArrayCtrl::onRightMouseDown(const GuiEvent& event) {
    if (!mActive || !mAwake || !mVisible)
        return;
    Parent::onRightMouseDown(event);
    const Point2I cell = cellAt(globalToLocalCoord(event.mousePoint));
    // A right click leaves the selection alone and only informs script, passing column, row and
    // the point in canvas coordinates.
    if (!onGrid(cell) || !isMethod("onRightMouseDown"))
        return;
    char column[16], row[16], point[32];
    std::snprintf(column, sizeof(column), "%d", cell.x);
    std::snprintf(row, sizeof(row), "%d", cell.y);
    std::snprintf(point, sizeof(point), "%d %d", event.mousePoint.x, event.mousePoint.y);
    Con::executef(this, 4, "onRightMouseDown", column, row, point);
}

// ---- keys ----

void GuiArrayCtrl::moveSelection(S32 dx, S32 dy) {
    // An empty grid must return here, because std::clamp requires its upper limit not to be below
    // the lower one.
    if (mSize.x < 1 || mSize.y < 1)
        return;
    // With nothing selected, the first movement key picks the top left cell whatever its
    // direction.
    if (mSelectedCell.x == -1 || mSelectedCell.y == -1) {
        cellSelected(Point2I(0, 0));
        return;
    }
    // Stops at the edges: row 8 of 10 moved down by 5 gives row 9. The cell is selected again even
    // if it did not change, so onCellSelected still runs.
    cellSelected(Point2I(std::clamp(mSelectedCell.x + dx, 0, mSize.x - 1),
                         std::clamp(mSelectedCell.y + dy, 0, mSize.y - 1)));
}

bool GuiArrayCtrl::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return true;
    S32 page = 1;
    // A page is one row less than fits in the parent, so one row stays in view as a reference: a
    // height of 200 with rows of 16 gives 12 - 1 = 11.
    if (GuiControl* parent = getParent(); parent && mCellSize.y > 0)
        page = std::max(1, parent->getHeight() / mCellSize.y - 1);
    switch (event.keyCode) {
    case GuiInput::KeyPageDown:
        moveSelection(0, page);
        return true;
    case GuiInput::KeyPageUp:
        moveSelection(0, -page);
        return true;
    case GuiListKeys::End:
        // Goes to the first column of the last row. In an empty grid the row is -1, which
        // cellSelected treats as clearing the selection.
        cellSelected(Point2I(0, mSize.y - 1));
        return true;
    case GuiListKeys::Home:
        cellSelected(Point2I(0, 0));
        return true;
    case GuiInput::KeyLeft:
        moveSelection(-1, 0);
        return true;
    case GuiInput::KeyRight:
        moveSelection(1, 0);
        return true;
    case GuiInput::KeyUp:
        moveSelection(0, -1);
        return true;
    case GuiInput::KeyDown:
        moveSelection(0, 1);
        return true;
    default:
        return Parent::onKeyDown(event);
    }
}
