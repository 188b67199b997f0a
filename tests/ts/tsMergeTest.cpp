// Detail merging drawn through the GL emulation and the software graphics processor: a lathe
// whose top two rings fall one ring and turn one segment each, and a skinned tube, bent by its
// animation, whose top two rings do the same. At the bottom of their detail they must look exactly
// as the same shapes written with the merge already done (the generator's baked copies); merges of
// each vertex into itself change nothing; and however often they are drawn, the shapes' own data
// stays as loaded.
#include "GoldenImage.h"
#include "chessScene.h"
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "gfx/zuvEd.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

// Where the lathe and the tube stand: side by side before a camera looking along -x; the tube
// bends away from the lathe. A second pair stands behind them.
const Point3F kLatheAt(0, -1.0f, 0), kTubeAt(0, -0.1f, 0);
const Point3F kLatheBehind(-2.5f, -2.6f, 0), kTubeBehind(-2.5f, 1.6f, 0);

struct Merge : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        gltest::start();
        GL_Init();
        chessScene::install();
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
    }
    void TearDown() override {
        TSShapeInstance::resetRenderState();
        chessScene::remove();
        gltest::stop();
    }
    // A fresh frame from the one camera of these pictures.
    void frame() { view = chessScene::camera(Point3F(5, 0, 1.4f), Point3F(0, 0, 0.9f), kWidth, kHeight); }
    void draw(TSShapeInstance& inst, const Point3F& at, F32 intra) { chessScene::draw(inst, view, at, 0, intra); }
    std::vector<U8> shot() {
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }
    TSShape* load(const char* file) {
        TSShape* s = shapetest::load(file);
        EXPECT_NE(s, nullptr) << file;
        return s;
    }
    // An instance of a skinned tube, bent as far as its animation goes.
    std::unique_ptr<TSShapeInstance> bent(TSShape* tube) {
        auto inst = std::make_unique<TSShapeInstance>(tube, true);
        TSThread* t = inst->addThread();
        EXPECT_NE(t, nullptr);
        if (t)
            inst->setSequence(t, 0, 1.0f);
        return inst;
    }
    // The lathe and the tube drawn in one frame at the given intra-details.
    std::vector<U8> pair(TSShapeInstance& lathe, F32 latheIntra, TSShapeInstance& tube, F32 tubeIntra) {
        frame();
        draw(lathe, kLatheAt, latheIntra);
        draw(tube, kTubeAt, tubeIntra);
        return shot();
    }

    MatrixF view;
};

