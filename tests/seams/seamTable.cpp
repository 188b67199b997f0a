/*
 * Runs the whole program for a short session without a window and records which of its replaceable
 * hooks, service objects and callbacks are filled while it runs. A fixed table pairs the name of
 * each such seam with the place that fills it and, where one can be made, a check that reads it. A
 * step added to the program's input pass runs those checks on each pass, together with a few
 * checks on the scene graph and the order of registered steps, and writes the answers into one
 * shared map. The start-up function prepares the configuration and a scratch directory, registers
 * that step, runs the program, and hands back a copy of the map. The step has to be registered
 * before the program's main function is called, because the looking happens inside that call. Two
 * shorter lists name interfaces that stand apart from the table, each with its reason.
 */
#include "seamTable.h"
#include "seamVideo.h"

#include "app/appHooks.h"
#include "app/kioMain.h"
#include "gfx/gTexManagerHooks.h"
#include "main/telnetHooks.h"
#include "platform/disc/fileStreamHooks.h"
#include "platform/platformAssertHooks.h"
#include "platform/platformMemory.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sdk/os/osHostEngine.h"

#include "app/appGame.h"
#include "app/appHooks.h"
#include "app/kioDisplayDevice.h"
#include "app/kioErrorScreen.h"
#include "app/kioGui.h"
#include "app/kioInput.h"
#include "app/kioMessages.h"
#include "app/memoryReports.h"
#include "app/powerWatch.h"
#include "app/video.h"
#include "audio/audioDataBlock.h"
#include "collision/convexHooks.h"
#include "console/consoleHooks.h"
#include "console/objectModel.h"
#include "core/bitStream.h"
#include "game/fx/explosionObject.h"
#include "game/fx/keyAnimation.h"
#include "game/fx/particleEngine.h"
#include "game/fx/splash.h"
#include "game/fx/weatherServices.h"
#include "game/gameProcess.h"
#include "game/items/fireballAtmosphere.h"
#include "game/items/projectile.h"
#include "game/mission/ambientAudioManager.h"
#include "game/player/player.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/view/gameTSCtrl.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerHooks.h"
#include "gfx/platformFontHooks.h"
#include "gui/game/guiHudGame.h"
#include "gui/game/guiObjectView.h"
#include "gui/guiServices.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorSubObject.h"
#include "light/lightManager.h"
#include "light/lightingFilterHook.h"
#include "lighting/lightMap.h"
#include "lighting/lightObject.h"
#include "lighting/objectShadows.h"
#include "lighting/sceneLighting.h"
#include "lighting/shadow.h"
#include "math/mMathFn.h"
#include "math/mRandom.h"
#include "math/mSolver.h"
#include "net/netConnection.h"
#include "net/serverQuery.h"
#include "net/tcpObject.h"
#include "platform/disc/fileStream.h"
#include "platform/disc/fileStreamHooks.h"
#include "platform/flash/flashStream.h"
#include "platform/game/gameInterface.h"
#include "platform/platformAssert.h"
#include "platform/platformAssertHooks.h"
#include "platform/platformMemory.h"
#include "platform/platformProcessHooks.h"
#include "platform/platformShutdown.h"
#include "scene/decalManager.h"
#include "scene/lightInfo.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"
#include "sdk/ax/AX.h"
#include "sdk/gx/GXHost.h"
#include "sdk/os/osHostPower.h"
#include "sdk/thp/THPPlayer.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"
#include "terrain/terrData.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"
#include "zarod/game/CBrask.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace seams {

namespace {

// What a setter that answers with the previous value holds now: set null, read, and put it back.
template <typename Fn> Fn installed(Fn (*set)(Fn)) {
    // Calling the setter is the one way to learn the value here, so for a moment the slot really
    // holds null. If it held F, this call returns F and leaves null behind. Anything that fires
    // the callback between this call and the next would find nothing installed, which is why the
    // AXRegisterCallback row turns interrupts off around its use of this helper. The setter has to
    // return the previous value, not the new one, or the result would be null whatever had been
    // installed.
    const Fn now = set(nullptr);
    set(now);
    // The value returned is the one saved before the swap; the second call to the setter returns
    // the temporary null, which is dropped. A null result therefore means that nothing was
    // installed when the check began. The rows name Fn explicitly when they call this.
    // OSSetErrorHandler takes an error number as well as a handler, so it does not fit the
    // one-argument form, and its row does the same swap and restore by hand for each of four
    // errors.
    return now;
}

} // namespace

