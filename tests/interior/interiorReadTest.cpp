// The interior file: every record version the generator writes, the version-14 writers, the
// container's markers and rules, and damaged files that must fail cleanly.
#include <cmath>

#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "gfx/materialList.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/forceField.h"
#include "interior/interiorSubObject.h"
#include "interiorTestSupport.h"

using namespace interiortest;

namespace {

// The record's first field after the container header of a file without a preview.
constexpr size_t kRecordStart = 4 + 1 + 4;

// Whether two interiors hold the same building, field by field, as far as the older record
// version carries it.
// compareDisplay: both display geometries were built with the same surfaces hidden.
void expectSameGeometry(const Interior& a, const Interior& b, bool compareDisplay = true) {
    ASSERT_EQ(a.mPlanes.size(), b.mPlanes.size());
    for (U32 i = 0; i < a.mPlanes.size(); ++i) {
        EXPECT_EQ(a.mPlanes[i].x, b.mPlanes[i].x);
        EXPECT_EQ(a.mPlanes[i].d, b.mPlanes[i].d);
    }
    ASSERT_EQ(a.mPoints.size(), b.mPoints.size());
    for (U32 i = 0; i < a.mPoints.size(); ++i)
        EXPECT_EQ(a.mPoints[i].point, b.mPoints[i].point);
    ASSERT_EQ(a.mWindings.size(), b.mWindings.size());
    for (U32 i = 0; i < a.mWindings.size(); ++i)
        EXPECT_EQ(a.mWindings[i], b.mWindings[i]);
    ASSERT_EQ(a.mBSPNodes.size(), b.mBSPNodes.size());
    for (U32 i = 0; i < a.mBSPNodes.size(); ++i) {
        EXPECT_EQ(a.mBSPNodes[i].planeIndex, b.mBSPNodes[i].planeIndex);
        for (int side = 0; side < 2; ++side) {
            const U32 ca = side ? a.mBSPNodes[i].backIndex : a.mBSPNodes[i].frontIndex;
            const U32 cb = side ? b.mBSPNodes[i].backIndex : b.mBSPNodes[i].frontIndex;
            ASSERT_EQ(a.isBSPLeafIndex(ca), b.isBSPLeafIndex(cb)) << i;
            if (!a.isBSPLeafIndex(ca))
                EXPECT_EQ(ca, cb);
            else if (a.isBSPSolidLeaf(ca))
                EXPECT_EQ(a.getBSPSolidLeafIndex(ca), b.getBSPSolidLeafIndex(cb));
            else
                EXPECT_EQ(a.getBSPEmptyLeafZone(ca), b.getBSPEmptyLeafZone(cb));
            EXPECT_EQ(a.isBSPSolidLeaf(ca), b.isBSPSolidLeaf(cb));
        }
        EXPECT_EQ(a.mBSPNodes[i].subtreeZone, b.mBSPNodes[i].subtreeZone);
    }
    ASSERT_EQ(a.mSurfaces.size(), b.mSurfaces.size());
    for (U32 i = 0; i < a.mSurfaces.size(); ++i) {
        const Interior::Surface& x = a.mSurfaces[i];
        const Interior::Surface& y = b.mSurfaces[i];
        EXPECT_EQ(x.windingStart, y.windingStart);
        EXPECT_EQ(x.windingCount, y.windingCount);
        EXPECT_EQ(x.planeIndex, y.planeIndex);
        EXPECT_EQ(x.textureIndex, y.textureIndex);
        EXPECT_EQ(x.surfaceFlags, y.surfaceFlags);
        EXPECT_EQ(x.lightMapX, y.lightMapX);
        EXPECT_EQ(x.lightMapWidth, y.lightMapWidth);
        EXPECT_EQ(x.lightSlotStart, y.lightSlotStart);
        EXPECT_EQ(a.mLMTexGenEQs[i].planeS.x, b.mLMTexGenEQs[i].planeS.x);
        EXPECT_EQ(a.mLMTexGenEQs[i].planeT.z, b.mLMTexGenEQs[i].planeT.z);
        EXPECT_EQ(a.mSurfaceZone[i], b.mSurfaceZone[i]);
    }
    ASSERT_EQ(a.mZones.size(), b.mZones.size());
    for (U32 i = 0; i < a.mZones.size(); ++i) {
        EXPECT_EQ(a.mZones[i].surfaceCount, b.mZones[i].surfaceCount);
        EXPECT_EQ(a.mZones[i].planeStart, b.mZones[i].planeStart);
        EXPECT_EQ(a.mZones[i].planeCount, b.mZones[i].planeCount);
        EXPECT_EQ(a.mZones[i].flags, b.mZones[i].flags);
    }
    ASSERT_EQ(a.mPortals.size(), b.mPortals.size());
    ASSERT_EQ(a.mLightMaps.size(), b.mLightMaps.size());
    for (U32 i = 0; i < a.mLightMaps.size(); ++i) {
        ASSERT_EQ(a.mLightMaps[i]->getWidth(), b.mLightMaps[i]->getWidth());
        EXPECT_EQ(
            0, std::memcmp(a.mLightMaps[i]->getBits(), b.mLightMaps[i]->getBits(), a.mLightMaps[i]->getLevelBytes(0)));
        EXPECT_EQ(a.mLightMapKeep[i], b.mLightMapKeep[i]);
        EXPECT_EQ(b.mAlarmLightMaps[i], nullptr);
    }
    EXPECT_EQ(a.mAnimatedLights.size(), b.mAnimatedLights.size());
    EXPECT_EQ(a.mTriggerableLightCount, b.mTriggerableLightCount);
    EXPECT_EQ(a.mStateData.size(), b.mStateData.size());
    EXPECT_EQ(a.mLightIntensityData.size(), b.mLightIntensityData.size());
    EXPECT_EQ(a.mConvexHulls.size(), b.mConvexHulls.size());
    EXPECT_EQ(a.mHullIndices.size(), b.mHullIndices.size());
    EXPECT_EQ(a.mLightMapBorderSize, b.mLightMapBorderSize);
    EXPECT_EQ(a.mNormalAmbient.red, b.mNormalAmbient.red);
    if (!compareDisplay)
        return;
    ASSERT_EQ(a.mTexCoords.size(), b.mTexCoords.size());
    for (U32 i = 0; i < a.mTexCoordIndices.size(); ++i) {
        EXPECT_EQ(a.mTexCoordIndices[i], b.mTexCoordIndices[i]);
        EXPECT_EQ(a.mLMTexCoordIndices[i], b.mLMTexCoordIndices[i]);
    }
}

} // namespace

