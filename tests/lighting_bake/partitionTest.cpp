// The partition tree against a brute-force scan, its filing rules at the splitting planes and
// its stop on boxes that cannot be split; the static-mesh shadow test and its per-mesh cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "interior/constructorSimpleMesh.h"
#include "light/lightManager.h"
#include "lighting/bvpt.h"
#include "lighting/shadowObjects.h"

namespace {

using Tree = BVPT<int>;

Box3F box(F32 x0, F32 y0, F32 z0, F32 x1, F32 y1, F32 z1) {
    return Box3F(x0, y0, z0, x1, y1, z1);
}

U32 depthOf(const Tree& node, int object, U32 depth = 0) {
    for (int o : node.getObjects())
        if (o == object)
            return depth;
    for (const Tree* child : {node.getPositiveChild(), node.getNegativeChild()})
        if (child) {
            const U32 d = depthOf(*child, object, depth + 1);
            if (d != ~0u)
                return d;
        }
    return ~0u;
}

TEST(PartitionTree, ChoosesTheLongestAllowedAxisThroughTheCentre) {
    struct Case {
        Box3F box;
        Tree::axisType excluded;
        Tree::axisType axis;
        F32 d;
    } cases[] = {
        {box(0, 0, 0, 4, 2, 2), Tree::AxisNone, Tree::AxisX, -2},
        {box(0, 0, 0, 4, 2, 2), Tree::AxisX, Tree::AxisY, -1}, // tie y/z keeps y
        {box(0, 0, 0, 2, 2, 6), Tree::AxisNone, Tree::AxisZ, -3},
        {box(0, -4, 0, 2, 2, 2), Tree::AxisY, Tree::AxisX, -1},
        {box(1, 1, 1, 1, 1, 1), Tree::AxisNone, Tree::AxisNone, 0}, // zero extent: no axis
        {box(0, 0, 0, 4, 0, 0), Tree::AxisX, Tree::AxisNone, 0},
    };
    for (const Case& c : cases) {
        Tree tree(c.box, c.excluded);
        EXPECT_EQ(tree.getAxis(), c.axis);
        EXPECT_FLOAT_EQ(tree.getPlane().d, c.d);
        EXPECT_EQ(tree.getExcludedAxis(), c.excluded);
    }
    Tree reset;
    EXPECT_EQ(reset.getAxis(), Tree::AxisNone);
    EXPECT_EQ(reset.getBox().min.x, 3.4028235e38f);
    EXPECT_EQ(reset.getBox().max.z, -3.4028235e38f);
}

TEST(PartitionTree, FilesObjectsByTheSideOfThePlane) {
    Tree tree(box(0, 0, 0, 8, 8, 8), Tree::AxisNone);
    tree.storeObject(box(3, 1, 1, 5, 2, 2), 1); // straddles x = 4
    tree.storeObject(box(2, 1, 1, 4, 2, 2), 2); // touches the plane from the negative side
    tree.storeObject(box(4.5f, 1, 1, 5, 2, 2), 3);
    ASSERT_EQ(tree.getObjects().size(), 1u);
    EXPECT_EQ(tree.getObjects()[0], 1);
    ASSERT_TRUE(tree.getNegativeChild());
    ASSERT_TRUE(tree.getPositiveChild());
    EXPECT_NE(depthOf(*tree.getNegativeChild(), 2), ~0u);
    EXPECT_EQ(depthOf(*tree.getPositiveChild(), 2), ~0u);
    EXPECT_EQ(tree.getNegativeChild()->getBox().max.x, 4.0f);
    EXPECT_EQ(tree.getPositiveChild()->getBox().min.x, 4.0f);

    // A segment wholly on the positive side never meets what the negative side holds.
    Vector<int> out;
    tree.collectObjectsUnclipped(Point3F(4.6f, 1.5f, 1.5f), Point3F(7, 1.5f, 1.5f), out);
    EXPECT_TRUE(std::find(out.begin(), out.end(), 2) == out.end());
    EXPECT_TRUE(std::find(out.begin(), out.end(), 3) != out.end());

    tree.clear();
    EXPECT_EQ(tree.getAxis(), Tree::AxisNone);
    EXPECT_FALSE(tree.getPositiveChild());
    EXPECT_TRUE(tree.getObjects().empty());
}

TEST(PartitionTree, StopsAtANodeWithoutAxisOrAtDepth32) {
    // A point-sized box keeps landing on one side: the descent ends at depth 32.
    Tree tree(box(0, 0, 0, 1, 1, 1), Tree::AxisNone);
    tree.storeObject(box(0, 0, 0, 0, 0, 0), 7);
    EXPECT_EQ(depthOf(tree, 7), U32(Tree::MaxDepth));
    // A flat root with only its excluded axis to split keeps everything at itself.
    Tree flat(box(0, 0, 0, 4, 0, 0), Tree::AxisX);
    flat.storeObject(box(1, 0, 0, 1, 0, 0), 8);
    EXPECT_EQ(depthOf(flat, 8), 0u);
    Vector<int> out;
    tree.collectObjectsClipped(Point3F(-1, -1, -1), Point3F(0.5f, 0.5f, 0.5f), out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(PartitionTree, ClipsOnlyEndsOutsideTheRootBox) {
    Tree tree(box(0, 0, 0, 8, 8, 8), Tree::AxisNone);
    tree.storeObject(box(7.5f, 1, 1, 8, 2, 2), 1);
    Vector<int> out;
    // The start exactly on the maximum counts as outside; the segment still enters the box.
    tree.collectObjectsClipped(Point3F(8, 1.5f, 1.5f), Point3F(6, 1.5f, 1.5f), out);
    EXPECT_EQ(out.size(), 1u);
    out.clear();
    // Wholly outside: nothing.
    tree.collectObjectsClipped(Point3F(9, 1.5f, 1.5f), Point3F(10, 1.5f, 1.5f), out);
    EXPECT_TRUE(out.empty());
}

// Every stored triangle whose box the segment meets is among the candidates, each at most once.
TEST(PartitionTree, CandidatesAreASupersetOfABruteForceScan) {
    std::mt19937 rng(58);
    std::uniform_real_distribution<F32> u(-50, 50), s(0.1f, 6);
    for (int round = 0; round < 4; ++round) {
        Tree tree(box(-60, -60, -60, 60, 60, 60), Tree::axisType(round));
        std::vector<Box3F> boxes;
        for (int i = 0; i < 2000; ++i) {
            const Point3F a(u(rng), u(rng), u(rng));
            const Point3F b = a + Point3F(s(rng), s(rng), round == 3 ? 0 : s(rng));
            boxes.push_back(Box3F(a, b));
            tree.storeObject(boxes.back(), i);
        }
        for (int q = 0; q < 300; ++q) {
            const Point3F p0(u(rng) * 1.4f, u(rng) * 1.4f, u(rng) * 1.4f);
            const Point3F p1(u(rng) * 1.4f, u(rng) * 1.4f, u(rng) * 1.4f);
            Vector<int> out;
            tree.collectObjectsClipped(p0, p1, out);
            std::set<int> got(out.begin(), out.end());
            ASSERT_EQ(got.size(), out.size()) << "duplicates";
            for (int i = 0; i < 2000; ++i)
                if (boxes[i].collideLine(p0, p1)) {
                    ASSERT_TRUE(got.count(i)) << "round " << round << " query " << q << " missed " << i;
                }
        }
    }
}

// A square of two triangles at z = 0 facing +z, strip order.
struct Square {
    ConstructorSimpleMesh mesh;
    explicit Square(bool translucent = false, U32 count = 4) {
        mesh.verts.push_back(Point3F(0, 0, 0));
        mesh.verts.push_back(Point3F(1, 0, 0));
        mesh.verts.push_back(Point3F(0, 1, 0));
        mesh.verts.push_back(Point3F(1, 1, 0));
        for (int i = 0; i < 4; ++i)
            mesh.norms.push_back(Point3F(0, 0, 1));
        ConstructorSimpleMesh::primitive p{};
        p.alpha = translucent;
        p.start = 0;
        p.count = count;
        mesh.primitives.push_back(p);
        mesh.bounds = Box3F(0, 0, -0.01f, 1, 1, 0.01f);
    }
};

class StaticMeshShadow : public ::testing::Test {
protected:
    void SetUp() override { lkShadowObjects::lkClearStaticMeshBVPTData(); }
    void TearDown() override { lkShadowObjects::lkClearStaticMeshBVPTData(); }
};

TEST_F(StaticMeshShadow, FrontFacingOpaqueTrianglesBlock) {
    Square sq;
    // From above (the front) through the square: blocked; from below: the back faces let it by.
    EXPECT_TRUE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, 5), Point3F(0.3f, 0.6f, -5), &sq.mesh));
    EXPECT_TRUE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.7f, 0.2f, 5), Point3F(0.7f, 0.2f, -5), &sq.mesh));
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, -5), Point3F(0.3f, 0.6f, 5), &sq.mesh));
    // Short of the surface, or beside it.
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, 5), Point3F(0.3f, 0.6f, 1), &sq.mesh));
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(1.5f, 0.5f, 5), Point3F(1.5f, 0.5f, -5), &sq.mesh));
    // Ending exactly on the surface is a hit (t = 1).
    EXPECT_TRUE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, 1), Point3F(0.3f, 0.6f, 0), &sq.mesh));

    Square glass(true), stub(false, 2);
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, 5), Point3F(0.3f, 0.6f, -5), &glass.mesh));
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.3f, 0.6f, 5), Point3F(0.3f, 0.6f, -5), &stub.mesh));
}

