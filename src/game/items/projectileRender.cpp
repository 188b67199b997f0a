// What a client shows and hears of a projectile: the trail (an air and a water emitter, with a
// splash where the trail crosses the surface), the flight sound, the light, the shape's activate
// and maintain animations and the drawing with fade and fog.
#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "game/fx/explosion.h"
#include "game/items/projectile.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mathUtils.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "ts/detailManager.h"
#include "ts/tsShapeInstance.h"

namespace {

// Compares each component with 0.01 (0.01 squared is 0.0001) instead of taking the length, so
// (0.01, 0.01, 0.01) still counts as tiny though it is about 0.017 long. Callers test with it
// before normalize(), since a vector this close to zero gives no usable direction.
bool tiny(const Point3F& v) {
    return v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f;
}

// wireCube is given half extents and a centre, hence the 0.5. The alpha of the colour passed in is
// ignored.
void wireBox(const Box3F& box, const ColorF& colour) {
    zuvedColor4f(colour.red, colour.green, colour.blue, 1.0f);
    ShapeBase::wireCube((box.max - box.min) * 0.5f, box.getCenter());
}

} // namespace

bool Projectile::pointInWater(const Point3F& point) {
    return ShapeBaseServices::get()->pointInWater(isServerObject(), point);
}

void Projectile::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (mHasExploded || dt == 0.0f || !mProjectileShape)
        return;
    // The activate animation advances only while the step would end short of its duration. With a
    // duration of 0.5 and a time of 0.48, a dt of 0.016 gives 0.496 and is applied; the next 0.016
    // would give 0.512, so the thread stays at 0.496 and control falls through to the maintain
    // animation.
    if (mActivateThread &&
        mProjectileShape->getDuration(mActivateThread) > mProjectileShape->getTime(mActivateThread) + dt) {
        mProjectileShape->advanceTime(dt, mActivateThread);
        return;
    }
    // The maintain thread is created once, on the first step that the activate thread cannot take,
    // and consumes that same dt so no frame stands still. A maintainSeq of -1 means there is no
    // such sequence, and the shape then holds its activate pose.
    if (mMaintainThread) {
        mProjectileShape->advanceTime(dt, mMaintainThread);
    } else if (mActivateThread && mDataBlock && mDataBlock->maintainSeq != -1) {
        mMaintainThread = mProjectileShape->addThread();
        mProjectileShape->setTimeScale(mMaintainThread, 1);
        mProjectileShape->setSequence(mMaintainThread, mDataBlock->maintainSeq, 0);
        mProjectileShape->advanceTime(dt, mMaintainThread);
    }
}

void Projectile::emitParticles(const Point3F& from, const Point3F& to, const Point3F& velocity, U32 ms) {
    if (mHasExploded || !mDataBlock)
        return;
    // Particles are thrown backwards along the flight path; a projectile almost at rest uses
    // straight up instead.
    Point3F axis = -velocity;
    if (tiny(axis))
        axis.set(0, 0, 1);
    else
        axis.normalize();

    ProjectileServices* fx = ProjectileServices::get();
    const bool fromWater = pointInWater(from);
    const bool toWater = pointInWater(to);
    if (!fromWater && !toWater) {
        if (mParticleEmitter)
            fx->emitSegment(mParticleEmitter, from, to, axis, velocity, ms);
        return;
    }
    if (fromWater && toWater) {
        if (mParticleWaterEmitter)
            fx->emitSegment(mParticleWaterEmitter, from, to, axis, velocity, ms);
        return;
    }
    // A segment with one end in water needs both emitters. If either is missing, it gets neither
    // particles nor a splash.
    if (!mParticleEmitter || !mParticleWaterEmitter)
        return;

    // The trail crosses the surface: a splash where it does, each emitter on its side.
    const bool entering = !fromWater;
    // The ray starts at the dry end in both directions, so leaving the water casts from "to" back
    // to "from". Without a hit there is no point to split the trail at, and the segment is
    // dropped.
    RayInfo rinfo;
    Container* container = getContainer() ? getContainer() : &gClientContainer;
    const bool hit = entering ? container->castRay(from, to, WaterObjectType, &rinfo)
                              : container->castRay(to, from, WaterObjectType, &rinfo);
    if (!hit)
        return;
    const Point3F& w = rinfo.point;
    if (mDataBlock->splash) {
        // The splash keeps the projectile's rotation and takes only its position from the surface
        // point.
        MatrixF trans = getTransform();
        trans.setPosition(w);
        fx->createSplash(mDataBlock->splash, trans, w);
    }
    if (entering) {
        fx->emitSegment(mParticleEmitter, from, w, axis, velocity, ms);
        fx->emitSegment(mParticleWaterEmitter, w, to, axis, velocity, ms);
    } else {
        fx->emitSegment(mParticleEmitter, w, to, axis, velocity, ms);
        fx->emitSegment(mParticleWaterEmitter, from, w, axis, velocity, ms);
    }
}

