// Shape drawing seen through the GL calls it makes: render-state interning and the state changes
// between loads, blend and depth rules per material flag and fade, display lists recorded once per
// material and shared, cross-fade alphas, and detail selection by size and by error.
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "gfx/dgl.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "platform/loadScope.h"
#include "ts/tsGL.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DrawTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFolder(BRASK_SOURCE_DIR "/disc/shapes");
        gltest::start();
        GL_Init();
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
    }
    void TearDown() override {
        TSShapeInstance::resetRenderState();
        gltest::stop();
    }
    static TSShape* load(const char* f) { return shapetest::load(f); }
};

// A material list of the given flags, without textures.
std::unique_ptr<TSMaterialList> listOf(std::initializer_list<U32> flags) {
    auto ml = std::make_unique<TSMaterialList>();
    for (U32 f : flags)
        ml->push_back("m", f);
    return ml;
}

size_t count(const tsgl::Trace& t, const char* prefix) {
    return t.matching(prefix).size();
}

} // namespace

TEST_F(DrawTest, RenderStatesAreInternedAcrossInstancesAndLists) {
    TSShape* pawn = load("pawn.dts");
    TSShape* rook = load("rook.dts");
    ASSERT_TRUE(pawn && rook);
    TSShapeInstance a(pawn, true), b(pawn, true), c(rook, true);
    ASSERT_FALSE(a.renderStates.empty());
    EXPECT_NE(a.renderStates[0], nullptr);
    // Same flags and switches: one record, whatever the material list.
    EXPECT_EQ(a.renderStates[0], b.renderStates[0]);
    EXPECT_EQ(a.renderStates[0], c.renderStates[0]);
    EXPECT_EQ(a.renderStates[1], c.renderStates[1]);
    // Level 1 lies beyond the last environment-mapped level (half the smallest visible one).
    EXPECT_TRUE(a.renderStates[0]->envMapped);
    EXPECT_FALSE(a.renderStates[1]->envMapped);
    EXPECT_TRUE(a.renderStates[0]->sameMaterialFlags);
    // Loading marks the material unmipped (0x80).
    EXPECT_EQ(a.renderStates[0]->materialFlags, 0x83u);
    EXPECT_EQ(a.renderStates[0]->hashKey, 0x883u | (a.renderStates[0]->envMapped ? 0x400u : 0u));
    // Other flags: another record. A key colliding with another record's still finds its own.
    b.cloneMaterialList();
    b.getMaterialList()->setFlags(0, 3 | TSMaterialList::Translucent);
    b.renderStates[0] = nullptr;
    b.calculateRenderStates();
    EXPECT_NE(a.renderStates[0], b.renderStates[0]);
    TSShapeRenderState x, y;
    x.materialFlags = 0x200;
    y.detailMapped = true;
    EXPECT_NE(TSShapeInstance::hashRenderState(x), TSShapeInstance::hashRenderState(y));
    EXPECT_EQ(x.hashKey, y.hashKey);
}

