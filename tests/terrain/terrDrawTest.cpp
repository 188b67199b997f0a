// The terrain drawn through the GL emulation and the software graphics processor: the blend
// textures and their mip levels against a sum on the processor, the frame left as it was by the
// blending, and golden frames of a generated two-material terrain with a light map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "../gfx/GoldenImage.h"
#include "../gfx/glTestSupport.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "platform/frameAllocator.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sdk/gx/GXHost.h"
#include "terrain/blender.h"
#include "terrain/terrRender.h"
#include "terrainGLSupport.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

GBitmap* solidBitmap(U8 r, U8 g, U8 b) {
    auto* bmp = new GBitmap(256, 256, false, GBitmap::RGB);
    U8* p = bmp->getWritableBits();
    for (U32 i = 0; i < 256 * 256; ++i) {
        p[3 * i] = r;
        p[3 * i + 1] = g;
        p[3 * i + 2] = b;
    }
    bmp->extrudeMipLevels();
    return bmp;
}

// A material image: a base colour with a soft pattern of period 32 texels, so that texture
// coordinates show in a frame.
std::vector<U8> materialImage(U8 r, U8 g, U8 b, U32 seed) {
    std::vector<U8> rgba(256 * 256 * 4);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (U32 y = 0; y < 256; ++y)
        for (U32 x = 0; x < 256; ++x) {
            const F32 wave = 0.82f + 0.18f * std::sin(F32(x) * 0.196f) * std::cos(F32(y + seed) * 0.196f);
            const int n = grain(rng);
            U8* p = &rgba[(y * 256 + x) * 4];
            p[0] = U8(std::clamp(int(F32(r) * wave) + n, 0, 255));
            p[1] = U8(std::clamp(int(F32(g) * wave) + n, 0, 255));
            p[2] = U8(std::clamp(int(F32(b) * wave) + n, 0, 255));
            p[3] = 255;
        }
    return rgba;
}

// A light texture: a disc fading from white at the centre to black at its edge.
GBitmap* discBitmap() {
    auto* bmp = new GBitmap(64, 64, false, GBitmap::RGB);
    U8* p = bmp->getWritableBits();
    for (U32 y = 0; y < 64; ++y)
        for (U32 x = 0; x < 64; ++x) {
            const F32 dx = (F32(x) + 0.5f) / 32 - 1, dy = (F32(y) + 0.5f) / 32 - 1;
            const U8 v = U8(255 * std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f));
            p[3 * (y * 64 + x)] = p[3 * (y * 64 + x) + 1] = p[3 * (y * 64 + x) + 2] = v;
        }
    return bmp;
}

// Grey noise around the middle, or its inverse: detail and emboss textures.
GBitmap* noiseBitmap(U32 seed, bool inverted) {
    auto* bmp = new GBitmap(64, 64, false, GBitmap::RGB);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(70, 185);
    U8* p = bmp->getWritableBits();
    for (U32 i = 0; i < 64 * 64; ++i) {
        const int g = v(rng);
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = U8(inverted ? 255 - g : g);
    }
    bmp->extrudeMipLevels();
    return bmp;
}

class TerrainDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        GBitmap::registerResourceTypes();
        if (FrameAllocator::smHighWaterMark < (3u << 20)) {
            FrameAllocator::destroy();
            FrameAllocator::init(3 << 20);
        }
        mMark = FrameAllocator::getWaterMark();
        gltest::start();
        GL_Init();
        if (!StringTable)
            _StringTable::create();
        if (!TextureManager::isActive())
            TextureManager::create();
        TextureManagerGL::install();
        if (!TerrainRender::mBlendBitmap)
            TerrainRender::mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);
        TerrainRender::initTextureCache();
        TerrainRender::flushCache();
        TerrainRender::mTextureFreeListPrimed = false;
        TerrainRender::mTextureSlopSize = 0;
        TerrainRender::mScreenError = 8.0f;
        TerrainRender::mTextureMinSquareSize = 0;
        TerrainRender::mEnableTerrainDetails = true;
        TerrainRender::mEnableTerrainEmbossBumps = true;
        TerrainRender::mEnableTerrainDynLights = true;
        TerrainRender::mRenderingCommander = false;
        mBlended = LightManager::lkBlendedTerrainDynamicLighting;
        // Every frame here draws in the mode of the last one.
        TerrainRender::mLastBlendedLighting = LightManager::lkAllowBlendedTerrainDynamicLighting();
    }
    void TearDown() override {
        TerrainRender::flushCache();
        EXPECT_EQ(FrameAllocator::getWaterMark(), mMark) << "frame memory left taken";
        FrameAllocator::setWaterMark(mMark);
        LightManager::lkBlendedTerrainDynamicLighting = mBlended;
        // The block and its textures go while the emulation still runs.
        TerrainTest::TearDown();
        gltest::stop();
    }

    // A camera at eye looking at target through a 320 x 240 view in the top-left of the screen;
    // the block's space is the GL's object space.
    TerrainView camera(const Point3F& eye, const Point3F& target) {
        dglSetViewport(RectI(0, 0, S32(kWidth), S32(kHeight)));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 3000.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        Point3F fwd = target - eye;
        fwd.normalize();
        Point3F right = mCross(fwd, Point3F(0, 0, 1));
        right.normalize();
        const Point3F up = mCross(right, fwd);
        MatrixF cam(true);
        cam.setColumn(0, right);
        cam.setColumn(1, fwd);
        cam.setColumn(2, up);
        cam.setPosition(eye);
        MatrixF view = cam;
        view.inverse();
        dglLoadMatrix(&view);
        zuvedClearColor(0.55f, 0.65f, 0.8f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        zuvedDepthFunc(GL_LEQUAL);
        return TerrainView::fromGL();
    }

    // A frame: textures picked and built, then drawn.
    std::vector<U8> frame(TerrainBlock* b, const TerrainView& v, F32 farDistance, const LightInfoList& lights = {}) {
        TerrainRender::mFarDistance = farDistance;
        TerrainRender::buildTextures(b, nullptr, v, lights);
        TerrainRender::renderBlock(b, nullptr, v, lights);
        return gltest::shown(kWidth, kHeight);
    }

    // The generated rough terrain with two materials, its material images on the disc, lit by a
    // low sun into its light map.
    TerrainBlock* litTerrain() {
        const std::string png = writePath("material.png");
        writePng(png, materialImage(120, 92, 60, 1), 256, 256);
        writeDiscFile("terrains/terrain.mud.png", readHostFile(png));
        writePng(png, materialImage(70, 130, 50, 2), 256, 256);
        writeDiscFile("terrains/lush/grass.png", readHostFile(png));
        writeDiscFile("terrains/rough.ter", fixture("rough-v3.ter"));
        TerrainBlock* b = addBlock("terrains/rough.ter");
        if (!b)
            return nullptr;
        b->lightMap = new GBitmap(512, 512, false, GBitmap::RGB5551);
        Point3F sun(0.6f, 0.3f, -0.5f);
        sun.normalize();
        b->relight(ColorF(0.95f, 0.9f, 0.75f), ColorF(0.3f, 0.32f, 0.4f), sun);
        b->dynLightTexture = TextureHandle(TextureManager::registerTexture(nullptr, discBitmap(), PlainTexture, true));
        EXPECT_TRUE(initTerrainBlender(b)) << scenetest::transcript();
        return b;
    }

    U32 mMark = 0;
    bool mBlended = true;
};

