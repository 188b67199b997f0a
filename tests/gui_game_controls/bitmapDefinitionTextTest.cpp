// Definition text: the definitions reader, UTF-8 decoding, glyph placement, word wrapping with
// its breaks kept outside the text, and scrolling by lines.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/guiBitmapTextCtrl2.h"

#include <cstring>

namespace {

const ColorI kA(250, 0, 0), kE(0, 250, 0), kB(0, 0, 250), kOther(250, 250, 250);

GBitmap* glyphBitmap() {
    GBitmap* b = new GBitmap(64, 64, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < 64; y++)
        for (U32 x = 0; x < 64; x++) {
            const ColorI c = y >= 20 ? ColorI(0, 0, 0, 0) : x < 10 ? kA : x < 20 ? ColorI(0, 0, 0, 0) : x < 30 ? kE
                                                                     : x < 40                          ? kB
                                                                                                       : kOther;
            U8* p = b->getAddress(S32(x), S32(y));
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
        }
    return b;
}

const char kDefinitions[] = "info face=\"Test\"\n"
                            "chars count=4\n"
                            "char id=65 x=0 y=0 width=10 height=20 xoffset=1 yoffset=2 xadvance=11 page=0 chnl=0\n"
                            "char id=32   x=10 y=0 width=4 height=20 xoffset=0 yoffset=0 xadvance=5\n"
                            "char id=233 x=20 y=0 width=10 height=20 xoffset=0 yoffset=0 xadvance=11\n"
                            "char id=66 x=30 y=0 width=10 height=20 xoffset=0 yoffset=0 xadvance=11\n"
                            "char id=66 x=40 y=0 width=10 height=20 xoffset=0 yoffset=0 xadvance=11\n"
                            "kerning first=65 second=66 amount=-1\n"
                            "char id=67 x=40 y=0 width=10 height=20 xoffset=0 yoffset=0 xadvance=11";

} // namespace

TEST(DecodeUTF8Test, Table) {
    struct Case {
        const char* bytes;
        S32 code;
        unsigned int length;
    };
    const Case cases[] = {
        {"A", 65, 1},           {"\xC3\xA9", 233, 2},     {"\xE2\x82\xAC", 0x20AC, 3}, {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xA9", -1, 0},        {"\xC0\x80", -1, 0},      {"\xC1\xBF", -1, 0},         {"\xE2\x82", -1, 0},
        {"\xF8\x80\x80", -1, 0}, {"\xE0\x80\x80", 0, 3}, // overlong 3-byte forms are not rejected
    };
    for (const Case& c : cases) {
        unsigned int length = 0;
        EXPECT_EQ(DecodeUTF8(c.bytes, &length), c.code) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
}

TEST(CharDefinitionsTest, ReaderTakesCharLinesEndedByALineFeed) {
    std::vector<GuiBitmapTextCtrl2::CharDef> defs;
    GuiBitmapTextCtrl2::parseDefinitions(kDefinitions, sizeof(kDefinitions) - 1, defs);
    // info, chars and kerning lines are ignored; the last line has no line feed and is lost.
    ASSERT_EQ(defs.size(), 5u);
    EXPECT_EQ(defs[0].id, 65);
    EXPECT_EQ(defs[0].xoffset, 1);
    EXPECT_EQ(defs[0].yoffset, 2);
    EXPECT_EQ(defs[0].xadvance, 11);
    EXPECT_EQ(defs[1].id, 32); // runs of blanks separate tokens
    EXPECT_EQ(defs[1].x, 10);
    // Reading stops after xadvance; keys that don't appear stay 0.
    defs.clear();
    const char more[] = "char id=7 xadvance=3 width=9\nchar\tid=8\nchar junk\n";
    GuiBitmapTextCtrl2::parseDefinitions(more, sizeof(more) - 1, defs);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].width, 0);
    EXPECT_EQ(defs[0].xadvance, 3);
    EXPECT_EQ(defs[1].id, 0);
}

class BitmapDefinitionTextTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mGlyphs = gametest::plainTexture("glyphs", glyphBitmap());
        mDisc.writeFile("fonts/test.fnt", std::vector<U8>(kDefinitions, kDefinitions + sizeof(kDefinitions) - 1));
        const char tall[] = "char id=65 width=10 height=300 xadvance=11\nchar id=66 width=10 height=50 xadvance=11\n";
        mDisc.writeFile("fonts/tall.fnt", std::vector<U8>(tall, tall + sizeof(tall) - 1));
        mDisc.remount();
        run(R"(new GuiControlProfile(WhiteText) { fontColor = "255 255 255 255"; };
               new GuiControl(Root) { profile = Black; extent = "640 480";
                   // Named apart from the other text controls' tests: a script name keeps the
                   // class it was first given for the rest of the run.
                   new GuiBitmapTextCtrl2(DefText) { profile = WhiteText; position = "100 50"; extent = "100 100";
                       bitmap = "glyphs"; definitions = "fonts/test.fnt"; };
               };
               Canvas.setContent(Root);)");
        text = find<GuiBitmapTextCtrl2>("DefText");
        ASSERT_NE(text, nullptr);
    }
    void TearDown() override {
        mGlyphs = TextureHandle();
        GameControlTest::TearDown();
    }
    RectI drawn(const ColorI& c) {
        frameAt(1000);
        return gametest::findColour(guitest::efb(640, 480), 640, 480, c);
    }
    GuiBitmapTextCtrl2* text = nullptr;
    TextureHandle mGlyphs;
};

