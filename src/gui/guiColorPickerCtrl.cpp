/*
 * Draws a colour field with a selector and works out the colour under the selector by arithmetic,
 * without reading pixels back from the screen. The quad builders feed both the drawing and the
 * picking, so the mode switches in renderColorBox and fieldColorAt have to change together. Mouse
 * handlers and scripts move the selector through setSelectorPos, which only marks the position as
 * changed. The next onRender draws the field, computes mPickColor and, with mActionOnMove set,
 * runs the action.
 */
#include "gui/guiColorPickerCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "sim/scriptNumber.h"

#include <cstdio>
#include <vector>

IMPLEMENT_CLASS_RECORD(GuiColorPickerCtrl);

namespace {
const EnumTable::Enums kModeEnums[] = {
    {GuiColorPickerCtrl::pPallet, "Pallet"},
    {GuiColorPickerCtrl::pHorizColorRange, "HorizColor"},
    {GuiColorPickerCtrl::pVertColorRange, "VertColor"},
    {GuiColorPickerCtrl::pHorizColorBrightnessRange, "HorizBrightnessColor"},
    {GuiColorPickerCtrl::pVertColorBrightnessRange, "VertBrightnessColor"},
    {GuiColorPickerCtrl::pBlendColorRange, "BlendColor"},
    {GuiColorPickerCtrl::pHorizAlphaRange, "HorizAlpha"},
    {GuiColorPickerCtrl::pVertAlphaRange, "VertAlpha"},
    {GuiColorPickerCtrl::pDropperBackground, "Dropper"},
};

const ColorF colorWhite(1.0f, 1.0f, 1.0f, 1.0f);
const ColorF colorWhiteBlend(1.0f, 1.0f, 1.0f, 0.75f);
const ColorF colorBlack(0.0f, 0.0f, 0.0f, 1.0f);
// Fully transparent black: blending from it to colorBlack darkens the colours beneath gradually
// without shifting their hue.
const ColorF colorAlpha(0.0f, 0.0f, 0.0f, 0.0f);

// Rounds to the nearest byte, so 0.5 gives 127.5 + 0.5 = 128. Channels are expected within 0 to 1,
// because the cast to U8 wraps: 258 would become 2.
ColorI toColorI(const ColorF& c) {
    auto b = [](F32 v) { return U8(S32(v * 255.0f + 0.5f)); };
    return ColorI(b(c.red), b(c.green), b(c.blue), b(c.alpha));
}

ColorF toColorF(const ColorI& c) {
    return ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
}

// Texturing is switched off because the quads carry only vertex colours, which a bound texture
// would otherwise alter.
void blendState() {
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDisable(GL_TEXTURE_2D);
}

// A shaded quad as the graphics processor draws it: triangles (0, 1, 2) and (0, 2, 3).
struct ShadedQuad {
    // Corners run in order round the quad and c[i] belongs to p[i]. The split into two triangles
    // relies on this order.
    Point2I p[4];
    ColorF c[4];
};
typedef std::vector<ShadedQuad> Quads;

// Takes its colours clockwise from the top left. The top and bottom rows are separate strips of
// constant vertical colour, so the gradient between them starts and ends on the pure corner
// colours. The edges are inclusive: for a box at (1, 1) of 139 by 29 the strips cover y from 1 to
// 2, 2 to 28 and 28 to 29.
Quads blendBoxQuads(const RectI& r, const ColorF& c1, const ColorF& c2, const ColorF& c3, const ColorF& c4) {
    const S32 l = r.point.x, t = r.point.y, right = l + r.extent.x - 1, b = t + r.extent.y - 1;
    return {
        {{{l, t}, {right, t}, {right, t + 1}, {l, t + 1}}, {c1, c2, c2, c1}},
        {{{l, t + 1}, {right, t + 1}, {right, b - 1}, {l, b - 1}}, {c1, c2, c3, c4}},
        {{{l, b - 1}, {right, b - 1}, {right, b}, {l, b}}, {c4, c3, c3, c4}},
    };
}

Quads rangeBoxQuads(const RectI& r, bool vertical, S32 count, const ColorI* colours) {
    Quads quads;
    // One colour makes no band, and a count of 1 would divide by zero below.
    if (count < 2)
        return quads;
    const S32 l = r.point.x, t = r.point.y, right = l + r.extent.x - 1, b = t + r.extent.y - 1;
    // Bands have whole-pixel sizes and the last one takes the remainder. For nine colours across
    // 138 pixels, size is 138 / 8 = 17, so seven bands of 17 are followed by one of 19 that ends
    // exactly on the edge.
    const S32 size = (vertical ? b - t : right - l) / (count - 1);
    S32 p = vertical ? t : l;
    for (S32 i = 0; i < count - 1; i++) {
        const S32 end = i == count - 2 ? (vertical ? b : right) : p + size;
        const ColorF a = toColorF(colours[i]), c = toColorF(colours[i + 1]);
        // The corner order differs between the two directions so that the first two corners lie on
        // the starting edge and the last two on the far edge; the colours a, a, c, c then suit
        // both.
        if (vertical)
            quads.push_back({{{l, p}, {right, p}, {right, end}, {l, end}}, {a, a, c, c}});
        else
            quads.push_back({{{p, t}, {p, b}, {end, b}, {end, t}}, {a, a, c, c}});
        p = end;
    }
    return quads;
}

void drawQuads(const Quads& quads) {
    blendState();
    zuvedBegin(GL_QUADS);
    for (const ShadedQuad& q : quads)
        for (S32 i = 0; i < 4; i++) {
            // The colour has to be set before its vertex, since a vertex takes whatever colour is
            // current when it is issued.
            zuvedColor4f(q.c[i].red, q.c[i].green, q.c[i].blue, q.c[i].alpha);
            zuvedVertex2i(q.p[i].x, q.p[i].y);
        }
    zuvedEnd();
}

// The colour at a pixel's centre inside one triangle, by its barycentric weights.
bool triangleAt(const Point2I* p, const ColorF* c, S32 i0, S32 i1, S32 i2, F32 x, F32 y, ColorF* out) {
    const F32 x0 = F32(p[i0].x), y0 = F32(p[i0].y), x1 = F32(p[i1].x), y1 = F32(p[i1].y);
    const F32 x2 = F32(p[i2].x), y2 = F32(p[i2].y);
    // Twice the triangle's signed area. Dividing the weights by it makes them positive inside for
    // either winding, and zero means a collapsed triangle that covers nothing, such as one from a
    // very small control.
    const F32 area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0.0f)
        return false;
    const F32 w1 = ((x - x0) * (y2 - y0) - (x2 - x0) * (y - y0)) / area;
    const F32 w2 = ((x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)) / area;
    const F32 w0 = 1.0f - w1 - w2;
    // A small tolerance, so that rounding cannot make a point on the shared diagonal miss both
    // triangles of a quad.
    const F32 eps = 1e-4f;
    if (w0 < -eps || w1 < -eps || w2 < -eps)
        return false;
    auto mix = [&](F32 a, F32 b, F32 d) { return a * w0 + b * w1 + d * w2; };
    const ColorF &a = c[i0], &b = c[i1], &d = c[i2];
    *out = ColorF(mix(a.red, b.red, d.red), mix(a.green, b.green, d.green), mix(a.blue, b.blue, d.blue),
                  mix(a.alpha, b.alpha, d.alpha));
    return true;
}

