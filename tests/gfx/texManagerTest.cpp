// Texture manager without the GL side: sharing and reference counts, the name search with its
// directory climbing and alpha companions, holds, zombify and resurrect with their callbacks
// (GL names from a recording stand-in), and chunked textures.
#include "imageTestSupport.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "gfx/gTexManager.h"
#include "platform/loadScope.h"

#include <cstring>
#include <memory>

using namespace imagetest;

namespace {

// Zero stands for "no name" in the checks below, so counting starts at 1. The counter is not set
// back between tests, so a texture that is named again gets a different number, which is what the
// old-against-new comparisons rely on.
U32 gNextName = 1;
// One call of the create hook. The values are copied out during the call, because the manager may
// drop the bitmap right after it. The object pointer is not owned and serves only to compare
// identity.
struct Upload {
    TextureObject* object;
    U32 reduction;
    U8 firstByte;
    U32 levels;
};
std::vector<Upload> gUploads;

// Stands in for a GL upload that succeeds: it gives the object a fresh name and notes what
// arrived. A bitmap without pixels is recorded with first byte 0.
bool fakeCreate(GBitmap* bitmap, bool, U32 reduction, TextureHandleType, TextureObject* object) {
    object->glName = gNextName++;
    gUploads.push_back({object, reduction, bitmap->pixels ? bitmap->pixels[0] : U8(0), bitmap->levelCount});
    return true;
}

void fakeDelete(TextureObject* object) {
    object->glName = object->glNameSmall = 0;
}

// Encodes a bitmap of the given size and format without setting its pixels, so callers may check
// dimensions and format but not picture content. The check is an EXPECT because ASSERT needs a
// function returning void.
std::vector<U8> pngOf(U32 w, U32 h, GBitmap::BitmapFormat f) {
    GBitmap b(w, h, false, f);
    Sink sink;
    EXPECT_TRUE(b.writePNG(sink.stream()));
    return sink.bytes();
}

// Fixture that runs the manager over scratch files with the fake GL hooks. Tests write their files
// and then call remount() before the first lookup.
class TextureManagerTest : public ScratchDisc {
protected:
    void SetUp() override {
        ScratchDisc::SetUp();
        startScriptSystem();
        TextureManager::GLHooks hooks;
        hooks.createGLName = fakeCreate;
        hooks.deleteGLNames = fakeDelete;
        // The hooks go in before create(), so any texture made from then on is named by the fakes.
        TextureManager::setGLHooks(hooks);
        gUploads.clear();
        TextureManager::create();
    }
    void TearDown() override {
        // destroy() runs while the hooks are still set, so names it gives up go through
        // fakeDelete. The detail level is a static and would otherwise carry over into the next
        // test.
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        TextureManager::smTextureDetailLevel = 0;
        ScratchDisc::TearDown();
    }
};

} // namespace

TEST_F(TextureManagerTest, HandlesShareObjectsByNameTypeAndClamp) {
    writeFile("gui/a.png", readFixture("images/rgb.png"));
    remount();
    TextureObject* object = nullptr;
    {
        TextureHandle one("gui/a", PlainTexture, false);
        TextureHandle two("gui/a", PlainTexture, false);
        ASSERT_TRUE(bool(one));
        EXPECT_EQ(one, two);
        object = one.getObject();
        // Two handles, two references: the raw object pointer taken above adds none.
        EXPECT_EQ(object->refCount, 2);
        EXPECT_EQ(one.getWidth(), 13u);
        EXPECT_NE(one.getGLName(), 0u);
        EXPECT_EQ(one.getBitmap(), nullptr); // plain textures drop their bitmap
        TextureHandle clamped("gui/a", PlainTexture, true);
        EXPECT_NE(clamped.getObject(), object);
        // The name differs only in case and still reaches gui/a.png, but the other texture type
        // makes this a separate object, which keeps its bitmap.
        TextureHandle kept("GUI/A", KeepBitmapTexture, false);
        ASSERT_NE(kept.getBitmap(), nullptr);
        EXPECT_EQ(kept.getBitmap()->format, GBitmap::RGB);
    }
    // Every handle gone: nothing is left in the dictionary.
    EXPECT_EQ(TextureDictionary::smTOList, nullptr);
    TextureHandle missing("gui/none");
    EXPECT_FALSE(bool(missing));
    EXPECT_NE(takeLog().find("Could not locate texture: gui/none"), std::string::npos);
}

