/*
 * Starts the engine once per test binary, gives each test a fresh simulation and builds the
 * datablocks, shapes and connection pair the tests work with. Console output runs through one
 * capture function into a single list of lines, and the log search, the script runner and the
 * lookup of preload errors all read that list. The fixture's set-up comes first; the connection
 * pair must then exist before a step is taken or a ghost is looked up, because both use the two
 * connections unchecked.
 */
#include "shapeTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioDataBlock.h"
#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/mission/trigger.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tablero.h"
#include "game/mission/pathManager.h"
#include "game/shapes/tsStatic.h"
#include "net/netStringTable.h"
#include "platform/platform.h"
#include "platform/platformTime.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"

#include <cstdio>
#include <cstring>

// These records are what startUp registers through dynClassRep, so a further test class needs a
// line both here and there.
IMPLEMENT_NET_CLASS_RECORD(GhostShape, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(AimShape, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(Probe, 1, AbstractClassRep::NetTypeObject, 0);

// The query box and sphere are ignored, so the triangle is offered to every query whatever volume
// it names. With the identity transform, the points are given directly in world space.
bool Probe::buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) {
    const MatrixF identity(true);
    list->setTransform(&identity, Point3F(1, 1, 1));
    list->setObject(this);
    // Only the first index is kept; the triangle below relies on the next two points getting base
    // + 1 and base + 2.
    const U32 base = list->addPoint(at);
    list->addPoint(at + Point3F(1e-4f, 0, 0));
    list->addPoint(at + Point3F(0, 1e-4f, 0));
    list->begin(0, 0);
    list->vertex(base);
    list->vertex(base + 1);
    list->vertex(base + 2);
    list->plane(base, base + 1, base + 2);
    list->end();
    return true;
}

namespace shapetest {

namespace {
// Lines are appended until a test clears the list, whatever their level.
std::vector<std::string> gLog;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLog.push_back(text);
}
} // namespace

std::vector<std::string>& log() {
    return gLog;
}

// The text must lie within one captured line; a match across two lines is not found.
bool logHas(const std::string& needle) {
    for (const std::string& line : gLog)
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

void startUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerSimClasses();
            AbstractClassRep::registerClassRep(&TestConnection::dynClassRep);
            audioRegisterDataBlocks();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ShapeBase::registerClasses();
            StaticShape::registerClasses();
            Tablero::registerClasses();
            TSStatic::registerClasses();
            Trigger::registerClasses();
            ParticleEngine::registerClasses();
            AbstractClassRep::registerClassRep(&GhostShape::dynClassRep);
            AbstractClassRep::registerClassRep(&AimShape::dynClassRep);
            AbstractClassRep::registerClassRep(&Probe::dynClassRep);
            registerPathClasses();
        },
        capture);
    if (!gNetStringTable)
        NetStringTable::create();
    // The flag is set before the mount is tried, so a failed mount is not repeated. A test that
    // mounts another folder must put this one back itself, since later calls skip this block.
    static bool mounted = false;
    if (!mounted) {
        mounted = true;
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
    }
}

std::vector<std::string> eval(const std::string& script) {
    // Remembering the length first leaves older lines in the log and out of the result. Warnings
    // and errors raised by the script are returned along with its echoes.
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

void ShapeTest::SetUp() {
    startUp();
    Sim::init();
    // Cleared after the start, so that start-up messages cannot satisfy a test's search.
    gLog.clear();
    NetConnection::setLastError("%s", "");
}

void ShapeTest::TearDown() {
    Sim::shutdown();
    ShapeBaseServices::set(nullptr);
}

// The fields are pasted in just before the closing brace, so each assignment must end with its own
// semicolon.
ShapeBaseData* ShapeTest::makeData(const char* name, const std::string& fields, bool server) {
    // A datablock body may not be empty.
    const std::string script =
        std::string("datablock ShapeBaseData(") + name + ") { category = \"test\"; " + fields + "};";
    Con::evaluate(script.c_str(), false, nullptr);
    ShapeBaseData* data = dynamic_cast<ShapeBaseData*>(Sim::findObject(name));
    preloadError[0] = 0;
    if (!data) {
        // Creation preloads as the server does; a failure is logged and the datablock deleted.
        const std::string marker = std::string("preload failed for ") + name + ": ";
        // The loop runs on after a match, so the latest failure for this name wins. One closing
        // full stop is cut off.
        for (const std::string& line : gLog) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) {
                std::string message = line.substr(at + marker.size());
                if (!message.empty() && message.back() == '.')
                    message.pop_back();
                std::snprintf(preloadError, sizeof(preloadError), "%s", message.c_str());
            }
        }
        return nullptr;
    }
    // A client datablock is preloaded a second time with the server flag off; here the message is
    // written straight into preloadError.
    if (!server && !data->preload(false, preloadError))
        return nullptr;
    return data;
}

ShapeBase* ShapeTest::makeShape(ShapeBaseData* data) {
    ShapeBase* shape = new ShapeBase;
    shape->setDataBlock(data);
    // A shape that failed to register is deleted directly; null tells the caller.
    if (!shape->registerObject()) {
        delete shape;
        return nullptr;
    }
    Sim::getRootGroup()->addObject(shape);
    return shape;
}

void ShapeTest::makePair(F32 loss, bool overFakeNetwork, U32 seed) {
    (void)overFakeNetwork, (void)seed;
    server = new TestConnection;
    ASSERT_TRUE(server->registerObject());
    Sim::gClientGroup->addObject(server);
    server->setGhostFrom(true);
    server->startGhostingByHand();
    client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    Sim::getRootGroup()->addObject(client);
    client->setIsConnectionToServer();
    client->setGhostTo(true);
    // Each end holds the other object as its remote, which makes this a pair within one process.
    server->setRemoteConnectionObject(client);
    client->setRemoteConnectionObject(server);
    server->setSimulatedNetParams(loss, 0);
    client->setSimulatedNetParams(loss, 0);
}

void ShapeTest::step(U32 ms) {
    Platform::advanceTime(ms);
    // Changes are collected before the server sends, so one made just before the step can travel
    // in its packet.
    NetObject::collapseDirtyList();
    server->checkPacketSend(true);
    client->checkPacketSend(true);
}

ShapeBase* ShapeTest::ghostOf(NetObject* object) {
    return dynamic_cast<ShapeBase*>(client->resolveGhost(server->getGhostIndex(object)));
}

} // namespace shapetest
