/*
 * Lays out child controls in a grid stored as column and row start offsets, which the mouse and
 * script methods can move. Changes by drag, script method or resize end in computeSizes, which
 * corrects the offsets and resizes the children into their cells. For a drag, onMouseDown records
 * the divider hit, onMouseDragged checks which frames allow the move, works out the range and
 * stores a clamped offset, and endDrag clears the state. A record per child, kept at the child's
 * own index, holds its minimum size and whether its dividers may move, so both lists must change
 * together.
 */
#include "gui/guiFrameCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "sim/sim.h"

#include <cstdlib>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiFrameSetCtrl);

namespace {
const EnumTable::Enums kFrameStateEnums[] = {
    {GuiFrameSetCtrl::FRAME_STATE_ON, "alwaysOn"},
    {GuiFrameSetCtrl::FRAME_STATE_OFF, "alwaysOff"},
    {GuiFrameSetCtrl::FRAME_STATE_AUTO, "dynamic"},
};

// The state named exactly; -1 for an unknown name.
S32 stateByName(const char* name) {
    for (const EnumTable::Enums& e : kFrameStateEnums)
        if (!std::strcmp(name, e.enumName))
            return e.enumValue;
    return -1;
}

S32 maxOf(S32 a, S32 b) {
    return a > b ? a : b;
}
S32 minOf(S32 a, S32 b) {
    return a < b ? a : b;
}
} // namespace

EnumTable gFrameStateTable(3, kFrameStateEnums);

GuiFrameSetCtrl::GuiFrameSetCtrl() {
    // A new set is one column by one row. Offset 0 is the near edge and not a divider; dividers
    // belong to the offsets from 1 up.
    mColumnOffsets.push_back(0);
    mRowOffsets.push_back(0);
}

GuiFrameSetCtrl::~GuiFrameSetCtrl() = default;

void GuiFrameSetCtrl::initPersistFields() {
    Parent::initPersistFields();
    // The fields map straight onto the members, so offsets written through them reach the children
    // only at the next computeSizes.
    addField("columns", TypeS32Vector, FIELD_OFFSET(mColumnOffsets, GuiFrameSetCtrl));
    addField("rows", TypeS32Vector, FIELD_OFFSET(mRowOffsets, GuiFrameSetCtrl));
    addField("borderWidth", TypeS32, FIELD_OFFSET(mBorderWidth, GuiFrameSetCtrl));
    addField("borderColor", TypeColorI, FIELD_OFFSET(mBorderColor, GuiFrameSetCtrl));
    addField("borderEnable", TypeEnum, FIELD_OFFSET(mBorderEnable, GuiFrameSetCtrl), 1, &gFrameStateTable);
    addField("borderMovable", TypeEnum, FIELD_OFFSET(mBorderMovable, GuiFrameSetCtrl), 1, &gFrameStateTable);
    addField("autoBalance", TypeBool, FIELD_OFFSET(mAutoBalance, GuiFrameSetCtrl));
    addField("fudgeFactor", TypeS32, FIELD_OFFSET(mFudgeFactor, GuiFrameSetCtrl));
}

bool GuiFrameSetCtrl::onAdd() {
    return Parent::onAdd();
}

void GuiFrameSetCtrl::addObject(SimObject* object) {
    Parent::addObject(object);
    // A record is appended for every child, null if it is not a control, so that record i keeps
    // describing child i.
    if (GuiControl* c = dynamic_cast<GuiControl*>(object)) {
        auto detail = std::make_unique<FrameDetail>();
        detail->mMinExtent = c->getMinExtent();
        mFrameDetails.push_back(std::move(detail));
    } else {
        mFrameDetails.push_back(nullptr);
    }
    if (mAwake)
        computeSizes(false);
}

void GuiFrameSetCtrl::removeObject(SimObject* object) {
    // The record is found by the child's index, so it must go while the child is still in the set.
    // Left behind, it would shift later records onto the wrong children.
    for (U32 i = 0; i < size() && i < mFrameDetails.size(); i++)
        if (at(i) == object) {
            mFrameDetails.erase(mFrameDetails.begin() + i);
            break;
        }
    Parent::removeObject(object);
}

