// Start-up, console capture and connection classes shared by the network tests.
#pragma once

#include "net/netConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class NetInterface;

// Registers the network classes and every test class, starts the console and the class
// registry, once per test program.
void netTestStartUp();
// A test class registers itself (at static initialisation) before the registry starts.
struct NetTestClassRegistrar {
    explicit NetTestClassRegistrar(AbstractClassRep* rep);
};

std::vector<std::string>& netTestConsoleLines();
// Console lines that start with the prefix.
std::vector<std::string> netTestConsoleLinesStarting(const std::string& prefix);
bool netTestConsoleHas(const std::string& text);

// A connection class the local pairing and the handshake may create. The initiating end takes
// the client's part: it is the connection to the server.
class TestConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(TestConnection)
    TestConnection();
    ~TestConnection() override;
    // Deletes every test connection still alive and every established connection (they belong
    // to no group that would).
    static void deleteAll();
    bool canRemoteCreate() override { return true; }
    void onConnectionEstablished(bool isInitiator) override;
    void connectionError(const char* message) override { errors.push_back(message); }
    void onConnectionRejected(const char* reason) override;
    void onConnectTimedOut() override;
    void onTimedOut() override;
    void onDisconnect(const char* reason) override;
    void demoPlaybackComplete() override;
    void fileDownloadSegmentComplete() override { events.push_back("segment complete"); }

    std::vector<std::string> errors;
    int initiator = -1;
    static std::vector<std::string> events;
};

#include "fakeNetwork.h"
#include "net/netInterface.h"

// A network interface whose datagrams travel over the fake network.
class FakeNetAdapter : public NetInterface {
public:
    FakeNetAdapter(FakeNetwork* network, const char* address) : mEndpoint(network->addInterface(address)) {}
    FakeNetInterface* endpoint() const { return mEndpoint; }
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
    void addressToString(const NetAddress* address, char out[256]) override;
    U32 secureRandomWord() override { return mNextRandom++; }
    // Hands every datagram that has arrived to the interface.
    void pump();

    U32 mNextRandom = 0x1234;

private:
    FakeNetInterface* mEndpoint;
};

// A temporary directory mounted as the disc, and another as the write directory, with a
// resource manager over them.
class NetTestFiles {
public:
    NetTestFiles();
    ~NetTestFiles();
    std::string discPath(const std::string& name) const;
    std::string writePath(const std::string& name) const;
    // Files written to the disc appear once the disc is mounted again.
    void writeDiscFile(const std::string& name, const std::string& bytes) const;
    void remountDisc() const;
    static std::string readHostFile(const std::string& path);

private:
    std::string mRoot;
};

// A running simulation with the console and connection events cleared; test connections are
// deleted afterwards. makePair joins a local pair of translating test connections.
class LocalPairTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void makePair();
    // Steps of 32 ms: the server side's packets, then the client side's.
    virtual void exchange(int steps);

    TestConnection* mClient = nullptr;
    TestConnection* mServer = nullptr;
};