// The colour the quads leave at pixel p (the last quad drawn over it wins).
bool quadsAt(const Quads& quads, const Point2I& p, ColorF* out) {
    // Samples at the pixel's centre, as rasterisation does: pixel 10 is tested at 10.5.
    const F32 x = F32(p.x) + 0.5f, y = F32(p.y) + 0.5f;
    bool hit = false;
    for (const ShadedQuad& q : quads)
        if (triangleAt(q.p, q.c, 0, 1, 2, x, y, out) || triangleAt(q.p, q.c, 0, 2, 3, x, y, out))
            hit = true;
    return hit;
}

// A colour drawn over another with source-alpha blending.
ColorF over(const ColorF& below, const ColorF& above) {
    // Black with alpha 0.25 over white leaves 0.75 in each colour channel. Alpha is blended by the
    // same factors, so alpha 0.5 over an opaque base gives 0.5 + 0.25 = 0.75, which is why
    // onRender sets the picked alpha back to 1.
    const F32 a = above.alpha;
    return ColorF(below.red * (1 - a) + above.red * a, below.green * (1 - a) + above.green * a,
                  below.blue * (1 - a) + above.blue * a, below.alpha * (1 - a) + above.alpha * a);
}
} // namespace

EnumTable gColorPickerModeTable(9, kModeEnums);

