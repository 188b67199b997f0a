/*
 * Keeps the rows in a vector and draws each as one cell of the array base class, splitting its
 * text at the tabs on every measurement and draw instead of storing columns. Adding, rewriting or
 * removing rows passes through rowsChanged, whose setSize works out the cell size and resizes the
 * control; onWake repeats that. The selection is a row index, not an id, so removals reset it and
 * its readers check it against the row count. Sorting reorders the vector itself. Selections and
 * some keys reach scripts, which may change the rows or delete the control while they run.
 */
#include "gui/lists/guiTextListCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/lists/guiListKeys.h"
#include "gui/lists/guiScrollReach.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiTextListCtrl);

U32 GuiTextListCtrl::sortColumn = 0;
bool GuiTextListCtrl::sIncreasing = true;

namespace {

// The column's text: from after `column` tabs to the end of the row; empty when the row has fewer
// tabs.
const char* columnText(const char* text, U32 column) {
    // For a row of a, b and c, column 1 yields b and c with the tab between them, so a sort goes
    // on to the later columns when the chosen one ties.
    for (U32 i = 0; i < column; i++) {
        text = std::strchr(text, '\t');
        if (!text)
            return "";
        text++;
    }
    return text;
}

// Calls fn(columnIndex, offset, start, length) for each listed column of a row's text.
template <class Fn> void forEachColumn(const char* text, const Vector<S32>& offsets, Fn fn) {
    // The walk ends when either the tabs or the offsets run out: with offsets 0 and 80, a row of
    // three texts gets two calls and the third text is skipped. The start pointer is not
    // terminated at the tab, so fn must respect the length. Returning false from fn ends the walk
    // early.
    const char* start = text;
    for (U32 i = 0; i < offsets.size(); i++) {
        const char* tab = std::strchr(start, '\t');
        const U32 length = tab ? U32(tab - start) : U32(std::strlen(start));
        if (!fn(i, offsets[i], start, length))
            return;
        if (!tab)
            return;
        start = tab + 1;
    }
}

} // namespace

GuiTextListCtrl::GuiTextListCtrl() {
    mActive = true;
    mSize.set(1, 0);
    // One column at offset 0 lets rows without tabs be measured and drawn before the columns field
    // is set.
    mColumnOffsets.push_back(0);
}

void GuiTextListCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiTextListCtrl C;
    addField("enumerate", TypeBool, FIELD_OFFSET(mEnumerate, C));
    addField("resizeCell", TypeBool, FIELD_OFFSET(mResizeCell, C));
    addField("columns", TypeS32Vector, FIELD_OFFSET(mColumnOffsets, C));
    addField("fitParentWidth", TypeBool, FIELD_OFFSET(mFitParentWidth, C));
    addField("clipColumnText", TypeBool, FIELD_OFFSET(mClipColumnText, C));
}

// ---- rows ----

void GuiTextListCtrl::addEntry(U32 id, const char* text) {
    mList.push_back(Entry{text ? text : "", id, true});
    rowsChanged();
}

void GuiTextListCtrl::insertEntry(U32 id, const char* text, S32 index) {
    if (mList.empty()) {
        addEntry(id, text);
        return;
    }
    // With 3 rows, index 10 becomes 3 and appends, while -5 becomes 0 and inserts at the front.
    index = std::clamp(index, 0, S32(mList.size()));
    mList.insert(mList.begin() + index, Entry{text ? text : "", id, true});
    rowsChanged();
}

void GuiTextListCtrl::setEntry(U32 id, const char* text) {
    const S32 index = findEntryById(id);
    // A known id keeps its row position and only its text changes, but the list is still measured
    // again because the new text may be the widest.
    if (index >= 0) {
        mList[index].text = text ? text : "";
        rowsChanged();
    } else {
        addEntry(id, text);
    }
    setUpdate();
}

void GuiTextListCtrl::setEntryActive(U32 id, bool active) {
    const S32 index = findEntryById(id);
    if (index < 0 || mList[index].active == active)
        return;
    mList[index].active = active;
    // The selected row is compared by id and not by index, so with duplicate ids a selected row is
    // deselected even when the flag changed on an earlier row with the same id.
    const S32 selected = mSelectedCell.y;
    if (!active && selected >= 0 && selected < S32(mList.size()) && mList[selected].id == id)
        setSelectedCell(Point2I(-1, -1));
    setUpdate();
}

