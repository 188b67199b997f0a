// Fonts and font cache files: a cache made by the font tool read, written and read again, the
// width and break rules, glyph packing, and damaged cache files refused.
#include "imageTestSupport.h"

#include "core/stream.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "sdk/os/hostConfig.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

using namespace imagetest;

namespace {

const char* const kFixture = "fonts/DejaVu Sans 14 (ansi).uft";

// The read result decides the return value: a refused file gives null and the partly filled font
// is destroyed here, so callers need only compare with nullptr.
std::unique_ptr<GFont> readFont(std::vector<U8> bytes) {
    auto font = std::make_unique<GFont>();
    ByteStream stream(bytes);
    if (!font->read(stream))
        return nullptr;
    return font;
}

// A failed write is recorded as a test failure but does not stop the helper, so the bytes returned
// may then be incomplete.
std::vector<U8> writeFont(GFont& font) {
    Sink sink;
    EXPECT_TRUE(font.write(sink.stream()));
    return sink.bytes();
}

// A platform font of fixed glyphs: every code but 0 is valid, glyphs are w x h with an advance
// of `advance`; code 1 has no pixels, like the console's blank glyphs.
class BoxFont : public PlatformFont {
public:
    BoxFont(U32 w, U32 h, S32 advance, U32 height) : mW(w), mH(h), mAdvance(advance), mHeight(height) {}
    bool isValidChar(U16 c) const override { return c != 0; }
    bool isValidChar(const char* text) const override { return text && *text; }
    U32 getFontHeight() const override { return mHeight; }
    // The height is unsigned, so a BoxFont needs a height of at least 2. A height of 10 puts the
    // baseline at 8.
    U32 getFontBaseLine() const override { return mHeight - 2; }
    // Every call resets and returns the same mInfo, so a reference from an earlier call shows the
    // latest glyph. Copy what is needed before asking for another code.
    CharInfo& getCharInfo(U16 c) const override {
        mInfo = CharInfo();
        mInfo.xIncrement = mAdvance;
        // The advance is already set at this point, so code 1 still widens a string although it
        // has no size and no bitmapData.
        if (c == 1)
            return mInfo;
        mInfo.width = mW;
        mInfo.height = mH;
        mInfo.bitmapData = new U8[mW * mH];
        // Each pixel holds the low byte of the code. A test can thus tell from one sheet pixel
        // which glyph was packed there: 'A' fills its box with 65.
        std::memset(mInfo.bitmapData, U8(c), mW * mH);
        return mInfo;
    }
    CharInfo& getCharInfo(const char* text) const override { return getCharInfo(U16(text[0])); }
    bool create(const char*, U32, U32) override { return true; }

private:
    U32 mW, mH;
    S32 mAdvance;
    U32 mHeight;
    mutable CharInfo mInfo;
};

// Widens a byte string to 16-bit units and ends it with a 0. The vector is one longer than the
// text, so "ab cd" gives six units while the tests pass a length of 5.
std::vector<U16> units(const char* text) {
    std::vector<U16> out;
    // The cast through U8 stops sign extension: where char is signed, byte 0xE9 would otherwise
    // become 0xFFE9 instead of 0x00E9.
    for (const char* p = text; *p; p++)
        out.push_back(U16(U8(*p)));
    out.push_back(0);
    return out;
}

// Overwrites four bytes in the host's byte order. The copy needs no alignment, but at + 4 must not
// pass the end of the vector.
void put32(std::vector<U8>& f, size_t at, U32 v) {
    std::memcpy(&f[at], &v, 4);
}

// Font sheets are textures that keep their bitmaps.
class FontCache : public ::testing::Test {
protected:
    void SetUp() override {
        startLogCapture();
        TextureManager::create();
    }
    // Fonts are locals of the test bodies, so they and their sheet handles are gone before the
    // texture manager is destroyed here.
    void TearDown() override { TextureManager::destroy(); }
};

} // namespace

