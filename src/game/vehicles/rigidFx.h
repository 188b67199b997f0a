// Client effects shared by rigid shapes and vehicles: water froth with its wake sound, and the
// impact and water sounds of a sub-step.
#pragma once

#include "math/mPoint.h"

class AudioProfile;
class ParticleEmitter;
class ParticleEmitterData;
class SceneObject;

namespace RigidFx {

// Froth where the object crosses a water surface: a ray from the object's position raised by
// `height` down to it. No water stops the wake; water starts it (once), moves it along and makes
// each emitter emit for speed * freqMod * dt ms (speed 0 below `velEpsilon`).
void updateFroth(SceneObject* object, F32 height, const Point3F& velocity, F32 velEpsilon, F32 freqMod,
                 AudioProfile* wake, U32* wakeHandle, ParticleEmitter* const* emitters, U32 emitterCount, F32 dt);

struct SoundSet {
    AudioProfile* softImpact;
    AudioProfile* hardImpact;
    F32 softImpactSpeed, hardImpactSpeed;
    // Exit, easy, medium, hard.
    AudioProfile* water[4];
    F32 exitSpeed, softSpeed, mediumSpeed, hardSpeed;
};

// The sounds of one client sub-step: an impact by the change of velocity `dv`, then entering
// (coverage 0.8 or more) or leaving water by the speed; `inLiquid` follows the coverage.
void playSubStepSounds(SceneObject* object, const SoundSet& sounds, bool collided, F32 dv, F32 speed, F32 waterCoverage,
                       bool* inLiquid);

// A registered emitter of `data` for `owner`, which is told when a script deletes it; null (with
// a warning naming `what` and the owner's datablock `className`) when it cannot be registered.
ParticleEmitter* makeEmitter(SceneObject* owner, const char* className, ParticleEmitterData* data, const char* what);

} // namespace RigidFx