bool GuiTextListCtrl::isEntryActive(U32 id) {
    const S32 index = findEntryById(id);
    return index >= 0 && mList[index].active;
}

S32 GuiTextListCtrl::findEntryById(U32 id) {
    for (U32 i = 0; i < mList.size(); i++)
        if (mList[i].id == id)
            return S32(i);
    return -1;
}

S32 GuiTextListCtrl::findEntryByText(const char* text) {
    for (U32 i = 0; i < mList.size(); i++)
        if (!dStricmp(mList[i].text.c_str(), text))
            return S32(i);
    return -1;
}

void GuiTextListCtrl::removeEntryByIndex(S32 index) {
    // This also absorbs the -1 that removeEntry passes on when the id is not found.
    if (index < 0 || index >= S32(mList.size()))
        return;
    mList.erase(mList.begin() + index);
    rowsChanged();
    // The selection is dropped whichever row went, since every later row has moved up by one.
    setSelectedCell(Point2I(-1, -1));
}

void GuiTextListCtrl::removeEntry(U32 id) {
    removeEntryByIndex(findEntryById(id));
}

void GuiTextListCtrl::clear() {
    // All rows in one step: removing them one by one from the front costs quadratic time.
    if (!mList.empty()) {
        mList.clear();
        rowsChanged();
    }
    mMouseOverCell.set(-1, -1);
    setSelectedCell(Point2I(-1, -1));
}

S32 GuiTextListCtrl::getSelectedId() {
    const S32 row = mSelectedCell.y;
    if (row < 0 || row >= S32(mList.size()))
        return -1;
    return S32(mList[row].id);
}

const char* GuiTextListCtrl::getSelectedText() {
    const S32 row = mSelectedCell.y;
    if (row < 0 || row >= S32(mList.size()))
        return nullptr;
    // The pointer leads into the row's own string and is good only until that row is changed,
    // moved or removed.
    return mList[row].text.c_str();
}

// ---- sorting ----

S32 GuiTextListCtrl::compareText(const char* a, const char* b, U32 column, bool increasing) {
    const S32 result = dStricmp(columnText(a, column), columnText(b, column));
    // Reducing the result to -1, 0 or 1 first makes the negation for descending order free of
    // overflow, whatever magnitude dStricmp returns.
    const S32 sign = result < 0 ? -1 : result > 0 ? 1 : 0;
    return increasing ? sign : -sign;
}

S32 GuiTextListCtrl::compareNumbers(const char* a, const char* b, U32 column, bool increasing) {
    const F32 difference = dAtof(columnText(a, column)) - dAtof(columnText(b, column));
    // Values 9 and 10 order as numbers here, where compareText would put 10 first. A NaN
    // difference fails both tests and counts as equal.
    const S32 sign = difference < 0.0f ? -1 : difference > 0.0f ? 1 : 0;
    return increasing ? sign : -sign;
}

namespace {

template <S32 (*Compare)(const char*, const char*, U32, bool)>
void sortRows(std::vector<GuiTextListCtrl::Entry>& rows, U32 column, bool increasing) {
    // The platform's sort stays sound whatever the comparison answers (numbers may be NaN).
    static U32 sColumn;
    static bool sUp;
    // The comparison passed to dQsort is a plain function without captures, so column and
    // direction travel through statics. A sort must therefore not start another one of the same
    // kind from inside its comparison.
    sColumn = column;
    sUp = increasing;
    // Pointers are sorted instead of the rows because a C-style sort moves raw bytes, which a
    // std::string need not survive. The rows stay where they are until the order is final, so the
    // pointers remain valid throughout.
    std::vector<GuiTextListCtrl::Entry*> order(rows.size());
    for (U32 i = 0; i < rows.size(); i++)
        order[i] = &rows[i];
    dQsort(order.data(), order.size(), sizeof(order[0]), [](const void* a, const void* b) -> int {
        const auto* left = *static_cast<GuiTextListCtrl::Entry* const*>(a);
        const auto* right = *static_cast<GuiTextListCtrl::Entry* const*>(b);
        return Compare(left->text.c_str(), right->text.c_str(), sColumn, sUp);
    });
    std::vector<GuiTextListCtrl::Entry> sorted;
    sorted.reserve(rows.size());
    for (GuiTextListCtrl::Entry* e : order)
        sorted.push_back(std::move(*e));
    rows.swap(sorted);
}

} // namespace

