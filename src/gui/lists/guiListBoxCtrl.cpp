/*
 * Keeps a list of text rows, draws them and turns mouse presses into a selection that scripts hear
 * about. The control owns the items in mItems; mSelectedItems and mLastClickItem only point to
 * them, so removing an item must clear those pointers too. An item's isSelected flag and its place
 * in mSelectedItems change together. Script callbacks run in the middle of selecting and may
 * delete items or the control itself, so code that goes on afterwards holds the control and checks
 * again. The script methods at the end forward to the same public methods.
 */
#include "gui/lists/guiListBoxCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/lists/guiScrollReach.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiListBoxCtrl);

GuiListBoxCtrl::GuiListBoxCtrl() = default;

GuiListBoxCtrl::~GuiListBoxCtrl() {
    for (LBItem* item : mItems)
        delete item;
}

void GuiListBoxCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("AllowMultipleSelections", TypeBool, FIELD_OFFSET(mMultipleSelections, GuiListBoxCtrl));
    addField("FitParentWidth", TypeBool, FIELD_OFFSET(mFitParentWidth, GuiListBoxCtrl));
}

// ---- items ----

S32 GuiListBoxCtrl::insertItem(S32 index, const char* text, void* data) {
    if (!text) {
        Con::warnf("GuiListBoxCtrl::insertItem - cannot add NULL string");
        return -1;
    }
    // An index outside the list is moved to the nearest end: with 3 items, 10 appends at 3 and -5
    // inserts at 0.
    index = std::clamp(index, 0, S32(mItems.size()));
    LBItem* item = new LBItem;
    item->itemText = StringTable->insert(text, true);
    item->itemData = data;
    mItems.insert(mItems.begin() + index, item);
    // Adding a row can only raise the cached width, so measuring the new text is enough. When
    // mWidest is -1 there is no valid cache and updateSize measures every row.
    if (mWidest >= 0 && mWidestFont)
        mWidest = std::max(mWidest, S32(mWidestFont->getStrWidth(item->itemText)));
    updateSize();
    return index;
}

S32 GuiListBoxCtrl::insertItemWithColor(S32 index, const char* text, ColorF colour, void* data) {
    // Red, green and blue of -1 with alpha 1 stand for no colour and are refused before an item is
    // created.
    if (colour.red == -1.0f && colour.green == -1.0f && colour.blue == -1.0f && colour.alpha == 1.0f) {
        Con::warnf("GuiListBoxCtrl::insertItem - cannot add NULL color");
        return -1;
    }
    // A null text gives -1 here, and then there is no item to colour.
    const S32 at = insertItem(index, text, data);
    if (at >= 0) {
        mItems[at]->color = colour;
        mItems[at]->hasColor = true;
    }
    return at;
}

S32 GuiListBoxCtrl::addItem(const char* text, void* data) {
    return insertItem(S32(mItems.size()), text, data);
}

S32 GuiListBoxCtrl::addItemWithColor(const char* text, ColorF colour, void* data) {
    return insertItemWithColor(S32(mItems.size()), text, colour, data);
}

void GuiListBoxCtrl::deleteItem(S32 index) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::deleteItem - index out of range!");
        return;
    }
    LBItem* item = mItems[index];
    if (!item) {
        Con::warnf("GuiListBoxCtrl::deleteItem - Bad Item Data!");
        return;
    }
    // The selection must drop its pointer before the item is freed. The last entry fills the gap,
    // which is quick but does not keep the selection order.
    auto selected = std::find(mSelectedItems.begin(), mSelectedItems.end(), item);
    if (selected != mSelectedItems.end()) {
        *selected = mSelectedItems.back();
        mSelectedItems.pop_back();
    }
    if (mLastClickItem == item) {
        mLastClickItem = nullptr;
        // Remembers that a clicked row existed, so that a later shift+click still selects a range
        // instead of a single row.
        mLastClickDeleted = true;
    }
    mItems.erase(mItems.begin() + index);
    delete item;
    // The removed text may have been the widest, so the next updateSize has to measure all rows
    // again.
    mWidest = -1;
}

