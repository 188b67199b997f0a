/*
 * Draws the image controls of the GUI: a stretched or wrapped bitmap, one that fades in from black
 * and out again, a border cut from a profile's bitmap, and a large image drawn in chunks. Textures
 * are picked up on waking and dropped on sleeping, so the stored names are what lasts between the
 * two. Rendering draws the control's own image and its children in an order that differs by class,
 * and tiled images are limited to the tiles that meet the update rectangle. Where callbacks or
 * children may delete the control, a Hold keeps the object valid until isDeleted has been checked.
 */
#include "gui/guiBitmapCtrl.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gui/guiButtonBaseCtrl.h"
#include "gui/guiServices.h"
#include "gui/guiTiles.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_CLASS_RECORD(GuiBitmapCtrl);
IMPLEMENT_CLASS_RECORD(GuiFadeinBitmapCtrl);
IMPLEMENT_CLASS_RECORD(GuiBitmapBorderCtrl);
IMPLEMENT_CLASS_RECORD(GuiChunkedBitmapCtrl);
IMPLEMENT_CLASS_RECORD(GuiBackgroundCtrl);
IMPLEMENT_CLASS_RECORD(GuiAviBitmapCtrl);

// ---- GuiBitmapCtrl ----

GuiBitmapCtrl::GuiBitmapCtrl() {
    mBitmapName = Con::emptyName();
}

void GuiBitmapCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addProtectedField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiBitmapCtrl), &setBitmapField,
                      &defaultProtectedGetFn);
    addField("wrap", TypeBool, FIELD_OFFSET(mWrap, GuiBitmapCtrl));
    endGroup("Misc");
}

// Runs when the "bitmap" field is written, so that the texture changes along with the name.
// setBitmap has already stored the interned name, and returning false keeps the field code from
// storing the raw data over it.
bool GuiBitmapCtrl::setBitmapField(void* obj, const char* data) {
    static_cast<GuiBitmapCtrl*>(obj)->setBitmap(data, false);
    return false;
}

// Takes the size of the texture, so callers check first that there is one. The parent itself has
// not changed size, hence its extent is passed as both the old and the new one, just to have the
// control placed again.
void GuiBitmapCtrl::applyResize() {
    mBounds.extent.set(S32(mTextureHandle.getWidth()), S32(mTextureHandle.getHeight()));
    if (GuiControl* parent = getParent())
        parentResized(parent->getExtent(), parent->getExtent());
}

// Loads at once, whether or not the control is awake. A name that does not load leaves an empty
// handle, and then the size stays as it was even with resize set.
void GuiBitmapCtrl::setBitmap(const char* name, bool resize) {
    mBitmapName = StringTable->insert(name ? name : "");
    mTextureHandle = loadControlTexture(mBitmapName);
    if (resize && mTextureHandle)
        applyResize();
    setUpdate();
}

// mBitmapName is left alone, so a texture given this way lasts until the control sleeps; the next
// wake loads by the name again.
void GuiBitmapCtrl::setBitmap(const TextureHandle& handle, bool resize) {
    mTextureHandle = handle;
    if (resize && mTextureHandle)
        applyResize();
    setUpdate();
}

void GuiBitmapCtrl::setValue(S32 x, S32 y) {
    // Only the place within a 256-pixel tile counts: taken in 64 bits, no value overflows.
    S64 px = x, py = y;
    // Half the bitmap is added to the given point before it is reduced to a place in the tile.
    if (mTextureHandle) {
        px += mTextureHandle.getWidth() / 2;
        py += mTextureHandle.getHeight() / 2;
    }
    // The remainder of a negative number is negative in C++, so 256 is added and the remainder
    // taken again, giving 0 to 255. Without a texture, x = -10 becomes 246; with one 64 wide, -10
    // + 32 = 22.
    mStartPoint.set(S32((px % 256 + 256) % 256), S32((py % 256 + 256) % 256));
}

bool GuiBitmapCtrl::onWake() {
    // The wake's script callback may delete the control.
    Hold hold(this);
    if (!Parent::onWake() || isDeleted())
        return false;
    setActive(true);
    // Sleeping dropped the texture, so it is loaded again from the stored name; the size is not
    // touched, as the layout may have set it.
    setBitmap(mBitmapName, false);
    return true;
}

