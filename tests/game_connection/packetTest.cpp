// The game part of data packets, the lag indicator and the camera settings that travel with it.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "game/processList.h"
#include "game/view/gameTSCtrl.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

namespace {

// A packet body written outside the packet flow; its notification is then handled as a lost
// packet's, so what it carried is sent again. The bits written are returned.
S32 peekPacket(GameConnection* connection, BitStream* stream, bool baseOnly = false) {
    NetConnection::PacketNotify* notify = connection->allocNotify();
    if (baseOnly)
        connection->NetConnection::writePacket(stream, notify);
    else
        connection->writePacket(stream, notify);
    connection->NetConnection::packetDropped(notify);
    delete notify;
    return stream->getCurPos();
}

// The game view's connection: the client end of the test pair.
struct ClientView : GameViewConnection {
    static inline GameConnection* client = nullptr;
    F32 getDamageFlash() override { return 0; }
    F32 getWhiteOut() override { return 0; }
    F32 getBlackOut() override { return 0; }
    bool getControlCameraTransform(F32, MatrixF*) override { return false; }
    ShapeBase* getControlObject() override { return client->getControlObject(); }
    bool getControlCameraFov(F32* fov) override { return client->getControlCameraFov(fov); }
    bool isValidControlCameraFov(F32 fov) override { return client->isValidControlCameraFov(fov); }
    bool setControlCameraFov(F32 fov) override { return client->setControlCameraFov(fov); }
    static GameViewConnection* find() {
        static ClientView view;
        return client ? &view : nullptr;
    }
};

} // namespace

class GamePacketTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        Con::evaluate(R"(
            function GameConnection::onConnect(%this) { %this.activateGhosting(); }
            function GameConnection::initialControlSet(%this) { echo("initialControlSet"); }
            function GameConnection::setLagIcon(%this, %on) { echo("setLagIcon " @ %on); }
        )");
        ASSERT_EQ(connectLocal(), "");
    }
    // Script functions outlive the test; later suites must not meet the deleting ones.
    void TearDown() override {
        Con::evaluate(R"(
            function GameConnection::initialControlSet(%this) { echo("initialControlSet"); }
            function GameConnection::onDrop(%this, %reason) {}
        )");
        GameConnTest::TearDown();
    }
    // A client game part: blend, checksum, no moves, no first person, then the FOV field.
    static void writeClientPart(BitStream* stream, bool fov, S32 value) {
        stream->writeFlag(true);
        stream->write(U32(0));
        stream->writeInt(0, 32);
        stream->writeInt(0, 5);
        stream->writeFlag(false);
        if (stream->writeFlag(fov))
            stream->writeInt(value, 8);
    }
    // Ghosts the shape to the client and makes it the control object on both ends.
    TestShape* controlledShape() {
        TestShape* shape = makeShape();
        mServer->setControlObject(shape);
        exchange(20);
        return shape;
    }
};

TEST_F(GamePacketTest, ServerPartWithoutControlObjectIsThirtySevenBits) {
    exchange(10);
    U8 buffer[1024], baseBuffer[1024];
    BitStream stream(buffer, sizeof(buffer)), base(baseBuffer, sizeof(baseBuffer));
    auto* notify = static_cast<GameConnection::GamePacketNotify*>(mServer->allocNotify());
    mServer->writePacket(&stream, notify);
    EXPECT_EQ(notify->cameraFov, -1);
    mServer->packetDropped(notify);
    delete notify;
    EXPECT_EQ(stream.getCurPos(), 32 + 5 + peekPacket(mServer, &base, true));
    stream.setCurPos(0);
    EXPECT_EQ(U32(stream.readInt(32)), mServer->getLastMoveAck() - U32(mServer->getMoves().size()));
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(stream.readFlag());
}

