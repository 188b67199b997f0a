// Frames of the canvas through the whole software path: layers, tooltips and the cursor.
#include "guiTestSupport.h"

#include "efbSupport.h"
#include "glTestSupport.h"

#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"

#include <cstdlib>

namespace {

// These have to equal the fillColor and borderColor of the Tip profile in SetUp. Nothing else in a
// measured frame may be painted in them, or the rectangle that findColours returns grows beyond
// the tooltip.
const ColorI kTipFill(250, 240, 10, 255);
const ColorI kTipBorder(10, 250, 250, 255);

// The smallest rectangle holding every pixel of either colour, or an empty one.
RectI findColours(const std::vector<U8>& rgba, U32 w, U32 h, const ColorI& a, const ColorI& b) {
    // The bounds start inside out, so the first match sets all four of them, and x1 is still -1 if
    // no pixel matched.
    S32 x0 = S32(w), y0 = S32(h), x1 = -1, y1 = -1;
    for (U32 y = 0; y < h; y++)
        for (U32 x = 0; x < w; x++) {
            // Rows follow each other without padding at four bytes a pixel, so the buffer must
            // hold w * h * 4 bytes. The fourth byte, alpha, is not compared.
            const U8* p = &rgba[(y * w + x) * 4];
            // Colours pass through the frame buffer's format: a step or two off.
            auto near = [&](const ColorI& c) {
                return std::abs(p[0] - c.red) <= 4 && std::abs(p[1] - c.green) <= 4 && std::abs(p[2] - c.blue) <= 4;
            };
            const bool isA = near(a);
            const bool isB = near(b);
            if (!isA && !isB)
                continue;
            x0 = S32(x) < x0 ? S32(x) : x0;
            y0 = S32(y) < y0 ? S32(y) : y0;
            x1 = S32(x) > x1 ? S32(x) : x1;
            y1 = S32(y) > y1 ? S32(y) : y1;
        }
    // Both ends are inclusive, hence the + 1: matches from column 97 to column 99 give a width of
    // 3.
    return x1 < 0 ? RectI() : RectI(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// An arrow: white inside a black outline, transparent around it.
GBitmap* arrow() {
    // X is opaque black, w opaque white and a dot fully transparent. The first white pixel is in
    // column 1 of row 2, and the cursor offset test counts on that position.
    const char* rows[] = {"X.......", "XX......", "XwX.....", "XwwX....", "XwwwX...", "XwwwwX..",
                          "XwwwwwX.", "XwwwXXXX", "XwXwX...", "XX.XwX..", "X...XwX.", ".....XX."};
    GBitmap* b = new GBitmap(8, 12, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 12; y++)
        for (U32 x = 0; x < 8; x++) {
            U8* p = b->getAddress(S32(x), S32(y));
            const char c = rows[y][x];
            p[0] = p[1] = p[2] = c == 'w' ? 255 : 0;
            p[3] = c == '.' ? 0 : 255;
        }
    return b;
}

} // namespace

// Fixture for tests that need a live canvas and the profiles their scripts name. Time moves only
// as a test sets the fake clock, so hover delays and frame intervals are exact.
class GuiCanvasRenderTest : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        // A fatal failure here makes the framework skip the test body, so the tests can use Canvas
        // without checking it.
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
                fontColor = "255 255 255 255"; fillColor = "250 240 10 255"; borderColor = "10 250 250 255"; };
            new GuiControlProfile(Panel) { opaque = true; fillColor = "40 60 110 255"; border = 4;
                bevelColorHL = "200 210 255 255"; bevelColorLL = "10 10 30 255"; borderColor = "90 100 160 255"; };
            new GuiControlProfile(DialogFrame) { opaque = true; fillColor = "120 40 40 255"; border = 5;
                borderColor = "255 220 220 255"; modal = true; };
            new GuiControlProfile(Tip) { fontType = "DejaVu Sans"; fontSize = 14; fillColor = "250 240 10 255";
                borderColor = "10 250 250 255"; fontColor = "0 0 0 255"; };
        )");
    }

    // The clock is set before the frame is drawn because the tooltip's timing is judged during the
    // frame. The argument is an absolute time, not a step.
    void frameAt(U32 ms) {
        guitest::fake().realMs = ms;
        Canvas->renderFrame(false, false);
    }
};

