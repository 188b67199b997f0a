/*
 * Draws UTF-8 text with glyphs whose source boxes, offsets and advances come from a definitions
 * file. Loading fills a list of definitions and an index from character code to list position,
 * which have to change together. The first draw after a new text computes the wrap breaks and
 * keeps them beside the text as byte indices; later draws reuse them. Measuring, wrapping and
 * drawing read characters through GetTextChar, which turns a break into a carriage return, so they
 * agree on where lines end.
 */
#include "gui/game/guiBitmapTextCtrl2.h"

#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "gfx/dgl.h"
#include "gui/game/gameTextFile.h"
#include "gui/game/guiGameBitmap.h"
#include "sim/consoleTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

IMPLEMENT_CLASS_RECORD(GuiBitmapTextCtrl2);

S32 DecodeUTF8(const char* p, unsigned int* length) {
    const U8 first = U8(p[0]);
    if (first < 0x80) {
        *length = 1;
        return first;
    }
    U32 need, code;
    // The leading bits of the first byte give the sequence length, and its remaining bits start
    // the code. 0xC0 and 0xC1 are refused because their two bytes could carry no more than 7 bits,
    // which one byte already holds.
    if ((first & 0xE0) == 0xC0) {
        if ((first & 0x1F) < 2)
            return -1;
        need = 2, code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        need = 3, code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        need = 4, code = first & 0x07;
    } else {
        return -1;
    }
    for (U32 i = 1; i < need; i++) {
        const U8 b = U8(p[i]);
        if ((b & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        code = code << 6 | (b & 0x3F);
    }
    *length = need;
    return S32(code);
}

void GuiBitmapTextCtrl2::initPersistFields() {
    Parent::initPersistFields();
    addGroup("bitmaptext");
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, GuiBitmapTextCtrl2));
    addField("definitions", TypeFilename, FIELD_OFFSET(mDefinitionsName, GuiBitmapTextCtrl2));
    addField("scale", TypeS32, FIELD_OFFSET(mScale, GuiBitmapTextCtrl2));
    addField("wrapping", TypeBool, FIELD_OFFSET(mWrapping, GuiBitmapTextCtrl2));
    addField("charspacing", TypeF32, FIELD_OFFSET(mCharSpacing, GuiBitmapTextCtrl2));
    endGroup("bitmaptext");
}

GuiBitmapTextCtrl2::~GuiBitmapTextCtrl2() {
    mCharDefs.clear();
    mFirstDef.clear();
    mTexture = TextureHandle();
}

bool GuiBitmapTextCtrl2::onWake() {
    if (!Parent::onWake())
        return false;
    setActive(true);
    setBitmap(mBitmapName);
    setDefinitions(mDefinitionsName);
    return true;
}

void GuiBitmapTextCtrl2::onSleep() {
    mCharDefs.clear();
    mFirstDef.clear();
    mTexture = TextureHandle();
    Parent::onSleep();
}

void GuiBitmapTextCtrl2::setText(const char* text) {
    // The breaks are byte indices into the old text, so the next wrapping draw has to compute them
    // afresh.
    mWrapped = false;
    Parent::setText(text);
}

void GuiBitmapTextCtrl2::setBitmap(const char* name, bool) {
    loadGuiBitmap(name, mBitmapName, mTexture);
    setUpdate();
}

