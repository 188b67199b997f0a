// Counts that size drawing, as a disc's scripts give them: a slider asks for two billion tick
// marks (its loop could never end) and a tall one fifty million (a frame took minutes), a control
// array names two billion columns for two children (its resize aborted asking for the memory),
// and the texture cache is flushed under drawn text (the font sheets were lost, and text drew as
// blocks). Each draws for a few frames; lines starting "check:" are compared, and the frames
// shot before and after the flush must be the same.
createCanvas("Bounds");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "220 220 220 255";
    fontColor = "0 0 0 255"; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControl(Screen) {
    profile = GuiDefaultProfile;
    extent = "640 480";
    new GuiSliderCtrl(Slide) { position = "10 10"; extent = "200 20"; ticks = 2147483646; };
    new GuiSliderCtrl(Tall) { position = "300 10"; extent = "20 200"; ticks = 50000000; };
    new GuiControlArrayControl(Grid) { position = "10 100"; extent = "300 100"; colCount = 2000000000;
        colSizes = "40 50"; colSpacing = 5; rowSize = 20;
        new GuiTextCtrl(G0) { text = "one"; };
        new GuiTextCtrl(G1) { text = "two"; };
    };
    new GuiTextCtrl(Label) { position = "10 300"; extent = "200 20"; text = "still drawn"; };
};
Canvas.setContent(Screen);
Grid.resize(10, 100, 300, 100);
echo("check: grid" SPC G0.getPosition() SPC G0.getExtent() SPC G1.getPosition() SPC G1.getExtent());
echo("check: ticks" SPC Slide.ticks SPC Tall.ticks);

// The frame before the flush and one after it are shot: the same picture (text and all).
function afterFlush() {
    screenShot("after.png", "PNG");
    echo("check: drawn after the flush");
    quit();
}
function flushUnderText() {
    screenShot("before.png", "PNG");
    flushTextureCache();
    echo("check: flushed");
    schedule(500, 0, afterFlush);
}
// The first time step covers start-up: shoot well after, when frames have been shown a while.
schedule(2500, 0, flushUnderText);
