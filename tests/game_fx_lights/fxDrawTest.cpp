// The effects on screen through the software graphics processor: a light's flare at three times,
// the sun flare's two passes, and the turning test square; each picture against its golden.
#include "fxTestSupport.h"

#include "../ts/chessScene.h"
#include "GoldenImage.h"
#include "glTestSupport.h"
#include "textureStartUp.h"

#include "collision/collision.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/mission/camera.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "sim/sim.h"

#include <cmath>
#include <memory>

using fxtest::FxTest;
using fxtest::realNow;
using fxtest::virtualNow;

namespace {

// Renders light flares, sun flares, a turning square and foliage through a SceneGraph, then
// compares the pixels read back with stored pictures and checks the animation state behind them.
// The fixture makes its textures in memory and registers them under the names the tests use. Tests
// add each registered object to a shared list that TearDown deletes. Time moves only when a test
// changes realNow, for the light, or virtualNow, for the other effects, so this is done before the
// frame it should affect. The picture size here serves both the camera and the read-back.
constexpr U32 kWidth = 320, kHeight = 240;

// A soft round spot, white in the middle; `ring` makes it a ring instead.
GBitmap* spot(bool ring) {
    auto* bitmap = new GBitmap(32, 32, false, GBitmap::RGBA);
    for (U32 y = 0; y < 32; ++y)
        for (U32 x = 0; x < 32; ++x) {
            // The centre lies at 15.5, between pixels 15 and 16, so the picture is symmetric.
            // Dividing by 16 puts r just under 1 at the middle of each side.
            const F32 dx = (F32(x) - 15.5f) / 16.0f, dy = (F32(y) - 15.5f) / 16.0f;
            const F32 r = std::sqrt(dx * dx + dy * dy);
            // The ring is strongest at r = 0.7 and reaches zero 1/6 to either side, at about 0.53
            // and 0.87. The spot fades evenly from the centre to r = 1. The max keeps the corners,
            // where r passes 1, from going negative.
            F32 a = ring ? std::max(0.0f, 1.0f - std::fabs(r - 0.7f) * 6.0f) : std::max(0.0f, 1.0f - r);
            U8* p = bitmap->getAddress(S32(x), S32(y));
            // Adding 0.5 rounds to the nearest step: an alpha of 0.5 gives 127.5 + 0.5 = 128.
            p[0] = 255, p[1] = ring ? 200 : 255, p[2] = ring ? 120 : 255, p[3] = U8(a * 255.0f + 0.5f);
        }
    return bitmap;
}

// A blade of grass: green, opaque in a tapering middle, clear at the sides.
GBitmap* grass() {
    auto* bitmap = new GBitmap(16, 16, false, GBitmap::RGBA);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            U8* p = bitmap->getAddress(S32(x), S32(y));
            // The half width grows from 1 in row 0 to 7 in row 15. Row 0 keeps the two pixels 7
            // and 8, row 15 keeps 1 to 14, and columns 0 and 15 stay clear throughout.
            const F32 half = 1.0f + 6.0f * F32(y) / 15.0f;
            const bool inside = std::fabs(F32(x) - 7.5f) < half;
            p[0] = U8(40 + 4 * y), p[1] = U8(120 + 6 * y), p[2] = 30, p[3] = inside ? 255 : 0;
        }
    return bitmap;
}

// Red and white squares with a blue border row, so that a turn shows.
GBitmap* checker() {
    auto* bitmap = new GBitmap(16, 16, false, GBitmap::RGBA);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            U8* p = bitmap->getAddress(S32(x), S32(y));
            // Squares are 4 pixels wide: x = 4, y = 4 gives 1 + 1, which is even and light, while
            // x = 4, y = 1 gives 1 + 0, which is dark.
            const bool dark = ((x / 4 + y / 4) & 1) != 0;
            p[0] = y == 0 ? 40 : 230, p[1] = y == 0 ? 60 : (dark ? 40 : 230), p[2] = y == 0 ? 220 : (dark ? 40 : 230);
            p[3] = 255;
        }
    return bitmap;
}

