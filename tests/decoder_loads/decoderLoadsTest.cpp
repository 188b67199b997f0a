// Decoders as loads. A C library's state is owned from its creation, so a load refused between its
// creation and its end gives it all back; nothing is thrown through the library's frames; its
// scratch memory comes from the heaps, which then count it. Refused loads are repeated by the
// thousand with the host's memory watched (mallinfo2), which the heap figures cannot see.
#include "../loads_data/loadsFixture.h"
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"

#include "core/memStream.h"
#include "core/res/zipSubStream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManager.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<U8>;

U32 noise(U32& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
}

// A palettized image of `side` x `side` pixels (four colours, noisy indices), written by libpng.
Bytes palettizedPng(U32 side) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 4);
    png_write_info(png, info);
    Bytes row(side);
    U32 seed = 7;
    for (U32 y = 0; y < side; ++y) {
        for (U8& index : row)
            index = U8(noise(seed) & 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A noisy colour image of `side` x `side` pixels, written by the engine's JPEG writer.
Bytes noisyJpeg(U32 side) {
    GBitmap source(side, side, false, GBitmap::RGB);
    U32 seed = 11;
    for (U32 i = 0; i < side * side * 3; ++i)
        source.pixels[i] = U8(noise(seed));
    Bytes buffer(1u << 20);
    MemStream stream(U32(buffer.size()), buffer.data());
    if (!source.writeJPEG(stream))
        return {};
    buffer.resize(stream.getPosition());
    return buffer;
}

// A progressive colour JPEG of `side` x `side` pixels without subsampling, written by libjpeg: its
// decoder holds the coefficients of the whole image, two bytes for each sample, twice the bitmap.
Bytes progressiveJpeg(U32 side) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = side;
    c.image_height = side;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    Bytes row(size_t(side) * 3);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = U8(i + c.next_scanline);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

// `data` raw-deflated, as an archive stores a member.
Bytes deflated(const Bytes& data) {
    Bytes out(compressBound(uLong(data.size())) + 64);
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A stream over bytes that fails for memory once a read reaches `from`, as a stream whose own
// allocation is refused inside a load scope does.
class RefusingStream : public MemStream {
public:
    RefusingStream(Bytes& bytes, U32 from) : MemStream(U32(bytes.size()), bytes.data(), true, false), mFrom(from) {}

protected:
    bool _read(U32 size, void* buffer) override {
        if (getPosition() + size > mFrom)
            throw Memory::OutOfMemory(4096);
        return MemStream::_read(size, buffer);
    }

private:
    U32 mFrom;
};

// Bytes the host's allocator has handed out and not had back.
U64 hostInUse() {
    return mallinfo2().uordblks;
}

// Bytes the engine's entry points hold: the console heaps' used bytes, or the host blocks they
// gave in the host-allocator builds.
S64 heapInUse() {
    const Memory::HeapFigures f = Memory::heapFigures();
    return S64(f.hostLive) - S64(f.mem1Free) - S64(f.mem2Free);
}

// Runs `refused` (a load that must be refused) `times` times; neither the host's memory in use nor
// the heaps may grow. The host's figure is looked at ten times along the way, so a leak stops the
// run early; what it may move by is the allocator's own bookkeeping.
void expectRefusalsKeepNothing(const char* what, int times, const std::function<bool()>& refused) {
    for (int i = 0; i < 8; ++i) // first touches: the console's lines, the heaps' bookkeeping
        ASSERT_TRUE(refused()) << what << ": warm-up " << i;
    const Memory::HeapFigures heaps = Memory::heapFigures();
    const U64 host = hostInUse();
    constexpr U64 kSlack = 64u << 10;
    for (int i = 1; i <= times; ++i) {
        ASSERT_TRUE(refused()) << what << ": load " << i << " was not refused";
        if (i % (times / 10) == 0) {
            const U64 now = hostInUse();
            ASSERT_LE(now, host + kSlack)
                << what << ": the host holds " << (now - host) << " more bytes after " << i << " refused loads";
        }
    }
    const U64 now = hostInUse();
    std::printf("%s: %d refused loads, host memory in use %llu -> %llu bytes\n", what, times, (unsigned long long)host,
                (unsigned long long)now);
    EXPECT_EQ(Memory::heapFigures(), heaps) << what;
}

class DecoderLoads : public LoadsFixture {
protected:
    void SetUp() override {
        LoadsFixture::SetUp();
        Memory::failScopedAllocation(0);
        sQuiet = true;
    }
    void TearDown() override {
        Memory::failScopedAllocation(0);
        LoadsFixture::TearDown();
    }
};

} // namespace

// Before, libpng's structures came from the host and were destroyed only on the paths that
// returned: a palette refused inside a load scope unwound past them, 12.9 KB of host memory kept
// per refused load (25 MB at the first look here, after 2,000).
TEST_F(DecoderLoads, TwentyThousandPngsRefusedAtTheirPaletteLeaveResidentMemoryFlat) {
    Bytes png = palettizedPng(8);
    ASSERT_FALSE(png.empty());
    const auto read = [&] {
        GBitmap bitmap;
        MemStream stream(U32(png.size()), png.data(), true, false);
        bitmap.readPNG(stream);
    };
    // libpng's own requests refused are thrown again once it has left; the palette is the first
    // that unwinds the read through the engine's frames alone.
    U64 palette = 0, bytes = 0;
    for (U64 k = 1; k < 64 && !palette; ++k) {
        Memory::failScopedAllocation(k);
        if (!Memory::tryLoad(read, &bytes) && bytes == sizeof(GPalette))
            palette = k;
    }
    ASSERT_NE(palette, 0u) << "no allocation of the read unwound it";
    EXPECT_EQ(bytes, sizeof(GPalette));
    expectRefusalsKeepNothing("PNG refused at its palette", 20000, [&] {
        Memory::failScopedAllocation(palette);
        const bool refused = !Memory::tryLoad(read, &bytes) && bytes == sizeof(GPalette);
        Memory::failScopedAllocation(0);
        return refused;
    });
    Memory::failScopedAllocation(0);
    GBitmap bitmap;
    MemStream stream(U32(png.size()), png.data(), true, false);
    ASSERT_TRUE(bitmap.readPNG(stream));
    EXPECT_EQ(bitmap.format, GBitmap::Palettized);
    EXPECT_EQ(bitmap.getWidth(), 8u);
}

// A stream that fails for memory in the middle of the compressed data. Before, the exception
// crossed the library's frames and left its state behind (and, for JPEG, the source buffer in the
// heaps); now the callback keeps the refusal, the library is left by its own error path, and the
// read throws it again once the state is given back.
TEST_F(DecoderLoads, ImagesWhoseStreamIsRefusedMidDecodeKeepNothing) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool (GBitmap::*reader)(Stream&);
        size_t atLeast; // libpng reads a chunk at a time, the JPEG source 4 KiB at a time
    };
    Case cases[] = {
        {"PNG", palettizedPng(128), &GBitmap::readPNG, 1024},
        {"JPEG", noisyJpeg(128), &GBitmap::readJPEG, 8192},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), c.atLeast) << "the middle must lie past what the reader's first read takes";
        const U32 middle = U32(c.bytes.size() / 2);
        char what[64];
        std::snprintf(what, sizeof what, "%s refused mid-decode", c.name);
        expectRefusalsKeepNothing(what, 2000, [&] {
            GBitmap bitmap;
            RefusingStream stream(c.bytes, middle);
            U64 bytes = 0;
            const bool refused = !Memory::tryLoad([&] { (bitmap.*c.reader)(stream); }, &bytes) && bytes == 4096;
            return refused && !bitmap.pixels && !bitmap.palette;
        });
        GBitmap whole;
        MemStream stream(U32(c.bytes.size()), c.bytes.data(), true, false);
        EXPECT_TRUE((whole.*c.reader)(stream));
    }
}

