// GuiPopUpMenuCtrlEx: a drop-down selector. It shows the chosen entry as its text and, when
// pressed, opens a list of its entries below (or above) itself over the whole canvas. Entries
// carry an id, a text (two tab-separated columns and an optional colour box) and an optional
// colour scheme; id -1 marks a category header. The open list is made of three helpers that exist
// only while it is open: a full-canvas background pushed as a dialog layer, a scroll control on
// it and a text list inside that. They are deleted once the input handlers running on them have
// returned, never beneath a running handler.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/guiTextCtrl.h"
#include "gui/lists/guiTextListCtrl.h"

#include <vector>

class GuiPopUpMenuCtrlEx;
class GuiScrollCtrl;

// The open list; scripts see it as a text list.
class GuiPopupTextListCtrlEx : public GuiTextListCtrl {
    typedef GuiTextListCtrl Parent;

public:
    explicit GuiPopupTextListCtrlEx(GuiPopUpMenuCtrlEx* popUp) : mPopUp(popUp) {}

    void onMouseUp(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;
    void onCellSelected(Point2I cell) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override;

    S32 categoryRows() const;

private:
    SimObjectPtr<GuiPopUpMenuCtrlEx> mPopUp;
    // categoryRows() as of the frame being drawn.
    S32 mCategoryRowsDrawn = 0;
};

// The full-canvas layer under the open list: a press on it cancels.
class GuiPopUpBackgroundCtrlEx : public GuiControl {
public:
    GuiPopUpBackgroundCtrlEx(GuiPopUpMenuCtrlEx* popUp, GuiPopupTextListCtrlEx* list) : mPopUp(popUp), mList(list) {}
    void onMouseDown(const GuiEvent& event) override;

private:
    SimObjectPtr<GuiPopUpMenuCtrlEx> mPopUp;
    SimObjectPtr<GuiPopupTextListCtrlEx> mList;
};

class GuiPopUpMenuCtrlEx : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPopUpMenuCtrlEx)
    static void initPersistFields();

    enum { EntryTextMax = 255, ColorTextMax = 63 };

    struct Entry {
        char buf[EntryTextMax + 1];
        S32 id;
        U16 ascii;
        U16 scheme;
        bool usesColorBox;
        ColorI colorbox;
    };
    struct Scheme {
        U32 id;
        ColorI fontColor, fontColorHL, fontColorSEL;
    };

    // An entry from its text: cut to 255 characters, then at the first bar; "text|r|g|b" gives a
    // colour box (each number truncated to 8 bits), a bar without all three numbers gives none.
    static void parseEntry(Entry& entry, const char* text);
    // A scheme colour: the first three blank-separated integers of at most 63 characters,
    // truncated to 8 bits (missing ones 0); alpha 255.
    static ColorI parseColor(const char* text);

    GuiPopUpMenuCtrlEx();
    ~GuiPopUpMenuCtrlEx() override;

    bool onAdd() override;
    void onRemove() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    const char* getScriptValue() override;
    void onMouseUp(const GuiEvent&) override {}
    void onMouseDown(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;
    void onAction() override;

    virtual void addChildren();
    virtual void repositionPopup() {}
    virtual void closePopUp();

    void addEntry(const char* text, S32 id, U32 scheme);
    // Appends one entry per row of a class's enumeration field (scheme 0).
    void setEnumContent(const char* className, const char* fieldName);
    void addScheme(U32 id, ColorI fontColor, ColorI fontColorHL, ColorI fontColorSEL);
    void setBitmap(const char* name);
    void clear();
    void sort();
    void sortID();
    S32 getSelected();
    void setSelected(S32 id);
    void setFirstSelected();
    void setNoneSelected();
    const char* getTextById(S32 id);
    S32 findText(const char* text);
    void replaceText(S32 value) { mReplaceText = value != 0; }
    S32 getNumEntries() const { return S32(mEntries.size()); }
    void reverseTextList();
    bool getFontColor(ColorI& colour, S32 id, bool selected, bool mouseOver);
    bool getColoredBox(ColorI& colour, S32 id);

    // Read-outs for callers and tests.
    bool isOpen() const { return mInAction; }
    bool backgroundCancelled() const { return mBackgroundCancel; }
    void setBackgroundCancelled() { mBackgroundCancel = true; }
    S32 selectionIndex() const { return mSelIndex; }
    S32 reverseNumber() const { return mRevNum; }
    const Entry& entry(S32 index) const { return mEntries[index]; }
    GuiPopupTextListCtrlEx* list() const { return mTl; }
    GuiScrollCtrl* scroll() const { return mSc; }
    GuiPopUpBackgroundCtrlEx* background() const { return mBackground; }

    // While a guard lives, helpers retired by a closing wait; the last guard to go deletes them.
    struct HandlerGuard {
        HandlerGuard();
        ~HandlerGuard();
    };

private:
    static void retire(SimObject* object);
    // Runs a script callback with up to two arguments when the namespace defines it (or always).
    // False when the call deleted this control.
    bool callback(const char* method, const char* a = nullptr, const char* b = nullptr, bool always = false);
    bool selectEntryCallbacks(S32 index);
    bool runCommand();

    bool mBackgroundCancel = false;
    GuiPopupTextListCtrlEx* mTl = nullptr;
    GuiScrollCtrl* mSc = nullptr;
    GuiPopUpBackgroundCtrlEx* mBackground = nullptr;
    std::vector<Entry> mEntries;
    std::vector<Scheme> mSchemes;
    S32 mSelIndex = -1;
    S32 mMaxPopupHeight = 200;
    S32 mRevNum = 0;
    bool mInAction = false;
    bool mReplaceText = true;
    bool mMouseOver = false;
    bool mSbUsesNAColor = false;
    bool mReverseTextList = false;
    bool mHotTrackItems = false;
    StringTableEntry mBitmapName = nullptr;
    Point2I mBitmapBounds{16, 16};
    TextureHandle mTextureNormal;
    TextureHandle mTextureDepressed;
};
