// The player on screen through a scene graph and the software graphics processor: in third
// person with an image in its hand, cloaked, in first person with its own body hidden, and its
// weapon drawn pulled back; plus the eye, the camera distances and the render transform.
#include "playerTestSupport.h"

#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "game/connection/gameConnection.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "ts/detailManager.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <memory>
#include <string>
#include <vector>

using playertest::PlayerTest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

// Flat textures by material name: the figure in an orange check, anything else blue.
U32 shapeTexture(const char* name, U32, bool) {
    const std::string n(name);
    U8 a[3] = {60, 110, 230}, b[3] = {40, 80, 190};
    if (n.find("body") != std::string::npos)
        a[0] = 230, a[1] = 140, a[2] = 40, b[0] = 200, b[1] = 110, b[2] = 30;
    return chessScene::checkerTexture(a, b);
}

class PlayerRenderTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        rendering.start();
        TSMaterialList::smTextureHooks.load = shapeTexture;
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(100.0f);
        graph->setFogDistance(50.0f);
        graph->addObjectToScene(&root);
        data = makeData("Drawn");
        ASSERT_NE(data, nullptr);
        playertest::eval("datablock ShapeBaseData(GunShape) { shapeFile = \"simage.dts\"; };");
        ShapeBaseData* gunData = dynamic_cast<ShapeBaseData*>(Sim::findObject("GunShape"));
        ASSERT_NE(gunData, nullptr);
        imageInstance = std::make_unique<TSShapeInstance>(gunData->shape, true);
    }
    void TearDown() override {
        if (player) {
            graph->removeObjectFromScene(player);
            player->deleteObject();
        }
        graph->removeObjectFromScene(&root);
        graph.reset();
        imageInstance.reset();
        PlayerTest::TearDown();
        rendering.stop();
    }

    void add(const Point3F& at, F32 yaw = 0) {
        player = new RenderPlayer;
        player->setDataBlock(data);
        const MatrixF m(Point3F(0, 0, yaw), at);
        player->setTransform(m);
        ASSERT_TRUE(player->registerObject());
        if (TSMaterialList* list = player->getShapeInstance()->getMaterialList())
            for (U32 i = 0; i < list->getMaterialCount(); ++i)
                list->setTexture(i, shapeTexture(list->getMaterialName(i), 0, false));
        player->setRenderPosition(at, Point3F(0, 0, yaw), 0);
        graph->addObjectToScene(player);
    }

    void frame(const Point3F& eye = Point3F(2.5f, 4.5f, 2.4f), const Point3F& target = Point3F(0, 0, 1.1f)) {
        const MatrixF view = chessScene::camera(eye, target, kWidth, kHeight);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
    }
    std::vector<U8> picture() { return gltest::shown(kWidth, kHeight); }

    chessScene::ShapeRendering rendering;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    PlayerData* data = nullptr;
    RenderPlayer* player = nullptr;
    std::unique_ptr<TSShapeInstance> imageInstance;
};

bool allBackground(const std::vector<U8>& a, const std::vector<U8>& b) {
    return a == b;
}

} // namespace

