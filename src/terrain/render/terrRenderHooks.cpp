// The terrain block's render hooks: the scene's render images for the block, and drawing it with
// the frame's choice of lights.
#include "terrain/terrRender.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "scene/lkUtil.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "terrain/terrData.h"

bool TerrainBlock::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    // A choice of lights never outlives the frame it was made in: its lights may be gone by the
    // next, and a new state may stand at the old one's address.
    mFrameLights.clear();
    mFrameLightsState = nullptr;
    if (state->isTerrainOverridden() || state->isObjectRendered(this)) {
        for (S32 sort : {S32(SceneRenderImage::SortTerrain), S32(SceneRenderImage::SortPrepass)}) {
            auto* image = new SceneRenderImage;
            image->object = this;
            image->sortType = sort;
            state->insertRenderImage(image);
        }
    }
    return false;
}

void TerrainBlock::renderObject(SceneState* state, SceneRenderImage* image) {
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    if (state->isTerrainOverridden())
        state->setupBaseProjection();
    else
        state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    zuvedScalef(getScale().x, getScale().y, getScale().z);

    // The first pass gives each chunk its light mask, the second draws light triangles for the
    // masked lights, so both must index the same list (chosen by the first pass from whatever the
    // manager last held, no chunk was ever lit). The texture pass chooses; the drawing pass of
    // the same state takes its choice, as nothing that moves a light runs between the two.
    LightManager* lm = gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;
    const bool prepass = image->sortType == SceneRenderImage::SortPrepass;
    if (!lm) {
        mFrameLights.clear();
    } else if (prepass || mFrameLightsState != state) {
        lm->lkSetupLights(this, state->getCameraPosition(), Point3F(0, 0, 0), state->getVisibleDistance(), 31);
        lm->lkGetBestLights(mFrameLights);
    } else {
        // The set-up's reset, without choosing again.
        lm->lkResetLights();
    }
    mFrameLightsState = prepass ? state : nullptr;
    if (prepass)
        TerrainRender::buildTextures(this, state, TerrainView::fromGL(), mFrameLights);
    else
        TerrainRender::renderBlock(this, state, TerrainView::fromGL(), mFrameLights);
    if (!prepass)
        mFrameLights.clear();
    if (lm)
        lm->lkResetLights();

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
    dglSetCanonicalState();
}
