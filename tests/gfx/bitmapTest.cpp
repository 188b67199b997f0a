// Bitmaps and image files: decodes compared with an independent decoder's reference table, the
// engine's own formats round-tripped byte for byte, pixel access and mip chains, and damaged
// files refused without reading outside their data.
#include "imageTestSupport.h"

#include "core/res/resManager.h"
#include "gfx/gBitmap.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace imagetest;

namespace {

using Reader = bool (GBitmap::*)(Stream&);

// The extension runs from the last dot and is matched by exact case. A name must contain a dot,
// because substr throws when rfind finds none. An extension not listed here falls through to
// GBitmap::read, the reader the dbm data below goes through.
Reader readerFor(const std::string& name) {
    std::string ext = name.substr(name.rfind('.'));
    if (ext == ".png")
        return &GBitmap::readPNG;
    if (ext == ".jpg")
        return &GBitmap::readJPEG;
    if (ext == ".bmp")
        return &GBitmap::readMSBmp;
    if (ext == ".bm8")
        return &GBitmap::readBmp8;
    if (ext == ".tex")
        return &GBitmap::readTEX;
    return &GBitmap::read;
}

// Runs one reader over a private copy of the bytes, so callers can pass slices and temporaries. A
// refusal comes back as nullptr, which lets the tests compare the result directly, and a partly
// filled bitmap is dropped with its unique_ptr.
std::unique_ptr<GBitmap> decode(std::vector<U8> bytes, Reader reader) {
    auto bitmap = std::make_unique<GBitmap>();
    ByteStream stream(bytes);
    if (!((*bitmap).*reader)(stream))
        return nullptr;
    return bitmap;
}

// CRC-32 of level 0; palettised bitmaps expanded to RGBA through their palette.
U32 pixelCrc(const GBitmap& b) {
    // Other formats are hashed exactly as they lie in memory, so a change to their stored channel
    // order changes the CRC even when the picture looks the same.
    std::vector<U8> data;
    if (b.format == GBitmap::Palettized) {
        for (U32 y = 0; y < b.height; y++)
            for (U32 x = 0; x < b.width; x++) {
                ColorI c;
                EXPECT_TRUE(b.getColor(x, y, c));
                // The channels are appended one by one as red, green, blue, alpha, which keeps the
                // hash independent of how ColorI lays them out.
                data.insert(data.end(), {c.red, c.green, c.blue, c.alpha});
            }
    } else {
        data.assign(b.getBits(0), b.getBits(0) + b.getLevelBytes(0));
    }
    return U32(crc32(0, data.data(), uInt(data.size())));
}

// Collects what a writer puts out. A writer that reports failure marks the test failed but does
// not stop it, since gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<U8> encode(const std::function<bool(Stream&)>& writer) {
    Sink sink;
    EXPECT_TRUE(writer(sink.stream()));
    return sink.bytes();
}

// Fills the whole allocation, mip levels included, so lower levels are not averages of level 0.
// The i >> 3 term breaks the 256-byte period that i * 31 alone would have: byte 0 is 0, while byte
// 256 is 7936 + 32 cut to a byte, which is 32. Shifted or repeated blocks therefore show up in a
// comparison.
GBitmap patterned(U32 w, U32 h, GBitmap::BitmapFormat f, bool mips = false) {
    GBitmap b(w, h, mips, f);
    for (U32 i = 0; i < b.pixelBytes; i++)
        b.pixels[i] = U8(i * 31 + (i >> 3));
    return b;
}

} // namespace