TEST_F(InteriorTest, GeneratedFilesOfEveryVersionLoadToEqualInteriors) {
    std::unique_ptr<InteriorResource> newest = load(fixture("full-v14.dif"));
    ASSERT_TRUE(newest);
    ASSERT_EQ(newest->getNumDetailLevels(), 2u);
    const Interior& top = *newest->getDetailLevel(0);
    for (U32 v : {1u, 9u, 10u, 11u, 12u, 13u}) {
        SCOPED_TRACE(v);
        lines().clear();
        std::unique_ptr<InteriorResource> r = load(fixture("full-v" + std::to_string(v) + ".dif"));
        ASSERT_TRUE(r) << scenetest::transcript();
        ASSERT_EQ(r->getNumDetailLevels(), 2u);
        ASSERT_EQ(r->mSubObjects.size(), 1u);
        const Interior& level = *r->getDetailLevel(0);
        EXPECT_EQ(level.mFileVersion, v);
        EXPECT_EQ(r->getDetailLevel(1)->getDetailLevel(), 1u);
        EXPECT_EQ(r->getDetailLevel(1)->mMinPixels, 32u);
        expectSameGeometry(top, level);
        // What only some versions carry.
        EXPECT_EQ(level.mEdges.size(), v >= 12 ? 2u : 0u);
        EXPECT_EQ(level.mStaticMeshes.size(), v >= 10 ? 1u : 0u);
        EXPECT_EQ(level.mNormals.size(), v >= 11 ? 2u : 0u);
        EXPECT_EQ(level.mZoneStaticMeshes.size(), v >= 12 ? 1u : 0u);
        EXPECT_EQ(level.mSurfaces[1].reservedFlag, v == 1 || v >= 12);
        EXPECT_EQ(level.mConvexHulls[0].staticMesh, false);
        // The objects placed with the building are the same whatever the record version.
        EXPECT_EQ(r->getNumTriggers(), 1u);
        EXPECT_EQ(r->getNumInteriorPathFollowers(), 1u);
        EXPECT_EQ(r->getNumForceFields(), 1u);
        EXPECT_EQ(r->getNumSpecialNodes(), 1u);
        EXPECT_EQ(r->getNumGameEntities(), 1u);
        EXPECT_EQ(level.mVehicleConvexHulls.size(), 1u);
        EXPECT_EQ(level.mVehiclePlanes.size(), 6u);
        EXPECT_TRUE(lines().empty()) << scenetest::transcript();
    }
    // A few values straight from the description.
    EXPECT_EQ(top.mZones.size(), 3u);
    EXPECT_EQ(top.mPortals.size(), 1u);
    EXPECT_EQ(top.mAnimatedLights.size(), 2u);
    EXPECT_EQ(top.mTriggerableLightCount, 1u); // type 2 is triggerable, type 3 ambient
    EXPECT_STREQ(top.getName(top.mAnimatedLights[1].nameIndex), "glow");
    EXPECT_EQ(top.getLightMapBorderSize(), 2u);
    EXPECT_TRUE(top.hasAlarmState());
    EXPECT_EQ(top.mSubObjects.size(), 1u);
    EXPECT_EQ(newest->getTrigger(0)->mPolyhedron.edgeList.size(), 12u);
    EXPECT_EQ(newest->getInteriorPathFollower(0)->mWayPoints.size(), 3u);
    EXPECT_STREQ(newest->getForceField(0)->mName, "field");
    EXPECT_STREQ(newest->getGameEntity(0)->mGameClass, "Item");
    EXPECT_STREQ(newest->getGameEntity(0)->mDictionary[0].value, "value");
}

