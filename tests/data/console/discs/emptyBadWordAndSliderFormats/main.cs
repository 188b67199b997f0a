// An empty bad word is accepted and matches nothing; numeric fields show their value through a
// format with the long flag, show a format without a conversion as it stands, and show a format
// that would read something else as its own text.
echo("BEGIN");
echo("empty word added:" SPC addBadWord(""));
echo("plain text matches:" SPC containsBadWords("plain words"));
new GuiTextEditSliderCtrl(Long) { range = "0 10"; format = "%5.3lf"; text = "2.5"; };
echo("long:" SPC Long.getValue());
new GuiTextEditSliderCtrl(Label) { range = "0 10"; format = "no number"; text = "3"; };
echo("label:" SPC Label.getValue());
new GuiTextEditSliderCtrl(Other) { range = "0 10"; format = "%s%n"; text = "4"; };
echo("other:" SPC Other.getValue());
Long.delete();
Label.delete();
Other.delete();
echo("END");
