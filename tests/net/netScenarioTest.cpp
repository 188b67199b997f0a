// One whole session over the fake network with 20 % loss: the connect handshake, ghosting
// activation with ghost-always objects, a hundred ordinary objects created, changed and deleted,
// remote commands both ways, and a demo recorded by the client that replays to the same ghosts.
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "net/netInterface.h"
#include "net/netObject.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A piece on the board: square, colour and move count, one mask bit each.
class ScenarioPiece : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(ScenarioPiece)
    static constexpr U32 FieldCount = 3;
    ScenarioPiece() { mNetFlags |= Ghostable; }
    void setField(U32 field, U32 value) {
        fields[field] = value;
        setMaskBits(1u << field);
    }
    U32 packUpdate(NetConnection*, U32 mask, BitStream* stream) override {
        for (U32 i = 0; i < FieldCount; i++)
            if (stream->writeFlag(mask & (1u << i)))
                stream->writeInt(S32(fields[i]), 32);
        return 0;
    }
    void unpackUpdate(NetConnection*, BitStream* stream) override {
        for (U32 i = 0; i < FieldCount; i++)
            if (stream->readFlag())
                fields[i] = U32(stream->readInt(32));
    }
    std::string serialise() const {
        char text[96];
        std::snprintf(text, sizeof(text), "%s %u %u %u", getClassName(), fields[0], fields[1], fields[2]);
        return text;
    }
    U32 fields[FieldCount] = {};
};

// The board and the camera: scoped always, ghosted during activation.
class ScenarioFixture : public ScenarioPiece {
    typedef ScenarioPiece Parent;

public:
    DECLARE_CLASS_RECORD(ScenarioFixture)
    ScenarioFixture() { mNetFlags |= ScopeAlways; }
};

IMPLEMENT_NET_CLASS_RECORD(ScenarioPiece, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject,
                           0);
IMPLEMENT_NET_CLASS_RECORD(ScenarioFixture, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject,
                           0);
NetTestClassRegistrar gPieceClass(&ScenarioPiece::dynClassRep);
NetTestClassRegistrar gFixtureClass(&ScenarioFixture::dynClassRep);

// Scopes exactly the objects in its list.
class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    std::vector<NetObject*> objects;
};

// Index and state of every ghost a connection holds, sorted.
std::vector<std::string> ghostState(const NetConnection* connection) {
    std::vector<std::string> out;
    for (S32 i = 0; i < S32(NetConnection::MaxGhostCount); i++)
        if (const auto* ghost = dynamic_cast<const ScenarioPiece*>(connection->resolveGhost(i)))
            out.push_back(std::to_string(i) + " " + ghost->serialise());
    return out;
}

// Keeps the ghosts it replayed to the moment playback ends (the connection goes with it).
class ReplayConnection : public TestConnection {
public:
    void demoPlaybackComplete() override {
        TestConnection::demoPlaybackComplete();
        finalState = ghostState(this);
    }
    static std::vector<std::string> finalState;
};
std::vector<std::string> ReplayConnection::finalState;

class NetScenarioTest : public LocalPairTest {
protected:
    static constexpr S32 FixtureCount = 2;
    void SetUp() override {
        LocalPairTest::SetUp();
        gRandGen.setSeed(99);
        mFiles = std::make_unique<NetTestFiles>();
        mServerNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.1:28000");
        mClientNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.2:28001");
        FakeNetwork::Conditions lossy;
        lossy.loss = 0.2;
        lossy.latencyMs = 20;
        mNetwork.setConditions(lossy);
        Con::evaluate("$moves = \"\"; $shown = \"\";"
                      "function serverCmdMove(%client, %from, %to) { $moves = $moves @ %from @ %to @ \";\"; }"
                      "function clientCmdShow(%text) { $shown = $shown @ %text @ \";\"; }");
    }
    void TearDown() override {
        TestConnection::deleteAll();
        mFiles.reset();
        LocalPairTest::TearDown();
    }

    // One frame: both ends send, the network carries the datagrams for 32 ms, both ends read.
    // The client sends at its own pace, as a game client does: the unforced path records its send
    // ticks into a demo, so that playback sends (and acknowledges) as the recording did.
    void step() {
        Platform::advanceTime(32);
        Sim::advanceTime(32);
        mServerNet->processServer();
        if (mClient && mClient->isEstablished())
            mClient->checkPacketSend(false);
        mNetwork.advance(32);
        mServerNet->pump();
        mClientNet->pump();
        mServerNet->checkTimeouts();
        mClientNet->checkTimeouts();
    }
    template <class Done> bool runUntil(Done done, int limit) {
        for (int i = 0; i < limit; i++) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    template <class T> T* make(U32 id) {
        T* object = new T;
        object->fields[0] = id;
        object->fields[1] = id % 2;
        EXPECT_TRUE(object->registerObject());
        Sim::getRootGroup()->addObject(object);
        return object;
    }

    std::vector<std::string> serverState() const {
        std::vector<std::string> out;
        for (ScenarioPiece* object : mLive)
            out.push_back(std::to_string(mServer->getGhostIndex(object)) + " " + object->serialise());
        return out;
    }
    bool converged() const {
        std::vector<std::string> expected = serverState();
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> actual = ghostState(mClient);
        std::sort(actual.begin(), actual.end());
        // Ghost-always objects are not counted as active ghosts.
        return mClient->getGhostsActive() == S32(mLive.size()) - FixtureCount && actual == expected;
    }

    FakeNetwork mNetwork{2026};
    std::unique_ptr<FakeNetAdapter> mServerNet, mClientNet;
    std::unique_ptr<NetTestFiles> mFiles;
    ListScope* mScope = nullptr;
    std::vector<ScenarioPiece*> mLive;
};

} // namespace

