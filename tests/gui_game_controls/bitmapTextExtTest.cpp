// Extended bitmap text: glyphs from a font descriptor, word wrap and the five alignments, the
// window of lines scrolled by scripts with its two arrows, and the two text encodings.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/CFontLoader.h"
#include "gui/game/guiBitmapTextExtCtrl.h"

#include <string>

namespace {

const ColorI kA(250, 0, 0), kB(0, 250, 0), kE(0, 0, 250), kDefault(250, 250, 0);

// Four 8 x 10 glyphs side by side: A red, B green, e-acute blue, the default glyph yellow.
GBitmap* pageBitmap() {
    GBitmap* b = new GBitmap(64, 64, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 64; y++)
        for (U32 x = 0; x < 64; x++) {
            const ColorI c = y >= 10 ? ColorI(0, 0, 0, 0)
                             : x < 8 ? kA
                             : x < 16 ? kB
                             : x < 24 ? kE
                             : x < 32 ? kDefault
                                      : ColorI(0, 0, 0, 0);
            U8* p = b->getAddress(S32(x), S32(y));
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
        }
    return b;
}

const char kFont[] = "info face=\"Ext\" outline=0\n"
                     "common lineHeight=12 base=10 scaleW=64 scaleH=64 pages=1 packed=0\n"
                     "page id=0 file=\"extpage.png\"\n"
                     "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=0\n"
                     "char id=66 x=8 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=0\n"
                     "char id=233 x=16 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=0\n"
                     "char id=-1 x=24 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=0\n"
                     "char id=32 x=40 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=0\n"
                     "kerning first=66 second=65 amount=-2\n";

class BitmapTextExtTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mDisc.writeFile("fonts/ext.fnt", std::vector<U8>(kFont, kFont + sizeof(kFont) - 1));
        mDisc.remount();
        mPage = gametest::plainTexture(gFontLoaderManager.GetFontData("fonts/ext.fnt")->pageFile, pageBitmap());
        run(R"(new GuiControlProfile(ExtText) { fontColor = "255 255 255 255"; };
               new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiBitmapTextExtCtrl(Text) { profile = ExtText; position = "100 50"; extent = "50 60";
                       minExtent = "0 0"; font = "fonts/ext.fnt"; };
                   new GuiControl(Up) { profile = Black; position = "0 0"; extent = "8 8"; };
                   new GuiControl(Down) { profile = Black; position = "0 10"; extent = "8 8"; };
               };
               Canvas.setContent(Root);)");
        text = find<GuiBitmapTextExtCtrl>("Text");
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->hasTexture());
    }
    void TearDown() override {
        mPage = TextureHandle();
        GameControlTest::TearDown();
    }
    RectI drawn(const ColorI& c) {
        frameAt(1000);
        return gametest::findColour(guitest::efb(640, 480), 640, 480, c);
    }
    GuiBitmapTextExtCtrl* text = nullptr;
    TextureHandle mPage;
};

} // namespace

