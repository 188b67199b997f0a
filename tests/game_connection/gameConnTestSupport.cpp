/*
 * Runs game connections inside a test process on a clock that the tests move by hand. A local
 * client and server pair is stepped by exchange(), while two adapters on a fake network are
 * stepped by settle() and step(). The test datablock, shape and connection are steered through
 * static members, and console output is collected in one list. These outlive a test, so SetUp puts
 * them back to known values before anything connects. TearDown deletes the connections before the
 * simulation and the adapters they use.
 */
#include "gameConnTestSupport.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/mission/camera.h"
#include "game/processList.h"
#include "net/netInterface.h"
#include "platform/platformMemory.h"
#include "platform/platformTime.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include "../net_support/netTestStartUp.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_NET_CLASS_RECORD(TestDataBlock, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeDataBlock,
                           0);
IMPLEMENT_NET_CLASS_RECORD(OtherDataBlock, 1u << AbstractClassRep::NetClassGroupGame,
                           AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_CLASS_RECORD(CraftedConnection);
// One request serves every connection of this class, so a test sets it before connecting and it
// affects both ends.
CraftedConnection::Request CraftedConnection::request;
IMPLEMENT_NET_CLASS_RECORD(TestShape, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);

S32 TestDataBlock::failPreloads = 0;
S32 TestDataBlock::hungryPreloads = 0;
std::vector<std::string> TestDataBlock::preloads;
S32 TestShape::frame = 0;

void registerDemoWatchConnection();

namespace {

std::vector<std::string> gLines;

// The level is dropped, so errors and plain echoes can only be told apart by their text.
void captureLine(ConsoleLogEntry::Level, const char* text) {
    gLines.emplace_back(text);
}

void registerGameConnTestClasses() {
    audioRegisterDataBlocks();
    registerDemoWatchConnection();
    // As the application does: without it the game objects' namespaces end at GameBase and
    // scripts cannot reach the methods every object has (delete, getId).
    SceneObject::registerClass();
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    Camera::registerClasses();
    registerGameConnectionClasses();
    AbstractClassRep::registerClassRep(&TestDataBlock::dynClassRep);
    AbstractClassRep::registerClassRep(&OtherDataBlock::dynClassRep);
    AbstractClassRep::registerClassRep(&TestShape::dynClassRep);
    AbstractClassRep::registerClassRep(&CraftedConnection::dynClassRep);
}

} // namespace

void gameConnTestStartUp() {
    netTestStartUp(registerGameConnTestClasses, captureLine);
    // Each SetUp comes through here, but the move manager is set up just once per process; later
    // tests only reset it.
    static bool moves = false;
    if (!moves) {
        moves = true;
        MoveManager::init();
    }
}

std::vector<std::string>& gameConnConsoleLines() {
    return gLines;
}

// The whole line must match, including its full stop; a part of a line isn't found.
bool gameConnConsoleHas(const std::string& text) {
    for (const std::string& line : gLines)
        if (line == text)
            return true;
    return false;
}

// Calling rfind with position 0 can match only at the very start, so each line is compared with
// the prefix and not searched through.
std::vector<std::string> gameConnConsoleLinesStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : gLines)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// ---- CraftedConnection ----

void CraftedConnection::writeConnectRequest(BitStream* stream) {
    // This calls NetConnection and skips GameConnection's version, so the lines below write the
    // game's part themselves. Their order is the format: a field moved or left out shifts
    // everything the reader takes after it.
    NetConnection::writeConnectRequest(stream);
    stream->writeString(request.gameString.c_str());
    stream->write(request.current);
    stream->write(request.lowest);
    stream->writeString(request.password.c_str());
    // The count goes out ahead of the strings. With an argCount of 2 the request ends with 2,
    // "arg0" and "arg1".
    stream->write(request.argCount);
    for (U32 i = 0; i < request.argCount; i++)
        stream->writeString(("arg" + std::to_string(i)).c_str());
}

void CraftedConnection::writeConnectAccept(BitStream* stream) {
    // A version other than 0 replaces the one GameConnection writes, which again means going round
    // the parent to NetConnection.
    if (request.acceptVersion) {
        NetConnection::writeConnectAccept(stream);
        stream->write(request.acceptVersion);
    } else
        Parent::writeConnectAccept(stream);
}

// ---- TestDataBlock ----

void TestDataBlock::initPersistFields() {
    Parent::initPersistFields();
    addField("value", TypeS32, FIELD_OFFSET(value, TestDataBlock));
    addField("payloadBytes", TypeS32, FIELD_OFFSET(payloadBytes, TestDataBlock));
}

