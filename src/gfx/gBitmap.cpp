/*
 * Holds an image as one block of pixel bytes with a table of offsets to its mip levels, plus a
 * palette for the palettized format. The allocators lay out the levels and carry old bytes over;
 * pixel access, rectangle copies and mip building then work through the offsets. The readers here
 * start by emptying the bitmap, refuse a header whose sizes do not suit the stream, and leave the
 * bitmap empty when they fail. Loading by name tries a list of suffixes, then directories further
 * up, and the resource manager picks a reader by the extension registered at the end.
 */
#include "gfx/gBitmap.h"

#include "console/console.h"
#include "core/stream.h"
#include "gfx/zuvedTexFormat.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Indexed by BitmapFormat, as is the name table below, so both must keep the order of the enum.
// KioTexture has 0 because its pixels cannot be addressed one by one.
constexpr U32 kBytesPerPixel[GBitmap::FormatCount] = {1, 1, 3, 4, 1, 2, 2, 1, 0};
constexpr const char* kFormatNames[GBitmap::FormatCount] = {
    "Palettized", "Intensity", "RGB", "RGBA", "Alpha", "RGB565", "RGB5551", "Luminance", "KioTexture"};

U8* allocPixels(U32 bytes) {
    // This memory comes from the platform heap, so it has to go back through _kioFree and not
    // through delete.
    return static_cast<U8*>(_kioAllocFromMem2(bytes ? bytes : 1, 0, "gBitmap", __LINE__));
}

// Pixels whose size a file decides: null, with the error naming the file being read, when the
// heaps cannot hold them.
U8* tryAllocPixels(U64 bytes, const char* what, const char* file = nullptr) {
    // A size beyond 32 bits is refused by the first comparison alone, before the heaps are asked.
    U8* p = bytes <= 0xFFFFFFFFu && Memory::fits(bytes ? bytes : 1)
                ? static_cast<U8*>(_kioTryAllocFromMem2(bytes ? bytes : 1, 0, "gBitmap", __LINE__))
                : nullptr;
    if (!p) {
        // The error is printed under the name passed in, else under that of the resource being
        // read, else under "GBitmap".
        if (!file || !*file)
            file = resReadingFileName();
        Con::errorf("%s: not enough memory for %s (%llu bytes)", *file ? file : "GBitmap", what,
                    static_cast<unsigned long long>(bytes));
    }
    return p;
}

} // namespace

bool GPalette::read(Stream& stream) {
    U32 version = 0;
    // The version is read to move past it and is not compared with anything; write stores 1 there.
    if (!stream.read(&version) || !stream.read(&paletteType))
        return false;
    // The entries are stored as 256 groups of four bytes in the order red, green, blue, alpha, so
    // entry 2 starts at byte 8.
    U8 raw[256 * 4];
    if (!stream.read(sizeof(raw), raw))
        return false;
    for (U32 i = 0; i < 256; i++)
        colors[i].set(raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]);
    return stream.getStatus() == Stream::Ok;
}

bool GPalette::write(Stream& stream) const {
    U8 raw[256 * 4];
    for (U32 i = 0; i < 256; i++) {
        raw[i * 4] = colors[i].red;
        raw[i * 4 + 1] = colors[i].green;
        raw[i * 4 + 2] = colors[i].blue;
        raw[i * 4 + 3] = colors[i].alpha;
    }
    stream.write(U32(1));
    stream.write(paletteType);
    stream.write(sizeof(raw), raw);
    return stream.getStatus() == Stream::Ok;
}

GBitmap::GBitmap() {
    // Every byte 0xFF marks the levels not in use; layoutLevels fills the table the same way
    // before it sets the real offsets.
    std::memset(levelOffset, 0xFF, sizeof(levelOffset));
}

GBitmap::GBitmap(U32 w, U32 h, bool extrude, BitmapFormat f) : GBitmap() {
    allocateBitmap(w, h, extrude, f);
}

// A deep copy: the pixels and the palette are duplicated, so both bitmaps can free their own. The
// resource base is default-constructed, not copied from the other bitmap.
GBitmap::GBitmap(const GBitmap& other) : ResourceInstance() {
    format = other.format;
    pixelBytes = other.pixelBytes;
    width = other.width;
    height = other.height;
    bytesPerPixel = other.bytesPerPixel;
    fullColour = other.fullColour;
    levelCount = other.levelCount;
    std::memcpy(levelOffset, other.levelOffset, sizeof(levelOffset));
    if (other.pixels) {
        pixels = allocPixels(pixelBytes);
        std::memcpy(pixels, other.pixels, pixelBytes);
    }
    if (other.palette)
        palette = new GPalette(*other.palette);
}

