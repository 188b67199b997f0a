// Type-mask bits of scene objects that the scene layer itself tests.
#pragma once

#include "platform/types.h"

enum SceneObjectTypes : U32 {
    DefaultObjectType = 0,
    EnvironmentObjectType = 1u << 1,
    TerrainObjectType = 1u << 2,
    WaterObjectType = 1u << 4,
    DecalManagerObjectType = 1u << 9,
    StaticGeometryOccluderType = 0x10000000,
};
