/*
 * Wraps one FreeType face, opened from a file path shared by all fonts of this class. The path
 * must be set before a font is created, since the name passed to creation is ignored. Glyphs are
 * then rendered on request into a single record held by the font, so each lookup replaces the
 * result of the one before.
 */
#include "freeTypeFont.h"

#include "core/unicode.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace {
std::string gFontFile;
}

void FreeTypeFont::setFontFile(const std::string& path) {
    gFontFile = path;
}

PlatformFont* FreeTypeFont::make(const char*, U32, U32) {
    return new FreeTypeFont;
}

FreeTypeFont::~FreeTypeFont() {
    if (mFace)
        FT_Done_Face(static_cast<FT_Face>(mFace));
    if (mLibrary)
        FT_Done_FreeType(static_cast<FT_Library>(mLibrary));
}

bool FreeTypeFont::create(const char*, U32 size, U32) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    // Stored before the face is opened, so the destructor releases the library, and any face it
    // still owns, when a later step fails.
    mLibrary = library;
    if (FT_New_Face(library, gFontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, size) != 0)
        return false;
    mFace = face;
    const FT_Size_Metrics& m = face->size->metrics;
    // Metrics are in 1/64 pixel and round up: an ascender of 913 gives 976 >> 6 = 15. The
    // descender is negative below the baseline, hence the sign change.
    mBaseline = U32((m.ascender + 63) >> 6);
    mHeight = mBaseline + U32((-m.descender + 63) >> 6);
    return true;
}

bool FreeTypeFont::isValidChar(U16 c) const {
    return c != 0 && mFace && FT_Get_Char_Index(static_cast<FT_Face>(mFace), c) != 0;
}

bool FreeTypeFont::isValidChar(const char* text) const {
    return text && isValidChar(U16(oneUTF8toUTF32(text)));
}

PlatformFont::CharInfo& FreeTypeFont::getCharInfo(U16 c) const {
    mInfo = CharInfo();
    FT_Face face = static_cast<FT_Face>(mFace);
    if (!face || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
        return mInfo;
    const FT_GlyphSlot g = face->glyph;
    mInfo.xIncrement = S32((g->advance.x + 32) >> 6);
    mInfo.xOrigin = g->bitmap_left;
    mInfo.yOrigin = g->bitmap_top;
    mInfo.width = g->bitmap.width;
    mInfo.height = g->bitmap.rows;
    if (mInfo.width && mInfo.height) {
        mInfo.bitmapData = new U8[mInfo.width * mInfo.height];
        // Copied row by row because FreeType's pitch may differ from the width.
        for (U32 y = 0; y < mInfo.height; y++)
            std::memcpy(mInfo.bitmapData + y * mInfo.width, g->bitmap.buffer + S32(y) * g->bitmap.pitch, mInfo.width);
    }
    return mInfo;
}

PlatformFont::CharInfo& FreeTypeFont::getCharInfo(const char* text) const {
    return getCharInfo(U16(text ? oneUTF8toUTF32(text) : 0));
}