GBitmap::~GBitmap() {
    deleteImage();
}

U32 GBitmap::bytesPerPixelOf(BitmapFormat f) {
    return U32(f) < FormatCount ? kBytesPerPixel[f] : 0;
}

const char* GBitmap::formatName(BitmapFormat f) {
    return U32(f) < FormatCount ? kFormatNames[f] : "";
}

// Sets the size, format and level table without touching the pixels. With extrude, each level
// halves both sides, never below 1, and follows the one before it. An 8 x 4 RGBA image gets levels
// of 128, 32, 8 and 4 bytes at offsets 0, 128, 160 and 168, so pixelBytes is 172.
bool GBitmap::layoutLevels(U32 w, U32 h, bool extrude, BitmapFormat f) {
    format = f;
    width = w;
    height = h;
    bytesPerPixel = bytesPerPixelOf(f);
    std::memset(levelOffset, 0xFF, sizeof(levelOffset));
    levelCount = 1;
    levelOffset[0] = 0;
    U32 size = max1(w) * max1(h) * bytesPerPixel;
    if (extrude) {
        U32 lw = max1(w), lh = max1(h);
        while (lw > 1 || lh > 1) {
            if (levelCount == MaxMipLevels)
                return false;
            lw = max1(lw >> 1);
            lh = max1(lh >> 1);
            levelOffset[levelCount++] = size;
            size += lw * lh * bytesPerPixel;
        }
    }
    pixelBytes = size;
    return true;
}

// The same sum as in layoutLevels, but in 64 bits, so a size too large for 32 bits reaches
// tryAllocPixels unwrapped. A 65536 x 65536 RGBA image costs 2^34 bytes and is refused there.
U64 GBitmap::costOf(U32 w, U32 h, bool extrude, BitmapFormat f) {
    const U64 bpp = bytesPerPixelOf(f);
    U64 lw = max1(w), lh = max1(h), total = lw * lh * bpp;
    for (U32 levels = 1; extrude && (lw > 1 || lh > 1) && levels < MaxMipLevels; levels++) {
        lw = lw > 1 ? lw >> 1 : 1;
        lh = lh > 1 ? lh >> 1 : 1;
        total += lw * lh * bpp;
    }
    return total;
}

bool GBitmap::tryAllocateBitmap(U32 w, U32 h, bool extrude, BitmapFormat f, const char* file) {
    char what[64];
    dSprintf(what, sizeof(what), "a %u x %u %s bitmap", w, h, formatName(f));
    // The new block is obtained before any member changes, so a refusal leaves the bitmap exactly
    // as it was.
    U8* fresh = tryAllocPixels(costOf(w, h, extrude, f), what, file);
    if (!fresh)
        return false;
    U8* old = pixels;
    const U32 oldBytes = pixelBytes;
    layoutLevels(w, h, extrude, f);
    pixels = fresh;
    // New bytes start as 0xFF, then as much of the old block as fits is copied over the front. The
    // copy is of raw bytes, so the old picture stays intact only if width and format are
    // unchanged, as when extrudeMipLevels adds levels.
    std::memset(pixels, 0xFF, pixelBytes);
    if (old) {
        std::memcpy(pixels, old, oldBytes < pixelBytes ? oldBytes : pixelBytes);
        _kioFree(old);
    }
    return true;
}

// Does the same as tryAllocateBitmap, but has no failure result: the old block is carried over in
// the same way and freed last.
void GBitmap::allocateBitmap(U32 w, U32 h, bool extrude, BitmapFormat f) {
    U8* old = pixels;
    U32 oldBytes = pixelBytes;
    // A chain that would pass the level table stops at its last entry.
    layoutLevels(w, h, extrude, f);
    pixels = allocPixels(pixelBytes);
    std::memset(pixels, 0xFF, pixelBytes);
    if (old) {
        std::memcpy(pixels, old, oldBytes < pixelBytes ? oldBytes : pixelBytes);
        _kioFree(old);
    }
}

// Frees the pixels and the palette and zeroes the size and level count. The format, bytes per
// pixel and level offsets keep their last values, so whether there is an image is told by the
// pixels pointer.
void GBitmap::deleteImage() {
    if (pixels)
        _kioFree(pixels);
    pixels = nullptr;
    pixelBytes = 0;
    delete palette;
    palette = nullptr;
    width = height = 0;
    levelCount = 0;
}

// The bitmap takes ownership of the palette and deletes the one it held. The comparison keeps a
// palette that is set again from being deleted while in use.
void GBitmap::setPalette(GPalette* p) {
    if (palette != p)
        delete palette;
    palette = p;
}

