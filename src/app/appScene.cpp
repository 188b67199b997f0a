#include "app/appScene.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "lighting/lightManager.h"
#include "net/netConnection.h"
#include "scene/decalManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "ts/tsShapeInstance.h"

namespace {

void sceneClasses() {
    registerNetClasses();
    SceneObject::registerClass();
    installLightManagerFactory();
    installSceneCollisionHooks();
    // Drawing passing from a shape to anything else resets the shapes' render state.
    SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
}

void sceneGraphsUp() {
    AppStartup::trace("initGame: scene graphs, scene roots and decals");
    gClientSceneGraph = new SceneGraph(true);
    gClientSceneRoot = new SceneRoot;
    gClientSceneGraph->addObjectToScene(gClientSceneRoot);
    gServerSceneGraph = new SceneGraph(false);
    gServerSceneRoot = new SceneRoot;
    gServerSceneGraph->addObjectToScene(gServerSceneRoot);
    gDecalManager = new DecalManager;
    gClientContainer.addObject(gDecalManager);
    gClientSceneGraph->addObjectToScene(gDecalManager);
}

void sceneGraphsDown() {
    if (gDecalManager) {
        gClientSceneGraph->removeObjectFromScene(gDecalManager);
        gClientContainer.removeObject(gDecalManager);
        delete gDecalManager;
        gDecalManager = nullptr;
    }
    for (auto [graph, root] : {std::pair{&gClientSceneGraph, &gClientSceneRoot},
                               std::pair{&gServerSceneGraph, &gServerSceneRoot}}) {
        if (*graph && *root)
            (*graph)->removeObjectFromScene(*root);
        delete *root;
        *root = nullptr;
        delete *graph;
        *graph = nullptr;
    }
    gServerContainer.reportObjectsLeftInBins();
    gClientContainer.reportObjectsLeftInBins();
}

} // namespace

namespace AppStartup {

void registerScene() {
    AppHooks::add(AppHooks::LibClasses, "scene classes", sceneClasses);
    AppHooks::add(AppHooks::LibLate, "decal preferences", DecalManager::consoleInit);
    AppHooks::add(AppHooks::GameScene, "scene graphs and decals", sceneGraphsUp);
    AppHooks::add(AppHooks::ShutGameScene, "decals and scene graphs", sceneGraphsDown);
}

} // namespace AppStartup
