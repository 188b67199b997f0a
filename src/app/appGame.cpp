#include "app/appGame.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "game/ambientAudioManager.h"
#include "game/audioEmitter.h"
#include "game/badWordFilter.h"
#include "game/banList.h"
#include "game/camera.h"
#include "game/debugView.h"
#include "game/decalData.h"
#include "game/gameBase.h"
#include "game/gameConnectionEvents.h"
#include "game/gameProcess.h"
#include "game/gameTSCtrl.h"
#include "game/missionArea.h"
#include "game/missionMarker.h"
#include "game/moveManager.h"
#include "game/pathCamera.h"
#include "game/pathManager.h"
#include "game/player.h"
#include "game/shapeBase.h"
#include "game/showTSShape.h"
#include "game/staticShape.h"
#include "game/tablero.h"
#include "game/trigger.h"
#include "game/tsStatic.h"
#include "lighting/lightManager.h"
#include "net/netInterface.h"

namespace {

// Image lights join the lights of the frame being lit.
class ImageLights : public ShapeImageServices {
public:
    void registerGlobalLight(void* lightManager, LightInfo* light) override {
        static_cast<LightManager*>(lightManager)->lkRegisterGlobalLight(light);
    }
};
ImageLights gImageLights;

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
    Trigger::registerClasses();
    ShapeImageServices::set(&gImageLights);
    registerGameConnectionClasses();
    gameProcessLinkScriptFunctions();
    registerGameViewClasses();
    registerDebugViewClass();
    BanList::registerClass();
    ShowTSShape::registerClass();
    ShowTSCtrl::registerClass();
    gameProcessHooks().advanceShapeViewer = ShowTSShape::advanceTime;
    badWordFilterLinkScriptFunctions();
    PathCamera::registerClasses();
    registerPathClasses();
    MissionArea::registerClasses();
    MissionMarker::registerClasses();
    AudioEmitter::registerClasses();
    Player::registerClasses();
    gameProcessHooks().ambientAudioUpdate = [] { gAmbientAudioManager.update(); };
}

void gameInit() {
    AppStartup::trace("initGame: game variables");
    GameInit();
    ShowInit();
    MoveManager::init();
}

void badWordFilterCreate() {
    AppStartup::trace("initGame: bad-word filter");
    BadWordFilter::create();
}

void badWordFilterDestroy() {
    AppStartup::trace("shutdownGame: bad-word filter");
    BadWordFilter::destroy();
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
    AppHooks::add(AppHooks::GameLate, "path manager", PathManager::init);
    AppHooks::add(AppHooks::GameLate, "bad-word filter", badWordFilterCreate);
    // The filter goes right after "onExit", before the steps of subsystems registered earlier.
    AppHooks::addFirst(AppHooks::ShutGameEarly, "bad-word filter", badWordFilterDestroy);
    AppHooks::add(AppHooks::ShutGameEarly, "path manager", PathManager::destroy);
    AppHooks::add(AppHooks::TimeServer, "server step", gameServerStep);
    AppHooks::add(AppHooks::TimeClient, "client step", gameClientStep);
}

} // namespace AppStartup
