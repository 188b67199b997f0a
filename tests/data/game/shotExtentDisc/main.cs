// A canvas given an extent far past the screen, shot before the next frame sizes it again: a
// screenshot has only the screen's pixels to read, so it is the screen's size.
createCanvas("Brask Zarod");
new GuiControlProfile(GuiDefaultProfile) { opaque = true; fillColor = "40 90 160"; };
new GuiControl(Screen) { profile = GuiDefaultProfile; Extent = "640 480"; };
Canvas.setContent(Screen);

function shoot() {
    echo("start");
    Canvas.extent = "100000 100000";
    screenShot("wide.png", "PNG");
    Canvas.extent = "2147483647 2147483647";
    screenShot("wide.jpg", "JPEG");
    echo("end");
    quit();
}
schedule(500, 0, "shoot");
