/*
 * Shows a large child through a smaller view that bars, wheel, keys and script can move.
 * computeSizes is the centre of the layout: it measures the first child, decides which bars show,
 * pulls the children back into range and derives the bar rectangles and thumbs. Scrolling moves
 * the children themselves, by one shared offset in scrollTo, and mScrollPos records how far.
 * Presses, wheel and keys become a Region that scrollByRegion turns into a distance, while thumb
 * drags go straight to scrollTo. takeTheme sets the bar dimensions, so it has to run before a new
 * profile is drawn.
 */
#include "gui/guiScrollCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiServices.h"
#include "sim/mathTypes.h"

#include <climits>
#include <cstdlib>

IMPLEMENT_CLASS_RECORD(GuiScrollCtrl);

namespace {
const EnumTable::Enums kScrollBarEnums[] = {
    {GuiScrollCtrl::ScrollBarAlwaysOn, "alwaysOn"},
    {GuiScrollCtrl::ScrollBarAlwaysOff, "alwaysOff"},
    {GuiScrollCtrl::ScrollBarDynamic, "dynamic"},
};

// The right and bottom edges are excluded, so rectangles that touch, such as an arrow and its
// track, do not share a pixel.
bool inRect(const RectI& r, const Point2I& p) {
    return p.x >= r.point.x && p.x < r.point.x + r.extent.x && p.y >= r.point.y && p.y < r.point.y + r.extent.y;
}
} // namespace

// The count must match the entries above; both scroll bar fields use this table.
EnumTable gScrollBarTable(3, kScrollBarEnums);

GuiScrollCtrl::GuiScrollCtrl() {
    mBounds.extent.set(200, 200);
}

void GuiScrollCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("willFirstRespond", TypeBool, FIELD_OFFSET(mWillFirstRespond, GuiScrollCtrl));
    addField("hScrollBar", TypeEnum, FIELD_OFFSET(mForceHScrollBar, GuiScrollCtrl), 1, &gScrollBarTable);
    addField("vScrollBar", TypeEnum, FIELD_OFFSET(mForceVScrollBar, GuiScrollCtrl), 1, &gScrollBarTable);
    addField("constantThumbHeight", TypeBool, FIELD_OFFSET(mUseConstantHeightThumb, GuiScrollCtrl));
    addField("childMargin", TypePoint2I, FIELD_OFFSET(mChildMargin, GuiScrollCtrl));
}

// ---- layout ----

bool GuiScrollCtrl::calcChildExtents() {
    if (size() == 0)
        return false;
    GuiControl* child = dynamic_cast<GuiControl*>(at(0));
    if (!child)
        return false;
    mChildOrigin = child->getPosition();
    mChildSize = child->getExtent();
    return true;
}

