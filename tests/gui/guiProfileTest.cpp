// Profiles and cursors: copying from "GuiDefaultProfile", counted loading of the font and bitmap,
// bitmap-array cutting, the profile console type.
#include "guiTestSupport.h"

#include "imageTestSupport.h"

#include "gfx/gBitmap.h"
#include "gfx/gFont.h"

#include <string>

namespace {

GBitmap* picture(const std::vector<std::string>& rows) {
    return charPicture(rows);
}

// Takes ownership of the picture and frees it on return; the rectangles are plain values and
// outlive it. In these pictures "." is the separator.
std::vector<RectI> cut(const std::vector<std::string>& rows) {
    std::unique_ptr<GBitmap> b(picture(rows));
    std::vector<RectI> rects;
    EXPECT_GE(cutBitmapArray(*b, rects), 0);
    return rects;
}

} // namespace

TEST(BitmapArray, OnlyRowsStartingAtColumnZeroCount) {
    EXPECT_TRUE(cut({"...", ".a.", "..."}).empty());
}

// The rectangles are x, y, width and height. The separator lines above and below are left out, so
// the row starts at y 1 and is 4 tall, and a single separator column parts the images.
TEST(BitmapArray, RowOfSubImagesBetweenSeparatorLines) {
    const std::vector<RectI> rects = cut({
        "........",
        "aa.bbb.c",
        "aa.bbb.c",
        "aa.bbb.c",
        "aa.bbb.c",
        "........",
    });
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], RectI(0, 1, 2, 4));
    EXPECT_EQ(rects[1], RectI(3, 1, 3, 4));
    EXPECT_EQ(rects[2], RectI(7, 1, 1, 4));
}

// The first image has its left column set only at y 1, so its height is 1 although its other
// columns go on to y 3. Images are looked for along the top line of a row: at y 5 only "c" stands
// there, so the "dddd" one line lower makes no rectangle.
TEST(BitmapArray, HeightIsMeasuredAlongTheLeftColumn) {
    const std::vector<RectI> rects = cut({
        "......",
        "aaa.bb",
        ".aa.bb",
        ".aa.bb",
        "......",
        "c.....",
        "c.dddd",
    });
    // The first image's left column is one pixel tall; the second row starts at y 5.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], RectI(0, 1, 3, 1));
    EXPECT_EQ(rects[1], RectI(4, 1, 2, 3));
    EXPECT_EQ(rects[2], RectI(0, 5, 1, 2));
}

// The result of -1 keeps a format that cannot be read apart from 0, a readable picture without
// rows.
TEST(BitmapArray, UnreadableSeparatorIsReported) {
    GBitmap b(4, 4, false, GBitmap::RGB565);
    std::vector<RectI> rects;
    EXPECT_EQ(cutBitmapArray(b, rects), -1);
    EXPECT_TRUE(rects.empty());
}

class GuiProfileTest : public GuiMediaTest {};

// The copy is made when a profile is created. Early comes before the default exists and keeps the
// built-in values, such as a border thickness of 1. Later takes the default's values first and
// then its own fields, so its border is 1 while the thickness of 3 is copied.
TEST_F(GuiProfileTest, NewProfilesCopyTheDefaultAsItStood) {
    run("new GuiControlProfile(Early) { fillColor = \"1 2 3 4\"; };");
    run(R"(new GuiControlProfile(GuiDefaultProfile) {
        tab = true; canKeyFocus = true; opaque = true; modal = true; mouseOverSelected = true;
        fillColor = "10 20 30 40"; border = 4; borderThickness = 3; fontType = "DejaVu Sans"; fontSize = 14;
        fontColors[7] = "7 7 7 7"; fontColorHL = "9 9 9 9"; justify = "center"; textOffset = "2 3";
        autoSizeWidth = true; numbersOnly = true; cursorColor = "5 6 7 8"; bitmap = "copiedFrame"; fontCharset = GREEK;
    };)");
    run("new GuiControlProfile(Later) { border = 1; };");
    GuiControlProfile* early = find<GuiControlProfile>("Early");
    EXPECT_EQ(early->mBorderThickness, 1);
    EXPECT_EQ(early->mFillColor, ColorI(1, 2, 3, 4));
    EXPECT_FALSE(early->mTabable);
    EXPECT_EQ(run("echo(Later.fillColor @ \"|\" @ Later.border @ \"|\" @ Later.borderThickness @ \"|\" @ "
                  "Later.fontType @ \"|\" @ Later.fontColors[7] @ \"|\" @ Later.fontColorHL @ \"|\" @ Later.justify "
                  "@ \"|\" @ Later.textOffset @ \"|\" @ Later.cursorColor @ \"|\" @ Later.bitmap @ \"|\" @ "
                  "Later.fontCharset);"),
              "10 20 30 40|1|3|DejaVu Sans|7 7 7 7|9 9 9 9|center|2 3|5 6 7 8|copiedFrame|GREEK\n");
    GuiControlProfile* later = find<GuiControlProfile>("Later");
    EXPECT_TRUE(later->mTabable && later->mCanKeyFocus && later->mOpaque && later->mModal);
    EXPECT_TRUE(later->mAutoSizeWidth && later->mNumbersOnly);
    EXPECT_FALSE(later->mMouseOverSelected); // not copied
    // The load count belongs to each profile and starts at zero, whatever was copied.
    EXPECT_EQ(later->getRefCount(), 0);
    EXPECT_EQ(later->getGroup(), Sim::gGuiDataGroup);
}

