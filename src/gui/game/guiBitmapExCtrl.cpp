/*
 * Draws a bitmap control's texture scaled about a pivot, turned, mirrored, tinted and blended, and
 * opens those settings to scripts. Waking asks for the texture and sleeping drops it, so rendering
 * must cope with having none. Fields write straight into the members, while script methods go
 * through the setters. Each render works out the rectangle from the bounds, pivot and scale, draws
 * between setting and clearing the shared drawing state, then draws the children on top.
 */
#include "gui/game/guiBitmapExCtrl.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiBitmapExCtrl);

namespace {

constexpr S32 kBlend = 0x0BE2, kBlendSrc = 0x0BE1, kBlendDst = 0x0BE0;

const EnumTable::Enums kBlendFactorEnums[] = {
    {kBlend, "BLEND"},
    {kBlendSrc, "BLEND SRC"},
    {kBlendDst, "BLEND DST"},
    {GL_ZERO, "ZERO"},
    {GL_ONE, "ONE"},
    {GL_SRC_COLOR, "SRC COLOR"},
    {GL_ONE_MINUS_SRC_COLOR, "ONE MINUS SRC COLOR"},
    {GL_SRC_ALPHA, "SRC ALPHA"},
    {GL_ONE_MINUS_SRC_ALPHA, "ONE MINUS SRC ALPHA"},
    {GL_DST_ALPHA, "DST ALPHA"},
    {GL_ONE_MINUS_DST_ALPHA, "ONE MINUS DST ALPHA"},
    {GL_DST_COLOR, "DST COLOR"},
    {GL_ONE_MINUS_DST_COLOR, "ONE MINUS DST COLOR"},
    {GL_SRC_ALPHA_SATURATE, "SRC ALPHA SATURATE"},
};
// The count is written by hand and must match the rows above.
EnumTable gBlendFactorTable(14, kBlendFactorEnums);

// The three state names are not factors: they draw with the side's usual factor.
U32 blendFactor(S32 value, U32 usual) {
    // Any other stored number goes through unchanged, even one that is not in the table.
    return value == kBlend || value == kBlendSrc || value == kBlendDst ? usual : U32(value);
}

// Script numbers: a float truncated to a whole number, negatives giving 0.
U32 wholeOrZero(const char* text) {
    return ScriptNumber::saturateToU32(dAtof(text));
}

} // namespace

void GuiBitmapExCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Extended");
    addField("SrcBlend", TypeEnum, FIELD_OFFSET(mSrcBlend, GuiBitmapExCtrl), 1, &gBlendFactorTable);
    addField("DstBlend", TypeEnum, FIELD_OFFSET(mDstBlend, GuiBitmapExCtrl), 1, &gBlendFactorTable);
    addField("Angle", TypeF32, FIELD_OFFSET(mAngle, GuiBitmapExCtrl));
    addField("Flip", TypePoint2I, FIELD_OFFSET(mFlip, GuiBitmapExCtrl));
    addField("Pivot", TypePoint2I, FIELD_OFFSET(mPivot, GuiBitmapExCtrl));
    addField("Scale", TypePoint2F, FIELD_OFFSET(mScale, GuiBitmapExCtrl));
    addField("Color", TypeColorF, FIELD_OFFSET(mColor, GuiBitmapExCtrl));
    endGroup("Extended");
}

GuiBitmapExCtrl::~GuiBitmapExCtrl() {
    mTextureHandle = TextureHandle();
}

bool GuiBitmapExCtrl::onWake() {
    // False also when the script's wake callback deleted the control.
    if (!Parent::onWake())
        return false;
    setActive(true);
    // onSleep empties the handle, so each wake asks for the texture again by its stored name.
    setBitmap(mBitmapName, false);
    return true;
}