// Steps through the same cells as computeSizes: children that are not controls use up no cell, and
// the column wraps into the next row. With 2 columns, the third control is at column 0, row 1.
template <class Fn> void GuiFrameSetCtrl::walkFrames(Fn fn) {
    const S32 columns = S32(mColumnOffsets.size()), rows = S32(mRowOffsets.size());
    S32 col = 0, row = 0;
    for (U32 i = 0; i < size() && i < mFrameDetails.size(); i++) {
        if (!dynamic_cast<GuiControl*>(at(i)))
            continue;
        if (col == columns) {
            col = 0;
            row++;
        }
        if (row >= rows)
            return;
        if (!fn(mFrameDetails[i].get(), col, row))
            return;
        col++;
    }
}

// First corrects the offsets for minimum sizes or, with balance, replaces them by an even
// division, then resizes each child into its cell. A cell runs from its own offset to the border
// strip before the next one, and the last cell to the edge of the control.
void GuiFrameSetCtrl::computeSizes(bool balance) {
    const S32 C = S32(mColumnOffsets.size()), R = S32(mRowOffsets.size());
    const S32 b = mBorderWidth;
    const Point2I& ext = mBounds.extent;
    auto minOfRecord = [&](S32 index, bool x) {
        FrameDetail* d = index < S32(mFrameDetails.size()) ? mFrameDetails[U32(index)].get() : nullptr;
        return d ? (x ? d->mMinExtent.x : d->mMinExtent.y) : 0;
    };
    // Records are read as a full grid, so this step needs exactly one per cell. Column minimums
    // come from the first row's records, row minimums from the first column's (stride C).
    if (!balance && S32(mFrameDetails.size()) == C * R) {
        auto push = [&](Vector<S32>& offsets, S32 count, S32 extent, bool x, S32 stride) {
            if (count <= 1)
                return;
            S32 i = count - 1;
            // Works back from the far edge: a frame that is too small moves its offset towards 0,
            // which may squeeze the one before it. With offsets 0 and 170, extent 200 and minimums
            // of 64, the last frame has 30, so its offset moves by 34 to 136; the first then has
            // room enough and the loop stops.
            S32 deficit = minOfRecord(i * stride, x) - (extent - offsets[U32(i)]);
            while (deficit > 0) {
                offsets[U32(i)] -= deficit;
                if (--i < 0)
                    break;
                deficit = minOfRecord(i * stride, x) - (offsets[U32(i + 1)] - offsets[U32(i)]);
            }
        };
        push(mColumnOffsets, C, ext.x, true, 1);
        push(mRowOffsets, R, ext.y, false, C);
    }
    if (balance && C > 0 && R > 0) {
        // The borders come off before the division. Three columns in 308 pixels with a border of 4
        // get (308 - 8) / 3 = 100 each, at offsets 0, 104 and 208.
        const F32 w = F32(ext.x - (C - 1) * b) / F32(C);
        const F32 h = F32(ext.y - (R - 1) * b) / F32(R);
        for (S32 i = 0; i < C; i++)
            mColumnOffsets[U32(i)] = S32(F32(i) * (w + F32(b)));
        for (S32 i = 0; i < R; i++)
            mRowOffsets[U32(i)] = S32(F32(i) * (h + F32(b)));
    }
    // Resizing a child may delete other children or this set, so the loop uses its own list of
    // guarded pointers and tests isDeleted before each child.
    Hold hold(this);
    std::vector<SimObjectPtr<GuiControl>> children;
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)))
            children.emplace_back(c);
    S32 col = 0, row = 0;
    for (SimObjectPtr<GuiControl>& child : children) {
        if (isDeleted())
            return;
        if (!child)
            continue;
        if (col == C) {
            col = 0;
            row++;
        }
        // Surplus children go to the far corner, just outside the visible area. Without the test
        // for no columns, the lookup below would index an empty vector.
        if (row >= R || C == 0) {
            child->resize(ext, Point2I(DEFAULT_MIN_FRAME_EXTENT, DEFAULT_MIN_FRAME_EXTENT));
            continue;
        }
        const S32 x = mColumnOffsets[U32(col)], y = mRowOffsets[U32(row)];
        const S32 w = col == C - 1 ? ext.x - x : mColumnOffsets[U32(col + 1)] - x - b;
        const S32 h = row == R - 1 ? ext.y - y : mRowOffsets[U32(row + 1)] - y - b;
        child->resize(Point2I(x, y), Point2I(w, h));
        col++;
    }
}