TEST_F(NetScenarioTest, HandshakeActivationGhostingCommandsAndDemoUnderLoss) {
    // Handshake, with its own retries against the loss.
    mClient = new TestConnection;
    ASSERT_TRUE(mClient->registerObject());
    mClient->setNetInterface(mClientNet.get());
    mClient->connect(&mServerNet->address());
    ASSERT_TRUE(runUntil([&] { return mClient->isEstablished(); }, 300));
    mServer = static_cast<TestConnection*>(NetConnection::lookup(&mClientNet->address(), mServerNet.get()));
    ASSERT_NE(mServer, nullptr);
    ASSERT_TRUE(mServer->isEstablished());

    // Activation: two ghost-always objects and sixty pieces already on the board.
    mScope = new ListScope;
    ASSERT_TRUE(mScope->registerObject());
    Sim::getRootGroup()->addObject(mScope);
    for (S32 i = 0; i < FixtureCount; i++)
        mLive.push_back(make<ScenarioFixture>(U32(1000 + i)));
    for (U32 i = 0; i < 60; i++) {
        mLive.push_back(make<ScenarioPiece>(i));
        mScope->objects.push_back(mLive.back());
    }
    mServer->setGhostFrom(true);
    mServer->setScopeObject(mScope);
    mClient->setGhostTo(true);
    mServer->activateGhosting();
    ASSERT_TRUE(runUntil([&] { return mServer->isGhosting() && converged(); }, 2000));
    EXPECT_EQ(mServer->getGhostIndex(mLive[0]), 4094);
    EXPECT_EQ(mServer->getGhostIndex(mLive[1]), 4095);

    // The client records from here; the start block carries the ghosts it has.
    ASSERT_TRUE(mClient->startDemoRecord("demos/session.dem"));

    // Forty more pieces (a hundred in all), changes to many, ten taken off the board.
    for (U32 i = 60; i < 100; i++) {
        mLive.push_back(make<ScenarioPiece>(i));
        mScope->objects.push_back(mLive.back());
    }
    for (size_t i = 2; i < mLive.size(); i += 3)
        mLive[i]->setField(2, U32(i * 7));
    step();
    for (int i = 0; i < 10; i++) {
        ScenarioPiece* taken = mLive[size_t(5 + 9 * i)];
        mScope->objects.erase(std::find(mScope->objects.begin(), mScope->objects.end(), taken));
        mLive.erase(std::find(mLive.begin(), mLive.end(), taken));
        taken->deleteObject();
    }
    mLive[2]->setField(0, 77);
    mLive[3]->setField(1, 5);

    // Remote commands both ways, several in one frame.
    Con::evaluate("commandToServer('Move', \"e2\", \"e4\"); commandToServer('Move', \"g8\", \"f6\");");
    Con::evaluate(("commandToClient(" + std::string(mServer->getIdString()) + ", 'Show', \"check\");").c_str());
    ASSERT_TRUE(runUntil(
        [&] {
            return converged() && std::string(Con::getVariable("moves")) == "e2e4;g8f6;" &&
                   std::string(Con::getVariable("shown")) == "check;";
        },
        3000));
    EXPECT_EQ(mLive.size(), 92u);
    EXPECT_GT(mNetwork.dropped(), 0u);
    EXPECT_TRUE(mClient->errors.empty());
    EXPECT_TRUE(mServer->errors.empty());
    mClient->stopRecording();
    const std::vector<std::string> recorded = ghostState(mClient);

    // The demo alone brings a fresh connection to the same ghosts and runs the command again.
    Con::setVariable("shown", "");
    ReplayConnection* player = new ReplayConnection;
    ASSERT_TRUE(player->registerObject());
    player->setIsConnectionToServer(); // plays the client's part, as the recording end did
    SimObjectPtr<NetConnection> watch(player);
    ASSERT_TRUE(player->replayDemoRecord("demos/session.dem"));
    for (int i = 0; i < 100000 && watch; i++)
        if (!player->processNextBlock())
            break;
    EXPECT_FALSE(watch);
    EXPECT_EQ(ReplayConnection::finalState, recorded);
    EXPECT_EQ(std::string(Con::getVariable("shown")), "check;");
}
