/*
 * Implements a drop-down selector: a control that shows the chosen entry and opens a scrolling
 * list of all entries in a dialog laid over the canvas. The entry vector is the master data;
 * opening builds a background, a scroller and a text list from it, and closing turns the list's
 * selected row back into an entry index. A pick, Return, Escape or a press on the background
 * closes through closePopUp, which takes the helpers down and then runs the script callbacks.
 * Scripts may delete any of these objects, so handlers put helper deletion off until the outermost
 * one returns.
 */
#include "gui/lists/guiPopUpMenuCtrlEx.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiScrollCtrl.h"
#include "gui/lists/guiEnumContent.h"
#include "platform/platformString.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiPopUpMenuCtrlEx);

namespace {

const U8 KeyReturn = 3;
const U8 KeyEscape = 9;

// Counts the HandlerGuard objects now on the stack. It is shared by all pop-ups, so one pop-up's
// helpers also wait for a handler of another that is still running.
S32 sHandlerDepth = 0;
std::vector<SimObjectPtr<SimObject>>& retired() {
    static std::vector<SimObjectPtr<SimObject>> objects;
    return objects;
}

// The number of columns of a text: its tabs, plus one when it does not end with a tab.
U32 columnCount(const char* text) {
    U32 tabs = 0;
    for (const char* p = text; *p; p++)
        if (*p == '\t')
            tabs++;
    const std::size_t n = std::strlen(text);
    // "a\tb" gives 2 and "a\t" gives 1, so a text with only a trailing tab is still drawn as a
    // single text.
    return tabs + ((n && text[n - 1] != '\t') ? 1 : 0);
}

// Column `index` of a text, at most 255 characters.
std::string column(const char* text, U32 index) {
    for (U32 i = 0; i < index; i++) {
        text = std::strchr(text, '\t');
        // Fewer tabs than `index` means there is no such column; callers see an empty string and
        // draw nothing.
        if (!text)
            return std::string();
        text++;
    }
    const char* tab = std::strchr(text, '\t');
    std::size_t n = tab ? std::size_t(tab - text) : std::strlen(text);
    return std::string(text, std::min<std::size_t>(n, 255));
}

U32 textWidth(GFont* font, const std::string& s) {
    return font && !s.empty() ? font->getStrWidth(s.c_str()) : 0;
}

// Width of the third rectangle of the bitmap array, which a themed control keeps free at its right
// edge. A shorter array reserves nothing.
S32 subImage2Width(GuiControlProfile* profile) {
    return profile->mBitmapArrayRects.size() > 2 ? profile->mBitmapArrayRects[2].extent.x : 0;
}

// Themed drawing needs both a profile for the children and a bitmap array that holds rectangles;
// otherwise the control draws plain fills, lines and its own triangle.
bool themed(GuiControlProfile* profile) {
    return profile && profile->mProfileForChildren && !profile->mBitmapArrayRects.empty();
}

void drawColorBox(const RectI& box, const ColorI& colour) {
    dglDrawRectFill(box, colour);
    dglDrawRect(box, ColorI(0, 0, 0, 255));
}

} // namespace

// Reads up to three numbers separated by spaces, with alpha fixed at 255. Missing numbers stay 0
// and a fourth is ignored: "255 128" gives 255, 128, 0. Each number is cut to 8 bits, so 256
// becomes 0.
ColorI GuiPopUpMenuCtrlEx::parseColor(const char* text) {
    // strtok_r writes into the text it splits, so it works on a copy.
    char buf[GuiPopUpMenuCtrlEx::ColorTextMax + 1];
    dStrncpy(buf, text ? text : "", sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = 0;
    S32 v[3] = {0, 0, 0};
    char* save = nullptr;
    char* part = strtok_r(buf, " ", &save);
    for (S32 i = 0; i < 3 && part; i++, part = strtok_r(nullptr, " ", &save))
        v[i] = dAtoi(part);
    return ColorI(U8(v[0]), U8(v[1]), U8(v[2]), 255);
}

// ---- deferred deletion of the helpers ----

GuiPopUpMenuCtrlEx::HandlerGuard::HandlerGuard() {
    sHandlerDepth++;
}

// Only the outermost guard deletes. With a key handler calling closePopUp, the inner guard brings
// the depth from 2 to 1 and leaves the queue alone, so the list whose handler is still running
// stays valid.
GuiPopUpMenuCtrlEx::HandlerGuard::~HandlerGuard() {
    if (--sHandlerDepth > 0)
        return;
    // The queue is emptied before anything is deleted, because a deletion can run code that enters
    // and leaves another guard and would otherwise change the vector during this loop. A pointer
    // whose object has gone in the meantime reads as null and is skipped.
    std::vector<SimObjectPtr<SimObject>> objects;
    objects.swap(retired());
    for (SimObjectPtr<SimObject>& o : objects)
        if (SimObject* obj = o)
            obj->deleteObject();
}

// Deletes at once when no handler is running, otherwise queues the object for the outermost guard.
// The caller must drop its own pointers first, since the moment of deletion depends on who called.
void GuiPopUpMenuCtrlEx::retire(SimObject* object) {
    if (!object)
        return;
    if (sHandlerDepth > 0)
        retired().push_back(SimObjectPtr<SimObject>(object));
    else
        object->deleteObject();
}

// ---- the pop-up ----

GuiPopUpMenuCtrlEx::GuiPopUpMenuCtrlEx() {
    mActive = true;
    mBitmapName = StringTable->insert("");
}

GuiPopUpMenuCtrlEx::~GuiPopUpMenuCtrlEx() = default;

void GuiPopUpMenuCtrlEx::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiPopUpMenuCtrlEx C;
    addField("maxPopupHeight", TypeS32, FIELD_OFFSET(mMaxPopupHeight, C));
    addField("sbUsesNAColor", TypeBool, FIELD_OFFSET(mSbUsesNAColor, C));
    addField("reverseTextList", TypeBool, FIELD_OFFSET(mReverseTextList, C));
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, C));
    addField("bitmapBounds", TypePoint2I, FIELD_OFFSET(mBitmapBounds, C));
    addField("hotTrackCallback", TypeBool, FIELD_OFFSET(mHotTrackItems, C),
             "Whether to provide a 'onHotTrackItem' callback when a list item is hovered over");
}

