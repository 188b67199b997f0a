// The interior record: one detail level (or sub-object interior) of an interior file, its
// vehicle-collision record, and the writers that give back the same layout at version 14.
//
// Widths that depend on the record's version v:
//   BSP children              U32 from 14, U16 below (leaf bits kept at 15 and 14)
//   winding counts, light-map rectangles and indexes, null-surface winding counts
//                             U32 from 13, U8 below
//   edges, zone static meshes, hull static-mesh flag   from 12
//   surface reserved flag, alarm light maps            v = 1 or from 12
//   static meshes from 10; normals and tex matrices from 11
//   v < 10: one U32 0; v < 11: two U32 0; then the extension marker (1: border size and a 0)
#include "interior/interior.h"

#include <algorithm>
#include <vector>

#include "gfx/gBitmap.h"
#include "gfx/materialList.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interiorSubObject.h"
#include "interior/itrReader.h"

namespace {
const char* const kWhat = "Interior::read";

// Axis pairs of the light-map texgen codes: s axis, t axis.
const U8 kTexGenAxes[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};

// 1 / 2^exponent as a 32-bit shift would give it; a shift of 32 or more gives a divisor of 0.
F32 inversePowerOfTwo(U32 exponent) {
    // The exponent comes from a 6-bit field and can reach 63, while shifting a 32-bit value by 32
    // or more is undefined in C++. Exponent 5 gives 1/32 = 0.03125.
    const U32 divisor = exponent < 32 ? (1u << exponent) : 0u;
    return 1.0f / F32(divisor);
}

// Clears the normal but keeps d, so d may be stored before the call. The component is reached by
// counting from x, which needs x, y and z to lie next to each other.
void setAxis(PlaneF& plane, U32 axis, F32 value) {
    plane.set(0, 0, 0, plane.d);
    (&plane.x)[axis] = value;
}

// The order of the calls is the file layout, and the width of each value comes from the type of
// its field. writeHull() has to match it line for line.
void readHull(ItrReader& in, Interior::ConvexHull& hull, bool staticMeshFlag) {
    in.get(hull.hullStart);
    in.get(hull.hullCount);
    in.get(hull.minX);
    in.get(hull.maxX);
    in.get(hull.minY);
    in.get(hull.maxY);
    in.get(hull.minZ);
    in.get(hull.maxZ);
    in.get(hull.surfaceStart);
    in.get(hull.surfaceCount);
    in.get(hull.planeStart);
    in.get(hull.polyListPlaneStart);
    in.get(hull.polyListPointStart);
    in.get(hull.polyListStringStart);
    // Run-time state that the file does not hold, so it starts at 0.
    hull.queryStamp = 0;
    hull.staticMesh = staticMeshFlag ? in.get<bool>() : false;
}

// The flag must agree with what the reader expects: true for the interior record at version 14,
// false for the vehicle record, whose hulls have no static-mesh byte.
void writeHull(Stream& s, const Interior::ConvexHull& hull, bool staticMeshFlag) {
    s.write(hull.hullStart);
    s.write(hull.hullCount);
    s.write(hull.minX);
    s.write(hull.maxX);
    s.write(hull.minY);
    s.write(hull.maxY);
    s.write(hull.minZ);
    s.write(hull.maxZ);
    s.write(hull.surfaceStart);
    s.write(hull.surfaceCount);
    s.write(hull.planeStart);
    s.write(hull.polyListPlaneStart);
    s.write(hull.polyListPointStart);
    s.write(hull.polyListStringStart);
    if (staticMeshFlag)
        s.write(hull.staticMesh);
}

// The count is four bytes when wide and one byte otherwise, which makes a null surface 11 or 8
// bytes long. In memory it has the same type either way.
void readNullSurface(ItrReader& in, Interior::NullSurface& surface, bool wide) {
    in.get(surface.windingStart);
    in.get(surface.planeIndex);
    in.get(surface.surfaceFlags);
    surface.windingCount = in.getWide(wide);
}

void writePlane(Stream& s, const PlaneF& p) {
    itrWritePoint(s, p);
    s.write(p.d);
}

// Writes a count, then the elements one at a time; the element type T selects the width through
// the stream's write overloads.
template <class T> void writeValues(Stream& s, const Vector<T>& v) {
    s.write(U32(v.size()));
    for (const T& x : v)
        s.write(x);
}

// The bytes go out as one block after the count. An empty vector writes just the count, so its
// address is not needed.
void writeBytes(Stream& s, const Vector<U8>& v) {
    s.write(U32(v.size()));
    if (v.size())
        s.write(v.size(), v.address());
}

// Minimum bytes per element, used to check counts before sizing.
constexpr U32 kHullBytes = 4 + 2 + 24 + 4 + 2 + 4 * 4;
} // namespace