// Tells whether each level lies wholly inside the pixel buffer. The readers call it on offsets
// taken from a file, so pixelBytes, the size, the format and the level count must be set first.
bool GBitmap::levelsFitBuffer() const {
    if (levelCount == 0 || levelCount > MaxMipLevels)
        return false;
    for (U32 i = 0; i < levelCount; i++) {
        // Added in 64 bits, since an offset of 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32
        // bits and seem to fit.
        U64 end = U64(levelOffset[i]) + U64(getLevelBytes(i));
        if (levelOffset[i] > pixelBytes || end > pixelBytes)
            return false;
    }
    return true;
}

// ---- pixel access ----

bool GBitmap::getColor(U32 x, U32 y, ColorI& c) const {
    // Coordinates are unsigned, so a negative one passed by a caller arrives as a huge value and
    // fails the same test.
    if (!pixels || x >= width || y >= height || format == KioTexture)
        return false;
    const U8* p = getAddress(S32(x), S32(y));
    switch (format) {
    case Palettized:
        if (!palette)
            return false;
        c = palette->colors[p[0]];
        return true;
    case Intensity:
    case Alpha:
    case Luminance:
        // The single stored byte is copied to all four channels; setColor goes the other way and
        // stores only the alpha.
        c.set(p[0], p[0], p[0], p[0]);
        return true;
    case RGB:
        c.set(p[0], p[1], p[2], 255);
        return true;
    case RGBA:
        c.set(p[0], p[1], p[2], p[3]);
        return true;
    case RGB5551: {
        // The low byte comes first, with red in bits 11 to 15, green in 6 to 10, blue in 1 to 5
        // and alpha in bit 0. The colours come out as raw values from 0 to 31, not stretched to
        // 255, and setColor takes them in that range: 0xF801 gives red 31, green 0, blue 0, alpha
        // 255.
        U16 v = U16(p[0] | (p[1] << 8));
        c.set(U8((v >> 11) & 0x1F), U8((v >> 6) & 0x1F), U8((v >> 1) & 0x1F), (v & 1) ? 255 : 0);
        return true;
    }
    default:
        return false;
    }
}

bool GBitmap::setColor(U32 x, U32 y, ColorI& c) {
    if (!pixels || x >= width || y >= height || format == KioTexture)
        return false;
    U8* p = getAddress(S32(x), S32(y));
    switch (format) {
    case Palettized:
        // A palette entry cannot be chosen from a colour; the caller learns the one stored.
        if (!palette)
            return false;
        c = palette->colors[p[0]];
        return true;
    case Intensity:
    case Alpha:
    case Luminance:
        p[0] = c.alpha;
        return true;
    case RGB:
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        return true;
    case RGBA:
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = c.alpha;
        return true;
    case RGB5551: {
        // Only the low five bits of each colour are kept, and any alpha other than 0 sets the
        // single alpha bit.
        U16 v = U16((c.blue & 0x1F) << 1 | (c.green & 0x1F) << 6 | (c.red & 0x1F) << 11 | (c.alpha ? 1 : 0));
        p[0] = U8(v);
        p[1] = U8(v >> 8);
        return true;
    }
    default:
        return false;
    }
}

bool GBitmap::getColorBGRA(U32 x, U32 y, ColorI& c) const {
    if (!getColor(x, y, c))
        return false;
    std::swap(c.red, c.blue);
    return true;
}

bool GBitmap::setColorBGRA(U32 x, U32 y, ColorI& c) {
    ColorI swapped(c.blue, c.green, c.red, c.alpha);
    bool ok = setColor(x, y, swapped);
    // Copied back in swapped order because setColor may change its argument: for a palettized
    // bitmap it returns the stored palette colour through it.
    c.set(swapped.blue, swapped.green, swapped.red, swapped.alpha);
    return ok;
}

// Copies between the top levels of two bitmaps of the same format. Nothing is clipped: a rectangle
// that is empty or leaves either bitmap by even one pixel copies nothing. Rows go through memcpy,
// so the source and destination rows must not overlap.
void GBitmap::copyRect(const GBitmap* src, const RectI& rect, const Point2I& dest) {
    if (!src || !pixels || !src->pixels || format == KioTexture || src->format != format)
        return;
    if (rect.point.x < 0 || rect.point.y < 0 || rect.extent.x <= 0 || rect.extent.y <= 0)
        return;
    if (U32(rect.point.x + rect.extent.x) > max1(src->width) || U32(rect.point.y + rect.extent.y) > max1(src->height))
        return;
    if (dest.x < 0 || dest.y < 0 || U32(dest.x + rect.extent.x) > max1(width) ||
        U32(dest.y + rect.extent.y) > max1(height))
        return;
    U32 rowBytes = U32(rect.extent.x) * bytesPerPixel;
    for (S32 y = 0; y < rect.extent.y; y++)
        std::memcpy(getAddress(dest.x, dest.y + y), src->getAddress(rect.point.x, rect.point.y + y), rowBytes);
}

