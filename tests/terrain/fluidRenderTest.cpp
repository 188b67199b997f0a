// Drawing the water surface through the GL emulation and the software graphics processor: the
// texture drift on both paths, the specular highlight, the faces culled above and below the
// surface, and golden pictures of a lake drawn on each path.
#include <gtest/gtest.h>

#include "terrain/fluid.h"

#include "../gfx/GoldenImage.h"
#include "../gfx/glTestSupport.h"
#include "../gfx/textureStartUp.h"

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"

#include "console/console.h"

#include <cmath>
#include <functional>

namespace {

constexpr U32 Width = 160, Height = 120;

// A texture filled by a function of the texel.
TextureHandle makeTexture(const char* name, U32 size, const std::function<void(U32, U32, U8*)>& fill) {
    auto* bitmap = new GBitmap(size, size, false, GBitmap::RGBA);
    for (U32 y = 0; y < size; y++)
        for (U32 x = 0; x < size; x++)
            fill(x, y, bitmap->getAddress(S32(x), S32(y)));
    bitmap->extrudeMipLevels();
    return TextureHandle(name, bitmap, false);
}

class FluidRender : public ::testing::Test {
protected:
    void SetUp() override {
        gltest::startTextures(false);
        fluid::ReleaseVertexMemory();
        Con::setBoolVariable("$pref::OpenGL::disableARBMultitexture", false);
        mSavedGL = gGLState;
        gGLState.suppARBMultitexture = true;
        gGLState.maxARBMultitexture = 2;
        gGLState.suppLockedArrays = true;
    }
    void TearDown() override {
        gGLState = mSavedGL;
        Con::setBoolVariable("$pref::OpenGL::disableARBMultitexture", false);
        fluid::ReleaseVertexMemory();
        gltest::stopTextures();
    }

    GLState mSavedGL{};

    // A 128 x 128 lake at height 10 with gentle waves, seen from (eye) looking at its middle.
    void placeLake(fluid& f, bool depthTextured, const Point3F& eye) {
        F32 x0 = 0, y0 = 0, width = 128, height = 128, opacity = 0.8f, env = 0.6f;
        f.SetInfo(x0, y0, width, height, 10, 1, opacity, env, 0, depthTextured, 4, 2, 0.5f, 90, 0.1f, 0.05f, 0.2f, 4,
                  ColorF(1, 1, 0.9f, 1), 8, false, 2048, 8);
        f.SetEyePosition(eye.x, eye.y, eye.z);
        f.SetFogParameters(0.5f, 0.6f, 0.7f, 500);
        f.SetFogFn([](F32 distance, F32) { return std::min(distance / 400, 1.0f); });
        const F32 planes[24] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        f.SetFrustrumPlanes(planes);
        const TextureHandle surface = makeTexture("water", 32, [](U32 x, U32 y, U8* p) {
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = light ? 40 : 20, p[1] = light ? 110 : 70, p[2] = light ? 200 : 150, p[3] = 255;
        });
        const TextureHandle over = makeTexture(
            "envOver", 16, [](U32, U32 y, U8* p) { p[0] = p[1] = U8(120 + 8 * y), p[2] = 255, p[3] = 255; });
        const TextureHandle under =
            makeTexture("envUnder", 16, [](U32, U32, U8* p) { p[0] = 10, p[1] = 60, p[2] = 40, p[3] = 255; });
        const TextureHandle shore =
            makeTexture("shore", 16, [](U32, U32, U8* p) { p[0] = 200, p[1] = 180, p[2] = 120, p[3] = 255; });
        const TextureHandle depth =
            makeTexture("depth", 16, [](U32 x, U32, U8* p) { p[0] = p[1] = p[2] = 255, p[3] = U8(60 + 12 * x); });
        const TextureHandle shoreDepth = makeTexture(
            "shoreDepth", 16, [](U32 x, U32, U8* p) { p[0] = p[1] = p[2] = 255, p[3] = U8(x < 3 ? 200 : 0); });
        const TextureHandle mask =
            makeTexture("specMask", 16, [](U32, U32, U8* p) { p[0] = p[1] = p[2] = p[3] = 255; });
        f.SetTextures(surface, over, under, shore, depth, shoreDepth, mask);
    }

