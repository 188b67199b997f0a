// The GUI art of the sample disc (drawn by tools/guiart): the bitmap-array cut finds exactly the
// rectangles the art's manifest lists, and each control drawn with the art matches its golden.
#include "guiTestSupport.h"

#include "core/memStream.h"
#include "efbSupport.h"
#include "gfx/gBitmap.h"
#include "gui/guiCheckBoxCtrl.h"
#include "gui/guiScrollCtrl.h"
#include "gui/guiTypes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The file is read into memory and decoded from a stream over those bytes, so `bytes` has to live
// as long as `stream`. An empty read returns false before the decoder is called, which lets
// callers treat a missing file and a bad PNG alike.
bool loadPng(const std::string& file, GBitmap& bitmap) {
    std::vector<U8> bytes = guitest::readArt(file);
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    return !bytes.empty() && bitmap.readPNG(stream);
}

// What readManifest() collects, keyed by file name: for a bitmap array the rectangles its cut must
// give, for a single picture its width and height.
struct Manifest {
    std::map<std::string, std::vector<RectI>> arrays; // in cutting order
    std::map<std::string, Point2I> images;
};

// Each manifest line starts with a kind and a file name. An "array" line goes on with an index and
// x, y, width, height; an "image" line with width and height. Lines of another kind are skipped.
// If the manifest can't be opened the loop never runs and the result is empty, which the test
// below reports through its table of needed arrays.
Manifest readManifest() {
    Manifest m;
    std::ifstream in(guitest::artDir() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, file;
        words >> kind >> file;
        if (kind == "array") {
            size_t index;
            RectI r;
            words >> index >> r.point.x >> r.point.y >> r.extent.x >> r.extent.y;
            // The first line of a file creates its empty list here, so that line must carry index
            // 0, the next 1 and so on. A gap, a repeat or a swapped pair is reported with the
            // offending line, and the rectangle is still added so that reading goes on.
            std::vector<RectI>& rects = m.arrays[file];
            EXPECT_EQ(index, rects.size()) << line;
            rects.push_back(r);
        } else if (kind == "image") {
            Point2I size;
            words >> size.x >> size.y;
            m.images[file] = size;
        }
    }
    return m;
}

} // namespace

// Works in three passes: the arrays the controls need are in the manifest with the right number of
// pieces, cutting each listed array gives the listed rectangles, and the single images have the
// listed sizes.
TEST(GuiArt, TheCutFindsExactlyTheManifestRectanglesOfEveryArray) {
    const Manifest manifest = readManifest();
    // What the controls need: at least these many images each.
    const std::map<std::string, size_t> needed = {
        {"scroll.png", 37}, {"button.png", 36}, {"window.png", 23}, {"tabbook.png", 28}, {"checkbox.png", 4},
        {"radio.png", 4},   {"slider.png", 5},  {"pane.png", 5},    {"border.png", 8},   {"popup.png", 9},
    };
    // The count is compared for equality, so adding a piece to an array such as slider.png (5)
    // means changing this table along with the manifest.
    for (const auto& [file, count] : needed) {
        // Fatal on purpose: at() on the next line throws for a file the manifest doesn't list.
        ASSERT_TRUE(manifest.arrays.count(file)) << file;
        EXPECT_EQ(manifest.arrays.at(file).size(), count) << file;
    }
    for (const auto& [file, expected] : manifest.arrays) {
        GBitmap bitmap;
        ASSERT_TRUE(loadPng(file, bitmap)) << file;
        std::vector<RectI> cut;
        // The returned count is checked apart from the rectangles, so a wrong number of pieces
        // shows as two plain numbers. The vector comparison after it also checks order, because
        // controls pick their pieces by index.
        EXPECT_EQ(cutBitmapArray(bitmap, cut), S32(expected.size())) << file;
        EXPECT_EQ(cut, expected) << file;
    }
    // Pictures used whole rather than cut: their decoded size is compared with the manifest's
    // image lines.
    const char* images[] = {"menubutton_n.png", "menubutton_h.png", "menubutton_d.png", "menubutton_i.png",
                            "droparrow_n.png", "droparrow_d.png"};
    for (const char* file : images) {
        ASSERT_TRUE(manifest.images.count(file)) << file;
        GBitmap bitmap;
        ASSERT_TRUE(loadPng(file, bitmap)) << file;
        EXPECT_EQ(Point2I(S32(bitmap.getWidth()), S32(bitmap.getHeight())), manifest.images.at(file)) << file;
    }
}

