/*
 * Runs the camera effects and combines them into one transform. The manager's update advances an
 * effect, multiplies its matrix into the total and then drops it if its time is up.
 */
#include "game/fx/cameraFXMgr.h"

#include <cmath>

#include "math/mRandom.h"

CameraFXManager gCamFXMgr;

CameraShake::CameraShake() {
    transform.identity();
}

void CameraShake::init() {
    const F32 r1 = gRandGen.randF();
    const F32 r2 = gRandGen.randF();
    phaseOffset.set(0.0f, r1, r2);
}

void CameraShake::fadeAmplitude() {
    F32 t = elapsedTime / duration;
    if (t > 1.0f)
        t = 1.0f;
    // With the default falloff of 10, half the duration leaves 1/36 of the start amplitude and the
    // end leaves 1/121.
    const F32 fade = 1.0f / ((1.0f + t * falloff) * (1.0f + t * falloff));
    amplitude = startAmplitude * fade;
}

void CameraShake::update(F32 dt) {
    elapsedTime += dt;
    fadeAmplitude();
    const F32 freq[3] = {frequency.x, frequency.y, frequency.z};
    const F32 amp[3] = {amplitude.x, amplitude.y, amplitude.z};
    const F32 phase[3] = {phaseOffset.x, phaseOffset.y, phaseOffset.z};
    F32 offset[3];
    F32 angle[3];
    for (U32 a = 0; a < 3; ++a) {
        const F32 at = phase[a] + elapsedTime;
        // A sine of frequency cycles per second, shifted by the phase in seconds.
        offset[a] = F32(F64(amp[a]) * std::sin(F64(freq[a]) * (6.283185307179586 * F64(at))));
        // Ten degrees of rotation per unit of offset, in radians.
        angle[a] = F32(10.0 * F64(offset[a]) * M_PI / 180.0);
    }
    transform.set(Point3F(angle[0], angle[1], angle[2]));
    transform.setColumn(3, Point3F(offset[0], offset[1], offset[2]));
}

void CameraFXManager::addFX(CameraFX* fx) {
    mEffects.emplace_back(fx);
}

void CameraFXManager::clear() {
    mEffects.clear();
}

void CameraFXManager::update(F32 dt) {
    mCombinedTransform.identity();
    for (auto it = mEffects.begin(); it != mEffects.end();) {
        CameraFX* fx = it->get();
        fx->update(dt);
        mCombinedTransform.mul(fx->getTrans());
        // Tested after the multiplication, so an expiring effect still counts in its last frame.
        if (fx->isExpired())
            it = mEffects.erase(it);
        else
            ++it;
    }
}
