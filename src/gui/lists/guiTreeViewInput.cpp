// The tree's rows on screen and its input: connectors, expanders, icons and text colours; the hit
// zones of a row; clicks with the selection modifiers; dragging selected items above, below or
// onto another item (with the matching moves between sets); and the keys.
#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/lists/guiListKeys.h"
#include "gui/lists/guiTreeViewCtrl.h"
#include "platform/platformString.h"
#include "sim/simSet.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Turns screen points into tree rows, draws those rows, and changes the selection, the expansion
// and the item links from mouse and key events. The mouse handlers share hitTest, whose flags say
// which part of a row was hit. A drag passes through three of them: onMouseDown resets its state,
// onMouseDragged sets mDragRow and mDragMidPoint, which onRender shows as a marker, and onMouseUp
// relinks the items accordingly. Moves to another parent, by mouse or by key, use carryObjects to
// bring the objects' set membership along. Script callbacks can remove items or the tree itself,
// so handlers keep ids across them and look the items up again.
S32 rectCount(GuiControlProfile* profile) {
    return profile ? S32(profile->mBitmapArrayRects.size()) : 0;
}

// One matching bit is enough; the event need not carry the whole mask.
bool hasMods(const GuiEvent& event, U8 mask) {
    return (event.modifier & mask) != 0;
}

} // namespace

// ---- hit test ----

bool GuiTreeViewCtrl::hitTest(const Point2I& point, Item*& item, U32& flags) {
    // Both outputs are set before the first return, so callers can read them after a miss.
    item = nullptr;
    flags = 0;
    const Point2I local = globalToLocalCoord(point);
    // Negative coordinates are caught before dividing, because integer division rounds toward
    // zero: with cells 20 high, y = -5 would otherwise give row 0. The same test keeps a zero cell
    // size out of the division.
    const S32 row = (local.y < 0 || mCellSize.y <= 0) ? -1 : local.y / mCellSize.y;
    const S32 column = (local.x < 0 || mCellSize.x <= 0) ? -1 : local.x / mCellSize.x;
    if (!onGrid(Point2I(column, row)))
        return false;
    // OnRow is set before the row is known to hold an item, so a false result can still carry
    // OnRow, with a null item.
    flags |= OnRow;
    if (row >= S32(mVisibleItems.size()))
        return false;
    item = mVisibleItems[row];
    // The zones run from left to right: indent, image, text. With mTabSize 16, level 2 and an
    // image 16 wide, x below 32 is OnIndent, 32 to 47 is OnImage, and the text zone starts at 48.
    // A point right of the text still returns true, with OnRow alone.
    S32 x0 = mTabSize * item->mTabLevel;
    if (local.x < x0) {
        flags |= OnIndent;
        return true;
    }
    S32 image;
    if (item->isInspectorData())
        image = item->isExpanded() ? 3 : 7;
    else
        image = item->isExpanded() ? item->mExpandedImage : item->mNormalImage;
    GuiControlProfile* profile = mProfile.get();
    // An index outside the profile's rectangles gives the image zone no width, so the text zone
    // begins right after the indent.
    if (image >= 0 && image < rectCount(profile))
        x0 += profile->mBitmapArrayRects[image].extent.x;
    if (local.x < x0) {
        flags |= OnImage;
        return true;
    }
    if (local.x < x0 + mTextOffset + textWidth(item))
        flags |= OnText;
    return true;
}

// ---- drawing ----

