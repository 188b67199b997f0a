// Bitmap controls: start points, tiling, the fade-in overlay over the injected clock, chunk
// layout, border frames that need eight pieces, and their pictures.
#include "guiTestSupport.h"

#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gui/guiBitmapCtrl.h"

#include <cstdio>

namespace {

// Despite the name the picture is a gradient: red grows with x and green with y, each wrapping at
// 256. A tile that is shifted or cut at the wrong place therefore gives different pixels. The
// caller gets a new bitmap, which the tile test below deletes itself.
GBitmap* solid(U32 w, U32 h, U8 r, U8 g, U8 b) {
    GBitmap* bm = new GBitmap(w, h, false, GBitmap::RGBA);
    bm->fullColour = true;
    for (U32 y = 0; y < h; y++)
        for (U32 x = 0; x < w; x++) {
            U8* p = bm->getAddress(S32(x), S32(y));
            p[0] = U8(r + x), p[1] = U8(g + y), p[2] = b, p[3] = 255;
        }
    return bm;
}

} // namespace

class GuiBitmapCtrlTest : public GuiMediaTest {};

// Start points are taken modulo 256 and come out non-negative. With no bitmap, -300 becomes -300 +
// 512 = 212. With the 64 x 64 bitmap half its size is added first: 250 + 32 = 282 becomes 26, and
// -1 + 32 is 31.
TEST_F(GuiBitmapCtrlTest, SetValueCentresOnTheBitmapAndWrapsAt256) {
    TextureHandle held = texture("tex64", solid(64, 64, 10, 10, 10), PlainTexture, true);
    run("new GuiBitmapCtrl(Pic);");
    GuiBitmapCtrl* pic = find<GuiBitmapCtrl>("Pic");
    run("Pic.setValue(-300, 10);");
    EXPECT_EQ(pic->getStartPoint(), Point2I(212, 10));
    run("Pic.setBitmap(\"tex64\"); Pic.setValue(0, 0);");
    ASSERT_TRUE(pic->getTexture());
    EXPECT_EQ(pic->getStartPoint(), Point2I(32, 32));
    run("Pic.setValue(250, -1);");
    EXPECT_EQ(pic->getStartPoint(), Point2I(26, 31));
    run("Pic.bitmap = \"\";");
    EXPECT_FALSE(pic->getTexture());
    run("Pic.setBitmap(\"missing\");");
    EXPECT_FALSE(pic->getTexture());
    // Script calls with missing arguments, and setValue on the canvas, which is no bitmap control,
    // have to come back without "crash" in the output.
    EXPECT_EQ(run("Pic.setValue(1); Canvas.setValue(1, 2); Pic.setBitmap();").find("crash"), std::string::npos);
}

TEST_F(GuiBitmapCtrlTest, ResizeTakesTheBitmapSize) {
    TextureHandle held = texture("tex40", solid(40, 24, 0, 0, 0), PlainTexture, true);
    run("new GuiBitmapCtrl(Pic) { Extent = \"5 5\"; };");
    GuiBitmapCtrl* pic = find<GuiBitmapCtrl>("Pic");
    // The second argument asks the control to take the bitmap's size: the extent goes from 5 x 5
    // to 40 x 24.
    pic->setBitmap("tex40", true);
    EXPECT_EQ(pic->getExtent(), Point2I(40, 24));
}

// The chunk count is the extent divided by the tile size, rounded up; the wrap count is one more,
// for the part tile a shifted start point uncovers. For 100 x 60 with 32-pixel tiles that is 4 x 2
// and 5 x 3. In the last row 2147483647 + 1 would not fit, so the wrap count stays at 2147483647.
TEST_F(GuiBitmapCtrlTest, WrapAndChunkTileCounts) {
    struct Case {
        Point2I extent;
        S32 w, h;
        Point2I wrap, chunkTiles;
    } cases[] = {
        {{100, 60}, 32, 32, {5, 3}, {4, 2}},
        {{300, 200}, 256, 256, {3, 2}, {2, 1}},
        {{64, 64}, 64, 64, {2, 2}, {1, 1}},
        {{0, 0}, 8, 8, {1, 1}, {0, 0}},
        // Counts that would overflow or never end are counted in 64-bit and held to what a count holds.
        {{2147483647, 2147483647}, 256, 256, {8388609, 8388609}, {8388608, 8388608}},
        {{2147483647, 1000000000}, 1, 3, {2147483647, 333333335}, {2147483647, 333333334}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuiBitmapCtrl::wrapTileCounts(c.extent, c.w, c.h), c.wrap) << c.extent.x << "x" << c.extent.y;
        EXPECT_EQ(GuiChunkedBitmapCtrl::tileCounts(c.extent, c.w, c.h), c.chunkTiles);
    }
}

