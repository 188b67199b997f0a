// A window onto content larger than itself: the first child is the content, clipped to the area
// inside the border and moved as the user or the program scrolls. A vertical bar at the right and
// a horizontal one at the bottom (each always on, always off or shown only when needed) are drawn
// from the profile's bitmap array; a profile with too few images gets plain bars.
#pragma once

#include "gui/guiControl.h"

class GuiScrollCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiScrollCtrl)
    static void initPersistFields();

    enum Region {
        UpArrow = 0,
        DownArrow,
        LeftArrow,
        RightArrow,
        UpPage,
        DownPage,
        LeftPage,
        RightPage,
        VertThumb,
        HorizThumb,
        None
    };
    enum BarMode { ScrollBarAlwaysOn = 0, ScrollBarAlwaysOff = 1, ScrollBarDynamic = 2 };
    // The images of a full bar theme: 12 triples and the corner.
    enum { ThemeImageCount = 37 };

    GuiScrollCtrl();

    virtual bool calcChildExtents();
    virtual void calcScrollRects();
    virtual void drawBorder(const Point2I& offset, bool isFirstResponder);
    virtual void drawVScrollBar(const Point2I& offset);
    virtual void drawHScrollBar(const Point2I& offset);
    virtual void drawScrollCorner(const Point2I& offset);

    void addObject(SimObject* object) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void childResized(GuiControl* child) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    void setControlProfile(GuiControlProfile* profile) override;
    void onPreRender() override;
    GuiControl* findHitControl(const Point2I& pt, S32 initialLayer = -1) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    bool onMouseWheelUp(const GuiEvent& event) override;
    bool onMouseWheelDown(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;

    void scrollTo(S32 x, S32 y);
    void scrollDelta(S32 dx, S32 dy) { scrollTo(mScrollPos.x + dx, mScrollPos.y + dy); }
    void scrollRectVisible(RectI rect);
    // Whether the bottom edge of the content child lies at or above the bottom of the content area.
    bool isScrolledToBottom();
    void autoScroll(Region region) { scrollByRegion(region); }
    void scrollByRegion(Region region);
    Region findHitRegion(const Point2I& pt);
    void computeSizes();
    void calcThumbs();
    Point2I getChildRelPos() const { return mScrollPos; }

    // Read-outs of the layout, in control coordinates.
    bool hBarShown() const { return mHBarShown; }
    bool vBarShown() const { return mVBarShown; }
    bool hBarActive() const { return mHBarActive; }
    bool vBarActive() const { return mVBarActive; }
    const Point2I& contentSize() const { return mContentSize; }
    const RectI& vTrackRect() const { return mVTrackRect; }
    const RectI& downArrowRect() const { return mDownArrowRect; }
    S32 vThumbStart() const { return mVThumbStart; }
    S32 vThumbLength() const { return mVThumbLength; }
    S32 hThumbStart() const { return mHThumbStart; }
    Region hitRegion() const { return mHitRegion; }
    bool isDepressed() const { return mDepressed; }
    bool isThemed() const { return mThemed; }
    S32 scrollBarThickness() const { return mScrollBarThickness; }
    const Point2I& childMargin() const { return mChildMargin; }

protected:
    // Whether the pressed look applies to a region.
    bool pressed(Region r) const { return mHitRegion == r && mDepressed; }
    // One bar image at the pen; stretched along the bar to `end` when it lies beyond the pen.
    void drawPiece(S32 index, Point2I& pen, S32 end, bool vertical);
    // The plain bar of a profile without a full theme: track, thumb and arrows as boxes.
    void drawPlainBar(const Point2I& offset, bool vertical);
    // A wheel step: scrolls, lets the children follow the pointer, and hands an unmoved wheel to
    // the parent.
    bool wheel(const GuiEvent& event, bool up);
    // Takes the texture and bar sizes from the profile's images, or the plain look without them.
    void takeTheme();
    // Thumb drags: the new scroll offset along one bar, or false on a track no longer than its
    // thumb.
    bool thumbScroll(S32 newStart, S32 trackStart, S32 trackLength, S32 thumbLength, S32 childLength,
                     S32 contentLength, S32* out) const;

    bool mWillFirstRespond = true;
    S32 mForceHScrollBar = ScrollBarAlwaysOn;
    S32 mForceVScrollBar = ScrollBarAlwaysOn;
    bool mUseConstantHeightThumb = false;
    Point2I mChildMargin{0, 0};

    TextureHandle mTextureHandle;
    bool mThemed = false;
    // The profile the theme was taken from: the profile field may be set, or the profile deleted,
    // while the control is awake, and the theme is then taken again before the next draw.
    SimObjectPtr<GuiControlProfile> mThemeProfile;
    S32 mScrollBarThickness = 16;
    S32 mScrollBarArrowBtnLength = 16;
    S32 mScrollBarDragTolerance = 130;
    S32 mBaseThumbSize = 16;
    bool mHBarShown = false, mVBarShown = false;
    bool mHBarActive = false, mVBarActive = false;
    Point2I mContentOrigin, mContentSize;
    Point2I mChildOrigin, mChildSize;
    Point2I mScrollPos{0, 0};
    RectI mUpArrowRect, mDownArrowRect, mLeftArrowRect, mRightArrowRect, mHTrackRect, mVTrackRect;
    S32 mHThumbStart = 0, mHThumbLength = 0, mVThumbStart = 0, mVThumbLength = 0;
    Region mHitRegion = None;
    bool mDepressed = false;
    U32 mLastUpdated = 0;
    Point2I mChildPos;
    S32 mThumbMouseDelta = 0;
};

extern EnumTable gScrollBarTable;