TEST_F(FontCache, FileFromTheFontToolRoundTrips) {
    startLogCapture();
    std::vector<U8> original = readFixture(kFixture);
    auto font = readFont(original);
    ASSERT_NE(font, nullptr) << takeLog();
    EXPECT_STREQ(font->getFaceName(), "DejaVu Sans");
    EXPECT_EQ(font->getSize(), 14u);
    EXPECT_EQ(font->getGlyphCount(), 191u);
    EXPECT_EQ(font->getSheetCount(), 1u);
    EXPECT_EQ(font->getSheet(0)->format, GBitmap::Alpha);
    EXPECT_EQ(font->getSheet(0)->width, 256u);
    TextureHandle sheet = font->getTextureHandle(0);
    ASSERT_TRUE(bool(sheet));
    // rfind with position 0 matches only at the start, so this is a prefix test. Sheets read from
    // a file are named "font_...", while a sheet added during packing is named "newfont_...".
    EXPECT_EQ(std::string(sheet.getName()).rfind("font_", 0), 0u);
    EXPECT_TRUE(sheet.getObject()->nearest);
    EXPECT_EQ(sheet.getObject()->type, KeepBitmapTexture);
    // Glyph indices follow the codes from the space (32) upwards, so 'A' (65) is glyph 33. Codes
    // without a glyph, including one beyond 16 bits, give -1.
    EXPECT_EQ(font->getRemapEntry('A'), 'A' - 32);
    EXPECT_EQ(font->getRemapEntry(127), -1);
    EXPECT_EQ(font->getRemapEntry(0x10000), -1);
    EXPECT_FALSE(font->hasPlatformFont());
    // Written back it is the same file, and reads again to the same font.
    std::vector<U8> again = writeFont(*font);
    // Byte equality covers the compressed sheet and remap block too, so a change of compression
    // settings or field order in the writer fails here even if the font still reads correctly.
    EXPECT_EQ(again, original);
    auto second = readFont(again);
    ASSERT_NE(second, nullptr);
    for (U32 i = 0; i < font->getGlyphCount(); i++) {
        const GFont::CharInfo& a = font->getGlyph(i);
        const GFont::CharInfo& b = second->getGlyph(i);
        ASSERT_EQ(a.xOffset, b.xOffset);
        ASSERT_EQ(a.xIncrement, b.xIncrement);
        ASSERT_EQ(a.bitmapIndex, b.bitmapIndex);
    }
    // An alpha sheet has one byte per pixel, hence 256 * 256 bytes for the whole sheet.
    EXPECT_EQ(std::memcmp(font->getSheet(0)->pixels, second->getSheet(0)->pixels, 256 * 256), 0);
    // The glyph of 'A' holds ink where the sheet says.
    const GFont::CharInfo& a = font->getCharInfo('A');
    // Sums the alpha values inside the glyph's box. A wrong offset that lands on empty sheet space
    // would leave the sum at 0.
    U32 ink = 0;
    for (U32 y = 0; y < a.height; y++)
        for (U32 x = 0; x < a.width; x++)
            ink += *font->getSheet(0)->getAddress(S32(a.xOffset + x), S32(a.yOffset + y));
    EXPECT_GT(ink, 0u);
}

TEST_F(FontCache, FontWithoutMappedCodesHasNoRemapBlock) {
    startLogCapture();
    std::unique_ptr<GFont> font(GFont::createEmpty(nullptr, "Empty", 10, 0));
    std::vector<U8> bytes = writeFont(*font);
    // The file ends with first = 0x7FFFFFFF and last = 0.
    ASSERT_GE(bytes.size(), 8u);
    // Both start with values that differ from the expected ones, so the checks cannot pass without
    // the copies below.
    U32 first = 0, last = 1;
    std::memcpy(&first, &bytes[bytes.size() - 8], 4);
    std::memcpy(&last, &bytes[bytes.size() - 4], 4);
    EXPECT_EQ(first, 0x7FFFFFFFu);
    EXPECT_EQ(last, 0u);
    auto back = readFont(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getRemapEntry(' '), -1);
    // Even a font without glyphs owns one sheet, and that sheet survives the round trip.
    EXPECT_EQ(back->getSheetCount(), 1u);
}

