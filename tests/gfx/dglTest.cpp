// The 2-D drawing layer through the whole path (GL emulation, command stream, software processor,
// video output): primitives, bitmaps in every form, clip rectangles and text, as golden pictures.
#include "imageTestSupport.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/dynamicTexture.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/gVectorField.h"
#include "platform/frameAllocator.h"

#include <memory>
#include <string>

using namespace imagetest;

namespace {

struct Disc : ScratchDisc {
    using ScratchDisc::SetUp;
    using ScratchDisc::TearDown;
    void TestBody() override {}
};

class DglTest : public ::testing::Test {
protected:
    void SetUp() override {
        gltest::start();
        mDisc.SetUp();
        startScriptSystem();
        if (!FrameAllocator::smBuffer)
            FrameAllocator::init(3u << 20);
        TextureManager::create();
        TextureManagerGL::install();
        dglClearBitmapModulation();
        dglSetClipRect(RectI(0, 0, 640, 480));
    }
    void TearDown() override {
        mFont.reset();
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        mDisc.TearDown();
        gltest::stop();
    }
    GFont* font() {
        if (!mFont) {
            std::vector<U8> bytes = readFixture("fonts/DejaVu Sans 14 (ansi).uft");
            ByteStream stream(bytes);
            mFont = std::make_unique<GFont>();
            EXPECT_TRUE(mFont->read(stream));
        }
        return mFont.get();
    }
    Disc mDisc;
    std::unique_ptr<GFont> mFont;
};

// A 16 x 16 full-colour picture: four coloured quarters, a white diagonal and a transparent corner.
TextureHandle picture() {
    GBitmap* b = new GBitmap(16, 16, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 16; y++)
        for (U32 x = 0; x < 16; x++) {
            U8* p = b->getAddress(S32(x), S32(y));
            const U8 quarter = U8((y / 8) * 2 + x / 8);
            const U8 colours[4][3] = {{220, 40, 40}, {40, 200, 40}, {40, 40, 220}, {230, 200, 30}};
            p[0] = colours[quarter][0], p[1] = colours[quarter][1], p[2] = colours[quarter][2];
            p[3] = x + y < 4 ? 0 : 255;
            if (x == y)
                p[0] = p[1] = p[2] = 255;
        }
    TextureHandle h(TextureManager::registerTexture("picture", b, PlainTexture, false));
    h.setFilterNearest();
    return h;
}

} // namespace

TEST_F(DglTest, PrimitivesBitmapsAndClipGolden) {
    TextureHandle pic = picture();
    TextureObject* t = pic.getObject();
    ASSERT_TRUE(t && t->glName);

    dglDrawRectFill(RectI(0, 0, 10, 10), ColorI(200, 0, 0));
    dglDrawRect(RectI(0, 12, 10, 10), ColorI(0, 200, 0));
    dglDrawRect(Point2I(14, 2), Point2I(30, 20), ColorI(255, 255, 255));
    dglDrawLine(34, 2, 60, 20, ColorI(80, 160, 255));
    dglDrawLine(Point2I(34, 22), Point2I(60, 22), ColorI(255, 128, 0));
    dglDrawRectFill(Point2I(64, 2), Point2I(90, 20), ColorI(0, 0, 255, 128));

    dglDrawBitmap(t, Point2I(2, 30));
    dglDrawBitmapStretch(t, RectI(22, 30, 32, 24), GFlip_X);
    dglDrawBitmapSR(t, Point2I(58, 30), RectI(4, 4, 8, 8), GFlip_Y);
    dglDrawBitmapStretch(t, RectI(72, 30, 24, 24), GFlip_None, 45.0f);
    dglSetBitmapModulation(ColorF(1.0f, 1.0f, 0.0f, 1.0f));
    dglDrawBitmapStretch(t, RectI(102, 30, 24, 24), GFlip_None, 0.0f, true);
    dglSetBitmapModulation(ColorF(1.0f, 1.0f, 1.0f, 0.5f));
    dglDrawBitmapStretch(t, RectI(130, 30, 24, 24));
    dglClearBitmapModulation();
    dglDrawBitmapRotated(t, RectI(160, 30, 12, 24), RectI(0, 0, 16, 16), GFlip_None, 30.0f, Point2I(6, 24));
    dglDrawBitmapStretch(t, RectI(180, 30, 0, 24)); // degenerate: nothing

    // Only the clip rectangle's part of a larger fill shows; drawing stays in screen pixels.
    dglSetClipRect(RectI(10, 62, 40, 20));
    dglDrawRectFill(RectI(0, 58, 120, 40), ColorI(160, 0, 160));
    dglDrawLine(0, 70, 200, 70, ColorI(255, 255, 255));
    EXPECT_EQ(dglGetClipRect().extent.x, 40);
    dglSetClipRect(RectI(0, 0, 640, 480));
    dglDrawRect(RectI(9, 61, 42, 22), ColorI(255, 255, 0));
    EXPECT_TRUE(matchesGolden("dgl_shapes", gltest::shown(200, 90), 200, 90));
}

