/*
 * Keeps a list of pages and works out where their tabs and the shared page area go. Adding a child
 * page records it, lays out the tabs, sizes the page and selects it; removing a child drops the
 * pointers held to it. calculatePageTabs is the centre: it fills the tab rectangles, mTabRect and
 * mPageRect, which resizing, mouse handling and drawing then read, so it has to run before they
 * use a changed layout. Selecting shows one page, hides the others and calls onTabSelected in
 * script.
 */
#include "gui/guiTabBookCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiTabSearch.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiTabPageCtrl);
IMPLEMENT_CLASS_RECORD(GuiTabBookCtrl);

namespace {
const EnumTable::Enums kTabAlignEnums[] = {
    {GuiTabBookCtrl::AlignTop, "Top"},
    {GuiTabBookCtrl::AlignBottom, "Bottom"},
    {GuiTabBookCtrl::AlignLeft, "Left"},
    {GuiTabBookCtrl::AlignRight, "Right"},
};
EnumTable gTabAlignTable(4, kTabAlignEnums);

ColorF modulationOf(const ColorI& c) {
    // Maps colour bytes from 0 to 255 onto 0 to 1, so 255 leaves a channel at full strength.
    return ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
}
} // namespace

// ---- GuiTabPageCtrl ----

GuiTabPageCtrl::GuiTabPageCtrl() {
    mBounds.extent.set(100, 200);
    mActive = true;
    std::snprintf(mText, sizeof(mText), "%s", "TabPage");
    mInitialText = StringTable->insert("TabPage");
}

void GuiTabPageCtrl::setText(const char* text) {
    Parent::setText(text);
    if (GuiControl* parent = getParent())
        parent->setUpdate();
}

void GuiTabPageCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Goes past the text control to GuiControl, because the label is drawn on the tab by the
    // book's renderTab and not on the page.
    GuiControl::onRender(offset, updateRect);
}

bool GuiTabPageCtrl::onWake() {
    return Parent::onWake();
}

void GuiTabPageCtrl::onSleep() {
    Parent::onSleep();
}

GuiControl* GuiTabPageCtrl::findHitControl(const Point2I& pt, S32 initialLayer) {
    return GuiControl::findHitControl(pt, initialLayer);
}

void GuiTabPageCtrl::onMouseDown(const GuiEvent& event) {
    setUpdate();
    GuiControl* hit = findHitControl(globalToLocalCoord(event.mousePoint), -1);
    // The page itself can be the hit, and passing the event on then would call this method again
    // without end.
    if (hit && hit != this)
        hit->onMouseDown(event);
}

GuiControl* GuiTabPageCtrl::findNextTabable(GuiControl* curResponder, bool firstCall) {
    GuiControl* found = findTabableInside(this, curResponder, firstCall, true);
    // Remembered only when something was found, so a failed search keeps the earlier first
    // responder. findPrevTabable does the same in the other direction.
    if (found)
        mFirstResponder = found;
    return found;
}

GuiControl* GuiTabPageCtrl::findPrevTabable(GuiControl* curResponder, bool firstCall) {
    GuiControl* found = findTabableInside(this, curResponder, firstCall, false);
    if (found)
        mFirstResponder = found;
    return found;
}

// Pages have no tab index to cycle by: keys go to the text control.
bool GuiTabPageCtrl::onKeyDown(const GuiEvent& event) {
    return Parent::onKeyDown(event);
}

// ---- GuiTabBookCtrl ----

GuiTabBookCtrl::GuiTabBookCtrl() {
    mBounds.extent.set(400, 300);
    mPages.reserve(12);
}

void GuiTabBookCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("TabPosition", TypeEnum, FIELD_OFFSET(mTabPosition, GuiTabBookCtrl), 1, &gTabAlignTable);
    addField("TabHeight", TypeS32, FIELD_OFFSET(mTabHeight, GuiTabBookCtrl));
    addField("TabMargin", TypeS32, FIELD_OFFSET(mTabMargin, GuiTabBookCtrl));
    addField("MinTabWidth", TypeS32, FIELD_OFFSET(mMinTabWidth, GuiTabBookCtrl));
}