TEST_F(DrawTest, LoadingTheSameStateAgainSetsUpNoTextureUnit) {
    TSShape* pawn = load("pawn.dts");
    TSShapeInstance a(pawn, true), b(pawn, true);
    a.setStatics(0, 1.0f, nullptr);
    {
        tsgl::Trace first;
        a.loadRenderState(0, 1.0f);
        // After a reset: arrays, culling, the fog unit and the material's flags.
        EXPECT_EQ(count(first, "zuvedEnableClientState"), 3u);
        EXPECT_EQ(count(first, "zuvedFrontFace(0x900)"), 1u);
        EXPECT_GT(count(first, "zuvedTexEnvi"), 0u);
        EXPECT_EQ(count(first, "zuvedBlendFunc"), 1u);
    }
    a.clearStatics();
    b.setStatics(0, 1.0f, nullptr);
    {
        tsgl::Trace again;
        b.loadRenderState(0, 1.0f);
        // Only the bindings and the lighting switches are refreshed.
        EXPECT_EQ(count(again, "zuvedTexEnv"), 0u);
        EXPECT_EQ(count(again, "zuvedEnableClientState"), 0u);
        EXPECT_EQ(count(again, "zuvedBlendFunc"), 0u);
        // The environment map (left on by the build's list pass) and the fog texture.
        EXPECT_EQ(count(again, "zuvedBindTexture"), 2u);
        EXPECT_EQ(count(again, "zuvedEnable(0xb50)"), 1u); // lighting
    }
    b.clearStatics();
    // The emulation reports more than one unit, so the fog gets unit 1.
    EXPECT_GE(gGLState.maxARBMultitexture, 2u);
    EXPECT_EQ(TSShapeInstance::smRenderData.fogUnit, 1);
    // The reset puts the pre-lit switch back to the lighting status, with lighting itself.
    TSShapeInstance::smRenderData.vertexColorsOn = !TSShapeInstance::smLightingStatus;
    TSShapeInstance::resetRenderState();
    EXPECT_EQ(TSShapeInstance::smRenderData.vertexColorsOn, TSShapeInstance::smLightingStatus);
    EXPECT_EQ(TSShapeInstance::smRenderData.lightingOn, TSShapeInstance::smLightingStatus);
    tsgl::Trace twice;
    TSShapeInstance::resetRenderState();
    EXPECT_TRUE(twice.calls.empty());
}

TEST_F(DrawTest, BlendRulesPerFlagAndFade) {
    TSShapeInstance::smRenderData.fogMode = TSShapeInstance::FogNone;
    struct Case {
        U32 flags;
        F32 fade;
        const char* blend;
        const char* depth;
        bool alphaTest;
    } cases[] = {
        {0, 1.0f, "zuvedBlendFunc(0x302,0x303)", "zuvedDepthMask(1)", false},
        {TSMaterialList::Translucent, 1.0f, "zuvedBlendFunc(0x302,0x303)", "zuvedDepthMask(0)", false},
        {TSMaterialList::Additive, 1.0f, "zuvedBlendFunc(0x302,0x1)", "zuvedDepthMask(1)", false},
        {TSMaterialList::Subtractive, 1.0f, "zuvedBlendFunc(0x0,0x301)", "zuvedDepthMask(1)", false},
        {TSMaterialList::Subtractive, 0.5f, "zuvedBlendFunc(0x302,0x303)", "zuvedDepthMask(1)", false},
        {TSMaterialList::Subtractive | TSMaterialList::Translucent, 0.5f, "zuvedBlendFunc(0x302,0x1)",
         "zuvedDepthMask(0)", false},
        {TSMaterialList::NoBlending, 1.0f, "zuvedBlendFunc(0x302,0x303)", "zuvedDepthMask(1)", true},
        {TSMaterialList::NoBlending, 0.5f, "zuvedBlendFunc(0x302,0x1)", "zuvedDepthMask(0)", false},
    };
    for (const Case& c : cases) {
        auto ml = listOf({c.flags});
        TSMesh::setOverrideFade(c.fade);
        tsgl::Trace t;
        TSMesh::setMaterialFlags(0, ml.get());
        const bool blending = (c.flags & (TSMaterialList::Translucent)) || c.fade < 1.0f ||
                              (c.flags & TSMaterialList::NoBlending && c.fade < 1.0f);
        EXPECT_EQ(count(t, c.blend), 1u) << c.flags << " fade " << c.fade;
        EXPECT_EQ(count(t, c.depth), 1u) << c.flags << " fade " << c.fade;
        EXPECT_EQ(count(t, blending ? "zuvedEnable(0xbe2)" : "zuvedDisable(0xbe2)"), 1u) << c.flags;
        EXPECT_EQ(count(t, c.alphaTest ? "zuvedEnable(0xbc0)" : "zuvedDisable(0xbc0)"), 1u) << c.flags;
        if (c.alphaTest) {
            EXPECT_EQ(count(t, "zuvedAlphaFunc(0x204,0.5)"), 1u);
        }
    }
    TSMesh::setOverrideFade(1.0f);
}

