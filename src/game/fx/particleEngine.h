// The particle engine as far as others reach it today: the wind that particles drift with, which
// the sky sets. The particles themselves come with the effects.
#pragma once

#include "math/mPoint.h"

class ParticleEngine {
public:
    static Point3F windVelocity;
    static void setWindVelocity(const Point3F& velocity) { windVelocity = velocity; }
};