void GuiBitmapCtrl::onSleep() {
    mTextureHandle = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapCtrl::inspectPostApply() {
    Parent::inspectPostApply();
    // A wrapped bitmap does not determine the size of its control, so only an unwrapped one fills
    // in an extent of 0 by 0.
    if (!mWrap && mBounds.extent.x == 0 && mBounds.extent.y == 0 && mTextureHandle)
        mBounds.extent.set(S32(mTextureHandle.getWidth()), S32(mTextureHandle.getHeight()));
}

// Negating before and after floorDiv turns rounding down into rounding up. For an extent of 100
// and a bitmap 64 wide, -164 / 64 rounds down to -3, giving 3 tiles; with a start shift of 63 they
// cover -63 to 129, where 2 would stop at 65.
Point2I GuiBitmapCtrl::wrapTileCounts(const Point2I& extent, S32 bw, S32 bh) {
    if (bw <= 0 || bh <= 0)
        return Point2I(0, 0);
    // One more than the bitmaps the extent holds, rounded up: the start point shifts them.
    return Point2I(GuiTiles::clampCount(-GuiTiles::floorDiv(-(S64(extent.x) + bw), bw)),
                   GuiTiles::clampCount(-GuiTiles::floorDiv(-(S64(extent.y) + bh), bh)));
}

void GuiBitmapCtrl::drawWrapped(TextureObject* texture, S32 bw, S32 bh, Point2I offset, const Point2I& extent,
                                const Point2I& startPoint, const RectI& updateRect) {
    const Point2I n = wrapTileCounts(extent, bw, bh);
    const RectI src(0, 0, bw, bh);
    // The start point moves the first tile left and up by less than one bitmap, which the extra
    // tile from wrapTileCounts makes up for at the far side.
    const S64 left = S64(offset.x) - startPoint.x % bw, top = S64(offset.y) - startPoint.y % bh;
    // Limiting the loops to the columns and rows that meet the update rectangle keeps the cost
    // down when a small bitmap fills a large extent.
    const GuiTiles::Span cols =
        GuiTiles::visible(left, bw, n.x, updateRect.point.x, S64(updateRect.point.x) + updateRect.extent.x);
    const GuiTiles::Span rows =
        GuiTiles::visible(top, bh, n.y, updateRect.point.y, S64(updateRect.point.y) + updateRect.extent.y);
    for (S64 j = rows.first; j < rows.end; j++)
        for (S64 i = cols.first; i < cols.end; i++)
            dglDrawBitmapStretchSR(texture, RectI(S32(left + i * bw), S32(top + j * bh), bw, bh), src);
}

void GuiBitmapCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (mTextureHandle) {
        dglClearBitmapModulation();
        if (!mWrap) {
            dglDrawBitmapStretch(mTextureHandle.getObject(), RectI(offset, mBounds.extent));
        } else {
            drawWrapped(mTextureHandle.getObject(), S32(mTextureHandle.getWidth()), S32(mTextureHandle.getHeight()),
                        offset, mBounds.extent, mStartPoint, updateRect);
        }
    }
    GuiControlProfile* profile = mProfile.get();
    // A control without a texture gets its outline even if the profile asks for no border; without
    // a profile the colour has zero alpha.
    if ((profile && profile->mBorder) || !mTextureHandle)
        dglDrawRect(RectI(offset, mBounds.extent), profile ? profile->mBorderColor : ColorI(0, 0, 0, 0));
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiBitmapCtrl, setValue, void, 4, 4, "(int x, int y)") {
    object->setValue(std::atoi(argv[2]), std::atoi(argv[3]));
}

ConsoleMethod(GuiBitmapCtrl, setBitmap, void, 3, 3, "(string filename)") {
    object->setBitmap(argv[2], false);
}

// ---- GuiFadeinBitmapCtrl ----

void GuiFadeinBitmapCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("fadeinTime", TypeS32, FIELD_OFFSET(mFadeinTime, GuiFadeinBitmapCtrl));
    addField("waitTime", TypeS32, FIELD_OFFSET(mWaitTime, GuiFadeinBitmapCtrl));
    addField("fadeoutTime", TypeS32, FIELD_OFFSET(mFadeoutTime, GuiFadeinBitmapCtrl));
    addField("done", TypeBool, FIELD_OFFSET(mDone, GuiFadeinBitmapCtrl));
}

