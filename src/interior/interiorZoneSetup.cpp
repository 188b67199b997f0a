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

void Interior::truncateZoneTree() {
    // The zone shared by every leaf under each node, worked out once per node from its children
    // (a post-order walk on a stack, so a deep tree costs neither call stack nor time per level).
    constexpr S32 Unknown = -3, Mixed = -2; // -1: every leaf solid
    const U32 nodes = mBSPNodes.size();
    std::vector<S32> unified(nodes, Unknown);
    std::vector<U8> seen(nodes, 0);
    auto zoneOf = [&](U32 ref) {
        if (!isBSPLeafIndex(ref))
            return unified[ref];
        return isBSPSolidLeaf(ref) ? -1 : S32(getBSPEmptyLeafZone(ref));
    };
    std::vector<U32> pending;
    for (U32 root = 0; root < nodes; ++root) {
        if (seen[root])
            continue;
        seen[root] = 1;
        pending.push_back(root);
        while (!pending.empty()) {
            const U32 at = pending.back();
            bool waiting = false;
            for (U32 child : {mBSPNodes[at].frontIndex, mBSPNodes[at].backIndex})
                if (!isBSPLeafIndex(child) && !seen[child]) {
                    seen[child] = 1;
                    pending.push_back(child);
                    waiting = true;
                }
            if (waiting)
                continue;
            pending.pop_back();
            // A child still unknown here lies on a cycle, which the record check refuses.
            const S32 front = zoneOf(mBSPNodes[at].frontIndex), back = zoneOf(mBSPNodes[at].backIndex);
            unified[at] = front == back && front != Unknown ? front : Mixed;
        }
    }
    // The shortcut goes on the topmost nodes whose subtree lies in one zone.
    for (IBSPNode& node : mBSPNodes)
        node.subtreeZone = 0;
    std::fill(seen.begin(), seen.end(), 0);
    if (nodes)
        pending.push_back(0);
    while (!pending.empty()) {
        const U32 at = pending.back();
        pending.pop_back();
        if (seen[at])
            continue;
        seen[at] = 1;
        IBSPNode& node = mBSPNodes[at];
        if (unified[at] != Mixed) {
            node.subtreeZone = unified[at] == -1 ? U16(0xFFFF) : U16(0x8000 | unified[at]);
            continue;
        }
        if (!isBSPLeafIndex(node.backIndex))
            pending.push_back(node.backIndex);
        if (!isBSPLeafIndex(node.frontIndex))
            pending.push_back(node.frontIndex);
    }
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
