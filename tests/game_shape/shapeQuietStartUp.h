// A silent start of the shape level for programs that measure or fuzz shapes: the class registry
// with the network, audio, scene, game and shape classes plus the program's own ghost class, a
// console that prints nothing, the network string table, and the test data's game folder as the
// disc with the shape reader. Call once.
#pragma once

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "game/mission/trigger.h"
#include "game/shapes/shapeBase.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "ts/tsShape.h"

inline void startShapeLevelQuietly(AbstractClassRep* ownGhostClass) {
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    audioRegisterDataBlocks();
    SceneObject::registerClass();
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    Trigger::registerClasses();
    AbstractClassRep::registerClassRep(ownGhostClass);
    Con::addConsumer([](ConsoleLogEntry::Level, const char*) {});
    Con::init();
    if (!gNetStringTable)
        NetStringTable::create();
    Sim::initializeClassRegistry();
    DVDHostMount(BRASK_TEST_DATA "/game");
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
}