void GuiTreeViewCtrl::onRenderCell(Point2I offset, Point2I cell, bool, bool) {
    if (mVisibleItems.empty() || cell.y < 0 || cell.y >= S32(mVisibleItems.size()))
        return;
    Item* item = mVisibleItems[cell.y];
    // Leaves before anything below reads the item's object.
    if (item->isStale())
        return;
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        return;
    dglClearBitmapModulation();
    const S32 rects = rectCount(profile);
    TextureObject* art = profile->mTextureHandle.getObject();
    // Skips an index without a rectangle, or a profile without a texture, so a short bitmap array
    // leaves gaps instead of reading out of range.
    auto drawRect = [&](S32 index, Point2I at) {
        if (index >= 0 && index < rects && art)
            dglDrawBitmapSR(art, at, profile->mBitmapArrayRects[index]);
    };
    const S32 level = item->mTabLevel;
    // Walks up the ancestors, one tab to the left per step, and draws a connector where an
    // ancestor has a later sibling, since that sibling's branch continues below this row. The
    // visited count keeps the walk from going further left than the row's own indent.
    if (mFlags & ShowTreeLines) {
        S32 x = offset.x + mTabSize * level;
        S32 visited = 0;
        for (Item* a = item->mParent; a && visited < level; a = a->mParent, visited++) {
            x -= mTabSize;
            if (a->mNext)
                drawRect(11, Point2I(x, offset.y));
        }
    }
    Point2I pen(offset.x + mTabSize * level, offset.y);
    const bool parent = item->isParent();
    if (parent && (item->mState & Item::MouseOverBmp))
        drawRect(12, pen);
    S32 expander;
    // Picks the expander by position. A leaf gets 2 when a sibling follows, otherwise 1. A parent
    // starts at 3 expanded or 7 collapsed, plus 1 for a following sibling and plus 2 for something
    // above it. A collapsed parent with a parent item and a next sibling gets 7 + 1 + 2 = 10.
    if (!parent) {
        expander = item->mNext ? 2 : 1;
    } else {
        expander = item->isExpanded() ? 3 : 7;
        if (item->mNext)
            expander += 1;
        if (item->mParent || item->mPrevious)
            expander += 2;
    }
    // The width stays 0 when the profile has no such rectangle, and the text then moves left by
    // that much.
    S32 w = 0;
    if (expander < rects) {
        drawRect(expander, pen);
        w = profile->mBitmapArrayRects[expander].extent.x;
    }
    auto drawIcon = [&](S32 index, bool centred) {
        TextureObject* icon = (index >= 0 && index < IconCount) ? mIconTable[index].getObject() : nullptr;
        if (!icon)
            return;
        // The pen advances by the icon's own width before drawing, and the expander's width w is
        // added after the icons. With both 16 wide at level 0, the icon is drawn at 16 and the
        // text area starts at 32 plus mTextOffset. A locked and hidden object's extra icons push
        // the rest further right.
        pen.x += S32(icon->bitmapWidth);
        Point2I at = pen;
        if (centred && mItemHeight > S32(icon->bitmapHeight))
            at.y += (mItemHeight - S32(icon->bitmapHeight)) / 2;
        dglDrawBitmap(icon, at);
    };
    if (!item->isInspectorData()) {
        const S32 index = item->isExpanded() ? item->mExpandedImage : item->mNormalImage;
        if (index >= 1 && index <= 31)
            drawIcon(index, true);
    } else {
        SimObject* o = item->object();
        if (o->isLocked())
            drawIcon(14, false);
        if (o->isHidden())
            drawIcon(11, false);
        const bool group = dynamic_cast<SimGroup*>(o) != nullptr;
        // The icon is written back to the item. The instant group test comes second so that its
        // pair, 3 or 4, replaces the ordinary 1 or 2.
        if (parent)
            item->mIcon = group && item->isExpanded() ? 1 : 2;
        if (item->mId == mInstantGroupItem && group)
            item->mIcon = item->isExpanded() ? 3 : 4;
        drawIcon(S32(item->mIcon), true);
    }
    pen.x += w;

    Item::DisplayBuffer buffer;
    const char* text = item->displayText(buffer);
    GFont* f = profile->getFont();
    const S32 tw = f ? S32(f->getStrWidth(text)) : 0;
    RectI textRect(pen.x, offset.y, 2 * mTextOffset + tw, mCellSize.y);
    textRect.point.x += mTextOffset;
    pen.x += mTextOffset;
    ColorI colour;
    // Selection takes precedence over hover. The instant group's colour is applied after both, so
    // such a row keeps the selected or hover fill but changes its text colour.
    if (item->mState & Item::Selected) {
        dglDrawRectFill(textRect, profile->mFillColorHL);
        colour = profile->mFontColorSEL;
    } else if (item->mState & Item::MouseOverText) {
        dglDrawRectFill(textRect, profile->mFontColorNA);
        colour = profile->mFontColorHL;
    } else {
        colour = profile->mFontColor;
    }
    if (item->mId == mInstantGroupItem)
        colour = profile->mFontColorHL;
    dglSetBitmapModulation(
        ColorF(colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f, colour.alpha / 255.0f));
    if (!f)
        return;
    // Centres the text when the row is taller than the font; a font as tall as the row or taller
    // stays at the top edge.
    if (mItemHeight > S32(f->getHeight()))
        pen.y += (mItemHeight - S32(f->getHeight())) / 2;
    pen.x += 2;
    dglDrawText(f, pen, text, profile->mFontColors, 9);
}

void GuiTreeViewCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    dglSetClipRect(updateRect);
    // DropOnto has no marker, which is why resetting mDragMidPoint to it hides the line. With rows
    // 20 high and mDragRow 3, the marker is 60 below the offset for DropAbove and 80 for
    // DropBelow.
    if ((mDragMidPoint == DropAbove || mDragMidPoint == DropBelow) && mSupportMouseDragging) {
        const S32 y = offset.y + mItemHeight * (mDragMidPoint == DropAbove ? mDragRow : mDragRow + 1);
        zuvedLineWidth(2.0f);
        dglDrawLine(offset.x + 125, y, offset.x + 250, y, ColorI(128, 128, 128, 255));
        dglDraw2DSquare(Point2F(F32(offset.x + 125), F32(y)), 6.0f, 90.0f);
        // Puts the line width back, since it is drawing state that would carry over to whatever is
        // drawn next.
        zuvedLineWidth(1.0f);
    }
}

// ---- hovering ----

void GuiTreeViewCtrl::clearHover(Item* item) {
    // Accepts null. It changes the state bits without requesting a redraw.
    if (item)
        item->mState &= ~(Item::MouseOverBmp | Item::MouseOverText);
}

void GuiTreeViewCtrl::setHoverFromHit(Item* item, U32 flags) {
    if (flags & OnImage)
        item->mState |= Item::MouseOverBmp;
    if (flags & OnText)
        item->mState |= Item::MouseOverText;
    // Redraws the cell under the mouse, not a cell worked out from the item, so mMouseOverCell
    // must already be up to date.
    updateCell(mMouseOverCell);
}

void GuiTreeViewCtrl::onMouseMove(const GuiEvent& event) {
    // The old row loses its hover bits before the base class handles the move, while
    // mMouseOverCell still names that row. The range test is needed because the rows may have
    // become fewer since the last move.
    if (mMouseOverCell.y >= 0 && mMouseOverCell.y < S32(mVisibleItems.size()))
        clearHover(mVisibleItems[mMouseOverCell.y]);
    Parent::onMouseMove(event);
    if (mMouseOverCell.y < 0)
        return;
    Item* item;
    U32 flags;
    if (hitTest(event.mousePoint, item, flags) && item)
        setHoverFromHit(item, flags);
}

void GuiTreeViewCtrl::onMouseEnter(const GuiEvent& event) {
    Parent::onMouseEnter(event);
    // Runs the move handling as well, so the row under the mouse is highlighted on entry without
    // waiting for the next movement.
    onMouseMove(event);
}

void GuiTreeViewCtrl::onMouseLeave(const GuiEvent& event) {
    // Must come before the base call for the same reason as in onMouseMove, or the row just left
    // could stay highlighted.
    if (mMouseOverCell.y >= 0 && mMouseOverCell.y < S32(mVisibleItems.size()))
        clearHover(mVisibleItems[mMouseOverCell.y]);
    Parent::onMouseLeave(event);
}

// ---- clicks ----

