// Shadow masks of meshes and instances against hand-computed rectangles and a sampled outline, and
// the decal pass of a detail level seen through the GL calls it adds.
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "gfx/zuvEd.h"
#include "ts/tsGL.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr S32 Dim = 64;

struct Mask {
    std::vector<U32> words = std::vector<U32>(Dim * Dim / 32 + 1, 0); // one guard word after the mask
    Mask() { words.back() = 0xA5A5A5A5u; }
    U32* bits() { return words.data(); }
    bool at(S32 x, S32 y) const { return (words[size_t(y) * (Dim / 32) + size_t(x / 32)] >> (x % 32)) & 1; }
    int count() const {
        int n = 0;
        for (S32 y = 0; y < Dim; ++y)
            for (S32 x = 0; x < Dim; ++x)
                n += at(x, y);
        return n;
    }
    bool guardIntact() const { return words.back() == 0xA5A5A5A5u; }
};

// Shadow space: x from object x, y from object y (rows 0 and 2 of the matrix).
MatrixF shadowMatrix(F32 scale, F32 offsetX, F32 offsetY) {
    MatrixF m(true);
    F32* e = m;
    e[0] = scale, e[1] = 0, e[2] = 0, e[3] = offsetX;
    e[8] = 0, e[9] = scale, e[10] = 0, e[11] = offsetY;
    return m;
}

// Pixels set exactly where the inclusive rectangle lies.
void expectRectangle(const Mask& mask, S32 x0, S32 x1, S32 y0, S32 y1) {
    int wrong = 0;
    for (S32 y = 0; y < Dim; ++y)
        for (S32 x = 0; x < Dim; ++x)
            wrong += mask.at(x, y) != (x >= x0 && x <= x1 && y >= y0 && y <= y1);
    EXPECT_EQ(wrong, 0) << "expected [" << x0 << ", " << x1 << "] x [" << y0 << ", " << y1 << "], " << mask.count()
                        << " set";
    EXPECT_TRUE(mask.guardIntact());
}

// hull.dts: a box on the root node (x -0.4..0.6, y -1.2..0.8) and a ten-sided drum of radius 0.6
// on a node at (3, 0, 0), turned 45 degrees about z.
struct ShadowTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("hull.dts");
        ASSERT_NE(shape, nullptr);
        inst = std::make_unique<TSShapeInstance>(shape, false);
        box = shape->findObject(shape->findName("ColBox"));
        drum = shape->findObject(shape->findName("ColDrum"));
        ASSERT_GE(box, 0);
        ASSERT_GE(drum, 0);
    }
    TSShape* shape = nullptr;
    std::unique_ptr<TSShapeInstance> inst;
    S32 box = -1, drum = -1;
};

} // namespace