TEST_F(BitmapDefinitionTextTest, GlyphPlacementScaleAndAdvance) {
    ASSERT_EQ(text->getDefinitions().size(), 5u);
    EXPECT_EQ(text->getLineHeight(), 20);
    run(R"(DefText.scale = 2; DefText.setText("A");)");
    // Offsets are not scaled: (100 + 1, 50 + 2), 20 x 40.
    EXPECT_EQ(drawn(kA), RectI(101, 52, 20, 40));
    // The pen advances 2 x 11; a repeated id uses its first definition (blue, not white).
    run(R"(DefText.setText("AB");)");
    EXPECT_EQ(drawn(kB), RectI(122, 50, 20, 40));
    EXPECT_EQ(drawn(kOther), RectI());
}

TEST_F(BitmapDefinitionTextTest, Utf8AndBadBytes) {
    run("DefText.setText(\"\\xc3\\xa9B\");");
    EXPECT_EQ(drawn(kE), RectI(100, 50, 10, 20));
    EXPECT_EQ(drawn(kB), RectI(111, 50, 10, 20));
    // A lone continuation byte and 0xC0 0x80 are skipped a byte at a time, without advancing.
    run("DefText.setText(\"\\xa9\\xc0\\x80B\");");
    EXPECT_EQ(drawn(kB), RectI(100, 50, 10, 20));
}

TEST_F(BitmapDefinitionTextTest, WrapBreaksKeptOutsideTheTextAndScrolling) {
    run(R"(DefText.setText("AAAAAA AAAAAA AAAAAB");)");
    frameAt(1000);
    // Three lines: the blanks at 6 and 13 break them; the text reads back as it was set.
    EXPECT_EQ(text->getBreaks(), (std::vector<S32>{6, 13}));
    EXPECT_EQ(text->getWrappedLines(), 2);
    EXPECT_EQ(run("echo(DefText.text);"), "AAAAAA AAAAAA AAAAAB\n");
    EXPECT_EQ(drawn(kB), RectI(100 + 5 * 11, 50 + 40, 10, 20));
    EXPECT_TRUE(looksLike("bitmapDefinitionWrap", 320, 240));
    run("DefText.addDrawFromLine(); DefText.addDrawFromLine(); DefText.addDrawFromLine();");
    EXPECT_EQ(text->getDrawFromLine(), 2);
    // The third line moves up two line heights; the first two are not drawn.
    EXPECT_EQ(drawn(kB), RectI(155, 50, 10, 20));
    EXPECT_EQ(drawn(kA), RectI(101, 52, 54, 20));
    run("DefText.drawFromBegin(); DefText.delDrawFromLine();");
    EXPECT_EQ(text->getDrawFromLine(), 0);
}

TEST_F(BitmapDefinitionTextTest, WrappingSwitchedOffAndOnAgainWrapsAgain) {
    run(R"(DefText.setText("AAAAAA AAAAAA AAAAAB");)");
    frameAt(1000);
    // Unwrapped, the last glyph lies past the control's right edge, clipped away.
    run("DefText.wrapping = false;");
    EXPECT_EQ(drawn(kB), RectI());
    EXPECT_TRUE(text->getBreaks().empty());
    EXPECT_EQ(text->getWrappedLines(), 0);
    run("DefText.wrapping = true;");
    EXPECT_EQ(drawn(kB), RectI(100 + 5 * 11, 50 + 40, 10, 20));
    EXPECT_EQ(text->getBreaks(), (std::vector<S32>{6, 13}));
    EXPECT_EQ(text->getWrappedLines(), 2);
}

TEST_F(BitmapDefinitionTextTest, AWordWiderThanTheControlIsNotBroken) {
    run(R"(DefText.extent = "30 100"; DefText.setText("AAAAAB");)");
    frameAt(1000);
    // It runs past the right edge on one line (the canvas clips it); each pass of the edge
    // still counts a line.
    EXPECT_TRUE(text->getBreaks().empty());
    EXPECT_EQ(text->getWrappedLines(), 2);
    EXPECT_EQ(drawn(kB), RectI());
    EXPECT_EQ(drawn(kA), RectI(101, 52, 29, 20));
}

TEST_F(BitmapDefinitionTextTest, TallLineHeightKeptWhole) {
    run(R"(DefText.definitions = "fonts/tall.fnt"; Root.remove(DefText); Root.add(DefText);)");
    EXPECT_EQ(text->getLineHeight(), 300);
    run(R"(DefText.definitions = ""; Root.remove(DefText); Root.add(DefText); DefText.setText("A");)");
    EXPECT_TRUE(text->getDefinitions().empty());
    EXPECT_EQ(drawn(kA), RectI());
}
