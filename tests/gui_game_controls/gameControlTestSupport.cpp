/*
 * Gives the control tests a canvas with profiles, two-coloured test textures and ways to read a
 * drawn frame back. A test registers a bitmap under the name its script uses, draws through
 * frameAt, then searches a copy of the frame buffer for a colour or compares that copy with a
 * golden. The control classes are registered once, before the first test, because the scripts
 * create controls by class name.
 */
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "GoldenImage.h"
#include "gui/game/guiGameClasses.h"

#include <cstdlib>

namespace {

class RegisterGameControls : public ::testing::Environment {
public:
    void SetUp() override { GuiGame::registerClasses(); }
};
// gtest owns the environment and deletes it. This initialiser runs before main, so the environment
// is in place when the tests start.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new RegisterGameControls);

} // namespace

namespace gametest {

GBitmap* framedBitmap(U32 w, U32 h, const ColorI& fill, const ColorI& frame) {
    GBitmap* b = new GBitmap(w, h, false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < h; y++)
        for (U32 x = 0; x < w; x++) {
            const ColorI& c = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? frame : fill;
            U8* p = b->getAddress(S32(x), S32(y));
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
        }
    return b;
}

TextureHandle plainTexture(const char* name, GBitmap* bitmap) {
    TextureHandle handle(TextureManager::registerTexture(name, bitmap, PlainTexture, true));
    handle.setFilterNearest();
    return handle;
}

RectI findColour(const std::vector<U8>& rgba, U32 w, U32 h, const ColorI& c) {
    // The box starts inside out, so the first match sets all four edges, and x1 still at -1 means
    // no match. A lone match at (5, 7) gives RectI(5, 7, 1, 1).
    S32 x0 = S32(w), y0 = S32(h), x1 = -1, y1 = -1;
    for (U32 y = 0; y < h; y++)
        for (U32 x = 0; x < w; x++) {
            const U8* p = &rgba[(y * w + x) * 4];
            if (std::abs(p[0] - c.red) > 4 || std::abs(p[1] - c.green) > 4 || std::abs(p[2] - c.blue) > 4)
                continue;
            x0 = S32(x) < x0 ? S32(x) : x0;
            y0 = S32(y) < y0 ? S32(y) : y0;
            x1 = S32(x) > x1 ? S32(x) : x1;
            y1 = S32(y) > y1 ? S32(y) : y1;
        }
    return x1 < 0 ? RectI() : RectI(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

const U8* pixel(const std::vector<U8>& rgba, U32 w, S32 x, S32 y) {
    return &rgba[(U32(y) * w + U32(x)) * 4];
}

} // namespace gametest

void GameControlTest::SetUp() {
    GuiRenderTest::SetUp();
    ASSERT_NE(makeCanvas(), nullptr);
    run(R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; borderColor = "10 250 250 255"; };
           new GuiControlProfile(Backdrop) { opaque = true; fillColor = "200 40 40 255"; };
           new GuiControlProfile(Black) { opaque = true; fillColor = "0 0 0 255"; };
           new GuiControlProfile(Framed) { border = 1; borderColor = "250 240 10 255"; };)");
}

void GameControlTest::frameAt(U32 ms) {
    // Both clocks get the same time, so a control sees ms whichever one it reads. Time may step
    // back between calls, as in the pulse cases (750, then 250).
    guitest::fake().realMs = ms;
    guitest::fake().virtualMs = ms;
    Canvas->renderFrame(false, false);
}

::testing::AssertionResult GameControlTest::looksLike(const char* golden, U32 w, U32 h) {
    return matchesGolden(std::string("gui/game/") + golden, guitest::efb(w, h), w, h);
}