void GuiListBoxCtrl::clearItems() {
    // All items in one step: deleting them one by one from the front costs quadratic time.
    for (LBItem* item : mItems)
        delete item;
    mItems.clear();
    mSelectedItems.clear();
    // Same rule as in deleteItem: the pointer is dropped, but the fact that there was a click is
    // kept.
    if (mLastClickItem) {
        mLastClickItem = nullptr;
        mLastClickDeleted = true;
    }
    mWidest = -1;
}

S32 GuiListBoxCtrl::getItemIndex(LBItem* item) {
    // Compares addresses without reading through item, so callers can also use it to ask whether
    // an item still exists after a callback.
    auto it = std::find(mItems.begin(), mItems.end(), item);
    return it == mItems.end() ? -1 : S32(it - mItems.begin());
}

S32 GuiListBoxCtrl::findItemText(const char* text, bool caseSensitive) {
    if (!text || !*text) {
        Con::warnf("GuiListBoxCtrl::findItemText - No Text Specified!");
        return -1;
    }
    // Both comparisons return zero for equal texts, hence the negation. The first match wins when
    // texts are repeated.
    for (U32 i = 0; i < mItems.size(); i++)
        if (!(caseSensitive ? dStrcmp(mItems[i]->itemText, text) : dStricmp(mItems[i]->itemText, text)))
            return S32(i);
    return -1;
}

const char* GuiListBoxCtrl::getItemText(S32 index) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::getItemText - index out of range!");
        return "";
    }
    return mItems[index]->itemText;
}

void GuiListBoxCtrl::setItemText(S32 index, const char* text) {
    if (!text) {
        Con::warnf("GuiListBoxCtrl::setItemText - Invalid Text Specified!");
        return;
    }
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::setItemText - index out of range!");
        return;
    }
    mItems[index]->itemText = StringTable->insert(text, true);
    mWidest = -1;
}

void GuiListBoxCtrl::setItemColor(S32 index, const ColorF& colour) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::setItemColor - invalid index");
        return;
    }
    mItems[index]->color = colour;
    mItems[index]->hasColor = true;
}

void GuiListBoxCtrl::clearItemColor(S32 index) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::clearItemColor - invalid index");
        return;
    }
    // The flag alone decides whether the colour square is drawn, so the stored colour can stay.
    mItems[index]->hasColor = false;
}

// ---- selection ----

void GuiListBoxCtrl::callItem(const char* callback, S32 index, LBItem* item) {
    // Objects whose script side does not define the callback skip the call.
    if (!isMethod(callback))
        return;
    char number[16];
    std::snprintf(number, sizeof(number), "%d", index);
    // The text is copied first because the callback may change or delete the item, and item is not
    // touched after the call.
    const std::string text = item->itemText;
    Con::executef(this, 3, callback, number, text.c_str());
}

void GuiListBoxCtrl::clearSelection() {
    // Runs no onUnSelect callbacks; only removeSelection does that.
    for (LBItem* item : mSelectedItems)
        item->isSelected = false;
    mSelectedItems.clear();
}

void GuiListBoxCtrl::addSelection(LBItem* item, S32 index) {
    // Selecting an already selected item does nothing in either mode, so onSelect is not repeated.
    // In single mode the previous selection is cleared first.
    if (mMultipleSelections) {
        if (std::find(mSelectedItems.begin(), mSelectedItems.end(), item) != mSelectedItems.end())
            return;
    } else {
        if (!mSelectedItems.empty() && mSelectedItems.front() == item)
            return;
        clearSelection();
    }
    item->isSelected = true;
    // The newest selection goes to the front. The callback comes last, so a script sees the
    // finished selection.
    mSelectedItems.insert(mSelectedItems.begin(), item);
    callItem("onSelect", index, item);
}

void GuiListBoxCtrl::addSelection(S32 index) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::addSelection- index out of range!");
        return;
    }
    addSelection(mItems[index], index);
}

