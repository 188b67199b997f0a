// The GUI as a player's disc meets it: the program builds a screen from the disc's scripts and
// its last frame, written with --shot, matches the golden picture.
#include <gtest/gtest.h>

#include "GoldenImage.h"

#include "sdk/vi/VIScreenshot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