// ---- blending ----

F32 planar(F32 u, F32 w, F32 a00, F32 a10, F32 a01, F32 a11) {
    // The quad is drawn as two triangles split on the diagonal from (0, 1) to (1, 0).
    if (u + w >= 1)
        return a11 + (a11 - a01) * (u - 1) + (a11 - a10) * (w - 1);
    return a00 + (a10 - a00) * u + (a01 - a00) * w;
}

TEST_F(TerrainDrawTest, BlendTexturesAndTheirMipsEqualAnAdditiveSum) {
    auto f = flatFile(0);
    const char* names[3] = {"red", "green", "blue"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> alpha(0, 255);
    for (U32 k = 0; k < 3; ++k) {
        f->materialFileName[k] = StringTable->insert(names[k]);
        U8* map = f->getOrMakeAlphaMap(k);
        for (U32 y = 0; y < 256; ++y)
            for (U32 x = 0; x < 256; ++x) {
                // Material 0 in patches, 1 everywhere, 2 only near the block's corner (wrapping).
                const bool present = k == 0 ? ((x / 4 + y / 4) % 3) != 0 : k == 1 || (x < 6 || x > 250);
                map[terrainIndex(x, y)] = present ? U8(alpha(rng)) : 0;
            }
    }
    f->buildGridMap();
    putOnDisc("terrains/b.ter", *f);
    TerrainBlock* b = addBlock("terrains/b.ter");
    ASSERT_TRUE(b);
    const U8 colours[3][3] = {{200, 40, 30}, {20, 150, 60}, {10, 30, 220}};
    U8* maps[3] = {b->getMaterialAlphaMap(0), b->getMaterialAlphaMap(1), b->getMaterialAlphaMap(2)};
    Blender blender(3, 5, maps);
    blender.block = b;
    for (int i = 0; i < 3; ++i)
        blender.addSourceTexture(i, solidBitmap(colours[i][0], colours[i][1], colours[i][2]));

    struct Case {
        S32 x, y, level;
    } cases[] = {{0, 0, 2}, {248, 120, 4}, {192, 64, 6}, {252, 252, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "square " << c.x << "," << c.y << " level " << c.level);
        TextureHandle t = TerrainRender::newBlendTexture();
        ASSERT_TRUE(t.getGLName());
        blender.blendGL(t, c.x, c.y, c.level, nullptr);

        std::vector<U8> level0;
        U32 w = 0, h = 0;
        ASSERT_TRUE(readTextureLevel(t.getGLName(), 0, level0, w, h));
        ASSERT_EQ(w, 128u);
        const S32 n = 1 << c.level;
        const F32 q = 128.0f / F32(n);
        int worst = 0;
        double total = 0;
        for (U32 py = 0; py < 128; ++py)
            for (U32 px = 0; px < 128; ++px) {
                const S32 col = S32(F32(px) / q), row = S32(F32(py) / q);
                const F32 u = (F32(px) + 0.5f - F32(col) * q) / q, wv = (F32(py) + 0.5f - F32(row) * q) / q;
                const U32 gx = U32(c.x + col) & 255, gy = U32(c.y + row) & 255;
                F32 sum[3] = {0, 0, 0};
                for (U32 k = 0; k < 3; ++k) {
                    if (!(b->gridMap[0][terrainIndex(gx, gy)].flags & (1u << (GridSquare::MaterialFlagShift + k))))
                        continue;
                    const U8* m = maps[k];
                    const F32 a = planar(u, wv, m[terrainIndex(gx, gy)], m[terrainIndex(gx + 1, gy)],
                                         m[terrainIndex(gx, gy + 1)], m[terrainIndex(gx + 1, gy + 1)]) /
                                  255.0f;
                    for (U32 ch = 0; ch < 3; ++ch)
                        sum[ch] += a * F32(colours[k][ch]);
                }
                // Compared in the texture's five bits a channel.
                for (U32 ch = 0; ch < 3; ++ch) {
                    const int expect = int(std::min(sum[ch], 255.0f)) >> 3;
                    const int d = std::abs(expect - (level0[(py * 128 + px) * 4 + ch] >> 3));
                    worst = std::max(worst, d);
                    total += d;
                }
            }
        // The rasteriser's own rounding of colours and of the three products moves a few texels by
        // up to two steps, and below half a step on average.
        EXPECT_LE(worst, 2);
        EXPECT_LT(total / (128 * 128 * 3), 0.5);

        // Each smaller level is level 0 sampled bilinearly at the centre of its texels.
        for (U32 k = 1; k <= 4; ++k) {
            std::vector<U8> mip;
            ASSERT_TRUE(readTextureLevel(t.getGLName(), k, mip, w, h));
            ASSERT_EQ(w, 128u >> k);
            int worstMip = 0;
            for (U32 j = 0; j < w; ++j)
                for (U32 i = 0; i < w; ++i) {
                    const F32 sx = (F32(i) + 0.5f) * F32(1 << k) - 0.5f, sy = (F32(j) + 0.5f) * F32(1 << k) - 0.5f;
                    const S32 x0 = S32(std::floor(sx)), y0 = S32(std::floor(sy));
                    const F32 fx = sx - F32(x0), fy = sy - F32(y0);
                    for (U32 ch = 0; ch < 3; ++ch) {
                        auto at = [&](S32 x, S32 y) {
                            x = std::clamp(x, 0, 127);
                            y = std::clamp(y, 0, 127);
                            return F32(level0[(U32(y) * 128 + U32(x)) * 4 + ch]);
                        };
                        const F32 v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                      fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
                        worstMip =
                            std::max(worstMip, std::abs((int(v + 0.5f) >> 3) - (mip[(j * w + i) * 4 + ch] >> 3)));
                    }
                }
            EXPECT_LE(worstMip, 1) << "level " << k;
        }
    }
}

TEST_F(TerrainDrawTest, BlendingLeavesTheFrameAndTheGLStateAsTheyWere) {
    auto f = flatFile(0);
    f->materialFileName[0] = StringTable->insert("red");
    std::memset(f->getOrMakeAlphaMap(0), 255, 256 * 256);
    f->buildGridMap();
    putOnDisc("terrains/b.ter", *f);
    TerrainBlock* b = addBlock("terrains/b.ter");
    ASSERT_TRUE(b);
    U8* maps[1] = {b->getMaterialAlphaMap(0)};
    Blender blender(1, 5, maps);
    blender.block = b;
    blender.addSourceTexture(0, solidBitmap(250, 20, 20));

    // A picture under way: a colour ramp over the whole screen.
    gltest::screen2D();
    zuvedDisable(GL_TEXTURE_2D);
    zuvedBegin(GL_QUADS);
    zuvedColor3ub(0, 0, 255);
    zuvedVertex2f(0, 0);
    zuvedColor3ub(255, 0, 0);
    zuvedVertex2f(640, 0);
    zuvedColor3ub(255, 255, 0);
    zuvedVertex2f(640, 480);
    zuvedColor3ub(0, 255, 0);
    zuvedVertex2f(0, 480);
    zuvedEnd();
    dglSetViewport(RectI(10, 20, 300, 200));
    const std::vector<U8> before = gltest::efb(640, 480);
    GLint depthBefore = 0;
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);

    TextureHandle t = TerrainRender::newBlendTexture();
    blender.blendGL(t, 10, 10, 3, nullptr);

    EXPECT_TRUE(before == gltest::efb(640, 480)) << "the blend showed in the frame";
    RectI viewport;
    dglGetViewport(&viewport);
    EXPECT_EQ(viewport, RectI(10, 20, 300, 200));
    GLint depthAfter = 0;
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    // The blend itself happened: the texture is the material's red.
    std::vector<U8> level0;
    U32 w = 0, h = 0;
    ASSERT_TRUE(readTextureLevel(t.getGLName(), 0, level0, w, h));
    EXPECT_GT(level0[0], 200);
    EXPECT_LT(level0[1], 40);
}

