// Markup layout: the lines, atoms, placed images and line tags a text gives, over a font of
// fixed-width glyphs (size 10: 5 pixels a character, lines 10 tall, baseline 8).
#include "../core_res/discFixture.h"
#include "monoFont.h"

#include "console/console.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gui/markup/guiMLTextLayout.h"

#include <sstream>

namespace {

// One text to lay out. `what` goes only into the failure message, and `expected` is the whole
// string that layout() writes for `text` at `width`, so every line, atom and image must match.
struct Case {
    const char* what;
    std::string text;
    U32 width;
    std::string expected;
};

// Each test lays out texts through one GuiMLTextLayout and compares a printed form of the result.
// MonoFont makes the numbers easy to work out by hand: at size 10 a run of n characters is 5*n
// wide, so a width of 100 holds 20 characters.
class MLLayoutTest : public DiscFixture {
protected:
    // The texture manager must exist before addImage registers a texture with it. The closing
    // takeLog() throws away start-up messages, so a test that compares the log sees just what its
    // own layouts wrote.
    void SetUp() override {
        DiscFixture::SetUp();
        startConsoleOnce();
        TextureManager::create();
        PlatformFont::setFactory(MonoFont::factory);
        GFont::registerResourceTypes();
        // The bitmap cases rest on this size. At 25 tall the image reaches into the third line of
        // 10, so the lines at y 0, 10 and 20 stand beside it and the line at y 30 is the first one
        // clear of it.
        addImage("art/img", 30, 25);
        mLayout.mFontCacheDirectory = "fonts";
        mProfile.fontType = "Mono";
        mProfile.fontSize = 10;
        mProfile.fontColor = ColorI(1, 2, 3, 255);
        mProfile.fontColorLink = ColorI(4, 5, 6, 255);
        mProfile.fontColorLinkHL = ColorI(7, 8, 9, 255);
        takeLog();
    }
    void TearDown() override {
        // The layout caches fonts and images across passes, so it lets go of them while the
        // texture manager still exists. The platform font factory is reset as well, so MonoFont
        // does not stay installed after the test.
        mLayout.freeResources();
        PlatformFont::setFactory(nullptr);
        TextureManager::destroy();
        DiscFixture::TearDown();
    }
    static void addImage(const char* name, U32 w, U32 h) {
        TextureManager::registerTexture(name, new GBitmap(w, h), PlainTexture, false);
    }
    // Eight lowercase hex digits in the order red, green, blue, alpha: ColorI(1, 2, 3, 255) gives
    // "010203ff". They need nine bytes with the terminator.
    static std::string color(const ColorI& c) {
        char out[16];
        std::snprintf(out, sizeof(out), "%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
        return out;
    }
    // One line per laid-out line: "y+height [start,len] div N: atoms", each atom
    // "x,y w'text'" with "~" when clipped and the colour when it is not the profile's.
    std::string layout(const std::string& text, U32 width = 100) {
        // reflow() also returns false for a text that goes past the memory budget, so "no font"
        // stands for any refused layout. A test that must tell the two apart has to read the log.
        mLayout.mTextBuffer.set(text.c_str());
        if (!mLayout.reflow(width, mProfile))
            return "no font";
        std::ostringstream out;
        for (GuiMLTextLayout::Line* line = mLayout.mLineList; line; line = line->next) {
            out << line->y << "+" << line->height << " [" << line->textStart << "," << line->len << "]";
            if (line->divStyle)
                out << " div " << line->divStyle;
            out << ":";
            for (GuiMLTextLayout::Atom* atom = line->atomList; atom; atom = atom->next) {
                // textStart and len count characters, not bytes: the two-byte é takes one
                // position. The substring is a new array that belongs to the caller, hence the
                // delete[] below.
                char* chars = mLayout.mTextBuffer.createSubstring8(atom->textStart, atom->len);
                out << " " << atom->xStart << "," << atom->yStart << " " << atom->width << "'" << chars << "'";
                delete[] chars;
                if (atom->isClipped)
                    out << "~";
                // Both spellings of the base colour are left out; the fixture's profile gives the
                // second. A tag that sets exactly this colour would therefore not show in the
                // output.
                if (color(atom->style->color) != "01020304" && color(atom->style->color) != "010203ff")
                    out << "#" << color(atom->style->color);
                if (atom->link)
                    out << (atom->link->noUnderline ? "@plain" : "@link");
            }
            out << "\n";
        }
        // The list runs from the newest image to the oldest: in the bitmapk case the image at y 30
        // prints before the one at y 0.
        for (GuiMLTextLayout::PlacedBitmap* b = mLayout.mPlacedBitmaps; b; b = b->next)
            out << "bitmap " << b->rect.point.x << "," << b->rect.point.y << " " << b->rect.extent.x << "x"
                << b->rect.extent.y << "\n";
        // mMaxY covers images as well as lines. A lone 25-tall image beside an empty line of 10
        // gives "max 25".
        out << "max " << mLayout.mMaxY;
        return out.str();
    }

    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case with
    // its description and text.
    void runCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(layout(c.text, c.width), c.expected) << c.what << "\n" << c.text;
    }

