/*
 * Plays a body's impact, splash and wake sounds and feeds its froth emitters. No state is kept
 * here: the caller owns the wake handle and the in-liquid flag and passes the same ones each time,
 * because they decide whether a sound starts, goes on or stops. Emitters from makeEmitter may be
 * null, and updateFroth skips such slots.
 */
#include "game/vehicles/rigidFx.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "game/fx/emitSpan.h"
#include "game/fx/particleEmitter.h"
#include "game/shapes/shapeBaseImageData.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"

namespace RigidFx {

void updateFroth(SceneObject* object, F32 height, const Point3F& velocity, F32 velEpsilon, F32 freqMod,
                 AudioProfile* wake, U32* wakeHandle, ParticleEmitter* const* emitters, U32 emitterCount, F32 dt) {
    Container* container = object->getContainer();
    const Point3F p = object->getPosition();
    RayInfo info;
    // Froth needs a water surface between the object's position and `height` above it; otherwise
    // the wake stops and nothing is emitted.
    if (!container || !container->castRay(p + Point3F(0, 0, height), p, WaterObjectType, &info)) {
        if (*wakeHandle) {
            alxStop(*wakeHandle);
            *wakeHandle = 0;
        }
        return;
    }
    F32 speed = velocity.len();
    if (speed < velEpsilon)
        speed = 0.0f;
    // With speed 10, freqMod 300 and dt 0.03 this gives 90 ms. Below velEpsilon it gives 0, yet
    // the wake sound carries on.
    const U32 emitTime = emitspan::fromMS(dt * (speed * freqMod));
    if (!*wakeHandle && wake)
        *wakeHandle = alxPlay(wake, &object->getTransform());
    if (*wakeHandle)
        alxSourceMatrixF(*wakeHandle, &object->getTransform());
    for (U32 i = 0; i < emitterCount; i++)
        if (emitters[i])
            emitters[i]->emitParticles(info.point, false, Point3F(0, 0, 1), velocity, emitTime);
}

void playSubStepSounds(SceneObject* object, const SoundSet& sounds, bool collided, F32 dv, F32 speed, F32 waterCoverage,
                       bool* inLiquid) {
    if (collided) {
        AudioProfile* sound = nullptr;
        // The hard limit is tested first, as a hard hit also passes a lower soft one. With limits
        // 25 and 50, a dv of 30 is soft and 60 hard.
        if (dv >= sounds.hardImpactSpeed)
            sound = sounds.hardImpact;
        else if (dv >= sounds.softImpactSpeed)
            sound = sounds.softImpact;
        if (sound)
            alxPlay(sound, &object->getTransform());
    }
    AudioProfile* splash = nullptr;
    // The flag flips even when the speed is too low for a sound, so each crossing of 0.8 coverage
    // is judged once.
    if (!*inLiquid && waterCoverage >= 0.8f) {
        if (speed >= sounds.hardSpeed)
            splash = sounds.water[3];
        else if (speed >= sounds.mediumSpeed)
            splash = sounds.water[2];
        else if (speed >= sounds.softSpeed)
            splash = sounds.water[1];
        *inLiquid = true;
    } else if (*inLiquid && waterCoverage < 0.8f) {
        if (speed >= sounds.exitSpeed)
            splash = sounds.water[0];
        *inLiquid = false;
    }
    if (splash)
        alxPlay(splash, &object->getTransform());
}

ParticleEmitter* makeEmitter(SceneObject* owner, const char* className, ParticleEmitterData* data, const char* what) {
    if (!data)
        return nullptr;
    ParticleEmitter* emitter = ShapeImageServices::get()->createEmitter(data);
    if (!emitter)
        return nullptr;
    if (!emitter->registerObject()) {
        Con::warnf("Could not register %s emitter for class: %s", what, className);
        // An emitter that failed to register is still owned here, so it is deleted directly.
        delete emitter;
        return nullptr;
    }
    // A script may delete the emitter: the owner's pointer goes with it.
    owner->deleteNotify(emitter);
    return emitter;
}

} // namespace RigidFx