bool GuiPopUpMenuCtrlEx::onAdd() {
    if (!Parent::onAdd())
        return false;
    // mSelIndex is an index into mEntries, not an id, and -1 stands for no selection.
    mSelIndex = -1;
    mReplaceText = true;
    return true;
}

void GuiPopUpMenuCtrlEx::onRemove() {
    // Closing still runs the script callbacks, so it comes before the parent removes the control.
    if (mInAction)
        closePopUp();
    Parent::onRemove();
}

// Calls a script method with none, one or two arguments and returns whether this control still
// exists afterwards. On false the caller must return without touching a member. `always` makes the
// call even when no such method is defined.
bool GuiPopUpMenuCtrlEx::callback(const char* method, const char* a, const char* b, bool always) {
    if (!always && !isMethod(method))
        return true;
    // The hold is still in scope when isDeleted() is evaluated in the return, so the question can
    // be asked after a script has deleted this control.
    Hold hold(this);
    if (b)
        Con::executef(this, 3, method, a, b);
    else if (a)
        Con::executef(this, 2, method, a);
    else
        Con::executef(this, 1, method);
    return bool(!isDeleted());
}

bool GuiPopUpMenuCtrlEx::runCommand() {
    if (!mConsoleCommand || !*mConsoleCommand)
        return true;
    Hold hold(this);
    Con::evaluate(mConsoleCommand, false);
    return bool(!isDeleted());
}

// The index must be valid; it is not checked here. Returns false when the script deleted the
// control.
bool GuiPopUpMenuCtrlEx::selectEntryCallbacks(S32 index) {
    char id[16];
    std::snprintf(id, sizeof(id), "%d", mEntries[index].id);
    // The text is copied because the script may add or clear entries, which would move or destroy
    // the buffer in mEntries while the call still uses it.
    const std::string text = mEntries[index].buf;
    return callback("onSelect", id, text.c_str());
}

// Splits "Red|255|0|0" into the text "Red" and a red box; "Red|255" also becomes "Red" but gets no
// box. The whole entry is reset first, so the id and scheme have to be set after this call.
void GuiPopUpMenuCtrlEx::parseEntry(Entry& e, const char* text) {
    e = Entry{};
    utf8CopyCut(e.buf, sizeof(e.buf), text);
    // The character after the first tilde is looked up in the full text, not the shortened copy. A
    // tilde at the very end gives 0, and the tilde itself stays in the shown text.
    const char* tilde = std::strchr(text, '~');
    e.ascii = tilde ? U16(U8(tilde[1])) : 0;
    if (char* bar = std::strchr(e.buf, '|')) {
        // A box needs all three numbers: text|r|g|b. Missing bars give no box.
        char* g = std::strchr(bar + 1, '|');
        char* b = g ? std::strchr(g + 1, '|') : nullptr;
        if (b) {
            // dAtoi stops at the next bar, so the three numbers need no splitting of their own.
            e.colorbox = ColorI(U8(dAtoi(bar + 1)), U8(dAtoi(g + 1)), U8(dAtoi(b + 1)), 255);
            e.usesColorBox = true;
        }
        *bar = 0;
    }
}

void GuiPopUpMenuCtrlEx::addEntry(const char* text, S32 id, U32 scheme) {
    if (!text)
        return;
    Entry e;
    parseEntry(e, text);
    e.id = id;
    e.scheme = U16(scheme);
    mEntries.push_back(e);
    // An open list has its own rows, so it is given the new one too, with the text already
    // stripped of its colour part, and is then laid out again for the added height.
    if (mInAction && mTl) {
        mTl->addEntry(U32(id), mEntries.back().buf);
        repositionPopup();
    }
}

// Adds one entry for each enum row, with the enum value as id and no scheme. Entries already
// present stay.
void GuiPopUpMenuCtrlEx::setEnumContent(const char* className, const char* fieldName) {
    GuiEnumContent::forEachRow(className, fieldName, [this](const char* name, S32 value) { addEntry(name, value, 0); });
}

void GuiPopUpMenuCtrlEx::addScheme(U32 id, ColorI fontColor, ColorI fontColorHL, ColorI fontColorSEL) {
    // Id 0 is reserved: an entry with scheme 0 takes its colours from the profile.
    if (!id)
        return;
    mSchemes.push_back(Scheme{id, fontColor, fontColorHL, fontColorSEL});
}

