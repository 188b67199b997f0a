/*
 * Ties the game framework into the application's start-up, time step and shutdown. registerGame
 * only fills AppHooks places, so the work itself happens when the application runs them. The class
 * steps come first: they register script classes and set the function pointers through which the
 * layers reach each other. The game variables, path manager, particle engine and bad-word filter
 * follow, and the ShutGameEarly steps take down what needs it. In between, gameServerStep and
 * gameClientStep advance the two sides and share gSteps, the replaceable table of network calls.
 */
#include "app/appGame.h"

#include <cstdio>

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/appWorld.h"
#include "app/kioPlatform.h"
#include "game/ai/aiConnection.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/decalData.h"
#include "game/fx/explosionObject.h"
#include "game/fx/fxFoliageReplicator.h"
#include "game/fx/fxLight.h"
#include "game/fx/fxRenderObject.h"
#include "game/fx/fxShapeReplicator.h"
#include "game/fx/fxSunLight.h"
#include "game/fx/lavaFX.h"
#include "game/fx/lightning.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEmitterNode.h"
#include "game/fx/particleEngine.h"
#include "game/fx/precipitation.h"
#include "game/fx/weatherLightning.h"
#include "game/fx/weatherServices.h"
#include "game/gameBase.h"
#include "game/gameProcess.h"
#include "game/items/debris.h"
#include "game/items/fireballAtmosphere.h"
#include "game/items/item.h"
#include "game/items/projectile.h"
#include "game/mission/ambientAudioManager.h"
#include "game/mission/audioEmitter.h"
#include "game/mission/camera.h"
#include "game/mission/missionArea.h"
#include "game/mission/missionMarker.h"
#include "game/mission/pathCamera.h"
#include "game/mission/pathManager.h"
#include "game/mission/trigger.h"
#include "game/moveManager.h"
#include "game/player/player.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tablero.h"
#include "game/shapes/tsStatic.h"
#include "game/tools/badWordFilter.h"
#include "game/tools/banList.h"
#include "game/tools/showTSShape.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "game/vehicles/klodVehicle.h"
#include "game/vehicles/rigidShape.h"
#include "game/vehicles/vehicle.h"
#include "game/vehicles/vehicleBlocker.h"
#include "game/vehicles/wheeledVehicle.h"
#include "game/view/debugView.h"
#include "game/view/gameTSCtrl.h"
#include "game/view/hudGame.h"
#include "light/lightManager.h"
#include "lighting/decalProjector.h"
#include "lighting/lightObject.h"
#include "lighting/missionLightingFilter.h"
#include "lighting/objectShadows.h"
#include "lighting/sceneLighting.h"
#include "lighting/volumeLight.h"
#include "net/netInterface.h"
#include "ts/detailManager.h"

