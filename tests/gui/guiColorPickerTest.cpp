// The colour picker: selector limits per mode, the script value, selector lines, band geometry,
// drags, and the pick colour against the pixel the graphics processor actually drew.
#include "guiTestSupport.h"

#include "efbSupport.h"
#include "gui/guiColorPickerCtrl.h"

#include <cstdlib>

// Drives a colour picker by script and by direct calls, then compares what it reports with fixed
// numbers or with drawn pixels. Each test on this fixture starts with a new Root holding Pick as
// the canvas content. run() hands back the console text its script printed, so a setter is checked
// through the echoed getter. The render test builds its own screen, because it needs a known
// position, extent and base colour to find the pixel under the selector.
class GuiColorPickerTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        // The default profile has to exist before setContent wakes the tree, because a control
        // without a profile looks for that name at wake and otherwise gets the built-in one.
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControl(Root) { Extent = \"640 480\"; new GuiColorPickerCtrl(Pick); };"
            "Canvas.setContent(Root);");
    }
    static GuiColorPickerCtrl* pick() { return find<GuiColorPickerCtrl>("Pick"); }
};

TEST_F(GuiColorPickerTest, SelectorLimitsDependOnTheMode) {
    // The same request, far right and above the top, is clamped by mode: x to 137 and y to 1 in
    // HorizColor, but x to 139 and y to 0 in Dropper.
    run("Pick.DisplayMode = HorizColor; Pick.setSelectorPos(\"500 -4\");");
    EXPECT_EQ(run("echo(Pick.getSelectorPos());"), "137 1\n");
    run("Pick.DisplayMode = Dropper; Pick.setSelectorPos(\"500 -4\");");
    EXPECT_EQ(run("echo(Pick.getSelectorPos());"), "139 0\n");
    run("Pick.setSelectorPos(\"7\");"); // a missing number is 0
    EXPECT_EQ(pick()->getSelectorPos(), Point2I(7, 0));
}

TEST_F(GuiColorPickerTest, PalletValueIsTheBaseColour) {
    EXPECT_EQ(run("echo(Pick.getValue());"), "1.000000 0.000000 1.000000 1.000000\n");
    run("Pick.setValue(\"0.5 0.25\");"); // missing components keep theirs
    EXPECT_EQ(run("echo(Pick.getValue());"), "0.500000 0.250000 1.000000 1.000000\n");
}

TEST_F(GuiColorPickerTest, SelectorLinesLeaveAGapAroundThePoint) {
    using L = GuiColorPickerCtrl;
    const RectI inner(1, 1, 139, 29);
    // The gap reaches two pixels to either side of x 50, so the pieces end at 48 and start again
    // at 52; the right one runs to 1 + 139 = 140.
    auto h = L::selectorLines(inner, Point2I(50, 10), 1, L::sHorizontal);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].a, Point2I(1, 9));
    EXPECT_EQ(h[0].b, Point2I(48, 9));
    EXPECT_EQ(h[1].a, Point2I(52, 9));
    EXPECT_EQ(h[1].b, Point2I(140, 9));
    auto v = L::selectorLines(inner, Point2I(50, 2), 1, L::sVertical);
    ASSERT_EQ(v.size(), 1u); // at the top: only the lower piece
    EXPECT_EQ(v[0].a, Point2I(50, 4));
    // With the point on the left edge the left piece would end at -1, before the box starts at 1,
    // so it is dropped.
    EXPECT_EQ(L::selectorLines(inner, Point2I(1, 10), 1, L::sHorizontal).size(), 1u);
}

