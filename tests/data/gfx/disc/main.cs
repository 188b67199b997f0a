// The graphics data side as a disc's scripts meet it: material mappings, texture settings and
// the font cache functions (the console's platform font has no glyphs of its own, and there is
// no write directory).
echo("mapping: " @ addMaterialMapping("Oak", "sound: 4", "bogus: 1"));
echo("remapping: " @ addMaterialMapping("oak", "color: 1 0 0 1 0"));
// Names script gives are kept for good: a name longer than any material's, or a new material
// once the map is full, is refused and the map stays as it was.
%long = "n";
for (%i = 0; %i < 10; %i++)
   %long = %long @ %long;
echo("a name of " @ strlen(%long) @ ": [" @ addMaterialMapping(%long) @ "]");
echo("a detail map of " @ strlen(%long @ "x") @ ": [" @ addMaterialMapping("Oak", "detail: " @ %long @ "x") @ "]");
for (%i = 1; addMaterialMapping("Fill" @ %i); %i++) {}
echo("the first refused, with Oak in the map: Fill" @ %i);
echo("an old one again: " @ addMaterialMapping("Fill1", "sound: 2"));
setOpenGLMipReduction(12);
flushTextureCache();
setOpenGLTextureCompressionHint("gl_nicest");
setOpenGLTextureCompressionHint();
setOpenGLAnisotropy("bogus");
$pref::OpenGL::textureTrilinear = true;
echo("trilinear: " @ $pref::OpenGL::textureTrilinear);
echo("holds: " @ clearTextureHolds());
$GUI::fontCacheDirectory = "fonts";
populateFontCacheString("DejaVu Sans", 14, "abc");
populateFontCacheRange("DejaVu Sans", 14, 90, 80);
dumpFontCacheStatus();
writeFontCache();
duplicateCachedFont("DejaVu Sans", 14, "Copy");
MaterialPropertyMap.delete();
echo("after delete: " @ addMaterialMapping("Oak"));
echo("done");
