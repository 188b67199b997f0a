// Static lighting with a light-manager and lighting-model double, and with the kit's own: which lights count, how sums become bytes, when
// colours are recomputed, and that lit meshes draw with their vertex colours and no GL lighting.
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "light/lightManager.h"
#include "scene/lkLightingModel.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "ts/tsGL.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <cstring>

void GXDrawDone(); // the graphics processor's; its header clashes with the math types here
#include <memory>
#include <vector>

namespace {

// A double of the kit's lighting model: a light adds its colour, times the model's gain, to
// every vertex.
struct AddingModel : lkLightingModel {
    int used = 0;
    F32 gain = 1.0f;
    bool lkCanIlluminate(const Box3F&) override { return true; }
    F32 lkGetMaxRadius(bool, bool) override { return 0; }
    Point3F lkGetModelInfo() override { return Point3F(0, 0, 0); }
    void lkLightingVertex(const Point3F&, const Point3F&, ColorF& c) override {
        c.red += mLight->mColor.red * gain, c.green += mLight->mColor.green * gain,
            c.blue += mLight->mColor.blue * gain;
        ++used;
    }
};

std::vector<LightInfo> gLights;
AddingModel gDefault, gDouble;

// A double of the light manager: every light reaches every object; "double" names the doubling
// model, any other name the default one.
class ListManager : public SceneLightManager {
public:
    static int resets;
    void lkRegisterGlobalLights(bool) override {}
    void lkGetBestLights(LightInfoList& list) const override {
        list.clear();
        for (LightInfo& l : gLights)
            list.push_back(&l);
    }
    void lkResetLights() override { ++resets; }
    lkLightingModel* lkGetLightingModel(const char* name) override {
        return name && std::strcmp(name, "double") == 0 ? &gDouble : &gDefault;
    }
};
int ListManager::resets = 0;

LightInfo lightOf(const ColorF& c, const char* model = nullptr) {
    LightInfo l;
    l.mColor = c;
    l.mLightingModelName = model;
    return l;
}

// Makes the client scene graph own a light manager from the factory for the test's length.
struct ClientGraph {
    explicit ClientGraph(SceneLightManager* (*factory)()) : savedGraph(gClientSceneGraph) {
        auto saved = SceneGraph::smCreateLightManager;
        SceneGraph::smCreateLightManager = factory;
        graph = new SceneGraph(true);
        SceneGraph::smCreateLightManager = saved;
        gClientSceneGraph = graph;
    }
    ~ClientGraph() {
        gClientSceneGraph = savedGraph;
        delete graph;
    }
    SceneGraph* graph = nullptr;
    SceneGraph* savedGraph = nullptr;
};

struct LightTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("anim.dts");
        ASSERT_NE(shape, nullptr);
        gDouble.gain = 2.0f;
        gDefault.used = gDouble.used = 0;
        ListManager::resets = 0;
        client = std::make_unique<ClientGraph>([]() -> SceneLightManager* { return new ListManager; });
    }
    void TearDown() override { client.reset(); }
    TSVertexColor first(TSShapeInstance& inst) { return (*inst.meshObjects[0].meshInstances[0].vertexColors)[0]; }
    TSShape* shape = nullptr;
    std::unique_ptr<ClientGraph> client;
    SceneObject obj;
};

} // namespace

TEST_F(LightTest, AtMostEightLightsAndSumsClampToBytes) {
    gLights.assign(10, lightOf(ColorF(0.1f, 0.05f, -0.02f)));
    TSShapeInstance inst(shape, false);
    inst.setupStaticLighting(&obj, false);
    EXPECT_EQ(inst.staticLightingState, 2);
    // Eight of ten lights: (0.8, 0.4, -0.16).
    const TSVertexColor c = first(inst);
    EXPECT_EQ(c.r, 204);
    EXPECT_EQ(c.g, 102);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    // A vertex lit to (1.5, 0.5, -0.2) stores (255, 127, 0, 255).
    gLights.assign(1, lightOf(ColorF(1.5f, 0.5f, -0.2f)));
    TSShapeInstance other(shape, false);
    other.setupStaticLighting(&obj, false);
    const TSVertexColor d = first(other);
    EXPECT_EQ(d.r, 255);
    EXPECT_EQ(d.g, 127);
    EXPECT_EQ(d.b, 0);
}

