/*
 * Sets up and takes down a server-side scene in which generated houses can be placed for light
 * baking. The script classes are registered once through a global test environment, while the
 * texture manager, scene graph and root are made anew for each test on top of the terrain fixture.
 * Houses placed by a test are tracked in mPlaced, so that TearDown can release their light maps
 * before the scene goes.
 */
#include "bakeFixture.h"

#include "audio/audioDataBlock.h"
#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorRes.h"
#include "lighting/sceneLighting.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/consoleObject.h"
#include "terrain/sky.h"
#include "terrain/sun.h"
#include "terrain/waterBlock.h"

namespace baketest {

namespace {

// The binary's classes, the interiors' among them, registered before any test starts the script
// system (the terrain tests' own start-up then finds it started).
class Classes : public ::testing::Environment {
public:
    // googletest runs this ahead of the first test's SetUp, so the fixtures find the classes in
    // place.
    void SetUp() override {
        scenetest::startSceneLevel([] {
            audioRegisterDataBlocks();
            AbstractClassRep::registerClassRep(&TerrainBlock::dynClassRep);
            WaterBlock::registerClass();
            AbstractClassRep::registerClassRep(&Sky::dynClassRep);
            AbstractClassRep::registerClassRep(&Sun::dynClassRep);
            InteriorInstance::registerClasses();
        });
    }
};
::testing::Environment* const gClasses = ::testing::AddGlobalTestEnvironment(new Classes);

} // namespace

void BakeTest::SetUp() {
    TerrainTest::SetUp();
    registerInteriorResources();
    TextureManager::create();
    SceneLighting::install();
    gServerSceneGraph = new SceneGraph(false);
    gServerSceneRoot = new SceneRoot;
    gServerSceneGraph->addObjectToScene(gServerSceneRoot);
    // Copied under the name that place() passes to setFile, so it must be on the disc before a
    // house is registered.
    writeDiscFile("interiors/house.dif",
                  terraintest::readHostFile(std::string(BRASK_TEST_DATA) + "/lighting_bake/disc/house.dif"));
}

void BakeTest::TearDown() {
    for (BakedInstance* instance : mPlaced) {
        for (U32 d = 0; d < instance->getNumDetailLevels(); ++d) {
            Interior* level = instance->getDetailLevel(d);
            // Either handle may be unset; such a pair has no instance entry to remove.
            if (level->getLMHandle() != Interior::NoLMHandle && instance->lmHandle() != InteriorLMManager::BadHandle)
                gInteriorLMManager.removeInstance(level->getLMHandle(), instance->lmHandle());
        }
        instance->deleteObject();
    }
    mPlaced.clear();
    // The base fixture is taken down while the server graph and root still exist; the root then
    // leaves the graph before either is deleted.
    TerrainTest::TearDown();
    gServerSceneGraph->removeObjectFromScene(gServerSceneRoot);
    delete gServerSceneRoot;
    gServerSceneRoot = nullptr;
    delete gServerSceneGraph;
    gServerSceneGraph = nullptr;
    TextureManager::destroy();
}

BakedInstance* BakeTest::place(const MatrixF& at, const Point3F& scale) {
    auto* instance = new BakedInstance;
    instance->setFile("interiors/house.dif");
    instance->setScale(scale);
    instance->setTransform(at);
    // An instance that fails to register is deleted directly and stays out of mPlaced, so TearDown
    // never sees it.
    if (!instance->registerObject()) {
        delete instance;
        return nullptr;
    }
    mPlaced.push_back(instance);
    for (U32 d = 0; d < instance->getNumDetailLevels(); ++d) {
        Interior* level = instance->getDetailLevel(d);
        // A level that already has a handle is not added again; each placement still adds its own
        // instance to it.
        if (level->getLMHandle() == Interior::NoLMHandle)
            gInteriorLMManager.addInterior(level->mLMHandle, U32(level->mLightMaps.size()), level);
        gInteriorLMManager.addInstance(level->getLMHandle(), instance->lmHandle(), instance);
    }
    return instance;
}

} // namespace baketest