TEST_F(StaticMeshShadow, TheMeshTransformAndScalePlaceIt) {
    Square sq;
    sq.mesh.transform.setPosition(Point3F(10, 0, 0));
    sq.mesh.scale.set(2, 2, 2);
    // The square now covers x 10..12, y 0..2 at z = 0.
    EXPECT_TRUE(lkShadowObjects::lkCastRayStaticMesh(Point3F(11.5f, 1.5f, 3), Point3F(11.5f, 1.5f, -3), &sq.mesh));
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 3), Point3F(0.5f, 0.5f, -3), &sq.mesh));
}

TEST_F(StaticMeshShadow, EachMeshIsCachedOncePerPass) {
    Square a, b;
    const U32 before = lkShadowObjects::lkRecordsBuilt;
    lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &a.mesh);
    lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &a.mesh);
    lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &b.mesh);
    EXPECT_EQ(lkShadowObjects::lkRecordsBuilt - before, 2u);
    EXPECT_EQ(lkShadowObjects::lkObjectInfoStorage.size(), 2u);
    EXPECT_EQ(lkShadowObjects::lkGetObjectInfo(&a.mesh)->mTris.size(), 2u);
    lkShadowObjects::lkClearStaticMeshBVPTData();
    EXPECT_TRUE(lkShadowObjects::lkObjectInfoStorage.empty());
    lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &a.mesh);
    EXPECT_EQ(lkShadowObjects::lkRecordsBuilt - before, 3u);
}

