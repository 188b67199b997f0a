// Shape objects on screen: the render images a shape offers each view, the passes that draw its
// instance and its mounted images with fog, environment map, cloak and fade, its shadow, and the
// debug boxes.
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"

#include "game/connection/gameConnection.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "ts/detailManager.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>

namespace {

// The finest detail: the controlled object and its mount are never simplified.
constexpr F32 ControlledScreenError = 0.001f;

// Puts the screen error back whatever way a preparation leaves.
struct ScreenErrorGuard {
    // The initialiser reads the value at construction, so the guard must be made before the screen
    // error is changed. The early returns of prepRenderImage rely on it.
    F32 saved = TSShapeInstance::smScreenError;
    ~ScreenErrorGuard() { TSShapeInstance::smScreenError = saved; }
};

// The environment map to use, or 0 for none.
U32 environmentMap(SceneState* state, bool wanted) {
    if (!wanted || !ShapeBase::gRenderEnvMaps)
        return 0;
    // A handle gives its small variant while small textures are requested.
    return state->getEnvironmentMap().getGLName();
}

// Sets up an instance's environment map; true when one is on.
void setupEnvironmentMap(TSShapeInstance* inst, SceneState* state, bool wanted) {
    // With no map the instance is told so outright, rather than left with whatever setting it had.
    const U32 map = environmentMap(state, wanted);
    if (map) {
        inst->setEnvironmentMap(map);
        inst->setEnvironmentMapOn(true, 1.0f);
    } else {
        inst->setEnvironmentMapOn(false, 1.0f);
    }
}

// wireCube takes half extents and a centre: a box from 0 to 4 on an axis becomes size 2 around 2.
void drawBox(const Box3F& box, const ColorF& colour) {
    zuvedColor4f(colour.red, colour.green, colour.blue, 1.0f);
    const Point3F size = (box.max - box.min) * 0.5f;
    Point3F centre;
    box.getCenter(&centre);
    ShapeBase::wireCube(size, centre);
}

} // namespace

// The scroll steps are shared by all shapes. Each cloaked draw in renderImage moves them on, so
// several cloaked shapes in view scroll faster than one.
U32 ShapeBase::sCloakScrollX = 0;
U32 ShapeBase::sCloakScrollY = 0;

// True for the object the local connection controls and for the shape carrying it; false without a
// server connection or a control object.
bool ShapeBase::isClientControlled() {
    GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    ShapeBase* control = con ? con->getControlObject() : nullptr;
    return control && (control == this || control->getObjectMount() == this);
}

// Fills info for a slot that has both a data block and a shape instance, and otherwise returns
// false with info untouched. It is called when images are queued and again when they are drawn, so
// nothing of a slot is kept between the two.
bool ShapeBase::getImageRenderInfo(U32 slot, ImageRenderInfo* info) {
    if (slot >= MaxMountedImages)
        return false;
    const MountedImage& image = mMountedImageList[slot];
    const ShapeBaseImageData* data = image.occupied() ? image.dataBlock.get() : nullptr;
    if (!data || !image.shapeInstance)
        return false;
    info->instance = image.shapeInstance;
    info->cloakable = data->cloakable;
    info->emap = data->emap;
    getRenderImageTransform(slot, &info->imageTransform);
    getRenderMountTransform(U32(data->mountPoint), &info->mountTransform);
    getRenderMuzzleTransform(slot, &info->muzzleTransform);
    return true;
}

