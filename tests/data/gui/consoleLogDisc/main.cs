// The console's log reaching a log view in a running game, frame by frame, and a drop-down filled
// from an enumeration, with wrong objects and callbacks that delete their own control.
createCanvas("Brask Zarod");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiScrollCtrl(S) { extent = "300 100"; new GuiConsole(LogView); };
    new GuiPopUpMenuCtrlEx(Pick) { position = "0 200"; extent = "200 20"; };
    // Its pre-render callback runs once a frame, after the log view has taken the new lines.
    new GuiControl(Ticker);
};
Canvas.setContent(Screen);

// The view is one row per line of the log: its height measures the lines that reached it.
function height() { return getWord(LogView.getExtent(), 1); }

function Ticker::onPreRender(%this) {
    $frame++;
    if ($frame == 1) {
        $first = height();
        echo("one line");
    } else if ($frame == 2) {
        $row = height() - $first;
        $before = height();
        echo("a line");
        warn("a warning");
        error("an error");
    } else if ($frame == 3) {
        echo("check: a row is " @ ($row > 0 ? "as high as the font" : "missing"));
        echo("check: lines that reached the log view since the last frame: " @ (height() - $before) / $row);
        enumContent();
        %this.delete();
        quit();
    }
}

function enumContent() {
    Pick.setEnumContent("guiscrollctrl", "HSCROLLBAR");
    echo("check: entries " @ Pick.size() @ ": " @ Pick.getTextById(0) @ ", " @ Pick.getTextById(1) @ ", " @
         Pick.getTextById(2));
    new ScriptObject(Thing);
    GuiPopUpMenuCtrlEx::setEnumContent(Thing, "GuiScrollCtrl", "hScrollBar");
    GuiPopUpMenuCtrlEx::setEnumContent(LogView, "GuiScrollCtrl", "hScrollBar");
    Pick.setEnumContent(Thing, "hScrollBar");
    Pick.setEnumContent("GuiScrollCtrl");
    echo("check: entries after wrong calls " @ Pick.size());
    Pick.forceOnAction();
    Pick.setSelected(2);
    echo("check: the drop-down after choosing: " @ isObject(Pick));
}
function Pick::onSelect(%this, %id, %text) {
    echo("check: chose " @ %id SPC %text);
    %this.delete();
}
