// The collision answers the scene installed, for checks of the start-up.
#pragma once

#include "collision/convex.h"

// Null while the stand-alone answers hold.
CollisionObjectHooks* installedCollisionObjectHooks();