// ---------------------------------------------------------------------------------------------

bool Interior::readPlaneVector(Stream& stream) {
    // Works on the stream with a reader of its own, so the failure is also put into the stream
    // status. An error already recorded there is kept.
    ItrReader in(stream, kWhat);
    if (!itrReadPlaneVector(in, mPlanes))
        stream.setStatus(stream.getStatus() == Stream::Ok ? Stream::IOError : stream.getStatus());
    return in.ok();
}

bool Interior::writePlaneVector(Stream& stream) const {
    return itrWritePlaneVector(stream, mPlanes);
}

// Unpacks ten bytes: a 16-bit word and two offsets. The word holds the axis code in its top three
// bits and two 6-bit exponents below. The word 24902 is code 3 with exponents 5 and 6: s runs
// along y at 1/32 and t along z at 1/64.
bool Interior::readLMapTexGen(Stream& stream, PlaneF& planeS, PlaneF& planeT) {
    U16 word = 0;
    F32 sd = 0, td = 0;
    if (!stream.read(&word) || !stream.read(&sd) || !stream.read(&td))
        return false;
    // Three bits can hold 0 to 7, but the axis table has six rows.
    const U32 code = word >> 13;
    if (code >= 6) {
        // The axes are undefined: the record cannot be used.
        Con::errorf("Invalid st coord encoding in Interior::readLMapTG");
        stream.setStatus(Stream::IOError);
        return false;
    }
    const U32 sExponent = (word >> 6) & 0x3F;
    const U32 tExponent = word & 0x3F;
    // The offsets go in first because setAxis() carries over the d it finds in the plane.
    planeS.d = sd;
    planeT.d = td;
    setAxis(planeS, kTexGenAxes[code][0], inversePowerOfTwo(sExponent));
    setAxis(planeT, kTexGenAxes[code][1], inversePowerOfTwo(tExponent));
    return stream.getStatus() == Stream::Ok;
}

// Packs what readLMapTexGen() unpacks. This works only for planes that lie along one axis with a
// coefficient of 1 over a power of two, so other planes are refused before anything is written.
bool Interior::writeLMapTexGen(Stream& stream, const PlaneF& planeS, const PlaneF& planeT) const {
    // Gives the first component that is not zero, or -1 for a plane with no direction.
    auto axisOf = [](const PlaneF& p) -> S32 {
        for (U32 a = 0; a < 3; ++a)
            if ((&p.x)[a] != 0.0f)
                return S32(a);
        return -1;
    };
    const S32 sAxis = axisOf(planeS);
    const S32 tAxis = axisOf(planeT);
    S32 code = -1;
    // The code stays -1 if either axis is missing or if s and t use the same axis, since no row of
    // the table has such a pair.
    for (U32 c = 0; c < 6; ++c)
        if (kTexGenAxes[c][0] == sAxis && kTexGenAxes[c][1] == tAxis)
            code = S32(c);
    // Adding 0.5 rounds the reciprocal, so that 0.03125 gives 32 despite float error, and from
    // that exponent 5. A coefficient of 0.3 gives 3, which has two bits set and is refused; 4
    // gives 0 and is refused too.
    auto exponentOf = [](F32 coefficient, U32* exponent) {
        const U32 scale = U32(1.0f / coefficient + 0.5f);
        if (scale == 0 || (scale & (scale - 1)) != 0)
            return false;
        *exponent = U32(std::countr_zero(scale));
        return true;
    };
    U32 sExponent = 0, tExponent = 0;
    // The code is tested first: once it is valid, both axes are between 0 and 2 and may be used as
    // offsets from x.
    if (code < 0 || !exponentOf((&planeS.x)[sAxis], &sExponent) || !exponentOf((&planeT.x)[tAxis], &tExponent)) {
        // Nothing is written: the packed word cannot hold these planes.
        Con::errorf("Not a power of 2?  Something wrong");
        stream.setStatus(Stream::IllegalCall);
        return false;
    }
    stream.write(U16((U32(code) << 13) | (sExponent << 6) | tExponent));
    stream.write(planeS.d);
    stream.write(planeT.d);
    return stream.getStatus() == Stream::Ok;
}

// ---------------------------------------------------------------------------------------------