// Must run after any change to the extent, the first child or the bar dimensions, as scrolling,
// hit tests and drawing work from the values stored here.
void GuiScrollCtrl::computeSizes() {
    GuiControlProfile* profile = mProfile.get();
    const S32 b = profile ? profile->mBorderThickness : 1;
    // The view lies inside the border and the margin. Child positions are relative to the control,
    // so an unscrolled child sits at mContentOrigin, not at (0, 0).
    mContentOrigin.set(b + mChildMargin.x, b + mChildMargin.y);
    mContentSize.set(mBounds.extent.x - 2 * mChildMargin.x - 2 * b, mBounds.extent.y - 2 * mChildMargin.y - 2 * b);
    mHBarActive = mVBarActive = false;
    mVBarShown = mForceVScrollBar == ScrollBarAlwaysOn;
    mHBarShown = mForceHScrollBar == ScrollBarAlwaysOn;
    setUpdate();

    if (calcChildExtents()) {
        const S32 childRight = mChildOrigin.x + mChildSize.x, childBottom = mChildOrigin.y + mChildSize.y;
        const S32 t = mScrollBarThickness;
        if (mVBarShown)
            mContentSize.x -= t;
        if (mHBarShown)
            mContentSize.y -= t;
        // Each bar that appears takes its thickness from the other direction's view, so the order
        // of these tests matters.
        if (mChildSize.x > mContentSize.x && mForceHScrollBar == ScrollBarDynamic) {
            mHBarShown = true;
            mContentSize.y -= t;
        }
        if (mChildSize.y > mContentSize.y && mForceVScrollBar == ScrollBarDynamic) {
            mVBarShown = true;
            mContentSize.x -= t;
            // The vertical bar may have just made the view too narrow. With a view of 198 by 198,
            // bars 16 thick and a child of 190 by 300, the height calls for the vertical bar, the
            // width drops to 182, and 190 no longer fits, so the horizontal bar appears as well.
            if (mChildSize.x > mContentSize.x && !mHBarShown && mForceHScrollBar == ScrollBarDynamic) {
                mHBarShown = true;
                mContentSize.y -= t;
            }
        }
        // Gives the move that closes a gap between child and view. A child starting past the
        // view's origin goes back to it. One ending too early moves on by the smaller of the
        // hidden part and the gap: with a view from 1 to 183 and a child from -119 to 181, that is
        // the smaller of 120 and 2, so 2. A child smaller than the view thus ends up at the
        // origin.
        auto shift = [](S32 contentOrigin, S32 contentSize, S32 childOrigin, S32 childEnd) {
            if (childOrigin > contentOrigin)
                return contentOrigin - childOrigin;
            const S32 contentEnd = contentOrigin + contentSize;
            if (contentEnd > childEnd) {
                const S32 a = contentOrigin - childOrigin, c = contentEnd - childEnd;
                return a < c ? a : c;
            }
            return 0;
        };
        const S32 dx = shift(mContentOrigin.x, mContentSize.x, mChildOrigin.x, childRight);
        const S32 dy = shift(mContentOrigin.y, mContentSize.y, mChildOrigin.y, childBottom);
        if (dx || dy) {
            // Uses storePosition instead of resize, since a child's resize can call childResized,
            // which would enter computeSizes again.
            for (U32 i = 0; i < size(); i++)
                if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)))
                    c->storePosition(c->getPosition() + Point2I(dx, dy));
            mChildOrigin += Point2I(dx, dy);
        }
        // Active means the child overflows, shown means the bar is visible. An always-on bar can
        // be shown but inactive, and an always-off bar active but hidden.
        mHBarActive = mChildSize.x > mContentSize.x;
        mVBarActive = mChildSize.y > mContentSize.y;
        // After the shift the child starts at or before the view's origin, so this is not
        // negative: 1 - (-119) = 120.
        mScrollPos = mContentOrigin - mChildOrigin;
    }
    // The thumbs are placed within the track rectangles, so those come first.
    calcScrollRects();
    calcThumbs();
}

// Lays out the shown bars in local coordinates; the rectangles of a hidden bar keep their old
// values. For a 200 by 200 control with border 1, thickness and arrows of 16 and both bars shown,
// the right arrow starts at 200 - 1 - 16 - 16 = 167 and the horizontal track runs from 17 for 150
// pixels.
void GuiScrollCtrl::calcScrollRects() {
    GuiControlProfile* profile = mProfile.get();
    const S32 b = profile ? profile->mBorderThickness : 1;
    const S32 t = mScrollBarThickness, a = mScrollBarArrowBtnLength;
    const S32 W = mBounds.extent.x, H = mBounds.extent.y;
    if (mHBarShown) {
        const S32 y = H - b - t - 1;
        const S32 r = W - b - (mVBarShown ? t : 0) - a;
        mLeftArrowRect = RectI(b, y, a, t);
        mRightArrowRect = RectI(r, y, a, t);
        mHTrackRect = RectI(b + a, y, r - (b + a), t);
    }
    if (mVBarShown) {
        const S32 x = W - b - t;
        mUpArrowRect = RectI(x, b, t, a);
        mDownArrowRect = RectI(x, H - b - a - (mHBarShown ? t + 1 : 0), t, a);
        mVTrackRect = RectI(x, b + a, t, mDownArrowRect.point.y - (b + a));
    }
}