bool GuiFadeinBitmapCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // The fade is timed from this moment, so each wake plays it from the start and clears the done
    // flag.
    mWakeTime = Gui::realMilliseconds();
    mDone = false;
    return true;
}

void GuiFadeinBitmapCtrl::onPreRender() {
    Parent::onPreRender();
    // The overlay changes with time alone, so a redraw is requested on every pass; otherwise the
    // fade would stand still until something else caused an update.
    setUpdate();
}

// The click is passed to the script, which decides what skipping means; the key counts as handled
// whatever the script does.
bool GuiFadeinBitmapCtrl::onKeyDown(const GuiEvent&) {
    Con::executef(this, 1, "click");
    return true;
}

void GuiFadeinBitmapCtrl::onMouseDown(const GuiEvent&) {
    Con::executef(this, 1, "click");
}

// Gives the opacity of the black overlay t milliseconds after waking: 255 hides the image, 0 shows
// it fully. With times of 1000, 2000 and 1000, t = 250 gives 191, t = 2000 gives 0 and t = 3500
// gives 127. A phase of zero length is passed over by the comparisons, so its division is never
// reached.
U8 GuiFadeinBitmapCtrl::overlayAlpha(U32 t) {
    const F64 fi = mFadeinTime, w = mWaitTime, fo = mFadeoutTime, tt = t;
    F64 alpha;
    if (tt < fi)
        alpha = 255.0 - 255.0 * tt / fi;
    else if (tt < fi + w)
        alpha = 0.0;
    else if (tt < fi + w + fo)
        alpha = 255.0 * (tt - fi - w) / fo;
    else {
        // The flag is set as a side effect of rendering, once all three phases have passed. With
        // no fade-out time the image stays visible at the end instead of turning black.
        mDone = true;
        alpha = mFadeoutTime == 0 ? 0.0 : 255.0;
    }
    if (alpha < 0.0)
        alpha = 0.0;
    if (alpha > 255.0)
        alpha = 255.0;
    return U8(alpha);
}

void GuiFadeinBitmapCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // The parent's rendering draws the children too, and the control may be gone afterwards, so
    // nothing of it is read until isDeleted has been checked.
    Hold hold(this);
    Parent::onRender(offset, updateRect);
    if (isDeleted())
        return;
    const U8 alpha = overlayAlpha(Gui::realMilliseconds() - mWakeTime);
    // Drawn last, so the children fade together with the image.
    dglDrawRectFill(offset, offset + mBounds.extent, ColorI(0, 0, 0, alpha));
}

// ---- GuiBitmapBorderCtrl ----

bool GuiBitmapBorderCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    GuiControlProfile* profile = mProfile.get();
    if (!profile)
        return false;
    mTextureHandle = profile->mTextureHandle;
    // The border needs eight pieces, indexed as onRender uses them: 0 top left, 1 top right, 2
    // top, 3 left, 4 right, 5 bottom left, 6 bottom, 7 bottom right. With fewer the wake reports
    // failure.
    return profile->constructBitmapArray() >= 8;
}

