// Pending schedules until the heaps refuse the next one: what stays free is the engine's reserve,
// and the game goes on with it. A message box is shown and drawn, preferences are written, and
// more frames pass; nothing halts.
function tick() {
    $ticks++;
}

createCanvas("Reserve");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
Canvas.setContent(new GuiControl(Screen) { Extent = "640 480"; });

$pref::Reserve::note = "kept";
$taken = 0;
while (schedule(600000, 0, tick))
    $taken++;
echo("check: the flood was refused after more than 100000 calls" SPC ($taken > 100000));

function showBox() {
    new GuiControl(FullBox) {
        Extent = "640 480";
        new GuiTextCtrl(FullBox_Text) { Position = "20 20"; Extent = "600 40"; };
    };
    FullBox_Text.setText("The heaps are full; the game goes on.");
    Canvas.pushDialog(FullBox);
    echo("check: box shown" SPC FullBox.isAwake());
}

function save() {
    export("$pref::Reserve::*", "prefs.cs");
    echo("check: preferences written" SPC isFile("prefs.cs"));
}

function finish() {
    Canvas.popDialog(FullBox);
    FullBox.delete();
    echo("check: frames went on");
    quit();
}

schedule(0, 0, showBox);
schedule(100, 0, save);
schedule(300, 0, finish);
