#include "app/appScene.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "game/fx/weatherServices.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorMap.h"
#include "interior/interiorRes.h"
#include "interior/interiorSubObject.h"
#include "interior/pathedInterior.h"
#include "light/lightManager.h"
#include "net/netConnection.h"
#include "scene/decalManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"
#include "terrain/sky.h"
#include "terrain/sun.h"
#include "terrain/terrData.h"
#include "terrain/terrRender.h"
#include "terrain/waterBlock.h"
#include "ts/detailManager.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <unordered_map>

namespace {

// Shape materials hold their textures by GL name (as the player view's skins do); the texture manager's
// handle behind each name stays here, counted once per material holding it.
struct HeldTexture {
    TextureHandle handle;
    U32 holders = 0;
};
std::unordered_map<U32, HeldTexture> gShapeTextures;
bool gShapeTexturesOpen = true;

U32 loadShapeTexture(const char* name, U32 type, bool clamp) {
    if (!gShapeTexturesOpen)
        return 0;
    TextureHandle texture(name, TextureHandleType(type), clamp);
    // Keyed by the full-size name whatever the draw in progress asks for.
    const U32 glName = texture ? texture.getObject()->glName : 0;
    if (!glName)
        return 0;
    HeldTexture& held = gShapeTextures[glName];
    held.handle = texture;
    ++held.holders;
    return glName;
}

// A name not loaded here (a skin the player view set) is the view's own to keep.
void releaseShapeTexture(U32 glName) {
    auto it = gShapeTextures.find(glName);
    if (it != gShapeTextures.end() && --it->second.holders == 0)
        gShapeTextures.erase(it);
}

void retainShapeTexture(U32 glName) {
    auto it = gShapeTextures.find(glName);
    if (it != gShapeTextures.end())
        ++it->second.holders;
}

// The name a material binds: its texture's reduced copy while small textures are asked for (a far
// shape), else the texture itself. A name not loaded here is bound as it is.
U32 shapeTextureGLName(U32 glName) {
    auto it = gShapeTextures.find(glName);
    return it != gShapeTextures.end() ? it->second.handle.getGLName() : glName;
}

// A translucent material whose texture has no partly transparent texel draws without blending:
// the GL emulation answers that of the bound texture.
bool shapeTextureNeedsBlending(U32 glName) {
    zuvedBindTexture(GL_TEXTURE_2D, glName);
    GLint answer = 1;
    zuvedGetTexParameteriv(GL_TEXTURE_2D, ZUVED_TEX_PARTIAL_ALPHA, &answer);
    return answer != 0;
}

// Before the texture manager stops, shapes let their textures go; later releases find nothing.
void closeShapeTextures() {
    gShapeTexturesOpen = false;
    gShapeTextures.clear();
}

void sceneClasses() {
    registerNetClasses();
    SceneObject::registerClass();
    installLightManagerFactory();
    // Shapes draw with the lighting kit's exposure stage and self-illumination colour.
    TSShapeInstance::smLighting.setupExposure = LightManager::lkSetupExposureRendering;
    TSShapeInstance::smLighting.resetExposure = LightManager::lkResetExposureRendering;
    TSShapeInstance::smLighting.selfIlluminationColor = [](ColorF* colour) {
        if (!LightManager::lkGetProperty(1))
            return false;
        *colour = LightManager::lkGetSelfIlluminationColor(ColorF(1, 1, 1, 1));
        return true;
    };
    // Shape materials load their textures through the texture manager.
    TSMaterialList::smTextureHooks.load = loadShapeTexture;
    TSMaterialList::smTextureHooks.release = releaseShapeTexture;
    TSMaterialList::smTextureHooks.retain = retainShapeTexture;
    TSMaterialList::smTextureHooks.needsBlending = shapeTextureNeedsBlending;
    TSMaterialList::smTextureHooks.glName = shapeTextureGLName;
    installSceneCollisionHooks();
    // Drawing passing from a shape to anything else resets the shapes' render state.
    SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
    // The frame's scene-tree build is bracketed by the detail manager.
    SceneGraph::smDetailBegin = DetailManager::beginPrepRender;
    SceneGraph::smDetailEnd = DetailManager::endPrepRender;
    // Footprints and projectile marks go to the decal manager the client graph holds.
    SceneGraph::smIsDecalManager = [](SceneObject* object) { return dynamic_cast<DecalManager*>(object) != nullptr; };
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
    DetailManager::init();
}

void sceneGraphsDown() {
    if (gDecalManager) {
        gClientSceneGraph->removeObjectFromScene(gDecalManager);
        gClientContainer.removeObject(gDecalManager);
        delete gDecalManager;
        gDecalManager = nullptr;
    }
    for (auto [graph, root] :
         {std::pair{&gClientSceneGraph, &gClientSceneRoot}, std::pair{&gServerSceneGraph, &gServerSceneRoot}}) {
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
    AppHooks::add(AppHooks::LibLate, "detail budget preference", DetailManager::consoleInit);
    AppHooks::add(AppHooks::GameScene, "scene graphs and decals", sceneGraphsUp);
    AppHooks::add(AppHooks::ShutGameScene, "decals and scene graphs", sceneGraphsDown);
    AppHooks::addFirst(AppHooks::ShutLibTextures, "shape textures", closeShapeTextures);
}

void registerTerrain() {
    AppHooks::add(AppHooks::LibClasses, "terrain classes", TerrainBlock::registerClass);
    AppHooks::add(AppHooks::LibClasses, "water classes", WaterBlock::registerClass);
    AppHooks::add(AppHooks::LibClasses, "sky classes", [] {
        Sky::registerClass();
        Sun::registerClass();
    });
    AppHooks::add(AppHooks::LibClasses, "weather's sky and water", [] {
        weatherHooks().skyWind = [](Point3F* velocity) {
            Sky* sky = gClientSceneGraph ? dynamic_cast<Sky*>(gClientSceneGraph->getCurrentSky()) : nullptr;
            if (!sky || !sky->windEffectPrecipitation)
                return false;
            *velocity = sky->getWindVelocity();
            return true;
        };
        weatherHooks().submergeTexture = WaterBlock::getSubmergeTexture;
    });
    AppHooks::add(AppHooks::LibResourceTypes, "terrain file reader", registerTerrainResources);
    // The terrain renderer starts first of the game's subsystems, before the network that
    // registers earlier.
    AppHooks::addFirst(AppHooks::GameSubsystems, "terrain renderer", TerrainRender::init);
    AppHooks::add(AppHooks::ShutGameScene, "terrain renderer", TerrainRender::shutdown);
}

void registerInterior() {
    AppHooks::add(AppHooks::LibClasses, "interior sub-object classes", MirrorSubObject::registerClass);
    AppHooks::add(AppHooks::LibResourceTypes, "interior file reader", registerInteriorResources);
    AppHooks::add(AppHooks::LibClasses, "interior instances", InteriorInstance::registerClasses);
    AppHooks::add(AppHooks::LibClasses, "pathed interiors", PathedInterior::registerClasses);
    AppHooks::add(AppHooks::LibClasses, "brush maps", InteriorMap::registerClasses);
    // The light-map manager hears the texture manager's kill and resurrect events.
    AppHooks::add(AppHooks::LibLate, "interior light maps", InteriorLMManager::init);
    AppHooks::add(AppHooks::ShutLibEarly, "interior light maps", InteriorLMManager::destroy);
}

} // namespace AppStartup
