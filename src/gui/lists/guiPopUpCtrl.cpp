#include "gui/lists/guiPopUpCtrl.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gui/guiCanvas.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/lists/guiEnumContent.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simEvent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiPopUpTextListCtrl);
IMPLEMENT_CLASS_RECORD(GuiPopUpBackgroundCtrl);
IMPLEMENT_CLASS_RECORD(GuiPopUpMenuCtrl);

namespace {

// Deletes its object from the event queue, once the handler that closed the list has returned.
class DeleteLaterEvent : public SimEvent {
public:
    void process(SimObject* object) override { object->deleteObject(); }
};

void deleteLater(SimObject* object) {
    if (object)
        Sim::postEvent(object, new DeleteLaterEvent, Sim::getCurrentTime());
}

} // namespace

// ---- the open list ----

void GuiPopUpTextListCtrl::onMouseDown(const GuiEvent& event) {
    Hold hold(this);
    Parent::onMouseDown(event);
    if (!isDeleted() && mOwner)
        mOwner->closePopUp();
}

bool GuiPopUpTextListCtrl::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return false;
    if (event.modifier == 0) {
        if (event.keyCode == GuiInput::KeyReturn) {
            if (mOwner)
                mOwner->closePopUp();
            return true;
        }
        if (event.keyCode == GuiInput::KeyEscape) {
            setSelectedCell(Point2I(-1, -1));
            if (mOwner)
                mOwner->closePopUp();
            return true;
        }
    }
    return Parent::onKeyDown(event);
}

void GuiPopUpTextListCtrl::onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) {
    if (cell.y < 0 || cell.y >= S32(mList.size()))
        return;
    const Entry& row = mList[cell.y];
    ColorI colour = mProfile->mFontColor;
    if (mOwner)
        mOwner->getFontColor(colour, S32(row.id), selected, mouseOver);
    dglSetBitmapModulation(colour);
    if (GFont* f = font())
        dglDrawText(f, Point2I(offset.x + 4, offset.y), row.text.c_str());
}

// ---- the background ----

void GuiPopUpBackgroundCtrl::onMouseDown(const GuiEvent&) {
    if (mList)
        mList->setSelectedCell(Point2I(-1, -1));
    if (mOwner)
        mOwner->closePopUp();
}

// ---- the menu ----

GuiPopUpMenuCtrl::GuiPopUpMenuCtrl() {
    mActive = true;
}

GuiPopUpMenuCtrl::~GuiPopUpMenuCtrl() = default;

void GuiPopUpMenuCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("maxPopupHeight", TypeS32, FIELD_OFFSET(mMaxPopupHeight, GuiPopUpMenuCtrl));
}

bool GuiPopUpMenuCtrl::onAdd() {
    if (!Parent::onAdd())
        return false;
    mSelIndex = -1;
    mReplaceText = true;
    return true;
}

void GuiPopUpMenuCtrl::addEntry(const char* text, S32 id, U32 scheme) {
    Entry e;
    std::memset(&e, 0, sizeof(e));
    utf8CopyCut(e.text, sizeof(e.text), text ? text : "");
    e.id = id;
    if (const char* tilde = std::strchr(e.text, '~'))
        e.accelerator = U16(U8(tilde[1]));
    e.scheme = U16(scheme);
    mEntries.push_back(e);
    if (mPopupOpen && mPopupList) {
        mPopupList->addEntry(U32(id), e.text);
        repositionPopup();
    }
}

void GuiPopUpMenuCtrl::addScheme(U32 id, ColorI normal, ColorI highlighted, ColorI selected) {
    if (id == 0)
        return;
    mSchemes.push_back(Scheme{id, normal, highlighted, selected});
}

void GuiPopUpMenuCtrl::clear() {
    mEntries.clear();
    setText("");
    mSelIndex = -1;
    mReverseBase = 0;
}