TEST_F(FontCache, WidthsAndBreakPositions) {
    startLogCapture();
    auto font = readFont(readFixture(kFixture));
    ASSERT_NE(font, nullptr);
    const S32 a = font->getCharInfo('a').xIncrement, b = font->getCharInfo('b').xIncrement;
    const S32 space = font->getCharInfo(' ').xIncrement;
    EXPECT_EQ(font->getStrWidth("ab"), U32(a + b));
    EXPECT_EQ(font->getStrNWidth("abab", 2), U32(a + b));
    EXPECT_EQ(font->getStrWidth(""), 0u);
    EXPECT_EQ(font->getStrWidth(nullptr), 0u);
    // A tab the font does not map is three spaces; a colour code it does not map adds nothing.
    EXPECT_EQ(font->getStrWidth("a\tb"), U32(a + b + 3 * space));
    // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would
    // be the single code 0x1B.
    EXPECT_EQ(font->getStrWidth("a\x01"
                                "b"),
              U32(a + b));
    // The precise width adds the overhang of the last glyph.
    const GFont::CharInfo& w = font->getCharInfo('W');
    // The comparison is made signed before the subtraction, because width is unsigned and a glyph
    // narrower than its advance would wrap to a huge overhang.
    U32 overhang = S32(w.width) > w.xIncrement ? w.width - w.xIncrement : 0;
    EXPECT_EQ(font->getStrWidthPrecise("aW"), U32(a) + U32(w.xIncrement) + overhang);

    // Break rules on a font whose glyphs all advance 8 pixels.
    std::unique_ptr<GFont> box(GFont::createEmpty(new BoxFont(6, 6, 8, 10), "Box", 10, 0));
    std::vector<U16> text = units("ab cd");
    // Four glyphs of 8 pixels fill the 32 exactly, which would end the line after 'c'. Breaking on
    // whitespace goes back to just behind the space, position 3; without it the next line keeps 4.
    EXPECT_EQ(box->getBreakPos(text.data(), 5, 32, true), 3u);
    EXPECT_EQ(box->getBreakPos(text.data(), 5, 32, false), 4u);
    EXPECT_EQ(box->getBreakPos(text.data(), 0, 32, true), 0u);
    // All five glyphs need only 40 of the 100 pixels, so the whole length is returned and no break
    // is looked for, although the text has a space.
    EXPECT_EQ(box->getBreakPos(text.data(), 5, 100, true), 5u);
    std::vector<U16> tabbed = units("ab\tcd");
    // A tab is a break point like the space, and the position returned is again the one just
    // behind it.
    EXPECT_EQ(box->getBreakPos(tabbed.data(), 5, 32, true), 3u);
    // With a platform font that knows every code, the colour code gets a blank glyph and its advance.
    EXPECT_EQ(box->getStrWidth("a\x01"
                               "b"),
              24u);
    EXPECT_EQ(box->getCharInfo(1).bitmapIndex, -1);
    // Asking for widths was enough to add glyphs from the platform font, and added glyphs mark the
    // font as changed.
    EXPECT_TRUE(box->needsSave());
}

