// Damaged interior files: cut files, counts larger than the data, indexes outside their tables
// and cyclic BSP trees. Each must fail to load with a message, never read outside a table.
#include <functional>

#include "gfx/gBitmap.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/forceField.h"
#include "interiorTestSupport.h"

using namespace interiortest;

namespace {
// The record of the first detail level starts at byte 9: a 4-byte word, one byte, then the 4-byte
// count of detail levels, which is why the last case below patches offset 5. The sum in
// kNormalCount comes to 66; the check for 5 normals stops the test if the layout ahead of that
// count shifts.
constexpr size_t kRecordStart = 4 + 1 + 4;
// Version, detail level, min pixels, box, sphere, alarm byte, slot count: then the normal count.
constexpr size_t kNormalCount = kRecordStart + 4 + 4 + 4 + 24 + 16 + 1 + 4;
} // namespace

// Cuts each fixture at up to 150 evenly spaced lengths, starting with the empty file, and expects
// every load to fail. The lengths fall inside tables as well as between them.
TEST_F(InteriorTest, CutFilesFailAtEveryLength) {
    for (const char* name : {"tworooms.dif", "full-v14.dif", "full-v9.dif"}) {
        const std::string bytes = fixture(name);
        // The added 1 keeps the step above zero for files under 150 bytes and bounds the loop: a
        // file of 3000 bytes gets step 21 and 143 cuts.
        const size_t step = bytes.size() / 150 + 1;
        for (size_t cut = 0; cut < bytes.size(); cut += step) {
            EXPECT_FALSE(load(bytes.substr(0, cut))) << name << " cut at " << cut;
        }
        // The loop can step over the last length. With 1000 bytes the step is 7 and the last cut
        // 994, so the file short of a single byte needs its own check.
        EXPECT_FALSE(load(bytes.substr(0, bytes.size() - 1))) << name;
    }
}

// Overwrites one count in the raw bytes and expects the loader to refuse it by name. Counts are
// read as signed 32-bit values: 0x7FFFFFFF is the largest positive one and 0xFFFFFFFF reads as -1.
// The 0x40000000 case is one where a size worked out in 32 bits can go wrong: times 4 it wraps to
// 0.
TEST_F(InteriorTest, DeviationCountsLargerThanTheDataLeftFailBeforeSizing) {
    const std::string bytes = fixture("tworooms.dif");
    // y and z normals both ways, +x: the far end wall takes its x split's plane flipped.
    ASSERT_EQ(getU32(bytes, kNormalCount), 5u);
    const struct {
        size_t at;
        U32 value;
        const char* message;
    } cases[] = {
        {kNormalCount, 0x7FFFFFFF, "the count of normals (2147483647) is larger than the data left."},
        {kNormalCount, 0xFFFFFFFF, "the count of normals is negative (-1)."},
        {kNormalCount, 0x10000000, "is larger than the data left."},
        {5, 0x40000000, "the count of detail levels (1073741824) is larger than the data left."},
    };
    for (const auto& c : cases) {
        // Each case patches its own copy, so one bad count can't cause the failure expected of the
        // next.
        std::string bad = bytes;
        putU32(bad, c.at, c.value);
        // Without this the third case would prove nothing: its message is only a tail, which the
        // first case's line already contains.
        lines().clear();
        EXPECT_FALSE(load(bad)) << c.message;
        EXPECT_TRUE(logged(c.message)) << scenetest::transcript();
    }
}