class FxDrawTest : public FxTest {
protected:
    // Textures are started before any is registered. The previous client scene graph is remembered
    // so that TearDown can put it back.
    void SetUp() override {
        FxTest::SetUp();
        gltest::startTextures(true);
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(90.0f);
        graph->setFogDistance(90.0f);
        graph->addObjectToScene(&root);
        savedGraph = gClientSceneGraph;
        gClientSceneGraph = graph.get();
        flare = TextureHandle(TextureManager::registerTexture("fx/flare", spot(false), PlainTexture, true));
        ring = TextureHandle(TextureManager::registerTexture("fx/ring", spot(true), PlainTexture, true));
        square = TextureHandle(TextureManager::registerTexture("fx/square", checker(), PlainTexture, true));
        grassBlade = TextureHandle(TextureManager::registerTexture("fx/grass", grass(), HeldTexture, false));
        fxtest::eval("datablock CameraData(Eye) { category = \"fx\"; };");
    }
    // Undoes the set-up in an order that matters: scene objects go while the graph still exists,
    // texture handles are emptied before the texture system stops, and the base class comes last.
    void TearDown() override {
        for (SimObject* object : objects)
            if (object)
                object->deleteObject();
        // Stays null in tests that never call viewFrom. The connection is not in the objects list,
        // so it is deleted here, after it has let go of its control object and is no longer the
        // server connection.
        if (connection) {
            connection->setControlObject(nullptr);
            NetConnection::setConnectionToServer(nullptr);
            connection->deleteObject();
        }
        flare = ring = square = grassBlade = TextureHandle();
        // The root is a fixture member and outlives the graph, so it is taken out before the graph
        // is destroyed.
        graph->removeObjectFromScene(&root);
        // Restored before the reset, so the global never points at a destroyed graph.
        gClientSceneGraph = savedGraph;
        graph.reset();
        gltest::stopTextures();
        FxTest::TearDown();
    }

    // A connection to the server whose control object is a camera at eye, looking along +Y.
    void viewFrom(const Point3F& eye) {
        auto* camera = new Camera;
        camera->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Eye")));
        ASSERT_TRUE(camera->registerObject());
        MatrixF at(true);
        at.setPosition(eye);
        camera->setTransform(at);
        // Tests call viewFrom before adding objects of their own, so the camera is objects[0]; the
        // light test relies on that index to get it back.
        objects.push_back(camera);
        connection = new GameConnection;
        ASSERT_TRUE(connection->registerObject());
        connection->setIsConnectionToServer();
        NetConnection::setConnectionToServer(connection);
        connection->setControlObject(camera);
    }
    // Sets the drawing view only. The control object's position comes from viewFrom, so a test
    // that uses both passes the same eye to each.
    void frame(const Point3F& eye, const Point3F& target) {
        const MatrixF view = chessScene::camera(eye, target, kWidth, kHeight);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
    }
    std::vector<U8> picture() { return gltest::shown(kWidth, kHeight); }

    std::unique_ptr<SceneGraph> graph;
    SceneGraph* savedGraph = nullptr;
    SceneRoot root;
    TextureHandle flare, ring, square, grassBlade;
    std::vector<SimObject*> objects;
    GameConnection* connection = nullptr;
};

