/*
 * Starts the engine pieces the network tests need, once per program, and gives each test a clean
 * state on top of them. Registrars collect class records during static initialisation, and
 * netTestStartUp() later hands them to the class system before the registry is initialised.
 * Console output and connection callbacks are kept as plain text in shared lists, which
 * LocalPairTest::SetUp() empties before a test looks at them. Test connections enter themselves in
 * a live list, and deleteAll() uses it to clear up before the simulation shuts down.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/platformTime.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include "core/res/resManager.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

IMPLEMENT_CLASS_RECORD(TestConnection);
static NetTestClassRegistrar gTestConnectionClass(&TestConnection::dynClassRep);

std::vector<std::string> TestConnection::events;

namespace {
// Built on first use and reached only through this function, so the list exists whenever the first
// connection is constructed.
std::vector<TestConnection*>& liveTestConnections() {
    static std::vector<TestConnection*> live;
    return live;
}
} // namespace

TestConnection::TestConnection() {
    liveTestConnections().push_back(this);
}

// Takes the object off the live list whoever deletes it. The first loop in deleteAll() relies on
// this to come to an end.
TestConnection::~TestConnection() {
    auto& live = liveTestConnections();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void TestConnection::deleteAll() {
    // A registered connection has to leave the simulation through deleteObject(); one that never
    // got that far, or has already been removed, is deleted directly.
    auto discard = [](NetConnection* connection) {
        if (connection->isProperlyAdded())
            connection->deleteObject();
        else
            delete connection;
    };
    // Looks at the list afresh on each pass, because deleting a connection changes it and an
    // iterator would not survive.
    while (!liveTestConnections().empty())
        discard(liveTestConnections().back());
    // Then the connections that are not of the test class, taken from the head of the network
    // library's own list until it is empty.
    while (NetConnection* connection = NetConnection::getConnectionList())
        discard(connection);
}

namespace {

// Registrars in other source files may run before this file's statics are set up. A static inside
// a function is built on the first call, so their order does not matter.
std::vector<AbstractClassRep*>& testClasses() {
    static std::vector<AbstractClassRep*> classes;
    return classes;
}

// The level is dropped, so errors, warnings and plain output land in one list in the order
// printed.
void captureLine(ConsoleLogEntry::Level, const char* text) {
    netTestConsoleLines().push_back(text);
}

} // namespace

NetTestClassRegistrar::NetTestClassRegistrar(AbstractClassRep* rep) {
    testClasses().push_back(rep);
}

std::vector<std::string>& netTestConsoleLines() {
    static std::vector<std::string> lines;
    return lines;
}

// A line shorter than the prefix simply does not match, and an empty prefix matches every line.
std::vector<std::string> netTestConsoleLinesStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : netTestConsoleLines())
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Compares whole lines; for part of a line use netTestConsoleLinesStarting().
bool netTestConsoleHas(const std::string& text) {
    const auto& lines = netTestConsoleLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void netTestStartUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    if (!StringTable)
        _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    // The collected test classes must be registered before initializeClassRegistry() below, or
    // connections could not create them by class id.
    for (AbstractClassRep* rep : testClasses())
        AbstractClassRep::registerClassRep(rep);
    // Added before Con::init(), so that lines printed during the rest of the start-up are captured
    // as well.
    Con::addConsumer(captureLine);
    Con::init();
    netInit();
    NetStringTable::create();
    Sim::initializeClassRegistry();
}

// Turns initiator from -1 into 1 or 0. Both ends live in one process, so only the initiating one
// may become the global connection to the server, while both translate string ids.
void TestConnection::onConnectionEstablished(bool isInitiator) {
    initiator = isInitiator ? 1 : 0;
    if (isInitiator) {
        setIsConnectionToServer();
        setConnectionToServer(this);
    }
    setTranslatesStrings(true);
    events.push_back(isInitiator ? "established client" : "established server");
}

// This callback and those below do not call NetConnection's own versions. Each adds one line to
// the static list, so the events of both ends appear there in the order they happened.
void TestConnection::onConnectionRejected(const char* reason) {
    events.push_back(std::string("rejected ") + reason);
}

void TestConnection::onConnectTimedOut() {
    events.push_back("connect timed out");
}

void TestConnection::onTimedOut() {
    events.push_back("timed out");
}

void TestConnection::onDisconnect(const char* reason) {
    events.push_back(std::string("disconnect ") + reason);
}

void TestConnection::demoPlaybackComplete() {
    events.push_back("demo complete");
}

// Cuts the text at 255 characters to leave room for the terminator.
void FakeNetAdapter::addressToString(const NetAddress* address, char out[256]) {
    std::snprintf(out, 256, "%s", FakeNetwork::addressToString(*address).c_str());
}

void FakeNetAdapter::pump() {
    U8 buffer[10000];
    S32 size = 0;
    NetAddress from;
    // Runs until recv() reports anything but NoError, so a single call empties the queue. Packets
    // are handled one at a time, which lets them share the buffer.
    while (mEndpoint->recv(buffer, sizeof(buffer), &size, &from) == Net::NoError)
        processPacket(&from, buffer, size);
}

NetTestFiles::NetTestFiles() {
    // Gives null outside a running test, so this object has to be created inside one, in SetUp()
    // or the body.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    mRoot = (std::filesystem::temp_directory_path() /
             ("brask-net-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name()))
                .string();
    // Clears what a run with the same process id and test name may have left behind.
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot + "/disc");
    std::filesystem::create_directories(mRoot + "/write");
    // The write directory and the disc are in place before the resource manager is created over
    // them.
    hostConfig().writeDir = mRoot + "/write";
    DVDHostMount((mRoot + "/disc").c_str());
    ResManager::create();
}

NetTestFiles::~NetTestFiles() {
    // The manager goes first, while the directories it works on still exist.
    ResManager::destroy();
    hostConfig().writeDir.clear();
    std::filesystem::remove_all(mRoot);
}

void NetTestFiles::remountDisc() const {
    DVDHostMount((mRoot + "/disc").c_str());
}

std::string NetTestFiles::discPath(const std::string& name) const {
    return mRoot + "/disc/" + name;
}

std::string NetTestFiles::writePath(const std::string& name) const {
    return mRoot + "/write/" + name;
}

// Creates the folders in the name as needed and replaces an existing file.
void NetTestFiles::writeDiscFile(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = discPath(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string NetTestFiles::readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void LocalPairTest::SetUp() {
    netTestStartUp();
    Sim::init();
    // Cleared last, so a test does not see lines from the start-up or from the test before it.
    netTestConsoleLines().clear();
    TestConnection::events.clear();
}

void LocalPairTest::TearDown() {
    // Connections are simulation objects, so they are deleted while the simulation still runs.
    TestConnection::deleteAll();
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
}

void LocalPairTest::makePair() {
    TestConnection* client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    // connectLocal() returns an error text, empty on success. A failed ASSERT leaves only
    // makePair(), not the calling test, and mClient then stays null.
    ASSERT_STREQ(client->connectLocal(), "");
    mClient = client;
    mServer = static_cast<TestConnection*>(NetConnection::getLocalClientConnection());
}

void LocalPairTest::exchange(int steps) {
    for (int i = 0; i < steps; i++) {
        // The platform clock and the simulation clock must move together; exchange(4) advances
        // both by 128 ms.
        Platform::advanceTime(32);
        Sim::advanceTime(32);
        GNet->processServer();
        GNet->processClient();
        // The end of a pass, as the main loop's.
        Sim::releaseDeferred();
    }
}