// ---- frames ----

TEST_F(TerrainDrawTest, NearViewWithDetailAndEmbossGolden) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    b->detailTextureHandle =
        TextureHandle(TextureManager::registerTexture(nullptr, noiseBitmap(3, false), PlainTexture, false));
    b->bumpTextureHandle =
        TextureHandle(TextureManager::registerTexture(nullptr, noiseBitmap(4, false), PlainTexture, false));
    b->bumpTextureHandleB =
        TextureHandle(TextureManager::registerTexture(nullptr, noiseBitmap(4, true), PlainTexture, false));
    // Emboss fades out within 8 * 160 / 16 - 4 = 76 units, details within 8 * 160 / 64 - 4 = 16.
    b->zeroBumpScale = 4;
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const TerrainView v = camera(Point3F(800, 800, ground + 6), Point3F(900, 900, ground - 20));
    EXPECT_TRUE(matchesGolden("terrain_near", frame(b, v, 600), kWidth, kHeight, 3));
}

TEST_F(TerrainDrawTest, FarViewGolden) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    const TerrainView v = camera(Point3F(-300, -300, 700), Point3F(1024, 1024, 0));
    EXPECT_TRUE(matchesGolden("terrain_far", frame(b, v, 2500), kWidth, kHeight, 3));
}

TEST_F(TerrainDrawTest, DynamicLightGolden) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const TerrainView v = camera(Point3F(800, 800, ground + 40), Point3F(1000, 1000, ground));
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mColor = ColorF(1.0f, 0.6f, 0.2f);
    light.mRadius = 40;
    // On the slope in front of the camera, a little above the ground.
    Point3F at(880, 848, b->heightMap[terrainIndex(110, 106)] / 32.0f + 4);
    b->getTransform().mulP(at, &light.mPosition);
    LightInfoList lights;
    lights.push_back(&light);
    EXPECT_TRUE(matchesGolden("terrain_dynamic_light", frame(b, v, 600, lights), kWidth, kHeight, 3));
}