void TestDataBlock::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->write(value);
    stream->write(payloadBytes);
    // The bytes follow from the index and value, so a reader can check them: with value 3 they are
    // 3, 10, 17 and so on, wrapping at 256. A negative payloadBytes is still sent but has no bytes
    // after it.
    for (S32 i = 0; i < payloadBytes; i++)
        stream->write(U8(i * 7 + value));
}

void TestDataBlock::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&value);
    stream->read(&payloadBytes);
    // The size comes from the stream, so it is checked before the resize. The shift binds before
    // the comparison, which makes the limit 1048576 bytes. Beyond it the stream is marked as
    // failed and the old payload stays.
    if (payloadBytes < 0 || payloadBytes > 1 << 20) {
        stream->setError();
        return;
    }
    payload.resize(size_t(payloadBytes));
    for (U8& b : payload)
        stream->read(&b);
}

bool TestDataBlock::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server) {
        // Logged before the failure switches are looked at, so a preload that is made to fail is
        // listed too. Server preloads leave no entry and use up neither counter.
        preloads.push_back(std::string(getClassName()) + " " + std::to_string(getId()) + " " + std::to_string(value));
        if (hungryPreloads > 0) {
            hungryPreloads--;
            // Only the request matters, for 268435456 bytes in one piece; the result is given back
            // at once.
            dFree(dMalloc(dsize_t(256) << 20));
        }
        if (failPreloads > 0) {
            // Each failure uses up one count. With failPreloads at 1 the first client preload
            // fails and a second try passes. The 256 below is the buffer size callers must
            // provide, as makeShape() does.
            failPreloads--;
            std::snprintf(errorBuffer, 256, "TestDataBlock %d cannot load", getId());
            return false;
        }
    }
    return true;
}

// ---- TestShape ----

TestShape::TestShape() {
    // Only objects with this flag are ghosted to clients; without it the client would never see
    // the shape.
    mNetFlags |= Ghostable;
}

void TestShape::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    // The state follows the parent's data, and readPacketData() must take the two in the same
    // order.
    stream->write(state);
}

void TestShape::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    stream->read(&state);
}

U32 TestShape::getPacketDataChecksum(GameConnection* conn) {
    U8 buffer[64];
    BitStream stream(buffer, sizeof(buffer));
    // The sum is taken over the very bytes that would be sent, so whatever is added to the packet
    // data is covered as well. It all has to fit in the 64 bytes above.
    writePacketData(conn, &stream);
    return calculateCRC(buffer, stream.getPosition(), 0xFFFFFFFF);
}

void TestShape::getCameraTransform(F32* pos, MatrixF* mat) {
    *mat = getTransform();
    // The frame moves the camera along x and the value behind pos along z. A shape at (1, 2, 3)
    // with frame 5 and a pos value of 0.5 gives (6, 2, 3.5).
    Point3F p = mat->getPosition();
    p.x += F32(frame);
    p.z += *pos;
    mat->setPosition(p);
}

// Every move with input folds it into the state, so equal states mean the same moves were applied
// in the same order; idle moves change nothing.
void TestShape::processTick(const Move* move) {
    Parent::processTick(move);
    if (!move)
        return;
    // Idle moves are noted here as well, so the list shows gaps in the indices even when the state
    // doesn't change.
    applied.push_back(move->moveIndex);
    // Only qy and the first trigger are looked at. From state 0, a move with qy 20 gives 20, and
    // then one with qy 32 and the trigger gives 20 * 31 + 32 + 100 = 752. The sum is unsigned so
    // that it wraps instead of overflowing.
    if (move->qy != 16 || move->trigger[0])
        state = S32(U32(state) * 31u + U32(move->qy) + (move->trigger[0] ? 100u : 0u));
}

// ---- fixtures ----

void GameConnTest::SetUp() {
    gameConnTestStartUp();
    Sim::init();
    // Cleared after the start-up calls, so the lines they print don't count in the test.
    gLines.clear();
    MoveManager::reset();
    TestDataBlock::failPreloads = 0;
    TestDataBlock::hungryPreloads = 0;
    TestDataBlock::preloads.clear();
    TestShape::frame = 0;
    Con::setVariable("Pref::Server::Password", "");
    CraftedConnection::request = CraftedConnection::Request();
    GameConnection::mLagThresholdMS = 0;
}