// With the art on the scratch disc under art/gui and profiles naming it.
class GuiArtRenderTest : public GuiRenderTest {
protected:
    // The order matters: the base fixture comes first, then the art is copied so that the bitmap
    // names in the profiles can be found, then the canvas is made, and last the profiles that the
    // screens below refer to by name. A failed assertion here keeps the test body from running.
    void SetUp() override {
        GuiRenderTest::SetUp();
        copyArt();
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
                fontColor = "40 24 10 255"; fontColorHL = "140 20 20 255"; fontColorNA = "120 120 120 255";
                fillColor = "242 228 196 255"; borderColor = "58 34 18 255"; };
            new GuiControlProfile(Backdrop) { opaque = true; fillColor = "70 90 80 255"; };
            new GuiControlProfile(ScrollArt) { bitmap = "art/gui/scroll"; border = 0; borderThickness = 0; };
            new GuiControlProfile(Content) { opaque = true; fillColor = "242 228 196 255"; };
            new GuiControlProfile(ButtonArt) { bitmap = "art/gui/button"; fontColor = "250 226 150 255";
                fontColorHL = "255 244 200 255"; fontColorNA = "96 94 90 255"; justify = "center"; };
            new GuiControlProfile(CheckArt) { bitmap = "art/gui/checkbox"; };
            new GuiControlProfile(RadioArt) { bitmap = "art/gui/radio"; };
            new GuiControlProfile(WindowArt) { bitmap = "art/gui/window"; fillColor = "242 228 196 255";
                fontColor = "40 24 10 255"; textOffset = "6 2"; justify = "right"; };
            new GuiControlProfile(TabArt) { bitmap = "art/gui/tabbook"; fontColor = "40 24 10 255";
                fillColor = "242 228 196 255"; justify = "center"; };
            new GuiControlProfile(SliderArt) { bitmap = "art/gui/slider"; };
            new GuiControlProfile(PaneArt) { bitmap = "art/gui/pane"; fontColor = "250 226 150 255"; };
            new GuiControlProfile(BorderArt) { bitmap = "art/gui/border"; };
        )");
    }

    // For screens that need no change between becoming the content and being drawn. Tests that set
    // states or move the pointer first make the two calls themselves, with those steps in between.
    void show(const char* screen) {
        run(std::string("Canvas.setContent(") + screen + ");");
        Canvas->renderFrame(false, false);
    }
};

// Three cases side by side. Both has 300 x 400 content in a 120 x 120 view, so it needs two bars;
// Held has 100 x 500 content and a vertical bar alone; Idle has 50 x 50 content with its bars
// forced on, so there is nothing to scroll and they show as disabled.
TEST_F(GuiArtRenderTest, ScrollBarsActiveHeldAndDisabledGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "400 140";
            new GuiScrollCtrl(Both) { Profile = ScrollArt; Position = "10 10"; Extent = "120 120";
                hScrollBar = "dynamic"; vScrollBar = "dynamic";
                new GuiControl() { Profile = Content; Extent = "300 400"; }; };
            new GuiScrollCtrl(Held) { Profile = ScrollArt; Position = "140 10"; Extent = "120 120";
                hScrollBar = "alwaysOff"; vScrollBar = "dynamic";
                new GuiControl() { Profile = Content; Extent = "100 500"; }; };
            new GuiScrollCtrl(Idle) { Profile = ScrollArt; Position = "270 10"; Extent = "120 120";
                hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
                new GuiControl() { Profile = Content; Extent = "50 50"; }; };
        };
    )");
    run("Canvas.setContent(Screen); Both.scrollToBottom();");
    // Hold the second control's thumb: its depressed images show.
    moveTo(140 + 120 - 8, 10 + 16 + 4);
    // The pointer is now at (252, 30), 8 pixels inside Held's right edge at 260 and 20 below its
    // top. The frame has to be drawn between press and release, or the depressed images would not
    // be in the picture.
    button(GuiInput::MouseLeftButton, SI_MAKE);
    Canvas->renderFrame(false, false);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_TRUE(looksLike("art_scroll", 400, 140));
}

