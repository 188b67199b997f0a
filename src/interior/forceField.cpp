// The force-field record.
#include "interior/forceField.h"

#include <vector>

#include "interior/itrReader.h"

// Loads a force field from its binary record, checks every index in it, and writes it back. read
// fills the members strictly in record order, with the planes going through readPlaneVector, and
// succeeds only after validate has passed. The ray cast and collision walks index the tables with
// little checking of their own, so they depend on that. write mirrors the same order field by
// field, so a change to one side needs the same change on the other.
U32 ForceField::smFileVersion = 0;

namespace {
const char* const kWhat = "ForceField::read";

// Tests that start..start+count fits in size without forming the sum, which could wrap in 32 bits.
// With size 6, start 5 and count 3 fail because 3 > 1; start 0xFFFFFFFF fails the first test,
// although adding a count of 2 would wrap to 1. An empty range at start == size passes.
bool rangeIn(U32 start, U32 count, U32 size) {
    return start <= size && count <= size - start;
}
} // namespace

bool ForceField::readPlaneVector(Stream& stream) {
    ItrReader in(stream, kWhat);
    return itrReadPlaneVector(in, mPlanes);
}

bool ForceField::writePlaneVector(Stream& stream) const {
    return itrWritePlaneVector(stream, mPlanes);
}

// A false return can come after some tables are filled, so the field's contents count only when
// this returns true.
bool ForceField::read(Stream& stream) {
    ItrReader in(stream, kWhat);
    U32 version = 0;
    if (!in.get(version))
        return false;
    if (version != smFileVersion) {
        Con::errorf("ForceField::read: incompatible file version found.");
        return false;
    }
    itrReadName(stream, mName);
    // The second argument is the smallest size of one element in bytes: a name takes at least its
    // length byte, hence 1.
    in.list(mTriggers, 1, "trigger names", [&](StringTableEntry& name) { itrReadName(stream, name); });
    in.get(mBoundingBox);
    in.get(mBoundingSphere);
    // The planes are read through a separate ItrReader, so their result has to be handed to this
    // one with check. The ok test comes first so that no planes are read after a failed box or
    // sphere.
    if (!in.ok() || !in.check(readPlaneVector(stream)))
        return false;
    in.list(mPoints, 12, "points", [&](Point3F& p) { in.get(p); });
    in.list(mBSPNodes, 6, "BSP nodes", [&](IBSPNode& node) {
        in.get(node.planeIndex);
        in.get(node.frontIndex);
        in.get(node.backIndex);
    });
    in.list(mBSPSolidLeaves, 6, "solid leaves", [&](IBSPLeafSolid& leaf) {
        in.get(leaf.surfaceIndex);
        in.get(leaf.surfaceCount);
    });
    in.values(mWindings, "windings");
    // 12 bytes is the record size, 4 + 1 + 2 + 1 + 4, in file order. The struct declares its
    // fields in another order, so it cannot be read as one block.
    in.list(mSurfaces, 12, "surfaces", [&](Surface& s) {
        in.get(s.windingStart);
        in.get(s.windingCount);
        in.get(s.planeIndex);
        in.get(s.surfaceFlags);
        in.get(s.collisionFanMask);
    });
    in.values(mSolidLeafSurfaceRefs, "solid-leaf surfaces");
    in.get(mColor);
    // The names are read straight from the stream and not through the reader, so the stream's own
    // status is tested as well.
    if (!in.ok() || stream.getStatus() != Stream::Ok)
        return false;
    return validate();
}