void GuiTextListCtrl::sort(U32 column, bool increasing) {
    // Lists of fewer than two rows return before the shared statics are written, so these describe
    // the last sort that really ran, in whichever list that was.
    if (mList.size() < 2)
        return;
    sortColumn = column;
    sIncreasing = increasing;
    sortRows<compareText>(mList, column, increasing);
}

void GuiTextListCtrl::sortNumerical(U32 column, bool increasing) {
    if (mList.size() < 2)
        return;
    sortColumn = column;
    sIncreasing = increasing;
    sortRows<compareNumbers>(mList, column, increasing);
}

// ---- geometry ----

U32 GuiTextListCtrl::getRowWidth(const Entry& entry) {
    U32 width = 1;
    GFont* f = font();
    if (!f)
        return width;
    forEachColumn(entry.text.c_str(), mColumnOffsets, [&](U32, S32 offset, const char* start, U32 length) {
        // Offsets need not ascend, so the widest right edge counts and not the last one. With
        // offsets 0 and 100 and texts 12 and 24 pixels wide, the result is 124. A negative offset
        // hides its column, which then takes no width.
        if (offset >= 0)
            width = std::max(width, U32(offset) + f->getStrNWidth(start, length));
        return true;
    });
    return width;
}

void GuiTextListCtrl::setSize(Point2I size) {
    mSize = size;
    // Without a font the cell size stays as it was and only the extent is recomputed; onWake runs
    // this again with the current row count.
    if (mFont) {
        // A one-column list set to fit its parent takes the visible width of the scroll control,
        // and keeps its former cell width when no scroll control encloses it.
        if (mSize.x == 1 && mFitParentWidth) {
            if (GuiControl* scroll = scrollParent())
                mCellSize.x = GuiScrollReach::contentWidth(scroll);
        } else {
            U32 widest = 1;
            for (const Entry& e : mList)
                widest = std::max(widest, getRowWidth(e));
            // Cells draw their text 4 pixels in from the left, so the 8 extra pixels leave 4 on
            // each side. A widest row of 124 gives a cell width of 132.
            mCellSize.x = S32(widest) + 8;
        }
        mCellSize.y = S32(font()->getHeight()) + 2;
    }
    resize(mBounds.point, Point2I(mHeaderDim.x + mSize.x * mCellSize.x, mHeaderDim.y + mSize.y * mCellSize.y));
}

// ---- life cycle and values ----

void GuiTextListCtrl::onRemove() {
    clear();
    Parent::onRemove();
}

bool GuiTextListCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setSize(mSize);
    return true;
}

const char* GuiTextListCtrl::getScriptValue() {
    return getSelectedText();
}

void GuiTextListCtrl::setScriptValue(const char* value) {
    const S32 index = findEntryByText(value ? value : "");
    // A text that no row has clears the selection instead of leaving the former one. The match
    // ignores case and takes the first row found.
    setSelectedCell(index >= 0 ? Point2I(0, index) : Point2I(-1, -1));
}

void GuiTextListCtrl::onCellSelected(Point2I cell) {
    const S32 row = cell.y;
    if (row < 0 || row >= S32(mList.size()))
        return;
    Hold hold(this);
    if (isMethod("onSelect")) {
        char id[16];
        std::snprintf(id, sizeof(id), "%d", S32(mList[row].id));
        // The callback may edit or clear the rows, so it gets a copy of the text and not a pointer
        // into the list. The row is not read again afterwards.
        const std::string text = mList[row].text;
        Con::executef(this, 3, "onSelect", id, text.c_str());
    }
    // onSelect may have deleted this control. The hold keeps its memory readable for this test,
    // and the console command is then skipped.
    if (!isDeleted() && mConsoleCommand && *mConsoleCommand) {
        char id[16];
        std::snprintf(id, sizeof(id), "%d", S32(getId()));
        Con::setVariable("$ThisControl", id);
        Con::evaluate(mConsoleCommand, false);
    }
}

// ---- input ----

