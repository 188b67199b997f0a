/*
 * Builds the font image in the caller's buffer as a header, the width table and the glyph sheet,
 * then answers width and texture queries from it. The queries read through the pointer the last
 * successful OSInitFont stored, so that buffer must outlive them. Both turn a byte into a glyph
 * index the same way.
 */
#include "sdk/osfont/osFont.h"

#include "sdk/osfont/osFontData.h"

#include <cstring>

namespace {

constexpr U16 kFirst = 0x20, kLast = 0xFF, kCell = 24, kColumns = 16, kRows = 14;

const OSFontHeader* gFont = nullptr;

U16 glyphIndex(const OSFontHeader* font, U8 c) {
    // Bytes outside the range become the invalid character, so the index stays within the tables.
    if (c < font->firstChar || c > font->lastChar)
        c = U8(font->invalidChar);
    return U16(c - font->firstChar);
}

} // namespace

U16 OSGetFontEncode() {
    return OS_FONT_ENCODE_ANSI;
}

bool OSInitFont(OSFontHeader* font) {
    static_assert(sizeof(OSFontHeader) + sizeof kOSFontWidths + sizeof kOSFontSheet <= OS_FONT_SIZE_ANSI);
    if (!font)
        return false;
    OSFontHeader h{};
    h.encoding = OS_FONT_ENCODE_ANSI;
    h.firstChar = kFirst;
    h.lastChar = kLast;
    h.invalidChar = '?';
    h.ascent = kOSFontAscent;
    h.descent = kOSFontDescent;
    h.cellWidth = h.cellHeight = kCell;
    h.sheetFormat = OS_FONT_SHEET_I4;
    h.sheetColumns = kColumns;
    h.sheetRows = kRows;
    h.sheetWidth = kCell * kColumns;
    h.sheetHeight = kCell * kRows;
    h.sheetCount = 1;
    h.sheetSize = sizeof kOSFontSheet;
    h.widthTable = sizeof(OSFontHeader);
    // The sheet starts at the next multiple of 32 from the header: an end at 264 would move up to
    // 288.
    h.sheetImage = U32((sizeof(OSFontHeader) + sizeof kOSFontWidths + 31) & ~31u);
    U8* base = reinterpret_cast<U8*>(font);
    std::memcpy(base, &h, sizeof h);
    std::memcpy(base + h.widthTable, kOSFontWidths, sizeof kOSFontWidths);
    std::memcpy(base + h.sheetImage, kOSFontSheet, sizeof kOSFontSheet);
    gFont = font;
    return true;
}

const OSFontHeader* OSHostGetFont() {
    return gFont;
}

const char* OSGetFontWidth(const char* string, S32* width) {
    if (!gFont || !string)
        return nullptr;
    const U8* base = reinterpret_cast<const U8*>(gFont);
    *width = base[gFont->widthTable + glyphIndex(gFont, U8(*string))];
    // Moves on even from the terminating zero, which measures as the invalid character, so the
    // caller must stop there itself.
    return string + 1;
}

const char* OSGetFontTexture(const char* string, void** image, S32* x, S32* y, S32* width) {
    if (!gFont || !string)
        return nullptr;
    const U16 index = glyphIndex(gFont, U8(*string));
    const U16 perSheet = U16(gFont->sheetColumns * gFont->sheetRows);
    // For 'A' (0x41) the index is 33; with 224 cells a sheet that is sheet 0, cell 33, so column 1
    // and row 2, or x 24 and y 48.
    const U16 sheet = U16(index / perSheet), cell = U16(index % perSheet);
    U8* base = reinterpret_cast<U8*>(const_cast<OSFontHeader*>(gFont));
    *image = base + gFont->sheetImage + size_t(sheet) * gFont->sheetSize;
    *x = (cell % gFont->sheetColumns) * gFont->cellWidth;
    *y = (cell / gFont->sheetColumns) * gFont->cellHeight;
    return OSGetFontWidth(string, width);
}