TEST_F(FontCache, GlyphsArePackedInRowsOfTheFontHeight) {
    startLogCapture();
    // 30-pixel rows: eight fit in a sheet (y = 0 .. 210), the ninth starts a new sheet.
    std::unique_ptr<GFont> font(GFont::createEmpty(new BoxFont(200, 20, 201, 30), "Rows", 30, 0));
    // Glyphs are packed when first asked for, so this order fixes the layout checked below: 'A' +
    // i in row i.
    for (U16 c = 'A'; c < 'A' + 9; c++)
        font->getCharInfo(c);
    for (U16 i = 0; i < 8; i++) {
        const GFont::CharInfo& info = font->getCharInfo(U16('A' + i));
        EXPECT_EQ(info.bitmapIndex, 0);
        EXPECT_EQ(info.yOffset, 30u * i);
        EXPECT_EQ(info.xOffset, 0u);
        EXPECT_EQ(*font->getSheet(0)->getAddress(5, S32(info.yOffset + 3)), U8('A' + i));
    }
    EXPECT_EQ(font->getCharInfo('I').bitmapIndex, 1);
    EXPECT_EQ(font->getCharInfo('I').yOffset, 0u);
    EXPECT_EQ(font->getSheetCount(), 2u);
    EXPECT_EQ(std::string(font->getTextureHandle(1).getName()).rfind("newfont_", 0), 0u);
    // Read back from its own file, the font goes on packing where it stopped.
    auto back = readFont(writeFont(*font));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getGlyphCount(), 9u);
    EXPECT_EQ(back->getCharInfo('I').bitmapIndex, 1);
}

TEST_F(FontCache, DamagedCacheFilesAreRefused) {
    startLogCapture();
    const std::vector<U8> good = readFixture(kFixture);
    ASSERT_NE(readFont(good), nullptr);
    // Offsets of the fields in the fixture.
    const size_t face = 4 + 1 + std::strlen("DejaVu Sans");
    // Six 32-bit fields lie between the name and the glyph count: size, character set, height,
    // baseline, ascent and descent.
    const size_t glyphCount = face + 24;
    const size_t glyphs = glyphCount + 4;
    // Each of the 191 glyph records takes 30 bytes, which puts the sheet count at 44 + 5730 =
    // 5774. A change to the record layout has to be followed here.
    const size_t sheetCount = glyphs + 191 * 30;
    const size_t tail = good.size();
    U32 blockSize = 0;
    // The remap block closes the file; find its size field by walking back from the end.
    size_t blockAt = 0;
    // A candidate is the size field if its value plus its own four bytes reaches exactly to the
    // end of the file. The search stops at the hit nearest the end.
    for (size_t at = tail - 8; at > sheetCount; at--) {
        std::memcpy(&blockSize, &good[at], 4);
        if (at + 4 + blockSize == tail) {
            blockAt = at;
            break;
        }
    }
    ASSERT_NE(blockAt, 0u);
    // The first and last mapped codes are the eight bytes before the block size, and the cursor's
    // sheet number is the four bytes before those.
    const size_t firstAt = blockAt - 8, cursorSheet = blockAt - 12;

    struct Case {
        const char* what;
        size_t at;
        U32 value;
    };
    // Each case damages one field and leaves the rest valid. With last code 400 the table needs
    // (400 - 32 + 1) * 4 = 1476 bytes, but the block inflates to only the 896 of codes 32 to 255.
    const Case cases[] = {
        {"version 2", 0, 2},
        {"version 4", 0, 4},
        {"unknown character set", face + 4, 99},
        {"glyph count beyond the file", glyphCount, 0x00FFFFFF},
        {"glyph count above the index range", glyphCount, 40000},
        {"sheet count beyond the file", sheetCount, 5000},
        {"no sheets for the glyphs", sheetCount, 0},
        {"glyph on a missing sheet", glyphs + 30 * 40, 0x00000003},
        {"cursor on a missing sheet", cursorSheet, 7},
        {"last code beyond 16 bits", firstAt + 4, 0x12345},
        {"block size beyond the file", blockAt, 0x7FFFFFFF},
        {"block that inflates short", firstAt + 4, 400},
        {"block size cut", blockAt, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> bad = good;
        // The sheet number is a 16-bit field at the start of glyph record 40. Only two bytes are
        // written, so the next field stays intact; the table's value is not used for this case.
        if (std::strcmp(c.what, "glyph on a missing sheet") == 0) {
            S16 sheet = 3;
            std::memcpy(&bad[c.at], &sheet, 2);
        } else {
            put32(bad, c.at, c.value);
        }
        EXPECT_EQ(readFont(bad), nullptr);
    }
    EXPECT_NE(takeLog().find("GFont::read - invalid remap table data!"), std::string::npos);

    // A remap entry naming a glyph the file does not have.
    std::vector<U8> entries((255 - 32 + 1) * 4, 0xFF);
    entries[('A' - 32) * 4 + 3] = 0x00;
    entries[('A' - 32) * 4 + 2] = 0x10; // glyph 4096 of 191
    // compress takes the buffer's capacity in packedSize and replaces it with the bytes used. The
    // vector keeps its worst-case size, so later steps must go by packedSize and not
    // packed.size().
    uLongf packedSize = compressBound(uLong(entries.size()));
    std::vector<U8> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, entries.data(), uLong(entries.size())), Z_OK);
    // Everything before the block size is kept from the good file, so the new remap block is the
    // only difference.
    std::vector<U8> bad(good.begin(), good.begin() + blockAt);
    bad.resize(blockAt + 4);
    put32(bad, blockAt, U32(packedSize));
    bad.insert(bad.end(), packed.begin(), packed.begin() + packedSize);
    EXPECT_EQ(readFont(bad), nullptr);

    // Cut anywhere, the file is refused.
    for (size_t keep : {size_t(0), size_t(3), face, glyphCount + 2, glyphs + 100, sheetCount + 2, sheetCount + 60,
                        firstAt, blockAt + 2, tail - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(keep));
        // The lengths kept fall in different sections, from an empty file, through the header,
        // glyph records and sheets, to a file that lacks just its last byte.
        EXPECT_EQ(readFont(std::vector<U8>(good.begin(), good.begin() + keep)), nullptr);
    }
}

