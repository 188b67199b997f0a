// The scene object that owns zone 0, the outside zone, of its scene graph.
#pragma once

#include "scene/sceneObject.h"

class SceneRoot : public SceneObject {
    typedef SceneObject Parent;

public:
    SceneRoot();
    ~SceneRoot() override;

    bool getOverlappingZones(SceneObject* obj, U32* zones, U32* numZones) override;
    bool scopeObject(const Point3F& rootPosition, F32 rootDistance, bool* zoneScopeState) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    bool onSceneAdd(SceneGraph* graph) override;
    void onSceneRemove() override;
};

extern SceneRoot* gClientSceneRoot;
extern SceneRoot* gServerSceneRoot;
