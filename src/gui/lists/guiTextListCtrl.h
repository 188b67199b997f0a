// GuiTextListCtrl: a one-column grid of text rows. Each row has a text (tabs separate its
// columns, drawn at the pixel offsets of `columns`), a caller-chosen id (lookups take the first
// row with it) and an active flag. Scripts fill and query it, sort it by a column as text or as
// numbers, and hear of selections through `onSelect`.
#pragma once

#include "core/tVector.h"
#include "gui/lists/guiArrayCtrl.h"

#include <string>
#include <vector>

class GuiTextListCtrl : public GuiArrayCtrl {
    typedef GuiArrayCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTextListCtrl)
    static void initPersistFields();

    struct Entry {
        std::string text;
        U32 id = 0;
        bool active = true;
    };

    GuiTextListCtrl();

    virtual void setCellSize(const Point2I& size) { mCellSize = size; }
    virtual void getCellSize(Point2I& size) { size = mCellSize; }
    virtual void addEntry(U32 id, const char* text);
    // A negative index inserts at the front.
    virtual void insertEntry(U32 id, const char* text, S32 index);
    virtual void removeEntryByIndex(S32 index);
    virtual void sort(U32 column, bool increasing = true);
    virtual void sortNumerical(U32 column, bool increasing = true);

    void setEntry(U32 id, const char* text);
    void setEntryActive(U32 id, bool active);
    bool isEntryActive(U32 id);
    S32 findEntryById(U32 id);
    S32 findEntryByText(const char* text);
    void removeEntry(U32 id);
    void clear();
    U32 getNumEntries() const { return U32(mList.size()); }
    S32 getSelectedId();
    S32 getSelectedRow() const { return mSelectedCell.y; }
    const char* getSelectedText();
    U32 getRowWidth(const Entry& entry);
    const Entry& entry(U32 index) const { return mList[index]; }

    // ---- control ----
    void onRemove() override;
    bool onWake() override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;
    bool onKeyDown(const GuiEvent& event) override;
    void onCellSelected(Point2I cell) override;
    void setSize(Point2I size) override;
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override;

    // The comparisons of the sorts (column text to the end of the row), for callers that order
    // rows the same way.
    static S32 compareText(const char* a, const char* b, U32 column, bool increasing);
    static S32 compareNumbers(const char* a, const char* b, U32 column, bool increasing);

protected:
    std::vector<Entry> mList;
    bool mEnumerate = false;
    bool mResizeCell = true;
    Vector<S32> mColumnOffsets;
    bool mFitParentWidth = true;
    bool mClipColumnText = false;

    static U32 sortColumn;
    static bool sIncreasing;
    void rowsChanged() { setSize(Point2I(1, S32(mList.size()))); }
};