void GuiPopUpMenuCtrlEx::setBitmap(const char* name) {
    mBitmapName = StringTable->insert(name ? name : "");
    // While asleep only the name is kept; onWake calls this method again to load the textures.
    if (!mAwake)
        return;
    if (!*mBitmapName) {
        mTextureNormal = TextureHandle();
        mTextureDepressed = TextureHandle();
    } else {
        char buffer[1024];
        // snprintf returns the length it needed, so a result of 1024 or more means the name was
        // cut, and no texture is loaded under a wrong name.
        if (std::snprintf(buffer, sizeof(buffer), "%s_n", mBitmapName) < S32(sizeof(buffer)))
            mTextureNormal = TextureHandle(buffer, PlainTexture, true);
        else
            mTextureNormal = TextureHandle();
        if (std::snprintf(buffer, sizeof(buffer), "%s_d", mBitmapName) < S32(sizeof(buffer)))
            mTextureDepressed = TextureHandle(buffer, PlainTexture, true);
        else
            mTextureDepressed = TextureHandle();
        // Without a pressed picture the open state shows the normal one.
        if (!mTextureDepressed)
            mTextureDepressed = mTextureNormal;
    }
    setUpdate();
}

void GuiPopUpMenuCtrlEx::clear() {
    mEntries.clear();
    setText("");
    mSelIndex = -1;
    mRevNum = 0;
}

namespace {

// Sorts the entries; the selected entry stays selected: it is found again by its id.
template <class Less>
void sortKeepingSelection(std::vector<GuiPopUpMenuCtrlEx::Entry>& entries, S32& selIndex, Less less) {
    // The index is only trusted after a range check. Example: ids 7, 3, 5 with index 0 selected
    // remember id 7; sorted by id they are 3, 5, 7 and the index becomes 2. When several entries
    // share the id, the first of them is taken.
    const bool had = selIndex >= 0 && selIndex < S32(entries.size());
    const S32 selectedId = had ? entries[selIndex].id : 0;
    std::stable_sort(entries.begin(), entries.end(), less);
    if (had)
        for (S32 i = 0; i < S32(entries.size()); i++)
            if (entries[i].id == selectedId) {
                selIndex = i;
                break;
            }
}

} // namespace

// Compares without regard to case; entries that compare equal keep their order because the sort is
// stable.
void GuiPopUpMenuCtrlEx::sort() {
    sortKeepingSelection(mEntries, mSelIndex,
                         [](const Entry& a, const Entry& b) { return dStricmp(a.buf, b.buf) < 0; });
}

