// The curve a path camera travels: a ring of knots interpolated by index (linearly or with a
// uniform Catmull-Rom spline) and a sampled time map from the parameter to the arc length, so
// that the camera moves at a speed in world units per second and blends rotation and speed by
// distance. A plain data structure, not a script object.
#pragma once

#include "core/tVector.h"
#include "math/mPoint.h"
#include "math/mQuat.h"

class CameraSpline {
public:
    struct Knot {
        enum Type { Normal = 0, PositionOnly = 1, Kink = 2, NumTypes };
        enum Path { Linear = 0, Spline = 1 };

        Point3F mPosition{0, 0, 0};
        QuatF mRotation;
        F32 mSpeed = 0.0f;
        Type mType = Normal;
        Path mPath = Linear;
        Knot* mPrev = nullptr;
        Knot* mNext = nullptr;

        Knot() = default;
        Knot(const Point3F& p, const QuatF& r, F32 speed, Type type = Normal, Path path = Spline)
            : mPosition(p), mRotation(r), mSpeed(speed), mType(type), mPath(path) {}
        // Copies the knot's values; the links stay clear.
        Knot(const Knot& k)
            : mPosition(k.mPosition), mRotation(k.mRotation), mSpeed(k.mSpeed), mType(k.mType), mPath(k.mPath) {}
        Knot& operator=(const Knot&) = default;
    };

    struct TimeMap {
        F32 mTime;
        F32 mDistance;
    };

    CameraSpline() = default;
    ~CameraSpline();
    CameraSpline(const CameraSpline&) = delete;
    CameraSpline& operator=(const CameraSpline&) = delete;

    void push_back(Knot* knot);
    void push_front(Knot* knot);
    // Unlinks the knot and hands it back; the caller owns it.
    Knot* remove(Knot* knot);
    void removeAll();

    Knot* front() const { return mFront; }
    Knot* back() const { return mFront ? mFront->mPrev : nullptr; }
    S32 size() const { return mSize; }
    // The knot i steps along the ring from the front; null when empty.
    Knot* getKnot(S32 i) const;
    Knot* next(Knot* k) const { return k == back() ? k : k->mNext; }
    Knot* prev(Knot* k) const { return k == mFront ? k : k->mPrev; }

    // Position at parameter t (0 at the front knot); unless skipRotation, also the rotation and
    // speed blended by distance. An empty spline answers the origin; t below 0 counts as 0.
    void value(F32 t, Knot* out, bool skipRotation = false);
    F32 getDistance(F32 t);
    F32 getTime(F32 d);
    F32 advanceTime(F32 t, S32 ms);
    F32 advanceDist(F32 t, F32 dist);
    void buildTimeMap();

    bool isMapDirty() const { return mIsMapDirty; }
    const Vector<TimeMap>& getTimeMap() const { return mTimeMap; }

private:
    Knot* mFront = nullptr;
    S32 mSize = 0;
    bool mIsMapDirty = true;
    Vector<TimeMap> mTimeMap;
};