class FontResources : public ScratchDisc {
protected:
    void SetUp() override {
        ScratchDisc::SetUp();
        TextureManager::create();
        GFont::registerResourceTypes();
        // The write directory is a sibling of mRoot, so a saved file cannot be mistaken for one on
        // the disc. It is only cleared here; tests that need it create it and set writeDir.
        mWrite = mRoot.parent_path() / (mRoot.filename().string() + "-write");
        std::filesystem::remove_all(mWrite);
    }
    void TearDown() override {
        // writeDir is global state. Left set, it would give a later test a write directory it does
        // not expect.
        hostConfig().writeDir.clear();
        std::filesystem::remove_all(mWrite);
        ScratchDisc::TearDown();
        TextureManager::destroy();
    }
    std::filesystem::path mWrite;
};

TEST_F(FontResources, CacheFilesLoadUnderBothExtensions) {
    writeFile("fonts/DejaVu Sans 14 (ansi).uft", readFixture(kFixture));
    writeFile("fonts/old.gft", readFixture(kFixture));
    // The four bytes are a little-endian version 3 and nothing more, so the file ends where the
    // face name should begin.
    writeFile("fonts/Broken 9 (ansi).uft", {3, 0, 0, 0});
    remount();
    // The cache file name is built from the folder, face, size and character set, which is why the
    // files above need exactly these names.
    Resource<GFont> font = GFont::create("DejaVu Sans", 14, "fonts");
    ASSERT_TRUE(bool(font));
    EXPECT_STREQ(font->getFileName(), "fonts/DejaVu Sans 14 (ansi).uft");
    EXPECT_EQ(font->getGlyphCount(), 191u);
    Resource<GFont> old = ResourceManager->load("fonts/old.gft");
    ASSERT_TRUE(bool(old));
    // A cache file that does not read gives a new font without glyphs.
    Resource<GFont> broken = GFont::create("Broken", 9, "fonts");
    ASSERT_TRUE(bool(broken));
    EXPECT_EQ(broken->getGlyphCount(), 0u);
    EXPECT_FALSE(broken->hasPlatformFont());
}