// Decides whether the shape shows in this view and queues its render images: up to two for each
// mounted image, then up to two for the shape itself. They go in through insertRenderImage and are
// drawn later by renderObject; the result is false on every path.
bool ShapeBase::prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool) {
    // A second call for the same state, key and zone would queue the images twice. The mark is set
    // before the other tests, so a shape they turn away is not examined again either.
    if (isLastState(state, stateKey) && mLastRenderZone == startZone)
        return false;
    setLastState(state, stateKey);
    mLastRenderZone = startZone;

    if (mDamageState == Destroyed && mDataBlock && !mDataBlock->renderWhenDestroyed)
        return false;

    ScreenErrorGuard screenError;
    const bool controlled = isClientControlled();
    if (controlled)
        TSShapeInstance::smScreenError = ControlledScreenError;

    if (!state->isObjectRendered(this))
        return false;

    mLastRenderFrame = sLastRenderFrame;
    const Point3F cameraOffset = getRenderTransform().getPosition() - state->getCameraPosition();
    // The floor of 0.01 keeps the distance above zero when the camera sits at the shape's origin.
    mRenderDistance = std::max(cameraOffset.len(), 0.01f);
    mRenderFogAmount = state->getHazeAndFog(mRenderDistance, cameraOffset.z);
    // The largest axis decides: a scale of (1, 2, 1) gives 0.5. With no positive axis 1 is used,
    // which avoids dividing by zero.
    const F32 largest = std::max({mObjScale.x, mObjScale.y, mObjScale.z});
    const F32 invScale = largest > 0.0f ? 1.0f / largest : 1.0f;

    if (mShapeInstance) {
        DetailManager::selectPotentialDetails(mShapeInstance, mRenderDistance, invScale);
        mShapeInstance->animate();
    }

    // This has to follow the detail selection above, since a current detail below 0 means there is
    // none to draw. A shape lost in fog is dropped together with its mounted images, but the
    // controlled one is kept.
    if ((mRenderFogAmount > 0.99f && !controlled) || (mShapeInstance && mShapeInstance->getCurrentDetail() < 0) ||
        (!mShapeInstance && !gShowBoundingBox))
        return false;

    // Opaque parts go in the opaque pass only when nothing makes them see-through; an unmounted
    // shape always adds a translucent image, which is the pass that draws its shadow.
    const bool plain = mCloakLevel == 0.0f && mFadeVal == 1.0f;
    for (U32 i = 0; i < MaxMountedImages; ++i) {
        ImageRenderInfo info;
        if (!getImageRenderInfo(i, &info) || !info.instance)
            continue;
        DetailManager::selectPotentialDetails(info.instance, mRenderDistance, invScale);
        if (plain && info.instance->hasSolid()) {
            auto* image = new ShapeImageRenderImage;
            image->object = this;
            image->mSBIndex = i;
            image->isTranslucent = false;
            image->sortType = SceneRenderImage::SortNormal;
            image->textureSortKey = info.instance->getRenderSortKey();
            state->insertRenderImage(image);
        }
        // For a plain image with solid parts only, an unmounted carrier queues both passes and a
        // mounted one just the opaque pass. On a half cloaked carrier plain is false, so this one
        // image is queued and renderObject draws all parts in it.
        if (!(plain && !info.instance->hasTranslucency() && isMounted())) {
            auto* image = new ShapeImageRenderImage;
            image->object = this;
            image->mSBIndex = i;
            image->isTranslucent = true;
            image->sortType = SceneRenderImage::SortPoint;
            image->textureSortKey = info.instance->getRenderSortKey();
            state->setImageRefPoint(this, image);
            state->insertRenderImage(image);
        }
    }
    TSShapeInstance::smScreenError = screenError.saved;

    // A shape without an instance counts as solid, so it still gets a render image and
    // renderObject can draw its debug boxes.
    const bool solid = !mShapeInstance || mShapeInstance->hasSolid();
    const bool translucent = mShapeInstance && mShapeInstance->hasTranslucency();
    const uintptr_t sortKey = mShapeInstance ? mShapeInstance->getRenderSortKey() : 0;
    if (plain && solid) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = false;
        image->sortType = SceneRenderImage::SortNormal;
        image->textureSortKey = sortKey;
        state->insertRenderImage(image);
    }
    if (!(plain && !translucent && isMounted())) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortPoint;
        image->textureSortKey = sortKey;
        state->setImageRefPoint(this, image);
        state->insertRenderImage(image);
    }

    calcClassRenderData();
    return false;
}