// The overlay fades from 255 to 0 over the first 1000 ms, stays at 0 until 3000 and is back at 255
// at 4000. Halfway through either fade the value is 127.5, cut to 127. The cases run in rising
// time on one control, as isDone() turns true at 4000 and stays so.
TEST_F(GuiBitmapCtrlTest, FadeinOverlayAlphaOverTime) {
    run("new GuiFadeinBitmapCtrl(Splash) { fadeinTime = 1000; waitTime = 2000; fadeoutTime = 1000; };");
    GuiFadeinBitmapCtrl* f = find<GuiFadeinBitmapCtrl>("Splash");
    struct {
        U32 t;
        U8 alpha;
        bool done;
    } cases[] = {{0, 255, false}, {500, 127, false}, {1500, 0, false}, {3500, 127, false}, {4000, 255, true}, {9000, 255, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(f->overlayAlpha(c.t), c.alpha) << c.t;
        EXPECT_EQ(f->isDone(), c.done) << c.t;
    }
    // Clears `done` by hand, since the cases above left it set. With no fade-out the end comes at
    // 1000 + 2000 = 3000.
    run("Splash.fadeoutTime = 0; Splash.done = 0;");
    EXPECT_EQ(f->overlayAlpha(3000), 0); // no fade-out: ends transparent
    EXPECT_TRUE(f->isDone());
}

TEST_F(GuiBitmapCtrlTest, FadeinRestartsAtWakeAndClicksOnInput) {
    ASSERT_NE(makeCanvas(), nullptr);
    run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
        "new GuiFadeinBitmapCtrl(Splash) { Extent = \"640 480\"; done = 1; };"
        "function Splash::click(%this) { echo(\"click\"); %this.delete(); }");
    // The clock is set before the control wakes, because waking is what records the start time.
    // The control was made with done = 1, so the check also shows that waking clears it.
    guitest::fake().realMs = 5000;
    run("Canvas.setContent(Splash);");
    GuiFadeinBitmapCtrl* f = find<GuiFadeinBitmapCtrl>("Splash");
    EXPECT_FALSE(f->isDone());
    EXPECT_EQ(f->mWakeTime, 5000u);
    log();
    // The script handler deletes the control while its own click is being handled; `f` must not be
    // used after this line.
    click(10, 10);
    EXPECT_EQ(log(), "click\n");
    EXPECT_EQ(find<GuiFadeinBitmapCtrl>("Splash"), nullptr);
}

// Each letter is one piece with a gap after it. The two controls differ in nothing but the number
// of pieces, seven against eight.
TEST_F(GuiBitmapCtrlTest, BorderControlNeedsEightPieces) {
    ASSERT_NE(makeCanvas(), nullptr);
    // Seven pieces in one row, then eight.
    TextureHandle seven = texture("seven", charPicture({"..............", "a.b.c.d.e.f.g.", ".............."}));
    TextureHandle eight = texture("eight", charPicture({"................", "a.b.c.d.e.f.g.h.", "................"}));
    run("new GuiControlProfile(Seven) { bitmap = \"seven\"; };"
        "new GuiControlProfile(Eight) { bitmap = \"eight\"; };"
        "new GuiControl(Root) { new GuiBitmapBorderCtrl(B7) { Profile = Seven; };"
        "  new GuiBitmapBorderCtrl(B8) { Profile = Eight; }; };"
        "Canvas.setContent(Root);");
    EXPECT_EQ(find<GuiControl>("B7"), nullptr); // failed wakes are removed
    ASSERT_NE(find<GuiControl>("B8"), nullptr);
    EXPECT_TRUE(find<GuiControl>("B8")->isAwake());
}

