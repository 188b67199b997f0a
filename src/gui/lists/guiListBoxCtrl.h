// GuiListBoxCtrl: a vertical list of text items, one per row, with single or multiple selection.
// An item may carry a colour, shown as a small square before its text, and an opaque pointer
// for native callers. It handles pointer presses only; scripts hear onSelect, onUnSelect and
// onDoubleClick.
#pragma once

#include "core/color.h"
#include "gui/guiControl.h"

#include <vector>

class GuiListBoxCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiListBoxCtrl)
    static void initPersistFields();

    struct LBItem {
        StringTableEntry itemText = nullptr;
        bool isSelected = false;
        void* itemData = nullptr;
        ColorF color;
        bool hasColor = false;
    };

    GuiListBoxCtrl();
    ~GuiListBoxCtrl() override;

    virtual void onRenderItem(RectI itemRect, LBItem* item);

    // A negative index inserts at the front.
    S32 insertItem(S32 index, const char* text, void* data = nullptr);
    S32 insertItemWithColor(S32 index, const char* text, ColorF colour, void* data = nullptr);
    S32 addItem(const char* text, void* data = nullptr);
    S32 addItemWithColor(const char* text, ColorF colour, void* data = nullptr);
    void deleteItem(S32 index);
    void clearItems();
    void clearSelection();
    void addSelection(LBItem* item, S32 index);
    void addSelection(S32 index);
    void removeSelection(LBItem* item, S32 index);
    void removeSelection(S32 index);
    void setCurSel(S32 index);
    void setCurSelRange(S32 start, S32 end = 999999);
    S32 getItemCount() const { return S32(mItems.size()); }
    S32 getSelCount() const { return S32(mSelectedItems.size()); }
    S32 getSelectedItem();
    void getSelectedItems(std::vector<S32>& out);
    S32 getItemIndex(LBItem* item);
    S32 findItemText(const char* text, bool caseSensitive = false);
    const char* getItemText(S32 index);
    void setItemText(S32 index, const char* text);
    void setItemColor(S32 index, const ColorF& colour);
    void clearItemColor(S32 index);
    void setMultipleSelection(bool allow) { mMultipleSelections = allow; }
    void updateSize();
    void drawBox(const Point2I& centre, S32 size, const ColorI& outline, const ColorI& fill);
    Point2I getItemSize() const { return mItemSize; }

    static U32 getStringElementCount(const char* text);
    static const char* getStringElement(const char* text, U32 index);

    // ---- control ----
    void parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onMouseDown(const GuiEvent& event) override;

protected:
    std::vector<LBItem*> mItems;
    std::vector<LBItem*> mSelectedItems;
    bool mMultipleSelections = true;
    Point2I mItemSize{10, 20};
    bool mFitParentWidth = true;
    LBItem* mLastClickItem = nullptr;
    // The last clicked item was deleted: a shift-click ranges from the first item.
    bool mLastClickDeleted = false;
    // The widest item text as measured in mWidestFont, kept up by insertions so that filling
    // the list measures each text once; -1 once a deletion or a new text may have narrowed it.
    S32 mWidest = -1;
    GFont* mWidestFont = nullptr;

    bool validIndex(S32 index) const { return index >= 0 && index < S32(mItems.size()); }
    void callItem(const char* callback, S32 index, LBItem* item);
};
