// A button whose script deletes the canvas as the pointer enters it the second time, reached
// through the remote (hover.txt: on, off and on again; held.txt: the A button pressed on it, so
// that it holds the pointer, then off and back on while held). Lines starting "check:" are
// compared.
createCanvas("Enter");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiButtonCtrl(Bomb) { position = "400 300"; extent = "100 40"; useMouseEvents = true; };
};
Canvas.setContent(Screen);

function Bomb::onMouseEnter(%this) {
    $entered++;
    if ($entered < 2)
        return;
    echo("check: the pointer enters the button again, whose script deletes the canvas");
    Canvas.delete();
    schedule(1, 0, goOn);
}
function goOn() {
    echo("check: the program goes on without a canvas: " @ !isObject(Canvas));
    quit();
}