// An awake themed scroll control given a profile with fewer images draws the plain bars from
// then on (it would read images the new profile lacks), and themes again with its old profile.
TEST_F(GuiArtRenderTest, AwakeScrollTakesTheLookOfANewProfile) {
    // Content of 300 x 400 with both bars always on, so the bars are there to be drawn under the
    // themed and the plain look alike.
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "400 140";
            new GuiScrollCtrl(Held) { Profile = ScrollArt; Position = "10 10"; Extent = "120 120";
                hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
                new GuiControl() { Profile = Content; Extent = "300 400"; }; };
        };
    )");
    show("Screen");
    GuiScrollCtrl* scroll = find<GuiScrollCtrl>("Held");
    ASSERT_TRUE(scroll->isThemed());
    // Remembered rather than written as a number, because it comes from the art; the last check
    // compares against it once the old profile is back.
    const S32 themedThickness = scroll->scrollBarThickness();
    // The slider array has 5 pieces where the scroll array has 37. The switch must take effect
    // inside this call: isThemed() and the thickness are checked before another frame is drawn.
    run("Held.setProfile(SliderArt);"); // five images
    EXPECT_FALSE(scroll->isThemed());
    // 16 is the thickness of the plain bars, used when the profile's images don't suffice.
    EXPECT_EQ(scroll->scrollBarThickness(), 16);
    Canvas->renderFrame(false, false);
    // The point is (122, 106). The control ends at 130 on both axes; the horizontal bar takes the
    // lowest 16 pixels, from 114 down, so the vertical bar's down arrow ends at 114 and 106 is the
    // middle of a 16-pixel arrow.
    moveTo(10 + 120 - 8, 10 + 120 - 24); // hold the down arrow while drawing
    button(GuiInput::MouseLeftButton, SI_MAKE);
    Canvas->renderFrame(false, false);
    // Releases the arrow before the profile changes back, so the themed look is tested on a
    // control that is no longer held.
    button(GuiInput::MouseLeftButton, SI_BREAK);
    run("Held.setProfile(ScrollArt);");
    EXPECT_TRUE(scroll->isThemed());
    EXPECT_EQ(scroll->scrollBarThickness(), themedThickness);
    Canvas->renderFrame(false, false);
}

// The same change made through the profile field, or by deleting the profile, reaches the control
// before its next draw: it draws nothing from images its profile now lacks.
TEST_F(GuiArtRenderTest, AwakeScrollFollowsItsProfileFieldAndALostProfile) {
    // LostArt names the same picture as ScrollArt but is a profile of its own, so deleting it
    // takes the profile from Lost and leaves ByField alone.
    run(R"(
        new GuiControlProfile(LostArt) { bitmap = "art/gui/scroll"; };
        new GuiControl(Screen) { Profile = Backdrop; Extent = "400 140";
            new GuiScrollCtrl(ByField) { Profile = ScrollArt; Position = "10 10"; Extent = "120 120";
                hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
                new GuiControl() { Profile = Content; Extent = "300 400"; }; };
            new GuiScrollCtrl(Lost) { Profile = LostArt; Position = "140 10"; Extent = "120 120";
                hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
                new GuiControl() { Profile = Content; Extent = "300 400"; }; };
        };
    )");
    show("Screen");
    GuiScrollCtrl* byField = find<GuiScrollCtrl>("ByField");
    GuiScrollCtrl* lost = find<GuiScrollCtrl>("Lost");
    ASSERT_TRUE(byField->isThemed());
    ASSERT_TRUE(lost->isThemed());
    const S32 themedThickness = byField->scrollBarThickness();
    // Neither change goes through setProfile(): one writes the field, the other removes the object
    // the control refers to. That is why a frame is drawn before the checks, unlike the test
    // above, which checks straight after the call.
    run("ByField.profile = SliderArt; LostArt.delete();");
    Canvas->renderFrame(false, false);
    EXPECT_FALSE(byField->isThemed());
    EXPECT_EQ(byField->scrollBarThickness(), 16);
    EXPECT_FALSE(lost->isThemed());
    // Lost stays without its art; ByField alone gets the scroll pieces back and must return to the
    // thickness measured at the start.
    run("ByField.profile = ScrollArt;");
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(byField->isThemed());
    EXPECT_EQ(byField->scrollBarThickness(), themedThickness);
}

