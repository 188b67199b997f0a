// The parts of an interior file beside the record: static meshes, force fields, and what the
// record builds after reading (zone planes, zone shortcuts, surface zones, display geometry).
#include <cfloat>
#include <cmath>
#include <random>
#include <set>

#include "collision/collision.h"
#include "gfx/gBitmap.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/forceField.h"
#include "interiorTestSupport.h"
#include "ts/tsMaterialList.h"

using namespace interiortest;

namespace {

// A mesh of one strip over four vertices (two triangles in the plane z = 0).
std::unique_ptr<ConstructorSimpleMesh> stripMesh() {
    auto mesh = std::make_unique<ConstructorSimpleMesh>();
    const Point3F verts[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (const Point3F& v : verts) {
        mesh->verts.push_back(v);
        mesh->norms.push_back(Point3F(0, 0, 1));
        mesh->diffuseUVs.push_back(Point2F(v.x, v.y));
        mesh->lightmapUVs.push_back(Point2F(v.x, v.y));
    }
    for (U16 i = 0; i < 4; ++i)
        mesh->indices.push_back(i);
    ConstructorSimpleMesh::primitive p{};
    p.start = 0;
    p.count = 4;
    p.texS = p.texT = 0x2901;
    p.lightMapEquationX = PlaneF(1, 0, 0, 0);
    p.lightMapEquationY = PlaneF(0, 1, 0, 0);
    mesh->primitives.push_back(p);
    return mesh;
}

std::string writeMesh(const ConstructorSimpleMesh& mesh) {
    ByteStream out;
    EXPECT_TRUE(mesh.write(out));
    return out.bytes();
}

} // namespace

TEST_F(InteriorTest, CastRayTriangleHitsAtTheSegmentEndAndNotShortOfIt) {
    const Point3F a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    const struct {
        Point3F start, dir;
        bool hit;
        F32 t;
    } cases[] = {
        {{0.5f, 0.5f, 1}, {0, 0, -1}, true, 1.0f},    // ends exactly on the triangle
        {{0.5f, 0.5f, 1}, {0, 0, -0.999f}, false, 0}, // ends short of it
        {{0.5f, 0.5f, 1}, {0, 0, -2}, true, 0.5f},    // crosses it half way
        {{0.5f, 0.5f, -1}, {0, 0, 2}, true, 0.5f},    // from behind: two-sided
        {{1.5f, 1.5f, 1}, {0, 0, -2}, false, 0},      // beside the hypotenuse
        {{0.5f, 0.5f, 1}, {1, 0, 0}, false, 0},       // parallel
    };
    for (const auto& k : cases) {
        F32 t = -1;
        Point2F bary;
        EXPECT_EQ(ConstructorSimpleMesh::castRayTriangle(k.start, k.dir, a, b, c, t, bary), k.hit)
            << k.start.z << " " << k.dir.z;
        if (k.hit) {
            EXPECT_FLOAT_EQ(t, k.t);
            // Direct solve: the hit point from the barycentric pair equals start + t dir.
            const Point3F fromBary = a + (b - a) * bary.x + (c - a) * bary.y;
            const Point3F fromRay = k.start + k.dir * t;
            EXPECT_NEAR(fromBary.x, fromRay.x, 1e-5);
            EXPECT_NEAR(fromBary.y, fromRay.y, 1e-5);
        }
    }
}

TEST_F(InteriorTest, StaticMeshRayAndPlaneTestsWalkTheStripTriangles) {
    std::unique_ptr<ConstructorSimpleMesh> mesh = stripMesh();
    RayInfo info;
    EXPECT_TRUE(mesh->castRay(Point3F(0.8f, 0.8f, 1), Point3F(0.8f, 0.8f, -1), &info));
    EXPECT_FLOAT_EQ(info.t, 0.5f);
    EXPECT_EQ(info.normal, Point3F(0, 0, 1));
    EXPECT_FALSE(mesh->castRay(Point3F(2, 2, 1), Point3F(2, 2, -1), &info));
    // A primitive of two entries makes no triangle.
    mesh->primitives[0].count = 2;
    EXPECT_FALSE(mesh->castRay(Point3F(0.2f, 0.2f, 1), Point3F(0.2f, 0.2f, -1), &info));
    EXPECT_FALSE(mesh->castPlanes(PlaneF(1, 0, 0, 5), PlaneF(-1, 0, 0, 5), PlaneF(0, 1, 0, 5), PlaneF(0, -1, 0, 5)));
    mesh->primitives[0].count = 4;
    // Planes enclosing the mesh (positive side outside): a triangle qualifies.
    EXPECT_TRUE(mesh->castPlanes(PlaneF(1, 0, 0, -5), PlaneF(-1, 0, 0, -5), PlaneF(0, 1, 0, -5), PlaneF(0, -1, 0, -5)));
    // A plane with the whole mesh in front of it skips everything.
    EXPECT_FALSE(mesh->castPlanes(PlaneF(0, 0, 1, 1), PlaneF(1, 0, 0, -5), PlaneF(1, 0, 0, -5), PlaneF(1, 0, 0, -5)));
    // Within 0.005 of the plane counts as on it, not in front.
    EXPECT_TRUE(
        mesh->castPlanes(PlaneF(0, 0, 1, 0.004f), PlaneF(1, 0, 0, -5), PlaneF(1, 0, 0, -5), PlaneF(1, 0, 0, -5)));
    // A range beyond the vertices is walked only as far as the vertices go.
    mesh->primitives[0].count = 40;
    EXPECT_TRUE(mesh->castRay(Point3F(0.8f, 0.8f, 1), Point3F(0.8f, 0.8f, -1), &info));
    mesh->primitives[0].start = 2;
    EXPECT_FALSE(mesh->castRay(Point3F(0.8f, 0.8f, 1), Point3F(0.8f, 0.8f, -1), &info));
    EXPECT_TRUE(mesh->containsPrimitiveType(false));
    EXPECT_FALSE(mesh->containsPrimitiveType(true));
}

TEST_F(InteriorTest, StaticMeshRecordRoundTripsAndRecomputesItsBounds) {
    std::unique_ptr<ConstructorSimpleMesh> mesh = stripMesh();
    mesh->bounds = Box3F(-9, -9, -9, 9, 9, 9);
    mesh->hasSolid = true;
    mesh->scale = Point3F(2, 2, 2);
    const std::string bytes = writeMesh(*mesh);
    ByteStream in(bytes);
    ConstructorSimpleMesh back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.bounds.min, Point3F(0, 0, 0));
    EXPECT_EQ(back.bounds.max, Point3F(1, 1, 0));
    EXPECT_EQ(back.scale, Point3F(2, 2, 2));
    EXPECT_TRUE(back.hasSolid);
    EXPECT_EQ(back.materialList, nullptr);
    EXPECT_EQ(in.getPosition(), bytes.size());
    EXPECT_EQ(writeMesh(back).size(), bytes.size());
    // With no vertices the bounds stay at the extremes.
    ConstructorSimpleMesh empty;
    empty.calculateBounds();
    EXPECT_EQ(empty.bounds.min.x, FLT_MAX);
    EXPECT_EQ(empty.bounds.max.z, -FLT_MAX);

