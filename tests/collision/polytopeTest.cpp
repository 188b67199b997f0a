#include "collision/polytope.h"
#include "collisionTestUtil.h"

namespace {

SimObject* const kObject = reinterpret_cast<SimObject*>(0x4000);

// Every vertex reachable from a volume's chain.
std::vector<Point3F> volumePoints(const Polytope& p, U32 volume, U32* edges = nullptr) {
    std::vector<Point3F> out;
    U32 n = 0;
    for (S32 e = p.volumeList[volume].edgeList; e >= 0; e = p.edgeList[e].next, n++)
        for (S32 v : p.edgeList[e].vertex)
            out.push_back(p.vertexList[v].point);
    if (edges)
        *edges = n;
    return out;
}

TEST(Polytope, BuildBoxIsOneVolumeOfTwelveEdges) {
    Polytope p;
    p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
    ASSERT_EQ(p.volumeList.size(), 1u);
    EXPECT_FALSE(p.didIntersect());
    U32 edges = 0;
    volumePoints(p, 0, &edges);
    EXPECT_EQ(edges, 12u);
    // Each edge lies on both its faces.
    for (const Polytope::Edge& e : p.edgeList)
        for (S32 f : e.face)
            for (S32 v : e.vertex)
                EXPECT_NEAR(p.faceList[f].plane.distToPlane(p.vertexList[v].point), 0.0f, 1e-6f);
}

TEST(Polytope, SplitCases) {
    BSPNode leaf;
    leaf.material = 42;
    {
        SCOPED_TRACE("a leaf at the root copies the whole box");
        Polytope p;
        p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
        p.intersect(kObject, &leaf);
        ASSERT_EQ(p.volumeList.size(), 2u);
        EXPECT_EQ(p.volumeList[1].material, 42u);
        EXPECT_EQ(p.volumeList[1].object, kObject);
        EXPECT_EQ(p.volumeList[1].edgeList, p.volumeList[0].edgeList);
    }
    {
        SCOPED_TRACE("a box wholly in front of a node without a front child is dropped");
        BSPNode node;
        node.plane = PlaneF(1, 0, 0, 1); // x = -1, box in front
        node.back = &leaf;
        Polytope p;
        p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
        p.intersect(kObject, &node);
        EXPECT_FALSE(p.didIntersect());
    }
    {
        SCOPED_TRACE("a cut whose back child is a leaf keeps the back half and the cut");
        BSPNode node;
        node.plane = PlaneF(1, 0, 0, -0.5f); // x = 0.5
        node.back = &leaf;
        Polytope p;
        p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
        p.intersect(kObject, &node);
        ASSERT_EQ(p.volumeList.size(), 2u);
        U32 edges = 0;
        const std::vector<Point3F> pts = volumePoints(p, 1, &edges);
        EXPECT_EQ(edges, 12u);
        for (const Point3F& q : pts)
            EXPECT_LE(q.x, 0.5f + 1e-6f);
        U32 cutEdges = 0;
        const S32 cutFace = S32(p.faceList.size()) - 1; // F + 1, the node plane itself
        for (S32 e = p.volumeList[1].edgeList; e >= 0; e = p.edgeList[e].next)
            cutEdges += p.edgeList[e].face[1] == cutFace;
        EXPECT_EQ(cutEdges, 4u);
    }
}

TEST(Polytope, FindCollisionSkipsTheBoxesOwnCorners) {
    BSPNode leaf;
    leaf.material = 3;
    BSPNode node;
    node.plane = PlaneF(1, 0, 0, -0.5f);
    node.back = &leaf;
    Polytope p;
    p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
    Polytope::Collision none;
    EXPECT_FALSE(p.findCollision(Point3F(1, 0, 0), &none));
    p.intersect(kObject, &node);
    Polytope::Collision c;
    // Against +x the box corner at x = 0 would be furthest, but only cut vertices count.
    ASSERT_TRUE(p.findCollision(Point3F(-1, 0, 0), &c));
    EXPECT_NEAR(c.point.x, 0.5f, 1e-6f);
    EXPECT_EQ(c.material, 3u);
    EXPECT_EQ(c.object, kObject);
    expectPlane(c.plane, 1, 0, 0, -0.5f);
}

TEST(Polytope, ExtrudeFaceBuildsThePrismItSweeps) {
    Polytope box;
    box.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
    Polytope prism;
    box.extrudeFace(5, Point3F(0, 0, 2), &prism); // the top face, moved up by 2
    EXPECT_EQ(prism.vertexList.size(), 8u);
    EXPECT_EQ(prism.faceList.size(), 6u);
    ASSERT_EQ(prism.edgeList.size(), 12u);
    ASSERT_EQ(prism.volumeList.size(), 1u);
    expectPlane(prism.faceList[0].plane, 0, 0, -1, 1);
    expectPlane(prism.faceList[1].plane, 0, 0, 1, -1);
    for (const Polytope::Edge& e : prism.edgeList) {
        EXPECT_NE(e.face[0], e.face[1]) << "every edge between two faces";
        // Faces 0 and 1 are the face's own plane, inverted and as it is (not moved); the side
        // faces hold their edges.
        for (S32 f : e.face)
            for (S32 v : e.vertex)
                if (f >= 2) {
                    EXPECT_NEAR(prism.faceList[f].plane.distToPlane(prism.vertexList[v].point), 0.0f, 1e-5f);
                }
    }
    EXPECT_EQ(prism.edgeList.last().next, -1);
}

// A split stamps its vertices 2s and 2s + 1; the sweep must not take either for its own mark.
TEST(Polytope, ExtrudeFaceAfterASplitSweepsEveryVertex) {
    for (int splits = 1; splits <= 3; splits++) {
        SCOPED_TRACE(splits);
        BSPNode leaf;
        BSPNode node;
        node.plane = PlaneF(1, 0, 0, -0.5f);
        node.back = &leaf;
        Polytope box;
        box.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
        for (int i = 0; i < splits; i++)
            box.intersect(kObject, &node);
        Polytope prism;
        box.extrudeFace(5, Point3F(0, 0, 2), &prism);
        EXPECT_EQ(prism.vertexList.size(), 8u);
        ASSERT_EQ(prism.edgeList.size(), 12u);
        for (const Polytope::Edge& e : prism.edgeList) {
            EXPECT_NE(e.face[0], e.face[1]);
            for (S32 v : e.vertex)
                ASSERT_TRUE(v >= 0 && v < S32(prism.vertexList.size()));
        }
    }
}

// Three nested cuts take stamps 1 to 3, so the collision walk's stamp is 4: the vertices the
// second cut tagged 4 (its front, which no later cut touches) must still be seen.
TEST(Polytope, FindCollisionAfterNestedCutsSeesEveryCutVertex) {
    BSPNode leaf1, leaf2;
    leaf1.material = 1;
    leaf2.material = 2;
    BSPNode a, b, c;
    a.plane = PlaneF(1, 0, 0, -0.5f); // x = 0.5: the half x > 0.5 goes on
    a.front = &b;
    b.plane = PlaneF(0, 1, 0, -0.5f); // y = 0.5
    b.front = &leaf1;
    b.back = &c;
    c.plane = PlaneF(0, 0, 1, -0.5f); // z = 0.5
    c.front = &leaf2;
    Polytope p;
    p.buildBox(MatrixF(true), Box3F(0, 0, 0, 1, 1, 1));
    p.intersect(kObject, &a);
    ASSERT_EQ(p.volumeList.size(), 3u);
    Polytope::Collision hit;
    // Furthest along +y among the cut vertices: the first cut's edge at y = 1, in leaf 1.
    ASSERT_TRUE(p.findCollision(Point3F(0, -1, 0), &hit));
    EXPECT_NEAR(hit.point.x, 0.5f, 1e-6f);
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-6f);
    EXPECT_EQ(hit.material, 1u);
}

TEST(Polytope, SegmentPlaneIntersection) {
    Polytope p;
    EXPECT_FALSE(p.intersect(PlaneF(0, 0, 1, 0), Point3F(0, 0, 1), Point3F(1, 0, 1)));
    ASSERT_TRUE(p.intersect(PlaneF(0, 0, 1, -1), Point3F(0, 0, 0), Point3F(0, 0, 4)));
    expectNear(p.vertexList.last().point, Point3F(0, 0, 1));
}

} // namespace