void GuiPopUpMenuCtrlEx::sortID() {
    sortKeepingSelection(mEntries, mSelIndex, [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

// Returns 0 when nothing is selected, which a caller cannot tell from an entry whose id is 0.
S32 GuiPopUpMenuCtrlEx::getSelected() {
    if (mSelIndex < 0 || mSelIndex >= S32(mEntries.size()))
        return 0;
    return mEntries[mSelIndex].id;
}

// Selects the first entry with this id and runs onSelect, but not the console command. An unknown
// id clears the selection and calls onCancel, then runs the command unless the id was -1.
void GuiPopUpMenuCtrlEx::setSelected(S32 id) {
    for (S32 i = 0; i < S32(mEntries.size()); i++) {
        if (mEntries[i].id != id)
            continue;
        mSelIndex = mRevNum > i ? mRevNum - i : i;
        if (mReplaceText)
            setText(mEntries[i].buf);
        selectEntryCallbacks(i);
        // The callback may have deleted this control, so nothing may follow it here.
        return;
    }
    if (mReplaceText)
        setText("");
    mSelIndex = -1;
    if (!callback("onCancel", nullptr, nullptr, true))
        return;
    if (id != -1)
        runCommand();
}

// Works like setSelected for entry 0, whatever its id. With no entries it takes the cancel path,
// and the command then runs if the control survived onCancel.
void GuiPopUpMenuCtrlEx::setFirstSelected() {
    if (!mEntries.empty()) {
        mSelIndex = 0;
        if (mReplaceText)
            setText(mEntries[0].buf);
        selectEntryCallbacks(0);
        return;
    }
    if (mReplaceText)
        setText("");
    mSelIndex = -1;
    if (!callback("onCancel", nullptr, nullptr, true))
        return;
    runCommand();
}

// Clears the selection silently: neither onCancel nor the console command runs.
void GuiPopUpMenuCtrlEx::setNoneSelected() {
    if (mReplaceText)
        setText("");
    mSelIndex = -1;
}

// The result points into mEntries and is valid only until the entries change. An unknown id gives
// an empty text.
const char* GuiPopUpMenuCtrlEx::getTextById(S32 id) {
    for (const Entry& e : mEntries)
        if (e.id == id)
            return e.buf;
    return "";
}

// Exact match, including case, against the text without its colour part. A category also has the
// id -1, so finding one looks like finding nothing.
S32 GuiPopUpMenuCtrlEx::findText(const char* text) {
    for (const Entry& e : mEntries)
        if (!std::strcmp(e.buf, text ? text : ""))
            return e.id;
    return -1;
}

void GuiPopUpMenuCtrlEx::reverseTextList() {
    if (!mTl)
        return;
    mTl->clear();
    for (S32 i = S32(mEntries.size()) - 1; i >= 0; i--)
        mTl->addEntry(U32(mEntries[i].id), mEntries[i].buf);
    // Holds the last entry index, so that entry index = mRevNum - row. With 5 entries it is 4, and
    // row 1 shows entry 3. It is 0 when the rows are in entry order.
    mRevNum = S32(mEntries.size()) - 1;
}

// Chooses the colour of a row from its entry's scheme, or from the profile when the scheme is 0 or
// not registered. Being selected outranks being under the mouse. On false `colour` is untouched,
// so callers set a default first. With duplicate ids the first entry, and the first scheme,
// decides.
bool GuiPopUpMenuCtrlEx::getFontColor(ColorI& colour, S32 id, bool selected, bool mouseOver) {
    const Entry* entry = nullptr;
    for (const Entry& e : mEntries)
        if (e.id == id) {
            entry = &e;
            break;
        }
    if (!entry)
        return false;
    if (entry->scheme != 0)
        for (const Scheme& s : mSchemes)
            if (s.id == entry->scheme) {
                colour = selected ? s.fontColorSEL : mouseOver ? s.fontColorHL : s.fontColor;
                return true;
            }
    GuiControlProfile* p = mProfile.get();
    if (!p)
        return false;
    if (id == -1)
        colour = p->mFontColorHL;
    else
        colour = selected ? p->mFontColorSEL : mouseOver ? p->mFontColorHL : p->mFontColorNA;
    return true;
}

bool GuiPopUpMenuCtrlEx::getColoredBox(ColorI& colour, S32 id) {
    for (const Entry& e : mEntries)
        if (e.id == id) {
            if (!e.usesColorBox)
                return false;
            colour = e.colorbox;
            return true;
        }
    return false;
}

// ---- life cycle and input ----

bool GuiPopUpMenuCtrlEx::onWake() {
    if (!Parent::onWake())
        return false;
    // Comes after the parent's wake because setBitmap loads textures only while the control is
    // awake.
    setBitmap(mBitmapName);
    if (GuiControlProfile* p = mProfile.get()) {
        // themed() and subImage2Width() read the rectangles built here; without them the control
        // would draw unthemed.
        p->constructBitmapArray();
        if (auto* children = dynamic_cast<GuiControlProfile*>(p->mProfileForChildren.get()))
            children->constructBitmapArray();
    }
    return true;
}

void GuiPopUpMenuCtrlEx::onSleep() {
    mTextureNormal = TextureHandle();
    mTextureDepressed = TextureHandle();
    // Waking down and closing both can lead to deletion, so the control is held and checked
    // between the two steps. closePopUp does nothing when the list is not open.
    Hold hold(this);
    Parent::onSleep();
    if (!isDeleted())
        closePopUp();
}

const char* GuiPopUpMenuCtrlEx::getScriptValue() {
    return getText();
}

void GuiPopUpMenuCtrlEx::onMouseDown(const GuiEvent&) {
    onAction();
}

void GuiPopUpMenuCtrlEx::onMouseEnter(const GuiEvent&) {
    mMouseOver = true;
}

void GuiPopUpMenuCtrlEx::onMouseLeave(const GuiEvent&) {
    mMouseOver = false;
}

bool GuiPopUpMenuCtrlEx::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return false;
    if (event.keyCode == KeyReturn && event.modifier == 0) {
        onAction();
        return true;
    }
    return Parent::onKeyDown(event);
}

// Creates and configures the three helpers; onAction later sizes, registers and nests them. List
// and scroller use the profile meant for children when there is one, the background uses the
// control's own.
void GuiPopUpMenuCtrlEx::addChildren() {
    GuiControlProfile* own = mProfile.get();
    auto* forChildren = own ? dynamic_cast<GuiControlProfile*>(own->mProfileForChildren.get()) : nullptr;
    GuiControlProfile* profile = forChildren ? forChildren : own;
    mTl = new GuiPopupTextListCtrlEx(this);
    mTl->setControlProfile(profile);
    // Rows must match mEntries one to one, since closePopUp turns a row number into an entry
    // index. Dropping a duplicate row would shift every entry after it.
    mTl->setDataField(StringTable->insert("noDuplicates"), nullptr, "false");
    mSc = new GuiScrollCtrl;
    mSc->setControlProfile(profile);
    mSc->setDataField(StringTable->insert("hScrollBar"), nullptr, "AlwaysOff");
    mSc->setDataField(StringTable->insert("vScrollBar"), nullptr, "dynamic");
    mBackground = new GuiPopUpBackgroundCtrlEx(this, mTl);
    mBackground->setControlProfile(own);
}

void GuiPopUpMenuCtrlEx::onAction() {
    // Already open: a second opening would orphan the first list.
    if (mInAction)
        return;
    GuiCanvas* canvas = getRoot();
    GuiControl* parent = getParent();
    GFont* font = mFont.getObject();
    if (!canvas || !parent || !font || !mProfile.get())
        return;
    GuiControlProfile* profile = mProfile.get();

    addChildren();
    mBackground->resize(Point2I(0, 0), canvas->getExtent());

    // Widens the list when the longest text does not fit. With a control 100 wide, sbW 18, text
    // offset 4 and margin 2, 74 remain for text; a text of 90 makes the list 90 + 18 + 4 + 4 = 116
    // wide.
    S32 widest = 0;
    for (const Entry& e : mEntries)
        widest = std::max(widest, S32(font->getStrWidth(e.buf)));
    GuiControlProfile* scrollProfile = mSc->getControlProfile();
    const S32 border = scrollProfile ? scrollProfile->mBorderThickness : 0;
    const S32 sbW = 2 * border + mSc->scrollBarThickness();
    const Point2I margin = mSc->childMargin();
    S32 width = getWidth();
    if (widest > width - sbW - profile->mTextOffset.x - 2 * margin.x) {
        width = widest + sbW + profile->mTextOffset.x + 2 * margin.x;
        if (margin.x == 0)
            width += 2;
    }

    mTl->setCellSize(Point2I(width, S32(font->getHeight()) + 2));
    for (const Entry& e : mEntries)
        mTl->addEntry(U32(e.id), e.buf);

    const Point2I p = parent->localToGlobalCoord(getPosition());
    const S32 sbBorder = 2 * (border + margin.y);
    // Space between the control and the canvas bottom. With a canvas 600 high, the control at y
    // 500 and 20 high, and sbBorder 6, it is 74.
    const S32 below = canvas->getHeight() - p.y - getHeight() - sbBorder;
    // Rows follow the entries; the list is one cell wide.
    const S32 listHeight = S32(mEntries.size()) * (S32(font->getHeight()) + 2);
    const S32 need = listHeight + sbBorder;
    mRevNum = 0;
    S32 height;
    S32 top;
    bool scrolled = false;
    // The list opens below when it fits there, or when there is at least as much room below as
    // above, and then scrolls. Otherwise it opens above. With 74 below, 500 above and 166 needed
    // it goes above, 166 high, with its top at 334 and no scrolling.
    if (below >= need) {
        height = need;
        top = p.y + getHeight();
    } else if (below >= p.y) {
        height = below;
        top = p.y + getHeight();
        scrolled = true;
    } else {
        // Only a list opened upwards is reversed, which puts the first entry next to the control.
        if (mReverseTextList)
            reverseTextList();
        height = std::min(p.y, need);
        scrolled = p.y < need;
        top = p.y - height;
    }
    // A widened list that would pass the right edge moves left by the extra width, so its right
    // edge meets the control's. A 116 wide list on a 100 wide control moves by 16.
    Point2I scrollPos = mBackground->globalToLocalCoord(Point2I(p.x, top));
    if (scrollPos.x + width > mBackground->getWidth() && width > getWidth())
        scrollPos.x -= width - getWidth();
    mSc->resize(scrollPos, Point2I(width, height));

    mSc->registerObject();
    mTl->registerObject();
    mBackground->registerObject();
    mSc->addObject(mTl);
    mBackground->addObject(mSc);
    // The row showing the selection; its selection callbacks still see the flag left by the
    // last closing.
    if (mSelIndex >= 0 && mSelIndex < S32(mEntries.size())) {
        // Inverse of the mapping in closePopUp: with 5 reversed entries, entry 3 is in row 1.
        const S32 row = mRevNum ? S32(mEntries.size()) - 1 - mSelIndex : mSelIndex;
        Hold hold(this);
        {
            // Selecting the cell can run script through onCellSelected. The guard keeps retired
            // helpers alive until the call returns, and the check after it stops the opening if
            // the script removed the control or a helper.
            HandlerGuard guard;
            mTl->setSelectedCell(Point2I(0, row));
        }
        if (isDeleted() || !mTl || !mBackground)
            return;
    }
    mBackgroundCancel = false;
    canvas->pushDialogControl(mBackground, 99);
    if (scrolled)
        mTl->scrollSelectionVisible();
    // Keys now go to the list's own onKeyDown, which handles Return and Escape.
    mTl->setFirstResponder();
    // Set last, so a closePopUp called by script during the opening returns at once.
    mInAction = true;
}

// Accepts the list's selected row, or cancels when there is none. All state is settled first:
// selection, text, variable, flag and helper pointers. Then come onSelect or onCancel and, if the
// control survived, the console command.
void GuiPopUpMenuCtrlEx::closePopUp() {
    if (!mInAction)
        return;
    Hold hold(this);
    const S32 row = mTl ? mTl->getSelectedCell().y : -1;
    mSelIndex = row;
    // Reversed with 5 entries, mRevNum is 4 and row 1 becomes entry 3. In entry order mRevNum is
    // 0, so row 0 stays 0 and higher rows skip this line.
    if (mRevNum >= row && row != -1)
        mSelIndex = mRevNum - row;
    // Besides an empty selection this catches entries that were cleared while the list kept its
    // rows.
    const bool selected = mSelIndex >= 0 && mSelIndex < S32(mEntries.size());
    if (!selected)
        mSelIndex = -1;
    if (selected) {
        if (mReplaceText)
            setText(mEntries[mSelIndex].buf);
        setIntVariable(mEntries[mSelIndex].id);
    }
    mInAction = false;

    // The helpers leave the canvas before any script runs, so a callback that reopens the list
    // or deletes this control finds nothing half closed.
    GuiPopupTextListCtrlEx* list = mTl;
    GuiScrollCtrl* scroll = mSc;
    GuiPopUpBackgroundCtrlEx* background = mBackground;
    mTl = nullptr;
    mSc = nullptr;
    mBackground = nullptr;
    {
        HandlerGuard guard;
        if (GuiCanvas* canvas = background ? background->getRoot() : nullptr)
            canvas->popDialogControl(background);
        // The scroller is taken out of the background so that each helper is deleted through its
        // own retire call. The guard above keeps all three until the scripts below are done, and
        // longer when the close came from one of their own handlers.
        if (background && scroll)
            background->removeObject(scroll);
        retire(list);
        retire(scroll);
        retire(background);

        bool alive = true;
        if (selected)
            alive = selectEntryCallbacks(mSelIndex);
        else
            alive = callback("onCancel");
        // The command is skipped when the callback has deleted the control. Leaving here still
        // runs the guard, which releases the helpers.
        if (!alive || !runCommand())
            return;
    }
    // Ending the guard deletes helpers and may run more code, so the control is checked once more
    // before it takes the keyboard back.
    if (!isDeleted())
        setFirstResponder();
}

// ---- drawing ----

void GuiPopUpMenuCtrlEx::onRender(Point2I offset, const RectI&) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        return;
    const RectI bounds(offset, mBounds.extent);
    const S32 l = offset.x, t = offset.y;
    const S32 r = offset.x + getWidth() - 1, b = offset.y + getHeight() - 1;
    const bool isThemed = themed(profile);
    auto lines = [&]() {
        dglDrawLine(l, t, l, b, ColorI(255, 255, 255, 255));
        dglDrawLine(l, t, r, t, ColorI(255, 255, 255, 255));
        dglDrawLine(l + 1, b, r, b, profile->mBorderColor);
        dglDrawLine(r, t + 1, r, b - 1, profile->mBorderColor);
    };
    const RectI arrow(offset, mBitmapBounds);
    // Open, hovered and idle use bitmap set 3, 2 and 1 when themed, and otherwise a fill colour of
    // the profile with drawn edges.
    if (mInAction) {
        if (isThemed)
            renderFixedBitmapBordersFilled(bounds, 3, profile);
        else
            dglDrawRectFill(bounds, profile->mFillColor);
        TextureObject* tex = mTextureDepressed ? mTextureDepressed.getObject() : mTextureNormal.getObject();
        if (tex) {
            dglClearBitmapModulation();
            dglDrawBitmapStretch(tex, arrow);
        }
        if (!isThemed)
            lines();
    } else if (mMouseOver) {
        if (isThemed)
            renderFixedBitmapBordersFilled(bounds, 2, profile);
        else
            dglDrawRectFill(bounds, profile->mFillColorHL);
        if (TextureObject* tex = mTextureNormal.getObject())
            dglDrawBitmapStretch(tex, arrow);
        if (!isThemed)
            lines();
    } else {
        if (isThemed)
            renderFixedBitmapBordersFilled(bounds, 1, profile);
        else
            dglDrawRectFill(bounds, profile->mFillColorNA);
        if (TextureObject* tex = mTextureNormal.getObject())
            dglDrawBitmapStretch(tex, arrow);
        if (!isThemed)
            dglDrawRect(bounds, profile->mBorderColorNA);
    }

    GFont* font = mFont.getObject();
    if (!font)
        return;
    const S32 w = getWidth();
    const S32 sub2 = isThemed ? subImage2Width(profile) : 0;
    const S32 txtW = S32(font->getStrWidth(mText));
    const Point2I textPos = [&]() {
        const S32 y = (getHeight() - S32(font->getHeight())) / 2;
        switch (profile->mAlignment) {
        case GuiControlProfile::RightJustify:
            return Point2I(w - txtW - sub2, y);
        case GuiControlProfile::CenterJustify:
            return Point2I((w - sub2 - txtW) / 2, y);
        default:
            // A text wider than the control is shifted left so that its end stays visible before
            // the arrow. Unthemed, with width 100 and text 130, x is 100 - 130 - 12 = -42.
            if (txtW > w)
                return Point2I(w - txtW - (isThemed ? sub2 : 12), y);
            return Point2I(profile->mTextOffset.x, y);
        }
    }();
    Point2I pos = offset + textPos;
    ColorI box;
    if (mSelIndex >= 0 && mSelIndex < S32(mEntries.size()) && mEntries[mSelIndex].usesColorBox) {
        box = mEntries[mSelIndex].colorbox;
        drawColorBox(RectI(offset.x + profile->mTextOffset.x, offset.y + (getHeight() - 10) / 2, 15, 10), box);
        // Moves the text past the 15 wide box. With a text offset of 4 the box covers 4 to 19 and
        // left-aligned text starts at 23.
        pos.x += profile->mTextOffset.x + 15;
    }
    const ColorI fontColour = (mInAction && mActive) ? profile->mFontColor : profile->mFontColorNA;
    dglSetBitmapModulation(fontColour);
    // The second column is set against the right edge, short of the arrow; further columns are not
    // drawn.
    if (columnCount(mText) >= 2) {
        const std::string c0 = column(mText, 0), c1 = column(mText, 1);
        if (!c0.empty())
            dglDrawText(font, pos, c0.c_str(), profile->mFontColors, 9);
        if (!c1.empty()) {
            const S32 x = offset.x + w - S32(textWidth(font, c1)) - (isThemed ? sub2 : 12);
            dglDrawText(font, Point2I(x, pos.y), c1.c_str(), profile->mFontColors, 9);
        }
    } else if (*mText) {
        dglDrawText(font, pos, mText, profile->mFontColors, 9);
    }
    if (!isThemed) {
        // Draws a triangle pointing down, 8 wide and 8 high, centred vertically, in the 12 pixels
        // the unthemed text layout leaves free.
        const S32 x0 = offset.x + w - 12, y0 = offset.y + getHeight() / 2 - 4;
        const ColorI& c = profile->mFontColor;
        zuvedDisable(GL_TEXTURE_2D);
        zuvedColor4ub(c.red, c.green, c.blue, c.alpha);
        zuvedBegin(GL_TRIANGLES);
        zuvedVertex2i(x0, y0);
        zuvedVertex2i(x0 + 8, y0);
        zuvedVertex2i(x0 + 4, y0 + 8);
        zuvedEnd();
    }
}

// ---- the open list ----

S32 GuiPopupTextListCtrlEx::categoryRows() const {
    S32 n = 0;
    for (const Entry& e : mList)
        if (S32(e.id) == -1)
            n++;
    return n;
}

// Tells the pop-up's script which entry is under the mouse on every move, not only when the row
// changes. The guard keeps this list valid if the script closes the pop-up.
void GuiPopupTextListCtrlEx::onMouseMove(const GuiEvent& event) {
    GuiPopUpMenuCtrlEx::HandlerGuard guard;
    Hold hold(this);
    if (GuiPopUpMenuCtrlEx* popUp = mPopUp; popUp && popUp->isMethod("onHotTrackItem")) {
        Point2I pt = globalToLocalCoord(event.mousePoint) - mHeaderDim;
        // Negative positions are tested before dividing because integer division rounds towards
        // zero: -5 / 16 is 0 and would pass for the first row.
        Point2I cell(pt.x < 0 || mCellSize.x <= 0 ? -1 : pt.x / mCellSize.x,
                     pt.y < 0 || mCellSize.y <= 0 ? -1 : pt.y / mCellSize.y);
        // The script gets -1 outside the rows, and also over a category, whose id is -1.
        S32 id = -1;
        if (cell.x >= 0 && cell.x < mSize.x && cell.y >= 0 && cell.y < mSize.y && cell.y < S32(mList.size()))
            id = S32(mList[cell.y].id);
        char text[16];
        std::snprintf(text, sizeof(text), "%d", id);
        Con::executef(popUp, 2, "onHotTrackItem", text);
    }
    if (!isDeleted())
        Parent::onMouseMove(event);
}

// Entries are picked when the button is released: the parent's press handling selects the cell,
// then the pop-up closes on that row. Releasing over a category does nothing and leaves the list
// open.
void GuiPopupTextListCtrlEx::onMouseUp(const GuiEvent& event) {
    GuiPopUpMenuCtrlEx::HandlerGuard guard;
    const Point2I cell = cellAt(globalToLocalCoord(event.mousePoint));
    if (onGrid(cell) && cell.y < S32(mList.size()) && S32(mList[cell.y].id) == -1)
        return;
    Hold hold(this);
    Parent::onMouseDown(event);
    if (isDeleted())
        return;
    if (GuiPopUpMenuCtrlEx* popUp = mPopUp)
        popUp->closePopUp();
    // closePopUp has retired this list, but the guard above delays its deletion, so the event can
    // still be passed on.
    if (!isDeleted())
        GuiControl::onMouseUp(event);
}

bool GuiPopupTextListCtrlEx::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return false;
    GuiPopUpMenuCtrlEx::HandlerGuard guard;
    if (event.modifier == 0) {
        if (event.keyCode == KeyReturn) {
            if (GuiPopUpMenuCtrlEx* popUp = mPopUp)
                popUp->closePopUp();
            return true;
        }
        if (event.keyCode == KeyEscape) {
            Hold hold(this);
            // Writing the field directly runs no selection callback. closePopUp then reads row -1
            // and takes the onCancel path.
            mSelectedCell.set(-1, -1);
            if (GuiPopUpMenuCtrlEx* popUp = mPopUp)
                popUp->closePopUp();
            return true;
        }
    }
    return Parent::onKeyDown(event);
}

