// The one record by which every light describes itself. It sits in the scene layer because the
// scene and the shapes read lights as well as the lighting kit above them, which fills them.
#pragma once

#include "core/color.h"
#include "core/tVector.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

#include <atomic>

// A light record's own number, unique for the program's life: a copy of a record is a new light
// and gets a new number, assigning contents keeps the target's. Caches keyed by it never take a
// new light at an old address for the old one; they hear when a number goes.
class LightSerial {
public:
    LightSerial() : mValue(next()) {}
    LightSerial(const LightSerial&) : mValue(next()) {}
    LightSerial& operator=(const LightSerial&) { return *this; }
    ~LightSerial() {
        if (smGone)
            smGone(mValue);
    }
    U32 value() const { return mValue; }

    // Told of every number that goes; set by the one cache that keys by it.
    inline static void (*smGone)(U32 id) = nullptr;

private:
    static U32 next() {
        static std::atomic<U32> counter{0};
        return ++counter;
    }
    U32 mValue;
};

struct LightInfo {
    enum Type { Point = 0, Spot = 1, Vector = 2, Ambient = 3, StaticPoint = 4, StaticSpot = 5 };

    S32 mType = Vector;
    Point3F mPosition{0, 0, 0};
    Point3F mDirection{0, 0, 1};
    ColorF mColor{0, 0, 0, 1};
    ColorF mAmbient{0, 0, 0, 1};
    F32 mRadius = 1.0f;
    S32 mScore = 0;
    F32 mSpotAngle = 90.0f;
    bool mInLightGroup = false;
    bool mCastsShadows = true;
    bool mDiffuseRestrictZone = false;
    bool mAmbientRestrictZone = false;
    S32 mZones[2] = {-1, -1};
    F32 mLocalAmbientAmount = 0.0f;
    bool mSmoothSpotLight = false;
    bool mDoubleSidedAmbient = false;
    bool mParticleSystemLight = false;
    const char* mLightingModelName = nullptr;
    bool mUseNormals = true;
    MatrixF mLightingTransform{true};
    PlaneF mSpotPlane{0, 0, 0, 0};
    F32 mDTSOcclusionFactor = 1.0f;
    U32 mChangeStamp = 0;
    bool mAllowDynamicLightingCache = false;
    LightSerial mId;

    bool lkIsInZone(S32 zone) const { return zone == mZones[0] || zone == mZones[1]; }
    bool lkAllowDiffuseZoneLighting(S32 zone) const { return !mDiffuseRestrictZone || lkIsInZone(zone); }
    bool isStatic() const { return mType == StaticPoint || mType == StaticSpot; }
};

class LightInfoList : public ::Vector<LightInfo*> {
public:
    void lkRegisterLight(LightInfo* light) {
        if (light)
            push_back(light);
    }
    // Removes every entry equal to light, moving the last entry into each freed slot.
    void lkUnregisterLight(LightInfo* light) {
        for (U32 i = 0; i < size();) {
            if ((*this)[i] == light) {
                (*this)[i] = last();
                decrement();
            } else {
                i++;
            }
        }
    }
    bool contains(const LightInfo* light) const {
        for (U32 i = 0; i < size(); i++)
            if ((*this)[i] == light)
                return true;
        return false;
    }
};