// The block drawn as the client's scene draws it: its two render images, each through
// renderObject, with a light registered in the client scene graph's light manager. The first
// pass must see the same lights as the second, or no chunk gets a light mask and the light never
// reaches the ground.
TEST_F(TerrainDrawTest, ALightOfTheClientSceneReachesTheGroundThroughBothRenderImages) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    ASSERT_FALSE(gClientSceneGraph) << "the fixture has no client scene graph";
    auto* savedFactory = SceneGraph::smCreateLightManager;
    SceneGraph::smCreateLightManager = []() -> SceneLightManager* { return new LightManager; };
    SceneGraph graph(true);
    SceneGraph::smCreateLightManager = savedFactory;
    auto* lm = dynamic_cast<LightManager*>(graph.getLightManager());
    ASSERT_TRUE(lm);
    gClientSceneGraph = &graph;

    // The light golden's view and light, in world space (the block sits at -1024, -1024).
    const Point3F offset = b->getPosition();
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const Point3F eye = Point3F(800, 800, ground + 40) + offset;
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mColor = ColorF(1.0f, 0.6f, 0.2f);
    light.mRadius = 40;
    light.mPosition = Point3F(880, 848, b->heightMap[terrainIndex(110, 106)] / 32.0f + 4) + offset;

    auto picture = [&](bool lit) {
        // Each frame builds its textures afresh, so the two differ only by the light.
        TerrainRender::flushCache();
        camera(eye, Point3F(1000, 1000, ground) + offset);
        MatrixF modelview;
        dglGetModelview(&modelview);
        SceneState state(nullptr, 1, -0.1, 0.1, -0.075, 0.075, 0.1, 3000, RectI(0, 0, kWidth, kHeight), eye, modelview,
                         500, 600, ColorF(0.55f, 0.65f, 0.8f, 1), 0, nullptr, TextureHandle(), 1);
        lm->lkUnregisterAllLights();
        if (lit)
            lm->lkRegisterGlobalLight(&light);
        SceneRenderImage prepass, ground;
        prepass.object = ground.object = b;
        prepass.sortType = SceneRenderImage::SortPrepass;
        ground.sortType = SceneRenderImage::SortTerrain;
        b->renderObject(&state, &prepass);
        b->renderObject(&state, &ground);
        return gltest::shown(kWidth, kHeight);
    };
    const std::vector<U8> dark = picture(false), lit = picture(true);
    gClientSceneGraph = nullptr;
    lm->lkUnregisterAllLights();

    // The light adds to the ground around it and takes nothing away (a few pixels along one
    // triangle edge round differently by a few levels).
    U32 brighter = 0, darker = 0;
    for (size_t i = 0; i < dark.size(); i += 4) {
        const int before = dark[i] + dark[i + 1] + dark[i + 2], after = lit[i] + lit[i + 1] + lit[i + 2];
        brighter += after > before + 6;
        darker += after + 16 < before;
    }
    EXPECT_GT(brighter, 500u);
    EXPECT_EQ(darker, 0u);
}

// The stock model's light, counting how often a light is scored for a choice.
class CountingModel final : public lkLightingModelGLBase {
public:
    CountingModel() {
        setName("Counting");
        lkLightingModelManager::lkRegisterLightingModel(this);
    }
    ~CountingModel() override {
        auto& models = lkLightingModelManager::lkLightingModels();
        for (U32 i = 0; i < models.size(); ++i)
            if (models[i] == this)
                models.erase(i--);
    }
    void lkSetState(LightInfo* light) override {
        ++scored;
        lkLightingModelGLBase::lkSetState(light);
        setAttenuation(0, 0, 1);
    }
    U32 scored = 0;
};

// Both render images of a frame draw with one choice of lights: the texture pass chooses, the
// drawing pass of the same state takes that choice. Each frame chooses afresh, and a drawing
// pass whose state's texture pass was not seen chooses for itself.
TEST_F(TerrainDrawTest, TheBlocksLightsAreChosenOnceAFrameForBothRenderImages) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    auto* savedFactory = SceneGraph::smCreateLightManager;
    SceneGraph::smCreateLightManager = []() -> SceneLightManager* { return new LightManager; };
    SceneGraph graph(true);
    SceneGraph::smCreateLightManager = savedFactory;
    auto* lm = dynamic_cast<LightManager*>(graph.getLightManager());
    ASSERT_TRUE(lm);
    gClientSceneGraph = &graph;
    CountingModel model;

    const Point3F offset = b->getPosition();
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const Point3F eye = Point3F(800, 800, ground + 40) + offset;
    LightInfo light;
    light.mType = LightInfo::Point;
    light.mColor = ColorF(1.0f, 0.6f, 0.2f);
    light.mRadius = 40;
    light.mLightingModelName = model.getName();
    light.mPosition = Point3F(880, 848, b->heightMap[terrainIndex(110, 106)] / 32.0f + 4) + offset;
    lm->lkRegisterGlobalLight(&light);

    camera(eye, Point3F(1000, 1000, ground) + offset);
    MatrixF modelview;
    dglGetModelview(&modelview);
    auto newState = [&] {
        return std::make_unique<SceneState>(nullptr, 1, -0.1, 0.1, -0.075, 0.075, 0.1, 3000,
                                            RectI(0, 0, kWidth, kHeight), eye, modelview, 500, 600,
                                            ColorF(0.55f, 0.65f, 0.8f, 1), 0, nullptr, TextureHandle(), 1);
    };
    const std::unique_ptr<SceneState> state = newState(), other = newState();
    SceneRenderImage prepass, drawing;
    prepass.object = drawing.object = b;
    prepass.sortType = SceneRenderImage::SortPrepass;
    drawing.sortType = SceneRenderImage::SortTerrain;
    // How often the light was scored in a frame whose passes drew with these states.
    auto frame = [&](SceneState* first, SceneState* second) {
        model.scored = 0;
        b->renderObject(first, &prepass);
        b->renderObject(second, &drawing);
        return model.scored;
    };
    EXPECT_EQ(frame(state.get(), state.get()), 1u);
    EXPECT_EQ(TerrainRender::mDynamicLightCount, 1u) << "the drawing pass lost the light";
    EXPECT_EQ(frame(state.get(), state.get()), 1u);
    EXPECT_EQ(frame(state.get(), other.get()), 2u);
    EXPECT_EQ(TerrainRender::mDynamicLightCount, 1u);

    gClientSceneGraph = nullptr;
    lm->lkUnregisterAllLights();
}

} // namespace

// ---- the texture cache as the graphics processor sees it ----

// Draws the processor has executed so far.
U64 drawsDone() {
    gltest::efb(1, 1);
    return gxHostStats().draws;
}