    // One layout object serves every case in a test, so its font and image caches carry over from
    // one text to the next while the lines are built anew.
    GuiMLTextLayout mLayout;
    GuiMLTextLayout::ProfileStyle mProfile;
};

} // namespace

// A line's range ends with its last atom, so a break or tag that follows text counts for the next
// line: "ab\n<color:ff0000>cd" gives [0,2] and then 1 + 14 + 2 = 17 characters from 2. A line
// without atoms covers the tags it consumed, as the two break tags show. In the baseline case size
// 20 has its baseline at 18 and size 10 at 8, so the small glyph starts at y 10.
TEST_F(MLLayoutTest, LinesAndBreaks) {
    std::vector<Case> cases = {
        {"empty text: one empty line of the profile font", "", 100, "0+10 [0,0]:\nmax 10"},
        {"trailing break: an empty last line", "abc\n", 100, "0+10 [0,3]: 0,0 15'abc'\n10+10 [3,1]:\nmax 20"},
        {"two break tags: an empty line ending after the second", "<br><br>", 100,
         "0+10 [0,4]:\n10+10 [4,4]:\n20+10 [8,0]:\nmax 30"},
        {"tags and spaces between lines belong to the next", "ab\n<color:ff0000>cd", 100,
         "0+10 [0,2]: 0,0 10'ab'\n10+10 [2,17]: 0,10 10'cd'#ff0000ff\nmax 20"},
        {"atoms share one baseline", "<font:Mono:20>A<font:Mono:10>b", 100,
         "0+20 [0,30]: 0,0 10'A' 10,10 5'b'\nmax 20"},
        {"a div tag marks the line ending under it", "<div:3>a\nb", 100,
         "0+10 [0,8] div 3: 0,0 5'a'\n10+10 [8,2]: 0,10 5'b'\nmax 20"},
        {"characters outside ASCII count as one position", "\xC3\xA9<color:ff0000>x", 100,
         "0+10 [0,16]: 0,0 5'\xC3\xA9' 5,0 5'x'#ff0000ff\nmax 10"},
    };
    runCases(cases);
}

// A refused tag becomes ordinary text from its '<' on, 5 pixels a character: the 14 characters of
// "<font:Mono:0>x" are 70 wide. Sizes 0 and 65 are refused and 64 is taken, which gives a 32-pixel
// glyph. Because a text run stops at the next '<', a good tag right after a broken one still
// works.
TEST_F(MLLayoutTest, MalformedTagsStayText) {
    std::vector<Case> cases = {
        {"font size 0", "<font:Mono:0>x", 200, "0+10 [0,14]: 0,0 70'<font:Mono:0>x'\nmax 10"},
        {"font size 65", "<font:Mono:65>x", 200, "0+10 [0,15]: 0,0 75'<font:Mono:65>x'\nmax 10"},
        {"font without size", "<font:Mono:>x", 200, "0+10 [0,13]: 0,0 65'<font:Mono:>x'\nmax 10"},
        {"seven colour digits", "<color:1234567>", 200, "0+10 [0,15]: 0,0 75'<color:1234567>'\nmax 10"},
        {"bitmap with a capital K", "<bitmapK:art/img>", 200, "0+10 [0,17]: 0,0 85'<bitmapK:art/img>'\nmax 10"},
        {"link target with a colon", "<a:http://x>", 200, "0+10 [0,12]: 0,0 60'<a:http://x>'\nmax 10"},
        {"a run stops at the next '<'", "<x<br>y", 200, "0+10 [0,2]: 0,0 10'<x'\n10+10 [2,5]: 0,10 5'y'\nmax 20"},
        {"an unclosed tag at the end", "<color:ff", 200, "0+10 [0,9]: 0,0 45'<color:ff'\nmax 10"},
        {"font size 64 is taken", "<font:Mono:64>x", 200, "0+64 [0,15]: 0,0 32'x'\nmax 64"},
    };
    runCases(cases);
}