bool Interior::read(Stream& stream) {
    // The sections have no tags or offsets, so they must be read in exactly this order. Errors
    // collect in the reader and are tested at points where going on would use bad data or bypass
    // it.
    ItrReader in(stream, kWhat);
    U32 v = 0;
    if (!in.get(v))
        return false;
    // Kept after reading because write() needs it to know how the BSP children are encoded.
    mFileVersion = v;
    if (v > smFileVersion) {
        Con::errorf("Interior::read: incompatible file version found.");
        return false;
    }
    const bool wide13 = v >= 13;
    const bool has12 = v >= 12;
    // Version 1 carries the reserved flag and the alarm maps, versions 2 to 11 do not, and from 12
    // on they are present again.
    const bool flag1or12 = v == 1 || v >= 12;

    in.get(mDetailLevel);
    in.get(mMinPixels);
    in.get(mBoundingBox);
    in.get(mBoundingSphere);
    in.get(mHasAlarmState);
    in.get(mLightSlotCount);
    // readPlaneVector() reads the stream directly, so the reader's state is tested before the call
    // and its result is handed to the reader through check().
    if (!in.ok() || !in.check(readPlaneVector(stream)))
        return false;
    // The number is the least a point takes in the file, here three floats. It lets a count too
    // large for the remaining data be refused before memory is set aside.
    in.list(mPoints, 12, "points", [&](ItrPaddedPoint& p) {
        in.get(p.point);
        p.unused = 0;
    });
    in.bytes(mPointFlags, "point flags");
    in.list(mTexGenEQs, 32, "texgens", [&](TexGenPlanes& t) {
        in.get(t.planeS);
        in.get(t.planeT);
    });
    // A node is a two-byte plane index and two children: 2 + 4 + 4 = 10 bytes from version 14, 2 +
    // 2 + 2 = 6 below.
    in.list(mBSPNodes, v >= 14 ? 10 : 6, "BSP nodes", [&](IBSPNode& node) {
        in.get(node.planeIndex);
        node.frontIndex = v >= 14 ? in.get<U32>() : U32(in.get<U16>());
        node.backIndex = v >= 14 ? in.get<U32>() : U32(in.get<U16>());
        node.subtreeZone = 0;
    });
    in.list(mBSPSolidLeaves, 6, "solid leaves", [&](IBSPLeafSolid& leaf) {
        in.get(leaf.surfaceIndex);
        in.get(leaf.surfaceCount);
    });
    // The material list reads the stream directly and would start at the wrong place if an earlier
    // section had failed.
    if (!in.ok())
        return false;
    // Frees the list of an earlier read; on a first read the pointer may be null, which delete
    // accepts.
    delete mMaterialList;
    mMaterialList = new MaterialList;
    if (!in.check(mMaterialList->read(stream), "the material list cannot be read."))
        return false;
    in.values(mWindings, "windings");
    in.list(mTriFans, 8, "winding-index records", [&](TriFan& fan) {
        in.get(fan.windingStart);
        in.get(fan.windingCount);
    });
    if (has12)
        in.list(mEdges, 16, "edges", [&](Edge& edge) {
            for (S32& value : edge.values)
                in.get(value);
        });
    // The two static-mesh numbers make up the 8 bytes between 12 and 20. Older records get an
    // empty mesh range instead.
    in.list(mZones, has12 ? 20 : 12, "zones", [&](Zone& zone) {
        in.get(zone.portalStart);
        in.get(zone.portalCount);
        in.get(zone.surfaceStart);
        in.get(zone.surfaceCount);
        zone.staticMeshStart = has12 ? in.get<U32>() : 0;
        zone.staticMeshCount = has12 ? in.get<U32>() : 0;
        in.get(zone.flags);
        // Not part of the file. The plane range starts out empty.
        zone.planeStart = 0;
        zone.planeCount = 0;
    });
    in.values(mZoneSurfaces, "zone surfaces");
    if (has12)
        in.values(mZoneStaticMeshes, "zone static meshes");
    in.values(mZonePortals, "zone portals");
    in.list(mPortals, 12, "portals", [&](Portal& portal) {
        in.get(portal.planeIndex);
        in.get(portal.triFanCount);
        in.get(portal.triFanStart);
        in.get(portal.frontZone);
        in.get(portal.backZone);
    });
    // Winding start, count, plane, texture, texgen, flags, mask, light-map texgen (10), light
    // count, slot start, rectangle.
    const U32 surfaceBytes =
        wide13 ? 4 + 4 + 2 + 2 + 4 + 1 + 4 + 10 + 2 + 4 + 16 : 4 + 1 + 2 + 2 + 4 + 1 + 4 + 10 + 2 + 4 + 4;
    // A surface takes 53 bytes when wide and 38 otherwise, plus one where the reserved flag is
    // present. That makes 54 at version 13 and 39 at versions 1 and 12.
    U32 surfaceCount = 0;
    // One count sizes two tables, so the memory check is made for a surface and its texgen planes
    // together.
    if (in.count(surfaceCount, surfaceBytes + (flag1or12 ? 1 : 0), "surfaces") &&
        in.room<std::pair<Surface, TexGenPlanes>>(surfaceCount, "surfaces")) {
        // The two tables run in parallel: mLMTexGenEQs[i] belongs to mSurfaces[i], which is also
        // how buildGeometry() and write() pair them.
        mSurfaces.setSize(surfaceCount);
        mLMTexGenEQs.setSize(surfaceCount);
        for (U32 i = 0; i < surfaceCount && in.ok(); ++i) {
            Surface& s = mSurfaces[i];
            in.get(s.windingStart);
            s.windingCount = in.getWide(wide13);
            in.get(s.planeIndex);
            in.get(s.textureIndex);
            in.get(s.texGenIndex);
            in.get(s.surfaceFlags);
            in.get(s.collisionFanMask);
            // The texgen is read past the reader, so it is skipped once the reader has failed.
            if (in.ok())
                in.check(readLMapTexGen(stream, mLMTexGenEQs[i].planeS, mLMTexGenEQs[i].planeT));
            in.get(s.lightCount);
            in.get(s.lightSlotStart);
            s.lightMapX = in.getWide(wide13);
            s.lightMapY = in.getWide(wide13);
            s.lightMapWidth = in.getWide(wide13);
            s.lightMapHeight = in.getWide(wide13);
            s.reservedFlag = flag1or12 ? in.get<bool>() : false;
        }
    }
    // The indexes are U32 in memory whatever their width in the file, so later code need not know
    // the version.
    in.list(mNormalLMapIndices, wide13 ? 4 : 1, "light-map indexes", [&](U32& x) { x = in.getWide(wide13); });
    in.list(mAlarmLMapIndices, wide13 ? 4 : 1, "alarm light-map indexes", [&](U32& x) { x = in.getWide(wide13); });
    in.list(mNullSurfaces, wide13 ? 11 : 8, "null surfaces", [&](NullSurface& s) { readNullSurface(in, s, wide13); });

    // Light maps: a PNG is at least its signature and three chunks.
    U32 lightMapCount = 0;
    // The least a light map can take is 45 bytes: 8 for the signature, 36 for three chunks of 12
    // and one for the keep flag.
    if (in.count(lightMapCount, 8 + 3 * 12 + 1, "light maps")) {
        // Each table holds only null pointers before the next is sized: a read refused for memory
        // between them leaves the destructor nothing unknown to free.
        mLightMaps.setSize(lightMapCount);
        for (U32 i = 0; i < lightMapCount; ++i)
            mLightMaps[i] = nullptr;
        mAlarmLightMaps.setSize(lightMapCount);
        for (U32 i = 0; i < lightMapCount; ++i)
            mAlarmLightMaps[i] = nullptr;
        mLightMapKeep.setSize(lightMapCount);
        for (U32 i = 0; i < lightMapCount; ++i)
            mLightMapKeep[i] = false;
        for (U32 i = 0; i < lightMapCount && in.ok(); ++i) {
            // The bitmap goes into the table before it is read, so that after a failed read it
            // still has an owner.
            mLightMaps[i] = new GBitmap;
            if (!in.check(mLightMaps[i]->readPNG(stream), "a light map cannot be read."))
                break;
            if (flag1or12) {
                // Decoded into a temporary just to move the stream past it. The slot in
                // mAlarmLightMaps stays null.
                GBitmap alarm;
                if (!in.check(alarm.readPNG(stream), "an alarm light map cannot be read."))
                    break;
            }
            in.get(mLightMapKeep[i]);
        }
    }
    in.values(mSolidLeafSurfaceRefs, "solid-leaf surfaces");

    // Reset here because the loop below adds to it; a second read would otherwise count on from
    // the first.
    mTriggerableLightCount = 0;
    in.list(mAnimatedLights, 16, "animated lights", [&](AnimatedLight& light) {
        in.get(light.nameIndex);
        in.get(light.stateIndex);
        in.get(light.stateCount);
        in.get(light.flags);
        in.get(light.duration);
        // A light without the ambient bit counts as triggerable.
        if (!(light.flags & AmbientBit))
            ++mTriggerableLightCount;
    });
    in.list(mLightStates, 13, "light states", [&](LightState& state) {
        in.get(state.red);
        in.get(state.green);
        in.get(state.blue);
        in.get(state.stateTime);
        in.get(state.dataIndex);
        in.get(state.dataCount);
    });
    in.list(mStateData, 10, "light-state data", [&](LightStateData& data) {
        in.get(data.surfaceIndex);
        in.get(data.intensityMapOffset);
        in.get(data.lightSlot);
    });
    U32 intensityBytes = 0;
    if (in.count(intensityBytes, 1, "intensity data")) {
        // This word stands between the count and the bytes, so it must be consumed although its
        // value is dropped.
        in.get<U32>(); // flags, unused
        // The first check was made before the flags word was read, so the size is compared again.
        // A count of 100 with 102 bytes left passes the first test, but after the word just 98
        // remain.
        if (in.ok() && intensityBytes > in.bytesLeft()) {
            in.fail("the intensity data is larger than the data left.");
        } else if (in.ok()) {
            mLightIntensityData.setSize(intensityBytes);
            if (intensityBytes && !stream.read(intensityBytes, mLightIntensityData.address()))
                in.fail();
        }
    }
    U32 nameBytes = 0;
    if (in.count(nameBytes, 1, "name text")) {
        mNameText.setSize(nameBytes);
        if (nameBytes && !stream.read(nameBytes, mNameText.address()))
            in.fail();
    }

    // Sub-objects: a record that cannot be read leaves the rest of the record unknowable.
    U32 subObjectCount = 0;
    if (in.count(subObjectCount, 4, "sub-objects") && in.room<InteriorSubObject*>(subObjectCount, "sub-objects")) {
        // The slots are nulled before the first sub-object is read, so a failure part way leaves
        // null pointers rather than unknown ones.
        mSubObjects.setSize(subObjectCount);
        for (U32 i = 0; i < subObjectCount; ++i)
            mSubObjects[i] = nullptr;
        for (U32 i = 0; i < subObjectCount && in.ok(); ++i) {
            // Reads the stream directly and reports failure with a null result, which check()
            // turns into an error that ends the loop.
            mSubObjects[i] = InteriorSubObject::readISO(stream);
            in.check(mSubObjects[i] != nullptr, "a sub-object cannot be read.");
        }
    }

    // A hull takes 52 bytes, or 53 with the static-mesh flag of version 12 and later.
    in.list(mConvexHulls, kHullBytes + (has12 ? 1 : 0), "convex hulls",
            [&](ConvexHull& hull) { readHull(in, hull, has12); });
    in.bytes(mHullFeatureStrings, "hull feature strings");
    in.values(mHullIndices, "hull indexes");
    in.values(mHullPlaneIndices, "hull plane indexes");
    in.values(mHullFeatureOffsets, "hull feature offsets");
    in.values(mHullSurfaceIndices, "hull surface indexes");
    in.values(mPolyListPlanes, "poly-list planes");
    in.values(mPolyListPoints, "poly-list points");
    in.bytes(mPolyListStrings, "poly-list strings");
    // The bins are a fixed array, so the file holds no count for them.
    for (HullBin& bin : mHullBins) {
        in.get(bin.binStart);
        in.get(bin.binCount);
    }
    in.values(mHullBinIndices, "hull bin entries");
    in.get(mHullBinMode);
    in.get(mNormalAmbient);
    in.get(mAlarmAmbient);

    if (v >= 10) {
        U32 meshCount = 0;
        // The sum is 131 bytes, the least a mesh is taken to need. It bounds the count before the
        // reserve.
        if (in.count(meshCount, 4 * 6 + 1 + 4 + 2 + 24 + 64 + 12, "static meshes")) {
            mStaticMeshes.reserve(meshCount);
            for (U32 i = 0; i < meshCount && in.ok(); ++i) {
                ConstructorSimpleMesh* mesh = new ConstructorSimpleMesh;
                // Added to the list before it is read, so that a mesh that fails to read is still
                // held by the interior.
                mStaticMeshes.push_back(mesh);
                in.check(mesh->read(stream), "a static mesh cannot be read.");
            }
        }
    }
    if (v >= 11) {
        in.list(mNormals, 12, "normals", [&](Point3F& n) { in.get(n); });
        in.list(mTexMatrices, 12, "tex matrices", [&](TexMatrix& m) {
            in.get(m.index0);
            in.get(m.normalIndex);
            in.get(m.index2);
        });
        in.values(mTexMatrixIndices, "tex-matrix indexes");
    }
    if (!in.ok())
        return false;
    // Three zero words below version 10, two at version 10 and none from 11 on. They stand where
    // later versions keep meshes, normals and matrices, and any other value is refused because its
    // data could not be interpreted.
    const U32 zeroWords = (v < 10 ? 1 : 0) + (v < 11 ? 2 : 0);
    for (U32 i = 0; i < zeroWords; ++i)
        if (in.get<U32>() != 0 || !in.ok())
            return false;
    // A marker of 1 announces the border size followed by a zero word. write() puts out a single 0
    // when there is no border.
    const U32 marker = in.get<U32>();
    if (in.ok() && marker == 1) {
        in.get(mLightMapBorderSize);
        if (in.get<U32>() != 0 || !in.ok())
            return false;
    }
    if (!in.ok() || stream.getStatus() != Stream::Ok)
        return false;

    // Validation comes before the build steps because these use numbers from the file as indexes.
    // buildGeometry(), for one, looks up points and texgens without range checks of its own.
    if (!validate())
        return false;
    setupZonePlanes();
    truncateZoneTree();
    buildSurfaceZones();
    buildGeometry();
    return stream.getStatus() == Stream::Ok;
}