void Projectile::updateSound() {
    if (!mDataBlock || !mDataBlock->sound)
        return;
    // A handle of 0 means nothing is playing. Clearing it after the stop makes repeated calls
    // after the explosion harmless.
    if (mHasExploded) {
        if (mProjectileSound) {
            alxStop(mProjectileSound);
            mProjectileSound = 0;
        }
        return;
    }
    // Play is tried again on each call while the handle is 0; once there is a handle, every call
    // moves the source to the current render transform.
    if (!mProjectileSound)
        mProjectileSound = alxPlay(mDataBlock->sound, &getRenderTransform());
    if (mProjectileSound)
        alxSourceMatrixF(mProjectileSound, &getRenderTransform());
}

void Projectile::registerLights(void* lightManager, bool lightingScene) {
    if (lightingScene || !mDataBlock || !mDataBlock->hasLight || mHasExploded)
        return;
    // The position must be set before the colour is chosen, because the water test reads it. Water
    // changes only the colour, not the radius. The light is a member, so the pointer handed over
    // stays valid after this returns.
    mLight.mType = LightInfo::Point;
    mLight.mPosition = getRenderPosition();
    mLight.mRadius = mDataBlock->lightRadius;
    if (mDataBlock->hasWaterLight && pointInWater(mLight.mPosition))
        mLight.mColor = mDataBlock->waterLightColor;
    else
        mLight.mColor = mDataBlock->lightColor;
    ShapeImageServices::get()->registerGlobalLight(lightManager, &mLight);
}

// Without a shape no render image is filed: it would have no sort key and nothing to draw.
bool Projectile::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // The state and key are remembered before the other tests, so a repeated visit in the same
    // pass cannot file a second image.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    // A fade of 1/255 or less is under one step of 8-bit alpha and would not show.
    if (mHasExploded || mFadeValue <= 1.0f / 255.0f)
        return false;
    if (!mProjectileShape)
        return false;
    if (state->isObjectRendered(this)) {
        auto* image = new SceneRenderImage;
        image->object = this;
        // The image is marked translucent even at full fade, and is sorted by the reference point
        // set below.
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortPoint;
        state->setImageRefPoint(this, image);
        image->textureSortKey = mProjectileShape->getRenderSortKey();
        state->insertRenderImage(image);
    }
    return false;
}

void Projectile::renderObject(SceneState* state, SceneRenderImage*) {
    if (!mDataBlock)
        return;
    // The viewport and both matrix stacks are saved because the object projection replaces them;
    // the end of the drawing restores them. The datablock test comes before the pushes, so
    // returning early leaves the stacks balanced.
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();

    if (mDataBlock->facesCamera) {
        Point3F dir = state->getCameraPosition() - getRenderPosition();
        if (tiny(dir))
            dir.set(0, 0, 1);
        else
            dir.normalize();
        MatrixF mat = MathUtils::createOrientFromDir(dir);
        mat.setPosition(getRenderPosition());
        dglMultMatrix(&mat);
    } else {
        dglMultMatrix(&getRenderTransform());
    }
    // Applied after the transform, so the scale acts along the shape's own axes and does not move
    // its position.
    zuvedScalef(mDataBlock->scale.x, mDataBlock->scale.y, mDataBlock->scale.z);

    // The instance picks its own detail from the camera: a projectile takes no part in the
    // detail manager's budget, which knows only the instances offered to it while preparing.
    if (mProjectileShape && mProjectileShape->selectCurrentDetail() >= 0) {
        mProjectileShape->animate();
        const Point3F offset = getRenderPosition() - state->getCameraPosition();
        const F32 fog = state->getHazeAndFog(offset.len(), offset.z);
        // At full fade the shape is blended towards the fog colour. While fading, fog is turned
        // off and thins the alpha instead: a fade of 0.5 in fog of 0.4 draws at 0.5 x 0.6 = 0.3.
        if (mFadeValue == 1.0f) {
            mProjectileShape->setupFog(fog, state->getFogColor());
        } else {
            mProjectileShape->setupFog(0.0f, state->getFogColor());
            mProjectileShape->setAlphaAlways(mFadeValue * (1.0f - fog));
        }
        mProjectileShape->render();
        // Puts the alpha back to opaque, since the full-fade branch does not set it and would
        // otherwise inherit an earlier value.
        mProjectileShape->setAlphaAlways(1.0f);
    }

    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    dglSetViewport(viewport);

    // Drawn after the scene's own projection and viewport are back. The object box needs the
    // render transform, while the world box is already in world space and is drawn once that
    // transform is popped.
    if (gShowBoundingBox) {
        zuvedDisable(GL_DEPTH_TEST);
        zuvedDisable(GL_CULL_FACE);
        zuvedPushMatrix();
        dglMultMatrix(&getRenderTransform());
        wireBox(mObjBox, ColorF(1, 0, 1));
        zuvedPopMatrix();
        wireBox(getRenderWorldBox(), ColorF(0, 1, 1));
        zuvedEnable(GL_DEPTH_TEST);
    }
}