void GuiTreeViewCtrl::onMouseDown(const GuiEvent& event) {
    if (!mActive || !mAwake || !mVisible) {
        Parent::onMouseDown(event);
        return;
    }
    if (mProfile->mCanKeyFocus)
        setFirstResponder();
    mCurrentDragCell = 0;
    mDragMidPoint = DropOnto;
    Item* item;
    U32 flags;
    if (!hitTest(event.mousePoint, item, flags) || !item)
        return;
    // Selection callbacks can remove the clicked item, so its id is kept and the pointer is
    // fetched again before its later uses.
    const S32 id = item->mId;
    Hold hold(this);
    // Sends a second callback carrying the object's id. addSelection and removeSelection have
    // already reported the item's id under the same callback name, so scripts get two calls for an
    // inspector item.
    auto objectCall = [&](const char* method) {
        Item* i = getItem(id);
        if (i && i->isInspectorData() && i->object())
            notifyId(method, S32(i->object()->getId()));
    };
    // The modifiers are tested in the order Ctrl, Shift, Alt, and the first match wins: Ctrl with
    // Shift toggles one item and selects no range.
    if (hasMods(event, GuiInput::ModCtrl)) {
        if (item->mState & Item::Selected) {
            removeSelection(id);
            if (!isDeleted())
                objectCall("onRemoveSelection");
        } else {
            addSelection(id);
            if (!isDeleted())
                objectCall("onAddSelection");
        }
    } else if (hasMods(event, GuiInput::ModShift)) {
        if (!mSelectedItems.empty()) {
            // The range starts from the front of mSelectedItems, where markSelected puts new
            // entries. The anchor itself is left out: with the anchor at row 5, hovering row 2
            // gives rows 2 to 4, row 8 gives 6 to 8, and row 5 gives an empty range.
            const S32 anchor = rowOf(mSelectedItems.front());
            const S32 hover = mMouseOverCell.y;
            if (anchor >= 0 && hover >= 0) {
                const S32 from = hover < anchor ? hover : anchor + 1;
                const S32 to = hover < anchor ? anchor - 1 : hover;
                // Ids first: the callbacks may rebuild the rows.
                std::vector<S32> ids;
                for (S32 r = from; r <= to && r < S32(mVisibleItems.size()); r++)
                    if (!(mVisibleItems[r]->mState & Item::Selected))
                        ids.push_back(mVisibleItems[r]->mId);
                for (S32 rowId : ids) {
                    addSelection(rowId);
                    if (isDeleted())
                        return;
                    Item* i = getItem(rowId);
                    if (i && i->isInspectorData() && i->object() &&
                        !notifyId("onAddSelection", S32(i->object()->getId())))
                        return;
                }
            }
        }
    } else if (hasMods(event, GuiInput::ModAlt)) {
        if (item->isInspectorData() && item->object()) {
            if (auto* group = dynamic_cast<SimGroup*>(item->object())) {
                char groupId[16];
                std::snprintf(groupId, sizeof(groupId), "%d", S32(group->getId()));
                Con::setVariable("instantGroup", groupId);
                if (!notify("onInstantGroupSelected", groupId))
                    return;
            }
            mInstantGroupItem = id;
        }
    } else if (!(flags & OnImage) && !(item->mState & Item::Selected)) {
        if (!clearSelectionSingle())
            return;
        setItemSelected(id, true);
    }
    if (isDeleted())
        return;
    if ((flags & OnText) && event.mouseClickCount > 1 && mAltConsoleCommand && *mAltConsoleCommand) {
        const char* command = mAltConsoleCommand;
        if (!guarded([&] { Con::evaluate(command, false); }))
            return;
    }
    // The item may be gone by now, so a failed lookup skips the expansion. Without mFullRowSelect,
    // a click on the image is needed to toggle it.
    item = getItem(id);
    if (item && item->isParent() && (mFullRowSelect || (flags & OnImage))) {
        item->setExpanded(!item->isExpanded());
        scrollVisible(item);
    }
}

void GuiTreeViewCtrl::onRightMouseDown(const GuiEvent& event) {
    if (!mActive) {
        Parent::onRightMouseDown(event);
        return;
    }
    Item* item;
    U32 flags;
    if (!hitTest(event.mousePoint, item, flags) || !item)
        return;
    // The buffers fit the longest values: a 32-bit number takes at most 11 characters, so the two
    // coordinates with their space and terminator need 24.
    char id[16], point[32], object[16];
    std::snprintf(id, sizeof(id), "%d", item->mId);
    std::snprintf(point, sizeof(point), "%d %d", event.mousePoint.x, event.mousePoint.y);
    // Scripts get the object's id as an extra last argument for an inspector item; other items
    // send just the item id and the point. The selection is not changed here.
    if (item->isInspectorData() && item->object()) {
        std::snprintf(object, sizeof(object), "%d", S32(item->object()->getId()));
        notify("onRightMouseDown", id, point, object);
    } else {
        notify("onRightMouseDown", id, point);
    }
}

// The empty body keeps the middle button from reaching the base class.
void GuiTreeViewCtrl::onMiddleMouseDown(const GuiEvent&) {}

// ---- drag and drop ----

