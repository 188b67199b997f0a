// Markup as a disc's scripts meet it: the tag stripper reads each tag where the layout reads it,
// and a tab-stop list cut short by a line break keeps the break (two lines, as a cut colour tag
// keeps them).
function resetCanvas() {}
createCanvas("Brask Zarod");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
echo("BEGIN");
echo("[" @ StripMLControlChars("<a:http://x.org>site</a>") @ "]");
echo("[" @ StripMLControlChars("<a:page2>site</a>") @ "]");
echo("[" @ StripMLControlChars("<tab:100\nabc") @ "]");
echo("[" @ StripMLControlChars("<tab:30,,60>x") @ "]");
echo("[" @ StripMLControlChars("<font:Ar:ial:14>x") @ "]");
echo("[" @ StripMLControlChars("<bitmap:a\nb>c") @ "]");
new GuiControl(Screen) { extent = "640 480";
    new GuiMLTextCtrl(Text) { position = "0 0"; extent = "300 10"; };
};
Canvas.setContent(Screen);
Text.setText("abc");
Text.forceReflow();
%line = getWord(Text.getExtent(), 1);
function lines(%markup) {
    Text.setText(%markup);
    Text.forceReflow();
    return getWord(Text.getExtent(), 1) / $line;
}
$line = %line;
echo("tab cut by a break: " @ lines("<tab:100\nabc") @ " lines");
echo("colour cut by a break: " @ lines("<color:100\nabc") @ " lines");
echo("closed tab: " @ lines("<tab:100>abc") @ " line");
echo("END");
quit();
