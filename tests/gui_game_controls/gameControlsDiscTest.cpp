// The game's text controls, the fader, the drawer and the movie control as a player's disc meets
// them: the script builds a screen with the disc's fonts, scrolls and wraps text, deletes an arrow
// the extended text still points at, passes wrong objects to every class's methods, deletes a
// control of each class from its own wake callback and a movie control from its sleep callback;
// the program runs on to the end.
#include <gtest/gtest.h>

#include "discRun.h"

#include <filesystem>
#include <fstream>
#include <string>

// The checks work on text: main.cs echoes each result into the log, and the test searches that log
// once the program has exited.
TEST(GameControlsDisc, ScriptsUseTheControlsPassWrongObjectsAndDeleteThemFromTheirWake) {
    namespace fs = std::filesystem;
    const discRun::TempDir temp;
    // With an empty path, disc below would become the relative path "disc" and the test would
    // write into the working directory, so it stops here.
    ASSERT_FALSE(temp.path.empty());
    const fs::path disc = temp.path / "disc";
    // Makes disc and disc/fonts in one call. This comes first because neither copy_file nor
    // ofstream creates a missing directory.
    fs::create_directories(disc / "fonts");
    // The script loads these by name: Grid takes the two menu-grid files, Defs takes menu.png with
    // menu.def, Ext takes menu.fnt. copy_file throws if a source is missing, so a lost asset fails
    // here and not as a puzzling log further down.
    for (const char* name : {"menu.png", "menu.fnt", "menu.def", "menu-grid.png", "menu-grid.txt"})
        fs::copy_file(fs::path(BRASK_SOURCE_DIR) / "disc/fonts" / name, disc / "fonts" / name);
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; fontColor = "255 255 255 255"; };
createCanvas("Game controls");
new ScriptObject(NotAControl);
new GuiControl(Screen) { extent = "640 480";
    new GuiBitmapTextCtrl(Grid) { position = "10 10"; extent = "300 40"; bitmap = "fonts/menu-grid.png";
        offsets = "fonts/menu-grid.txt"; text = "Grid text"; };
    new GuiBitmapTextCtrl2(Defs) { position = "10 60"; extent = "120 80"; bitmap = "fonts/menu.png";
        definitions = "fonts/menu.def"; text = "one two three four five six seven eight"; };
    new GuiBitmapTextExtCtrl(Ext) { position = "10 150"; extent = "200 60"; font = "fonts/menu.fnt";
        text = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen"; };
    new GuiControl(Up) { position = "220 150"; extent = "10 10"; };
    new GuiControl(Down) { position = "220 200"; extent = "10 10"; };
    new GuiDrawer2DCtrl(Drawer) { position = "300 300"; extent = "64 64"; bitmap = "fonts/menu.png"; };
    new GuiTHPCtrl(Movie) { extent = "10 10"; };
    new GuiScreenFaderCtrl(Fader) { extent = "640 480"; fadeTime = 50; };
};
Canvas.setContent(Screen);
Ext.setUpArrow(Up);
Ext.setDownArrow(Down);
Movie.setFile("missing");
echo("missing movie done: " @ Movie.isDone());
Fader.fadeOut();
echo("fading: " @ Fader.isFading());

// Wrong objects: every method refuses an object of another class.
GuiBitmapTextCtrl::setBitmap(Defs, "fonts/menu.png");
GuiBitmapTextCtrl2::addDrawFromLine(Ext);
GuiBitmapTextExtCtrl::canAddLine(Grid);
GuiBitmapTextExtCtrl::setUpArrow(NotAControl, Up);
GuiScreenFaderCtrl::fadeIn(Drawer);
GuiDrawer2DCtrl::setValue(Fader, 1, 2);
GuiTHPCtrl::isDone(Screen);
echo("wrong objects refused");

// A control of each class deletes itself from its own wake callback.
function Doomed::onWake(%this) { %this.delete(); }
function addDoomed(%ctrl) {
    %class = %ctrl.getClassName();
    Screen.add(%ctrl);
    echo(%class @ " gone: " @ !isObject(%ctrl));
}
addDoomed(new GuiBitmapTextCtrl() { class = Doomed; bitmap = "fonts/menu-grid.png"; offsets = "fonts/menu-grid.txt"; });
addDoomed(new GuiBitmapTextCtrl2() { class = Doomed; bitmap = "fonts/menu.png"; definitions = "fonts/menu.def"; });
addDoomed(new GuiBitmapTextExtCtrl() { class = Doomed; font = "fonts/menu.fnt"; });
addDoomed(new GuiScreenFaderCtrl() { class = Doomed; });
addDoomed(new GuiDrawer2DCtrl() { class = Doomed; bitmap = "fonts/menu.png"; });
addDoomed(new GuiTHPCtrl() { class = Doomed; VideoFile = "missing"; });

// A movie control set to stop on sleep deletes itself from its sleep callback.
function SleepyMovie::onSleep(%this) { %this.delete(); }
Screen.add(new GuiTHPCtrl(Sleepy) { class = SleepyMovie; stopOnSleep = true; VideoFile = "missing"; });
Screen.remove(Sleepy);
echo("movie deleted from its sleep: " @ !isObject(Sleepy));

function step(%n) {
    if (%n == 1) {
        echo("wrapped text reads back as set: " @ (Defs.getValue() $= "one two three four five six seven eight"));
        echo("can scroll: " @ Ext.canAddLine() @ " " @ Ext.canDelLine() @ ", arrows " @ Up.isVisible() @ " " @ Down.isVisible());
        Ext.addDrawFromLine();
        Defs.addDrawFromLine();
        // The up arrow goes while the text still points at it.
        Up.delete();
        // Not found: the down arrow stays; not a control: no arrow.
        Ext.setDownArrow("NoSuchControl");
    }
    if (%n == 2) {
        echo("scrolled: " @ Ext.canDelLine() @ ", down arrow " @ Down.isVisible());
        Ext.setDownArrow(NotAControl);
        Ext.drawFromBegin();
        Drawer.setValue("-2147483648", "2147483647");
        Drawer.delete();
    }
    if (%n == 3) {
        echo("fader faded out: " @ !Fader.isFading());
        Fader.delete();
        Movie.delete();
        echo("done");
        quit();
        return;
    }
    schedule(200, 0, step, %n + 1);
}
// The first frames are drawn about a second into the run.
schedule(1500, 0, step, 1);
)";
    std::string out;
    // An EXPECT, so that after a bad exit code the blocks below are still searched and show how
    // far the script got.
    EXPECT_EQ(discRun::run("--disc '" + disc.string() + "' --log --frames 400", out), 0) << out;
    // Each block must appear in the log unbroken, so an extra message between two of its lines
    // fails the test; other output may stand between blocks. An object of the wrong class is
    // reported in the same words as no object at all. "can scroll: 1 0, arrows 0 1" means there is
    // text below but none above, so the down arrow shows and the up arrow is hidden. After one
    // addDrawFromLine canDelLine turns to 1, and the down arrow is still visible although the
    // lookup of NoSuchControl failed in between.
    const char* const blocks[] = {
        "missing movie done: 1\nfading: 1\n",
        "main.cs (26): GuiBitmapTextCtrl::setBitmap - called without an object.\n"
        "main.cs (27): GuiBitmapTextCtrl2::addDrawFromLine - called without an object.\n"
        "main.cs (28): GuiBitmapTextExtCtrl::canAddLine - called without an object.\n"
        "main.cs (29): GuiBitmapTextExtCtrl::setUpArrow - called without an object.\n"
        "main.cs (30): GuiScreenFaderCtrl::fadeIn - called without an object.\n"
        "main.cs (31): GuiDrawer2DCtrl::setValue - called without an object.\n"
        "main.cs (32): GuiTHPCtrl::isDone - called without an object.\n"
        "wrong objects refused\n",
        "GuiBitmapTextCtrl gone: 1\nGuiBitmapTextCtrl2 gone: 1\nGuiBitmapTextExtCtrl gone: 1\n"
        "GuiScreenFaderCtrl gone: 1\nGuiDrawer2DCtrl gone: 1\nGuiTHPCtrl gone: 1\n"
        "movie deleted from its sleep: 1\n",
        "wrapped text reads back as set: 1\ncan scroll: 1 0, arrows 0 1\nscrolled: 1, down arrow 1\n"
        "fader faded out: 1\ndone\n",
    };
    // Each search starts at the beginning of the log, so the order of the blocks is not checked,
    // just the order of lines within one.
    for (const char* block : blocks)
        EXPECT_NE(out.find(block), std::string::npos) << block << "\n--- in ---\n" << out;
}