// Sets up lights, projection, texture size and pass filters for one render image, hands it on by
// its type, and undoes the set-up before any debug boxes are drawn.
void ShapeBase::renderObject(SceneState* state, SceneRenderImage* image) {
    RectI viewport;
    dglGetViewport(&viewport);
    SceneLightManager* lights = getSceneManager() ? getSceneManager()->getLightManager() : nullptr;
    if (lights)
        lights->lkSetupLights(this);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);

    // Far or small objects take their textures' reduced copies.
    const F32 radius = (mObjBox.len_x() + mObjBox.len_y() + mObjBox.len_z()) / 3.0f;
    const Point3F cam = state->getCameraPosition();
    const Box3F& box = getWorldBox();
    // Clamping the camera to the world box on each axis gives the box's nearest point. Inside the
    // box the distance is 0 and full textures stay; elsewhere the reduced ones are used below a
    // projected radius of 1.5625, which is 25 * 0.0625.
    const Point3F nearest(std::clamp(cam.x, box.min.x, box.max.x), std::clamp(cam.y, box.min.y, box.max.y),
                          std::clamp(cam.z, box.min.z, box.max.z));
    const F32 boxDist = (nearest - cam).len();
    if (boxDist != 0.0f && dglProjectRadius(boxDist, radius) / 25.0f < 0.0625f)
        TextureManager::smUseSmallTextures = true;

    // A plain shape draws its opaque and translucent parts in their own passes; a cloaked or
    // fading one draws everything in one.
    if (mCloakLevel == 0.0f && mFadeVal == 1.0f) {
        TSShapeInstance::smNoRenderTranslucent = !image->isTranslucent;
        TSShapeInstance::smNoRenderNonTranslucent = image->isTranslucent;
    }
    TSMesh::setOverrideFade(mFadeVal);

    if (auto* imageImage = dynamic_cast<ShapeImageRenderImage*>(image))
        renderMountedImage(state, imageImage);
    else
        renderImage(state, image);

    // The fade, the filters and the texture switch are static: left set, they would fade or drop
    // parts of whatever is drawn next. They return to fixed defaults, not to saved values.
    TSMesh::setOverrideFade(1.0f);
    TSShapeInstance::smNoRenderTranslucent = false;
    TSShapeInstance::smNoRenderNonTranslucent = false;
    TextureManager::smUseSmallTextures = false;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
    if (lights)
        lights->lkResetLights();

    if (!mShapeInstance || gShowBoundingBox) {
        // Plain coloured lines: nothing of the shape's texture and lighting set-up may remain.
        TSShapeInstance::resetRenderState();
        dglSetCanonicalState();
        zuvedDisable(GL_DEPTH_TEST);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_LIGHTING);
        // The object box lies in the shape's own space and needs its transform and scale. The
        // world box has them already, so it is drawn after the pop.
        zuvedPushMatrix();
        dglMultMatrix(&getRenderTransform());
        zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
        drawBox(mObjBox, ColorF(1, 0, 1));
        zuvedPopMatrix();
        drawBox(getRenderWorldBox(), ColorF(0, 1, 1));
        for (U32 i = 0; i < MaxMountedImages; ++i) {
            ImageRenderInfo info;
            if (!getImageRenderInfo(i, &info) || !info.instance)
                continue;
            zuvedColor4f(1, 0, 1, 1);
            // These cubes mark positions only and do not turn with the matrices; a half extent of
            // 1 makes them two units wide.
            for (const MatrixF* m : {&info.imageTransform, &info.mountTransform, &info.muzzleTransform})
                wireCube(Point3F(1, 1, 1), m->getPosition());
        }
        zuvedEnable(GL_DEPTH_TEST);
    }
}