// Before, zlib took its state and window from the host: the heaps did not see them, a full heap
// could not refuse them and the sweeps never reached them.
TEST_F(DecoderLoads, TheHeapsCountTheInflaterAndItsWindowIsBoundedByTheDeclaredSize) {
    struct Case {
        U32 size;
        S64 atLeast, below; // what an open stream that has read holds in the heaps
    } cases[] = {
        {60000, (32 << 10) + (4 << 10), 64 << 10}, // the largest window
        {600, 4 << 10, 16 << 10},                  // a window of 1 KiB, not 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes data(c.size);
        U32 seed = 3;
        for (U8& b : data)
            b = U8('a' + noise(seed) % 16);
        Bytes packed = deflated(data);
        MemStream source(U32(packed.size()), packed.data(), true, false);
        Bytes got(c.size);
        const S64 before = heapInUse();
        {
            ZipSubRStream inflater;
            ASSERT_TRUE(inflater.attachStream(&source));
            inflater.setUncompressedSize(c.size);
            ASSERT_TRUE(inflater.read(c.size, got.data()));
            EXPECT_TRUE(got == data);
            const S64 held = heapInUse() - before;
            EXPECT_GE(held, c.atLeast);
            EXPECT_LT(held, c.below);
        }
        EXPECT_EQ(heapInUse(), before);
    }
}