TEST(BitmapTextExtDecodeTest, Utf8Table) {
    struct Case {
        const char* bytes;
        S32 value;
        U32 length;
    };
    const Case cases[] = {
        {"A", 65, 1},          {"\xC3\xA9", 233, 2},  {"\xE2\x82\xAC", 0x20AC, 3}, {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xE9", -1, 0},       {"\xA9", -1, 0},       {"\xC0\x80", -1, 0},         {"\xC1\xBF", -1, 0},
        {"\xE2\x82", -1, 0},   {"\xF8\x80\x80", -1, 0}, {"\xE0\x80\x80", 0, 3}, // overlong 3-byte forms pass
    };
    for (const Case& c : cases) {
        U32 length = 0;
        EXPECT_EQ(GuiBitmapTextExtCtrl::Decode_UTF8(c.bytes, &length), c.value) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
    EXPECT_EQ(GuiBitmapTextExtCtrl::Decode_UTF8("\xC3\xA9", nullptr), 233);
}

TEST_F(BitmapTextExtTest, MeasuresAndFontMetrics) {
    EXPECT_FLOAT_EQ(text->GetTextWidth("BAB", 0), 28.0f); // 3 x 10, kerning B then A -2
    EXPECT_FLOAT_EQ(text->GetTextWidth("BAB", 2), 18.0f);
    EXPECT_FLOAT_EQ(text->AdjustForKerningPairs(66, 65), -2.0f);
    EXPECT_FLOAT_EQ(text->AdjustForKerningPairs(65, 66), 0.0f);
    EXPECT_FLOAT_EQ(text->AdjustForKerningPairs(67, 65), 0.0f);
    EXPECT_FLOAT_EQ(text->GetHeight(), 12.0f);
    EXPECT_FLOAT_EQ(text->GetTopOffset(), 10.0f);
    EXPECT_FLOAT_EQ(text->GetBottomOffset(), -2.0f);
    text->SetHeight(24.0f);
    EXPECT_FLOAT_EQ(text->getScale(), 2.0f);
    EXPECT_FLOAT_EQ(text->GetTextWidth("BA", 0), 36.0f);
    EXPECT_EQ(text->FindTextChar("A\xC3\xA9 B", 0, 5, 32), 3);
    EXPECT_EQ(text->FindTextChar("A\xC3\xA9 B", 0, 3, 32), -1);
    EXPECT_EQ(text->GetChar(67), nullptr);
    ASSERT_NE(text->GetChar(233), nullptr);
}

TEST_F(BitmapTextExtTest, FiveAlignments) {
    // "AA B" fills 35 of the 50 wide box and the last "AA" does not fit: a soft break with three
    // words counted, so justify widens the blank by 15. The second line ends the text.
    struct Case {
        const char* align;
        RectI b, a;
        const char* golden;
    };
    const Case cases[] = {
        {"left", RectI(125, 50, 8, 10), RectI(100, 50, 18, 22), "bitmapTextExtLeft"},
        {"center", RectI(132, 50, 8, 10), RectI(107, 50, 26, 22), "bitmapTextExtCenter"},
        {"right", RectI(140, 50, 8, 10), RectI(115, 50, 33, 22), "bitmapTextExtRight"},
        {"justify", RectI(140, 50, 8, 10), RectI(100, 50, 18, 22), "bitmapTextExtJustify"},
        {"middle", RectI(132, 68, 8, 10), RectI(107, 68, 26, 22), "bitmapTextExtMiddle"},
    };
    run(R"(Text.setText("AA B AA");)");
    for (const Case& c : cases) {
        run(std::string("Text.align = ") + c.align + ";");
        EXPECT_EQ(drawn(kB), c.b) << c.align;
        EXPECT_EQ(drawn(kA), c.a) << c.align;
        EXPECT_TRUE(looksLike(c.golden, 320, 240)) << c.align;
    }
}

TEST_F(BitmapTextExtTest, WrappingCases) {
    struct Case {
        const char* setup;
        ColorI colour;
        RectI rect;
    };
    const Case cases[] = {
        // A word wider than the box stands alone and overflows it (the control clips it).
        {R"(Text.setText("AAAAAAAB B");)", kB, RectI(100, 62, 8, 10)},
        {R"(Text.setText("AAAAAAAB B");)", kA, RectI(100, 50, 48, 10)},
        // A carried word that cannot take the next beside it stands alone: four lines.
        {R"(Text.setText("A AAAA AAAA B");)", kB, RectI(100, 86, 8, 10)},
        // A line feed ends a line even when more fits; two in a row leave an empty line.
        {R"(Text.setText("A\nB");)", kB, RectI(100, 62, 8, 10)},
        {R"(Text.setText("A\n\nB");)", kB, RectI(100, 74, 8, 10)},
        // A single line taller than the box is drawn all the same.
        {R"(Text.minExtent = "0 28"; Text.setText("B");)", kB, RectI(100, 78, 8, 10)},
        // lineSpacing scales the step between lines; scale the glyphs and their advances.
        {R"(Text.lineSpacing = 2; Text.setText("A\nB");)", kB, RectI(100, 74, 8, 10)},
        {R"(Text.extent = "100 60"; Text.scale = 2; Text.setText("AB");)", kB, RectI(120, 50, 16, 20)},
        // Kerning pulls A under B by 2.
        {R"(Text.setText("BA");)", kA, RectI(108, 50, 8, 10)},
        // Widths for wrapping and aligning include charSpacing: right-aligned, the doubled
        // advance still ends at the box's right edge.
        {R"(Text.align = right; Text.charSpacing = 2; Text.setText("AB");)", kB, RectI(130, 50, 8, 10)},
        // The margin: MinExtent shrinks the box on every side.
        {R"(Text.minExtent = "5 3"; Text.align = right; Text.setText("B");)", kB, RectI(135, 53, 8, 10)},
        // The colour modulates the glyphs: green times half.
        {R"(Text.color = "1 0.5 1 1"; Text.setText("B");)", ColorI(0, 125, 0), RectI(100, 50, 8, 10)},
    };
    for (const Case& c : cases) {
        run(R"(Text.extent = "50 60"; Text.minExtent = "0 0"; Text.align = left; Text.scale = 1;
               Text.charSpacing = 1; Text.lineSpacing = 1; Text.color = "1 1 1 1";)");
        run(c.setup);
        EXPECT_EQ(drawn(c.colour), c.rect) << c.setup;
    }
}

TEST_F(BitmapTextExtTest, FiveLinesInABoxOfThreeScrolledByArrows) {
    run(R"(Text.extent = "50 36"; Text.setText("A\nA\nA\nA\nB");
           Text.setUpArrow(Up); Text.setDownArrow(Down); Text.setUpArrow(NoSuchObject);)");
    GuiControl* up = find<GuiControl>("Up");
    GuiControl* down = find<GuiControl>("Down");
    EXPECT_EQ(text->getUpArrow(), up);
    EXPECT_EQ(run("echo(Text.canAddLine());"), "0\n");
    EXPECT_EQ(drawn(kB), RectI());
    EXPECT_EQ(drawn(kA), RectI(100, 50, 8, 34));
    EXPECT_TRUE(looksLike("bitmapTextExtScrollTop", 320, 240));
    EXPECT_TRUE(text->isScrolling());
    EXPECT_EQ(text->getMaxFirstLine(), 2);
    EXPECT_FALSE(up->isVisible());
    EXPECT_TRUE(down->isVisible());
    EXPECT_EQ(run("echo(Text.canAddLine() SPC Text.canDelLine());"), "1 0\n");

    struct Step {
        const char* script;
        S32 firstLine;
        RectI b;
        bool canAdd, canDel, upShown, downShown;
    };
    const Step steps[] = {
        {"Text.addDrawFromLine();", 1, RectI(), true, true, true, true},
        {"Text.addDrawFromLine();", 2, RectI(100, 74, 8, 10), false, true, true, false},
        {"Text.addDrawFromLine(1, 2, 3);", 2, RectI(100, 74, 8, 10), false, true, true, false},
        // A new text keeps the scroll state.
        {R"(Text.setText("A\nA\nA\nA\nB");)", 2, RectI(100, 74, 8, 10), false, true, true, false},
        {"Text.delDrawFromLine();", 1, RectI(), true, true, true, true},
        // From the beginning again: the same render finds lines left out before the arrows change.
        {"Text.drawFromBegin();", 0, RectI(), true, false, false, true},
    };
    for (const Step& s : steps) {
        run(s.script);
        EXPECT_EQ(drawn(kB), s.b) << s.script;
        EXPECT_EQ(text->getFirstLine(), s.firstLine) << s.script;
        EXPECT_EQ(text->canAddLine(), s.canAdd) << s.script;
        EXPECT_EQ(text->canDelLine(), s.canDel) << s.script;
        EXPECT_EQ(up->isVisible(), s.upShown) << s.script;
        EXPECT_EQ(down->isVisible(), s.downShown) << s.script;
        if (s.firstLine == 2 && std::string(s.script) == "Text.addDrawFromLine();") {
            EXPECT_TRUE(looksLike("bitmapTextExtScrollBottom", 320, 240));
        }
    }

    // An empty text draws nothing and brings the first line back to 0; the rest stays.
    run("Text.addDrawFromLine(); Text.addDrawFromLine(); Text.setText(\"\");");
    drawn(kA);
    EXPECT_EQ(text->getFirstLine(), 0);
    EXPECT_TRUE(text->isScrolling());
    EXPECT_EQ(text->getMaxFirstLine(), 2);

    // A deleted arrow is no longer referred to.
    run("Up.delete();");
    EXPECT_EQ(text->getUpArrow(), nullptr);
    EXPECT_EQ(text->getDownArrow(), down);
    drawn(kA);
}

TEST_F(BitmapTextExtTest, MiddleOverflowAndManyLines) {
    // Middle, five lines in a box of three: the first starts half the overflow (12) above the
    // box (the control clips it), and lines are left out from the first that would end below it.
    run(R"(Text.extent = "50 36"; Text.align = middle; Text.setText("A\nA\nA\nA\nB");)");
    EXPECT_EQ(drawn(kA), RectI(120, 50, 8, 34));
    EXPECT_EQ(drawn(kB), RectI());
    EXPECT_EQ(text->getMaxFirstLine(), 1);
    // More than 255 lines: the last first line stays at 255 instead of wrapping round.
    std::string many;
    for (int i = 0; i < 300; i++)
        many += "A\n";
    run("Text.drawFromBegin(); Text.align = left;");
    text->setText(many.c_str());
    drawn(kA);
    EXPECT_EQ(text->getMaxFirstLine(), 255);
}

TEST_F(BitmapTextExtTest, LatinSmallEAcuteInBothEncodings) {
    struct Case {
        EFontTextEncoding encoding;
        const char* bytes;
        ColorI colour;
        const char* golden;
    };
    const Case cases[] = {
        {FontTextEncodingSingleByte, "\xE9", kE, "bitmapTextExtE9SingleByte"},
        {FontTextEncodingUTF8, "\xE9", kDefault, "bitmapTextExtE9Utf8"},
        {FontTextEncodingUTF8, "\xC3\xA9", kE, nullptr},
        // Single bytes: the two bytes of the UTF-8 form are two characters, neither with a glyph.
        {FontTextEncodingSingleByte, "\xC3\xA9", kDefault, nullptr},
    };
    for (const Case& c : cases) {
        text->setEncoding(c.encoding);
        text->setText(c.bytes);
        EXPECT_EQ(drawn(c.colour).point, Point2I(100, 50)) << c.bytes;
        if (c.golden) {
            EXPECT_TRUE(looksLike(c.golden, 320, 240)) << c.golden;
        }
    }
}

TEST_F(BitmapTextExtTest, NothingDrawnWithoutAFont) {
    run(R"(Text.font = ""; Root.remove(Text); Root.add(Text); Text.setText("B");)");
    EXPECT_FALSE(text->hasTexture());
    EXPECT_EQ(drawn(kB), RectI());
    run(R"(Text.font = "fonts/missing.fnt"; Root.remove(Text); Root.add(Text);)");
    EXPECT_FALSE(text->hasTexture());
    EXPECT_EQ(drawn(kB), RectI());
}
