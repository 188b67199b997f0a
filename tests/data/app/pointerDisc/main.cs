// The remote's pointer through the main loop to the canvas: the cursor lands where the remote
// points, over the control there. The button mapped to the key "l" asks where it is.
function resetCanvas() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Pointer");
new GuiControl(Board) {
    new GuiControl(Target) { Position = "470 350"; Extent = "20 20"; };
    new GuiControl(Corner) { Position = "620 460"; Extent = "20 20"; Accelerator = "l";
        Command = "echo(\"cursor\" SPC Canvas.getCursorPos() SPC \"over\" SPC Canvas.getMouseControl().getName());"; };
};
Corner.setActive(true);
Canvas.setContent(Board);