TEST_F(StaticMeshShadow, ADeletedMeshsRecordIsNeverHandedToItsSuccessor) {
    // A mesh freed mid-pass and another made, possibly at the same address: the newcomer gets a
    // record of its own geometry, not the old one's.
    auto first = std::make_unique<Square>();
    EXPECT_TRUE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &first->mesh));
    first.reset();
    auto second = std::make_unique<Square>();
    second->mesh.transform.setPosition(Point3F(5, 0, 0));
    EXPECT_FALSE(lkShadowObjects::lkCastRayStaticMesh(Point3F(0.5f, 0.5f, 1), Point3F(0.5f, 0.5f, -1), &second->mesh));
}

// The double-precision segment test against a direct solve of the barycentric system.
TEST(StaticMeshShadowRay, TriangleTestAgreesWithADirectSolve) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<F64> u(-3, 3);
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const Point3D a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const Point3D s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng));
        const Point3D dir = e - s;
        // Solve s + t dir = a + v (b - a) + w (c - a) by Cramer's rule.
        const Point3D e1 = b - a, e2 = c - a, r = s - a;
        const Point3D m = mCross(e1, e2);
        const F64 det = -mDot(dir, m);
        if (std::fabs(det) < 1e-3)
            continue;
        const F64 t = mDot(r, m) / det;
        const F64 v = -mDot(dir, mCross(r, e2)) / det;
        const F64 w = -mDot(dir, mCross(e1, r)) / det;
        const F64 margin = 1e-6;
        const bool inside = t >= margin && t <= 1 - margin && v >= margin && w >= margin && v + w <= 1 - margin;
        const bool outside = t < -margin || t > 1 + margin || v < -margin || w < -margin || v + w > 1 + margin;
        F64 got;
        const bool hit = lkShadowObjects::castRayTriangle(s, dir, a, b, c, got);
        if (inside) {
            ++hits;
            ASSERT_TRUE(hit) << i;
            EXPECT_NEAR(got, t, 1e-9);
        } else if (outside) {
            ASSERT_FALSE(hit) << i;
        }
    }
    EXPECT_GT(hits, 500);
}

} // namespace