TEST_F(TextureManagerTest, NameSearchClimbsAndRegistersTheShorterName) {
    writeFile("data/img.png", readFixture("images/rgb.png"));
    remount();
    // No file lies at data/x/y/img, so the search drops directories until data/img.png matches.
    // The object is registered under the name that was found, which is why the direct request
    // below meets the same object.
    TextureHandle h("data/x/y/img", KeepBitmapTexture);
    ASSERT_TRUE(bool(h));
    EXPECT_STREQ(h.getName(), "data/img");
    TextureHandle again("data/img", KeepBitmapTexture);
    EXPECT_EQ(again, h);
}

TEST_F(TextureManagerTest, JpegAlphaCompanionMakesRgba) {
    writeFile("art/tree.jpg", readFixture("images/rgb.jpg"));
    writeFile("art/tree.alpha.jpg", readFixture("images/grey.jpg"));
    writeFile("art/bush.jpg", readFixture("images/rgb.jpg"));
    writeFile("art/bush.alpha.jpg", readFixture("images/progressive.jpg")); // not grey: ignored
    remount();
    std::unique_ptr<GBitmap> tree(TextureManager::loadBitmapInstance("art/tree", false));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->format, GBitmap::RGBA);
    // With the extension spelled out the file is loaded by itself, without its companion. This
    // gives the separate colour and alpha pictures to compare the merged one with.
    std::unique_ptr<GBitmap> colour(TextureManager::loadBitmapInstance("art/tree.jpg", false));
    std::unique_ptr<GBitmap> alpha(TextureManager::loadBitmapInstance("art/tree.alpha.jpg", false));
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(colour->format, GBitmap::RGB);
    // Samples the first pixel, pixel 77 (row 1, column 13 of a picture 64 wide) and the last,
    // 3071. Green sits at offset 1 in both colour layouts; alpha is byte 3 of the RGBA pixel and
    // the only byte of the grey one.
    for (U32 i : {0u, 77u, 64u * 48u - 1}) {
        EXPECT_EQ(tree->pixels[i * 4 + 1], colour->pixels[i * 3 + 1]);
        EXPECT_EQ(tree->pixels[i * 4 + 3], alpha->pixels[i]);
    }
    std::unique_ptr<GBitmap> bush(TextureManager::loadBitmapInstance("art/bush", false));
    ASSERT_NE(bush, nullptr);
    EXPECT_EQ(bush->format, GBitmap::RGB);
}

// A 3 x 2 Windows bitmap of 24 bits, every pixel (r, g, b).
std::vector<U8> bmp3x2(U8 r, U8 g, U8 b) {
    std::vector<U8> out = {'B', 'M'};
    auto u32 = [&](U32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(U8(v >> (8 * i)));
    };
    auto u16 = [&](U16 v) {
        out.push_back(U8(v));
        out.push_back(U8(v >> 8));
    };
    // File size: 14 bytes of file header, 40 of info header and 24 of pixels. A row is 3 x 3 = 9
    // bytes padded to 12, and there are two rows, so 78 in all.
    u32(14 + 40 + 24);
    u16(0);
    u16(0);
    // Offset of the pixels from the start of the file, just past both headers.
    u32(14 + 40);
    u32(40);
    u32(3);
    u32(2);
    u16(1);
    u16(24);
    // The remaining 24 bytes of the 40-byte info header. Zero in the first of them, the
    // compression field, means plain uncompressed rows.
    for (int i = 0; i < 6; ++i)
        u32(0);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x) {
            // The format stores blue first, so the r, g, b arguments go out reversed.
            out.push_back(b);
            out.push_back(g);
            out.push_back(r);
        }
        // Rows must end on a four-byte boundary: 9 bytes of pixels need 3 more.
        out.insert(out.end(), 3, 0);
    }
    return out;
}

