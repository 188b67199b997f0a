// Camera effects: short-lived transforms that disturb the client's view. The one kind is the
// shake, whose amplitude fades as 1 / (1 + t x falloff)^2 over its duration. Every effect lives in
// the global gCamFXMgr, which owns it, advances it once per rendered frame and multiplies the
// effects' transforms, oldest first, into one combined transform for the control object.
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"

#include <list>
#include <memory>

class CameraFX {
public:
    CameraFX() = default;
    virtual ~CameraFX() = default;
    virtual void update(F32 dt) { elapsedTime += dt; }
    MatrixF& getTrans() { return transform; }
    bool isExpired() const { return elapsedTime >= duration; }

    F32 elapsedTime = 0.0f;
    F32 duration = 1.0f;
    MatrixF transform;
};

class CameraShake : public CameraFX {
public:
    CameraShake();
    // Draws the y and z phase offsets from gRandGen; the creator sets duration, frequency,
    // startAmplitude and falloff first.
    void init();
    void fadeAmplitude();
    void update(F32 dt) override;

    Point3F frequency{0, 0, 0};
    Point3F startAmplitude{0, 0, 0};
    Point3F amplitude{0, 0, 0};
    Point3F phaseOffset{0, 0, 0};
    F32 falloff = 10.0f;
};

class CameraFXManager {
public:
    CameraFXManager() = default;
    CameraFXManager(const CameraFXManager&) = delete;
    CameraFXManager& operator=(const CameraFXManager&) = delete;

    // Takes ownership; the effect runs from the next update.
    void addFX(CameraFX* fx);
    // Drops every effect; the combined transform stays as it was.
    void clear();
    // Advances every effect, multiplies their transforms in list order and drops the expired.
    void update(F32 dt);
    const MatrixF& getTrans() const { return mCombinedTransform; }
    U32 getCount() const { return U32(mEffects.size()); }
    // The newest effect, or null.
    CameraFX* getNewest() const { return mEffects.empty() ? nullptr : mEffects.back().get(); }

private:
    std::list<std::unique_ptr<CameraFX>> mEffects;
    MatrixF mCombinedTransform{true};
};

extern CameraFXManager gCamFXMgr;
