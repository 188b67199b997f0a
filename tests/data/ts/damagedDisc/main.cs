// Shapes that break the reader's rules, met as a player's disc meets them: through constructor
// datablocks and an object view. Each damaged file is refused; the good one, with an unnamed
// material and a mesh of two vertex frames, loads and is drawn.
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Shapes");
new GuiControl(Screen) { profile = GuiDefaultProfile; extent = "640 480";
    new GuiObjectView(View) { position = "0 0"; extent = "640 480"; };
};
Canvas.setContent(Screen);
echo("start");
datablock TSShapeConstructor(FewerStates) { baseShape = "bad-states.dts"; };
echo("fewer object states than objects: " @ isObject(FewerStates));
datablock TSShapeConstructor(PastTheFrame) { baseShape = "bad-frame-index.dts"; };
echo("index past its frame: " @ isObject(PastTheFrame));
datablock TSShapeConstructor(NoSuchMaterial) { baseShape = "bad-material.dts"; };
echo("material past the list: " @ isObject(NoSuchMaterial));
View.setModel("bad-material.dts", "");
datablock TSShapeConstructor(Frames) { baseShape = "frames.dts"; };
echo("two frames and an unnamed material: " @ isObject(Frames));
View.setModel("frames.dts", "");
View.autoRotate();
function finish() {
    echo("drawn");
    echo("end");
    quit();
}
schedule(200, 0, finish);
