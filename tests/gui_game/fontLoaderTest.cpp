// Bitmap-font descriptors: what the reader takes from hand-made files, and the cache that reads
// each name once.
#include "../core_res/discFixture.h"

#include "gui/game/CFontLoader.h"

#include <cstring>

namespace {

class FontLoaderTest : public DiscFixture {
protected:
    TFontData parse(const std::string& text, const char* path = "fonts/test.fnt") {
        TFontData font;
        CFontLoaderTextFormat reader;
        reader.Parse(&font, text.data(), U32(text.size()), path);
        return font;
    }
    static std::string describe(const SCharDescr& c) {
        std::string out = std::to_string(c.id) + ":" + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                          std::to_string(c.width) + "x" + std::to_string(c.height) + " off " +
                          std::to_string(c.xoffset) + "," + std::to_string(c.yoffset) + " adv " +
                          std::to_string(c.xadvance) + " page " + std::to_string(c.page) + " chnl " +
                          std::to_string(c.chnl);
        for (U32 i = 0; i < c.kerningCount; i += 2)
            out += " k" + std::to_string(c.kerning[i]) + "=" + std::to_string(c.kerning[i + 1]);
        return out;
    }
    static std::string ids(const TFontData& font) {
        std::string out;
        for (const SCharDescr& c : font.chars)
            out += std::to_string(c.id) + " ";
        return out;
    }
};

const char kDescriptor[] =
    "info face=\"DejaVu Sans\" size=32 bold=0 italic=0 outline=2\n"
    "common lineHeight=38 base=30 scaleW=256 scaleH=128 pages=1 packed=1\n"
    "page id=0 file=\"dejavu_0.png\"\n"
    "chars count=3\n"
    "char id=65 x=10 y=20 width=18 height=24 xoffset=-1 yoffset=6 xadvance=17 page=0 chnl=15\n"
    "char id=66   x=30  y=20 width=16 height=24 xoffset=1 yoffset=6 xadvance=18 page=0 chnl=15\n"
    "char id=65 x=99 y=99 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=0 chnl=15\n"
    "kernings count=2\n"
    "kerning first=65 second=86 amount=-2\n"
    "kerning first=66 second=65 amount=1\n";

} // namespace

TEST_F(FontLoaderTest, ReadsTheDescriptorSubset) {
    TFontData font = parse(kDescriptor);
    EXPECT_EQ(font.lineHeight, 38);
    EXPECT_EQ(font.base, 30);
    EXPECT_EQ(font.scaleW, 256);
    EXPECT_EQ(font.scaleH, 128);
    EXPECT_TRUE(font.hasOutline);
    EXPECT_STREQ(font.pageFile, "fonts/dejavu_0.png");
    ASSERT_EQ(font.chars.size(), 3u);
    EXPECT_EQ(describe(font.chars[0]), "65:10,20 18x24 off -1,6 adv 17 page 0 chnl 0 k86=-2");
    EXPECT_EQ(describe(font.chars[1]), "66:30,20 16x24 off 1,6 adv 18 page 0 chnl 0 k65=1");
    // The first of two records of a character is the one used.
    EXPECT_EQ(font.getChar(65).x, 10);
    EXPECT_EQ(describe(font.getChar(67)), describe(SCharDescr()));
}

