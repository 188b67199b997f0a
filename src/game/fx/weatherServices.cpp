/*
 * Keeps one table of hooks for the weather effects, filled with working defaults. Callers get it
 * by reference, so a hook they assign is in force from the next call until a reset replaces the
 * whole table.
 */
#include "game/fx/weatherServices.h"

#include "audio/audio.h"
#include "audio/kioal.h"
#include "math/mRandom.h"

namespace {

MRandomLCG gFallbackRandom(1);

WeatherHooks defaults() {
    WeatherHooks hooks;
    hooks.random = [] { return gFallbackRandom.randF(); };
    hooks.playSound = [](const AudioProfile* profile, const MatrixF* transform) {
        // A null profile starts nothing and gives 0, the handle for no sound.
        return profile ? alxPlay(profile, transform) : 0u;
    };
    hooks.stopSound = [](U32 handle) { alxStop(handle); };
    hooks.listenerPosition = [] {
        Point3F p(0, 0, 0);
        alGetListener3f(AL_POSITION, &p.x, &p.y, &p.z);
        return p;
    };
    hooks.skyWind = [](Point3F*) { return false; };
    hooks.submergeTexture = [](U32) { return TextureHandle(); };
    return hooks;
}

WeatherHooks gHooks = defaults();

} // namespace

WeatherHooks& weatherHooks() {
    return gHooks;
}

void resetWeatherHooks() {
    gHooks = defaults();
}
