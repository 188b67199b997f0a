// One whole frame through the GL emulation: camera read from the GL state, the fog texture
// uploaded, lights registered, the scene tree built and drawn.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "glTestSupport.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneRoot.h"
#include "sceneTestSupport.h"
#include "textureStartUp.h"

namespace {

std::vector<SceneObject*> gDrawn;

// Prepares one opaque image when seen and records its drawing.
class Drawn : public TestBoxObject {
public:
    Drawn() : TestBoxObject(Box3F(-1, -1, -1, 1, 1, 1), 1) {}
    bool prepRenderImage(SceneState* state, U32 key, U32, bool) override {
        setLastState(state, key);
        if (!state->isObjectRendered(this))
            return false;
        auto* image = new SceneRenderImage;
        image->object = this;
        state->insertRenderImage(image);
        return false;
    }
    void renderObject(SceneState*, SceneRenderImage*) override { gDrawn.push_back(this); }
};

class CountingLights : public SceneLightManager {
public:
    static U32 registrations;
    void lkRegisterGlobalLights(bool staticLighting) override { registrations += staticLighting ? 100 : 1; }
};
U32 CountingLights::registrations = 0;

} // namespace

TEST(RenderScene, AFrameDrawsWhatTheCameraSeesAndUploadsTheFog) {
    gltest::start();
    scenetest::startUp();
    if (!StringTable)
        _StringTable::create();
    TextureManager::create();
    TextureManagerGL::install();
    auto saved = SceneGraph::smCreateLightManager;
    SceneGraph::smCreateLightManager = []() -> SceneLightManager* { return new CountingLights; };
    {
        SceneGraph graph(true);
        SceneRoot root;
        graph.addObjectToScene(&root);
        Drawn ahead, behind;
        ahead.setTransform(at(Point3F(0, 20, 0)));
        behind.setTransform(at(Point3F(0, -20, 0)));
        for (Drawn* d : {&ahead, &behind}) {
            gClientContainer.addObject(d);
            graph.addObjectToScene(d);
        }
        // The camera at the origin looking along +y, as the world view sets it up.
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-1, 1, -0.75, 0.75, 1, 1000);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadIdentity();
        dglSetViewport(RectI(0, 0, 640, 480));
        SceneGraph::smVisibleDistanceMod = 3.0f; // clamped to 1 by the frame
        gDrawn.clear();
        graph.renderScene(0xFFFFFFFF);
        EXPECT_EQ(SceneGraph::smVisibleDistanceMod, 1.0f);
        EXPECT_EQ(gDrawn, std::vector<SceneObject*>{&ahead});
        EXPECT_EQ(CountingLights::registrations, 1u);
        EXPECT_TRUE(bool(graph.getFogTexture()));
        graph.renderScene(0xFFFFFFFF); // a second frame refreshes the same texture
        EXPECT_EQ(gDrawn.size(), 2u);
        for (Drawn* d : {&ahead, &behind}) {
            graph.removeObjectFromScene(d);
            gClientContainer.removeObject(d);
        }
        graph.removeObjectFromScene(&root);
    }
    SceneGraph::smCreateLightManager = saved;
    gltest::stopTextures();
}
