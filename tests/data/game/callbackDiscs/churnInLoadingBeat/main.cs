// The loading beat at a script point inside a frame: a control reads a disc file (for its check
// sum) each time it is drawn, so the beat comes due every half second of the real clock and runs
// as the read returns to the control's script, and the bar's script deletes the twenty thousand
// objects the last beat made and makes as many again. What the beats made and deleted goes back
// at the release points after them, as any script's: kept until the run ended, the shells of a
// few beats would fill the heaps. (A message box's loop freezes the real clock, so no beat comes
// due inside it.)
function resetCanvas() {}
createCanvas("Beats");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };

$beats = 0;
function updateLoadingBar() {
    for (%i = 0; %i < 20000; %i++) {
        if (isObject($made[%i]))
            $made[%i].delete();
        $made[%i] = new ScriptObject() { kept = %i; };
    }
    $beats++;
    if ($beats == 12) {
        echo("check: twelve beats, making and deleting 20000 objects each");
        disableHeartBeat();
        quit();
    }
}

function Reader::onPreRender(%this) {
    getFileCRC("main.cs");
}
Canvas.setContent(new GuiControl(Screen) { new GuiControl(Reader) { Position = "20 80"; Extent = "100 40"; }; });
enableHeartBeat();
