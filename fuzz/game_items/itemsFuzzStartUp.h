// Start-up shared by the item, projectile and fireball fuzz targets: the shape level without a
// console, the classes of this family, and its datablocks at fixed ids (3 an item datablock with
// a light, 4 a projectile datablock with a shape, 5 a fireball datablock, 6 a decal, 7 a debris
// datablock, 8 an emitter datablock).
#pragma once

#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "core/stringTable.h"
#include "game/decalData.h"
#include "game/fireballAtmosphere.h"
#include "game/fx/explosion.h"
#include "game/item.h"
#include "game/projectile.h"
#include "game/shapeImage.h"
#include "sim/simSet.h"

inline void startItemsQuietly(AbstractClassRep* ownGhostClass) {
    Item::registerClasses();
    Projectile::registerClasses();
    FireballAtmosphere::registerClasses();
    DecalData::registerClass();
    startShapeLevelQuietly(ownGhostClass);
}

inline void addFuzzDataBlocks() {
    ItemData* item = new ItemData;
    item->shapeName = StringTable->insert("sbody.dts");
    item->lightType = ItemData::PulsingLight;
    ProjectileData* projectile = new ProjectileData;
    projectile->projectileShapeName = StringTable->insert("sbolt.dts");
    FireballAtmosphereData* fireball = new FireballAtmosphereData;
    DecalData* decal = new DecalData;
    DebrisData* debris = new DebrisData;
    ParticleEmitterData* emitter = new ParticleEmitterData;
    SimDataBlock* blocks[] = {item, projectile, fireball, decal, debris, emitter};
    for (U32 i = 0; i < 6; ++i) {
        if (blocks[i]->registerObject(3 + i))
            Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
}