void GuiPopupTextListCtrlEx::onCellSelected(Point2I cell) {
    GuiPopUpMenuCtrlEx* popUp = mPopUp;
    // After a press on the background, selection callbacks stay silent until the next opening
    // resets the flag.
    if (popUp && popUp->backgroundCancelled())
        return;
    Hold hold(this);
    if (isMethod("onSelect")) {
        char c[16], r[16];
        std::snprintf(c, sizeof(c), "%d", cell.x);
        std::snprintf(r, sizeof(r), "%d", cell.y);
        Con::executef(this, 3, "onSelect", c, r);
    }
    if (!isDeleted() && mConsoleCommand && *mConsoleCommand)
        Con::evaluate(mConsoleCommand, false);
}

void GuiPopupTextListCtrlEx::onRender(Point2I offset, const RectI& updateRect) {
    // Counted once a frame: every drawn row asks whether any row is a category.
    mCategoryRowsDrawn = categoryRows();
    Parent::onRender(offset, updateRect);
}

// Draws one row from the list's text, while box and colours are looked up in the pop-up by id.
// Rows that share an id therefore share the look of the first entry with it.
void GuiPopupTextListCtrlEx::onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) {
    GuiPopUpMenuCtrlEx* popUp = mPopUp;
    GuiControlProfile* profile = mProfile.get();
    if (!popUp || !profile || cell.y < 0 || cell.y >= S32(mList.size()))
        return;
    const S32 id = S32(mList[cell.y].id);
    const bool category = id == -1;
    const RectI cellRect(offset, mCellSize);
    // For the fill the mouse outranks the selection, the reverse of the order getFontColor uses
    // for the text. A category gets no hover fill.
    if (mouseOver && !category)
        dglDrawRectFill(cellRect, ColorI(0, 0, 0, 255));
    else if (selected)
        dglDrawRectFill(cellRect, ColorI(128, 128, 128, 255));
    S32 x = offset.x + profile->mTextOffset.x;
    ColorI box;
    if (popUp->getColoredBox(box, id)) {
        drawColorBox(RectI(x, offset.y + 2, 15, 10), box);
        x += profile->mTextOffset.x + 15;
    }
    if (category)
        dglDrawRectFill(cellRect, profile->mFillColorHL);
    // Used as it is when getFontColor finds no entry for the id.
    ColorI colour = profile->mFontColor;
    popUp->getFontColor(colour, id, selected, mouseOver);
    dglSetBitmapModulation(colour);
    GFont* f = font();
    if (!f)
        return;
    const char* text = mList[cell.y].text.c_str();
    if (columnCount(text) >= 2) {
        const std::string c0 = column(text, 0), c1 = column(text, 1);
        if (!c0.empty())
            dglDrawText(f, Point2I(x, offset.y), c0.c_str(), nullptr, 9);
        if (!c1.empty()) {
            const S32 cx = offset.x + mCellSize.x - profile->mTextOffset.x - S32(textWidth(f, c1));
            dglDrawText(f, Point2I(cx, offset.y), c1.c_str(), nullptr, 9);
        }
    } else {
        // As soon as the list has a category, ordinary single-column rows are indented by 8 so
        // that they read as belonging under it.
        const S32 tx = (!category && mCategoryRowsDrawn > 0) ? x + 8 : x;
        dglDrawText(f, Point2I(tx, offset.y), text, nullptr, 9);
    }
}