TEST_F(PlayerRenderTest, GoldenPictures) {
    frame();
    const std::vector<U8> empty = picture();

    add(Point3F(0, 0, 0));
    player->image = imageInstance.get();
    frame();
    EXPECT_TRUE(matchesGolden("player_third_person_image", picture(), kWidth, kHeight, 2));

    // Pulled back along the barrel by half its reach, as against a wall.
    player->setBackFraction(0.5f);
    frame();
    EXPECT_TRUE(matchesGolden("player_weapon_pulled_back", picture(), kWidth, kHeight, 2));
    player->setBackFraction(-1);

    GBitmap cloakBitmap;
    cloakBitmap.allocateBitmap(16, 16, false, GBitmap::RGBA);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            U8* p = cloakBitmap.getAddress(S32(x), S32(y));
            const bool on = ((x + y) / 2) & 1;
            p[0] = on ? 40 : 200, p[1] = on ? 220 : 240, p[2] = on ? 200 : 255, p[3] = 255;
        }
    const TextureHandle cloakTexture("playerRenderCloak", &cloakBitmap);
    player->setCloak(0.5f, cloakTexture);
    Player::sShiftX = Player::sShiftY = 0;
    frame();
    EXPECT_TRUE(matchesGolden("player_cloaked", picture(), kWidth, kHeight, 2));
    EXPECT_EQ(Player::sShiftX, 1u);
    EXPECT_FALSE(player->getShapeInstance()->isOverrideTextureOn());
    player->setCloak(0, TextureHandle());

    // The client's own player in first person with renderMyPlayer off: body and shadow hidden,
    // its items still drawn; the same view in third person shows the body.
    GameConnection* con = new GameConnection;
    ASSERT_TRUE(con->registerObject());
    con->setIsConnectionToServer();
    NetConnection::setConnectionToServer(con);
    con->setControlObject(player);
    con->setFirstPerson(true);
    Player::sRenderMyPlayer = false;
    Player::sRenderMyItems = false;
    frame();
    EXPECT_TRUE(allBackground(picture(), empty));
    Player::sRenderMyItems = true;
    frame();
    EXPECT_TRUE(matchesGolden("player_first_person_hidden", picture(), kWidth, kHeight, 2));
    con->setFirstPerson(false);
    frame();
    EXPECT_FALSE(allBackground(picture(), empty));
    Player::sRenderMyPlayer = true;
    con->setControlObject(nullptr);
    NetConnection::setConnectionToServer(nullptr);
    con->deleteObject();
}

// A cloaked body is drawn without its decals, and the switch is put back for the shapes drawn
// after it. What the decal pass of each detail level would see is read where the shape ends its
// exposure stage, just before that pass.
namespace {
std::vector<bool> gDecalsAtDecalPass;
} // namespace

TEST_F(PlayerRenderTest, ACloakedBodyIsDrawnWithoutDecals) {
    const TSLightingHooks saved = TSShapeInstance::smLighting;
    // As the program's start-up leaves the switch, whichever test ran before in this process.
    TSShapeInstance::smRenderData.decalsOn = true;
    TSShapeInstance::smLighting.resetExposure = [] {
        gDecalsAtDecalPass.push_back(TSShapeInstance::smRenderData.decalsOn);
    };
    add(Point3F(0, 0, 0));
    GBitmap cloakBitmap;
    cloakBitmap.allocateBitmap(4, 4, false, GBitmap::RGBA);
    const TextureHandle cloakTexture("playerRenderDecalCloak", &cloakBitmap);
    struct Case {
        F32 cloak;
        bool decals;
    } cases[] = {{0.0f, true}, {0.5f, false}, {1.0f, false}, {0.0f, true}};
    for (const Case& c : cases) {
        player->setCloak(c.cloak, c.cloak != 0.0f ? cloakTexture : TextureHandle());
        gDecalsAtDecalPass.clear();
        frame();
        ASSERT_FALSE(gDecalsAtDecalPass.empty()) << "the body is drawn, cloak " << c.cloak;
        for (bool on : gDecalsAtDecalPass)
            EXPECT_EQ(on, c.decals) << "cloak " << c.cloak;
        EXPECT_TRUE(TSShapeInstance::smRenderData.decalsOn) << "cloak " << c.cloak;
    }
    TSShapeInstance::smLighting = saved;
}

TEST_F(PlayerRenderTest, TheEyeSitsAtTheEyeNodeAndTurnsWithTheHead) {
    add(Point3F(1, 2, 3), 0.5f);
    MatrixF eye;
    player->getEyeTransform(&eye);
    // The figure's eye node: pelvis 1.0 up, five spine links of 0.2, then 0.1 forward and up.
    Point3F local;
    MatrixF inv = player->getTransform();
    inv.affineInverse();
    inv.mulP(eye.getPosition(), &local);
    EXPECT_NEAR(local.x, 0.0f, 1e-4f);
    EXPECT_NEAR(local.y, 0.1f, 1e-4f);
    EXPECT_NEAR(local.z, 2.1f, 1e-4f);
    F32 mn = 0, mx = 0;
    Point3F offset;
    MatrixF rot;
    player->getCameraParameters(&mn, &mx, &offset, &rot);
    EXPECT_EQ(mn, data->cameraMinDist);
    EXPECT_EQ(mx, data->cameraMaxDist);
}