    // The generated mesh carries a material list and one texture image.
    std::unique_ptr<InteriorResource> r = load(fixture("full-v14.dif"));
    ASSERT_TRUE(r);
    const ConstructorSimpleMesh& cube = *r->getDetailLevel(0)->getStaticMesh(0);
    ASSERT_TRUE(cube.materialList);
    EXPECT_STREQ(cube.materialList->getMaterialName(0), "crate");
    ASSERT_EQ(cube.textures.size(), 1u);
    EXPECT_EQ(cube.textures[0]->getWidth(), 4u);
    EXPECT_EQ(cube.primitives.size(), 6u);
    EXPECT_EQ(cube.bounds.min, Point3F(3.5f, 3.5f, 0.5f));
    ByteStream again(writeMesh(cube));
    ConstructorSimpleMesh reread;
    ASSERT_TRUE(reread.read(again));
    ASSERT_EQ(reread.textures.size(), 1u);
    EXPECT_EQ(0, std::memcmp(reread.textures[0]->getBits(), cube.textures[0]->getBits(), 4 * 4 * 3));
}

TEST_F(InteriorTest, DeviationStaticMeshDamageIsRefused) {
    const std::string good = writeMesh(*stripMesh());
    // Texture entries without a material list are skipped, not registered.
    {
        std::unique_ptr<ConstructorSimpleMesh> mesh = stripMesh();
        std::string bytes = writeMesh(*mesh);
        // Material flag 0 and count 0 sit 52 + 14 + 12 + 64 + 12 bytes before the end.
        const size_t tail = 2 + 24 + 64 + 12;
        const size_t countAt = bytes.size() - tail - 4;
        ASSERT_EQ(getU32(bytes, countAt), 0u);
        GBitmap image(2, 2);
        ByteStream png;
        ASSERT_TRUE(image.writePNG(png));
        std::string patched =
            bytes.substr(0, countAt) + u32(1) + std::string(1, '\1') + png.bytes() + bytes.substr(countAt + 4);
        ByteStream in(patched);
        ConstructorSimpleMesh back;
        ASSERT_TRUE(back.read(in));
        EXPECT_TRUE(back.textures.empty());
        EXPECT_EQ(in.getPosition(), patched.size());
    }
    const struct {
        const char* what;
        void (*edit)(ConstructorSimpleMesh&);
    } cases[] = {
        {"index past the vertices", [](ConstructorSimpleMesh& m) { m.indices[3] = 4; }},
        {"primitive past the indices", [](ConstructorSimpleMesh& m) { m.primitives[0].count = 5; }},
        {"primitive start past the indices", [](ConstructorSimpleMesh& m) { m.primitives[0].start = 9; }},
        {"fewer normals than vertices", [](ConstructorSimpleMesh& m) { m.norms.pop_back(); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ConstructorSimpleMesh> mesh = stripMesh();
        c.edit(*mesh);
        ByteStream in(writeMesh(*mesh));
        ConstructorSimpleMesh back;
        EXPECT_FALSE(back.read(in)) << c.what;
    }
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        ByteStream in(good.substr(0, cut));
        ConstructorSimpleMesh back;
        EXPECT_FALSE(back.read(in)) << cut;
    }
}

TEST_F(InteriorTest, ForceFieldRecordTable) {
    // Empty: version, name, counts of 0, box, sphere, colour; back to the same bytes.
    ForceField empty;
    empty.mName = StringTable->insert("ff");
    empty.mColor = ColorF(0.5f, 0, 1, 1);
    ByteStream out;
    ASSERT_TRUE(empty.write(out));
    const std::string bytes = out.bytes();
    EXPECT_EQ(bytes.size(), 4 + 3 + 4 + 24 + 16 + 4 + 4 + 4 * 6 + 4u);
    EXPECT_EQ(U8(bytes[bytes.size() - 4]), 128); // 0.5 -> 128
    ByteStream in(bytes);
    ForceField back;
    ASSERT_TRUE(back.read(in));
    EXPECT_FLOAT_EQ(back.mColor.red, 128.0f / 255.0f);
    ByteStream again;
    ASSERT_TRUE(back.write(again));
    EXPECT_TRUE(again.bytes() == bytes);
    // Two planes with one normal share it.
    ForceField two;
    two.mName = StringTable->insert("two");
    two.mPlanes.push_back(PlaneF(0, 0, 1, 1));
    two.mPlanes.push_back(PlaneF(0, 0, 1, -3));
    ByteStream planes;
    ASSERT_TRUE(two.writePlaneVector(planes));
    EXPECT_TRUE(planes.bytes() == u32(1) + f32(0) + f32(0) + f32(1) + u32(2) + u16(0) + f32(1) + u16(0) + f32(-3));
    // Version 1 is refused.
    std::string v1 = bytes;
    putU32(v1, 0, 1);
    ByteStream bad(v1);
    lines().clear();
    EXPECT_FALSE(back.read(bad));
    EXPECT_TRUE(logged("ForceField::read: incompatible file version found."));
    // The generated field: two nodes, one solid leaf, a surface of four windings.
    std::unique_ptr<InteriorResource> r = load(fixture("full-v14.dif"));
    ASSERT_TRUE(r);
    const ForceField& field = *r->getForceField(0);
    EXPECT_EQ(field.mPlanes.size(), 2u);
    EXPECT_EQ(field.mBSPNodes.size(), 2u);
    EXPECT_STREQ(field.mTriggers[0], "fieldTrigger");
    EXPECT_EQ(field.mSurfaces[0].windingCount, 4);
}

TEST_F(InteriorTest, ZoneDataAndDisplayGeometryBuiltAfterReading) {
    std::unique_ptr<InteriorResource> r = load(fixture("tworooms.dif"));
    ASSERT_TRUE(r);
    const Interior& level = *r->getDetailLevel(0);
    ASSERT_EQ(level.mZones.size(), 3u);
    // Zone 0 (outside) has no surfaces; each room's planes are its surfaces' distinct planes,
    // ascending.
    EXPECT_EQ(level.mZones[0].planeCount, 0);
    for (U32 z = 1; z < 3; ++z) {
        const Interior::Zone& zone = level.mZones[z];
        std::vector<U16> expected;
        for (U32 i = 0; i < zone.surfaceCount; ++i)
            expected.push_back(
                Interior::getPlaneIndex(level.mSurfaces[level.mZoneSurfaces[zone.surfaceStart + i]].planeIndex));
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        ASSERT_EQ(zone.planeCount, expected.size());
        for (U32 i = 0; i < expected.size(); ++i)
            EXPECT_EQ(level.mZonePlanes[zone.planeStart + i], expected[i]);
        for (U32 i = 0; i < zone.surfaceCount; ++i)
            EXPECT_EQ(level.mSurfaceZone[level.mZoneSurfaces[zone.surfaceStart + i]], S32(z) - 1);
    }
    // The last x split sends its back to room 2 and its front to a solid leaf: no shortcut; its
    // back subtree is a leaf. The root's subtree holds both rooms and solid leaves.
    EXPECT_EQ(level.mBSPNodes[0].subtreeZone, 0);
    // A tree whose every leaf is zone 1 gets the shortcut 0x8001 at the root; all solid 0xFFFF.
    Interior small;
    small.mFileVersion = 14;
    small.mBSPNodes.setSize(2);
    small.mBSPNodes[0] = {0, 1, 0x80001, 0};
    small.mBSPNodes[1] = {0, 0x80001, 0x80001, 0};
    small.truncateZoneTree();
    EXPECT_EQ(small.mBSPNodes[0].subtreeZone, 0x8001);
    EXPECT_EQ(small.mBSPNodes[1].subtreeZone, 0);
    small.mBSPNodes[0].backIndex = 0xC0000;
    small.mBSPNodes[1] = {0, 0xC0001, 0xC0000, 0};
    small.truncateZoneTree();
    EXPECT_EQ(small.mBSPNodes[0].subtreeZone, 0xFFFF);
    small.mBSPNodes[1].frontIndex = 0x80002;
    small.truncateZoneTree();
    EXPECT_EQ(small.mBSPNodes[0].subtreeZone, 0);
    EXPECT_EQ(small.mBSPNodes[1].subtreeZone, 0);

    // Display geometry: one index per winding entry; shared where point and texgen (base) or
    // point and surface (light map) agree. Every wall quad has its own four points here, so the
    // base coordinates are shared only within a surface: as many as the drawn entries.
    U32 drawn = 0;
    for (const Interior::Surface& s : level.mSurfaces)
        drawn += s.windingCount;
    EXPECT_EQ(level.mTexCoordIndices.size(), level.mWindings.size());
    EXPECT_EQ(level.mTexCoords.size(), drawn);
    EXPECT_EQ(level.mLMTexCoords.size(), drawn);
    for (U32 i = 0; i < level.mSurfaces.size(); ++i) {
        const Interior::Surface& s = level.mSurfaces[i];
        const Interior::TexGenPlanes& gen = level.mTexGenEQs[s.texGenIndex];
        for (U32 k = s.windingStart; k < s.windingStart + s.windingCount; ++k) {
            const Point3F& p = level.getPoint(level.mWindings[k]);
            const Point2F& st = level.mTexCoords[level.mTexCoordIndices[k]];
            EXPECT_FLOAT_EQ(st.x, mDot(gen.planeS, p) + gen.planeS.d);
            EXPECT_FLOAT_EQ(st.y, mDot(gen.planeT, p) + gen.planeT.d);
        }
    }
}

namespace {

// The zone shortcut by its definition, independently of the reader: the set of leaf zones under
// each node, and the shortcut on the topmost nodes whose set holds one zone.
void leafZones(const Interior& in, U32 ref, std::set<S32>& zones) {
    if (in.isBSPLeafIndex(ref)) {
        zones.insert(in.isBSPSolidLeaf(ref) ? -1 : S32(in.getBSPEmptyLeafZone(ref)));
        return;
    }
    leafZones(in, in.mBSPNodes[ref].frontIndex, zones);
    leafZones(in, in.mBSPNodes[ref].backIndex, zones);
}

void expectedShortcuts(const Interior& in, U32 node, std::vector<U16>& out) {
    std::set<S32> zones;
    leafZones(in, node, zones);
    if (zones.size() == 1) {
        out[node] = *zones.begin() == -1 ? 0xFFFF : U16(0x8000 | *zones.begin());
        return;
    }
    for (U32 child : {in.mBSPNodes[node].frontIndex, in.mBSPNodes[node].backIndex})
        if (!in.isBSPLeafIndex(child))
            expectedShortcuts(in, child, out);
}

} // namespace

// Random trees of up to 60 nodes whose leaves are solid or one of three zones: the shortcuts are
// the reference's. A chain of 200,000 nodes, each with a side leaf in zone 2 and the chain's end
// in zone 1, gets its shortcut on the last node alone, in time linear in its length.
TEST_F(InteriorTest, ZoneShortcutsMatchTheirDefinitionOnRandomTreesAndLongChains) {
    std::mt19937 rng(78);
    const U32 leaves[] = {0xC0000, 0x80000, 0x80001, 0x80002};
    for (U32 trial = 0; trial < 400; ++trial) {
        Interior tree;
        tree.mFileVersion = 14;
        const U32 nodes = 1 + rng() % 60;
        tree.mBSPNodes.setSize(nodes);
        // Each node after the first hangs from a random earlier node's free side.
        std::vector<U32> children(nodes * 2);
        for (U32 k = 0; k < nodes * 2; ++k)
            children[k] = leaves[trial % 3 == 0 ? rng() % 2 + 1 : rng() % 4];
        for (U32 k = 1; k < nodes; ++k) {
            U32 slot;
            do
                slot = rng() % (2 * k);
            while (!tree.isBSPLeafIndex(children[slot]));
            children[slot] = k;
        }
        for (U32 k = 0; k < nodes; ++k)
            tree.mBSPNodes[k] = {0, children[2 * k], children[2 * k + 1], 0};
        tree.truncateZoneTree();
        std::vector<U16> want(nodes, 0);
        expectedShortcuts(tree, 0, want);
        for (U32 k = 0; k < nodes; ++k)
            ASSERT_EQ(tree.mBSPNodes[k].subtreeZone, want[k]) << "trial " << trial << " node " << k;
    }

    Interior chain;
    chain.mFileVersion = 14;
    const U32 length = 200000;
    chain.mBSPNodes.setSize(length);
    for (U32 k = 0; k < length; ++k)
        chain.mBSPNodes[k] = {0, k + 1 < length ? k + 1 : 0x80001, k + 1 < length ? 0x80002u : 0x80001u, 0};
    chain.truncateZoneTree();
    for (U32 k = 0; k + 1 < length; ++k)
        ASSERT_EQ(chain.mBSPNodes[k].subtreeZone, 0) << k;
    EXPECT_EQ(chain.mBSPNodes[length - 1].subtreeZone, 0x8001);
}

TEST_F(InteriorTest, DisplayGeometrySharesCoordinatesAndSkipsHiddenSurfaces) {
    // Two surfaces over the same four points and texgen: the base coordinates are shared, the
    // light-map ones (keyed by surface) are not; a hidden third surface gets none.
    Interior in;
    in.mFileVersion = 14;
    for (Point3F p : {Point3F(0, 0, 0), Point3F(4, 0, 0), Point3F(0, 4, 0), Point3F(4, 4, 0)})
        in.mPoints.push_back({p, 0});
    for (U32 k = 0; k < 3; ++k)
        for (U32 p = 0; p < 4; ++p)
            in.mWindings.push_back(p);
    in.mTexGenEQs.push_back({PlaneF(0.25f, 0, 0, 0), PlaneF(0, 0.25f, 0, 0)});
    for (U32 s = 0; s < 3; ++s) {
        Interior::Surface surface{};
        surface.windingStart = 4 * s;
        surface.windingCount = 4;
        surface.surfaceFlags = s == 2 ? Interior::SurfaceHidden : 0;
        in.mSurfaces.push_back(surface);
        in.mLMTexGenEQs.push_back({PlaneF(0.125f, 0, 0, 0), PlaneF(0, 0.125f, 0, 0)});
    }
    in.buildGeometry();
    EXPECT_EQ(in.mTexCoords.size(), 4u);
    EXPECT_EQ(in.mLMTexCoords.size(), 8u);
    for (U32 k = 0; k < 4; ++k) {
        EXPECT_EQ(in.mTexCoordIndices[k], k);
        EXPECT_EQ(in.mTexCoordIndices[4 + k], k);
        EXPECT_EQ(in.mLMTexCoordIndices[4 + k], 4 + k);
        EXPECT_EQ(in.mTexCoordIndices[8 + k], 0u);
    }
    EXPECT_EQ(in.mTexCoords[3].x, 1.0f);
    EXPECT_EQ(in.mLMTexCoords[3].y, 0.5f);
    // Points beyond 65535 keep their own coordinates (no packed-key collision).
    Interior big;
    big.mFileVersion = 14;
    big.mPoints.setSize(65537);
    for (U32 i = 0; i < big.mPoints.size(); ++i)
        big.mPoints[i] = {Point3F(F32(i), 0, 0), 0};
    big.mTexGenEQs.push_back({PlaneF(1, 0, 0, 0), PlaneF(0, 1, 0, 0)});
    big.mTexGenEQs.push_back({PlaneF(1, 0, 0, 0), PlaneF(0, 1, 0, 0)});
    for (U32 p : {65536u, 0u})
        big.mWindings.push_back(p);
    for (U32 s = 0; s < 2; ++s) {
        Interior::Surface surface{};
        surface.windingStart = s;
        surface.windingCount = 1;
        surface.texGenIndex = s; // point 65536 with texgen 0, point 0 with texgen 1
        big.mSurfaces.push_back(surface);
        big.mLMTexGenEQs.push_back({PlaneF(1, 0, 0, 0), PlaneF(0, 1, 0, 0)});
    }
    big.buildGeometry();
    ASSERT_EQ(big.mTexCoords.size(), 2u);
    EXPECT_EQ(big.mTexCoords[big.mTexCoordIndices[1]].x, 0.0f);
}

TEST_F(InteriorTest, GetPointNormalByRecordVersion) {
    std::unique_ptr<InteriorResource> r10 = load(fixture("full-v10.dif"));
    std::unique_ptr<InteriorResource> r14 = load(fixture("full-v14.dif"));
    ASSERT_TRUE(r10 && r14);
    const Interior& a = *r10->getDetailLevel(0);
    const PlaneF plane = a.getFlippedPlane(a.mSurfaces[1].planeIndex);
    EXPECT_EQ(a.getPointNormal(1, 0), Point3F(plane.x, plane.y, plane.z));
    const Interior& b = *r14->getDetailLevel(0);
    // Entries alternate between tex matrix 0 (normal 0 = (0, 0, 1)) and 1 (no normal).
    const U32 start = b.mSurfaces[0].windingStart;
    EXPECT_EQ(b.getPointNormal(0, start % 2 == 0 ? 0 : 1), Point3F(0, 0, 1));
    EXPECT_EQ(b.getPointNormal(0, start % 2 == 0 ? 1 : 0), Point3F(0, 0, 0));
}