namespace {

// Image lights join the lights of the frame being lit.
class ImageLights : public ShapeImageServices {
public:
    // The manager travels as void* and is cast back unchecked, so the caller must pass a pointer
    // that started out as a LightManager*. A pointer to another type would compile just as well.
    void registerGlobalLight(void* lightManager, LightInfo* light) override {
        static_cast<LightManager*>(lightManager)->lkRegisterGlobalLight(light);
    }
    // Returns true when a casing was launched. The new Debris is not handed back, so the caller
    // has no pointer to keep or delete.
    bool ejectCasing(DebrisData* casing, const MatrixF& objectTransform, const Point3F& position,
                     const Point3F& velocity) override {
        return Debris::launch(casing, &objectTransform, position, velocity) != nullptr;
    }
};
// gameClasses hands out this object's address, so it has to live at file level and outlast that
// call.
ImageLights gImageLights;

// GNet is read when a step runs, not when this table is built, so it need not be set during static
// initialisation.
AppStartup::GameNetworkSteps gSteps{[] { GNet->processServer(); }, [] { GNet->processClient(); }};

// Runs from the LibClasses place, when the string table exists but the console, the simulation and
// the scene do not. It should therefore only register classes and store pointers; work that needs
// a live object belongs in GameSubsystems or GameLate.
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
    // The control object's altitude is measured from what it rides.
    gameProcessHooks().getObjectMount = [](GameBase* object) -> SceneObject* {
        // The cast gives null both for a null object and for a GameBase that is not a ShapeBase,
        // and either one counts as riding nothing.
        auto* shape = dynamic_cast<ShapeBase*>(object);
        return shape ? shape->getObjectMount() : nullptr;
    };
    badWordFilterLinkScriptFunctions();
    PathCamera::registerClasses();
    registerPathClasses();
    MissionArea::registerClasses();
    MissionMarker::registerClasses();
    AudioEmitter::registerClasses();
    Item::registerClasses();
    RigidShape::registerClasses();
    Vehicle::registerClasses();
    WheeledVehicle::registerClasses();
    KLODVehicle::registerClasses();
    VehicleBlocker::registerClasses();
    FlyingVehicle::registerClasses();
    HoverVehicle::registerClasses();
    Projectile::registerClasses();
    FireballAtmosphere::registerClasses();
    ParticleEngine::registerClasses();
    // These pointers are in place long before the GameLate step calls ParticleEngine::init.
    ParticleEngine::smLighting.particleLightingOn = LightManager::lkAllowDynamicParticleSystemLighting;
    ParticleEngine::smLighting.setupExposure = LightManager::lkSetupExposureRendering;
    ParticleEngine::smLighting.resetExposure = LightManager::lkResetExposureRendering;
    // Makes the same unchecked cast as ImageLights, so an explosion must also pass a LightManager
    // pointer.
    Explosion::smRegisterLight = [](void* lightManager, LightInfo* light) {
        static_cast<LightManager*>(lightManager)->lkRegisterGlobalLight(light);
    };
    Player::registerClasses();
    gameProcessHooks().ambientAudioUpdate = [] { gAmbientAudioManager.update(); };
    fxLight::registerClasses();
    fxSunLight::registerClass();
    fxRenderObject::registerClass();
    fxFoliageReplicator::registerClass();
    fxShapeReplicator::registerClasses();
    Lightning::registerClasses();
    WeatherLightning::registerClasses();
    Precipitation::registerClasses();
    weatherHooks().random = Platform::getRandom;
    gameViewLiquid().renderUnderLava = [] { gLavaFX.render(); };
    Debris::registerClasses();
    AIConnection::registerClasses();
    installWorldServices();
    installHudGame();
}

// Runs from GameSubsystems, before Sim::init, so nothing started here can count on simulation
// objects.
void gameInit() {
    AppStartup::trace("initGame: game variables");
    GameInit();
    ShowInit();
    MoveManager::init();
}

// Runs from GameLate, once the simulation and the scene are up.
void badWordFilterCreate() {
    AppStartup::trace("initGame: bad-word filter");
    BadWordFilter::create();
}

// By the time this runs, the onExit script has finished, so that script can still use the filter.
void badWordFilterDestroy() {
    AppStartup::trace("shutdownGame: bad-word filter");
    BadWordFilter::destroy();
}

} // namespace

