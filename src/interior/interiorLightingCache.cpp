/*
 * Keeps one entry for each pair of instance and light in a hash map, with a reverse index from a
 * light to the instances it has entries with. Asking for an entry creates it when missing and
 * resets it when its inputs differ; whoever fills the surfaces sets the valid mark. The two
 * containers must change together, so adding, dropping and clearing touch both. Both live in one
 * function static, whose construction also hooks lkDropLight to LightSerial, so the hook exists
 * only from the first call on.
 */
#include "interior/interiorLightingCache.h"

#include <unordered_map>
#include <vector>

namespace lkInteriorDynamicLightingCache {

namespace {

struct Key {
    U32 instance;
    U32 light;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const { return (size_t(k.instance) << 32) ^ k.light; }
};

struct Cache {
    std::unordered_map<Key, data, KeyHash> entries;
    // The instances each light has entries with, so a light that goes finds its entries at once.
    std::unordered_map<U32, std::vector<U32>> instancesOfLight;

    Cache() {
        LightSerial::smGone = [](U32 id) { lkDropLight(id); };
    }
    // Lights that outlive the cache at exit have nothing to drop.
    ~Cache() { LightSerial::smGone = nullptr; }
};

Cache& cache() {
    static Cache c;
    return c;
}

} // namespace

data& lkFindCacheEntry(U32 instanceId, U32 detailLevel, const MatrixF& worldToObject, const Point3F& scale,
                       const LightInfo& light) {
    Cache& c = cache();
    const U32 lightId = light.mId.value();
    auto [it, added] = c.entries.try_emplace(Key{instanceId, lightId});
    // Only a new key is pushed, so an instance stands once in a light's list.
    if (added)
        c.instancesOfLight[lightId].push_back(instanceId);
    data& entry = it->second;
    const bool same = entry.detailLevel == detailLevel && entry.lightType == light.mType &&
                      entry.lightPosition == light.mPosition && entry.lightRadius == light.mRadius &&
                      entry.restrictZone == light.mDiffuseRestrictZone && entry.lightZones[0] == light.mZones[0] &&
                      entry.lightZones[1] == light.mZones[1] && entry.worldToObject == worldToObject &&
                      entry.scale == scale;
    // A new entry comes through here too, since its detail level starts at 0xFFFFFFFF. An
    // unchanged entry keeps both its surfaces and its valid mark.
    if (!same) {
        entry.valid = false;
        entry.detailLevel = detailLevel;
        entry.lightType = light.mType;
        entry.lightPosition = light.mPosition;
        entry.lightRadius = light.mRadius;
        entry.restrictZone = light.mDiffuseRestrictZone;
        entry.lightZones[0] = light.mZones[0];
        entry.lightZones[1] = light.mZones[1];
        entry.worldToObject = worldToObject;
        entry.scale = scale;
        entry.surfaces.clear();
    }
    return entry;
}

const data* lkLookup(U32 instanceId, U32 lightId) {
    auto it = cache().entries.find(Key{instanceId, lightId});
    return it == cache().entries.end() ? nullptr : &it->second;
}

void lkDropInstance(U32 instanceId) {
    Cache& c = cache();
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->first.instance != instanceId) {
            ++it;
            continue;
        }
        // The reverse index is mended first because the light's number is read from the entry
        // about to be erased.
        auto lights = c.instancesOfLight.find(it->first.light);
        if (lights != c.instancesOfLight.end()) {
            std::erase(lights->second, instanceId);
            if (lights->second.empty())
                c.instancesOfLight.erase(lights);
        }
        it = c.entries.erase(it);
    }
}

void lkDropLight(U32 lightId) {
    Cache& c = cache();
    auto lights = c.instancesOfLight.find(lightId);
    if (lights == c.instancesOfLight.end())
        return;
    for (U32 instance : lights->second)
        c.entries.erase(Key{instance, lightId});
    // The list goes last, since the loop above walks it.
    c.instancesOfLight.erase(lights);
}

size_t lkEntryCount() {
    return cache().entries.size();
}

void lkClear() {
    cache().entries.clear();
    cache().instancesOfLight.clear();
}

} // namespace lkInteriorDynamicLightingCache
