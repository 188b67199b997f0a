// The generated car on the generated field, drawn through the software graphics processor from
// its own third-person camera with its front tyres steered, lit through the lighting kit's
// exposure stage.
#include "wheeledVehicleTestSupport.h"

#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "ts/detailManager.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace rigidtest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

// Ground in the client's scene, where the car's ghost probes and collides.
class ClientGround : public Ground {
public:
    ClientGround() : Ground(0.0f) { mNetFlags |= IsGhost; }
};

class VehicleRenderTest : public WheeledTest {
protected:
    void SetUp() override {
        WheeledTest::SetUp();
        rendering.start();
        TSMaterialList::smTextureHooks.load = byName;
        TSShapeInstance::smLighting.setupExposure = LightManager::lkSetupExposureRendering;
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(200.0f);
        graph->setFogDistance(150.0f);
        graph->addObjectToScene(&root);
    }
    void TearDown() override {
        for (SceneObject* o : drawn) {
            graph->removeObjectFromScene(o);
            o->deleteObject();
        }
        graph->removeObjectFromScene(&root);
        graph.reset();
        WheeledTest::TearDown();
        rendering.stop();
    }
    // Every material of the instance in a check of the colour and a darker one.
    static void paint(TSShapeInstance* si, U8 r, U8 g, U8 b) {
        TSMaterialList* list = si ? si->getMaterialList() : nullptr;
        for (U32 i = 0; list && i < list->getMaterialCount(); ++i)
            list->setTexture(i, check(r, g, b));
    }
    // The car's body red; the tyres get their own check once they are on the car.
    static U32 byName(const char*, U32, bool) { return check(200, 60, 50); }
    static void paint(ShapeBase* shape, U8 r, U8 g, U8 b) { paint(shape->getShapeInstance(), r, g, b); }
    static U32 check(U8 r, U8 g, U8 b) {
        std::vector<U8> px(16 * 16 * 4);
        for (U32 y = 0; y < 16; ++y)
            for (U32 x = 0; x < 16; ++x) {
                const bool dark = (x / 4 + y / 4) & 1;
                U8* p = &px[(y * 16 + x) * 4];
                p[0] = dark ? r * 3 / 4 : r, p[1] = dark ? g * 3 / 4 : g, p[2] = dark ? b * 3 / 4 : b, p[3] = 255;
            }
        GLuint tex = 0;
        zuvedGenTextures(1, &tex);
        zuvedBindTexture(GL_TEXTURE_2D, tex);
        zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        zuvedBindTexture(GL_TEXTURE_2D, 0);
        return tex;
    }
    // The car's client frame, then the scene drawn from the car's third-person camera with one
    // directional light.
    std::vector<U8> frame(Vehicle* car) {
        car->interpolateTick(0);
        car->advanceTime(0.016f);
        F32 pos = 1.0f;
        MatrixF eye;
        car->getCameraTransform(&pos, &eye);
        return frameFrom(eye);
    }
    // The scene drawn from that camera transform with one directional light.
    std::vector<U8> frameFrom(const MatrixF& eye, const std::function<void()>& draw = {}) {
        MatrixF view = eye;
        view.inverse();
        dglSetViewport(RectI(0, 0, S32(kWidth), S32(kHeight)));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.05, 0.05, -0.0375, 0.0375, 0.1, 200.0, false);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedClearColor(0.25f, 0.3f, 0.4f, 1.0f);
        zuvedSwapBuffers();
        zuvedEnable(GL_DEPTH_TEST);
        zuvedDepthFunc(GL_LEQUAL);
        dglLoadMatrix(&view);
        const F32 dir[4] = {0.4f, -0.6f, 0.7f, 0.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1},
                  ambient[4] = {0.35f, 0.35f, 0.35f, 1};
        zuvedLightfv(GL_LIGHT0, GL_POSITION, dir);
        zuvedLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        zuvedLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        zuvedEnable(GL_LIGHT0);
        if (draw)
            draw();
        else
            graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }
    void show(SceneObject* o) {
        graph->addObjectToScene(o);
        drawn.push_back(o);
    }

    chessScene::ShapeRendering rendering;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    std::vector<SceneObject*> drawn;
};