void GuiFrameSetCtrl::rebalance(const Point2I& newExtent) {
    const Point2I old = mBounds.extent;
    // Offset 0 stays, the others keep their share of the extent: 100 of 200 becomes 150 of 300. An
    // old extent of 0 has no shares to keep and would divide by zero.
    if (old.x > 0)
        for (U32 i = 1; i < mColumnOffsets.size(); i++)
            mColumnOffsets[i] = S32(F32(mColumnOffsets[i]) * F32(newExtent.x) / F32(old.x));
    if (old.y > 0)
        for (U32 i = 1; i < mRowOffsets.size(); i++)
            mRowOffsets[i] = S32(F32(mRowOffsets[i]) * F32(newExtent.y) / F32(old.y));
}

void GuiFrameSetCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    // Must come before the parent's resize, because rebalance reads the old extent from mBounds.
    if (mAutoBalance)
        rebalance(newExtent);
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    // Without auto balance the grid is divided evenly again and dragged positions are given up;
    // with it the scaled offsets stay, subject to the minimum sizes.
    if (!isDeleted())
        computeSizes(!mAutoBalance);
}

bool GuiFrameSetCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // Catches up on children added while asleep, which addObject does not lay out.
    computeSizes(false);
    return true;
}

// ---- dividers ----

GuiFrameSetCtrl::Region GuiFrameSetCtrl::pointInAnyRegion(const Point2I& p) {
    // Tests the same strips as findHitRegion but leaves the drag state alone, so a cursor query
    // cannot disturb a drag.
    bool column = false, row = false;
    for (U32 i = 1; i < mColumnOffsets.size() && !column; i++)
        column =
            p.x >= mColumnOffsets[i] - mBorderWidth && p.x < mColumnOffsets[i] && p.y >= 0 && p.y < mBounds.extent.y;
    for (U32 i = 1; i < mRowOffsets.size() && !row; i++)
        row = p.y >= mRowOffsets[i] - mBorderWidth && p.y < mRowOffsets[i] && p.x >= 0 && p.x < mBounds.extent.x;
    if (column && row)
        return DividerIntersection;
    return column ? VerticalDivider : row ? HorizontalDivider : NoDivider;
}

// Records the divider for the drag that follows. The strip is the border width just before the
// offset: with offset 100 and border 4, x from 96 to 99 hits.
GuiFrameSetCtrl::Region GuiFrameSetCtrl::findHitRegion(const Point2I& p) {
    bool column = false, row = false;
    for (U32 i = 1; i < mColumnOffsets.size(); i++)
        if (p.x >= mColumnOffsets[i] - mBorderWidth && p.x < mColumnOffsets[i] && p.y >= 0 && p.y < mBounds.extent.y) {
            column = true;
            mCurVerticalHit = S32(i);
            // The drag subtracts this again, so the divider keeps its distance from the pointer.
            // Grabbing offset 100 at 97 stores -3, and dragging to 120 asks for 123.
            mLocOnDivider.x = p.x - mColumnOffsets[i];
            break;
        }
    for (U32 i = 1; i < mRowOffsets.size(); i++)
        if (p.y >= mRowOffsets[i] - mBorderWidth && p.y < mRowOffsets[i] && p.x >= 0 && p.x < mBounds.extent.x) {
            row = true;
            mCurHorizontalHit = S32(i);
            mLocOnDivider.y = p.y - mRowOffsets[i];
            break;
        }
    mCurHitRegion = column && row ? DividerIntersection
                    : column      ? VerticalDivider
                    : row         ? HorizontalDivider
                                  : NoDivider;
    return mCurHitRegion;
}

void GuiFrameSetCtrl::endDrag() {
    // Cleared before the mouse is unlocked, since unlocking may delete this set, after which no
    // member may be touched.
    mCurHitRegion = NoDivider;
    mCurVerticalHit = mCurHorizontalHit = -1;
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    setUpdate();
}