void GuiBitmapTextCtrl2::parseDefinitions(const char* text, size_t size, std::vector<CharDef>& out) {
    static const struct {
        const char* key;
        S32 CharDef::*field;
    } kKeys[] = {{"id=", &CharDef::id},
                 {"x=", &CharDef::x},
                 {"y=", &CharDef::y},
                 {"width=", &CharDef::width},
                 {"height=", &CharDef::height},
                 {"xoffset=", &CharDef::xoffset},
                 {"yoffset=", &CharDef::yoffset},
                 {"xadvance=", &CharDef::xadvance}};
    // Over-long lines are skipped whole.
    forEachGameTextLine(text, size, false, MaxDefinitionsLine, [&](const char* line, size_t length) {
        // The blank is part of the match, which keeps out a "chars count=" line.
        if (length < 5 || std::strncmp(line, "char ", 5) != 0)
            return;
        char buffer[MaxDefinitionsLine + 1];
        // strtok_r writes zero bytes into what it splits, so it works on a copy; the buffer has
        // one byte more than the longest line for the terminator.
        std::memcpy(buffer, line, length);
        buffer[length] = 0;
        CharDef def;
        char* save = nullptr;
        char* token = strtok_r(buffer, " ", &save); // "char"
        while ((token = strtok_r(nullptr, " ", &save))) {
            bool last = false;
            for (const auto& k : kKeys) {
                const size_t n = std::strlen(k.key);
                // The equals sign in each key keeps "x=" from matching "xoffset=" or "xadvance=".
                // A value that is not a number leaves the field as it was.
                if (std::strncmp(token, k.key, n) != 0)
                    continue;
                int value = 0;
                if (std::sscanf(token + n, "%d", &value) == 1)
                    def.*(k.field) = value;
                last = k.field == &CharDef::xadvance;
                break;
            }
            // xadvance ends the reading of the line, so the other keys have to come before it.
            // Keys that are absent stay 0, and the definition is added even when xadvance is
            // missing.
            if (last)
                break;
        }
        out.push_back(def);
    });
}

void GuiBitmapTextCtrl2::addDefinition(const CharDef& def) {
    mFirstDef.add(def.id, U32(mCharDefs.size()));
    mCharDefs.push_back(def);
    if (def.height > mLineHeight)
        mLineHeight = def.height;
    if (def.id == 32) {
        mSpaceWidth = def.width;
        mSpaceAdvance = def.xadvance;
    }
}

void GuiBitmapTextCtrl2::setDefinitions(const char* path) {
    mCharDefs.clear();
    mFirstDef.clear();
    mCharDefs.reserve(512);
    mDefinitionsName = Con::intern(path ? path : "");
    if (!*mDefinitionsName)
        return;
    std::string text;
    if (readGameTextFile(mDefinitionsName, MaxDefinitionsFile, text) != GameTextFileResult::Ok)
        return;
    // The definitions and their index are made inside a load scope, apart from the control's: a
    // file whose definitions the heaps cannot hold is refused by name and leaves none.
    std::vector<CharDef> defs;
    GlyphIndex first;
    if (!Con::loadOrRefuse(mDefinitionsName, [&] {
            parseDefinitions(text.c_str(), std::strlen(text.c_str()), defs);
            for (U32 i = 0; i < defs.size(); ++i)
                first.add(defs[i].id, i);
        }))
        return;
    // List and index are swapped in together because the index holds positions in this very list.
    mCharDefs.swap(defs);
    std::swap(mFirstDef, first);
    for (const CharDef& def : mCharDefs) {
        // The tallest glyph sets the line height: heights 12, 18 and 15 on a new control give 18.
        if (def.height > mLineHeight)
            mLineHeight = def.height;
        if (def.id == 32) {
            mSpaceWidth = def.width;
            mSpaceAdvance = def.xadvance;
        }
    }
}

const GuiBitmapTextCtrl2::CharDef* GuiBitmapTextCtrl2::findDef(S32 code) const {
    const S32 at = mFirstDef.find(code);
    // The pointer refers into mCharDefs and is good until the definitions are next loaded or
    // cleared.
    return at < 0 ? nullptr : &mCharDefs[size_t(at)];
}

S32 GuiBitmapTextCtrl2::GetTextChar(S32 index, S32* next) const {
    // binary_search needs mBreaks in ascending order, which wrap() keeps. A break replaces a
    // one-byte character, hence the step of 1.
    if (std::binary_search(mBreaks.begin(), mBreaks.end(), index)) {
        *next = index + 1;
        return 13;
    }
    unsigned int length = 1;
    const S32 code = DecodeUTF8(mText + index, &length);
    *next = index + (code < 0 ? 1 : S32(length));
    return code;
}

