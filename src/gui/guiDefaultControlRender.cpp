/*
 * Draws the boxes, borders and bitmap frames of controls straight through dgl, using the colours
 * and bitmap pieces of a profile. renderBorder chooses a style from the profile's mBorder: 1 to 5
 * are built from lines and rectangles, -1 to -3 from bitmap pieces. The bitmap routes check with
 * arrayHolds that the profile has enough pieces, then let a Frame set the corners at natural size
 * and stretch the rest between them. The box functions fill first and draw their edges afterwards,
 * because the edges lie inside the filled bounds.
 */
#include "gui/guiDefaultControlRender.h"

#include "gfx/dgl.h"
#include "gui/guiTypes.h"

namespace {

// Outermost pixel columns and rows that still belong to the bounds, hence the minus one: a box at
// x 10 with width 64 has l = 10 and r = 73.
struct Edges {
    S32 l, t, r, b;
    explicit Edges(const RectI& bounds)
        : l(bounds.point.x), t(bounds.point.y), r(bounds.point.x + bounds.extent.x - 1),
          b(bounds.point.y + bounds.extent.y - 1) {}
};

void line(S32 x1, S32 y1, S32 x2, S32 y2, const ColorI& colour) {
    dglDrawLine(x1, y1, x2, y2, colour);
}

// The source of a stretched piece loses one pixel at each end of every stretched direction.
RectI insetColumns(const RectI& r) {
    // A piece must be at least three pixels wide to leave a source column: width 3 gives 1, width
    // 2 gives 0.
    return RectI(r.point.x + 1, r.point.y, r.extent.x - 2, r.extent.y);
}
RectI insetRows(const RectI& r) {
    return RectI(r.point.x, r.point.y + 1, r.extent.x, r.extent.y - 2);
}

// The pieces of a frame, in their places around the bounds.
struct Frame {
    TextureObject* texture;
    // Held by reference, so a Frame must not outlive the bounds it was built from; each one here
    // is a local of a single draw call.
    const RectI& bounds;

    void corner(const RectI& piece, S32 x, S32 y) const { dglDrawBitmapSR(texture, Point2I(x, y), piece); }
    void stretch(const RectI& dst, const RectI& src) const {
        dglDrawBitmapStretchSR(texture, dst, src, GFlip_None, 0.0f);
    }
    // Corners and the four edges; topLeft..bottomRight name the eight outer pieces.
    void outer(const RectI& tl, const RectI& top, const RectI& tr, const RectI& left, const RectI& right,
               const RectI& bl, const RectI& bottom, const RectI& br) const {
        const S32 x = bounds.point.x, y = bounds.point.y, w = bounds.extent.x, h = bounds.extent.y;
        corner(tl, x, y);
        corner(tr, x + w - tr.extent.x, y);
        corner(bl, x, y + h - bl.extent.y);
        corner(br, x + w - br.extent.x, y + h - br.extent.y);
        // Each edge fills the gap between its own two corners, so corners may differ in size. With
        // bounds 100 wide and top corners of 8 and 12, the top edge starts at x + 8 and is 80
        // wide. Bounds smaller than two facing corners would make that length negative.
        stretch(RectI(x + tl.extent.x, y, w - tl.extent.x - tr.extent.x, top.extent.y), insetColumns(top));
        stretch(RectI(x + bl.extent.x, y + h - bottom.extent.y, w - bl.extent.x - br.extent.x, bottom.extent.y),
                insetColumns(bottom));
        stretch(RectI(x, y + tl.extent.y, left.extent.x, h - tl.extent.y - bl.extent.y), insetRows(left));
        stretch(RectI(x + w - right.extent.x, y + tr.extent.y, right.extent.x, h - tr.extent.y - br.extent.y),
                insetRows(right));
    }
};

// The null test must come first, as the later terms read the profile. A negative start is refused
// before it can index the array, and the size is cast to keep the comparison signed. Start 9 with
// count 9 needs at least 18 rectangles.
bool arrayHolds(GuiControlProfile* profile, S32 start, S32 count) {
    return profile && start >= 0 && profile->mTextureHandle && S32(profile->mBitmapArrayRects.size()) >= start + count;
}

// Indexes without a check, so the caller must first have arrayHolds confirm eight pieces. There is
// no centre piece: the inside of the bounds stays as it was.
void renderEightPieceFrame(const RectI& bounds, GuiControlProfile* profile) {
    const std::vector<RectI>& R = profile->mBitmapArrayRects;
    dglClearBitmapModulation();
    Frame frame{profile->mTextureHandle.getObject(), bounds};
    frame.outer(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7]);
}

} // namespace