// Colour digits are not checked, just computed and cut to a byte. The result for "zz" fits z
// counting as 35: 35*16 + 35 = 595, whose low byte is 83, or 53 in hex. The result for "!!" fits
// -1 for each: -16 - 1 = -17, or ef. Six digits leave alpha at ff. MonoFont::factory refuses only
// "Missing", so the face of 1100 characters is turned down before or outside it, and the text
// keeps size 10.
TEST_F(MLLayoutTest, StylesColoursAndLinks) {
    std::vector<Case> cases = {
        {"zz is 83, a character that is no digit still counts", "<color:zzzzzz>a<color:!!0000>b", 100,
         "0+10 [0,30]: 0,0 5'a'#535353ff 5,0 5'b'#ef0000ff\nmax 10"},
        {"eight digits set alpha", "<color:ff000080>a", 100, "0+10 [0,17]: 0,0 5'a'#ff000080\nmax 10"},
        {"push, two colours, pop", "<color:ff0000>a<spush><color:00ff00>b<color:0000ff>c<spop>d", 200,
         "0+10 [0,59]: 0,0 5'a'#ff0000ff 5,0 5'b'#00ff00ff 10,0 5'c'#0000ffff 15,0 5'd'#ff0000ff\nmax 10"},
        {"pop with nothing pushed", "<spop>a", 100, "0+10 [0,7]: 0,0 5'a'\nmax 10"},
        {"links, gamelinks in any case", "<a:GameLinkX>g</a><a:page2>p</a>q", 200,
         "0+10 [0,33]: 0,0 5'g'@plain 5,0 5'p'@link 10,0 5'q'\nmax 10"},
        {"a font face that cannot be had changes nothing", "<font:" + std::string(1100, 'f') + ":12>a", 200,
         "0+10 [0,1111]: 0,0 5'a'\nmax 10"},
    };
    runCases(cases);
    // Shadow and link settings do not show in the printed form, so this call is made for its side
    // effect and the style is read from the first atom. It has to be read before another layout
    // replaces the lines. The last check shows that none of these tags touches the text colour
    // itself.
    layout("<shadow:2:-1><shadowcolor:102030><linkcolor:405060><linkcolorhl:708090>a");
    GuiMLTextLayout::Style* style = mLayout.mLineList->atomList->style;
    EXPECT_EQ(style->shadowOffset.x, 2);
    EXPECT_EQ(style->shadowOffset.y, -1);
    EXPECT_EQ(color(style->shadowColor), "102030ff");
    EXPECT_EQ(color(style->linkColor), "405060ff");
    EXPECT_EQ(color(style->linkColorHL), "708090ff");
    EXPECT_EQ(color(style->color), "010203ff");
}

