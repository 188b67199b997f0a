// The 2-D layer's world-space helpers (points projected to screen pixels, billboards facing the
// camera, cubes) and its state diagnostics.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"

#include <algorithm>
#include <cmath>

namespace {

class Dgl3DTest : public ::testing::Test {
protected:
    void SetUp() override { gltest::start(); }
    void TearDown() override { gltest::stop(); }
};

// A perspective frustum of the given size on the viewport, modelview identity.
void perspective(const RectI& viewport, F64 halfW, F64 halfH) {
    dglSetViewport(viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    dglSetFrustum(-halfW, halfW, -halfH, halfH, 1, 100, false);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
}

} // namespace

TEST_F(Dgl3DTest, PointToScreenMatchesHandProjection) {
    // Depth is the GL's own matter. Orthographic over a viewport away from the window's corner: pixels counted from the
    // window's top-left, y downwards.
    dglSetViewport(RectI(20, 30, 200, 100));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, 200, 100, 0, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    Point3F s;
    ASSERT_TRUE(dglPointToScreen(Point3F(50, 25, 0), s));
    EXPECT_FLOAT_EQ(s.x, 70.0f);
    EXPECT_FLOAT_EQ(s.y, 55.0f);

    // Perspective with the engine's axes (y forward, z up), near 1, far 100, view 2 x 1.5 at near.
    perspective(RectI(0, 0, 640, 480), 1.0, 0.75);
    struct Case {
        Point3F world;
        F32 x, y;
    };
    const Case cases[] = {
        {Point3F(0, 10, 0), 320.0f, 240.0f},
        // eye (2, 3, -10): ndc x 0.2, ndc y 0.4 (3 / 10 / 0.75)
        {Point3F(2, 10, 3), 384.0f, 144.0f},
        // at the near plane, left edge, bottom edge
        {Point3F(-1, 1, -0.75f), 0.0f, 480.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dglPointToScreen(c.world, s));
        EXPECT_NEAR(s.x, c.x, 1e-3f);
        EXPECT_NEAR(s.y, c.y, 1e-3f);
    }
}

TEST_F(Dgl3DTest, BillboardsAndCubesGolden) {
    perspective(RectI(0, 0, 200, 150), 1.0, 0.75);
    // The camera turned 30 degrees about the up axis: billboards must still face it squarely.
    zuvedRotatef(30, 0, 0, 1);
    const F32 a = F32(30 * M_PI / 180), c = std::cos(a), sn = std::sin(a);
    // World position whose eye-space (engine axes) position is (x, y, z).
    auto world = [&](F32 x, F32 y, F32 z) { return Point3F(x * c + y * sn, -x * sn + y * c, z); };

    zuvedColor4f(0.9f, 0.2f, 0.2f, 1);
    dglDrawBillboard(world(-4, 10, 2), 3, 0);
    zuvedColor4f(0.2f, 0.9f, 0.2f, 1);
    dglDrawBillboard(world(-4, 10, -3), 3, 0.5f);

    zuvedColor4f(0.2f, 0.3f, 0.9f, 1);
    dglSolidCube(Point3F(1, 1.5f, 1), world(3, 12, 0));
    zuvedColor4f(1, 1, 0.6f, 1);
    dglWireCube(Point3F(1, 1.5f, 1), world(3, 12, 0));

    const std::vector<U8> shown = gltest::shown(200, 150);
    EXPECT_TRUE(matchesGolden("dgl_billboard_cubes", shown, 200, 150));

    // The unspun billboard is an upright square on screen: 3 units at distance 10 over 100
    // pixels per unit at the near plane is 30 pixels a side, centred at (60, 55).
    S32 minX = 200, maxX = -1, minY = 150, maxY = -1;
    for (S32 y = 0; y < 75; y++)
        for (S32 x = 0; x < 100; x++)
            if (shown[(y * 200 + x) * 4] > 150) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, 45);
    EXPECT_EQ(maxX, 74);
    EXPECT_EQ(minY, 40);
    EXPECT_EQ(maxY, 69);
}

TEST_F(Dgl3DTest, CanonicalStateIsRecognisedAndEachDisturbanceSpoilsIt) {
    const GLState saved = gGLState;
    gGLState.suppARBMultitexture = true;
    gGLState.maxARBMultitexture = 2;
    struct Disturbance {
        const char* what;
        void (*spoil)();
    };
    const Disturbance table[] = {
        {"blend", [] { zuvedEnable(GL_BLEND); }},
        {"cull", [] { zuvedEnable(GL_CULL_FACE); }},
        {"lighting", [] { zuvedEnable(GL_LIGHTING); }},
        {"texture unit 0", [] { zuvedEnable(GL_TEXTURE_2D); }},
        {"colour array", [] { zuvedEnableClientState(GL_COLOR_ARRAY); }},
        {"vertex array", [] { zuvedEnableClientState(GL_VERTEX_ARRAY); }},
        {"normal array", [] { zuvedEnableClientState(GL_NORMAL_ARRAY); }},
        {"last texture unit",
         [] {
             zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
             zuvedEnable(GL_TEXTURE_2D);
             zuvedActiveTextureARB(GL_TEXTURE0_ARB);
         }},
    };
    for (const Disturbance& d : table) {
        dglSetCanonicalState();
        EXPECT_TRUE(dglIsInCanonicalState()) << d.what;
        d.spoil();
        EXPECT_FALSE(dglIsInCanonicalState()) << d.what;
    }
    dglSetCanonicalState();
    // Checking leaves texture unit 0 active: enabling texturing now lands on unit 0.
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
    EXPECT_TRUE(dglIsInCanonicalState());
    zuvedEnable(GL_TEXTURE_2D);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_TRUE(zuvedIsEnabled(GL_TEXTURE_2D));
    gGLState = saved;
}

