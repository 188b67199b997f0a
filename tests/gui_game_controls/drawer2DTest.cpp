// The bitmap drawer: placement scaled towards the top left, the turn about the middle of the
// bottom edge, tiling and the start offset's wrapping.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiDrawer2DCtrl.h"

namespace {
const ColorI kFill(30, 200, 60, 255);
const ColorI kFrame(250, 250, 250, 255);
} // namespace

class Drawer2DTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mSquare = gametest::plainTexture("square", gametest::framedBitmap(64, 64, kFill, kFrame));
        mWide = gametest::plainTexture("wide", gametest::framedBitmap(64, 32, kFill, kFrame));
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiDrawer2DCtrl(Drawer) { position = "100 100"; extent = "200 200"; bitmap = "square"; };
               };
               Canvas.setContent(Root);)");
        drawer = find<GuiDrawer2DCtrl>("Drawer");
        ASSERT_NE(drawer, nullptr);
    }
    void TearDown() override {
        mSquare = TextureHandle();
        mWide = TextureHandle();
        GameControlTest::TearDown();
    }
    GuiDrawer2DCtrl* drawer = nullptr;
    TextureHandle mSquare, mWide;
};

TEST_F(Drawer2DTest, ScaledPlacementGrowsTowardsTheTopLeft) {
    // Scaling keeps the bottom-right corner of the unscaled placement: (10, 20) scaled 2 x 2
    // covers (-54, -44) to (74, 84) of the control, of which the canvas shows the part inside it;
    // (80, 90) covers (16, 26) to (144, 154), all inside.
    struct Case {
        const char* position;
        RectI fill; // inside the bitmap's two-pixel frame, in canvas pixels
    };
    const Case cases[] = {{"10 20", RectI(100, 100, 74 - 2, 84 - 2)}, {"80 90", RectI(118, 128, 124, 124)}};
    for (const Case& c : cases) {
        run(std::string("Drawer.PositionBitmap = \"") + c.position + "\"; Drawer.ScaleBitmap = \"2 2\";");
        frameAt(1000);
        const std::vector<U8> shot = guitest::efb(640, 480);
        EXPECT_EQ(gametest::findColour(shot, 640, 480, kFill), c.fill) << c.position;
    }
    EXPECT_TRUE(looksLike("drawerScaled", 320, 320));
}

TEST_F(Drawer2DTest, SpinTurnsAboutTheMiddleOfTheBottomEdge) {
    run(R"(Drawer.PositionBitmap = "50 60"; Drawer.spin = 90;)");
    frameAt(1000);
    const std::vector<U8> shot = guitest::efb(640, 480);
    // Unturned the bitmap covers (150..214, 160..224); its bottom middle is (182, 224). A quarter
    // turn about that point lays it on its side, 64 wide and 64 high, on one side of the pivot.
    const RectI drawn = gametest::findColour(shot, 640, 480, kFrame);
    EXPECT_EQ(drawn.extent, Point2I(64, 64));
    EXPECT_TRUE(drawn.point.y == 224 - 32 && (drawn.point.x == 182 || drawn.point.x == 182 - 64))
        << drawn.point.x << "," << drawn.point.y;
    EXPECT_TRUE(looksLike("drawerSpin90", 320, 320));
}

TEST_F(Drawer2DTest, TilesCoverTheControlShiftedByTheStartOffset) {
    run(R"(Drawer.extent = "100 50"; Drawer.wrap = true; Drawer.spin = 90; Drawer.setValue(-22, -22);)");
    EXPECT_EQ(drawer->getStartPoint(), Point2I(10, 10));
    frameAt(1000);
    // 3 columns and 2 rows, shifted 10 left and up; the canvas clips them to the control.
    EXPECT_TRUE(looksLike("drawerTiled", 320, 320));
    const std::vector<U8> shot = guitest::efb(320, 320);
    EXPECT_EQ(gametest::findColour(shot, 320, 320, kFill), RectI(100, 100, 100, 50));
    EXPECT_EQ(gametest::pixel(shot, 320, 153, 120)[0], kFrame.red); // the second column's left edge
}

TEST_F(Drawer2DTest, SetValueWrapsIntoAByte) {
    struct Case {
        const char* bitmap;
        S32 x, y;
        Point2I stored;
    };
    const Case cases[] = {{"", -1, 300, {255, 44}},
                          {"wide", -1, 300, {31, 60}},
                          {"", -513, 512, {255, 0}},
                          {"", -2147483647, 0, {1, 0}},
                          {"wide", 2147483647, -2147483647 - 1, {31, 16}}};
    for (const Case& c : cases) {
        // Quoted, so that numbers past a float's precision reach the method whole.
        run(std::string("Drawer.setBitmap(\"") + c.bitmap + "\"); Drawer.setValue(\"" + std::to_string(c.x) + "\", \"" +
            std::to_string(c.y) + "\");");
        EXPECT_EQ(drawer->getStartPoint(), c.stored) << c.bitmap << " " << c.x << "," << c.y;
    }
}

TEST_F(Drawer2DTest, WithoutABitmapOnlyTheOutlineIsDrawn) {
    run(R"(Drawer.bitmap = "missing";)");
    frameAt(1000);
    const std::vector<U8> shot = guitest::efb(640, 480);
    EXPECT_EQ(gametest::findColour(shot, 640, 480, ColorI(10, 250, 250)), RectI(100, 100, 200, 200));
    EXPECT_EQ(gametest::findColour(shot, 640, 480, kFill), RectI());
}
