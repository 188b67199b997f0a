// PNG reading and writing through libpng, over the engine's streams. libpng's errors leave
// through its jump buffer, so decoding never goes on after one. Its memory comes from the
// fallible entry points, so the heaps count it, within a budget the file's declared sizes set;
// an allocation beyond it, or one the heaps refuse, is a failed read named as such. The library's
// state is owned from its creation, so a load refused by a throwing allocation gives it back.
#include "gfx/gBitmap.h"

#include "console/console.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "platform/platformMemory.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr U32 kMaxPngRows = 2048;
constexpr U32 kMaxWriteRows = 4096;
// What libpng holds whatever the image: its two structures, the inflater's state and its window.
constexpr size_t kDecoderState = 64u << 10;
// The most libpng may hold at once for one image: the size of the engine's frame scratch.
constexpr size_t kScratchBudget = 3u << 20;

// What one libpng session may take and what its callbacks met. Nothing may leave a callback by a
// throw (libpng's frames lie between), so they leave failures here and jump out through libpng.
struct Session {
    size_t used = 0;
    size_t limit = kScratchBudget;
    U64 refusedBytes = 0;           // a request of libpng's that the heaps refused
    bool streamOutOfMemory = false; // the stream's own allocation failed inside a load scope
    U64 streamBytes = 0;
    char message[128] = "";

    // Room for what the file declares: its chunks (no larger than the file) and the rows of
    // `rowBytes`, which libpng keeps twice, padded, with the state it always holds.
    void allow(U64 fileBytes, U64 rowBytes) {
        U64 want = kDecoderState + fileBytes + 2 * (rowBytes + 64);
        limit = size_t(want < kScratchBudget ? want : kScratchBudget);
    }
};

// Each block carries its size in front, so the session can give it back to its count.
constexpr size_t kBlockHeader = 2 * sizeof(size_t);
// A writer's session keeps to the scratch budget, each block with its header.
constexpr U64 kPngWriterState = kScratchBudget + (kScratchBudget / Memory::kLargeAllocation + 1) * kBlockHeader;

png_voidp scratchMalloc(png_structp png, png_alloc_size_t size) {
    Session* session = static_cast<Session*>(png_get_mem_ptr(png));
    if (size > session->limit || session->used + size > session->limit)
        return nullptr; // more than the file declares: libpng reports it as its own error
    void* raw = dTryMalloc(size + kBlockHeader);
    if (!raw) {
        if (!session->refusedBytes)
            session->refusedBytes = size;
        return nullptr;
    }
    size_t* block = static_cast<size_t*>(raw);
    block[0] = size;
    session->used += size;
    return static_cast<U8*>(raw) + kBlockHeader;
}

void scratchFree(png_structp png, png_voidp p) {
    if (!p)
        return;
    Session* session = static_cast<Session*>(png_get_mem_ptr(png));
    size_t* block = reinterpret_cast<size_t*>(static_cast<U8*>(p) - kBlockHeader);
    session->used -= block[0];
    dFree(block);
}

