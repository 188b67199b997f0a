// The chess set placed in a scene graph: a test-only scene object owning one shape instance
// (it offers one opaque image when seen and draws the instance with its transform), the board
// and the 32 pieces added to a client scene graph and container, and one frame drawn through
// renderScene. Shared by the scene golden test and the scene benchmark.
#pragma once

#include "chessScene.h"

#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"

#include <memory>
#include <vector>

namespace chessScene {

class ShapeObject : public SceneObject {
public:
    // The instance is drawn at a fixed detail level, or chosen from the camera when detail is -2.
    ShapeObject(TSShapeInstance* inst, const Point3F& at, S32 detail);
    bool isShapeKind() const override { return true; }
    bool prepRenderImage(SceneState* state, U32 key, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    TSShapeInstance* instance;
    S32 detail;
    static U32 rendered; // images drawn, all objects together
};

// The set in a scene graph; the graph's visible and fog distances are the camera's far plane.
struct World {
    explicit World(Set& set, S32 detail = 0, F32 farPlane = 100.0f);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    SceneGraph graph{true};
    SceneRoot root;
    std::vector<std::unique_ptr<ShapeObject>> objects;
};

} // namespace chessScene