void GuiScrollCtrl::calcThumbs() {
    auto thumb = [&](S32 trackStart, S32 trackLength, S32 childLength, S32 contentLength, S32 pos, S32* start,
                     S32* length) {
        if (mUseConstantHeightThumb) {
            *length = mBaseThumbSize;
        } else {
            // The thumb covers the same share of the track as the view does of the child, but not
            // less than mBaseThumbSize: a view of 100 on a child of 400 with a track of 68 gives
            // 17.
            const S32 proportional = childLength > 0 ? contentLength * trackLength / childLength : 0;
            *length = proportional > mBaseThumbSize ? proportional : mBaseThumbSize;
        }
        // Maps the scroll range onto the free part of the track. With the numbers above, position
        // 150 of 300 gives 150 * 51 / 300 = 25 pixels into the track. Without a range the thumb
        // stays at the start.
        const S32 range = childLength - contentLength;
        *start = trackStart + (range > 0 ? pos * (trackLength - *length) / range : 0);
    };
    if (mHBarActive)
        thumb(mHTrackRect.point.x, mHTrackRect.extent.x, mChildSize.x, mContentSize.x, mScrollPos.x, &mHThumbStart,
              &mHThumbLength);
    if (mVBarActive)
        thumb(mVTrackRect.point.y, mVTrackRect.extent.y, mChildSize.y, mContentSize.y, mScrollPos.y, &mVThumbStart,
              &mVThumbLength);
}

// The parent adds the object first, so that computeSizes can already measure it.
void GuiScrollCtrl::addObject(SimObject* object) {
    Parent::addObject(object);
    computeSizes();
}

void GuiScrollCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    // Parent::resize may lead to this control's deletion; the layout is redone only if it
    // survived.
    Hold hold(this);
    Parent::resize(newPosition, newExtent);
    if (!isDeleted())
        computeSizes();
}

void GuiScrollCtrl::childResized(GuiControl* child) {
    Parent::childResized(child);
    computeSizes();
}

bool GuiScrollCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    takeTheme();
    return true;
}

// An awake control given another profile draws from that profile's images from now on: the theme
// decided for the old one may name images the new one lacks.
void GuiScrollCtrl::setControlProfile(GuiControlProfile* profile) {
    GuiControlProfile* before = mProfile.get();
    Parent::setControlProfile(profile);
    // Setting the same profile again changes nothing here, and a sleeping control takes its theme
    // in onWake.
    if (mAwake && mProfile.get() != before)
        takeTheme();
}

// Decides between themed and plain bars and sets the bar dimensions to suit, then lays out again
// because the view depends on them.
void GuiScrollCtrl::takeTheme() {
    GuiControlProfile* profile = mProfile.get();
    mThemeProfile = profile;
    mThemed = false;
    if (profile) {
        mTextureHandle = profile->mTextureHandle;
        if (mTextureHandle)
            mTextureHandle.setFilterNearest();
        // The drawing code uses fixed image indices, so a bitmap with fewer than ThemeImageCount
        // images, or no texture, selects the plain bars.
        mThemed = profile->constructBitmapArray() >= ThemeImageCount && mTextureHandle;
    }
    if (mThemed) {
        const std::vector<RectI>& r = profile->mBitmapArrayRects;
        mScrollBarThickness = r[15].extent.x;
        mScrollBarArrowBtnLength = r[0].extent.y;
        // The shortest thumb still has room for its top and bottom caps, images 6 and 12.
        mBaseThumbSize = r[6].extent.y + r[12].extent.y;
    } else {
        mScrollBarThickness = 16;
        mScrollBarArrowBtnLength = 16;
        mBaseThumbSize = 16;
    }
    computeSizes();
}

void GuiScrollCtrl::onSleep() {
    mTextureHandle = TextureHandle();
    // Forgetting the profile along with the texture makes the theme count as stale until takeTheme
    // runs again.
    mThemeProfile = nullptr;
    Parent::onSleep();
}

// ---- scrolling ----

void GuiScrollCtrl::scrollTo(S32 x, S32 y) {
    if (size() == 0)
        return;
    setUpdate();
    const S32 maxX = mChildSize.x - mContentSize.x, maxY = mChildSize.y - mContentSize.y;
    // The upper limit is applied before the lower one: for a child smaller than the view the
    // maximum is negative, and the second test brings the result back to 0.
    if (x > maxX)
        x = maxX;
    if (x < 0)
        x = 0;
    if (y > maxY)
        y = maxY;
    if (y < 0)
        y = 0;
    // Scrolling forward moves the children back: from 100 to 170 the delta is -70. Child origin
    // and scroll position change together, so their sum stays at mContentOrigin.
    const Point2I delta(mScrollPos.x - x, mScrollPos.y - y);
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)))
            c->storePosition(c->getPosition() + delta);
    mChildOrigin += delta;
    mScrollPos.set(x, y);
    calcThumbs();
}

