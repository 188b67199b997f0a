// Deterministic random box pairs and point-hull pairs, shared by the GJK tests, the tool that
// makes their reference distances with FCL and the benchmark, so all three see the same shapes.
#pragma once

#include "math/mMatrix.h"

namespace convexpairs {

class Rng {
public:
    explicit Rng(U64 seed) : mState(seed) {}
    U32 next() {
        mState ^= mState << 13;
        mState ^= mState >> 7;
        mState ^= mState << 17;
        return U32(mState >> 32);
    }
    // Multiples of 1/1024 so the values are exact in every float and double.
    F32 uniform(F32 lo, F32 hi) { return lo + (hi - lo) * F32(next() % 1025) / 1024.0f; }

private:
    U64 mState;
};

// Three draws in a fixed order (the order in which function arguments are evaluated is not).
inline Point3F randomPoint(Rng& rng, const Point3F& lo, const Point3F& hi) {
    const F32 x = rng.uniform(lo.x, hi.x);
    const F32 y = rng.uniform(lo.y, hi.y);
    const F32 z = rng.uniform(lo.z, hi.z);
    return Point3F(x, y, z);
}

struct Box {
    Point3F center;
    Point3F half;
    Point3F euler;
    MatrixF transform() const { return MatrixF(euler, center); }
};

inline Box randomBox(Rng& rng) {
    Box b;
    b.center = randomPoint(rng, Point3F(-3, -3, -3), Point3F(3, 3, 3));
    b.half = randomPoint(rng, Point3F(0.1f, 0.1f, 0.1f), Point3F(2, 2, 2));
    b.euler = randomPoint(rng, Point3F(-3, -3, -3), Point3F(3, 3, 3));
    return b;
}

constexpr U32 HullPoints = 12;

struct Hull {
    Point3F point[HullPoints]; // world space
};

inline Hull randomHull(Rng& rng) {
    Hull h;
    const Point3F c = randomPoint(rng, Point3F(-3, -3, -3), Point3F(3, 3, 3));
    const Point3F r = randomPoint(rng, Point3F(0.2f, 0.2f, 0.2f), Point3F(1.5f, 1.5f, 1.5f));
    for (Point3F& p : h.point)
        p = c + randomPoint(rng, -r, r);
    return h;
}

constexpr U64 BoxSeed = 0x9E3779B97F4A7C15ull;
constexpr U64 HullSeed = 0xD1B54A32D192ED03ull;
constexpr U32 BoxPairCount = 2000;
constexpr U32 HullPairCount = 1000;

} // namespace convexpairs