// Fills indexes, which needs room for four, with the columns or rows on both sides of the divider,
// columns first at an intersection. Frames that forbid moving can narrow the drag to one direction
// or end it. A result of 0 means the drag is already over.
S32 GuiFrameSetCtrl::findResizableFrames(S32* indexes) {
    S32 count = 0;
    const S32 c = mCurVerticalHit, r = mCurHorizontalHit;
    switch (mCurHitRegion) {
    case VerticalDivider:
        indexes[0] = c - 1, indexes[1] = c, count = 2;
        break;
    case HorizontalDivider:
        indexes[0] = r - 1, indexes[1] = r, count = 2;
        break;
    case DividerIntersection:
        indexes[0] = c - 1, indexes[1] = c, indexes[2] = r - 1, indexes[3] = r, count = 4;
        break;
    default:
        break;
    }
    // A divider runs the whole length of the grid, so a locked frame anywhere in the two
    // neighbouring columns or rows counts, not just one beside the pointer.
    walkFrames([&](FrameDetail* d, S32 col, S32 row) {
        if (count <= 0)
            return false;
        if (!d || d->mBorderMovable != FRAME_STATE_OFF)
            return true;
        if (mCurHitRegion == VerticalDivider) {
            if (col == indexes[0] || col == indexes[1])
                count = 0;
        } else if (mCurHitRegion == HorizontalDivider) {
            if (row == indexes[0] || row == indexes[1])
                count = 0;
        } else if (mCurHitRegion == DividerIntersection) {
            const bool colHit = col == indexes[0] || col == indexes[1];
            const bool rowHit = row == indexes[2] || row == indexes[3];
            // A locked frame touching both dividers stops the drag. One touching a single divider
            // drops only that divider, and the remaining frames are tested against the narrowed
            // region.
            if (colHit && rowHit) {
                count = 0;
            } else if (colHit) {
                mCurHitRegion = HorizontalDivider;
                mCurVerticalHit = -1;
                // The row pair moves to the first two slots, where a plain horizontal drag expects
                // it.
                indexes[0] = indexes[2];
                indexes[1] = indexes[3];
                count = 2;
            } else if (rowHit) {
                mCurHitRegion = VerticalDivider;
                mCurHorizontalHit = -1;
                count = 2;
            }
        }
        return true;
    });
    if (count <= 0)
        endDrag();
    return count;
}

// Sets range to the lowest and highest offset allowed, with the row pair after the column pair at
// an intersection. With two columns in 400 pixels, border 4 and minimums of 64, the bare limits 4
// and 400 narrow to 68 and 336, which leaves 64 on either side. If region and count do not match,
// range stays as it was.
void GuiFrameSetCtrl::computeMovableRange(Region region, S32 c, S32 r, S32 count, const S32* indexes, S32* range) {
    const S32 b = mBorderWidth;
    const S32 C = S32(mColumnOffsets.size()), R = S32(mRowOffsets.size());
    // Gives the bare limits, at which a neighbour would shrink to nothing. The first divider
    // measures from 0 and the last one up to the extent.
    auto bounds = [&](const Vector<S32>& offsets, S32 i, S32 n, S32 extent, S32* low, S32* high) {
        *low = i <= 1 ? b : offsets[U32(i - 1)] + b;
        *high = i >= n - 1 ? extent : offsets[U32(i + 1)] - b;
    };
    S32 colLow = 0, colHigh = 0, rowLow = 0, rowHigh = 0;
    if (region == VerticalDivider && count == 2) {
        bounds(mColumnOffsets, c, C, mBounds.extent.x, &colLow, &colHigh);
        range[0] = colLow, range[1] = colHigh;
    } else if (region == HorizontalDivider && count == 2) {
        bounds(mRowOffsets, r, R, mBounds.extent.y, &rowLow, &rowHigh);
        range[0] = rowLow, range[1] = rowHigh;
    } else if (region == DividerIntersection && count == 4) {
        bounds(mColumnOffsets, c, C, mBounds.extent.x, &colLow, &colHigh);
        bounds(mRowOffsets, r, R, mBounds.extent.y, &rowLow, &rowHigh);
        range[0] = colLow, range[1] = colHigh, range[2] = rowLow, range[3] = rowHigh;
    } else {
        return;
    }
    walkFrames([&](FrameDetail* d, S32 col, S32 row) {
        if (!d)
            return true;
        if (region == VerticalDivider || region == DividerIntersection) {
            // Each frame is measured from the bare limit and the tightest result kept, so the
            // largest minimum in the whole column decides, whatever the row.
            if (col == indexes[0])
                range[0] = maxOf(range[0], colLow + d->mMinExtent.x);
            if (col == indexes[1])
                range[1] = minOf(range[1], colHigh - d->mMinExtent.x);
        }
        if (region == HorizontalDivider) {
            if (row == indexes[0])
                range[0] = maxOf(range[0], rowLow + d->mMinExtent.y);
            if (row == indexes[1])
                range[1] = minOf(range[1], rowHigh - d->mMinExtent.y);
        } else if (region == DividerIntersection) {
            if (row == indexes[2])
                range[2] = maxOf(range[2], rowLow + d->mMinExtent.y);
            if (row == indexes[3])
                range[3] = minOf(range[3], rowHigh - d->mMinExtent.y);
        }
        return true;
    });
}