namespace AppStartup {

// Returns the table itself, not a copy. A write through the reference changes what the next game
// step calls, and a null member turns off that side's network step.
GameNetworkSteps& gameNetworkSteps() {
    return gSteps;
}

// serverProcess stands first in the condition so that the server advances even when no network
// step is set. If it returns false on three passes and true on the fourth, the network step runs
// once, on the fourth.
void gameServerStep(U32 timeDelta) {
    if (serverProcess(timeDelta) && gSteps.server)
        gSteps.server();
}

// Follows the same rule as gameServerStep, for the client's own tick and network step.
void gameClientStep(U32 timeDelta) {
    if (clientProcess(timeDelta) && gSteps.client)
        gSteps.client();
}

// The order of these calls matters, because a place runs its functions in the order they were
// added. ShutGameEarly ends up as filter, particle engine, path manager, detail manager. AppHooks
// does not look for duplicates, so a second call without a clear would make every step run twice.
void registerGame() {
    AppHooks::add(AppHooks::LibClasses, "game classes", gameClasses);
    AppHooks::add(AppHooks::GameSubsystems, "game", gameInit);
    AppHooks::add(AppHooks::GameLate, "path manager", PathManager::init);
    AppHooks::add(AppHooks::GameLate, "particle engine", [] {
        AppStartup::trace("initGame: particle engine");
        ParticleEngine::init();
    });
    AppHooks::add(AppHooks::GameLate, "bad-word filter", badWordFilterCreate);
    // The filter goes right after "onExit", before the steps of subsystems registered earlier.
    AppHooks::addFirst(AppHooks::ShutGameEarly, "bad-word filter", badWordFilterDestroy);
    AppHooks::add(AppHooks::ShutGameEarly, "particle engine", [] {
        const U32 blocks = ParticleEngine::destroy();
        // The longest text fits: a ten-digit count gives 67 characters and a terminator. A count
        // of 1 prints "1 block", while 0 and 2 print "0 blocks" and "2 blocks".
        char step[80];
        std::snprintf(step, sizeof(step), "shutdownGame: particle engine, %u block%s of particles freed", blocks,
                      blocks == 1 ? "" : "s");
        AppStartup::trace(step);
    });
    AppHooks::add(AppHooks::ShutGameEarly, "path manager", PathManager::destroy);
    // The detail manager goes after the particle engine and the path manager.
    AppHooks::add(AppHooks::ShutGameEarly, "detail manager", DetailManager::shutdown);
    AppHooks::add(AppHooks::TimeServer, "server step", gameServerStep);
    AppHooks::add(AppHooks::TimeClient, "client step", gameClientStep);
    // Added after "game classes", so it runs later in the same LibClasses pass.
    AppHooks::add(AppHooks::LibClasses, "lighting kit classes", [] {
        lkObjectShadows::lkInstall();
        lkMissionLightingFilter::registerClasses();
        lkDecalProjector::registerClasses();
        lkLightObject::registerClasses();
        // Objects name the lights that light them; only the kit's light objects count.
        SceneObject::smIsLightObject = [](SimObject* object) {
            return dynamic_cast<lkLightObject*>(object) != nullptr;
        };
        // Emitter-coloured lights take the mean colour of a named emitter node's particles.
        lkParticleLink::findNode = [](const char* name) -> SimObject* {
            // An object of another class may carry the name; the cast turns it into null, so the
            // caller receives an emitter node or nothing.
            return dynamic_cast<ParticleEmitterNode*>(Sim::findObject(name));
        };
        // Null means either that the node is not an emitter node or that it has no emitter.
        // collectiveColour accepts that null.
        lkParticleLink::emitterOf = [](NetObject* node) -> SimObject* {
            auto* emitterNode = dynamic_cast<ParticleEmitterNode*>(node);
            return emitterNode ? emitterNode->getParticleEmitter() : nullptr;
        };
        // Falls back to opaque black, (0, 0, 0, 1), when the object is not an emitter or
        // getMeanColor reports failure. The fallback is a fresh value, so anything getMeanColor
        // wrote before failing is not used.
        lkParticleLink::collectiveColour = [](SimObject* object) {
            ColorF colour(0, 0, 0, 1);
            auto* emitter = dynamic_cast<ParticleEmitter*>(object);
            if (!emitter || !emitter->getMeanColor(&colour))
                return ColorF(0, 0, 0, 1);
            return colour;
        };
        volumeLight::registerClasses();
        SceneLighting::install();
    });
    // The place passes the elapsed time, but the clean-up takes none, so the lambda drops it.
    AppHooks::add(AppHooks::TimeAfterClient, "object shadows", [](U32) { lkObjectShadowMonitor::lkCleanupUnused(); });
}

} // namespace AppStartup