// ---- mip levels ----

namespace {

// Each component the rounded mean of the 2 x 2 block, or of the two pixels of a one-wide source.
void extrudeBytes(const U8* src, U8* dst, U32 sw, U32 sh, U32 bpp) {
    // An odd last column or row is left out: a 5-wide source gives 2 columns made from source
    // columns 0 to 3.
    U32 dw = sw > 1 ? sw / 2 : 1, dh = sh > 1 ? sh / 2 : 1;
    for (U32 y = 0; y < dh; y++)
        for (U32 x = 0; x < dw; x++)
            for (U32 k = 0; k < bpp; k++) {
                // k picks one component, so the neighbour to the right is bpp bytes on. Components
                // 10, 20, 30 and 41 give (101 + 2) >> 2 = 25.
                U8* out = dst + (y * dw + x) * bpp + k;
                if (sw > 1 && sh > 1) {
                    const U8* a = src + ((2 * y) * sw + 2 * x) * bpp + k;
                    const U8* b = a + sw * bpp;
                    *out = U8((a[0] + a[bpp] + b[0] + b[bpp] + 2) >> 2);
                } else if (sw > 1) {
                    const U8* a = src + (2 * x) * bpp + k;
                    *out = U8((a[0] + a[bpp] + 1) >> 1);
                } else if (sh > 1) {
                    // The source is one pixel wide, so the next row also begins just bpp bytes
                    // further on.
                    const U8* a = src + (2 * y) * bpp + k;
                    *out = U8((a[0] + a[bpp] + 1) >> 1);
                } else {
                    *out = src[k];
                }
            }
}

// Averages two pixels per result, side by side, or one above the other when the source is one
// pixel wide. The mean is rounded down, so 31 and 30 give 30, and the alpha bit is taken from the
// first pixel.
void extrude5551(const U8* src, U8* dst, U32 sw, U32 sh) {
    U32 dw = sw > 1 ? sw / 2 : 1, dh = sh > 1 ? sh / 2 : 1;
    auto at = [&](U32 x, U32 y) { return U16(src[(y * sw + x) * 2] | (src[(y * sw + x) * 2 + 1] << 8)); };
    for (U32 y = 0; y < dh; y++)
        for (U32 x = 0; x < dw; x++) {
            U32 sx = sw > 1 ? 2 * x : x, sy = sh > 1 ? 2 * y : y;
            U16 a = at(sx, sy);
            U16 b = sw > 1 ? at(sx + 1, sy) : (sh > 1 ? at(sx, sy + 1) : a);
            U16 r = U16(((((a >> 11) & 0x1F) + ((b >> 11) & 0x1F)) >> 1) << 11 |
                        ((((a >> 6) & 0x1F) + ((b >> 6) & 0x1F)) >> 1) << 6 |
                        ((((a >> 1) & 0x1F) + ((b >> 1) & 0x1F)) >> 1) << 1 | (a & 1));
            dst[(y * dw + x) * 2] = U8(r);
            dst[(y * dw + x) * 2 + 1] = U8(r >> 8);
        }
}

} // namespace

bool GBitmap::extrudeMipLevels(bool clearBorders) {
    if (format == KioTexture || !pixels)
        return true;
    // A bitmap with a single level is first reallocated with room for the chain. Level 0 stays at
    // offset 0 with the same row length, so its pixels survive the move, and the palette is not
    // touched.
    if (levelCount == 1 && !tryAllocateBitmap(width, height, true, format))
        return false;
    // Each level is made from the one just above it, so the order must run from large to small.
    for (U32 n = 1; n < levelCount; n++) {
        U32 sw = getWidth(n - 1), sh = getHeight(n - 1);
        switch (format) {
        case RGB:
        case RGBA:
            extrudeBytes(getBits(n - 1), getWritableBits(n), sw, sh, bytesPerPixel);
            break;
        case RGB5551:
            extrude5551(getBits(n - 1), getWritableBits(n), sw, sh);
            break;
        case Palettized:
            // Palette indices cannot be averaged into a meaningful index, so the smaller levels
            // are filled with index 0.
            std::memset(getWritableBits(n), 0, getLevelBytes(n));
            break;
        default:
            break;
        }
    }
    if (!clearBorders)
        return true;
    // The borders are cleared in a second pass, after all levels are built; done in the first, the
    // zeros would be averaged into the next smaller level. Level 0 keeps its border.
    for (U32 n = 1; n < levelCount; n++) {
        U32 w = getWidth(n), h = getHeight(n);
        // A level less than 3 pixels wide or high is all border, so it is cleared whole.
        if (w < 3 || h < 3) {
            std::memset(getWritableBits(n), 0, getLevelBytes(n));
            continue;
        }
        std::memset(getAddress(0, 0, n), 0, w * bytesPerPixel);
        std::memset(getAddress(0, S32(h - 1), n), 0, w * bytesPerPixel);
        for (U32 y = 1; y + 1 < h; y++) {
            std::memset(getAddress(0, S32(y), n), 0, bytesPerPixel);
            std::memset(getAddress(S32(w - 1), S32(y), n), 0, bytesPerPixel);
        }
    }
    return true;
}

