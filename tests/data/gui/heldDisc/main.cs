// The A button held down over several passes, as a player holds it (input.txt): a press on a
// button that slides off before the release clicks nothing, a press and release on it clicks
// once, and a press on the slider drags its thumb with the pointer and runs its command once, at
// the release. A slider that goes inactive in the middle of its own drag gives the pointer back,
// so the button clicks again afterwards. Lines starting "check:" are compared.
createCanvas("Held");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(PlainProfile) { modal = false; };
new GuiControl(Screen) {
    profile = PlainProfile;
    extent = "640 480";
    new GuiButtonCtrl(Hold) { position = "100 100"; extent = "100 40";
        command = "echo(\"check: click\" SPC $ThisControl.getName());"; };
    new GuiSliderCtrl(Slide) { position = "100 300"; extent = "200 20"; value = 0.25;
        altCommand = "echo(\"check: slider at\" SPC Slide.getValue());";
        command = "echo(\"check: slider command\" SPC Slide.getValue());"; };
    new GuiSliderCtrl(Freeze) { position = "100 360"; extent = "200 20";
        command = "echo(\"check: never, the slider is inactive at the release\");"; };
};
function Freeze::onMouseDragged(%this) {
    echo("check: the slider goes inactive while dragged");
    %this.setActive(false);
}
Canvas.setContent(Screen);