TEST_F(LightTest, ModelsByNameAndColoursComputedOnce) {
    gLights = {lightOf(ColorF(0.2f, 0.2f, 0.2f), "double"), lightOf(ColorF(0.1f, 0, 0), "nosuchmodel")};
    TSShapeInstance inst(shape, false);
    inst.setupStaticLighting(&obj, false);
    EXPECT_GT(gDouble.used, 0);
    EXPECT_GT(gDefault.used, 0);
    EXPECT_EQ(first(inst).r, U8((0.4f + 0.1f) * 255.0f));
    inst.resetStaticLighting();
    EXPECT_EQ(inst.staticLightingState, 1);
    EXPECT_EQ(ListManager::resets, 1);
    gLights[0].mColor = ColorF(1, 1, 1);
    inst.setupStaticLighting(&obj, false);
    EXPECT_EQ(inst.staticLightingState, 2);
    EXPECT_EQ(first(inst).r, U8((0.4f + 0.1f) * 255.0f));
    // Without lights every colour is black.
    TSShapeInstance dark(shape, false);
    dark.setupStaticLighting(&obj, true);
    EXPECT_EQ(dark.staticLightingState, 3);
    EXPECT_EQ(first(dark).r, 0);
    EXPECT_EQ(first(dark).a, 255);
}

TEST_F(LightTest, LitMeshesDrawWithVertexColoursAndNoLighting) {
    gltest::start();
    gLights.assign(1, lightOf(ColorF(0.5f, 0.5f, 0.5f)));
    {
        TSShapeInstance inst(shape, true);
        inst.setupStaticLighting(&obj, false);
        tsgl::Trace t;
        inst.setCurrentDetail(0);
        inst.render();
        EXPECT_FALSE(t.matching("zuvedColorPointer").empty());
        EXPECT_FALSE(t.matching("zuvedEnableClientState(0x8076)").empty());
        EXPECT_TRUE(t.matching("zuvedEnable(0xb50)").empty());
        TSShapeInstance::resetRenderState();
        // The processor reads the vertex arrays when it runs the draws: finish them before the
        // instance and its colours go, as a frame's swap would.
        GXDrawDone();
    }
    gltest::stop();
}

// The kit's light manager and default model: ten ambient lights reach the object, the brightest
// (0.2, 0.1, 0) naming no registered model, nine of (0.1, 0.05, 0); the brightest and seven others
// light it to (0.9, 0.45, 0), the brightest through the default model.
TEST_F(LightTest, TheKitsManagerAndDefaultModel) {
    gltest::start();
    client.reset();
    {
        ClientGraph real([]() -> SceneLightManager* { return new LightManager; });
        LightManager* lm = static_cast<LightManager*>(real.graph->getLightManager());
        ASSERT_NE(lm, nullptr);
        std::vector<LightInfo> lights(10);
        for (U32 i = 0; i < lights.size(); ++i) {
            lights[i].mType = LightInfo::Ambient;
            lights[i].mColor = ColorF(0, 0, 0, 1);
            lights[i].mAmbient = i == 0 ? ColorF(0.2f, 0.1f, 0, 1) : ColorF(0.1f, 0.05f, 0, 1);
            lights[i].mLightingModelName = i == 0 ? "no such model" : nullptr;
            lm->lkRegisterGlobalLight(&lights[i]);
        }
        TSShapeInstance inst(shape, false);
        inst.setupStaticLighting(&obj, false);
        EXPECT_EQ(inst.staticLightingState, 2);
        const TSVertexColor c = first(inst);
        EXPECT_EQ(c.r, 229);
        EXPECT_EQ(c.g, 114);
        EXPECT_EQ(c.b, 0);
        EXPECT_EQ(c.a, 255);
        inst.resetStaticLighting();
        EXPECT_TRUE(lm->getBestLights().empty());
        lm->lkUnregisterAllLights();
    }
    gltest::stop();
}

// Recording an instance's display lists for an object prepares black colours without lights.
TEST_F(LightTest, BuildingForAnObjectPreparesColoursWithoutLights) {
    gltest::start();
    gLights.assign(1, lightOf(ColorF(0.5f, 0.5f, 0.5f)));
    {
        TSShapeInstance inst(shape, true, &obj);
        EXPECT_EQ(inst.staticLightingState, 3);
        EXPECT_EQ(first(inst).r, 0);
        EXPECT_EQ(first(inst).a, 255);
        EXPECT_EQ(gDefault.used, 0);
        TSShapeInstance::resetRenderState();
    }
    gltest::stop();
}
