// The console's built-in font (the operating system's ROM font), for screens drawn before or
// without the engine's fonts. This stand-in holds one code page: Windows-1252 characters 0x20 to
// 0xFF in 24 x 24 cells on one sheet of 4-bit intensity texels in the graphics processor's tiled
// I4 layout, rendered by tools/romfont from DejaVu Sans.
#pragma once

#include "platform/types.h"

enum : U16 { OS_FONT_ENCODE_ANSI = 0, OS_FONT_ENCODE_SJIS = 1 };
// The buffer OSInitFont fills, by encoding.
constexpr U32 OS_FONT_SIZE_ANSI = 131360;
constexpr U32 OS_FONT_SIZE_SJIS = 1183488;
enum : U16 { OS_FONT_SHEET_I4 = 0 };

// At the start of the buffer; offsets are from the header's first byte.
struct OSFontHeader {
    U16 encoding;
    U16 firstChar, lastChar, invalidChar;
    U16 ascent, descent;
    U16 cellWidth, cellHeight;
    U16 sheetFormat;
    U16 sheetColumns, sheetRows; // cells on a sheet
    U16 sheetWidth, sheetHeight; // texels
    U16 sheetCount;
    U32 sheetSize;  // bytes of one sheet
    U32 widthTable; // one advance width (U8) per character
    U32 sheetImage; // the sheets, one after the other
};

U16 OSGetFontEncode();
// Fills `font` (OS_FONT_SIZE_ANSI bytes for encoding 0) and makes it the font of the calls below;
// false for a null buffer.
bool OSInitFont(OSFontHeader* font);
// The first character of `string`: the sheet that holds it, its cell's top-left texel on the sheet
// and its advance width; returns the next character. Characters outside the font are drawn as
// the invalid character. False results (null) when no font is loaded.
const char* OSGetFontTexture(const char* string, void** image, S32* x, S32* y, S32* width);
const char* OSGetFontWidth(const char* string, S32* width);
// The font OSInitFont loaded last, or null.
const OSFontHeader* OSHostGetFont();