bool GuiFrameSetCtrl::findFrameContents(S32 index, GuiControl** gc, FrameDetail** fd) {
    // On failure both out pointers stay unset, so callers must test the result. The record remains
    // owned by the set and goes when the child is removed.
    if (index < 0 || U32(index) >= size() || U32(index) >= mFrameDetails.size())
        return false;
    GuiControl* c = dynamic_cast<GuiControl*>(at(U32(index)));
    if (!c || !mFrameDetails[U32(index)])
        return false;
    *gc = c;
    *fd = mFrameDetails[U32(index)].get();
    return true;
}

// Sets one state of a frame record by its exact name (no name: dynamic); unknown names change nothing.
static void setFrameState(GuiFrameSetCtrl* set, S32 index, const char* state,
                          S32 GuiFrameSetCtrl::FrameDetail::*member) {
    GuiControl* gc;
    GuiFrameSetCtrl::FrameDetail* fd;
    if (!set->findFrameContents(index, &gc, &fd))
        return;
    const S32 s = state ? stateByName(state) : GuiFrameSetCtrl::FRAME_STATE_AUTO;
    if (s >= 0)
        fd->*member = s;
}

void GuiFrameSetCtrl::frameBorderEnable(S32 index, const char* state) {
    setFrameState(this, index, state, &FrameDetail::mBorderEnable);
}

void GuiFrameSetCtrl::frameBorderMovable(S32 index, const char* state) {
    setFrameState(this, index, state, &FrameDetail::mBorderMovable);
}

void GuiFrameSetCtrl::frameMinExtent(S32 index, const Point2I& extent) {
    GuiControl* gc;
    FrameDetail* fd;
    // Negative sizes count as 0. Nothing is laid out here; the new minimum takes effect at the
    // next computeSizes or drag.
    if (findFrameContents(index, &gc, &fd))
        fd->mMinExtent.set(maxOf(extent.x, 0), maxOf(extent.y, 0));
}

// ---- input ----

bool GuiFrameSetCtrl::initCursors() {
    if (!mMoveCursor || !mUpDownCursor || !mLeftRightCursor || !mDefaultCursor) {
        mMoveCursor = dynamic_cast<GuiCursor*>(Sim::findObject("MoveCursor"));
        mUpDownCursor = dynamic_cast<GuiCursor*>(Sim::findObject("UpDownCursor"));
        mLeftRightCursor = dynamic_cast<GuiCursor*>(Sim::findObject("LeftRightCursor"));
        mDefaultCursor = dynamic_cast<GuiCursor*>(Sim::findObject("DefaultCursor"));
    }
    return mMoveCursor && mUpDownCursor && mLeftRightCursor && mDefaultCursor;
}