void GuiTreeViewCtrl::onMouseDragged(const GuiEvent& event) {
    if (!mSupportMouseDragging || !mActive || !mAwake || !mVisible || mSelectedItems.empty())
        return;
    // Calls the base version, not this class's onMouseMove: it refreshes mMouseOverCell without
    // setting hover bits, which are chosen below according to the drop position.
    Parent::onMouseMove(event);
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    mIsDragging = true;
    mDragRow = mMouseOverCell.y;
    const S32 y = globalToLocalCoord(event.mousePoint).y;
    // Signed distance from the middle of the row. With mItemHeight 20 and row 3 the middle is 70
    // and the threshold 4: y = 62 gives -8 and DropAbove, 72 gives 2 and DropOnto, 75 gives 5 and
    // DropBelow.
    const S32 dy = y - (mDragRow * mItemHeight + mItemHeight / 2);
    const S32 threshold = mItemHeight / 5;
    // The previous drop row is cleared ahead of the early return below, so no row stays
    // highlighted while the marker is between rows.
    if (mDragHoverRow >= 0 && mDragHoverRow < S32(mVisibleItems.size()))
        clearHover(mVisibleItems[mDragHoverRow]);
    if (std::abs(dy) > threshold) {
        mDragMidPoint = dy < 0 ? DropAbove : DropBelow;
        return;
    }
    mDragMidPoint = DropOnto;
    mDragHoverRow = mDragRow;
    Item* item;
    U32 flags;
    if (mDragRow >= 0 && mDragRow < S32(mVisibleItems.size()) && hitTest(event.mousePoint, item, flags) && item)
        setHoverFromHit(item, flags);
}

void GuiTreeViewCtrl::inspectorSearch(Item* item, Item* movedItem, SimSet* oldSet, SimSet* newSet) {
    // Iterative walk: each step goes to a later item, so it ends.
    while (oldSet && newSet && item && item != movedItem->mNext) {
        // An item without inspector data has no object to move, so the walk looks for objects
        // among its children. An inspector item's children are not visited: its object moves as a
        // whole with what it contains.
        if (!item->isInspectorData()) {
            item = item->mChild ? item->mChild : item->mNext;
            continue;
        }
        if (SimObject* o = item->object()) {
            takeOut(oldSet, o);
            newSet->addObject(o);
        }
        if (item->mNext)
            item = item->mNext;
        else if (item->mParent && item->mParent != movedItem)
            item = item->mParent->mNext;
        else
            item = nullptr;
    }
}

void GuiTreeViewCtrl::carryObjects(Item* item, SimSet* oldSet, SimSet* newSet) {
    // An inspector item hands over its own object; another item hands over the objects found below
    // it. With no new set, the object still leaves the old one and joins none.
    if (SimObject* o = item->isInspectorData() ? item->object() : nullptr) {
        takeOut(oldSet, o);
        if (newSet)
            newSet->addObject(o);
    } else if (item->mChild) {
        inspectorSearch(item->mChild, item, oldSet, newSet);
    }
}

