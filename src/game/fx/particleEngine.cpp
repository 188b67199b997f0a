#include "game/fx/particleEngine.h"

Point3F ParticleEngine::windVelocity(0, 0, 0);