// The brightness modes use all nine entries, and the equal first two make a solid white band. The
// plain range modes start at entry 2 and take seven, magenta to black, which ends exactly at the
// last entry; changing the size means changing those counts as well.
ColorI GuiColorPickerCtrl::mColorRange[9] = {
    ColorI(255, 255, 255, 255), ColorI(255, 255, 255, 255), ColorI(255, 0, 255, 255),
    ColorI(0, 0, 255, 255),     ColorI(0, 255, 255, 255),   ColorI(0, 255, 0, 255),
    ColorI(255, 255, 0, 255),   ColorI(255, 0, 0, 255),     ColorI(0, 0, 0, 255),
};

void dglDrawBlendBox(const RectI& bounds, const ColorF& c1, const ColorF& c2, const ColorF& c3, const ColorF& c4) {
    drawQuads(blendBoxQuads(bounds, c1, c2, c3, c4));
}

void dglDrawBlendRangeBox(const RectI& bounds, bool vertical, U8 count, const ColorI* colours) {
    drawQuads(rangeBoxQuads(bounds, vertical, count, colours));
}

GuiColorPickerCtrl::GuiColorPickerCtrl() {
    mBounds.extent.set(140, 30);
    mActive = true;
}

void GuiColorPickerCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("ColorPicker");
    addField("BaseColor", TypeColorF, FIELD_OFFSET(mBaseColor, GuiColorPickerCtrl));
    addField("PickColor", TypeColorF, FIELD_OFFSET(mPickColor, GuiColorPickerCtrl));
    addField("SelectorGap", TypeS32, FIELD_OFFSET(mSelectorGap, GuiColorPickerCtrl));
    addField("DisplayMode", TypeEnum, FIELD_OFFSET(mDisplayMode, GuiColorPickerCtrl), 1, &gColorPickerModeTable);
    addField("ActionOnMove", TypeBool, FIELD_OFFSET(mActionOnMove, GuiColorPickerCtrl));
    endGroup("ColorPicker");
}

// Builds one arm of the cross as up to two lines, leaving a gap around the point so that the
// chosen colour stays visible. A piece is dropped when the point already lies on that edge. With
// the box from 1 to 140, the point at x = 50 and a half gap of 2, the pieces run from 1 to 46 and
// from 54 to 140.
std::vector<GuiColorPickerCtrl::Line> GuiColorPickerCtrl::selectorLines(const RectI& inner, const Point2I& point,
                                                                        S32 gapHalf, SelectorMode mode) {
    std::vector<Line> lines;
    // The gap applies in full on each side of the point. The S16 cast bounds it, so adding it to a
    // coordinate cannot overflow, though large settings wrap.
    const S32 gap = S32(S16(2 * gapHalf));
    const S32 right = inner.point.x + inner.extent.x, bottom = inner.point.y + inner.extent.y;
    if (mode == sHorizontal) {
        if (point.x != inner.point.x)
            lines.push_back({{inner.point.x, point.y - 1}, {point.x - gap, point.y - 1}});
        if (point.x != right)
            lines.push_back({{point.x + gap, point.y - 1}, {right, point.y - 1}});
    } else {
        if (point.y != inner.point.y + 1)
            lines.push_back({{point.x, inner.point.y}, {point.x, point.y - gap - 1}});
        if (point.y != bottom)
            lines.push_back({{point.x, point.y + gap}, {point.x, bottom}});
    }
    return lines;
}