TEST_F(FontResources, ChangedFontsAreSavedOnlyInsideTheWriteDirectory) {
    // Makes a font with one new glyph and deletes it. Saving happens on deletion, under the name
    // set beforehand, so the caller must look for the file or the log message after the call.
    auto grow = [](const char* name) {
        GFont* font = GFont::createEmpty(new BoxFont(4, 4, 5, 8), "Grown", 8, 0);
        font->setFileName(StringTable->insert(name));
        font->getCharInfo('x');
        EXPECT_TRUE(font->needsSave());
        delete font;
    };
    grow("cache/Grown 8 (ansi).uft");
    EXPECT_NE(takeLog().find("no writable cache directory"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(mRoot / "cache"));

    std::filesystem::create_directories(mWrite);
    hostConfig().writeDir = mWrite.string();
    grow("cache/Grown 8 (ansi).uft");
    // Joined to the write directory, this name would resolve to its parent, which is where the
    // next check looks.
    grow("../escape.uft");
    EXPECT_FALSE(std::filesystem::exists(mWrite.parent_path() / "escape.uft"));
    std::vector<U8> saved;
    {
        std::ifstream in(mWrite / "cache/Grown 8 (ansi).uft", std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto back = readFont(saved);
    ASSERT_NE(back, nullptr);
    // 'x' was the only glyph asked for, so it is glyph 0 in the saved file.
    EXPECT_EQ(back->getRemapEntry('x'), 0);
}

TEST_F(FontResources, StripsExportAndImportEveryGlyph) {
    std::unique_ptr<GFont> font(GFont::createEmpty(new BoxFont(6, 6, 8, 10), "Strip", 10, 0));
    for (U16 c = 'A'; c <= 'E'; c++)
        font->getCharInfo(c);
    font->getCharInfo(1);                               // a glyph without pixels stays out of the strip
    EXPECT_FALSE(font->exportStrip("strip.png", 1, 2)); // no write directory
    EXPECT_NE(takeLog().find("GFont::exportStrip - failed to open 'strip.png' for writing."), std::string::npos);
    std::filesystem::create_directories(mWrite);
    hostConfig().writeDir = mWrite.string();
    // The "out" folder does not exist yet, so the export has to create it below the write
    // directory.
    ASSERT_TRUE(font->exportStrip("out/strip.png", 1, 2)) << takeLog();

    std::vector<U8> png;
    {
        std::ifstream in(mWrite / "out/strip.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    GBitmap strip;
    ByteStream stream(png);
    ASSERT_TRUE(strip.readPNG(stream));
    EXPECT_EQ(strip.width, 5u * 10u + 4u); // five glyphs of 6 + 2 x 1 + 2, and an empty one
    EXPECT_EQ(strip.height, 16u);          // 2 x 1 + the span 0 .. 8 + 6
    // The first ink column is 2 + 1 = 3, and the first ink row is the padding of 1 plus the
    // baseline of 8. Column 2 is still empty.
    EXPECT_EQ(*strip.getAddress(3, 9), U8('A'));
    EXPECT_EQ(*strip.getAddress(2, 9), 0);

    // Import reads through the resource system, so the exported picture is put on the scratch disc
    // and mounted first.
    writeFile("art/strip.png", png);
    remount();
    EXPECT_FALSE(font->importStrip("art/missing.png", 1, 2));
    EXPECT_NE(takeLog().find("GFont::importStrip - could not load file 'art/missing.png'!"), std::string::npos);
    ASSERT_TRUE(font->importStrip("art/strip.png", 1, 2));
    EXPECT_EQ(font->getSheetCount(), 1u);
    for (U16 i = 0; i < 5; i++) {
        const GFont::CharInfo& info = font->getCharInfo(U16('A' + i));
        // The imported glyph is the whole strip cell, margins included: 6 + 2 x 1 + 2 = 10 wide
        // and 6 + 2 x 1 = 8 high. Its ink therefore starts at (3, 1) and its corner is empty.
        EXPECT_EQ(info.width, 10u);
        EXPECT_EQ(info.height, 8u);
        EXPECT_EQ(info.xIncrement, 10);
        EXPECT_EQ(*font->getSheet(0)->getAddress(S32(info.xOffset + 3), S32(info.yOffset + 1)), U8('A' + i));
        EXPECT_EQ(*font->getSheet(0)->getAddress(S32(info.xOffset), S32(info.yOffset)), 0);
    }
    EXPECT_EQ(font->getCharInfo(1).bitmapIndex, -1);
}

namespace {

// A cache file without glyphs whose sheets are `sheets` blank alpha PNGs of w x h.
std::vector<U8> sheetCache(const char* face, U32 sheets, U32 w, U32 h) {
    GBitmap blank(w, h, false, GBitmap::Alpha);
    std::memset(blank.pixels, 0, blank.pixelBytes);
    Sink png;
    EXPECT_TRUE(blank.writePNG(png.stream()));
    // The picture is encoded once and the same bytes are repeated for each sheet, which keeps even
    // the file with 1024 sheets cheap to build.
    const std::vector<U8> sheet = png.bytes();
    Sink file;
    MemStream& s = file.stream();
    // The writes from here on must follow the order in which a cache file is read, since the
    // format has no field tags.
    s.write(U32(GFont::FileVersion));
    s.writeString(face);
    for (U32 v : {14u, 0u, 16u, 12u, 12u, 4u, 0u}) // size, charset, height, baseline, ascent, descent, glyphs
        s.write(v);
    s.write(sheets);
    for (U32 i = 0; i < sheets; i++)
        s.write(U32(sheet.size()), sheet.data());
    for (U32 v : {0u, 0u, 0u, 0x7FFFFFFFu, 0u}) // cursor, no mapped codes
        s.write(v);
    return file.bytes();
}

} // namespace

TEST_F(FontResources, SheetsLargerThanAFontsOrBeyondTheHeapsAreRefused) {
    startLogCapture();
    // "Wide" and "Fits" both have 60 sheets, so only the sheet size separates them, and "Tall" is
    // a single row over the limit. The 134217728 bytes for "Many" are 1024 sheets at 131072 bytes,
    // twice the 256 x 256 pixels.
    struct Case {
        const char* face;
        U32 sheets, w, h;
        const char* message; // null: the file reads
    } cases[] = {
        {"Wide", 60, 1024, 1024,
         "fonts/Wide 14 (ansi).uft: font sheet 0 is 1024 x 1024, larger than the 256 x 256 sheets of a font"},
        {"Tall", 3, 256, 257,
         "fonts/Tall 14 (ansi).uft: font sheet 0 is 256 x 257, larger than the 256 x 256 sheets of a font"},
        {"Many", 1024, 256, 256, "fonts/Many 14 (ansi).uft: not enough memory for 1024 font sheets (134217728 bytes)"},
        {"Fits", 60, 256, 256, nullptr},
    };
    for (const Case& c : cases)
        writeFile(std::string("fonts/") + c.face + " 14 (ansi).uft", sheetCache(c.face, c.sheets, c.w, c.h));
    remount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        // Drops what earlier steps logged, so the text searched below belongs to this case alone.
        takeLog();
        Resource<GFont> font = GFont::create(c.face, 14, "fonts");
        ASSERT_TRUE(bool(font));
        const std::string log = takeLog();
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            EXPECT_EQ(font->getSheetCount(), 1u) << "refused whole: a new font with its first sheet";
        } else {
            // Both kinds of refusal message contain "font sheet", so its absence rules out either
            // one.
            EXPECT_EQ(log.find("font sheet"), std::string::npos) << log;
            EXPECT_EQ(font->getSheetCount(), c.sheets);
        }
    }
}
