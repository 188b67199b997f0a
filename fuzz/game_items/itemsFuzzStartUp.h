// Start-up shared by the item, projectile and fireball fuzz targets: the shape level without a
// console, the classes of this family, and its datablocks at fixed ids (3 an item datablock with
// a light, 4 a projectile datablock with a shape, 5 a fireball datablock, 6 a decal, 7 a debris
// datablock, 8 an emitter datablock of the particle at 9).
#pragma once

#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "core/stringTable.h"
#include "game/decalData.h"
#include "game/fx/explosion.h"
#include "game/fx/particle.h"
#include "game/fx/particleEmitter.h"
#include "game/items/fireballAtmosphere.h"
#include "game/items/item.h"
#include "game/items/projectile.h"
#include "game/shapes/shapeBaseImageData.h"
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
    // An emitter registers only with a particle to emit.
    ParticleData* speck = new ParticleData;
    if (speck->registerObject(9)) {
        speck->assignName("FuzzSpeck");
        Sim::gDataBlockGroup->addObject(speck);
    } else {
        delete speck;
    }
    ParticleEmitterData* emitter = new ParticleEmitterData;
    emitter->particleString = StringTable->insert("FuzzSpeck");
    SimDataBlock* blocks[] = {item, projectile, fireball, decal, debris, emitter};
    for (U32 i = 0; i < 6; ++i) {
        if (!blocks[i]->registerObject(3 + i)) {
            delete blocks[i];
            continue;
        }
        Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
}
