// Mesh records and load-time primitive conversion.
#include "shapeTestUtil.h"
#include "ts/tsShapeAlloc.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace shapetest;

// A one-node, one-object, one-mesh shape file written field by field from the layout, with the
// mesh record's parent, third index, merge target and vertex count given.
std::string meshRecordShape(S32 parent, S32 index, S32 merge, S32 verts) {
    // The data block is built as three streams, of 32-, 16- and 8-bit values, and joined only at
    // the end. Each value goes to the stream of its own width, so the order of pushes matters
    // within a stream, while the guards keep the three in step.
    std::vector<S32> w;
    std::vector<S16> h;
    std::vector<S8> b;
    S32 g = 0;
    // Writes the same running number to all three streams and then steps it. Leaving out or adding
    // one guard shifts every later number, so a new section has to bring exactly the guards its
    // layout has.
    auto guard = [&]() {
        w.push_back(g);
        h.push_back(S16(g));
        b.push_back(S8(g));
        ++g;
    };
    // Floats travel in the 32-bit stream as their raw bits; memcpy copies the bits where a cast
    // would convert the value.
    auto f = [&](F32 v) {
        S32 x;
        std::memcpy(&x, &v, 4);
        w.push_back(x);
    };
    // The counts come first and fix how much is written below: one node, object, subshape, object
    // state, detail and mesh, and two names. Adding a record means changing its count here as
    // well.
    for (S32 c : {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 2, 0, 0})
        w.push_back(c);
    guard();
    for (int i = 0; i < 11; ++i)
        f(1.0f);
    guard();
    for (S32 c : {0, -1, -1, -1, -1})
        w.push_back(c);
    guard();
    for (S32 c : {1, 1, 0, 0, -1, -1})
        w.push_back(c);
    guard();
    guard();
    guard();
    for (S32 c : {0, 0, 0})
        w.push_back(c);
    guard();
    for (S32 c : {1, 1, 0})
        w.push_back(c);
    guard();
    // The node's default rotation is a quaternion of 16-bit parts, where 32767 stands for 1, so
    // this is the identity.
    for (S16 c : {0, 0, 0, 32767})
        h.push_back(c);
    f(0), f(0), f(0);
    guard();
    guard();
    guard();
    f(1.0f), w.push_back(0), w.push_back(0);
    guard();
    guard();
    guard();
    // The detail's last word, its polygon count, is stored as 0; EmptyMaterialSetAndMinimalRecord
    // expects 1 after loading, so the count must come from the mesh and not from the file.
    w.push_back(0), w.push_back(0), w.push_back(0), f(10.0f), f(-1.0f), f(-1.0f), w.push_back(0);
    guard();
    w.push_back(0); // standard mesh
    guard();
    w.push_back(1), w.push_back(1), w.push_back(parent);
    for (int i = 0; i < 9; ++i)
        f(0.5f);
    // The radius is written as the integer 1, not as the bits of 1.0f, and the loaded mesh must
    // still report 1.0f.
    w.push_back(1);
    w.push_back(verts);
    // The vertex count above is written just as given, even when negative, while the arrays and
    // later counts use this value, which is never below zero.
    S32 n = verts > 0 ? verts : 0;
    if (parent < 0)
        for (S32 i = 0; i < 3 * n; ++i)
            f(F32(i));
    w.push_back(n);
    // A record with a parent (0 or more) writes its counts but no positions, texture coordinates
    // or normals, since it shares the parent's arrays.
    if (parent < 0) {
        for (S32 i = 0; i < 2 * n; ++i)
            f(0.25f);
        for (S32 i = 0; i < 3 * n; ++i)
            f(0.0f);
        for (S32 i = 0; i < n; ++i)
            b.push_back(0);
    }
    w.push_back(1);
    h.push_back(0), h.push_back(3);
    w.push_back(0);
    w.push_back(3);
    // The single primitive is a list of three indices, 0, 1 and the caller's, so a caller can
    // point the last one, or the merge target below, outside the vertices.
    h.push_back(0), h.push_back(1), h.push_back(S16(index));
    w.push_back(1);
    h.push_back(S16(merge));
    w.push_back(n), w.push_back(0);
    guard();
    guard();
    for (const char* name : {"root", "box"})
        for (const char* c = name;; ++c) {
            b.push_back(S8(*c));
            if (!*c)
                break;
        }
    guard();
    // The header gives sizes in 32-bit words, so the 16-bit stream is padded to an even length and
    // the 8-bit one to a multiple of four. Without this the divisions by 2 and 4 below would round
    // down and cut off the tail.
    if (h.size() & 1)
        h.push_back(0);
    while (b.size() % 4)
        b.push_back(0);
    std::string out;
    auto u32 = [&](U32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    U32 n32 = U32(w.size()), n16 = U32(h.size() / 2), n8 = U32(b.size() / 4);
    u32(25 | (124u << 16));
    // The total size, then where the 16-bit and the 8-bit parts start, all in words counted from
    // the end of this 16-byte header.
    u32(n32 + n16 + n8), u32(n32), u32(n32 + n16);
    out.append(reinterpret_cast<const char*>(w.data()), w.size() * 4);
    out.append(reinterpret_cast<const char*>(h.data()), h.size() * 2);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    // After the data block come a sequence count of zero and a list of one material named "a".
    u32(0);
    out.push_back(1), u32(1), out.push_back(1), out.push_back('a');
    for (U32 v : {3u, 0u, U32(-1), U32(-1), U32(-1)})
        u32(v);
    F32 one = 1.0f;
    out.append(reinterpret_cast<const char*>(&one), 4);
    out.append(reinterpret_cast<const char*>(&one), 4);
    return out;
}

namespace {

struct Prim {
    U16 first, count;
    U32 mat;
    bool operator==(const Prim& o) const { return first == o.first && count == o.count && mat == o.mat; }
};

struct Converted {
    std::vector<Prim> prims;
    std::vector<S16> indices;
};

// Calls the converter twice, as a loader would: with null outputs it only counts primitives and
// indices, then it fills arrays of exactly that size. Both passes must agree on the counts, or the
// second would write past the arrays.
Converted run(TSMesh::Converter convert, const std::vector<Prim>& in, const std::vector<S16>& idx) {
    std::vector<S16> pairs;
    std::vector<S32> mats;
    for (const Prim& p : in) {
        pairs.push_back(S16(p.first));
        pairs.push_back(S16(p.count));
        mats.push_back(S32(p.mat));
    }
    S32 np = 0, ni = 0;
    EXPECT_TRUE(convert(pairs.data(), mats.data(), idx.data(), S32(in.size()), np, ni, nullptr, nullptr));
    std::vector<TSDrawPrimitive> prims(static_cast<size_t>(np));
    std::vector<S16> out(static_cast<size_t>(ni));
    S32 np2 = 0, ni2 = 0;
    EXPECT_TRUE(convert(pairs.data(), mats.data(), idx.data(), S32(in.size()), np2, ni2, prims.data(), out.data()));
    EXPECT_EQ(np, np2);
    EXPECT_EQ(ni, ni2);
    Converted c;
    for (const TSDrawPrimitive& p : prims)
        c.prims.push_back({p.firstIndex, p.indexCount, p.materialAndType});
    c.indices = out;
    return c;
}

const U32 Strip = TSDrawPrimitive::Strip, Fan = TSDrawPrimitive::Fan;

TEST(PrimitiveConversion, StripUnwinding) {
    struct Case {
        // A strip of n indices holds n - 2 triangles, and every second one has its first two
        // indices swapped to keep the winding: 0 1 2 3 gives 0 1 2 and 2 1 3. Triangles that
        // repeat an index are dropped, so 0 1 2 2 3 leaves only the first.
        std::vector<S16> strip, tris;
    } cases[] = {{{0, 1, 2, 2, 3}, {0, 1, 2}}, {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}}, {{0, 1}, {}}, {{4, 4, 4}, {}}};
    for (const Case& c : cases) {
        std::vector<S16> out;
        TSMesh::unwindStrip(c.strip.data(), S32(c.strip.size()), out);
        EXPECT_EQ(out, c.tris);
    }
}

TEST(PrimitiveConversion, Converters) {
    std::vector<S16> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Three strips of material 4 become one list under convertToTris.
    Converted tris = run(TSMesh::convertToTris, {{0, 4, 4 | Strip}, {4, 3, 4 | Strip}, {7, 3, 4 | Strip}}, idx);
    ASSERT_EQ(tris.prims.size(), 1u);
    // The strip of four gives two triangles and the strips of three one each: 6 + 3 + 3 = 12
    // indices.
    EXPECT_EQ(tris.prims[0], (Prim{0, 12, 4}));
    EXPECT_EQ(tris.indices, (std::vector<S16>{0, 1, 2, 2, 1, 3, 4, 5, 6, 7, 8, 9}));

    // Default: long strips stay as they are.
    std::vector<Prim> strips = {{0, 4, 2 | Strip}, {4, 5, 3 | Strip}};
    Converted kept = run(TSMesh::leaveAsMultipleStrips, strips, idx);
    EXPECT_EQ(kept.prims, strips);
    EXPECT_EQ(kept.indices, (std::vector<S16>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // A list between two strips of one material.
    std::vector<Prim> mixed = {{0, 3, 1 | Strip}, {3, 3, 1}, {6, 4, 1 | Strip}};
    EXPECT_EQ(run(TSMesh::convertToTris, mixed, idx).prims, (std::vector<Prim>{{0, 12, 1}}));
    Converted three = run(TSMesh::leaveAsMultipleStrips, mixed, idx);
    EXPECT_EQ(three.prims, (std::vector<Prim>{{0, 3, 1 | Strip}, {3, 3, 1}, {6, 4, 1 | Strip}}));

    // A fan is unwound like a strip.
    Converted fan = run(TSMesh::convertToTris, {{0, 4, 6 | Fan}}, idx);
    EXPECT_EQ(fan.indices, (std::vector<S16>{0, 1, 2, 2, 1, 3}));

    // One strip per material: the second strip is joined with degenerate indices.
    Converted one = run(TSMesh::convertToSingleStrip, {{0, 3, 5 | Strip}, {3, 4, 5 | Strip}}, idx);
    ASSERT_EQ(one.prims.size(), 1u);
    // Joining needs the last index 2 and the next index 3 repeated. The first strip has an odd
    // length, so 2 is repeated once more; the second strip then starts at position 6, an even one,
    // and keeps its winding.
    EXPECT_EQ(one.indices, (std::vector<S16>{0, 1, 2, 2, 2, 3, 3, 4, 5, 6}));
}

TEST(PrimitiveConversion, TriangleListsSplitBeforeSixtyFiveThousandIndices) {
    std::vector<S16> idx(30000 * 3);
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = S16(i % 3);
    std::vector<S16> pairs;
    std::vector<S32> mats;
    for (int p = 0; p < 3; ++p) {
        // The third start, 60000, does not fit a signed 16-bit value and is stored as -5536, so
        // the converter has to read the pairs as unsigned.
        pairs.push_back(S16(p * 30000)), pairs.push_back(S16(U16(30000))), mats.push_back(7);
    }
    S32 np = 0, ni = 0;
    std::vector<TSDrawPrimitive> prims(8);
    std::vector<S16> out(90000);
    ASSERT_TRUE(TSMesh::convertToTris(pairs.data(), mats.data(), idx.data(), 3, np, ni, prims.data(), out.data()));
    EXPECT_EQ(ni, 90000);
    ASSERT_EQ(np, 2);
    // 65535 is the largest 16-bit count and divides by three, so no triangle is cut. The split
    // falls inside the third input primitive: 60000 + 5535 indices go to the first list and 24465
    // to the second.
    EXPECT_EQ(prims[0].indexCount, 65535 / 3 * 3);
    EXPECT_EQ(prims[1].firstIndex, 65535 / 3 * 3);
    EXPECT_EQ(prims[0].indexCount + prims[1].indexCount, 90000);
}

class MeshRecord : public ::testing::Test {
protected:
    void SetUp() override { mountFixtures(); }
};

TEST_F(MeshRecord, SharedRecordsEncodedNormalsAndMaterials) {
    TSShape* shape = load("sample-v25.dts");
    ASSERT_TRUE(shape);
    // Slot 1 shares the arrays of slot 0.
    const TSMesh* parent = shape->meshes[0];
    const TSMesh* child = shape->meshes[1];
    ASSERT_TRUE(parent && child);
    EXPECT_EQ(child->parentMesh, 0);
    // Equal addresses show that the child points at its parent's vertices and holds no copy.
    EXPECT_EQ(child->vertices.address(), parent->vertices.address());
    EXPECT_TRUE(child->encodedNormals.empty());
    EXPECT_EQ(child->getFlags(TSMesh::UseEncodedNormals), 0u);
    EXPECT_TRUE(parent->hasMaterial(0));
    EXPECT_FALSE(parent->hasMaterial(1));
    // A loaded mesh already has texture coordinates set 1.
    ToolVector<Point2F> uvs;
    EXPECT_FALSE(const_cast<TSMesh*>(parent)->setUVs(1, uvs));
    // The box's radius was stored as an integer.
    EXPECT_EQ(parent->radius, F32(S32(parent->radius)));
    // Slot 4 is the empty detail of the arm.
    EXPECT_EQ(shape->meshes[4], nullptr);
}

TEST_F(MeshRecord, ChildOfASkippedParentCopiesItsVertices) {
    TSShape::smNumSkipLoadDetails = 1;
    TSShape* shape = load("sample-v25.dts");
    // The setting is static, so it is put back before the first assertion: a failing ASSERT leaves
    // the test at once and would pass the skip on to later tests.
    TSShape::smNumSkipLoadDetails = 0;
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->meshes[0], nullptr);
    const TSMesh* child = shape->meshes[1];
    ASSERT_TRUE(child);
    // With mesh 0 skipped, the expected vertices come from a second sample file loaded in full.
    TSShape* full = load("sample-v22.dts");
    ASSERT_TRUE(full);
    ASSERT_EQ(child->vertices.size(), full->meshes[0]->vertices.size());
    EXPECT_EQ(0, std::memcmp(child->vertices.address(), full->meshes[0]->vertices.address(),
                             child->vertices.size() * sizeof(TSVert)));
    // Detail 0 draws what detail 1 draws.
    EXPECT_EQ(shape->details[0].objectDetail, 1);
}

TEST_F(MeshRecord, EmptyMaterialSetAndMinimalRecord) {
    std::unique_ptr<TSShape> shape(readBytes(meshRecordShape(-1, 2, 1, 3)));
    ASSERT_TRUE(shape);
    TSMesh* mesh = shape->meshes[0];
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->radius, 1.0f);
    EXPECT_EQ(mesh->getNumPolys(), 1);
    EXPECT_EQ(shape->details[0].polyCount, 1);
    TSDrawPrimitive p = mesh->primitives[0];
    p.materialAndType |= TSDrawPrimitive::NoMaterial;
    mesh->primitives[0] = p;
    // The used material bits are derived from the primitives, so init has to run again after the
    // edit. Bit 0 is expected even though the only primitive has no material, and hasMaterial must
    // still answer false.
    mesh->init();
    EXPECT_EQ(mesh->usedMaterialBits, 1u);
    EXPECT_FALSE(mesh->hasMaterial(0));
}

} // namespace

