// The player view as a disc meets it: a script shows the generated body re-skinned red with its
// weapon, sets sequences in and out of range, calls the methods on wrong objects and with wrong
// argument counts, and deletes a second view from that view's own callback; the pointer enters
// the view, turns the model with a 100-pixel drag of the primary button and leaves. The last
// frame is a golden picture.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "discRun.h"

#include "sdk/vi/VIScreenshot.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(PlayerViewDisc, ReSkinnedModelTurnedByADragAndViewsDeletedFromTheirCallbacks) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const fs::path root = temp.path, disc = root / "disc", data = fs::path(BRASK_TEST_DATA) / "game";
    fs::create_directories(disc / "shapes");
    fs::copy_file(data / "sbody.dts", disc / "body.dts");
    fs::copy_file(data / "base.body.png", disc / "base.body.png");
    fs::copy_file(data / "red.body.png", disc / "red.body.png");
    fs::copy_file(data / "shapes/weapon_disc.dts", disc / "shapes/weapon_disc.dts");
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(Dark) { opaque = true; fillColor = "20 30 60 255"; };
createCanvas("View");
new GuiControl(Screen) { profile = Dark; extent = "640 480";
    new GuiPlayerView(Viewer) { position = "160 120"; extent = "320 240"; };
    new GuiPlayerView(Doomed) { position = "540 400"; extent = "100 80"; };
};
Canvas.setContent(Screen);
function Viewer::onMouseEnter(%this) { echo("Player onMouseEnter"); }
function Viewer::onMouseLeave(%this) { echo("Player onMouseLeave"); }
function Doomed::onMouseEnter(%this) {
    echo("Doomed onMouseEnter: deleting it");
    %this.delete();
}
setRandomSeed(7);
Viewer.setModel("missing.dts", "red");
Doomed.setModel("body.dts", "blue");
Viewer.setModel("body.dts", "red");
Viewer.setSeq(7);
Viewer.setSeq(-1);
Viewer.setSeq(3);
Viewer.setSeq();
Viewer.setModel("body.dts");
Screen.setSeq(2);
GuiPlayerView::setSeq(Screen, 2);
echo("methods called");
function report() { echo("Doomed exists: " @ isObject(Doomed)); echo("end"); }
schedule(2500, 0, report);
)";
    std::ofstream(root / "input.txt")
        << R"(# over the small view, then the big one; a 100-pixel drag to the right with A held; away.
5 pointer 0.8 0.8
10 pointer 0 0
12 buttons 0800
14 pointer 0.3125 0
16 buttons 0
20 pointer -0.9 -0.9
24 pointer off
)";
    const fs::path shot = root / "last.png";
    std::string out;
    const int status = discRun::run("--disc '" + disc.string() + "' --log --input '" + (root / "input.txt").string() +
                                        "' --frames 200 --shot '" + shot.string() + "'",
                                    out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Doomed onMouseEnter: deleting it\nPlayer onMouseEnter\nPlayer onMouseLeave\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Doomed exists: 0\nend\n"), std::string::npos) << out;
    EXPECT_NE(out.find("methods called"), std::string::npos) << out;
    // Wrong argument counts and wrong objects are refused by the interpreter.
    EXPECT_NE(out.find("GuiPlayerView::setSeq - wrong number of arguments."), std::string::npos) << out;
    EXPECT_NE(out.find("GuiPlayerView::setModel - wrong number of arguments."), std::string::npos) << out;
    std::vector<U8> rgba;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng(shot.string(), rgba, w, h)) << out;
    EXPECT_TRUE(matchesGolden("playerview_turned", rgba, w, h, 2));
}