// The window is taken at the first inflate, mid-stream: refused there, the read fails by name, as
// damaged data does, and gives everything back. Before, the window came from the host and the
// read went on.
TEST_F(DecoderLoads, AnInflaterRefusedItsWindowMidStreamRefusesTheLoadAndKeepsNothing) {
    Bytes data(20000);
    U32 seed = 5;
    for (U8& b : data)
        b = U8('a' + noise(seed) % 16);
    Bytes packed = deflated(data);
    expectRefusalsKeepNothing("inflate refused mid-stream", 20000, [&] {
        MemStream source(U32(packed.size()), packed.data(), true, false);
        U64 bytes = 0;
        bool attached = false;
        const bool loaded = Memory::tryLoad(
            [&] {
                ZipSubRStream inflater;
                attached = inflater.attachStream(&source);
                if (!attached)
                    return;
                inflater.setUncompressedSize(U32(data.size()));
                inflater.setNames("pack.zip", "member.txt");
                Memory::failScopedAllocation(1); // the next: the window
                U8 got[512];
                inflater.read(sizeof got, got);
            },
            &bytes);
        Memory::failScopedAllocation(0);
        // zlib's window for 20,000 bytes: 32 KiB.
        return attached && !loaded && bytes == 32768;
    });
}

// Every allocation of each image decoder's load through its resource failing in turn: a PNG
// stored deflated in an archive (zlib, libpng, the palette and the pixels) and a JPEG.
TEST_F(DecoderLoads, FailureInjectionOverEachImageDecodersLoad) {
    Bytes png = palettizedPng(16);
    Bytes jpeg = noisyJpeg(16);
    const std::string pngBytes(png.begin(), png.end());
    const std::string packed = packDeflate(pngBytes);
    writeFile("art.zip", handZip("dot.png", 8, packed, crcOf(pngBytes), U32(packed.size()), U32(png.size())));
    writeFile("art/noise.jpg", std::string(jpeg.begin(), jpeg.end()));
    GBitmap::registerResourceTypes();
    mountAll();
    GBitmap::registerResourceTypes();
    struct Case {
        const char* name;
        U32 side;
        GBitmap::BitmapFormat format;
    } cases[] = {{"art/dot.png", 16, GBitmap::Palettized}, {"art/noise.jpg", 16, GBitmap::RGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes first;
        const std::string refusal = std::string(c.name) + ": not enough memory";
        bool named = false;
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                ResourceObject* entry = ResourceManager->load(c.name);
                auto* bitmap = entry ? dynamic_cast<GBitmap*>(entry->instance) : nullptr;
                const bool ok = bitmap && bitmap->getWidth() == c.side && bitmap->getHeight() == c.side &&
                                bitmap->format == c.format;
                if (entry)
                    ResourceManager->unlock(entry);
                named |= !ok && std::string(sLastLine).find(refusal) == 0;
                return ok;
            },
            [] { ResourceManager->purge(); },
            [&] {
                ResourceObject* entry = ResourceManager->load(c.name);
                auto* bitmap = entry ? dynamic_cast<GBitmap*>(entry->instance) : nullptr;
                ASSERT_NE(bitmap, nullptr);
                Bytes pixels(bitmap->pixels, bitmap->pixels + bitmap->pixelBytes);
                if (first.empty())
                    first = pixels;
                EXPECT_TRUE(pixels == first);
                ResourceManager->unlock(entry);
                ResourceManager->purge();
            });
        report(c.name, r);
        EXPECT_GT(r.refused, 0u);
        EXPECT_TRUE(named) << "a refusal names the file";
    }
}