TEST_F(DglTest, TextColourCodesAndTabsGolden) {
    const ColorI table[10] = {ColorI(255, 80, 80), ColorI(80, 255, 80), ColorI(80, 80, 255), ColorI(255, 255, 0),
                              ColorI(0, 255, 255), ColorI(255, 0, 255), ColorI(128, 128, 128),
                              ColorI(255, 128, 0), ColorI(0, 128, 255), ColorI(200, 200, 200)};
    GFont* f = font();
    ASSERT_TRUE(f);
    dglSetBitmapModulation(ColorF(1, 1, 1, 1));
    // Colour codes from the table, the anchor (15), the one-deep stack (16, 17) and a code above
    // the table's limit, which changes nothing.
    const U32 w1 = dglDrawText(f, Point2I(4, 2), "Plain \x01red\x0F white \x02green\x10\x0B orange\x03 \x11pop",
                               table, 9);
    EXPECT_GT(w1, 100u);
    dglDrawText(f, Point2I(4, 22), "\x0E" "capped\x07grey", table, 8);
    ColorI now;
    dglGetBitmapModulation(&now);
    EXPECT_EQ(now.red, 128); // the last code stays in force
    // A null table leaves the colour; a tab is three spaces wide and draws nothing.
    dglSetBitmapModulation(ColorF(0.5f, 1, 0.5f, 1));
    const U32 tabbed = dglDrawText(f, Point2I(4, 42), "a\tb", nullptr, 9);
    const U32 spaced = f->getStrWidth("a   b");
    EXPECT_EQ(tabbed, spaced);
    // Rotated text turns about its start point; UTF-8 text is converted.
    dglDrawText(f, Point2I(200, 40), "Rot\xC3\xA9", nullptr, 9, 30.0f);
    EXPECT_EQ(dglDrawTextN(f, Point2I(4, 60), "abc", 0), 4u); // nothing to draw: the x coordinate
    EXPECT_TRUE(matchesGolden("dgl_text", gltest::shown(260, 80), 260, 80));
}

TEST_F(DglTest, LongTextIsDrawnInChunksInsteadOfStopping) {
    GFont* f = font();
    ASSERT_TRUE(f);
    // Far more characters than the frame allocator could hold at 80 bytes each.
    const U32 n = 60000;
    std::string text(n, 'l');
    const U32 mark = FrameAllocator::getWaterMark();
    const S32 lWidth = f->getCharInfo('l').xIncrement;
    // Started far to the left so that only the last characters land on screen.
    const S32 start = -S32(n - 8) * lWidth;
    const U32 advance = dglDrawText(f, Point2I(start, 2), text.c_str());
    EXPECT_EQ(advance, U32(S32(n) * lWidth));
    EXPECT_EQ(FrameAllocator::getWaterMark(), mark);
    const std::vector<U8> shown = gltest::shown(8 * lWidth, 20);
    U32 lit = 0;
    for (size_t i = 0; i < shown.size(); i += 4)
        lit += shown[i] > 128;
    EXPECT_GT(lit, 8u); // the last chunk reached the screen
}