// A space at a wrap stays on the line it ends and counts in the atom's width, so "one two " is 40.
// "three four" is exactly 50 and fits a width of 50, while "three fours" needs 55 and sends its
// last word down. Tabs start again at the first stop on each line, and a tab with no stop left
// does not move the pen. In the last case the margin leaves 1 pixel for a 5-pixel glyph; no later
// line would be wider, so the character is consumed without an atom.
TEST_F(MLLayoutTest, WrappingWordsAndTabs) {
    std::string a25(25, 'a');
    std::vector<Case> cases = {
        {"a word longer than the line breaks inside at the line start", a25, 100,
         "0+10 [0,20]: 0,0 100'" + std::string(20, 'a') + "'\n10+10 [20,5]: 0,10 25'aaaaa'\nmax 20"},
        {"in one run, after other words it moves on first", "bb " + a25, 100,
         "0+10 [0,3]: 0,0 15'bb '\n10+10 [3,20]: 0,10 100'" + std::string(20, 'a') +
             "'\n20+10 [23,5]: 0,20 25'aaaaa'\nmax 30"},
        {"as a later atom it moves whole", "bb <color:ff0000>" + a25, 100,
         "0+10 [0,3]: 0,0 15'bb '\n10+10 [3,34]: 0,10 100'" + std::string(20, 'a') +
             "'#ff0000ff\n20+10 [37,5]: 0,20 25'aaaaa'#ff0000ff\nmax 30"},
        {"words wrap at spaces", "one two three four", 50,
         "0+10 [0,8]: 0,0 40'one two '\n10+10 [8,10]: 0,10 50'three four'\nmax 20"},
        {"a run fitting to the pixel stays on the line", "one two three fours", 50,
         "0+10 [0,8]: 0,0 40'one two '\n10+10 [8,6]: 0,10 30'three '\n20+10 [14,5]: 0,20 25'fours'\nmax 30"},
        {"tab stops: 100, 200, then nothing; again on the next line", "<tab:100,200>\ta\tb\tc\n\td", 300,
         "0+10 [0,19]: 100,0 5'a' 200,0 5'b' 205,0 5'c'\n10+10 [19,3]: 100,10 5'd'\nmax 20"},
        {"a tab left of the pen does not move it back", "<tab:10>aaaa\tb", 100,
         "0+10 [0,14]: 0,0 20'aaaa' 20,0 5'b'\nmax 10"},
        {"an empty field ends the list; the rest is text", "<tab:30,,60>\tx", 100,
         "0+10 [0,14]: 0,0 15'60>' 30,0 5'x'\nmax 10"},
        {"a list cut by a line break takes the break with it", "<tab:100\nabc", 100,
         "0+10 [0,12]: 0,0 15'abc'\nmax 10"},
        {"as a cut colour tag keeps it", "<color:100\nabc", 100,
         "0+10 [0,10]: 0,0 50'<color:100'\n10+10 [10,4]: 0,10 15'abc'\nmax 20"},
        {"a list cut by a colon takes the colon with it", "<tab:20:x>\ty", 100,
         "0+10 [0,12]: 0,0 10'x>' 20,0 5'y'\nmax 10"},
        {"a character wider than the line is dropped", "<lmargin%:100>a", 100, "0+10 [0,15]:\n10+10 [15,0]:\nmax 20"},
    };
    runCases(cases);
}

// Percentages are taken from the layout width: 50 and 80 percent of 100 leave 30 pixels, or six
// characters. Centring gives (100 - 15) / 2 = 42. The ellipsis is 15 wide: a clip of 50 leaves 35
// for seven characters, and the atom's width of 50 includes it. With a clip of 30, "aaaa" leaves
// 10, too little for the ellipsis, so the second run is emptied and the first shrinks to 'a' plus
// ellipsis, still 20 wide. A clip of 10 cannot hold the ellipsis at all, and the atom ends up
// empty and without the mark.
TEST_F(MLLayoutTest, MarginsJustificationAndClipping) {
    std::string a20(20, 'a');
    std::vector<Case> cases = {
        {"a right margin beyond the width is the width", "<rmargin:500>" + a20 + "b", 100,
         "0+10 [0,33]: 0,0 100'" + a20 + "'\n10+10 [33,1]: 0,10 5'b'\nmax 20"},
        {"percent margins", "<lmargin%:50><rmargin%:80>aaaaaaa", 100,
         "0+10 [0,32]: 50,0 30'aaaaaa'\n10+10 [32,1]: 50,10 5'a'\nmax 20"},
        {"a left margin of 100 percent is the width minus 1", "<lmargin%:100><rmargin:100>", 100,
         "0+10 [0,27]:\nmax 10"},
        {"centred, rounded down", "<just:center>aaa", 100, "0+10 [0,16]: 42,0 15'aaa'\nmax 10"},
        {"right", "<just:right>aaa", 100, "0+10 [0,15]: 85,0 15'aaa'\nmax 10"},
        {"a run cut in the middle keeps what fits before the ellipsis", "<clip:50>" + a20 + "</clip>", 200,
         "0+10 [0,16]: 0,0 50'aaaaaaa'~\nmax 10"},
        {"the last whole run gets the ellipsis when later runs are cut away",
         "<clip:50>aaaa<color:ff0000>bbbbbb<color:00ff00>cc", 200,
         "0+10 [0,47]: 0,0 20'aaaa' 20,0 30'bbb'~#ff0000ff 50,0 0''#00ff00ff\nmax 10"},
        {"a run cut away shortens the last whole one; text after the closing flush shows",
         "<clip:30>aaaa<color:ff0000>bbbbbb</clip>cc", 200,
         "0+10 [0,42]: 0,0 20'a'~ 20,0 0''#ff0000ff 20,0 10'cc'#ff0000ff\nmax 10"},
        {"a clip ends with its line", "<clip:10>aaaa\naaaa", 200,
         "0+10 [0,9]: 0,0 0''\n10+10 [9,9]: 0,10 20'aaaa'\nmax 20"},
    };
    runCases(cases);
}