void GuiPopUpMenuCtrl::sort() {
    if (mEntries.size() < 2)
        return;
    dQsort(mEntries.data(), mEntries.size(), sizeof(Entry), [](const void* a, const void* b) -> int {
        return dStricmp(static_cast<const Entry*>(a)->text, static_cast<const Entry*>(b)->text);
    });
}

S32 GuiPopUpMenuCtrl::getSelected() {
    if (mSelIndex < 0 || mSelIndex >= S32(mEntries.size()))
        return 0;
    return mEntries[mSelIndex].id;
}

const char* GuiPopUpMenuCtrl::getTextById(S32 id) {
    for (const Entry& e : mEntries)
        if (e.id == id)
            return e.text;
    return "";
}

S32 GuiPopUpMenuCtrl::findText(const char* text) {
    for (const Entry& e : mEntries)
        if (!dStrcmp(e.text, text ? text : ""))
            return e.id;
    return -1;
}

void GuiPopUpMenuCtrl::runCommand() {
    if (!mConsoleCommand || !*mConsoleCommand)
        return;
    char id[16];
    std::snprintf(id, sizeof(id), "%d", S32(getId()));
    Con::setVariable("$ThisControl", id);
    Con::evaluate(mConsoleCommand, false);
}

void GuiPopUpMenuCtrl::callSelect(const Entry& e) {
    char id[16];
    std::snprintf(id, sizeof(id), "%d", e.id);
    char text[EntryTextLength + 1];
    std::memcpy(text, e.text, sizeof(text));
    if (isMethod("onSelect"))
        Con::executef(this, 3, "onSelect", id, text);
}

void GuiPopUpMenuCtrl::callCancel() {
    if (isMethod("onCancel"))
        Con::executef(this, 1, "onCancel");
}

void GuiPopUpMenuCtrl::setSelected(S32 id) {
    for (U32 i = 0; i < mEntries.size(); i++) {
        if (mEntries[i].id != id)
            continue;
        mSelIndex = S32(i);
        const Entry chosen = mEntries[i];
        Hold hold(this);
        setText(chosen.text);
        if (!isDeleted())
            callSelect(chosen);
        return;
    }
    Hold hold(this);
    setText("");
    mSelIndex = -1;
    if (!isDeleted())
        callCancel();
    if (!isDeleted())
        runCommand();
}

bool GuiPopUpMenuCtrl::getFontColor(ColorI& out, S32 id, bool selected, bool mouseOver) {
    const Entry* found = nullptr;
    for (const Entry& e : mEntries)
        if (e.id == id) {
            found = &e;
            break;
        }
    if (!found)
        return false;
    if (found->scheme != 0) {
        for (const Scheme& s : mSchemes)
            if (s.id == found->scheme) {
                out = selected ? s.fontColorSEL : mouseOver ? s.fontColorHL : s.fontColor;
                return true;
            }
    }
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return false;
    out = selected ? profile->mFontColorSEL : mouseOver ? profile->mFontColorHL : profile->mFontColor;
    return true;
}

void GuiPopUpMenuCtrl::setEnumContent(const char* className, const char* fieldName) {
    GuiEnumContent::forEachRow(className, fieldName, [this](const char* name, S32 value) { addEntry(name, value, 0); });
}

// ---- opening and closing ----

void GuiPopUpMenuCtrl::addChildren() {
    auto* list = new GuiPopUpTextListCtrl(this);
    list->setControlProfile(getControlProfile());
    auto* scroll = new GuiScrollCtrl;
    scroll->setControlProfile(getControlProfile());
    scroll->setDataField(StringTable->insert("hScrollBar"), nullptr, "AlwaysOff");
    scroll->setDataField(StringTable->insert("vScrollBar"), nullptr, "dynamic");
    auto* background = new GuiPopUpBackgroundCtrl(this, list);
    mPopupList = nullptr;
    mPopupScroll = nullptr;
    mPopupBackground = nullptr;
    mNewList = list;
    mNewScroll = scroll;
    mNewBackground = background;
}

void GuiPopUpMenuCtrl::repositionPopup() {}

