// The chess set drawn instance by instance from fixed cameras through the GL emulation and the
// software graphics processor, compared with golden images (a failure writes the actual image
// beside the golden): the whole board, a close view with a translucent piece, a far view on lower
// details, a cross-fade frame and a skinned tube bent by its animation.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "chessScene.h"
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "ts/tsLastDetail.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

struct Scene : ::testing::Test {
    void SetUp() override {
        shapetest::mountFolder(BRASK_SOURCE_DIR "/disc/shapes");
        gltest::start();
        GL_Init();
        chessScene::install();
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
        blackTexture = chessScene::makeTexture("black", 0, false);
    }
    void TearDown() override {
        TSShapeInstance::resetRenderState();
        chessScene::remove();
        gltest::stop();
    }
    void camera(const Point3F& eye, const Point3F& target) { view = chessScene::camera(eye, target, kWidth, kHeight); }
    void draw(TSShapeInstance& inst, const Point3F& at, S32 detail = -2, F32 intra = 1.0f) {
        chessScene::draw(inst, view, at, detail, intra);
    }
    std::vector<U8> shot() {
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }
    chessScene::Set makeSet() { return chessScene::makeSet(shapetest::load, blackTexture); }
    void drawSet(chessScene::Set& s, S32 detail = -2, F32 intra = 1.0f) { chessScene::drawSet(s, view, detail, intra); }

    MatrixF view;
    U32 blackTexture = 0;
};

using Set = chessScene::Set;

} // namespace

TEST_F(Scene, WholeBoardGolden) {
    Set set = makeSet();
    camera(Point3F(0, -10, 9), Point3F(0, -0.5f, 0));
    drawSet(set, 0);
    EXPECT_TRUE(matchesGolden("shape_board", shot(), kWidth, kHeight, 2));
}

TEST_F(Scene, CloseViewWithTranslucentPieceGolden) {
    Set set = makeSet();
    camera(Point3F(1, -6.5f, 2.5f), Point3F(0, -3, 0.4f));
    draw(*set.board, Point3F(0, 0, 0), 0);
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        // The white queen fades to half.
        const bool fading = i == 6;
        if (fading)
            TSMesh::setOverrideFade(0.5f);
        draw(*set.pieces[i], set.places[i], 0);
        if (fading)
            TSMesh::setOverrideFade(1.0f);
    }
    EXPECT_TRUE(matchesGolden("shape_close_translucent", shot(), kWidth, kHeight, 2));
}

TEST_F(Scene, FarViewDrawsLowerDetailsGolden) {
    Set set = makeSet();
    camera(Point3F(0, -12, 13.5f), Point3F(0, 0, 0));
    // Sizes count in pixels of a 640-wide screen; this view is half of that.
    TSShapeInstance::smDetailAdjust = 4.0f;
    drawSet(set);
    TSShapeInstance::smDetailAdjust = 1.0f;
    // Board and pieces are small enough from here to take their second level.
    EXPECT_EQ(set.board->getCurrentDetail(), 1);
    EXPECT_EQ(set.pieces[0]->getCurrentDetail(), 1);
    EXPECT_TRUE(matchesGolden("shape_far_details", shot(), kWidth, kHeight, 2));
}

TEST_F(Scene, CrossFadeFrameGolden) {
    Set set = makeSet();
    camera(Point3F(1, -6.5f, 2.5f), Point3F(0, -3, 0.4f));
    // Low in the level: the next level is drawn first, this one faded over it.
    drawSet(set, 0, 0.05f);
    EXPECT_TRUE(matchesGolden("shape_cross_fade", shot(), kWidth, kHeight, 2));
}

TEST_F(Scene, SkinnedTubeBentByAnimationGolden) {
    shapetest::mountFixtures();
    TSShape* skin = shapetest::load("skin.dts");
    ASSERT_NE(skin, nullptr);
    TSShapeInstance tube(skin, true);
    TSThread* t = tube.addThread();
    ASSERT_NE(t, nullptr);
    tube.setSequence(t, 0, 1.0f);
    camera(Point3F(5, 0, 1.2f), Point3F(0, 0, 1.2f));
    draw(tube, Point3F(0, 0, 0), 0);
    EXPECT_TRUE(matchesGolden("shape_skinned_tube", shot(), kWidth, kHeight, 2));
}

TEST_F(Scene, FarBeaconDrawsItsBillboardGolden) {
    shapetest::mountFixtures();
    TSShape* beacon = shapetest::load("beacon.dts");
    ASSERT_NE(beacon, nullptr);
    // The pictures are lit by the scene's light.
    camera(Point3F(0, -6, 1.5f), Point3F(0, 0, 0.8f));
    TSShapeInstance near(beacon, true), far(beacon, true);
    // The shape photographs its billboard (8 views around it) once, with the first instance.
    ASSERT_EQ(beacon->billboardDetails.size(), 3u);
    ASSERT_NE(beacon->billboardDetails[2], nullptr);
    EXPECT_EQ(beacon->billboardDetails[2]->textures.size(), 8u);
    camera(Point3F(0, -6, 1.5f), Point3F(0, 0, 0.8f));
    draw(near, Point3F(-0.8f, 0, 0), 0);
    draw(far, Point3F(0.8f, 0, 0), 2);
    EXPECT_TRUE(matchesGolden("shape_billboard", shot(), kWidth, kHeight, 2));
}