void GuiFrameSetCtrl::getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& event) {
    showCursor = true;
    // The caller's cursor stays as it is when dividers are off or fixed or a cursor is missing;
    // away from a divider it is set to null.
    if (mBorderEnable == FRAME_STATE_OFF || mBorderMovable == FRAME_STATE_OFF || !initCursors())
        return;
    switch (pointInAnyRegion(globalToLocalCoord(event.mousePoint))) {
    case VerticalDivider:
        cursor = mLeftRightCursor;
        break;
    case HorizontalDivider:
        cursor = mUpDownCursor;
        break;
    case DividerIntersection:
        cursor = mMoveCursor;
        break;
    default:
        cursor = nullptr;
        break;
    }
}

void GuiFrameSetCtrl::onMouseDown(const GuiEvent& event) {
    if (mBorderEnable == FRAME_STATE_OFF || mBorderMovable == FRAME_STATE_OFF)
        return;
    if (findHitRegion(globalToLocalCoord(event.mousePoint)) == NoDivider)
        return;
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    setFirstResponder();
    setUpdate();
}

void GuiFrameSetCtrl::onMouseUp(const GuiEvent&) {
    if (mCurHitRegion != NoDivider)
        endDrag();
}

void GuiFrameSetCtrl::onMouseDragged(const GuiEvent& event) {
    if (mCurHitRegion == NoDivider)
        return;
    S32 indexes[4] = {0, 0, 0, 0};
    // May narrow mCurHitRegion or end the drag, so the code below reads the region only after this
    // call.
    const S32 count = findResizableFrames(indexes);
    if (count <= 0)
        return;
    S32 range[4] = {0, 0, 0, 0};
    computeMovableRange(mCurHitRegion, mCurVerticalHit, mCurHorizontalHit, count, indexes, range);
    const Point2I p = globalToLocalCoord(event.mousePoint);
    // The high limit is applied last and wins if the minimums leave no room: 60 with limits 68 and
    // 50 gives 50.
    auto clamp = [](S32 v, S32 lo, S32 hi) {
        v = v < lo ? lo : v;
        return v > hi ? hi : v;
    };
    if (mCurHitRegion == VerticalDivider)
        mColumnOffsets[U32(mCurVerticalHit)] = clamp(p.x - mLocOnDivider.x, range[0], range[1]);
    else if (mCurHitRegion == HorizontalDivider)
        mRowOffsets[U32(mCurHorizontalHit)] = clamp(p.y - mLocOnDivider.y, range[0], range[1]);
    else if (mCurHitRegion == DividerIntersection) {
        mColumnOffsets[U32(mCurVerticalHit)] = clamp(p.x - mLocOnDivider.x, range[0], range[1]);
        mRowOffsets[U32(mCurHorizontalHit)] = clamp(p.y - mLocOnDivider.y, range[2], range[3]);
    }
    // Balancing here would divide the grid evenly and undo the drag.
    computeSizes(false);
}

void GuiFrameSetCtrl::onMouseEnter(const GuiEvent& event) {
    onMouseMove(event);
}

void GuiFrameSetCtrl::onMouseLeave(const GuiEvent& event) {
    onMouseMove(event);
}

void GuiFrameSetCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const RectI r(offset, mBounds.extent);
    if (profile->mOpaque)
        dglDrawRectFill(r, profile->mFillColor);
    if (mBorderEnable != FRAME_STATE_OFF) {
        // The fudge factor shortens each bar at both ends: with 2 and a height of 100, a column's
        // bar starts at 2 and is 96 long.
        const S32 b = mBorderWidth, f = mFudgeFactor;
        for (U32 i = 1; i < mColumnOffsets.size(); i++)
            dglDrawRectFill(RectI(offset.x + mColumnOffsets[i] - b, offset.y + f, b, mBounds.extent.y - 2 * f),
                            mBorderColor);
        for (U32 i = 1; i < mRowOffsets.size(); i++)
            dglDrawRectFill(RectI(offset.x + f, offset.y + mRowOffsets[i] - b, mBounds.extent.x - 2 * f, b),
                            mBorderColor);
    }
    if (profile->mBorder)
        dglDrawRect(r, profile->mBorderColor);
    renderChildControls(offset, updateRect);
}

// ---- script methods ----