bool GuiTabBookCtrl::onAdd() {
    return Parent::onAdd();
}

void GuiTabBookCtrl::onRemove() {
    Parent::onRemove();
}

bool GuiTabBookCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = mProfile.get();
    // Decides between bitmap and plain filled drawing. It is worked out on waking, so until then
    // the book draws plain fills.
    mHasTexture = profile && profile->constructBitmapArray() > 0;
    return true;
}

void GuiTabBookCtrl::onSleep() {
    Parent::onSleep();
}

void GuiTabBookCtrl::selectPage(S32 index) {
    // An index outside the list is ignored and the current page stays.
    if (index >= 0 && index < S32(mPages.size()))
        selectPage(mPages[U32(index)].page);
}

void GuiTabBookCtrl::selectPage(GuiTabPageCtrl* page) {
    Hold hold(this);
    // Showing and hiding pages and the script callback can change mPages or delete pages, so the
    // loop runs over its own list of object pointers, which turn null when their page is deleted.
    std::vector<SimObjectPtr<GuiTabPageCtrl>> pages;
    for (TabHeaderInfo& info : mPages)
        pages.emplace_back(info.page);
    for (SimObjectPtr<GuiTabPageCtrl>& p : pages) {
        // Asked on each turn because the step before it may have deleted the book.
        if (isDeleted())
            return;
        if (!p)
            continue;
        if (p.get() == page) {
            mActivePage = page;
            p->setVisible(true);
            // The callback gets a copy of the label, so a script that renames the page does not
            // change the text under it.
            const std::string text = p->getText();
            Con::executef(this, 2, "onTabSelected", text.c_str());
        } else {
            p->setVisible(false);
        }
    }
}

// Pages are named after the book and their number in it.
void GuiTabBookCtrl::addNewPage() {
    GuiTabPageCtrl* page = new GuiTabPageCtrl;
    page->setDataField(StringTable->insert("profile"), nullptr, "GuiTabPageProfile");
    char name[64];
    // The number is the page count before the new page is added: book 1500 with two pages names
    // its third TabBookPage1500_2.
    std::snprintf(name, sizeof(name), "TabBookPage%d_%d", S32(getId()), S32(mPages.size()));
    if (!page->registerObject(name)) {
        // A page that could not be registered still belongs to this method, so it is deleted here.
        // Otherwise addObject hands it to the book.
        delete page;
        return;
    }
    addObject(page);
}

void GuiTabBookCtrl::onChildAdded(GuiControl* child) {
    GuiTabPageCtrl* page = dynamic_cast<GuiTabPageCtrl*>(child);
    // Only pages may be direct children. Anything else is taken out again and moved to the active
    // page or, without one, to the book's parent.
    if (!page) {
        Con::warnf("GuiTabBookCtrl::onChildAdded - attempting to add NON GuiTabPageCtrl as child page");
        removeObject(child);
        if (mActivePage) {
            mActivePage->addObject(child);
        } else {
            Con::warnf("GuiTabBookCtrl::onChildAdded - unable to find active page to reassign ownership of new "
                       "child control to, placing on parent");
            if (GuiControl* parent = getParent())
                parent->addObject(child);
        }
        return;
    }
    TabHeaderInfo info;
    info.page = page;
    mPages.push_back(info);
    // The tabs come first because a new one may start another line and so move mPageRect, which
    // the next step gives to the page.
    calculatePageTabs();
    page->resize(mPageRect.point, mPageRect.extent);
    selectPage(page);
}

void GuiTabBookCtrl::onChildRemoved(GuiControl* child) {
    for (U32 i = 0; i < mPages.size(); i++)
        if (mPages[i].page == child) {
            if (mActivePage == child)
                mActivePage = nullptr;
            // The list holds plain pointers, so the entry, mActivePage and mHoverPage must all let
            // go of the child here.
            mPages.erase(mPages.begin() + i);
            break;
        }
    if (mHoverPage == child)
        mHoverPage = nullptr;
    if (mPages.empty())
        mActivePage = nullptr;
    else if (!mActivePage)
        mActivePage = mPages[0].page;
}

