// A floor plan: planes, points, a flat list of point indexes and areas. Nothing registers an
// extension for it; the reader, writer and creator are what the format's two sides agree on.
//
// File (little-endian):
//   U32 version 0
//   3 x U32 reserved (written 0x00D0BD0B, skipped on read)
//   U32 n, n x (4 x F32 x, y, z, d)       planes
//   U32 n, n x (3 x F32 x, y, z)          points
//   U32 n, n x S32                        point lists
//   U32 n, n x (U16, S32, S32)            areas, 10 bytes each
#pragma once

#include "core/res/resManager.h"
#include "core/tVector.h"
#include "math/mPlane.h"
#include "math/mPoint.h"

class Stream;

class FloorPlanResource : public ResourceInstance {
public:
    struct Area {
        U16 pointCount = 0;
        S32 pointStart = 0;
        S32 plane = 0;
    };

    static U32 smFileVersion;
    static constexpr U32 ReservedWord = 0x00D0BD0B;

    FloorPlanResource() = default;
    ~FloorPlanResource() override = default;

    // True when the version is 0 and every table was read whole; a count larger than the bytes
    // left is reported like a short element and sizes nothing.
    bool read(Stream& stream);
    bool write(Stream& stream) const;

    Vector<PlaneF> mPlaneTable;
    Vector<Point3F> mPointTable;
    Vector<S32> mPointLists;
    Vector<Area> mAreas;
};

// A floor plan read from the stream, or null.
ResourceInstance* constructFloorPlanFLR(Stream& stream);