void GuiPopUpBackgroundCtrlEx::onMouseDown(const GuiEvent&) {
    GuiPopUpMenuCtrlEx::HandlerGuard guard;
    if (GuiPopUpMenuCtrlEx* popUp = mPopUp) {
        // The flag must be set before closing so that it is in force while the list goes away.
        // closePopUp still reads the selected row, so a press outside with a row selected ends in
        // onSelect rather than onCancel.
        popUp->setBackgroundCancelled();
        popUp->closePopUp();
    }
}

// ---- script methods ----

ConsoleMethod(GuiPopUpMenuCtrlEx, add, void, 4, 5, "(string text, int id, int scheme = 0)") {
    // The argument counts include the method name and the object, so the script's own arguments
    // start at argv[2]. Leaving out the scheme gives 0, the profile's colours.
    object->addEntry(argv[2], dAtoi(argv[3]), argc > 4 ? U32(dAtoi(argv[4])) : 0);
}

ConsoleMethod(GuiPopUpMenuCtrlEx, addCategory, void, 3, 3, "(string text)") {
    // The id -1 is what marks a category: it cannot be picked with the mouse and is drawn with the
    // highlight fill.
    object->addEntry(argv[2], -1, 0);
}

ConsoleMethod(GuiPopUpMenuCtrlEx, setEnumContent, void, 4, 4, "(string className, string fieldName)") {
    object->setEnumContent(argv[2], argv[3]);
}

