// What the foliage and shape replicators share: the generator's ranged draw, the surface test of
// one placement attempt, and the placement rings drawn while editing.
#pragma once

#include "core/color.h"
#include "math/mRandom.h"
#include "platform/types.h"

class Container;
struct RayInfo;
class Point3F;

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

// The attempts a retries field allows: negative reads as none, none as one attempt.
inline U32 attemptsFor(S32 retries) {
    return retries > 0 ? U32(retries) : 1u;
}
// The copies a count field asks for: negative reads as none.
inline U32 countFor(S32 count) {
    return count > 0 ? U32(count) : 0u;
}

// The inner and outer rings of the placement area in object space, alpha ramping round from
// startAngle (degrees); rings whose radii are both 0 are left out.
void drawRings(U32 startAngle, S32 innerX, S32 innerY, S32 outerX, S32 outerY, S32 height, const ColorF& colour);

} // namespace ReplicatorPlacement
