// A script's loop filling 48 fonts, each over every code: each fill fits, their sum does not.
// Each fill the heaps cannot hold is refused by the font's name, and the program goes on.
$GUI::fontCacheDirectory = "fonts";
for (%i = 0; %i < 48; %i++)
    populateFontCacheRange("Sans", 8 + %i, 1, -1);
echo("check: after fill");
populateFontCacheString("Sans", 60, "abc");
%o = new ScriptObject() { note = "still here"; };
echo("check: " @ %o.note);
%o.delete();
schedule(50, 0, "quit");