bool Interior::readVehicleCollision(Stream& stream) {
    // The record has its own version word, but the version is used only to refuse newer files. The
    // layout is fixed: counts are wide and hulls have no static-mesh flag at any version.
    ItrReader in(stream, kWhat);
    U32 version = 0;
    if (!in.get(version))
        return false;
    if (version > smFileVersion) {
        Con::errorf("Interior::read: incompatible file version found.");
        return false;
    }
    // The last argument leaves the static-mesh byte unread, so a hull is 52 bytes here and
    // staticMesh becomes false.
    in.list(mVehicleConvexHulls, kHullBytes, "vehicle hulls", [&](ConvexHull& hull) { readHull(in, hull, false); });
    in.bytes(mVehicleHullFeatureStrings, "vehicle hull feature strings");
    in.values(mVehicleHullIndices, "vehicle hull indexes");
    in.values(mVehicleHullPlaneIndices, "vehicle hull plane indexes");
    in.values(mVehicleHullFeatureOffsets, "vehicle hull feature offsets");
    in.values(mVehicleHullSurfaceIndices, "vehicle hull surface indexes");
    in.values(mVehiclePolyListPlanes, "vehicle poly-list planes");
    in.values(mVehiclePolyListPoints, "vehicle poly-list points");
    in.bytes(mVehiclePolyListStrings, "vehicle poly-list strings");
    // Wide even in an old record, hence the constant 11 where the interior record chooses between
    // 11 and 8.
    in.list(mVehicleNullSurfaces, 11, "vehicle null surfaces", [&](NullSurface& s) { readNullSurface(in, s, true); });
    in.list(mVehiclePoints, 12, "vehicle points", [&](ItrPaddedPoint& p) {
        in.get(p.point);
        p.unused = 0;
    });
    in.list(mVehiclePlanes, 16, "vehicle planes", [&](PlaneF& p) { in.get(p); });
    in.values(mVehicleWindings, "vehicle windings");
    in.list(mVehicleWindingIndices, 8, "vehicle winding-index records", [&](TriFan& fan) {
        in.get(fan.windingStart);
        in.get(fan.windingCount);
    });
    // Unlike the record itself, a damaged vehicle record is refused as a whole.
    return in.ok() && validateVehicle();
}