TEST(BitmapFiles, DecodeMatchesTheIndependentDecodersTable) {
    startLogCapture();
    std::ifstream table(std::string(BRASK_TEST_DATA) + "/gfx/images/pixelHashes.txt");
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        // Blank lines and lines starting with # are skipped. The others hold name, width, height,
        // format name and CRC, separated by white space.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, format, crc;
        U32 w = 0, h = 0;
        fields >> name >> w >> h >> format >> crc;
        SCOPED_TRACE(name);
        auto bitmap = decode(readFixture("images/" + name), readerFor(name));
        // A fixture that does not decode ends the whole test here, so later table lines go
        // unchecked in that run. The captured log is printed as the reason.
        ASSERT_NE(bitmap, nullptr) << takeLog();
        EXPECT_EQ(bitmap->width, w);
        EXPECT_EQ(bitmap->height, h);
        EXPECT_STREQ(GBitmap::formatName(bitmap->format), format.c_str());
        EXPECT_EQ(bitmap->levelCount, 1u);
        // Equality means one tightly packed level: no row padding and no mip chain counted in.
        EXPECT_EQ(bitmap->pixelBytes, w * h * bitmap->bytesPerPixel);
        // Eight digits and the terminator. The table must hold its CRCs in lower case and padded
        // with zeros to eight digits, because they are compared as text.
        char hex[9];
        std::snprintf(hex, sizeof(hex), "%08x", pixelCrc(*bitmap));
        EXPECT_EQ(hex, crc);
        checked++;
    }
    // If the table cannot be opened the loop body never runs, and this count is what makes the
    // test fail. It has to change whenever a line is added to or removed from the table.
    EXPECT_EQ(checked, 16);
}

TEST(BitmapFiles, BmpRowPaddingIsSkipped) {
    auto bitmap = decode(readFixture("images/bmp24_3x2.bmp"), &GBitmap::readMSBmp);
    ASSERT_NE(bitmap, nullptr);
    // 3 x 2 pixels of 3 bytes make 18. In the file each 9-byte row is padded to 12, so padding
    // kept by mistake would give 24.
    EXPECT_EQ(bitmap->pixelBytes, 18u);
}

TEST(BitmapFiles, PngTallerThan2048RowsIsRefused) {
    startLogCapture();
    EXPECT_EQ(decode(readFixture("images/tall.png"), &GBitmap::readPNG), nullptr);
    // The log text ties the refusal to the height limit; a file refused for some other reason
    // would also give nullptr above.
    EXPECT_NE(takeLog().find("Error, cannot load pngs taller than 2048 pixels!"), std::string::npos);
}

TEST(BitmapFiles, PngWritersDecodeToTheSamePixels) {
    for (GBitmap::BitmapFormat f : {GBitmap::RGB, GBitmap::RGBA, GBitmap::Alpha}) {
        SCOPED_TRACE(GBitmap::formatName(f));
        GBitmap source = patterned(17, 9, f);
        std::vector<U8> plain = encode([&](Stream& s) { return source.writePNG(s, false); });
        std::vector<U8> hard = encode([&](Stream& s) { return source.writePNG(s, true); });
        std::vector<U8> raw = encode([&](Stream& s) { return source.writePNGUncompressed(s); });
        // The harder setting may tie with the plain one on so small an image, but both must beat
        // or match in this order: hard, plain, then strictly larger uncompressed output.
        EXPECT_LE(hard.size(), plain.size());
        EXPECT_LT(plain.size(), raw.size());
        for (auto* bytes : {&plain, &hard, &raw}) {
            auto back = decode(*bytes, &GBitmap::readPNG);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->format, f);
            // PNG is lossless, so the bytes must match exactly. The 17 x 9 size gives RGB rows of
            // 51 bytes, which would expose rows rounded up to a multiple of four.
            EXPECT_EQ(std::memcmp(back->pixels, source.pixels, source.pixelBytes), 0);
        }
    }
    GBitmap palettised(4, 4, false, GBitmap::Palettized);
    Sink sink;
    EXPECT_FALSE(palettised.writePNG(sink.stream()));
}

TEST(BitmapFiles, JpegWriterRoundTripsGreyAndColour) {
    GBitmap grey(32, 16, false, GBitmap::Alpha);
    // JPEG is lossy, so the test uses flat colours, which survive the transform almost unchanged,
    // and compares within a few units instead of exactly.
    std::memset(grey.pixels, 120, grey.pixelBytes);
    auto back = decode(encode([&](Stream& s) { return grey.writeJPEG(s); }), &GBitmap::readJPEG);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, GBitmap::Alpha);
    EXPECT_EQ(back->width, 32u);
    // Byte 100 is column 4 of row 3 (3 * 32 + 4), away from the image's edge.
    EXPECT_NEAR(back->pixels[100], 120, 2);

    GBitmap colour(8, 8, false, GBitmap::RGB);
    for (U32 i = 0; i < colour.pixelBytes; i += 3) {
        colour.pixels[i] = 200;
        colour.pixels[i + 1] = 40;
        colour.pixels[i + 2] = 90;
    }
    back = decode(encode([&](Stream& s) { return colour.writeJPEG(s); }), &GBitmap::readJPEG);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, GBitmap::RGB);
    EXPECT_NEAR(back->pixels[0], 200, 3);
    EXPECT_NEAR(back->pixels[1], 40, 3);
    EXPECT_NEAR(back->pixels[2], 90, 3);

    GBitmap rgba(4, 4, false, GBitmap::RGBA);
    Sink sink;
    // The JPEG writer takes the one-channel and three-channel bitmaps above but must report
    // failure for four channels.
    EXPECT_FALSE(rgba.writeJPEG(sink.stream()));
}

