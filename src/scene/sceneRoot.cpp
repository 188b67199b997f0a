/*
 * Supplies the object that stands for the outside zone: its box is practically unbounded, it
 * registers one zone on joining a graph, and it reports zone 0 as overlapped, in scope and
 * rendered.
 */
#include "scene/sceneRoot.h"

#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

SceneRoot* gClientSceneRoot = nullptr;
SceneRoot* gServerSceneRoot = nullptr;

SceneRoot::SceneRoot() {
    mObjBox = Box3F(-1e10f, -1e10f, -1e10f, 1e10f, 1e10f, 1e10f);
    resetWorldBox();
}

SceneRoot::~SceneRoot() = default;

bool SceneRoot::getOverlappingZones(SceneObject*, U32* zones, U32* numZones) {
    zones[0] = 0;
    *numZones = 1;
    return false;
}

bool SceneRoot::scopeObject(const Point3F&, F32, bool* zoneScopeState) {
    zoneScopeState[0] = true;
    return false;
}

bool SceneRoot::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    setLastState(state, stateKey);
    if (state->getZoneCount() > 0) {
        // Zone 0 is seen through the same frustum and viewport as the base zone state.
        SceneState::ZoneState& outside = state->getZoneStateNC(0);
        const SceneState::ZoneState& base = state->getBaseZoneState();
        for (U32 i = 0; i < 4; i++)
            outside.frustum[i] = base.frustum[i];
        outside.viewport = base.viewport;
        outside.render = true;
    }
    return false;
}

bool SceneRoot::onSceneAdd(SceneGraph* graph) {
    mSceneManager = graph;
    graph->registerZones(this, 1);
    return true;
}

void SceneRoot::onSceneRemove() {
    if (mSceneManager)
        mSceneManager->unregisterZones(this);
    // Back to the value isManagingZones tests for, so that leaveScene does not unregister the zone
    // again.
    mZoneRangeStart = 0xFFFFFFFF;
    mSceneManager = nullptr;
}
