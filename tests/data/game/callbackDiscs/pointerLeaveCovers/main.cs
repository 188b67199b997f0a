// The pointer leaves a control whose onMouseLeave puts up a dialog over the whole screen: the
// canvas looks again for the control under the pointer from inside the leave. The control is left
// once, the dialog is entered, and the control the pointer was moving to (under the dialog now) is
// never entered.
function resetCanvas() {}
createCanvas("Cover");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(Plain) { modal = false; };
new GuiControl(Screen) {
    profile = Plain;
    extent = "640 480";
    new GuiMouseEventCtrl(Left) { position = "100 100"; extent = "100 40"; };
    new GuiMouseEventCtrl(Goal) { position = "440 340"; extent = "100 40"; };
};
new GuiMouseEventCtrl(Cover) { extent = "640 480"; };
Canvas.setContent(Screen);
function Left::onMouseEnter(%this) { echo("check: Left entered"); }
function Left::onMouseLeave(%this) {
    echo("check: Left left");
    if (!$covered) {
        $covered = true;
        Canvas.pushDialog(Cover);
    }
}
function Goal::onMouseEnter(%this) { echo("check: Goal entered"); }
function Goal::onMouseLeave(%this) { echo("check: Goal left"); }
function Cover::onMouseEnter(%this) { echo("check: Cover entered"); }
function Cover::onMouseLeave(%this) { echo("check: Cover left"); }
function onExit() { echo("check: the pointer is over" SPC Canvas.getMouseControl().getName()); }