TEST_F(DrawTest, SecondEqualFadeSendsNothing) {
    TSShapeInstance::smRenderData.vertexAlpha.init();
    {
        tsgl::Trace t;
        TSMesh::setFade(0.5f);
        EXPECT_EQ(count(t, "zuvedColor4fv"), 1u);
        EXPECT_EQ(count(t, "zuvedMaterialfv"), 1u);
    }
    {
        tsgl::Trace t;
        TSMesh::setFade(0.5f);
        EXPECT_TRUE(t.calls.empty());
    }
    EXPECT_TRUE(TSShapeInstance::smRenderData.fading);
    TSMesh::clearFade();
    EXPECT_FALSE(TSShapeInstance::smRenderData.fading);
}

TEST_F(DrawTest, OneListPerMaterialRecordedOnceAndShared) {
    TSShape* board = load("board.dts");
    ASSERT_NE(board, nullptr);
    std::unique_ptr<TSShapeInstance> a;
    {
        tsgl::Trace t;
        a = std::make_unique<TSShapeInstance>(board, true);
        // Detail 0's lists are recorded while the instance is built: squares use two materials,
        // the frame one.
        EXPECT_EQ(count(t, "zuvedNewList"), 3u);
        EXPECT_EQ(count(t, "zuvedCallList"), 0u);
    }
    {
        tsgl::Trace t;
        TSShapeInstance b(board, true);
        a->setCurrentDetail(0);
        a->render();
        b.setCurrentDetail(0);
        b.render();
        // The mesh's own lists serve both instances at frame 0.
        EXPECT_EQ(count(t, "zuvedNewList"), 0u);
        EXPECT_EQ(count(t, "zuvedCallList"), 6u);
    }
    {
        // Another material list (a skin) records the instance's own lists, once.
        TSMaterialList skin(board->materialList);
        TSShapeInstance c(board, true);
        c.setMaterialList(&skin);
        tsgl::Trace t;
        c.setCurrentDetail(0);
        c.render();
        c.render();
        EXPECT_EQ(count(t, "zuvedNewList"), 3u);
        EXPECT_EQ(count(t, "zuvedCallList"), 6u);
    }
    TSShapeInstance::resetRenderState();
}

// An instance made inside a load records none of the mesh's own lists: they are the shape's, and a
// refusal of the load would leave them behind. The first draw records them, once. (Before, they
// were recorded there, and two refusals of one packet, before and after the instance was built,
// ended 256 bytes of MEM2 apart.)
TEST_F(DrawTest, AnInstanceMadeInsideALoadLeavesTheShapesListsToItsFirstDraw) {
    std::unique_ptr<TSShape> board(load("board.dts"));
    ASSERT_NE(board, nullptr);
    std::unique_ptr<TSShapeInstance> a;
    {
        tsgl::Trace t;
        EXPECT_TRUE(Memory::tryLoad([&] { a = std::make_unique<TSShapeInstance>(board.get(), true); }));
        EXPECT_EQ(count(t, "zuvedNewList"), 0u);
    }
    tsgl::Trace t;
    a->setCurrentDetail(0);
    a->render();
    a->render();
    EXPECT_EQ(count(t, "zuvedNewList"), 3u);
    EXPECT_EQ(count(t, "zuvedCallList"), 6u);
    // The queued draws still read the shape's vertices: they run before the shape goes.
    gltest::drawsExecuted();
    a.reset();
    TSShapeInstance::resetRenderState();
}

namespace {

// Records the levels drawn and the forced alpha of each.
struct FadeProbe : TSShapeInstance {
    using TSShapeInstance::render;
    using TSShapeInstance::TSShapeInstance;
    std::vector<std::pair<S32, F32>> drawn;
    void render(S32 dl, F32 intra, const Point3F* scale) override {
        drawn.emplace_back(dl, getAlphaAlwaysValue());
        TSShapeInstance::render(dl, intra, scale);
    }
};

} // namespace