TEST(BitmapFiles, DbmAndBm8RoundTripByteForByte) {
    GBitmap mipped = patterned(16, 4, GBitmap::RGBA, true);
    GBitmap pal = patterned(8, 8, GBitmap::Palettized, true);
    pal.setPalette(new GPalette);
    // Each channel follows its own formula, so swapped channels or shifted entries change the
    // bytes. Entry 1 is (1, 254, 3, 84).
    for (U32 i = 0; i < 256; i++)
        pal.palette->colors[i].set(U8(i), U8(255 - i), U8(i * 3), U8(i ^ 0x55));
    pal.palette->paletteType = GPalette::RGBA;
    for (GBitmap* b : {&mipped, &pal}) {
        // Write, read and write again, then compare the two outputs. This covers header, palette
        // and level data at once, without comparing the bitmaps field by field.
        std::vector<U8> first = encode([&](Stream& s) { return b->write(s); });
        auto back = decode(first, &GBitmap::read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->levelCount, b->levelCount);
        EXPECT_EQ(encode([&](Stream& s) { return back->write(s); }), first);
    }
    std::vector<U8> first = encode([&](Stream& s) { return pal.writeBmp8(s); });
    auto back = decode(first, &GBitmap::readBmp8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, GBitmap::Palettized);
    // An 8 x 8 chain is 8, 4, 2, 1.
    EXPECT_EQ(back->levelCount, 4u);
    EXPECT_EQ(encode([&](Stream& s) { return back->writeBmp8(s); }), first);
}

