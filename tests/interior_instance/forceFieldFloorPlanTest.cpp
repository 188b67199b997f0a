// The force field's record, ray cast and poly list on a unit cube built in code, and the floor-plan
// file's reader and writer.
#include "../interior/interiorTestSupport.h"

#include "collision/abstractPolyList.h"
#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "interior/floorPlan.h"
#include "interior/forceField.h"
#include "interior/interior.h"

#include <algorithm>
#include <cstring>

using namespace interiortest;

namespace {

// The cube [0, 1]^3: one node per face plane (outward normals), front an empty leaf, the last
// back the solid leaf whose six surfaces are the faces, each a strip of four points.
ForceField cube() {
    ForceField f;
    f.mName = StringTable->insert("gate");
    f.mTriggers.push_back(StringTable->insert("opener"));
    f.mBoundingBox = Box3F(0, 0, 0, 1, 1, 1);
    f.mBoundingSphere = SphereF(Point3F(0.5f, 0.5f, 0.5f), 0.87f);
    const PlaneF planes[6] = {PlaneF(1, 0, 0, -1), PlaneF(-1, 0, 0, 0), PlaneF(0, 1, 0, -1),
                              PlaneF(0, -1, 0, 0), PlaneF(0, 0, 1, -1), PlaneF(0, 0, -1, 0)};
    for (const PlaneF& p : planes)
        f.mPlanes.push_back(p);
    for (U32 i = 0; i < 8; ++i)
        f.mPoints.push_back(Point3F(F32(i & 1), F32((i >> 1) & 1), F32((i >> 2) & 1)));
    for (U16 i = 0; i < 6; ++i)
        f.mBSPNodes.push_back({i, 0x8000, U16(i == 5 ? 0xC000 : i + 1)});
    f.mBSPSolidLeaves.push_back({0, 6});
    // Faces as strips (a, b, d, c) of the quads a-b-c-d.
    const U32 faces[6][4] = {{1, 3, 5, 7}, {0, 4, 2, 6}, {2, 6, 3, 7}, {0, 1, 4, 5}, {4, 5, 6, 7}, {0, 2, 1, 3}};
    for (U32 i = 0; i < 6; ++i) {
        ForceField::Surface s = {};
        s.windingStart = f.mWindings.size();
        s.windingCount = 4;
        s.planeIndex = U16(i);
        s.collisionFanMask = 0xF;
        for (U32 k = 0; k < 4; ++k)
            f.mWindings.push_back(faces[i][k]);
        f.mSurfaces.push_back(s);
        f.mSolidLeafSurfaceRefs.push_back(i);
    }
    f.mColor = ColorF(0.5f, 0.25f, 1.0f, 0.0f);
    return f;
}

std::string written(const ForceField& f) {
    ByteStream out;
    EXPECT_TRUE(f.write(out));
    return out.bytes();
}

std::string written(const FloorPlanResource& plan) {
    ByteStream out;
    EXPECT_TRUE(plan.write(out));
    return out.bytes();
}

class ForceFieldTest : public InteriorTest {};

} // namespace

TEST_F(ForceFieldTest, RecordsRoundTripAndColoursRoundToBytes) {
    const ForceField f = cube();
    const std::string bytes = written(f);
    // The colour closes the record: 0.5 is written as 128.
    EXPECT_EQ(U8(bytes[bytes.size() - 4]), 128);
    EXPECT_EQ(U8(bytes[bytes.size() - 3]), 64);
    EXPECT_EQ(U8(bytes[bytes.size() - 2]), 255);
    ForceField back;
    ByteStream in(bytes);
    ASSERT_TRUE(back.read(in));
    EXPECT_STREQ(back.mName, "gate");
    ASSERT_EQ(back.mTriggers.size(), 1u);
    EXPECT_FLOAT_EQ(back.mColor.red, 128.0f / 255.0f);
    EXPECT_EQ(written(back), bytes);

    // The empty record.
    ForceField empty;
    empty.mName = StringTable->insert("");
    const std::string none = written(empty);
    ForceField emptyBack;
    ByteStream emptyIn(none);
    ASSERT_TRUE(emptyBack.read(emptyIn));
    EXPECT_EQ(written(emptyBack), none);
}

TEST_F(ForceFieldTest, PlanesWithEqualNormalsShareOneNormalEntry) {
    ForceField f = cube();
    f.mPlanes.push_back(PlaneF(1, 0, 0, -0.5f));
    const std::string bytes = written(f);
    // After version, name, triggers, box and sphere comes the normal count.
    const size_t at = 4 + 1 + 4 + 4 + 1 + 6 + 24 + 16;
    EXPECT_EQ(getU32(bytes, at), 6u);
    EXPECT_EQ(getU32(bytes, at + 4 + 6 * 12), 7u);
    ForceField back;
    ByteStream in(bytes);
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.mPlanes[6].d, -0.5f);
    EXPECT_EQ(back.mPlanes[6].x, 1.0f);
}

