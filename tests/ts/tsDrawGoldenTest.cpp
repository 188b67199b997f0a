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

namespace {

// Width and height of what was drawn over the clear colour of chessScene::camera.
Point2I drawnExtent(const std::vector<U8>& img) {
    S32 x0 = S32(kWidth), y0 = S32(kHeight), x1 = -1, y1 = -1;
    for (U32 y = 0; y < kHeight; ++y)
        for (U32 x = 0; x < kWidth; ++x) {
            const U8* p = &img[(size_t(y) * kWidth + x) * 4];
            if (std::abs(p[0] - 64) + std::abs(p[1] - 77) + std::abs(p[2] - 102) < 24)
                continue;
            x0 = std::min(x0, S32(x)), x1 = std::max(x1, S32(x));
            y0 = std::min(y0, S32(y)), y1 = std::max(y1, S32(y));
        }
    return x1 < 0 ? Point2I(0, 0) : Point2I(x1 - x0 + 1, y1 - y0 + 1);
}

} // namespace

// A camera without roll, here pitched a little down at the upright beacon, draws its billboard
// upright like the shape itself. The roll written as atan2(R row 2 element 2, R row 0 element 2)
// is a quarter turn for every such camera and lays the picture on its side, so the billboard keeps
// the roll it measures, atan2(R row 0 element 2, R row 2 element 2): zero without camera roll.
TEST_F(Scene, UprightCameraDrawsItsBillboardUpright_DeviationFromTheWrittenRoll) {
    shapetest::mountFixtures();
    TSShape* beacon = shapetest::load("beacon.dts");
    ASSERT_NE(beacon, nullptr);
    TSShapeInstance inst(beacon, true);
    ASSERT_EQ(beacon->billboardDetails.size(), 3u);
    TSLastDetail* billboard = beacon->billboardDetails[2];
    ASSERT_NE(billboard, nullptr);
    const Point3F eye(0, -6, 1.5f), target(0, 0, 0.8f);

    camera(eye, target);
    draw(inst, Point3F(0, 0, 0), 0);
    const Point2I shape = drawnExtent(shot());
    camera(eye, target);
    draw(inst, Point3F(0, 0, 0), 2);
    const Point2I drawn = drawnExtent(shot());
    EXPECT_NEAR(billboard->viewRotation, 0.0f, 1e-4f);
    // The arrow stands: much taller than wide, drawn and pictured alike.
    EXPECT_GT(shape.y, 2 * shape.x);
    EXPECT_GT(drawn.y, 2 * drawn.x);
    EXPECT_NEAR(drawn.y, shape.y, shape.y / 5);

    // The same billboard turned by the written roll, placed as the draw places it.
    camera(eye, target);
    MatrixF m = view;
    Point3F c;
    m.mulV(beacon->center, &c);
    m.setPosition(m.getPosition() + c);
    billboard->chooseView(m, Point3F(1, 1, 1));
    const F32 written = std::atan2(m(2, 2), m(0, 2));
    EXPECT_NEAR(std::fabs(written), F32(M_PI) / 2, 0.2f);
    MatrixF turned(true);
    turned(0, 0) = turned(2, 2) = std::cos(written);
    turned(0, 2) = std::sin(written);
    turned(2, 0) = -std::sin(written);
    turned.setPosition(m.getPosition());
    dglLoadMatrix(&turned);
    billboard->renderNoFog(&inst, 1.0f);
    const Point2I lying = drawnExtent(shot());
    EXPECT_GT(lying.x, 2 * lying.y);
}

namespace {

// Which pixels were drawn over the clear colour.
std::vector<bool> drawnMask(const std::vector<U8>& img) {
    std::vector<bool> mask(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < mask.size(); ++i) {
        const U8* p = &img[i * 4];
        mask[i] = std::abs(p[0] - 64) + std::abs(p[1] - 77) + std::abs(p[2] - 102) >= 24;
    }
    return mask;
}

// Shared pixels over pixels of either.
F32 overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i)
        both += a[i] && b[i], either += a[i] || b[i];
    return either ? F32(both) / F32(either) : 0.0f;
}