TEST_F(TextureManagerTest, PalettedTexturesLookForTheWindowsBitmapBeforeThePng) {
    writeFile("art/sign.png", readFixture("images/rgb.png"));
    writeFile("art/sign.bmp", bmp3x2(200, 100, 50));
    remount();
    // Static so that the lambda below can read it without a capture; the loop can then switch the
    // answer without installing the hooks again.
    static bool paletted = false;
    TextureManager::GLHooks hooks;
    hooks.createGLName = fakeCreate;
    hooks.deleteGLNames = fakeDelete;
    hooks.palettedFirst = [] { return paletted; };
    TextureManager::setGLHooks(hooks);
    for (bool p : {false, true}) {
        SCOPED_TRACE(p);
        paletted = p;
        std::unique_ptr<GBitmap> sign(TextureManager::loadBitmapInstance("art/sign", false));
        ASSERT_NE(sign, nullptr);
        EXPECT_EQ(sign->getWidth(), p ? 3u : 13u);
        if (p) {
            // The red argument comes first in memory, so the loader has turned the file's
            // blue-first order round.
            EXPECT_EQ(sign->pixels[0], 200);
        }
    }
}

TEST_F(TextureManagerTest, FullColourFlagAndTypeTransforms) {
    writeFile("menus/screen.png", pngOf(640, 480, GBitmap::Alpha));
    writeFile("menus/small.png", pngOf(8, 8, GBitmap::Alpha));
    writeFile("gui/tablero.png", pngOf(8, 8, GBitmap::Alpha));
    remount();
    // The temporary handle lives to the end of the full expression, which keeps the bitmap valid
    // while the flag is read. The three cases show that a 640 x 480 menu picture gets the flag, an
    // 8 x 8 one does not, and gui/tablero gets it in spite of its size.
    EXPECT_TRUE(TextureHandle("menus/screen", KeepBitmapTexture).getBitmap()->fullColour);
    EXPECT_FALSE(TextureHandle("menus/small", KeepBitmapTexture).getBitmap()->fullColour);
    EXPECT_TRUE(TextureHandle("gui/tablero", KeepBitmapTexture).getBitmap()->fullColour);
    EXPECT_TRUE(TextureManager::getForceKeep("data/menus/fondo.png"));
    EXPECT_FALSE(TextureManager::getForceKeep("data/menus/other.png"));

    // Halving and inverting change the bytes before the chain is built and uploaded.
    for (auto [type, expected] : {std::pair{HalvedMipTexture, 100}, std::pair{InvertedHalvedMipTexture, 27}}) {
        GBitmap* bitmap = new GBitmap(4, 4, false, GBitmap::Alpha);
        std::memset(bitmap->pixels, 200, 16);
        TextureObject* object = TextureManager::registerTexture(nullptr, bitmap, type, false);
        EXPECT_EQ(object->bitmap, nullptr);
        EXPECT_EQ(gUploads.back().firstByte, expected);
        // 4 x 4, 2 x 2 and 1 x 1.
        EXPECT_EQ(gUploads.back().levels, 3u);
    }
    // The bitmap of a caller-bitmap texture stays the caller's.
    std::unique_ptr<GBitmap> callers(new GBitmap(4, 4, false, GBitmap::Alpha));
    TextureObject* c = TextureManager::registerTexture("c", callers.get(), CallerBitmapTexture, false);
    EXPECT_EQ(c->bitmap, nullptr);
    // Reading the width, and the unique_ptr freeing the bitmap afterwards, both depend on the
    // manager not having deleted it.
    EXPECT_EQ(callers->width, 4u);
}

