// PNG reading and writing through libpng, over the engine's streams. libpng's errors leave
// through its jump buffer, so decoding never goes on after one; its memory comes from a bounded
// scratch budget, and an allocation beyond it is a failed read.
#include "gfx/gBitmap.h"

#include "console/console.h"
#include "core/memStream.h"
#include "core/stream.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr U32 kMaxPngRows = 2048;
constexpr U32 kMaxWriteRows = 4096;
// What libpng may hold at once for one image: the size of the engine's frame scratch.
constexpr size_t kScratchBudget = 3u << 20;

struct Scratch {
    size_t used = 0;
};

png_voidp scratchMalloc(png_structp png, png_alloc_size_t size) {
    Scratch* scratch = static_cast<Scratch*>(png_get_mem_ptr(png));
    if (size > kScratchBudget || scratch->used + size > kScratchBudget)
        return nullptr; // libpng turns this into its own error
    size_t* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t) * 2));
    if (!block)
        return nullptr;
    block[0] = size;
    scratch->used += size;
    return block + 2;
}

void scratchFree(png_structp png, png_voidp p) {
    if (!p)
        return;
    Scratch* scratch = static_cast<Scratch*>(png_get_mem_ptr(png));
    size_t* block = static_cast<size_t*>(p) - 2;
    scratch->used -= block[0];
    std::free(block);
}

void pngError(png_structp png, png_const_charp message) {
    Con::errorf("Error reading PNG file:\n %s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, png_size_t size) {
    Stream* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (!stream->read(U32(size), data))
        png_error(png, "read error");
}

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    Stream* stream = static_cast<Stream*>(png_get_io_ptr(png));
    if (!stream->write(U32(size), data))
        png_error(png, "write error");
}

void pngFlush(png_structp) {}

} // namespace

bool GBitmap::readPNG(Stream& stream) {
    deleteImage();
    U8 signature[8];
    if (!stream.read(sizeof(signature), signature) || png_sig_cmp(signature, 0, 8) != 0)
        return false;

    Scratch scratch;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, &scratch,
                                               scratchMalloc, scratchFree);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // The bitmap owns its palette and pixels from the moment they exist, so a jump out of
    // libpng frees them; the row table is the one local written after setjmp.
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(rows);
        deleteImage();
        return false;
    }
    png_set_read_fn(png, &stream, pngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    if (h > kMaxPngRows) {
        Con::errorf("Error, cannot load pngs taller than 2048 pixels!");
        png_destroy_read_struct(&png, &info, nullptr);
        deleteImage();
        return false;
    }
    if (w > MaxReadDimension) {
        Con::errorf("Error, cannot load pngs wider than %u pixels!", MaxReadDimension);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    if (depth == 16)
        png_set_strip_16(png);
    BitmapFormat f = RGB;
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        f = Palettized;
        if (depth < 8)
            png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        GPalette* pal = new GPalette;
        palette = pal;
        for (ColorI& c : pal->colors)
            c.set(0, 0, 0, 255);
        if (png_get_PLTE(png, info, &entries, &count) && entries)
            for (int i = 0; i < count && i < 256; i++)
                pal->colors[i].set(entries[i].red, entries[i].green, entries[i].blue, 255);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) && alpha) {
            pal->paletteType = GPalette::RGBA;
            for (int i = 0; i < alphaCount && i < 256; i++)
                pal->colors[i].alpha = alpha[i];
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
        f = Alpha;
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        f = RGBA;
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            f = RGBA;
            png_set_tRNS_to_alpha(png);
        } else {
            f = RGB;
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        f = RGBA;
        break;
    default:
        png_error(png, "unsupported colour type");
    }
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(w) * bytesPerPixelOf(f))
        png_error(png, "unexpected row layout");

    if (!tryAllocateBitmap(w, h, false, f)) {
        png_destroy_read_struct(&png, &info, nullptr);
        deleteImage();
        return false;
    }
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (h ? h : 1)));
    if (!rows)
        png_error(png, "out of memory");
    for (U32 y = 0; y < h; y++)
        rows[y] = getAddress(0, S32(y));
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

bool GBitmap::_writePNG(Stream& stream, U32 level, U32 strategy, U32 filters) const {
    if (!pixels || (format != RGB && format != RGBA && format != Alpha) || height >= kMaxWriteRows)
        return false;
    Scratch scratch;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, &scratch,
                                                scratchMalloc, scratchFree);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &stream, pngWrite, pngFlush);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_level(png, int(level));
    png_set_compression_strategy(png, int(strategy));
    png_set_filter(png, 0, int(filters));
    int colourType = format == RGB ? PNG_COLOR_TYPE_RGB : format == RGBA ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (U32 y = 0; y < height; y++)
        png_write_row(png, const_cast<U8*>(getAddress(0, S32(y))));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return stream.getStatus() == Stream::Ok;
}

bool GBitmap::writePNG(Stream& stream, bool compressHard) const {
    if (!compressHard)
        return _writePNG(stream, 6, 0, 0xF8);
    // Every level, strategy and filter set into memory; the smallest (the first among equals) wins.
    constexpr U32 kBufferSize = 4u << 20;
    static const U32 kFilters[] = {0x08, 0x10, 0x20, 0x40, 0x80, 0xF8};
    std::vector<U8> buffer(kBufferSize), best;
    for (U32 level = 0; level <= 9; level++)
        for (U32 strategy = 0; strategy <= 1; strategy++)
            for (U32 filters : kFilters) {
                MemStream memory(kBufferSize, buffer.data());
                if (!_writePNG(memory, level, strategy, filters))
                    continue;
                U32 size = memory.getPosition();
                if (best.empty() || size < best.size())
                    best.assign(buffer.begin(), buffer.begin() + size);
            }
    if (best.empty())
        return false;
    return stream.write(U32(best.size()), best.data()) && stream.getStatus() == Stream::Ok;
}

bool GBitmap::writePNGUncompressed(Stream& stream) const {
    return _writePNG(stream, 0, 0, 0x08);
}
