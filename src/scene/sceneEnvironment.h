// What the scene asks of terrain, sky and lighting, which live in layers above it: they derive
// from these and answer when they land.
#pragma once

#include "gfx/gTexManager.h"
#include "scene/sceneObject.h"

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
};
