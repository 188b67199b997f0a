// The check that runs after an interior record is read: every index the rest of the system uses
// without a range check is tested here once, so that a damaged file fails to load instead of
// reading or writing outside a table later.
#include "interior/interior.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "gfx/gBitmap.h"
#include "gfx/materialList.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/itrReader.h"

namespace {
// A winding of more than 32 entries does not fit the 32-bit collision fan mask.
constexpr U32 kMaxWinding = 32;
// A light state names its slot in 16 bits; a slot past those is never lit, yet every placed copy
// would pay for it.
constexpr U32 kMaxLightSlots = 0x10000;

// Logs one formatted line and returns false, so a check can report its fault and refuse the record
// in a single return statement. The format may use up to three U32 conversions (%u or %x); unused
// arguments default to 0 and are ignored by the formatter.
bool bad(const char* fmt, U32 a, U32 b = 0, U32 c = 0) {
    char text[256];
    dSprintf(text, sizeof(text), fmt, a, b, c);
    Con::errorf("Interior::read: %s", text);
    return false;
}

// Tests start + count <= size without forming the sum, which could wrap. With start 5, count
// 0xFFFFFFFF and size 10 the sum would wrap to 4 and look valid; here 0xFFFFFFFF <= 5 fails. The
// first test must come first, since it keeps size - start from going below zero. An empty range
// that starts exactly at size passes.
bool rangeIn(U32 start, U32 count, U32 size) {
    return start <= size && count <= size - start;
}

// For each light slot, the largest light-map rectangle (texels) of the surfaces whose slots
// include it, and one such surface. Surfaces are taken largest first and each slot is filled
// once, so the cost stays linear in the surfaces and slots however the ranges overlap.
void largestRectanglePerSlot(const Interior& interior, std::vector<U64>& area, std::vector<U32>& surface) {
    const U32 slots = interior.mLightSlotCount;
    const Vector<Interior::Surface>& surfaces = interior.mSurfaces;
    // A slot that no surface includes keeps area 0, so the caller's size comparison can never fail
    // for it and its placeholder surface 0 is never reported.
    area.assign(slots, 0);
    surface.assign(slots, 0);
    std::vector<U32> order;
    // Surfaces without light slots fill nothing, so they are left out before the sort.
    for (U32 i = 0; i < surfaces.size(); ++i)
        if (surfaces[i].lightCount > 0)
            order.push_back(i);
    // One factor is widened to U64 first, so the product is worked out in 64 bits.
    auto rectangle = [&](U32 i) { return U64(surfaces[i].lightMapWidth) * surfaces[i].lightMapHeight; };
    // std::sort, not stable_sort: its scratch buffer is taken with a request that may fail quietly.
    std::sort(order.begin(), order.end(),
              [&](U32 a, U32 b) { return rectangle(a) != rectangle(b) ? rectangle(a) > rectangle(b) : a < b; });
    // next[k]: the first slot at or after k not filled yet (slots when none).
    std::vector<U32> next(slots + 1);
    // At the start each slot is unfilled and names itself. The extra entry at index slots is never
    // filled, so a search past the last free slot stops there instead of leaving the table.
    for (U32 k = 0; k <= slots; ++k)
        next[k] = k;
    // Follows the links from k to the first entry that names itself, which is the next unfilled
    // slot. With next = {1, 2, 2}, find(0) goes 0, 1, 2 and returns 2.
    auto find = [&](U32 k) {
        U32 root = k;
        while (next[root] != root)
            root = next[root];
        // Second pass over the same path: each entry passed is linked straight to the root, so
        // later searches skip the whole filled run. In the example above next[0] becomes 2. The
        // old link is saved in up before it is overwritten, or the walk would lose its way.
        while (next[k] != root) {
            const U32 up = next[k];
            next[k] = root;
            k = up;
        }
        return root;
    };
    // Because larger rectangles come first, the first surface to reach a slot is the right one and
    // the slot is never revisited. Say a 16x16 surface covers slots 0 and 1, and an 8x8 one covers
    // slots 1 and 2: the first writes 256 to slots 0 and 1, then find(1) returns 2 and the second
    // writes 64 to slot 2 only.
    for (U32 i : order) {
        // Relies on the caller having checked that every surface's slot range lies within the slot
        // count; end is then at most slots, and the writes below stay inside the tables.
        const U32 end = surfaces[i].lightSlotStart + surfaces[i].lightCount;
        for (U32 k = find(surfaces[i].lightSlotStart); k < end; k = find(k)) {
            area[k] = rectangle(i);
            surface[k] = i;
            // Linking the slot to its successor marks it as filled. As k is below end, k + 1 is at
            // most slots and still a valid entry of next.
            next[k] = k + 1;
        }
    }
}

} // namespace

