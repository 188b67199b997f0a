// The GUI benches' start: the script system with the GUI classes, the test font's disc, the GL
// emulation with the software graphics processor, and the bench's own profiles.
#include "guiBenchSupport.h"

#include "console/console.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiCanvas.h"
#include "sim/sim.h"

namespace {

GBitmap* frameArt() {
    // Nine 6 x 6 pieces in three rows, magenta separators.
    GBitmap* b = new GBitmap(22, 22, false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < 22; y++)
        for (S32 x = 0; x < 22; x++) {
            U8* p = b->getAddress(x, y);
            // Rows 0, 7, 14 and 21 and columns 6, 13, 20 and 21 are magenta. That leaves pieces at
            // x 0-5, 7-12 and 14-19, and at y 1-6, 8-13 and 15-20. Column 21 needs its own test
            // because 21 % 7 is 0.
            const bool sep = y % 7 == 0 || (x % 7 == 6) || x == 21;
            p[0] = sep ? 255 : U8(60 + x * 8), p[1] = sep ? 0 : U8(80 + y * 6), p[2] = sep ? 255 : 140, p[3] = 255;
        }
    return b;
}

GBitmap* cursorArt() {
    GBitmap* b = new GBitmap(12, 16, false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < 16; y++)
        for (S32 x = 0; x < 12; x++) {
            U8* p = b->getAddress(x, y);
            p[0] = p[1] = p[2] = 255;
            // Alpha alone shapes the pointer, a triangle with its tip at the top left, where the
            // hot spot is. Row 0 has one opaque pixel, row 4 has four (4 * 3 / 4 = 3), and row 15
            // all twelve.
            p[3] = x <= y * 3 / 4 ? 255 : 0;
        }
    return b;
}

} // namespace

// Every benchmark may call this; only the first call does the work, so the systems, textures and
// profiles are shared by all that follow.
void guiBenchStart() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // Comes first, since the lines below need the texture manager and the script system it
    // creates.
    guiBenchStartSystems(BRASK_BENCH_DISC, nullptr);
    // Kept for the whole run, like the canvas's own textures.
    static TextureHandle frame(TextureManager::registerTexture("benchFrame", frameArt(), KeepBitmapTexture, false));
    static TextureHandle cursor(TextureManager::registerTexture("benchCursor", cursorArt(), PlainTexture, false));
    // The profiles and the cursor refer to the two textures by the names registered above. They
    // outlive each benchmark, which deletes just its canvas and controls.
    Con::evaluate(R"(
        $GUI::fontCacheDirectory = "fonts";
        new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
            fontColor = "255 255 255 255"; fillColor = "250 240 10 255"; borderColor = "10 250 250 255"; };
        new GuiControlProfile(Backdrop) { opaque = true; fillColor = "30 50 90 255"; };
        new GuiControlProfile(Bevel) { opaque = true; fillColor = "60 80 130 255"; border = 4;
            bevelColorHL = "200 210 255 255"; bevelColorLL = "10 10 30 255"; borderColor = "90 100 160 255";
            fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255"; justify = center; };
        new GuiControlProfile(Filled) { border = 5; fillColor = "20 30 50 255"; borderColor = "220 220 220 255";
            fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 230 180 255"; };
        new GuiControlProfile(Framed) { border = -2; bitmap = "benchFrame"; };
        new GuiCursor(BenchCursor) { bitmapName = "benchCursor"; hotSpot = "0 0"; };
    )",
                  false, nullptr);
    // From here the GUI's time stands still unless a benchmark adds to guiBenchNow.
    guiBenchUsePlatform();
}