void GuiTreeViewCtrl::onMouseUp(const GuiEvent& event) {
    if (!mActive || !mAwake || !mVisible)
        return;
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    if (mSelectedItems.empty()) {
        mDragMidPoint = DropOnto;
        return;
    }
    if (!mIsDragging)
        return;
    mIsDragging = false;
    // Resets the drop position on every return after this point. The SimObjectPtr is checked first
    // because a callback during the drop may have deleted the tree, and its members must not be
    // touched then.
    struct Reset {
        GuiTreeViewCtrl* tree;
        SimObjectPtr<GuiTreeViewCtrl> self;
        ~Reset() {
            if (self)
                tree->mDragMidPoint = DropOnto;
        }
    } reset{this, this};
    if (!(mFlags & IsEditable))
        return;
    Parent::onMouseMove(event);
    if (mMouseOverCell.y == mCurrentDragCell)
        return;
    mCurrentDragCell = mMouseOverCell.y;
    Item* target;
    U32 flags;
    if (!hitTest(event.mousePoint, target, flags) || !target)
        return;
    clearHover(target);

    // Only items still in the table move.
    std::vector<Item*> moving;
    for (Item* s : mSelectedItems)
        if (liveItem(s))
            moving.push_back(s);
    // Refuses the whole drop when the target is a moved item or lies inside one, since linking an
    // item below itself would turn the tree into a loop. It also means the target is not unlinked
    // during the move.
    for (Item* s : moving)
        for (Item* a = target; a; a = a->mParent)
            if (a == s)
                return;
    S32 position = mDragMidPoint;
    Item* scrollTo = target;
    // When dropping onto leaves is not allowed, the target's parent takes the items instead. A
    // leaf at the root has no parent to offer, so the drop is dropped.
    if (position == DropOnto && !mDragToItemAllowed && !target->isParent()) {
        if (!target->mParent)
            return;
        target = target->mParent;
        scrollTo = target;
    }
    // The root chain is kept as it is: no item leaves or joins the root level.
    Item* newParent = target;
    // Works out the future parent before anything is unlinked, so that a refusal leaves the tree
    // untouched. These conditions must stay in step with the linking code in the loop below.
    if (position == DropAbove)
        newParent = target->mParent;
    else if (position == DropBelow && !(target->isParent() && target->isExpanded()))
        newParent = (!target->mNext && target->mParent && target->mParent->mParent) ? target->mParent->mParent
                                                                                    : target->mParent;
    if (!newParent)
        return;
    for (Item* s : moving)
        if (!s->mParent)
            return;

    for (Item* s : moving) {
        clearHover(s);
        Item* oldParent = s->mParent;
        // The old parent and its set are read before unlink, while the item still hangs on them.
        SimSet* oldSet = setOf(oldParent);
        unlink(s);
        if (position == DropOnto) {
            linkFirstChild(s, target);
        } else if (position == DropAbove) {
            // Linking after the target's current previous item keeps the moving order: X then Y
            // above T gives X, Y, T. The first-child and link-after cases reverse it, as each new
            // item goes in ahead of the one before.
            if (target->mPrevious) {
                scrollTo = target->mPrevious;
                linkAfter(s, target->mPrevious);
            } else {
                linkFirstChild(s, target->mParent);
            }
        } else {
            // Below an expanded parent means becoming its first child, as that is the next row.
            // Below the last child means moving out one level: if C is last in B and B is in A,
            // the item lands after B, inside A.
            if (target->isParent() && target->isExpanded())
                linkFirstChild(s, target);
            else if (!target->mNext && target->mParent && target->mParent->mParent)
                linkAfter(s, target->mParent);
            else
                linkAfter(s, target);
        }
        // A collapsed parent is opened so that the moved item can be seen.
        if (s->mParent && !(s->mParent->mState & Item::Expanded))
            setItemExpanded(s->mParent->mId, true);
        SimObject* o = s->isInspectorData() ? s->object() : nullptr;
        SimSet* newSet = setOf(s->mParent);
        // An object that stays under its parent only changes place in its set, below.
        if (!o || s->mParent != oldParent)
            carryObjects(s, oldSet, newSet);
        if (o && newSet) {
            Item* after = s->mNext;
            Item* before = s->mPrevious;
            if (after && after->isInspectorData() && after->object())
                placeBefore(newSet, o, after->object());
            else if (before && before->isInspectorData() && before->object())
                placeBefore(newSet, o, before->object());
            if (!after && !before)
                break;
        }
    }
    scrollVisible(scrollTo);
}

// ---- keys ----

bool GuiTreeViewCtrl::selectByKey(Item* from, Item* to) {
    // The target's id is taken first because deselecting runs callbacks that may remove it. The
    // result is true even when the tree is gone, which tells onKeyDown's caller that the key was
    // used.
    const S32 toId = to->mId;
    Hold hold(this);
    setItemSelected(from->mId, false);
    if (isDeleted())
        return true;
    setItemSelected(toId, true);
    if (isDeleted())
        return true;
    scrollVisible(getItem(toId));
    return true;
}

