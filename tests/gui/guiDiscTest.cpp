// The GUI as a player's disc meets it: the program builds a screen from the disc's scripts and
// its last frame, written with --shot, matches the golden picture.
#include <gtest/gtest.h>

#include "GoldenImage.h"

#include "sdk/vi/VIScreenshot.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

TEST(GuiDisc, ScreenBuiltByTheDiscScriptsGolden) {
    char pattern[] = "/tmp/brask-gui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string shot = std::string(pattern) + "/screen.png";
    const std::string command = std::string(BRASK_PROGRAM) + " --disc '" + BRASK_TEST_DATA +
                                "/gui/screenDisc' --frames 3 --shot '" + shot + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<U8> rgba;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng(shot, rgba, w, h));
    std::filesystem::remove_all(pattern);
    EXPECT_TRUE(matchesGolden("gui/disc_screen", rgba, w, h));
}

// Bitmaps of 1024 x 1024 on one screen, each file a few kilobytes: the first twenty-four (which
// once ended the game) all show, and the whole set is more than the heaps hold. The game goes on,
// each bitmap that did not fit is named in the log and its control draws without it, the others
// show.
TEST(GuiDisc, BitmapsBeyondTheHeapsAreRefusedAndTheGameGoesOn) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#endif
    char pattern[] = "/tmp/brask-gui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Each texture keeps at least half a megabyte of the heaps: 160 of them cannot all fit.
    const U32 count = 160, shownFirst = 24, colours = 8, side = 1024;
    auto colour = [](U32 i) {
        const U32 k = i % colours;
        return std::array<U8, 3>{U8(64 + (k & 1) * 150), U8(64 + (k >> 1 & 1) * 150), U8(64 + (k >> 2 & 1) * 150)};
    };
    auto name = [](U32 i) {
        char text[16];
        std::snprintf(text, sizeof(text), "big%03u", i);
        return std::string(text);
    };
    auto at = [](U32 i) { return std::array<U32, 2>{i % 16 * 40, i / 16 * 48}; };
    std::string script = "new GuiControlProfile(GuiDefaultProfile);\ncreateCanvas(\"Brask Zarod\");\n"
                         "new GuiControl(Root) { Extent = \"640 480\"; };\n";
    std::vector<U8> rgba(size_t(side) * side * 4);
    for (U32 i = 0; i < count; i++) {
        if (i < colours) {
            const auto c = colour(i);
            for (size_t p = 0; p < rgba.size(); p += 4)
                rgba[p] = c[0], rgba[p + 1] = c[1], rgba[p + 2] = c[2], rgba[p + 3] = 255;
            ASSERT_TRUE(viWritePng(dir + "/" + name(i) + ".png", rgba.data(), side, side));
        } else {
            std::filesystem::copy_file(dir + "/" + name(i % colours) + ".png", dir + "/" + name(i) + ".png");
        }
        script += "Root.add(new GuiBitmapCtrl() { bitmap = \"" + name(i) + "\"; Position = \"" +
                  std::to_string(at(i)[0]) + " " + std::to_string(at(i)[1]) + "\"; Extent = \"30 36\"; });\n";
    }
    script += "Canvas.setContent(Root);\n";
    {
        std::ofstream out(dir + "/main.cs");
        out << script;
    }
    const std::string command = std::string(BRASK_PROGRAM) + " --disc '" + dir + "' --log --frames 3 --shot '" + dir +
                                "/shot.png' >'" + dir + "/log' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(dir + "/log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<U8> shot;
    U32 w = 0, h = 0;
    const bool haveShot = viReadPng(dir + "/shot.png", shot, w, h);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    ASSERT_TRUE(haveShot);
    U32 refused = 0;
    for (U32 i = 0; i < count; i++) {
        SCOPED_TRACE(name(i));
        const bool named = log.find(name(i) + ".png: not enough memory for") != std::string::npos ||
                           log.find(name(i) + ": not enough memory for") != std::string::npos;
        refused += named;
        if (i < shownFirst) {
            EXPECT_FALSE(named) << "the first twenty-four fit";
        }
        const U32 x = at(i)[0] + 15, y = at(i)[1] + 18;
        ASSERT_LT(x, w);
        ASSERT_LT(y, h);
        const U8* p = &shot[(size_t(y) * w + x) * 4];
        const auto c = colour(i);
        const bool shows = std::abs(p[0] - c[0]) <= 12 && std::abs(p[1] - c[1]) <= 12 && std::abs(p[2] - c[2]) <= 12;
        EXPECT_EQ(shows, !named) << "a refused bitmap is not drawn; one that fitted is";
    }
    EXPECT_GT(refused, 0u) << "the bitmaps together are more than the heaps hold";
}
