// Zone data derived once after an interior record is read: zone plane lists, the terminal-zone
// shortcut of the BSP nodes and the zone of each surface.
#include "interior/interior.h"

#include <vector>

void Interior::setupZonePlanes() {
    mZonePlanes.clear();
    std::vector<bool> used(mPlanes.size());
    for (Zone& zone : mZones) {
        std::fill(used.begin(), used.end(), false);
        for (U32 i = 0; i < zone.surfaceCount; ++i) {
            const U32 plane = getPlaneIndex(mSurfaces[mZoneSurfaces[zone.surfaceStart + i]].planeIndex);
            if (plane < used.size())
                used[plane] = true;
        }
        zone.planeStart = mZonePlanes.size();
        for (U32 plane = 0; plane < used.size(); ++plane)
            if (used[plane])
                mZonePlanes.push_back(U16(plane));
        zone.planeCount = U16(mZonePlanes.size() - zone.planeStart);
    }
}

bool Interior::getUnifiedZone(U32 ref, S32* zone) const {
    // The walk is iterative: the record check has already refused cycles, but a deep tree must
    // not exhaust the stack.
    bool first = true;
    S32 unified = -1;
    std::vector<U32> pending{ref};
    while (!pending.empty()) {
        const U32 at = pending.back();
        pending.pop_back();
        if (isBSPLeafIndex(at)) {
            const S32 z = isBSPSolidLeaf(at) ? -1 : S32(getBSPEmptyLeafZone(at));
            if (first) {
                unified = z;
                first = false;
            } else if (z != unified) {
                return false;
            }
            continue;
        }
        const IBSPNode& node = mBSPNodes[at];
        pending.push_back(node.backIndex);
        pending.push_back(node.frontIndex);
    }
    *zone = unified;
    return true;
}

void Interior::truncateZoneNode(U32 start) {
    std::vector<U32> pending{start};
    while (!pending.empty()) {
        const U32 index = pending.back();
        pending.pop_back();
        IBSPNode& node = mBSPNodes[index];
        S32 zone;
        if (getUnifiedZone(index, &zone)) {
            node.subtreeZone = zone == -1 ? U16(0xFFFF) : U16(0x8000 | zone);
            continue;
        }
        if (!isBSPLeafIndex(node.backIndex))
            pending.push_back(node.backIndex);
        if (!isBSPLeafIndex(node.frontIndex))
            pending.push_back(node.frontIndex);
    }
}

void Interior::truncateZoneTree() {
    for (IBSPNode& node : mBSPNodes)
        node.subtreeZone = 0;
    if (!mBSPNodes.empty())
        truncateZoneNode(0);
}

void Interior::buildSurfaceZones() {
    mSurfaceZone.setSize(mSurfaces.size());
    for (U32 i = 0; i < mSurfaceZone.size(); ++i)
        mSurfaceZone[i] = -1;
    for (U32 z = 0; z < mZones.size(); ++z) {
        const Zone& zone = mZones[z];
        for (U32 i = 0; i < zone.surfaceCount; ++i)
            mSurfaceZone[mZoneSurfaces[zone.surfaceStart + i]] = S32(z) - 1;
    }
}
