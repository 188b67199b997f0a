// Markup texts larger than the heaps hold beside what the script keeps: 7.5 MiB of colour tags
// given to setText while the script holds a copy is refused with a message and the control keeps
// its text (or, where the heaps hold it, takes it whole), and 5 MiB of links laid out as the
// control is drawn are refused by the layout's budget, frame after frame, without halting. The
// controls take short texts afterwards as before.
function resetCanvas() {}
createCanvas("Brask Zarod");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControl(Screen) { extent = "640 480";
    new GuiMLTextCtrl(Text) { position = "0 0"; extent = "300 10"; };
    new GuiMLTextCtrl(Links) { position = "320 0"; extent = "300 10"; };
    // Its pre-render callback runs once a frame, after the links' layout.
    new GuiControl(Ticker);
};
Canvas.setContent(Screen);

Text.setText("before");
%s = "<color:ff0000>a";
for (%i = 0; %i < 19; %i++)
    %s = %s @ %s;
$kept = %s;
Text.setText(%s);
%t = Text.getText();
echo("check: 7.5 MiB of colour tags taken whole or refused: " @ (%t $= "before" || strlen(%t) == strlen(%s)));
%t = "";
%s = "";
$kept = "";
Text.setText("after");
echo("check: a short text after it: " @ Text.getText());

%s = "<a:x>y</a>";
for (%i = 0; %i < 19; %i++)
    %s = %s @ %s;
Links.setText(%s);
%s = "";
echo("check: 5 MiB of links set: " @ strlen(Links.getText()));

$frames = 0;
function Links::onResize(%this, %width, %height) {
    echo("check: the links were laid out at " @ %height);
}
function Ticker::onPreRender(%this) {
    if ($frames++ == 10)
        done();
}
function done() {
    echo("check: frames drawn with the links: " @ $frames);
    Links.setText("short");
    Links.forceReflow();
    echo("check: a short text lays out again: " @ (getWord(Links.getExtent(), 1) > 10));
    quit();
}