TEST_F(Dgl3DTest, TransformStateCatchesStackMatrixAndViewportChanges) {
    dglSetViewport(RectI(0, 0, 640, 480));
    int mv, pr, t0, t1;
    F32 m0[16], m1[16];
    RectI vp;
    dglGetTransformState(&mv, &pr, &t0, m0, &t1, m1, &vp);
    EXPECT_EQ(vp, RectI(0, 0, 640, 480));
    EXPECT_EQ(m0[0], 1.0f);
    EXPECT_TRUE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    EXPECT_FALSE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));
    zuvedPopMatrix();
    EXPECT_TRUE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));

    zuvedMatrixMode(GL_TEXTURE);
    zuvedTranslatef(0.5f, 0, 0);
    EXPECT_FALSE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));
    zuvedLoadIdentity();
    zuvedMatrixMode(GL_MODELVIEW);
    EXPECT_TRUE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));

    dglSetViewport(RectI(0, 0, 320, 240));
    EXPECT_FALSE(dglCheckState(mv, pr, t0, m0, t1, m1, vp));
}

TEST_F(Dgl3DTest, StateSaverPutsBackWhatDrawingDisturbed) {
    // A non-default starting state, so that restoring defaults would not pass.
    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDepthMask(GL_FALSE);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 3);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_TEXTURE_GEN_T);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    zuvedActiveColorZORVIK(ZUVED_COLOR1);
    zuvedColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
    zuvedColor4f(1.0f, 0.0f, 0.5f, 0.5f);

    {
        DGLStateSaver saver;
        EXPECT_TRUE(saver.saved);
        const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_CULL_FACE, GL_ALPHA_TEST,
                               GL_POLYGON_OFFSET_FILL};
        for (GLenum cap : caps)
            zuvedIsEnabled(cap) ? zuvedDisable(cap) : zuvedEnable(cap);
        zuvedDisableClientState(GL_VERTEX_ARRAY);
        zuvedEnableClientState(GL_NORMAL_ARRAY);
        zuvedBlendFunc(GL_ONE, GL_ZERO);
        zuvedDepthMask(GL_TRUE);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + 3);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_TEXTURE_GEN_T);
        zuvedEnable(GL_TEXTURE_GEN_S);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedActiveColorZORVIK(ZUVED_COLOR1);
        zuvedColor4f(0, 0, 0, 0);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedActiveColorZORVIK(ZUVED_COLOR0);
        zuvedColor4f(0, 1, 0, 1);
        // Saving again while saved keeps the first record.
        saver.save();
    }

    EXPECT_TRUE(zuvedIsEnabled(GL_BLEND));
    EXPECT_TRUE(zuvedIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(zuvedIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(zuvedIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(zuvedIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(zuvedIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(zuvedIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(zuvedIsEnabled(GL_NORMAL_ARRAY));
    GLint v = 0;
    zuvedGetIntegerv(GL_BLEND_SRC, &v);
    EXPECT_EQ(v, GL_SRC_ALPHA);
    zuvedGetIntegerv(GL_BLEND_DST, &v);
    EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
    zuvedGetIntegerv(GL_DEPTH_WRITEMASK, &v);
    EXPECT_EQ(v, 0);
    // The channel-0 colour is current and unit 0 active afterwards.
    F32 c[4];
    zuvedGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_NEAR(c[2], 0.5f, 0.01f); // colours are held as bytes
    EXPECT_FALSE(zuvedIsEnabled(GL_TEXTURE_2D));
    zuvedActiveColorZORVIK(ZUVED_COLOR1);
    zuvedGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[1], 0.5f, 0.01f);
    EXPECT_FALSE(zuvedIsEnabled(GL_COLOR_ARRAY));
    zuvedActiveColorZORVIK(ZUVED_COLOR0);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 3);
    EXPECT_TRUE(zuvedIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(zuvedIsEnabled(GL_TEXTURE_GEN_T));
    EXPECT_FALSE(zuvedIsEnabled(GL_TEXTURE_GEN_S));
    zuvedGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_MODULATE);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
}