TEST_F(DrawTest, CrossFadeAlphas) {
    TSShape* pawn = load("pawn.dts");
    pawn->alphaIn[0] = 0.15f;
    pawn->alphaOut[0] = 0.1f;
    FadeProbe p(pawn, true);
    struct Case {
        F32 intra;
        std::vector<std::pair<S32, F32>> drawn;
    } cases[] = {
        {0.5f, {{0, 1.0f}}},
        {0.2f, {{1, 0.05f / 0.15f}, {0, 1.0f}}},
        {0.05f, {{1, 1.0f}, {0, 0.5f}}},
    };
    for (const Case& c : cases) {
        p.drawn.clear();
        p.setCurrentDetail(0, c.intra);
        p.render();
        ASSERT_EQ(p.drawn.size(), c.drawn.size()) << c.intra;
        for (size_t i = 0; i < c.drawn.size(); ++i) {
            EXPECT_EQ(p.drawn[i].first, c.drawn[i].first) << c.intra;
            EXPECT_NEAR(p.drawn[i].second, c.drawn[i].second, 1e-4f) << c.intra;
        }
        EXPECT_FLOAT_EQ(p.getAlphaAlwaysValue(), 1.0f);
    }
    TSShapeInstance::resetRenderState();
}

TEST_F(DrawTest, DetailBySizeAndByError) {
    TSShape* pawn = load("pawn.dts");
    ASSERT_EQ(pawn->details.size(), 2u);
    // Three levels of sizes 100, 50 and 20.
    const ToolVector<TSShape::Detail> saved = pawn->details;
    TSShape::Detail d[3] = {pawn->details[0], pawn->details[1], pawn->details[1]};
    d[0].size = 100;
    d[1].size = 50;
    d[2].size = 20;
    pawn->details.set(d, 3);
    pawn->smallestVisibleSize = 10;
    pawn->smallestVisibleDetail = 2;
    TSShapeInstance inst(pawn, false);
    struct Case {
        F32 size;
        S32 level;
        F32 intra;
    } cases[] = {{60, 1, 0.2f}, {150, 0, 0.5f}, {250, 0, 1.0f}, {30, 2, (30 - 20) / 30.0f}, {10, -1, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(inst.selectCurrentDetail(c.size), c.level) << c.size;
        EXPECT_NEAR(inst.getCurrentIntraDetail(), c.intra, 1e-5f) << c.size;
    }
    // Skipped levels draw the limit at full detail.
    TSShapeInstance::smNumSkipRenderDetails = 2;
    EXPECT_EQ(inst.selectCurrentDetail(150.0f), 2);
    EXPECT_FLOAT_EQ(inst.getCurrentIntraDetail(), 1.0f);
    pawn->smallestVisibleDetail = 1;
    EXPECT_EQ(inst.selectCurrentDetail(150.0f), 1);
    TSShapeInstance::smNumSkipRenderDetails = 0;
    pawn->smallestVisibleDetail = 2;

    // By error: 200 x the smallest level's error below the tolerance draws it at intra 0.
    d[0].averageError = 0.01f;
    d[1].averageError = 0.02f;
    d[2].averageError = 0.04f;
    EXPECT_EQ(inst.selectCurrentDetailEx(10.0f), 2);
    EXPECT_FLOAT_EQ(inst.getCurrentIntraDetail(), 0.0f);
    // 0.3: level 2's 10 x error 0.4 is too big, level 1's 0.2 fits.
    EXPECT_EQ(inst.selectCurrentDetailEx(0.3f), 1);
    EXPECT_NEAR(inst.getCurrentIntraDetail(), 1.0f - (0.3f - 0.2f) / (0.4f - 0.2f), 1e-5f);
    // Nothing fits: level 1 where it exists, level 0 in a shape of one level.
    EXPECT_EQ(inst.selectCurrentDetailEx(0.01f), 1);
    pawn->details.set(d, 1);
    pawn->smallestVisibleDetail = 0;
    EXPECT_EQ(inst.selectCurrentDetailEx(0.01f), 0);
    pawn->details = saved;
}

TEST_F(DrawTest, DetailWithoutMaterialAppliesNone_Deviation) {
    TSShape* squares = load("squares.dts");
    ASSERT_NE(squares, nullptr);
    TSShapeInstance inst(squares, true);
    tsgl::Trace t;
    inst.setCurrentDetail(0);
    inst.render();
    EXPECT_EQ(count(t, "zuvedBlendFunc"), 0u);
}
