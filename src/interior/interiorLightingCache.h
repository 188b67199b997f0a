// The surfaces each dynamic light reaches on each placed interior, kept between frames. Keyed by
// the instance's object id and the light record's own number, never by addresses: a light or an
// instance made where an old one lived finds no entry of its predecessor. Entries go with either
// side, and an entry is rebuilt when the light's position, reach or zones, the drawn detail level
// or the instance's placement differ from those it was built for.
#pragma once

#include "core/tVector.h"
#include "math/mMatrix.h"
#include "platform/types.h"
#include "scene/lightInfo.h"

#include <cstddef>

namespace lkInteriorDynamicLightingCache {

struct data {
    bool valid = false;
    U32 lightStamp = 0;
    // What the surfaces were found for: the detail level, the light's reach and the placement.
    U32 detailLevel = 0xFFFFFFFF;
    S32 lightType = 0;
    Point3F lightPosition{0, 0, 0};
    F32 lightRadius = 0;
    bool restrictZone = false;
    S32 lightZones[2] = {-1, -1};
    MatrixF worldToObject{true};
    Point3F scale{1, 1, 1};
    Vector<U32> surfaces;
};

// The entry of (instance, light); a fresh invalid one when missing. An entry whose detail level,
// light fields or placement differ from those given is reset (invalid, no surfaces).
data& lkFindCacheEntry(U32 instanceId, U32 detailLevel, const MatrixF& worldToObject, const Point3F& scale,
                       const LightInfo& light);
// The entry of (instance, light) as it stands; null when there is none.
const data* lkLookup(U32 instanceId, U32 lightId);
// Drops every entry of an instance (when it leaves) or of a light (when its record goes).
void lkDropInstance(U32 instanceId);
void lkDropLight(U32 lightId);
size_t lkEntryCount();
void lkClear();

} // namespace lkInteriorDynamicLightingCache
