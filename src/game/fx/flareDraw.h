// Drawing shared by the animated light's flare and the sun flare: a square facing the camera at a
// point, its blend modes, and the state set up around it.
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mRect.h"

class SceneState;

namespace FlareDraw {
// Pushes the base projection and a model-view at position (transform's rotation taken out, so the
// square faces the camera); returns the viewport to give back to end().
RectI begin(SceneState* state, MatrixF transform, const Point3F& position);
// Blend mode 0 additive, 1 alpha, 2 one-one; another mode warns (who names the class) and adds.
void setBlend(S32 mode, const char* who);
// The square of half-width size in the x-z plane, turned by rotation degrees about y.
void drawSquare(F32 size, F32 rotation);
// Back to the default state, the matrices popped and the viewport restored.
void end(const RectI& viewport);
} // namespace FlareDraw
