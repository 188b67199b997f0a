// What objects that touch the ground take from the material property map: the map's entry for a
// material, and the colours of the puffs of dust raised from it (feet, tyres, hovering and
// lifting vehicles).
#pragma once

#include "gfx/materialPropertyMap.h"

class ParticleEmitter;
class SceneObject;

// The entry of the object named "MaterialPropertyMap" for that index; null without the map, for
// -1 or for an index the map lacks. Looked up at each use: scripts make and remove the map.
const MaterialPropertyMap::MapEntry* materialMapEntry(S32 index);
// The four colour keys of a puff raised from that material: its two puff colours, then clear
// white.
void materialPuffColors(const MaterialPropertyMap::MapEntry& entry, ColorF colors[4]);
// Gives the emitter's puffs the colours of the terrain's first material; false, the colours left
// as they were, when the map has no entry for it.
bool colorPuffsFromTerrain(ParticleEmitter* emitter, SceneObject* terrain);