S32 GuiTabBookCtrl::calculatePageTabWidth(GuiTabPageCtrl* page) {
    GuiControlProfile* profile = mProfile.get();
    // Without a page, a font or any text there is nothing to measure, and the default width stands
    // in.
    GFont* font = profile ? profile->getFont() : nullptr;
    if (!page || !font || !*page->getText())
        return mDefaultTabTextWidth;
    return S32(font->getStrNWidth(page->getText(), U32(std::strlen(page->getText()))));
}

namespace {
// A tab's height, margin and least width as script may set them, held to what a screen can show,
// so that the lines of tabs stay within whole numbers however many pages the book holds.
constexpr S32 kLargestTabSize = 4096;

// Negative values become 0 and 5000 becomes 4096.
S32 tabSize(S32 value) {
    return std::clamp(value, 0, kLargestTabSize);
}

S32 toCoordinate(S64 value) {
    return S32(std::clamp<S64>(value, S64(INT32_MIN), S64(INT32_MAX)));
}
} // namespace

// Places the tabs one after another and starts a new line when the next would pass the edge. In a
// book 200 wide with the default margin and least width, texts 50, 80 and 40 wide give tabs of 64,
// 94 and 64. The third would end at 222, so it opens a second line, and with tabs 24 high the page
// area begins at y = 48.
void GuiTabBookCtrl::calculatePageTabs() {
    // With no pages or no tab height the rectangles from the last layout are kept.
    if (mPages.empty() || mTabHeight <= 0)
        return;
    const bool sideways = mTabPosition == AlignLeft || mTabPosition == AlignRight;
    const S64 W = mBounds.extent.x, H = mBounds.extent.y;
    const S64 height = tabSize(mTabHeight), margin = tabSize(mTabMargin), least = tabSize(mMinTabWidth);
    S64 line = 0, position = 0;
    mLines.assign(1, {});
    for (U32 i = 0; i < mPages.size(); i++) {
        TabHeaderInfo& info = mPages[i];
        const S64 textWidth = std::clamp(calculatePageTabWidth(info.page), 0, kLargestTabSize);
        const S64 length = std::max(least, textWidth + 2 * margin);
        if (position + length > (sideways ? H : W)) {
            // A line is stretched only once a further tab has overflowed it, so the last line
            // keeps its natural lengths.
            balance(!sideways, S32(line), toCoordinate(position));
            line++;
            position = 0;
            mLines.emplace_back();
        }
        mLines[U32(line)].push_back(i);
        if (!sideways) {
            info.tabRow = S32(line);
            info.tabColumn = S32(mLines[U32(line)].size()) - 1;
            const S64 y = mTabPosition == AlignTop ? line * height : H - (line + 1) * height;
            info.tabRect = RectI(toCoordinate(position), toCoordinate(y), S32(length), S32(height));
        } else {
            info.tabColumn = S32(line);
            info.tabRow = S32(mLines[U32(line)].size()) - 1;
            const S64 x = mTabPosition == AlignLeft ? line * height : W - (line + 1) * height;
            // For tabs on the sides the two sizes trade places: the tab height is how wide the
            // column is, and the length runs down.
            info.tabRect = RectI(toCoordinate(x), toCoordinate(position), S32(height), S32(length));
        }
        position += length;
    }
    // The strip is as deep as all lines together, and the page area gets the rest of the book.
    const S32 strip = toCoordinate((line + 1) * height);
    const S32 w = S32(W), h = S32(H);
    switch (mTabPosition) {
    case AlignTop:
        mTabRect = RectI(0, 0, w, strip);
        mPageRect = RectI(0, strip, w, toCoordinate(H - strip));
        break;
    case AlignBottom:
        mTabRect = RectI(0, toCoordinate(H - strip), w, strip);
        mPageRect = RectI(0, 0, w, toCoordinate(H - strip));
        break;
    case AlignLeft:
        mTabRect = RectI(0, 0, strip, h);
        mPageRect = RectI(strip, 0, toCoordinate(W - strip), h);
        break;
    default:
        mTabRect = RectI(toCoordinate(W - strip), 0, strip, h);
        mPageRect = RectI(0, 0, toCoordinate(W - strip), h);
        break;
    }
}

