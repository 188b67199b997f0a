// The vehicle's client effects: lift-off dust, damage smoke, the debug drawing shown with bounding
// boxes, and the looping sounds and emitters the subclasses keep.
#include "game/vehicles/vehicle.h"

#include "audio/audio.h"
#include "collision/clippedPolyList.h"
#include "game/fx/particleEmitter.h"
#include "game/materialPuff.h"
#include "game/player/player.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"

// A handle of 0 means not playing. While on, the sound is started once and then moved to the
// vehicle's transform on each call, so the caller has to keep calling for it to follow. A null
// profile leaves the handle as it is.
void Vehicle::updateLoopSound(AudioProfile* profile, bool on, U32& handle) {
    if (!profile)
        return;
    if (on) {
        if (!handle)
            handle = alxPlay(profile, &getTransform());
        alxSourceMatrixF(handle, &getTransform());
    } else
        stopSound(handle);
}

void Vehicle::stopSound(U32& handle) {
    if (handle) {
        alxStop(handle);
        // Clearing the handle makes a second stop harmless and lets updateLoopSound start the
        // sound afresh.
        handle = 0;
    }
}

// Emitters are told to delete themselves once empty, so particles already in the air can finish.
// Clearing the pointer means a second release finds nothing to do.
void Vehicle::releaseEmitters(SimObjectPtr<ParticleEmitter>* emitters, U32 count) {
    for (U32 i = 0; i < count; i++)
        if (ParticleEmitter* e = emitters[i]) {
            e->deleteWhenEmpty();
            emitters[i] = nullptr;
        }
}

void Vehicle::updateLiftoffDust(F32 dt) {
    if (!mDustEmitter || !getContainer())
        return;
    const Point3F start = getPosition();
    const Point3F end = start - Point3F(0, 0, mDataBlock->triggerDustHeight);
    disableCollision();
    RayInfo info;
    const bool hit = getContainer()->castRay(start, end, TerrainObjectType, &info);
    // Collision is restored before the result is tested, so the early return on a miss cannot
    // leave it disabled.
    enableCollision();
    if (!hit)
        return;
    colorPuffsFromTerrain(mDustEmitter, info.object);
    const Point3F at = info.point + Point3F(0, 0, mDataBlock->dustHeight);
    mDustEmitter->emitParticles(at, false, info.normal, getVelocity(), U32(dt * 1000.0f));
}

void Vehicle::updateDamageSmoke(F32 dt) {
    const F32 damage = mDataBlock->maxDamage != 0.0f ? getDamageLevel() / mDataBlock->maxDamage : 0.0f;
    S32 level = -1;
    // Searched from the highest level down: with tolerances 0.5 and 0.75, damage 0.6 fails level 1
    // and settles on level 0, while 0.4 reaches neither and nothing is emitted.
    for (S32 j = VehicleData::VC_NUM_DAMAGE_LEVELS - 1; j >= 0 && level < 0; j--)
        if (damage >= mDataBlock->damageLevelTolerance[j])
            level = j;
    if (level < 0)
        return;
    // The area count is a float, so a fraction rounds up: 1.5 lets areas 0 and 1 through.
    for (U32 i = 0; i < VehicleData::VC_NUM_DAMAGE_EMITTER_AREAS && F32(i) < mDataBlock->numDmgEmitterAreas; i++) {
        Point3F at;
        getRenderTransform().mulP(mDataBlock->damageEmitterOffset[i], &at);
        // Under water the bubble emitter stands in for the area's own.
        ParticleEmitter* emitter = pointInWater(at) ? mDamageEmitters[2] : mDamageEmitters[i];
        if (emitter)
            emitter->emitParticles(at, false, Point3F(0, 0, 1), getVelocity(), U32(dt * 1000.0f));
    }
}

void Vehicle::renderImage(SceneState* state, SceneRenderImage* image) {
    Parent::renderImage(state, image);
    if (gShowBoundingBox && mDataBlock)
        renderDebug();
}

void Vehicle::renderMountedImage(SceneState* state, ShapeImageRenderImage* image) {
    Parent::renderMountedImage(state, image);
    const U32 slot = image->mSBIndex;
    // The slot is checked against the limit before it is used to look up the mounted image, so the
    // order of these tests matters.
    if (!gShowBoundingBox || slot >= MaxMountedImages || !getMountedImage(slot).dataBlock)
        return;
    Point3F muzzle, dir;
    getMuzzlePoint(slot, &muzzle);
    getMuzzleVector(slot, &dir);
    // The debug line runs 250 units along the muzzle direction, starting at the muzzle point.
    const Point3F end = muzzle + dir * 250.0f;
    zuvedDisable(GL_LIGHTING);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedColor4f(0, 1, 0, 1);
    zuvedBegin(GL_LINES);
    zuvedVertex3f(muzzle.x, muzzle.y, muzzle.z);
    zuvedVertex3f(end.x, end.y, end.z);
    zuvedEnd();
}