void GuiBitmapBorderCtrl::onSleep() {
    mTextureHandle = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapBorderCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Hold hold(this);
    // The children come first, so the fill and the border are drawn over them.
    renderChildControls(offset, updateRect);
    if (isDeleted())
        return;
    GuiControlProfile* profile = mProfile.get();
    if (!profile || profile->mBitmapArrayRects.size() < 8 || !mTextureHandle)
        return;
    // Drawing the children may have left another clip rectangle in force.
    dglSetClipRect(updateRect);
    const std::vector<RectI>& r = profile->mBitmapArrayRects;
    const S32 w = mBounds.extent.x, h = mBounds.extent.y;
    // The fill covers just the inside of the edges: with a width of 100 and side pieces 8 wide, it
    // starts 8 pixels in and is 84 wide.
    if (profile->mOpaque)
        dglDrawRectFill(RectI(offset.x + r[3].extent.x, offset.y + r[2].extent.y, w - r[3].extent.x - r[4].extent.x,
                              h - r[2].extent.y - r[6].extent.y),
                        profile->mFillColor);
    TextureObject* t = mTextureHandle.getObject();
    dglClearBitmapModulation();
    // Edge pieces lose a pixel at both ends of the direction they are stretched in, so that the
    // pixels at the cut are not smeared along the edge. A top piece at x = 10 and 16 wide is read
    // from 11 with a width of 14.
    auto narrowX = [](RectI s) { return RectI(s.point.x + 1, s.point.y, s.extent.x - 2, s.extent.y); };
    auto narrowY = [](RectI s) { return RectI(s.point.x, s.point.y + 1, s.extent.x, s.extent.y - 2); };
    // Corners keep their own size, and the edges between them are stretched over what the corners
    // leave free.
    dglDrawBitmapSR(t, offset, r[0]);
    dglDrawBitmapSR(t, Point2I(offset.x + w - r[1].extent.x, offset.y), r[1]);
    dglDrawBitmapStretchSR(
        t, RectI(offset.x + r[0].extent.x, offset.y, w - r[0].extent.x - r[1].extent.x, r[2].extent.y), narrowX(r[2]));
    dglDrawBitmapStretchSR(
        t, RectI(offset.x, offset.y + r[0].extent.y, r[3].extent.x, h - r[0].extent.y - r[5].extent.y), narrowY(r[3]));
    dglDrawBitmapStretchSR(
        t,
        RectI(offset.x + w - r[4].extent.x, offset.y + r[1].extent.y, r[4].extent.x, h - r[1].extent.y - r[7].extent.y),
        narrowY(r[4]));
    dglDrawBitmapSR(t, Point2I(offset.x, offset.y + h - r[5].extent.y), r[5]);
    dglDrawBitmapSR(t, Point2I(offset.x + w - r[7].extent.x, offset.y + h - r[7].extent.y), r[7]);
    dglDrawBitmapStretchSR(
        t,
        RectI(offset.x + r[5].extent.x, offset.y + h - r[6].extent.y, w - r[5].extent.x - r[7].extent.x, r[6].extent.y),
        narrowX(r[6]));
}

// ---- GuiChunkedBitmapCtrl ----

GuiChunkedBitmapCtrl::GuiChunkedBitmapCtrl() {
    mBitmapName = Con::emptyName();
}

void GuiChunkedBitmapCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiChunkedBitmapCtrl));
    addField("useVariable", TypeBool, FIELD_OFFSET(mUseVariable, GuiChunkedBitmapCtrl));
    addField("tile", TypeBool, FIELD_OFFSET(mTile, GuiChunkedBitmapCtrl));
    addField("color", TypeColorF, FIELD_OFFSET(mColor, GuiChunkedBitmapCtrl));
    endGroup("Misc");
}

// Changes the image by putting an awake control to sleep and waking it, since onWake is where the
// name is loaded. With mUseVariable set, the new name is stored but the variable still decides
// what is loaded.
void GuiChunkedBitmapCtrl::setBitmap(const char* name) {
    // The sleep and wake callbacks may delete the control.
    Hold hold(this);
    const bool awake = mAwake;
    if (awake)
        onSleep();
    if (isDeleted())
        return;
    mBitmapName = StringTable->insert(name ? name : "");
    if (awake)
        onWake();
    if (!isDeleted())
        setUpdate();
}

bool GuiChunkedBitmapCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // A handle that already has its texture is kept; onSleep empties it, which is what lets a new
    // name take effect.
    if (!mTexHandle.getObject()) {
        const char* name = mUseVariable ? getVariable() : mBitmapName;
        if (name && *name)
            mTexHandle = ChunkedTextureHandle(name);
    }
    return true;
}

void GuiChunkedBitmapCtrl::onSleep() {
    mTexHandle = ChunkedTextureHandle();
    Parent::onSleep();
}

// Tiles start at the control's corner with no shift, so rounding up is enough: an extent of 300
// with images 128 wide needs 3.
Point2I GuiChunkedBitmapCtrl::tileCounts(const Point2I& extent, S32 iw, S32 ih) {
    if (iw <= 0 || ih <= 0)
        return Point2I(0, 0);
    // The images it takes to cover the extent, rounded up.
    return Point2I(GuiTiles::clampCount(-GuiTiles::floorDiv(-S64(extent.x), iw)),
                   GuiTiles::clampCount(-GuiTiles::floorDiv(-S64(extent.y), ih)));
}