void GuiTabBookCtrl::balance(bool rows, S32 index, S32 used) {
    // A line is empty when its very first tab was already longer than the edge; without this test
    // the division below would be by zero.
    if (index < 0 || index >= S32(mLines.size()) || mLines[U32(index)].empty())
        return;
    const std::vector<U32>& line = mLines[U32(index)];
    // Shares the free space equally. With 158 of 200 used by two tabs each gains 21, so 64 and 94
    // become 85 and 115 and the second starts at 85. What does not divide evenly stays free at the
    // end. A tab of 250 alone on its line gains -50 and so fits again.
    const S32 add = toCoordinate((S64(rows ? mBounds.extent.x : mBounds.extent.y) - used) / S64(line.size()));
    S32 shift = 0;
    for (U32 i : line) {
        RectI& r = mPages[i].tabRect;
        if (rows) {
            r.point.x += shift;
            r.extent.x += add;
        } else {
            r.point.y += shift;
            r.extent.y += add;
        }
        shift += add;
    }
}

void GuiTabBookCtrl::balanceRow(S32 row, S32 usedWidth) {
    balance(true, row, usedWidth);
}

void GuiTabBookCtrl::balanceColumn(S32 column, S32 usedHeight) {
    balance(false, column, usedHeight);
}

GuiTabBookCtrl::TabHeaderInfo* GuiTabBookCtrl::findHitTab(const Point2I& p) {
    // The result points into mPages and holds only until that list changes.
    for (TabHeaderInfo& info : mPages)
        if (info.tabRect.pointInRect(p))
            return &info;
    return nullptr;
}

void GuiTabBookCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    if (isDeleted())
        return;
    // The children below are sized from mPageRect, so it has to be brought up to date first.
    calculatePageTabs();
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)))
            c->resize(mPageRect.point, mPageRect.extent);
}

void GuiTabBookCtrl::childResized(GuiControl* child) {
    // Puts a child that resized itself back onto the page area. The comparison ends the exchange,
    // because the child's new resize reports here again.
    if (child && (child->getPosition() != mPageRect.point || child->getExtent() != mPageRect.extent))
        child->resize(mPageRect.point, mPageRect.extent);
}

void GuiTabBookCtrl::setUpdate() {
    Parent::setUpdate();
    setUpdateRegion(Point2I(0, 0), mBounds.extent);
    // Laying out the tabs here is how a changed page label reaches them.
    calculatePageTabs();
}

void GuiTabBookCtrl::onPreRender() {
    // These values can change without a call to resize, since fields are written directly, so they
    // are compared with the last ones seen before drawing.
    if (mTabPosition != mLastTabPosition || mTabHeight != mLastTabHeight ||
        mDefaultTabTextWidth != mLastDefaultTabTextWidth) {
        mLastTabPosition = mTabPosition;
        mLastTabHeight = mTabHeight;
        mLastDefaultTabTextWidth = mDefaultTabTextWidth;
        calculatePageTabs();
        resize(mBounds.point, mBounds.extent);
    }
}

void GuiTabBookCtrl::onMouseDown(const GuiEvent& event) {
    const Point2I p = globalToLocalCoord(event.mousePoint);
    if (!mTabRect.pointInRect(p))
        return;
    if (TabHeaderInfo* hit = findHitTab(p))
        selectPage(hit->page);
}

void GuiTabBookCtrl::onMouseMove(const GuiEvent& event) {
    const Point2I p = globalToLocalCoord(event.mousePoint);
    if (mTabRect.pointInRect(p)) {
        TabHeaderInfo* hit = findHitTab(p);
        // A gap in the strip, such as the end of an unstretched last line, clears the hover.
        mHoverPage = hit ? hit->page : nullptr;
    }
    Parent::onMouseMove(event);
}

