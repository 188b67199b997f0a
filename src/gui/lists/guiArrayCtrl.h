// GuiArrayCtrl: a grid of equal cells (columns by rows) with one selected and one hovered cell.
// It maps pointer and key input to cells, draws only the cells inside the area being repainted
// and leaves the cell content to subclasses (text list, console log, tree view). The cell
// (-1, -1) means none. Inside a scroll control it scrolls the selected cell into view.
#pragma once

#include "gui/guiControl.h"

class GuiArrayCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiArrayCtrl)

    GuiArrayCtrl();

    // ---- grid operations ----
    virtual void onCellSelected(Point2I cell);
    virtual void onCellHighlighted(Point2I cell);
    virtual void setSize(Point2I size);
    virtual void onRenderColumnHeaders(Point2I offset, Point2I parentOffset, Point2I headerDim);
    virtual void onRenderRowHeader(Point2I offset, Point2I parentOffset, Point2I headerDim, Point2I cell);
    virtual void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver);

    bool cellSelected(Point2I cell);
    void setSelectedCell(Point2I cell) { cellSelected(cell); }
    Point2I getSelectedCell() const { return mSelectedCell; }
    Point2I getMouseOverCell() const { return mMouseOverCell; }
    Point2I getGridSize() const { return mSize; }
    Point2I getGridCellSize() const { return mCellSize; }
    void scrollSelectionVisible();
    void scrollCellVisible(Point2I cell);
    void getScrollDimensions(S32& cellSize, S32& rowCount);
    // The cell under a point in control coordinates (column or row -1 before the grid).
    Point2I cellAt(Point2I local) const;
    bool onGrid(Point2I cell) const;
    // The parent when it is a scroll control, else null.
    GuiControl* scrollParent();

    // ---- control ----
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseMove(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void onRightMouseDown(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;

    GFont* font() const { return mFont.getObject(); }

protected:
    Point2I mHeaderDim{0, 0};
    Point2I mSize{5, 30};
    Point2I mCellSize{80, 30};
    Point2I mSelectedCell{-1, -1};
    Point2I mMouseOverCell{-1, -1};
    Resource<GFont> mFont;

    void moveSelection(S32 dx, S32 dy);
    void updateCell(Point2I cell);
};
