// Blocks whose size the engine fixes, whatever the values given: none is made outside a load
// scope unmarked, so an armed run ends cleanly.

// A test terrain is one block of fixed size.
makeTestTerrain("test.ter");
echo("terrain");

// A font filled over the widest range a script can ask for keeps to its glyph cap and the
// 16-bit codes; writing it back sizes its remap table by those codes.
$GUI::fontCacheDirectory = "fonts";
populateFontCacheRange("Sans", 14, 0, 2147483647);
writeFontCache();
echo("font");

// A code block with more calls than one block of call sites holds (calls.cs, made by the test):
// the table grows with the code already compiled.
function nothing() {}
exec("calls.cs");
manyCalls();
echo("calls");

// A control that copies the frame into a texture, stretched far past the window: its copy is
// never larger than the window, so drawing it a few frames makes nothing unmarked.
%content = new GuiControl() { extent = "640 480"; };
Canvas.setContent(%content);
%field = new GuiVectorFieldCtrl() { extent = "64 64"; };
%content.add(%field);
%field.setExtent(2147483647, 2147483647);
schedule(200, 0, "quit");
