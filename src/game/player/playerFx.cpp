// The player's client-side effects: footsteps fired by the walking animations, the landing sound,
// the splash into water, the wake and bubbles at the surface, the underwater loops, and the frame
// step that runs them.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "game/connection/gameConnection.h"
#include "game/decalData.h"
#include "game/fx/emitSpan.h"
#include "game/materialPuff.h"
#include "game/player/player.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/decalManager.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

namespace {

// Drives what a player shows and sounds like on the client, frame by frame. advanceTime runs the
// parent's step and the animations, then the splash, the wake and bubbles, the water loops and any
// pending landing sound. Those steps share the previous frame's position, the last wake point and
// the bubble timer, which a splash resets and the froth step counts up. Footsteps and landings
// cast a short ray down to find the ground, and the material they hit is turned into a sound.
constexpr U32 GroundMask = TerrainObjectType | InteriorObjectType | VehicleObjectType;

// Maps a material's sound kind to a footstep slot. Kind 1, the -1 used for terrain without a
// material entry, and any unknown value fall to the hard sound.
U32 footSound(S32 kind) {
    switch (kind) {
    case 0:
        return PlayerData::FootSoft;
    case 2:
        return PlayerData::FootMetal;
    case 3:
        return PlayerData::FootSnow;
    default:
        return PlayerData::FootHard;
    }
}

// The same mapping as footSound, but into the landing slots, so a new kind has to be added to
// both.
U32 impactSound(S32 kind) {
    switch (kind) {
    case 0:
        return PlayerData::ImpactSoft;
    case 2:
        return PlayerData::ImpactMetal;
    case 3:
        return PlayerData::ImpactSnow;
    default:
        return PlayerData::ImpactHard;
    }
}

// False when there is no server connection or it is not a GameConnection, since the cast of a null
// or unrelated pointer gives null.
bool isControlObjectOf(Player* player) {
    GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    return con && con->getControlObject() == player;
}

} // namespace

void Player::advanceTime(F32 dt) {
    Hold hold(this);
    Parent::advanceTime(dt);
    if (isDeleted() || !mPlayerData)
        return;
    // The deletion test is repeated after this call, as it was after the parent's step, because
    // the steps below use the player's members.
    updateActionThread();
    if (isDeleted())
        return;
    updateAnimation(dt);
    updateSplash();
    updateFroth(dt);
    updateWaterSounds(dt);
    // Must follow updateSplash and updateFroth: both read mLastPos as the previous frame's
    // position, and setting it earlier would make the movement between frames zero.
    mLastPos = getPosition();
    if (mImpactSound)
        playImpactSound();
    // Camera effects belong to the one player this client controls. For a disabled or destroyed
    // player they are cleared before being advanced.
    if (isControlObjectOf(this)) {
        if (mDamageState == Disabled || mDamageState == Destroyed)
            PlayerServices::get()->clearCameraEffects();
        PlayerServices::get()->advanceCameraEffects(dt);
    }
}

void Player::footstep(bool left) {
    PlayerData* data = mPlayerData;
    MatrixF foot = getRenderTransform();
    Point3F pos;
    // The foot is decalOffset to the side of the player's centre line, negative x for the left
    // one, carried into world space by the transform the player is drawn with.
    foot.mulP(Point3F(left ? -data->decalOffset : data->decalOffset, 0, 0), &pos);
    // Starting 0.01 above the foot keeps the ray from beginning exactly on the ground. With
    // nothing hit down to 2 units below, there is no sound, puff or footprint.
    const Point3F start = pos + Point3F(0, 0, 0.01f);
    const Point3F end = pos - Point3F(0, 0, 2.0f);

    RayInfo rInfo;
    if (!gClientContainer.castRay(start, end, GroundMask, &rInfo) || !rInfo.object)
        return;

    S32 kind = 0;
    const U32 type = rInfo.object->getTypeMask();
    if (type & TerrainObjectType) {
        kind = -1;
        const S32 index = PlayerServices::get()->terrainMaterialIndex(rInfo.object, rInfo.point);
        if (const MaterialPropertyMap::MapEntry* entry = materialMapEntry(index)) {
            kind = entry->sound;
            // t is the fraction of the 2.01 unit ray, so 0.5 allows a puff when the ground is
            // within about one unit of the start. Any water coverage suppresses it.
            if (rInfo.t <= 0.5f && getWaterCoverage() == 0 && data->footPuffEmitter) {
                ColorF colors[4];
                materialPuffColors(*entry, colors);
                if (ParticleEmitter* emitter = PlayerServices::get()->createEmitter(data->footPuffEmitter, colors)) {
                    if (!emitter->registerObject()) {
                        Con::warnf("Could not register emitter for particle of class: %s",
                                   data->getName() ? data->getName() : data->getIdString());
                        // An emitter that failed to register is still owned here and must be
                        // freed. A registered one is left to remove itself through deleteWhenEmpty
                        // once its burst is gone.
                        delete emitter;
                    } else {
                        // The count is held at 0 or more before the conversion, since -1 as a U32
                        // would ask for over four billion particles.
                        PlayerServices::get()->emitBurst(emitter, pos, Point3F(0, 0, 1), data->footPuffRadius,
                                                         Point3F(0, 0, 0), U32(std::max(data->footPuffNumParts, 0)));
                        emitter->deleteWhenEmpty();
                    }
                }
            }
        }
        if (DecalData* decal = data->decalData) {
            // Without a decal manager in the client's scene there is no footprint.
            SceneGraph* graph = getSceneManager();
            if (DecalManager* decals = graph ? dynamic_cast<DecalManager*>(graph->getCurrentDecalManager()) : nullptr) {
                Point3F forward;
                getRenderTransform().getColumn(1, &forward);
                decals->addDecal(rInfo.point, forward, rInfo.normal, getScale(), decal);
            }
        }
    } else if (type & VehicleObjectType) {
        kind = 2;
    } else if (type & InteriorObjectType) {
        // An interior without a material entry uses kind 0, the soft sound, whereas terrain
        // without one keeps -1 and sounds hard.
        const MaterialPropertyMap::MapEntry* entry = materialMapEntry(S32(rInfo.material));
        kind = entry ? entry->sound : 0;
    }
    playFootstepSound(left, kind);
}