TEST_F(TextureManagerTest, MipReductionFollowsTheDetailLevel) {
    // Requests are clamped to the range 0 to 5, so 9 becomes 5 and -2 becomes 0.
    Con::evaluate("setOpenGLMipReduction(9);");
    EXPECT_EQ(TextureManager::smTextureDetailLevel, 5u);
    Con::evaluate("setOpenGLMipReduction(-2);");
    EXPECT_EQ(TextureManager::smTextureDetailLevel, 0u);
    Con::evaluate("setOpenGLMipReduction(2);");
    TextureObject* object =
        TextureManager::registerTexture("m", new GBitmap(64, 32, false, GBitmap::RGB), MippedTexture, false);
    // Two levels down halves each side twice: 64 to 16 and 32 to 8.
    EXPECT_EQ(object->uploadWidth, 16u);
    EXPECT_EQ(object->uploadHeight, 8u);
    ASSERT_FALSE(gUploads.empty());
    EXPECT_EQ(gUploads.back().reduction, 2u);
    // A one-level texture type is never reduced.
    TextureObject* plain =
        TextureManager::registerTexture("p", new GBitmap(64, 32, false, GBitmap::RGB), PlainTexture, false);
    EXPECT_EQ(plain->uploadWidth, 64u);
}

TEST_F(TextureManagerTest, HeldTexturesStayUntilHoldsAreCleared) {
    writeFile("gui/held.png", readFixture("images/rgb.png"));
    writeFile("gui/busy.png", readFixture("images/rgb.png"));
    remount();
    { TextureHandle h("gui/held", HeldTexture); }
    TextureHandle busy("gui/busy", HeldTexture);
    // The handle's block has ended, so only the hold keeps this texture listed.
    ASSERT_NE(TextureDictionary::find(StringTable->insert("gui/held"), HeldTexture, false), nullptr);
    // Both textures are held, but the count is 1: the one without a handle is freed, while the
    // busy one merely loses its hold and lives on through its handle.
    EXPECT_EQ(TextureDictionary::clearHolds(), 1u);
    EXPECT_EQ(TextureDictionary::find(StringTable->insert("gui/held"), HeldTexture, false), nullptr);
    EXPECT_FALSE(busy.getObject()->held);
    // Giving up the last handle now removes the texture, as no hold is left on it.
    busy = TextureHandle();
    EXPECT_EQ(TextureDictionary::smTOList, nullptr);
}

namespace {
std::vector<U32> gEvents;
// The user pointer carries a small number rather than an address. Each event becomes code + 10 *
// user, so code 1 sent to user 3 is logged as 31.
void recordEvent(U32 code, void* user) {
    gEvents.push_back(code + 10 * U32(reinterpret_cast<uintptr_t>(user)));
}
} // namespace

TEST_F(TextureManagerTest, ZombifyAndResurrectGiveNewNamesAndCallBack) {
    writeFile("gui/a.png", readFixture("images/rgb.png"));
    writeFile("gui/b.png", readFixture("images/grey.png"));
    remount();
    TextureHandle a("gui/a", PlainTexture);
    TextureHandle b("gui/b", KeepBitmapTexture);
    TextureHandle only("gui/b", BitmapOnlyTexture);
    EXPECT_EQ(only.getGLName(), 0u);
    gEvents.clear();
    U32 first = TextureManager::registerEventCallback(recordEvent, reinterpret_cast<void*>(1));
    U32 second = TextureManager::registerEventCallback(recordEvent, reinterpret_cast<void*>(2));
    U32 third = TextureManager::registerEventCallback(recordEvent, reinterpret_cast<void*>(3));
    TextureManager::unregisterEventCallback(second);
    const U32 oldA = a.getGLName(), oldB = b.getGLName();
    Con::evaluate("flushTextureCache();");
    // Code 0 reaches both remaining callbacks, in the order they were registered, before code 1
    // reaches either. The unregistered second one would have shown up as 20 and 21.
    EXPECT_EQ(gEvents, (std::vector<U32>{10, 30, 11, 31}));
    EXPECT_NE(a.getGLName(), 0u);
    EXPECT_NE(a.getGLName(), oldA);
    EXPECT_NE(b.getGLName(), oldB);
    EXPECT_EQ(only.getGLName(), 0u);
    ASSERT_NE(b.getBitmap(), nullptr); // reloaded from the disc
    EXPECT_EQ(b.getBitmap()->format, GBitmap::Alpha);
    // While a zombie, no texture has a GL name.
    TextureManager::makeZombie();
    EXPECT_EQ(a.getGLName(), 0u);
    EXPECT_TRUE(TextureManager::smIsZombie);
    TextureManager::resurrect();
    EXPECT_NE(a.getGLName(), 0u);
    TextureManager::unregisterEventCallback(first);
    TextureManager::unregisterEventCallback(third);
}