void ShapeBase::renderImage(SceneState* state, SceneRenderImage* image) {
    if (!mShapeInstance || !DetailManager::selectCurrentDetail(mShapeInstance))
        return;
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);

    const bool cloaked = mCloakLevel != 0.0f;
    if (cloaked) {
        zuvedMatrixMode(GL_TEXTURE);
        zuvedPushMatrix();
        // X runs from 0 to 127 and Y from 0 to 126, each divided to span 0 to 1. The periods 128
        // and 127 share no factor, so the pair repeats only after 16256 steps.
        sCloakScrollX = (sCloakScrollX + 1) % 128;
        sCloakScrollY = (sCloakScrollY + 1) % 127;
        zuvedTranslatef(F32(sCloakScrollX) / 127.0f, F32(sCloakScrollY) / 126.0f, 0.0f);
        zuvedMatrixMode(GL_MODELVIEW);
        // Alpha falls as the cloak rises but stops short of 0: level 0.5 gives 0.5625 and level 1
        // gives 0.125.
        mShapeInstance->setAlphaAlways(0.125f + 0.875f * (1.0f - mCloakLevel));
        mShapeInstance->setOverrideTexture(mCloakTexture.getGLName());
    } else {
        mShapeInstance->setAlphaAlways(1.0f);
    }
    setupEnvironmentMap(mShapeInstance, state, !cloaked && mDataBlock && mDataBlock->emap);

    // Distance and fog are worked out again for this camera, as mRenderDistance and
    // mRenderFogAmount hold whatever view was prepared last.
    const Point3F cameraOffset = getRenderTransform().getPosition() - state->getCameraPosition();
    const F32 fog = state->getHazeAndFog(cameraOffset.len(), cameraOffset.z);
    mShapeInstance->setupFog(fog, state->getFogColor());
    mShapeInstance->animate();
    mShapeInstance->render(&mObjScale);
    mShapeInstance->setEnvironmentMapOn(false, 1.0f);
    if (cloaked) {
        zuvedMatrixMode(GL_TEXTURE);
        zuvedPopMatrix();
        zuvedMatrixMode(GL_MODELVIEW);
        mShapeInstance->clearOverrideTexture();
    }
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();

    // Tying the shadow to the translucent image keeps it from being drawn in the opaque pass as
    // well. A mounted or cloaked shape draws none.
    if (!cloaked && !isMounted() && image->isTranslucent)
        renderShadow(cameraOffset.len(), fog);
}

void ShapeBase::renderMountedImage(SceneState* state, ShapeImageRenderImage* image) {
    ImageRenderInfo info;
    // The slot is looked up afresh, so an image that was emptied after it was queued is skipped.
    if (!getImageRenderInfo(image->mSBIndex, &info) || !info.instance ||
        !DetailManager::selectCurrentDetail(info.instance))
        return;
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&info.imageTransform);
    const bool cloaked = mCloakLevel != 0.0f;
    // Level 0.5 gives 0.575 and level 1 gives 0.15. An image that is not cloakable keeps full
    // alpha, yet still goes without its environment map while the carrier is cloaked.
    if (cloaked && info.cloakable)
        info.instance->setAlphaAlways(0.15f + 0.85f * (1.0f - mCloakLevel));
    else
        info.instance->setAlphaAlways(1.0f);
    setupEnvironmentMap(info.instance, state, !cloaked && info.emap);
    const Point3F cameraOffset = info.imageTransform.getPosition() - state->getCameraPosition();
    info.instance->setupFog(state->getHazeAndFog(cameraOffset.len(), cameraOffset.z), state->getFogColor());
    info.instance->animate();
    info.instance->render();
    info.instance->setEnvironmentMapOn(false, 1.0f);
    zuvedPopMatrix();
}

void ShapeBase::renderShadow(F32 dist, F32 fogAmount) {
    if (!mDataBlock || !mDataBlock->shadowEnable || !mShapeInstance)
        return;
    ShapeBaseServices::get()->renderShadow(this, mShapeInstance, dist, fogAmount, mDataBlock->simpleShadowLevel,
                                           mDataBlock->shadowCutoffLevel, mDataBlock->shadowNode,
                                           mDataBlock->shadowCanMove, mDataBlock->shadowCanAnimate);
}

// size is a half extent, so a size of 1 spans two units. Each face is a closed loop and each edge
// belongs to two faces, so edges are drawn twice.
void ShapeBase::wireCube(const Point3F& size, const Point3F& pos) {
    // Corner k has x from bit 2, y from bit 1 and z from bit 0 (clear: -1, set: +1).
    static const U8 faces[6][4] = {{0, 2, 6, 4}, {0, 2, 3, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {7, 6, 4, 5}, {3, 7, 5, 1}};
    zuvedDisable(GL_CULL_FACE);
    for (const auto& face : faces) {
        zuvedBegin(GL_LINE_LOOP);
        for (U8 k : face) {
            // Corner 6 is binary 110, which gives x and y +1 and z -1. The first face, 0, 2, 6, 4,
            // has bit 0 clear throughout and so is the side at z -1.
            const Point3F corner((k & 4) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 1) ? 1.0f : -1.0f);
            zuvedVertex3f(pos.x + size.x * corner.x, pos.y + size.y * corner.y, pos.z + size.z * corner.z);
        }
        zuvedEnd();
    }
}
