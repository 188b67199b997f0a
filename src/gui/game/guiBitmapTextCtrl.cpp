/*
 * Draws text one byte at a time from a grid of glyph cells in a single texture. Waking loads the
 * texture and the optional table of advances from the names held in the fields, and sleeping
 * releases the texture, so drawing while none is held renders just the children. A draw walks the
 * text once with a running x and y, stepping by the table or by a fixed advance, and starts a new
 * row when the next step would leave the control.
 */
#include "gui/game/guiBitmapTextCtrl.h"

#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "gfx/dgl.h"
#include "gui/game/gameTextFile.h"
#include "gui/game/guiGameBitmap.h"
#include "sim/consoleTypes.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiBitmapTextCtrl);

void GuiBitmapTextCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("bitmaptext");
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiBitmapTextCtrl));
    addField("offsets", TypeFilename, FIELD_OFFSET(mOffsetsName, GuiBitmapTextCtrl));
    addField("size", TypeS32, FIELD_OFFSET(mSize, GuiBitmapTextCtrl));
    addField("scale", TypeS32, FIELD_OFFSET(mScale, GuiBitmapTextCtrl));
    addField("wrapping", TypeBool, FIELD_OFFSET(mWrapping, GuiBitmapTextCtrl));
    addField("charspacing", TypeF32, FIELD_OFFSET(mCharSpacing, GuiBitmapTextCtrl));
    addField("charaspect", TypeF32, FIELD_OFFSET(mCharAspect, GuiBitmapTextCtrl));
    endGroup("bitmaptext");
}

GuiBitmapTextCtrl::~GuiBitmapTextCtrl() {
    mOffsets.clear();
    mTexture = TextureHandle();
}

bool GuiBitmapTextCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    setBitmap(mBitmapName);
    setOffsets(mOffsetsName);
    return true;
}

void GuiBitmapTextCtrl::onSleep() {
    mTexture = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapTextCtrl::setBitmap(const char* name, bool) {
    loadGuiBitmap(name, mBitmapName, mTexture);
    setUpdate();
}

// The handle is not recorded in mBitmapName, so it lasts until onSleep drops it; the next onWake
// loads the named bitmap again.
void GuiBitmapTextCtrl::setBitmap(const TextureHandle& handle, bool) {
    mTexture = handle;
}

void GuiBitmapTextCtrl::parseOffsets(const char* text, size_t size, std::vector<U8>& out) {
    forEachGameTextLine(text, size, true, MaxOffsetsLine, [&](const char* line, size_t length) {
        if (length == 0 || line[0] == '[')
            return;
        char buffer[MaxOffsetsLine + 1];
        std::memcpy(buffer, line, length);
        buffer[length] = 0;
        int key = 0, value = 0;
        // The key must parse but is not used as an index: the first matching line gives the
        // advance of byte 0, the second that of byte 1. A value of 300 is stored as 44.
        if (std::sscanf(buffer, "%d=%d", &key, &value) == 2)
            out.push_back(U8(value & 0xFF));
    });
}

void GuiBitmapTextCtrl::setOffsets(const char* path) {
    mOffsets.clear();
    mOffsetsName = Con::intern(path ? path : "");
    if (!*mOffsetsName)
        return;
    std::string text;
    if (readGameTextFile(mOffsetsName, MaxOffsetsFile, text) != GameTextFileResult::Ok)
        return;
    // A zero byte ends the text.
    std::vector<U8> offsets;
    // Parsing fills a local table that is swapped in on success, so a refused load leaves mOffsets
    // empty and onRender falls back to the fixed advance.
    if (Con::loadOrRefuse(mOffsetsName, [&] { parseOffsets(text.c_str(), std::strlen(text.c_str()), offsets); }))
        mOffsets.swap(offsets);
}

void GuiBitmapTextCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (!mTexture) {
        renderChildControls(offset, updateRect);
        return;
    }
    dglClearBitmapModulation();
    // A nonzero mScale is the number of text rows that fill the control: height 60 with scale 3
    // gives cells of 20.
    const F32 cell = mScale != 0 ? F32(mBounds.extent.y) / F32(mScale) : mSize != 0 ? F32(mSize) : 16.0f;
    const S32 w = S32(mTexture.getWidth() / 16), h = S32(mTexture.getHeight() / 16);
    const F32 advance = cell * mCharSpacing;
    const F32 box = cell * mCharAspect;
    const size_t count = strnlen(mText, MAX_TEXT_BYTES);
    const S32 textWidth = S32(advance * F32(count));
    F32 x = F32(justifiedStart(mProfile, mBounds.extent.x, textWidth)), y = 0.0f;
    if (mProfile && mProfile->mAlignment == GuiControlProfile::CenterJustify)
        y = (F32(mBounds.extent.y) - cell) / 2.0f;
    const ColorF modulation = profileFontModulation(mProfile);
    for (size_t i = 0; i < count; i++) {
        // Without the cast a byte above 127 could be negative and select a cell outside the grid.
        // Byte 233 gives column 9, row 14.
        const U8 c = U8(mText[i]);
        dglSetBitmapModulation(modulation);
        const RectI src(w * (c % 16), h * (c / 16), w, h);
        // Glyphs keep their bitmap size and are centred on the cell: a 32 wide glyph over a 20
        // wide box starts 6 to the left.
        const RectI dst(S32(x + F32(offset.x) - F32(w - box) / 2.0f), S32(y + F32(offset.y) - F32(h - cell) / 2.0f), w,
                        h);
        dglDrawBitmapStretchSR(mTexture.getObject(), dst, src);
        // A byte past the offsets table takes the fixed advance.
        if (mOffsets.empty() || c >= mOffsets.size())
            x += advance;
        else
            x += mCharSpacing * F32(mOffsets[c]);
        // The test runs after the step, for the glyph to come. With width 100 and advance 16 from
        // x 0, the sixth glyph leaves x at 96, and 112 exceeds 100, so six fit in a row.
        if (mWrapping && x + advance > F32(mBounds.extent.x)) {
            x = 0.0f;
            y += cell;
        }
    }
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiBitmapTextCtrl, setBitmap, void, 3, 3, "(name)") {
    object->setBitmap(argv[2]);
}