void Player::playFootstepSound(bool triggeredLeft, S32 kind) {
    PlayerData* data = mPlayerData;
    PlayerServices* services = PlayerServices::get();
    const F32 coverage = getWaterCoverage();
    // Coverage picks the sound: with footstepSplashHeight at 0.3, a coverage of 0.2 is shallow and
    // 0.6 is wading. At full coverage the left foot alone plays, so the underwater pair is heard
    // once per two steps.
    if (coverage == 0) {
        services->playSound(data->sound[footSound(kind)], getTransform());
    } else if (coverage < data->footstepSplashHeight) {
        services->playSound(data->sound[PlayerData::FootShallowSplash], getTransform());
    } else if (coverage < 1.0f) {
        services->playSound(data->sound[PlayerData::FootWading], getTransform());
    } else if (triggeredLeft) {
        services->playSound(data->sound[PlayerData::FootUnderWater], getTransform());
        services->playSound(data->sound[PlayerData::FootBubbles], getTransform());
    }
}

void Player::playImpactSound() {
    PlayerData* data = mPlayerData;
    if (getWaterCoverage() == 0) {
        Point3F pos;
        getTransform().mulP(Point3F(data->decalOffset, 0, 0), &pos);
        RayInfo rInfo;
        if (gClientContainer.castRay(pos + Point3F(0, 0, 0.01f), pos - Point3F(0, 0, 2.0f), GroundMask, &rInfo) &&
            rInfo.object) {
            // Interiors are not singled out, so they keep -1 and get the hard landing sound, as
            // does terrain without a material entry.
            S32 kind = -1;
            const U32 type = rInfo.object->getTypeMask();
            if (type & TerrainObjectType) {
                if (const MaterialPropertyMap::MapEntry* entry =
                        materialMapEntry(PlayerServices::get()->terrainFirstMaterialIndex(rInfo.object)))
                    kind = entry->sound;
            } else if (type & VehicleObjectType) {
                kind = 2;
            }
            PlayerServices::get()->playSound(data->sound[impactSound(kind)], getTransform());
        }
    }
    // Cleared even when water or a missed ray kept the sound from playing, so one landing is
    // handled in one frame and not retried.
    mImpactSound = 0;
}

// ---- water ----

bool Player::pointInWater(Point3F& point) {
    SceneGraph* graph = isServerObject() ? gServerSceneGraph : gClientSceneGraph;
    if (!graph)
        return false;
    SimpleQueryList list;
    graph->getWaterObjectList(list);
    for (SceneObject* obj : list.list)
        if (PlayerServices::get()->isWater(obj) && PlayerServices::get()->isPointSubmerged(obj, point))
            return true;
    return false;
}

void Player::updateSplash() {
    PlayerData* data = mPlayerData;
    const Point3F vel = getVelocity();
    const F32 speed = vel.len();
    if (speed < data->splashVelocity || isMounted())
        return;
    Point3F cur = getPosition();
    // A player that has not moved cannot have crossed a surface, so the water queries are skipped.
    if (std::fabs(cur.x - mLastPos.x) < 0.0001f && std::fabs(cur.y - mLastPos.y) < 0.0001f &&
        std::fabs(cur.z - mLastPos.z) < 0.0001f)
        return;
    // A splash needs this frame's position in water and the last one outside it. Swimming below
    // the surface or climbing out makes none.
    if (!pointInWater(cur) || pointInWater(mLastPos))
        return;
    Point3F dir = vel;
    dir *= 1.0f / speed;
    if (mDot(dir, Point3F(0, 0, -1)) < data->splashAngle / 360.0f)
        return;
    RayInfo rInfo;
    // The segment between the two positions crosses the surface, and the hit gives the splash its
    // place. Resetting the timer here starts the bubbles in the updateFroth call of the same
    // frame.
    if (gClientContainer.castRay(mLastPos, cur, WaterObjectType, &rInfo)) {
        createSplash(rInfo.point, speed);
        mBubbleEmitterTime = 0;
    }
}