TEST_F(GamePacketTest, ControlObjectTravelsAsStateOrPosition) {
    TestShape* shape = makeShape();
    mServer->setControlObject(shape);
    // Not yet ghosted: reported as absent.
    {
        U8 buffer[1024];
        BitStream stream(buffer, sizeof(buffer));
        peekPacket(mServer, &stream);
        stream.setCurPos(32);
        EXPECT_FALSE(stream.readFlag()); // screen effects
        EXPECT_FALSE(stream.readFlag()); // control
    }
    gameConnConsoleLines().clear();
    exchange(20);
    TestShape* ghost = dynamic_cast<TestShape*>(mClient->getControlObject());
    ASSERT_NE(ghost, nullptr);
    EXPECT_NE(ghost, shape);
    EXPECT_EQ(gameConnConsoleLinesStarting("initialControlSet").size(), 1u);
    // The client's checksum now matches: position only, and it becomes the compression point.
    shape->state = ghost->state = 5;
    exchange(3);
    {
        U8 buffer[1024];
        BitStream stream(buffer, sizeof(buffer));
        peekPacket(mServer, &stream);
        stream.setCurPos(32);
        EXPECT_FALSE(stream.readFlag());
        EXPECT_TRUE(stream.readFlag());  // control
        EXPECT_FALSE(stream.readFlag()); // state differs
        Point3F position;
        stream.read(&position.x);
        stream.read(&position.y);
        stream.read(&position.z);
        EXPECT_EQ(position, shape->getPosition());
    }
    // A difference sends the index and the state; the client takes it.
    shape->state = 1234;
    exchange(3);
    EXPECT_EQ(ghost->state, 1234);
    EXPECT_EQ(gameConnConsoleLinesStarting("initialControlSet").size(), 1u);
}

TEST_F(GamePacketTest, ScreenEffectsReachTheClient) {
    TestShape* shape = controlledShape();
    struct Case {
        F32 flash, whiteOut;
    } cases[] = {{0.5f, 0}, {0, 1.2f}, {1, 1.5f}, {0, 0}};
    for (const Case& c : cases) {
        shape->flash = c.flash;
        shape->whiteOut = c.whiteOut;
        exchange(2);
        EXPECT_NEAR(mClient->getDamageFlash(), c.flash, 1.0 / 127);
        EXPECT_NEAR(mClient->getWhiteOut(), c.whiteOut, 1.5 / 127);
    }
}

TEST_F(GamePacketTest, ServerClampsAReceivedFieldOfView) {
    TestShape* shape = makeShape();
    mServer->setControlObject(shape);
    struct Case {
        S32 sent;
        F32 applied;
    } cases[] = {{0, 1}, {200, 179}, {255, 179}, {45, 45}};
    for (const Case& c : cases) {
        U8 buffer[64] = {};
        BitStream stream(buffer, sizeof(buffer));
        writeClientPart(&stream, true, c.sent);
        stream.setCurPos(0);
        mServer->readPacket(&stream);
        EXPECT_STREQ(NetConnection::getLastError(), "");
        EXPECT_EQ(shape->fov, c.applied) << c.sent;
        // The object took the value, so nothing is echoed back.
        EXPECT_FALSE(mServer->isCameraFovChanged()) << c.sent;
    }
}

TEST_F(GamePacketTest, LostPacketsSendTheFieldOfViewAgain) {
    TestShape* shape = controlledShape();
    // Server: only a packet that carried a field of view brings it back when lost.
    mServer->setControlCameraFov(70);
    auto writeOne = [](GameConnection* c) {
        U8 buffer[1024];
        BitStream stream(buffer, sizeof(buffer));
        auto* notify = static_cast<GameConnection::GamePacketNotify*>(c->allocNotify());
        c->writePacket(&stream, notify);
        return notify;
    };
    auto* carried = writeOne(mServer);
    EXPECT_EQ(carried->cameraFov, 70);
    auto* plain = writeOne(mServer);
    EXPECT_EQ(plain->cameraFov, -1);
    mServer->packetDropped(plain);
    EXPECT_FALSE(mServer->isCameraFovChanged());
    mServer->packetDropped(carried);
    EXPECT_TRUE(mServer->isCameraFovChanged());
    delete carried;
    delete plain;
    // Client: every lost packet does.
    auto* clientPacket = writeOne(mClient);
    EXPECT_EQ(clientPacket->cameraFov, 0);
    EXPECT_FALSE(mClient->isCameraFovChanged());
    mClient->packetDropped(clientPacket);
    EXPECT_TRUE(mClient->isCameraFovChanged());
    delete clientPacket;
    (void)shape;
}