TEST_F(InteriorTest, VersionFourteenWriteReadWriteIsByteIdentical) {
    for (const char* name : {"full-v14.dif", "full-v13.dif", "full-v9.dif", "flipped-v13.dif", "tworooms.dif"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<InteriorResource> r = load(fixture(name));
        ASSERT_TRUE(r);
        const std::string first = save(*r);
        std::unique_ptr<InteriorResource> back = load(first);
        ASSERT_TRUE(back) << scenetest::transcript();
        EXPECT_TRUE(save(*back) == first);
        // The hidden-wall flag is written back, so the second load builds no display geometry
        // for those surfaces.
        expectSameGeometry(*r->getDetailLevel(0), *back->getDetailLevel(0), false);
        EXPECT_EQ(back->getDetailLevel(0)->mFileVersion, 14u);
    }
}

TEST_F(InteriorTest, ContainerVersionsOtherThan44AreRefused) {
    for (U32 version : {43u, 45u, 0u}) {
        lines().clear();
        std::string bytes = fixture("tworooms.dif");
        putU32(bytes, 0, version);
        EXPECT_FALSE(load(bytes)) << version;
        EXPECT_TRUE(logged("InteriorResource::read: incompatible file version found.")) << version;
    }
}

TEST_F(InteriorTest, RecordVersionFifteenFailsBeforeAnythingElseIsRead) {
    std::string bytes = fixture("tworooms.dif");
    putU32(bytes, kRecordStart, 15);
    EXPECT_FALSE(load(bytes));
    EXPECT_TRUE(logged("Interior::read: incompatible file version found."));
    EXPECT_TRUE(logged("Unable to read detail level 0 in interior resource"));
    // Alone: the record reads nothing after the version.
    ByteStream stream(u32(15) + std::string(16, '\0'));
    Interior interior;
    EXPECT_FALSE(interior.read(stream));
    EXPECT_EQ(stream.getPosition(), 4u);
}

TEST_F(InteriorTest, ContainerMarkersDecideWhatFollows) {
    // tworooms ends: AI node count 0, vehicle marker 0, entity marker 0.
    const std::string plain = fixture("tworooms.dif");
    ASSERT_EQ(getU32(plain, plain.size() - 4), 0u);
    ASSERT_EQ(getU32(plain, plain.size() - 8), 0u);
    EXPECT_TRUE(load(plain));
    // Without the entity marker the file is cut.
    EXPECT_FALSE(load(plain.substr(0, plain.size() - 4)));
    // Marker 2: a count, the entities and one more word must follow.
    std::string withEntities = plain.substr(0, plain.size() - 4) + u32(2) + u32(0) + u32(7);
    std::unique_ptr<InteriorResource> r = load(withEntities);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getNumGameEntities(), 0u);
    EXPECT_FALSE(load(plain.substr(0, plain.size() - 4) + u32(2) + u32(0)));
    // Any other entity marker ends the file.
    EXPECT_TRUE(load(plain.substr(0, plain.size() - 4) + u32(3)));
    // A vehicle marker of 1 with no detail levels reads no vehicle record.
    const std::string empty =
        u32(44) + std::string(1, '\0') + u32(0) + u32(0) + u32(0) + u32(0) + u32(0) + u32(0) + u32(1) + u32(0);
    r = load(empty);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getNumDetailLevels(), 0u);
    // A preview image is read and not kept; the rest loads the same.
    std::unique_ptr<InteriorResource> full = load(fixture("full-v14.dif"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->mPreviewBitmap, nullptr);
    ByteStream previewStream(fixture("full-v14.dif"));
    std::unique_ptr<GBitmap> preview(InteriorResource::extractPreview(previewStream));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->getWidth(), 8u);
}