void Player::createSplash(Point3F& pos, F32 speed) {
    PlayerData* data = mPlayerData;
    // The higher threshold is tested first and both are inclusive: with medium at 10 and hard at
    // 15, a speed of 15 is hard, 12 is medium and 9 is easy.
    U32 which = PlayerData::ImpactWaterEasy;
    if (speed >= data->hardSplashSoundVelocity)
        which = PlayerData::ImpactWaterHard;
    else if (speed >= data->mediumSplashSoundVelocity)
        which = PlayerData::ImpactWaterMedium;
    PlayerServices::get()->playSound(data->sound[which], getTransform());
    if (GameBaseData* splash = data->splash) {
        MatrixF trans = getTransform();
        trans.setPosition(pos);
        PlayerServices::get()->createSplash(splash, trans, pos);
    }
}

// Casts from one box height above the player's position down to that position, so it reports a
// surface that cuts through the body. waterHeight is written only when the result is true.
bool Player::collidingWithWater(Point3F& waterHeight) {
    const Point3F cur = getPosition();
    const F32 height = std::fabs(mObjBox.max.z - mObjBox.min.z);
    RayInfo rInfo;
    if (gClientContainer.castRay(cur + Point3F(0, 0, height), cur, WaterObjectType, &rInfo) &&
        PlayerServices::get()->isWater(rInfo.object)) {
        waterHeight = rInfo.point;
        return true;
    }
    return false;
}

void Player::updateFroth(F32 dt) {
    PlayerData* data = mPlayerData;
    const Point3F vel = getVelocity();
    mBubbleEmitterTime += dt;
    // Bubbles run until bubbleEmitTime seconds have passed since the last splash.
    if (mBubbleEmitterTime < data->bubbleEmitTime)
        if (ParticleEmitter* bubbles = mSplashEmitter[2]) {
            // The segment form: from last frame's position to where the player is drawn now.
            bubbles->emitParticles(mLastPos, false, Point3F(0, 0, 1), vel, 0);
            bubbles->emitParticles(getRenderPosition(), true, Point3F(0, 0, 1), vel, U32(dt * 1000.0f));
        }

    Point3F surface;
    if (!collidingWithWater(surface)) {
        // While no surface is found the wake point follows the player, so the next wake starts
        // close by and not at the place where the last one ended.
        mLastWaterPos = mLastPos;
        return;
    }
    F32 speed = vel.len();
    if (speed < data->splashVelEpsilon)
        speed = 0;
    // The span grows with distance covered: 0.05 s at speed 4 with splashFreqMod 300 gives 60 ms.
    // Below splashVelEpsilon the speed counts as 0, so a player standing in water adds no wake
    // time.
    const U32 span = emitspan::fromMS(dt * speed * data->splashFreqMod);
    for (U32 i = 0; i < 2; ++i)
        if (ParticleEmitter* wake = mSplashEmitter[i]) {
            // The segment form: from the last wake point to this one.
            wake->emitParticles(mLastWaterPos, false, Point3F(0, 0, 1), vel, 0);
            wake->emitParticles(surface, true, Point3F(0, 0, 1), vel, span);
        }
    mLastWaterPos = surface;
}

// A handle of 0 means the loop is not playing, which is what keeps a sound from being started
// again in each frame. Both loops need full coverage and an enabled player; the bubbles also need
// a speed above 1.
void Player::updateWaterSounds(F32) {
    PlayerData* data = mPlayerData;
    PlayerServices* services = PlayerServices::get();
    if (getWaterCoverage() >= 1.0f && mDamageState == Enabled) {
        if (mVelocity.len() > 1.0f) {
            if (!mMoveBubbleHandle)
                mMoveBubbleHandle = services->playSound(data->sound[PlayerData::MoveBubbles], getTransform());
            if (mMoveBubbleHandle)
                services->moveSound(mMoveBubbleHandle, getTransform());
        } else if (mMoveBubbleHandle) {
            services->stopSound(mMoveBubbleHandle);
            mMoveBubbleHandle = 0;
        }
        if (!mWaterBreathHandle)
            mWaterBreathHandle = services->playSound(data->sound[PlayerData::WaterBreath], getTransform());
        if (mWaterBreathHandle)
            services->moveSound(mWaterBreathHandle, getTransform());
    } else {
        // Surfacing or losing the enabled state ends both loops. The handles are zeroed so that
        // the next dive starts new sounds instead of moving stopped ones.
        if (mMoveBubbleHandle) {
            services->stopSound(mMoveBubbleHandle);
            mMoveBubbleHandle = 0;
        }
        if (mWaterBreathHandle) {
            services->stopSound(mWaterBreathHandle);
            mWaterBreathHandle = 0;
        }
    }
}
