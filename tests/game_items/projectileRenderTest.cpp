// A projectile on screen through a scene graph and the software graphics processor: its shape in
// flight, and nothing once its fade is at most 1/255 (a fade just above it still draws).
#include "itemTestSupport.h"

#include "../ts/chessScene.h"
#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "game/items/projectile.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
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

using namespace itemtest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;

// A client projectile standing where its last update put it.
class StillProjectile : public ClientProjectile {
public:
    void standAt(const Point3F& p) {
        mCurrPosition = mCurrDeltaBase = p;
        mCurrBackDelta.set(0, 0, 0);
    }
};

class ProjectileRenderTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        rendering.start();
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(100.0f);
        graph->setFogDistance(80.0f);
        graph->addObjectToScene(&root);
        // A 2 s life from the start: the fade is 1 - tick / 1000.
        eval("datablock ProjectileData(Drawn) { category = \"x\"; projectileShapeName = \"sbolt.dts\";"
             " lifetime = 2000; fadeDelay = 0; };");
        data = dynamic_cast<ProjectileData*>(Sim::findObject("Drawn"));
        ASSERT_NE(data, nullptr);
    }
    void TearDown() override {
        if (shot) {
            graph->removeObjectFromScene(shot);
            shot->deleteObject();
        }
        graph->removeObjectFromScene(&root);
        graph.reset();
        ItemTest::TearDown();
        rendering.stop();
    }

    void fire() {
        shot = new StillProjectile;
        shot->setDataBlock(data);
        shot->setDataField(StringTable->insert("initialPosition"), nullptr, "0 0 1");
        shot->setDataField(StringTable->insert("initialVelocity"), nullptr, "10 0 2");
        ASSERT_TRUE(shot->registerObject());
        graph->addObjectToScene(shot);
        shot->standAt(Point3F(0, 0, 1));
    }
    std::vector<U8> frame() {
        const MatrixF view = chessScene::camera(Point3F(4, -8, 3), Point3F(0, 0, 1.5f), kWidth, kHeight);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }
    // The projectile's tick set and its render state taken from it, as a client frame does.
    void at(U32 tick) {
        shot->setTick(tick);
        shot->interpolateTick(0);
    }

    chessScene::ShapeRendering rendering;
    std::unique_ptr<SceneGraph> graph;
    SceneRoot root;
    ProjectileData* data = nullptr;
    StillProjectile* shot = nullptr;
};

} // namespace

TEST_F(ProjectileRenderTest, InFlightItsShapeIsDrawnAndAtAFadeOfAt1Over255NothingIs) {
    const std::vector<U8> empty = frame();
    fire();
    at(0);
    const std::vector<U8> full = frame();
    EXPECT_NE(full, empty);
    EXPECT_TRUE(matchesGolden("projectile_in_flight", full, kWidth, kHeight, 2));

    // Tick 996: fade 0.004, just above 1/255 — still drawn, faintly.
    at(996);
    ASSERT_GT(shot->getFade(), 1.0f / 255.0f);
    EXPECT_NE(frame(), empty);
    // Tick 997 on: fade 0.003 and below — not drawn at all.
    for (U32 tick : {997u, 999u}) {
        at(tick);
        ASSERT_LE(shot->getFade(), 1.0f / 255.0f) << tick;
        EXPECT_EQ(frame(), empty) << "tick " << tick;
    }
}