TEST_F(InteriorTest, ExtensionMarkerAndReservedWordsTable) {
    // A version-14 record cut before its marker, given each tail.
    auto words = [](std::initializer_list<U32> list) {
        std::string s;
        for (U32 w : list)
            s += u32(w);
        return s;
    };
    const std::string v14 = writeRecord(*load(fixture("tworooms.dif"))->getDetailLevel(0));
    ASSERT_EQ(getU32(v14, v14.size() - 4), 0u);
    const std::string head14 = v14.substr(0, v14.size() - 4);
    const struct {
        std::string tail;
        bool loads;
        U32 border;
    } cases14[] = {
        {words({0}), true, 0},        {words({2}), true, 0},     {words({1, 4, 0}), true, 4},
        {words({1, 4, 9}), false, 0}, {words({1, 4}), false, 0}, {words({}), false, 0},
    };
    for (const auto& c : cases14) {
        std::unique_ptr<Interior> interior = readRecord(head14 + c.tail);
        EXPECT_EQ(bool(interior), c.loads) << c.tail.size();
        if (interior) {
            EXPECT_EQ(interior->getLightMapBorderSize(), c.border);
        }
    }
    // Version 9: one zero word for v < 10 and two for v < 11, then the marker.
    std::string v9 = fixture("full-v9.dif");
    std::unique_ptr<InteriorResource> r9 = load(v9);
    ASSERT_TRUE(r9);
    // The reserved words end the first record, followed by the marker 1, border 2 and 0.
    const size_t at = v9.find(words({0, 0, 0, 1, 2, 0}));
    ASSERT_NE(at, std::string::npos);
    for (U32 k = 0; k < 3; ++k) {
        std::string bad = v9;
        putU32(bad, at + 4 * k, 1);
        lines().clear();
        EXPECT_FALSE(load(bad)) << k;
        EXPECT_TRUE(logged("Unable to read detail level 0 in interior resource"));
    }
}

TEST_F(InteriorTest, LightMapTexGenWordTable) {
    const struct {
        U16 word;
        Point3F s, t;
    } cases[] = {
        {0x2185, {1.0f / 64, 0, 0}, {0, 0, 1.0f / 32}},               // code 1: x, z
        {0x0000, {1, 0, 0}, {0, 1, 0}},                               // code 0: x, y; exponents 0
        {0x4000 | (3 << 6) | 4, {0, 1.0f / 8, 0}, {1.0f / 16, 0, 0}}, // code 2: y, x
        {0x6000 | (1 << 6) | 2, {0, 0.5f, 0}, {0, 0, 0.25f}},         // code 3: y, z
        {0x8000, {0, 0, 1}, {1, 0, 0}},                               // code 4: z, x
        {0xA000 | (5 << 6), {0, 0, 1.0f / 32}, {0, 1, 0}},            // code 5: z, y
    };
    Interior interior;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ByteStream in(u16(c.word) + f32(3.5f) + f32(-2.0f));
        PlaneF s, t;
        ASSERT_TRUE(interior.readLMapTexGen(in, s, t));
        EXPECT_EQ(Point3F(s.x, s.y, s.z), c.s);
        EXPECT_EQ(Point3F(t.x, t.y, t.z), c.t);
        EXPECT_EQ(s.d, 3.5f);
        EXPECT_EQ(t.d, -2.0f);
        ByteStream out;
        ASSERT_TRUE(interior.writeLMapTexGen(out, s, t));
        EXPECT_TRUE(out.bytes() == in.bytes());
    }
    // Axis codes 6 and 7 have no axes: the read fails.
    for (U16 word : {U16(0xC000), U16(0xE185)}) {
        lines().clear();
        ByteStream in(u16(word) + f32(0) + f32(0));
        PlaneF s, t;
        EXPECT_FALSE(interior.readLMapTexGen(in, s, t));
        EXPECT_TRUE(logged("Invalid st coord encoding in Interior::readLMapTG"));
    }
    // Exponents of 32 and more divide by 0 (a 32-bit shift); 31 is still 1 / 2^31.
    for (U32 e : {32u, 40u, 63u}) {
        ByteStream in(u16(U16((e << 6) | 31)) + f32(0) + f32(0));
        PlaneF s, t;
        ASSERT_TRUE(interior.readLMapTexGen(in, s, t));
        EXPECT_TRUE(std::isinf(s.x)) << e;
        EXPECT_EQ(t.y, std::ldexp(1.0f, -31));
    }
    // A plane the packed word cannot hold is not written.
    ByteStream out;
    lines().clear();
    EXPECT_FALSE(interior.writeLMapTexGen(out, PlaneF(0.3f, 0, 0, 0), PlaneF(0, 1, 0, 0)));
    EXPECT_TRUE(logged("Not a power of 2?  Something wrong"));
}