ConsoleMethod(GuiPopUpMenuCtrlEx, addScheme, void, 6, 6, "(int id, color fontColor, color fontColorHL, color fontColorSEL)") {
    const U32 id = U32(dAtoi(argv[2]));
    if (!id)
        return;
    object->addScheme(id, GuiPopUpMenuCtrlEx::parseColor(argv[3]), GuiPopUpMenuCtrlEx::parseColor(argv[4]),
                      GuiPopUpMenuCtrlEx::parseColor(argv[5]));
}

ConsoleMethod(GuiPopUpMenuCtrlEx, setText, void, 3, 3, "(string text)") {
    object->setText(argv[2]);
}

ConsoleMethod(GuiPopUpMenuCtrlEx, getText, const char*, 2, 2, "()") {
    return object->getText();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, clear, void, 2, 2, "()") {
    object->clear();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, sort, void, 2, 2, "()") {
    object->sort();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, sortID, void, 2, 2, "()") {
    object->sortID();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, forceOnAction, void, 2, 2, "()") {
    object->onAction();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, forceClose, void, 2, 2, "()") {
    // Acts like Return in the list: the selected row is accepted and the callbacks run. Nothing
    // happens when the list is closed.
    object->closePopUp();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, getSelected, S32, 2, 2, "()") {
    return object->getSelected();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, setSelected, void, 3, 3, "(int id)") {
    object->setSelected(dAtoi(argv[2]));
}

ConsoleMethod(GuiPopUpMenuCtrlEx, setFirstSelected, void, 2, 2, "()") {
    object->setFirstSelected();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, setNoneSelected, void, 2, 2, "()") {
    object->setNoneSelected();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, getTextById, const char*, 3, 3, "(int id)") {
    return object->getTextById(dAtoi(argv[2]));
}

ConsoleMethod(GuiPopUpMenuCtrlEx, findText, S32, 3, 3, "(string text)") {
    return object->findText(argv[2]);
}

ConsoleMethod(GuiPopUpMenuCtrlEx, size, S32, 2, 2, "()") {
    return object->getNumEntries();
}

ConsoleMethod(GuiPopUpMenuCtrlEx, replaceText, void, 3, 3, "(bool replace)") {
    object->replaceText(dAtoi(argv[2]));
}
