/*
 * Lays out text in a box with a loaded bitmap font, giving kerning, alignment and line-by-line
 * scrolling. Each draw passes the text to WriteBox, which splits it into lines, aligns them and
 * hands those that fit, from the first shown line on, to InternalWrite for the glyphs. Measuring
 * and drawing share the same character reader and glyph lookup. WriteBox also records whether
 * lines were left over and how far the text may scroll; the scroll methods and the arrow controls
 * depend on that, so they follow the latest draw.
 */
#include "gui/game/guiBitmapTextExtCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/game/CFontLoader.h"
#include "gui/game/guiBitmapTextCtrl2.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS_RECORD(GuiBitmapTextExtCtrl);

namespace {

const EnumTable::Enums kBitmapTextExtAlignEnums[] = {
    {GuiBitmapTextExtCtrl::AlignLeft, "left"},       {GuiBitmapTextExtCtrl::AlignCenter, "center"},
    {GuiBitmapTextExtCtrl::AlignRight, "right"},     {GuiBitmapTextExtCtrl::AlignJustify, "justify"},
    {GuiBitmapTextExtCtrl::AlignMiddle, "middle"},
};
// The count has to match the number of entries in the array above.
EnumTable gBitmapTextExtAlignTable(5, kBitmapTextExtAlignEnums);

} // namespace

void GuiBitmapTextExtCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("BitmapTextExt");
    addField("font", TypeFilename, FIELD_OFFSET(mFontName, GuiBitmapTextExtCtrl));
    addField("color", TypeColorF, FIELD_OFFSET(mColor, GuiBitmapTextExtCtrl));
    addField("align", TypeEnum, FIELD_OFFSET(mAlign, GuiBitmapTextExtCtrl), 1, &gBitmapTextExtAlignTable);
    addField("scale", TypeF32, FIELD_OFFSET(mScale, GuiBitmapTextExtCtrl));
    addField("charSpacing", TypeF32, FIELD_OFFSET(mCharSpacing, GuiBitmapTextExtCtrl));
    addField("lineSpacing", TypeF32, FIELD_OFFSET(mLineSpacing, GuiBitmapTextExtCtrl));
    endGroup("BitmapTextExt");
}

GuiBitmapTextExtCtrl::~GuiBitmapTextExtCtrl() {
    mTexture = TextureHandle();
}

bool GuiBitmapTextExtCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    // With no font name or no font data no texture is loaded here, and onRender then draws just
    // the children.
    if (mFontName && *mFontName) {
        mFontData = gFontLoaderManager.GetFontData(mFontName);
        if (mFontData)
            mTexture = TextureHandle(TextureManager::loadTexture(mFontData->pageFile, PlainTexture, true));
    }
    return true;
}

