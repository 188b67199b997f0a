// What the tests that draw shapes through a scene graph start around each test: the GL emulation
// and the texture manager, the chess set's texture loader and exposure stage, the detail manager
// and the shape render-state hooks the scene calls. stop() puts the hooks back and stops it all.
#pragma once

#include "chessScene.h"
#include "textureStartUp.h"

#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "ts/detailManager.h"
#include "ts/tsMesh.h"
#include "ts/tsShapeInstance.h"

namespace chessScene {

class ShapeRendering {
public:
    void start() {
        gltest::startTextures(true);
        install();
        savedReset = SceneState::smResetShapeRenderState;
        SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
        SceneGraph::smDetailBegin = DetailManager::beginPrepRender;
        SceneGraph::smDetailEnd = DetailManager::endPrepRender;
        DetailManager::init();
        TSShapeInstance::resetRenderState();
        TSMesh::setOverrideFade(1.0f);
    }

    void stop() {
        TSShapeInstance::resetRenderState();
        SceneState::smResetShapeRenderState = savedReset;
        SceneGraph::smDetailBegin = SceneGraph::smDetailEnd = nullptr;
        DetailManager::shutdown();
        remove();
        gltest::stopTextures();
    }

private:
    void (*savedReset)() = nullptr;
};

} // namespace chessScene