TEST(Bitmap, AllocationLaysOutTheWholeMipChain) {
    GBitmap b(64, 16, true, GBitmap::RGBA);
    ASSERT_EQ(b.levelCount, 7u);
    // Both sides halve at each level but never drop below 1, so the chain goes on until the longer
    // side reaches 1.
    const U32 sizes[7][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (U32 i = 0; i < 7; i++) {
        EXPECT_EQ(b.getWidth(i), sizes[i][0]);
        EXPECT_EQ(b.getHeight(i), sizes[i][1]);
    }
    // The levels hold 1024 + 256 + 64 + 16 + 4 + 2 + 1 = 1367 pixels of 4 bytes each.
    EXPECT_EQ(b.pixelBytes, 5468u);
    for (U32 i = 0; i < b.pixelBytes; i++)
        ASSERT_EQ(b.pixels[i], 0xFF);
    // Growing keeps the old bytes.
    GBitmap g(2, 2, false, GBitmap::Alpha);
    // This is the last of the 4 bytes. After growing to 16 bytes it keeps its place in the buffer,
    // not its place in the picture: index 3 was pixel (1, 1) and becomes (3, 0). Index 4 is the
    // first new byte and holds the 0xFF fill.
    g.pixels[3] = 7;
    g.allocateBitmap(4, 4, false, GBitmap::Alpha);
    EXPECT_EQ(g.pixels[3], 7);
    EXPECT_EQ(g.pixels[4], 0xFF);
    // A chain longer than the level table stops at its last entry.
    GBitmap wide(4096, 1, true, GBitmap::Alpha);
    EXPECT_EQ(wide.levelCount, U32(GBitmap::MaxMipLevels));
}

TEST(Bitmap, PixelAccessByFormat) {
    ColorI c;
    GBitmap rgb565(2, 2, false, GBitmap::RGB565);
    // RGB565 bitmaps can be allocated, but single pixels can be neither read nor written; both
    // calls must say so through their result.
    EXPECT_FALSE(rgb565.getColor(0, 0, c));
    EXPECT_FALSE(rgb565.setColor(0, 0, c));

    GBitmap w5551(2, 1, false, GBitmap::RGB5551);
    ColorI in(31, 1, 17, 9);
    ASSERT_TRUE(w5551.setColor(1, 0, in));
    // Pixel 1 occupies bytes 2 and 3, low byte first. Red sits at bit 11, green at bit 6, blue at
    // bit 1 and alpha in bit 0, so (31, 1, 17) with alpha set packs to 0xF863, stored as 0x63,
    // 0xF8.
    EXPECT_EQ(U16(w5551.pixels[2] | w5551.pixels[3] << 8), U16(17 << 1 | 1 << 6 | 31 << 11 | 1));
    ASSERT_TRUE(w5551.getColor(1, 0, c));
    // The colour channels keep their 0 to 31 range and are not scaled up to 255. Alpha has a
    // single bit, so the 9 that went in comes back as 255.
    EXPECT_EQ(c, ColorI(31, 1, 17, 255));

    GBitmap alpha(2, 2, false, GBitmap::Alpha);
    ColorI a(1, 2, 3, 44);
    alpha.setColor(1, 1, a);
    alpha.getColor(1, 1, c);
    // Only the alpha of the colour written is kept, and reading repeats it in all four channels.
    EXPECT_EQ(c, ColorI(44, 44, 44, 44));
    // x equal to the width is already outside, even though the byte it would address lies within
    // the buffer.
    EXPECT_FALSE(alpha.getColor(2, 0, c));

    GBitmap rgb(1, 1, false, GBitmap::RGB);
    ColorI r(10, 20, 30, 0);
    rgb.setColorBGRA(0, 0, r);
    // The BGRA setter swaps red and blue on the way in: the blue 30 lands in the first byte, and
    // getColor then reports it as red.
    EXPECT_EQ(rgb.pixels[0], 30);
    rgb.getColor(0, 0, c);
    EXPECT_EQ(c, ColorI(30, 20, 10, 255));

    GBitmap pal(1, 1, false, GBitmap::Palettized);
    // Without a palette an index has no colour, so the read is refused.
    EXPECT_FALSE(pal.getColor(0, 0, c));
    pal.setPalette(new GPalette);
    pal.palette->colors[0xFF].set(5, 6, 7, 8);
    ColorI asked(1, 1, 1, 1);
    EXPECT_TRUE(pal.setColor(0, 0, asked));
    // On a palettised bitmap setColor also writes to its argument: the caller's colour now holds
    // that of the entry the pixel refers to, here 0xFF. Pass a copy if the requested colour is
    // still needed.
    EXPECT_EQ(asked, ColorI(5, 6, 7, 8));
    EXPECT_EQ(pal.pixels[0], 0xFF);
}

TEST(Bitmap, CopyRectChecksBothRectangles) {
    GBitmap src = patterned(4, 4, GBitmap::Alpha);
    GBitmap dst(4, 4, false, GBitmap::Alpha);
    // Source pixels (1, 1) to (2, 2) land on (2, 2) to (3, 3), ending exactly at the destination's
    // last row and column, which is still allowed.
    dst.copyRect(&src, RectI(1, 1, 2, 2), Point2I(2, 2));
    EXPECT_EQ(dst.pixels[2 * 4 + 2], src.pixels[1 * 4 + 1]);
    EXPECT_EQ(dst.pixels[3 * 4 + 3], src.pixels[2 * 4 + 2]);
    EXPECT_EQ(dst.pixels[0], 0xFF);
    // A rectangle that does not fit is refused as a whole, not clipped: 3 + 2 = 5 passes the width
    // of 4, yet even the pixel that would fit stays unwritten.
    GBitmap untouched(4, 4, false, GBitmap::Alpha);
    untouched.copyRect(&src, RectI(3, 3, 2, 2), Point2I(0, 0)); // outside the source
    untouched.copyRect(&src, RectI(0, 0, 2, 2), Point2I(3, 0)); // outside the destination
    // The rectangle fits both bitmaps here, so only the difference in format can stop the copy.
    GBitmap other = patterned(4, 4, GBitmap::RGB);
    untouched.copyRect(&other, RectI(0, 0, 1, 1), Point2I(0, 0)); // formats differ
    for (U32 i = 0; i < untouched.pixelBytes; i++)
        ASSERT_EQ(untouched.pixels[i], 0xFF);
}

TEST(Bitmap, MipExtrusionAveragesAndClearsBorders) {
    GBitmap b(2, 2, false, GBitmap::RGBA);
    // Four RGBA pixels, averaged channel by channel. Adding 2 before the shift rounds to nearest:
    // blue is 510 / 4 = 127.5 and becomes 128, where plain truncation would give 127.
    const U8 px[16] = {0, 10, 255, 1, 1, 10, 255, 1, 2, 10, 0, 1, 2, 11, 0, 1};
    std::memcpy(b.pixels, px, 16);
    b.extrudeMipLevels();
    ASSERT_EQ(b.levelCount, 2u);
    // Fetched only after the extrusion, because adding a level enlarges the pixel storage.
    const U8* l1 = b.getBits(1);
    EXPECT_EQ(l1[0], 1);   // (0+1+2+2+2)>>2
    EXPECT_EQ(l1[1], 10);  // (10+10+10+11+2)>>2
    EXPECT_EQ(l1[2], 128); // (255+255+0+0+2)>>2
    EXPECT_EQ(l1[3], 1);

    // With a height of 1 there is no second row to average, so pairs along the row are used, with
    // 1 added for rounding. Only red is set, to 0, 3, 6 and 9; index 3 below is the red of the
    // second reduced pixel.
    GBitmap thin(4, 1, false, GBitmap::RGB);
    for (U32 x = 0; x < 4; x++)
        thin.pixels[x * 3] = U8(x * 3);
    thin.extrudeMipLevels();
    EXPECT_EQ(thin.getBits(1)[0], 2); // (0+3+1)>>1
    EXPECT_EQ(thin.getBits(1)[3], 8); // (6+9+1)>>1

    GBitmap bordered(16, 16, false, GBitmap::Alpha);
    // With the flag set, the outermost pixels of the reduced levels become 0 while level 0 keeps
    // its own. Level 1 is 8 x 8, so (0, 0) and (7, 3) lie on the border and (3, 3) does not.
    bordered.extrudeMipLevels(true);
    EXPECT_EQ(bordered.levelCount, 5u);
    EXPECT_EQ(bordered.getBits(0)[0], 0xFF);
    EXPECT_EQ(*bordered.getAddress(0, 0, 1), 0);
    EXPECT_EQ(*bordered.getAddress(7, 3, 1), 0);
    EXPECT_EQ(*bordered.getAddress(3, 3, 1), 0xFF);
    EXPECT_EQ(*bordered.getAddress(1, 1, 3), 0); // 2 x 2: all cleared

    GBitmap pal(4, 4, false, GBitmap::Palettized);
    pal.extrudeMipLevels();
    // Palette indices cannot be averaged meaningfully. Level 0 is all 0xFF here, yet the reduced
    // level starts with index 0.
    EXPECT_EQ(pal.getBits(1)[0], 0);
}

namespace {

// A .tex image: 8 x 8 CMPR main image of `mainBytes`, optional I8 alpha, no table.
std::vector<U8> texFile(U32 mainBytes, U16 alphaFormat, U32 fileBytes, U32 magic = 0x27BEAD83) {
    // Everything not set below stays 0, pixel data included. fileBytes must be at least 30, since
    // the last header field written ends at byte 29; the data starts at 32.
    std::vector<U8> f(fileBytes, 0);
    // Header fields are big-endian and written byte by byte, so the result does not depend on the
    // host: 64 becomes 00 00 00 40.
    auto be32 = [&](U32 at, U32 v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = U8(v >> (24 - 8 * i));
    };
    auto be16 = [&](U32 at, U32 v) {
        f[at] = U8(v >> 8);
        f[at + 1] = U8(v);
    };
    be32(0, magic);
    be32(4, mainBytes);
    be16(16, 14);
    be16(18, alphaFormat);
    be16(20, 0xFFFF);
    be16(22, 8);
    be16(24, 8);
    // This is the index of the highest level, not a count, so 1 means two levels.
    be16(28, 1);
    return f;
}

} // namespace

TEST(BitmapFiles, TexHeaderIsCheckedAgainstTheFile) {
    startLogCapture();
    // Two CMPR levels (32 + 32 bytes) and an I8 alpha chain (64 + 32 bytes).
    auto ok = decode(texFile(64, 1, 32 + 64 + 96), &GBitmap::readTEX);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->format, GBitmap::KioTexture);
    EXPECT_EQ(ok->levelCount, 2u);
    EXPECT_EQ(ok->width, 8u);
    // CMPR data is stored in compressed blocks, so there is no byte size per pixel, and getColor
    // further down has to refuse.
    EXPECT_EQ(ok->bytesPerPixel, 0u);
    EXPECT_EQ(ok->pixelBytes % 32, 0u);
    ColorI c;
    EXPECT_FALSE(ok->getColor(0, 0, c));
    // One byte less than the accepted file above. The 4 x 4 alpha level still takes a full 32-byte
    // tile, which makes the alpha chain 96 bytes.
    EXPECT_EQ(decode(texFile(64, 1, 32 + 64 + 95), &GBitmap::readTEX), nullptr); // alpha cut short
    EXPECT_EQ(decode(texFile(4096, 9, 32 + 64), &GBitmap::readTEX), nullptr);    // main image too big
    EXPECT_EQ(decode(texFile(64, 9, 32 + 64, 0x12345678), &GBitmap::readTEX), nullptr);
    // The same file as the line before but with the right magic, which shows that the magic alone
    // caused that refusal. Alpha format 9 asks for no alpha data, so 32 + 64 bytes are enough.
    EXPECT_NE(decode(texFile(64, 9, 32 + 64), &GBitmap::readTEX), nullptr);
}

