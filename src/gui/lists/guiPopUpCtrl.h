// GuiPopUpMenuCtrl: a one-line text control showing the chosen entry; pressed, it opens a list
// of all its entries over the whole canvas, below the control or (with more room there) above it
// in reverse order, with a scroll bar when it fits on neither side. Entries carry a caller-chosen
// id and an optional colour scheme. The list, its scroll control and the background that catches
// clicks outside it are built at every opening and deleted once the handlers running on them
// have returned.
#pragma once

#include "gui/guiScrollCtrl.h"
#include "gui/guiTextCtrl.h"
#include "gui/lists/guiTextListCtrl.h"
#include "sim/simObjectPtr.h"

#include <vector>

class GuiPopUpMenuCtrl;

// The open list: reports row choices, Return and Escape to its menu.
class GuiPopUpTextListCtrl : public GuiTextListCtrl {
    typedef GuiTextListCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPopUpTextListCtrl)

    GuiPopUpTextListCtrl() = default;
    explicit GuiPopUpTextListCtrl(GuiPopUpMenuCtrl* owner) : mOwner(owner) {}

    void onMouseDown(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;
    void onCellSelected(Point2I) override {}
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override;

protected:
    GuiPopUpMenuCtrl* mOwner = nullptr;
};

// Covers the canvas while the list is open; a press on it cancels.
class GuiPopUpBackgroundCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPopUpBackgroundCtrl)

    GuiPopUpBackgroundCtrl() = default;
    GuiPopUpBackgroundCtrl(GuiPopUpMenuCtrl* owner, GuiPopUpTextListCtrl* list) : mOwner(owner), mList(list) {}

    void onMouseDown(const GuiEvent& event) override;

protected:
    GuiPopUpMenuCtrl* mOwner = nullptr;
    GuiPopUpTextListCtrl* mList = nullptr;
};

class GuiPopUpMenuCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPopUpMenuCtrl)
    static void initPersistFields();

    enum { EntryTextLength = 255 };

    struct Entry {
        char text[EntryTextLength + 1];
        S32 id;
        U16 accelerator;
        U16 scheme;
    };
    struct Scheme {
        U32 id;
        ColorI fontColor;
        ColorI fontColorHL;
        ColorI fontColorSEL;
    };

    GuiPopUpMenuCtrl();
    ~GuiPopUpMenuCtrl() override;

    virtual void addChildren();
    virtual void repositionPopup();
    virtual void closePopUp();

    void addEntry(const char* text, S32 id, U32 scheme);
    void addScheme(U32 id, ColorI normal, ColorI highlighted, ColorI selected);
    void clear();
    void sort();
    S32 getSelected();
    const char* getTextById(S32 id);
    S32 findText(const char* text);
    void setSelected(S32 id);
    void replaceText(bool value) { mReplaceText = value; }
    U32 getNumEntries() const { return U32(mEntries.size()); }
    const Entry& entry(U32 index) const { return mEntries[index]; }
    bool getFontColor(ColorI& out, S32 id, bool selected, bool mouseOver);
    void setEnumContent(const char* className, const char* fieldName);
    void setupAutoScroll(const GuiEvent& event);
    void autoScroll();

    bool isOpen() const { return mPopupOpen; }
    S32 getSelIndex() const { return mSelIndex; }
    S32 getReverseBase() const { return mReverseBase; }
    GuiPopUpTextListCtrl* popupList() const { return mPopupList; }
    GuiScrollCtrl* popupScroll() const { return mPopupScroll; }
    GuiPopUpBackgroundCtrl* popupBackground() const { return mPopupBackground; }

    bool onAdd() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onSleep() override;
    const char* getScriptValue() override;
    void onMouseUp(const GuiEvent&) override {}
    void onMouseDown(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;
    void onAction() override;

protected:
    // Cleared should the canvas delete them behind the menu's back.
    SimObjectPtr<GuiPopUpTextListCtrl> mPopupList;
    SimObjectPtr<GuiScrollCtrl> mPopupScroll;
    SimObjectPtr<GuiPopUpBackgroundCtrl> mPopupBackground;
    std::vector<Entry> mEntries;
    std::vector<Scheme> mSchemes;
    S32 mSelIndex = -1;
    S32 mMaxPopupHeight = 200;
    F32 mScrollRate = 0;
    F32 mScrollAccum = 0;
    S32 mLastPointerY = 0;
    GuiEvent mSavedEvent;
    S32 mReverseBase = 0;
    bool mPopupOpen = false;
    bool mReplaceText = false;
    GuiScrollCtrl::Region mScrollDir = GuiScrollCtrl::None;

    // The children addChildren made, not yet registered.
    GuiPopUpTextListCtrl* mNewList = nullptr;
    GuiScrollCtrl* mNewScroll = nullptr;
    GuiPopUpBackgroundCtrl* mNewBackground = nullptr;

    // Sets $ThisControl and evaluates Command when it is not empty.
    void runCommand();
    void callSelect(const Entry& e);
    void callCancel();
};