// ---------------------------------------------------------------------------------------------

bool Interior::write(Stream& s) const {
    // The current version is written, not mFileVersion, so the sections below take their newest
    // form whatever was read. Their order must stay the same as in read().
    s.write(smFileVersion);
    s.write(mDetailLevel);
    s.write(mMinPixels);
    itrWritePoint(s, mBoundingBox.min);
    itrWritePoint(s, mBoundingBox.max);
    itrWritePoint(s, mBoundingSphere.center);
    s.write(mBoundingSphere.radius);
    s.write(mHasAlarmState);
    s.write(mLightSlotCount);
    writePlaneVector(s);
    s.write(U32(mPoints.size()));
    for (const ItrPaddedPoint& p : mPoints)
        itrWritePoint(s, p.point);
    writeBytes(s, mPointFlags);
    s.write(U32(mTexGenEQs.size()));
    for (const TexGenPlanes& t : mTexGenEQs) {
        writePlane(s, t.planeS);
        writePlane(s, t.planeT);
    }
    s.write(U32(mBSPNodes.size()));
    for (const IBSPNode& node : mBSPNodes) {
        s.write(node.planeIndex);
        // Children of older records are kept in their own encoding; written as version 14 they
        // take its leaf bits.
        auto child = [&](U32 ref) -> U32 {
            // Inner node numbers mean the same in both encodings, and version 14 records already
            // have the new leaf bits.
            if (mFileVersion >= 14 || !isBSPLeafIndex(ref))
                return ref;
            // The two leaf bits move from 15 and 14 to 19 and 18, and the low 14 bits keep the
            // leaf number. A solid leaf 0xC005 becomes 0xC0005, and an empty one 0x8005 becomes
            // 0x80005.
            return 0x80000 | (isBSPSolidLeaf(ref) ? 0x40000 : 0) | (ref & 0x3FFF);
        };
        s.write(child(node.frontIndex));
        s.write(child(node.backIndex));
    }
    s.write(U32(mBSPSolidLeaves.size()));
    for (const IBSPLeafSolid& leaf : mBSPSolidLeaves) {
        s.write(leaf.surfaceIndex);
        s.write(leaf.surfaceCount);
    }
    if (mMaterialList) {
        mMaterialList->write(s);
    } else {
        // The reader expects a material list at this place, so a missing one is written as an
        // empty list.
        MaterialList empty;
        empty.write(s);
    }
    writeValues(s, mWindings);
    s.write(U32(mTriFans.size()));
    for (const TriFan& fan : mTriFans) {
        s.write(fan.windingStart);
        s.write(fan.windingCount);
    }
    // The count is written even if there are no edges, because a version 14 reader expects this
    // section. The same holds for the zone static meshes and the sections near the end.
    s.write(U32(mEdges.size()));
    for (const Edge& edge : mEdges)
        for (S32 value : edge.values)
            s.write(value);
    s.write(U32(mZones.size()));
    for (const Zone& zone : mZones) {
        s.write(zone.portalStart);
        s.write(zone.portalCount);
        s.write(zone.surfaceStart);
        s.write(zone.surfaceCount);
        s.write(zone.staticMeshStart);
        s.write(zone.staticMeshCount);
        s.write(zone.flags);
    }
    writeValues(s, mZoneSurfaces);
    writeValues(s, mZoneStaticMeshes);
    writeValues(s, mZonePortals);
    s.write(U32(mPortals.size()));
    for (const Portal& portal : mPortals) {
        s.write(portal.planeIndex);
        s.write(portal.triFanCount);
        s.write(portal.triFanStart);
        s.write(portal.frontZone);
        s.write(portal.backZone);
    }
    s.write(U32(mSurfaces.size()));
    for (U32 i = 0; i < mSurfaces.size(); ++i) {
        const Surface& surface = mSurfaces[i];
        s.write(surface.windingStart);
        // The count goes out as the U32 it is in memory, which is the width used from version 13.
        // The light-map rectangle below follows the same rule.
        s.write(surface.windingCount);
        s.write(surface.planeIndex);
        s.write(surface.textureIndex);
        s.write(surface.texGenIndex);
        s.write(surface.surfaceFlags);
        s.write(surface.collisionFanMask);
        // Planes that cannot be packed end the write here. What was written so far stays in the
        // stream, and its status is IllegalCall.
        if (!writeLMapTexGen(s, mLMTexGenEQs[i].planeS, mLMTexGenEQs[i].planeT))
            return false;
        s.write(surface.lightCount);
        s.write(surface.lightSlotStart);
        s.write(surface.lightMapX);
        s.write(surface.lightMapY);
        s.write(surface.lightMapWidth);
        s.write(surface.lightMapHeight);
        s.write(surface.reservedFlag);
    }
    writeValues(s, mNormalLMapIndices);
    writeValues(s, mAlarmLMapIndices);
    s.write(U32(mNullSurfaces.size()));
    for (const NullSurface& surface : mNullSurfaces) {
        s.write(surface.windingStart);
        s.write(surface.planeIndex);
        s.write(surface.surfaceFlags);
        s.write(surface.windingCount);
    }
    s.write(U32(mLightMaps.size()));
    for (U32 i = 0; i < mLightMaps.size(); ++i) {
        // The light-map manager may have taken the bitmap; the record needs an image here.
        const GBitmap* bitmap = mLightMaps[i];
        // Declared outside the branch because bitmap may point to it until writePNG() is done.
        GBitmap blank(1, 1);
        if (!bitmap) {
            ColorI white(255, 255, 255, 255);
            blank.setColor(0, 0, white);
            bitmap = &blank;
        }
        bitmap->writePNG(s);
        // Alarm maps are dropped on reading; the normal map stands in for its alarm map.
        const GBitmap* alarm = i < mAlarmLightMaps.size() && mAlarmLightMaps[i] ? mAlarmLightMaps[i] : bitmap;
        // A version 14 reader decodes a second image for each light map, so one has to be written
        // even where no alarm map is held.
        alarm->writePNG(s);
        s.write(bool(mLightMapKeep[i]));
    }
    writeValues(s, mSolidLeafSurfaceRefs);
    s.write(U32(mAnimatedLights.size()));
    for (const AnimatedLight& light : mAnimatedLights) {
        s.write(light.nameIndex);
        s.write(light.stateIndex);
        s.write(light.stateCount);
        s.write(light.flags);
        s.write(light.duration);
    }
    s.write(U32(mLightStates.size()));
    for (const LightState& state : mLightStates) {
        s.write(state.red);
        s.write(state.green);
        s.write(state.blue);
        s.write(state.stateTime);
        s.write(state.dataIndex);
        s.write(state.dataCount);
    }
    s.write(U32(mStateData.size()));
    for (const LightStateData& data : mStateData) {
        s.write(data.surfaceIndex);
        s.write(data.intensityMapOffset);
        s.write(data.lightSlot);
    }
    s.write(U32(mLightIntensityData.size()));
    // The flags word that read() consumes and drops; it comes between the count and the bytes.
    s.write(U32(0));
    if (mLightIntensityData.size())
        s.write(mLightIntensityData.size(), mLightIntensityData.address());
    s.write(U32(mNameText.size()));
    if (mNameText.size())
        s.write(mNameText.size(), mNameText.address());
    s.write(U32(mSubObjects.size()));
    // A null entry also fails the write, since the count is already in the stream and an entry
    // could not be left out.
    for (const InteriorSubObject* object : mSubObjects)
        if (!object || !object->writeISO(s))
            return false;
    s.write(U32(mConvexHulls.size()));
    // Version 14 hulls end with the static-mesh byte, hence true.
    for (const ConvexHull& hull : mConvexHulls)
        writeHull(s, hull, true);
    writeBytes(s, mHullFeatureStrings);
    writeValues(s, mHullIndices);
    writeValues(s, mHullPlaneIndices);
    writeValues(s, mHullFeatureOffsets);
    writeValues(s, mHullSurfaceIndices);
    writeValues(s, mPolyListPlanes);
    writeValues(s, mPolyListPoints);
    writeBytes(s, mPolyListStrings);
    // No count is written, as the number of bins is fixed.
    for (const HullBin& bin : mHullBins) {
        s.write(bin.binStart);
        s.write(bin.binCount);
    }
    writeValues(s, mHullBinIndices);
    s.write(mHullBinMode);
    s.write(mNormalAmbient);
    s.write(mAlarmAmbient);
    s.write(U32(mStaticMeshes.size()));
    for (const ConstructorSimpleMesh* mesh : mStaticMeshes)
        if (!mesh->write(s))
            return false;
    s.write(U32(mNormals.size()));
    for (const Point3F& n : mNormals)
        itrWritePoint(s, n);
    s.write(U32(mTexMatrices.size()));
    for (const TexMatrix& m : mTexMatrices) {
        s.write(m.index0);
        s.write(m.normalIndex);
        s.write(m.index2);
    }
    writeValues(s, mTexMatrixIndices);
    // A border size of 8 is written as 1, 8, 0. Without a border a single 0 ends the record.
    if (mLightMapBorderSize != 0) {
        s.write(U32(1));
        s.write(mLightMapBorderSize);
        s.write(U32(0));
    } else {
        s.write(U32(0));
    }
    // The plain writes above are not checked one by one; the stream status gives the result for
    // them.
    return s.getStatus() == Stream::Ok;
}