// Goes through the text greedily, remembering the last blank and going back to it when a glyph
// does not fit. With width 100 and glyphs 10 wide with advance 10, "hello wonderful" overflows at
// index 10, where x is 100; the break goes to the blank at index 5 and scanning resumes at 6 with
// x 0. Characters without a definition take no room.
void GuiBitmapTextCtrl2::wrap() {
    mWrappedLines = 0;
    mBreaks.clear();
    const S32 end = S32(strnlen(mText, MAX_TEXT_BYTES));
    F32 x = 0.0f;
    S32 breakPoint = 0;
    for (S32 i = 0; i < end;) {
        S32 next = i + 1;
        const S32 code = GetTextChar(i, &next);
        const CharDef* def = findDef(code);
        if (!def) {
            i = next;
            continue;
        }
        S32 width = def->width, advance = def->xadvance;
        if (code == 32 || code == 13) {
            // This comes before the width test so that a blank which itself does not fit can
            // become the break. Index 0 cannot be one, as 0 means that no blank has been seen.
            if (i > breakPoint)
                breakPoint = i;
            if (code == 13)
                width = mSpaceWidth, advance = mSpaceAdvance;
        }
        if (x + F32(width * mScale) > F32(mBounds.extent.x)) {
            mWrappedLines++;
            x = 0.0f;
            if (breakPoint) {
                mBreaks.insert(std::upper_bound(mBreaks.begin(), mBreaks.end(), breakPoint), breakPoint);
                // Resuming after the break makes each later break larger than the last, so the
                // scan cannot return to the same one.
                i = breakPoint + 1;
                breakPoint = 0;
            } else {
                i = next;
            }
            continue;
        }
        x += F32(mScale) * (F32(advance) * mCharSpacing);
        i = next;
    }
    mWrapped = true;
}

void GuiBitmapTextCtrl2::onRender(Point2I offset, const RectI& updateRect) {
    if (!mTexture || mCharDefs.empty()) {
        renderChildControls(offset, updateRect);
        return;
    }
    dglClearBitmapModulation();
    if (mWrapping && !mWrapped)
        wrap();
    if (!mWrapping) {
        // Without its breaks the text is no longer wrapped: switching wrapping on again wraps it.
        mWrappedLines = 0;
        mBreaks.clear();
        mWrapped = false;
    }
    const S32 end = S32(strnlen(mText, MAX_TEXT_BYTES));
    F32 textWidth = 0.0f;
    for (S32 i = 0, next = 0; i < end; i = next)
        if (const CharDef* def = findDef(GetTextChar(i, &next)))
            textWidth = F32(S32(textWidth + F32(mScale) * (mCharSpacing * F32(def->xadvance))));
    F32 x = F32(justifiedStart(mProfile, mBounds.extent.x, S32(textWidth))), y = 0.0f;
    if (mProfile && mProfile->mAlignment == GuiControlProfile::CenterJustify)
        y = F32((mBounds.extent.y - mLineHeight) / 2);
    const ColorF modulation = profileFontModulation(mProfile);
    S32 line = 0;
    for (S32 i = 0, next = 0; i < end; i = next) {
        const S32 code = GetTextChar(i, &next);
        // Tested before the lookup, so a line ends here even if the font defines no glyph for 13.
        if (code == 13) {
            line++;
            x = 0.0f;
            y += F32(mLineHeight * mScale);
            continue;
        }
        const CharDef* def = findDef(code);
        if (!def)
            continue;
        if (line >= mDrawFromLine) {
            dglSetBitmapModulation(modulation);
            const RectI dst(S32(x + F32(offset.x + def->xoffset)),
                            S32(y + F32(offset.y + def->yoffset - mScale * mDrawFromLine * mLineHeight)),
                            def->width * mScale, def->height * mScale);
            dglDrawBitmapStretchSR(mTexture.getObject(), dst, RectI(def->x, def->y, def->width, def->height));
        }
        x += F32(mScale) * (F32(def->xadvance) * mCharSpacing);
    }
    renderChildControls(offset, updateRect);
}

ConsoleMethod(GuiBitmapTextCtrl2, setBitmap, void, 3, 3, "(name)") {
    object->setBitmap(argv[2]);
}

// The limit is mWrappedLines, which wrapping fills during a draw. Before the first wrapped draw,
// or after a draw with wrapping off, it is 0 and this does nothing.
ConsoleMethod(GuiBitmapTextCtrl2, addDrawFromLine, void, 2, 0, "()") {
    object->addDrawFromLine();
}

ConsoleMethod(GuiBitmapTextCtrl2, delDrawFromLine, void, 2, 0, "()") {
    object->delDrawFromLine();
}

// setText keeps the first shown line, so a script that puts in a new text calls this to show it
// from the top.
ConsoleMethod(GuiBitmapTextCtrl2, drawFromBegin, void, 2, 0, "()") {
    object->drawFromBegin();
}
