// A control that holds the pointer while pressed is dragged off, and its onMouseLeave puts up a
// dialog over the whole screen: the canvas looks again for the control under the pointer from
// inside the leave. The held control is left once and the dialog is entered; when the press ends
// the pointer is over the dialog.
function resetCanvas() {}
createCanvas("Cover");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(Plain) { modal = false; };
new GuiControl(Screen) {
    profile = Plain;
    extent = "640 480";
    new GuiMouseEventCtrl(Held) { position = "100 100"; extent = "100 40"; lockMouse = true; };
    new GuiMouseEventCtrl(Goal) { position = "440 340"; extent = "100 40"; };
};
new GuiMouseEventCtrl(Cover) { extent = "640 480"; };
Canvas.setContent(Screen);
function Held::onMouseEnter(%this) { echo("check: Held entered"); }
function Held::onMouseLeave(%this) {
    echo("check: Held left");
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
