// Type-mask bits of scene objects: those the scene layer itself tests, and those of the game's
// objects, which scripts see as $TypeMasks:: constants.
#pragma once

#include "platform/types.h"

enum SceneObjectTypes : U32 {
    DefaultObjectType = 0,
    EnvironmentObjectType = 1u << 1,
    TerrainObjectType = 1u << 2,
    WaterObjectType = 1u << 4,
    DecalManagerObjectType = 1u << 9,
    StaticGeometryOccluderType = 0x10000000,

    StaticObjectType = 0x1,
    InteriorObjectType = 0x8,
    TriggerObjectType = 0x20,
    MarkerObjectType = 0x40,
    InteriorMapObjectType = 0x100,
    GameBaseObjectType = 0x400,
    ShapeBaseObjectType = 0x800,
    CameraObjectType = 0x1000,
    StaticShapeObjectType = 0x2000,
    PlayerObjectType = 0x4000,
    ItemObjectType = 0x8000,
    VehicleObjectType = 0x10000,
    VehicleBlockerObjectType = 0x20000,
    ProjectileObjectType = 0x40000,
    ExplosionObjectType = 0x80000,
    CorpseObjectType = 0x100000,
    DebrisObjectType = 0x400000,
    PhysicalZoneObjectType = 0x800000,
    StaticTSObjectType = 0x1000000,
    StaticRenderedObjectType = 0x4000000,
    DamagableItemObjectType = 0x8000000,
};
