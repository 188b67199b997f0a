// The overlay seen from inside lava: the water blocks' two submerge textures laid over the
// finished frame at half opacity, as a fine grid in normalised device coordinates whose texture
// coordinates wave and drift with simulation time. The game view's filters call `gLavaFX.render`
// after the 3-D view while the camera is submerged in a lava liquid.
#pragma once

#include "platform/types.h"

class UnderLavaFX {
public:
    UnderLavaFX() {}

    // Sets the members as `render` does, without drawing.
    void init();
    // Draws both layers; leaves blending and texturing off, depth writes on, the texture
    // environment at replace and both matrix stacks as found. A viewport without height draws
    // nothing.
    void render();
    // One triangle strip between grid rows `row` and `row + 1`.
    void renderRow(U32 row, U32 lastRow, U32 lastColumn);

    F32 mAspectRatio = 0;
    F32 mTexScaleV = 0;
    U32 mColumns = 0;
    U32 mRows = 0;
    F32 mWaveFrequency = 0;
    F32 mWaveAmplitude = 0;
    F32 mWavePhase = 0;
    F32 mScroll = 0;

private:
    // False when the viewport has no height (nothing to draw).
    bool setup();
};

extern UnderLavaFX gLavaFX;