// Each row holds a name, the place that fills the seam or the reason it may stay empty, and a
// check or null. The lambdas capture nothing and read their hook when called, so building the
// table early does not freeze any answer. Names become keys of the result map, so they must be
// unique: a second row with the same name would overwrite the first one's answer. Use a null check
// where null is a valid state or where the pointer belongs to one object or call. Some rows test
// for more than non-null, comparing with the exact function expected or looping over four
// controller channels.
const std::vector<Seam>& table() {
    // clang-format off
    static const std::vector<Seam> list = {
    {"app/appGame.h AppStartup::GameNetworkSteps::client", "app/appGame.cpp, at definition", [] { return AppStartup::gameNetworkSteps().client != nullptr; }},
    {"app/appGame.h AppStartup::GameNetworkSteps::server", "app/appGame.cpp, at definition", [] { return AppStartup::gameNetworkSteps().server != nullptr; }},
    {"app/appHooks.h CanvasHooks::exists", "app/appSubsystems.cpp", [] { return AppHooks::canvas().exists != nullptr; }},
    {"app/appHooks.h CanvasHooks::processInputEvent", "app/appSubsystems.cpp", [] { return AppHooks::canvas().processInputEvent != nullptr; }},
    {"app/appHooks.h CanvasHooks::processMouseMoveEvent", "app/appSubsystems.cpp", [] { return AppHooks::canvas().processMouseMoveEvent != nullptr; }},
    {"app/appHooks.h CanvasHooks::renderFrame", "app/appSubsystems.cpp", [] { return AppHooks::canvas().renderFrame != nullptr; }},
    {"app/appHooks.h CanvasHooks::resetUpdateRegions", "app/appSubsystems.cpp", [] { return AppHooks::canvas().resetUpdateRegions != nullptr; }},
    {"app/kioGui.h KioGuiProvider::find", "app/kioGuiProvider.cpp", [] { return kioGuiProvider().find != nullptr; }},
    {"app/kioGui.h KioGuiProvider::restoreCursor", "app/kioGuiProvider.cpp", [] { return kioGuiProvider().restoreCursor != nullptr; }},
    {"app/kioGui.h KioGuiProvider::setCursor", "app/kioGuiProvider.cpp", [] { return kioGuiProvider().setCursor != nullptr; }},
    {"app/kioInput.h Input::smHomeMenuOpen", "app/appSubsystems.cpp", [] { return Input::smHomeMenuOpen != nullptr; }},
    {"app/kioInput.h Input::smHomeMenuStart", "app/appSubsystems.cpp", [] { return Input::smHomeMenuStart != nullptr; }},
    {"app/kioInput.h Input::smPointerOnScreen", "app/appSubsystems.cpp", [] { return Input::smPointerOnScreen != nullptr; }},
    {"app/kioInput.h Input::smPost", "optional: null sends input events to the application object", nullptr},
    {"app/memoryReports.h MemoryReportHooks::audio", "app/appSubsystems.cpp", [] { return memoryReportHooks().audio != nullptr; }},
    {"app/memoryReports.h MemoryReportHooks::graphics", "app/appSubsystems.cpp", [] { return memoryReportHooks().graphics != nullptr; }},
    {"app/memoryReports.h MemoryReportHooks::meshVertexCount", "app/appSubsystems.cpp", [] { return memoryReportHooks().meshVertexCount != nullptr; }},
    {"audio/audioDataBlock.h AudioProfile::smFilesWereDownloaded", "app/appSubsystems.cpp", [] { return AudioProfile::smFilesWereDownloaded != nullptr; }},
    {"core/bitStream.h NetClassInfo::bitSize", "sim/simObjectModel.cpp", [] { return BitStream::smNetClassInfo.bitSize != nullptr; }},
    {"core/bitStream.h NetClassInfo::count", "sim/simObjectModel.cpp", [] { return BitStream::smNetClassInfo.count != nullptr; }},
    {"game/fx/explosionObject.h Explosion::smRegisterLight", "app/appGame.cpp", [] { return Explosion::smRegisterLight != nullptr; }},
    {"game/fx/keyAnimation.h FxClock::realMilliseconds", "its own layer, at definition", [] { return FxClock::realMilliseconds != nullptr; }},
    {"game/fx/keyAnimation.h FxClock::virtualMilliseconds", "its own layer, at definition", [] { return FxClock::virtualMilliseconds != nullptr; }},
    {"game/fx/particleEngine.h ParticleLightingHooks::particleLightingOn", "app/appGame.cpp", [] { return ParticleEngine::smLighting.particleLightingOn != nullptr; }},
    {"game/fx/particleEngine.h ParticleLightingHooks::resetExposure", "app/appGame.cpp", [] { return ParticleEngine::smLighting.resetExposure != nullptr; }},
    {"game/fx/particleEngine.h ParticleLightingHooks::setupExposure", "app/appGame.cpp", [] { return ParticleEngine::smLighting.setupExposure != nullptr; }},
    {"game/fx/splash.h Splash::smSpawnExplosion", "game/fx/fxClasses.cpp", [] { return Splash::smSpawnExplosion != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::listenerPosition", "game/fx/weatherServices.cpp", [] { return weatherHooks().listenerPosition != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::playSound", "game/fx/weatherServices.cpp", [] { return weatherHooks().playSound != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::random", "app/appGame.cpp", [] { return weatherHooks().random != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::skyWind", "app/appScene.cpp", [] { return weatherHooks().skyWind != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::stopSound", "game/fx/weatherServices.cpp", [] { return weatherHooks().stopSound != nullptr; }},
    {"game/fx/weatherServices.h WeatherHooks::submergeTexture", "app/appScene.cpp", [] { return weatherHooks().submergeTexture != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::advanceShapeViewer", "app/appGame.cpp", [] { return gameProcessHooks().advanceShapeViewer != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::ambientAudioUpdate", "app/appGame.cpp", [] { return gameProcessHooks().ambientAudioUpdate != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::cameraQuery", "game/view/gameTSCtrl.cpp", [] { return gameProcessHooks().cameraQuery != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::collisionTest", "game/view/gameTSCtrl.cpp", [] { return gameProcessHooks().collisionTest != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::collisionTestConsoleInit", "game/view/gameTSCtrl.cpp", [] { return gameProcessHooks().collisionTestConsoleInit != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::detectLag", "game/connection/gameConnection.cpp", [] { return gameProcessHooks().detectLag != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::getControlCameraTransform", "game/connection/gameConnection.cpp", [] { return gameProcessHooks().getControlCameraTransform != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::getControlCameraVelocity", "game/connection/gameConnection.cpp", [] { return gameProcessHooks().getControlCameraVelocity != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::getObjectMount", "app/appGame.cpp", [] { return gameProcessHooks().getObjectMount != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::lightScene", "lighting/sceneLighting.cpp", [] { return gameProcessHooks().lightScene != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::readFrontBuffer", "app/appGame.cpp", [] { return gameProcessHooks().readFrontBuffer != nullptr; }},
    {"game/gameProcess.h GameProcessHooks::realMilliseconds", "optional: null reads the platform clock (tests inject one)", nullptr},
    {"game/gameProcess.h GameProcessHooks::setListener", "optional: null sets the audio listener directly", nullptr},
    {"game/gameProcess.h GameProcessHooks::soundUpdate", "optional: null updates the sound layer directly", nullptr},
    {"game/items/fireballAtmosphere.h FireballServices::set", "game/items/debris.cpp", [] { return FireballServices::get() != nullptr; }},
    {"game/items/projectile.h ProjectileServices::set", "none needed: the default services are the full ones (game/fx/fxClasses.cpp)", [] { return ProjectileServices::get() != nullptr; }},
    {"game/mission/ambientAudioManager.h AmbientAudioManager::smCameraTransform", "optional: null takes the control camera of the server connection", nullptr},
    {"game/mission/ambientAudioManager.h AmbientAudioManager::smWaterEnvironment", "terrain/waterBlock.cpp", [] { return AmbientAudioManager::smWaterEnvironment != nullptr; }},
    {"game/player/player.h PlayerServices::set", "app/appWorld.cpp", [] { return PlayerServices::get() != nullptr; }},
    {"game/processList.h GameConnectionHooks::areMovesPending", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().areMovesPending != nullptr; }},
    {"game/processList.h GameConnectionHooks::asNetConnection", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().asNetConnection != nullptr; }},
    {"game/processList.h GameConnectionHooks::cast", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().cast != nullptr; }},
    {"game/processList.h GameConnectionHooks::clearMoves", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().clearMoves != nullptr; }},
    {"game/processList.h GameConnectionHooks::collectMove", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().collectMove != nullptr; }},
    {"game/processList.h GameConnectionHooks::getControlObject", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().getControlObject != nullptr; }},
    {"game/processList.h GameConnectionHooks::getMoveList", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().getMoveList != nullptr; }},
    {"game/processList.h GameConnectionHooks::incMoveCredit", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().incMoveCredit != nullptr; }},
    {"game/processList.h GameConnectionHooks::isBacklogged", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().isBacklogged != nullptr; }},
    {"game/processList.h GameConnectionHooks::moveAt", "game/connection/gameConnection.cpp", [] { return gameConnectionHooks().moveAt != nullptr; }},
    {"game/shapes/shapeBase.h ShapeBaseServices::set", "app/appWorld.cpp", [] { return ShapeBaseServices::get() != nullptr; }},
    {"game/shapes/shapeBase.h ShapeBaseServices::smShadowDetailChanged", "lighting/objectShadows.cpp", [] { return ShapeBaseServices::smShadowDetailChanged != nullptr; }},
    {"game/shapes/shapeBaseImageData.h ShapeImageServices::set", "app/appGame.cpp", [] { return ShapeImageServices::get() != nullptr; }},
    {"game/view/gameTSCtrl.h GameViewLiquid::renderUnderLava", "app/appGame.cpp", [] { return gameViewLiquid().renderUnderLava != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::createGLName", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().createGLName != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::deleteGLNames", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().deleteGLNames != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::refresh", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().refresh != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::setClamp", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().setClamp != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::setFilterNearest", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().setFilterNearest != nullptr; }},
    {"gfx/gTexManager.h TextureManager::GLHooks::palettedFirst", "gfx/gTexManagerGL.cpp", [] { return textureGLHooks().palettedFirst != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::castRay", "game/view/hudGame.cpp", [] { return GuiHud::game().castRay != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::controlCameraFov", "game/view/hudGame.cpp", [] { return GuiHud::game().controlCameraFov != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::controlCameraTransform", "game/view/hudGame.cpp", [] { return GuiHud::game().controlCameraTransform != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::controlObject", "game/view/hudGame.cpp", [] { return GuiHud::game().controlObject != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::damageValue", "game/view/hudGame.cpp", [] { return GuiHud::game().damageValue != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::disableCollision", "game/view/hudGame.cpp", [] { return GuiHud::game().disableCollision != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::enableCollision", "game/view/hudGame.cpp", [] { return GuiHud::game().enableCollision != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::energyValue", "game/view/hudGame.cpp", [] { return GuiHud::game().energyValue != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::ghosts", "game/view/hudGame.cpp", [] { return GuiHud::game().ghosts != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::isFirstPerson", "game/view/hudGame.cpp", [] { return GuiHud::game().isFirstPerson != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::objectMount", "game/view/hudGame.cpp", [] { return GuiHud::game().objectMount != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::renderEyeTransform", "game/view/hudGame.cpp", [] { return GuiHud::game().renderEyeTransform != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::renderTransform", "game/view/hudGame.cpp", [] { return GuiHud::game().renderTransform != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::shapeName", "game/view/hudGame.cpp", [] { return GuiHud::game().shapeName != nullptr; }},
    {"gui/game/guiHudGame.h GuiHudGame::velocity", "game/view/hudGame.cpp", [] { return GuiHud::game().velocity != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::bounds", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().bounds != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::destroy", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().destroy != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::instance", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().instance != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::load", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().load != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::materialCount", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().materialCount != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::materialName", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().materialName != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::release", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().release != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::render", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().render != nullptr; }},
    {"gui/game/guiObjectView.h GuiObjectViewShapes::setMaterialTexture", "gui/game/shapes/objectViewShapes.cpp", [] { return GuiObjectView::shapes().setMaterialTexture != nullptr; }},
    {"gui/guiServices.h GuiLanguage::findTable", "app/guiTextData.cpp", [] { return Gui::language().findTable != nullptr; }},
    {"gui/guiServices.h GuiLanguage::getString", "app/guiTextData.cpp", [] { return Gui::language().getString != nullptr; }},
    {"gui/guiServices.h GuiPlatform::excludeOtherInstances", "app/appSubsystems.cpp", [] { return Gui::platform().excludeOtherInstances != nullptr; }},
    {"gui/guiServices.h GuiPlatform::getClipboard", "optional: null uses the platform's clipboard", nullptr},
    {"gui/guiServices.h GuiPlatform::hasResolutions", "app/appSubsystems.cpp", [] { return Gui::platform().hasResolutions != nullptr; }},
    {"gui/guiServices.h GuiPlatform::initWindow", "app/appSubsystems.cpp", [] { return Gui::platform().initWindow != nullptr; }},
    {"gui/guiServices.h GuiPlatform::realMilliseconds", "optional: null reads the platform's clock", nullptr},
    {"gui/guiServices.h GuiPlatform::setClipboard", "optional: null uses the platform's clipboard", nullptr},
    {"gui/guiServices.h GuiPlatform::setCursorPos", "app/appSubsystems.cpp", [] { return Gui::platform().setCursorPos != nullptr; }},
    {"gui/guiServices.h GuiPlatform::setWindowTitle", "app/appSubsystems.cpp", [] { return Gui::platform().setWindowTitle != nullptr; }},
    {"gui/guiServices.h GuiPlatform::swapBuffers", "app/appSubsystems.cpp", [] { return Gui::platform().swapBuffers != nullptr; }},
    {"gui/guiServices.h GuiPlatform::virtualMilliseconds", "optional: null reads the platform's clock", nullptr},
    {"gui/guiServices.h GuiPlatform::windowSize", "app/appSubsystems.cpp", [] { return Gui::platform().windowSize != nullptr; }},
    {"gui/guiServices.h GuiScene::isLighting", "lighting/sceneLighting.cpp", [] { return Gui::scene().isLighting != nullptr; }},
    {"gui/guiServices.h GuiScene::visibleDistance", "game/view/hudGame.cpp", [] { return Gui::scene().visibleDistance != nullptr; }},
    {"gui/guiServices.h GuiSound::createSource", "app/appSubsystems.cpp", [] { return Gui::sound().createSource != nullptr; }},
    {"gui/guiServices.h GuiSound::play", "app/appSubsystems.cpp", [] { return Gui::sound().play != nullptr; }},
    {"interior/interiorInstance.h InteriorInstance::smPrepForRendering", "its own layer, at definition", [] { return InteriorInstance::smPrepForRendering != nullptr; }},
    {"interior/interiorInstance.h InteriorInstance::smVirtualClock", "its own layer, at definition", [] { return InteriorInstance::smVirtualClock != nullptr; }},
    {"interior/interiorSubObject.h InteriorSubObject::InstanceAccess::detailLevel", "interior/interiorInstance.cpp", [] { return InteriorSubObject::smInstanceAccess.detailLevel != nullptr; }},
    {"interior/interiorSubObject.h InteriorSubObject::InstanceAccess::lightMapHandle", "interior/interiorInstance.cpp", [] { return InteriorSubObject::smInstanceAccess.lightMapHandle != nullptr; }},
    {"interior/interiorSubObject.h InteriorSubObject::InstanceAccess::materials", "interior/interiorInstance.cpp", [] { return InteriorSubObject::smInstanceAccess.materials != nullptr; }},
    {"interior/interiorSubObject.h InteriorSubObject::InstanceAccess::object", "interior/interiorInstance.cpp", [] { return InteriorSubObject::smInstanceAccess.object != nullptr; }},
    {"light/lightManager.h LightManager::smResolveLightGroupLight", "lighting/lightObject.cpp", [] { return LightManager::smResolveLightGroupLight != nullptr; }},
    {"light/lightingFilterHook.h gFindLightingFilter", "lighting/missionLightingFilter.cpp", [] { return gFindLightingFilter != nullptr; }},
    {"lighting/lightMap.h lkInteriorAccess::smGetInterior", "lighting/sceneLighting.cpp", [] { return lkInteriorAccess::smGetInterior != nullptr; }},
    {"lighting/lightMap.h lkInteriorAccess::smGetSurfaceZone", "lighting/sceneLighting.cpp", [] { return lkInteriorAccess::smGetSurfaceZone != nullptr; }},
    {"lighting/lightObject.h lkParticleLink::collectiveColour", "app/appGame.cpp", [] { return lkParticleLink::collectiveColour != nullptr; }},
    {"lighting/lightObject.h lkParticleLink::emitterOf", "app/appGame.cpp", [] { return lkParticleLink::emitterOf != nullptr; }},
    {"lighting/lightObject.h lkParticleLink::findNode", "app/appGame.cpp", [] { return lkParticleLink::findNode != nullptr; }},
    {"lighting/objectShadows.h lkObjectShadows::lkRealTime", "its own layer, at definition", [] { return lkObjectShadows::lkRealTime != nullptr; }},
    {"lighting/sceneLighting.h SceneLighting::smMakeInteriorProxy", "lighting/sceneLighting.cpp", [] { return SceneLighting::smMakeInteriorProxy != nullptr; }},
    {"lighting/sceneLighting.h SceneLighting::smRealMilliseconds", "its own layer, at definition", [] { return SceneLighting::smRealMilliseconds != nullptr; }},
    {"lighting/shadow.h Shadow::smVirtualTime", "its own layer, at definition", [] { return Shadow::smVirtualTime != nullptr; }},
    {"math/mMathFn.h m_catmullrom", "math/mMathFn.cpp", [] { return m_catmullrom != nullptr; }},
    {"math/mMathFn.h m_matF_affineInverse", "math/mMathFn.cpp", [] { return m_matF_affineInverse != nullptr; }},
    {"math/mMathFn.h m_matF_determinant", "math/mMathFn.cpp", [] { return m_matF_determinant != nullptr; }},
    {"math/mMathFn.h m_matF_identity", "math/mMathFn.cpp", [] { return m_matF_identity != nullptr; }},
    {"math/mMathFn.h m_matF_inverse", "math/mMathFn.cpp", [] { return m_matF_inverse != nullptr; }},
    {"math/mMathFn.h m_matF_normalize", "math/mMathFn.cpp", [] { return m_matF_normalize != nullptr; }},
    {"math/mMathFn.h m_matF_scale", "math/mMathFn.cpp", [] { return m_matF_scale != nullptr; }},
    {"math/mMathFn.h m_matF_set_euler", "math/mMathFn.cpp", [] { return m_matF_set_euler != nullptr; }},
    {"math/mMathFn.h m_matF_set_euler_point", "math/mMathFn.cpp", [] { return m_matF_set_euler_point != nullptr; }},
    {"math/mMathFn.h m_matF_transpose", "math/mMathFn.cpp", [] { return m_matF_transpose != nullptr; }},
    {"math/mMathFn.h m_matF_x_box3F", "math/mMathFn.cpp", [] { return m_matF_x_box3F != nullptr; }},
    {"math/mMathFn.h m_matF_x_matF", "math/mMathFn.cpp", [] { return m_matF_x_matF != nullptr; }},
    {"math/mMathFn.h m_matF_x_point4F", "math/mMathFn.cpp", [] { return m_matF_x_point4F != nullptr; }},
    {"math/mMathFn.h m_matF_x_scale_x_planeF", "math/mMathFn.cpp", [] { return m_matF_x_scale_x_planeF != nullptr; }},
    {"math/mMathFn.h m_mulDivS32", "math/mMathFn.cpp", [] { return m_mulDivS32 != nullptr; }},
    {"math/mMathFn.h m_mulDivU32", "math/mMathFn.cpp", [] { return m_mulDivU32 != nullptr; }},
    {"math/mMathFn.h m_point2D_normalize", "math/mMathFn.cpp", [] { return m_point2D_normalize != nullptr; }},
    {"math/mMathFn.h m_point2D_normalize_f", "math/mMathFn.cpp", [] { return m_point2D_normalize_f != nullptr; }},
    {"math/mMathFn.h m_point2F_normalize", "math/mMathFn.cpp", [] { return m_point2F_normalize != nullptr; }},
    {"math/mMathFn.h m_point2F_normalize_f", "math/mMathFn.cpp", [] { return m_point2F_normalize_f != nullptr; }},
    {"math/mMathFn.h m_point3D_interpolate", "math/mMathFn.cpp", [] { return m_point3D_interpolate != nullptr; }},
    {"math/mMathFn.h m_point3D_normalize", "math/mMathFn.cpp", [] { return m_point3D_normalize != nullptr; }},
    {"math/mMathFn.h m_point3D_normalize_f", "math/mMathFn.cpp", [] { return m_point3D_normalize_f != nullptr; }},
    {"math/mMathFn.h m_point3F_bulk_dot", "math/mMathFn.cpp", [] { return m_point3F_bulk_dot != nullptr; }},
    {"math/mMathFn.h m_point3F_bulk_dot_indexed", "math/mMathFn.cpp", [] { return m_point3F_bulk_dot_indexed != nullptr; }},
    {"math/mMathFn.h m_point3F_interpolate", "math/mMathFn.cpp", [] { return m_point3F_interpolate != nullptr; }},
    {"math/mMathFn.h m_point3F_normalize", "math/mMathFn.cpp", [] { return m_point3F_normalize != nullptr; }},
    {"math/mMathFn.h m_point3F_normalize_f", "math/mMathFn.cpp", [] { return m_point3F_normalize_f != nullptr; }},
    {"math/mMathFn.h m_quatF_set_matF", "math/mMathFn.cpp", [] { return m_quatF_set_matF != nullptr; }},
    {"math/mSolver.h mSolveCubic", "its own layer, at definition", [] { return mSolveCubic != nullptr; }},
    {"math/mSolver.h mSolveQuadratic", "its own layer, at definition", [] { return mSolveQuadratic != nullptr; }},
    {"math/mSolver.h mSolveQuartic", "its own layer, at definition", [] { return mSolveQuartic != nullptr; }},
    {"net/netConnection.h NetConnection::sReadPathState", "game/mission/pathManager.cpp", [] { return NetConnection::sReadPathState != nullptr; }},
    {"net/netConnection.h NetConnection::sWritePathState", "game/mission/pathManager.cpp", [] { return NetConnection::sWritePathState != nullptr; }},
    {"net/serverQuery.h ServerQuery::Host::addressToString", "its own layer, at definition", [] { return ServerQuery::host().addressToString != nullptr; }},
    {"net/serverQuery.h ServerQuery::Host::sendto", "its own layer, at definition", [] { return ServerQuery::host().sendto != nullptr; }},
    {"net/serverQuery.h ServerQuery::Host::stringToAddress", "its own layer, at definition", [] { return ServerQuery::host().stringToAddress != nullptr; }},
    {"net/serverQuery.h ServerQuery::Host::virtualMilliseconds", "its own layer, at definition", [] { return ServerQuery::host().virtualMilliseconds != nullptr; }},
    {"net/tcpObject.h TCPObject::Host::addressToString", "its own layer, at definition", [] { return TCPObject::host().addressToString != nullptr; }},
    {"net/tcpObject.h TCPObject::Host::closeConnectTo", "its own layer, at definition", [] { return TCPObject::host().closeConnectTo != nullptr; }},
    {"net/tcpObject.h TCPObject::Host::openConnectTo", "its own layer, at definition", [] { return TCPObject::host().openConnectTo != nullptr; }},
    {"net/tcpObject.h TCPObject::Host::openListenPort", "its own layer, at definition", [] { return TCPObject::host().openListenPort != nullptr; }},
    {"net/tcpObject.h TCPObject::Host::sendtoSocket", "its own layer, at definition", [] { return TCPObject::host().sendtoSocket != nullptr; }},
    {"platform/disc/fileStream.h FileStream::Hooks::checkShutdownState", "app/kioPlatform.cpp", [] { return fileStreamHooks().checkShutdownState != nullptr; }},
    {"platform/disc/fileStream.h FileStream::Hooks::errorMsg", "app/kioPlatform.cpp", [] { return fileStreamHooks().errorMsg != nullptr; }},
    {"platform/disc/fileStream.h FileStream::Hooks::errorf", "app/kioPlatform.cpp", [] { return fileStreamHooks().errorf != nullptr; }},
    {"platform/disc/fileStream.h FileStream::Hooks::getDvdMessage", "app/kioPlatform.cpp", [] { return fileStreamHooks().getDvdMessage != nullptr; }},
    {"platform/disc/fileStream.h FileStream::Hooks::heartBeat", "app/kioPlatform.cpp", [] { return fileStreamHooks().heartBeat != nullptr; }},
    {"platform/flash/flashStream.h FlashStream::smDataManagement", "optional: null leaves for the console's own data management screen", nullptr},
    {"platform/flash/flashStream.h FlashStream::smDialog", "app/kioFlashInit.cpp (flash store start-up, a main-loop pass)", [] { return FlashStream::smDialog != nullptr; }},
    {"platform/flash/flashStream.h FlashStream::smSaveableOff", "app/kioFlashInit.cpp (flash store start-up, a main-loop pass)", [] { return FlashStream::smSaveableOff != nullptr; }},
    {"platform/flash/flashStream.h FlashStream::smWarn", "zarod/game/CBraskProfilesKio.cpp", [] { return FlashStream::smWarn != nullptr; }},
    {"platform/platformAssert.h PlatformAssert::Alerts::ok", "app/kioPlatform.cpp", [] { return platformAssertAlerts().ok != nullptr; }},
    {"platform/platformAssert.h PlatformAssert::Alerts::retry", "app/kioPlatform.cpp", [] { return platformAssertAlerts().retry != nullptr; }},
    {"platform/platformAssert.h PlatformAssert::Hooks::disableAsserts", "console/console.cpp", [] { return platformAssertHooks().disableAsserts != nullptr; }},
    {"platform/platformAssert.h PlatformAssert::Hooks::isConsoleActive", "console/console.cpp", [] { return platformAssertHooks().isConsoleActive != nullptr; }},
    {"platform/platformAssert.h PlatformAssert::Hooks::log", "console/console.cpp", [] { return platformAssertHooks().log != nullptr; }},
    {"platform/platformMemory.h Memory::gHeapReport", "app/appStartup.cpp", [] { return Memory::gHeapReport != nullptr; }},
    {"platform/platformMemory.h Memory::gTaggedNew", "platform/newdelete/newDelete.cpp, when linked (the host entry links it)", [] { return Memory::gTaggedNew != nullptr; }},
    {"scene/decalManager.h DecalManager::smClock", "its own layer, at definition", [] { return DecalManager::smClock != nullptr; }},
    {"scene/lightInfo.h LightSerial::smGone", "per object: set by the interior lighting cache while it lives", nullptr},
    {"scene/sceneGraph.h SceneGraph::smCreateLightManager", "light/lightManager.cpp", [] { return SceneGraph::smCreateLightManager != nullptr; }},
    {"scene/sceneGraph.h SceneGraph::smDetailBegin", "app/appScene.cpp", [] { return SceneGraph::smDetailBegin != nullptr; }},
    {"scene/sceneGraph.h SceneGraph::smDetailEnd", "app/appScene.cpp", [] { return SceneGraph::smDetailEnd != nullptr; }},
    {"scene/sceneGraph.h SceneGraph::smIsDecalManager", "app/appScene.cpp", [] { return SceneGraph::smIsDecalManager != nullptr; }},
    {"scene/sceneGraph.h SceneGraph::smObjectInScope", "its own layer, at definition", [] { return SceneGraph::smObjectInScope != nullptr; }},
    {"scene/sceneObject.h SceneObject::smAmbientClock", "its own layer, at definition", [] { return SceneObject::smAmbientClock != nullptr; }},
    {"scene/sceneObject.h SceneObject::smIsLightObject", "app/appGame.cpp", [] { return SceneObject::smIsLightObject != nullptr; }},
    {"scene/sceneState.h SceneState::smResetShapeRenderState", "app/appScene.cpp", [] { return SceneState::smResetShapeRenderState != nullptr; }},
    {"sdk/gx/GXProcessor.h GXProcessor::breakPtHook", "per graphics processor: the draw-sync and break-point callbacks the game sets through the GX calls when it wants them", nullptr},
    {"sdk/gx/GXProcessor.h GXProcessor::drawSyncHook", "per graphics processor: the draw-sync and break-point callbacks the game sets through the GX calls when it wants them", nullptr},
    {"sdk/hbm/hbm.h HBMDataInfo::soundCallback", "per home-menu start: app/kioHomeMenu.cpp fills the data it passes to the menu", nullptr},
    {"sdk/os/osHostEngine.h OSHostBlockRelease::release", "per block: OSHostTryAlloc gives each block its deleter", nullptr},
    {"sdk/os/osHostEngine.h OSHostEngineHooks::halting", "platform/loadTripwire.cpp, at definition", [] { return OSHostEngine().halting != nullptr; }},
    {"sdk/os/osHostEngine.h OSHostEngineHooks::noteRead", "platform/loadTripwire.cpp, at definition", [] { return OSHostEngine().noteRead != nullptr; }},
    {"sdk/os/osHostEngine.h OSHostEngineHooks::release", "platform/kioMemory.cpp, at definition", [] { return OSHostEngine().release != nullptr; }},
    {"sdk/os/osHostEngine.h OSHostEngineHooks::tryAlloc", "platform/kioMemory.cpp, at definition", [] { return OSHostEngine().tryAlloc != nullptr; }},
    {"sdk/thp/THPPlayer.h THPFrameHooks::decode", "gui/game/CVideoPlayerTHP.cpp", [] { return THPHostFrameHooks().decode != nullptr; }},
    {"sdk/thp/THPPlayer.h THPFrameHooks::draw", "gui/game/CVideoPlayerTHP.cpp", [] { return THPHostFrameHooks().draw != nullptr; }},
    {"sdk/wpad/kpad.h KPADHostTextFocus", "app/appSubsystems.cpp", [] { return KPADHostTextFocus != nullptr; }},
    {"terrain/fluid.h fluid::m_pFogFn", "per water surface: the water block sets its fog function on its own fluid", nullptr},
    {"terrain/terrData.h TerrainBlock::smFlushCache", "terrain/render/terrRenderFrame.cpp", [] { return TerrainBlock::smFlushCache != nullptr; }},
    {"terrain/terrData.h TerrainBlock::smFlushCacheRect", "terrain/render/terrRenderFrame.cpp", [] { return TerrainBlock::smFlushCacheRect != nullptr; }},
    {"terrain/terrData.h TerrainBlock::smInitBlender", "terrain/render/terrRenderFrame.cpp", [] { return TerrainBlock::smInitBlender != nullptr; }},
    {"ts/tsMaterialList.h TSMaterialList::TextureHooks::glName", "optional: the program loads shape textures as GL names (appScene.cpp), which null binds as they are", nullptr},
    {"ts/tsMaterialList.h TSMaterialList::TextureHooks::load", "app/appScene.cpp", [] { return TSMaterialList::smTextureHooks.load != nullptr; }},
    {"ts/tsMaterialList.h TSMaterialList::TextureHooks::needsBlending", "app/appScene.cpp", [] { return TSMaterialList::smTextureHooks.needsBlending != nullptr; }},
    {"ts/tsMaterialList.h TSMaterialList::TextureHooks::release", "app/appScene.cpp", [] { return TSMaterialList::smTextureHooks.release != nullptr; }},
    {"ts/tsMaterialList.h TSMaterialList::TextureHooks::retain", "app/appScene.cpp", [] { return TSMaterialList::smTextureHooks.retain != nullptr; }},
    {"ts/tsShapeInstance.h TSLightingHooks::resetExposure", "app/appScene.cpp", [] { return TSShapeInstance::smLighting.resetExposure != nullptr; }},
    {"ts/tsShapeInstance.h TSLightingHooks::selfIlluminationColor", "app/appScene.cpp", [] { return TSShapeInstance::smLighting.selfIlluminationColor != nullptr; }},
    {"ts/tsShapeInstance.h TSLightingHooks::setupExposure", "app/appScene.cpp", [] { return TSShapeInstance::smLighting.setupExposure != nullptr; }},
    {"console/compiler.h Compiler::ConsoleParser::getCurrentFile", "per parser: the script grammar's table, filled at definition (console/compiler.cpp)", nullptr},
    {"console/compiler.h Compiler::ConsoleParser::getCurrentLine", "per parser: the script grammar's table, filled at definition (console/compiler.cpp)", nullptr},
    {"console/compiler.h Compiler::ConsoleParser::parse", "per parser: the script grammar's table, filled at definition (console/compiler.cpp)", nullptr},
    {"console/compiler.h Compiler::ConsoleParser::restart", "per parser: the script grammar's table, filled at definition (console/compiler.cpp)", nullptr},
    {"console/compiler.h Compiler::ConsoleParser::setScanBuffer", "per parser: the script grammar's table, filled at definition (console/compiler.cpp)", nullptr},
    {"console/compiler.h Compiler::STEtoU32", "the compiler's own layer, set per compile", nullptr},
    {"core/res/resManager.h ResManager::ExtensionRecord::createFunction", "per extension: registerExtension", nullptr},
    {"game/shapes/shapeBase.h ShapeBaseServices::smShadowRenderer", "lighting/objectShadows.cpp", [] { return ShapeBaseServices::smShadowRenderer != nullptr; }},
    {"gui/messageVector/messageVector.h MessageVector::SpectatorRef::callback", "per spectator: the control that watches the vector", nullptr},
    {"interior/interiorLMManager.h InteriorLMManager::smReadLightmaps", "interior/interiorInstance.cpp", [] { return InteriorLMManager::smReadLightmaps != nullptr; }},
    {"interior/interiorLMManager.h InteriorLMManager::smRelightAfterResurrect", "lighting/sceneLighting.cpp", [] { return InteriorLMManager::smRelightAfterResurrect != nullptr; }},
    {"sdk/ax/AX.h AXVPB::callback", "per voice: the sound layer's voices", nullptr},
    {"sdk/gx/GXProcessor.h GXProcessor::m_spanFn", "per graphics processor: chosen at its construction", nullptr},
    {"sdk/os/os.h OSAlarm::handler", "per alarm: OSSetPeriodicAlarm (the controller input's speaker alarm)", nullptr},
    {"sdk/os/os.h OSThread::func", "per thread: OSCreateThread", nullptr},
    {"sim/consoleObject.h AbstractClassRep::Field::getFn", "per field: addField", nullptr},
    {"sim/consoleObject.h AbstractClassRep::Field::setFn", "per field: addField", nullptr},
    {"ts/tsShapeInstance.h TSShapeInstance::nodeCallback", "per shape instance: the object that draws it", nullptr},
    {"app/appHooks.h AppHooks::add", "app/appSubsystems.cpp and the other app files", [] { return !AppHooks::names(AppHooks::GameSubsystems).empty(); }},
    {"app/appHooks.h AppHooks::addFirst", "app/appSubsystems.cpp and the other app files", nullptr},
    {"app/kioGui.h kioGuiSetFrameBudget", "app/demoGame.cpp: the host's frame limit, while the game runs", [] { return kioGuiFrameBudget() != nullptr; }},
    {"app/kioInput.h Input::setKioInputCallback", "optional: null leaves the controller samples to the game alone (a listener beside it is for tests)", nullptr},
    {"app/kioPlatform.h Platform::setDiscScreen", "app/appSubsystems.cpp", [] { return fileStreamHooks().getDvdMessage == kioGetDvdMessage && fileStreamHooks().errorMsg == kioErrorMsg; }},
    {"app/powerWatch.h PowerWatch::setAnswerWait", "optional: null waits the real time for the main loop's answer (tests inject a wait)", nullptr},
    {"app/redBook.h RedBook::installDevice", "optional: the console has no CD drive; no device is installed and every request fails with its error text", nullptr},
    {"app/redBook.h RedBook::open", "per call: the device a script opens (none exists on the console)", nullptr},
    {"app/video.h Video::installDevice", "app/kioPlatform.cpp (Platform::initWindow installs the console's device)", [] { return !Video::smDeviceList.empty() && Video::smDeviceList[0] != nullptr; }},
    {"app/video.h Video::setConsoleDeviceFactory", "app/appSubsystems.cpp", [] { return installed<Video::DisplayDeviceFactory>(Video::setConsoleDeviceFactory) == KioDisplayDevice::create; }},
    {"app/video.h Video::setVideoModeQuery", "app/appSubsystems.cpp", [] { return Video::getVideoModeQuery() != nullptr; }},
    {"collision/convex.h setCollisionObjectHooks", "app/appScene.cpp (the scene's answers, scene/sceneObject.cpp)", [] { return installedCollisionObjectHooks() != nullptr; }},
    {"console/console.h Con::addConsumer", "app/kioMain.cpp (telnet and the console logger add theirs when opened)", [] { return Con::hasConsumer(kioConsoleConsumer); }},
    {"console/console.h Con::setAddTaggedString", "net/netStringTable.cpp", [] { return Con::getAddTaggedString() != nullptr; }},
    {"console/objectModel.h Con::setObjectModel", "sim/simObjectModel.cpp", [] { return Con::getObjectModel() != nullptr; }},
    {"core/res/resManager.h ResManager::registerExtension", "per extension: each resource layer registers its creators as it starts; a type without one fails its loads by name", nullptr},
    {"game/tools/banList.h BanList::setClock", "optional: null reads the platform clock (tests inject one)", nullptr},
    {"game/view/gameTSCtrl.h setGameViewConnectionFinder", "optional: null finds the server's connection (tests give their own finder)", nullptr},
    {"gfx/gTexManager.h TextureManager::registerEventCallback", "interior/interiorLMManager.cpp at start-up; dynamic textures and terrain blocks per object", [] { return InteriorLMManager::smTextureCallbackKey != InteriorLMManager::BadHandle; }},
    {"gfx/platformFont.h PlatformFont::setFactory", "gfx/zuvEDVideo.cpp (app/graphicsData.cpp)", [] { return platformFontFactory() != nullptr; }},
    {"interior/floorPlan.h FloorPlanResource::read", "per call: the stream it reads, for that call only; installs nothing", nullptr},
    {"interior/floorPlan.h FloorPlanResource::write", "per call: the stream it writes, for that call only; installs nothing", nullptr},
    {"interior/forceField.h ForceField::write", "per call: the stream it writes, for that call only; installs nothing", nullptr},
    {"interior/interior.h Interior::write", "per call: the stream it writes, for that call only; installs nothing", nullptr},
    {"interior/interior.h Interior::writeVehicleCollision", "per call: the stream it writes, for that call only; installs nothing", nullptr},
    {"interior/interiorConvex.h InteriorConvex::getPolyList", "per call: the list it fills, for that call only; installs nothing", nullptr},
    {"light/lightingModels.h lkLightingModelManager::lkRegisterLightingModel", "optional: the stock lighting models join the list as they are made; this adds another (tests)", nullptr},
    {"lighting/persistInfo.h PersistInfo::InteriorChunk::readLightMaps", "per call: the stream it reads, for that call only; installs nothing", nullptr},
    {"lighting/persistInfo.h PersistInfo::read", "per call: the stream it reads, for that call only; installs nothing", nullptr},
    {"lighting/persistInfo.h PersistInfo::write", "per call: the stream it writes, for that call only; installs nothing", nullptr},
    {"math/mRandom.h MRandomLCG::setJournal", "platform/game/gameInterface.cpp: the application object installs itself", [] { return MRandomLCG::getJournal() != nullptr && MRandomLCG::getJournal() == static_cast<RandomSeedJournal*>(Game); }},
    {"platform/platformProcess.h Platform::setDebugBreakReport", "app/appStartup.cpp", [] { return Platform::getDebugBreakReport() != nullptr; }},
    {"platform/platformShutdown.h KioShutdown::addStep", "app/appSubsystems.cpp (graphics worker, audio), app/demoGame.cpp (journal files)", [] { return KioShutdown::stepCount(KioShutdown::CancelGraphicsWorker) > 0 && KioShutdown::stepCount(KioShutdown::StopAudio) > 0 && KioShutdown::stepCount(KioShutdown::CloseFiles) > 0; }},
    {"sdk/ax/AX.h AXHostSetOutput", "optional: the window's sound (sdk/window/windowAudio.cpp); headless, the mix goes to --wav or nowhere", nullptr},
    {"sdk/ax/AX.h AXHostSetSynthMix", "sdk/midi/seq.cpp, when the sound layer starts the synthesiser (audio/kioal.cpp)", [] { return AXHostGetSynthMix() != nullptr; }},
    {"sdk/ax/AX.h AXRegisterAuxACallback", "optional: null leaves the aux bus without an effect; the program sets none", nullptr},
    {"sdk/ax/AX.h AXRegisterCallback", "audio/kioal.cpp", [] { const BOOL level = OSDisableInterrupts(); const bool set = installed<AXUserCallback>(AXRegisterCallback) != nullptr; OSRestoreInterrupts(level); return set; }},
    {"sdk/dvd/dvd.h DVDReadAsyncPrio", "per read: the callback of one request", nullptr},
    {"sdk/gx/GX.h GXSetBreakPtCallback", "gfx/zuvEdInit.cpp", [] { return gxHostBreakPtCallback() != nullptr; }},
    {"sdk/gx/GX.h GXSetDrawDoneCallback", "optional: null; the program waits in GXDrawDone instead", nullptr},
    {"sdk/gx/GX.h GXSetDrawSyncCallback", "gfx/zuvEdInit.cpp", [] { return gxHostDrawSyncCallback() != nullptr; }},
    {"sdk/gx/GXHost.h gxHostSetDisplayCopyHook", "sdk/vi/VI.cpp: the virtual retrace (with --realtime a ticker thread retraces instead)", [] { return gxHostDisplayCopyHook() != nullptr; }},
    {"sdk/hbm/hbm.h HBMHostSetDrawHook", "optional: app/kioHomeMenu.cpp sets it only when the disc carries the home-button menu's files (the sample disc has none, and the menu stays away)", nullptr},
    {"sdk/nand/nand.h NANDHostSetCommitHook", "optional: null commits at once (tests inject a crash before the rename)", nullptr},
    {"sdk/os/os.h OSHostSetSleepHook", "optional: null sleeps on the host's (or the virtual) clock (tests inject one)", nullptr},
    {"sdk/os/os.h OSHostSetTimeSource", "optional: null reads the host's (or the virtual) clock (tests inject one)", nullptr},
    {"sdk/os/os.h OSSetErrorHandler", "app/kioMain.cpp", [] { for (U16 error : {OS_ERROR_PROTECTION, OS_ERROR_DSI, OS_ERROR_ISI, OS_ERROR_ALIGNMENT}) { const OSErrorHandler handler = OSSetErrorHandler(error, nullptr); OSSetErrorHandler(error, handler); if (!handler) return false; } return true; }},
    {"sdk/os/os.h OSSetPowerCallback", "app/kioMain.cpp", [] { return installed<OSPowerCallback>(OSSetPowerCallback) != nullptr; }},
    {"sdk/os/os.h OSSetResetCallback", "app/kioMain.cpp", [] { return installed<OSResetCallback>(OSSetResetCallback) != nullptr; }},
    {"sdk/os/osHostPower.h OSHostSetPowerObserver", "app/powerWatch.cpp, started by the host entry (src/main/main.cpp)", [] { return OSHostPowerObserver() != nullptr; }},
    {"sdk/thp/THPPlayer.h THPHostSetDiscWait", "app/appSubsystems.cpp: the error screen's disc wait", [] { return THPHostDiscWait() == dvdVerifyStatus; }},
    {"sdk/vi/VI.h VISetPostRetraceCallback", "gfx/zuvEdInit.cpp", [] { return postRetraceCallbackSet(); }},
    {"sdk/vi/VI.h VISetPreRetraceCallback", "gfx/zuvEdInit.cpp", [] { return preRetraceCallbackSet(); }},
    {"sdk/window/windowDisplayX11.h watchX11Display", "optional: only the window (sdk/window/hostWindow.cpp) watches its display", nullptr},
    {"sdk/wpad/kpad.h KPADSetConnectCallback", "app/kioInput.cpp", [] { for (S32 chan = 0; chan < 4; ++chan) if (KPADHostConnectCallback(chan) != wpadConnectCallback) return false; return true; }},
    {"sdk/wpad/wpad.h WPADRegisterAllocator", "app/kioMain.cpp", [] { return WPADHostHasAllocator(); }},
    {"sim/consoleObject.h AbstractClassRep::registerClassRep", "per class: each class joins the registry as its layer starts", nullptr},
    {"sim/consoleObject.h ConsoleObject::addFieldV", "per field: a class's persistent fields", nullptr},
    {"sim/sim.h Sim::postEvent", "per event: the event queue", nullptr},
    {"ts/tsShape.h TSShape::readAccepted", "per call: the stream it reads, for that call only; installs nothing", nullptr},
    {"zarod/game/CBrask.h CBrask::SetPuzzleRecords", "zarod/game/CBraskScript.cpp (the profile's puzzle states)", [] { return CBrask::GetPuzzleRecords() != nullptr; }},
    };
    // clang-format on
    return list;
}

// Names interfaces that are left without an implementation on purpose, with the reason in words.
// Nothing in the looking step reads this list, so an entry here produces no key in the result map
// and no pass or fail. An interface that the program does fill belongs in the table instead, with
// a check that can prove it.
const std::vector<SeamExcuse>& outside() {
    // The first string follows the same pattern as the table's names, a header path, a space and
    // then the type, so that the lists can be matched by text. The list is built on the first call
    // and lives until the program ends, which is what makes returning a reference to it valid.
    static const std::vector<SeamExcuse> list = {
        {"app/redBook.h RedBookDevice",
         "the console has no CD drive: no device is installed and every request fails with its error text"},
        {"sim/unitTesting.h UnitTesting::UnitTest", "the unit tests the runner runs are written by the tests"},
    };
    return list;
}

// Kept apart from the list above because the claim is different: there the absence follows from
// the console or from the tests' own role, while here the entry says that nothing in src/ creates
// an implementation. Both functions return the same type, so moving an entry from one to the other
// compiles without complaint but changes what is being said about it.
const std::vector<SeamExcuse>& gaps() {
    // The reason given here is plain text that no code verifies. If a caller in src/ starts to
    // make one of these, the entry has to be removed by hand, and a row in the table takes its
    // place if the new use installs a hook.
    static const std::vector<SeamExcuse> list = {
        {"terrain/bvQuadTree.h QuadTreeTracer", "only a test implements it; no caller in src/ makes one"},
    };
    return list;
}

namespace {

// Holds the latest answer for each name, shared between the looking step that writes it and the
// start-up function that returns it. It is a global because the step is registered as a plain
// function without arguments and so has nowhere else to put its results. Each pass overwrites the
// previous answers, so the final content describes the last pass that ran: a hook that was filled
// on pass 3 and emptied by pass 5 ends up false. It stays empty if no pass runs.
std::map<std::string, bool> gLook;

// Whether the named steps of a place run in the order given (other steps may come between).
bool runsInOrder(AppHooks::Place place, std::initializer_list<const char*> steps) {
    // The names are fetched once and kept in a local vector, so that the position used below
    // refers to the same list throughout the search. This reads the registered order only; it does
    // not observe the steps being run.
    const std::vector<const char*> names = AppHooks::names(place);
    // The position is declared outside the loop over the wanted steps, and that is what makes this
    // a test of order. Each search goes on from where the last one stopped. If it began again at
    // zero for each step, the function would only test that the names are present, and steps in
    // reverse order would pass too.
    size_t at = 0;
    // Take registered names A, X, B. For the wanted steps A, B the position goes from 0 to 1 after
    // A, skips X, finds B at 2 and ends at 3, so the answer is true. For the wanted steps B, A it
    // finds B at 2 and moves to 3, which is already the end, so A is not found and the answer is
    // false.
    for (const char* step : steps) {
        // The bounds test stands first so that the name is not read once the position has reached
        // the end. The registered name is wrapped in a std::string because both sides are C
        // strings: comparing the bare pointers would compare addresses, and equal text stored in
        // two source files need not share one address.
        while (at < names.size() && std::string(names[at]) != step)
            ++at;
        // Reaching the end means that the step was not found after the previous match. A step that
        // was never registered and a step registered too early both arrive here, so a false answer
        // does not tell the two apart. An empty list of names also ends here at the first wanted
        // step.
        if (at == names.size())
            return false;
        // Moves past the match, so the next wanted step has to come strictly later. Without this,
        // the same registered name could satisfy two wanted steps in a row; with it, naming a step
        // twice demands two registrations.
        ++at;
    }
    // Reached once each wanted step has been matched in turn. Names left over after the last match
    // do not matter, and an empty list of wanted steps gives true without looking at any name.
    return true;
}

// Every pass looks again: the flash store's hooks come with its start-up, on a pass of its own.
void look() {
    // Rows without a check are skipped altogether, so their names never appear as keys; a missing
    // key means not checked, while false means checked and found empty. The checks run inside the
    // live program, and those that swap a callback out and back do so on each pass, so a new check
    // must leave the program's state as it found it.
    for (const Seam& seam : table())
        if (seam.filled)
            gLook[seam.id] = seam.filled();
    // What two of the seams make of the running game: the client graph knows its decal manager,
    // and 3-D views and HUDs reach as far as the client graph sees.
    gLook["client graph's decal manager"] = gClientSceneGraph && gClientSceneGraph->getCurrentDecalManager();
    // The hook hands back the distance through a pointer and reports success in its return value.
    // Starting from zero keeps the variable defined, but zero is never taken as an answer, because
    // the comparison below is reached only after the hook has returned true.
    F32 distance = 0.0f;
    // The order of the conditions matters, since && stops at the first false one. The hook is
    // tested before it is called, it must succeed before its output is used, and the client graph
    // is tested before its method is called. Exact equality of floats is intended: both sides
    // should be the same number passed along, not two separate calculations. If the hook writes
    // 500 and the graph answers 500, the result is true; if the hook returns false, the result is
    // false and nothing is compared.
    gLook["visible distance of the client graph"] = Gui::scene().visibleDistance &&
                                                    Gui::scene().visibleDistance(&distance) && gClientSceneGraph &&
                                                    distance == gClientSceneGraph->getVisibleDistanceMod();
    // The game's subsystems start terrain renderer first, and shut down the detail manager after
    // the particle engine and the path manager.
    gLook["start-up order of the game's subsystems"] =
        runsInOrder(AppHooks::GameSubsystems, {"terrain renderer", "network", "game"}) &&
        AppHooks::names(AppHooks::GameSubsystems).size() > 0 &&
        std::string(AppHooks::names(AppHooks::GameSubsystems)[0]) == "terrain renderer";
    // Unlike the start-up check, this one does not fix which step comes first: other steps may be
    // registered ahead of the bad-word filter or between the four named here. It looks at the
    // registered list while the program is still running, well before shutdown, so it proves the
    // order of registration and not that the steps have run. The names are matched as exact text,
    // so renaming a step where it is registered turns this false until the string here is changed
    // as well.
    gLook["shutdown order of the game's subsystems"] =
        runsInOrder(AppHooks::ShutGameEarly, {"bad-word filter", "particle engine", "path manager", "detail manager"});
}

} // namespace

// Meant to be called once in a process. It changes the shared host configuration and the clock and
// disc modes without putting them back, registers the looking step without removing it, and does
// not clear the shared map, so a second call would start with the first call's answers. The
// configuration and modes come first, then the hooks, then the run, and the scratch directory is
// removed last.
std::map<std::string, bool> runStartUpAndLook() {
    namespace fs = std::filesystem;
    // The process id goes into the name so that tests running side by side do not write into each
    // other's files. With a temporary directory of /tmp and process id 4321, the path is
    // /tmp/brask-seams-4321.
    const fs::path work = fs::temp_directory_path() / ("brask-seams-" + std::to_string(::getpid()));
    // Creates the scratch directory and its flash subdirectory in one call, and accepts
    // directories that already exist. This form throws std::filesystem::filesystem_error on
    // failure, so the run stops here instead of starting with directories that are not there.
    fs::create_directories(work / "flash");
    // This has to be a reference. The program reads its settings from the shared object, so
    // filling in a local copy would leave kioMain with the settings it had before.
    HostConfig& config = hostConfig();
    // The path is joined by the compiler from two adjacent string literals, so the build has to
    // define BRASK_SOURCE_DIR as a quoted string; a variable in its place would not compile. The
    // slash belongs to the second literal, so a value of /work/brask gives /work/brask/disc. This
    // directory is outside the scratch directory, so the clean-up at the end does not touch it.
    config.discDir = BRASK_SOURCE_DIR "/disc";
    // Flash storage gets its own subdirectory below the scratch directory. Saved data from this
    // run is thus kept away from a user's real saves, and it goes when the scratch directory is
    // removed.
    config.flashDir = (work / "flash").string();
    // Other written files go to the scratch directory itself, the parent of the flash directory.
    // Both must stay below the same root, because the clean-up removes that one root and nothing
    // else.
    config.writeDir = work.string();
    // The run has to end by itself, since the answers are returned only after kioMain comes back.
    // It also needs more than a single pass: the flash store installs its hooks during a main-loop
    // pass of its own, and the last look decides the result. Setting this too low could leave the
    // FlashStream::smDialog and FlashStream::smSaveableOff rows false although the program fills
    // them later on.
    config.frames = 10;
    // As the host entry starts the program without --realtime and without a window.
    OSHostSetVirtualTime(true);
    // Chosen before kioMain, like the virtual clock, so that start-up runs in one disc mode and on
    // one clock from its beginning. Keep the pair in step with what the host entry does for a run
    // without --realtime, or the checks would describe a different kind of run.
    DVDHostSetSynchronous(true);
    // Stands ahead of the hook registration and of kioMain. Keep it before them when adding
    // further set-up calls, so that the program's own allocation set-up is done before its other
    // parts are started from here.
    kioAllocInit();
    // One of the steps done here by hand because this function stands in for the host entry and
    // calls kioMain directly. It comes before kioMain so that what it registers is already in
    // place when start-up begins.
    addTelnetHooks();
    // The power observer is installed by the watch that the host entry starts, not by kioMain.
    // Without this call the OSHostSetPowerObserver row would find no observer and report false,
    // even with the program itself unchanged.
    PowerWatch::start();
    // Looking from inside the main loop, and not after it, matters because some seams are filled
    // only while the game runs; the frame budget of kioGuiSetFrameBudget is one. The step goes
    // into the input pass list, which the order checks do not read, so its presence cannot disturb
    // their results. It must be added before kioMain, since control does not return here until the
    // run is over.
    AppHooks::add(AppHooks::PassInput, "seam check", look);
    // Start-up, the passes and the calls to the looking step all happen within this call. When it
    // returns, the map holds its final answers, and nothing below looks at a hook again. If it
    // returned before a first pass, the map would come back empty, so a caller should treat a
    // missing name as a failure for rows that have a check.
    kioMain();
    // Passing an error code selects the form of remove_all that reports file system errors through
    // it instead of throwing. The value is deliberately not examined: a file that cannot be
    // deleted says nothing about the hooks, and an exception here would lose the answers already
    // gathered.
    std::error_code error;
    // Deletes the scratch directory with all its contents, the flash subdirectory included. It has
    // to follow kioMain, because the program's flash and write directories point into it during
    // the run.
    fs::remove_all(work, error);
    // Returns a copy, so the caller's map is independent of the shared one. Its keys are the names
    // of the table rows that have a check, plus four descriptive names: the client graph's decal
    // manager, its visible distance, and the start-up and shutdown orders. Look names up with find
    // or at: operator[] on a missing name would insert false, and a seam that was never checked
    // would then look like one found empty.
    return gLook;
}

} // namespace seams
