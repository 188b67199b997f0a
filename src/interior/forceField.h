// A force field stored in an interior file: a named, coloured BSP solid with its own planes,
// points, nodes, solid leaves and surfaces, and the names of the triggers that switch it.
//
// Record (little-endian): U32 version 0; name (U8 length + bytes); U32 n and n trigger names;
// 6 F32 box; 4 F32 sphere; plane vector (U32 normal count, 3 F32 each; U32 plane count, U16
// normal index + F32 d each); U32 n points (3 F32); U32 n nodes (U16 plane, U16 front, U16 back;
// bit 15 leaf, bit 14 solid, low 14 bits the leaf index); U32 n solid leaves (U32 first, U16
// count); U32 n windings (U32); U32 n surfaces (U32 winding start, U8 winding count, U16 plane,
// U8 flags, U32 fan mask); U32 n solid-leaf surfaces (U32); 4 U8 colour.
#pragma once

#include "core/color.h"
#include "core/stringTable.h"
#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mPlane.h"
#include "math/mSphere.h"

class Stream;
class AbstractPolyList;
struct RayInfo;

class ForceField {
public:
    static U32 smFileVersion;

    struct IBSPNode {
        U16 planeIndex;
        U16 frontIndex;
        U16 backIndex;
    };
    struct IBSPLeafSolid {
        U32 surfaceIndex;
        U16 surfaceCount;
    };
    struct Surface {
        U32 windingStart;
        U32 collisionFanMask;
        U16 planeIndex;
        U8 windingCount;
        U8 surfaceFlags;
    };

    ForceField() = default;
    ~ForceField() = default;

    // False on a version other than 0, a damaged count or index, or a stream error.
    bool read(Stream& stream);
    bool write(Stream& stream) const;
    bool readPlaneVector(Stream& stream);
    bool writePlaneVector(Stream& stream) const;

    // Always true; marks the field prepared on the first call.
    bool prepForRendering();
    // Draws every surface as a translucent strip of the colour with the alpha.
    void render(const ColorF& color, F32 alpha);
    // The point where start-end first enters a solid leaf, and its t along the segment; only the
    // info's point and t are written.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info);
    bool castRay_r(U16 node, const Point3F& start, const Point3F& end, RayInfo* info);
    // The surfaces of solid leaves on planes the sphere straddles; false when none is emitted.
    bool buildPolyList(AbstractPolyList* list, SphereF& sphere);
    void buildPolyList_r(U16 node, Vector<U16>& planeStack, AbstractPolyList* list, SphereF& sphere);
    // A surface's strip as a fan, keeping the positions its fan mask selects.
    void collisionFanFromSurface(const Surface& surface, U32* fanVerts, U32* count) const;

    static bool isBSPLeafIndex(U16 index) { return (index & 0x8000) != 0; }
    static bool isBSPSolidLeaf(U16 index) { return (index & 0x4000) != 0; }
    static U16 getBSPSolidLeafIndex(U16 index) { return U16(index & 0x3FFF); }

    StringTableEntry mName = nullptr;
    ColorF mColor;
    Vector<StringTableEntry> mTriggers;
    Box3F mBoundingBox;
    SphereF mBoundingSphere;
    Vector<PlaneF> mPlanes;
    Vector<Point3F> mPoints;
    Vector<IBSPNode> mBSPNodes;
    Vector<IBSPLeafSolid> mBSPSolidLeaves;
    Vector<U32> mSolidLeafSurfaceRefs;
    bool mRenderPrepared = false;
    Vector<U32> mWindings;
    Vector<Surface> mSurfaces;

private:
    bool validate() const;
};
