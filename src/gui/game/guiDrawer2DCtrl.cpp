/*
 * Keeps one texture and draws it either tiled or as a single scaled and rotated image, with child
 * controls on top. The texture is held only between wake and sleep when it comes from the bitmap
 * name: sleeping drops it and waking loads it again by that name. The script's setValue moves the
 * tiling start point, which the single image ignores.
 */
#include "gui/game/guiDrawer2DCtrl.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/game/guiGameBitmap.h"
#include "gui/guiBitmapCtrl.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"

IMPLEMENT_CLASS_RECORD(GuiDrawer2DCtrl);

GuiDrawer2DCtrl::~GuiDrawer2DCtrl() {
    mTexture = TextureHandle();
}

bool GuiDrawer2DCtrl::setBitmapField(void* object, const char* data) {
    static_cast<GuiDrawer2DCtrl*>(object)->setBitmap(data, false);
    // setBitmap has already stored the interned name, so false tells the console not to write the
    // field itself.
    return false;
}

void GuiDrawer2DCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addProtectedField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiDrawer2DCtrl), &setBitmapField,
                      &defaultProtectedGetFn);
    addField("PositionBitmap", TypePoint2I, FIELD_OFFSET(mPositionBitmap, GuiDrawer2DCtrl));
    addField("ScaleBitmap", TypePoint2F, FIELD_OFFSET(mScaleBitmap, GuiDrawer2DCtrl));
    addField("wrap", TypeBool, FIELD_OFFSET(mWrap, GuiDrawer2DCtrl));
    addField("spin", TypeF32, FIELD_OFFSET(mSpin, GuiDrawer2DCtrl));
    endGroup("Misc");
}

bool GuiDrawer2DCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    // Reloads what onSleep released. A texture set by handle does not survive this, because only
    // the name is remembered.
    setBitmap(mBitmapName, false);
    return true;
}

void GuiDrawer2DCtrl::onSleep() {
    mTexture = TextureHandle();
    Parent::onSleep();
}

void GuiDrawer2DCtrl::inspectPostApply() {
    Parent::inspectPostApply();
    // Only a control with no size in either direction takes the bitmap's size; an extent already
    // chosen is kept.
    if (!mWrap && mBounds.extent.x == 0 && mBounds.extent.y == 0 && mTexture)
        mBounds.extent.set(S32(mTexture.getWidth()), S32(mTexture.getHeight()));
}

void GuiDrawer2DCtrl::resizeToTexture() {
    if (!mTexture)
        return;
    mBounds.extent.set(S32(mTexture.getWidth()), S32(mTexture.getHeight()));
    // Passing the same extent as old and new makes the control apply its sizing rules again
    // although the parent did not change.
    if (GuiControl* parent = getParent())
        parentResized(parent->getExtent(), parent->getExtent());
}

void GuiDrawer2DCtrl::setBitmap(const char* name, bool resize) {
    loadGuiBitmap(name, mBitmapName, mTexture);
    if (resize)
        resizeToTexture();
    setUpdate();
}

// Leaves mBitmapName as it was, so the field and the texture shown can differ until the next load
// by name.
void GuiDrawer2DCtrl::setBitmap(const TextureHandle& handle, bool resize) {
    mTexture = handle;
    if (resize)
        resizeToTexture();
}

void GuiDrawer2DCtrl::setValue(S32 x, S32 y) {
    // In 64 bits: a script's value near the integer range's end does not overflow.
    S64 sx = x, sy = y;
    // The half-bitmap shift comes before the wrap: x = 240 with a 64-pixel-wide bitmap gives 272,
    // stored as 16.
    if (mTexture) {
        sx += S64(mTexture.getWidth() / 2);
        sy += S64(mTexture.getHeight() / 2);
    }
    // Into 0..255 as adding 256 while negative would bring it, without looping up from far below.
    auto wrap = [](S64 v) {
        // The remainder takes the sign of v, so negative results need one more 256: -300 gives
        // -44, then 212.
        const S64 r = v % 256;
        return S32(r < 0 ? r + 256 : r);
    };
    mStartPoint.set(wrap(sx), wrap(sy));
}

void GuiDrawer2DCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (mTexture) {
        dglClearBitmapModulation();
        const S32 w = S32(mTexture.getWidth()), h = S32(mTexture.getHeight());
        const RectI src(0, 0, w, h);
        if (mWrap) {
            GuiBitmapCtrl::drawWrapped(mTexture.getObject(), w, h, offset, mBounds.extent, mStartPoint, updateRect);
        } else {
            // A huge finite scale is held at the integer range, never converted past it.
            using ScriptNumber::saturateToS32;
            const F32 sw = mScaleBitmap.x * F32(w), sh = mScaleBitmap.y * F32(h);
            // Subtracting the growth from the position keeps the bottom right corner fixed: a
            // width of 100 at scale 1.5 starts 50 pixels further left and still ends at 100.
            const RectI dst(saturateToS32(F32(offset.x + mPositionBitmap.x) - (sw - F32(w))),
                            saturateToS32(F32(offset.y + mPositionBitmap.y) - (sh - F32(h))), saturateToS32(sw),
                            saturateToS32(sh));
            dglDrawBitmapRotated(mTexture.getObject(), dst, src, GFlip_None, mSpin,
                                 Point2I(dst.extent.x / 2, dst.extent.y));
        }
    }
    // Without a texture the outline is drawn even if the profile has no border, so an empty
    // control can still be seen.
    if ((mProfile && mProfile->mBorder) || !mTexture)
        dglDrawRect(RectI(offset, mBounds.extent), mProfile ? mProfile->mBorderColor : ColorI(0, 0, 0, 255));
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiDrawer2DCtrl, setValue, void, 4, 4, "(x, y)") {
    object->setValue(dAtoi(argv[2]), dAtoi(argv[3]));
}

ConsoleMethod(GuiDrawer2DCtrl, setBitmap, void, 3, 3, "(name)") {
    object->setBitmap(argv[2], false);
}
