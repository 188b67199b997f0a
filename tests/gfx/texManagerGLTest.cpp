// The texture manager over the GL emulation: the upload format of each bitmap, textures loaded
// from image files drawn through the whole path (golden), the second small texture, the purge of
// deleted textures at the swap, the .tex upload and the texture preferences.
#include "imageTestSupport.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "console/console.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "platform/platformMemory.h"

#include <fstream>
#include <iterator>

using namespace imagetest;

namespace {

#if BRASK_SYSTEM_MALLOC
// The skip returns from the function it stands in, so the macro must be used directly in a test
// body and before the heaps are filled.
#define SKIP_WITH_SYSTEM_MALLOC() GTEST_SKIP() << "allocation goes to the host malloc in this build"
#else
#define SKIP_WITH_SYSTEM_MALLOC()
#endif

// Takes the console heaps until their largest free block is under `leave` bytes (and a page);
// gives them back at the end.
struct HeapFiller {
    std::vector<void*> blocks;
    // Tries block sizes from 16 MiB down to 4 KiB, halving each time, and takes a block only while
    // the largest free one would still cover it and `leave`. With 10 MiB free and 2 MiB to leave,
    // 16 MiB is passed over and one block of 8 MiB is taken. It works on the largest free block,
    // not on the total, so the free space left over may be spread over several smaller pieces.
    explicit HeapFiller(U64 leave) {
        for (U64 size = 16u << 20; size >= 4096; size /= 2)
            while (Memory::largestFreeBlock() >= leave + size) {
                void* p = dTryMalloc(size);
                // A failed allocation ends only the inner loop; the next smaller size is still
                // tried.
                if (!p)
                    break;
                blocks.push_back(p);
            }
    }
    // The blocks come back when the filler leaves its scope, so its place in a test decides which
    // loads run short of memory.
    ~HeapFiller() {
        for (void* p : blocks)
            dFree(p);
    }
};

std::vector<U8> solidPng(U32 w, U32 h) {
    GBitmap b(w, h, false, GBitmap::RGBA);
    std::memset(b.pixels, 0x80, b.pixelBytes);
    Sink sink;
    // A function that returns a value cannot use the ASSERT macros, so a failed write is only
    // recorded here and the bytes are returned anyway.
    EXPECT_TRUE(b.writePNG(sink.stream()));
    return sink.bytes();
}

// The scratch disc of the image tests, driven from the GL fixture.
struct Disc : ScratchDisc {
    using ScratchDisc::SetUp;
    using ScratchDisc::TearDown;
    using ScratchDisc::writeFile;
    using ScratchDisc::remount;
    // The test body is pure virtual in the base, so it needs a definition before a disc can be an
    // ordinary member of another fixture.
    void TestBody() override {}
};

class TextureManagerGLTest : public ::testing::Test {
protected:
    // The emulation starts first, and the hooks are installed once the texture manager exists. The
    // disc comes before both the script system and the textures because its set-up creates the
    // resource manager.
    void SetUp() override {
        gltest::start();
        mDisc.SetUp();
        startScriptSystem();
        TextureManager::create();
        TextureManagerGL::install();
    }
    void TearDown() override {
        // The manager goes while the hooks and the emulation are still there, so its textures can
        // still give up their GL names. Only then are the hooks cleared and the static preference
        // put back for the next test.
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        TextureManagerGL::force16BitTexture = false;
        mDisc.TearDown();
        gltest::stop();
    }
    Disc mDisc;
};

// Relies on the caller to have set the projection and enabled texturing, and leaves the texture
// bound.
void drawTexture(const TextureHandle& handle, F32 x, F32 y, F32 size) {
    zuvedBindTexture(GL_TEXTURE_2D, handle.getGLName());
    gltest::texturedQuad(x, y, size);
}

// An 8 x 8 RGB565 .tex file: two columns of 4 x 4 tiles, left red, right blue.
std::vector<U8> texFile565() {
    // The header takes 32 bytes with numbers stored high byte first, and the texels are appended
    // behind it.
    std::vector<U8> f(32, 0);
    auto put32 = [&](U32 at, U32 v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = U8(v >> (24 - 8 * i));
    };
    auto put16 = [&](U32 at, U32 v) {
        f[at] = U8(v >> 8);
        f[at + 1] = U8(v);
    };
    put32(0, 0x27BEAD83);
    // The size of the main image: 8 x 8 texels of 2 bytes make 128, the same as the 4 tiles of 16
    // texels written below.
    put32(4, 128);
    put16(16, 4);
    put16(18, 0xFFFF);
    put16(20, 0xFFFF);
    put16(22, 8);
    put16(24, 8);
    for (U32 tile = 0; tile < 4; tile++)
        for (U32 texel = 0; texel < 16; texel++) {
            // Tiles follow each other row by row, so in a picture two tiles wide the even ones
            // form the left column. 0xF800 sets only the five red bits and 0x001F only the five
            // blue ones.
            const U16 c = tile % 2 == 0 ? 0xF800 : 0x001F;
            f.push_back(U8(c >> 8));
            f.push_back(U8(c));
        }
    return f;
}

} // namespace