TEST_F(GamePacketTest, FieldOfViewAndFirstPersonTravelBothWays) {
    TestShape* shape = controlledShape();
    TestShape* ghost = dynamic_cast<TestShape*>(mClient->getControlObject());
    ASSERT_NE(ghost, nullptr);
    mClient->setControlCameraFov(60);
    mClient->setFirstPerson(false);
    exchange(3);
    EXPECT_EQ(shape->fov, 60.0f);
    EXPECT_FALSE(mServer->getFirstPersonSetting());
    EXPECT_FALSE(mClient->isCameraFovChanged());
    mServer->setControlCameraFov(100);
    mServer->setFirstPerson(true);
    exchange(3);
    EXPECT_EQ(ghost->fov, 100.0f);
    EXPECT_EQ(GameGetCameraFov(), 100.0f); // the game view takes the received value, unzoomed
    EXPECT_EQ(GameGetCameraTargetFov(), 100.0f);
    EXPECT_TRUE(mClient->getFirstPersonSetting());
    EXPECT_FALSE(mServer->isCameraFovChanged());
}

// The server end applies a received field of view to the control object only: on a local pair
// the game's view is the client's, and a zoom running there goes on to its target.
TEST_F(GamePacketTest, ServerEndLeavesTheGameViewsFieldOfViewAlone) {
    TestShape* shape = controlledShape();
    GameSetCameraFov(40);
    GameSetCameraTargetFov(10);
    mClient->setControlCameraFov(39);
    exchange(3);
    EXPECT_EQ(shape->fov, 39.0f);
    EXPECT_FALSE(mServer->isCameraFovChanged());
    EXPECT_EQ(GameGetCameraFov(), 40.0f);
    EXPECT_EQ(GameGetCameraTargetFov(), 10.0f);
}

// A zoom on the client of a local pair, whose every step travels to the server, runs to its
// target at the zoom speed.
TEST_F(GamePacketTest, ZoomOnALocalPairReachesItsTarget) {
    TestShape* shape = controlledShape();
    ClientView::client = mClient;
    setGameViewConnectionFinder(ClientView::find);
    GameSetCameraFov(40);
    GameUpdateCameraFov();
    Con::evaluate("setZoomSpeed(2000); setFov(10);");
    // 90 degrees per 2000 ms: 30 degrees take 667 ms, 21 frames of 32 ms.
    U32 frames = 0;
    while (GameGetCameraFov() > 10.0f && frames < 60) {
        exchange(1);
        GameUpdateCameraFov();
        ++frames;
    }
    setGameViewConnectionFinder(nullptr);
    ClientView::client = nullptr;
    EXPECT_EQ(GameGetCameraFov(), 10.0f);
    EXPECT_EQ(frames, 21u);
    exchange(3);
    EXPECT_EQ(shape->fov, 10.0f);
    EXPECT_EQ(GameGetCameraFov(), 10.0f);
    Con::evaluate("setZoomSpeed(500);");
}

TEST_F(GamePacketTest, CameraObjectFollowsTheServer) {
    controlledShape();
    GameSetCameraFov(33.0f);
    TestShape* camera = makeShape();
    mServer->setCameraObject(camera);
    exchange(20);
    ShapeBase* ghostCamera = nullptr;
    mClient->setFirstPerson(false);
    ghostCamera = mClient->getCameraObject();
    ASSERT_NE(ghostCamera, nullptr);
    EXPECT_NE(ghostCamera, mClient->getControlObject());
    // The client's game view starts at the camera object's default field of view.
    EXPECT_EQ(GameGetCameraFov(), ghostCamera->getDefaultCameraFov());
    mServer->setCameraObject(nullptr);
    exchange(3);
    EXPECT_EQ(mClient->getCameraObject(), mClient->getControlObject());
}