void GuiPopUpMenuCtrl::onAction() {
    // A second opening would build a second set of children over the first.
    if (mPopupOpen)
        return;
    GuiCanvas* root = getRoot();
    GFont* font = getFont();
    if (!root || !font)
        return;
    addChildren();
    GuiPopUpTextListCtrl* list = mNewList;
    GuiScrollCtrl* scroll = mNewScroll;
    GuiPopUpBackgroundCtrl* background = mNewBackground;
    mNewList = nullptr;
    mNewScroll = nullptr;
    mNewBackground = nullptr;

    background->resize(Point2I(0, 0), root->getExtent());

    const S32 menuWidth = getWidth();
    S32 width = menuWidth;
    S32 widest = 0;
    for (const Entry& e : mEntries)
        widest = std::max(widest, S32(font->getStrWidth(e.text)));
    if (widest > width)
        width = widest + 10;
    const S32 fontHeight = S32(font->getHeight());
    list->setCellSize(Point2I(width, fontHeight + 3));
    for (const Entry& e : mEntries)
        list->addEntry(U32(e.id), e.text);

    const Point2I global = localToGlobalCoord(Point2I(0, 0));
    const S32 h = getHeight();
    const S32 L = list->getHeight() + 2;
    const S32 below = root->getHeight() - (global.y + h) - 5;
    const S32 above = global.y - 5;
    const S32 n = S32(mEntries.size());
    bool needBar = false;
    Point2I pos;
    S32 height;
    if (below >= L) {
        pos.set(global.x, global.y + h);
        height = L;
        mReverseBase = 0;
    } else if (below < above) {
        list->clear();
        for (S32 i = n - 1; i >= 0; i--)
            list->addEntry(U32(mEntries[i].id), mEntries[i].text);
        if (mSelIndex >= 0 && mSelIndex < n)
            list->setSelectedCell(Point2I(0, n - 1 - mSelIndex));
        mReverseBase = n - 1;
        if (above >= L) {
            pos.set(global.x, global.y - L - 1);
            height = L;
        } else {
            needBar = true;
            if (widest >= menuWidth)
                width += 20;
            list->setCellSize(Point2I(width, fontHeight + 2));
            pos.set(global.x, 4);
            height = above;
        }
    } else {
        needBar = true;
        mReverseBase = 0;
        if (widest >= menuWidth)
            width += 20;
        list->setCellSize(Point2I(width, fontHeight + 2));
        pos.set(global.x, global.y + h);
        height = below;
    }
    if (pos.x + width > background->getWidth() && width > menuWidth)
        pos.x -= width - menuWidth;
    scroll->resize(pos, Point2I(width - 1, height));

    scroll->registerObject();
    list->registerObject();
    background->registerObject();
    mPopupList = list;
    mPopupScroll = scroll;
    mPopupBackground = background;
    scroll->addObject(list);
    background->addObject(scroll);
    root->pushDialogControl(background, 99);

    if (needBar && mSelIndex >= 0 && mSelIndex < n)
        list->scrollCellVisible(Point2I(0, mReverseBase ? n - 1 - mSelIndex : mSelIndex));
    list->setFirstResponder();
    mPopupOpen = true;
}

void GuiPopUpMenuCtrl::closePopUp() {
    if (!mPopupOpen)
        return;
    const S32 r = mPopupList ? mPopupList->getSelectedRow() : -1;
    mSelIndex = r;
    if (r != -1 && mReverseBase >= r)
        mSelIndex = mReverseBase - r;
    if (mSelIndex < 0 || mSelIndex >= S32(mEntries.size()))
        mSelIndex = -1;

    Hold hold(this);
    if (mSelIndex != -1) {
        const Entry chosen = mEntries[mSelIndex];
        if (mReplaceText)
            setText(chosen.text);
        setIntVariable(chosen.id);
    }
    if (isDeleted())
        return;

    mPopupOpen = false;
    if (mPopupList)
        mPopupList->mouseUnlock();
    if (mPopupBackground) {
        if (GuiCanvas* root = mPopupBackground->getRoot())
            root->popDialogControl(mPopupBackground);
        if (mPopupScroll && mPopupScroll->getGroup() == mPopupBackground)
            mPopupBackground->removeObject(mPopupScroll);
    }
    deleteLater(mPopupList);
    deleteLater(mPopupScroll);
    deleteLater(mPopupBackground);
    mPopupList = nullptr;
    mPopupScroll = nullptr;
    mPopupBackground = nullptr;

    setFirstResponder();
    if (isDeleted())
        return;
    if (mSelIndex == -1) {
        callCancel();
    } else {
        const Entry chosen = mEntries[mSelIndex];
        callSelect(chosen);
    }
    if (!isDeleted())
        runCommand();
}

