// Skinned meshes: weight pruning and spreading, runs of at most 127 vertices, and the skinned
// positions and normals against linear blend skinning computed with Eigen.
#include "ts/tsShapeInstance.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace {

// A skin mesh over arrays the test owns.
struct SkinFixture {
    std::vector<TSVert> verts;
    std::vector<MatrixF> inits;
    std::vector<S32> vi, bi, nodes;
    std::vector<F32> w;
    TSSkinMesh mesh;

    void add(S32 vertex, S32 bone, F32 weight) {
        vi.push_back(vertex);
        bi.push_back(bone);
        w.push_back(weight);
    }
    void finish(S32 bones) {
        inits.resize(U32(bones));
        nodes.resize(U32(bones));
        for (S32 b = 0; b < bones; ++b) {
            inits[U32(b)].identity();
            inits[U32(b)].setPosition(Point3F(0, 0, -F32(b)));
            nodes[U32(b)] = b;
        }
        mesh.initialVerts.set(verts.data(), U32(verts.size()));
        mesh.initialTransforms.set(inits.data(), U32(inits.size()));
        mesh.vertexIndex.set(vi.data(), U32(vi.size()));
        mesh.boneIndex.set(bi.data(), U32(bi.size()));
        mesh.weight.set(w.data(), U32(w.size()));
        mesh.nodeIndex.set(nodes.data(), U32(nodes.size()));
        mesh.init();
    }
};

Eigen::Matrix4f eig(const MatrixF& m) {
    Eigen::Matrix4f e;
    for (U32 r = 0; r < 4; ++r)
        for (U32 c = 0; c < 4; ++c)
            e(r, c) = m[MatrixF::idx(c, r)];
    return e;
}

} // namespace

TEST(TSSkinMesh, RunsAreCappedAt127) {
    SkinFixture f;
    f.verts.resize(300);
    for (S32 v = 0; v < 300; ++v)
        f.add(v, 0, 1.0f);
    f.finish(1);
    ASSERT_EQ(f.mesh.boneEntries.size(), 3u);
    EXPECT_EQ(f.mesh.boneEntries[0].vertexCount, 127);
    EXPECT_EQ(f.mesh.boneEntries[1].vertexCount, 127);
    EXPECT_EQ(f.mesh.boneEntries[2].vertexCount, 46);
    // A second preparation changes nothing.
    f.mesh.init();
    EXPECT_EQ(f.mesh.boneEntries.size(), 3u);
}

TEST(TSSkinMesh, WeightsArePrunedAtOneHundredthAndSpread) {
    SkinFixture f;
    f.verts.resize(3);
    // Vertex 0: 0.01 exactly is dropped and spread over the two others.
    f.add(0, 0, 0.59f);
    f.add(0, 1, 0.4f);
    f.add(0, 2, 0.01f);
    // Vertex 1: seven weights above 0.01; the seventh is spread over the first six.
    for (S32 b = 0; b < 7; ++b)
        f.add(1, b, 1.0f / 7.0f);
    // Vertex 2: the same bones as vertex 0 in another order share its run.
    f.add(2, 1, 0.5f);
    f.add(2, 0, 0.5f);
    f.finish(7);
    // Runs: two 2-bone vertices, then the 6-bone one.
    ASSERT_EQ(f.mesh.boneEntries.size(), 2u);
    EXPECT_EQ(f.mesh.boneEntries[0].vertexCount, 2);
    EXPECT_EQ(f.mesh.boneEntries[0].boneCount, 2);
    EXPECT_EQ(f.mesh.boneEntries[1].boneCount, 6);
    const S32 v0 = f.mesh.vertexOrder[0] == 0 ? 0 : 1;
    EXPECT_NEAR(f.mesh.pairWeights[2 * U32(v0)], 0.595f, 1e-6f);
    EXPECT_NEAR(f.mesh.pairWeights[2 * U32(v0) + 1], 0.405f, 1e-6f);
    ASSERT_EQ(f.mesh.multiWeights.size(), 6u);
    for (F32 x : f.mesh.multiWeights)
        EXPECT_NEAR(x, 1.0f / 7.0f + 1.0f / 42.0f, 1e-6f);
}

