// The object view as a player's disc meets it: the script loads a piece from the disc's shapes,
// lets it turn, stops and restarts it, passes wrong objects to its methods, and finally deletes
// the view from the view's own callback; the program runs on and the last frame shows the piece.
#include <gtest/gtest.h>

#include "discRun.h"

#include "sdk/vi/VIScreenshot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

TEST(ObjectViewDisc, ScriptTurnsAPieceAndDeletesTheViewFromItsCallback) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path root = temp.path, disc = root / "disc";
    std::filesystem::create_directories(disc / "shapes");
    std::filesystem::copy_file(std::filesystem::path(BRASK_SOURCE_DIR) / "disc/shapes/knight.dts",
                               disc / "shapes/knight.dts");
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(Dark) { opaque = true; fillColor = "20 30 60 255"; };
createCanvas("View");
new GuiControl(Screen) { profile = Dark; extent = "640 480";
    new GuiObjectView(Piece) { position = "220 140"; extent = "200 200"; };
};
Canvas.setContent(Screen);
Piece.setModel("shapes/knight.dts", "");
Piece.setOrbitDistance(100);
Piece.setModel("shapes/missing.dts", "");
Piece.setModel("shapes/knight.dts", "dark");
function Doomed::onWake(%this) {
    %this.setModel("shapes/knight.dts", "");
    %this.autoRotate();
    echo("deleting the view from its own callback");
    %this.delete();
}
function turn(%step) {
    if (%step == 1) {
        Screen.add(new GuiObjectView(Doomed) { position = "0 0"; extent = "100 100"; });
        echo("still running: " @ isObject(Doomed));
    }
    if (%step == 2) Piece.resetAndStopRotate();
    if (%step == 3) Piece.autoRotate();
    if (%step == 4) {
        // Methods of the view called on other objects are refused.
        Screen.setModel("shapes/knight.dts", "");
        GuiObjectView::setModel(Screen, "shapes/knight.dts", "");
        echo("wrong objects refused");
        echo("done");
        quit();
        return;
    }
    schedule(100, 0, turn, %step + 1);
}
turn(0);
)";
    const std::filesystem::path shot = root / "last.png";
    std::string lines;
    const int status = discRun::run("--disc '" + disc.string() + "' --log --frames 120 --shot '" + shot.string() + "'",
                                    lines);
    const std::string& out = lines;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(lines.find("deleting the view from its own callback\nstill running: 0\n"), std::string::npos) << out;
    EXPECT_NE(lines.find("wrong objects refused\ndone\n"), std::string::npos) << out;
    EXPECT_NE(lines.find("GuiObjectView::setModel - called without an object."), std::string::npos) << out;
    // The piece shows in the middle of the last frame: something other than the backdrop.
    std::vector<U8> rgba;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng(shot.string(), rgba, w, h)) << out;
    ASSERT_EQ(w, 640u);
    const U8* middle = &rgba[(size_t(240) * w + 320) * 4];
    EXPECT_FALSE(middle[0] == 20 && middle[1] == 30 && middle[2] == 60);
}
