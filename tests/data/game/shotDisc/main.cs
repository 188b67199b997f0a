// Screenshots of the frame on screen: PNG for any format but "JPEG", JPEG for "JPEG", written
// only inside the write directory; the program then quits, so the last frame is the one shot.
createCanvas("Brask Zarod");
new GuiControlProfile(GuiDefaultProfile) { opaque = true; fillColor = "40 90 160"; };
new GuiControlProfile(PanelProfile) { opaque = true; fillColor = "220 180 30"; };
new GuiControl(Screen) {
    profile = GuiDefaultProfile; Extent = "640 480";
    new GuiControl(Panel) { profile = PanelProfile; Position = "100 60"; Extent = "200 120"; };
};
Canvas.setContent(Screen);

function shoot() {
    echo("start");
    screenShot("shot.png", "PNG");
    screenShot("shot.jpg", "JPEG");
    screenShot("lower.png", "png");
    screenShot("lower.jpg", "jpeg");
    screenShot("../escape.png", "PNG");
    screenShot("", "PNG");
    panoramaScreenShot("pano", "3");
    echo("end");
    quit();
}
// The first time step of the program covers its start-up (up to a second): shoot well after,
// when frames have been shown for a while.
schedule(2500, 0, "shoot");