// ---- .dbm ----

namespace {
U32 bytesLeft(Stream& s) {
    // A position at or past the end gives 0 instead of wrapping to a huge count.
    U32 size = s.getStreamSize(), pos = s.getPosition();
    return size > pos ? size - pos : 0;
}
} // namespace

// The file holds the version, format, byte count, pixels, width, height, level count, the full
// table of level offsets and, for palettized images, a palette. The offsets come after the pixels,
// so the levels can be checked only once the pixels are in memory; any failure from there on
// empties the bitmap again.
bool GBitmap::read(Stream& stream) {
    deleteImage();
    U32 version = 0, fmt = 0, bytes = 0;
    if (!stream.read(&version) || !stream.read(&fmt) || !stream.read(&bytes))
        return false;
    // The byte count is held against what is left in the stream before allocating, so a short file
    // cannot ask for a large block.
    if (fmt >= KioTexture || bytes == 0 || bytes > MaxReadBytes || bytes > bytesLeft(stream)) {
        Con::errorf("GBitmap::read - bad format or size in bitmap file");
        return false;
    }
    pixels = tryAllocPixels(bytes, "the bitmap's pixels");
    if (!pixels)
        return false;
    format = BitmapFormat(fmt);
    bytesPerPixel = bytesPerPixelOf(format);
    pixelBytes = bytes;
    U32 count = 0;
    bool ok = stream.read(bytes, pixels) && stream.read(&width) && stream.read(&height) && stream.read(&count);
    if (ok && count >= 1 && count <= MaxMipLevels) {
        levelCount = count;
        // All MaxMipLevels entries are in the file whatever the level count, and skipping the
        // unused ones would leave the stream short of the palette.
        for (U32 i = 0; i < MaxMipLevels && ok; i++)
            ok = stream.read(&levelOffset[i]);
    } else {
        ok = false;
    }
    if (ok &&
        (width == 0 || height == 0 || width > MaxReadDimension || height > MaxReadDimension || !levelsFitBuffer())) {
        Con::errorf("GBitmap::read - bitmap levels do not fit its pixel data");
        ok = false;
    }
    if (ok && format == Palettized) {
        palette = new GPalette;
        ok = palette->read(stream);
    }
    if (!ok || stream.getStatus() != Stream::Ok) {
        deleteImage();
        return false;
    }
    return true;
}

// Writes the fields in the order read takes them; the whole offset table goes out, including the
// 0xFF entries of unused levels.
bool GBitmap::write(Stream& stream) const {
    if (!pixels || format == KioTexture)
        return false;
    stream.write(U32(3));
    stream.write(U32(format));
    stream.write(pixelBytes);
    stream.write(pixelBytes, pixels);
    stream.write(width);
    stream.write(height);
    stream.write(levelCount);
    for (U32 i = 0; i < MaxMipLevels; i++)
        stream.write(levelOffset[i]);
    if (format == Palettized) {
        if (!palette)
            return false;
        palette->write(stream);
    }
    return stream.getStatus() == Stream::Ok;
}

// ---- .bm8 ----