// The mesh type comes from the record's class; a flags word that also carries type bits leaves
// the type as it was and keeps its real flags (decided).
TEST_F(MeshRecord, TypeBitsInTheFlagsWordAreDropped_DecidedDeviation) {
    TSShape* shape = load("sample-v25.dts");
    ASSERT_TRUE(shape);
    const TSMesh* mesh = shape->meshes[0];
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->getMeshType(), U32(TSMesh::StandardMeshType));
    TSShapeAlloc& a = TSShape::alloc;
    // The allocator is shared by all shapes: disassemble writes into its buffers and assembleMesh
    // reads from whatever setRead last gave it. The buffers are copied out first, and the copies
    // must outlive the assembly.
    a.setWrite();
    mesh->disassemble();
    std::vector<S32> b32 = a.getBuffer32();
    std::vector<S16> b16 = a.getBuffer16();
    std::vector<S8> b8 = a.getBuffer8();
    // The flags word is the last word before the closing guard.
    ASSERT_GE(b32.size(), 2u);
    // Writing masks the type bits out of the flags word, so the test has to put some in by hand.
    ASSERT_EQ(U32(b32[b32.size() - 2]), mesh->typeAndFlags & ~U32(TSMesh::TypeMask));
    b32[b32.size() - 2] |= S32(TSMesh::SortedMeshType);
    a.setRead(b32.data(), U32(b32.size()), b16.data(), U32(b16.size()), b8.data(), U32(b8.size()), false);
    std::unique_ptr<TSMesh> back(TSMesh::assembleMesh(TSMesh::StandardMeshType, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getMeshType(), U32(TSMesh::StandardMeshType));
    // The whole word is compared, so a lost flag would fail here as surely as a changed type.
    EXPECT_EQ(back->typeAndFlags, mesh->typeAndFlags);
}
