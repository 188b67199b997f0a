// The chess set as scene objects: one frame drawn through the scene graph's renderScene from the
// camera of the instance-by-instance whole-board golden must give that same image.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "chessSceneGraph.h"
#include "glTestSupport.h"
#include "shapeTestUtil.h"
#include "textureStartUp.h"

#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

struct SceneFrame : ::testing::Test {
    void SetUp() override {
        shapetest::mountFolder(BRASK_SOURCE_DIR "/disc/shapes");
        if (!StringTable)
            _StringTable::create();
        gltest::startTextures(true);
        chessScene::install();
        savedReset = SceneState::smResetShapeRenderState;
        SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
        blackTexture = chessScene::makeTexture("black", 0, false);
    }
    void TearDown() override {
        TSShapeInstance::resetRenderState();
        SceneState::smResetShapeRenderState = savedReset;
        chessScene::remove();
        gltest::stopTextures();
    }
    void (*savedReset)() = nullptr;
    U32 blackTexture = 0;
};

} // namespace

TEST_F(SceneFrame, WholeBoardThroughRenderSceneMatchesTheInstanceGolden) {
    chessScene::Set set = chessScene::makeSet(shapetest::load, blackTexture);
    {
        chessScene::World world(set, 0);
        const MatrixF view = chessScene::camera(Point3F(0, -10, 9), Point3F(0, -0.5f, 0), kWidth, kHeight);
        dglLoadMatrix(&view);
        chessScene::ShapeObject::rendered = 0;
        world.graph.renderScene(0xFFFFFFFF);
        // Every piece and the board are in view.
        EXPECT_EQ(chessScene::ShapeObject::rendered, 33u);
        // The frame leaves the camera as it found it.
        MatrixF after;
        dglGetModelview(&after);
        for (U32 i = 0; i < 16; i++)
            EXPECT_FLOAT_EQ(after[i], view[i]);
    }
    TSShapeInstance::resetRenderState();
    EXPECT_TRUE(matchesGolden("shape_board", gltest::shown(kWidth, kHeight), kWidth, kHeight, 2));
}
