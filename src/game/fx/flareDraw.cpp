/*
 * Draws a flare as one quad through immediate-mode GL. A caller brackets setBlend and drawSquare
 * between begin and end, and hands the viewport begin returned back to end. The two matrices begin
 * pushes, projection and then model-view, stay on their stacks until end pops them, so the calls
 * must pair up.
 */
#include "game/fx/flareDraw.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/sceneState.h"

namespace FlareDraw {

RectI begin(SceneState* state, MatrixF transform, const Point3F& position) {
    RectI viewport;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    transform.setPosition(position);
    dglMultMatrix(&transform);
    // Only the eye-space position survives: with the rotation and scale gone, the quad's axes are
    // the viewer's own.
    MatrixF modelview;
    dglGetModelview(&modelview);
    const Point3F eye = modelview.getPosition();
    modelview.identity();
    modelview.setPosition(eye);
    dglLoadMatrix(&modelview);
    return viewport;
}

void setBlend(S32 mode, const char* who) {
    switch (mode) {
    case 0:
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 1:
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2:
        zuvedBlendFunc(GL_ONE, GL_ONE);
        break;
    default:
        Con::printf("%s: Invalid Blend Mode Selected!", who);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    }
}

void drawSquare(F32 size, F32 rotation) {
    if (rotation != 0.0f)
        zuvedRotatef(rotation, 0.0f, 1.0f, 0.0f);
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex3f(-size, 0, size);
    zuvedTexCoord2f(1, 0);
    zuvedVertex3f(size, 0, size);
    zuvedTexCoord2f(1, 1);
    zuvedVertex3f(size, 0, -size);
    zuvedTexCoord2f(0, 1);
    zuvedVertex3f(-size, 0, -size);
    zuvedEnd();
}

void end(const RectI& viewport) {
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    // Model-view is still the current mode here, so its matrix goes first; the mode is then
    // switched to reach the projection's stack.
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

} // namespace FlareDraw
