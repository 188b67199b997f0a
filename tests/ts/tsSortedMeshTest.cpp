// Sorted meshes: the cluster tree walked back to front from the camera, material changes only
// between primitives of different materials, and the polygon count along the front links.
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "ts/tsGL.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

namespace {

// Three clusters of one primitive each, told apart by their index counts 3, 4 and 5: cluster 0
// splits on the plane y = 0 into cluster 1 (front) or 2 (back); 1 and 2 end the walk.
struct SortedFixture : ::testing::Test {
    std::vector<TSVert> verts = std::vector<TSVert>(6);
    std::vector<TSDrawPrimitive> prims;
    std::vector<S16> idx = {0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 4};
    std::vector<TSSortedMesh::Cluster> clusters;
    std::vector<S32> firstCluster = {0}, firstVertex = {0}, span = {6}, firstUV = {0};
    std::vector<Point2F> uvs = std::vector<Point2F>(6);
    TSSortedMesh mesh;
    TSMaterialList list;
    TSMeshInstance inst{&mesh};

    void SetUp() override {
        gltest::start();
        prims = {{0, 3, 0 | TSDrawPrimitive::Strip}, {3, 4, 0 | TSDrawPrimitive::Triangles}, {7, 5, 1}};
        clusters = {{0, 1, Point3F(0, 1, 0), 0.0f, 1, 2}, {1, 2, Point3F(0, 0, 1), 0, -1, -1},
                    {2, 3, Point3F(0, 0, 1), 0, -1, -1}};
        mesh.vertices.set(verts.data(), U32(verts.size()));
        mesh.primitives.set(prims.data(), U32(prims.size()));
        mesh.indices.set(idx.data(), U32(idx.size()));
        mesh.clusters.set(clusters.data(), U32(clusters.size()));
        mesh.frameFirstCluster.set(firstCluster.data(), 1);
        mesh.frameFirstVertex.set(firstVertex.data(), 1);
        mesh.frameVertexSpan.set(span.data(), 1);
        mesh.matFrameFirstUV.set(firstUV.data(), 1);
        mesh.frameVertexCount = 6;
        mesh.setUVs(1, ToolVector<Point2F>{uvs.data(), U32(uvs.size())});
        list.push_back("a", 3);
        list.push_back("b", 3);
        inst.materialList = &list;
    }
    void TearDown() override { gltest::stop(); }

    // Index counts of the draws made with the camera at `eye` (looking along +y).
    std::vector<std::string> drawsFrom(const Point3F& eye) {
        MatrixF cam(true);
        cam.setPosition(eye);
        cam.inverse();
        dglLoadMatrix(&cam);
        tsgl::Trace t;
        mesh.render(inst, 0, 0, false);
        std::vector<std::string> out;
        for (const std::string& c : t.matching("zuvedDrawElements"))
            out.push_back(c.substr(c.find(',') + 1, 1));
        return out;
    }
};

} // namespace

TEST_F(SortedFixture, WalkFollowsTheCameraSide) {
    EXPECT_EQ(drawsFrom(Point3F(0, 5, 0)), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(drawsFrom(Point3F(0, -5, 0)), (std::vector<std::string>{"3", "5"}));
    // Exactly on the plane: the back cluster.
    EXPECT_EQ(drawsFrom(Point3F(0, 0, 0)), (std::vector<std::string>{"3", "5"}));
    // Equal links are followed without a plane test.
    clusters[0].backCluster = 1;
    EXPECT_EQ(drawsFrom(Point3F(0, -5, 0)), (std::vector<std::string>{"3", "4"}));
}

TEST_F(SortedFixture, PrimitivesReachingPastTheFramesSpanAreLeftOut) {
    // The strip of cluster 0 names vertices 0-2, cluster 1's list 0-3, cluster 2's list 0-4.
    struct Case {
        S32 span;
        std::vector<std::string> front, back;
    } cases[] = {{6, {"3", "4"}, {"3", "5"}},
                 {5, {"3", "4"}, {"3", "5"}},
                 {4, {"3", "4"}, {"3"}},
                 {3, {"3"}, {"3"}},
                 {2, {}, {}}};
    for (const Case& c : cases) {
        span[0] = c.span;
        EXPECT_EQ(drawsFrom(Point3F(0, 5, 0)), c.front) << c.span;
        EXPECT_EQ(drawsFrom(Point3F(0, -5, 0)), c.back) << c.span;
    }
}

TEST_F(SortedFixture, MaterialIsAppliedOnlyWhenItChanges) {
    MatrixF cam(true);
    cam.setPosition(Point3F(0, 5, 0));
    cam.inverse();
    dglLoadMatrix(&cam);
    tsgl::Trace t;
    mesh.render(inst, 0, 0, false);
    // A strip and a list of material 0: one setup; then material 1 when its cluster comes.
    EXPECT_EQ(t.matching("zuvedBindTexture").size(), 1u);
    clusters[1].frontCluster = clusters[1].backCluster = 2;
    tsgl::Trace u;
    mesh.render(inst, 0, 0, false);
    EXPECT_EQ(u.matching("zuvedBindTexture").size(), 2u);
    tsgl::Trace none;
    mesh.render(inst, 0, 0, true);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(SortedFixture, PolygonsCountAlongTheFrontLinksAndLoopsEnd_Deviation) {
    // Strips of 3, 4 and 5 indices chained by their front links: 1 + 2 + 3.
    prims[1].materialAndType = TSDrawPrimitive::Strip;
    prims[2].materialAndType = 1 | TSDrawPrimitive::Strip;
    clusters[1].frontCluster = clusters[1].backCluster = 2;
    EXPECT_EQ(mesh.getNumPolys(), 6);
    // A loop in the links visits each cluster once.
    clusters[2].frontCluster = clusters[2].backCluster = 0;
    EXPECT_EQ(mesh.getNumPolys(), 6);
    EXPECT_EQ(drawsFrom(Point3F(0, 5, 0)).size(), 3u);
}
