/*
 * Each update() finds the building under the camera, starts, stops or retunes that building's
 * sounds, settles the environment and last passes a changed outside scale to the registered
 * emitters. mInteriorInstance is the building whose sounds are now handled, and mOutsideScale is
 * the last scale applied. Emitters are held as plain pointers, so each must be removed before it
 * is destroyed.
 */
#include "game/mission/ambientAudioManager.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/connection/gameConnection.h"
#include "game/mission/audioEmitter.h"
#include "game/processList.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"

AmbientAudioManager gAmbientAudioManager;
AudioEnvironment* (*AmbientAudioManager::smWaterEnvironment)(const Point3F&) = nullptr;
bool (*AmbientAudioManager::smCameraTransform)(MatrixF*) = nullptr;

namespace {

AmbientInterior* interiorOf(SceneObject* object) {
    return dynamic_cast<AmbientInterior*>(object);
}

void setGain(AudioEmitter* emitter, F32 scale) {
    alxSourcef(emitter->getAudioHandle(), AL_GAIN_LINEAR, emitter->getVolume() * scale);
}

} // namespace

// Null when no building is current or when the object does not implement AmbientInterior.
AmbientInterior* AmbientAudioManager::getInterior() const {
    return interiorOf(mInteriorInstance);
}

AudioEnvironment* AmbientAudioManager::getCurrentEnvironment() const {
    return mCurrentEnvironment;
}

// The current scale is applied at once, because update() touches emitters only when the scale
// changes.
void AmbientAudioManager::addEmitter(AudioEmitter* emitter) {
    mEmitters.push_back(emitter);
    updateEmitter(emitter);
}

void AmbientAudioManager::removeEmitter(AudioEmitter* emitter) {
    for (U32 i = 0; i < mEmitters.size(); ++i) {
        if (mEmitters[i] == emitter) {
            // The last emitter fills the gap, so removal does not keep the list's order. An
            // emitter that is not listed changes nothing.
            mEmitters[i] = mEmitters[mEmitters.size() - 1];
            mEmitters.pop_back();
            return;
        }
    }
}

void AmbientAudioManager::updateEmitter(AudioEmitter* emitter) {
    // An emitter without a source has no gain to set.
    if (emitter->isOutsideAmbient() && emitter->getAudioHandle())
        setGain(emitter, mOutsideScale);
}

// False means the place could not be judged; both outputs are then left as the caller set them.
bool AmbientAudioManager::getOutsideScale(F32* scale, AmbientInterior** interior) {
    MatrixF mat;
    if (smCameraTransform) {
        if (!smCameraTransform(&mat))
            return false;
    } else {
        GameConnection* con = getServerGameConnection();
        if (!con || !con->getControlCameraTransform(0.032f, &mat))
            return false;
    }
    Point3F p;
    mat.getColumn(3, &p);
    RayInfo info;
    // Looks 2000 units straight down from the camera. With no building below, the listener is
    // outdoors.
    if (!gClientContainer.castRay(p, p - Point3F(0, 0, 2000), InteriorObjectType, &info)) {
        *scale = 1.0f;
        *interior = nullptr;
        return true;
    }
    // A hit without a face cannot be judged as inside or outside, so the previous answer stands.
    if (info.face == -1) {
        *scale = mOutsideScale;
        *interior = interiorOf(mInteriorInstance);
        return true;
    }
    AmbientInterior* hit = interiorOf(info.object);
    if (!hit) {
        Con::errorf("AmbientAudioManager::getOutsideScale: invalid interior on collision");
        return false;
    }
    // Standing over a surface visible from outside, such as a roof, counts as outdoors even though
    // a building was hit.
    if (hit->isSurfaceOutsideVisible(info.face)) {
        *scale = 1.0f;
        *interior = nullptr;
        return true;
    }
    // Starts as fully inside, the value kept if the call sets none. An inside scale of 0.25 gives
    // an outside scale of 0.75.
    F32 inside = 1.0f;
    hit->getPointInsideScale(p, &inside);
    *scale = 1.0f - inside;
    *interior = hit;
    return true;
}

void AmbientAudioManager::stopInteriorAudio() {
    if (mInteriorAudioHandle)
        alxStop(mInteriorAudioHandle);
    if (mPowerAudioHandle)
        alxStop(mPowerAudioHandle);
    mInteriorInstance = nullptr;
    mInteriorAudioHandle = 0;
    mPowerAudioHandle = 0;
}

