/*
 * Brings the libraries and the game up and takes them down in a fixed order, running the AppHooks
 * places between its own steps so that other subsystems can join. The calls belong in the order
 * initLibraries, initGameState, shutdownGame, shutdownLibraries, since each relies on what the one
 * before it left standing. Shutdown largely mirrors start-up in reverse. runScriptFile needs the
 * console, so it fits between the two library calls.
 */
#include "app/appStartup.h"
#include "console/loadBoundary.h"

#include "app/appHooks.h"
#include "app/demoGame.h"
#include "app/kioMain.h"
#include "app/kioPlatform.h"
#include "app/memoryReports.h"
#include "app/redBook.h"

#include "console/console.h"
#include "console/logger/consoleLogger.h"
#include "console/objectModel.h"
#include "core/chunk/chunkFile.h"
#include "core/fileObject/fileObject.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stringTable.h"
#include "platform/disc/fileStream.h"
#include "platform/frameAllocator.h"
#include "platform/platformAssert.h"
#include "platform/platformMemory.h"
#include "platform/platformNet.h"
#include "platform/platformProcess.h"
#include "scene/objectTypes.h"
#include "sim/actionMap.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "ts/tsShapeConstruct.h"
#include "zarod/game/CBrask.h"

#include "sdk/os/os.h"

#include <string>

namespace {

// A start-up script is read whole and compiled in memory, as exec does: text and code fit MEM2.
constexpr U32 kMaxStartScriptSize = 8u << 20;

// The object-type masks of the scene and game objects, in the order they are published.
const struct {
    const char* name;
    U32 value;
} kTypeMasks[] = {
    {"$TypeMasks::StaticObjectType", StaticObjectType},
    {"$TypeMasks::EnvironmentObjectType", EnvironmentObjectType},
    {"$TypeMasks::TerrainObjectType", TerrainObjectType},
    {"$TypeMasks::InteriorObjectType", InteriorObjectType},
    {"$TypeMasks::WaterObjectType", WaterObjectType},
    {"$TypeMasks::TriggerObjectType", TriggerObjectType},
    {"$TypeMasks::MarkerObjectType", MarkerObjectType},
    {"$TypeMasks::GameBaseObjectType", GameBaseObjectType},
    {"$TypeMasks::ShapeBaseObjectType", ShapeBaseObjectType},
    {"$TypeMasks::CameraObjectType", CameraObjectType},
    {"$TypeMasks::StaticShapeObjectType", StaticShapeObjectType},
    {"$TypeMasks::PlayerObjectType", PlayerObjectType},
    {"$TypeMasks::ItemObjectType", ItemObjectType},
    {"$TypeMasks::VehicleObjectType", VehicleObjectType},
    {"$TypeMasks::VehicleBlockerObjectType", VehicleBlockerObjectType},
    {"$TypeMasks::ProjectileObjectType", ProjectileObjectType},
    {"$TypeMasks::ExplosionObjectType", ExplosionObjectType},
    {"$TypeMasks::CorpseObjectType", CorpseObjectType},
    {"$TypeMasks::DebrisObjectType", DebrisObjectType},
    {"$TypeMasks::PhysicalZoneObjectType", PhysicalZoneObjectType},
    {"$TypeMasks::StaticTSObjectType", StaticTSObjectType},
    {"$TypeMasks::StaticRenderedObjectType", StaticRenderedObjectType},
    {"$TypeMasks::DamagableItemObjectType", DamagableItemObjectType},
    {"$TypeMasks::InteriorMapObjectType", InteriorMapObjectType},
};

// Script classes and console types: on the console these are static registration records; here
// they are made once, before the first layer that looks at them (the resource manager binds its
// preference variable through the object model).
void registerClassesOnce() {
    // Stays set for the life of the process, so a later initLibraries skips everything below, the
    // LibClasses place included.
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a call made from within a registration returns at once.
    done = true;
    SimChunk::registerClasses();
    ConsoleLogger::registerClass();
    FileObject::registerClass();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    CBrask::registerClass();
    TSShapeConstructor::registerClass();
    // Comes last so that the layers above find the object model and the math types already
    // installed.
    AppHooks::run(AppHooks::LibClasses);
}

// Published to the scripts by address, so it must keep static storage.
S32 gTexelsLoaded = 0;

} // namespace

