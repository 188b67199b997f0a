/*
 * Turns a material index, or a terrain's first material, into the puff colours stored for it, with
 * null standing for any step that finds nothing.
 */
#include "game/materialPuff.h"

#include "game/fx/particleEmitter.h"
#include "game/player/player.h"
#include "sim/sim.h"

const MaterialPropertyMap::MapEntry* materialMapEntry(S32 index) {
    auto* map = dynamic_cast<MaterialPropertyMap*>(Sim::findObject("MaterialPropertyMap"));
    return map && index != -1 ? map->getMapEntryFromIndex(index) : nullptr;
}

void materialPuffColors(const MaterialPropertyMap::MapEntry& entry, ColorF colors[4]) {
    colors[0] = entry.puffColor[0];
    colors[1] = entry.puffColor[1];
    colors[2] = colors[3] = ColorF(1, 1, 1, 0);
}

bool colorPuffsFromTerrain(ParticleEmitter* emitter, SceneObject* terrain) {
    // No terrain becomes index -1, which materialMapEntry answers with null, so that case ends at
    // the check below.
    const S32 index = terrain ? PlayerServices::get()->terrainFirstMaterialIndex(terrain) : -1;
    const MaterialPropertyMap::MapEntry* entry = materialMapEntry(index);
    if (!entry || !emitter)
        return false;
    ColorF colors[4];
    materialPuffColors(*entry, colors);
    emitter->setColors(colors);
    return true;
}