TEST_F(ForceFieldTest, RaysEnterTheSolidWhereTheSegmentMeetsIt) {
    ForceField f = cube();
    const struct {
        Point3F start, end;
        bool hit;
        Point3F point;
        F32 t;
    } cases[] = {
        {Point3F(-1, 0.5f, 0.5f), Point3F(2, 0.5f, 0.5f), true, Point3F(0, 0.5f, 0.5f), 1.0f / 3.0f},
        {Point3F(0.5f, 0.5f, 3), Point3F(0.5f, 0.5f, -1), true, Point3F(0.5f, 0.5f, 1), 0.5f},
        {Point3F(0.5f, 0.5f, 0.5f), Point3F(3, 3, 3), true, Point3F(0.5f, 0.5f, 0.5f), 0.0f}, // starts inside
        {Point3F(-1, 2, 0.5f), Point3F(2, 2, 0.5f), false, Point3F(), 0},
        // In the plane of the node whose back child is the solid leaf: leaves are not visited.
        {Point3F(0.3f, 0.5f, 0), Point3F(0.7f, 0.5f, 0), false, Point3F(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        RayInfo info;
        info.normal.set(9, 9, 9);
        EXPECT_EQ(f.castRay(c.start, c.end, &info), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR((info.point - c.point).len(), 0.0f, 1e-5f);
        EXPECT_NEAR(info.t, c.t, 1e-5f);
        EXPECT_EQ(info.normal, Point3F(9, 9, 9)); // only point and t are written
    }
}

TEST_F(ForceFieldTest, PolyListsEmitOnlyTheFacesTheSphereStraddles) {
    ForceField f = cube();
    ConcretePolyList list;
    SphereF straddling(Point3F(1, 0.5f, 0.5f), 0.2f);
    EXPECT_TRUE(f.buildPolyList(&list, straddling));
    ASSERT_EQ(list.polyList.size(), 1u);
    EXPECT_EQ(list.polyList[0].vertexCount, 4u);
    EXPECT_EQ(list.polyList[0].surfaceKey, 0u);
    for (const Point3F& p : list.pointList)
        EXPECT_EQ(p.x, 1.0f);

    ConcretePolyList corner;
    SphereF nearCorner(Point3F(1, 1, 1), 0.1f);
    EXPECT_TRUE(f.buildPolyList(&corner, nearCorner));
    EXPECT_EQ(corner.polyList.size(), 3u);

    // With no clip planes the clipped list keeps what it is given, and says when it is empty.
    ClippedPolyList none;
    SphereF inside(Point3F(0.5f, 0.5f, 0.5f), 0.1f);
    EXPECT_FALSE(f.buildPolyList(&none, inside));
    EXPECT_TRUE(none.polyList.empty());
    ClippedPolyList some;
    EXPECT_TRUE(f.buildPolyList(&some, straddling));
}

TEST_F(ForceFieldTest, StripsBecomeFansThroughTheMask) {
    ForceField f;
    for (U32 i = 0; i < 6; ++i)
        f.mWindings.push_back(10 + i);
    ForceField::Surface s = {};
    s.windingCount = 6;
    s.collisionFanMask = 0x3F;
    U32 fan[32], count = 0;
    f.collisionFanFromSurface(s, fan, &count);
    const U32 expected[] = {10, 11, 13, 15, 14, 12};
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(std::memcmp(fan, expected, sizeof(expected)), 0);
    s.collisionFanMask = 0x5; // fan positions 0 and 2
    f.collisionFanFromSurface(s, fan, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(fan[1], 13u);
}

// The force field's strips and the interior's are one format: every length up to the 32 a fan mask
// covers gives the same outline and the same fan from both.
TEST_F(ForceFieldTest, StripsBecomeTheSameFansAsAnInteriorsSurfaces) {
    ForceField f;
    Interior in;
    for (U32 i = 0; i < 40; ++i) {
        f.mWindings.push_back(100 + i);
        in.mWindings.push_back(100 + i);
    }
    for (U32 count = 0; count <= 32; ++count) {
        for (U32 mask : {0xFFFFFFFFu, 0x5u, 0xA5A5A5A5u, 1u << (count ? count - 1 : 0)}) {
            ForceField::Surface fs = {};
            fs.windingStart = 3;
            fs.windingCount = U8(count);
            fs.collisionFanMask = mask;
            Interior::Surface is = {};
            is.windingStart = 3;
            is.windingCount = count;
            is.collisionFanMask = mask;
            U32 a[32], b[32], an = 99, bn = 99;
            f.collisionFanFromSurface(fs, a, &an);
            in.collisionFanFromSurface(is, b, &bn);
            ASSERT_EQ(an, bn) << count << " " << mask;
            EXPECT_TRUE(std::equal(a, a + an, b)) << count << " " << mask;
        }
    }
}

TEST_F(ForceFieldTest, PrepareOnceAndAlwaysTrue) {
    ForceField f;
    EXPECT_FALSE(f.mRenderPrepared);
    EXPECT_TRUE(f.prepForRendering());
    EXPECT_TRUE(f.prepForRendering());
    EXPECT_TRUE(f.mRenderPrepared);
}

TEST_F(ForceFieldTest, FloorPlansRoundTripAndTheEmptyPlanIs32Bytes) {
    FloorPlanResource empty;
    const std::string bytes = written(empty);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(getU32(bytes, 0), 0u);
    for (U32 i = 1; i <= 3; ++i)
        EXPECT_EQ(getU32(bytes, 4 * i), 0x00D0BD0Bu);
    for (U32 i = 4; i < 8; ++i)
        EXPECT_EQ(getU32(bytes, 4 * i), 0u);

    // Reserved words of any value are accepted.
    std::string other = bytes;
    putU32(other, 4, 1);
    putU32(other, 8, 0xFFFFFFFF);
    ByteStream otherIn(other);
    std::unique_ptr<ResourceInstance> read(constructFloorPlanFLR(otherIn));
    ASSERT_NE(read, nullptr);

    FloorPlanResource plan;
    plan.mPlaneTable.push_back(PlaneF(0, 0, 1, -2));
    plan.mPointTable.push_back(Point3F(1, 2, 3));
    plan.mPointTable.push_back(Point3F(4, 5, 6));
    plan.mPointLists.push_back(-7);
    plan.mAreas.push_back({3, 1, 0});
    const std::string full = written(plan);
    EXPECT_EQ(full.size(), 32u + 16 + 24 + 4 + 10);
    ByteStream in(full);
    std::unique_ptr<FloorPlanResource> back(static_cast<FloorPlanResource*>(constructFloorPlanFLR(in)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mAreas[0].pointCount, 3);
    EXPECT_EQ(back->mPointLists[0], -7);
    EXPECT_EQ(written(*back), full);
}

TEST_F(ForceFieldTest, DamagedFloorPlansFailWithTheTableAndElement) {
    FloorPlanResource plan;
    plan.mPointTable.push_back(Point3F(1, 2, 3));
    plan.mPointTable.push_back(Point3F(4, 5, 6));
    const std::string full = written(plan);

    std::string version = full;
    putU32(version, 0, 1);
    lines().clear();
    ByteStream versionIn(version);
    EXPECT_EQ(constructFloorPlanFLR(versionIn), nullptr);
    EXPECT_TRUE(lines().empty());

    lines().clear();
    ByteStream shortPoints(full.substr(0, full.size() - 20));
    EXPECT_EQ(constructFloorPlanFLR(shortPoints), nullptr);
    EXPECT_TRUE(logged("math vec read error (FLR: mPointTable) on elem 1"));

    plan.mAreas.push_back({1, 2, 3});
    const std::string withArea = written(plan);
    lines().clear();
    ByteStream shortArea(withArea.substr(0, withArea.size() - 5));
    EXPECT_EQ(constructFloorPlanFLR(shortArea), nullptr);
    EXPECT_TRUE(logged("math vec read error (FLR: mAreas) on elem 0"));

    // A count far beyond the file sizes nothing.
    std::string huge = full;
    putU32(huge, 16, 0x40000000);
    lines().clear();
    ByteStream hugeIn(huge);
    EXPECT_EQ(constructFloorPlanFLR(hugeIn), nullptr);
    EXPECT_TRUE(logged("math vec read error (FLR: mPlaneTable) on elem"));
}

// A table whose count the data cannot hold stops only that table: the tables before it keep what
// they read, and every later one is read too (finding nothing left), so none keeps what the plan
// held before the read.
TEST_F(ForceFieldTest, AFailedFloorPlanTableStopsOnlyItself) {
    FloorPlanResource source;
    source.mPlaneTable.push_back(PlaneF(0, 0, 1, -2));
    source.mPointTable.push_back(Point3F(1, 2, 3));
    source.mPointLists.push_back(5);
    source.mAreas.push_back({1, 0, 0});
    const std::string full = written(source);
    const U32 pointCountAt = 16 + 4 + 16;

    const struct {
        const char* what;
        U32 at;
        size_t planes;
        const char* message;
    } cases[] = {
        {"plane count refused", 16, 0, "math vec read error (FLR: mPlaneTable) on elem"},
        {"point count refused", pointCountAt, 1, "math vec read error (FLR: mPointTable) on elem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = full;
        putU32(bytes, c.at, 0x40000000);
        FloorPlanResource plan;
        for (int i = 0; i < 3; ++i) {
            plan.mPointTable.push_back(Point3F(9, 9, 9));
            plan.mPointLists.push_back(9);
            plan.mAreas.push_back({9, 9, 9});
        }
        lines().clear();
        ByteStream in(bytes);
        EXPECT_FALSE(plan.read(in));
        EXPECT_TRUE(logged(c.message));
        EXPECT_EQ(plan.mPlaneTable.size(), c.planes);
        EXPECT_EQ(plan.mPointTable.size(), 0u);
        EXPECT_EQ(plan.mPointLists.size(), 0u);
        EXPECT_EQ(plan.mAreas.size(), 0u);
    }
}