void renderRaisedBox(const RectI& bounds, GuiControlProfile* profile) {
    const Edges e(bounds);
    dglDrawRectFill(bounds, profile->mFillColor);
    // Light on the left and top, dark on the bottom and right make the box stand out. The light
    // lines end one pixel short, leaving the shared corners to the dark ones.
    line(e.l, e.t, e.l, e.b - 1, profile->mBevelColorHL);
    line(e.l, e.t, e.r - 1, e.t, profile->mBevelColorHL);
    line(e.l, e.b, e.r, e.b, profile->mBevelColorLL);
    line(e.r, e.b - 1, e.r, e.t, profile->mBevelColorLL);
    // Second ring, one pixel further in and only on the shaded sides, which deepens the shadow.
    line(e.l + 1, e.b - 1, e.r - 1, e.b - 1, profile->mBorderColor);
    line(e.r - 1, e.b - 2, e.r - 1, e.t + 1, profile->mBorderColor);
}

void renderSlightlyRaisedBox(const RectI& bounds, GuiControlProfile* profile) {
    const Edges e(bounds);
    dglDrawRectFill(bounds, profile->mFillColor);
    // One ring only, and here the light lines run the full length, so the dark ones start one
    // pixel later.
    line(e.l, e.t, e.l, e.b, profile->mBevelColorHL);
    line(e.l, e.t, e.r, e.t, profile->mBevelColorHL);
    line(e.l + 1, e.b, e.r, e.b, profile->mBorderColor);
    line(e.r, e.t + 1, e.r, e.b - 1, profile->mBorderColor);
}

void renderLoweredBox(const RectI& bounds, GuiControlProfile* profile) {
    const Edges e(bounds);
    dglDrawRectFill(bounds, profile->mFillColor);
    // The raised box's light is reversed: highlight at the bottom and right, shadow at the top and
    // left, with the inner ring on the shadowed sides.
    line(e.l, e.b, e.r, e.b, profile->mBevelColorHL);
    line(e.r, e.b - 1, e.r, e.t, profile->mBevelColorHL);
    line(e.l, e.t, e.r - 1, e.t, profile->mBevelColorLL);
    line(e.l, e.t + 1, e.l, e.b - 1, profile->mBevelColorLL);
    line(e.l + 1, e.t + 1, e.r - 2, e.t + 1, profile->mBorderColor);
    line(e.l + 1, e.t + 2, e.l + 1, e.b - 2, profile->mBorderColor);
}

void renderSlightlyLoweredBox(const RectI& bounds, GuiControlProfile* profile) {
    const Edges e(bounds);
    dglDrawRectFill(bounds, profile->mFillColor);
    line(e.l, e.b, e.r, e.b, profile->mBevelColorHL);
    line(e.r, e.t, e.r, e.b - 1, profile->mBevelColorHL);
    line(e.l, e.t, e.l, e.b - 1, profile->mBorderColor);
    line(e.l + 1, e.t, e.r - 1, e.t, profile->mBorderColor);
}

// Reads the profile at once, so it must not be null, although the bitmap functions accept that. A
// value without a case, such as 0, draws nothing.
void renderBorder(const RectI& bounds, GuiControlProfile* profile) {
    const Edges e(bounds);
    switch (profile->mBorder) {
    case 1:
        dglDrawRect(bounds, profile->mBorderColor);
        break;
    case 2:
        // An etched groove: on every side a highlight line runs beside a mBorderColorNA line, and
        // the inside is not filled.
        line(e.l + 1, e.t + 1, e.l + 1, e.b - 2, profile->mBevelColorHL);
        line(e.l + 2, e.t + 1, e.r - 2, e.t + 1, profile->mBevelColorHL);
        line(e.r, e.t, e.r, e.b, profile->mBevelColorHL);
        line(e.l, e.b, e.r - 1, e.b, profile->mBevelColorHL);
        line(e.l, e.t, e.r - 1, e.t, profile->mBorderColorNA);
        line(e.l, e.t + 1, e.l, e.b - 1, profile->mBorderColorNA);
        line(e.l + 1, e.b - 1, e.r - 1, e.b - 1, profile->mBorderColorNA);
        line(e.r - 1, e.t + 1, e.r - 1, e.b - 2, profile->mBorderColorNA);
        break;
    case 3:
        line(e.l, e.b, e.r, e.b, profile->mBevelColorHL);
        line(e.r, e.t, e.r, e.b - 1, profile->mBevelColorHL);
        line(e.l + 1, e.b - 1, e.r - 1, e.b - 1, profile->mFillColor);
        line(e.r - 1, e.t + 1, e.r - 1, e.b - 2, profile->mFillColor);
        line(e.l, e.t, e.l, e.b - 1, profile->mBorderColorNA);
        line(e.l + 1, e.t, e.r - 1, e.t, profile->mBorderColorNA);
        line(e.l + 1, e.t + 1, e.l + 1, e.b - 2, profile->mBevelColorLL);
        line(e.l + 2, e.t + 1, e.r - 2, e.t + 1, profile->mBevelColorLL);
        break;
    case 4:
        // The same shading as renderRaisedBox but without the fill, so what was drawn inside
        // remains visible.
        line(e.l, e.t, e.l, e.b - 1, profile->mBevelColorHL);
        line(e.l + 1, e.t, e.r, e.t, profile->mBevelColorHL);
        line(e.l, e.b, e.r, e.b, profile->mBevelColorLL);
        line(e.r, e.t + 1, e.r, e.b - 1, profile->mBevelColorLL);
        line(e.l + 1, e.b - 1, e.r - 1, e.b - 1, profile->mBorderColor);
        line(e.r - 1, e.t + 1, e.r - 1, e.b - 2, profile->mBorderColor);
        break;
    case 5:
        renderFilledBorder(bounds, profile);
        break;
    case -1:
        if (arrayHolds(profile, 0, 8))
            renderEightPieceFrame(bounds, profile);
        else
            renderSizableBitmapBordersFilled(bounds, 1, profile);
        break;
    case -2:
        renderSizableBitmapBordersFilled(bounds, 1, profile);
        break;
    case -3:
        renderFixedBitmapBordersFilled(bounds, 1, profile);
        break;
    default:
        break;
    }
}

