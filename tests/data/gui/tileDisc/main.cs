// Tiled bitmaps of huge extents drawn frame after frame: only the tiles on screen are drawn, so
// each frame ends; a wrong object given as a bitmap loads nothing.
new GuiControlProfile(GuiDefaultProfile);
createCanvas("Brask Zarod");
new GuiControl(Root) { Extent = "640 480";
    new GuiBitmapCtrl(Tiles) { bitmap = "tile"; wrap = 1; Position = "10 10"; Extent = "1000000000 1000000000"; };
    new GuiChunkedBitmapCtrl(Chunks) { bitmap = "tile"; tile = 1; Position = "300 200"; Extent = "2147483647 2147483647"; };
};
Canvas.setContent(Root);
Tiles.setValue(-5, 7);
Chunks.setBitmap(Tiles);
Chunks.setBitmap("tile");
echo("check: extents " @ Tiles.extent @ " / " @ Chunks.extent);
function later() { echo("check: frames go on"); }
schedule(1, 0, later);