    // A camera at eye looking at the lake's middle, engine axes (y forward, z up).
    void view(const Point3F& eye, const Point3F& target) {
        dglSetViewport(RectI(0, 0, Width, Height));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.5, 0.5, -0.375, 0.375, 1, 1000, false);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadIdentity();
        Point3F forward = target - eye;
        forward.normalize();
        Point3F right;
        mCross(forward, Point3F(0, 0, 1), &right);
        right.normalize();
        Point3F up;
        mCross(right, forward, &up);
        MatrixF camera(true);
        camera.setColumn(0, right);
        camera.setColumn(1, forward);
        camera.setColumn(2, up);
        camera.setPosition(eye);
        camera.inverse();
        dglMultMatrix(&camera);
        zuvedClearColor(0.1f, 0.1f, 0.1f, 1);
        zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

TEST_F(FluidRender, TheSurfaceDriftsAlongTheFlowOrSwingsWithoutDepthTextures) {
    fluid f;
    const Point3F eye(64, -60, 60);
    placeLake(f, true, eye);
    view(eye, Point3F(64, 64, 10));
    bool submerged;
    // Ten seconds after the fluid was made.
    f.m_StartSeconds -= 10;
    f.Render(submerged);
    EXPECT_NEAR(f.m_FlowOffsetU, 0.1f * f.m_Seconds * std::cos(F32(M_PI) / 2), 1e-6f);
    EXPECT_NEAR(f.m_FlowOffsetU, 0, 1e-6f);
    EXPECT_NEAR(f.m_FlowOffsetV, 0.1f * f.m_Seconds, 1e-5f);
    EXPECT_EQ(f.m_SurfaceAlpha, 1) << "the depth-textured path draws opaque layers";
    // Without depth textures the flow fields stay as they are.
    fluid g;
    placeLake(g, false, eye);
    g.m_StartSeconds -= 10;
    g.Render(submerged);
    EXPECT_EQ(g.m_FlowOffsetU, 0);
    EXPECT_EQ(g.m_FlowOffsetV, 0);
    EXPECT_FLOAT_EQ(g.m_SurfaceAlpha, 0.8f);
}

TEST_F(FluidRender, SpecularFollowsTheHalfVectorToTheExponent) {
    fluid f;
    placeLake(f, true, Point3F(0, 0, 0));
    f.m_SpecularExponent = 6;
    f.m_SpecularColor = ColorF(1, 0.5f, 0.25f, 1);
    // One vertex at the origin; without a scene the light points straight down, so an eye 120
    // degrees from the vertical puts the half vector 60 degrees off it.
    f.AcquireVertices(1);
    f.AddTriangleIndices(0, 0, 0);
    fluid::m_pVertex[0] = fluid::vertex{};
    const F32 a = F32(120 * M_PI / 180);
    f.SetEyePosition(std::sin(a), 0, std::cos(a));
    f.CalcVertSpecular();
    EXPECT_NEAR(fluid::m_pVertex[0].specR, 1.0f / 64, 1e-6f);
    EXPECT_NEAR(fluid::m_pVertex[0].specG, 0.5f / 64, 1e-6f);
    EXPECT_NEAR(fluid::m_pVertex[0].specA, 1.0f / 64, 1e-6f);
    // Straight above: full highlight.
    f.SetEyePosition(0, 0, 5);
    f.CalcVertSpecular();
    EXPECT_NEAR(fluid::m_pVertex[0].specR, 1, 1e-6f);
}

// A lake wholly outside the view leaves nothing to draw: no pass runs, so no array is locked
// with an empty range and nothing reaches the picture, on either path.
TEST_F(FluidRender, ALakeOutOfViewRunsNoPass) {
    for (const bool depthTextured : {true, false}) {
        fluid f;
        const Point3F eye(64, -60, 60);
        placeLake(f, depthTextured, eye);
        // Every plane keeps only what lies above z = 1000.
        F32 planes[24];
        for (S32 i = 0; i < 6; i++) {
            planes[i * 4 + 0] = planes[i * 4 + 1] = 0;
            planes[i * 4 + 2] = 1;
            planes[i * 4 + 3] = -1000;
        }
        f.SetFrustrumPlanes(planes);
        view(eye, Point3F(64, 64, 10));
        const std::vector<U8> before = gltest::efb(Width, Height);
        const U32 refused = zuvedHostRefusedCalls();
        bool submerged = true;
        f.Render(submerged);
        EXPECT_FALSE(submerged);
        EXPECT_EQ(fluid::m_IUsed, 0);
        EXPECT_EQ(zuvedHostRefusedCalls(), refused) << "depth textured " << depthTextured;
        EXPECT_EQ(gltest::efb(Width, Height), before) << "depth textured " << depthTextured;
    }
}

TEST_F(FluidRender, ALakeFromAboveOnBothPathsAndFromBelowGolden) {
    struct Case {
        const char* golden;
        bool depthTextured;
        bool multitextureOff;
        Point3F eye;
        bool submerged;
    };
    const Case cases[] = {
        {"fluidAboveDepthTextured", true, false, Point3F(64, -60, 60), false},
        {"fluidAboveSingleTexture", false, false, Point3F(64, -60, 60), false},
        {"fluidAboveMultitextureOff", true, true, Point3F(64, -60, 60), false},
        {"fluidBelowDepthTextured", true, false, Point3F(64, 20, 6), true},
    };
    for (const Case& c : cases) {
        Con::setBoolVariable("$pref::OpenGL::disableARBMultitexture", c.multitextureOff);
        fluid f;
        placeLake(f, c.depthTextured, c.eye);
        view(c.eye, Point3F(64, 64, c.submerged ? 12 : 10));
        bool submerged = !c.submerged;
        f.Render(submerged);
        EXPECT_EQ(submerged, c.submerged) << c.golden;
        const std::vector<U8> picture = gltest::shown(Width, Height);
        EXPECT_TRUE(matchesGolden(c.golden, picture, Width, Height)) << c.golden;
    }
}

} // namespace