TEST_F(FontLoaderTest, LineRulesAndQuirks) {
    struct Case {
        const char* what;
        std::string text;
        const char* path;
        std::string expected; // "lineHeight base scaleW scaleH outline | page | ids"
    } cases[] = {
        {"last line without a line feed is lost", "char id=1\nkerning first=1 second=2 amount=3", "f.fnt",
         "0 0 1 1 0 || 1 "},
        {"count lines are not char or kerning lines", "chars count=5\nkernings count=1\n", "f.fnt", "0 0 1 1 0 || "},
        {"keys are matched with their letter case", "Char id=1\nCOMMON lineHeight=5\ncommon lineheight=5\n", "f.fnt",
         "0 0 1 1 0 || "},
        {"blanks around '=' set nothing", "common lineHeight = 40 base=3\n", "f.fnt", "0 3 1 1 0 || "},
        {"no scale gives 1, and 0 reads as 1", "common lineHeight=9\ncommon scaleW=0 scaleH=0\n", "f.fnt",
         "0 0 1 1 0 || "},
        {"a later value wins and unparsable values leave it", "common base=4 base=7 lineHeight=x2\n", "f.fnt",
         "0 7 1 1 0 || "},
        {"values keep their low 16 bits", "common lineHeight=65537 base=-65535\n", "f.fnt", "1 1 1 1 0 || "},
        {"tabs do not separate tokens", "common\tlineHeight=3 base=4\n", "f.fnt", "0 0 1 1 0 || "},
        {"CR LF: numbers read, a last page token keeps its quote",
         "common lineHeight=12 base=9\r\npage id=0 file=\"p.png\"\r\nchar id=7 xadvance=5\r\n", "dir/f.fnt",
         "12 9 1 1 0 |dir/p.png\"| 7 "},
        {"CR LF with a token after the page name", "page file=\"p.png\" id=0\r\n", "f.fnt", "0 0 1 1 0 |p.png| "},
        {"descriptor without folder gives the bare page name", "page id=0 file=\"page.png\"\n", "font.fnt",
         "0 0 1 1 0 |page.png| "},
        {"nested folders", "page id=0 file=\"page.png\"\n", "a/b/font.fnt", "0 0 1 1 0 |a/b/page.png| "},
        {"a later page line replaces the name", "page file=\"one.png\"\npage file=\"two.png\"\n", "f.fnt",
         "0 0 1 1 0 |two.png| "},
        {"a page name without its quote names nothing", "page file=\"one.png\"\npage file=two.png\n", "f.fnt",
         "0 0 1 1 0 |one.png| "},
        {"an empty page name names nothing", "page file=\"\"\n", "f.fnt", "0 0 1 1 0 || "},
        {"outline needs packed", "info outline=1\ncommon packed=0\n", "f.fnt", "0 0 1 1 0 || "},
        {"packed needs outline before it", "common packed=1\ninfo outline=1\n", "f.fnt", "0 0 1 1 0 || "},
        {"a char line without id describes character 0", "char x=4\n", "f.fnt", "0 0 1 1 0 || 0 "},
        {"ids below -1 are ignored", "char id=-2 x=4\nchar id=3\n", "f.fnt", "0 0 1 1 0 || 3 "},
        {"a zero byte ends the text", std::string("char id=1\nchar id=2\n\0char id=3\n", 31), "f.fnt",
         "0 0 1 1 0 || 1 2 "},
        {"a 256-byte line is read", "common base=5" + std::string(256 - 13, ' ') + "\nchar id=1\n", "f.fnt",
         "0 5 1 1 0 || 1 "},
        {"a longer line is read as its first 256 bytes",
         "common base=5" + std::string(244, ' ') + "base=6\nchar id=1\n", "f.fnt", "0 5 1 1 0 || 1 "},
        {"the byte after the first 256 is dropped and the rest is a line of its own",
         "common base=5" + std::string(243, ' ') + "Xchar id=7\nchar id=1\n", "f.fnt", "0 5 1 1 0 || 7 1 "},
        {"a 512-byte run makes two lines and a third from the rest",
         "info outline=1" + std::string(242, ' ') + "Ycommon packed=1" + std::string(241, ' ') + "Zchar id=4\n",
         "f.fnt", "0 0 1 1 1 || 4 "},
    };
    for (const Case& c : cases) {
        TFontData font = parse(c.text, c.path);
        std::string got = std::to_string(font.lineHeight) + " " + std::to_string(font.base) + " " +
                          std::to_string(font.scaleW) + " " + std::to_string(font.scaleH) + " " +
                          std::to_string(font.hasOutline) + " |" + font.pageFile + "| " + ids(font);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(FontLoaderTest, PageNameLimits) {
    std::string name63 = std::string(59, 'n') + ".png";
    std::string name64 = std::string(60, 'n') + ".png";
    EXPECT_EQ(std::string(parse("page file=\"" + name63 + "\"\n", "f.fnt").pageFile), name63);
    EXPECT_STREQ(parse("page file=\"" + name64 + "\"\n", "f.fnt").pageFile, "");
    // The joined path holds at most 127 characters.
    std::string folder64 = std::string(63, 'd') + "/";
    EXPECT_EQ(std::string(parse("page file=\"" + name63 + "\"\n", (folder64 + "f.fnt").c_str()).pageFile),
              folder64 + name63);
    std::string folder65 = std::string(64, 'd') + "/";
    EXPECT_STREQ(parse("page file=\"" + name63 + "\"\n", (folder65 + "f.fnt").c_str()).pageFile, "");
}

TEST_F(FontLoaderTest, DefaultGlyphAndKerningLimits) {
    std::string text = "kerning first=65 second=1 amount=1\n"
                       "char id=-1 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7 page=8 chnl=9\n"
                       "char id=65 xadvance=10\n"
                       "char id=300 xadvance=10\n"
                       "kerning first=300 second=65 amount=2\n"
                       "kerning first=-1 second=65 amount=2\n";
    for (int i = 0; i < 16; i++)
        text += "kerning first=65 second=" + std::to_string(100 + i) + " amount=-" + std::to_string(i) + "\n";
    TFontData font = parse(text);
    EXPECT_EQ(describe(font.defaultChar), "0:1,2 3x4 off 5,6 adv 7 page 8 chnl 0");
    EXPECT_EQ(describe(font.getChar(1000)), describe(font.defaultChar));
    ASSERT_EQ(font.chars.size(), 2u);
    const SCharDescr& a = font.chars[0];
    EXPECT_EQ(a.kerningCount, 30);
    EXPECT_EQ(a.kerning[0], 100);
    EXPECT_EQ(a.kerning[28], 114);
    EXPECT_EQ(a.kerning[29], -14);
    EXPECT_EQ(a.kerning[30], 0);
    EXPECT_EQ(font.chars[1].kerningCount, 0);
}

TEST_F(FontLoaderTest, TheCacheReadsEachNameOnce) {
    writeFile("fonts/menu.fnt", "common lineHeight=20\nchar id=65 xadvance=9\n");
    remount();
    CFontLoaderManager cache;
    TFontData* menu = cache.GetFontData("fonts/menu.fnt");
    EXPECT_STREQ(menu->name, "fonts/menu.fnt");
    EXPECT_EQ(menu->lineHeight, 20);
    // A changed file is not read again.
    writeFile("fonts/menu.fnt", "common lineHeight=30\n");
    remount();
    EXPECT_EQ(cache.GetFontData("fonts/menu.fnt"), menu);
    EXPECT_EQ(menu->lineHeight, 20);
    EXPECT_EQ(menu->chars.size(), 1u);

    // Missing fonts are cached empty, and stay so when the file appears later.
    TFontData* missing = cache.GetFontData("fonts/missing.fnt");
    EXPECT_TRUE(missing->chars.empty());
    EXPECT_STREQ(missing->pageFile, "");
    EXPECT_EQ(missing->getChar(65).xadvance, 0);
    writeFile("fonts/missing.fnt", "char id=65 xadvance=9\n");
    remount();
    EXPECT_EQ(cache.GetFontData("fonts/missing.fnt"), missing);
    EXPECT_TRUE(missing->chars.empty());

    // Names compare with their letter case; the disc does not.
    TFontData* upper = cache.GetFontData("fonts/MENU.fnt");
    EXPECT_NE(upper, menu);
    EXPECT_EQ(upper->lineHeight, 30);
    TFontData* empty = cache.GetFontData("");
    EXPECT_TRUE(empty->chars.empty());
    EXPECT_EQ(cache.GetFontData(nullptr), empty);
    EXPECT_EQ(cache.getCount(), 4u);
    EXPECT_EQ(takeLog(), "");
}
