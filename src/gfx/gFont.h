// Fonts: glyphs packed into 256 x 256 alpha sheets, per-glyph metrics and a table from 16-bit
// character codes to glyphs, read from and written to font cache files; a platform font, when
// there is one, supplies glyphs missing from the cache on first use.
//
// Font cache file "%s/%s %d (%s).uft" (cache directory, face, size, character-set name);
// little-endian unless said otherwise; strings are a U8 length and that many bytes.
//   U32 version (3) | string face | U32 size | U32 charset | U32 height | U32 baseline
//   U32 ascent | U32 descent | U32 glyph count
//   glyphs, 30 bytes each: S16 bitmapIndex, U32 xOffset, U32 yOffset, U32 width, U32 height,
//                          S32 xOrigin, S32 yOrigin, S32 xIncrement
//   U32 sheet count | sheets, each a complete PNG
//   U32 cursor x | U32 cursor y | U32 cursor sheet
//   U32 first mapped code (0x7FFFFFFF when none) | U32 last mapped code (0 when none)
//   when first <= last: U32 block size, then a zlib stream that inflates to (last - first + 1)
//   big-endian S32 glyph indices (-1 for an unmapped code)
#pragma once

#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "gfx/platformFont.h"

#include <mutex>
#include <vector>

class GBitmap;
class Stream;

class GFont : public ResourceInstance {
public:
    typedef PlatformFont::CharInfo CharInfo;
    enum { SheetSize = 256, FileVersion = 3 };

    GFont();
    ~GFont() override;

    // The font named by face, size and character set: from its cache file when the resource
    // manager loads it, else a new font around the platform font.
    static Resource<GFont> create(const char* faceName, U32 size, const char* cacheDirectory, U32 charset = 0);
    // A new, empty font around `platformFont` (owned from now on), not yet in any file.
    static GFont* createEmpty(PlatformFont* platformFont, const char* faceName, U32 size, U32 charset);
    static void registerResourceTypes();
    // "%s/%s %d (%s).uft"; false when it does not fit.
    static bool getCacheFileName(char* out, U32 outSize, const char* directory, const char* face, U32 size,
                                 U32 charset);

    bool read(Stream& stream);
    bool write(Stream& stream);

    bool isValidChar(U16 c);
    const CharInfo& getCharInfo(U16 c);
    static const CharInfo& getDefaultCharInfo();
    S32 getRemapEntry(S32 c) const { return c >= 0 && U32(c) < mRemapTable.size() ? mRemapTable[c] : -1; }
    U32 getCharWidth(U16 c) { return getCharInfo(c).width; }
    U32 getHeight() const { return mHeight; }
    U32 getBaseline() const { return mBaseline; }
    bool hasPlatformFont() const { return mPlatformFont != nullptr; }

    U32 getStrWidth(const char* text);
    U32 getStrNWidth(const char* text, U32 n);
    U32 getStrNWidth(const U16* text, U32 n);
    U32 getStrWidthPrecise(const char* text);
    U32 getStrNWidthPrecise(const char* text, U32 n);
    U32 getStrNWidthPrecise(const U16* text, U32 n);
    U32 getBreakPos(const U16* text, U32 len, U32 width, bool breakOnWhitespace);
    void dumpInfo() const;
    // Authoring: every glyph in a row of one PNG (into the write directory), and back.
    bool exportStrip(const char* fileName, U32 margin, U32 kerning);
    bool importStrip(const char* fileName, U32 margin, U32 kerning);

    // Sheets: alpha bitmaps of SheetSize x SheetSize, textures that keep their bitmaps.
    U32 getSheetCount() const { return U32(mTextureSheets.size()); }
    GBitmap* getSheet(U32 i) const { return i < mTextureSheets.size() ? mTextureSheets[i].getBitmap() : nullptr; }
    TextureHandle getTextureHandle(U32 i) const {
        return i < mTextureSheets.size() ? mTextureSheets[i] : TextureHandle();
    }
    // Counts every sheet made or read, for the sheet textures' names.
    static U32 smSheetIdCount;
    U32 getGlyphCount() const { return U32(mCharInfoList.size()); }
    const CharInfo& getGlyph(U32 i) const { return mCharInfoList[i]; }
    bool needsSave() const { return mNeedSave; }
    StringTableEntry getFaceName() const { return mFaceName; }
    U32 getSize() const { return mSize; }
    StringTableEntry getFileName() const { return mGFTFile; }
    void setFileName(StringTableEntry name) { mGFTFile = name; }

private:
    friend ResourceInstance* constructFont(Stream& stream);
    bool addSheet();
    // False when the heaps cannot hold the sheet's texture (the sheet is then gone). Its texture
    // is named by `nameFormat` with the sheet's number, `id`.
    bool addSheetTexture(GBitmap* sheet, const char* nameFormat, U32 id);
    void addBitmap(CharInfo& info);
    // Creates the glyph of c from the platform font when it is missing and can be made.
    void createGlyph(U16 c);
    void clear();

    PlatformFont* mPlatformFont = nullptr;
    std::vector<TextureHandle> mTextureSheets;
    S32 mCurX = -1;
    S32 mCurY = -1;
    S32 mCurSheet = -1;
    bool mNeedSave = false;
    StringTableEntry mGFTFile = nullptr;
    StringTableEntry mFaceName = nullptr;
    U32 mSize = 0;
    U32 mCharSet = 0;
    U32 mHeight = 0;
    U32 mBaseline = 0;
    U32 mAscent = 0;
    U32 mDescent = 0;
    std::vector<CharInfo> mCharInfoList;
    std::vector<S16> mRemapTable;
    std::mutex mMutex;
};

PlatformFont* createSafePlatformFont(const char* name, U32 size, U32 charset);
ResourceInstance* constructFont(Stream& stream);