TEST_F(InteriorTest, ChildReferencesDecodeByTheRecordVersion) {
    Interior v13, v14;
    v13.mFileVersion = 13;
    v14.mFileVersion = 14;
    // 0x8005: in version 13 an empty leaf of zone 5; in version 14 node 0x8005.
    EXPECT_TRUE(v13.isBSPLeafIndex(0x8005));
    EXPECT_TRUE(v13.isBSPEmptyLeaf(0x8005));
    EXPECT_EQ(v13.getBSPEmptyLeafZone(0x8005), 5u);
    EXPECT_FALSE(v14.isBSPLeafIndex(0x8005));
    EXPECT_TRUE(v13.isBSPSolidLeaf(0xC007));
    EXPECT_EQ(v13.getBSPSolidLeafIndex(0xC007), 7u);
    EXPECT_TRUE(v14.isBSPLeafIndex(0x80FFF));
    EXPECT_EQ(v14.getBSPEmptyLeafZone(0x80FFF), 0x0FFFu);
    EXPECT_TRUE(v14.isBSPSolidLeaf(0xC0003));
    EXPECT_EQ(v14.getBSPSolidLeafIndex(0xC0003), 3u);
    // Plane and surface references.
    EXPECT_TRUE(v14.areEqualPlanes(0x0003, 0x8003));
    EXPECT_TRUE(Interior::planeIsFlipped(0x8003));
    EXPECT_EQ(Interior::getPlaneIndex(0x8003), 3u);
    EXPECT_TRUE(Interior::isNullSurfaceIndex(0x80000007));
    EXPECT_EQ(Interior::getNullSurfaceIndex(0x80000007), 7u);
    EXPECT_EQ(Interior::getVehicleNullSurfaceIndex(0xC0000007), 7u);
    v14.mPlanes.push_back(PlaneF(0, 0, 1, -2));
    EXPECT_EQ(v14.getFlippedPlane(0x8000).z, -1.0f);
    EXPECT_EQ(v14.getFlippedPlane(0x8000).d, 2.0f);
    EXPECT_EQ(v14.getPlane(0x8000).z, 1.0f);
    EXPECT_STREQ(Interior::getLightTypeString(Interior::AmbientFlicker), "AmbientFlicker");
    EXPECT_STREQ(Interior::getLightTypeString(Interior::LightType(1)), "<UNKNOWN>");

    // Read from files: the flipped building of version 13 keeps 16-bit leaf bits, and written
    // back as version 14 takes the wide ones; both decode to the same leaves.
    std::unique_ptr<InteriorResource> r13 = load(fixture("flipped-v13.dif"));
    std::unique_ptr<InteriorResource> r14 = load(fixture("flipped-v14.dif"));
    ASSERT_TRUE(r13 && r14);
    const Interior& a = *r13->getDetailLevel(0);
    bool sawZoneLeaf = false;
    for (const Interior::IBSPNode& node : a.mBSPNodes)
        if (a.isBSPLeafIndex(node.backIndex) && !a.isBSPSolidLeaf(node.backIndex)) {
            EXPECT_EQ(node.backIndex & 0xFFFF8000, 0x8000u);
            sawZoneLeaf = true;
        }
    EXPECT_TRUE(sawZoneLeaf);
    expectSameGeometry(a, *r14->getDetailLevel(0));
    // Every node plane of the flipped file carries the flip bit.
    for (const Interior::IBSPNode& node : a.mBSPNodes)
        EXPECT_TRUE(Interior::planeIsFlipped(node.planeIndex));
}