// The main image the upload copies is as long as its format and size make it, whatever the
// header's main size says; a header that understates it is refused.
TEST(BitmapFiles, TexMainSizeMustCoverTheUploadedChain) {
    startLogCapture();
    // mainBytes is what the header claims and dataBytes is what really follows it; keeping them
    // apart lets a case understate the size while the data is complete. Alpha is 0xFFFF, so only
    // the main chain counts.
    auto file = [](U16 format, U16 w, U16 h, U16 highest, U32 mainBytes, U32 dataBytes) {
        std::vector<U8> f = texFile(mainBytes, 0xFFFF, 32 + dataBytes);
        f[16] = U8(format >> 8), f[17] = U8(format);
        f[22] = U8(w >> 8), f[23] = U8(w);
        f[24] = U8(h >> 8), f[25] = U8(h);
        f[28] = U8(highest >> 8), f[29] = U8(highest);
        return f;
    };
    struct Case {
        U16 format, w, h, highest;
        U32 chain; // bytes of the whole main chain
    };
    // Sizes are in whole tiles per level. For RGB565 at 16 x 8, level 0 is 4 x 2 tiles and level
    // 1, at 8 x 4, is 2 tiles: 10 tiles of 32 bytes, or 320. The CMPR case asks for levels up to
    // 5, but 8, 4, 2, 1 gives only four.
    const Case cases[] = {
        {5, 1024, 1024, 0, 2u << 20}, // RGB5A3, 4 x 4 tiles of 32 bytes
        {4, 16, 8, 1, 256 + 64},      // RGB565: 8 + 2 tiles
        {8, 24, 8, 0, 96},            // C4: three 8 x 8 tiles
        {9, 8, 8, 2, 64 + 32 + 32},   // C8: 8 x 4 tiles
        {14, 8, 8, 5, 4 * 32},        // CMPR: no level past 1 x 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_NE(decode(file(c.format, c.w, c.h, c.highest, c.chain, c.chain), &GBitmap::readTEX), nullptr);
        // All the data is present here; only the header claims one byte too few, and that alone
        // must be enough for a refusal.
        EXPECT_EQ(decode(file(c.format, c.w, c.h, c.highest, c.chain - 1, c.chain), &GBitmap::readTEX), nullptr);
        EXPECT_EQ(decode(file(c.format, c.w, c.h, c.highest, 0, 64), &GBitmap::readTEX), nullptr);
    }
    // A main format the upload does not know uploads nothing, so no size is asked of it.
    EXPECT_NE(decode(file(6, 64, 64, 0, 0, 64), &GBitmap::readTEX), nullptr);
}