void AmbientAudioManager::update() {
    // The object pointer clears itself when the building is deleted, but the loop's handle stays
    // and still has to be stopped.
    if (!mInteriorInstance && mInteriorAudioHandle)
        stopInteriorAudio();

    F32 scale = mOutsideScale;
    AmbientInterior* interior = nullptr;
    // On failure interior stays null and scale keeps the old value, so the building falls silent
    // while the emitters' gains stay as they are.
    if (!getOutsideScale(&scale, &interior))
        stopInteriorAudio();

    if (!interior) {
        stopInteriorAudio();
    } else {
        // Stopping also clears mInteriorInstance, so the else branch below takes up the new
        // building in this same update.
        if (mInteriorInstance && getInterior() != interior)
            stopInteriorAudio();
        if (mInteriorInstance) {
            AudioProfile* profile = interior->getAudioProfile();
            if (profile) {
                const bool alarm = interior->inAlarmState();
                if (alarm != mLastAlarmState) {
                    // The alarm has ended: only the power-up sound starts here. The loop waits
                    // until that one-shot is over.
                    if (mLastAlarmState) {
                        mLastAlarmState = false;
                        if (mPowerUpProfile)
                            mPowerAudioHandle = alxPlay(mPowerUpProfile, &interior->getInteriorTransform());
                    } else {
                        // The alarm has begun: the loop gives way to the power-down sound and
                        // stays off while the alarm lasts.
                        if (mInteriorAudioHandle)
                            alxStop(mInteriorAudioHandle);
                        mInteriorAudioHandle = 0;
                        mLastAlarmState = true;
                        if (mPowerDownProfile)
                            mPowerAudioHandle = alxPlay(mPowerDownProfile, &interior->getInteriorTransform());
                    }
                }
                if (!mInteriorAudioHandle && !mPowerAudioHandle && !interior->inAlarmState())
                    mInteriorAudioHandle = alxPlay(profile, &interior->getInteriorTransform());
                if (mInteriorAudioHandle)
                    alxSourcef(mInteriorAudioHandle, AL_GAIN_LINEAR, 1.0f - scale);
                // A finished one-shot gives up its handle here, which lets the loop start at the
                // next update.
                if (mPowerAudioHandle) {
                    if (alxIsPlaying(mPowerAudioHandle))
                        alxSourcef(mPowerAudioHandle, AL_GAIN_LINEAR, 1.0f - scale);
                    else
                        mPowerAudioHandle = 0;
                }
            }
        } else {
            mInteriorInstance = interior->getSceneObject();
            // Taking the alarm state on entry means that walking into a building already in alarm
            // plays no switch sound.
            mLastAlarmState = interior->inAlarmState();
            AudioProfile* profile = interior->getAudioProfile();
            if (!mLastAlarmState && profile)
                mInteriorAudioHandle = alxPlay(profile, &interior->getInteriorTransform());
        }
    }

    // Must follow the choice of building above, since it reads mInteriorInstance.
    updateEnvironment();

    if (scale != mOutsideScale) {
        mOutsideScale = scale;
        for (U32 i = 0; i < mEmitters.size(); ++i)
            updateEmitter(mEmitters[i]);
    }
}

void AmbientAudioManager::updateEnvironment() {
    // A building's environment wins over the water's, even when it is null.
    if (AmbientInterior* interior = getInterior()) {
        mCurrentEnvironment = interior->getAudioEnvironment();
    } else {
        mCurrentEnvironment = nullptr;
        if (smWaterEnvironment) {
            Point3F listener;
            alGetListener3f(AL_POSITION, &listener.x, &listener.y, &listener.z);
            mCurrentEnvironment = smWaterEnvironment(listener);
        }
    }
    // Sets the environment only when it differs from the one the sound layer has now.
    if (mCurrentEnvironment.get() != alxGetEnvironment())
        alxSetEnvironment(mCurrentEnvironment);
}

void AmbientAudioManager::setPowerAudioProfiles(AudioProfile* powerUp, AudioProfile* powerDown) {
    mPowerUpProfile = powerUp;
    mPowerDownProfile = powerDown;
}

// The two static hooks are kept; emitters still alive must be added again to follow the scale.
void AmbientAudioManager::reset() {
    stopInteriorAudio();
    mOutsideScale = 1.0f;
    mEmitters.clear();
    mCurrentEnvironment = nullptr;
    mLastAlarmState = false;
    mPowerUpProfile = nullptr;
    mPowerDownProfile = nullptr;
}

ConsoleFunction(setPowerAudioProfiles, void, 3, 3, "(powerUpProfile, powerDownProfile)") {
    // A name that finds no audio profile gives null, and that switch of the alarm then plays
    // nothing.
    gAmbientAudioManager.setPowerAudioProfiles(dynamic_cast<AudioProfile*>(Sim::findObject(argv[1])),
                                               dynamic_cast<AudioProfile*>(Sim::findObject(argv[2])));
}