// An icon button left at its default placement (icon and caption both "Left") draws its caption
// left of the icon, never over it: every caption pixel lies left of every icon pixel.
TEST_F(GuiArtRenderTest, DefaultIconButtonCaptionLeftOfItsIcon_DecidedDeviation) {
    // A solid, opaque blue icon of 16 x 12, so that its pixels can be recognised on screen by
    // their exact colour and counted.
    GBitmap* blue = new GBitmap(16, 12, false, GBitmap::RGBA);
    for (U32 i = 0; i < 16 * 12; i++) {
        // The bitmap is filled as one run of 192 RGBA pixels of four bytes each, without going
        // through rows.
        U8* p = blue->getWritableBits() + i * 4;
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
    // Registers the picture under the name that the control's iconBitmap field uses below.
    TextureHandle icon = texture("blueIcon", blue, PlainTexture, true);
    run(R"(
        new GuiControlProfile(RedCaption) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 0 0 255";
            fillColorNA = "255 255 255 255"; borderColorNA = "255 255 255 255"; };
        new GuiControl(Screen) { Profile = Backdrop; Extent = "200 50";
            new GuiIconButtonCtrl(Icon) { Profile = RedCaption; Position = "10 10"; Extent = "140 30";
                text = "Caption"; iconBitmap = "blueIcon"; }; };
    )");
    show("Screen");
    // Read at the full 640 width, so a pixel's offset is (y * 640 + x) * 4.
    const std::vector<U8> screen = guitest::efb(640, 480);
    // Start values that stand for "not found". A missing caption leaves captionRight at -1, which
    // the check for 0 or more catches; without that check -1 would pass as being left of the icon.
    S32 captionRight = -1, iconLeft = 640, iconPixels = 0;
    // The scan covers the button's own rectangle: placed at (10, 10) with extent 140 x 30, it
    // spans x 10 to 149 and y 10 to 39.
    for (S32 y = 10; y < 40; y++)
        for (S32 x = 10; x < 150; x++) {
            const U8* p = &screen[(size_t(y) * 640 + size_t(x)) * 4];
            // Icon pixels must be pure blue. Caption pixels are judged by strong red with weak
            // green, which also takes in the smoothed edges of letters. White is neither, since
            // its green is 255, and the backdrop (70, 90, 80) is neither, since its red is below
            // 128.
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) {
                iconLeft = std::min(iconLeft, x);
                iconPixels++;
            } else if (p[0] >= 128 && p[1] < 128) {
                captionRight = std::max(captionRight, x);
            }
        }
    // The exact count of 192 also proves that nothing was drawn over the icon, as a covered pixel
    // would no longer be pure blue.
    EXPECT_EQ(iconPixels, 16 * 12) << "the whole icon shows";
    EXPECT_GE(captionRight, 0) << "the caption shows";
    EXPECT_LT(captionRight, iconLeft);
}