// Stops at the first fault, which is the only one logged, and changes nothing in the interior. The
// order of the checks matters: later ones index tables through values that earlier ones have
// proved to be in range, so a check must not be moved above those it depends on.
bool Interior::validate() const {
    const U32 planes = mPlanes.size();
    const U32 points = mPoints.size();
    const U32 windings = mWindings.size();
    const U32 surfaces = mSurfaces.size();
    const U32 nullSurfaces = mNullSurfaces.size();
    const U32 zones = mZones.size();

    // Comes before any work sized by the slot count, as largestRectanglePerSlot allocates three
    // tables of about that length. Exactly 65536 slots are accepted.
    if (mLightSlotCount > kMaxLightSlots)
        return bad("%u light slots; a light state names at most %u.", mLightSlotCount, kMaxLightSlots);
    // Winding entries are tested here once for all users; the fans, surfaces and null surfaces
    // below then only need their ranges within the windings tested.
    for (U32 i = 0; i < windings; ++i)
        if (mWindings[i] >= points)
            return bad("winding entry %u names point %u of %u.", i, mWindings[i], points);
    for (U32 i = 0; i < mTriFans.size(); ++i)
        if (!rangeIn(mTriFans[i].windingStart, mTriFans[i].windingCount, windings))
            return bad("winding-index record %u lies outside the windings.", i);

    // BSP: children in range, and no node reachable from itself.
    const U32 nodes = mBSPNodes.size();
    // Only single references are tested in this loop. The shape of the tree is judged afterwards,
    // when following a child can no longer leave the node table.
    for (U32 i = 0; i < nodes; ++i) {
        const IBSPNode& node = mBSPNodes[i];
        // The value compared is what getPlaneIndex returns, not the raw field. Plane references
        // further down are handled the same way.
        if (getPlaneIndex(node.planeIndex) >= planes)
            return bad("BSP node %u names plane %u of %u.", i, getPlaneIndex(node.planeIndex), planes);
        // A child reference is one of three things, each with its own limit: another node, a solid
        // leaf, or an empty leaf that holds a zone. OutsideZone is accepted although it is no
        // index into the zone table.
        for (U32 child : {node.frontIndex, node.backIndex}) {
            if (!isBSPLeafIndex(child)) {
                if (child >= nodes)
                    return bad("BSP node %u names node %u of %u.", i, child, nodes);
            } else if (isBSPSolidLeaf(child)) {
                if (getBSPSolidLeafIndex(child) >= mBSPSolidLeaves.size())
                    return bad("BSP node %u names solid leaf %u of %u.", i, getBSPSolidLeafIndex(child),
                               mBSPSolidLeaves.size());
            } else if (getBSPEmptyLeafZone(child) != OutsideZone && getBSPEmptyLeafZone(child) >= zones) {
                return bad("BSP node %u names zone %u of %u.", i, getBSPEmptyLeafZone(child), zones);
            }
        }
    }
    // The callback hands out child k of a node, or -1 for a leaf. S64 leaves room for every U32
    // node index beside that -1. It must run after the loop above, which has proved that the child
    // indexes are in range. Code that walks down the tree can then count on reaching leaves.
    if (!bspIsTree(nodes, [&](U32 node, U32 k) -> S64 {
            const U32 c = k == 0 ? mBSPNodes[node].frontIndex : mBSPNodes[node].backIndex;
            return isBSPLeafIndex(c) ? -1 : S64(c);
        }))
        return bad("the BSP tree has a cycle or a node with two parents (%u nodes).", nodes);
    for (U32 i = 0; i < mBSPSolidLeaves.size(); ++i)
        if (!rangeIn(mBSPSolidLeaves[i].surfaceIndex, mBSPSolidLeaves[i].surfaceCount, mSolidLeafSurfaceRefs.size()))
            return bad("solid leaf %u lies outside the solid-leaf surfaces.", i);

    // A surface reference names either a null surface or an ordinary one, and each kind is tested
    // against its own table. Both the solid-leaf and the hull surface lists use it.
    auto surfaceRefOk = [&](U32 ref) {
        return isNullSurfaceIndex(ref) ? getNullSurfaceIndex(ref) < nullSurfaces : ref < surfaces;
    };
    for (U32 i = 0; i < mSolidLeafSurfaceRefs.size(); ++i)
        if (!surfaceRefOk(mSolidLeafSurfaceRefs[i]))
            return bad("solid-leaf surface %u names surface 0x%x.", i, mSolidLeafSurfaceRefs[i]);

    // Without a material list the count is 0, so any surface at all is refused by the material
    // test below, while an interior with no surfaces still passes.
    const U32 materials = mMaterialList ? mMaterialList->size() : 0;
    for (U32 i = 0; i < surfaces; ++i) {
        const Surface& s = mSurfaces[i];
        if (s.windingCount > kMaxWinding)
            return bad("surface %u has %u winding entries (at most %u).", i, s.windingCount, kMaxWinding);
        if (!rangeIn(s.windingStart, s.windingCount, windings))
            return bad("surface %u lies outside the windings.", i);
        if (getPlaneIndex(s.planeIndex) >= planes)
            return bad("surface %u names plane %u of %u.", i, getPlaneIndex(s.planeIndex), planes);
        if (s.texGenIndex >= mTexGenEQs.size())
            return bad("surface %u names texgen %u of %u.", i, s.texGenIndex, mTexGenEQs.size());
        if (s.textureIndex >= materials)
            return bad("surface %u names material %u of %u.", i, s.textureIndex, materials);
        // Besides protecting slot users, this is the condition largestRectanglePerSlot needs
        // further down.
        if (!rangeIn(s.lightSlotStart, s.lightCount, mLightSlotCount))
            return bad("surface %u uses light slots outside the %u slots.", i, mLightSlotCount);
        // Tex-matrix indexes run parallel to the windings and are reached with the same start and
        // count, but the table is optional: when empty the test is skipped. A surface with winding
        // start 8 and count 4 needs at least 12 entries here.
        if (!mTexMatrixIndices.empty() && !rangeIn(s.windingStart, s.windingCount, mTexMatrixIndices.size()))
            return bad("surface %u lies outside the tex-matrix indexes.", i);
    }
    // Null surfaces are tested only for windings and plane; no material, texgen or light data is
    // checked for them.
    for (U32 i = 0; i < nullSurfaces; ++i) {
        const NullSurface& s = mNullSurfaces[i];
        if (s.windingCount > kMaxWinding)
            return bad("null surface %u has %u winding entries (at most %u).", i, s.windingCount, kMaxWinding);
        if (!rangeIn(s.windingStart, s.windingCount, windings))
            return bad("null surface %u lies outside the windings.", i);
        if (getPlaneIndex(s.planeIndex) >= planes)
            return bad("null surface %u names plane %u of %u.", i, getPlaneIndex(s.planeIndex), planes);
    }
    for (U32 i = 0; i < mTexMatrixIndices.size(); ++i)
        if (mTexMatrixIndices[i] >= mTexMatrices.size())
            return bad("tex-matrix index %u names matrix %u of %u.", i, mTexMatrixIndices[i], mTexMatrices.size());
    // The comparison is signed, so a negative normalIndex is let through and only one at or past
    // the end of the normals is refused. Comparing as U32 would refuse the negative ones too.
    for (U32 i = 0; i < mTexMatrices.size(); ++i)
        if (mTexMatrices[i].normalIndex >= S32(mNormals.size()))
            return bad("tex matrix %u names normal %u of %u.", i, U32(mTexMatrices[i].normalIndex), mNormals.size());

    // Zones and portals.
    for (U32 i = 0; i < zones; ++i) {
        // Zones reach portals, surfaces and meshes through index lists. The ranges into those
        // lists are tested here and the entries in the three loops below; setupZonePlanes and
        // buildSurfaceZones need both, as they index mSurfaces through mZoneSurfaces without a
        // check of their own.
        const Zone& z = mZones[i];
        if (!rangeIn(z.portalStart, z.portalCount, mZonePortals.size()))
            return bad("zone %u lies outside the zone portals.", i);
        if (!rangeIn(z.surfaceStart, z.surfaceCount, mZoneSurfaces.size()))
            return bad("zone %u lies outside the zone surfaces.", i);
        if (!rangeIn(z.staticMeshStart, z.staticMeshCount, mZoneStaticMeshes.size()))
            return bad("zone %u lies outside the zone static meshes.", i);
    }
    for (U32 i = 0; i < mZoneSurfaces.size(); ++i)
        if (mZoneSurfaces[i] >= surfaces)
            return bad("zone surface %u names surface %u of %u.", i, mZoneSurfaces[i], surfaces);
    for (U32 i = 0; i < mZonePortals.size(); ++i)
        if (mZonePortals[i] >= mPortals.size())
            return bad("zone portal %u names portal %u of %u.", i, mZonePortals[i], mPortals.size());
    for (U32 i = 0; i < mZoneStaticMeshes.size(); ++i)
        if (mZoneStaticMeshes[i] >= mStaticMeshes.size())
            return bad("zone static mesh %u names mesh %u of %u.", i, mZoneStaticMeshes[i], mStaticMeshes.size());
    for (U32 i = 0; i < mPortals.size(); ++i) {
        const Portal& p = mPortals[i];
        if (getPlaneIndex(p.planeIndex) >= planes)
            return bad("portal %u names plane %u of %u.", i, getPlaneIndex(p.planeIndex), planes);
        if (!rangeIn(p.triFanStart, p.triFanCount, mTriFans.size()))
            return bad("portal %u lies outside the winding-index records.", i);
        // Both sides must be real entries of the zone table; there is no exception for OutsideZone
        // as there is for BSP leaves.
        if (p.frontZone >= zones || p.backZone >= zones)
            return bad("portal %u joins zones %u and %u.", i, p.frontZone, p.backZone);
    }

    // Light maps: an index per surface, each rectangle inside its bitmap.
    const U32 lightMaps = mLightMaps.size();
    // The normal and the alarm list must both hold exactly one entry per surface. The size is
    // compared first because the inner loop runs over the surface count, not the list's own
    // length.
    for (const Vector<U32>* list : {&mNormalLMapIndices, &mAlarmLMapIndices}) {
        if (list->size() != surfaces)
            return bad("%u light-map indexes for %u surfaces.", list->size(), surfaces);
        for (U32 i = 0; i < surfaces; ++i)
            if ((*list)[i] >= lightMaps)
                return bad("surface %u names light map %u of %u.", i, (*list)[i], lightMaps);
    }
    // Kept apart from the first surface loop because it looks up the bitmap through
    // mNormalLMapIndices, whose entries have only now been tested.
    for (U32 i = 0; i < surfaces; ++i) {
        const Surface& s = mSurfaces[i];
        const GBitmap* bitmap = mLightMaps[mNormalLMapIndices[i]];
        // Each side must fit the bitmap and also be at most 256 texels, whatever the bitmap's
        // size. In a 256-wide bitmap, x 200 with width 56 just fits, and x 201 with width 56 is
        // refused.
        if (!rangeIn(s.lightMapX, s.lightMapWidth, bitmap->getWidth()) ||
            !rangeIn(s.lightMapY, s.lightMapHeight, bitmap->getHeight()) || s.lightMapWidth > 256 ||
            s.lightMapHeight > 256)
            return bad("surface %u has a light-map rectangle outside light map %u.", i, mNormalLMapIndices[i]);
    }

    // The cast to U32 turns a negative index into a very large one, so a single comparison covers
    // both ends.
    for (U32 m = 0; m < mStaticMeshes.size(); ++m)
        for (const ConstructorSimpleMesh::primitive& p : mStaticMeshes[m]->primitives)
            if (U32(p.lightMapIndex) >= lightMaps)
                return bad("static mesh %u names light map %u of %u.", m, U32(p.lightMapIndex), lightMaps);

    // Animated lights.
    for (U32 i = 0; i < mAnimatedLights.size(); ++i) {
        // A light leads to a range of states, a state to a range of state data, and the data to a
        // surface, a slot and an intensity map. The loops below test one step of that chain each.
        const AnimatedLight& light = mAnimatedLights[i];
        if (light.nameIndex >= mNameText.size())
            return bad("animated light %u names text offset %u of %u.", i, light.nameIndex, mNameText.size());
        if (!rangeIn(light.stateIndex, light.stateCount, mLightStates.size()))
            return bad("animated light %u lies outside the light states.", i);
    }
    // With a zero as the last byte, a name starting at any offset accepted above ends inside the
    // table. An empty table needs no terminator, since no light could have passed the offset test
    // against it.
    if (!mNameText.empty() && mNameText.last() != 0)
        return bad("the name text is not terminated (%u bytes).", mNameText.size());
    for (U32 i = 0; i < mLightStates.size(); ++i)
        if (!rangeIn(mLightStates[i].dataIndex, mLightStates[i].dataCount, mStateData.size()))
            return bad("light state %u lies outside the state data.", i);
    // A slot's map is merged over every surface whose slots include it, not only over the surface
    // its state data names: for each slot, the largest light-map rectangle of those surfaces.
    std::vector<U64> slotArea;
    // Both tables stay empty when there is no state data; the loop that indexes them then has no
    // rounds.
    std::vector<U32> slotSurface;
    if (!mStateData.empty())
        largestRectanglePerSlot(*this, slotArea, slotSurface);
    for (U32 i = 0; i < mStateData.size(); ++i) {
        const LightStateData& data = mStateData[i];
        // This test and the slot test below must stay ahead of the intensity check, which uses the
        // two values to index mSurfaces and slotArea.
        if (data.surfaceIndex >= surfaces)
            return bad("state data %u names surface %u of %u.", i, data.surfaceIndex, surfaces);
        if (data.lightSlot >= mLightSlotCount)
            return bad("state data %u names light slot %u of %u.", i, data.lightSlot, mLightSlotCount);
        // NoIntensityMap marks data without a map, so there are no bytes to measure.
        if (data.intensityMapOffset != NoIntensityMap) {
            const Surface& s = mSurfaces[data.surfaceIndex];
            // An intensity map takes one byte per texel of the surface's light-map rectangle.
            const U64 bytes = U64(s.lightMapWidth) * s.lightMapHeight;
            // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes of
            // data and offset 900, a 16x8 surface needs 128 bytes but only 100 remain, so the
            // record is refused.
            if (data.intensityMapOffset > mLightIntensityData.size() ||
                bytes > mLightIntensityData.size() - data.intensityMapOffset)
                return bad("state data %u has an intensity map outside the intensity data.", i);
            // The named surface may fit while another one sharing the slot does not. With 100
            // bytes left, an 8x8 surface needs 64 and passes the test above, but a 16x16 surface
            // on the same slot needs 256 and the record is refused. The subtraction is sound
            // because the offset was tested just before.
            if (slotArea[data.lightSlot] > mLightIntensityData.size() - data.intensityMapOffset)
                return bad("state data %u has an intensity map smaller than surface %u, which uses its slot %u.", i,
                           slotSurface[data.lightSlot], data.lightSlot);
        }
    }

    // Hulls.
    for (U32 i = 0; i < mHullIndices.size(); ++i)
        if (mHullIndices[i] >= points)
            return bad("hull index %u names point %u of %u.", i, mHullIndices[i], points);
    for (U32 i = 0; i < mHullPlaneIndices.size(); ++i)
        if (getPlaneIndex(mHullPlaneIndices[i]) >= planes)
            return bad("hull plane index %u names plane %u of %u.", i, getPlaneIndex(mHullPlaneIndices[i]), planes);
    for (U32 i = 0; i < mHullFeatureOffsets.size(); ++i)
        if (mHullFeatureOffsets[i] >= mHullFeatureStrings.size())
            return bad("hull feature offset %u is %u of %u bytes.", i, mHullFeatureOffsets[i],
                       mHullFeatureStrings.size());
    // Hull surfaces may be null or ordinary ones, so they go through the same test as the
    // solid-leaf references.
    for (U32 i = 0; i < mHullSurfaceIndices.size(); ++i)
        if (!surfaceRefOk(mHullSurfaceIndices[i]))
            return bad("hull surface %u names surface 0x%x.", i, mHullSurfaceIndices[i]);
    for (U32 i = 0; i < mPolyListPlanes.size(); ++i)
        if (getPlaneIndex(mPolyListPlanes[i]) >= planes)
            return bad("poly-list plane %u names plane %u of %u.", i, getPlaneIndex(mPolyListPlanes[i]), planes);
    for (U32 i = 0; i < mPolyListPoints.size(); ++i)
        if (mPolyListPoints[i] >= points)
            return bad("poly-list point %u names point %u of %u.", i, mPolyListPoints[i], points);
    for (U32 i = 0; i < mConvexHulls.size(); ++i) {
        const ConvexHull& h = mConvexHulls[i];
        // One start and count serve two parallel tables, the hull indexes and the feature offsets,
        // so the range has to fit both.
        if (!rangeIn(h.hullStart, h.hullCount, mHullIndices.size()) ||
            !rangeIn(h.hullStart, h.hullCount, mHullFeatureOffsets.size()))
            return bad("hull %u lies outside the hull indexes.", i);
        if (!rangeIn(h.surfaceStart, h.surfaceCount, mHullSurfaceIndices.size()))
            return bad("hull %u lies outside the hull surfaces.", i);
        // For these four lists only the start is tested. A start equal to the size is accepted,
        // which lets a hull with nothing in a list point at its end.
        if (h.planeStart > mHullPlaneIndices.size() || h.polyListPlaneStart > mPolyListPlanes.size() ||
            h.polyListPointStart > mPolyListPoints.size() || h.polyListStringStart > mPolyListStrings.size())
            return bad("hull %u starts outside its lists.", i);
    }
    // The bins form a square grid stored flat, NumCoordBins entries per side. Each bin is a range
    // of mHullBinIndices, whose entries are tested against the hull table in the next loop.
    for (U32 i = 0; i < NumCoordBins * NumCoordBins; ++i)
        if (!rangeIn(mHullBins[i].binStart, mHullBins[i].binCount, mHullBinIndices.size()))
            return bad("coordinate bin %u lies outside the bin entries.", i);
    for (U32 i = 0; i < mHullBinIndices.size(); ++i)
        if (mHullBinIndices[i] >= mConvexHulls.size())
            return bad("bin entry %u names hull %u of %u.", i, mHullBinIndices[i], mConvexHulls.size());
    return true;
}