TEST(TSSkinMesh, AgreesWithLinearBlendSkinning) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<F32> u(-1.0f, 1.0f);
    std::uniform_int_distribution<S32> bone(0, 3), count(1, 4);
    SkinFixture f;
    const S32 n = 200;
    f.verts.resize(U32(n));
    std::vector<std::vector<std::pair<S32, F32>>> weights(static_cast<size_t>(n));
    for (S32 v = 0; v < n; ++v) {
        f.verts[U32(v)].position.set(u(rng), u(rng), u(rng) + 1.5f);
        Point3F nn(u(rng), u(rng), u(rng));
        nn.normalize();
        f.verts[U32(v)].normal = nn;
        // Distinct bones, weights summing to one.
        const S32 k = count(rng);
        F32 sum = 0;
        std::vector<std::pair<S32, F32>> ws;
        for (S32 b = 0; b < 4 && S32(ws.size()) < k; ++b)
            if (k == 4 || bone(rng) < 2) {
                ws.emplace_back(b, 0.2f + std::fabs(u(rng)));
                sum += ws.back().second;
            }
        if (ws.empty()) {
            ws.emplace_back(bone(rng), 1.0f);
            sum = 1.0f;
        }
        for (auto& [b, x] : ws) {
            x /= sum;
            f.add(v, b, x);
        }
        weights[U32(v)] = ws;
    }
    f.finish(4);

    std::vector<MatrixF> nodes(4);
    for (MatrixF& m : nodes) {
        QuatF q(u(rng), u(rng), u(rng), u(rng));
        q.normalize();
        TSTransform::setMatrix(q, Point3F(u(rng), u(rng), u(rng)), &m);
    }
    TSShapeInstance::ObjectInstance::smTransforms = nodes.data();
    TSMeshInstance inst(&f.mesh);
    f.mesh.updateSkin(inst);
    const TSVert* out = f.mesh.renderVerts;
    ASSERT_NE(out, nullptr);
    for (S32 v = 0; v < n; ++v) {
        const auto& ws = weights[U32(v)];
        Eigen::Vector4f p(0, 0, 0, 0), nr(0, 0, 0, 0);
        const Point3F& sp = f.verts[U32(v)].position;
        const Point3F& sn = f.verts[U32(v)].normal;
        for (const auto& [b, x] : ws) {
            const Eigen::Matrix4f m = eig(nodes[U32(b)]) * eig(f.inits[U32(b)]);
            // A vertex with one bone is moved by it whole.
            const F32 wt = ws.size() == 1 ? 1.0f : x;
            p += wt * (m * Eigen::Vector4f(sp.x, sp.y, sp.z, 1));
            nr += wt * (m * Eigen::Vector4f(sn.x, sn.y, sn.z, 0));
        }
        EXPECT_NEAR(out[v].position.x, p.x(), 1e-4f) << v;
        EXPECT_NEAR(out[v].position.y, p.y(), 1e-4f) << v;
        EXPECT_NEAR(out[v].position.z, p.z(), 1e-4f) << v;
        EXPECT_NEAR(out[v].normal.x, nr.x(), 1e-4f) << v;
        EXPECT_NEAR(out[v].normal.y, nr.y(), 1e-4f) << v;
        EXPECT_NEAR(out[v].normal.z, nr.z(), 1e-4f) << v;
    }
    // The next update writes the other half of the instance's buffer.
    f.mesh.updateSkin(inst);
    EXPECT_EQ(f.mesh.renderVerts, out + n);
    f.mesh.updateSkin(inst);
    EXPECT_EQ(f.mesh.renderVerts, out);
    TSShapeInstance::ObjectInstance::smTransforms = nullptr;
}
