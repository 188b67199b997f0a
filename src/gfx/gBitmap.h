// The engine's in-memory image: a pixel buffer in one of nine formats with an optional chain of
// mip levels (level 0 first, packed without padding) and an optional palette, and the readers and
// writers of every image file the game ships.
//
// .dbm (little-endian U32s):
//   version (3)  format  byteSize  pixels[byteSize]  width  height  levelCount  12 x levelOffset
//   then, for Palettized bitmaps only, a GPalette record
// GPalette record: U32 version (1), U32 palette type, 256 x (red, green, blue, alpha)
// .bm8 (little-endian U32s): byteSize width height bytesPerPixel levelCount levelCount x offset,
//   a GPalette record, pixels[byteSize]; always Palettized
// .tex (big-endian): the console's pre-tiled texture, kept whole as a KioTexture bitmap
//   0  U32 magic 0x27BEAD83     4  U32 main image bytes   8  U32 unused   12 U32 colour-table bytes
//   16 U16 main GX format       18 U16 alpha format (0 I4, 1 I8, else none)
//   20 U16 table format (1 RGB565, 2 RGB5A3, else none)   22 U16 width   24 U16 height
//   26 U16 table entries        28 U16 highest mip level  30 U16 unused
//   32 colour table, main image (all levels), alpha image
#pragma once

#include "core/color.h"
#include "core/res/resManager.h"
#include "math/mRect.h"
#include "platform/types.h"

class Stream;

class GPalette : public ResourceInstance {
public:
    enum PaletteType { RGB = 0, RGBA = 1 };
    U32 paletteType = RGB;
    ColorI colors[256];

    bool read(Stream& stream);
    bool write(Stream& stream) const;
};

class GBitmap : public ResourceInstance {
public:
    enum BitmapFormat {
        Palettized = 0,
        Intensity,
        RGB,
        RGBA,
        Alpha,
        RGB565,
        RGB5551,
        Luminance,
        KioTexture,
        FormatCount
    };
    enum { MaxMipLevels = 12 };
    // Largest image a reader accepts, checked before anything is allocated.
    static constexpr U32 MaxReadDimension = 4096;
    static constexpr U32 MaxReadBytes = 32u << 20;

    BitmapFormat format = RGB;
    U8* pixels = nullptr;
    U32 pixelBytes = 0;
    U32 width = 0;
    U32 height = 0;
    U32 bytesPerPixel = 0;
    bool fullColour = false;
    U32 levelCount = 0;
    U32 levelOffset[MaxMipLevels];
    GPalette* palette = nullptr;

    GBitmap();
    GBitmap(U32 width, U32 height, bool extrudeMipLevels = false, BitmapFormat format = RGB);
    GBitmap(const GBitmap& other);
    GBitmap& operator=(const GBitmap&) = delete;
    ~GBitmap() override;

    static U32 bytesPerPixelOf(BitmapFormat format);
    static const char* formatName(BitmapFormat format);

    void allocateBitmap(U32 width, U32 height, bool extrudeMipLevels = false, BitmapFormat format = RGB);
    // As allocateBitmap, for sizes that outside data decides: false, with a console error naming
    // `file` (by default the file being read) and the bitmap unchanged, when the heaps cannot hold it.
    bool tryAllocateBitmap(U32 width, U32 height, bool extrudeMipLevels = false, BitmapFormat format = RGB,
                           const char* file = nullptr);
    // The bytes a bitmap of this size and format takes, every level when extruded.
    static U64 costOf(U32 width, U32 height, bool extrudeMipLevels, BitmapFormat format);
    void deleteImage();
    void setPalette(GPalette* palette);

    U32 getWidth(U32 level = 0) const { return level < levelCount ? max1(width >> level) : 0; }
    U32 getHeight(U32 level = 0) const { return level < levelCount ? max1(height >> level) : 0; }
    U32 getLevelBytes(U32 level) const { return getWidth(level) * getHeight(level) * bytesPerPixel; }
    U8* getAddress(S32 x, S32 y, U32 level = 0) {
        return pixels + levelOffset[level] + (U32(y) * getWidth(level) + U32(x)) * bytesPerPixel;
    }
    const U8* getAddress(S32 x, S32 y, U32 level = 0) const {
        return pixels + levelOffset[level] + (U32(y) * getWidth(level) + U32(x)) * bytesPerPixel;
    }
    U8* getWritableBits(U32 level = 0) { return pixels + levelOffset[level]; }
    const U8* getBits(U32 level = 0) const { return pixels + levelOffset[level]; }

    bool getColor(U32 x, U32 y, ColorI& colour) const;
    bool setColor(U32 x, U32 y, ColorI& colour);
    bool getColorBGRA(U32 x, U32 y, ColorI& colour) const;
    bool setColorBGRA(U32 x, U32 y, ColorI& colour);
    void copyRect(const GBitmap* source, const RectI& rect, const Point2I& destPoint);
    // False, with the bitmap unchanged, when the heaps cannot hold the levels.
    bool extrudeMipLevels(bool clearBorders = false);

    // File name search: the name, then with each image suffix, climbing out of directories.
    static GBitmap* load(const char* name);
    static ResourceObject* findBmpResource(const char* name);

    bool read(Stream& stream);
    bool write(Stream& stream) const;
    bool readBmp8(Stream& stream);
    bool writeBmp8(Stream& stream) const;
    bool readMSBmp(Stream& stream);
    bool readPNG(Stream& stream);
    bool writePNG(Stream& stream, bool compressHard = false) const;
    bool writePNGUncompressed(Stream& stream) const;
    bool _writePNG(Stream& stream, U32 level, U32 strategy, U32 filters) const;
    bool readJPEG(Stream& stream);
    bool writeJPEG(Stream& stream) const;
    bool readTEX(Stream& stream);
    // Uploads a KioTexture bitmap (a whole .tex file) into the bound GL texture as it stands.
    void glDownload() const;

    // The resource constructors of the image extensions (GIF is always refused), and their
    // registration with the resource manager.
    static void registerResourceTypes();

private:
    static U32 max1(U32 v) { return v ? v : 1; }
    // Sets the size, format and level table without allocating; false when more levels than
    // the table holds would be needed.
    bool layoutLevels(U32 width, U32 height, bool extrudeMipLevels, BitmapFormat format);
    // True when level n of the current table lies inside the pixel buffer.
    bool levelsFitBuffer() const;
};

extern S32 gJpegQuality;

// Removes the last directory of a file name in place (a/b/c/file becomes a/b/file); false, with
// the name unchanged, when it has fewer than two directories.
bool removeLastDirectory(char* name);

ResourceInstance* constructBitmapJPEG(Stream& stream);
ResourceInstance* constructBitmapPNG(Stream& stream);
ResourceInstance* constructBitmapGIF(Stream& stream);
ResourceInstance* constructBitmapDBM(Stream& stream);
ResourceInstance* constructBitmapBMP(Stream& stream);
ResourceInstance* constructBitmapBM8(Stream& stream);
ResourceInstance* constructBitmapTEX(Stream& stream);