// Applies the rules of validate to the vehicle collision data, which has its own points, planes,
// windings and hull lists. It reads only those tables, so it does not depend on validate having
// run, and it too stops at the first fault.
bool Interior::validateVehicle() const {
    const U32 points = mVehiclePoints.size();
    const U32 planes = mVehiclePlanes.size();
    const U32 windings = mVehicleWindings.size();
    for (U32 i = 0; i < windings; ++i)
        if (mVehicleWindings[i] >= points)
            return bad("vehicle winding entry %u names point %u of %u.", i, mVehicleWindings[i], points);
    for (U32 i = 0; i < mVehicleWindingIndices.size(); ++i)
        if (!rangeIn(mVehicleWindingIndices[i].windingStart, mVehicleWindingIndices[i].windingCount, windings))
            return bad("vehicle winding-index record %u lies outside the windings.", i);
    for (U32 i = 0; i < mVehicleNullSurfaces.size(); ++i) {
        const NullSurface& s = mVehicleNullSurfaces[i];
        // An oversized winding and a range outside the windings share one message here, unlike in
        // validate.
        if (s.windingCount > kMaxWinding || !rangeIn(s.windingStart, s.windingCount, windings))
            return bad("vehicle null surface %u lies outside the windings.", i);
        if (getPlaneIndex(s.planeIndex) >= planes)
            return bad("vehicle null surface %u names plane %u of %u.", i, getPlaneIndex(s.planeIndex), planes);
    }
    for (U32 i = 0; i < mVehicleHullIndices.size(); ++i)
        if (mVehicleHullIndices[i] >= points)
            return bad("vehicle hull index %u names point %u of %u.", i, mVehicleHullIndices[i], points);
    for (U32 i = 0; i < mVehicleHullPlaneIndices.size(); ++i)
        if (getPlaneIndex(mVehicleHullPlaneIndices[i]) >= planes)
            return bad("vehicle hull plane index %u names plane %u of %u.", i,
                       getPlaneIndex(mVehicleHullPlaneIndices[i]), planes);
    for (U32 i = 0; i < mVehicleHullFeatureOffsets.size(); ++i)
        if (mVehicleHullFeatureOffsets[i] >= mVehicleHullFeatureStrings.size())
            return bad("vehicle hull feature offset %u is %u of %u bytes.", i, mVehicleHullFeatureOffsets[i],
                       mVehicleHullFeatureStrings.size());
    for (U32 i = 0; i < mVehicleHullSurfaceIndices.size(); ++i) {
        const U32 ref = mVehicleHullSurfaceIndices[i];
        // Only null-surface references are accepted; an ordinary surface reference is refused
        // whatever its number. The kind is tested first, so getVehicleNullSurfaceIndex is only
        // applied to references of the kind it decodes.
        if (!isNullSurfaceIndex(ref) || getVehicleNullSurfaceIndex(ref) >= mVehicleNullSurfaces.size())
            return bad("vehicle hull surface %u names surface 0x%x.", i, ref);
    }
    for (U32 i = 0; i < mVehiclePolyListPlanes.size(); ++i)
        if (getPlaneIndex(mVehiclePolyListPlanes[i]) >= planes)
            return bad("vehicle poly-list plane %u names plane %u of %u.", i, getPlaneIndex(mVehiclePolyListPlanes[i]),
                       planes);
    for (U32 i = 0; i < mVehiclePolyListPoints.size(); ++i)
        if (mVehiclePolyListPoints[i] >= points)
            return bad("vehicle poly-list point %u names point %u of %u.", i, mVehiclePolyListPoints[i], points);
    for (U32 i = 0; i < mVehicleConvexHulls.size(); ++i) {
        const ConvexHull& h = mVehicleConvexHulls[i];
        // The same hull rules as in validate, joined under one message: full ranges for the
        // indexes, feature offsets and surfaces, and only the start for the other four lists.
        if (!rangeIn(h.hullStart, h.hullCount, mVehicleHullIndices.size()) ||
            !rangeIn(h.hullStart, h.hullCount, mVehicleHullFeatureOffsets.size()) ||
            !rangeIn(h.surfaceStart, h.surfaceCount, mVehicleHullSurfaceIndices.size()) ||
            h.planeStart > mVehicleHullPlaneIndices.size() || h.polyListPlaneStart > mVehiclePolyListPlanes.size() ||
            h.polyListPointStart > mVehiclePolyListPoints.size() ||
            h.polyListStringStart > mVehiclePolyListStrings.size())
            return bad("vehicle hull %u lies outside its lists.", i);
    }
    return true;
}
