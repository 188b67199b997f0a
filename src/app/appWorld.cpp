// What moving shapes and players ask of the world above the game layer: water blocks for the
// environment and the water tests, the terrain's material under a foot, and the effects layer for
// puffs, splashes and camera shakes. The game layer cannot see the terrain and water classes, so
// start-up installs these answers.
#include "app/appWorld.h"

#include "game/fx/cameraFXMgr.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/splash.h"
#include "game/items/debris.h"
#include "game/items/item.h"
#include "game/player/player.h"
#include "game/shapes/shapeBase.h"
#include "gfx/materialPropertyMap.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "terrain/terrData.h"
#include "terrain/waterBlock.h"

namespace {

SceneGraph* sideGraph(bool server) {
    return server ? gServerSceneGraph : gClientSceneGraph;
}

// True as soon as one water block of that side, of the water kind, holds the point.
bool waterHolds(bool server, const Point3F& p) {
    SceneGraph* graph = sideGraph(server);
    if (!graph)
        return false;
    SimpleQueryList waters;
    graph->getWaterObjectList(waters);
    for (SceneObject* object : waters.list) {
        auto* water = dynamic_cast<WaterBlock*>(object);
        if (water && WaterBlock::isWater(water->getLiquidType()) && water->isPointSubmergedSimple(p, true))
            return true;
    }
    return false;
}

class WorldShapeServices : public ShapeBaseServices {
public:
    bool pointInWater(bool server, const Point3F& p) override { return waterHolds(server, p); }

    U32 throwDebris(ShapeBase* shape, TSShapeInstance* debrisInstance, SimDataBlock* debris, const MatrixF& transform,
                    const Point3F& centre, const Point3F& direction) override {
        return Debris::throwShapeParts(shape, debrisInstance, debris, transform, centre, direction);
    }

    // The water block holding the shape's position gives the liquid and the coverage: all of it
    // when the water's top is at or above the shape's, else the part of the shape below it.
    void sampleEnvironment(ShapeBase* shape, Environment* env) override {
        Container* container = shape->getContainer();
        if (!container)
            return;
        SimpleQueryList found;
        container->findObjects(shape->getWorldBox(), WaterObjectType, SimpleQueryList::insertionCallback, &found);
        const Box3F& box = shape->getWorldBox();
        for (SceneObject* object : found.list) {
            auto* water = dynamic_cast<WaterBlock*>(object);
            if (!water || !water->isPointSubmergedSimple(shape->getPosition(), true))
                continue;
            env->liquidType = S32(water->getLiquidType());
            env->liquidHeight = water->getSurfaceHeight();
            env->viscosity = water->getViscosity();
            env->density = water->getDensity();
            const F32 top = water->getWorldBox().max.z;
            const F32 height = box.max.z - box.min.z;
            env->coverage = top >= box.max.z ? 1.0f : height > 0 ? (top - box.min.z) / height : 0.0f;
        }
    }
};

class WorldPlayerServices : public PlayerServices {
public:
    S32 terrainMaterialIndex(SceneObject* terrain, const Point3F& point) override {
        auto* block = dynamic_cast<TerrainBlock*>(terrain);
        return block ? block->getTerrainMapIndex(point) : -1;
    }
    S32 terrainFirstMaterialIndex(SceneObject* terrain) override {
        auto* block = dynamic_cast<TerrainBlock*>(terrain);
        return block ? block->materialPropertyIndex[0] : -1;
    }
    bool isWater(SceneObject* object) override {
        auto* water = dynamic_cast<WaterBlock*>(object);
        return water && WaterBlock::isWater(water->getLiquidType());
    }
    bool isPointSubmerged(SceneObject* object, const Point3F& point) override {
        auto* water = dynamic_cast<WaterBlock*>(object);
        return water && water->isPointSubmergedSimple(point, true);
    }
    ParticleEmitter* createEmitter(ParticleEmitterData* data, const ColorF* colors) override {
        if (!data)
            return nullptr;
        auto* emitter = new ParticleEmitter;
        if (!emitter->onNewDataBlock(data)) {
            delete emitter;
            return nullptr;
        }
        if (colors)
            emitter->setColors(colors);
        return emitter;
    }
    void emitBurst(ParticleEmitter* emitter, const Point3F& point, const Point3F& axis, F32 radius,
                   const Point3F& velocity, U32 count) override {
        if (emitter)
            emitter->emitParticles(point, axis, radius, velocity, S32(count));
    }
    bool createSplash(GameBaseData* data, const MatrixF& transform, const Point3F& position) override {
        auto* splashData = dynamic_cast<SplashData*>(data);
        return splashData && registerSplash(splashData, transform, position);
    }
    SceneObject* itemTimeoutObject(ShapeBase* shape) override {
        auto* item = dynamic_cast<Item*>(shape);
        return item ? item->getCollisionObject() : nullptr;
    }
    void addCameraShake(F32 duration, const Point3F& freq, const Point3F& amp, F32 falloff) override {
        auto* shake = new CameraShake;
        shake->duration = duration;
        shake->frequency = freq;
        shake->startAmplitude = amp;
        shake->falloff = falloff;
        shake->init();
        gCamFXMgr.addFX(shake);
    }
    void clearCameraEffects() override { gCamFXMgr.clear(); }
    void advanceCameraEffects(F32 dt) override { gCamFXMgr.update(dt); }
    MatrixF cameraEffectTransform() override { return gCamFXMgr.getTrans(); }
};

WorldShapeServices gShapeServices;
WorldPlayerServices gPlayerServices;

} // namespace

void installWorldServices() {
    ShapeBaseServices::set(&gShapeServices);
    PlayerServices::set(&gPlayerServices);
}
