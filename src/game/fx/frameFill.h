// What one kind of effect may draw in a scene render, as a whole, whatever sized it: each quad
// counts the square it projects to (at most the viewport; all of it when it is at the eye or
// cannot be placed), and once the sum would pass `screens` viewports, or the quads `maxQuads`,
// that quad and every later one of the render are skipped. The count starts again with each
// scene render. Particles and precipitation each keep one.
#pragma once

#include "platform/types.h"

class RectI;

class FrameFill {
public:
    FrameFill(F32 screens, U32 maxQuads) : screens(screens), maxQuads(maxQuads) {}

    // Ready for the quads of the current scene render in that viewport; a new render starts the
    // count again.
    void begin(const RectI& viewport);
    // Whether a quad `halfWidth` either side of a point `distance` from the eye is drawn: counted
    // as drawn when it fits, as skipped (with every later quad of the render) when it does not.
    bool take(F32 distance, F32 halfWidth);
    // Starts the count again for that scene render.
    void reset(U32 forRender);

    const F32 screens;
    const U32 maxQuads;
    U32 render = ~0u; // the scene render it counts
    F64 pixels = 0;
    U32 drawn = 0;
    U32 skipped = 0;

private:
    F64 mScreen = 0;
    bool mSpent = false;
};
