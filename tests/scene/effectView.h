// What the effect drawing tests draw with: a soft disc texture and one fixed camera, its scene
// state over a 640 x 480 viewport (near 1, far 500, haze from 400) with the GL matrices to match
// and the frame cleared.
#pragma once

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "scene/sceneState.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace effectview {

// A soft disc of one colour whose alpha falls to 0 at its rim.
inline GBitmap* blob(U32 size, U8 r, U8 g, U8 b) {
    auto* bmp = new GBitmap(size, size, false, GBitmap::RGBA);
    for (U32 y = 0; y < size; ++y)
        for (U32 x = 0; x < size; ++x) {
            const F32 dx = (F32(x) + 0.5f) / F32(size) * 2 - 1, dy = (F32(y) + 0.5f) / F32(size) * 2 - 1;
            const F32 a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            U8* p = bmp->getAddress(S32(x), S32(y));
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = U8(a * 255.0f);
        }
    return bmp;
}

// Sets camera to the fixed camera; its scene state, with the GL matrices set and the frame cleared.
inline std::unique_ptr<SceneState> start(MatrixF& camera) {
    camera = MatrixF(Point3F(0, 0, 0), Point3F(0, -10, 0));
    MatrixF modelview = camera;
    modelview.inverse();
    auto state = std::make_unique<SceneState>(nullptr, 1, -1, 1, -0.75, 0.75, 1, 500, RectI(0, 0, 640, 480),
                                              camera.getPosition(), modelview, 400.0f, 500.0f, ColorF(0, 0, 0, 1), 0,
                                              nullptr, TextureHandle(), 1.0f);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    dglSetFrustum(-1, 1, -0.75, 0.75, 1, 500);
    zuvedMatrixMode(GL_MODELVIEW);
    dglLoadMatrix(&modelview);
    dglSetViewport(RectI(0, 0, 640, 480));
    zuvedClearColor(0.1f, 0.1f, 0.15f, 1);
    zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return state;
}

} // namespace effectview