void GuiListBoxCtrl::removeSelection(LBItem* item, S32 index) {
    auto it = std::find(mSelectedItems.begin(), mSelectedItems.end(), item);
    if (it == mSelectedItems.end())
        return;
    mSelectedItems.erase(it);
    item->isSelected = false;
    callItem("onUnSelect", index, item);
}

void GuiListBoxCtrl::removeSelection(S32 index) {
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::removeSelection - index out of range!");
        return;
    }
    removeSelection(mItems[index], index);
}

void GuiListBoxCtrl::setCurSel(S32 index) {
    // The value -1 means no selection. Another valid index goes through addSelection, so in
    // multiple mode it joins the rows already selected.
    if (index == -1) {
        clearSelection();
        return;
    }
    if (!validIndex(index)) {
        Con::warnf("GuiListBoxCtrl::setCurSel - index out of range!");
        return;
    }
    addSelection(index);
}

void GuiListBoxCtrl::setCurSelRange(S32 start, S32 end) {
    if (mItems.empty())
        return;
    const S32 last = S32(mItems.size()) - 1;
    // With 5 items, the range 3 to 999999 becomes 3 to 4 and -1 to 2 becomes 0 to 2. In single
    // mode each step replaces the one before, leaving the last row selected.
    start = std::clamp(start, 0, last);
    end = std::clamp(end, 0, last);
    if (start > end)
        std::swap(start, end);
    // Keeps the control valid for the isDeleted test after a callback has deleted it.
    Hold hold(this);
    // A callback may empty the list: each index is checked as it comes.
    for (S32 i = start; i <= end && !isDeleted() && validIndex(i); i++)
        addSelection(i);
}

S32 GuiListBoxCtrl::getSelectedItem() {
    if (mSelectedItems.empty())
        return -1;
    // Walks the rows rather than mSelectedItems, so the answer is the lowest selected index, not
    // the latest selection.
    for (U32 i = 0; i < mItems.size(); i++)
        if (mItems[i]->isSelected)
            return S32(i);
    return -1;
}

void GuiListBoxCtrl::getSelectedItems(std::vector<S32>& out) {
    out.clear();
    if (mSelectedItems.empty())
        return;
    // Row order makes the indexes come out ascending, whatever order they were selected in.
    for (U32 i = 0; i < mItems.size(); i++)
        if (mItems[i]->isSelected)
            out.push_back(S32(i));
}

// ---- size and drawing ----

void GuiListBoxCtrl::updateSize() {
    GuiControlProfile* profile = mProfile;
    if (!profile)
        return;
    GFont* font = profile->getFont();
    GuiControl* parent = getParent();
    // Inside a scroll control the row width can follow the space available there; otherwise it
    // follows the widest text.
    if (mFitParentWidth && GuiScrollReach::isScroll(parent)) {
        mItemSize.x = GuiScrollReach::contentWidth(parent);
    } else {
        // The cache holds for one font only, so a profile with another font forces a new
        // measurement. Starting at 1 keeps the width positive for an empty list.
        if (mWidest < 0 || mWidestFont != font) {
            U32 widest = 1;
            if (font)
                for (LBItem* item : mItems)
                    widest = std::max(widest, font->getStrWidth(item->itemText));
            mWidest = S32(widest);
            mWidestFont = font;
        }
        mItemSize.x = mWidest + 6;
    }
    if (font)
        mItemSize.y = S32(font->getHeight()) + 2;
    // The control is as tall as all its rows together. With a widest text of 80, a font height of
    // 14 and 10 items, rows are 86 by 16 and the control is 86 by 160.
    resize(mBounds.point, Point2I(mItemSize.x, mItemSize.y * S32(mItems.size())));
}

void GuiListBoxCtrl::parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) {
    Parent::parentResized(oldParentExtent, newParentExtent);
    // Runs after the base has handled the new extent, since a fitted width depends on the parent.
    updateSize();
}

bool GuiListBoxCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // Discards the width measured earlier, so the rows are measured afresh unless the width is
    // fitted to the parent.
    mWidest = -1;
    updateSize();
    return true;
}

