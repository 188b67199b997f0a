// One data packet written and read on a local pair, carrying 20 events, and the whole network
// step (both sides) under the same load; bits per packet as a counter. Goal: the network step
// well under 1 ms of the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "net/netConnection.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/platformTime.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace {

// A small game event: a square and a piece, as a move notice would carry them.
class BenchEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(BenchEvent)
    BenchEvent() = default;
    BenchEvent(GuaranteeType type, U32 value) : mValue(value) { mGuaranteeType = type; }
    void write(NetConnection* c, BitStream* s) override { pack(c, s); }
    void pack(NetConnection*, BitStream* s) override {
        s->writeInt(S32(mValue & 63), 6);
        s->writeInt(S32(mValue >> 6 & 15), 4);
        s->write(mValue);
    }
    void unpack(NetConnection*, BitStream* s) override {
        s->readInt(6);
        s->readInt(4);
        s->read(&mValue);
    }
    void process(NetConnection*) override { benchmark::DoNotOptimize(mValue); }
    U32 mValue = 0;
};
IMPLEMENT_CO_NETEVENT(BenchEvent, NetEvent::DirAny);

class BenchConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(BenchConnection)
    bool canRemoteCreate() override { return true; }
    void onConnectionEstablished(bool isInitiator) override {
        if (isInitiator)
            setIsConnectionToServer();
    }
};
IMPLEMENT_CLASS_RECORD(BenchConnection);

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    AbstractClassRep::registerClassRep(&BenchEvent::dynClassRep);
    AbstractClassRep::registerClassRep(&BenchConnection::dynClassRep);
    Con::init();
    netInit();
    NetStringTable::create();
    Sim::initializeClassRegistry();
    Sim::init();
}

constexpr int EventsPerPacket = 20;

// 20 events: mostly ordered, some guaranteed and unguaranteed, as a game's traffic mixes them.
void postLoad(NetConnection* from, U32 base) {
    for (int i = 0; i < EventsPerPacket; i++) {
        const NetEvent::GuaranteeType type = i % 5 == 3   ? NetEvent::Guaranteed
                                             : i % 5 == 4 ? NetEvent::Unguaranteed
                                                          : NetEvent::GuaranteedOrdered;
        from->postNetEvent(new BenchEvent(type, base + U32(i)));
    }
}

BenchConnection* makePair(NetConnection** server) {
    BenchConnection* client = new BenchConnection;
    client->registerObject();
    client->connectLocal();
    *server = NetConnection::getLocalClientConnection();
    return client;
}

// The client writes one packet with 20 events and the server reads it inside the send; the
// server's answer carries the acknowledgement back.
void BM_NetPacketWithTwentyEvents(benchmark::State& state) {
    startUp();
    NetConnection* server = nullptr;
    BenchConnection* client = makePair(&server);
    U32 base = 0;
    double bits = 0;
    for (auto _ : state) {
        postLoad(client, base);
        base += EventsPerPacket;
        client->checkPacketSend(true);
        bits += 8.0 * Con::getIntVariable("Stats::netBitsSent");
        server->checkPacketSend(true);
    }
    state.counters["bitsPerPacket"] = benchmark::Counter(bits / double(state.iterations()));
    client->deleteObject();
    server->deleteObject();
}
BENCHMARK(BM_NetPacketWithTwentyEvents)->Unit(benchmark::kMicrosecond);

// The network step of one frame: the server side's packets, then the client side's.
void BM_NetStepWithTwentyEvents(benchmark::State& state) {
    startUp();
    NetConnection* server = nullptr;
    BenchConnection* client = makePair(&server);
    U32 base = 0;
    for (auto _ : state) {
        postLoad(client, base);
        postLoad(server, base);
        base += EventsPerPacket;
        Platform::advanceTime(16);
        GNet->processServer();
        GNet->processClient();
    }
    client->deleteObject();
    server->deleteObject();
}
BENCHMARK(BM_NetStepWithTwentyEvents)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