TEST_F(GuiCanvasRenderTest, ContentDialogTooltipAndCursorGolden) {
    TextureHandle arrowTexture = texture("arrow", arrow(), PlainTexture);
    run(R"(
        new GuiCursor(Arrow) { bitmapName = "arrow"; hotSpot = "1 1"; };
        new GuiControl(Screen) { Profile = Panel;
            new GuiControl() { Profile = Panel; Position = "20 20"; Extent = "200 120"; };
            new GuiControl(Hint) { Profile = Panel; Position = "40 300"; Extent = "160 60";
                tooltip = "Castle now"; tooltipprofile = Tip; hovertime = 500; };
        };
        new GuiControl(Box) {
            new GuiControl() { Profile = DialogFrame; Position = "300 150"; Extent = "200 100";
                new GuiControl() { Profile = Panel; Position = "10 10"; Extent = "60 30"; };
            };
        };
        Canvas.setContent(Screen);
        Canvas.pushDialog(Box, 1);
        Canvas.setCursor(Arrow);
    )");
    // The point lies inside Hint, which covers x 40 to 199 and y 300 to 359, and clear of the
    // dialog's frame, which starts at x 300.
    moveTo(60, 320);
    // The first frame starts the hover. The second comes 600 ms later, past Hint's hovertime of
    // 500, so a single frame would not show the tooltip.
    frameAt(200000);
    frameAt(200600);
    EXPECT_TRUE(Canvas->isTooltipShown());
    EXPECT_TRUE(looksLike("canvas_screen", 640, 480));
}

TEST_F(GuiCanvasRenderTest, RedSquareMarksThePointerWithoutACursorGolden) {
    run("Canvas.setContent(new GuiControl() { Profile = Panel; });");
    // The pointer must lie inside the 160 x 100 corner that is compared and searched below, or the
    // missing mark after hideCursor would prove nothing.
    moveTo(100, 60);
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("canvas_red_square", 160, 100));
    run("Canvas.hideCursor();");
    moveTo(100, 60);
    Canvas->renderFrame(false, false);
    std::vector<U8> hidden = guitest::efb(160, 100);
    // The same colour is passed twice to search for just one. An empty rectangle means that no
    // pixel came within 4 steps of pure red in each channel.
    EXPECT_EQ(findColours(hidden, 160, 100, ColorI(255, 0, 0, 255), ColorI(255, 0, 0, 255)), RectI());
}

TEST_F(GuiCanvasRenderTest, CursorRenderOffsetCentresTheImage) {
    TextureHandle arrowTexture = texture("arrow", arrow(), PlainTexture);
    // The offset is a fraction of the image size: 0.5 of 8 x 12 is (4, 6), which moves the corner
    // from (100, 100) to (96, 94).
    run("new GuiCursor(Centred) { bitmapName = \"arrow\"; renderOffset = \"0.5 0.5\"; };"
        "Canvas.setContent(new GuiControl() { Profile = Panel; }); Canvas.setCursor(Centred);");
    moveTo(100, 100);
    Canvas->renderFrame(false, false);
    std::vector<U8> shot = guitest::efb(640, 480);
    // The image is 8 x 12: drawn from (96, 94), its white inside starts one pixel in.
    const RectI white = findColours(shot, 640, 480, ColorI(255, 255, 255, 255), ColorI(255, 255, 255, 255));
    // White begins in column 1 of row 2 of the arrow, so 96 + 1 = 97 and 94 + 2 = 96.
    EXPECT_EQ(white.point, Point2I(97, 96));
    // The script gave no extent; the cursor has it from its image.
    EXPECT_EQ(find<GuiCursor>("Centred")->getExtent(), Point2I(8, 12));
}

TEST_F(GuiCanvasRenderTest, TooltipWaitsForTheHoverTimeAndFollowsAtOnce) {
    run(R"(
        new GuiControl(Screen) { Profile = Panel;
            new GuiControl(A) { Position = "0 0"; Extent = "100 100"; tooltip = "first"; tooltipprofile = Tip; };
            new GuiControl(B) { Position = "100 0"; Extent = "100 100"; tooltip = "second"; tooltipprofile = Tip; };
            new GuiControl(C) { Position = "300 0"; Extent = "100 100"; };
        };
        Canvas.setContent(Screen);
    )");
    moveTo(10, 10);
    // The steps form one story, since each frame builds on the hover state left by the one before,
    // so they can't be reordered. A and B set no hovertime, and the times expect a default of 1000
    // ms: 300000 + 1000 = 301000.
    struct Step {
        U32 at;
        Point2I pointer;
        bool shown;
    } steps[] = {
        {300000, {10, 10}, false},                            // onto A: the hover starts
        {300999, {10, 10}, false},  {301000, {10, 10}, true}, // rested the hover time
        {301100, {120, 10}, false},                           // onto B: the tooltip goes
        {301116, {120, 10}, true},  // B's shows at once: the last went less than the hover time ago
        {301200, {310, 10}, false}, // C has no tooltip
        {301300, {310, 10}, false}, {305000, {10, 10}, false}, // back to A long after: wait again
        {305999, {10, 10}, false},  {306000, {10, 10}, true},
    };
    for (const Step& s : steps) {
        moveTo(s.pointer.x, s.pointer.y);
        frameAt(s.at);
        EXPECT_EQ(Canvas->isTooltipShown(), s.shown) << s.at;
    }
}

