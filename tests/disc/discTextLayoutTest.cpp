// Text on the sample disc's screens as a player meets it: every profile's name and record whole
// beside the buttons, and status lines whose letters stand on one baseline whether the text takes
// one line or wraps onto two, in English and in Spanish.
#include "discRun.h"

#include "sdk/vi/VIScreenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

using Lines = std::vector<std::string>;

struct Language {
    int lang;
    const char* name;
};
const Language kLanguages[] = {{1, "English"}, {4, "Spanish"}};

// Runs a test disc made of the sample disc's scripts and `script` in the console's language and
// shoots the last frame.
std::string runWithShot(const fs::path& dir, const std::string& script, int lang, const fs::path& shot, int frames) {
    const fs::path disc = dir / "disc";
    fs::remove_all(disc);
    assembleDisc(disc, BRASK_DISC, script);
    std::string transcript;
    const int status =
        run("--disc '" + disc.string() + "' --log --lang " + std::to_string(lang) + " --flash '" +
                (dir / "flash").string() + "' --frames " + std::to_string(frames) + " --shot '" + shot.string() + "'",
            transcript);
    EXPECT_EQ(status, 0) << transcript;
    return transcript;
}

} // namespace

// Every slot holds a name of the longest kind the name field takes, and the largest records the
// test gives: each name and each record is measured in its font against its label, and no label
// reaches into a button or into another line.
TEST(SampleDiscTextLayout, ProfileLinesShowTheWholeNameAndRecordBesideTheButtons) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        TempDir dir;
        const fs::path shot = dir.path / "profiles.png";
        const std::string transcript =
            runWithShot(dir.path, kData + "profileLinesDisc/main.cs", language.lang, shot, 30);
        EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
        EXPECT_EQ(after(transcript, "language: "), Lines{language.lang == 1 ? "won" : "ganadas"});
        EXPECT_EQ(after(transcript, "cut: "), Lines{}) << transcript;
        EXPECT_EQ(after(transcript, "over: "), Lines{}) << transcript;
        EXPECT_EQ(after(transcript, "lines: "), Lines{"20, faults: 0"}) << transcript;
        EXPECT_TRUE(matchesGoldenPng(shot, kData + "profileLinesDisc/profiles" + language.name + ".png"));
    }
}

// Status lines of "l", "a" and "n" only, letters that all end on the baseline: on one line, wrapped
// onto two, and wrapped at the small size. By decision a glyph's bottom edge is taken from the
// scaled line, not its top and height each cut to whole rows. In the picture, each glyph of a line (each run of lit
// columns) reaches the line's lowest lit row.
TEST(SampleDiscTextLayout, WrappedStatusLettersStandOnOneBaselineByDecision) {
    TempDir dir;
    const fs::path shot = dir.path / "baseline.png";
    const std::string transcript = runWithShot(dir.path, kData + "wrappedStatusDisc/baseline.cs", 1, shot, 10);
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "status "), (Lines{"0: scale 0.9", "1: scale 0.9", "2: scale 0.65"})) << transcript;
    std::vector<U8> rgba;
    U32 width = 0, height = 0;
    ASSERT_TRUE(viReadPng(shot.string(), rgba, width, height));
    const auto lit = [&](U32 x, U32 y) {
        int difference = 0;
        for (int c = 0; c < 3; ++c)
            difference += std::abs(int(rgba[(y * width + x) * 4 + c]) - int(rgba[c]));
        return difference > 120;
    };
    // The status lines' rooms: 384 by 48 at x 16, y 60, 140 and 220.
    const U32 left = 16, right = 400;
    const int expectedLines[3] = {1, 2, 3};
    for (int k = 0; k < 3; ++k) {
        const U32 top = 60 + 80 * U32(k);
        std::vector<std::pair<U32, U32>> lines; // first and last lit row of each line
        for (U32 y = top; y < top + 48; ++y) {
            bool any = false;
            for (U32 x = left; x < right && !any; ++x)
                any = lit(x, y);
            if (!any)
                continue;
            if (!lines.empty() && lines.back().second + 1 == y)
                lines.back().second = y;
            else
                lines.push_back({y, y});
        }
        ASSERT_EQ(int(lines.size()), expectedLines[k]) << "status " << k;
        for (const auto& [first, last] : lines) {
            int glyphs = 0, low = 0;
            bool inGlyph = false, reaches = false;
            for (U32 x = left; x <= right; ++x) {
                bool column = false;
                for (U32 y = first; x < right && y <= last && !column; ++y)
                    column = lit(x, y);
                if (column) {
                    if (!inGlyph)
                        reaches = false;
                    inGlyph = true;
                    reaches = reaches || lit(x, last);
                } else if (inGlyph) {
                    inGlyph = false;
                    ++glyphs;
                    low += reaches ? 0 : 1;
                }
            }
            EXPECT_GT(glyphs, 10) << "status " << k << ", line at row " << first;
            EXPECT_EQ(low, 0) << "status " << k << ", line at row " << first << ": glyphs that end above row " << last;
        }
    }
}

// The game screen's status line with a save's report and a game's result, wrapped onto two lines.
TEST(SampleDiscTextLayout, TheGameScreensWrappedStatusLine) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        TempDir dir;
        const fs::path shot = dir.path / "status.png";
        const std::string transcript =
            runWithShot(dir.path, kData + "wrappedStatusDisc/gameScreen.cs", language.lang, shot, 30);
        EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
        EXPECT_EQ(after(transcript, "status: "),
                  Lines{language.lang == 1 ? "Saved in slot 3 · Black resigns: white wins"
                                           : "Guardada en la ranura 3 · Las negras abandonan: ganan las blancas"});
        EXPECT_TRUE(matchesGoldenPng(shot, kData + "wrappedStatusDisc/status" + std::string(language.name) + ".png"));
    }
}