TEST_F(InteriorTest, EmptyLeafOfZone0FFFIsOutsideEveryZoneAndOtherZonesMustExist) {
    std::unique_ptr<InteriorResource> r = load(fixture("tworooms.dif"));
    ASSERT_TRUE(r);
    Interior& level = *r->getDetailLevel(0);
    // Send the first room's leaf outside every zone: accepted, and the shortcut names it.
    U32 node = 0;
    while (!level.isBSPLeafIndex(level.mBSPNodes[node].backIndex) ||
           level.isBSPSolidLeaf(level.mBSPNodes[node].backIndex))
        ++node;
    level.mBSPNodes[node].backIndex = 0x80000 | 0x0FFF;
    std::unique_ptr<Interior> back = readRecord(writeRecord(level));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getBSPEmptyLeafZone(back->mBSPNodes[node].backIndex), 0x0FFFu);
    // Zone 0x0FFE does not exist.
    level.mBSPNodes[node].backIndex = 0x80000 | 0x0FFE;
    lines().clear();
    EXPECT_FALSE(readRecord(writeRecord(level)));
    EXPECT_TRUE(logged("names zone 4094 of 3"));
}

TEST_F(InteriorTest, HiddenWallRuleMatchesTheNameCaseSensitivelyInDetailLevelsOnly) {
    const struct {
        const char* name;
        bool hidden;
    } cases[] = {
        {"WALL_STUCCO_128X128", true},
        {"old_WALL_STUCCO_128X128_b", true},
        {"wall_stucco_128x128", false},
        {"WALL_STUCCO_128X12", false},
        {"brick", false},
    };
    std::unique_ptr<InteriorResource> r = load(fixture("tworooms.dif"));
    ASSERT_TRUE(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rename the one material and write the file back.
        for (Interior* level : r->mDetailLevels) {
            const char* names[] = {c.name};
            level->mMaterialList->set(1, names);
            for (Interior::Surface& s : level->mSurfaces)
                s.surfaceFlags &= ~Interior::SurfaceHidden;
        }
        std::unique_ptr<InteriorResource> back = load(save(*r));
        ASSERT_TRUE(back);
        for (const Interior::Surface& s : back->getDetailLevel(0)->mSurfaces)
            EXPECT_EQ((s.surfaceFlags & Interior::SurfaceHidden) != 0, c.hidden);
    }
    // Sub-object interiors never get the flag: the full file's second material is hidden-wall.
    std::unique_ptr<InteriorResource> full = load(fixture("full-v14.dif"));
    ASSERT_TRUE(full);
    U32 hidden = 0;
    for (const Interior::Surface& s : full->getDetailLevel(0)->mSurfaces)
        hidden += (s.surfaceFlags & Interior::SurfaceHidden) != 0;
    EXPECT_GT(hidden, 0u);
    for (const Interior::Surface& s : full->getSubObject(0)->mSurfaces)
        EXPECT_EQ(s.surfaceFlags & Interior::SurfaceHidden, 0);
}

TEST_F(InteriorTest, DictionaryStringsKeepThirtyOneCharacters) {
    const std::string n31(31, 'n'), n32(32, 'm'), v40(40, 'v');
    std::string bytes = u32(3);
    for (const std::string& s : {n31, std::string("a"), n32, std::string("b"), std::string("c"), v40})
        bytes += char(s.size()) + s;
    ByteStream in(bytes);
    InteriorDict dict;
    ASSERT_TRUE(dict.read(in));
    ASSERT_EQ(dict.size(), 3u);
    EXPECT_EQ(std::string(dict[0].name), n31);
    EXPECT_EQ(std::string(dict[1].name), n32.substr(0, 31));
    EXPECT_EQ(std::string(dict[2].value), v40.substr(0, 31));
    ByteStream out;
    ASSERT_TRUE(dict.write(out));
    // The writer writes at most the 31 stored characters.
    EXPECT_EQ(out.bytes().size(), 4 + (1 + 31 + 1 + 1) + (1 + 31 + 1 + 1) + (1 + 1 + 1 + 31));
    // A count larger than the data left fails before anything is sized.
    ByteStream huge(u32(0x7FFFFFFF) + std::string(8, 'x'));
    EXPECT_FALSE(dict.read(huge));
}

