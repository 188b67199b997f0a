// Contact and hit records filled by every collision query and ray cast.
#pragma once

#include "math/mPoint.h"

class SceneObject;

struct Collision {
    SceneObject* object = nullptr;
    Point3F point;
    Point3F normal;
    U32 material = 0;
    S32 face = 0;
    F32 faceDot = 0.0f;
    F32 distance = 0.0f;
};

struct CollisionList {
    enum { MaxCollisions = 64 };
    // Starts empty and with the time a sweep's setCollisionList gives, so an unreset list
    // reads as "no contact" instead of garbage.
    S32 count = 0;
    Collision collision[MaxCollisions];
    F32 t = 2.0f;
    F32 maxHeight = 0.0f;
};

struct RayInfo : public Collision {
    F32 t = 0.0f;
};
