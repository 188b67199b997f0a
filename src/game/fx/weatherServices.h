// What the weather effects ask of layers above them (the platform's generator, the sky, the water
// blocks) and of the sound layer, through hooks that start-up installs and tests replace. Each
// hook has a working default, so an effect never needs a check before calling one.
#pragma once

#include "gfx/gTexManager.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"

class AudioProfile;

struct WeatherHooks {
    // The platform's generator: a value in [0, 1). The default is a generator of this layer.
    F32 (*random)();
    // Starts a sound at the transform (none: no position); the handle, 0 for none.
    U32 (*playSound)(const AudioProfile* profile, const MatrixF* transform);
    void (*stopSound)(U32 handle);
    // Where the listener stands.
    Point3F (*listenerPosition)();
    // The current sky's wind when that sky lets it drive precipitation; false otherwise.
    bool (*skyWind)(Point3F* velocity);
    // The water blocks' submerge texture 0 or 1 (empty when there is none).
    TextureHandle (*submergeTexture)(U32 index);
};

// The hooks in force; `resetWeatherHooks` puts the defaults back.
WeatherHooks& weatherHooks();
void resetWeatherHooks();