TEST(BitmapFiles, DamagedFilesAreRefused) {
    startLogCapture();
    // Every fixture cut short at several points fails to decode.
    for (const char* name : {"rgb.png", "interlaced.png", "palette.png", "rgb.jpg", "progressive.jpg", "bmp24_13x7.bmp",
                             "bmp8_13x7.bmp"}) {
        std::vector<U8> whole = readFixture(std::string("images/") + name);
        // The cuts range from an empty file to one missing its last 3 bytes. A 13-byte BMP row
        // carries 3 bytes of padding, so that last cut may remove nothing but padding and must
        // still be refused.
        for (size_t keep : {size_t(0), size_t(7), size_t(20), size_t(60), whole.size() / 2, whole.size() - 3}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            std::vector<U8> cut(whole.begin(), whole.begin() + std::min(keep, whole.size()));
            EXPECT_EQ(decode(cut, readerFor(name)), nullptr);
        }
    }
    // Own formats cut short.
    GBitmap mipped = patterned(8, 8, GBitmap::Palettized, true);
    mipped.setPalette(new GPalette);
    std::vector<U8> dbm = encode([&](Stream& s) { return mipped.write(s); });
    std::vector<U8> bm8 = encode([&](Stream& s) { return mipped.writeBmp8(s); });
    // These lengths are not clamped as the fixture cuts are, so each must stay within the encoded
    // size if the bitmap above is made smaller.
    for (size_t keep : {size_t(4), size_t(12), size_t(100), dbm.size() - 1})
        EXPECT_EQ(decode(std::vector<U8>(dbm.begin(), dbm.begin() + keep), &GBitmap::read), nullptr);
    for (size_t keep : {size_t(4), size_t(30), size_t(600), bm8.size() - 1})
        EXPECT_EQ(decode(std::vector<U8>(bm8.begin(), bm8.begin() + keep), &GBitmap::readBmp8), nullptr);

    // One 32-bit value written over an otherwise good file. The file is held by pointer and copied
    // before patching, so one patch never carries over into the next.
    struct Patch {
        const char* what;
        std::vector<U8>* file;
        Reader reader;
        size_t at;
        U32 value;
    };
    std::vector<U8> bmp = readFixture("images/bmp8_13x7.bmp");
    // Twelve bytes of header, the pixels, then 8 more bytes come before the level count. For this
    // chain that is 12 + (64 + 16 + 4 + 1) + 8 = 105; the level offsets follow it, 4 bytes each.
    const size_t dbmLevels = 12 + mipped.pixelBytes + 8;
    // Several values are chosen to defeat 32-bit sums. An offset of 0xFFFFFFF0 plus the 16 bytes
    // of level 1 wraps to 0, and a width of 0x40000000 times height 8 wraps to 0 as well, so a
    // bounds check done in 32 bits would let both through. The height 0xFFFFFFF9 is -7 when read
    // as signed.
    const Patch patches[] = {
        {"dbm level count 13", &dbm, &GBitmap::read, dbmLevels, 13},
        {"dbm level count 0", &dbm, &GBitmap::read, dbmLevels, 0},
        {"dbm offset past the pixels", &dbm, &GBitmap::read, dbmLevels + 4 + 4, 0x7FFFFFF0},
        {"dbm byte size past the file", &dbm, &GBitmap::read, 8, 0x00FFFFFF},
        {"dbm format out of range", &dbm, &GBitmap::read, 4, 77},
        {"bm8 level count 13", &bm8, &GBitmap::readBmp8, 16, 13},
        {"bm8 byte size past the file", &bm8, &GBitmap::readBmp8, 0, 0x10000000},
        {"bm8 offset past the pixels", &bm8, &GBitmap::readBmp8, 20 + 4, 0xFFFFFFF0},
        {"bm8 huge width", &bm8, &GBitmap::readBmp8, 4, 0x40000000},
        {"bmp huge width", &bmp, &GBitmap::readMSBmp, 18, 0x10000},
        {"bmp negative height", &bmp, &GBitmap::readMSBmp, 22, 0xFFFFFFF9},
        {"bmp rows past the file", &bmp, &GBitmap::readMSBmp, 22, 2000},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<U8> bad = *p.file;
        // memcpy is needed because some positions, such as 105, are not aligned. It writes in host
        // order, which must be little-endian to match the BMP fields.
        std::memcpy(&bad[p.at], &p.value, 4);
        EXPECT_EQ(decode(bad, p.reader), nullptr);
    }
    // Too many colours used: only 256 reach the palette and the rest are skipped.
    std::vector<U8> many = bmp;
    std::vector<U8> extra(64 * 4, 0);
    // The palette begins after the 14-byte file header and 40-byte info header, and the 64 extra
    // entries go in behind its 256. The header's own offset to the pixels is not moved, so the
    // reader has to reach them by stepping over all 320 entries.
    many.insert(many.begin() + 54 + 256 * 4, extra.begin(), extra.end());
    U32 used = 320;
    std::memcpy(&many[46], &used, 4);
    auto clamped = decode(many, &GBitmap::readMSBmp);
    auto plain = decode(bmp, &GBitmap::readMSBmp);
    ASSERT_NE(clamped, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::memcmp(clamped->pixels, plain->pixels, plain->pixelBytes), 0);
}

