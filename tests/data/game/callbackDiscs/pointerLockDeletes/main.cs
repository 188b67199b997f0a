// Controls deleted while they take or give back the pointer, by the enter and leave scripts the
// canvas runs on another control meanwhile (input.txt drives the pointer and the A button):
// a slider dragged onto a button whose onMouseEnter deletes it, then a button, a mouse-event
// control and a text field that appear over a hovered button and are pressed there, the hovered
// button's onMouseLeave deleting each as it presses. A deleted control runs no further command.
createCanvas("Pointer lock");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiSliderCtrl(Slide) { position = "50 50"; extent = "200 30"; range = "0 10";
        command = "echo(\"check: the deleted slider's command runs\");"; };
    new GuiButtonCtrl(Catch) { position = "400 50"; extent = "100 40"; useMouseEvents = true; };
    new GuiButtonCtrl(Hover) { position = "50 200"; extent = "200 100"; useMouseEvents = true; };
    new GuiButtonCtrl(Pressed) { position = "50 200"; extent = "100 50"; visible = false;
        command = "echo(\"check: the deleted button's command runs\");"; };
    new GuiMouseEventCtrl(Watcher) { position = "50 200"; extent = "100 50"; visible = false; lockMouse = true; };
    new GuiTextEditCtrl(Field) { position = "50 200"; extent = "100 50"; visible = false; };
};
Canvas.setContent(Screen);

function Catch::onMouseEnter(%this) {
    if (isObject(Slide)) {
        echo("check: the dragged slider reaches a button that deletes it");
        Slide.delete();
    }
}

$shown = 0;
function Hover::onMouseEnter(%this) {
    %next = getWord("Pressed Watcher Field", $shown);
    $shown++;
    if (%next !$= "") {
        echo("check: the pointer rests on a button and" SPC %next SPC "appears over it");
        %next.setVisible(true);
        $victim = %next;
    }
}
function Hover::onMouseLeave(%this) {
    if (isObject($victim)) {
        echo("check: pressed, the hovered button left and" SPC $victim.getName() SPC "deleted");
        $victim.delete();
    }
    $victim = "";
}
function Watcher::onMouseDown(%this) { echo("check: the deleted mouse-event control hears its press"); }

function finish() {
    echo("check: left" SPC isObject(Slide) SPC isObject(Pressed) SPC isObject(Watcher) SPC isObject(Field));
    quit();
}
schedule(3000, 0, finish);