TEST_F(InteriorTest, SubObjectKeysTable) {
    // Key 1 is a mirror; its record round-trips.
    const std::string mirror = u32(1) + u32(0) + u32(2) + f32(0.5f) + u32(3) + u32(4) + f32(1) + f32(2) + f32(3);
    ByteStream in(mirror);
    std::unique_ptr<InteriorSubObject> object(InteriorSubObject::readISO(in));
    ASSERT_TRUE(object);
    auto* m = dynamic_cast<MirrorSubObject*>(object.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mZone, 2u);
    EXPECT_EQ(m->mAlphaLevel, 0.5f);
    EXPECT_EQ(m->mSurfaceStart, 4u);
    EXPECT_EQ(m->mCentroid, Point3F(1, 2, 3));
    EXPECT_EQ(m->getZone(), 2u);
    EXPECT_FALSE(m->isInitialized());
    ByteStream out;
    ASSERT_TRUE(m->writeISO(out));
    EXPECT_TRUE(out.bytes() == mirror);
    std::unique_ptr<InteriorSubObject> copy(m->clone(nullptr));
    EXPECT_EQ(static_cast<MirrorSubObject*>(copy.get())->mSurfaceCount, 3u);
    // A cut mirror record is refused.
    ByteStream cut(mirror.substr(0, mirror.size() - 2));
    EXPECT_EQ(InteriorSubObject::readISO(cut), nullptr);
    // Key 2 is unknown: the message, no object, and the record holding it fails.
    lines().clear();
    ByteStream bad(u32(2) + u32(0));
    EXPECT_EQ(InteriorSubObject::readISO(bad), nullptr);
    EXPECT_TRUE(logged("Bad key in subObject stream!"));
    std::unique_ptr<InteriorResource> r = load(fixture("tworooms.dif"));
    ASSERT_TRUE(r);
    // A record holding one mirror, whose key is then changed to 2.
    Interior& level = *r->getDetailLevel(0);
    auto* added = new MirrorSubObject;
    added->mSurfaceCount = 1;
    level.mSubObjects.push_back(added);
    std::string withMirror = writeRecord(level);
    ASSERT_TRUE(readRecord(withMirror));
    const size_t keyAt = withMirror.find(u32(1) + u32(0) + u32(0) + f32(1.0f));
    ASSERT_NE(keyAt, std::string::npos);
    putU32(withMirror, keyAt, 2);
    lines().clear();
    EXPECT_FALSE(readRecord(withMirror));
    EXPECT_TRUE(logged("Bad key in subObject stream!"));
}

// Decided deviation: the mirror record's writer checks the stream after its values as well as
// before, so a record that does not fit fails; and its reader refuses a cut record.
TEST_F(InteriorTest, DecidedDeviation_AMirrorRecordThatDoesNotFitFails) {
    MirrorSubObject mirror;
    mirror.mSurfaceCount = 3;
    for (U32 room : {4u, 12u, 35u}) {
        std::vector<U8> buffer(room);
        MemStream out(room, buffer.data());
        EXPECT_FALSE(mirror.writeISO(out)) << room << " bytes";
    }
    std::vector<U8> buffer(64);
    MemStream out(64, buffer.data());
    EXPECT_TRUE(mirror.writeISO(out));
    EXPECT_EQ(out.getPosition(), 36u);
}

// Six million planes are 36 MB of file but 96 MB of memory: more than the heaps hold. The record
// fails on the count, before it asks for the memory or reads a plane.
TEST_F(InteriorTest, APlaneCountWithinTheFileButBeyondMemoryFailsTheRecord) {
    const U32 planes = 6000000;
    std::string header = u32(14) + u32(0) + u32(0) + std::string(24 + 16, '\0') + std::string(1, '\0') + u32(0);
    header += u32(0) + u32(planes); // no normals, then the planes
    const size_t countEnd = header.size();
    ByteStream stream(header + std::string(size_t(planes) * 6, '\0'));
    lines().clear();
    Interior interior;
    EXPECT_FALSE(interior.read(stream));
    EXPECT_TRUE(logged("Interior::read: not enough memory for 6000000 planes.")) << scenetest::transcript();
    EXPECT_EQ(stream.getPosition(), countEnd);
}