class BitmapResources : public ScratchDisc {};

TEST_F(BitmapResources, NameSearchClimbsOutOfDirectories) {
    writeFile("data/img.png", readFixture("images/rgb.png"));
    writeFile("data/x/y/other.jpg", readFixture("images/rgb.jpg"));
    writeFile("gui/anim.gif", {'G', 'I', 'F', '8', '9', 'a'});
    remount();
    // Each load gives the caller a bitmap of its own.
    std::unique_ptr<GBitmap> found(GBitmap::load("data/x/y/img"));
    // Neither data/x/y nor data/x holds an img file, so the search drops one directory at a time
    // until data/img.png matches.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->width, 13u);
    std::unique_ptr<GBitmap> jpg(GBitmap::load("data/x/y/other"));
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->width, 64u);
    // Without two directories left the name is not shortened: x/img is not data/img.
    EXPECT_EQ(GBitmap::load("x/img"), nullptr);
    EXPECT_EQ(GBitmap::load("data/missing"), nullptr);
    // findBmpResource tries extensions but does not climb: data/img is found, while data/x/img is
    // not, although load would shorten a deeper path.
    EXPECT_NE(GBitmap::findBmpResource("data/img"), nullptr);
    EXPECT_EQ(GBitmap::findBmpResource("data/x/img"), nullptr);
    // GIF files are found but never decoded.
    EXPECT_EQ(GBitmap::load("gui/anim"), nullptr);
}

