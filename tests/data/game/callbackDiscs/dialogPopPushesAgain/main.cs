// A dialog whose onDialogPop pushes it again stays on the canvas, where its last callback says
// it is; a dialog whose onDialogPush pops it again stays off.
function resetCanvas() {}
createCanvas("Dialogs");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControl(Screen) { extent = "640 480"; };
Canvas.setContent(Screen);
new GuiControl(Returns) { extent = "100 100"; };
new GuiControl(Shy) { extent = "100 100"; };
function Returns::onDialogPush(%this) { echo("check: Returns pushed"); }
function Returns::onDialogPop(%this) {
    echo("check: Returns popped");
    if (!$returned) {
        $returned = true;
        Canvas.pushDialog(%this);
    }
}
function Shy::onDialogPush(%this) {
    echo("check: Shy pushed");
    if (!$hidden) {
        $hidden = true;
        Canvas.popDialog(%this);
    }
}
function Shy::onDialogPop(%this) { echo("check: Shy popped"); }
Canvas.pushDialog(Returns);
Canvas.popDialog(Returns);
echo("check: Returns on the canvas" SPC (Returns.getParent() == Canvas.getId()));
Canvas.popDialog(Returns);
echo("check: Returns on the canvas" SPC (Returns.getParent() == Canvas.getId()));
Canvas.pushDialog(Shy);
echo("check: Shy on the canvas" SPC (Shy.getParent() == Canvas.getId()));
quit();