// Offsets of .5 keep every projected corner half a pixel from a boundary, so the truncated
// corners are exact: x = trunc(10 x + ox), y = trunc(10 y + oy), held inside 0..63.
TEST_F(ShadowTest, BoxShadowIsTheTruncatedClampedRectangle) {
    inst->meshObjects[U32(drum)].visibility = 0.0f;
    struct Case {
        const char* name;
        F32 ox, oy;
        S32 x0, x1, y0, y1;
    };
    const Case cases[] = {
        {"inside", 16.5f, 16.5f, 12, 22, 4, 24},
        {"cut at the left and top", -1.5f, 4.5f, 0, 4, 0, 12},
        {"cut at the right and bottom", 60.5f, 60.5f, 56, 63, 48, 63},
        {"wholly beyond the corner", 200.5f, 200.5f, 63, 63, 63, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask;
        inst->renderShadow(0, shadowMatrix(10, c.ox, c.oy), Dim, mask.bits());
        expectRectangle(mask, c.x0, c.x1, c.y0, c.y1);
    }
}

// The drum goes through its node transform; its outline is checked against samples of the
// decagon: pixels more than one pixel inside are set, pixels more than one pixel outside clear.
TEST_F(ShadowTest, NodeTransformPlacesTheDrum) {
    Mask mask;
    inst->renderShadow(0, shadowMatrix(10, 16.5f, 32.5f), Dim, mask.bits());
    const TSMesh* mesh = inst->meshObjects[U32(drum)].getMesh(0);
    ASSERT_NE(mesh, nullptr);
    // The drum's rim in object space: the vertex farthest from its axis.
    F32 radius = 0;
    for (U32 i = 0; i < U32(mesh->frameVertexCount); ++i) {
        const Point3F& p = mesh->vertices[i].position;
        radius = std::max(radius, std::sqrt(p.x * p.x + p.y * p.y));
    }
    ASSERT_NEAR(radius, 0.6f, 1e-4f);
    // Centre (3, 0) lands at (46.5, 32.5); a regular decagon's inner radius is r cos(18 degrees).
    const double cx = 46.5, cy = 32.5, outer = 10 * radius, inner = outer * std::cos(M_PI / 10);
    int checked = 0;
    for (S32 y = 0; y < Dim; ++y)
        for (S32 x = 34; x < Dim; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d < inner - 1.5) {
                EXPECT_TRUE(mask.at(x, y)) << x << "," << y;
                ++checked;
            } else if (d > outer + 1.5) {
                EXPECT_FALSE(mask.at(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(checked, 40);
    // The box is there too, untouched by the drum's node.
    for (S32 y = 0; y < Dim; ++y)
        for (S32 x = 0; x < 34; ++x)
            EXPECT_EQ(mask.at(x, y), x >= 12 && x <= 22 && y >= 20 && y <= 40) << x << "," << y;
}

TEST_F(ShadowTest, NothingIsDrawn) {
    struct Case {
        const char* name;
        std::function<void(ShadowTest&)> arrange;
        S32 dl;
    };
    const std::vector<Case> cases = {
        {"no detail", [](ShadowTest&) {}, -1},
        {"detail beyond the shape", [](ShadowTest&) {}, 7},
        {"every object invisible",
         [](ShadowTest& t) {
             for (auto& mo : t.inst->meshObjects)
                 mo.visibility = 0.01f;
         },
         0},
        {"first material translucent",
         [](ShadowTest& t) {
             ASSERT_NE(t.shape->materialList, nullptr);
             t.shape->materialList->setFlags(0, 3 | TSMaterialList::Translucent);
             t.inst->materialList = t.shape->materialList;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst.reset();
        SetUp();
        c.arrange(*this);
        Mask mask;
        inst->renderShadow(c.dl, shadowMatrix(10, 16.5f, 32.5f), Dim, mask.bits());
        EXPECT_EQ(mask.count(), 0);
        EXPECT_TRUE(mask.guardIntact());
    }
}

namespace {

// A one-frame mesh of its own arrays: a square (0..8 x 0..8, at z 0) as a strip or as triangles,
// then the same square shifted by 20 in x as a second frame.
struct SquareMesh {
    std::vector<TSVert> verts;
    std::vector<TSDrawPrimitive> prims;
    std::vector<S16> idx;
    TSMesh mesh;
    TSMeshInstance instance;
    SquareMesh(U32 type, std::vector<S16> indices, U32 material = TSDrawPrimitive::NoMaterial) : idx(indices) {
        const F32 corners[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
        for (F32 shift : {0.0f, 20.0f})
            for (const auto& c : corners) {
                TSVert v;
                v.position.set(c[0] + shift + 0.5f, c[1] + 0.5f, 0);
                verts.push_back(v);
            }
        TSDrawPrimitive p;
        p.firstIndex = 0;
        p.indexCount = U16(idx.size());
        p.materialAndType = type | material;
        prims.push_back(p);
        mesh.vertices.set(verts.data(), U32(verts.size()));
        mesh.primitives.set(prims.data(), U32(prims.size()));
        mesh.indices.set(idx.data(), U32(idx.size()));
        mesh.frameVertexCount = 4;
        mesh.frameCount = 2;
    }
    ~SquareMesh() { mesh.vertices.set(nullptr, 0); }
};

// y mirrored about 4.5: the square keeps its place with its faces turned over.
MatrixF mirrored() {
    MatrixF m = shadowMatrix(1, 0, 9);
    static_cast<F32*>(m)[9] = -1;
    return m;
}

} // namespace

TEST(ShadowMesh, PrimitiveKindsFramesAndBadInput) {
    struct Case {
        const char* name;
        U32 type;
        std::vector<S16> indices;
        S32 frame;
        S32 x0; // left column of the 9 x 9 square; -1: nothing
    };
    const std::vector<Case> cases = {
        {"strip", TSDrawPrimitive::Strip, {0, 1, 2, 3}, 0, 0},
        {"triangles", TSDrawPrimitive::Triangles, {0, 1, 2, 2, 1, 3}, 0, 0},
        {"second frame", TSDrawPrimitive::Strip, {0, 1, 2, 3}, 1, 20},
        {"fan", TSDrawPrimitive::Fan, {0, 1, 3, 2}, 0, -1},
        {"frame beyond the vertices", TSDrawPrimitive::Strip, {0, 1, 2, 3}, 2, -1},
        {"index beyond the frame", TSDrawPrimitive::Strip, {0, 1, 2, 4}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SquareMesh square(c.type, c.indices);
        Mask front, back;
        square.mesh.renderShadow(square.instance, c.frame, shadowMatrix(1, 0, 0), Dim, front.bits(), nullptr);
        // The rasteriser draws one winding; a mirrored matrix shows the other side's faces.
        square.mesh.renderShadow(square.instance, c.frame, mirrored(), Dim, back.bits(), nullptr);
        const Mask& drawn = front.count() ? front : back;
        if (c.x0 < 0)
            EXPECT_EQ(front.count() + back.count(), 0);
        else
            expectRectangle(drawn, c.x0, c.x0 + 8, 0, 8);
    }

    // A translucent first material casts nothing; an opaque one casts as no material does.
    TSMaterialList ml;
    ml.push_back("glass", TSMaterialList::Translucent);
    ml.push_back("stone", 0);
    for (U32 material : {0u, 1u}) {
        SquareMesh square(TSDrawPrimitive::Strip, {0, 1, 2, 3}, material);
        Mask front, back;
        square.mesh.renderShadow(square.instance, 0, shadowMatrix(1, 0, 0), Dim, front.bits(), &ml);
        square.mesh.renderShadow(square.instance, 0, mirrored(), Dim, back.bits(), &ml);
        EXPECT_EQ(front.count() + back.count(), material == 0 ? 0 : 81) << material;
    }
}

// ---- the decal pass ----

namespace {

// hull.dts with one decal on the box: its first mesh slot holds a decal mesh; a second slot has
// no target mesh (the box has one detail) and is dropped when an instance is built.
struct DecalPassTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        gltest::start();
        GL_Init();
        TSShapeInstance::resetRenderState();
        TSShapeInstance::smRenderData.decalsOn = true;
        TSShapeInstance::smNoRenderTranslucent = false;
        shape.reset(shapetest::readBytes(shapetest::fileBytes(BRASK_TEST_DATA "/ts/hull.dts")));
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->subtreeFirstObject.size(), 1u);
        box = shape->findObject(shape->findName("ColBox"));
        meshes.assign(shape->meshes.begin(), shape->meshes.end());
        const S32 first = S32(meshes.size());
        meshes.push_back(new TSDecalMesh);
        meshes.push_back(new TSDecalMesh);
        shape->meshes.set(meshes.data(), U32(meshes.size()));
        decal = {shape->findName("ColBox"), 2, first, box, -1};
        shape->decals.set(&decal, 1);
        decalState.frame = 0;
        shape->decalStates.set(&decalState, 1);
        shape->subtreeFirstDecal.set(&firstDecal, 1);
        shape->subtreeNumDecals.set(&numDecals, 1);
        inst = std::make_unique<TSShapeInstance>(shape.get(), false);
    }
    void TearDown() override {
        inst.reset();
        shape.reset();
        TSShapeInstance::smRenderData.decalsOn = true;
        TSShapeInstance::smNoRenderTranslucent = false;
        TSShapeInstance::resetRenderState();
        gltest::stop();
    }
    // The calls of one draw of level 0, its lists already recorded.
    std::vector<std::string> draw() {
        inst->render(0, 1.0f, nullptr);
        TSShapeInstance::resetRenderState();
        tsgl::Trace trace;
        inst->render(0, 1.0f, nullptr);
        return trace.calls;
    }
    std::vector<std::string> drawWithoutDecals() {
        TSShapeInstance::smRenderData.decalsOn = false;
        std::vector<std::string> calls = draw();
        TSShapeInstance::smRenderData.decalsOn = true;
        return calls;
    }

    std::unique_ptr<TSShape> shape;
    std::vector<TSMesh*> meshes; // outlives nothing it does not own: the shape deletes the meshes
    TSShape::Decal decal{};
    TSShape::DecalState decalState{};
    S32 firstDecal = 0, numDecals = 1;
    S32 box = -1;
    std::unique_ptr<TSShapeInstance> inst;
};

const std::vector<std::string> kReset = {
    "zuvedDisableClientState(0x8074)",
    "zuvedDisableClientState(0x8075)",
    "zuvedDisableClientState(0x8078)",
    "zuvedDisable(0x8037)",
    "zuvedDisable(0xde1)",
    "zuvedDisable(0xbe2)",
    "zuvedDisable(0xb44)",
    "zuvedDepthMask(1)",
};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(DecalPassTest, DecalMeshesLieOnTheTargetsMeshOfTheirDetail) {
    const auto& dob = inst->decalObjects.at(0);
    EXPECT_EQ(dob.targetObject, &inst->meshObjects[U32(box)]);
    TSDecalMesh* kept = dob.getDecalMesh(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->targetMesh, inst->meshObjects[U32(box)].getMesh(0));
    EXPECT_EQ(dob.getDecalMesh(1), nullptr);
    EXPECT_EQ(shape->meshes[shape->meshes.size() - 1], nullptr);
    EXPECT_EQ(dob.getDecalMesh(2), nullptr);
    EXPECT_EQ(dob.getDecalMesh(-1), nullptr);
    EXPECT_FALSE(inst->decalObjects[0].castRay(0, Point3F(0, 0, 5), Point3F(0, 0, -5), nullptr));
}

// Each case's calls are those of the same draw without decals, followed by the pass's own.
TEST_F(DecalPassTest, PassFollowsTheMeshObjects) {
    const std::vector<std::string> onNode = {"zuvedPushMatrix()", "dglMultMatrix(ptr)"};
    struct Case {
        const char* name;
        std::function<void(DecalPassTest&)> arrange;
        std::vector<std::string> added;
    };
    const std::vector<Case> cases = {
        {"drawn on the box's node", [](DecalPassTest&) {}, join(join(onNode, {"zuvedPopMatrix()"}), kReset)},
        {"ballooned",
         [](DecalPassTest& t) {
             t.inst->balloonOn = true;
             t.inst->balloonValue = 1.5f;
         },
         join(join(onNode, {"zuvedPushMatrix()", "zuvedScalef(1.5,1.5,1.5)", "zuvedPopMatrix()", "zuvedPopMatrix()"}),
              kReset)},
        {"target invisible", [](DecalPassTest& t) { t.inst->meshObjects[U32(t.box)].visibility = 0.0f; }, kReset},
        {"no decal frame", [](DecalPassTest& t) { t.inst->decalObjects[0].frame = -1; }, kReset},
        {"decals off", [](DecalPassTest&) { TSShapeInstance::smRenderData.decalsOn = false; }, {}},
        {"opaque pass only", [](DecalPassTest&) { TSShapeInstance::smNoRenderTranslucent = true; }, {}},
        {"no decals in the subtree", [](DecalPassTest& t) { t.numDecals = 0; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        const bool decalsOn = TSShapeInstance::smRenderData.decalsOn;
        const std::vector<std::string> without = drawWithoutDecals();
        TSShapeInstance::smRenderData.decalsOn = decalsOn;
        const std::vector<std::string> with = draw();
        ASSERT_GE(with.size(), without.size());
        EXPECT_EQ(std::vector<std::string>(with.begin(), with.begin() + std::ptrdiff_t(without.size())), without);
        EXPECT_EQ(std::vector<std::string>(with.begin() + std::ptrdiff_t(without.size()), with.end()), c.added);
    }
}

// A skinned tube (radius 0.3, 2 long, up z) casts the shadow of its skinned pose: moving the
// middle bone 1.5 along x moves the upper part of the silhouette with it.
TEST(ShadowSkin, SilhouetteFollowsTheBones) {
    shapetest::mountFixtures();
    TSShape* shape = shapetest::load("skin.dts");
    ASSERT_NE(shape, nullptr);
    TSShapeInstance inst(shape, false);
    const S32 bone = shape->findNode(shape->findName("bone1"));
    ASSERT_GE(bone, 0);
    // x and z of the tube, 10 pixels a unit.
    MatrixF toShadow(true);
    F32* e = toShadow;
    e[0] = 10, e[1] = 0, e[2] = 0, e[3] = 16.5f;
    e[8] = 0, e[9] = 0, e[10] = 10, e[11] = 8.5f;
    auto rightmost = [&](S32 rowFrom, S32 rowTo) {
        Mask mask;
        inst.renderShadow(0, toShadow, Dim, mask.bits());
        EXPECT_TRUE(mask.guardIntact());
        S32 right = -1;
        for (S32 y = rowFrom; y <= rowTo; ++y)
            for (S32 x = 0; x < Dim; ++x)
                if (mask.at(x, y))
                    right = std::max(right, x);
        return right;
    };
    // At rest the tube spans x -0.3..0.3: columns 13..19 over its whole height.
    EXPECT_EQ(rightmost(9, 27), 19);
    MatrixF& node = inst.nodeTransforms[U32(bone)];
    node.setColumn(3, node.getPosition() + Point3F(1.5f, 0, 0));
    EXPECT_GE(rightmost(22, 27), 28); // the upper part follows the bone (partly weighted to the next)
    EXPECT_LE(rightmost(9, 10), 21);  // the foot stays near its place
}

// The sample disc's chess pieces are closed at the bottom: seen along the vertical axis from
// either side, each piece's shadow mask covers the whole disc of its foot, not a ring round it.
TEST(ShadowChessSet, EveryPieceMasksAWholeDiscAlongItsAxis) {
    shapetest::mountFixtures();
    const char* const kinds[] = {"pawn", "knight", "bishop", "rook", "queen", "king"};
    for (const char* kind : kinds)
        for (const std::string suffix : {"", "-black"}) {
            const std::string name = std::string(kind) + suffix;
            std::unique_ptr<TSShape> shape(
                shapetest::readBytes(shapetest::fileBytes(BRASK_SOURCE_DIR "/disc/shapes/" + name + ".dts")));
            ASSERT_NE(shape, nullptr) << name;
            TSShapeInstance inst(shape.get(), false);
            for (const F32 side : {1.0f, -1.0f}) {
                SCOPED_TRACE(name + (side > 0 ? " from one side" : " from the other"));
                MatrixF m = shadowMatrix(40, 32.5f, 32.5f);
                static_cast<F32*>(m)[9] = 40 * side;
                Mask mask;
                inst.renderShadow(0, m, Dim, mask.bits());
                // Every foot reaches at least 0.27 from its middle (the pawn's): 10.8 texels at
                // this scale.
                int holes = 0;
                for (S32 y = 0; y < Dim; ++y)
                    for (S32 x = 0; x < Dim; ++x)
                        holes += std::hypot(x + 0.5 - 32.5, y + 0.5 - 32.5) < 10 && !mask.at(x, y);
                EXPECT_EQ(holes, 0);
                EXPECT_TRUE(mask.guardIntact());
            }
        }
}
