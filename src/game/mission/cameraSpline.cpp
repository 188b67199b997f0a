/*
 * Keeps the knots of a camera path in a circular list that it owns and gives the position,
 * rotation and speed at a parameter whose whole part picks a segment and whose fraction the place
 * within it. Adding or removing knots marks the time map dirty, and the next query that needs
 * distances rebuilds it by sampling positions. The advance methods turn the parameter into a
 * distance, add a step and turn the sum back.
 */
#include "game/mission/cameraSpline.h"

#include "console/console.h"

#include <cmath>

namespace {

F32 catmullRom(F32 f, F32 p0, F32 p1, F32 p2, F32 p3) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                   (3.0f * p1 - 3.0f * p2 + p3 - p0) * f * f * f);
}

// Index of the pair [i - 1, i] that brackets `key`: the first sample after the first whose key is
// not below it, at most the last sample.
template <class Key> U32 bracket(const Vector<CameraSpline::TimeMap>& map, F32 key, Key field) {
    // The map must hold two samples or more, so the callers return early for a spline of one knot
    // or none. With times 0, 0.5 and 1, key 0.7 gives 2; a key past the end gives the last pair,
    // whose line the caller then extends.
    U32 lo = 1, hi = map.size() - 1;
    while (lo < hi) {
        const U32 mid = (lo + hi) / 2;
        if (field(map[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

CameraSpline::~CameraSpline() {
    removeAll();
}

void CameraSpline::push_back(Knot* knot) {
    if (!mFront) {
        mFront = knot;
        knot->mNext = knot->mPrev = knot;
    } else {
        Knot* last = mFront->mPrev;
        knot->mPrev = last;
        knot->mNext = mFront;
        last->mNext = knot;
        mFront->mPrev = knot;
    }
    ++mSize;
    mIsMapDirty = true;
}

void CameraSpline::push_front(Knot* knot) {
    push_back(knot);
    // The new knot already sits between the old back and the old front, so moving the head makes
    // it first instead of last.
    mFront = knot;
}

CameraSpline::Knot* CameraSpline::remove(Knot* knot) {
    if (knot->mNext == knot) {
        mFront = nullptr;
    } else {
        if (knot == mFront)
            mFront = knot->mNext;
        knot->mPrev->mNext = knot->mNext;
        knot->mNext->mPrev = knot->mPrev;
    }
    knot->mPrev = knot->mNext = nullptr;
    --mSize;
    mIsMapDirty = true;
    return knot;
}

void CameraSpline::removeAll() {
    while (mFront)
        delete remove(mFront);
    mSize = 0;
    mIsMapDirty = true;
}

CameraSpline::Knot* CameraSpline::getKnot(S32 i) const {
    if (!mFront)
        return nullptr;
    Knot* k = mFront;
    // With 3 knots, i = 5 takes 2 steps; a negative i takes none and gives the front.
    for (S32 steps = i % mSize; steps > 0; --steps)
        k = k->mNext;
    return k;
}

void CameraSpline::value(F32 t, Knot* out, bool skipRotation) {
    if (!mFront) {
        out->mPosition.set(0, 0, 0);
        return;
    }
    // Negative, NaN and infinite parameters (a peer's or script's) answer the front.
    if (!(t > 0.0f) || !std::isfinite(t))
        t = 0.0f;
    const F32 whole = std::floor(t);
    const F32 f = t - whole;
    // Past the back the walk wraps to the front; only the index modulo the size matters.
    const S32 i = whole < 2147483520.0f ? S32(whole) : S32(std::fmod(whole, F32(mSize)));
    Knot* k1 = getKnot(i);
    Knot* k2 = next(k1);

    if (k1->mPath == Knot::Spline) {
        // At a kink or an end of the path the segment's own knot doubles as the outer control
        // point, so neither the knots beyond nor the ring's link between front and back bend the
        // curve.
        Knot* k0 = (k1->mType == Knot::Kink || k1 == mFront) ? k1 : k1->mPrev;
        Knot* k3 = (k2->mType == Knot::Kink || k2 == back()) ? k2 : k2->mNext;
        for (U32 c = 0; c < 3; ++c)
            out->mPosition[c] = catmullRom(f, k0->mPosition[c], k1->mPosition[c], k2->mPosition[c], k3->mPosition[c]);
    } else {
        out->mPosition = k1->mPosition * (1.0f - f) + k2->mPosition * f;
    }
    if (skipRotation)
        return;

    // The rebuild calls this method with skipRotation set, so that call returns above and does not
    // recurse.
    buildTimeMap();
    F32 s = whole;
    F32 e = k2 == k1 ? whole : whole + 1.0f;
    // Position-only knots lend no rotation or speed, so the search widens to the nearest knots
    // that do, or to the ends. With only knot 1 position-only, t = 1.5 blends knots 0 and 2, with
    // s = 0 and e = 2.
    while (k1->mType == Knot::PositionOnly && k1 != mFront) {
        k1 = k1->mPrev;
        s -= 1.0f;
    }
    while (k2->mType == Knot::PositionOnly && k2 != back()) {
        k2 = k2->mNext;
        e += 1.0f;
    }
    if (s == e) {
        out->mRotation = k1->mRotation;
        out->mSpeed = k1->mSpeed;
        return;
    }
    const F32 d = getDistance(t);
    const F32 d1 = getDistance(s);
    const F32 d2 = getDistance(e);
    if (d1 == d2) {
        out->mRotation = k2->mRotation;
        out->mSpeed = k2->mSpeed;
        return;
    }
    const F32 w = (d - d1) / (d2 - d1);
    out->mRotation.interpolate(k1->mRotation, k2->mRotation, w);
    out->mSpeed = k1->mSpeed * (1.0f - w) + k2->mSpeed * w;
}

void CameraSpline::buildTimeMap() {
    // Only adding or removing knots sets the flag; moving a linked knot through its pointer leaves
    // the old map in use.
    if (!mIsMapDirty)
        return;
    mTimeMap.clear();
    mTimeMap.reserve(3 * (mSize > 0 ? mSize : 1));
    mTimeMap.push_back({0.0f, 0.0f});
    if (mSize >= 2) {
        Knot k;
        value(0.0f, &k, true);
        Point3F last = k.mPosition;
        Point3F saved = last;
        F32 length = 0.0f;
        const F32 epsilon = Con::getFloatVariable("CameraSpline::epsilon", 0.9f);
        const F32 end = F32(mSize - 1);
        F32 t = 0.0f;
        do {
            const F32 prevT = t;
            t += 0.05f;
            if (t > end)
                t = end;
            value(t, &k, true);
            const Point3F p = k.mPosition;
            length += (p - last).len();
            // Coincident knots add no length: no ratio to test then.
            const bool near = length > 0.0f && (p - saved).len() / length < epsilon;
            // Kept when the chord from the last kept sample is under epsilon times the whole
            // length so far, at the end, or on entering a new segment. A straight first segment
            // has a ratio near 1, so at the default 0.9 it gets no inner samples.
            if (near || t >= end || std::floor(t) != std::floor(prevT)) {
                mTimeMap.push_back({t, length});
                saved = p;
            }
            last = p;
        } while (t < end);
    }
    mIsMapDirty = false;
}

F32 CameraSpline::getDistance(F32 t) {
    if (mSize <= 1)
        return 0.0f;
    buildTimeMap();
    const U32 i = bracket(mTimeMap, t, [](const TimeMap& m) { return m.mTime; });
    const TimeMap& a = mTimeMap[i - 1];
    const TimeMap& b = mTimeMap[i];
    if (b.mTime == a.mTime)
        return b.mDistance;
    // Samples (1, 10) and (2, 30) put t = 1.25 at 10 + 0.25 * 20 = 15.
    return a.mDistance + (t - a.mTime) / (b.mTime - a.mTime) * (b.mDistance - a.mDistance);
}

F32 CameraSpline::getTime(F32 d) {
    if (mSize <= 1)
        return 0.0f;
    buildTimeMap();
    const U32 i = bracket(mTimeMap, d, [](const TimeMap& m) { return m.mDistance; });
    const TimeMap& a = mTimeMap[i - 1];
    const TimeMap& b = mTimeMap[i];
    if (a.mDistance == b.mDistance)
        return b.mTime;
    return a.mTime + (d - a.mDistance) / (b.mDistance - a.mDistance) * (b.mTime - a.mTime);
}

F32 CameraSpline::advanceTime(F32 t, S32 ms) {
    buildTimeMap();
    Knot k;
    value(t, &k, false);
    // The speed at t holds for the whole step: 20 units per second over 500 ms adds 10 units.
    return getTime(getDistance(t) + k.mSpeed * F32(ms) / 1000.0f);
}

F32 CameraSpline::advanceDist(F32 t, F32 dist) {
    buildTimeMap();
    return getTime(getDistance(t) + dist);
}