bool GuiTreeViewCtrl::editByKey(Item* s, U8 keyCode) {
    switch (keyCode) {
    case GuiInput::KeyUp:
        if (s->mPrevious) {
            moveItemUp(s->mId);
            scrollVisible(s);
        }
        return true;
    case GuiInput::KeyDown:
        if (s->mNext) {
            // Moving the next sibling up has the same effect as moving this item down.
            moveItemUp(s->mNext->mId);
            scrollVisible(s);
        }
        return true;
    case GuiInput::KeyLeft: {
        Item* parent = s->mParent;
        // Moves the item out one level, to just after its parent. It stops when the parent is at
        // the root, as the item would become a root item itself.
        if (!parent || !parent->mParent)
            return true;
        SimSet* oldSet = setOf(parent);
        unlink(s);
        linkAfter(s, parent);
        SimSet* newSet = setOf(parent->mParent);
        carryObjects(s, oldSet, newSet);
        SimObject* o = s->isInspectorData() ? s->object() : nullptr;
        if (o && newSet)
            if (Item* n = inspectorSibling(s, true))
                placeBefore(newSet, o, n->object());
        buildVisibleTree(false);
        scrollVisible(s);
        return true;
    }
    case GuiInput::KeyRight: {
        // The item becomes the last child of the sibling above it, so a first child has nowhere to
        // go. The key still counts as handled.
        Item* p = s->mPrevious;
        // Root items stay at the root level.
        if (!p || !s->mParent)
            return true;
        SimSet* oldSet = setOf(s->mParent);
        unlink(s);
        linkLastChild(s, p);
        if (!(p->mState & Item::Expanded))
            setItemExpanded(p->mId, true);
        carryObjects(s, oldSet, setOf(p));
        scrollVisible(s);
        return true;
    }
    default:
        // False lets onKeyDown go on to the ordinary navigation with the same key.
        return false;
    }
}

bool GuiTreeViewCtrl::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return true;
    // Return, Delete and the script callback apply to unmodified keys. Delete is consumed even
    // with nothing selected, but when deleting is not allowed it goes on to the script like other
    // keys.
    if (event.modifier == 0) {
        if (event.keyCode == GuiInput::KeyReturn && mAltConsoleCommand && *mAltConsoleCommand) {
            const char* command = mAltConsoleCommand;
            guarded([&] { Con::evaluate(command, false); });
            return true;
        }
        if (event.keyCode == GuiListKeys::Delete && mDeleteObjectAllowed) {
            if (!mSelectedItems.empty())
                deleteSelection();
            return true;
        }
        char mods[8], code[8];
        std::snprintf(mods, sizeof(mods), "%d", event.modifier);
        std::snprintf(code, sizeof(code), "%d", event.keyCode);
        if (!notify("onKeyDown", mods, code))
            return true;
    }
    // Navigation needs a single starting item, so with none or several selected the key is
    // consumed without effect.
    if (mSelectedItems.size() != 1)
        return true;
    Item* s = mSelectedItems.front();
    // The script callback above may have removed the item, so it is checked before its links are
    // followed.
    if (!liveItem(s))
        return true;
    if ((mFlags & IsEditable) && hasMods(event, GuiInput::ModAlt) && editByKey(s, event.keyCode))
        return true;
    switch (event.keyCode) {
    case GuiInput::KeyUp:
        if (Item* p = s->mPrevious) {
            // Finds the row shown just above: the last child of the last child, as long as the
            // branches are open. If D follows an expanded A with children B and C, Up from D
            // selects C, or C's last child if C is open.
            while (p->isParent() && p->isExpanded() && p->mChild) {
                p = p->mChild;
                while (p->mNext)
                    p = p->mNext;
            }
            return selectByKey(s, p);
        }
        if (s->mParent)
            return selectByKey(s, s->mParent);
        return false;
    case GuiInput::KeyDown:
        if (s->isParent() && s->isExpanded() && s->mChild)
            return selectByKey(s, s->mChild);
        // With no open children to enter, climbs until an item has a next sibling. From the last
        // row no ancestor has one, and false reports the key as unused.
        for (Item* a = s; a; a = a->mParent)
            if (a->mNext)
                return selectByKey(s, a->mNext);
        return false;
    case GuiInput::KeyLeft:
        // The first press closes an open item and a second one goes to its parent. Right mirrors
        // this: it opens first, then enters the first child.
        if (s->isExpanded()) {
            setItemExpanded(s->mId, false);
            scrollVisible(s);
            return true;
        }
        if (s->mParent)
            return selectByKey(s, s->mParent);
        return false;
    case GuiInput::KeyRight:
        if (!s->isParent())
            return false;
        if (!s->isExpanded()) {
            setItemExpanded(s->mId, true);
            scrollVisible(s);
            return true;
        }
        if (s->mChild)
            return selectByKey(s, s->mChild);
        return true;
    default:
        return Parent::onKeyDown(event);
    }
}