bool GBitmap::readBmp8(Stream& stream) {
    deleteImage();
    U32 bytes = 0, w = 0, h = 0, bpp = 0, count = 0;
    if (!stream.read(&bytes) || !stream.read(&w) || !stream.read(&h) || !stream.read(&bpp) || !stream.read(&count))
        return false;
    if (count < 1 || count > MaxMipLevels || w == 0 || h == 0 || w > MaxReadDimension || h > MaxReadDimension ||
        bytes == 0 || bytes > MaxReadBytes || bytes > bytesLeft(stream)) {
        Con::errorf("GBitmap::readBmp8 - bad level count or size");
        return false;
    }
    format = Palettized;
    bytesPerPixel = 1;
    width = w;
    height = h;
    levelCount = count;
    for (U32 i = 0; i < count; i++)
        if (!stream.read(&levelOffset[i])) {
            deleteImage();
            return false;
        }
    GPalette* p = new GPalette;
    // The byte count is tested a second time because the offsets and the palette have used up part
    // of what was left at the first test.
    if (!p->read(stream) || bytes > bytesLeft(stream)) {
        delete p;
        deleteImage();
        return false;
    }
    palette = p;
    // Set before the pixels exist because levelsFitBuffer compares the offsets with it.
    pixelBytes = bytes;
    if (!levelsFitBuffer()) {
        Con::errorf("GBitmap::readBmp8 - level offsets beyond the pixel data");
        deleteImage();
        return false;
    }
    pixels = tryAllocPixels(bytes, "the bitmap's pixels");
    if (!pixels || !stream.read(bytes, pixels) || stream.getStatus() != Stream::Ok) {
        deleteImage();
        return false;
    }
    return true;
}

// Keeps the field order of readBmp8, with the pixels last; a bitmap without pixels or palette, or
// in another format, writes nothing.
bool GBitmap::writeBmp8(Stream& stream) const {
    if (format != Palettized || !pixels || !palette)
        return false;
    stream.write(pixelBytes);
    stream.write(width);
    stream.write(height);
    stream.write(bytesPerPixel);
    stream.write(levelCount);
    for (U32 i = 0; i < levelCount; i++)
        stream.write(levelOffset[i]);
    palette->write(stream);
    stream.write(pixelBytes, pixels);
    return stream.getStatus() == Stream::Ok;
}

// ---- .bmp ----

bool GBitmap::readMSBmp(Stream& stream) {
    deleteImage();
    U8 fileHeader[14];
    U32 infoSize = 0, compression = 0, imageSize = 0, xRes = 0, yRes = 0, used = 0, important = 0;
    S32 w = 0, h = 0;
    U16 planes = 0, bits = 0;
    bool ok = stream.read(sizeof(fileHeader), fileHeader) && stream.read(&infoSize) && stream.read(&w) &&
              stream.read(&h) && stream.read(&planes) && stream.read(&bits) && stream.read(&compression) &&
              stream.read(&imageSize) && stream.read(&xRes) && stream.read(&yRes) && stream.read(&used) &&
              stream.read(&important);
    if (!ok) {
        Con::errorf("GBitmap::readMSBmp - truncated header");
        return false;
    }
    // A negative height is refused here, so the row loop below can rely on the bottom row coming
    // first.
    if (w <= 0 || h <= 0 || U32(w) > MaxReadDimension || U32(h) > MaxReadDimension) {
        Con::errorf("GBitmap::readMSBmp - unsupported image size %d x %d", w, h);
        return false;
    }
    BitmapFormat f = bits == 8 ? Palettized : RGB;
    GPalette* p = nullptr;
    if (f == Palettized) {
        // More entries than a palette holds are not read.
        U32 colours = used == 0 || used > 256 ? 256 : used;
        p = new GPalette;
        // Filled with opaque black first, so indices past a short palette still have a defined
        // colour.
        for (U32 i = 0; i < 256; i++)
            p->colors[i].set(0, 0, 0, 255);
        for (U32 i = 0; i < colours && ok; i++) {
            U8 bgra[4];
            ok = stream.read(4, bgra);
            p->colors[i].set(bgra[2], bgra[1], bgra[0], 255);
        }
        // Skips the surplus entries to reach the pixels: with 300 entries, 44 * 4 = 176 bytes are
        // passed over.
        if (used > 256)
            ok = ok && stream.setPosition(stream.getPosition() + (used - 256) * 4);
    }
    U32 bpp = bytesPerPixelOf(f);
    U32 rowBytes = U32(w) * bpp;
    // Rows are padded to a multiple of 4 bytes. A 5-wide RGB row has 15 bytes and 1 of padding;
    // the outer remainder turns 4 into 0 for a row that already fits, such as 12 bytes.
    U32 padding = (4 - rowBytes % 4) % 4;
    if (!ok || U64(rowBytes + padding) * U32(h) > bytesLeft(stream)) {
        Con::errorf("GBitmap::readMSBmp - pixel rows run past the end of the file");
        delete p;
        return false;
    }
    if (!tryAllocateBitmap(U32(w), U32(h), false, f)) {
        delete p;
        return false;
    }
    // From here the bitmap owns the palette, and deleteImage frees it if a row cannot be read.
    palette = p;
    for (S32 row = h - 1; row >= 0 && ok; row--) {
        U8* dst = getAddress(0, row);
        U8 pad[4];
        ok = stream.read(rowBytes, dst) && (padding == 0 || stream.read(padding, pad));
        // The file keeps blue first, so red and blue are exchanged in place.
        if (f == RGB)
            for (U32 x = 0; x < U32(w); x++)
                std::swap(dst[x * 3], dst[x * 3 + 2]);
    }
    if (!ok) {
        Con::errorf("GBitmap::readMSBmp - short read");
        deleteImage();
        return false;
    }
    return true;
}