bool GuiTextListCtrl::onKeyDown(const GuiEvent& event) {
    // Returning true consumes the key, so a hidden, inactive or sleeping list does not pass it on.
    if (!mVisible || !mActive || !mAwake)
        return true;
    const S32 n = S32(mList.size());
    S32 r = mSelectedCell.y;
    const S32 H = mCellSize.y;
    S32 delta = 0;
    switch (event.keyCode) {
    case GuiInput::KeyReturn:
        if (mAltConsoleCommand && *mAltConsoleCommand)
            Con::evaluate(mAltConsoleCommand, false);
        return true;
    case GuiInput::KeyUp:
    case GuiInput::KeyLeft:
        if (r > 0) {
            r--;
            delta = -H;
        }
        break;
    case GuiInput::KeyDown:
    case GuiInput::KeyRight:
        // With nothing selected r is -1, so Down selects row 0 of a list that has rows. At the
        // last row both r and delta stay unchanged.
        if (r < n - 1) {
            r++;
            delta = H;
        }
        break;
    case GuiListKeys::Home:
        if (n > 0) {
            r = 0;
            // One pixel more than all rows together reaches the top from any scroll position: 10
            // rows of 16 pixels give -161. End uses the same distance downwards.
            delta = -(H * n + 1);
        }
        break;
    case GuiListKeys::End:
        if (n > 0) {
            r = n - 1;
            delta = H * n + 1;
        }
        break;
    case GuiListKeys::Delete:
        if (r >= 0 && r < n && isMethod("onDeleteKey")) {
            char id[16];
            std::snprintf(id, sizeof(id), "%d", S32(mList[r].id));
            Con::executef(this, 2, "onDeleteKey", id);
        }
        return true;
    default:
        return Parent::onKeyDown(event);
    }
    // The cell is written directly, so this method itself does not call onCellSelected when the
    // keys move the selection.
    if (r != mSelectedCell.y)
        mSelectedCell.set(0, r);
    if (GuiControl* scroll = scrollParent())
        GuiScrollReach::delta(scroll, 0, delta);
    return true;
}

// ---- drawing ----

void GuiTextListCtrl::onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) {
    if (cell.y < 0 || cell.y >= S32(mList.size()))
        return;
    const Entry& row = mList[cell.y];
    GuiControlProfile* profile = mProfile;
    // The inactive test comes first, so such a row gets neither the highlight colour nor the
    // filled border, even while selected or under the mouse.
    if (!row.active) {
        dglSetBitmapModulation(profile->mFontColorNA);
    } else if (selected || (mouseOver && profile->mMouseOverSelected)) {
        // The border reaches one pixel above and one below the cell, hence the shifted top and the
        // height plus 2.
        renderFilledBorder(RectI(offset.x, offset.y - 1, mCellSize.x, mCellSize.y + 2), profile->mBorderColorHL,
                           profile->mFillColorHL);
        dglSetBitmapModulation(profile->mFontColorHL);
    } else {
        dglSetBitmapModulation(mouseOver ? profile->mFontColorHL : profile->mFontColor);
    }
    GFont* f = font();
    if (!f)
        return;
    // An empty offset list would make this wrap around, but forEachColumn then makes no call that
    // could use it.
    const U32 lastColumn = mColumnOffsets.size() - 1;
    forEachColumn(row.text.c_str(), mColumnOffsets, [&](U32 i, S32 o, const char* start, U32 length) {
        if (o < 0)
            return true;
        const Point2I pos(offset.x + o + 4, offset.y);
        bool clipped = false;
        RectI saved;
        if (mClipColumnText && i != lastColumn) {
            saved = dglGetClipRect();
            // The clip ends where the next column starts: offsets 0 and 80 leave 76 pixels, since
            // the text begins 4 in. The last column has no neighbour and keeps the current clip.
            RectI clip(pos.x, pos.y, mColumnOffsets[i + 1] - o - 4, mCellSize.y);
            // The column clip is cut down to the clip already in force, so text cannot spill out
            // of the update area. The saved rectangle is restored after drawing, or the next
            // columns would inherit this one's clip.
            if (clip.intersect(saved) && clip.extent.x > 0 && clip.extent.y > 0) {
                dglSetClipRect(clip);
                clipped = true;
            }
        }
        dglDrawTextN(f, pos, start, length, profile->mFontColors, 9);
        if (clipped)
            dglSetClipRect(saved);
        return true;
    });
}

// ---- script methods ----

ConsoleMethod(GuiTextListCtrl, getSelectedId, S32, 2, 2, "()") {
    return object->getSelectedId();
}

ConsoleMethod(GuiTextListCtrl, setSelectedById, void, 3, 3, "(int id)") {
    const S32 index = object->findEntryById(U32(dAtoi(argv[2])));
    // An unknown id leaves the present selection alone, unlike setScriptValue with an unknown
    // text.
    if (index >= 0)
        object->setSelectedCell(Point2I(0, index));
}