bool Interior::writeVehicleCollision(Stream& s) const {
    // The vehicle record starts with a version word of its own, and the order below is that of
    // readVehicleCollision().
    s.write(smFileVersion);
    s.write(U32(mVehicleConvexHulls.size()));
    for (const ConvexHull& hull : mVehicleConvexHulls)
        writeHull(s, hull, false);
    writeBytes(s, mVehicleHullFeatureStrings);
    writeValues(s, mVehicleHullIndices);
    writeValues(s, mVehicleHullPlaneIndices);
    writeValues(s, mVehicleHullFeatureOffsets);
    writeValues(s, mVehicleHullSurfaceIndices);
    writeValues(s, mVehiclePolyListPlanes);
    writeValues(s, mVehiclePolyListPoints);
    writeBytes(s, mVehiclePolyListStrings);
    // These counts are U32 as in memory, which suits the reader's fixed wide form.
    s.write(U32(mVehicleNullSurfaces.size()));
    for (const NullSurface& surface : mVehicleNullSurfaces) {
        s.write(surface.windingStart);
        s.write(surface.planeIndex);
        s.write(surface.surfaceFlags);
        s.write(surface.windingCount);
    }
    s.write(U32(mVehiclePoints.size()));
    for (const ItrPaddedPoint& p : mVehiclePoints)
        itrWritePoint(s, p.point);
    // Written as a plain count and 16 bytes per plane, unlike the interior's own planes, which go
    // through itrWritePlaneVector().
    s.write(U32(mVehiclePlanes.size()));
    for (const PlaneF& p : mVehiclePlanes)
        writePlane(s, p);
    writeValues(s, mVehicleWindings);
    s.write(U32(mVehicleWindingIndices.size()));
    for (const TriFan& fan : mVehicleWindingIndices) {
        s.write(fan.windingStart);
        s.write(fan.windingCount);
    }
    return s.getStatus() == Stream::Ok;
}
