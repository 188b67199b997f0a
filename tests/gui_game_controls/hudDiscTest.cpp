// The HUDs as a player's disc meets them, in a program whose game draws nothing yet: the script
// places all five, reads their fields, sets and reads the clock, passes wrong objects and bad
// times to the clock's methods, deletes a HUD of each class from its own wake callback, and the
// last frame shows the clock at 02:05 while the HUDs that need a control object stay blank.
#include <gtest/gtest.h>

#include "discRun.h"

#include <filesystem>
#include <fstream>
#include <string>

TEST(HudDisc, ScriptsSetTheClockReadFieldsPassWrongObjectsAndDeleteHudsFromTheirWake) {
    namespace fs = std::filesystem;
    // Holds both the disc the program reads and the picture it writes, so the run leaves nothing
    // in the source tree.
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const fs::path disc = temp.path / "disc";
    fs::create_directories(disc / "fonts");
    // The file name has to match the script's default profile: type "DejaVu Sans", size 14, looked
    // up in the fontCacheDirectory "fonts". Changing the font or size in the script means copying
    // another file here.
    fs::copy_file(fs::path(BRASK_SOURCE_DIR) / "disc/fonts/DejaVu Sans 14 (ansi).uft",
                  disc / "fonts/DejaVu Sans 14 (ansi).uft");
    std::ofstream(disc / "main.cs") << R"($GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControlProfile(Backdrop) { opaque = true; fillColor = "30 40 60 255"; };
createCanvas("HUDs");
new ScriptObject(NotAControl);
new GuiControl(Screen) { profile = Backdrop; extent = "640 480";
    new GuiClockHud(Clock) { position = "280 20"; extent = "80 24"; };
    new GuiCrossHairHud(Cross) { position = "280 200"; extent = "80 80"; };
    new GuiHealthBarHud(Health) { position = "20 440"; extent = "200 20"; pulseRate = 1000; };
    new GuiShapeNameHud(Names) { position = "20 80"; extent = "200 100"; };
    new GuiSpeedometerHud(Speed) { position = "500 340"; extent = "100 100"; };
};
Canvas.setContent(Screen);
echo("clock: " @ Clock.showFill SPC Clock.showFrame @ " | " @ Clock.fillColor @ " | " @ Clock.frameColor @ " | " @ Clock.textColor);
echo("cross: " @ Cross.damageFillColor @ " | " @ Cross.damageFrameColor @ " | " @ Cross.damageRect @ " | " @ Cross.damageOffset);
echo("health: " @ Health.fillColor @ " | " @ Health.frameColor @ " | " @ Health.damageFillColor @ " | " @ Health.pulseRate SPC Health.pulseThreshold SPC Health.flipped SPC Health.showFill SPC Health.showFrame SPC Health.displayEnergy);
echo("names: " @ Names.fillColor @ " | " @ Names.frameColor @ " | " @ Names.textColor @ " | " @ Names.showFill SPC Names.showFrame SPC Names.verticalOffset SPC Names.distanceFade);
echo("speed: " @ Speed.maxSpeed SPC Speed.minAngle SPC Speed.maxAngle @ " | " @ Speed.color @ " | " @ Speed.center @ " | " @ Speed.length SPC Speed.width SPC Speed.tail);

// Wrong objects and bad times: refused, the clock keeps its time.
Clock.setTime(10);
GuiClockHud::setTime(Names, 99);
GuiClockHud::getTime(NotAControl);
GuiClockHud::setTime(NotAControl, 99);
Clock.setTime("nan");
Clock.setTime("-inf");
echo("clock after refusals: " @ Clock.getTime());
echo("wrong objects refused");

// A HUD of each class deletes itself from its own wake callback.
function Doomed::onWake(%this) { %this.delete(); }
function addDoomed(%ctrl) {
    %class = %ctrl.getClassName();
    Screen.add(%ctrl);
    echo(%class @ " gone: " @ !isObject(%ctrl));
}
addDoomed(new GuiClockHud() { class = Doomed; });
addDoomed(new GuiCrossHairHud() { class = Doomed; });
addDoomed(new GuiHealthBarHud() { class = Doomed; });
addDoomed(new GuiShapeNameHud() { class = Doomed; });
addDoomed(new GuiSpeedometerHud() { class = Doomed; });

function step(%n) {
    if (%n == 1) {
        Clock.setTime(3725);
        $start = Clock.getTime();
    }
    if (%n == 2) {
        %t = Clock.getTime();
        echo("clock counted on: " @ (%t > $start && %t < $start + 1));
        // Nothing is controlled: the fields the HUDs rewrite while drawing stay as they were.
        echo("untouched: " @ Health.damageFillColor @ " | " @ Names.textColor @ " | " @ Speed.color);
        echo("done");
        quit();
        return;
    }
    schedule(200, 0, step, %n + 1);
}
// The first frames are drawn about a second into the run.
schedule(1500, 0, step, 1);
)";
    // Placed beside the disc directory, not in it, so the picture is never part of what the
    // program reads as its disc.
    const fs::path shot = temp.path / "last.png";
    std::string out;
    // The run must finish before the picture is compared below, since --shot names the file that
    // the last frame goes to.
    EXPECT_EQ(discRun::run("--disc '" + disc.string() + "' --log --frames 400 --shot '" + shot.string() + "'", out), 0)
        << out;
    // The first block pins the fields' defaults, except for Health's pulseRate of 1000, which the
    // script sets. A changed default has to be changed here too. In the second block the refused
    // calls with 99, "nan" and "-inf" must leave the clock at the 10 set just before them. The
    // "untouched" line repeats the colours of the first block: with a player under control and a
    // low bar, drawing would have rewritten the alpha of Health.damageFillColor.
    const char* const blocks[] = {
        "clock: 1 1 | 0 0 0 0.5 | 0 1 0 1 | 0 1 0 1\n"
        "cross: 0 1 0 1 | 1 0.6 0 1 | 50 4 | 0 32\n"
        "health: 0 0 0 0.5 | 0 1 0 1 | 0 1 0 1 | 1000 0.3 0 1 1 0\n"
        "names: 0.25 0.25 0.25 0.25 | 0 1 0 1 | 0 1 0 1 | 1 1 0.5 0.1\n"
        "speed: 100 200 0 | 1 0 0 1 | 0 0 | 10 3 5\n",
        "main.cs (22): GuiClockHud::setTime - called without an object.\n"
        "main.cs (23): GuiClockHud::getTime - called without an object.\n"
        "main.cs (24): GuiClockHud::setTime - called without an object.\n"
        "GuiClockHud::setTime seconds must be finite, not \"nan\"\n"
        "GuiClockHud::setTime seconds must be finite, not \"-inf\"\n"
        "clock after refusals: 10\n"
        "wrong objects refused\n",
        "GuiClockHud gone: 1\nGuiCrossHairHud gone: 1\nGuiHealthBarHud gone: 1\nGuiShapeNameHud gone: 1\n"
        "GuiSpeedometerHud gone: 1\n",
        "clock counted on: 1\n"
        "untouched: 0 1 0 1 | 0 1 0 1 | 1 0 0 1\n"
        "done\n",
    };
    // A block is matched as one piece, line breaks included, so its lines must follow each other
    // directly in the log.
    for (const char* block : blocks)
        EXPECT_NE(out.find(block), std::string::npos) << block << "\n--- in ---\n" << out;
    // The log says nothing about what was drawn, so this comparison alone covers the picture: the
    // clock's digits and frame, and the blank places of the other four HUDs. Moving the clock or
    // changing the Backdrop colour in the script calls for a new golden.
    EXPECT_TRUE(discRun::matchesGoldenPng(shot, std::string(BRASK_SOURCE_DIR) +
                                                    "/tests/data/gfx/gui/game/hudDiscLastFrame.png"));
}