TEST_F(GuiCanvasRenderTest, TooltipStaysOnScreen) {
    run(R"(
        new GuiControl(Screen) { Profile = Panel;
            new GuiControl(Tipped) { Position = "0 0"; Extent = "640 480"; tooltip = "Resign"; tooltipprofile = Tip;
                hovertime = 0; };
        };
        Canvas.setContent(Screen);
    )");
    GFont* font = find<GuiControlProfile>("Tip")->getFont();
    ASSERT_NE(font, nullptr);
    // The tooltip's expected size is its text plus 8 pixels across and 4 down. Taking it from the
    // profile's own font keeps the test independent of the exact glyph sizes.
    const S32 w = S32(font->getStrWidth("Resign")) + 8, h = S32(font->getHeight()) + 4;
    // If the box were 60 wide and 20 high, the pointer at x 630 would put its end at 690, so the
    // corner moves to 640 - 60 - 5 = 575. At y 470 it flips to 470 - 20 - 5 = 445.
    struct Case {
        Point2I pointer;
        Point2I corner;
    } cases[] = {
        {{100, 100}, {100, 100}},         // below the pointer (no cursor image: no height added)
        {{630, 100}, {640 - w - 5, 100}}, // shifted left to end 5 pixels before the edge
        {{100, 470}, {100, 470 - h - 5}}, // moved above the pointer
        {{639, 479}, {640 - w - 5, 479 - h - 5}},
    };
    U32 now = 400000;
    for (const Case& c : cases) {
        moveTo(c.pointer.x, c.pointer.y);
        // A frame over another screen ends the shown tooltip, which otherwise stays where it appeared.
        run("Canvas.setContent(new GuiControl() { Profile = Panel; });");
        frameAt(now += 5000);
        run("Canvas.setContent(Screen);");
        // This frame finds the pointer over Tipped again, and the one 10 ms later is past its
        // hovertime of 0.
        frameAt(now += 5000);
        frameAt(now += 10);
        ASSERT_TRUE(Canvas->isTooltipShown());
        const std::vector<U8> shot = guitest::efb(640, 480);
        // Only the outermost matching pixels count, so the black text inside doesn't disturb the
        // measured box.
        EXPECT_EQ(findColours(shot, 640, 480, kTipFill, kTipBorder), RectI(c.corner, Point2I(w, h)))
            << c.pointer.x << "," << c.pointer.y;
    }
}

TEST_F(GuiCanvasRenderTest, PaintKeepsToTheFrameRate) {
    run("Canvas.setContent(new GuiControl() { Profile = Panel; }); Canvas.setMaxFrameRate(100);");
    // A reference into the fake clock: each assignment below changes the time the canvas reads.
    U32& now = guitest::fake().realMs;
    // Only the difference is compared, so swaps made before this point don't matter.
    const U32 swapsBefore = guitest::fake().swaps;
    // The requested rate of 100 is held at 60, which gives an interval of 16 ms in whole numbers.
    // A repaint after exactly 16 ms is still skipped and one after 17 is drawn, so three calls
    // make two swaps.
    now = 500000;
    run("Canvas.repaint();");
    now += 16;
    run("Canvas.repaint();"); // 1000 / 60 = 16: not yet
    now += 1;
    run("Canvas.repaint();");
    EXPECT_EQ(guitest::fake().swaps - swapsBefore, 2u);
    // With 100 ms gone the interval can't be what holds the frame back, so the missing swap is
    // down to this flag. It is global and has to be set again for the steps below.
    gDGLRender = false;
    now += 100;
    run("Canvas.repaint();");
    gDGLRender = true;
    EXPECT_EQ(guitest::fake().swaps - swapsBefore, 2u);
    run("Canvas.renderFront(true);");
    now += 100;
    run("Canvas.repaint();"); // drawn into the front buffer: no swap
    EXPECT_EQ(guitest::fake().swaps - swapsBefore, 2u);
}

TEST_F(GuiCanvasRenderTest, NoWindowNoFrame) {
    run("function Pre::onPreRender(%this) { echo(\"pre\"); }"
        "Canvas.setContent(new GuiControl() { class = Pre; });");
    // A window without area stops the repaint before the pre-render callbacks, so the script's
    // echo must not appear.
    guitest::fake().window = Point2I(0, 0);
    EXPECT_EQ(run("Canvas.repaint();"), "");
    guitest::fake().window = Point2I(640, 480);
    Canvas->renderFrame(true, false); // pre-render only
    EXPECT_EQ(log(), "pre\n");
}

TEST_F(GuiCanvasRenderTest, ScriptsDeletingDuringTheFrameAreSafe) {
    run(R"(
        function Killer::onPreRender(%this) { Screen.delete(); }
        new GuiControl(Screen) { Profile = Panel; new GuiControl() { class = Killer; }; };
        Canvas.setContent(Screen);
    )");
    // The callback runs on a child of Screen, so it destroys its own control, the parent and the
    // canvas content while the canvas is walking them.
    Canvas->renderFrame(false, false);
    EXPECT_EQ(Sim::findObject("Screen"), nullptr);
    run("function Bomb::onPreRender(%this) { Canvas.delete(); } Canvas.setContent(new GuiControl() { class = Bomb; "
        "});");
    // Here the callback destroys the canvas whose renderFrame is still running. The frame has to
    // end without using its members again, and the global pointer must read null.
    Canvas->renderFrame(false, true);
    EXPECT_EQ(Canvas, nullptr);
}