// Each case loads an intact file, changes one field in memory, then writes the record and reads it
// back. The writer has to pass the bad value through unchanged, since the refusal is expected from
// the reader. A new table check in the reader needs a row here.
TEST_F(InteriorTest, DeviationIndexesOutsideTheirTablesFailTheRecord) {
    using Edit = std::function<void(Interior&)>;
    const struct {
        const char* file;
        const char* what;
        Edit edit;
        // Part of the expected line. Rows whose limit depends on the fixture stop before that
        // number, as in "winding entry 3 names point".
        const char* message;
    } cases[] = {
        {"tworooms.dif", "winding point", [](Interior& i) { i.mWindings[3] = i.mPoints.size(); },
         "winding entry 3 names point"},
        {"tworooms.dif", "surface plane", [](Interior& i) { i.mSurfaces[2].planeIndex = 0x8000 | 500; },
         "surface 2 names plane 500"},
        {"tworooms.dif", "surface texgen", [](Interior& i) { i.mSurfaces[1].texGenIndex = 3; },
         "surface 1 names texgen 3"},
        {"tworooms.dif", "surface material", [](Interior& i) { i.mSurfaces[0].textureIndex = 1; },
         "surface 0 names material 1 of 1"},
        {"tworooms.dif", "surface winding range",
         [](Interior& i) { i.mSurfaces[0].windingStart = i.mWindings.size() - 2; },
         "surface 0 lies outside the windings"},
        {"tworooms.dif", "winding of 33", [](Interior& i) { i.mSurfaces[0].windingCount = 33; },
         "surface 0 has 33 winding entries"},
        {"tworooms.dif", "BSP node", [](Interior& i) { i.mBSPNodes[0].frontIndex = i.mBSPNodes.size(); },
         "BSP node 0 names node"},
        {"tworooms.dif", "solid leaf", [](Interior& i) { i.mBSPNodes[0].backIndex = 0xC0000 | 99; },
         "BSP node 0 names solid leaf 99"},
        {"tworooms.dif", "self cycle", [](Interior& i) { i.mBSPNodes[2].frontIndex = 2; }, "the BSP tree has a cycle"},
        {"tworooms.dif", "cycle to the root", [](Interior& i) { i.mBSPNodes.last().frontIndex = 0; },
         "the BSP tree has a cycle"},
        // Forty nodes, each the front and the back of the one before: 2^40 paths from the root.
        {"tworooms.dif", "node with two parents",
         [](Interior& i) {
             // Taken before the loop overwrites node 0. Reusing a valid plane leaves the shape of
             // the tree as the only thing to refuse.
             const U16 plane = i.mBSPNodes[0].planeIndex;
             i.mBSPNodes.setSize(40);
             for (U32 k = 0; k < 40; ++k) {
                 // Node 39 ends the chain on both sides with an empty leaf in zone 1, which this
                 // three-zone file has. Every other link goes to a higher index, so no path meets
                 // a node twice: a check that looks only at the ancestors of a node would find no
                 // cycle and walk all the paths.
                 const U32 next = k + 1 < 40 ? k + 1 : 0x80001;
                 i.mBSPNodes[k] = {plane, next, next, 0};
             }
         },
         "the BSP tree has a cycle or a node with two parents (40 nodes)"},
        {"tworooms.dif", "leaf surfaces", [](Interior& i) { i.mBSPSolidLeaves[0].surfaceCount = 500; },
         "solid leaf 0 lies outside"},
        {"tworooms.dif", "leaf surface ref", [](Interior& i) { i.mSolidLeafSurfaceRefs[0] = 0x80000005; },
         "solid-leaf surface 0 names surface"},
        {"tworooms.dif", "portal zone", [](Interior& i) { i.mPortals[0].frontZone = 3; },
         "portal 0 joins zones 3 and 1"},
        {"tworooms.dif", "portal fan", [](Interior& i) { i.mPortals[0].triFanStart = 1; },
         "portal 0 lies outside the winding-index records"},
        {"tworooms.dif", "zone surfaces", [](Interior& i) { i.mZones[2].surfaceCount = 400; },
         "zone 2 lies outside the zone surfaces"},
        {"tworooms.dif", "zone surface", [](Interior& i) { i.mZoneSurfaces[0] = 900; },
         "zone surface 0 names surface 900"},
        {"tworooms.dif", "zone portal", [](Interior& i) { i.mZonePortals[0] = 1; },
         "zone portal 0 names portal 1 of 1"},
        {"tworooms.dif", "light-map index", [](Interior& i) { i.mNormalLMapIndices[4] = 1; },
         "surface 4 names light map 1 of 1"},
        {"tworooms.dif", "light-map rectangle", [](Interior& i) { i.mSurfaces[5].lightMapX = 30; },
         "surface 5 has a light-map rectangle outside"},
        {"tworooms.dif", "light slots", [](Interior& i) { i.mSurfaces[0].lightCount = 1; },
         "surface 0 uses light slots outside the 0 slots"},
        {"full-v14.dif", "state slot", [](Interior& i) { i.mStateData[0].lightSlot = 8; },
         "state data 0 names light slot 8 of 8"},
        {"full-v14.dif", "intensity map",
         [](Interior& i) { i.mStateData[4].intensityMapOffset = i.mLightIntensityData.size() - 15; },
         "state data 4 has an intensity map outside"},
        {"full-v14.dif", "light name", [](Interior& i) { i.mAnimatedLights[1].nameIndex = 100; },
         "animated light 1 names text offset 100"},
        {"full-v14.dif", "light states", [](Interior& i) { i.mAnimatedLights[0].stateCount = 9; },
         "animated light 0 lies outside the light states"},
        {"full-v14.dif", "hull point", [](Interior& i) { i.mHullIndices[5] = i.mPoints.size(); },
         "hull index 5 names point"},
        {"full-v14.dif", "hull range", [](Interior& i) { i.mConvexHulls[1].hullCount = 9; },
         "hull 1 lies outside the hull indexes"},
        {"full-v14.dif", "hull feature", [](Interior& i) { i.mHullFeatureOffsets[0] = 4000; },
         "hull feature offset 0 is 4000"},
        {"full-v14.dif", "bin entry", [](Interior& i) { i.mHullBinIndices[7] = 2; }, "bin entry 7 names hull 2 of 2"},
        {"full-v14.dif", "bin range", [](Interior& i) { i.mHullBins[255].binCount = 3; },
         "coordinate bin 255 lies outside"},
        {"full-v14.dif", "tex matrix", [](Interior& i) { i.mTexMatrixIndices[0] = 2; },
         "tex-matrix index 0 names matrix 2 of 2"},
        {"full-v14.dif", "zone mesh", [](Interior& i) { i.mZoneStaticMeshes[0] = 1; },
         "zone static mesh 0 names mesh 1 of 1"},
        {"full-v14.dif", "mesh light map", [](Interior& i) { i.mStaticMeshes[0]->primitives[2].lightMapIndex = 5; },
         "static mesh 0 names light map 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded again for each case because the edits damage the level in place.
        std::unique_ptr<InteriorResource> r = load(fixture(c.file));
        ASSERT_TRUE(r);
        Interior& level = *r->getDetailLevel(0);
        // Unchanged, the record reads back.
        ASSERT_TRUE(readRecord(writeRecord(level)));
        // The round trip just before this shows that the record was good, so the failure below
        // comes from this edit.
        c.edit(level);
        lines().clear();
        EXPECT_FALSE(readRecord(writeRecord(level)));
        EXPECT_TRUE(logged(c.message)) << scenetest::transcript();
    }
}

// A light slot's intensity map is merged over every surface whose slots include it. A state data
// naming a one-texel surface, its map the last byte of the intensity data, on a slot that a larger
// surface also uses: the larger surface's merge would read past the data.
TEST_F(InteriorTest, AnIntensityMapMustCoverEverySurfaceThatUsesItsSlot) {
    // The test runs in three steps: shrink another surface and see the record still load, point
    // the state data at it with a one-byte map and see it fail, then move the map back far enough
    // and see it load again.
    std::unique_ptr<InteriorResource> r = load(fixture("full-v14.dif"));
    ASSERT_TRUE(r);
    Interior& level = *r->getDetailLevel(0);
    // A state data with a map, and the surface it names, which uses its slot.
    U32 d = 0;
    // Stops at the first state data with a map; the assertion after it fails if the fixture has
    // none.
    while (d < level.mStateData.size() && level.mStateData[d].intensityMapOffset == Interior::NoIntensityMap)
        ++d;
    ASSERT_LT(d, level.mStateData.size());
    Interior::LightStateData& data = level.mStateData[d];
    // A reference to the surface itself, so it still means the larger one after data.surfaceIndex
    // is changed below.
    const Interior::Surface& large = level.mSurfaces[data.surfaceIndex];
    ASSERT_GE(data.lightSlot, large.lightSlotStart);
    ASSERT_LT(data.lightSlot, large.lightSlotStart + large.lightCount);
    // A one-texel surface would be covered by the one-byte map, and the case would no longer be
    // damaged.
    ASSERT_GT(U64(large.lightMapWidth) * large.lightMapHeight, 1u);
    // Another surface, made one texel, named instead.
    const U32 small = data.surfaceIndex == 0 ? 1 : 0;
    level.mSurfaces[small].lightMapWidth = level.mSurfaces[small].lightMapHeight = 1;
    ASSERT_TRUE(readRecord(writeRecord(level))) << "a one-texel surface is a good one";
    data.surfaceIndex = small;
    // One byte is left from this offset, exactly enough for the 1 by 1 surface now named. A check
    // against the named surface alone would accept it.
    data.intensityMapOffset = level.mLightIntensityData.size() - 1;
    lines().clear();
    EXPECT_FALSE(readRecord(writeRecord(level)));
    EXPECT_TRUE(logged("state data " + std::to_string(d) + " has an intensity map smaller than surface "))
        << scenetest::transcript();
    EXPECT_TRUE(logged(", which uses its slot " + std::to_string(data.lightSlot) + "."));
    // A map that covers the larger surface too is good.
    data.intensityMapOffset = level.mLightIntensityData.size() - large.lightMapWidth * large.lightMapHeight;
    // The state data still names the one-texel surface; only the offset moved, to the last place
    // that leaves width times height bytes for the larger one.
    EXPECT_TRUE(readRecord(writeRecord(level)));
}

// Goes through save and load of the whole resource instead of the single record. The unchanged
// file is loaded first, so each later failure belongs to its edit.
TEST_F(InteriorTest, DeviationDamagedVehicleRecordFailsTheFileBecauseItsHalfReadTablesWouldBeUsed) {
    std::unique_ptr<InteriorResource> r = load(fixture("full-v14.dif"));
    ASSERT_TRUE(r);
    Interior& level = *r->getDetailLevel(0);
    ASSERT_EQ(level.mVehicleWindings.size(), 4u);
    EXPECT_TRUE(load(save(*r)));
    // The first index out of range: 8 points allow 0 to 7.
    level.mVehicleWindings[2] = 8; // 8 vehicle points
    lines().clear();
    EXPECT_FALSE(load(save(*r)));
    EXPECT_TRUE(logged("vehicle winding entry 2 names point 8 of 8"));
    // Back in range, so that the next load can fail only on the hull surface.
    level.mVehicleWindings[2] = 2;
    level.mVehicleHullSurfaceIndices[0] = 0; // not a null surface
    lines().clear();
    EXPECT_FALSE(load(save(*r)));
    EXPECT_TRUE(logged("vehicle hull surface 0 names surface 0x0"));
}

// The same pattern one level up: the edits hit objects held by the resource, so the whole file is
// saved and loaded. Some rows expect the resource's own line about the object that failed to read,
// others the detailed reason.
TEST_F(InteriorTest, DeviationResourceObjectsNamingMissingPartsFailTheFile) {
    const struct {
        const char* what;
        std::function<void(InteriorResource&)> edit;
        const char* message;
    } cases[] = {
        {"follower interior", [](InteriorResource& r) { r.mInteriorPathFollowers[0]->mInteriorResIndex = 1; },
         "path follower 0 names sub-object 1 of 1"},
        {"follower trigger", [](InteriorResource& r) { r.mInteriorPathFollowers[0]->mTriggerIds[0] = 4; },
         "path follower 0 names trigger 4 of 1"},
        {"trigger edge", [](InteriorResource& r) { r.mTriggers[0]->mPolyhedron.edgeList[3].vertex[1] = 8; },
         "Unable to read trigger 0 in interior resource"},
        {"force-field winding", [](InteriorResource& r) { r.mForceFields[0]->mWindings[1] = 4; },
         "Unable to read field 0 in interior resource"},
        {"force-field cycle", [](InteriorResource& r) { r.mForceFields[0]->mBSPNodes[1].frontIndex = 0; },
         "the BSP tree has a cycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<InteriorResource> r = load(fixture("full-v14.dif"));
        ASSERT_TRUE(r);
        c.edit(*r);
        lines().clear();
        EXPECT_FALSE(load(save(*r)));
        EXPECT_TRUE(logged(c.message)) << scenetest::transcript();
    }
}

// Guards the count check against asking too much. After the trigger count 380 bytes are left, 360
// of triggers and 20 of other counts. An assumed minimum of 32 bytes per trigger would need 384
// and refuse this good file.
TEST_F(InteriorTest, CountChecksAcceptRecordsOfTheSmallestSize) {
    // Twelve triggers of 30 bytes each (empty names, dictionary and polyhedron) end the file but
    // for the other lists' counts: the count check must not ask for more than that.
    InteriorResource r;
    // The number matters: with a single trigger the 20 trailing bytes would hide a minimum set as
    // high as 50.
    for (U32 i = 0; i < 12; ++i)
        r.mTriggers.push_back(new InteriorResTrigger);
    const std::string bytes = save(r);
    EXPECT_EQ(bytes.size(), 4 + 1 + 4 + 4 + 4 + 12 * 30 + 4 + 4 + 4 + 4 + 4u);
    std::unique_ptr<InteriorResource> back = load(bytes);
    ASSERT_TRUE(back) << scenetest::transcript();
    EXPECT_EQ(back->getNumTriggers(), 12u);
}
