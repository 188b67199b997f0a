/*
 * Sets up the engine parts that the path tests run on and gives them a captured console log,
 * script evaluation and a pair of linked connections. Each test's set-up runs the start-up, starts
 * the simulation and then empties the shared log, the last network error and both path tables.
 * Tests that need traffic call makeConnections first, because step and sendUpdate use the two
 * connections it stores.
 */
#include "pathTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioHost.h"
#include "console/console.h"
#include "core/stringTable.h"
#include "game/gameBase.h"
#include "game/mission/audioEmitter.h"
#include "game/mission/missionArea.h"
#include "game/mission/missionMarker.h"
#include "game/mission/pathCamera.h"
#include "game/mission/pathManager.h"
#include "game/shapes/shapeBase.h"
#include "net/netStringTable.h"
#include "platform/platformTime.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"
#include "sim/simSet.h"

namespace pathtest {

namespace {
std::vector<std::string> gLog;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLog.push_back(text);
}
} // namespace

std::vector<std::string>& log() {
    return gLog;
}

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
            audioRegisterClasses();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ShapeBase::registerClasses();
            PathCamera::registerClasses();
            registerPathClasses();
            MissionArea::registerClasses();
            MissionMarker::registerClasses();
            AudioEmitter::registerClasses();
        },
        capture);
    if (!gNetStringTable)
        NetStringTable::create();
    PathManager::init();
}

// Returns just the lines logged while the script ran, by remembering the log's length beforehand:
// with 5 lines already there, the copy starts at index 5. The script must not cause the log to be
// cleared, or that index would lie past its end.
std::vector<std::string> eval(const std::string& script) {
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

void PathTest::SetUp() {
    startUp();
    Sim::init();
    gLog.clear();
    NetConnection::setLastError("%s", "");
    // Both tables are global, so paths left by an earlier test would shift the ids the next one
    // expects to start at 0.
    gServerPathManager->clearPaths();
    gClientPathManager->clearPaths();
}

void PathTest::TearDown() {
    Sim::shutdown();
    NetConnection::setLastError("%s", "");
}

void PathTest::makeConnections() {
    server = new TestConnection;
    ASSERT_TRUE(server->registerObject());
    Sim::gClientGroup->addObject(server);
    client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    Sim::getRootGroup()->addObject(client);
    client->setIsConnectionToServer();
    server->setRemoteConnectionObject(client);
    client->setRemoteConnectionObject(server);
}

// Each round moves the clock on by 32 ms, so step(40) covers 1280 ms, and the server sends before
// the client.
void PathTest::step(int packets) {
    for (int i = 0; i < packets; ++i) {
        Platform::advanceTime(32);
        NetObject::collapseDirtyList();
        server->checkPacketSend(true);
        client->checkPacketSend(true);
    }
}

U32 PathTest::sendUpdate(NetObject* object, NetObject* ghost, U32 mask) {
    BitStream out(buffer, sizeof(buffer));
    const U32 left = object->packUpdate(server, mask, &out);
    const U32 size = out.getPosition();
    // The reader is limited to the bytes just written, so leftovers of an earlier use of the
    // buffer are not taken for data.
    BitStream in(buffer, S32(size));
    ghost->unpackUpdate(client, &in);
    return left;
}

// The fields are pasted in as script text, so each needs its own closing semicolon.
SimObject* PathTest::makeData(const char* className, const char* name, const std::string& fields) {
    const std::string script =
        std::string("datablock ") + className + "(" + name + ") { category = \"test\"; " + fields + "};";
    Con::evaluate(script.c_str(), false, nullptr);
    return Sim::findObject(name);
}

bool PathTest::add(SimObject* object) {
    if (!object->registerObject())
        return false;
    Sim::getRootGroup()->addObject(object);
    return true;
}

} // namespace pathtest