// A camera at eye looking at target, its top towards up as far as it can, then rolled about its
// line of sight.
MatrixF viewFrom(const Point3F& eye, const Point3F& target, const Point3F& upHint, F32 roll) {
    Point3F fwd = target - eye, right, up;
    fwd.normalize();
    mCross(fwd, upHint, &right);
    right.normalize();
    mCross(right, fwd, &up);
    const F32 c = std::cos(roll), s = std::sin(roll);
    MatrixF cam(true);
    cam.setColumn(0, right * c - up * s);
    cam.setColumn(1, fwd);
    cam.setColumn(2, up * c + right * s);
    cam.setPosition(eye);
    cam.inverse();
    return cam;
}

} // namespace

// An L lying flat, seen from above or below: whichever way the camera faces and rolls, its
// billboard shows the L as the shape itself draws it, not mirrored and not turned. The written
// rule takes the picture of the other pole, and reads the roll from the line of sight, which
// points straight along the camera's axis overhead and ignores a rolled camera.
TEST_F(Scene, PoleBillboardShowsTheShapeAsTheCameraSeesIt_DeviationFromTheWrittenPoleRule) {
    shapetest::mountFixtures();
    TSShape* compass = shapetest::load("compass.dts");
    ASSERT_NE(compass, nullptr);
    TSShapeInstance inst(compass, true);
    ASSERT_EQ(compass->billboardDetails.size(), 2u);
    TSLastDetail* billboard = compass->billboardDetails[1];
    ASSERT_NE(billboard, nullptr);
    // Four sides in three rows, and the two poles.
    ASSERT_EQ(billboard->textures.size(), 14u);
    const F32 deg = F32(M_PI) / 180.0f;
    struct Case {
        F32 tilt, heading, roll; // tilt from straight up (180 is straight below), degrees
        S32 view;
    } cases[] = {
        {0, 0, 0, 12},     {0, 90, 0, 12},  {0, 200, 0, 12},  {8, 30, 0, 12},   {12, 150, 0, 12},
        {10, 260, 35, 12}, {180, 0, 0, 13}, {180, 90, 0, 13}, {172, 45, 0, 13}, {170, 300, -50, 13},
    };
    const Point3F target = compass->center;
    for (const Case& c : cases) {
        const F32 t = c.tilt * deg, h = c.heading * deg;
        const Point3F eye = target + Point3F(std::sin(t) * std::sin(h), -std::sin(t) * std::cos(h), std::cos(t)) * 6.0f;
        // Near straight up or down the camera's top faces away from its side.
        const Point3F upHint(-std::sin(h), std::cos(h), 0);
        const MatrixF v =
            viewFrom(eye, target, std::fabs(std::cos(t)) > 0.99f ? upHint : Point3F(0, 0, 1), c.roll * deg);
        camera(eye, target);
        view = v;
        draw(inst, Point3F(0, 0, 0), 0);
        const std::vector<bool> shape = drawnMask(shot());
        camera(eye, target);
        view = v;
        draw(inst, Point3F(0, 0, 0), 1);
        const std::vector<bool> picture = drawnMask(shot());
        EXPECT_EQ(billboard->currentView, c.view) << c.tilt << ' ' << c.heading << ' ' << c.roll;
        EXPECT_GT(overlap(shape, picture), 0.6f) << c.tilt << ' ' << c.heading << ' ' << c.roll;

        // The written rule, placed as the draw places it: the other pole's picture (the second
        // from above), turned by atan2(R row 1 element 1, R row 1 element 0). It shows the L
        // mirrored, which no turn can undo.
        camera(eye, target);
        MatrixF m = v;
        Point3F centre;
        m.mulV(compass->center, &centre);
        m.setPosition(m.getPosition() + centre);
        const F32 written = std::atan2(m(1, 1), m(1, 0));
        MatrixF turned(true);
        turned(0, 0) = turned(2, 2) = std::cos(written);
        turned(0, 2) = std::sin(written);
        turned(2, 0) = -std::sin(written);
        turned.setPosition(m.getPosition());
        dglLoadMatrix(&turned);
        billboard->currentView = c.view == 12 ? 13 : 12;
        billboard->renderNoFog(&inst, 1.0f);
        EXPECT_LT(overlap(shape, drawnMask(shot())), 0.6f) << "written rule " << c.tilt << ' ' << c.heading;
    }
}