TEST_F(TerrainDrawTest, CachedTexturesAreBlendedOnceAndAgainOnlyAfterAnIdleFrameOrAFlush) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const TerrainView here = camera(Point3F(800, 800, ground + 40), Point3F(1000, 1000, ground));
    TerrainRender::mFarDistance = 600;
    // One frame: blend draws in the first pass, terrain draws in the second.
    struct Frame {
        U64 blendDraws, drawDraws;
        S32 built;
        std::vector<U8> picture;
    };
    auto frame = [&](const TerrainView& v) {
        Frame f;
        const S32 built = TerrainRender::mDynamicTextureCount;
        const U64 start = drawsDone();
        TerrainRender::buildTextures(b, nullptr, v, {});
        const U64 mid = drawsDone();
        TerrainRender::renderBlock(b, nullptr, v, {});
        f.blendDraws = mid - start;
        f.drawDraws = drawsDone() - mid;
        f.built = TerrainRender::mDynamicTextureCount - built;
        f.picture = gltest::shown(kWidth, kHeight);
        return f;
    };
    const Frame first = frame(here);
    ASSERT_GT(first.built, 0);
    // A blend is six draws (the black square, four mip levels, the picture put back) and one per
    // material present in the square; this terrain has two.
    auto blendsOf = [](const Frame& f) {
        return f.blendDraws >= 6u * U64(f.built) && f.blendDraws <= 8u * U64(f.built);
    };
    EXPECT_TRUE(blendsOf(first)) << first.blendDraws << " draws for " << first.built;

    // The same view: nothing blended, the same draws and the same picture.
    const Frame second = frame(here);
    EXPECT_EQ(second.built, 0);
    EXPECT_EQ(second.blendDraws, 0u);
    EXPECT_EQ(second.drawDraws, first.drawDraws);
    EXPECT_TRUE(second.picture == first.picture);

    // A square's materials edited: only the textures touching it are blended again.
    TerrainRender::flushCacheRect(RectI(110, 110, 1, 1));
    const Frame edited = frame(here);
    EXPECT_GT(edited.built, 0);
    EXPECT_LT(edited.built, first.built);
    EXPECT_TRUE(blendsOf(edited)) << edited.blendDraws << " draws for " << edited.built;
    EXPECT_TRUE(edited.picture == first.picture);

    // Looking away for one frame frees them; looking back blends them again.
    frame(camera(Point3F(1800, 1800, 400), Point3F(2000, 2000, 0)));
    const TerrainView back = camera(Point3F(800, 800, ground + 40), Point3F(1000, 1000, ground));
    const Frame again = frame(back);
    EXPECT_GT(again.built, 0);
    EXPECT_TRUE(blendsOf(again)) << again.blendDraws << " draws for " << again.built;
    EXPECT_TRUE(again.picture == first.picture);
}

// ---- the console render path ----