TEST(DglState, ModulationClampsAndResetsTheAnchor) {
    dglSetTextAnchorColor(ColorF(0, 0, 0, 1));
    dglSetBitmapModulation(ColorF(1.5f, -0.2f, 0.5f, 1.0f));
    ColorI c;
    dglGetBitmapModulation(&c);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 128);
    dglClearBitmapModulation();
    dglGetBitmapModulation(&c);
    EXPECT_EQ(c.green, 255);
}

// ---- dynamic textures ----

TEST_F(DglTest, DynamicTextureRectanglesReuseTheTexture) {
    DynamicTexture dyn;
    dyn.update(); // no rectangle yet: nothing
    EXPECT_FALSE(dyn.getTextureHandle());
    dyn.setUpdateRect(RectI(10, 20, 100, 50));
    const TextureObject* first = dyn.getTextureHandle().getObject();
    ASSERT_TRUE(first);
    const S32 windowHeight = S32(zuvedWindowHeight());
    EXPECT_EQ(dyn.getUpdateRect().point.y, windowHeight - 70); // 410 on a 480-line window
    dyn.setUpdateRect(RectI(10, 20, 100, 50));
    dyn.setUpdateRect(RectI(30, 0, 100, 50)); // moved: same texture, new origin
    EXPECT_EQ(dyn.getTextureHandle().getObject(), first);
    EXPECT_EQ(dyn.getUpdateRect().point.x, 30);
    EXPECT_EQ(dyn.getUpdateRect().point.y, windowHeight - 50);
    dyn.setUpdateRect(RectI(0, 0, 60, 40)); // shrinks within the texture: reused, smaller image
    EXPECT_EQ(dyn.getTextureHandle().getObject(), first);
    EXPECT_EQ(first->bitmapWidth, 60u);
    EXPECT_FLOAT_EQ(dyn.getWidthFraction(), 60.0f / 100.0f);
    dyn.setUpdateRect(RectI(0, 0, 200, 40)); // grows beyond it: a new texture
    EXPECT_NE(dyn.getTextureHandle().getObject()->textureWidth, 100u);
}

TEST_F(DglTest, DynamicTextureIsNeverLargerThanTheWindow) {
    // A control's extent of the largest 32-bit width once asked for an 8 GiB texture and aborted.
    const S32 w = S32(zuvedWindowWidth()), h = S32(zuvedWindowHeight());
    struct Case {
        RectI asked;
        RectI kept; // in window rows from the top, as asked
    } cases[] = {
        {RectI(10, 20, 100, 50), RectI(10, 20, 100, 50)},
        {RectI(0, 0, 2147483647, 1), RectI(0, 0, w, 1)},
        {RectI(600, 470, 2147483647, 2147483647), RectI(600, 470, w - 600, h - 470)},
        {RectI(-100, -5, 2147483647, 10), RectI(0, 0, w, 5)},
        {RectI(-2147483647 - 1, 0, 2147483647, 10), RectI(0, 0, 0, 0)},
        {RectI(5, 5, -1, -2147483647 - 1), RectI(5, 5, 0, 0)},
        {RectI(2147483647, 2147483647, 2147483647, 2147483647), RectI(w, h, 0, 0)},
    };
    for (const Case& c : cases) {
        DynamicTexture dyn;
        dyn.setUpdateRect(c.asked);
        const TextureObject* object = dyn.getTextureHandle().getObject();
        ASSERT_TRUE(object);
        EXPECT_LE(object->textureWidth, U32(w) * 2) << c.asked.extent.x;
        EXPECT_LE(object->textureHeight, U32(h) * 2) << c.asked.extent.y;
        EXPECT_EQ(dyn.getUpdateRect().point.x, c.kept.point.x);
        EXPECT_EQ(dyn.getUpdateRect().point.y, h - (c.kept.point.y + c.kept.extent.y));
        EXPECT_EQ(dyn.getUpdateRect().extent.x, c.kept.extent.x);
        EXPECT_EQ(dyn.getUpdateRect().extent.y, c.kept.extent.y);
        dyn.update(); // an empty rectangle copies nothing
    }
}