void GuiBitmapExCtrl::onSleep() {
    mTextureHandle = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapExCtrl::setAngle(F32 angle) {
    // 450 is stored as 90, -450 as -90.
    mAngle = std::fmod(angle, 360.0f);
    setUpdate();
}

void GuiBitmapExCtrl::setFlip(U32 word) {
    // Higher bits are ignored: 3 stores (1, 1), 4 stores (0, 0).
    mFlip.set((word & 1) ? 1 : 0, (word & 2) ? 1 : 0);
    setUpdate();
}

void GuiBitmapExCtrl::setFlip(U32 x, U32 y) {
    mFlip.set(x ? 1 : 0, y ? 1 : 0);
    setUpdate();
}

void GuiBitmapExCtrl::setPivot(U32 x, U32 y) {
    setPivot(Point2I(S32(x), S32(y)));
}

void GuiBitmapExCtrl::setPivot(const Point2I& pivot) {
    mPivot = pivot;
    setUpdate();
}

void GuiBitmapExCtrl::setScale(const Point2F& scale) {
    // Keeps zero and negative scales; only the two-number overload replaces them.
    mScale = scale;
    setUpdate();
}

void GuiBitmapExCtrl::setScale(F32 x, F32 y) {
    setScale(Point2F(x <= 0.0f ? 1.0f : x, y <= 0.0f ? 1.0f : y));
}

void GuiBitmapExCtrl::setColor(const ColorF& color) {
    mColor = color;
    setUpdate();
}

void GuiBitmapExCtrl::setColor(U32 r, U32 g, U32 b, U32 a) {
    mColor = ColorF(F32(r), F32(g), F32(b), F32(a));
}

S32 GuiBitmapExCtrl::truncToInt(F32 value) {
    // Only NaN differs from itself. It must be caught first: it fails both range tests below, and
    // converting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // The largest float below 2^31; the next one up no longer fits an S32.
    if (value >= 2147483520.0f)
        return S32(2147483520);
    if (value <= -2147483648.0f)
        return S32(-2147483647 - 1);
    return S32(value);
}

// The point that scaling leaves in place is the control's centre minus the pivot. With offset 100,
// width 64, pivot 0 and scale 2, that point is 132, the edges at -32 and 32 become -64 and 64, and
// the result is left 68, width 128. With pivot 32 the left edge stays at 100 instead.
RectI GuiBitmapExCtrl::destinationRect(const Point2I& offset) const {
    // Whole halves: an odd width of 65 is drawn 64 wide at scale 1.
    const S32 hw = mBounds.extent.x / 2, hh = mBounds.extent.y / 2;
    // In 64 bits: any pivot a script stores stays in range.
    const F32 ox = F32(S64(offset.x) + hw - mPivot.x), oy = F32(S64(offset.y) + hh - mPivot.y);
    F32 x0 = F32(S64(mPivot.x) - hw), x1 = F32(S64(mPivot.x) + hw);
    F32 y0 = F32(S64(mPivot.y) - hh), y1 = F32(S64(mPivot.y) + hh);
    if (mScale.x != 1.0f)
        x0 *= mScale.x, x1 *= mScale.x;
    if (mScale.y != 1.0f)
        y0 *= mScale.y, y1 *= mScale.y;
    // Sizes in 64-bit, so that huge scales give huge (clipped) rectangles, not wrapped ones.
    const S32 left = truncToInt(ox + x0), top = truncToInt(oy + y0);
    // Taken between the truncated edges, so the right edge lands on its own truncated position. A
    // negative scale swaps the edges and gives a negative size.
    const S64 w = S64(truncToInt(ox + x1)) - left, h = S64(truncToInt(oy + y1)) - top;
    return RectI(left, top, S32(std::clamp<S64>(w, -0x7FFFFFFF, 0x7FFFFFFF)),
                 S32(std::clamp<S64>(h, -0x7FFFFFFF, 0x7FFFFFFF)));
}

void GuiBitmapExCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (mTextureHandle) {
        const RectI dst = destinationRect(offset);
        const S32 iw = S32(mTextureHandle.getWidth()), ih = S32(mTextureHandle.getHeight());
        RectI src(0, 0, iw, ih);
        TextureObject* texture = mTextureHandle.getObject();
        // When wrapping, the source takes the control's size in texels instead of the image's, so
        // a 64-texel image in a 256-wide control repeats four times. The size checks keep the
        // divisions from dividing by zero.
        if (mWrap && iw > 0 && ih > 0) {
            src.extent.set(S32(F32(iw) * (F32(mBounds.extent.x) / F32(iw))),
                           S32(F32(ih) * (F32(mBounds.extent.y) / F32(ih))));
            // The wrap mode belongs to the bound texture, not to the draw call, so the texture is
            // bound before its mode is set.
            zuvedBindTexture(GL_TEXTURE_2D, mTextureHandle.getGLName());
            zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        // Tint and blend factors outlast the draw call; both are cleared after it so that the
        // children don't inherit them.
        dglSetBitmapModulation(mColor);
        dglSetBitmapBlend(blendFactor(mSrcBlend, GL_SRC_ALPHA), blendFactor(mDstBlend, GL_ONE_MINUS_SRC_ALPHA));
        dglDrawBitmapStretchSR(texture, dst, src, getFlip(), mAngle);
        dglClearBitmapBlend();
        dglClearBitmapModulation();
        // Puts clamping back, since other users of the same texture would otherwise draw with
        // repeat.
        if (mWrap && iw > 0 && ih > 0) {
            zuvedBindTexture(GL_TEXTURE_2D, mTextureHandle.getGLName());
            zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        }
    }
    // Without a texture the outline is drawn even if the profile asks for no border; without a
    // profile its colour has zero alpha.
    GuiControlProfile* profile = mProfile.get();
    if ((profile && profile->mBorder) || !mTextureHandle)
        dglDrawRect(RectI(offset, mBounds.extent), profile ? profile->mBorderColor : ColorI(0, 0, 0, 0));
    renderChildControls(offset, updateRect);
}

// ---- script methods ----

ConsoleMethod(GuiBitmapExCtrl, setBitmap, void, 3, 3, "guiBitmapExCtrl.setBitmap(blah)") {
    object->GuiBitmapCtrl::setBitmap(argv[2], false);
}

ConsoleMethod(GuiBitmapExCtrl, setValue, void, 4, 4, "guiBitmapExCtrl.setValue(xAxis, yAxis)") {
    object->GuiBitmapCtrl::setValue(dAtoi(argv[2]), dAtoi(argv[3]));
}

ConsoleMethod(GuiBitmapExCtrl, getAngle, F32, 2, 2, "guiBitmapExCtrl.getAngle()") {
    return object->getAngle();
}

ConsoleMethod(GuiBitmapExCtrl, getFlip, S32, 2, 2, "guiBitmapExCtrl.getFlip()") {
    return S32(object->getFlip());
}

ConsoleMethod(GuiBitmapExCtrl, getPivot, const char*, 2, 2, "guiBitmapExCtrl.getPivot()") {
    char* buffer = Con::getReturnBuffer(32);
    // Two S32 values take at most 11 characters each, so with the blank and closing zero 24 bytes
    // are enough.
    std::snprintf(buffer, 32, "%d %d", object->getPivot().x, object->getPivot().y);
    return buffer;
}

ConsoleMethod(GuiBitmapExCtrl, getScale, const char*, 2, 2, "guiBitmapExCtrl.getScale()") {
    // Every value whole, however large.
    const Point2F& s = object->getScale();
    // The first call only measures. A fixed buffer would have to allow for the largest floats,
    // which print 39 digits before the point.
    const int n = std::snprintf(nullptr, 0, "%f %f", s.x, s.y) + 1;
    char* buffer = Con::getReturnBuffer(U32(n));
    std::snprintf(buffer, size_t(n), "%f %f", s.x, s.y);
    return buffer;
}

ConsoleMethod(GuiBitmapExCtrl, getColor, const char*, 2, 2, "guiBitmapExCtrl.getColor()") {
    const ColorF& c = object->getColor();
    const int n = std::snprintf(nullptr, 0, "%f %f %f %f", c.red, c.green, c.blue, c.alpha) + 1;
    char* buffer = Con::getReturnBuffer(U32(n));
    std::snprintf(buffer, size_t(n), "%f %f %f %f", c.red, c.green, c.blue, c.alpha);
    return buffer;
}

ConsoleMethod(GuiBitmapExCtrl, setAngle, void, 3, 3, "guiBitmapExCtrl.setAngle(angle)") {
    F32 angle;
    if (ScriptNumber::toFloat(argv[2], "GuiBitmapExCtrl::setAngle angle", &angle))
        object->setAngle(angle);
}

ConsoleMethod(GuiBitmapExCtrl, setFlip, void, 4, 4, "guiBitmapExCtrl.setFlip(xAxis, yAxis)") {
    object->setFlip(U32(dAtoi(argv[2])), U32(dAtoi(argv[3])));
}

ConsoleMethod(GuiBitmapExCtrl, setPivot, void, 4, 4, "guiBitmapExCtrl.setPivot(xAxis, yAxis)") {
    object->setPivot(Point2I(dAtoi(argv[2]), dAtoi(argv[3])));
}

ConsoleMethod(GuiBitmapExCtrl, setScale, void, 4, 4, "guiBitmapExCtrl.setScale(xAxis, yAxis)") {
    F32 scale[2];
    // If either number is refused, both axes keep their old scale.
    if (ScriptNumber::toFloats(argv + 2, 2, "GuiBitmapExCtrl::setScale scale", scale))
        object->setScale(scale[0], scale[1]);
}

ConsoleMethod(GuiBitmapExCtrl, setColor, void, 6, 6, "guiBitmapExCtrl.setColor(red, green, blue, alpha)") {
    // Fractions are lost on the way: 0.75 arrives as 0.
    object->setColor(wholeOrZero(argv[2]), wholeOrZero(argv[3]), wholeOrZero(argv[4]), wholeOrZero(argv[5]));
}