void GuiColorPickerCtrl::drawSelector(const RectI& bounds, const Point2I& point, SelectorMode mode) {
    const ColorI colour = toColorI(colorWhiteBlend);
    for (const Line& l : selectorLines(bounds, point, mSelectorGap, mode))
        dglDrawLine(l.a, l.b, colour);
}

// Worked out from the same quads the field is drawn with, blended the way the frame blends them
// over an opaque background.
bool GuiColorPickerCtrl::fieldColorAt(const Point2I& p, ColorF* out) const {
    // The same inner box as in renderColorBox, but relative to the control. A 140 by 30 control
    // accepts x from 1 to 139 and y from 1 to 29; outside that there is no colour and out is not
    // written.
    const RectI inner(1, 1, mBounds.extent.x - 1, mBounds.extent.y - 1);
    if (p.x < inner.point.x || p.y < inner.point.y || p.x >= inner.point.x + inner.extent.x ||
        p.y >= inner.point.y + inner.extent.y)
        return false;
    ColorF base(0.0f, 0.0f, 0.0f, 1.0f), top;
    // Blends one set of quads over the result so far. Layers must be added in drawing order, and a
    // layer that misses the pixel leaves the base as it was.
    auto layer = [&](const Quads& quads) {
        if (quadsAt(quads, p, &top))
            base = over(base, top);
    };
    switch (mDisplayMode) {
    case pHorizColorRange:
    case pVertColorRange:
        layer(rangeBoxQuads(inner, mDisplayMode == pVertColorRange, 7, &mColorRange[2]));
        break;
    case pHorizColorBrightnessRange:
        layer(rangeBoxQuads(inner, false, 9, mColorRange));
        layer(blendBoxQuads(RectI(inner.point.x, inner.point.y + 1, inner.extent.x, inner.extent.y - 2), colorAlpha,
                            colorAlpha, colorBlack, colorBlack));
        // Matches the two-pixel black rectangle drawn last in this mode: in a control 30 high
        // these are rows 28 and 29.
        if (p.y >= inner.point.y + inner.extent.y - 2) // the black outline at the bottom
            base = colorBlack;
        break;
    case pVertColorBrightnessRange:
        layer(rangeBoxQuads(inner, true, 9, mColorRange));
        layer(blendBoxQuads(inner, colorAlpha, colorBlack, colorBlack, colorAlpha));
        break;
    case pBlendColorRange:
        layer(blendBoxQuads(inner, colorWhite, mBaseColor, colorBlack, colorBlack));
        break;
    case pHorizAlphaRange:
        layer(blendBoxQuads(inner, colorBlack, colorWhite, colorWhite, colorBlack));
        break;
    case pVertAlphaRange:
        layer(blendBoxQuads(inner, colorBlack, colorBlack, colorWhite, colorWhite));
        break;
    // The dropper draws no field of its own, so there is no colour to report and mPickColor stays
    // unchanged.
    case pDropperBackground:
        return false;
    default:
        base = mBaseColor;
        break;
    }
    *out = base;
    return true;
}