TEST_F(VehicleRenderTest, GoldenSteeredTyresFromTheCarsCamera) {
    ClientGround* ground = new ClientGround;
    ASSERT_TRUE(ground->registerObject());
    Sim::getRootGroup()->addObject(ground);
    ground->addToScene();
    // The generated slab whose top is that ground, as a shape to see.
    ShapeBaseData* fieldData = makeData("Field", "shapeFile = \"rground.dts\";");
    ASSERT_NE(fieldData, nullptr);
    GhostShape* field = new GhostShape;
    field->setDataBlock(fieldData);
    ASSERT_TRUE(field->registerObject());
    paint(field, 80, 150, 70);
    field->addToScene();
    show(field);

    WheeledVehicleData* data = makeCarData("Seen", "cameraMinDist = 0; cameraMaxDist = 0.5; cameraOffset = 0;");
    RenderCar* car = makeCar<RenderCar>(data, Point3F(0, 0, 0.2f));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getWheelCount(), 4);
    // The tyres dark on the green field. A tyre's instance leaves construction with its
    // environment map on; the vehicle draws its tyres without one (they drew white before).
    for (S32 i = 0; i < 4; i++)
        ASSERT_NE(car->getWheel(i).shapeInstance, nullptr) << i;
    paint(car->getWheel(0).shapeInstance, 60, 60, 70);
    show(car);
    // Settle, draw it straight, then hold the wheel hard left and draw it again: the steering
    // stops at maxSteeringAngle and the front tyres turn with it.
    Move still = NullMove;
    still.x = 0.0001f; // a move of its own, so that the steering is kept
    for (int i = 0; i < 300; i++)
        car->processTick(&still);
    const std::vector<U8> straight = frame(car);
    Move left = still;
    left.yaw = -0.2f;
    for (int i = 0; i < 5; i++)
        car->processTick(&left);
    EXPECT_EQ(car->getSteering().x, -data->maxSteeringAngle);
    const std::vector<U8> steered = frame(car);
    EXPECT_NE(steered, straight);
    EXPECT_TRUE(matchesGolden("game/vehicleSteeredTyres", steered, kWidth, kHeight, 2));
}

// A rigid shape whose debug drawing the test calls as its drawing does while bounding boxes
// are shown.
class DebugCrate : public RigidShape {
public:
    using RigidShape::renderDebug;
};

// The debug picture of a rigid shape resting on the ground: its centre of mass, its contacts
// (blue cubes with their normals) and its hull, drawn with lighting and depth test off. The rigid
// shape had no debug drawing; its drawing calls this one while bounding boxes are shown.
TEST_F(VehicleRenderTest, ARigidShapesDebugPictureShowsItsContactsAndHull) {
    ASSERT_NE(makeGround(0.0f), nullptr);
    RigidShapeData* data = makeRigidData("Crate", "mass = 1;");
    ASSERT_NE(data, nullptr);
    auto* crate = new DebugCrate;
    crate->setDataBlock(data);
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 0.6f));
    crate->setTransform(at);
    ASSERT_TRUE(crate->registerObject());
    Sim::getRootGroup()->addObject(crate);
    tick(crate, 40);
    ASSERT_GT(crate->getCollisionList().count, 0) << "resting on the ground";
    MatrixF eye(Point3F(0.35f, 0, 0));
    eye.setPosition(Point3F(0, -4, 2));
    U32 blue = 0, white = 0;
    const std::vector<U8> px = frameFrom(eye, [&] { crate->renderDebug(); });
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        blue += px[i] < 40 && px[i + 1] < 40 && px[i + 2] > 200;
        white += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200;
    }
    EXPECT_GT(blue, 0u);
    EXPECT_GT(white, 0u);
    EXPECT_TRUE(zuvedIsEnabled(GL_DEPTH_TEST));
    crate->deleteObject();
}

} // namespace
