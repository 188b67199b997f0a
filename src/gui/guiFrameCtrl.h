// A grid of frames, columns by rows, one child per frame in row-major order, with dividers the
// user drags to resize neighbouring frames within per-frame minimum sizes. Surplus children are
// parked out of sight.
#pragma once

#include "core/tVector.h"
#include "gui/guiControl.h"

#include <memory>

// Keeps the grid as two lists of offsets plus one record per child, and drag state that lasts from
// mouse down to mouse up. Code that changes the lists through columnOffsets or rowOffsets must
// then call balanceFrames or updateSizes, or the children stay where they were.
class GuiFrameSetCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiFrameSetCtrl)
    static void initPersistFields();

    enum Region { VerticalDivider = 0, HorizontalDivider, DividerIntersection, NoDivider };
    // The set's tests ask only for FRAME_STATE_OFF, so the other two states act alike.
    enum FrameState { FRAME_STATE_ON = 0, FRAME_STATE_OFF, FRAME_STATE_AUTO };
    enum { DEFAULT_BORDER_WIDTH = 4, DEFAULT_MIN_FRAME_EXTENT = 64 };

    struct FrameDetail {
        S32 mBorderWidth = DEFAULT_BORDER_WIDTH;
        ColorI mBorderColor{0, 0, 0, 255};
        S32 mBorderEnable = FRAME_STATE_AUTO;
        // When off, a divider next to this frame cannot be dragged, even from another row or
        // column.
        S32 mBorderMovable = FRAME_STATE_AUTO;
        Point2I mMinExtent{DEFAULT_MIN_FRAME_EXTENT, DEFAULT_MIN_FRAME_EXTENT};
    };

    GuiFrameSetCtrl();
    ~GuiFrameSetCtrl() override;

    bool onAdd() override;
    void addObject(SimObject* object) override;
    void removeObject(SimObject* object) override;
    void getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& lastGuiEvent) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;

    // With balanceFrames the current offsets are discarded; otherwise they are kept, apart from
    // corrections for minimum sizes.
    void computeSizes(bool balanceFrames = false);
    void balanceFrames() { computeSizes(true); }
    void updateSizes() { computeSizes(false); }
    Region findHitRegion(const Point2I& point);
    Region pointInAnyRegion(const Point2I& point);
    S32 findResizableFrames(S32* indexes);
    // Takes the count and indexes that findResizableFrames produced, so that one runs first.
    void computeMovableRange(Region region, S32 column, S32 row, S32 count, const S32* indexes, S32* range);
    bool findFrameContents(S32 index, GuiControl** gc, FrameDetail** fd);
    void rebalance(const Point2I& newExtent);
    void frameBorderEnable(S32 index, const char* state);
    void frameBorderMovable(S32 index, const char* state);
    void frameMinExtent(S32 index, const Point2I& extent);
    bool initCursors();

    Vector<S32>& columnOffsets() { return mColumnOffsets; }
    Vector<S32>& rowOffsets() { return mRowOffsets; }
    Region hitRegion() const { return mCurHitRegion; }

private:
    // Walks the frames with the placement cell cursor: fn(child record, column, row) for each
    // control child on a visible row; stops when fn returns false.
    template <class Fn> void walkFrames(Fn fn);
    void endDrag();

    // Column starts in pixels from the left edge. The divider before column i covers the border
    // width just left of offset i.
    Vector<S32> mColumnOffsets;
    Vector<S32> mRowOffsets;
    std::vector<std::unique_ptr<FrameDetail>> mFrameDetails;
    S32 mBorderWidth = DEFAULT_BORDER_WIDTH;
    ColorI mBorderColor{0, 0, 0, 255};
    S32 mBorderEnable = FRAME_STATE_AUTO;
    S32 mBorderMovable = FRAME_STATE_AUTO;
    // On a resize, true scales the offsets with the extent and false divides the grid evenly.
    bool mAutoBalance = false;
    S32 mFudgeFactor = 0;

    // Any value but NoDivider means a drag is under way.
    Region mCurHitRegion = NoDivider;
    S32 mCurVerticalHit = -1;
    S32 mCurHorizontalHit = -1;
    // Pointer position minus divider offset at mouse down, so negative inside the strip.
    Point2I mLocOnDivider;

    SimObjectPtr<GuiCursor> mMoveCursor, mUpDownCursor, mLeftRightCursor, mDefaultCursor;
};

extern EnumTable gFrameStateTable;