// Scrolls by the least distance that brings the rectangle, given in the child's coordinates, into
// view. A rectangle larger than the view is first cut to the view's size, so its start is what
// becomes visible.
void GuiScrollCtrl::scrollRectVisible(RectI rect) {
    if (rect.extent.x > mContentSize.x)
        rect.extent.x = mContentSize.x;
    if (rect.extent.y > mContentSize.y)
        rect.extent.y = mContentSize.y;
    // With the view at 100 and 100 long, a rectangle at 250 of length 20 ends 270 - 200 = 70 past
    // it and gives 70. One that starts before the view gives a negative distance, and one fully
    // inside gives 0.
    auto delta = [](S32 start, S32 length, S32 pos, S32 content) {
        if (start < pos)
            return start - pos;
        const S32 over = (start + length) - (pos + content);
        return over > 0 ? over : 0;
    };
    const S32 dx = delta(rect.point.x, rect.extent.x, mScrollPos.x, mContentSize.x);
    const S32 dy = delta(rect.point.y, rect.extent.y, mScrollPos.y, mContentSize.y);
    if (dx || dy)
        scrollTo(mScrollPos.x + dx, mScrollPos.y + dy);
}

// Checks only whether a direction is active, not whether its bar is shown, so wheel and keys can
// also scroll where the bars are hidden. None and the thumb regions cause no movement.
void GuiScrollCtrl::scrollByRegion(Region region) {
    setUpdate();
    if (size() == 0)
        return;
    GuiControl* child = dynamic_cast<GuiControl*>(at(0));
    if (!child)
        return;
    // These defaults hold if the child leaves them unchanged.
    U32 row = 30, column = 30;
    child->getScrollLineSizes(&row, &column);
    const S32 rowHeight = S32(row), columnWidth = S32(column);
    // A page is the view less one row, so one row stays in sight: 182 - 30 = 152. If a row fills
    // the whole view, the step is 1, which keeps it positive.
    const S32 pageHeight = rowHeight < mContentSize.y ? mContentSize.y - rowHeight : 1;
    const S32 pageWidth = columnWidth < mContentSize.x ? mContentSize.x - columnWidth : 1;
    if (mVBarActive) {
        switch (region) {
        case UpPage:
            scrollDelta(0, -pageHeight);
            break;
        case DownPage:
            scrollDelta(0, pageHeight);
            break;
        case UpArrow:
            scrollDelta(0, -rowHeight);
            break;
        case DownArrow:
            scrollDelta(0, rowHeight);
            break;
        default:
            break;
        }
    }
    if (mHBarActive) {
        switch (region) {
        case LeftPage:
            scrollDelta(-pageWidth, 0);
            break;
        case RightPage:
            scrollDelta(pageWidth, 0);
            break;
        case LeftArrow:
            scrollDelta(-columnWidth, 0);
            break;
        case RightArrow:
            scrollDelta(columnWidth, 0);
            break;
        default:
            break;
        }
    }
}

// Takes a point in local coordinates. Bars that are hidden or inactive are passed over, which also
// keeps their outdated rectangles and thumbs out of the test.
GuiScrollCtrl::Region GuiScrollCtrl::findHitRegion(const Point2I& pt) {
    if (mVBarActive && mVBarShown) {
        if (inRect(mUpArrowRect, pt))
            return UpArrow;
        if (inRect(mDownArrowRect, pt))
            return DownArrow;
        // The thumb splits the track: before it is page up, on it is the thumb, and the rest is
        // page down.
        if (inRect(mVTrackRect, pt)) {
            if (pt.y < mVThumbStart)
                return UpPage;
            if (pt.y < mVThumbStart + mVThumbLength)
                return VertThumb;
            return DownPage;
        }
    }
    if (mHBarActive && mHBarShown) {
        if (inRect(mLeftArrowRect, pt))
            return LeftArrow;
        if (inRect(mRightArrowRect, pt))
            return RightArrow;
        if (inRect(mHTrackRect, pt)) {
            if (pt.x < mHThumbStart)
                return LeftPage;
            if (pt.x < mHThumbStart + mHThumbLength)
                return HorizThumb;
            return RightPage;
        }
    }
    return None;
}

