// What the foliage and shape replicators share: the generator's ranged draw, the surface test of
// one placement attempt, and the placement rings drawn while editing.
#pragma once

#include "core/color.h"
#include "math/mMatrix.h"
#include "math/mRandom.h"
#include "platform/types.h"

#include <cmath>

class Container;
struct RayInfo;

namespace ReplicatorPlacement {

// a + (b - a) * u when a <= b, else b + (a - b) * u, u the generator's next float.
inline F32 randF(MRandomLCG& random, F32 a, F32 b) {
    return a <= b ? a + (b - a) * random.randF() : b + (a - b) * random.randF();
}

struct Rules {
    bool onTerrain, onInteriors, onStatics, onWater, waterSurface;
    S32 slope; // steepest allowed surface, degrees from horizontal
};

// Drops a ray from height 2000 to -2000 through p's x and y and tests the nearest surface against
// the rules (the ground under water takes its place unless the water surface is allowed). True,
// with the hit in `hit`, when the attempt may stand there.
bool findSurface(Container& container, const Point3F& p, const Rules& rules, RayInfo* hit);

// Each placement attempt is one ray through the container. A copy may take MaxAttempts of them
// (ten times the default of 100) and one build of a replicator MaxBuildAttempts in all, so no
// retries field, from a mission or the wire, can tie a client up: a build with nothing beneath
// it ends after at most 262,144 rays.
constexpr U32 MaxAttempts = 1000;
constexpr U32 MaxBuildAttempts = 1u << 18;

// The attempts a retries field allows: negative reads as none, none as one attempt, and more than
// MaxAttempts as MaxAttempts.
inline U32 attemptsFor(S32 retries) {
    return retries <= 0 ? 1u : retries > S32(MaxAttempts) ? MaxAttempts : U32(retries);
}

// The copies a count field asks for: negative reads as none. More than `most` (the replicator's
// heap bound) are refused with a console error naming `what`, and `most` are placed.
U32 countFor(S32 count, U32 most, const char* what);

// Up to `attempts` (at least one) tries at a spot for one copy, each a point at a random angle
// between the inner and outer radii of a replicator's fields (x radius, y radius and angle drawn in
// that order), taken through toWorld and tested against the fields' rules. True, with the
// surface in `hit`, at the first that passes. Each try also spends one of `buildLeft`, the
// build's remaining attempts; none are made once it is 0.
template <class Fields>
bool findPlace(MRandomLCG& random, const Fields& f, U32 attempts, const MatrixF& toWorld, Container& container,
               RayInfo* hit, U32& buildLeft) {
    const Rules rules{f.mAllowOnTerrain, f.mAllowOnInteriors,  f.mAllowStatics,
                      f.mAllowOnWater,   f.mAllowWaterSurface, f.mAllowedTerrainSlope};
    for (; attempts != 0 && buildLeft != 0; --attempts) {
        --buildLeft;
        const F32 rX = randF(random, F32(U32(f.mInnerRadiusX)), F32(U32(f.mOuterRadiusX)));
        const F32 rY = randF(random, F32(U32(f.mInnerRadiusY)), F32(U32(f.mOuterRadiusY)));
        const F32 angle = random.randF() * 6.2831854820251465f;
        Point3F p(rX * std::cos(angle), rY * std::sin(angle), 0.0f);
        toWorld.mulP(p);
        if (findSurface(container, p, rules, hit))
            return true;
    }
    return false;
}

// The inner and outer rings of the placement area around objToWorld, blended, alpha ramping round
// from startAngle (degrees); rings whose radii are both 0 are left out. The modelview is kept.
void drawRings(const MatrixF& objToWorld, U32 startAngle, S32 innerX, S32 innerY, S32 outerX, S32 outerY, S32 height,
               const ColorF& colour);

} // namespace ReplicatorPlacement