ConsoleMethod(GuiTextListCtrl, setSelectedRow, void, 3, 3, "(int index)") {
    object->setSelectedCell(Point2I(0, dAtoi(argv[2])));
}

ConsoleMethod(GuiTextListCtrl, getSelectedRow, S32, 2, 2, "()") {
    return object->getSelectedRow();
}

ConsoleMethod(GuiTextListCtrl, clearSelection, void, 2, 2, "()") {
    object->setSelectedCell(Point2I(-1, -1));
}

ConsoleMethod(GuiTextListCtrl, addRow, S32, 4, 5, "(int id, string text, int index = end)") {
    // Counted before the row goes in, so for a row added at the end this is the new row's index.
    const S32 count = S32(object->getNumEntries());
    if (argc == 5)
        object->insertEntry(U32(dAtoi(argv[2])), argv[3], dAtoi(argv[4]));
    else
        object->addEntry(U32(dAtoi(argv[2])), argv[3]);
    return count;
}

ConsoleMethod(GuiTextListCtrl, setRowById, void, 4, 4, "(int id, string text)") {
    object->setEntry(U32(dAtoi(argv[2])), argv[3]);
}

ConsoleMethod(GuiTextListCtrl, sort, void, 3, 4, "(int column, bool increasing = true)") {
    object->sort(U32(dAtoi(argv[2])), argc == 4 ? dAtob(argv[3]) : true);
}

ConsoleMethod(GuiTextListCtrl, sortNumerical, void, 3, 4, "(int column, bool increasing = true)") {
    object->sortNumerical(U32(dAtoi(argv[2])), argc == 4 ? dAtob(argv[3]) : true);
}

ConsoleMethod(GuiTextListCtrl, clear, void, 2, 2, "()") {
    object->clear();
}

ConsoleMethod(GuiTextListCtrl, rowCount, S32, 2, 2, "()") {
    return S32(object->getNumEntries());
}

ConsoleMethod(GuiTextListCtrl, getRowId, S32, 3, 3, "(int index)") {
    // A negative index turns into a huge unsigned number and fails the same upper-bound test,
    // which gives -1.
    const U32 index = U32(dAtoi(argv[2]));
    return index < object->getNumEntries() ? S32(object->entry(index).id) : -1;
}

ConsoleMethod(GuiTextListCtrl, getRowTextById, const char*, 3, 3, "(int id)") {
    const S32 index = object->findEntryById(U32(dAtoi(argv[2])));
    if (index < 0)
        return "";
    const std::string& text = object->entry(U32(index)).text;
    // The text is copied to a console buffer, terminator included, so the script's result does not
    // depend on the row staying unchanged.
    char* result = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

ConsoleMethod(GuiTextListCtrl, getRowNumById, S32, 3, 3, "(int id)") {
    return object->findEntryById(U32(dAtoi(argv[2])));
}

ConsoleMethod(GuiTextListCtrl, getRowText, const char*, 3, 3, "(int index)") {
    const U32 index = U32(dAtoi(argv[2]));
    if (index >= object->getNumEntries())
        return "";
    const std::string& text = object->entry(index).text;
    char* result = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

ConsoleMethod(GuiTextListCtrl, removeRowById, void, 3, 3, "(int id)") {
    object->removeEntry(U32(dAtoi(argv[2])));
}

ConsoleMethod(GuiTextListCtrl, removeRow, void, 3, 3, "(int index)") {
    object->removeEntryByIndex(dAtoi(argv[2]));
}

ConsoleMethod(GuiTextListCtrl, scrollVisible, void, 3, 3, "(int index)") {
    object->scrollCellVisible(Point2I(0, dAtoi(argv[2])));
}

ConsoleMethod(GuiTextListCtrl, findTextIndex, S32, 3, 3, "(string text)") {
    return object->findEntryByText(argv[2]);
}

ConsoleMethod(GuiTextListCtrl, setRowActive, void, 4, 4, "(int id, bool active)") {
    object->setEntryActive(U32(dAtoi(argv[2])), dAtob(argv[3]));
}

ConsoleMethod(GuiTextListCtrl, isRowActive, bool, 3, 3, "(int id)") {
    return object->isEntryActive(U32(dAtoi(argv[2])));
}