void GameConnTest::TearDown() {
    GameConnection::setChaseQueueSize(0);
    while (NetConnection* connection = NetConnection::getConnectionList())
        connection->deleteObject();
    // This pointer is static and would otherwise carry over into the next test.
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
}

std::string GameConnTest::connectLocal(const char* className) {
    GameConnection* client = dynamic_cast<GameConnection*>(ConsoleObject::create(className));
    EXPECT_TRUE(client->registerObject());
    SimObjectPtr<GameConnection> watch(client);
    std::string reason = client->connectLocal();
    // Only a successful connection sets the two members; after a failure they keep their earlier
    // values, so callers check the reason first.
    if (reason.empty()) {
        mClient = client;
        mServer = static_cast<GameConnection*>(NetConnection::getLocalClientConnection());
    }
    return reason;
}

void GameConnTest::exchange(int steps, U32 ms) {
    for (int i = 0; i < steps; i++) {
        // Both clocks move before any work is done, so all of a step sees the same time. The
        // server goes first, which lets the client act on what the server did in the same step.
        Platform::advanceTime(ms);
        Sim::advanceTime(ms);
        gServerProcessList.advanceServerTime(ms);
        GNet->processServer();
        gClientProcessList.advanceClientTime(ms);
        GNet->processClient();
        // The end of a pass, as the main loop's.
        Sim::releaseDeferred();
    }
}

TestShape* GameConnTest::makeShape(const char* name) {
    // The datablock is found by name, so all shapes of a test share one. It is created again in
    // the next test because the simulation is shut down in between.
    ShapeBaseData* data = dynamic_cast<ShapeBaseData*>(Sim::findObject("TestShapeData"));
    if (!data) {
        data = new ShapeBaseData;
        EXPECT_TRUE(data->assignId());
        EXPECT_TRUE(data->registerObject("TestShapeData"));
        Sim::getDataBlockGroup()->addObject(data);
        char error[256] = "";
        EXPECT_TRUE(data->preload(true, error)) << error;
    }
    TestShape* shape = new TestShape;
    // Set before registration so that the shape already has its datablock when it is added to the
    // simulation.
    shape->setDataBlock(data);
    EXPECT_TRUE(name ? shape->registerObject(name) : shape->registerObject());
    return shape;
}

// ---- over the fake network ----

void GameConnNetTest::SetUp() {
    GameConnTest::SetUp();
    mServerNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.1:28000");
    mClientNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.2:28001");
    // Only the server's interface accepts connections; the client's just opens them.
    mServerNet->setAllowsConnections(true);
}

void GameConnNetTest::TearDown() {
    // Connections hold plain pointers to the adapters, so they have to go before the adapters are
    // reset below.
    while (NetConnection* connection = NetConnection::getConnectionList())
        connection->deleteObject();
    GameConnTest::TearDown();
    mServerNet.reset();
    mClientNet.reset();
}

void GameConnNetTest::settle() {
    // Eight rounds with no time passing let messages go back and forth, such as those of the
    // handshake, without bringing any timeout nearer.
    for (int i = 0; i < 8; i++) {
        mNetwork.advance(0);
        mServerNet->pump();
        mClientNet->pump();
    }
}

void GameConnNetTest::step(U32 ms) {
    Platform::advanceTime(ms);
    Sim::advanceTime(ms);
    mNetwork.advance(ms);
    // Datagrams that have arrived are handled before either side processes its connections, and
    // timeouts are checked last, so a packet that came in this step still counts. No game ticks
    // run here.
    mServerNet->pump();
    mClientNet->pump();
    mServerNet->processServer();
    mClientNet->processClient();
    mServerNet->checkTimeouts();
    mClientNet->checkTimeouts();
    // The end of a pass, as the main loop's.
    Sim::releaseDeferred();
}

GameConnection* GameConnNetTest::startClient(const char* className) {
    GameConnection* client = dynamic_cast<GameConnection*>(ConsoleObject::create(className));
    EXPECT_TRUE(client->registerObject());
    client->setNetInterface(mClientNet.get());
    // This only begins the handshake. The connection may be deleted if it fails, so tests that go
    // on using it keep a SimObjectPtr.
    client->connect(&mServerNet->address());
    return client;
}

GameConnection* GameConnNetTest::serverSide() {
    // The server knows its end by the client's address. The result is null before the server has
    // accepted, or when the connection is not a game connection.
    return dynamic_cast<GameConnection*>(NetConnection::lookup(&mClientNet->address(), mServerNet.get()));
}
