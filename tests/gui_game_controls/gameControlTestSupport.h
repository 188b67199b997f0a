// The game's controls under test: their classes join the registry before the first test, and
// pictures compare with goldens under tests/data/gfx/gui/game/.
#pragma once

#include "guiTestSupport.h"

#include "gfx/gBitmap.h"

#include <vector>

namespace gametest {

// A solid bitmap with a one-pixel frame of another colour, so placement and turns show.
GBitmap* framedBitmap(U32 w, U32 h, const ColorI& fill, const ColorI& frame);
// Registers a bitmap under a name the way the controls load theirs (plain, clamped, unfiltered).
TextureHandle plainTexture(const char* name, GBitmap* bitmap);
// The smallest rectangle of pixels within 4 steps of the colour; empty when none.
RectI findColour(const std::vector<U8>& rgba, U32 w, U32 h, const ColorI& colour);
const U8* pixel(const std::vector<U8>& rgba, U32 w, S32 x, S32 y);

} // namespace gametest

class GameControlTest : public GuiRenderTest {
protected:
    void SetUp() override;
    // Draws a frame with the real-time and virtual clocks at ms.
    static void frameAt(U32 ms);
    static ::testing::AssertionResult looksLike(const char* golden, U32 w, U32 h);
};