void GuiListBoxCtrl::drawBox(const Point2I& centre, S32 size, const ColorI& outline, const ColorI& fill) {
    // The fill is an odd number of pixels wide, so centre is its exact middle: size 3 at (10, 10)
    // covers 8 to 12 both ways, and the outline sits one pixel further out.
    const RectI square(centre.x - size + 1, centre.y - size + 1, 2 * size - 1, 2 * size - 1);
    dglDrawRectFill(square, fill);
    dglDrawRect(RectI(square.point.x - 1, square.point.y - 1, square.extent.x + 2, square.extent.y + 2), outline);
}

void GuiListBoxCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile;
    if (!profile)
        return;
    const S32 H = mItemSize.y;
    // A zero height would put every row at the same place.
    if (H <= 0)
        return;
    for (U32 i = 0; i < mItems.size(); i++) {
        const S32 rowTop = offset.y + S32(i) * H;
        // Only rows touching the repainted area are drawn. With 16 pixel rows from 0 and an area
        // from 100 to 149, rows 0 to 5 are skipped, 6 to 9 are drawn and row 10 ends the loop.
        if (rowTop + H < updateRect.point.y)
            continue;
        if (rowTop >= updateRect.point.y + updateRect.extent.y)
            break;
        LBItem* item = mItems[i];
        S32 shift = 0;
        if (item->hasColor) {
            // Adding 0.5 before the cut to an integer rounds to the nearest step, so 0.5 becomes
            // 128 and 1.0 becomes 255.
            const ColorI colour(U8(S32(0.5f + 255.0f * item->color.red)), U8(S32(0.5f + 255.0f * item->color.green)),
                                U8(S32(0.5f + 255.0f * item->color.blue)), U8(S32(0.5f + 255.0f * item->color.alpha)));
            const RectI square(offset.x + profile->mTextOffset.x + 1, rowTop + 6, 5, 5);
            dglDrawRectFill(square, colour);
            dglDrawRect(RectI(square.point.x - 1, square.point.y - 1, 7, 7), ColorI(0, 0, 0, 255));
            // Moves the row's fill and text right to make room for the square.
            shift = 6;
        }
        onRenderItem(RectI(offset.x + profile->mTextOffset.x + shift, rowTop, mItemSize.x, H), item);
    }
    // Whatever clip area the row drawing left behind, later drawing starts from the repainted
    // area.
    dglSetClipRect(updateRect);
}

void GuiListBoxCtrl::onRenderItem(RectI itemRect, LBItem* item) {
    GuiControlProfile* profile = mProfile;
    // The fill has to come before the text, or it would cover it.
    if (item->isSelected)
        dglDrawRectFill(itemRect, profile->mFillColor);
    dglSetBitmapModulation(profile->mFontColor);
    renderJustifiedText(Point2I(itemRect.point.x + 2, itemRect.point.y), itemRect.extent, item->itemText);
}

// ---- input ----

