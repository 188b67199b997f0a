// The bitmap-font generator against the controls that read its files: the committed disc fonts
// are what the tool makes from DejaVu, the descriptor, definitions and grid with offsets read as
// the tool meant them, and the three text controls draw a known string with them.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gui/game/CFontLoader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<U8> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kFontFiles[] = {".png", ".fnt", ".def", "-grid.png", "-grid.txt"};

} // namespace

TEST(BitmapFontTool, CommittedDiscFontsAreWhatTheToolMakes) {
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu))
        GTEST_SKIP() << "DejaVu fonts are not installed";
    char pattern[] = "/tmp/brask-bitmapfont-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    ASSERT_EQ(std::system(
                  (std::string(BRASK_BITMAPFONT) + " " + dejavu + " 20 " + dir.string() + " menu >/dev/null").c_str()),
              0);
    const std::filesystem::path disc = std::filesystem::path(BRASK_SOURCE_DIR) / "disc/fonts";
    for (const char* suffix : kFontFiles)
        EXPECT_EQ(readFile(dir / (std::string("menu") + suffix)), readFile(disc / (std::string("menu") + suffix)))
            << suffix;
    // Bad arguments fail with a message, writing nothing.
    EXPECT_NE(
        std::system(
            (std::string(BRASK_BITMAPFONT) + " /nonexistent.ttf 20 " + dir.string() + " other 2>/dev/null").c_str()),
        0);
    EXPECT_NE(std::system(
                  (std::string(BRASK_BITMAPFONT) + " " + dejavu + " 0 " + dir.string() + " other 2>/dev/null").c_str()),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.fnt"));
    std::filesystem::remove_all(dir);
}

class BitmapFontFilesTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        const std::filesystem::path disc = std::filesystem::path(BRASK_SOURCE_DIR) / "disc/fonts";
        for (const char* suffix : kFontFiles)
            mDisc.writeFile(std::string("fonts/menu") + suffix, readFile(disc / (std::string("menu") + suffix)));
        mDisc.remount();
    }
};

TEST_F(BitmapFontFilesTest, DescriptorReadsAsWritten) {
    const TFontData* font = gFontLoaderManager.GetFontData("fonts/menu.fnt");
    // The printable Latin-1 characters DejaVu Sans has (all 95 of ASCII and 96 above 159) and the
    // euro sign, which a name may hold.
    EXPECT_EQ(font->chars.size(), 192u);
    EXPECT_STREQ(font->pageFile, "fonts/menu.png");
    EXPECT_GT(font->lineHeight, 20);
    EXPECT_EQ(font->scaleW, 256);
    const SCharDescr& e = font->getChar(233);
    EXPECT_EQ(e.id, 233);
    EXPECT_GT(e.width, 0);
    EXPECT_GT(e.xadvance, 0);
    // The definitions file and the offsets file give the same advances as the descriptor.
    const std::vector<U8> offsets = readFile(std::filesystem::path(BRASK_SOURCE_DIR) / "disc/fonts/menu-grid.txt");
    const std::string text(offsets.begin(), offsets.end());
    EXPECT_NE(text.find("\n233=" + std::to_string(e.xadvance) + "\n"), std::string::npos);
    const std::vector<U8> defs = readFile(std::filesystem::path(BRASK_SOURCE_DIR) / "disc/fonts/menu.def");
    EXPECT_NE(std::string(defs.begin(), defs.end())
                  .find("char id=233 x=" + std::to_string(e.x) + " y=" + std::to_string(e.y) + " "),
              std::string::npos);
}

TEST_F(BitmapFontFilesTest, TheThreeTextControlsDrawAKnownString) {
    run(R"(new GuiControlProfile(FontText) { fontColor = "255 240 160 255"; };
           new GuiControl(Root) { profile = Black; extent = "640 480";
               new GuiBitmapTextExtCtrl(Ext) { profile = FontText; position = "10 10"; extent = "400 40";
                   minExtent = "0 0"; font = "fonts/menu.fnt"; color = "1 0.9412 0.6275 1"; };
               new GuiBitmapTextCtrl2(Defs) { profile = FontText; position = "10 60"; extent = "400 40";
                   bitmap = "fonts/menu"; definitions = "fonts/menu.def"; };
               new GuiBitmapTextCtrl(Grid) { profile = FontText; position = "10 110"; extent = "400 40";
                   bitmap = "fonts/menu-grid"; offsets = "fonts/menu-grid.txt"; size = 32; wrapping = false; };
           };
           Canvas.setContent(Root);)");
    // The same text in each: UTF-8 for the two that decode it, Latin-1 bytes for the grid.
    run("Ext.setText(\"Brask Zarod: caf\xC3\xA9 & Qg7#\"); Defs.setText(\"Brask Zarod: caf\xC3\xA9 & Qg7#\");"
        "Grid.setText(\"Brask Zarod: caf\xE9 & Qg7#\");");
    frameAt(1000);
    const std::vector<U8> shot = guitest::efb(420, 160);
    // Each line shows glyphs in the font colour.
    for (S32 top : {10, 60, 110}) {
        const RectI ink =
            gametest::findColour(std::vector<U8>(shot.begin() + top * 420 * 4, shot.begin() + (top + 40) * 420 * 4),
                                 420, 40, ColorI(255, 240, 160));
        EXPECT_GT(ink.extent.x, 150) << top;
        EXPECT_LE(ink.point.x, 14) << top;
    }
    EXPECT_TRUE(looksLike("bitmapFontToolText", 420, 160));
}