// One row of buttons cut from the array and one row of buttons with a picture per state. The first
// frame has the pointer over a bitmap button, the second over a themed one.
TEST_F(GuiArtRenderTest, ThemedAndBitmapButtonsInTheirStatesGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "400 150";
            new GuiButtonCtrl() { Profile = ButtonArt; Position = "10 10"; Extent = "90 30"; text = "Play"; };
            new GuiButtonCtrl() { Profile = ButtonArt; Position = "110 10"; Extent = "90 30"; text = "Quit"; };
            new GuiButtonCtrl() { Profile = ButtonArt; Position = "210 10"; Extent = "90 30"; text = "On";
                buttonType = "ToggleButton"; };
            new GuiButtonCtrl(Off) { Profile = ButtonArt; Position = "310 10"; Extent = "80 30"; text = "Off"; };
            new GuiBitmapButtonCtrl() { Position = "10 60"; Extent = "120 30"; bitmap = "art/gui/menubutton"; };
            new GuiBitmapButtonCtrl(HoverBitmap) { Position = "140 60"; Extent = "120 30"; bitmap = "art/gui/menubutton"; };
            new GuiBitmapButtonCtrl(OffBitmap) { Position = "270 60"; Extent = "120 30"; bitmap = "art/gui/menubutton"; };
            new GuiBitmapButtonTextCtrl(Pressed) { Profile = ButtonArt; Position = "10 105"; Extent = "120 30";
                bitmap = "art/gui/menubutton"; text = "New game"; buttonType = "ToggleButton"; };
        };
    )");
    // getObject counts from 0, so getObject(2) is the unnamed toggle captioned "On". States are
    // set once the screen is the content, and before the first frame is drawn.
    run("Canvas.setContent(Screen); Off.setActive(false); OffBitmap.setActive(false); Pressed.setStateOn(true);"
        "Screen.getObject(2).setStateOn(true);");
    // Inside HoverBitmap, which spans x 140 to 260 and y 60 to 90.
    moveTo(200, 75);
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_buttons", 400, 150));
    // The themed frame under the pointer: its third set.
    moveTo(50, 25);
    // The pointer has moved to "Play", which spans (10, 10) to (100, 40). The golden is 50 pixels
    // high and so takes in the upper row alone.
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_buttons_hover", 400, 50));
}

TEST_F(GuiArtRenderTest, CheckBoxesAndRadiosInTheirStatesGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "300 100";
            new GuiCheckBoxCtrl() { Profile = CheckArt; Position = "10 10"; Extent = "130 20"; text = "Off"; };
            new GuiCheckBoxCtrl(On) { Profile = CheckArt; Position = "10 35"; Extent = "130 20"; text = "On"; };
            new GuiCheckBoxCtrl(Dead) { Profile = CheckArt; Position = "10 60"; Extent = "130 20"; text = "Inactive"; };
            new GuiRadioCtrl(First) { Profile = RadioArt; Position = "160 10"; Extent = "130 20"; text = "White";
                groupNum = 1; };
            new GuiRadioCtrl() { Profile = RadioArt; Position = "160 35"; Extent = "130 20"; text = "Black"; groupNum = 1; };
            new GuiRadioCtrl(Held) { Profile = RadioArt; Position = "160 60"; Extent = "130 20"; text = "Random";
                groupNum = 1; };
        };
    )");
    // White is chosen in group 1 and Dead is made inactive, so the picture has a box that is off,
    // one that is on and one that is inactive.
    run("Canvas.setContent(Screen); On.setStateOn(true); First.setStateOn(true); Dead.setActive(false);");
    moveTo(165, 70);
    // Held spans (160, 60) to (290, 80) and the pointer is at (165, 70). The frame is drawn before
    // the release because a release over the button completes a click, which would move the
    // group's choice from White to Random.
    button(GuiInput::MouseLeftButton, SI_MAKE);
    Canvas->renderFrame(false, false);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_TRUE(looksLike("art_toggles", 300, 100));
}

