// Static lighting with a lighting-model double: which lights count, how sums become bytes, when
// colours are recomputed, and that lit meshes draw with their vertex colours and no GL lighting.
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "ts/tsGL.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A light is the colour it adds to every vertex, and the name of its model.
struct FakeLight {
    ColorF add;
    const char* model;
};

struct AddingModel : TSLightingModel {
    const FakeLight* light = nullptr;
    int used = 0;
    F32 gain = 1.0f;
    void setState(const void* l) override { light = static_cast<const FakeLight*>(l); }
    bool canIlluminate(const Box3F&) override { return true; }
    void lightVertex(const Point3F&, const Point3F&, ColorF& c) override {
        c.red += light->add.red * gain, c.green += light->add.green * gain, c.blue += light->add.blue * gain;
        ++used;
    }
    void resetState() override {}
};

std::vector<FakeLight> gLights;
AddingModel gDefault, gDouble;

void lightsFor(const void*, std::vector<const void*>& out) {
    for (const FakeLight& l : gLights)
        out.push_back(&l);
}
const char* modelOf(const void* l) {
    return static_cast<const FakeLight*>(l)->model;
}

struct LightTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("anim.dts");
        ASSERT_NE(shape, nullptr);
        gDouble.name = "double";
        gDouble.gain = 2.0f;
        gDefault.used = gDouble.used = 0;
        TSLightingHooks& h = TSShapeInstance::smLighting;
        h.lightsForObject = lightsFor;
        h.modelName = modelOf;
        h.models = {&gDouble};
        h.defaultModel = &gDefault;
    }
    void TearDown() override { TSShapeInstance::smLighting = TSLightingHooks(); }
    TSVertexColor first(TSShapeInstance& inst) { return (*inst.meshObjects[0].meshInstances[0].vertexColors)[0]; }
    TSShape* shape = nullptr;
};

} // namespace

TEST_F(LightTest, AtMostEightLightsAndSumsClampToBytes) {
    gLights.assign(10, FakeLight{ColorF(0.1f, 0.05f, -0.02f), nullptr});
    TSShapeInstance inst(shape, false);
    inst.setupStaticLighting(TSLitObject(), false);
    EXPECT_EQ(inst.staticLightingState, 2);
    // Eight of ten lights: (0.8, 0.4, -0.16).
    const TSVertexColor c = first(inst);
    EXPECT_EQ(c.r, 204);
    EXPECT_EQ(c.g, 102);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    // A vertex lit to (1.5, 0.5, -0.2) stores (255, 127, 0, 255).
    gLights.assign(1, FakeLight{ColorF(1.5f, 0.5f, -0.2f), nullptr});
    TSShapeInstance other(shape, false);
    other.setupStaticLighting(TSLitObject(), false);
    const TSVertexColor d = first(other);
    EXPECT_EQ(d.r, 255);
    EXPECT_EQ(d.g, 127);
    EXPECT_EQ(d.b, 0);
}

TEST_F(LightTest, ModelsByNameAndColoursComputedOnce) {
    gLights = {FakeLight{ColorF(0.2f, 0.2f, 0.2f), "double"}, FakeLight{ColorF(0.1f, 0, 0), "nosuchmodel"}};
    TSShapeInstance inst(shape, false);
    inst.setupStaticLighting(TSLitObject(), false);
    EXPECT_GT(gDouble.used, 0);
    EXPECT_GT(gDefault.used, 0);
    EXPECT_EQ(first(inst).r, U8((0.4f + 0.1f) * 255.0f));
    inst.resetStaticLighting();
    EXPECT_EQ(inst.staticLightingState, 1);
    gLights[0].add = ColorF(1, 1, 1);
    inst.setupStaticLighting(TSLitObject(), false);
    EXPECT_EQ(inst.staticLightingState, 2);
    EXPECT_EQ(first(inst).r, U8((0.4f + 0.1f) * 255.0f));
    // Without lights every colour is black.
    TSShapeInstance dark(shape, false);
    dark.setupStaticLighting(TSLitObject(), true);
    EXPECT_EQ(dark.staticLightingState, 3);
    EXPECT_EQ(first(dark).r, 0);
    EXPECT_EQ(first(dark).a, 255);
}

TEST_F(LightTest, LitMeshesDrawWithVertexColoursAndNoLighting) {
    gltest::start();
    gLights.assign(1, FakeLight{ColorF(0.5f, 0.5f, 0.5f), nullptr});
    {
        TSShapeInstance inst(shape, true);
        inst.setupStaticLighting(TSLitObject(), false);
        tsgl::Trace t;
        inst.setCurrentDetail(0);
        inst.render();
        EXPECT_FALSE(t.matching("zuvedColorPointer").empty());
        EXPECT_FALSE(t.matching("zuvedEnableClientState(0x8076)").empty());
        EXPECT_TRUE(t.matching("zuvedEnable(0xb50)").empty());
        TSShapeInstance::resetRenderState();
    }
    gltest::stop();
}