void GuiBitmapTextExtCtrl::onSleep() {
    // mFontData stays set, so the measuring methods go on working while the control sleeps.
    mTexture = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapTextExtCtrl::setText(const char* text) {
    Parent::setText(text);
}

void GuiBitmapTextExtCtrl::setTextID(S32 id) {
    Parent::setTextID(id);
}

void GuiBitmapTextExtCtrl::setTextID(const char* varName) {
    Parent::setTextID(varName);
}

void GuiBitmapTextExtCtrl::addDrawFromLine() {
    // Both values come from WriteBox, so scrolling has no effect until a draw has found more lines
    // than fit.
    if (mScrolling && mFirstLine < mMaxFirstLine)
        mFirstLine++;
}

void GuiBitmapTextExtCtrl::delDrawFromLine() {
    if (mScrolling && mFirstLine > 0)
        mFirstLine--;
}

void GuiBitmapTextExtCtrl::drawFromBegin() {
    mFirstLine = 0;
    mMaxFirstLine = 0;
    mScrolling = false;
}

S32 GuiBitmapTextExtCtrl::Decode_UTF8(const char* bytes, U32* length) {
    unsigned int decoded = 0;
    const S32 value = DecodeUTF8(bytes, &decoded);
    // On failure the length is left untouched; GetTextChar counts such a byte as one character of
    // length 1.
    if (value >= 0 && length)
        *length = decoded;
    return value;
}

S32 GuiBitmapTextExtCtrl::GetTextLength(const char* text) const {
    return text ? S32(std::strlen(text)) : 0;
}

S32 GuiBitmapTextExtCtrl::GetTextChar(const char* text, S32 pos, S32* next) const {
    S32 code;
    U32 length = 1;
    if (mEncoding == FontTextEncodingUTF8) {
        code = Decode_UTF8(text + pos, &length);
        if (code < 0)
            length = 1;
    } else {
        // Other encodings take one byte per character; the cast keeps codes within 0 to 255.
        code = U8(text[pos]);
    }
    if (next)
        *next = pos + S32(length);
    return code;
}

S32 GuiBitmapTextExtCtrl::FindTextChar(const char* text, S32 start, S32 end, S32 ch) const {
    // Steps by whole characters, so a byte inside a UTF-8 sequence is not taken for a match. The
    // result is a byte index, and end is excluded.
    for (S32 pos = start, next = start; pos < end; pos = next)
        if (GetTextChar(text, pos, &next) == ch)
            return pos;
    return -1;
}

const SCharDescr* GuiBitmapTextExtCtrl::GetChar(S32 id) const {
    return mFontData ? mFontData->findChar(id) : nullptr;
}

const SCharDescr& GuiBitmapTextExtCtrl::glyphOf(S32 id) const {
    // Lets callers read a glyph's fields without a null test even when no font is loaded.
    static const SCharDescr kNone;
    return mFontData ? mFontData->getChar(id) : kNone;
}

F32 GuiBitmapTextExtCtrl::AdjustForKerningPairs(S32 first, S32 second) const {
    const SCharDescr* c = GetChar(first);
    if (!c)
        return 0.0f;
    // The list is flat, alternating the second character's code and the amount. With {65, -2, 86,
    // -1}, second 86 and scale 2 the result is -2. The bound i + 1 keeps an odd count from reading
    // past the end.
    for (U32 i = 0; i + 1 < c->kerningCount; i += 2)
        if (c->kerning[i] == second)
            return mScale * F32(c->kerning[i + 1]);
    return 0.0f;
}

F32 GuiBitmapTextExtCtrl::GetTextWidth(const char* text, S32 count) {
    // The count is in bytes, and 0 or less means the whole text. A caller with an empty piece
    // therefore must not ask for its width this way.
    if (count <= 0)
        count = GetTextLength(text);
    F32 width = 0.0f;
    for (S32 pos = 0, next = 0; pos < count; pos = next) {
        const S32 ch = GetTextChar(text, pos, &next);
        width += mScale * F32(glyphOf(ch).xadvance);
        // The last character gets no kerning, since what follows lies outside the measured piece.
        if (next < count)
            width += AdjustForKerningPairs(ch, GetTextChar(text, next, nullptr));
    }
    return width;
}

F32 GuiBitmapTextExtCtrl::GetHeight() const {
    return mFontData ? mScale * F32(mFontData->lineHeight) : 0.0f;
}

void GuiBitmapTextExtCtrl::SetHeight(F32 h) {
    // The inverse of GetHeight: height 48 with a font line height of 32 sets the scale to 1.5,
    // replacing the value of the scale field.
    if (mFontData && mFontData->lineHeight != 0)
        mScale = h / F32(mFontData->lineHeight);
}

F32 GuiBitmapTextExtCtrl::GetTopOffset() const {
    return mFontData ? mScale * F32(mFontData->base) : 0.0f;
}

F32 GuiBitmapTextExtCtrl::GetBottomOffset() const {
    // Negative when the baseline lies above the line's bottom: base 26 and line height 32 give -6
    // at scale 1.
    return mFontData ? mScale * F32(mFontData->base - mFontData->lineHeight) : 0.0f;
}

// Draws one line with y as its top, and spacing as extra room after each blank. Unlike
// GetTextWidth, a count of 0 means nothing to draw, which is how empty lines pass through.
void GuiBitmapTextExtCtrl::InternalWrite(F32 x, F32 y, const char* text, S32 count, F32 spacing) {
    if (!mFontData)
        return;
    const F32 scaleW = F32(mFontData->scaleW), scaleH = F32(mFontData->scaleH);
    for (S32 pos = 0, next = 0; pos < count; pos = next) {
        const S32 ch = GetTextChar(text, pos, &next);
        const SCharDescr& g = glyphOf(ch);
        // The half texel protects the cut to whole numbers below: x 37 becomes 37.5 and is cut
        // back to 37, where a rounding error on 37 itself could give 36.
        const F32 uLeft = (F32(g.x) + 0.5f) / scaleW, vTop = (F32(g.y) + 0.5f) / scaleH;
        const F32 uRight = uLeft + F32(g.width) / scaleW, vBottom = vTop + F32(g.height) / scaleH;
        const RectI src(S32(uLeft * scaleW), S32(vTop * scaleH), S32(scaleW * (uRight - uLeft)),
                        S32(scaleH * (vBottom - vTop)));
        // Decided: both edges are taken from the scaled line, so that glyphs ending on the baseline
        // end on the same row wherever the line falls between rows. Top and height cut apart put
        // tall letters one row lower than short ones on some lines (a wrapped status line's "l").
        const S32 top = S32(std::floor(y + mScale * F32(g.yoffset)));
        const S32 bottom = S32(std::floor(y + mScale * F32(g.yoffset + g.height)));
        const RectI dst(S32(x + mScale * F32(g.xoffset)), top, S32(mScale * F32(g.width)), bottom - top);
        // Glyphs without an area, such as a blank, are not drawn but still move x on.
        if (mTexture && dst.extent.x > 0 && dst.extent.y > 0 && src.extent.x > 0 && src.extent.y > 0)
            dglDrawBitmapStretchSR(mTexture.getObject(), dst, src, GFlip_None, 0.0f, false);
        x += mScale * F32(g.xadvance) * mCharSpacing;
        if (ch == 32)
            x += spacing;
        if (next < count)
            x += AdjustForKerningPairs(ch, GetTextChar(text, next, nullptr));
    }
}

void GuiBitmapTextExtCtrl::WriteBox(F32 x, F32 y, F32 width, F32 height, const char* text, S32 count, U32 align) {
    if (!mFontData || !text)
        return;
    if (count <= 0)
        count = GetTextLength(text);
    // Widths for wrapping and aligning are the drawn widths: each advance times charSpacing.
    const auto measure = [&](const char* t, S32 n) { return GetTextWidth(t, n) * mCharSpacing; };
    const F32 spaceWidth = measure(" ", 1);
    const F32 lineStep = mLineSpacing * mScale * F32(mFontData->lineHeight);
    // Past the end this gives -2, which matches no character and differs from the -1 of an
    // undecodable byte.
    const auto charAt = [&](S32 pos) { return pos < count ? GetTextChar(text, pos, nullptr) : -2; };
    const auto stepOver = [&](S32 pos, S32 ch) {
        S32 next = pos;
        if (pos < count && GetTextChar(text, pos, &next) == ch)
            return next;
        return pos;
    };

    // The line list is kept between frames: its room is reused, not allocated anew each render.
    std::vector<sWriteLine>& lines = mLines;
    lines.clear();
    S32 lineStart = 0, lineEnd = 0, wordStart = 0, wordEnd = 0, wordCount = 0;
    F32 currentWidth = 0.0f;
    while (lineStart < count) {
        bool hard = false;
        S32 carriedEnd = 0;
        F32 wordWidth = 0.0f;
        for (;;) {
            while (wordEnd < count) {
                S32 next;
                const S32 ch = GetTextChar(text, wordEnd, &next);
                if (ch == 32 || ch == 10)
                    break;
                wordEnd = next;
            }
            // Two blanks in a row, or a line feed right after a line's start, make an empty word.
            // It must not reach measure, which would take a count of 0 as the rest of the text.
            if (wordEnd > wordStart) {
                wordCount++;
                wordWidth = measure(text + wordStart, wordEnd - wordStart);
            } else {
                wordWidth = 0.0f;
            }
            const F32 gap = wordCount > 1 ? spaceWidth : 0.0f;
            // The first word of a line is accepted whatever its width, so a word wider than the
            // box gets its own line and the loop still moves forward.
            if (wordCount == 1 || currentWidth + gap + wordWidth <= width) {
                lineEnd = wordEnd;
                currentWidth += gap + wordWidth;
                if (wordEnd >= count || charAt(wordEnd) == 10) {
                    hard = true;
                    wordEnd = stepOver(wordEnd, 10);
                    break;
                }
                wordEnd = stepOver(wordEnd, 32);
                wordStart = wordEnd;
            } else {
                // The word that does not fit has already been measured and counted. It is carried
                // to the next line, while lineEnd still marks the last word that fitted.
                carriedEnd = wordEnd;
                wordEnd = stepOver(wordEnd, 32);
                break;
            }
        }

        sWriteLine line;
        // This points into the caller's text and is no copy, so the entries kept in mLines are
        // good for this call alone.
        line.text = text + lineStart;
        line.count = lineEnd - lineStart;
        line.x = x;
        if (align == AlignJustify) {
            if (!hard)
                line.spacing = wordCount > 2 ? (width - currentWidth) / F32(wordCount - 2) : width - currentWidth;
        } else if (align == AlignRight) {
            line.x = x + width - currentWidth;
        } else if (align == AlignCenter || align == AlignMiddle) {
            line.x = x + 0.5f * (width - currentWidth);
        }
        lines.push_back(line);

        if (!hard) {
            lineEnd = stepOver(lineEnd, 32);
            lineStart = lineEnd;
            // The next line starts with the carried word in place: its end, width and count are
            // set here, and scanning goes on after it. This matters when it is the last word, as
            // nothing is left to scan.
            lineEnd = carriedEnd;
            currentWidth = wordWidth;
            wordCount = 1;
        } else {
            lineEnd = stepOver(lineEnd, 10);
            lineStart = lineEnd;
            currentWidth = 0.0f;
            wordCount = 0;
        }
        wordStart = wordEnd;
    }

    const S32 total = S32(lines.size());
    const F32 top = align == AlignMiddle ? 0.5f * (height - F32(total) * lineStep) : 0.0f;
    F32 lineTop = 0.0f;
    S32 drawn = 0, index = mFirstLine;
    for (; index < total; index++) {
        // A line is drawn only if it fits whole, except that a text of one line is drawn even in a
        // box too low for it.
        if (total >= 2 && top + lineTop + lineStep > height)
            break;
        const sWriteLine& line = lines[size_t(index)];
        InternalWrite(line.x, y + top + lineTop, line.text, line.count, line.spacing);
        lineTop += lineStep;
        drawn++;
    }
    // With height 50, line step 20 and 5 lines, 2 are drawn and the last first line is 3. Once
    // scrolled there the index reaches the total, this is skipped and the earlier limit stays.
    if (index < total) {
        mScrolling = true;
        // Kept within what 8 bits hold instead of wrapping round.
        mMaxFirstLine = U8(std::min(total - drawn, 255));
    }
    if (mFirstLine > total)
        mFirstLine = U8(total);
}

void GuiBitmapTextExtCtrl::onRender(Point2I offset, const RectI& updateRect) {
    if (!mTexture) {
        renderChildControls(offset, updateRect);
        return;
    }
    dglSetBitmapModulation(mColor);
    // mMinExtent serves as a margin on each side: a width of 200 with 8 leaves 184 for the text.
    WriteBox(F32(offset.x + mMinExtent.x), F32(offset.y + mMinExtent.y), F32(mBounds.extent.x - 2 * mMinExtent.x),
             F32(mBounds.extent.y - 2 * mMinExtent.y), mText, GetTextLength(mText), U32(mAlign));
    // Cleared before the children are drawn, so that the text's colour does not carry over to
    // them.
    dglClearBitmapModulation();
    // Set after WriteBox, which may have just changed the scroll state that both arrows show.
    if (GuiControl* up = mUpArrow)
        up->setVisible(mFirstLine != 0);
    if (GuiControl* down = mDownArrow)
        down->setVisible(mScrolling && mFirstLine != mMaxFirstLine);
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiBitmapTextExtCtrl, addDrawFromLine, void, 2, 0, "()") {
    object->addDrawFromLine();
}

ConsoleMethod(GuiBitmapTextExtCtrl, delDrawFromLine, void, 2, 0, "()") {
    object->delDrawFromLine();
}

ConsoleMethod(GuiBitmapTextExtCtrl, drawFromBegin, void, 2, 0, "()") {
    object->drawFromBegin();
}

ConsoleMethod(GuiBitmapTextExtCtrl, canDelLine, bool, 2, 2, "()") {
    return object->canDelLine();
}

ConsoleMethod(GuiBitmapTextExtCtrl, canAddLine, bool, 2, 2, "()") {
    return object->canAddLine();
}

ConsoleMethod(GuiBitmapTextExtCtrl, setUpArrow, void, 3, 3, "(control)") {
    // An unknown name leaves the present arrow in place, while an object that is not a GuiControl
    // passes null.
    if (SimObject* found = Sim::findObject(argv[2]))
        object->setUpArrow(dynamic_cast<GuiControl*>(found));
}

ConsoleMethod(GuiBitmapTextExtCtrl, setDownArrow, void, 3, 3, "(control)") {
    if (SimObject* found = Sim::findObject(argv[2]))
        object->setDownArrow(dynamic_cast<GuiControl*>(found));
}