TEST_F(FxDrawTest, LightFlareAtThreeTimes) {
    const Point3F eye(0, -8, 1);
    viewFrom(eye);
    fxtest::eval("datablock fxLightData(Glow) { FlareOn = true; FlareBitmap = \"fx/flare\"; AnimColour = true;"
                 "RedKeys = \"AZA\"; MinColour = \"1 0 0 1\"; MaxColour = \"1 1 0.2 1\"; ColourTime = 5;"
                 "AnimRotation = true; RotationKeys = \"AZ\"; MinRotation = 0; MaxRotation = 90; RotationTime = 5;"
                 "ConstantSizeOn = true; ConstantSize = 1.2; FadeTime = 0.1; };");
    auto* light = new GhostLight;
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 1));
    light->setTransform(at);
    light->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Glow")));
    ASSERT_TRUE(light->registerObject());
    objects.push_back(light);
    // Registration has to have loaded the bitmap, or the goldens would be compared with a picture
    // that has no flare; the transcript shows what the console said.
    ASSERT_TRUE(light->mFlareTexture) << fxtest::transcript();

    // The light manager's call animates, then the scene draws; 50 ms in, the flare is half faded in.
    const struct {
        // A step since the previous shot, not an absolute time. The golden names carry the running
        // total: 50, 50 + 1200 = 1250 and 1250 + 1250 = 2500.
        U32 ms;
        // A fade time of 0.1 s gives 50 / 100 = 0.5 at the first shot; the later steps are far
        // longer than the fade, so the amount stops at 1.
        F32 fade;
        const char* golden;
    } shots[] = {
        {50, 0.5f, "fxlight_flare_0050"}, {1200, 1.0f, "fxlight_flare_1250"}, {1250, 1.0f, "fxlight_flare_2500"}};
    for (const auto& shot : shots) {
        realNow += shot.ms;
        // Has to come before the frame: this call advances the animation that the frame then
        // draws.
        light->registerLights(nullptr, false);
        frame(eye, Point3F(0, 0, 1));
        EXPECT_NEAR(light->mFadeAmount, shot.fade, 1e-4f) << shot.golden;
        EXPECT_TRUE(matchesGolden(shot.golden, picture(), kWidth, kHeight, 2));
    }

    // The line of sight closes without a control object: the flare fades out at the same rate.
    connection->setControlObject(nullptr);
    realNow += 30;
    light->registerLights(nullptr, false);
    frame(eye, Point3F(0, 0, 1));
    // 30 ms of a 100 ms fade takes off 0.3 from the full 1.0.
    EXPECT_NEAR(light->mFadeAmount, 0.7f, 1e-4f);

    // A fade time of 0 or less fades at once, both ways, instead of dividing by it.
    light->getLightData()->mFadeTime = 0;
    realNow += 16;
    light->registerLights(nullptr, false);
    frame(eye, Point3F(0, 0, 1));
    // From 0.7 to 0 in a single 16 ms step; at the earlier rate 0.54 would be left.
    EXPECT_FLOAT_EQ(light->mFadeAmount, 0.0f);
    // Gives the camera back as control object, which opens the line of sight again, so the
    // negative fade time is tested on the way up.
    connection->setControlObject(dynamic_cast<ShapeBase*>(objects[0]));
    light->getLightData()->mFadeTime = -1;
    realNow += 16;
    light->registerLights(nullptr, false);
    frame(eye, Point3F(0, 0, 1));
    EXPECT_FLOAT_EQ(light->mFadeAmount, 1.0f);
}

TEST_F(FxDrawTest, SunFlareDrawsItsRemoteThenItsLocalPass) {
    const Point3F eye(0, 0, 1);
    viewFrom(eye);
    auto* sun = new TestSun;
    // Made a ghost before registration, so that it registers as a client object.
    sun->makeGhost();
    // Unlocked from the real sun, the flare takes its place from the azimuth and elevation set
    // below.
    sun->mLockToRealSun = false;
    sun->mSunAzimuth = 8;
    sun->mSunElevation = 6;
    sun->mFlareSize = 0.25f;
    sun->mUseRotation = true;
    sun->mRotationKeys = Con::intern("H");
    sun->mLocalFlareTextureName = Con::intern("fx/flare");
    sun->mRemoteFlareTextureName = Con::intern("fx/ring");
    ASSERT_TRUE(sun->registerObject());
    objects.push_back(sun);
    ASSERT_TRUE(sun->mLocalFlareTexture && sun->mRemoteFlareTexture);

    // A full fade step per frame: 100 ms frames against a fade time of 0.1 s.
    virtualNow += 100;
    frame(eye, Point3F(0, 10, 1.5f));
    // One frame draws two passes, but the clock shows a single 0.1 s step; if both passes advanced
    // it, it would read 0.2.
    EXPECT_FLOAT_EQ(sun->mElapsedTime, 0.1f) << "the remote pass stepped the clock";
    EXPECT_EQ(sun->passes, (std::vector<S32>{SceneRenderImage::SortFirst, SceneRenderImage::SortLast}))
        << "the remote pass (sort 7) before the local one (sort 6)";
    EXPECT_FLOAT_EQ(sun->mFadeAmount, 1.0f);
    EXPECT_TRUE(matchesGolden("fxsunlight_passes", picture(), kWidth, kHeight, 2));

    // Without the local texture only the remote ring is left.
    sun->mLocalFlareTexture = TextureHandle();
    virtualNow += 100;
    frame(eye, Point3F(0, 10, 1.5f));
    EXPECT_TRUE(matchesGolden("fxsunlight_remote", picture(), kWidth, kHeight, 2));

    // An invalid blend mode prints on each draw and blends as mode 0.
    fxtest::lines().clear();
    sun->mBlendMode = 5;
    virtualNow += 100;
    frame(eye, Point3F(0, 10, 1.5f));
    EXPECT_TRUE(fxtest::hasLine("fxSunLight: Invalid Blend Mode Selected!"));
    // Matching the same golden as the frame before shows that the bad mode changes nothing on
    // screen.
    EXPECT_TRUE(matchesGolden("fxsunlight_remote", picture(), kWidth, kHeight, 2));
}