// A font cache read refused at each of its allocations in turn takes no sheet number: before, the
// number was taken as a sheet's texture was named, so every refusal from there on used one up and
// left its name ("font_N") interned for good.
TEST_F(DecoderLoads, AFontReadRefusedAnywhereTakesNoSheetNumber) {
    TextureManager::create();
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/gfx/fonts/DejaVu Sans 14 (ansi).uft", std::ios::binary);
    Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(file.empty());
    auto read = [&] {
        auto font = std::make_unique<GFont>();
        MemStream stream(U32(file.size()), file.data(), true, false);
        return font->read(stream) ? std::move(font) : nullptr;
    };
    ASSERT_NE(read(), nullptr);
    const U32 names = StringTable->getItemCount();
    U64 refused = 0, atOrAfterTheSheet = 0;
    for (U64 k = 1; k < 100000; k++) {
        const U32 before = GFont::smSheetIdCount;
        std::unique_ptr<GFont> font;
        Memory::failScopedAllocation(k);
        const bool accepted = Memory::tryLoad([&] { font = read(); });
        const U64 made = Memory::scopedAllocations();
        Memory::failScopedAllocation(0);
        if (accepted && made < k) {
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(GFont::smSheetIdCount, before + 1);
            break;
        }
        refused++;
        if (StringTable->lookup(("font_" + std::to_string(before)).c_str()))
            atOrAfterTheSheet++;
        EXPECT_EQ(font, nullptr) << "run " << k;
        EXPECT_EQ(GFont::smSheetIdCount, before) << "run " << k;
        EXPECT_LE(StringTable->getItemCount(), names + 1) << "run " << k;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(atOrAfterTheSheet, 0u) << "no run was refused once the sheet's texture was named";
    TextureManager::destroy();
}

// Before, libjpeg took the coefficients of a progressive image (here 6 MB) from the host whatever
// the heaps held. Now the decoder's memory is bounded from the header and held against the heaps
// before decoding starts: what they cannot hold is refused, by the file's name or as the load's
// refusal, while the bitmap itself (3 MB) would still have fitted.
TEST_F(DecoderLoads, AJpegWhoseDecoderTheHeapsCannotHoldIsRefusedBeforeItDecodes) {
    SKIP_WITH_SYSTEM_MALLOC();
    sQuiet = false;
    Bytes jpeg = progressiveJpeg(1024);
    ASSERT_FALSE(jpeg.empty());
    auto read = [&](GBitmap& bitmap) {
        MemStream stream(U32(jpeg.size()), jpeg.data(), true, false);
        return bitmap.readJPEG(stream);
    };
    {
        heaptest::Squeeze scene(U64(4) << 20);
        GBitmap bitmap;
        takeLog();
        EXPECT_FALSE(read(bitmap)) << "decoded with its working memory taken from the host, unseen";
        EXPECT_NE(takeLog().find("not enough memory for "), std::string::npos);
        U64 bytes = 0;
        const char* cost = nullptr;
        bool decoded = false;
        EXPECT_FALSE(Memory::tryLoad(
            [&] {
                GBitmap inLoad;
                decoded = read(inLoad);
            },
            &bytes, &cost));
        EXPECT_STREQ(cost ? cost : "", "its JPEG decoding");
        EXPECT_GT(bytes, U64(6) << 20);
    }
    GBitmap bitmap;
    ASSERT_TRUE(read(bitmap));
    EXPECT_EQ(bitmap.getWidth(), 1024u);
}