// Points on the border or in the strip of a shown bar belong to this control, even where a
// scrolled child extends beneath them. Others go to the usual search among the children.
GuiControl* GuiScrollCtrl::findHitControl(const Point2I& pt, S32 initialLayer) {
    GuiControlProfile* profile = mProfile.get();
    const S32 b = profile ? profile->mBorderThickness : 1;
    const S32 t = mScrollBarThickness;
    if (pt.x < b || pt.y < b || pt.x >= mBounds.extent.x - b - (mVBarShown ? t : 0) ||
        pt.y >= mBounds.extent.y - b - (mHBarShown ? t : 0))
        return this;
    return Parent::findHitControl(pt, initialLayer);
}

// ---- rendering ----

void GuiScrollCtrl::drawBorder(const Point2I&, bool) {}

// Stretches one theme image from the pen to end and leaves the pen at end, so that pieces join
// without gaps. With no room nothing is drawn, but the pen still moves to end. Needs a profile and
// a loaded theme, which the callers ensure by testing mThemed.
void GuiScrollCtrl::drawPiece(S32 index, Point2I& pen, S32 end, bool vertical) {
    GuiControlProfile* profile = mProfile.get();
    const RectI& src = profile->mBitmapArrayRects[U32(index)];
    TextureObject* t = mTextureHandle.getObject();
    if (vertical) {
        if (end > pen.y)
            dglDrawBitmapStretchSR(t, RectI(pen.x, pen.y, src.extent.x, end - pen.y), src);
        pen.y = end;
    } else {
        if (end > pen.x)
            dglDrawBitmapStretchSR(t, RectI(pen.x, pen.y, end - pen.x, src.extent.y), src);
        pen.x = end;
    }
}

// Draws a bar from filled rectangles and boxes when there is no usable theme. An inactive bar gets
// the NA colour and no thumb. The thumb position is already in the control's coordinates, so only
// offset is added.
void GuiScrollCtrl::drawPlainBar(const Point2I& offset, bool vertical) {
    GuiControlProfile* profile = mProfile.get();
    const RectI track = vertical ? mVTrackRect : mHTrackRect;
    const RectI arrows[2] = {vertical ? mUpArrowRect : mLeftArrowRect, vertical ? mDownArrowRect : mRightArrowRect};
    const bool active = vertical ? mVBarActive : mHBarActive;
    dglDrawRectFill(RectI(offset + track.point, track.extent), active ? profile->mFillColor : profile->mFillColorNA);
    for (const RectI& a : arrows)
        renderRaisedBox(RectI(offset + a.point, a.extent), profile);
    if (!active)
        return;
    const RectI thumb = vertical ? RectI(track.point.x, mVThumbStart, track.extent.x, mVThumbLength)
                                 : RectI(mHThumbStart, track.point.y, mHThumbLength, track.extent.y);
    const bool held = pressed(vertical ? VertThumb : HorizThumb);
    if (held)
        renderLoweredBox(RectI(offset + thumb.point, thumb.extent), profile);
    else
        renderRaisedBox(RectI(offset + thumb.point, thumb.extent), profile);
}

// Draws from top to bottom with a moving pen: arrow, track, thumb, track, arrow. The image index
// depends on the state; for the up arrow 0 is idle, 1 pressed and 2 inactive.
void GuiScrollCtrl::drawVScrollBar(const Point2I& offset) {
    if (!mThemed) {
        drawPlainBar(offset, true);
        return;
    }
    const std::vector<RectI>& r = mProfile->mBitmapArrayRects;
    TextureObject* t = mTextureHandle.getObject();
    dglClearBitmapModulation();
    Point2I pen = offset + mUpArrowRect.point;
    dglDrawBitmapSR(t, pen, r[mVBarActive ? (pressed(UpArrow) ? 1 : 0) : 2]);
    pen.y += mScrollBarArrowBtnLength;
    // An inactive bar has no thumb, so its single track piece runs all the way to the down arrow.
    const S32 upperEnd = mVBarActive ? offset.y + mVThumbStart : offset.y + mDownArrowRect.point.y;
    drawPiece(mVBarActive ? (pressed(UpPage) ? 16 : 15) : 17, pen, upperEnd, true);
    if (mVBarActive) {
        const bool thumb = pressed(VertThumb);
        dglDrawBitmapSR(t, pen, r[thumb ? 7 : 6]);
        pen.y += r[thumb ? 7 : 6].extent.y;
        const RectI& bottomCap = r[thumb ? 13 : 12];
        // The middle of the thumb stops where the bottom cap begins, so the whole thumb is as long
        // as mVThumbLength.
        drawPiece(thumb ? 10 : 9, pen, offset.y + mVThumbStart + mVThumbLength - bottomCap.extent.y, true);
        dglDrawBitmapSR(t, pen, bottomCap);
        pen.y += bottomCap.extent.y;
        drawPiece(pressed(DownPage) ? 16 : 15, pen, offset.y + mVTrackRect.point.y + mVTrackRect.extent.y - 1, true);
    }
    dglDrawBitmapSR(t, pen, r[mVBarActive ? (pressed(DownArrow) ? 4 : 3) : 5]);
}