// Tiled controls draw only the tiles that meet the update rectangle: the same pixels there as the
// whole control drawn unclipped, in as many draws as those tiles, whatever the extent.
class GuiTileRenderTest : public GuiRenderTest {
protected:
    // One drawing of Root: the pixels of the whole 640 x 480 screen and the number of draw calls
    // it took.
    struct Frame {
        std::vector<U8> rgba;
        U64 draws;
    };
    // Root drawn over a cleared screen with the update rectangle `update`.
    Frame drawRoot(const RectI& update) {
        // Clip rectangles persist, so the full screen is set first; otherwise the clear would miss
        // whatever lay outside the last one.
        dglSetClipRect(RectI(0, 0, 640, 480));
        dglDrawRectFill(RectI(0, 0, 640, 480), ColorI(0, 0, 0, 255));
        // Taken after the clear, so that the difference counts Root's own draws.
        const U64 before = gltest::drawsExecuted();
        dglSetClipRect(update);
        find<GuiControl>("Root")->onRender(Point2I(0, 0), update);
        const U64 draws = gltest::drawsExecuted() - before;
        dglSetClipRect(RectI(0, 0, 640, 480));
        return {gltest::efb(640, 480), draws};
    }
    // Compares row by row with a row length of 640 pixels, so `r` has to lie within the screen.
    static bool sameInside(const Frame& a, const Frame& b, const RectI& r) {
        for (S32 y = r.point.y; y < r.point.y + r.extent.y; y++)
            if (std::memcmp(&a.rgba[(y * 640 + r.point.x) * 4], &b.rgba[(y * 640 + r.point.x) * 4], r.extent.x * 4))
                return false;
        return true;
    }
};

TEST_F(GuiTileRenderTest, TilesOutsideTheUpdateRectangleAreNotDrawn) {
    ASSERT_NE(makeCanvas(), nullptr);
    TextureHandle held = texture("tile16", solid(16, 16, 40, 80, 120), PlainTexture, true);
    GBitmap* picture = solid(40, 24, 100, 10, 200);
    imagetest::Sink png;
    ASSERT_TRUE(picture->writePNG(png.stream()));
    delete picture;
    // The chunked control's picture goes onto the scratch disc as a PNG file, followed by a
    // remount, whereas the wrapped control uses the texture registered above.
    mDisc.writeFile("pic.png", png.bytes());
    mDisc.remount();
    run("new GuiControlProfile(GuiDefaultProfile);");
    struct Case {
        const char* what;
        const char* control; // printf format of the control, given its extent
        const char* huge;
        U64 visibleTiles; // of the 200 x 150 control at (20, 30), those that meet the update rectangle
    } cases[] = {
        {"wrapped bitmap",
         "new GuiBitmapCtrl() { bitmap = \"tile16\"; wrap = 1; Position = \"20 30\"; Extent = \"%s\"; };",
         "1000000000 1000000000", 8 * 6},
        {"tiled chunked bitmap",
         "new GuiChunkedBitmapCtrl() { bitmap = \"pic\"; tile = 1; Position = \"20 30\"; Extent = \"%s\"; };",
         "2147483647 2147483647", 4 * 4},
    };
    // Relative to the control at (20, 30) this covers x 30 to 129 and y 10 to 89. With 16-pixel
    // tiles that meets columns 1 to 8 and rows 0 to 5, hence 8 * 6. With 40 x 24 tiles it meets
    // columns 0 to 3 and rows 0 to 3, hence 4 * 4.
    const RectI update(50, 40, 100, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto show = [&](const char* extent) {
            char control[256];
            std::snprintf(control, sizeof(control), c.control, extent);
            // The old Root is deleted first, so that the name finds the new one in drawRoot().
            run(std::string("if (isObject(Root)) Root.delete(); new GuiControl(Root) { Extent = \"640 480\"; ") +
                control + " }; Canvas.setContent(Root);");
        };
        show("200 150");
        const Frame whole = drawRoot(RectI(0, 0, 640, 480));
        const Frame clipped = drawRoot(update);
        // A lower bound as well, since drawing nothing at all would satisfy the upper one.
        EXPECT_GT(clipped.draws, 0u);
        EXPECT_LE(clipped.draws, c.visibleTiles);
        EXPECT_TRUE(sameInside(whole, clipped, update));
        // Growing the extent must not change what happens inside the update rectangle: the same
        // number of draws and the same pixels as the 200 x 150 control.
        show(c.huge);
        const Frame huge = drawRoot(update);
        EXPECT_EQ(huge.draws, clipped.draws);
        EXPECT_TRUE(sameInside(whole, huge, update));
    }
}