// Stretches the whole image over the given area, chunk by chunk, on a grid of 256 pixels. An image
// 640 wide drawn 320 wide has a scale of 0.5, so its chunks span 0 to 128, 128 to 256 and 256 to
// 320.
void GuiChunkedBitmapCtrl::renderRegion(const Point2I& position, const Point2I& size, const RectI& clip) {
    const U32 cw = mTexHandle.getChunkWidthCount(), ch = mTexHandle.getChunkHeightCount();
    if (!cw || !ch)
        return;
    const F32 sx = F32(size.x) / F32(mTexHandle.getWidth());
    const F32 sy = F32(size.y) / F32(mTexHandle.getHeight());
    const S64 clipRight = S64(clip.point.x) + clip.extent.x, clipBottom = S64(clip.point.y) + clip.extent.y;
    // Edges in 64-bit; a chunk that misses the clip rectangle is not drawn, and one that is drawn
    // keeps its edges within what a rectangle holds.
    auto edge = [](S64 v) { return std::clamp<S64>(v, -0x40000000, 0x40000000); };
    for (U32 cy = 0; cy < ch; cy++)
        for (U32 cx = 0; cx < cw; cx++) {
            TextureHandle chunk = mTexHandle.getSubTexture(cx, cy);
            if (!chunk)
                continue;
            const S64 left = edge(position.x + S64(sx * 256.0f * F32(cx)));
            const S64 top = edge(position.y + S64(sy * 256.0f * F32(cy)));
            // The last column and row end exactly at the edge of the area rather than at a scaled
            // size, so rounding cannot leave a gap there.
            const S64 right =
                edge(cx + 1 == cw ? S64(position.x) + size.x : position.x + S64(sx * F32(256 * cx + chunk.getWidth())));
            const S64 bottom = edge(cy + 1 == ch ? S64(position.y) + size.y
                                                 : position.y + S64(sy * F32(256 * cy + chunk.getHeight())));
            if (right <= clip.point.x || left >= clipRight || bottom <= clip.point.y || top >= clipBottom)
                continue;
            dglDrawBitmapStretch(chunk.getObject(), RectI(S32(left), S32(top), S32(right - left), S32(bottom - top)));
        }
}

void GuiChunkedBitmapCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Tints the image with mColor; both ways out of the method clear the modulation so that the
    // tint does not reach controls drawn later.
    dglSetBitmapModulation(mColor);
    if (!mTexHandle.getObject()) {
        Parent::onRender(offset, updateRect);
        dglClearBitmapModulation();
        return;
    }
    if (mTile) {
        const S32 iw = S32(mTexHandle.getWidth()), ih = S32(mTexHandle.getHeight());
        const Point2I n = tileCounts(mBounds.extent, iw, ih);
        const GuiTiles::Span cols =
            GuiTiles::visible(offset.x, iw, n.x, updateRect.point.x, S64(updateRect.point.x) + updateRect.extent.x);
        const GuiTiles::Span rows =
            GuiTiles::visible(offset.y, ih, n.y, updateRect.point.y, S64(updateRect.point.y) + updateRect.extent.y);
        // Each tile is drawn at the image's own size, and renderRegion then drops the chunks of it
        // that miss the update rectangle.
        for (S64 j = rows.first; j < rows.end; j++)
            for (S64 i = cols.first; i < cols.end; i++)
                renderRegion(Point2I(S32(offset.x + i * iw), S32(offset.y + j * ih)), Point2I(iw, ih), updateRect);
    } else {
        renderRegion(offset, mBounds.extent, updateRect);
    }
    renderChildControls(offset, updateRect);
    dglClearBitmapModulation();
}

ConsoleMethod(GuiChunkedBitmapCtrl, setBitmap, void, 3, 3, "(string filename)") {
    object->setBitmap(argv[2]);
}

// ---- GuiBackgroundCtrl, GuiAviBitmapCtrl ----

void GuiBackgroundCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Draws no fill, border or image of its own, so whatever lies behind shows between the
    // children.
    renderChildControls(offset, updateRect);
}

void GuiAviBitmapCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    // A plain field, which scripts read and write directly with no setter in between.
    addField("done", TypeBool, FIELD_OFFSET(mDone, GuiAviBitmapCtrl));
    endGroup("Misc");
}
