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

// Tables that grow with the engine's own objects, driven past many doublings: a set's arrays,
// the name table, a variable table's buckets and the string table's, each within the bound its
// marker computes from what it holds.
%set = new SimSet();
for (%i = 0; %i < 20000; %i++)
    %set.add(new ScriptObject("boundedBlocksObject" @ %i));
for (%i = 0; %i < 20000; %i++)
    $boundedBlocksVariable[%i] = %i;
%set.deleteAll();
%set.delete();
echo("tables");

// String results at the longest a function gives.
%s = setWord("a", 1048574, "x");
%s = strreplace(strreplace(%s, " ", "ab"), "x", "y");
echo("strings");

// A canvas given an extent far past the screen, shot at once: the shot is the screen's size.
Canvas.extent = "2147483647 2147483647";
screenShot("wide.png", "PNG");
screenShot("wide.jpg", "JPEG");
echo("shots");

// A control that copies the frame into a texture, stretched far past the window: its copy is
// never larger than the window, so drawing it a few frames makes nothing unmarked.
%content = new GuiControl() { extent = "640 480"; };
Canvas.setContent(%content);
%field = new GuiVectorFieldCtrl() { extent = "64 64"; };
%content.add(%field);
%field.setExtent(2147483647, 2147483647);
schedule(200, 0, "quit");