void GuiListBoxCtrl::onMouseDown(const GuiEvent& event) {
    const Point2I p = globalToLocalCoord(event.mousePoint);
    // Negative positions are tested separately because integer division cuts towards zero: -5 / 16
    // would give row 0.
    const S32 index = (p.y < 0 || mItemSize.y <= 0) ? -1 : p.y / mItemSize.y;
    if (index < 0 || index >= S32(mItems.size()) || !mItems[index])
        return;
    LBItem* item = mItems[index];
    // The callbacks below may delete the control, and the hold lets isDeleted be asked afterwards.
    Hold hold(this);
    if (!mMultipleSelections) {
        // Read before the selection changes. A double click counts only when its row was already
        // selected, which the first press of the pair normally ensures.
        const S32 prev = getSelectedItem();
        if (prev != -1 && prev != index)
            clearSelection();
        setCurSel(index);
        if (isDeleted())
            return;
        if (index == prev && event.mouseClickCount == 2 && isMethod("onDoubleClick"))
            Con::executef(this, 1, "onDoubleClick");
        if (isDeleted())
            return;
        // The callbacks may have moved or deleted the item, so it is remembered only if it is
        // still at this index.
        mLastClickItem = validIndex(index) && mItems[index] == item ? item : nullptr;
        mLastClickDeleted = false;
        if (index == prev && event.mouseClickCount > 1 && mAltConsoleCommand && *mAltConsoleCommand)
            Con::evaluate(mAltConsoleCommand, false);
        return;
    }
    if (event.modifier & GuiInput::ModCtrl) {
        // Ctrl toggles the row. Taking a row out returns early, so the last clicked item stays the
        // start for a later shift+click.
        if (item->isSelected) {
            removeSelection(item, index);
            return;
        }
        addSelection(item, index);
    } else if (event.modifier & GuiInput::ModShift) {
        // Shift selects from the last clicked row to this one and keeps what was selected before.
        // If that row was deleted, the start is -1, which setCurSelRange turns into the first row.
        if (!mLastClickItem && !mLastClickDeleted)
            addSelection(item, index);
        else
            setCurSelRange(mLastClickItem ? getItemIndex(mLastClickItem) : -1, index);
    } else {
        const S32 lowest = getSelectedItem();
        if (lowest != -1 && mItems[lowest] != item)
            clearSelection();
        addSelection(item, index);
    }
    if (isDeleted())
        return;
    // A callback may have deleted the item.
    if (getItemIndex(item) < 0)
        return;
    // mLastClickItem still holds the previous press here, so both presses must have hit the same
    // item. It is updated only at the end for that reason.
    if (item == mLastClickItem && event.mouseClickCount == 2 && isMethod("onDoubleClick")) {
        Con::executef(this, 1, "onDoubleClick");
        if (isDeleted() || getItemIndex(item) < 0)
            return;
    }
    mLastClickItem = item;
    mLastClickDeleted = false;
}

// ---- words ----

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

U32 GuiListBoxCtrl::getStringElementCount(const char* text) {
    U32 count = 0;
    for (const char* p = text ? text : ""; *p;) {
        // Skipping whole runs of separators means that repeated, leading or trailing ones add no
        // empty words: "  red  green " counts 2.
        while (*p && isSeparator(*p))
            p++;
        if (!*p)
            break;
        count++;
        while (*p && !isSeparator(*p))
            p++;
    }
    return count;
}

const char* GuiListBoxCtrl::getStringElement(const char* text, U32 index) {
    // The result lives in one shared buffer and is valid until the next call. An index past the
    // last word gives an empty string, and a word longer than 4095 characters is cut.
    static char buffer[4096];
    buffer[0] = 0;
    U32 word = 0;
    for (const char* p = text ? text : ""; *p;) {
        while (*p && isSeparator(*p))
            p++;
        if (!*p)
            break;
        const char* start = p;
        while (*p && !isSeparator(*p))
            p++;
        if (word++ == index) {
            const size_t length = std::min<size_t>(size_t(p - start), sizeof(buffer) - 1);
            std::memcpy(buffer, start, length);
            buffer[length] = 0;
            break;
        }
    }
    return buffer;
}

// ---- script methods ----

namespace {

// Three words as red, green and blue (alpha 1); false when the count differs or one is not finite.
bool readColour(const char* text, ColorF& colour) {
    if (GuiListBoxCtrl::getStringElementCount(text) != 3)
        return false;
    // The words are converted one at a time, since each getStringElement call overwrites the last.
    // The caller's colour is written only once all three have converted.
    F32 rgb[3];
    for (U32 i = 0; i < 3; i++)
        if (!ScriptNumber::toFloat(GuiListBoxCtrl::getStringElement(text, i), "GuiListBoxCtrl colour", &rgb[i]))
            return false;
    colour = ColorF(rgb[0], rgb[1], rgb[2], 1.0f);
    return true;
}

} // namespace