// A kept bitmap handed in by name (a font's sheet) has no file to come back from: a flush keeps
// it and uploads it again. It was deleted and looked for on the disc, and text drew as blocks.
TEST_F(TextureManagerTest, AFlushKeepsBitmapsNoFileBacks) {
    GBitmap* sheet = new GBitmap(16, 8, false, GBitmap::Alpha);
    // A marker byte, which shows later that the same pixels were uploaded again.
    sheet->pixels[0] = 77;
    TextureHandle kept(TextureManager::registerTexture("fontSheet_0", sheet, KeepBitmapTexture, false));
    ASSERT_TRUE(kept);
    const U32 before = kept.getGLName();
    Con::evaluate("flushTextureCache();");
    // Compares the pointer, not just the content: the flush must keep this very bitmap, since the
    // test still reads through it.
    ASSERT_EQ(kept.getBitmap(), sheet);
    EXPECT_EQ(kept.getBitmap()->pixels[0], 77);
    EXPECT_NE(kept.getGLName(), 0u);
    EXPECT_NE(kept.getGLName(), before);
    EXPECT_EQ(gUploads.back().object, kept.getObject());
    EXPECT_EQ(gUploads.back().firstByte, 77);
}

TEST_F(TextureManagerTest, LargeImagesAreCutIntoChunks) {
    writeFile("menus/wide.png", pngOf(600, 300, GBitmap::RGB));
    remount();
    {
        ChunkedTextureHandle chunked("menus/wide");
        ASSERT_NE(chunked.getObject(), nullptr);
        // Chunks are at most 256 on a side: 600 splits into 256 + 256 + 88 and 300 into 256 + 44.
        // The last column and the last row take the remainder.
        EXPECT_EQ(chunked.getChunkWidthCount(), 3u);
        EXPECT_EQ(chunked.getChunkHeightCount(), 2u);
        EXPECT_EQ(chunked.getSubTexture(2, 0).getWidth(), 88u);
        EXPECT_EQ(chunked.getSubTexture(0, 1).getHeight(), 44u);
        EXPECT_EQ(chunked.getSubTexture(1, 1).getWidth(), 256u);
        // Columns run from 0 to 2; an index past the end gives an empty handle.
        EXPECT_FALSE(bool(chunked.getSubTexture(3, 0)));
        ChunkedTextureHandle same("menus/wide");
        EXPECT_EQ(same.getObject(), chunked.getObject());
        EXPECT_EQ(chunked.getObject()->refCount, 2);
        // Chunks survive a flush with new GL names.
        U32 before = chunked.getSubTexture(0, 0).getGLName();
        TextureManager::flush();
        EXPECT_NE(chunked.getSubTexture(0, 0).getGLName(), before);
        EXPECT_NE(chunked.getSubTexture(0, 0).getGLName(), 0u);
    }
    EXPECT_EQ(ChunkedTextureManager::gChunkedTextureList, nullptr);
    // The chunks are ordinary textures in the dictionary, so releasing the chunked object must
    // release them too.
    EXPECT_EQ(TextureDictionary::smTOList, nullptr);
}