// ---- auto-scroll ----

void GuiPopUpMenuCtrl::setupAutoScroll(const GuiEvent& event) {
    if (!mPopupScroll || !getParent())
        return;
    const Point2I p = mPopupScroll->globalToLocalCoord(event.mousePoint);
    mSavedEvent = event;
    if (p.y == mLastPointerY)
        return;
    mScrollDir = GuiScrollCtrl::None;
    const S32 height = mPopupScroll->getHeight();
    if (p.y > height) {
        mPopupScroll->scrollTo(0, 1);
        return;
    }
    if (p.y < 0) {
        mPopupScroll->scrollTo(0, 0);
        return;
    }
    const F32 ratio = height > 0 ? F32(p.y) / F32(height) : 0.0f;
    if (ratio > 0.7f && p.y > mLastPointerY) {
        mScrollDir = GuiScrollCtrl::DownArrow;
        mScrollRate = ratio - 0.5f;
    } else if (ratio < 0.3f && p.y < mLastPointerY) {
        mScrollDir = GuiScrollCtrl::UpArrow;
        mScrollRate = 0.5f - ratio;
    }
    mLastPointerY = p.y;
}

void GuiPopUpMenuCtrl::autoScroll() {
    if (mScrollDir == GuiScrollCtrl::None || !mPopupScroll || !mPopupList)
        return;
    mScrollAccum += mScrollRate;
    while (mScrollAccum > 1.0f) {
        mPopupScroll->autoScroll(mScrollDir);
        mScrollAccum -= 1.0f;
    }
    mPopupList->onMouseMove(mSavedEvent);
}

// ---- control ----

void GuiPopUpMenuCtrl::onSleep() {
    Hold hold(this);
    Parent::onSleep();
    if (!isDeleted())
        closePopUp();
}

const char* GuiPopUpMenuCtrl::getScriptValue() {
    return getText();
}

void GuiPopUpMenuCtrl::onMouseDown(const GuiEvent&) {
    onAction();
}

bool GuiPopUpMenuCtrl::onKeyDown(const GuiEvent& event) {
    if (!mVisible || !mActive || !mAwake)
        return false;
    const S32 n = S32(mEntries.size());
    // The onSelect of a step may delete the menu; the key is then used up.
    Hold hold(this);
    switch (event.keyCode) {
    case GuiInput::KeyReturn:
        if (event.modifier == 0) {
            onAction();
            return true;
        }
        break;
    case GuiInput::KeyRight:
    case GuiInput::KeyDown:
        if (mSelIndex + 1 < n)
            setSelected(mEntries[mSelIndex + 1].id);
        break;
    case GuiInput::KeyLeft:
    case GuiInput::KeyUp:
        if (mSelIndex >= 1 && mSelIndex - 1 < n)
            setSelected(mEntries[mSelIndex - 1].id);
        break;
    default:
        break;
    }
    if (isDeleted())
        return true;
    return GuiControl::onKeyDown(event);
}

void GuiPopUpMenuCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (mScrollDir != GuiScrollCtrl::None)
        autoScroll();
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return;
    const S32 w = getWidth(), h = getHeight();
    if (profile->mBorder != 0 && profile->mOpaque) {
        renderFilledBorder(RectI(offset, getExtent()), profile->mBorderColorHL, profile->mFillColor);
        renderFilledBorder(RectI(offset.x + w - 18, offset.y + 2, 16, h - 4), profile->mBorderColorHL,
                           profile->mFillColorNA);
    }
    GFont* font = getFont();
    if (!font)
        return;
    const S32 textWidth = S32(font->getStrWidth(mText));
    Point2I pos(4, (h - S32(font->getHeight())) / 2);
    if (profile->mAlignment == GuiControlProfile::RightJustify)
        pos.x = w - textWidth;
    else if (profile->mAlignment == GuiControlProfile::CenterJustify)
        pos.x = (w - textWidth) / 2;
    dglSetBitmapModulation(profile->mFontColor);
    dglDrawText(font, offset + pos, mText, profile->mFontColors);
    (void)updateRect;
}

// ---- script methods ----

namespace {

// A colour from up to three blank-separated numbers; at most 63 characters are read.
ColorI parseColour(const char* text) {
    char buffer[64];
    dStrncpy(buffer, text ? text : "", sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = 0;
    U8 parts[3] = {0, 0, 0};
    char* cursor = buffer;
    for (U32 i = 0; i < 3; i++) {
        while (*cursor == ' ' || *cursor == '\t')
            cursor++;
        if (!*cursor)
            break;
        parts[i] = U8(dAtoi(cursor));
        while (*cursor && *cursor != ' ' && *cursor != '\t')
            cursor++;
    }
    return ColorI(parts[0], parts[1], parts[2], 255);
}

} // namespace

ConsoleMethod(GuiPopUpMenuCtrl, add, void, 4, 5, "(string text, int id, int scheme = 0)") {
    object->addEntry(argv[2], dAtoi(argv[3]), argc == 5 ? U32(dAtoi(argv[4])) : 0);
}

ConsoleMethod(GuiPopUpMenuCtrl, addScheme, void, 6, 6, "(int id, colour normal, colour highlighted, colour selected)") {
    object->addScheme(U32(dAtoi(argv[2])), parseColour(argv[3]), parseColour(argv[4]), parseColour(argv[5]));
}

ConsoleMethod(GuiPopUpMenuCtrl, getText, const char*, 2, 2, "()") {
    return object->getText();
}

ConsoleMethod(GuiPopUpMenuCtrl, clear, void, 2, 2, "()") {
    object->clear();
}

ConsoleMethod(GuiPopUpMenuCtrl, sort, void, 2, 2, "()") {
    object->sort();
}

ConsoleMethod(GuiPopUpMenuCtrl, forceOnAction, void, 2, 2, "()") {
    object->onAction();
}

ConsoleMethod(GuiPopUpMenuCtrl, forceClose, void, 2, 2, "()") {
    object->closePopUp();
}

ConsoleMethod(GuiPopUpMenuCtrl, getSelected, S32, 2, 2, "()") {
    return object->getSelected();
}

ConsoleMethod(GuiPopUpMenuCtrl, setSelected, void, 3, 3, "(int id)") {
    object->setSelected(dAtoi(argv[2]));
}

ConsoleMethod(GuiPopUpMenuCtrl, getTextById, const char*, 3, 3, "(int id)") {
    const char* text = object->getTextById(dAtoi(argv[2]));
    char* result = Con::getReturnBuffer(U32(std::strlen(text) + 1));
    std::strcpy(result, text);
    return result;
}

ConsoleMethod(GuiPopUpMenuCtrl, setEnumContent, void, 4, 4, "(string className, string fieldName)") {
    object->setEnumContent(argv[2], argv[3]);
}

ConsoleMethod(GuiPopUpMenuCtrl, findText, S32, 3, 3, "(string text)") {
    return object->findText(argv[2]);
}

ConsoleMethod(GuiPopUpMenuCtrl, size, S32, 2, 2, "()") {
    return S32(object->getNumEntries());
}

ConsoleMethod(GuiPopUpMenuCtrl, replaceText, void, 3, 3, "(bool replace)") {
    object->replaceText(dAtoi(argv[2]) != 0);
}