ConsoleMethod(GuiListBoxCtrl, setMultipleSelection, void, 3, 3, "(bool allow)") {
    object->setMultipleSelection(dAtob(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, clearItems, void, 2, 2, "()") {
    object->clearItems();
}

ConsoleMethod(GuiListBoxCtrl, clearSelection, void, 2, 2, "()") {
    object->clearSelection();
}

ConsoleMethod(GuiListBoxCtrl, setSelected, void, 3, 4, "(int index, bool select = true)") {
    // Leaving out the second argument selects the row; only an explicit false removes it.
    if (argc == 3 || dAtob(argv[3]))
        object->addSelection(dAtoi(argv[2]));
    else
        object->removeSelection(dAtoi(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, getItemCount, S32, 2, 2, "()") {
    return object->getItemCount();
}

ConsoleMethod(GuiListBoxCtrl, getSelCount, S32, 2, 2, "()") {
    return object->getSelCount();
}

ConsoleMethod(GuiListBoxCtrl, getSelectedItem, S32, 2, 2, "()") {
    return object->getSelectedItem();
}

ConsoleMethod(GuiListBoxCtrl, getSelectedItems, const char*, 2, 2, "()") {
    // Scripts get "-1" for no selection, a bare number such as "4" for one row, and a list such as
    // "0 2 5 " for several, where each number is followed by a space.
    if (object->getSelCount() == 0)
        return "-1";
    if (object->getSelCount() == 1) {
        char* result = Con::getReturnBuffer(16);
        std::snprintf(result, 16, "%d", object->getSelectedItem());
        return result;
    }
    std::vector<S32> selected;
    object->getSelectedItems(selected);
    if (selected.empty())
        return "-1";
    std::string text;
    for (S32 index : selected)
        text += std::to_string(index) + " ";
    // One byte more than the text, for the terminating zero that is copied with it.
    char* result = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

ConsoleMethod(GuiListBoxCtrl, findItemText, S32, 3, 4, "(string text, bool caseSensitive = false)") {
    return object->findItemText(argv[2], argc == 4 ? dAtob(argv[3]) : false);
}

ConsoleMethod(GuiListBoxCtrl, setCurSel, void, 3, 3, "(int index)") {
    object->setCurSel(dAtoi(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, setCurSelRange, void, 3, 4, "(int start, int end = 999999)") {
    // The default end is cut down to the last row by setCurSelRange.
    object->setCurSelRange(dAtoi(argv[2]), argc == 4 ? dAtoi(argv[3]) : 999999);
}

ConsoleMethod(GuiListBoxCtrl, addItem, void, 3, 4, "(string text, string colour = none)") {
    if (argc == 3) {
        object->addItem(argv[2]);
        return;
    }
    ColorF colour;
    // The colour is checked first, so a bad one adds no item at all.
    if (!readColour(argv[3], colour)) {
        Con::warnf("GuiListBoxCtrl::addItem() - Invalid number of parameters for the color!");
        return;
    }
    object->addItemWithColor(argv[2], colour);
}

ConsoleMethod(GuiListBoxCtrl, setItemColor, void, 4, 4, "(int index, string colour)") {
    ColorF colour;
    if (!readColour(argv[3], colour)) {
        Con::warnf("GuiListBoxCtrl::setItemColor() - Invalid number of parameters for the color!");
        return;
    }
    object->setItemColor(dAtoi(argv[2]), colour);
}

ConsoleMethod(GuiListBoxCtrl, clearItemColor, void, 3, 3, "(int index)") {
    object->clearItemColor(dAtoi(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, insertItem, void, 4, 4, "(string text, int index)") {
    // Scripts pass the text first and the index second, the reverse of the C++ method.
    object->insertItem(dAtoi(argv[3]), argv[2]);
}

ConsoleMethod(GuiListBoxCtrl, deleteItem, void, 3, 3, "(int index)") {
    object->deleteItem(dAtoi(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, getItemText, const char*, 3, 3, "(int index)") {
    return object->getItemText(dAtoi(argv[2]));
}

ConsoleMethod(GuiListBoxCtrl, setItemText, void, 4, 4, "(int index, string text)") {
    object->setItemText(dAtoi(argv[2]), argv[3]);
}