// ---- .tex ----

namespace {

// Bytes of a tiled GX image chain, levels 0..highest, as the upload copies it: whole tiles per
// level, and no level past the 1 x 1 one.
U64 texChainBytes(U32 gxFormat, U32 w, U32 h, U32 highest) {
    const U32 tw = zuvedGetTileWidth(gxFormat), th = zuvedGetTileHeight(gxFormat),
              tileBytes = zuvedGetBytesPerTile(gxFormat);
    U64 total = 0;
    // Partly filled tiles count as whole ones: with 4 x 4 tiles a 10 x 6 level takes 3 * 2 = 6
    // tiles.
    for (U32 l = 0; l <= highest && l < GBitmap::MaxMipLevels; l++) {
        const U32 lw = std::max(w >> l, 1u), lh = std::max(h >> l, 1u);
        total += U64((lw + tw - 1) / tw) * ((lh + th - 1) / th) * tileBytes;
        if (lw == 1 && lh == 1)
            break;
    }
    return total;
}

} // namespace

// Keeps the whole file in memory as it is, header included, instead of unpacking it into pixels.
// The fields are read from that copy and checked before the members are set, so a refused file
// only has to free the block.
bool GBitmap::readTEX(Stream& stream) {
    deleteImage();
    U32 size = stream.getStreamSize();
    if (size < 32 || size > MaxReadBytes) {
        Con::errorf("GBitmap::readTEX - bad file size");
        return false;
    }
    // The size is rounded up to a multiple of 32 and 32 more bytes are added, so 100 becomes 160.
    // The block is zeroed before reading, which leaves zeros after the end of the file.
    U32 buffer = ((size + 31) & ~31u) + 32;
    U8* data = tryAllocPixels(buffer, "the texture file");
    if (!data)
        return false;
    std::memset(data, 0, buffer);
    if (!stream.setPosition(0) || !stream.read(size, data)) {
        _kioFree(data);
        return false;
    }
    // The header is big-endian and is put together byte by byte, so the result does not depend on
    // the processor's byte order. The 32-byte minimum checked above covers every field read here.
    auto be32 = [&](U32 at) {
        return U32(data[at]) << 24 | U32(data[at + 1]) << 16 | U32(data[at + 2]) << 8 | data[at + 3];
    };
    auto be16 = [&](U32 at) { return U32(data[at]) << 8 | data[at + 1]; };
    if (be32(0) != 0x27BEAD83) {
        Con::errorf("GBitmap::readTEX - not a texture file");
        _kioFree(data);
        return false;
    }
    U32 mainBytes = be32(4), tableBytes = be32(12);
    U32 w = be16(22), h = be16(24), entries = be16(26), highest = be16(28);
    U32 mainFormat = be16(16), alphaFormat = be16(18), tableFormat = be16(20);
    // The upload reads the table, then the main chain from after the table and the alpha chain from
    // after the header's main size, each as long as the format and size make it: all of it must lie
    // inside the file, and the header's main size may not understate its chain.
    const bool knownMain = mainFormat == 4 || mainFormat == 5 || mainFormat == 8 || mainFormat == 9 || mainFormat == 14;
    const U64 mainChain = knownMain ? texChainBytes(mainFormat, w, h, highest) : 0;
    const U64 alphaChain = alphaFormat == 0 || alphaFormat == 1 ? texChainBytes(alphaFormat, w, h, highest) : 0;
    // Summed in 64 bits, so large sizes in the header cannot wrap to a small total that seems to
    // fit the file.
    const U64 need = 32 + U64(tableBytes) + U64(mainBytes) + alphaChain;
    if (w == 0 || h == 0 || highest >= MaxMipLevels || need > size || mainChain > mainBytes ||
        (tableFormat == 1 || tableFormat == 2 ? U64(entries) * 2 > tableBytes : false)) {
        Con::errorf("GBitmap::readTEX - texture header does not match the file");
        _kioFree(data);
        return false;
    }
    pixels = data;
    pixelBytes = buffer;
    format = KioTexture;
    bytesPerPixel = 0;
    width = w;
    height = h;
    // highest is the index of the last level, so the count is one more; the test against
    // MaxMipLevels above keeps it within the table.
    levelCount = highest + 1;
    for (U32 i = 0; i < MaxMipLevels; i++)
        levelOffset[i] = 0;
    return true;
}