TEST_F(GuiArtRenderTest, FocusedAndUnfocusedWindowsGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "400 200";
            new GuiWindowCtrl(Behind) { Profile = WindowArt; Position = "10 10"; Extent = "200 120"; text = "Behind"; };
            new GuiWindowCtrl(Front) { Profile = WindowArt; Position = "150 60"; Extent = "240 130"; text = "Options";
                new GuiTextEditCtrl(Field) { Position = "20 40"; Extent = "100 20"; }; };
        };
    )");
    // The focus goes to the text field inside Front, which makes Front the focused window and
    // leaves Behind unfocused. The two overlap from (150, 60) to (210, 130), so the golden also
    // pins which one is drawn on top.
    run("Canvas.setContent(Screen); Field.makeFirstResponder(true);");
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_window", 400, 200));
}

TEST_F(GuiArtRenderTest, TabBooksOnTheTopAndLeftGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "420 170";
            new GuiTabBookCtrl(Top) { Profile = TabArt; Position = "10 10"; Extent = "240 150"; MinTabWidth = 60;
                new GuiTabPageCtrl() { Profile = TabArt; text = "Play"; };
                new GuiTabPageCtrl() { Profile = TabArt; text = "Learn"; };
                new GuiTabPageCtrl() { Profile = TabArt; text = "Setup"; }; };
            new GuiTabBookCtrl(Side) { Profile = TabArt; Position = "260 10"; Extent = "150 150"; TabPosition = "Left";
                new GuiTabPageCtrl() { Profile = TabArt; text = "A"; };
                new GuiTabPageCtrl() { Profile = TabArt; text = "B"; }; };
        };
    )");
    // Pages count from 0, so page 1 is "Learn", the middle tab; the selected tab then has a
    // neighbour on each side.
    run("Canvas.setContent(Screen); Top.selectPage(1);");
    // Rests the pointer on Top's row of tabs, 10 pixels below the book's upper edge.
    moveTo(150, 20);
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_tabbook", 420, 170));
}

TEST_F(GuiArtRenderTest, SlidersWithAndWithoutThePointerGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "220 60";
            new GuiSliderCtrl() { Profile = SliderArt; Position = "10 5"; Extent = "200 20"; range = "0 1"; value = 0.25; };
            new GuiSliderCtrl(Over) { Profile = SliderArt; Position = "10 35"; Extent = "200 20"; range = "0 1"; value = 0.75; };
        };
    )");
    run("Canvas.setContent(Screen);");
    // Over the second slider but far from its thumb: the point is 10 pixels in from the left end,
    // while a value of 0.75 puts the thumb about three quarters of the way along the 200 pixels.
    moveTo(20, 45);
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_slider", 220, 60));
}

TEST_F(GuiArtRenderTest, ExpandedAndCollapsedPanesGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "220 130";
            new GuiPaneControl(Open) { Profile = PaneArt; Position = "10 5"; Extent = "200 80"; caption = "Clock";
                collapsable = true; new GuiControl() { Profile = Content; }; };
            new GuiPaneControl(Shut) { Profile = PaneArt; Position = "10 100"; Extent = "200 80"; caption = "Sound";
                collapsable = true; new GuiControl() { Profile = Content; }; };
        };
    )");
    // Shut has an extent of 80 and starts at y 100, so expanded it would reach 180, past the
    // screen's 130. Collapsed, its header fits in the golden.
    run("Canvas.setContent(Screen); Shut.setCollapsed(true);");
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_pane", 220, 130));
}

TEST_F(GuiArtRenderTest, BitmapBorderAroundContentGolden) {
    run(R"(
        new GuiControl(Screen) { Profile = Backdrop; Extent = "220 120";
            new GuiBitmapBorderCtrl() { Profile = BorderArt; Position = "10 10"; Extent = "200 100";
                new GuiControl() { Profile = Content; Position = "6 6"; Extent = "188 88"; }; };
        };
    )");
    // The content sits 6 pixels in on each side (6 + 188 + 6 = 200 and 6 + 88 + 6 = 100), which
    // leaves the border's strip uncovered.
    show("Screen");
    EXPECT_TRUE(looksLike("art_border", 220, 120));
}