// Works like drawVScrollBar from left to right, with its own set of images from 18 to 35.
void GuiScrollCtrl::drawHScrollBar(const Point2I& offset) {
    if (!mThemed) {
        drawPlainBar(offset, false);
        return;
    }
    const std::vector<RectI>& r = mProfile->mBitmapArrayRects;
    TextureObject* t = mTextureHandle.getObject();
    dglClearBitmapModulation();
    Point2I pen = offset + mLeftArrowRect.point;
    dglDrawBitmapSR(t, pen, r[mHBarActive ? (pressed(LeftArrow) ? 19 : 18) : 20]);
    pen.x += mLeftArrowRect.extent.x;
    const S32 leftEnd = mHBarActive ? offset.x + mHThumbStart : offset.x + mRightArrowRect.point.x;
    drawPiece(mHBarActive ? (pressed(LeftPage) ? 34 : 33) : 35, pen, leftEnd, false);
    if (mHBarActive) {
        const bool thumb = pressed(HorizThumb);
        dglDrawBitmapSR(t, pen, r[thumb ? 25 : 24]);
        pen.x += r[thumb ? 25 : 24].extent.x;
        const RectI& rightCap = r[thumb ? 31 : 30];
        drawPiece(thumb ? 28 : 27, pen, offset.x + mHThumbStart + mHThumbLength - rightCap.extent.x, false);
        dglDrawBitmapSR(t, pen, rightCap);
        pen.x += rightCap.extent.x;
        drawPiece(pressed(RightPage) ? 34 : 33, pen, offset.x + mHTrackRect.point.x + mHTrackRect.extent.x - 1, false);
    }
    dglDrawBitmapSR(t, pen, r[mHBarActive ? (pressed(RightArrow) ? 22 : 21) : 23]);
}

// Fills the square where the two bars meet. Its position comes from the right arrow, which is up
// to date only while the horizontal bar is shown, so both bars must be shown.
void GuiScrollCtrl::drawScrollCorner(const Point2I& offset) {
    const Point2I at(offset.x + mRightArrowRect.point.x + mRightArrowRect.extent.x, offset.y + mRightArrowRect.point.y);
    if (!mThemed) {
        dglDrawRectFill(RectI(at, Point2I(mScrollBarThickness, mScrollBarThickness)), mProfile->mFillColorNA);
        return;
    }
    dglClearBitmapModulation();
    dglDrawBitmapSR(mTextureHandle.getObject(), at, mProfile->mBitmapArrayRects[36]);
}

void GuiScrollCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Images are drawn only from the profile the theme was taken from.
    if (mProfile.get() != mThemeProfile.get())
        takeTheme();
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        profile = GuiControlProfile::builtIn();
    const RectI rect(offset, mBounds.extent);
    if (profile->mOpaque)
        dglDrawRectFill(rect, profile->mFillColor);
    if (profile->mBorder)
        renderFilledBorder(rect, profile);
    // The bar functions use mProfile directly, without the built-in fallback, so they are skipped
    // when it is null.
    if (mProfile.get()) {
        if (mVBarShown)
            drawVScrollBar(offset);
        if (mHBarShown)
            drawHScrollBar(offset);
        if (mVBarShown && mHBarShown)
            drawScrollCorner(offset);
    }
    // Children are limited to the part of the view inside updateRect, which keeps them off the
    // bars. They are drawn from offset, not from the content's corner, because their positions
    // already include mContentOrigin.
    RectI content(offset + mContentOrigin, mContentSize);
    if (content.intersect(updateRect) && content.extent.x > 0 && content.extent.y > 0)
        renderChildControls(offset, content);
}