namespace {

struct ConsolePath : TerrainDrawTest {
    void TearDown() override {
        TerrainRender::destroy();
        TerrainDrawTest::TearDown();
    }
    // The rough terrain with five materials, alphas from a seed.
    TerrainBlock* block(U32 seed) {
        writeDiscFile("terrains/rough.ter", fixture("rough-v3.ter"));
        TerrainBlock* b = addBlock("terrains/rough.ter");
        if (!b)
            return nullptr;
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> alpha(0, 255);
        for (U32 k = 0; k < 5; ++k) {
            U8* map = b->getMaterialAlphaMap(k);
            for (U32 i = 0; i < 256 * 256; ++i)
                map[i] = U8(alpha(rng));
        }
        return b;
    }
};

TEST_F(ConsolePath, VerticesHoldHeightsAndTheFirstFourAlphasWrappingAt256) {
    TerrainBlock* b = block(3);
    ASSERT_TRUE(b);
    TerrainRender::init(b);
    ASSERT_TRUE(TerrainRender::mTerrainVertex);
    for (S32 j : {0, 1, 128, 255, 256})
        for (S32 i : {0, 7, 200, 255, 256}) {
            const TerrainVertex& v = TerrainRender::mTerrainVertex[j * 257 + i];
            const U32 at = terrainIndex(U32(i) & 255, U32(j) & 255);
            EXPECT_EQ(v.x, F32(i * 8));
            EXPECT_EQ(v.y, F32(j * 8));
            EXPECT_EQ(v.z, F32(b->heightMap[at]) / 32.0f);
            const U8 rgba[4] = {v.r, v.g, v.b, v.a};
            for (U32 k = 0; k < 4; ++k)
                EXPECT_EQ(rgba[k], b->getMaterialAlphaMap(k)[at]) << i << "," << j << " material " << k;
        }
}

TEST_F(ConsolePath, MorphedVerticesLieOnTheCoarserCellsTriangles) {
    TerrainBlock* b = block(5);
    ASSERT_TRUE(b);
    TerrainRender::init(b);
    auto z = [](S32 x, S32 y) { return TerrainRender::mTerrainVertex[y * 257 + x].z; };
    auto h = [&](S32 x, S32 y) { return F32(b->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f; };
    for (S32 step : {1, 2, 4}) {
        SCOPED_TRACE(step);
        TerrainRender::interpolateSquare(240, 32, 16, step, 1.0f);
        const S32 s = step;
        for (S32 cy = 32; cy < 48; cy += 2 * s)
            for (S32 cx = 240; cx < 256; cx += 2 * s) {
                // Corners keep their heights; edge midpoints lie on the edges; the centre on the
                // diagonal from (cx + 2s, cy) to (cx, cy + 2s).
                EXPECT_NEAR(z(cx, cy), h(cx, cy), 1e-3f);
                EXPECT_NEAR(z(cx + s, cy), (h(cx, cy) + h(cx + 2 * s, cy)) / 2, 1e-3f);
                EXPECT_NEAR(z(cx, cy + s), (h(cx, cy) + h(cx, cy + 2 * s)) / 2, 1e-3f);
                EXPECT_NEAR(z(cx + s, cy + s), (h(cx + 2 * s, cy) + h(cx, cy + 2 * s)) / 2, 1e-3f);
            }
        // Grow 0 gives every vertex its own height back.
        TerrainRender::interpolateSquare(240, 32, 16, step, 0.0f);
        for (S32 y = 32; y < 48; y += s)
            for (S32 x = 240; x < 256; x += s)
                EXPECT_EQ(z(x, y), h(x, y));
    }
}

// The region-by-region helpers: edges moved onto a coarser step's lines, a region's level
// change and the seams towards neighbours of another step.
TEST_F(ConsolePath, EdgesFollowTheStraightOrTheBentLinesOfACoarserStep) {
    TerrainBlock* b = block(11);
    ASSERT_TRUE(b);
    TerrainRender::init(b);
    auto z = [](S32 x, S32 y) { return TerrainRender::mTerrainVertex[y * 257 + x].z; };
    auto h = [&](S32 x, S32 y) { return F32(b->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f; };
    for (S32 step : {1, 2, 4, 8}) {
        for (F32 grow : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "step " << step << " grow " << grow);
            TerrainRender::interpolateEdgeX(224, 40, 32, step, grow);
            TerrainRender::interpolateEdgeY(16, 240, 16, step, grow);
            for (S32 c = 0; c < 32; c += 2 * step)
                for (S32 k = 0; k < 2 * step; ++k) {
                    const F32 f = F32(k) / F32(2 * step);
                    auto expected = [&](auto height) {
                        const F32 straight = height(c) + (height(c + 2 * step) - height(c)) * f;
                        const F32 bent = k < step ? height(c) + (height(c + step) - height(c)) * F32(k) / F32(step)
                                                  : height(c + step) + (height(c + 2 * step) - height(c + step)) *
                                                                           F32(k - step) / F32(step);
                        return grow * straight + (1 - grow) * bent;
                    };
                    // Row 40 from column 224: the last segment reaches the shared column 256.
                    EXPECT_NEAR(z(224 + c + k, 40), expected([&](S32 i) { return h(224 + i, 40); }), 1e-3f);
                    if (c < 16) {
                        EXPECT_NEAR(z(16, 240 + c + k), expected([&](S32 i) { return h(16, 240 + i); }), 1e-3f);
                    }
                }
            // Samples at whole double steps keep their heights.
            EXPECT_NEAR(z(224 + 2 * step, 40), h(224 + 2 * step, 40), 1e-3f);
        }
    }
    // Nothing beyond the array is written, and zero sizes or steps do nothing.
    TerrainRender::init(b);
    TerrainRender::interpolateEdgeX(250, 3, 16, 4, 1.0f);
    TerrainRender::interpolateEdgeX(0, 5, 0, 4, 1.0f);
    TerrainRender::interpolateEdgeY(0, 5, 16, 0, 1.0f);
    EXPECT_EQ(z(0, 5), h(0, 5));
    EXPECT_EQ(z(1, 5), h(1, 5));
}

TEST_F(ConsolePath, ALevelChangeRestoresTrueHeightsAndSeamsMeetTheCoarserNeighbour) {
    TerrainBlock* b = block(13);
    ASSERT_TRUE(b);
    TerrainRender::init(b);
    auto z = [](S32 x, S32 y) { return TerrainRender::mTerrainVertex[y * 257 + x].z; };
    auto h = [&](S32 x, S32 y) { return F32(b->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f; };
    auto setExponent = [](S32 x, S32 y, U8 e) {
        for (S32 cy = y; cy < y + 16; cy += 4)
            for (S32 cx = x; cx < x + 16; cx += 4)
                TerrainRender::mSubDivideGrid[((cy >> 2) & 63) * 64 + ((cx >> 2) & 63)] = e;
    };
    std::fill(std::begin(TerrainRender::mSubDivideGrid), std::end(TerrainRender::mSubDivideGrid), U8(0));
    // A morphed region goes back to its samples' heights at its own step 1.
    TerrainRender::interpolateSquare(64, 64, 16, 2, 1.0f);
    const TerrainLODHeader region{64, 64, 4, 0.0f};
    TerrainRender::updateTerrLOD(&region);
    for (S32 y = 64; y <= 80; ++y)
        for (S32 x = 64; x <= 80; ++x)
            ASSERT_EQ(z(x, y), h(x, y)) << x << "," << y;

    // The region above (y + 16) is drawn with step 4, the one to the right with step 2, the
    // others like this one: its top row meets the step-4 neighbour's lines, its right column
    // the step-2 neighbour's, the bottom row and left column keep their samples.
    setExponent(64, 80, 2);
    setExponent(80, 64, 1);
    TerrainRender::connectTerrLOD(&region);
    auto onLines = [&](S32 k, S32 step, auto height) {
        const S32 c = (k / (2 * step)) * 2 * step, r = k - c;
        return r < step ? height(c) + (height(c + step) - height(c)) * F32(r) / F32(step)
                        : height(c + step) + (height(c + 2 * step) - height(c + step)) * F32(r - step) / F32(step);
    };
    for (S32 k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(z(64 + k, 80), onLines(k, 4, [&](S32 i) { return h(64 + i, 80); }), 1e-3f) << "top row";
        EXPECT_NEAR(z(80, 64 + k), onLines(k, 2, [&](S32 i) { return h(80, 64 + i); }), 1e-3f) << "right column";
        EXPECT_EQ(z(64 + k, 64), h(64 + k, 64)) << "bottom row";
        EXPECT_EQ(z(64, 64 + k), h(64, 64 + k)) << "left column";
        // The row above the region belongs to its neighbour and is not moved.
        EXPECT_EQ(z(64 + k, 81), h(64 + k, 81));
    }
}

TEST_F(ConsolePath, StripsIndexTwoNeighbouringLinesAndWrapAt256) {
    TerrainBlock* b = block(17);
    ASSERT_TRUE(b);
    TerrainRender::init(b);
    // A 256-wide vertex array as the strips expect it.
    std::vector<F32> grid(256 * 256 * 3);
    for (U32 i = 0; i < 256 * 256; ++i) {
        grid[3 * i] = F32(i % 256);
        grid[3 * i + 1] = F32(i / 256);
    }
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, 0, grid.data());
    gltest::efb(1, 1);
    const GXHostStats before = gxHostStats();
    std::vector<U32> vertices(8), texture(8);
    TerrainRender::drawHorizStrip(255, 4, 0, vertices.data(), texture.data());
    EXPECT_EQ(vertices, (std::vector<U32>{255 * 256, 0, 255 * 256 + 1, 1, 255 * 256 + 2, 2, 255 * 256 + 3, 3}));
    EXPECT_EQ(texture, (std::vector<U32>{255 * 4, 0, 255 * 4 + 1, 1, 255 * 4 + 2, 2, 255 * 4 + 3, 3}));
    TerrainRender::drawVertStrip(7, 4, 0, vertices.data(), texture.data());
    EXPECT_EQ(vertices, (std::vector<U32>{7, 8, 256 + 7, 256 + 8, 512 + 7, 512 + 8, 768 + 7, 768 + 8}));
    EXPECT_EQ(texture, (std::vector<U32>{28, 32, 29, 33, 30, 34, 31, 35}));
    gltest::efb(1, 1);
    EXPECT_EQ(gxHostStats().draws, before.draws + 2);
    // No room or no strip: nothing written, nothing drawn.
    TerrainRender::drawHorizStrip(3, 0, 0, vertices.data(), texture.data());
    TerrainRender::drawVertStrip(3, 4, 0, nullptr, texture.data());
    gltest::efb(1, 1);
    EXPECT_EQ(gxHostStats().draws, before.draws + 2);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(ConsolePath, FogPlanesGiveTheFogCoordinatesAlongTheViewDirection) {
    TerrainBlock* b = block(19);
    ASSERT_TRUE(b);
    const TerrainView v = camera(Point3F(300, 200, 90), Point3F(900, 500, 10));
    TerrainRender::mFarDistance = 800;
    TerrainRender::setupFrame(b, nullptr, v, {});
    Point3F dir;
    TerrainRender::mCameraToObject.getColumn(1, &dir);
    dir.normalize();
    // Without a client scene graph the fog coordinates are 0 everywhere.
    Point4F s, t;
    TerrainRender::buildFogTexgen(s, t);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
    ASSERT_FALSE(gClientSceneGraph) << "the fixture has no client scene graph";
    // A client graph with this terrain computes its fog numbers when it builds the fog texture;
    // the planes then give, for any block point, its scene graph's fog coordinates at the
    // point's distance along the view direction.
    SceneGraph graph(true);
    graph.setVisibleDistance(700);
    graph.setFogDistance(300);
    ASSERT_TRUE(graph.addObjectToScene(b));
    MatrixF mv(true);
    mv.setPosition(-TerrainRender::mCamPos);
    SceneState state(nullptr, 1, -1, 1, -1, 1, 1, 700, RectI(0, 0, 640, 480), TerrainRender::mCamPos, mv, 300, 700,
                     ColorF(0.5f, 0.5f, 0.5f, 1), 0, nullptr, TextureHandle(), 1);
    graph.buildFogTexture(&state);
    gClientSceneGraph = &graph;
    TerrainRender::buildFogTexgen(s, t);
    const Box3F box(Point3F(512, 768, 20), Point3F(640, 896, 60));
    Point4F bs, bt;
    TerrainRender::buildFogTexgen(box, bs, bt);
    gClientSceneGraph = nullptr;
    graph.removeObjectFromScene(b);
    std::mt19937 rng(3);
    std::uniform_real_distribution<F32> coord(0, 2048), height(0, 120);
    for (int i = 0; i < 50; ++i) {
        const Point3F p(coord(rng), coord(rng), height(rng));
        F32 es, et;
        graph.getFogCoordPair(mDot(p - TerrainRender::mCamPos, dir), p.z, es, et);
        EXPECT_NEAR(s.x * p.x + s.y * p.y + s.z * p.z + s.w, es, 1e-4f);
        EXPECT_NEAR(t.x * p.x + t.y * p.y + t.z * p.z + t.w, et, 1e-4f);
        // The same point given from the box's low corner.
        const Point3F q = p - box.min;
        EXPECT_NEAR(bs.x * q.x + bs.y * q.y + bs.z * q.z + bs.w, es, 1e-4f);
        EXPECT_NEAR(bt.x * q.x + bt.y * q.y + bt.z * q.z + bt.w, et, 1e-4f);
    }
    EXPECT_NE(s.x, 0.0f);
}

TEST_F(ConsolePath, RegionsKeepTheirLevelsBetweenFramesAndHeadersGrowWithTheTiles) {
    TerrainBlock* b = block(7);
    ASSERT_TRUE(b);
    // Nothing in the game gives the block its console textures; the caller of this path would.
    const U8 colours[4][3] = {{120, 92, 60}, {70, 130, 50}, {140, 140, 150}, {200, 190, 120}};
    for (U32 k = 0; k < 4; ++k) {
        const std::vector<U8> image = materialImage(colours[k][0], colours[k][1], colours[k][2], k);
        auto* bmp = new GBitmap(256, 256, false, GBitmap::RGB);
        for (U32 i = 0; i < 256 * 256; ++i)
            std::copy_n(&image[4 * i], 3, bmp->getWritableBits() + 3 * i);
        bmp->extrudeMipLevels();
        b->consoleTextures[k] = TextureHandle(TextureManager::registerTexture(nullptr, bmp, PlainTexture, false));
    }
    TerrainRender::init(b);
    // On the ground in the block's middle, looking along x, far enough to see four tiles.
    const F32 ground = b->heightMap[terrainIndex(128, 128)] / 32.0f;
    const TerrainView v = camera(Point3F(1024, 1024, ground + 1), Point3F(2024, 1124, ground));
    TerrainRender::mFarDistance = 2500;
    const U32 refusedBefore = zuvedHostRefusedCalls();
    const GXHostStats before = gxHostStats();
    TerrainRender::renderBlockKio(b, nullptr, v, {});
    const std::vector<U8> picture = gltest::shown(kWidth, kHeight);
    EXPECT_GT(gxHostStats().pixels, before.pixels);
    EXPECT_EQ(zuvedHostRefusedCalls(), refusedBefore);
    // More regions than one tile holds, all recorded.
    EXPECT_GT(TerrainRender::mRenderHeaderCount, 256u);
    EXPECT_LE(TerrainRender::mRenderHeaderCount, TerrainRender::mRenderHeader.size());
    // The region under the camera is at full detail.
    EXPECT_EQ(TerrainRender::getSubDivideLevel(128, 128), 0);

    // The same view again: only morphing regions move heights.
    TerrainRender::renderBlockKio(b, nullptr, v, {});
    gltest::shown(kWidth, kHeight);
    for (U32 i = 0; i < TerrainRender::mLODHeaderCount; ++i)
        EXPECT_NE(TerrainRender::mLODHeader[i].growFactor, 0.0f)
            << "region " << TerrainRender::mLODHeader[i].x << "," << TerrainRender::mLODHeader[i].y;
    // One pair of lists per step exponent in use, shared by every region drawn with it.
    for (U32 e = 0; e < 8; ++e) {
        if (TerrainRender::mGlListCache[e]) {
            EXPECT_TRUE(zuvedIsList(TerrainRender::mGlListCache[e]));
        }
    }
    EXPECT_TRUE(matchesGolden("terrain_console_path", picture, kWidth, kHeight, 3));
}

} // namespace

namespace {
// The last ray drawn for debugging: its part from t0 to t1 with a tick at t1, black and white by
// turns, or green and red with the flag; a new ray starts the turns again.
TEST_F(TerrainDrawTest, TheLastRayIsDrawnInColoursThatTakeTurns) {
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    RayInfo info;
    b->castRay(Point3F(700, 800, 400), Point3F(900, 800, 400), &info);
    camera(Point3F(800, 700, 450), Point3F(800, 800, 400));
    // Pixels of that colour, within the processor's rounding of a channel.
    auto count = [](const std::vector<U8>& p, U8 r, U8 g, U8 bl) {
        auto near = [](U8 a, U8 c) { return std::abs(int(a) - int(c)) <= 2; };
        U32 n = 0;
        for (size_t i = 0; i + 3 < p.size(); i += 4)
            n += near(p[i], r) && near(p[i + 1], g) && near(p[i + 2], bl);
        return n;
    };
    struct Turn {
        bool flag;
        U8 r, g, b;
    } turns[] = {{false, 0, 0, 0}, {true, 255, 0, 0}, {true, 0, 255, 0}, {false, 255, 255, 255}};
    for (const Turn& turn : turns) {
        zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        b->drawLineTest(0.25f, 0.75f, turn.flag);
        const std::vector<U8> picture = gltest::shown(kWidth, kHeight);
        EXPECT_GT(count(picture, turn.r, turn.g, turn.b), 20u) << "turn " << b->lineCount;
    }
    EXPECT_EQ(b->lineCount, 4);
    b->castRay(Point3F(700, 800, 400), Point3F(900, 800, 400), &info);
    EXPECT_EQ(b->lineCount, 0);
}

// The largest visible distance the sky allows, seen from high up looking nearly straight down:
// the view that takes the most frame memory. It fits the program's frame memory with every
// square drawn (the console's 3 MB does not hold it with this host's larger records).
TEST_F(TerrainDrawTest, TheLargestVisibleDistanceSeenFromAboveFitsTheProgramsFrameMemory) {
    FrameAllocator::destroy();
    FrameAllocator::init(FrameAllocator::DefaultSize);
    mMark = 0;
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    U32 most = 0;
    for (F32 h : {800.0f, 1200.0f, 1600.0f})
        for (F32 off : {1.0f, 200.0f, 400.0f}) {
            const TerrainView v = camera(Point3F(800, 800, ground + h), Point3F(800 + off, 800 + off / 2, ground));
            FrameAllocator::smMaxAllocation = 0;
            frame(b, v, 2000);
            EXPECT_EQ(TerrainRender::mSquaresLeftOut, 0u) << "height " << h << " offset " << off;
            most = std::max(most, FrameAllocator::smMaxAllocation);
        }
    EXPECT_LT(most, FrameAllocator::DefaultSize);
}

// Frame memory too small for the view: the squares it cannot hold are left out, the frame is
// drawn and the program goes on (it stopped on a fatal error before), with one warning.
TEST_F(TerrainDrawTest, AViewBeyondFrameMemoryLeavesSquaresOutInsteadOfStopping) {
    FrameAllocator::destroy();
    FrameAllocator::init(1u << 20);
    mMark = 0;
    TerrainBlock* b = litTerrain();
    ASSERT_TRUE(b);
    const F32 ground = b->heightMap[terrainIndex(100, 100)] / 32.0f;
    const TerrainView v = camera(Point3F(800, 800, ground + 1200), Point3F(801, 800.5f, ground));
    scenetest::lines().clear();
    FrameAllocator::smMaxAllocation = 0;
    const std::vector<U8> picture = frame(b, v, 2000);
    EXPECT_GT(TerrainRender::mSquaresLeftOut, 0u);
    EXPECT_LE(FrameAllocator::smMaxAllocation, 1u << 20);
    // The sky colour is (140, 166, 204); the middle of the view, straight below, is terrain.
    const size_t mid = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_NE(picture[mid + 2], 204) << "nothing drawn below the camera";
    const std::string log = scenetest::transcript();
    EXPECT_NE(log.find("frame memory ran short"), std::string::npos) << log;
    // A second frame says nothing more.
    scenetest::lines().clear();
    frame(b, v, 2000);
    EXPECT_EQ(scenetest::transcript().find("frame memory ran short"), std::string::npos);
    FrameAllocator::destroy();
    FrameAllocator::init(3u << 20);
}
} // namespace