ConsoleMethod(GuiFrameSetCtrl, frameBorder, void, 3, 4, "(int index, string state)") {
    object->frameBorderEnable(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
}

ConsoleMethod(GuiFrameSetCtrl, frameMovable, void, 3, 4, "(int index, string state)") {
    object->frameBorderMovable(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
}

ConsoleMethod(GuiFrameSetCtrl, frameMinExtent, void, 5, 5, "(int index, int w, int h)") {
    object->frameMinExtent(std::atoi(argv[2]), Point2I(std::atoi(argv[3]), std::atoi(argv[4])));
}

ConsoleMethod(GuiFrameSetCtrl, addColumn, void, 2, 2, "()") {
    // The 0 only holds a place; balancing computes all offsets anew from the number of columns.
    object->columnOffsets().push_back(0);
    object->balanceFrames();
}

ConsoleMethod(GuiFrameSetCtrl, addRow, void, 2, 2, "()") {
    object->rowOffsets().push_back(0);
    object->balanceFrames();
}

ConsoleMethod(GuiFrameSetCtrl, removeColumn, void, 2, 2, "()") {
    if (object->columnOffsets().size() == 0) {
        Con::errorf("No columns exist to remove");
        return;
    }
    // The last column may go too; with none left, computeSizes parks all the children.
    object->columnOffsets().pop_back();
    object->balanceFrames();
}

ConsoleMethod(GuiFrameSetCtrl, removeRow, void, 2, 2, "()") {
    if (object->rowOffsets().size() == 0) {
        Con::errorf("No rows exist to remove");
        return;
    }
    object->rowOffsets().pop_back();
    object->balanceFrames();
}

ConsoleMethod(GuiFrameSetCtrl, getColumnCount, S32, 2, 2, "()") {
    return S32(object->columnOffsets().size());
}

ConsoleMethod(GuiFrameSetCtrl, getRowCount, S32, 2, 2, "()") {
    return S32(object->rowOffsets().size());
}

namespace {
S32 getOffset(Vector<S32>& offsets, const char* arg, const char* what) {
    // Text that is not a number reads as index 0. The 0 returned for a bad index can also be a
    // real offset, so only the logged error tells them apart.
    const S32 index = std::atoi(arg);
    if (index < 0 || index >= S32(offsets.size())) {
        Con::errorf("%s index out of range", what);
        return 0;
    }
    return offsets[U32(index)];
}

bool setOffset(Vector<S32>& offsets, const char* indexArg, const char* offsetArg, const char* what, const char* lower) {
    const S32 index = std::atoi(indexArg), offset = std::atoi(offsetArg);
    const S32 count = S32(offsets.size());
    if (index < 0 || index >= count) {
        Con::errorf("%s index out of range", what);
        return false;
    }
    // An offset may equal its neighbours but not pass them, so an ascending list stays ascending:
    // with 0, 100 and 200, index 1 takes 0 to 200. The first and last are checked on one side
    // only.
    if ((index > 0 && offset < offsets[U32(index - 1)]) || (index < count - 1 && offset > offsets[U32(index + 1)])) {
        Con::errorf("Invalid %s offset", lower);
        return false;
    }
    offsets[U32(index)] = offset;
    return true;
}
} // namespace

ConsoleMethod(GuiFrameSetCtrl, getColumnOffset, S32, 3, 3, "(int index)") {
    return getOffset(object->columnOffsets(), argv[2], "Column");
}

ConsoleMethod(GuiFrameSetCtrl, getRowOffset, S32, 3, 3, "(int index)") {
    return getOffset(object->rowOffsets(), argv[2], "Row");
}

ConsoleMethod(GuiFrameSetCtrl, setColumnOffset, void, 4, 4, "(int index, int offset)") {
    // Only a stored offset leads to a new layout, which may still move it to make room for minimum
    // sizes.
    if (setOffset(object->columnOffsets(), argv[2], argv[3], "Column", "column"))
        object->updateSizes();
}

ConsoleMethod(GuiFrameSetCtrl, setRowOffset, void, 4, 4, "(int index, int offset)") {
    if (setOffset(object->rowOffsets(), argv[2], argv[3], "Row", "row"))
        object->updateSizes();
}
