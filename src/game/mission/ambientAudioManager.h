// Makes the world's sound follow the listener into and out of buildings: from the building under
// the camera it derives an outside scale (1 outdoors, towards 0 deep inside), plays the building's
// ambient loop at 1 - scale, plays a one-shot when the building's alarm switches, scales every
// outside-ambient emitter by the scale, and picks the sound environment. Client side only.
#pragma once

#include "core/tVector.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "sim/simObjectPtr.h"

class AudioEmitter;
class AudioEnvironment;
class AudioProfile;
class SceneObject;

// What the manager needs of a building: the interior layer's instances implement it.
class AmbientInterior {
public:
    virtual ~AmbientInterior() = default;
    virtual SceneObject* getSceneObject() = 0;
    virtual AudioProfile* getAudioProfile() const = 0;
    virtual bool inAlarmState() const = 0;
    virtual AudioEnvironment* getAudioEnvironment() const = 0;
    virtual const MatrixF& getInteriorTransform() = 0;
    // Whether the surface of detail level 0 is visible from outside.
    virtual bool isSurfaceOutsideVisible(S32 face) = 0;
    // 0 in the outside zone, 1 in no zone or with no portal to the outside, between them otherwise.
    virtual bool getPointInsideScale(const Point3F& point, F32* scale) = 0;
};

class AmbientAudioManager {
public:
    AmbientAudioManager() = default;
    ~AmbientAudioManager() = default;

    void addEmitter(AudioEmitter* emitter);
    void removeEmitter(AudioEmitter* emitter);
    void updateEmitter(AudioEmitter* emitter);
    bool getOutsideScale(F32* scale, AmbientInterior** interior);
    void stopInteriorAudio();
    void update();
    void updateEnvironment();

    F32 getOutsideScale() const { return mOutsideScale; }
    U32 getEmitterCount() const { return mEmitters.size(); }
    U32 getInteriorAudioHandle() const { return mInteriorAudioHandle; }
    U32 getPowerAudioHandle() const { return mPowerAudioHandle; }
    AmbientInterior* getInterior() const;
    AudioEnvironment* getCurrentEnvironment() const;
    void setPowerAudioProfiles(AudioProfile* powerUp, AudioProfile* powerDown);
    // Back to the start-up state, sounds stopped (tests and game reset).
    void reset();

    // The camera the manager listens from; null: the server connection's control camera.
    static bool (*smCameraTransform)(MatrixF* mat);
    // The environment of the water the listener is under, from the water layer; null: none.
    static AudioEnvironment* (*smWaterEnvironment)(const Point3F& listener);

private:
    F32 mOutsideScale = 1.0f;
    Vector<AudioEmitter*> mEmitters;
    SimObjectPtr<SceneObject> mInteriorInstance;
    SimObjectPtr<AudioEnvironment> mCurrentEnvironment;
    U32 mInteriorAudioHandle = 0;
    U32 mPowerAudioHandle = 0;
    bool mLastAlarmState = false;
    SimObjectPtr<AudioProfile> mPowerUpProfile;
    SimObjectPtr<AudioProfile> mPowerDownProfile;
};

extern AmbientAudioManager gAmbientAudioManager;
