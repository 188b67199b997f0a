// The values a physics datablock field may take so that every step that reads it keeps an object's
// state finite, and the one check that holds a field to them. The steps are explicit and run at the
// process list's tick (2 ms), so the bounds follow from that tick:
//  - a decay rate r (velocity -= velocity * r * dt) keeps the velocity's sign and size only while
//    r * dt <= 1: a rate is at most 1 / TickSec = 500 per second, and not negative (that grows);
//  - a mass divides every force and impulse: at least MinMass so 1 / mass stays modest, at most
//    MaxMass so momentum (mass * speed) and inertia (mass * size^2) stay far inside the float range;
//  - speeds and speed limits are at most MaxSpeed, the speed a player is held to;
//  - forces are at most MaxForce: over MinMass that is 1e9 m/s^2, a finite step of at most 2e6 m/s
//    per tick that the speed limits then cut. Torques and braking torques are held the same way;
//  - a spring of stiffness k on a body of mass m steps stably while sqrt(k / m) * dt <= 1, so its
//    stiffness is at most m * MaxRate^2;
//  - lengths that a step probes or a spring travels are at most MaxLength, the way MaxSpeed goes in
//    a second, and those a step divides by at least MinLength.
// A field past its bound is clamped where the datablock is accepted (its preload, on the server and
// on a client's copy after unpackData), with a warning naming the datablock, field, value and the
// value used.
#pragma once

#include "game/processList.h"
#include "math/mPoint.h"
#include "platform/types.h"

#include <cmath>

class SimDataBlock;

namespace PhysicsLimits {

constexpr F32 TickSec = ProcessList::TickSec;
constexpr F32 MaxRate = 1.0f / TickSec;
constexpr F32 MinMass = 0.001f;
constexpr F32 MaxMass = 1.0e6f;
constexpr F32 MaxSpeed = 1000.0f;
constexpr F32 MaxForce = 1.0e6f;
constexpr F32 MinLength = 0.01f;
constexpr F32 MaxLength = MaxSpeed;
// Dimensionless factors (gravity multipliers, thrust and surface factors): a tick of 20 m/s^2 times
// this stays inside the speed limits.
constexpr F32 MaxFactor = 100.0f;

// Holds `value` (the field `field` of `block`) to [lo, hi]: a value outside (NaN too, which becomes
// the bound nearer 0) is replaced and "<Class>::preload: <field> of "<name>" is <value>, outside
// <lo> to <hi>; using <used>" is printed. True when the value was already in range.
bool clampField(SimDataBlock* block, const char* field, F32& value, F32 lo, F32 hi);

inline bool isFinite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The explicit decay step v -= v * rate * dt. A rate past 1 / dt (which the datablock bound lets
// through in water, where drag is multiplied by the water's viscosity) stops the body rather than
// turning it round and growing.
inline void applyDecay(Point3F& v, F32 rate, F32 dt) {
    if (rate * dt >= 1.0f)
        v.set(0, 0, 0);
    else
        v -= v * rate * dt;
}

} // namespace PhysicsLimits
