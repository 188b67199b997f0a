// Grid text: glyph cells by byte value, cell size from scale or size, justification, advances
// from an offsets file, and wrapping in the middle of a word.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiBitmapTextCtrl.h"

#include <cstring>

namespace {

// Cell (col, row) of a 256 x 256 grid is coloured (col * 16 + 8, row * 16 + 8, 200).
ColorI cellColour(U8 c) {
    return ColorI(U8((c % 16) * 16 + 8), U8((c / 16) * 16 + 8), 200);
}

GBitmap* gridBitmap() {
    GBitmap* b = new GBitmap(256, 256, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 256; y++)
        for (U32 x = 0; x < 256; x++) {
            const ColorI c = cellColour(U8((y / 16) * 16 + x / 16));
            U8* p = b->getAddress(S32(x), S32(y));
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = 255;
        }
    return b;
}

} // namespace

class BitmapGridTextTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mGrid = gametest::plainTexture("grid", gridBitmap());
        mDisc.writeFile("fonts/offsets.txt", bytes("[font]\n0=5\n1=7\n2=9\n\n65=3\nthis line is far longer than thirty-one\n66=12\n"));
        mDisc.remount();
        run(R"(new GuiControlProfile(WhiteText) { fontColor = "255 255 255 255"; };
               new GuiControlProfile(RightText) { fontColor = "255 255 255 255"; justify = "right"; };
               new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiBitmapTextCtrl(Grid) { profile = WhiteText; position = "100 100"; extent = "100 48";
                       bitmap = "grid"; };
               };
               Canvas.setContent(Root);)");
        grid = find<GuiBitmapTextCtrl>("Grid");
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override {
        mGrid = TextureHandle();
        GameControlTest::TearDown();
    }
    static std::vector<U8> bytes(const char* text) { return std::vector<U8>(text, text + std::strlen(text)); }
    RectI drawnCell(U8 c) {
        frameAt(1000);
        return gametest::findColour(guitest::efb(640, 480), 640, 480, cellColour(c));
    }
    GuiBitmapTextCtrl* grid = nullptr;
    TextureHandle mGrid;
};

TEST_F(BitmapGridTextTest, CellsByByteAndCellSize) {
    run(R"(Grid.setText("A");)");
    // Byte 65 is the cell at (16, 64); 16 x 16 cells drawn at their bitmap size.
    EXPECT_EQ(drawnCell(65), RectI(100, 100, 16, 16));
    // Scale 2 on a control 48 high: 24-pixel boxes, the glyph centred in its box.
    run(R"(Grid.scale = 2; Grid.setText("AB");)");
    EXPECT_EQ(drawnCell(65), RectI(104, 104, 16, 16));
    EXPECT_EQ(drawnCell(66), RectI(128, 104, 16, 16));
    // Scale 0 and size 0: 16.
    run(R"(Grid.scale = 0; Grid.size = 0; Grid.setText("AB");)");
    EXPECT_EQ(drawnCell(66), RectI(116, 100, 16, 16));
}

TEST_F(BitmapGridTextTest, RightJustifiedStartsAtTheWidthLeft) {
    run(R"(Grid.profile = RightText; Grid.size = 8; Grid.wrapping = false; Grid.setText("BAAAAAAAAA");)");
    // 10 characters of advance 8 in 100 pixels start at x 20; the 16-pixel glyph sits centred
    // in its 8-pixel box, 4 to the left.
    EXPECT_EQ(drawnCell(66).point.x, 100 + 20 - 4);
    // 20 characters are wider than the control: from its left edge (the first glyph's left
    // part is clipped).
    run(R"(Grid.setText("BAAAAAAAAAAAAAAAAAAA");)");
    const RectI first = drawnCell(66);
    EXPECT_EQ(first.point.x, 100);
    EXPECT_EQ(first.point.x + first.extent.x, 100 - 4 + 8); // the next glyph covers the rest
}

TEST_F(BitmapGridTextTest, WrapsMidWord) {
    run(R"(Grid.setText("AAAAAAB");)");
    // After six 16-pixel advances the seventh would pass 100: next row, 16 lower.
    EXPECT_EQ(drawnCell(66), RectI(100, 116, 16, 16));
    EXPECT_TRUE(looksLike("bitmapGridWrap", 320, 240));
}

TEST_F(BitmapGridTextTest, OffsetsFileGivesPerByteAdvances) {
    std::vector<U8> table;
    const char text[] = "[font]\n0=5\n1=7\r\n2=300\n\n[x]\nbad\n7=9";
    GuiBitmapTextCtrl::parseOffsets(text, sizeof(text) - 1, table);
    // The last line has no end: not read; 300 keeps its low 8 bits.
    EXPECT_EQ(table, (std::vector<U8>{5, 7, 44}));

    run(R"(Grid.offsets = "fonts/offsets.txt"; Grid.charspacing = 2; Grid.wrapping = false;)");
    run("Root.remove(Grid); Root.add(Grid);");
    ASSERT_EQ(grid->getOffsets(), (std::vector<U8>{5, 7, 9, 3, 12}));
    // Waking again reads the same table anew, not twice over.
    run("Root.remove(Grid); Root.add(Grid);");
    EXPECT_EQ(grid->getOffsets().size(), 5u);
    // Byte 1 advances 7 x 2; byte 65 lies past the table and takes the fixed 16 x 2.
    run("Grid.setText(\"\\x01B\");");
    EXPECT_EQ(drawnCell(66).point.x, 100 + 14);
    run(R"(Grid.setText("AB");)");
    EXPECT_EQ(drawnCell(66).point.x, 100 + 32);
}
