// The remote's buttons reach the canvas through the main loop: the button mapped to the key "l"
// fires the accelerator of the control that registered it.
function resetCanvas() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Input");
new GuiControl(Board) {
    new GuiControl(Square) { Position = "400 300"; Extent = "100 100"; Accelerator = "l";
        Command = "echo(\"accelerator\" SPC $ThisControl.getName());"; };
    new GuiControl(Other) { Position = "0 0"; Extent = "100 100"; Accelerator = "shift l";
        Command = "echo(\"accelerator\" SPC $ThisControl.getName());"; };
};
Square.setActive(true);
Other.setActive(true);
Canvas.setContent(Board);