void GuiColorPickerCtrl::renderColorBox(const RectI& bounds) {
    const RectI inner(bounds.point.x + 1, bounds.point.y + 1, bounds.extent.x - 1, bounds.extent.y - 1);
    GuiControlProfile* profile = mProfile.get();
    if (profile && profile->mBorder)
        dglDrawRect(bounds, profile->mBorderColor);
    // The selector position is relative to the control, and the extra pixel moves it into the
    // inner box. onRender adds the same (1, 1) before asking for the colour, so mark and colour
    // refer to one spot.
    const Point2I sel(bounds.point.x + mSelectorPos.x + 1, bounds.point.y + mSelectorPos.y + 1);
    switch (mDisplayMode) {
    case pHorizColorRange:
        dglDrawBlendRangeBox(inner, false, 7, &mColorRange[2]);
        // Only x matters in a horizontal range, so one vertical line marks it; the two-dimensional
        // modes draw both lines.
        drawSelector(inner, sel, sVertical);
        break;
    case pVertColorRange:
        dglDrawBlendRangeBox(inner, true, 7, &mColorRange[2]);
        drawSelector(inner, sel, sHorizontal);
        break;
    case pHorizColorBrightnessRange:
        dglDrawBlendRangeBox(inner, false, 9, mColorRange);
        // The order of drawing matters: the darkening layer goes over the hues, the outline over
        // both, and the selector last so that nothing covers it.
        dglDrawBlendBox(RectI(inner.point.x, inner.point.y + 1, inner.extent.x, inner.extent.y - 2), colorAlpha,
                        colorAlpha, colorBlack, colorBlack);
        dglDrawRect(RectI(inner.point.x, inner.point.y + inner.extent.y - 2, inner.extent.x, 2), ColorI(0, 0, 0, 255));
        drawSelector(inner, sel, sHorizontal);
        drawSelector(inner, sel, sVertical);
        break;
    case pVertColorBrightnessRange:
        dglDrawBlendRangeBox(inner, true, 9, mColorRange);
        dglDrawBlendBox(inner, colorAlpha, colorBlack, colorBlack, colorAlpha);
        drawSelector(inner, sel, sHorizontal);
        drawSelector(inner, sel, sVertical);
        break;
    case pBlendColorRange:
        dglDrawBlendBox(inner, colorWhite, mBaseColor, colorBlack, colorBlack);
        drawSelector(inner, sel, sHorizontal);
        drawSelector(inner, sel, sVertical);
        break;
    case pHorizAlphaRange:
        dglDrawBlendBox(inner, colorBlack, colorWhite, colorWhite, colorBlack);
        drawSelector(inner, sel, sVertical);
        break;
    case pVertAlphaRange:
        dglDrawBlendBox(inner, colorBlack, colorBlack, colorWhite, colorWhite);
        drawSelector(inner, sel, sHorizontal);
        break;
    case pDropperBackground:
        break;
    default:
        dglDrawRectFill(inner, toColorI(mBaseColor));
        break;
    }
}

void GuiColorPickerCtrl::onRender(Point2I offset, const RectI& updateRect) {
    renderColorBox(RectI(offset, mBounds.extent));
    if (mPositionChanged) {
        // Cleared before the action runs, so a script that moves the selector from inside it sets
        // the flag anew and the next frame picks again.
        mPositionChanged = false;
        ColorF picked;
        if (mDisplayMode != pPallet && fieldColorAt(mSelectorPos + Point2I(1, 1), &picked)) {
            picked.alpha = 1.0f; // the frame holds opaque pixels
            // Stored before onAction, so a script called from there already reads the new colour.
            mPickColor = picked;
            Hold hold(this);
            if (mActionOnMove)
                onAction();
            // The action may have deleted the control; the hold above makes this check possible,
            // and drawing children must not follow.
            if (isDeleted())
                return;
        }
    }
    renderChildControls(offset, updateRect);
}

void GuiColorPickerCtrl::setSelectorPos(const Point2I& pos) {
    // Keeps the selector where the later shift by (1, 1) still falls inside the field. At 140 by
    // 30, x runs from 1 to 137 and y from 1 to 28, which become at most 138 and 29. The dropper
    // may use the control's full area.
    const RectI area = mDisplayMode == pDropperBackground ? RectI(0, 0, mBounds.extent.x, mBounds.extent.y)
                                                          : RectI(1, 1, mBounds.extent.x - 3, mBounds.extent.y - 2);
    auto clamp = [](S32 v, S32 lo, S32 hi) { return v < lo ? lo : v > hi ? hi : v; };
    mSelectorPos.set(clamp(pos.x, area.point.x, area.point.x + area.extent.x - 1),
                     clamp(pos.y, area.point.y, area.point.y + area.extent.y - 1));
    // Set even when the clamped position equals the old one, so each call makes the next render
    // pick again.
    mPositionChanged = true;
    setUpdate();
}

const char* GuiColorPickerCtrl::getScriptValue() {
    // One buffer serves all colour pickers, and the next call overwrites it, so a caller that
    // needs the text longer has to copy it.
    static char buffer[256];
    const ColorF v = getValue();
    std::snprintf(buffer, sizeof(buffer), "%f %f %f %f", v.red, v.green, v.blue, v.alpha);
    return buffer;
}