// Beside the image 70 pixels remain. "aaaa aaaa aaaa" fills them exactly, and the space after it
// may hang over the edge, hence atoms 75 wide. sbreak adds empty lines until y 30, the first line
// position past the image's bottom at 25; bitmapk does the same before it places its image, so the
// height becomes 30 + 25 = 55. An image that does not fit the band is left out, though its tag is
// still consumed.
TEST_F(MLLayoutTest, BitmapsAreObstacles) {
    std::string words = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa";
    std::vector<Case> cases = {
        {"text flows beside an image until the lines pass its bottom", "<bitmap:art/img>" + words, 100,
         "0+10 [0,31]: 30,0 75'aaaa aaaa aaaa '\n10+10 [31,15]: 30,10 75'aaaa aaaa aaaa '\n"
         "20+10 [46,9]: 30,20 45'aaaa aaaa'\nbitmap 0,0 30x25\nmax 30"},
        {"lines below the image take the whole width", "<bitmap:art/img>" + words + " " + words, 100,
         "0+10 [0,31]: 30,0 75'aaaa aaaa aaaa '\n10+10 [31,15]: 30,10 75'aaaa aaaa aaaa '\n"
         "20+10 [46,15]: 30,20 75'aaaa aaaa aaaa '\n30+10 [61,20]: 0,30 100'aaaa aaaa aaaa aaaa '\n"
         "40+10 [81,14]: 0,40 70'aaaa aaaa aaaa'\nbitmap 0,0 30x25\nmax 50"},
        {"sbreak continues below it", "<bitmap:art/img>ab<sbreak>cd", 100,
         "0+10 [0,18]: 30,0 10'ab'\n10+10 [18,8]:\n20+10 [26,0]:\n30+10 [26,2]: 0,30 10'cd'\n"
         "bitmap 0,0 30x25\nmax 40"},
        {"an image exactly as wide as the band is placed", "<bitmap:art/img>", 30,
         "0+10 [0,16]:\nbitmap 0,0 30x25\nmax 25"},
        {"one pixel wider is not", "<bitmap:art/img>", 29, "0+10 [0,16]:\nmax 10"},
        {"a missing image is not placed", "<bitmap:art/none>x", 100, "0+10 [0,18]: 0,0 5'x'\nmax 10"},
        {"centred images take half the spare room", "<just:center><bitmap:art/img>", 100,
         "0+10 [0,29]:\nbitmap 35,0 30x25\nmax 25"},
        {"the k form continues below other images first", "<bitmap:art/img>ab<bitmapk:art/img>", 100,
         "0+10 [0,18]: 30,0 10'ab'\n10+10 [18,9]:\n20+10 [27,0]:\n30+10 [27,8]:\nbitmap 0,30 30x25\n"
         "bitmap 0,0 30x25\nmax 55"},
    };
    runCases(cases);
}

TEST_F(MLLayoutTest, ImageNamesTooLongForTheNameBufferStayText) {
    // 255 characters: a name, which names no image, so the tag is consumed and nothing shows.
    EXPECT_EQ(layout("<bitmap:" + std::string(255, 'n') + ">x"), "0+10 [0,265]: 0,0 5'x'\nmax 10");
    // 256 characters: the tag is text.
    layout("<bitmap:" + std::string(256, 'n') + ">x", 2000);
    // The text is 8 + 256 + 1 + 1 = 266 characters, or 1330 pixels, so a width of 2000 keeps it in
    // one atom. The assertion stops the test before a null atom would be read.
    ASSERT_NE(mLayout.mLineList->atomList, nullptr);
    EXPECT_EQ(mLayout.mLineList->atomList->textStart, 0u);
    EXPECT_EQ(mLayout.mLineList->atomList->len, 266u);
    EXPECT_EQ(mLayout.mPlacedBitmaps, nullptr);
}

