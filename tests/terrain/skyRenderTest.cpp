// Sky drawing: the box and its texture corners, the fog-band heights and opacities against values
// worked out by hand (python, double precision), the band rings, and a golden frame of a sky box
// with two fog volumes and three cloud layers through the software graphics processor.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "GoldenImage.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "glTestSupport.h"
#include "scene/sceneRoot.h"
#include "sim/sim.h"
#include "skyTestSupport.h"

using namespace skytest;

namespace {

// Fixture for tests that read a sky's geometry directly. withVolumes fills in the fields of a sky
// that is neither registered nor sent over the network, so a test controls just the numbers that
// the box, band and ring calculations start from.
class SkyRenderTest : public SkyTest {
protected:
    // A client sky of visible distance 500 with volumes (visible distance, min, max, percentage).
    static void withVolumes(Sky& sky, const std::vector<std::array<F32, 4>>& volumes) {
        sky.visibleDistance = 500;
        sky.mNumFogVolumes = U32(volumes.size());
        for (U32 i = 0; i < volumes.size(); i++) {
            sky.mFogVolumes[i].visibleDistance = volumes[i][0];
            sky.mFogVolumes[i].minHeight = volumes[i][1];
            sky.mFogVolumes[i].maxHeight = volumes[i][2];
            sky.mFogVolumes[i].percentage = volumes[i][3];
        }
        // Comes after the visible distance is set, because the radius, box points and dome point
        // are worked out from it. With 500 the radius is 475 and the box's half edge 475 / sqrt(3)
        // = 274.24.
        sky.calcPoints();
    }
};

} // namespace

TEST_F(SkyRenderTest, BoxCornersTextureCornersAndTheDomePoint) {
    GhostSky sky;
    sky.visibleDistance = 500;
    sky.calcPoints();
    // Half the edge of a cube whose corners lie on a sphere of radius 0.95 * 500 = 475: a corner
    // (a, a, a) is a * sqrt(3) from the centre.
    const F32 a = 0.95f * 500 / std::sqrt(3.0f);
    EXPECT_FLOAT_EQ(sky.mRadius, 475.0f);
    EXPECT_FLOAT_EQ(Cloud::mRadius, 475.0f);
    EXPECT_EQ(sky.mPoints[0], Point3F(-a, -a, a));
    EXPECT_EQ(sky.mPoints[2], Point3F(a, a, a));
    // Each ring of corners repeats its first point, so a side can take points i and i + 1 without
    // wrapping. The upper ring is 0 to 4 and the lower ring 5 to 9, with point i + 5 directly
    // below point i.
    EXPECT_EQ(sky.mPoints[4], sky.mPoints[0]);
    EXPECT_EQ(sky.mPoints[7], Point3F(a, a, -a));
    EXPECT_EQ(sky.mPoints[9], sky.mPoints[5]);
    EXPECT_EQ(sky.mBoxCorners, Point3F(a, -a, a));
    EXPECT_EQ(sky.mTopCentre, Point3F(0, 0, a));
    EXPECT_FLOAT_EQ(sky.mDomePoint.z, a / std::sqrt(2.0f));
    // Without a face texture the corners are those of a 512-texel image.
    EXPECT_EQ(sky.mTexCoord[0], Point2F(1.0f / 1024, 1.0f / 1024));
    EXPECT_FLOAT_EQ(sky.mTexCoord[3].x, 1023.0f / 1024);

    // The corners sit half a texel inside the image, so they depend on its width: 1/512 and
    // 511/512 for 256 texels, against 1/1024 and 1023/1024 for 512.
    writeSkyDisc("w256", 7, 256);
    GhostSky* wide = addClientSky("sky/w256.dml");
    ASSERT_TRUE(wide);
    EXPECT_FLOAT_EQ(wide->mTexCoord[0].x, 1.0f / 512);
    EXPECT_FLOAT_EQ(wide->mTexCoord[1].x, 511.0f / 512);
    EXPECT_FLOAT_EQ(wide->mTexCoord[2].y, 511.0f / 512);
    // A side cut at height 0 keeps its upper half: v runs to the middle of the texture.
    Point3F pts[4];
    Point2F tex[4];
    wide->setRenderPoints(pts, 1);
    EXPECT_EQ(pts[0], wide->mPoints[1]);
    EXPECT_EQ(pts[2], wide->mPoints[7]);
    // Points 2 and 3 are the lower pair of the side; raising both to height 0 leaves the upper
    // half of the box's face.
    pts[2].z = pts[3].z = 0;
    wide->calcTexCoords(tex, pts, 1);
    const F32 wa = wide->mPoints[1].x;
    // The divisor is the full edge rounded down to a whole number, so v is only about one half. A
    // half edge of 274.24 would give 274.24 / 548 = 0.50044.
    EXPECT_FLOAT_EQ(tex[2].y, wa / std::floor(2 * wa));
    EXPECT_EQ(tex[2].x, wide->mTexCoord[3].x);
    EXPECT_EQ(tex[3].x, wide->mTexCoord[2].x);
    wide->deleteObject();
}