void GuiTabBookCtrl::onMouseLeave(const GuiEvent&) {
    mHoverPage = nullptr;
}

bool GuiTabBookCtrl::onKeyDown(const GuiEvent& event) {
    return Parent::onKeyDown(event);
}

void GuiTabBookCtrl::renderJustifiedTextRot(Point2I offset, Point2I extent, const char* text, F32 rotation) {
    GuiControlProfile* profile = mProfile.get();
    GFont* font = profile ? profile->getFont() : nullptr;
    if (!font || !text)
        return;
    const S32 w = S32(font->getStrWidth(text));
    const S32 fh = S32(font->getHeight());
    offset += profile->mTextOffset;
    auto along = [&](S32 room) {
        // Text wider than its room starts at 0, so its beginning stays in view. Otherwise, for 40
        // in a room of 100, right alignment gives 60 and centred 30.
        if (w > room)
            return 0;
        if (profile->mAlignment == GuiControlProfile::RightJustify)
            return room - w;
        if (profile->mAlignment == GuiControlProfile::CenterJustify)
            return (room - w) / 2;
        return 0;
    };
    Point2I at;
    if (mTabPosition == AlignLeft || mTabPosition == AlignRight)
        at.set(S32((U32(fh) + U32(extent.x - fh) / 2)), along(extent.y));
    else
        at.set(along(extent.x), S32(U32(extent.y - fh) / 2));
    dglDrawText(font, offset + at, text, profile->mFontColors, 9, rotation);
}

void GuiTabBookCtrl::renderTab(const RectI& rect, GuiTabPageCtrl* page) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const bool sideways = mTabPosition == AlignLeft || mTabPosition == AlignRight;
    if (mHasTexture && profile->mBitmapArrayRects.size() >= 20) {
        // Being active wins over being hovered. The borders used are 1 to 3 for level tabs and 4
        // to 6 for tabs on the sides.
        const S32 n = page == mActivePage ? 1 : page == mHoverPage ? 3 : 2;
        renderFixedBitmapBordersFilled(rect, sideways ? n + 3 : n, profile);
    } else {
        const ColorI& fill = page == mActivePage  ? profile->mFillColor
                             : page == mHoverPage ? profile->mFillColorHL
                                                  : profile->mFillColorNA;
        dglDrawRectFill(rect, fill);
    }
    ColorF previous;
    dglGetBitmapModulation(&previous);
    // The text is tinted with the profile's font colour, and the earlier modulation is put back so
    // that the next drawing is not tinted too.
    dglSetBitmapModulation(modulationOf(profile->mFontColor));
    renderJustifiedTextRot(rect.point, rect.extent, page->getText(), sideways ? -90.0f : 0.0f);
    dglSetBitmapModulation(previous);
}

void GuiTabBookCtrl::onRender(Point2I offset, const RectI& updateRect) {
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    ColorF previous;
    dglGetBitmapModulation(&previous);
    dglClearBitmapModulation();
    const RectI whole(offset, mBounds.extent);
    // Index 19 is used here, so the array needs at least 20 rectangles; renderTab makes the same
    // test so that the background and the tabs match.
    if (mHasTexture && profile->mBitmapArrayRects.size() >= 20)
        renderSizableBitmapBordersFilledIndex(whole, 19, profile);
    else
        dglDrawRectFill(whole, profile->mFillColor);
    for (TabHeaderInfo& info : mPages)
        if (info.page)
            renderTab(RectI(offset + info.tabRect.point, info.tabRect.extent), info.page);
    renderChildControls(offset, updateRect);
    dglSetBitmapModulation(previous);
}

ConsoleMethod(GuiTabBookCtrl, addPage, void, 2, 2, "()") {
    object->addNewPage();
}

ConsoleMethod(GuiTabBookCtrl, selectPage, void, 3, 3, "(int index)") {
    // atoi gives 0 for text that is not a number, which selects the first page.
    object->selectPage(std::atoi(argv[2]));
}