TEST_F(BitmapResources, EveryImageExtensionHasItsReader) {
    GBitmap pal = patterned(4, 4, GBitmap::Palettized);
    pal.setPalette(new GPalette);
    writeFile("t/a.bm8", encode([&](Stream& s) { return pal.writeBmp8(s); }));
    writeFile("t/b.dbm", encode([&](Stream& s) { return pal.write(s); }));
    writeFile("t/c.bmp", readFixture("images/bmp24_3x2.bmp"));
    // 32 header bytes plus the 64 of main image, with no alpha data.
    writeFile("t/d.tex", texFile(64, 9, 96));
    writeFile("t/e.png", readFixture("images/grey.png"));
    writeFile("t/f.jpg", readFixture("images/grey.jpg"));
    remount();
    const std::pair<const char*, GBitmap::BitmapFormat> expected[] = {
        {"t/a.bm8", GBitmap::Palettized}, {"t/b.dbm", GBitmap::Palettized}, {"t/c.bmp", GBitmap::RGB},
        {"t/d.tex", GBitmap::KioTexture}, {"t/e.png", GBitmap::Alpha},      {"t/f.jpg", GBitmap::Alpha}};
    for (const auto& [name, format] : expected) {
        SCOPED_TRACE(name);
        // A failed load and an object of another class both end up as null after the cast, so the
        // check below catches either. The instance belongs to the caller, hence the unique_ptr.
        std::unique_ptr<GBitmap> b(dynamic_cast<GBitmap*>(ResourceManager->loadInstance(name)));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, format);
    }
}