// viewFrom is not called here, so there is no server connection and no control object. The
// textures are still named, which leaves the connection as the missing piece.
TEST_F(FxDrawTest, SunFlareWithoutAConnectionIsNotDrawn) {
    auto* sun = new TestSun;
    sun->makeGhost();
    sun->mLockToRealSun = false;
    sun->mLocalFlareTextureName = Con::intern("fx/flare");
    sun->mRemoteFlareTextureName = Con::intern("fx/ring");
    ASSERT_TRUE(sun->registerObject());
    objects.push_back(sun);
    virtualNow += 100;
    frame(Point3F(0, 0, 1), Point3F(0, 10, 6));
    EXPECT_FALSE(sun->mSunPlaced);
    EXPECT_FLOAT_EQ(sun->mFadeAmount, 0);
    const std::vector<U8> shot = picture();
    // Compares the third byte of each four-byte pixel with that of the first pixel, so a flare
    // that changed this channel anywhere would stop the test.
    for (size_t i = 0; i + 3 < shot.size(); i += 4)
        ASSERT_EQ(shot[i + 2], shot[2]) << "one flat clear colour";
}

TEST_F(FxDrawTest, TestSquareTurnsAQuarterTurnPerSecond) {
    // Stays unregistered on the stack: it serves only to write the packet that the client square
    // reads, so the texture name and size reach the drawn object over the wire format.
    TestSquare server;
    server.mTextureName = Con::intern("fx/square");
    server.mQuadSize = 2;
    U8 buffer[256] = {};
    BitStream out(buffer, sizeof(buffer));
    server.packUpdate(nullptr, fxRenderObject::fxRenderObjectMask, &out);

    auto* sq = new TestSquare;
    sq->makeGhost();
    BitStream in(buffer, sizeof(buffer));
    sq->unpackUpdate(nullptr, &in);
    ASSERT_TRUE(sq->registerObject());
    objects.push_back(sq);
    ASSERT_TRUE(sq->mTexture);

    const Point3F eye(0, -5, 0.5f);
    // Set outright rather than added to, because the first step counts from zero: 0.5 s at 90
    // degrees a second gives the 45 checked below.
    virtualNow = 500;
    frame(eye, Point3F(0, 0, 0));
    EXPECT_NEAR(sq->mAngle, 45.0f, 1e-3f) << "the first step is all the time since start-up";
    EXPECT_TRUE(matchesGolden("fxrenderobject_45", picture(), kWidth, kHeight, 2));
    virtualNow += 1000;
    frame(eye, Point3F(0, 0, 0));
    // 45 + 90 for one more second.
    EXPECT_NEAR(sq->mAngle, 135.0f, 1e-3f);

    sq->mQuadRotateSpeed = -90;
    virtualNow += 500;
    frame(eye, Point3F(0, 0, 0));
    // Half a second at -90 takes 45 degrees off 135.
    EXPECT_NEAR(sq->mAngle, 90.0f, 1e-3f) << "a negative speed turns the other way";

    // Without a texture the clock moves, the angle does not.
    sq->mTexture = TextureHandle();
    virtualNow += 1000;
    frame(eye, Point3F(0, 0, 0));
    EXPECT_NEAR(sq->mAngle, 90.0f, 1e-3f);
    // The time is kept up even when nothing is drawn, so the untextured second does not build up
    // into a 90 degree jump later.
    EXPECT_EQ(sq->mLastRenderTime, virtualNow);
}