namespace {

// The GL side names the texture, then cannot hold its image (as the emulation refuses inside a
// load scope): the refusal unwinds through the registration.
S32 gLiveNames = 0;
// Sets and counts the name before throwing, so a registration that unwinds without calling the
// delete hook leaves gLiveNames above zero.
bool refusingCreate(GBitmap*, bool, U32, TextureHandleType, TextureObject* object) {
    object->glName = gNextName++;
    gLiveNames++;
    throw Memory::OutOfMemory(4096);
}
void countingDelete(TextureObject* object) {
    // Only an object that still has a name is counted, so deleting it a second time changes
    // nothing.
    if (object->glName)
        gLiveNames--;
    object->glName = object->glNameSmall = 0;
}

} // namespace

TEST_F(TextureManagerTest, ARefusedRegistrationLeavesTheManagerAsItWas) {
    writeFile("art/wall.png", pngOf(8, 8, GBitmap::RGBA));
    remount();
    // Both names enter the string table before the heap is measured, so the memory for their
    // entries cannot upset the comparison. The load and release just below likewise gets one-time
    // allocations out of the way.
    StringTableEntry wall = StringTable->insert("art/wall");
    StringTableEntry sign = StringTable->insert("art/sign");
    { TextureHandle warm("art/wall", PlainTexture, true); }
    TextureManager::GLHooks hooks;
    hooks.createGLName = refusingCreate;
    hooks.deleteGLNames = countingDelete;
    TextureManager::setGLHooks(hooks);
    gLiveNames = 0;

    // A texture read from its file: the texture and the image read for it go with the refusal.
    const Memory::HeapFigures before = Memory::heapFigures();
    TextureHandle read;
    // The exception leaves the lambda before the assignment happens, so the handle outside stays
    // empty, and tryLoad reports the refusal as false.
    EXPECT_FALSE(Memory::tryLoad([&] { read = TextureHandle("art/wall", PlainTexture, true); }));
    EXPECT_FALSE(read);
    EXPECT_EQ(TextureDictionary::find(wall, PlainTexture, true), nullptr);
    EXPECT_EQ(gLiveNames, 0);
    // Exact equality in both heaps: the texture object and the decoded image must be given back in
    // full.
    EXPECT_EQ(Memory::heapFigures().mem1Free, before.mem1Free);
    EXPECT_EQ(Memory::heapFigures().mem2Free, before.mem2Free);

    // A bitmap handed in by its caller: a new texture is not made, and the bitmap stays the
    // caller's (it frees it here, once).
    auto bitmap = std::make_unique<GBitmap>(8, 8, false, GBitmap::RGBA);
    EXPECT_FALSE(
        Memory::tryLoad([&] { TextureManager::registerTexture("art/sign", bitmap.get(), PlainTexture, false); }));
    EXPECT_EQ(TextureDictionary::find(sign, PlainTexture, false), nullptr);
    EXPECT_EQ(gLiveNames, 0);

    // An existing texture that others hold stays, without its image; the new bitmap is the caller's.
    TextureManager::setGLHooks({fakeCreate, countingDelete});
    TextureHandle held("art/wall", KeepBitmapTexture, true);
    ASSERT_TRUE(held);
    TextureObject* object = held.getObject();
    TextureManager::setGLHooks(hooks);
    EXPECT_FALSE(
        Memory::tryLoad([&] { TextureManager::registerTexture("art/wall", bitmap.get(), KeepBitmapTexture, true); }));
    EXPECT_EQ(TextureDictionary::find(wall, KeepBitmapTexture, true), object);
    // Null means that neither the old bitmap nor the refused one is attached, so the caller's
    // bitmap is freed once, by its unique_ptr. The object itself survives because the handle still
    // refers to it.
    EXPECT_EQ(object->bitmap, nullptr);
    EXPECT_EQ(object->glName, 0u);
}