TEST_F(SkyRenderTest, BandHeightsAndAlphasFromTheDepthInFog) {
    // Lower heights can be checked by hand. In "one volume" the camera has 40 units of fog above
    // it and sees 100, so the height is 274.24 * 40 / sqrt(100^2 - 40^2) = 119.69. In "both at the
    // dome" the same sum gives about 245, which is held at the dome point's 274.24 / sqrt(2) =
    // 193.92. With 100 units of fog and a sight of 30 there is no such triangle, and both bands
    // are opaque at the dome.
    struct Case {
        const char* name;
        std::vector<std::array<F32, 4>> volumes;
        F32 camZ;
        F32 heights[2], alphas[2];
    } cases[] = {
        {"no volumes", {}, 0, {0, 60}, {0, 0}},
        {"above the fog", {{100, 0, 50, 1}}, 80, {0, 60}, {0, 0}},
        {"one volume", {{100, 0, 50, 1}}, 10, {119.68875f, 193.91794f}, {0.6172134f, 0}},
        {"two volumes", {{150, 0, 20, 1}, {300, 20, 40, 1}}, 5, {35.852313f, 177.74904f}, {0.18488394f, 0}},
        {"first at half", {{150, 0, 20, 0.5f}, {300, 20, 40, 1}}, 5, {16.107409f, 79.987069f}, {0.16612604f, 0}},
        {"both at the dome", {{150, 0, 100, 1}}, 0, {193.91794f, 193.91794f}, {1, 0.20943058f}},
        {"deeper than the fog reaches", {{30, 0, 100, 1}}, 0, {193.91794f, 193.91794f}, {1, 1}},
    };
    for (const Case& c : cases) {
        GhostSky sky;
        withVolumes(sky, c.volumes);
        F32 h[2], a[2], depth;
        sky.bandsFor(c.camZ, h, a, depth);
        for (U32 i = 0; i < 2; i++) {
            // Heights run into the hundreds in single precision, so they get a wider tolerance
            // than the opacities, which lie between 0 and 1.
            EXPECT_NEAR(h[i], c.heights[i], 2e-3f) << c.name << " height " << i;
            EXPECT_NEAR(a[i], c.alphas[i], 1e-5f) << c.name << " alpha " << i;
        }
    }
}

TEST_F(SkyRenderTest, BandRingsHaveSeventeenPointsAndTheCornerFansEight) {
    GhostSky sky;
    withVolumes(sky, {{100, 0, 50, 1}});
    const F32 a = sky.mPoints[1].x;
    F32 heights[2] = {100, 150};
    Point3F rings[2][20];
    // Marks every slot with a value no ring point takes, so that a write past the seventeenth
    // point shows up below.
    for (auto& ring : rings)
        for (Point3F& p : ring)
            p.set(-1, -1, -1);
    Point3F corners[10];
    sky.calcBans(heights, rings, corners);
    for (U32 b = 0; b < 2; b++) {
        // A band is a level circle on a sphere of radius a, so r = sqrt(a^2 - h^2): about 255.4 at
        // height 100 and 229.6 at height 150.
        const F32 r = a * std::sqrt(1 - (heights[b] / a) * (heights[b] / a));
        for (U32 i = 0; i < 17; i++) {
            EXPECT_NEAR(std::hypot(rings[b][i].x, rings[b][i].y), r, 1e-3f) << b << " " << i;
            EXPECT_EQ(rings[b][i].z, heights[b]);
        }
        EXPECT_EQ(rings[b][17], Point3F(-1, -1, -1)) << "an eighteenth point";
        // Sixteen steps make the full turn and point 16 closes the ring on point 0. The match is
        // approximate because the sine and cosine of a rounded full turn are not exact.
        EXPECT_NEAR(rings[b][16].x, rings[b][0].x, 1e-3f);
        EXPECT_NEAR(rings[b][16].y, rings[b][0].y, 1e-3f);
        EXPECT_EQ(rings[b][0], Point3F(-r, 0, heights[b]));
        EXPECT_NEAR(rings[b][4].y, r, 1e-3f);
    }
    // The fan fills one quarter between the box's edge and the lower ring: the box corner, an edge
    // midpoint, ring points 0 to 4 (a quarter turn), then the other midpoint. Its outer points lie
    // 1 below the band's height of 100.
    EXPECT_EQ(corners[0], Point3F(-a, a, 99));
    EXPECT_EQ(corners[1], Point3F(-a, 0, 99));
    for (U32 i = 0; i < 5; i++)
        EXPECT_EQ(corners[2 + i], rings[0][i]);
    EXPECT_EQ(corners[7], Point3F(0, a, 99));

    // Decided: with a visible distance below about 109.39 the upper band (at least 60) is above
    // the box's half edge; it is held at the half edge, where the ring closes.
    GhostSky near;
    near.visibleDistance = 100;
    near.calcPoints();
    const F32 na = near.mPoints[1].x;
    ASSERT_LT(na, 60.0f);
    // These are the heights bandsFor gives without fog. Here the half edge is 95 / sqrt(3) =
    // 54.85, so an unheld 60 would put a negative number under the square root and make the ring
    // NaN.
    F32 nh[2] = {0, 60};
    near.calcBans(nh, rings, corners);
    for (U32 i = 0; i < 17; i++) {
        EXPECT_EQ(rings[1][i].z, na);
        EXPECT_EQ(std::hypot(rings[1][i].x, rings[1][i].y), 0.0f);
        EXPECT_FALSE(std::isnan(rings[1][i].x));
    }
}