TEST_F(GuiProfileTest, FontAndBitmapLoadOnTheFirstCountAndGoOnTheLast) {
    GBitmap* frame = picture({"....", "ab..", "...."});
    // Registering the picture under the name "frame" lets the profile find it without a file, and
    // this handle keeps the texture alive while the profile lets go of its own.
    TextureHandle keep(TextureManager::registerTexture("frame", frame, KeepBitmapTexture, false));
    run("new GuiControlProfile(P) { fontType = \"DejaVu Sans\"; fontSize = 14; bitmap = \"frame\"; border = -2; };");
    GuiControlProfile* p = find<GuiControlProfile>("P");
    EXPECT_EQ(p->getFont(), nullptr);
    p->incRefCount();
    ASSERT_NE(p->getFont(), nullptr);
    EXPECT_EQ(p->getFont()->getHeight(), GFont::create("DejaVu Sans", 14, "fonts")->getHeight());
    EXPECT_TRUE(bool(p->mTextureHandle));
    // "a" and "b" touch without a separator between them, so they make one image despite their
    // different colours.
    EXPECT_EQ(p->mBitmapArrayRects.size(), 1u); // cut at the first count for border -2
    // The count goes to 2 and back to 1, which must leave the font loaded; only the next decrement
    // reaches zero and drops it.
    p->incRefCount();
    p->decRefCount();
    EXPECT_NE(p->getFont(), nullptr);
    p->decRefCount();
    EXPECT_EQ(p->getFont(), nullptr);
    EXPECT_FALSE(bool(p->mTextureHandle));
    EXPECT_EQ(p->mBitmapArrayRects.size(), 1u); // the rectangles stay
    p->decRefCount();                           // nothing below zero
    EXPECT_EQ(p->getRefCount(), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(GuiProfileTest, LoadFailuresAreReported) {
    run("new GuiControlProfile(P) { fontType = \"No Such Face\"; fontSize = 9; bitmap = \"missing\"; };"
        "new GuiControlProfile(Q);");
    // Throws away what creating the profiles wrote, so that the text read next comes from the
    // loading alone.
    log();
    find<GuiControlProfile>("P")->incRefCount();
    const std::string out = log();
    EXPECT_NE(out.find("Failed to load profile bitmap (missing)"), std::string::npos) << out;
    // A profile without a bitmap has nothing to load: no message about it.
    find<GuiControlProfile>("Q")->incRefCount();
    EXPECT_EQ(log().find("bitmap"), std::string::npos);
}

// An empty result is not remembered, so the array is cut again on the next call; once rectangles
// are found, they are kept and the picture is not read again.
TEST_F(GuiProfileTest, BitmapArrayIsCutOnce) {
    GBitmap* strip = picture({".......", ".aa.bb.", "......."});
    TextureHandle keep(TextureManager::registerTexture("strip", strip, KeepBitmapTexture, false));
    run("new GuiControlProfile(P) { bitmap = \"strip\"; };");
    GuiControlProfile* p = find<GuiControlProfile>("P");
    p->incRefCount();
    EXPECT_TRUE(p->mBitmapArrayRects.empty()); // border 0: not cut at the count
    EXPECT_EQ(p->constructBitmapArray(), 0);   // no row starts at x = 0
    // Changes one colour byte of the pixel at x 0, y 1, so it differs from the separator. It joins
    // the "aa" beside it, and the row now holds two images, at x 0 to 2 and x 4 to 5.
    strip->getAddress(0, 1)[1] = 1;            // now one does
    EXPECT_EQ(p->constructBitmapArray(), 2);
    strip->getAddress(0, 1)[1] = 0;
    // The pixel is a separator again, so a fresh cut would find 0; getting 2 shows that the kept
    // rectangles were used.
    EXPECT_EQ(p->constructBitmapArray(), 2); // cached
    p->decRefCount();
}

TEST_F(GuiProfileTest, ButtonSoundsPlayThroughTheInstalledAudio) {
    // Without audio installed the sound fields name any object and nothing plays.
    run("new ScriptObject(ClickSound); new GuiControlProfile(P) { soundButtonDown = ClickSound; };");
    GuiControlProfile* p = find<GuiControlProfile>("P");
    ASSERT_EQ(p->mSoundButtonDown, Sim::findObject("ClickSound"));
    Gui::playSound(p->mSoundButtonDown);
    // Static, so that the lambdas can reach it without capturing anything. It therefore keeps its
    // contents when the test is repeated in one process, and has to be cleared first.
    static std::vector<std::string> played;
    played.clear();
    GuiSound sound;
    sound.createSource = [](SimObject* profile) -> U32 {
        played.push_back(std::string("source ") + profile->getName());
        return 7;
    };
    sound.play = [](U32 handle) { played.push_back("play " + std::to_string(handle)); };
    Gui::setSound(sound);
    Gui::playSound(p->mSoundButtonDown);
    Gui::playSound(p->mSoundButtonOver); // none set
    // The handle returned by createSource is the one passed to play. The button-over sound is not
    // set and adds no entry.
    EXPECT_EQ(played, (std::vector<std::string>{"source ClickSound", "play 7"}));
    EXPECT_EQ(Gui::audioProfileFieldType(), -1);
}
