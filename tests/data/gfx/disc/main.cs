// The graphics data side as a disc's scripts meet it: material mappings, texture settings and
// the font cache functions (the console's platform font has no glyphs of its own, and there is
// no write directory).
echo("mapping: " @ addMaterialMapping("Oak", "sound: 4", "bogus: 1"));
echo("remapping: " @ addMaterialMapping("oak", "color: 1 0 0 1 0"));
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
