/*
 * Lays two textures over the whole viewport as grids of triangle strips with wobbling texture
 * coordinates. Each render first runs setup, which derives the grid size from the viewport and the
 * wave phase and scroll from simulation time, so no animation state carries over between frames.
 * Both layers then go through renderRow, which reads those members; the order matters, because the
 * phase is shifted between the two passes.
 */
#include "game/fx/lavaFX.h"

#include "game/fx/weatherServices.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "sim/sim.h"

#include <cmath>

UnderLavaFX gLavaFX;

namespace {
constexpr F64 TwoPi = 6.283185307179586;
} // namespace

bool UnderLavaFX::setup() {
    RectI viewport;
    dglGetViewport(&viewport);
    if (viewport.extent.y <= 0)
        return false;
    // The ratio is an integer quotient on purpose: wider than 2:1 doubles the columns.
    mAspectRatio = F32(viewport.extent.x / viewport.extent.y);
    mTexScaleV = 1.0f;
    // A 1920 by 1080 viewport gives a quotient of 1 and 50 columns; 2560 by 1080 gives 2 and 100.
    mColumns = U32(50.0f * mAspectRatio);
    // A viewport taller than wide still gets one column of cells across the screen.
    if (mColumns < 2)
        mColumns = 2;
    mRows = 50;
    mWaveFrequency = 1.0f;
    mWaveAmplitude = 0.02f;
    const F64 seconds = F64(Sim::getCurrentTime()) / 1000.0;
    // Two radians a second, so the wave repeats about every 3.14 seconds.
    mWavePhase = F32(2.0 * seconds);
    mScroll = F32(0.025 * seconds);
    return true;
}

void UnderLavaFX::init() {
    setup();
}

void UnderLavaFX::render() {
    if (!setup())
        return;
    const TextureHandle layer0 = weatherHooks().submergeTexture(0);
    const TextureHandle layer1 = weatherHooks().submergeTexture(1);

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, layer0 ? layer0.getGLName() : 0);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDepthMask(GL_FALSE);
    zuvedColor4f(1.0f, 1.0f, 1.0f, 0.5f);

    if (layer0) {
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (U32 row = 0; row < mRows; ++row)
            renderRow(row, mRows - 1, mColumns - 1);
    }
    // Shifts the second layer's wave against the first so they do not move in step. The next setup
    // overwrites the phase, so the shift does not build up.
    mWavePhase += 10.0f;
    if (layer1) {
        zuvedBindTexture(GL_TEXTURE_2D, layer1.getGLName());
        for (U32 row = 0; row < mRows; ++row)
            renderRow(row, mRows - 1, mColumns - 1);
    }

    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedDisable(GL_BLEND);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
}

void UnderLavaFX::renderRow(U32 row, U32 lastRow, U32 lastColumn) {
    if (lastRow == 0 || lastColumn == 0)
        return;
    const F32 dx = 2.0f / F32(lastColumn);
    const F32 dy = 2.0f / F32(lastRow);
    auto wave = [this](F32 t) {
        return t + mWaveAmplitude * F32(std::sin(TwoPi * t * mWaveFrequency + mWavePhase)) + mScroll;
    };
    // One row's v1 comes from the same formula as the next row's v0, so neighbouring strips meet
    // without a seam.
    const F32 v0 = wave(mTexScaleV * F32(row) / F32(lastRow));
    const F32 v1 = wave(mTexScaleV * F32(row + 1) / F32(lastRow));
    const F32 y0 = -1.0f + F32(row) * dy;
    const F32 y1 = -1.0f + F32(row + 1) * dy;
    zuvedBegin(GL_TRIANGLE_STRIP);
    for (U32 j = 0; j <= lastColumn; ++j) {
        const F32 u = wave(mAspectRatio * F32(j) / F32(lastColumn));
        const F32 x = -1.0f + F32(j) * dx;
        zuvedTexCoord2f(u, v0);
        zuvedVertex2f(x, y0);
        zuvedTexCoord2f(u, v1);
        zuvedVertex2f(x, y1);
    }
    zuvedEnd();
}