void pngError(png_structp png, png_const_charp message) {
    Session* session = static_cast<Session*>(png_get_mem_ptr(png));
    if (!session->message[0])
        std::snprintf(session->message, sizeof(session->message), "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Moves `size` bytes through the stream; a stream whose own allocation fails inside a load scope
// is kept in the session and the read ends as an error.
template <bool Write> bool moveBytes(png_structp png, png_bytep data, png_size_t size) {
    Session* session = static_cast<Session*>(png_get_mem_ptr(png));
    Stream* stream = static_cast<Stream*>(png_get_io_ptr(png));
    try {
        return Write ? stream->write(U32(size), data) : stream->read(U32(size), data);
    } catch (const Memory::OutOfMemory& e) {
        session->streamOutOfMemory = true;
        session->streamBytes = e.bytes();
        return false;
    }
}

void pngRead(png_structp png, png_bytep data, png_size_t size) {
    if (!moveBytes<false>(png, data, size))
        png_error(png, "read error");
}

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    if (!moveBytes<true>(png, data, size))
        png_error(png, "write error");
}

void pngFlush(png_structp) {}

// Owns a libpng read session from the library's first allocation to its last: however the read
// ends (a return, a jump out of libpng, an allocation refused inside a load scope), the
// destructor gives back what the library and the row table hold.
struct PngReader {
    Session session;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;

    PngReader() {
        png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &session, pngError, pngWarning, &session, scratchMalloc,
                                       scratchFree);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngReader() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        dFree(rows);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // After a failed read: a stream that ran out of memory refuses the load as its scope's
    // allocations do; the heaps refusing libpng's memory is reported with the file's name.
    void report() const {
        if (session.streamOutOfMemory)
            throw Memory::OutOfMemory(session.streamBytes);
        // Inside a load the heaps refusing the decoder is the load's refusal, as for any of its
        // allocations; the boundary names the file.
        if (session.refusedBytes && Memory::inLoadScope())
            throw Memory::OutOfMemory(session.refusedBytes, "its PNG decoding");
        if (session.refusedBytes) {
            const char* file = resReadingFileName();
            Con::errorf("%s: not enough memory for %llu bytes of PNG decoding", file && *file ? file : "PNG",
                        static_cast<unsigned long long>(session.refusedBytes));
        } else if (session.message[0]) {
            Con::errorf("Error reading PNG file:\n %s", session.message);
        }
    }
};

struct PngWriter {
    Session session;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngWriter() {
        png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &session, pngError, pngWarning, &session, scratchMalloc,
                                        scratchFree);
        if (png)
            info = png_create_info_struct(png);
    }
    ~PngWriter() {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

} // namespace

bool GBitmap::readPNG(Stream& stream) {
    deleteImage();
    U8 signature[8];
    if (!stream.read(sizeof(signature), signature) || png_sig_cmp(signature, 0, 8) != 0)
        return false;

    PngReader reader;
    reader.session.allow(stream.getStreamSize(), 0);
    // Everything libpng may jump out of runs in here; nothing in it needs unwinding, and what it
    // makes is owned by the reader and the bitmap.
    auto decode = [&]() -> bool {
        png_structp png = reader.png;
        png_infop info = reader.info;
        if (!png || !info || setjmp(png_jmpbuf(png)))
            return false;
        png_set_read_fn(png, &stream, pngRead);
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);

        png_uint_32 w = 0, h = 0;
        int depth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
        if (h > kMaxPngRows) {
            Con::errorf("Error, cannot load pngs taller than 2048 pixels!");
            return false;
        }
        if (w > MaxReadDimension) {
            Con::errorf("Error, cannot load pngs wider than %u pixels!", MaxReadDimension);
            return false;
        }
        // The widest row libpng works on: four 16-bit channels.
        reader.session.allow(stream.getStreamSize(), U64(w) * 8);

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

        if (!tryAllocateBitmap(w, h, false, f))
            return false;
        reader.rows = static_cast<png_bytep*>(dTryMalloc(sizeof(png_bytep) * (h ? h : 1)));
        if (!reader.rows) {
            reader.session.refusedBytes = sizeof(png_bytep) * (h ? h : 1);
            return false;
        }
        for (U32 y = 0; y < h; y++)
            reader.rows[y] = getAddress(0, S32(y));
        png_read_image(png, reader.rows);
        png_read_end(png, nullptr);
        return true;
    };
    if (decode())
        return true;
    deleteImage();
    reader.report();
    return false;
}

bool GBitmap::_writePNG(Stream& stream, U32 level, U32 strategy, U32 filters) const {
    if (!pixels || (format != RGB && format != RGBA && format != Alpha) || height >= kMaxWriteRows)
        return false;
    // libpng's deflate window and tables are sized by the compression settings, not by the image.
    Memory::EngineOwned owned("a PNG writer's deflate window and tables are fixed by its settings", kPngWriterState);
    PngWriter writer;
    auto encode = [&]() -> bool {
        png_structp png = writer.png;
        png_infop info = writer.info;
        if (!png || !info || setjmp(png_jmpbuf(png)))
            return false;
        png_set_write_fn(png, &stream, pngWrite, pngFlush);
        png_set_compression_mem_level(png, 8);
        png_set_compression_window_bits(png, 15);
        png_set_compression_level(png, int(level));
        png_set_compression_strategy(png, int(strategy));
        png_set_filter(png, 0, int(filters));
        int colourType = format == RGB    ? PNG_COLOR_TYPE_RGB
                         : format == RGBA ? PNG_COLOR_TYPE_RGBA
                                          : PNG_COLOR_TYPE_GRAY;
        png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (U32 y = 0; y < height; y++)
            png_write_row(png, const_cast<U8*>(getAddress(0, S32(y))));
        png_write_end(png, nullptr);
        return true;
    };
    if (!encode()) {
        if (writer.session.streamOutOfMemory)
            throw Memory::OutOfMemory(writer.session.streamBytes);
        if (writer.session.message[0])
            Con::errorf("Error writing PNG file:\n %s", writer.session.message);
        return false;
    }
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
