// What the scene asks of terrain, sky and lighting, which live in layers above it: they derive
// from these and answer when they land.
#pragma once

#include "core/color.h"
#include "gfx/gTexManager.h"
#include "scene/lightInfo.h"
#include "scene/sceneObject.h"

class lkLightingModel;

class GBitmap;
class Point2F;

// A height-field terrain; its object space is terrain space.
class SceneTerrain : public SceneObject {
public:
    // World units per terrain square.
    virtual F32 getSquareSize() const = 0;
    // The light map: texels taken modulo 512, two per square, channels counting 0..31.
    virtual const GBitmap* getLightMap() const = 0;
    // The whole block's lowest and highest heights in units of 1/32.
    virtual U16 getMinHeight() const = 0;
    virtual U16 getMaxHeight() const = 0;
    // The surface height at x, y of terrain space.
    virtual bool getHeight(const Point2F& pos, F32* height) = 0;
};

// An interior instance, as the ambient probe reads detail level 0 of it.
class SceneInterior : public SceneObject {
public:
    // While set, interior ray casts report the hit surface's number in the ray info's face.
    static bool smLightingCastRays;
    // Surface face of detail 0: first winding position, winding count and 16-bit plane index
    // (top bit: flipped); false when there is no such surface.
    virtual bool getSurface(U32 face, U32& windingStart, U32& windingCount, U16& planeIndex) = 0;
    virtual U32 getWindingCount() const = 0;
    virtual U32 getWindingIndex(U32 position) const = 0;
    virtual U32 getPointCount() const = 0;
    virtual Point3F getPoint(U32 index) const = 0;
    virtual U32 getPlaneCount() const = 0;
    virtual PlaneF getPlane(U32 index) const = 0;
    // The lit colour of each winding position of detail 0; empty when the instance has none.
    virtual U32 getVertexColorCount() const = 0;
    virtual ColorI getVertexColor(U32 position) const = 0;
};

class SceneSky : public SceneObject {
public:
    virtual F32 getVisibleDistance() const = 0;
    virtual TextureHandle getEnvironmentMap() = 0;
};

// The per-graph light registry of the lighting kit.
class SceneLightManager {
public:
    virtual ~SceneLightManager() = default;
    virtual void lkRegisterGlobalLights(bool staticLighting) = 0;
    // Chooses the lights that reach obj; lkGetBestLights then copies the choice.
    virtual void lkGetLightsForObj(SceneObject* /*obj*/) {}
    // Chooses and installs the lights for drawing obj; lkResetLights takes them out again.
    virtual void lkSetupLights(SceneObject* /*obj*/) {}
    virtual void lkGetBestLights(LightInfoList& list) const { list.clear(); }
    virtual void lkResetLights() {}
    // The registered lighting model of that name, else the default model.
    virtual lkLightingModel* lkGetLightingModel(const char* /*name*/) { return nullptr; }
    // The special light of that type (0: the sun), or the manager's default light when none is set.
    virtual LightInfo* lkGetSpecialLight(U32 /*type*/) const { return nullptr; }
};