TEST_F(SkyRenderTest, GoldenSkyBoxWithTwoFogVolumesAndThreeCloudLayers) {
    gltest::start();
    TextureManagerGL::install();
    // Copies the test's sky files to where the engine looks for them; this has to happen before
    // the sky loads its material list.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(BRASK_TEST_DATA) + "/terrain/sky")) {
        const std::string name = entry.path().filename().string();
        writeDiscFile("sky/" + name, terraintest::readHostFile(entry.path().string()));
    }
    SceneGraph* graph = new SceneGraph(true);
    gClientSceneGraph = graph;
    {
        SceneRoot root;
        graph->addObjectToScene(&root);
        Sim::advanceTime(5000);

        Sky server;
        server.materialList = StringTable->insert("sky/test.dml");
        server.visibleDistance = 500;
        server.fogDistance = 400;
        server.fogColor.set(0.55f, 0.6f, 0.7f, 1);
        server.mNumFogVolumes = 2;
        server.mFogVolumes[0] = {150, 0, 20, 1, ColorF(0.5f, 0.5f, 0.6f, 1)};
        server.mFogVolumes[1] = {300, 20, 40, 1, ColorF(0.6f, 0.6f, 0.7f, 1)};
        server.cloudHeightPer[0] = 0.35f;
        server.cloudHeightPer[1] = 0.25f;
        server.cloudHeightPer[2] = 0.2f;
        server.cloudSpeed1 = 0.01f;
        server.windVelocity.set(1, 0.5f, 0);
        GhostSky* sky = new GhostSky;
        // The client sky gets its whole state from the packet before it is registered, so the
        // material list and volumes are in place when it joins the scene.
        ASSERT_TRUE(unpack(sky, pack(&server, 0xFF)));
        ASSERT_TRUE(sky->registerObject());
        ASSERT_EQ(sky->mNumCloudLayers, 3);
        EXPECT_EQ(graph->getCurrentSky(), sky);

        // The camera inside the upper fog volume, looking up past the band at the clouds.
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-1, 1, -0.75, 0.75, 1, 1000);
        zuvedMatrixMode(GL_MODELVIEW);
        // The camera stands at height 32, inside the second volume's 20 to 40. The matrix places
        // the camera in the world, and the inverse turns it into the world-to-camera transform
        // that the model view needs.
        MatrixF camera(Point3F(-0.5f, 0, 0.3f), Point3F(0, 0, 32));
        camera.inverse();
        dglLoadMatrix(&camera);
        dglSetViewport(RectI(0, 0, 640, 480));
        zuvedClearColor(0, 0, 0, 1);
        zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Three frames 32 ms apart let whatever follows the simulation clock move on; the picture
        // compared is the one left after the last.
        for (U32 frame = 0; frame < 3; frame++) {
            Sim::advanceTime(32);
            graph->renderScene(0xFFFFFFFF);
        }
        EXPECT_EQ(graph->getFogVolumeCount(), 2u);
        EXPECT_TRUE(matchesGolden("terrain/skyBox", gltest::shown(640, 480), 640, 480, 3));
        sky->deleteObject();
        // The pass ends before the textures go: the sky's memory (and its texture handles) with it.
        Sim::releaseDeferred();
        graph->removeObjectFromScene(&root);
    }
    // Cleared before the graph is deleted, so the global never points at freed memory.
    gClientSceneGraph = nullptr;
    delete graph;
    // Destroying and recreating the manager, then emptying its hooks, leaves later tests without
    // this test's textures or graphics callbacks. It runs while the graphics processor is still
    // up.
    TextureManager::destroy();
    TextureManager::create();
    TextureManager::setGLHooks({});
    gltest::stop();
}