// ---- name search and resources ----

namespace {

// Tried in this order, so a name that exists as given wins, then .tpl before .jpg and so on.
// Extensions not listed, such as .dbm, must be written out in the name.
const char* const kSuffixes[] = {"", ".tpl", ".jpg", ".png", ".gif", ".bmp"};

ResourceObject* findWithSuffixes(const char* name) {
    if (!ResourceManager || !name)
        return nullptr;
    char buffer[1024];
    for (const char* suffix : kSuffixes) {
        // A name that does not fit the buffer ends the search, so a cut-off name is never looked
        // up.
        if (dSprintf(buffer, sizeof(buffer), "%s%s", name, suffix) >= S32(sizeof(buffer)))
            return nullptr;
        if (ResourceObject* found = ResourceManager->find(buffer))
            return found;
    }
    return nullptr;
}

} // namespace

// Removes the directory nearest the file name, in place: "a/b/c" becomes "a/c". It returns false
// and leaves the name alone when only one directory is left, as in "b/c", or none.
bool removeLastDirectory(char* name) {
    char* last = std::strrchr(name, '/');
    if (!last)
        return false;
    char* prev = last;
    while (prev > name && prev[-1] != '/')
        prev--;
    if (prev == name)
        return false;
    // The two ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(prev, last + 1, std::strlen(last + 1) + 1);
    return true;
}

ResourceObject* GBitmap::findBmpResource(const char* name) {
    return findWithSuffixes(name);
}

// Looks for the name with each suffix, then drops the nearest directory and tries again, so
// "a/b/c" is followed by "a/c". The name gets shorter each time, which ends the loop. The first
// resource found decides the result: null is returned if it does not load as a GBitmap, with no
// further search.
GBitmap* GBitmap::load(const char* name) {
    if (!name || !ResourceManager)
        return nullptr;
    char buffer[1024];
    if (dSprintf(buffer, sizeof(buffer), "%s", name) >= S32(sizeof(buffer)))
        return nullptr;
    for (;;) {
        if (ResourceObject* found = findWithSuffixes(buffer))
            return dynamic_cast<GBitmap*>(ResourceManager->loadInstance(found));
        if (!removeLastDirectory(buffer))
            return nullptr;
    }
}

namespace {
// Turns a reader method into the plain function the resource manager registers. The reader is a
// template argument because such a function has no place to carry a member pointer.
template <bool (GBitmap::*Reader)(Stream&)> ResourceInstance* construct(Stream& stream) {
    // Owned until it is read, so a load refused for memory gives the record back.
    std::unique_ptr<GBitmap> bitmap(new GBitmap);
    return ((*bitmap).*Reader)(stream) ? bitmap.release() : nullptr;
}
} // namespace

ResourceInstance* constructBitmapJPEG(Stream& stream) {
    return construct<&GBitmap::readJPEG>(stream);
}
ResourceInstance* constructBitmapPNG(Stream& stream) {
    return construct<&GBitmap::readPNG>(stream);
}
ResourceInstance* constructBitmapGIF(Stream&) {
    delete new GBitmap;
    return nullptr;
}
ResourceInstance* constructBitmapDBM(Stream& stream) {
    return construct<&GBitmap::read>(stream);
}
ResourceInstance* constructBitmapBMP(Stream& stream) {
    return construct<&GBitmap::readMSBmp>(stream);
}
ResourceInstance* constructBitmapBM8(Stream& stream) {
    return construct<&GBitmap::readBmp8>(stream);
}
ResourceInstance* constructBitmapTEX(Stream& stream) {
    return construct<&GBitmap::readTEX>(stream);
}

// Ties each extension to the function that builds its bitmap. The resource manager must exist
// before this is called, since without it nothing is registered and the call is not repeated here.
void GBitmap::registerResourceTypes() {
    if (!ResourceManager)
        return;
    ResourceManager->registerExtension(".jpg", constructBitmapJPEG);
    ResourceManager->registerExtension(".png", constructBitmapPNG);
    ResourceManager->registerExtension(".gif", constructBitmapGIF);
    ResourceManager->registerExtension(".dbm", constructBitmapDBM);
    ResourceManager->registerExtension(".bmp", constructBitmapBMP);
    ResourceManager->registerExtension(".bm8", constructBitmapBM8);
    ResourceManager->registerExtension(".tex", constructBitmapTEX);
}
