// Shared pieces of the game connection tests: start-up with the game classes, a console capture,
// a shape the connection can control, a datablock with a payload, and a fixture that runs the
// simulation on an injected clock with local pairs or over the fake network.
#pragma once

#include "game/connection/gameConnection.h"
#include "game/shapes/shapeBase.h"
#include "net/netInterface.h"
#include "sim/simDataBlock.h"

#include "../net/fakeNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

void gameConnTestStartUp();
std::vector<std::string>& gameConnConsoleLines();
bool gameConnConsoleHas(const std::string& text);
std::vector<std::string> gameConnConsoleLinesStarting(const std::string& prefix);

// A datablock with a number and a payload of any size; its preload can be made to fail.
class TestDataBlock : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(TestDataBlock)
    static void initPersistFields();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    bool preload(bool server, char* errorBuffer) override;

    S32 value = 0;
    S32 payloadBytes = 0;
    std::vector<U8> payload;
    static S32 failPreloads;
    // Client preloads that ask for more memory than the heaps hold.
    static S32 hungryPreloads;
    static std::vector<std::string> preloads;
};

// Another datablock class, for replacement by id.
class OtherDataBlock : public TestDataBlock {
    typedef TestDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(OtherDataBlock)
};

// A shape whose packet data is a number, that can control another shape and whose field of view
// has limits of its own.
class TestShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(TestShape)
    TestShape();
    ShapeBase* getControlObject() override { return mControlled; }
    void setControlObject(ShapeBase* object) override { mControlled = object; }
    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;
    U32 getPacketDataChecksum(GameConnection* conn) override;
    void getCameraTransform(F32* pos, MatrixF* mat) override;
    F32 getCameraFov() override { return fov; }
    void setCameraFov(F32 f) override { fov = f < fovMin ? fovMin : f > fovMax ? fovMax : f; }
    bool isValidCameraFov(F32 f) override { return f >= fovMin && f <= fovMax; }
    F32 getDefaultCameraFov() override { return 75; }
    F32 getDamageFlash() const override { return flash; }
    F32 getWhiteOut() const override { return whiteOut; }
    void processTick(const Move* move) override;
    void interpolateTick(F32) override {}

    SimObjectPtr<ShapeBase> mControlled;
    S32 state = 0;
    // Moves applied, in order, by their index.
    std::vector<U32> applied;
    F32 fov = 90;
    F32 fovMin = 1, fovMax = 179;
    F32 flash = 0;
    F32 whiteOut = 0;
    // The camera transform is the object's position plus (frame, 0, 0).
    static S32 frame;
};

// A game connection whose request and acceptance can be made wrong on purpose; the partner of a
// local pair and the connection a server makes for a peer are of the same class.
class CraftedConnection : public GameConnection {
    typedef GameConnection Parent;

public:
    DECLARE_CLASS_RECORD(CraftedConnection)
    struct Request {
        std::string gameString = GameProtocol::GameString;
        U32 current = GameProtocol::CurrentProtocolVersion;
        U32 lowest = GameProtocol::MinRequiredProtocolVersion;
        std::string password;
        U32 argCount = 0;
        // 0: write the connection's own version.
        U32 acceptVersion = 0;
    };
    static Request request;
    void writeConnectRequest(BitStream* stream) override;
    void writeConnectAccept(BitStream* stream) override;
};

class GameConnTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A local pair from a new client connection; the reason, empty on success.
    std::string connectLocal(const char* className = "GameConnection");
    // Steps of `ms`: the server's ticks and packets, then the client's.
    void exchange(int steps, U32 ms = 32);
    // A shape registered on the server side (a datablock is made once).
    TestShape* makeShape(const char* name = nullptr);

    GameConnection* mClient = nullptr;
    GameConnection* mServer = nullptr;
};

// A network interface whose datagrams travel over the fake network.
class FakeNetAdapter : public NetInterface {
public:
    FakeNetAdapter(FakeNetwork* network, const char* address) : mEndpoint(network->addInterface(address)) {}
    const NetAddress& address() const { return mEndpoint->address(); }
    Net::Error sendto(const NetAddress* address, const U8* data, S32 size) override {
        return mEndpoint->sendto(address, data, size);
    }
    bool compareAddresses(const NetAddress* a, const NetAddress* b) override {
        return FakeNetwork::compareAddresses(*a, *b);
    }
    bool stringToAddress(const char* text, NetAddress* address) override {
        return FakeNetwork::stringToAddress(text, address);
    }
    void addressToString(const NetAddress* address, char out[256]) override {
        std::snprintf(out, 256, "%s", FakeNetwork::addressToString(*address).c_str());
    }
    U32 secureRandomWord() override { return mNextRandom++; }
    void pump() {
        U8 buffer[10000];
        S32 size = 0;
        NetAddress from;
        while (mEndpoint->recv(buffer, sizeof(buffer), &size, &from) == Net::NoError)
            processPacket(&from, buffer, size);
    }

private:
    FakeNetInterface* mEndpoint;
    U32 mNextRandom = 0x4321;
};

// Two interfaces on the fake network: a client at 10.0.0.2 and a server at 10.0.0.1.
class GameConnNetTest : public GameConnTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void settle();
    void step(U32 ms);
    // Starts a client connection to the server; the handshake runs in settle().
    GameConnection* startClient(const char* className = "GameConnection");
    GameConnection* serverSide();

    FakeNetwork mNetwork{3};
    std::unique_ptr<FakeNetAdapter> mServerNet, mClientNet;
};
