// The exposure stage doubles what the texture and the colour below it give: lit surfaces (terrain,
// shapes, interiors, particles) are drawn at twice the product and clamped.
#include <gtest/gtest.h>

#include "../gfx/glTestSupport.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"

#include <algorithm>
#include <vector>

namespace {

// A 16 x 16 grey texture of `level`, drawn white at (8, 8) with the exposure stage on unit 0
// when `exposure` is set; the pixel at its middle.
std::vector<U8> greyUnderExposure(U8 level, bool exposure) {
    gltest::screen2D();
    GLuint tex;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::vector<U8> texels(16 * 16 * 4, level);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    zuvedEnable(GL_TEXTURE_2D);
    zuvedColor4ub(255, 255, 255, 255);
    if (exposure)
        LightManager::lkSetupExposureRendering();
    else
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gltest::texturedQuad(8, 8, 32);
    if (exposure)
        LightManager::lkResetExposureRendering();
    const std::vector<U8> all = gltest::efb(48, 48);
    const size_t at = (24u * 48u + 24u) * 4u;
    return {all[at], all[at + 1], all[at + 2]};
}

} // namespace

TEST(ExposureStage, DoublesTheTexturesProductAndResetUndoesIt) {
    struct Case {
        U8 level;
        U8 doubled;
    };
    for (const Case c : {Case{64, 128}, Case{100, 200}, Case{200, 255}}) {
        gltest::start();
        GL_Init(); // the multitexture the exposure stage needs
        const std::vector<U8> plain = greyUnderExposure(c.level, false);
        const std::vector<U8> lit = greyUnderExposure(c.level, true);
        // After the reset the same texture draws at its own level again.
        const std::vector<U8> after = greyUnderExposure(c.level, false);
        gltest::stop();
        for (int ch = 0; ch < 3; ++ch) {
            // The texture is stored in a 16-bit format: its own level comes back within a step of it.
            EXPECT_NEAR(plain[ch], c.level, 8) << int(c.level);
            EXPECT_NEAR(lit[ch], std::min(2 * plain[ch], 255), 3) << int(c.level);
            EXPECT_NEAR(lit[ch], c.doubled, 12) << int(c.level);
            EXPECT_EQ(after[ch], plain[ch]) << int(c.level);
        }
    }
}