// Missing components keep their old values.
void GuiColorPickerCtrl::setScriptValue(const char* value) {
    // Parsing works on a copy that starts with the current colour, so mBaseColor changes only if
    // the parser reports success.
    F32 c[4] = {mBaseColor.red, mBaseColor.green, mBaseColor.blue, mBaseColor.alpha};
    if (value && ScriptNumber::toFloatList(value, 4, "GuiColorPickerCtrl colour", c))
        mBaseColor = ColorF(c[0], c[1], c[2], c[3]);
}

// Starts a drag, except in dropper mode, where the selector follows the plain mouse movement
// instead. The control is checked again after mouseLock, since it may be gone by then.
void GuiColorPickerCtrl::onMouseDown(const GuiEvent& event) {
    if (!mActive || mDisplayMode == pDropperBackground)
        return;
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    GuiControlProfile* profile = mProfile.get();
    if (profile && profile->mCanKeyFocus)
        setFirstResponder();
    if (mDisplayMode != pPallet)
        setSelectorPos(globalToLocalCoord(event.mousePoint));
    // Drags and the release act on this flag in the modes other than dropper, so a drag that did
    // not begin with an accepted press moves nothing.
    mMouseDown = true;
}

void GuiColorPickerCtrl::onMouseDragged(const GuiEvent& event) {
    if (mActive && (mMouseDown || mDisplayMode == pDropperBackground) && mDisplayMode != pPallet)
        setSelectorPos(globalToLocalCoord(event.mousePoint));
    // With mActionOnMove set, onRender already runs the action for each change, so this command
    // serves the other case. Nothing touches the control afterwards, so no hold is needed even if
    // the script deletes it.
    if (!mActionOnMove && mAltConsoleCommand && *mAltConsoleCommand)
        Con::evaluate(mAltConsoleCommand, false);
}

void GuiColorPickerCtrl::onMouseMove(const GuiEvent& event) {
    if (mActive && mDisplayMode == pDropperBackground)
        setSelectorPos(globalToLocalCoord(event.mousePoint));
}

// Ends a press with the action, or in dropper mode with the alternate command. Each script call
// may delete the control, so the flag and the mouse lock are touched only after isDeleted() has
// been checked.
void GuiColorPickerCtrl::onMouseUp(const GuiEvent&) {
    Hold hold(this);
    if (mActive && mMouseDown && mDisplayMode != pDropperBackground) {
        onAction();
        if (isDeleted())
            return;
        mMouseDown = false;
    } else if (mActive && mDisplayMode == pDropperBackground && mAltConsoleCommand && *mAltConsoleCommand) {
        Con::evaluate(mAltConsoleCommand, false);
        if (isDeleted())
            return;
    }
    mouseUnlock();
}

void GuiColorPickerCtrl::onMouseEnter(const GuiEvent&) {
    mMouseOver = true;
}

void GuiColorPickerCtrl::onMouseLeave(const GuiEvent&) {
    mMouseOver = false;
}

ConsoleMethod(GuiColorPickerCtrl, getSelectorPos, const char*, 2, 2, "()") {
    // The size here and in snprintf must stay equal. Two S32 values take at most 11 characters
    // each, so the text fits with room to spare.
    char* buffer = Con::getReturnBuffer(64);
    std::snprintf(buffer, 64, "%d %d", object->getSelectorPos().x, object->getSelectorPos().y);
    return buffer;
}

// Missing numbers are 0.
ConsoleMethod(GuiColorPickerCtrl, setSelectorPos, void, 3, 3, "(\"x y\")") {
    S32 x = 0, y = 0;
    std::sscanf(argv[2], "%d %d", &x, &y);
    // No range check is needed, as the setter clamps: "500 500" on a 140 by 30 control in a field
    // mode ends at (137, 28).
    object->setSelectorPos(Point2I(x, y));
}

ConsoleMethod(GuiColorPickerCtrl, updateColor, void, 2, 2, "()") {
    object->updateColor();
}