// ---- input ----

void GuiScrollCtrl::onMouseDown(const GuiEvent& event) {
    // mouseLock may lead to this control's deletion, so it is held and tested before any member is
    // used.
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    setUpdate();
    const Point2I pt = globalToLocalCoord(event.mousePoint);
    mHitRegion = findHitRegion(pt);
    mDepressed = true;
    // Set half a second ahead to delay the repeats in onPreRender; the first step is taken right
    // here.
    mLastUpdated = Gui::virtualMilliseconds() + 500;
    scrollByRegion(mHitRegion);
    if (mHitRegion == VertThumb) {
        // Remembers where the drag began, to return there if the pointer strays, and how far into
        // the thumb it was grabbed, so the thumb does not jump to the pointer.
        mChildPos = mScrollPos;
        mThumbMouseDelta = pt.y - mVThumbStart;
    } else if (mHitRegion == HorizThumb) {
        mChildPos = mScrollPos;
        mThumbMouseDelta = pt.x - mHThumbStart;
    }
}

void GuiScrollCtrl::onMouseUp(const GuiEvent&) {
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    setUpdate();
    mHitRegion = None;
    mDepressed = false;
}

// A track no longer than its thumb does not scroll.
bool GuiScrollCtrl::thumbScroll(S32 newStart, S32 trackStart, S32 trackLength, S32 thumbLength, S32 childLength,
                                S32 contentLength, S32* out) const {
    const S32 room = trackLength - thumbLength;
    if (room <= 0)
        return false;
    *out = (newStart - trackStart) * (childLength - contentLength) / room;
    return true;
}

void GuiScrollCtrl::onMouseDragged(const GuiEvent& event) {
    const Point2I pt = globalToLocalCoord(event.mousePoint);
    setUpdate();
    // For arrows and track the press counts only while the pointer is over the region where it
    // began, which pauses and resumes the repeats.
    if (mHitRegion != VertThumb && mHitRegion != HorizThumb) {
        mDepressed = findHitRegion(pt) == mHitRegion;
        return;
    }
    const bool vertical = mHitRegion == VertThumb;
    const RectI& track = vertical ? mVTrackRect : mHTrackRect;
    const S32 tol = mScrollBarDragTolerance;
    // The pointer may leave the track by mScrollBarDragTolerance pixels on each side. Beyond that
    // the view returns to where the drag started, and dragging picks up again when the pointer
    // comes back.
    const bool near = pt.x >= track.point.x - tol && pt.x <= track.point.x + track.extent.x + tol - 1 &&
                      pt.y >= track.point.y - tol && pt.y <= track.point.y + track.extent.y + tol - 1;
    if (!near) {
        scrollTo(mChildPos.x, mChildPos.y);
        return;
    }
    S32 to = 0;
    if (vertical) {
        const S32 newStart = pt.y - mThumbMouseDelta;
        // An unmoved thumb must not scroll, because the conversion rounds: position 150 places the
        // thumb at 25, which converts back to 147.
        if (newStart != mVThumbStart &&
            thumbScroll(newStart, track.point.y, track.extent.y, mVThumbLength, mChildSize.y, mContentSize.y, &to))
            scrollTo(mChildPos.x, to);
    } else {
        const S32 newStart = pt.x - mThumbMouseDelta;
        if (newStart != mHThumbStart &&
            thumbScroll(newStart, track.point.x, track.extent.x, mHThumbLength, mChildSize.x, mContentSize.x, &to))
            scrollTo(to, mChildPos.y);
    }
}

// Repeats the scroll step while an arrow or the track is held down, driven by rendering instead of
// a timer.
void GuiScrollCtrl::onPreRender() {
    Hold hold(this);
    Parent::onPreRender();
    if (isDeleted() || !mDepressed)
        return;
    S32 interval;
    // These range tests need the page regions and the arrow regions to be consecutive in Region,
    // without thumbs or None among them.
    if (mHitRegion >= UpPage && mHitRegion <= RightPage)
        interval = 200;
    else if (mHitRegion >= UpArrow && mHitRegion <= RightArrow)
        interval = 20;
    else
        return;
    const U32 now = Gui::virtualMilliseconds();
    // Negative until the delay from onMouseDown has passed. A track pressed at 1000 has
    // mLastUpdated at 1500, so the first repeat comes after 1700; an arrow repeats after 1520.
    const S32 elapsed = S32(now - mLastUpdated);
    if (elapsed > 0 && elapsed > interval) {
        mLastUpdated = now;
        scrollByRegion(mHitRegion);
    }
}

