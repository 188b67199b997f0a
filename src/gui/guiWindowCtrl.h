// A movable, resizable window inside its parent: a frame from the profile's bitmap array, the
// title (the control's text) and close, maximize and minimize buttons. Minimized windows park
// as small title bars in rows along the parent's bottom edge; Ctrl+Tab cycles sibling windows.
#pragma once

#include "gui/guiTextCtrl.h"

#include <set>

class GuiWindowCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiWindowCtrl)
    static void initPersistFields();

    enum { ImageCount = 23 };

    GuiWindowCtrl();

    void getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& lastGuiEvent) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    GuiControl* findHitControl(const Point2I& pt, S32 initialLayer = -1) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    GuiControl* findNextTabable(GuiControl* curResponder, bool firstCall = true) override;
    GuiControl* findPrevTabable(GuiControl* curResponder, bool firstCall = true) override;
    bool onKeyDown(const GuiEvent& event) override;

    bool isMinimized(S32& slot);
    bool isMaximized() const { return mMaximized; }
    void PositionButtons();
    void selectWindow();
    bool initCursors();
    S32 getTabIndex() const { return mTabIndex; }
    const RectI& closeButtonRect() const { return mCloseButton; }
    const RectI& maximizeButtonRect() const { return mMaximizeButton; }
    const RectI& minimizeButtonRect() const { return mMinimizeButton; }
    S32 titleHeight() const { return mTitleHeight; }

    // Minimized windows per row in a parent this wide: as many 100-pixel slots as fit, at least 1.
    static S32 slotsPerRow(S32 parentWidth);

private:
    // Bounds clamped into the parent (position only).
    Point2I clampedIntoParent(const RectI& bounds) const;
    void restoreStandardBounds();

    bool mResizeWidth = true;
    bool mResizeHeight = true;
    bool mCanMove = true;
    bool mCanClose = true;
    bool mCanMinimize = true;
    bool mCanMaximize = true;
    Point2I mMinSize{50, 50};
    StringTableEntry mCloseCommand;

    S32 mTitleHeight = 20;
    S32 mResizeRightWidth = 10;
    S32 mResizeBottomHeight = 10;
    RectI mCloseButton{80, 2, 16, 16};
    RectI mMaximizeButton{62, 2, 16, 16};
    RectI mMinimizeButton{44, 2, 16, 16};
    bool mPressClose = false, mPressMaximize = false, mPressMinimize = false;
    bool mMouseMovingWin = false, mMouseResizeWidth = false, mMouseResizeHeight = false;
    bool mMinimized = false, mMaximized = false;
    RectI mStandardBounds;
    Point2I mMouseDownPosition;
    RectI mOrigBounds;
    S32 mMinimizeIndex = -1;
    S32 mTabIndex = -1;
    TextureHandle mTextureHandle;
    SimObjectPtr<GuiCursor> mUpDownCursor, mLeftRightCursor, mDefaultCursor, mNESWCursor, mNWSECursor;
};
