// The graphics layer's data side joins the start-up: the texture manager (with its GL side) after
// the string table, the image, font, material-list and shape readers and the platform font after
// the resource manager, and the material property map after the global action map.
#include "app/appHooks.h"
#include "app/appStartup.h"

#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/materialList.h"
#include "gfx/materialPropertyMap.h"
#include "gfx/zuvEDVideo.h"
#include "gui/game/shapes/objectViewShapes.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

namespace {

void startTextures() {
    AppStartup::trace("initLibraries: texture manager");
    TextureManager::create();
    TextureManagerGL::install();
    MaterialPropertyMap::registerClass();
}

void registerImageTypes() {
    GBitmap::registerResourceTypes();
    GFont::registerResourceTypes();
    createFontInit();
    MaterialList::registerResourceType();
    registerShapeResources();
    TSShapeInstance::init();
    ObjectViewShapes::install();
}

void createMaterialMap() {
    AppStartup::trace("initGame: material property map");
    MaterialPropertyMap* map = new MaterialPropertyMap;
    if (map->registerObject("MaterialPropertyMap"))
        Sim::getRootGroup()->addObject(map);
    else
        delete map;
}

void stopTextures() {
    AppStartup::trace("shutdownLibraries: texture manager");
    TextureManager::destroy();
    createFontShutdown();
}

} // namespace

namespace AppStartup {

void registerGraphicsData() {
    AppHooks::add(AppHooks::LibTextures, "texture manager", startTextures);
    AppHooks::add(AppHooks::LibResourceTypes, "image, font, material-list and shape readers", registerImageTypes);
    AppHooks::add(AppHooks::GameScene, "material property map", createMaterialMap);
    AppHooks::add(AppHooks::ShutLibTextures, "texture manager", stopTextures);
}

} // namespace AppStartup