// Scrolls by a row, or by a page with Ctrl. If nothing moved, the event goes on to the parent, so
// an outer scroll control takes over once an inner one reaches its end.
bool GuiScrollCtrl::wheel(const GuiEvent& event, bool up) {
    if (!mAwake || !mVisible)
        return false;
    const bool ctrl = (event.modifier & GuiInput::ModCtrl) != 0;
    const Point2I before = mChildOrigin;
    scrollByRegion(up ? (ctrl ? UpPage : UpArrow) : (ctrl ? DownPage : DownArrow));
    Hold hold(this);
    // The content has moved under a still pointer, so the children are told of a mouse move. Their
    // handlers may change the child list or delete children, hence the copy made of pointers that
    // are tested before use.
    std::vector<SimObjectPtr<GuiControl>> children;
    for (U32 i = 0; i < size(); i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(at(i)))
            children.emplace_back(c);
    for (SimObjectPtr<GuiControl>& c : children)
        if (c)
            c->onMouseMove(event);
    if (isDeleted())
        return true;
    if (mChildOrigin == before)
        if (GuiControl* parent = getParent())
            return up ? parent->onMouseWheelUp(event) : parent->onMouseWheelDown(event);
    return true;
}

bool GuiScrollCtrl::onMouseWheelUp(const GuiEvent& event) {
    return wheel(event, true);
}

bool GuiScrollCtrl::onMouseWheelDown(const GuiEvent& event) {
    return wheel(event, false);
}

// Handles keys only with willFirstRespond set. A key that maps to a region counts as handled even
// if the view cannot move that way; the others go to the parent.
bool GuiScrollCtrl::onKeyDown(const GuiEvent& event) {
    if (mWillFirstRespond) {
        Region region = None;
        switch (event.keyCode) {
        case GuiInput::KeyRight:
            region = RightArrow;
            break;
        case GuiInput::KeyLeft:
            region = LeftArrow;
            break;
        case GuiInput::KeyDown:
            region = DownArrow;
            break;
        case GuiInput::KeyUp:
            region = UpArrow;
            break;
        case GuiInput::KeyPageUp:
            region = UpPage;
            break;
        case GuiInput::KeyPageDown:
            region = DownPage;
            break;
        default:
            break;
        }
        if (region != None) {
            scrollByRegion(region);
            return true;
        }
    }
    return Parent::onKeyDown(event);
}

ConsoleMethod(GuiScrollCtrl, scrollToTop, void, 2, 2, "()") {
    object->scrollTo(0, 0);
}

// scrollTo cuts INT_MAX down to the last valid position. The horizontal position returns to 0 as
// well.
ConsoleMethod(GuiScrollCtrl, scrollToBottom, void, 2, 2, "()") {
    object->scrollTo(0, INT_MAX);
}

// atoi reads text that is not a number as 0, and scrollTo clamps the rest.
ConsoleMethod(GuiScrollCtrl, setScrollPosition, void, 4, 4, "(int x, int y)") {
    object->scrollTo(std::atoi(argv[2]), std::atoi(argv[3]));
}

ConsoleMethod(GuiScrollCtrl, getScrollPositionX, S32, 2, 2, "()") {
    return object->getChildRelPos().x;
}

ConsoleMethod(GuiScrollCtrl, getScrollPositionY, S32, 2, 2, "()") {
    return object->getChildRelPos().y;
}

// Compares the first child's bottom edge with that of the view, so a child shorter than the view
// counts as scrolled to the bottom. Without a child the answer is false.
bool GuiScrollCtrl::isScrolledToBottom() {
    GuiControl* child = size() ? dynamic_cast<GuiControl*>(at(0)) : nullptr;
    if (!child)
        return false;
    return child->getPosition().y + child->getHeight() <= mContentOrigin.y + mContentSize.y;
}