TEST_F(MLLayoutTest, LineTagsAndFailures) {
    // The second <tag:1> is refused with one message and the first keeps its place at y 0. The
    // list runs from the newest tag to the oldest, so tag 2 on the second line, at y 10, comes
    // first.
    layout("<tag:1>a\n<tag:1>b<tag:2>");
    EXPECT_EQ(takeLog(), "GuiMLTextCtrl - can't add duplicate line tags!\n");
    ASSERT_NE(mLayout.mLineTags, nullptr);
    EXPECT_EQ(mLayout.mLineTags->id, 2u);
    EXPECT_EQ(mLayout.mLineTags->y, 10u);
    ASSERT_NE(mLayout.mLineTags->next, nullptr);
    EXPECT_EQ(mLayout.mLineTags->next->id, 1u);
    EXPECT_EQ(mLayout.mLineTags->next->y, 0u);
    EXPECT_EQ(mLayout.mLineTags->next->next, nullptr);

    // Without the profile's font nothing is laid out.
    mProfile.fontType = "";
    // The profile holds just a pointer to this string, so the string must live until fontType is
    // set to another face.
    std::string longFace(1100, 'f');
    mProfile.fontType = longFace.c_str();
    EXPECT_EQ(layout("abc"), "no font");
    // A failed pass drops the lines of the layout before it and clears mDirty all the same. The
    // flag therefore says that a pass has run, not that it succeeded.
    EXPECT_EQ(mLayout.mLineList, nullptr);
    EXPECT_EQ(mLayout.mMaxY, 0u);
    EXPECT_FALSE(mLayout.mDirty);

    // Fonts and images stay cached across passes until the resources are freed.
    mProfile.fontType = "Mono";
    layout("<font:Mono:20>a<bitmap:art/img>");
    // The heads of the two caches are kept to be compared, not followed. If the second pass of the
    // same text leaves them unchanged, it has used the entries that were already there.
    GuiMLTextLayout::Font* fonts = mLayout.mFontCache;
    GuiMLTextLayout::Bitmap* bitmaps = mLayout.mBitmapCache;
    layout("<font:Mono:20>a<bitmap:art/img>");
    EXPECT_EQ(mLayout.mFontCache, fonts);
    EXPECT_EQ(mLayout.mBitmapCache, bitmaps);
    // Freeing also drops the laid-out lines and sets mDirty, so a new pass is due before anything
    // can be read from the layout again.
    mLayout.freeResources();
    EXPECT_EQ(mLayout.mFontCache, nullptr);
    EXPECT_EQ(mLayout.mLineList, nullptr);
    EXPECT_TRUE(mLayout.mDirty);
}

TEST_F(MLLayoutTest, NarrowAndZeroWidthsEnd) {
    // These widths lie around the 5-pixel glyph: nothing, too narrow, exact and one more. The text
    // mixes an image wider than the band, a clip smaller than the ellipsis, tabs and a left margin
    // beyond every width. The point is that the pass ends and succeeds; what it lays out is not
    // compared.
    for (U32 width : {0u, 1u, 4u, 5u, 6u}) {
        std::string out = layout("<bitmap:art/img><clip:3>abc</clip> de\tf<tab:1,2>\tg<lmargin:9>h", width);
        EXPECT_NE(out, "no font") << width;
    }
}

namespace {

// A text whose layout would pass the pool's budget (a link on every character, and a tab list
// of as many stops) is refused with a message and an empty result, and the next pass of a short
// text lays out as before.
TEST_F(MLLayoutTest, ALayoutPastItsBudgetIsRefusedWithAMessage) {
    std::string links;
    for (int i = 0; i < 60000; ++i)
        links += "<a:x>y</a>";
    std::string tabs = "<tab:1";
    // With the first stop this makes 1048576 + 16 + 1 = 1048593 stops in a single tag.
    for (int i = 0; i < (1 << 20) + 16; ++i)
        tabs += ",1";
    tabs += ">a";
    for (const std::string* text : {&links, &tabs}) {
        // reflow() is called directly because layout() would report the refusal as "no font".
        // takeLog() empties the log on each round, so each text has to produce its own message.
        mLayout.mTextBuffer.set(text->c_str());
        EXPECT_FALSE(mLayout.reflow(1000, mProfile));
        EXPECT_EQ(mLayout.mLineList, nullptr);
        EXPECT_NE(takeLog().find("GuiMLTextCtrl: not enough memory for its layout"), std::string::npos);
    }
    // The same layout object is used again, which shows that a refused pass leaves nothing behind
    // that would spoil the next one.
    EXPECT_EQ(layout("ab"), "0+10 [0,2]: 0,0 10'ab'\nmax 10");
}

} // namespace
