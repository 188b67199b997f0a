#include "app/appGame.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "game/camera.h"
#include "game/debugView.h"
#include "game/decalData.h"
#include "game/gameBase.h"
#include "game/gameConnectionEvents.h"
#include "game/moveManager.h"
#include "game/shapeBase.h"
#include "game/staticShape.h"
#include "game/tablero.h"
#include "game/tsStatic.h"
#include "game/gameProcess.h"
#include "game/gameTSCtrl.h"
#include "net/netInterface.h"

namespace {

AppStartup::GameNetworkSteps gSteps{[] { GNet->processServer(); }, [] { GNet->processClient(); }};

void gameClasses() {
    gameProcessHooks().readFrontBuffer = AppStartup::readFrontBuffer;
    GameBase::registerClasses();
    DecalData::registerClass();
    ShapeBase::registerClasses();
    Camera::registerClasses();
    StaticShape::registerClasses();
    Tablero::registerClasses();
    TSStatic::registerClasses();
    registerGameConnectionClasses();
    gameProcessLinkScriptFunctions();
    registerGameViewClasses();
    registerDebugViewClass();
}

void gameInit() {
    AppStartup::trace("initGame: game variables");
    GameInit();
    MoveManager::init();
}

} // namespace

namespace AppStartup {

GameNetworkSteps& gameNetworkSteps() {
    return gSteps;
}

void gameServerStep(U32 timeDelta) {
    if (serverProcess(timeDelta) && gSteps.server)
        gSteps.server();
}

void gameClientStep(U32 timeDelta) {
    if (clientProcess(timeDelta) && gSteps.client)
        gSteps.client();
}

void registerGame() {
    AppHooks::add(AppHooks::LibClasses, "game classes", gameClasses);
    AppHooks::add(AppHooks::GameSubsystems, "game", gameInit);
    AppHooks::add(AppHooks::TimeServer, "server step", gameServerStep);
    AppHooks::add(AppHooks::TimeClient, "client step", gameClientStep);
}

} // namespace AppStartup
