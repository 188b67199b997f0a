/*
 * Budgets the screen area of quads: begin measures the viewport and restarts the count when the
 * render number has changed, then take charges quads until one does not fit.
 */
#include "game/fx/frameFill.h"

#include "gfx/dgl.h"
#include "math/mRect.h"
#include "scene/sceneGraph.h"

void FrameFill::reset(U32 forRender) {
    render = forRender;
    pixels = 0;
    drawn = 0;
    skipped = 0;
    mSpent = false;
}

void FrameFill::begin(const RectI& viewport) {
    if (render != SceneGraph::smRenderCount)
        reset(SceneGraph::smRenderCount);
    mScreen = F64(viewport.extent.x) * F64(viewport.extent.y);
}

bool FrameFill::take(F32 distance, F32 halfWidth) {
    if (!mSpent) {
        const F64 side = 2.0 * F64(dglProjectRadius(distance, halfWidth));
        F64 quad = side * side;
        // The negated test also catches a NaN area, which compares false and is charged as a full
        // viewport.
        if (!(quad <= mScreen))
            quad = mScreen;
        if (drawn < maxQuads && pixels + quad <= mScreen * F64(screens)) {
            pixels += quad;
            drawn++;
            return true;
        }
        mSpent = true;
    }
    skipped++;
    return false;
}