// The floor the foliage stands on: a plane at height 0.
class Floor : public SceneObject {
public:
    // Enters the client container directly, without registering. The terrain bit lets ray queries
    // for terrain consider it, and the world box is computed before the insertion so that the
    // container files it under its real extent.
    Floor() {
        mTypeMask |= TerrainObjectType;
        mObjBox = Box3F(-500, -500, -500, 500, 500, 500);
        resetWorldBox();
        gClientContainer.addObject(this);
    }
    // The floor lives on the test's stack, so it has to leave the global container before its
    // memory goes.
    ~Floor() override { gClientContainer.removeObject(this); }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        // Both ends on the same side means no hit. This also rules out a level ray, so the
        // division below never has a zero divisor. A height of exactly 0 counts as not above.
        if ((start.z > 0) == (end.z > 0))
            return false;
        // The fraction of the way from start to end at which the height is 0: from 3 down to -1
        // gives 3 / 4 = 0.75.
        info->t = start.z / (start.z - end.z);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};

TEST_F(FxDrawTest, FoliageFromAFixedCameraAndClock) {
    // Has to exist before StartUp places the foliage, which needs ground to stand on.
    Floor floor;
    auto* foliage = new TestFoliage;
    foliage->mFieldData.mFoliageFile = Con::intern("fx/grass");
    // A fixed seed makes the placement repeatable, without which no golden could match.
    foliage->mFieldData.mSeed = 4242;
    foliage->mFieldData.mFoliageCount = 400;
    foliage->mFieldData.mOuterRadiusX = foliage->mFieldData.mOuterRadiusY = 16;
    foliage->mFieldData.mCullResolution = 8;
    foliage->mFieldData.mMinHeight = 0.5f;
    foliage->mFieldData.mMaxHeight = 1.5f;
    foliage->mFieldData.mFixAspectRatio = false;
    foliage->mFieldData.mMinWidth = 0.4f;
    foliage->mFieldData.mMaxWidth = 0.8f;
    foliage->mFieldData.mViewDistance = 12;
    foliage->mFieldData.mFadeInRegion = 4;
    foliage->mFieldData.mSwayOn = true;
    foliage->mFieldData.mLightOn = true;
    // Set by hand to match the fade region above: 1 / 4 = 0.25.
    foliage->mFadeInSlope = 0.25f;
    ASSERT_TRUE(foliage->registerObject());
    objects.push_back(foliage);
    foliage->StartUp();
    // The full count has to be placed before the pictures and visible counts below mean anything.
    ASSERT_EQ(foliage->getItemCount(), 400u);

    const Point3F eye(0, -14, 2.5f);
    virtualNow += 250;
    frame(eye, Point3F(0, 0, 0));
    EXPECT_EQ(foliage->mFrameCounter, 1u);
    EXPECT_GT(foliage->mRenderList.visibleItems.size(), 300u);
    EXPECT_TRUE(matchesGolden("fxfoliage_view", picture(), kWidth, kHeight, 2));

    // Without culling every billboard goes through the per-billboard tests, in placement order.
    foliage->CreateFoliage();
    foliage->mFieldData.mUseCulling = false;
    virtualNow += 250;
    frame(eye, Point3F(0, 0, 0));
    // With culling off the list holds the whole set of 400; it counts the billboards handed to the
    // later tests, not those that end up drawn.
    EXPECT_EQ(foliage->mRenderList.visibleItems.size(), 400u);
    EXPECT_TRUE(matchesGolden("fxfoliage_unculled", picture(), kWidth, kHeight, 2));
}

} // namespace