// Decided deviation: an index that names no object on the client is an invalid packet.
TEST_F(GamePacketTest, GhostIndexNamingNothingIsAnInvalidPacket_DecidedDeviation) {
    for (bool camera : {false, true}) {
        U8 buffer[64] = {};
        BitStream stream(buffer, sizeof(buffer));
        stream.writeInt(0, 32);
        stream.writeFlag(false);
        if (camera) {
            stream.writeFlag(false); // no control object
            stream.writeFlag(true);
        } else {
            stream.writeFlag(true);
            stream.writeFlag(true);
        }
        stream.writeInt(4000, 12);
        stream.setCurPos(0);
        NetConnection::setLastError("%s", "");
        mClient->readPacket(&stream);
        EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.") << camera;
        EXPECT_EQ(mClient->getControlObject(), nullptr);
    }
}

TEST_F(GamePacketTest, LagIndicatorOnTheSimulationClock) {
    gameConnConsoleLines().clear();
    Sim::advanceTime(1);
    mClient->detectLag();
    mClient->detectLag();
    EXPECT_TRUE(mClient->isShowingLag());
    GameConnection::mLagThresholdMS = 100;
    mClient->detectLag();
    EXPECT_FALSE(mClient->isShowingLag());
    Sim::advanceTime(99);
    mClient->detectLag();
    EXPECT_FALSE(mClient->isShowingLag());
    Sim::advanceTime(1);
    mClient->detectLag();
    EXPECT_TRUE(mClient->isShowingLag());
    // An acknowledgement resets the gap.
    NetConnection::PacketNotify* notify = mClient->allocNotify();
    mClient->packetReceived(notify);
    delete notify;
    mClient->detectLag();
    EXPECT_FALSE(mClient->isShowingLag());
    EXPECT_EQ(gameConnConsoleLinesStarting("setLagIcon"),
              (std::vector<std::string>{"setLagIcon true", "setLagIcon false", "setLagIcon true", "setLagIcon false"}));
}

TEST_F(GamePacketTest, AcknowledgementTrimsTheClientQueue) {
    TestShape* shape = controlledShape();
    (void)shape;
    MoveManager::mForwardAction = 1;
    exchange(10);
    MoveManager::reset();
    exchange(10);
    EXPECT_EQ(mClient->getFirstMoveIndex(), mClient->getLastMoveAck());
    EXPECT_LE(mClient->getMoves().size(), 30u);
    EXPECT_GE(mClient->getNextLocalMove(), mClient->getLastMoveAck());
}

// Scripts may delete the control object from the callbacks that concern it (ASan build).
// Decided deviation: once the client's script has deleted the ghost the server goes on naming as
// its control object, the next packet is an invalid one and the client's connection goes; the
// server's end of the local pair hears it as from a network peer, and its onDrop deletes the
// control object.
TEST_F(GamePacketTest, CallbacksMayDeleteTheControlObject_DecidedDeviationGoneGhostIsAnInvalidPacket) {
    Con::evaluate(R"(
        function GameConnection::initialControlSet(%this) {
            echo("initialControlSet");
            %this.getControlObject().delete();
        }
        function GameConnection::onDrop(%this, %reason) {
            echo("onDrop " @ %reason @ " control " @ %this.getControlObject());
            %control = %this.getControlObject();
            %control.delete();
        }
    )");
    SimObjectPtr<TestShape> shape(makeShape());
    const U32 shapeId = shape->getId();
    mServer->setControlObject(shape);
    SimObjectPtr<GameConnection> client(mClient);
    exchange(20);
    EXPECT_EQ(gameConnConsoleLinesStarting("initialControlSet").size(), 1u);
    exchange(10);
    EXPECT_EQ(gameConnConsoleLinesStarting("Connection error: Invalid packet.").size(), 1u);
    EXPECT_FALSE(client);
    EXPECT_EQ(gameConnConsoleLinesStarting("onDrop"),
              std::vector<std::string>{"onDrop  control " + std::to_string(shapeId)});
    EXPECT_FALSE(shape);
    mClient = mServer = nullptr;
    // Both deletes reached an object: none was refused as an unknown command.
    for (const std::string& line : gameConnConsoleLines())
        EXPECT_EQ(line.find("Unknown command delete"), std::string::npos) << line;
    exchange(3);
}
