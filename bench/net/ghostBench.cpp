// One server packet's ghost work: the scoping pass, the priority sort and the ghost section, for
// the chess scene's 35 ghosts, a busy 400 and a full table of 4,096, every ghost with a changed
// transform. The frame is 16.7 ms; the chess scene's packet must take a small part of it.
#include <benchmark/benchmark.h>

#include "core/bitStream.h"
#include "net/netConnection.h"
#include "net/netObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <vector>

namespace {

// A piece: position (3 x 32 bits) and rotation (4 x 16 bits) under one mask bit.
class BenchPiece : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(BenchPiece)
    BenchPiece() { mNetFlags |= Ghostable; }
    U32 packUpdate(NetConnection*, U32 mask, BitStream* stream) override {
        if (stream->writeFlag(mask & 1)) {
            for (F32 value : position)
                stream->write(value);
            for (F32 value : rotation)
                stream->writeSignedFloat(value, 16);
        }
        return 0;
    }
    F32 position[3] = {1, 2, 3};
    F32 rotation[4] = {0, 0, 1, 0.5f};
};
IMPLEMENT_NET_CLASS_RECORD(BenchPiece, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);

class BenchConnection : public NetConnection {
public:
    void start() {
        setGhostFrom(true);
        resetGhostOrder(0);
        setScoping(true);
        setGhosting(true);
    }
};

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        AbstractClassRep::registerClassRep(&BenchPiece::dynClassRep);
        Con::init();
        Sim::initializeClassRegistry();
        return true;
    }();
    (void)started;
}

void BM_ServerGhostPacket(benchmark::State& state) {
    startUp();
    Sim::init();
    const int count = int(state.range(0));
    BenchConnection* connection = new BenchConnection;
    connection->registerObject();
    connection->start();
    NetObject* scope = new NetObject;
    scope->registerObject();
    Sim::getRootGroup()->addObject(scope);
    connection->setScopeObject(scope);
    std::vector<BenchPiece*> pieces;
    for (int i = 0; i < count; i++) {
        pieces.push_back(new BenchPiece);
        pieces.back()->registerObject();
        Sim::getRootGroup()->addObject(pieces.back());
    }

    static U8 buffer[10000];
    BitStream stream(buffer, sizeof(buffer));
    // Create every ghost first, so that the measured packets carry updates.
    for (int i = 0; i < 30; i++) {
        stream.setPosition(0);
        NetConnection::PacketNotify notify;
        connection->ghostWritePacket(&stream, &notify);
        connection->ghostPacketReceived(&notify);
    }

    S64 bits = 0;
    for (auto _ : state) {
        for (BenchPiece* piece : pieces)
            piece->setMaskBits(1);
        NetObject::collapseDirtyList();
        stream.setPosition(0);
        NetConnection::PacketNotify notify;
        connection->ghostWritePacket(&stream, &notify);
        bits = stream.getCurPos();
        connection->ghostPacketReceived(&notify);
    }
    state.counters["bits"] = double(bits);
    state.counters["ghosts"] = count;
    connection->deleteObject();
    Sim::shutdown();
}
BENCHMARK(BM_ServerGhostPacket)->Arg(35)->Arg(400)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