TEST(TextureManagerGLFormat, FormatFollowsBitmapFlagsAndPreferences) {
    struct Case {
        GBitmap::BitmapFormat format;
        bool fullColour;
        bool force16;
        GLenum source, internal, type;
    };
    // The third to fifth rows show the order of the rules: a full-colour bitmap gets RGBA8, but
    // forcing 16 bits wins over that flag, and it also applies to RGBA.
    const Case cases[] = {
        {GBitmap::RGB, false, false, GL_RGB, 0x8051, GL_UNSIGNED_BYTE},
        {GBitmap::RGBA, false, false, GL_RGBA, 0x8058, GL_UNSIGNED_BYTE},
        {GBitmap::RGB, true, false, GL_RGB, ZUVED_TEX_RGBA8, GL_UNSIGNED_BYTE},
        {GBitmap::RGB, true, true, GL_RGB, 0x8050, GL_UNSIGNED_BYTE},
        {GBitmap::RGBA, false, true, GL_RGBA, 0x8056, GL_UNSIGNED_BYTE},
        {GBitmap::Palettized, false, false, GL_COLOR_INDEX, GL_COLOR_INDEX8_EXT, GL_UNSIGNED_BYTE},
        {GBitmap::RGB5551, false, false, 0x80E1, 0x8057, GL_UNSIGNED_SHORT_1_5_5_5_REV},
        {GBitmap::Alpha, true, false, GL_ALPHA, ZUVED_TEX_RGBA8, GL_UNSIGNED_BYTE},
        {GBitmap::Luminance, false, false, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    };
    for (const Case& c : cases) {
        GBitmap b(8, 8, false, c.format);
        b.fullColour = c.fullColour;
        TextureManagerGL::force16BitTexture = c.force16;
        const auto f = TextureManagerGL::getSourceDestByteFormat(&b);
        EXPECT_EQ(f.source, c.source) << GBitmap::formatName(c.format);
        EXPECT_EQ(f.internal, c.internal) << GBitmap::formatName(c.format) << " full " << c.fullColour;
        EXPECT_EQ(f.type, c.type) << GBitmap::formatName(c.format);
    }
    TextureManagerGL::force16BitTexture = false;
    // Compression is asked for but the console has none: mipped RGB stays uncompressed.
    TextureManagerGL::allowTexCompression = true;
    GBitmap mipped(16, 16, true, GBitmap::RGB);
    EXPECT_EQ(TextureManagerGL::getSourceDestByteFormat(&mipped).internal, 0x8051u);
    // Both preferences are static and would reach later tests. The checks above are all EXPECT,
    // which go on after a failure, so the resets are always reached.
    TextureManagerGL::allowTexCompression = false;
}

TEST_F(TextureManagerGLTest, ImageFilesUploadAndDrawGolden) {
    // One image is written under two names, so the different formats checked below (14 compressed,
    // 6 for RGBA8) can only come from the name.
    const std::vector<U8> png = readFixture("images/big_rgb.png");
    mDisc.writeFile("gui/big_rgb.png", png);
    mDisc.writeFile("gui/tablero.png", png); // a full-colour name: uploaded as RGBA8, not compressed
    mDisc.writeFile("gui/stripes.tex", texFile565());
    mDisc.remount();

    TextureHandle compressed("gui/big_rgb", PlainTexture);
    TextureHandle full("gui/tablero", PlainTexture);
    TextureHandle tex("gui/stripes", PlainTexture);
    ASSERT_TRUE(compressed && full && tex);
    EXPECT_EQ(gltest::texture(compressed.getGLName()).format, 14u);
    EXPECT_EQ(gltest::texture(full.getGLName()).format, 6u);
    EXPECT_EQ(gltest::texture(tex.getGLName()).format, 4u);

    // A palettised bitmap registered by a caller: colour table and index image.
    GBitmap* pal = new GBitmap(16, 16, false, GBitmap::Palettized);
    GPalette* palette = new GPalette;
    palette->paletteType = GPalette::RGB;
    // Only entries 0 to 4 are used by the picture. The products wrap at 256, so entry 4 is red
    // 240, green 55 and blue 388 - 256 = 132.
    for (U32 i = 0; i < 256; i++)
        palette->colors[i] = ColorI(U8(i * 60), U8(255 - i * 50), U8(i * 97), 255);
    pal->setPalette(palette);
    // Cells of 4 x 4 texels form diagonal stripes: the sum runs from 0 to 6 and the remainder
    // brings it back to five colours, so the last cell has index 6 % 5 = 1.
    for (U32 y = 0; y < 16; y++)
        for (U32 x = 0; x < 16; x++)
            *pal->getAddress(S32(x), S32(y)) = U8((x / 4 + y / 4) % 5);
    TextureHandle indexed(TextureManager::registerTexture("pal", pal, PlainTexture, false));
    ASSERT_TRUE(indexed);
    indexed.setFilterNearest();

    gltest::screen2D();
    zuvedEnable(GL_TEXTURE_2D);
    // Replacing takes the colour from the texture alone, so no current vertex colour can change
    // the golden image.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    full.setFilterNearest();
    tex.setFilterNearest();
    // The squares are 40 pixels wide and start 44 apart, so the last one ends at 176 and a border
    // of 4 pixels remains inside the 180 x 48 that is compared.
    drawTexture(compressed, 4, 4, 40);
    drawTexture(full, 48, 4, 40);
    drawTexture(tex, 92, 4, 40);
    drawTexture(indexed, 136, 4, 40);
    EXPECT_TRUE(matchesGolden("texmanager_upload", gltest::shown(180, 48), 180, 48));
}

// A .tex header whose main size understates the chain its format and size make (RGB5A3 1024 x 1024
// is 2 MiB) is refused at load, before the upload could copy the chain out of a 128-byte buffer.
TEST_F(TextureManagerGLTest, TexFileWithAnUnderstatedMainSizeIsNotUploaded) {
    std::vector<U8> f(32 + 64, 0);
    // The array gives 26 of the 32 header bytes; the rest of the header and the 64 bytes of data
    // after it stay zero.
    const U8 header[] = {0x27, 0xBE, 0xAD, 0x83, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // main size 0
                         0,    5,    0xFF, 0xFF, 0xFF, 0xFF,                               // RGB5A3, no alpha, no table
                         0x04, 0x00, 0x04, 0x00};                                          // 1024 x 1024
    std::memcpy(f.data(), header, sizeof(header));
    mDisc.writeFile("gui/short.tex", f);
    mDisc.remount();
    startLogCapture();
    TextureHandle tex("gui/short", PlainTexture);
    EXPECT_FALSE(tex);
    // An empty handle alone could also mean that the file was not found, so the reason is checked
    // in the log.
    EXPECT_NE(takeLog().find("texture header does not match the file"), std::string::npos);
}

TEST_F(TextureManagerGLTest, HeldAndInteriorTexturesGetASmallTexture) {
    struct Case {
        TextureHandleType type;
        U32 size;
        S32 mainMaxLevel;
        bool small;
        S32 smallMaxLevel;
    };
    // The emulation keeps levels of 8 x 8 and more: 256 x 256 has levels 0..5 of its 9, and its
    // small texture (levels 4..8 of the bitmap) 16 x 16 and 8 x 8. 8 x 8 has only 4 levels.
    const Case cases[] = {{InteriorMipTexture, 256, 5, true, 1},
                          {HeldTexture, 256, 5, true, 1},
                          {MippedTexture, 256, 5, false, 0},
                          {InteriorMipTexture, 8, 0, false, 0}};
    for (const Case& c : cases) {
        // The bitmap is made without mip levels, so the levels counted below are added while the
        // texture is registered.
        GBitmap* b = new GBitmap(c.size, c.size, false, GBitmap::RGB);
        TextureObject* o = TextureManager::registerTexture(nullptr, b, c.type, false);
        TextureHandle h(o);
        ASSERT_NE(o->glName, 0u);
        EXPECT_EQ(gltest::texture(o->glName).maxLevel, c.mainMaxLevel) << c.type;
        EXPECT_EQ(o->glNameSmall != 0, c.small) << c.type;
        if (c.small) {
            EXPECT_EQ(gltest::texture(o->glNameSmall).maxLevel, c.smallMaxLevel);
        }
        // A held texture has a hold besides the handle's reference, and it is released here so
        // that it does not stay on into the next case.
        if (c.type == HeldTexture)
            TextureDictionary::clearHolds();
    }
}

TEST_F(TextureManagerGLTest, FreedTexturesLeaveAtTheSwapAndFlushGivesNewNames) {
    mDisc.writeFile("a.png", readFixture("images/big_rgb.png"));
    mDisc.remount();
    // Deleted textures give their memory back at a swap, so one swap comes before the first
    // measurement to leave nothing pending in it.
    gltest::shown(8, 8);
    const U32 before = gltest::textureMemory();
    U32 oldName;
    {
        TextureHandle a("a", PlainTexture);
        ASSERT_TRUE(a);
        oldName = a.getGLName();
        EXPECT_GT(gltest::textureMemory(), before);
        // A flush uploads the live texture again: the same handle then has a new name, and the old
        // name is no longer a texture.
        TextureManager::flush();
        EXPECT_NE(a.getGLName(), 0u);
        EXPECT_NE(a.getGLName(), oldName);
        EXPECT_TRUE(zuvedIsTexture(a.getGLName()));
        EXPECT_FALSE(zuvedIsTexture(oldName));
        oldName = a.getGLName();
    }
    // The name is gone as soon as the block releases the last handle, but the memory is compared
    // only after the next swap.
    EXPECT_FALSE(zuvedIsTexture(oldName));
    gltest::shown(8, 8);
    EXPECT_EQ(gltest::textureMemory(), before);
}

TEST_F(TextureManagerGLTest, NoGLCallsWhileRenderingIsOff) {
    gDGLRender = false;
    GBitmap* b = new GBitmap(16, 16, false, GBitmap::RGB);
    // The type that keeps its bitmap matters here, because the refresh below needs the pixels for
    // the upload that was left out.
    TextureHandle h(TextureManager::registerTexture("off", b, KeepBitmapTexture, false));
    EXPECT_EQ(h.getGLName(), 0u);
    // The flag is global. The check before it is an EXPECT, so it is set back even if that check
    // fails.
    gDGLRender = true;
    h.refresh();
    EXPECT_NE(h.getGLName(), 0u);
    EXPECT_TRUE(zuvedIsTexture(h.getGLName()));
}

TEST_F(TextureManagerGLTest, PreferenceScriptFunctions) {
    struct Case {
        const char* script;
        GLenum hint;
    };
    // The first hint is in lower case to show that case does not matter, and an unknown word
    // selects the default value instead of leaving the last one.
    const Case hints[] = {{"setOpenGLTextureCompressionHint(\"gl_fastest\");", 0x1101},
                          {"setOpenGLTextureCompressionHint(\"GL_NICEST\");", 0x1102},
                          {"setOpenGLTextureCompressionHint(\"other\");", 0x1100}};
    for (const Case& c : hints) {
        Con::evaluate(c.script);
        EXPECT_EQ(TextureManagerGL::compressionHint, c.hint) << c.script;
    }
    // Without anisotropic filtering the maximum is 0, so every value is limited to it.
    Con::evaluate("setOpenGLAnisotropy(0.5);");
    EXPECT_EQ(TextureManagerGL::textureAnisotropy, 0.0f);
    Con::evaluate("$pref::OpenGL::textureTrilinear = 1;");
    EXPECT_TRUE(TextureManagerGL::textureTrilinear);
    // The texture is registered after the preference is set, so its filter shows the preference
    // being used.
    GBitmap* b = new GBitmap(32, 32, false, GBitmap::RGB);
    TextureHandle h(TextureManager::registerTexture(nullptr, b, MippedTexture, false));
    EXPECT_EQ(gltest::texture(h.getGLName()).minFilter, 5u) << "linear mipmap linear";
    Con::evaluate("$pref::OpenGL::textureTrilinear = 0;");
    EXPECT_FALSE(TextureManagerGL::textureTrilinear);
}

// This test does not use the fixture, because the fixture would start the emulation. The texture
// must keep the name 0 through a clamp change and a refresh.
TEST(TextureManagerGLNotStarted, TexturesWaitForTheEmulation) {
    startScriptSystem();
    TextureManager::create();
    TextureManagerGL::install();
    GBitmap* b = new GBitmap(16, 16, false, GBitmap::RGB);
    TextureHandle h(TextureManager::registerTexture("early", b, KeepBitmapTexture, false));
    EXPECT_EQ(h.getGLName(), 0u);
    h.setClamp(true);
    h.refresh();
    EXPECT_EQ(h.getGLName(), 0u);
    // The handle would otherwise live to the end of the test and release its texture after the
    // manager is destroyed.
    h = TextureHandle();
    TextureManager::destroy();
    TextureManager::setGLHooks({});
}

TEST_F(TextureManagerGLTest, ImagesBeyondTheHeapsAreRefusedNamingTheFile) {
    SKIP_WITH_SYSTEM_MALLOC();
    mDisc.writeFile("gui/big.png", solidPng(1024, 1024));
    mDisc.writeFile("gui/small.png", solidPng(64, 64));
    mDisc.remount();
    struct Case {
        const char* what;
        U64 leave;
        const char* message;
    } cases[] = {
        {"the decode does not fit", 2u << 20,
         "gui/big.png: not enough memory for a 1024 x 1024 RGBA bitmap (4194304 bytes)"},
        {"the decode fits, its upload does not", 6u << 20,
         "gui/big: not enough memory for a 1024 x 1024 texture (8388608 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startLogCapture();
        HeapFiller full(c.leave);
        // The filler's smallest block is 4096 bytes, so up to that much more than `leave` can
        // remain.
        ASSERT_LT(Memory::largestFreeBlock(), c.leave + 4096);
        TextureHandle big("gui/big", PlainTexture, true);
        EXPECT_FALSE(big);
        EXPECT_NE(takeLog().find(c.message), std::string::npos);
        // What fits still loads, and draws.
        TextureHandle small("gui/small", PlainTexture, true);
        ASSERT_TRUE(small);
        EXPECT_NE(small.getGLName(), 0u);
    }
    // The filler went out of scope with the loop. The same name now loads, so the earlier refusals
    // were not remembered.
    TextureHandle big("gui/big", PlainTexture, true);
    EXPECT_TRUE(big) << "with the heaps given back the image loads";
}

// A texture refused while a reader makes it is named by the reader's file: a font's sheet whose
// upload does not fit names the font's cache file first, not the emulation's call.
TEST_F(TextureManagerGLTest, ASheetRefusedInsideAFontsReadNamesTheFontsFile) {
    SKIP_WITH_SYSTEM_MALLOC();
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/gfx/fonts/DejaVu Sans 14 (ansi).uft", std::ios::binary);
    mDisc.writeFile("fonts/DejaVu Sans 14 (ansi).uft",
                    std::vector<U8>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    mDisc.remount();
    GFont::registerResourceTypes();
    startLogCapture();
    // Declared outside the block so that the font can be examined after the heaps are given back.
    Resource<GFont> font;
    {
        // Room for the sheet's bitmap and its decoding, not for its upload.
        HeapFiller full(300u << 10);
        font = GFont::create("DejaVu Sans", 14, "fonts");
    }
    const std::string log = takeLog();
    const size_t first = log.find(": not enough memory for ");
    ASSERT_NE(first, std::string::npos) << log;
    // If the message is on the first line no line feed is found, and npos + 1 wraps round to 0.
    // The length is then simply `first`, for example 31 for the file name expected here, and on
    // later lines the part after the line feed is taken.
    const size_t lineStart = log.rfind('\n', first);
    EXPECT_EQ(log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, first - (lineStart + 1)),
              "fonts/DejaVu Sans 14 (ansi).uft")
        << log;
    EXPECT_NE(log.find("fonts/DejaVu Sans 14 (ansi).uft: not enough memory for a 256 x 256 texture (font_"),
              std::string::npos)
        << log;
    ASSERT_TRUE(bool(font));
    // The caller still gets a valid font, but one without glyphs, not one that refers to a missing
    // sheet.
    EXPECT_EQ(font->getGlyphCount(), 0u) << "refused whole: a new font in its place";
}