// Pixels whose colour differs at all.
size_t differing(const std::vector<U8>& a, const std::vector<U8>& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

// Every array of a shape's meshes a draw may touch, as bytes: vertex records, skin source
// records and texture coordinates.
std::vector<U8> meshData(const TSShape& shape) {
    std::vector<U8> out;
    auto add = [&out](const void* p, size_t n) {
        const U8* b = static_cast<const U8*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (TSMesh* m : shape.meshes) {
        if (!m)
            continue;
        add(m->vertices.address(), m->vertices.size() * sizeof(TSVert));
        ToolVector<Point2F> uvs;
        if (m->getUVs(1, uvs))
            add(uvs.address(), uvs.size() * sizeof(Point2F));
        if (const TSSkinMesh* s = dynamic_cast<const TSSkinMesh*>(m))
            add(s->initialVerts.address(), s->initialVerts.size() * sizeof(TSVert));
    }
    return out;
}

} // namespace

// At the bottom of the detail each merged vertex takes its target's position, texture coordinate
// and normal (a target that is merged itself gives its own place before merging): the picture is
// the baked shapes' to the pixel, and differs from the one at the top. Before, the positions and
// texture coordinates were put back before the queued draw read them, so nothing changed, and the
// skinned tube morphed its unskinned source records, which are not drawn.
TEST_F(Merge, BottomOfTheDetailDrawsAsTheBakedShapesGolden) {
    TSShape *lathe = load("merge.dts"), *latheBaked = load("merge-baked.dts");
    TSShape *tube = load("skin-merge.dts"), *tubeBaked = load("skin-merge-baked.dts");
    ASSERT_TRUE(lathe && latheBaked && tube && tubeBaked);
    ASSERT_EQ(lathe->meshes[0]->mergeTargets.size(), 26u);
    ASSERT_EQ(tube->meshes[0]->mergeTargets.size(), 26u);
    ASSERT_EQ(latheBaked->meshes[0]->mergeTargets.size(), 0u);

    TSShapeInstance l(lathe, true), lb(latheBaked, true);
    auto t = bent(tube), tb = bent(tubeBaked);
    const std::vector<U8> top = pair(l, 1.0f, *t, 1.0f);
    const std::vector<U8> bottom = pair(l, 0.0f, *t, 0.0f);
    const std::vector<U8> baked = pair(lb, 1.0f, *tb, 1.0f);
    EXPECT_EQ(differing(bottom, baked), 0u);
    EXPECT_GT(differing(top, bottom), 500u);
    // Each shape alone: the lathe's merge and the tube's, each where it is drawn.
    const std::vector<U8> latheOnly = pair(l, 0.0f, *t, 1.0f);
    const std::vector<U8> latheOnlyBaked = pair(lb, 1.0f, *t, 1.0f);
    EXPECT_EQ(differing(latheOnly, latheOnlyBaked), 0u);
    const std::vector<U8> tubeOnly = pair(l, 1.0f, *t, 0.0f);
    const std::vector<U8> tubeOnlyBaked = pair(l, 1.0f, *tb, 1.0f);
    EXPECT_EQ(differing(tubeOnly, tubeOnlyBaked), 0u);
    EXPECT_GT(differing(top, tubeOnly), 200u);
    EXPECT_TRUE(matchesGolden("shape_merge_bottom", bottom, kWidth, kHeight, 2));
}

// A lit skinned tube whose every vertex merges into itself looks as the tube without merges at any
// intra-detail. Before, the draw put the unskinned source normals into the skinned records it
// drew, which changed the lighting of the whole tube.
TEST_F(Merge, MergesIntoThemselvesChangeNoPixelOfALitSkinnedTube) {
    TSShape *plain = load("skin.dts"), *self = load("skin-self-merge.dts");
    ASSERT_TRUE(plain && self);
    ASSERT_EQ(self->meshes[0]->mergeTargets.size(), 117u);
    auto p = bent(plain), s = bent(self);
    auto picture = [&](TSShapeInstance& inst, F32 intra) {
        frame();
        draw(inst, kTubeAt, intra);
        return shot();
    };
    const std::vector<U8> reference = picture(*p, 1.0f);
    for (F32 intra : {1.0f, 0.5f, 0.0f})
        EXPECT_EQ(differing(picture(*s, intra), reference), 0u) << "intra-detail " << intra;
}

// Drawn five times half-way down the detail, both shapes keep the data they were loaded with and
// give the same picture every time. Before, the skinned tube's merge morphed its own source
// normals and never put them back, so each draw lit it differently.
TEST_F(Merge, RepeatedDrawsHalfWayLeaveTheShapesAndThePictureAsTheyWereGolden) {
    TSShape *lathe = load("merge.dts"), *tube = load("skin-merge.dts");
    ASSERT_TRUE(lathe && tube);
    const std::vector<U8> latheData = meshData(*lathe), tubeData = meshData(*tube);
    TSShapeInstance l(lathe, true);
    auto t = bent(tube);
    const std::vector<U8> first = pair(l, 0.5f, *t, 0.5f);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(differing(pair(l, 0.5f, *t, 0.5f), first), 0u) << "draw " << i + 1;
    EXPECT_TRUE(meshData(*lathe) == latheData);
    EXPECT_TRUE(meshData(*tube) == tubeData);
    EXPECT_TRUE(matchesGolden("shape_merge_halfway", first, kWidth, kHeight, 2));
}

// Two instances of each shape in one frame, one at the top of the detail and one at its bottom, in
// either order: each is drawn as it alone would be, though they share their vertex arrays and the
// processor reads them only when it runs the queue.
TEST_F(Merge, InstancesAtTheTopAndBottomOfTheDetailInOneFrame) {
    TSShape *lathe = load("merge.dts"), *latheBaked = load("merge-baked.dts");
    TSShape *tube = load("skin-merge.dts"), *tubeBaked = load("skin-merge-baked.dts");
    ASSERT_TRUE(lathe && latheBaked && tube && tubeBaked);
    TSShapeInstance l1(lathe, true), l2(lathe, true), lb(latheBaked, true);
    auto t1 = bent(tube), t2 = bent(tube), tb = bent(tubeBaked);
    auto scene = [&](TSShapeInstance& topLathe, TSShapeInstance& bottomLathe, F32 bottomLatheIntra,
                     TSShapeInstance& topTube, TSShapeInstance& bottomTube, F32 bottomTubeIntra, bool bottomFirst) {
        frame();
        if (bottomFirst) {
            draw(bottomLathe, kLatheBehind, bottomLatheIntra);
            draw(bottomTube, kTubeBehind, bottomTubeIntra);
        }
        draw(topLathe, kLatheAt, 1.0f);
        draw(topTube, kTubeAt, 1.0f);
        if (!bottomFirst) {
            draw(bottomLathe, kLatheBehind, bottomLatheIntra);
            draw(bottomTube, kTubeBehind, bottomTubeIntra);
        }
        return shot();
    };
    for (bool bottomFirst : {false, true}) {
        const std::vector<U8> reference = scene(l1, lb, 1.0f, *t1, *tb, 1.0f, bottomFirst);
        const std::vector<U8> merged = scene(l1, l2, 0.0f, *t1, *t2, 0.0f, bottomFirst);
        EXPECT_EQ(differing(merged, reference), 0u) << (bottomFirst ? "bottom first" : "top first");
    }
}

// A mesh flagged for encoded normals draws the float normals here (the encoded ones are passed
// over when a shape loads), so the normals its merge morphs are put back like any other's; the
// flag does not leave them morphed. Before, each draw moved them further.
TEST_F(Merge, EncodedNormalsFlagStillPutsBackMergedNormals_DeviationFromTheFlagSkippingTheRestore) {
    TSShape* lathe = load("merge.dts");
    ASSERT_TRUE(lathe);
    TSMesh* mesh = lathe->meshes[0];
    const U32 flags = mesh->typeAndFlags;
    mesh->setFlags(TSMesh::UseEncodedNormals);
    const std::vector<U8> data = meshData(*lathe);
    TSShapeInstance l(lathe, true);
    frame();
    draw(l, kLatheAt, 0.5f);
    const std::vector<U8> first = shot();
    for (int i = 1; i < 5; ++i) {
        frame();
        draw(l, kLatheAt, 0.5f);
        EXPECT_EQ(differing(shot(), first), 0u) << "draw " << i + 1;
    }
    EXPECT_TRUE(meshData(*lathe) == data);
    mesh->typeAndFlags = flags;
}