// Stops at the first bad index and reports it. The order matters: child indexes are proved in
// range before the tree test follows them.
bool ForceField::validate() const {
    auto bad = [](const char* what) {
        Con::errorf("%s: %s", kWhat, what);
        return false;
    };
    const U32 nodes = mBSPNodes.size();
    for (U32 i = 0; i < nodes; ++i) {
        const IBSPNode& node = mBSPNodes[i];
        if ((node.planeIndex & 0x7FFF) >= mPlanes.size())
            return bad("a BSP node names a plane that does not exist.");
        for (U16 child : {node.frontIndex, node.backIndex}) {
            if (!isBSPLeafIndex(child)) {
                if (child >= nodes)
                    return bad("a BSP node names a node that does not exist.");
            } else if (isBSPSolidLeaf(child) && getBSPSolidLeafIndex(child) >= mBSPSolidLeaves.size()) {
                return bad("a BSP node names a solid leaf that does not exist.");
            }
        }
    }
    // Range checks alone would accept a node that points back to an ancestor, and the walks would
    // then never end. The callback gives child k of a node, or -1 for a leaf, where the descent
    // stops.
    if (!bspIsTree(nodes, [&](U32 node, U32 k) -> S64 {
            const U16 c = k == 0 ? mBSPNodes[node].frontIndex : mBSPNodes[node].backIndex;
            return isBSPLeafIndex(c) ? -1 : S64(c);
        }))
        return bad("the BSP tree has a cycle or a node with two parents.");
    for (const IBSPLeafSolid& leaf : mBSPSolidLeaves)
        if (!rangeIn(leaf.surfaceIndex, leaf.surfaceCount, mSolidLeafSurfaceRefs.size()))
            return bad("a solid leaf lies outside the solid-leaf surfaces.");
    for (U32 ref : mSolidLeafSurfaceRefs)
        if (ref >= mSurfaces.size())
            return bad("a solid-leaf surface names a surface that does not exist.");
    for (U32 w : mWindings)
        if (w >= mPoints.size())
            return bad("a winding names a point that does not exist.");
    for (const Surface& s : mSurfaces) {
        // 32 is the limit because the fan mask has one bit per outline position and the collision
        // code uses arrays of 32 entries.
        if (s.windingCount > 32 || !rangeIn(s.windingStart, s.windingCount, mWindings.size()))
            return bad("a surface lies outside the windings.");
        if ((s.planeIndex & 0x7FFF) >= mPlanes.size())
            return bad("a surface names a plane that does not exist.");
    }
    return true;
}

bool ForceField::write(Stream& s) const {
    s.write(smFileVersion);
    // A null name is written as an empty string, so the record always has a name at this place.
    s.writeString(mName ? mName : "");
    s.write(U32(mTriggers.size()));
    for (StringTableEntry name : mTriggers)
        s.writeString(name ? name : "");
    itrWritePoint(s, mBoundingBox.min);
    itrWritePoint(s, mBoundingBox.max);
    itrWritePoint(s, mBoundingSphere.center);
    s.write(mBoundingSphere.radius);
    writePlaneVector(s);
    s.write(U32(mPoints.size()));
    for (const Point3F& p : mPoints)
        itrWritePoint(s, p);
    s.write(U32(mBSPNodes.size()));
    for (const IBSPNode& node : mBSPNodes) {
        s.write(node.planeIndex);
        s.write(node.frontIndex);
        s.write(node.backIndex);
    }
    s.write(U32(mBSPSolidLeaves.size()));
    for (const IBSPLeafSolid& leaf : mBSPSolidLeaves) {
        s.write(leaf.surfaceIndex);
        s.write(leaf.surfaceCount);
    }
    s.write(U32(mWindings.size()));
    for (U32 w : mWindings)
        s.write(w);
    s.write(U32(mSurfaces.size()));
    for (const Surface& surface : mSurfaces) {
        s.write(surface.windingStart);
        s.write(surface.windingCount);
        s.write(surface.planeIndex);
        s.write(surface.surfaceFlags);
        s.write(surface.collisionFanMask);
    }
    s.write(U32(mSolidLeafSurfaceRefs.size()));
    for (U32 ref : mSolidLeafSurfaceRefs)
        s.write(ref);
    s.write(mColor);
    return s.getStatus() == Stream::Ok;
}
