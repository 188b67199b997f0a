// The chess set drawn instance by instance from fixed cameras through the GL emulation and the
// software graphics processor, compared with golden images (a failure writes the actual image
// beside the golden): the whole board, a close view with a translucent piece, a far view on lower
// details, a cross-fade frame and a skinned tube bent by its animation.
#include <gtest/gtest.h>

#include "GoldenImage.h"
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

namespace chessScene {

constexpr U32 kWidth = 320, kHeight = 240;

// A 16 x 16 texture made from the material's name: squares, frame and pieces each their pattern.
U32 makeTexture(const char* name, U32, bool) {
    std::string n(name);
    U8 a[3] = {200, 200, 200}, b[3] = {180, 180, 180};
    auto set = [](U8* c, U8 r, U8 g, U8 bl) { c[0] = r, c[1] = g, c[2] = bl; };
    if (n.find("dark") != std::string::npos)
        set(a, 90, 60, 40), set(b, 80, 52, 34);
    else if (n.find("light") != std::string::npos)
        set(a, 230, 210, 170), set(b, 220, 198, 160);
    else if (n.find("frame") != std::string::npos)
        set(a, 120, 70, 30), set(b, 100, 55, 20);
    else if (n.find("black") != std::string::npos)
        set(a, 50, 50, 60), set(b, 35, 35, 45);
    else if (n.find("tube") != std::string::npos)
        set(a, 60, 160, 90), set(b, 220, 220, 220);
    else
        set(a, 240, 235, 220), set(b, 225, 220, 205);
    std::vector<U8> px(16 * 16 * 4);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            const U8* c = ((x / 4 + y / 4) & 1) ? b : a;
            U8* p = &px[(y * 16 + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    GLuint tex = 0;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    zuvedBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// The lighting kit's stand-in: the base texture modulated by the lit colour.
void exposure() {
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

struct Scene : ::testing::Test {
    void SetUp() override {
        shapetest::mountFolder(BRASK_SOURCE_DIR "/disc/shapes");
        gltest::start();
        GL_Init();
        TSMaterialList::smTextureHooks.load = makeTexture;
        TSShapeInstance::smLighting.setupExposure = exposure;
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
        blackTexture = makeTexture("black", 0, false);
    }
    void TearDown() override {
        TSShapeInstance::resetRenderState();
        TSMaterialList::smTextureHooks.load = nullptr;
        TSShapeInstance::smLighting.setupExposure = nullptr;
        gltest::stop();
    }

    // Camera at eye looking at target (engine axes: x right, y forward, z up).
    void camera(const Point3F& eye, const Point3F& target, F32 halfWidth = 0.5f) {
        dglSetViewport(RectI(0, 0, S32(kWidth), S32(kHeight)));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        const F64 hw = halfWidth * 0.1, hh = hw * kHeight / kWidth;
        dglSetFrustum(-hw, hw, -hh, hh, 0.1, 100.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        Point3F fwd = target - eye;
        fwd.normalize();
        Point3F right;
        mCross(fwd, Point3F(0, 0, 1), &right);
        right.normalize();
        Point3F up;
        mCross(right, fwd, &up);
        MatrixF cam(true);
        cam.setColumn(0, right);
        cam.setColumn(1, fwd);
        cam.setColumn(2, up);
        cam.setPosition(eye);
        view = cam;
        view.inverse();
        // The frame buffer is cleared as a frame is copied out: one swap starts a clean frame.
        zuvedClearColor(0.25f, 0.3f, 0.4f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        zuvedDepthFunc(GL_LEQUAL);
        // One directional light from above and behind the camera.
        dglLoadMatrix(&view);
        const F32 dir[4] = {0.4f, -0.6f, 0.7f, 0.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, ambient[4] = {0.35f, 0.35f,
                                                                                                          0.35f, 1};
        zuvedLightfv(GL_LIGHT0, GL_POSITION, dir);
        zuvedLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        zuvedLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        zuvedEnable(GL_LIGHT0);
    }

    // Draws one instance at a world position, choosing its detail from the camera unless given.
    void draw(TSShapeInstance& inst, const Point3F& at, S32 detail = -2, F32 intra = 1.0f) {
        // No environment map is set for these shapes.
        inst.setEnvironmentMapOn(false, 0.0f);
        MatrixF world(true);
        world.setPosition(at);
        MatrixF mv = view * world;
        dglLoadMatrix(&mv);
        if (detail == -2)
            inst.selectCurrentDetail();
        else
            inst.setCurrentDetail(detail, intra);
        inst.animate();
        inst.setupFog(0.0f, ColorF(1, 1, 1, 1));
        inst.render();
    }

    std::vector<U8> shot() {
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }

    // The board and the 32 pieces in their starting squares.
    struct Set {
        std::unique_ptr<TSShapeInstance> board;
        std::vector<std::unique_ptr<TSShapeInstance>> pieces;
        std::vector<Point3F> places;
    };
    Set makeSet() {
        Set s;
        s.board = std::make_unique<TSShapeInstance>(shapetest::load("board.dts"), true);
        const char* back[8] = {"rook", "knight", "bishop", "queen", "king", "bishop", "knight", "rook"};
        for (int side = 0; side < 2; ++side) {
            const F32 backRank = side == 0 ? -3.5f : 3.5f, pawnRank = side == 0 ? -2.5f : 2.5f;
            for (int file = 0; file < 8; ++file) {
                for (int row = 0; row < 2; ++row) {
                    const std::string name = std::string(row == 0 ? back[file] : "pawn") + ".dts";
                    auto p = std::make_unique<TSShapeInstance>(shapetest::load(name.c_str()), true);
                    if (side == 1)
                        p->setOverrideTexture(blackTexture);
                    s.pieces.push_back(std::move(p));
                    s.places.emplace_back(F32(file) - 3.5f, row == 0 ? backRank : pawnRank, 0.0f);
                }
            }
        }
        return s;
    }
    void drawSet(Set& s, S32 detail = -2, F32 intra = 1.0f) {
        draw(*s.board, Point3F(0, 0, 0), detail, intra);
        for (size_t i = 0; i < s.pieces.size(); ++i)
            draw(*s.pieces[i], s.places[i], detail, intra);
    }

    MatrixF view;
    U32 blackTexture = 0;
};

} // namespace chessScene

using chessScene::Scene;

TEST_F(Scene, WholeBoardGolden) {
    Set set = makeSet();
    camera(Point3F(0, -10, 9), Point3F(0, -0.5f, 0));
    drawSet(set, 0);
    EXPECT_TRUE(matchesGolden("shape_board", shot(), chessScene::kWidth, chessScene::kHeight, 2));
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
    EXPECT_TRUE(matchesGolden("shape_close_translucent", shot(), chessScene::kWidth, chessScene::kHeight, 2));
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
    EXPECT_TRUE(matchesGolden("shape_far_details", shot(), chessScene::kWidth, chessScene::kHeight, 2));
}

TEST_F(Scene, CrossFadeFrameGolden) {
    Set set = makeSet();
    camera(Point3F(1, -6.5f, 2.5f), Point3F(0, -3, 0.4f));
    // Low in the level: the next level is drawn first, this one faded over it.
    drawSet(set, 0, 0.05f);
    EXPECT_TRUE(matchesGolden("shape_cross_fade", shot(), chessScene::kWidth, chessScene::kHeight, 2));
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
    EXPECT_TRUE(matchesGolden("shape_skinned_tube", shot(), chessScene::kWidth, chessScene::kHeight, 2));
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
    EXPECT_TRUE(matchesGolden("shape_billboard", shot(), chessScene::kWidth, chessScene::kHeight, 2));
}