namespace AppStartup {

// The step goes through "%s", so a percent sign in it is printed as it stands.
void trace(const char* step) {
    OSReport("app: %s\n", step);
}

// Returns false only when the network cannot start. At that point none of the libraries below has
// been created, so there is nothing of theirs to take down.
bool initLibraries() {
    // Must come first, because it fills the places run below. A function added after its place has
    // run is not called in this start-up.
    registerSubsystems();
    trace("initLibraries: network");
    if (!Net::init()) {
        Platform::AlertOK("Network Error", "Unable to initialize the network... aborting.");
        return false;
    }
    trace("initLibraries: assertions");
    PlatformAssert::create();
    Platform::setDebugBreakReport(kioDumpHeapLite);
    Memory::gHeapReport = kioDumpHeap;
    trace("initLibraries: frame allocator");
    FrameAllocator::init(FrameAllocator::DefaultSize);
    trace("initLibraries: string table");
    // A table that already exists is kept, because names handed out earlier point into it.
    if (!StringTable)
        _StringTable::create();
    registerClassesOnce();
    AppHooks::run(AppHooks::LibTextures);
    trace("initLibraries: resource manager");
    ResManager::create();
    AppHooks::run(AppHooks::LibResourceTypes);
    AppHooks::run(AppHooks::LibMidi);
    trace("initLibraries: console");
    Con::init();
    // The GUI's console log view shows the in-memory log, so it is kept from the start.
    Con::setLogBufferEnabled(true);
    AppHooks::run(AppHooks::LibNetwork);
    trace("initLibraries: processor, math, platform");
    Processor::init();
    Math::init(0);
    Platform::init();
    AppHooks::run(AppHooks::LibLate);
    trace("initLibraries: CD audio");
    RedBook::init();
    trace("initLibraries: platform console");
    Platform::initConsole();
    return true;
}

// The purge comes first, while the platform, console and texture manager are still up, so whatever
// it frees can still reach them.
void shutdownLibraries() {
    trace("shutdownLibraries: resources purged");
    if (ResourceManager)
        ResourceManager->purge();
    trace("shutdownLibraries: CD audio");
    RedBook::destroy();
    AppHooks::run(AppHooks::ShutLibEarly);
    trace("shutdownLibraries: platform");
    Platform::shutdown();
    AppHooks::run(AppHooks::ShutLibNetwork);
    trace("shutdownLibraries: console");
    Con::setLogBufferEnabled(false);
    Con::shutdown();
    trace("shutdownLibraries: resource manager");
    // Goes before the texture place, the reverse of start-up, where LibTextures runs ahead of
    // ResManager::create.
    ResManager::destroy();
    AppHooks::run(AppHooks::ShutLibTextures);
    trace("shutdownLibraries: string table");
    // Goes after the console, resources and textures, because an interned name is a pointer into
    // this table and dies with it.
    _StringTable::destroy();
    trace("shutdownLibraries: frame allocator, assertions, network");
    FrameAllocator::destroy();
    Memory::gHeapReport = nullptr;
    Platform::setDebugBreakReport(nullptr);
    PlatformAssert::destroy();
    Net::shutdown();
}

// Needs a successful initLibraries, as it sets console variables from the start. The type masks
// are published before any subsystem step runs, so those steps can already read them.
void initGameState() {
    trace("initGame: engine variables and type masks");
    Con::setFloatVariable("Video::texResidentPercentage", -1.0f);
    Con::setIntVariable("Video::textureCacheMisses", -1);
    DemoGame::bindVariables();
    // The console takes signed integers, so the cast keeps the bits but not always the value: a
    // mask with only bit 31 set would read as -2147483648 and still match in a bitwise test.
    for (const auto& mask : kTypeMasks)
        Con::setIntVariable(mask.name, S32(mask.value));
    // The type id is looked up by name in the object model; without a model the variable is simply
    // not published.
    if (Con::ObjectModel* model = Con::getObjectModel())
        Con::addVariable("Video::numTexelsLoaded", model->findTypeId("TypeS32"), &gTexelsLoaded);
    AppHooks::run(AppHooks::GameSubsystems);
    trace("initGame: simulation");
    Sim::init();
    trace("initGame: global action map");
    ActionMap* globalMap = new ActionMap;
    // Once registered, the map belongs to the simulation. If registration fails nothing else holds
    // it, so it is deleted here.
    if (globalMap->registerObject("GlobalActionMap"))
        Sim::gActiveActionMapSet->pushObject(globalMap);
    else
        delete globalMap;
    AppHooks::run(AppHooks::GameScene);
    AppHooks::run(AppHooks::GameLate);
    trace("initGame: chunk mappings");
    SimChunk::initChunkMappings();
}

// ShutGameEarly runs while simulation objects still exist. ShutGameScene waits until after
// Sim::shutdown, so objects destroyed there can still reach the scene graphs.
void shutdownGame() {
    trace("shutdownGame: onExit");
    // The 1 counts the strings that follow, the function name included, so onExit receives no
    // arguments.
    Con::executef(1, "onExit");
    // What onExit deleted goes before the engines its destructors reach are shut down.
    Sim::releaseDeferred();
    AppHooks::run(AppHooks::ShutGameEarly);
    trace("shutdownGame: simulation");
    Sim::shutdown();
    AppHooks::run(AppHooks::ShutGameScene);
}

// Returns false when the file is refused, cannot be opened, is too large or cannot be read. True
// means only that the text reached Con::evaluate, whose result is not looked at.
bool runScriptFile(const char* fileName) {
    // The file is opened and its text copied inside a load scope; the script runs outside it.
    std::string text;
    // Becomes true only at the end of the load, so an early return from the lambda counts as
    // failure even if loadOrRefuse itself returns true.
    bool ok = false;
    if (!Con::loadOrRefuse(fileName,
                           [&] {
                               FileStream file;
                               if (!file.open(fileName, FileStream::Read))
                                   return;
                               U32 size = file.getStreamSize();
                               // Both checks come before the text is allocated, so an oversized
                               // file costs no memory. The size is widened before the terminator's
                               // byte is added: 4294967295 becomes 4294967296 and does not wrap to
                               // 0.
                               if (!resWholeFileFits("runScriptFile", fileName, size, kMaxStartScriptSize) ||
                                   !resCopyFits("runScriptFile", fileName, U64(size) + 1))
                                   return;
                               text.assign(size, '\0');
                               // An empty file succeeds without a read and is evaluated as an
                               // empty script.
                               ok = size == 0 || file.read(size, text.data());
                           }) ||
        !ok)
        return false;
    // The text is passed as a C string, so a zero byte in the file ends the script there.
    Con::evaluate(text.c_str(), false, fileName);
    return true;
}

} // namespace AppStartup