void renderFilledBorder(const RectI& bounds, GuiControlProfile* profile) {
    renderFilledBorder(bounds, profile->mBorderColor, profile->mFillColor);
}

void renderFilledBorder(const RectI& bounds, const ColorI& borderColor, const ColorI& fillColor) {
    dglDrawRect(bounds, borderColor);
    // Shrinks by one pixel on each side so that the fill does not cover the border: 64 by 20
    // becomes 62 by 18.
    const RectI inside(bounds.point.x + 1, bounds.point.y + 1, bounds.extent.x - 2, bounds.extent.y - 2);
    dglDrawRectFill(inside, fillColor);
}

void renderSizableBitmapBordersFilled(const RectI& bounds, S32 baseMultiplier, GuiControlProfile* profile) {
    // The multiplier counts sets of nine pieces from one: 1 starts at index 0, 2 at index 9. Zero
    // gives -9, which arrayHolds refuses, so nothing is drawn.
    renderSizableBitmapBordersFilledIndex(bounds, 9 * (baseMultiplier - 1), profile);
}

void renderSizableBitmapBordersFilledIndex(const RectI& bounds, S32 startIndex, GuiControlProfile* profile) {
    if (!arrayHolds(profile, startIndex, 9))
        return;
    const RectI* P = profile->mBitmapArrayRects.data() + startIndex;
    dglClearBitmapModulation();
    Frame frame{profile->mTextureHandle.getObject(), bounds};
    // The pieces lie row by row in a three by three grid; index 4 is the centre, so it is skipped
    // here and drawn last.
    frame.outer(P[0], P[1], P[2], P[3], P[5], P[6], P[7], P[8]);
    const S32 x = bounds.point.x, y = bounds.point.y, w = bounds.extent.x, h = bounds.extent.y;
    // The centre is bounded by the thickness of the edge pieces, not by the corners. Bounds of 100
    // by 40 with side edges 8 wide and top and bottom edges 6 high leave 84 by 28.
    const RectI centre(x + P[3].extent.x, y + P[1].extent.y, w - P[3].extent.x - P[5].extent.x,
                       h - P[1].extent.y - P[7].extent.y);
    frame.stretch(centre, insetRows(insetColumns(P[4])));
}

void renderFixedBitmapBordersFilled(const RectI& bounds, S32 baseMultiplier, GuiControlProfile* profile) {
    // Sets hold three pieces here, so multiplier 2 starts at index 3.
    renderFixedBitmapBordersFilledIndex(bounds, 3 * (baseMultiplier - 1), profile);
}

void renderFixedBitmapBordersFilledIndex(const RectI& bounds, S32 startIndex, GuiControlProfile* profile) {
    if (!arrayHolds(profile, startIndex, 3))
        return;
    const RectI* P = profile->mBitmapArrayRects.data() + startIndex;
    const RectI& left = P[0];
    const RectI& middle = P[1];
    const RectI& end = P[2];
    dglClearBitmapModulation();
    Frame frame{profile->mTextureHandle.getObject(), bounds};
    const S32 x = bounds.point.x, y = bounds.point.y, w = bounds.extent.x;
    frame.corner(left, x, y);
    frame.corner(end, x + w - end.extent.x, y);
    // Only the width follows the bounds; the height comes from the bitmap pieces and the bounds'
    // height is ignored.
    frame.stretch(RectI(x + left.extent.x, y, w - left.extent.x - end.extent.x, middle.extent.y), insetColumns(middle));
}