TEST_F(GuiColorPickerTest, SevenColourBandsOf16PixelsAndALastOneToTheEdge) {
    run("Pick.DisplayMode = HorizColor; Pick.setExtent(102, 30);"); // inner box 101 wide
    struct {
        // Bands start every 16 pixels from x 1. x 9 is halfway from magenta to blue, hence red
        // 0.5; the last band falls from red at 81 to black at 101, so 97 gives 1 - 16/20 = 0.2.
        S32 x;
        ColorF c;
    } cases[] = {
        {1, {1, 0, 1}},   {17, {0, 0, 1}}, {33, {0, 1, 1}}, {49, {0, 1, 0}}, {65, {1, 1, 0}},
        {81, {1, 0, 0}},  {101, {0, 0, 0}}, {9, {0.5f, 0, 1}}, {97, {0.2f, 0, 0}},
    };
    // Sampled at pixel centres: half a pixel into a 16-pixel band is 1/32 of its step.
    for (const auto& c : cases) {
        ColorF got;
        ASSERT_TRUE(pick()->fieldColorAt(Point2I(c.x, 10), &got)) << c.x;
        EXPECT_NEAR(got.red, c.c.red, 0.035) << c.x;
        EXPECT_NEAR(got.green, c.c.green, 0.035) << c.x;
        EXPECT_NEAR(got.blue, c.c.blue, 0.035) << c.x;
    }
}

TEST_F(GuiColorPickerTest, DragWithoutAPressRunsAltCommandOnly) {
    run("Pick.DisplayMode = HorizColor; Pick.AltCommand = \"echo(\\\"alt\\\");\"; Pick.setSelectorPos(\"10 10\");");
    GuiEvent e;
    e.mousePoint.set(60, 10);
    EXPECT_EQ(run("Pick.getId();"), "");
    // Empties the log so that the next check sees nothing but what the drag printed.
    imagetest::takeLog();
    pick()->onMouseDragged(e);
    EXPECT_EQ(log(), "alt\n");
    EXPECT_EQ(pick()->getSelectorPos(), Point2I(10, 10));
    run("function Pick::onAction(%this) { echo(\"action\"); }");
    click(60, 10);
    EXPECT_EQ(log(), "action\n");
    EXPECT_EQ(pick()->getSelectorPos(), Point2I(60, 10));
}

class GuiColorPickerRenderTest : public GuiRenderTest {};

TEST_F(GuiColorPickerRenderTest, PickColourMatchesTheDrawnPixel) {
    ASSERT_NE(makeCanvas(), nullptr);
    run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
        "new GuiControl(Root) { Extent = \"640 480\";"
        "  new GuiColorPickerCtrl(Pick) { Position = \"20 20\"; Extent = \"120 60\"; BaseColor = \"0.2 0.6 0.9 1\"; }; };"
        "Canvas.setContent(Root);");
    GuiColorPickerCtrl* p = find<GuiColorPickerCtrl>("Pick");
    const char* modes[] = {"HorizColor", "VertColor", "HorizBrightnessColor", "VertBrightnessColor", "BlendColor",
                           "HorizAlpha", "VertAlpha"};
    const Point2I spots[] = {{30, 20}, {75, 40}, {101, 12}};
    for (const char* mode : modes)
        for (const Point2I& at : spots) {
            run(std::string("Pick.DisplayMode = ") + mode + "; Pick.setSelectorPos(\"" + std::to_string(at.x) + " " +
                std::to_string(at.y) + "\");");
            Canvas->renderFrame(false, false);
            const std::vector<U8> shot = guitest::efb(160, 100);
            // Four bytes per pixel in rows of 160. The selector is relative to the picker, so its
            // position and one more pixel are added: spot (30, 20) is column 51, row 41, byte (41
            // * 160 + 51) * 4 = 26444.
            const U8* px = &shot[(U32(20 + at.y + 1) * 160 + U32(20 + at.x + 1)) * 4];
            const ColorF c = p->getValue();
            EXPECT_NEAR(c.red * 255.0f, px[0], 6.0f) << mode << " " << at.x << "," << at.y;
            EXPECT_NEAR(c.green * 255.0f, px[1], 6.0f) << mode << " " << at.x << "," << at.y;
            EXPECT_NEAR(c.blue * 255.0f, px[2], 6.0f) << mode << " " << at.x << "," << at.y;
        }
}
