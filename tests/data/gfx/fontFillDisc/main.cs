// Every font filled over every code: each font's fill fits, the sum over 48 fonts does not. The
// fill that the heaps cannot hold is refused by the font's name, the fill stops there, and the
// program goes on with what it has.
$GUI::fontCacheDirectory = "fonts";
for (%i = 0; %i < 48; %i++)
    populateFontCacheString("Sans", 8 + %i, "a");
echo("check: made");
populateAllFontCacheRange(1, -1);
echo("check: after fill");
// The glyphs made before the refusal stay usable, and script goes on allocating.
%o = new ScriptObject() { note = "still here"; };
echo("check: " @ %o.note);
%o.delete();
schedule(50, 0, "quit");