TEST_F(DglTest, DynamicTextureCopiesTheFrameAndSurvivesAFlushGolden) {
    DynamicTexture dyn;
    dyn.setUpdateRect(RectI(0, 0, 32, 32));
    // The source: a pattern in the top-left 32 x 32 pixels.
    dglDrawRectFill(RectI(0, 0, 32, 32), ColorI(0, 0, 160));
    dglDrawRectFill(RectI(4, 4, 12, 8), ColorI(255, 64, 0));
    dglDrawLine(0, 31, 31, 0, ColorI(255, 255, 255));
    dyn.update();
    TextureManager::flush(); // zombify and resurrect: a new, empty texture
    const U32 name = dyn.getTextureHandle().getGLName();
    EXPECT_NE(name, 0u);
    dyn.updateAtEndOfFrame(); // refilled from this frame before the swap
    DynamicTexture::updateEndOfFrameTextures();
    EXPECT_TRUE(DynamicTexture::smUpdateAtEndOfFrame.empty());
    dglDrawBitmapStretch(dyn.getTextureHandle().getObject(), RectI(40, 0, 32, 32));
    dglDrawBitmapStretch(dyn.getTextureHandle().getObject(), RectI(80, 0, 64, 64), GFlip_X);
    EXPECT_TRUE(matchesGolden("dynamic_texture", gltest::shown(150, 70), 150, 70));
}

TEST_F(DglTest, DestroyedDynamicTexturesLeaveTheEndOfFrameQueueDecidedDeviation) {
    DynamicTexture kept;
    kept.setUpdateRect(RectI(0, 0, 16, 16));
    auto* gone = new DynamicTexture;
    gone->setUpdateRect(RectI(0, 0, 16, 16));
    kept.updateAtEndOfFrame();
    gone->updateAtEndOfFrame();
    gone->updateAtEndOfFrame();
    delete gone;
    ASSERT_EQ(DynamicTexture::smUpdateAtEndOfFrame.size(), 1u);
    EXPECT_EQ(DynamicTexture::smUpdateAtEndOfFrame[0], &kept);
    DynamicTexture::updateEndOfFrameTextures();
    EXPECT_TRUE(DynamicTexture::smUpdateAtEndOfFrame.empty());
}

// ---- vector field ----

namespace {
void wave(S32 i, S32 j, const Point2I& resolution, F32 maxX, F32, Point2F* texCoord) {
    if (i > 0 && j > 0 && i < resolution.x - 1 && j < resolution.y - 1)
        texCoord->x += 0.08f * maxX * F32(j % 2 ? 1 : -1);
}
} // namespace

TEST_F(DglTest, VectorFieldWarpsTheTextureAndShowsItsGridGolden) {
    TextureHandle pic = picture();
    VectorField field(Point2I(5, 4), 1.0f, 1.0f, VectorField::Flip_Y, wave);
    dglSetViewport(RectI(0, 0, 160, 120));
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, pic.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    field.renderField(true);
    zuvedDisable(GL_TEXTURE_2D);
    dglSetViewport(RectI(170, 0, 160, 120));
    field.visualizeField(0.8f);
    dglSetViewport(RectI(0, 0, 640, 480));
    EXPECT_TRUE(matchesGolden("vector_field", gltest::shown(340, 120), 340, 120));
}
