// One game packet each way on the local pair with a shape as control object: the client writes 30
// new moves (with its control checksum) and the server reads them and takes them off its queue;
// the server then writes the control object's full state (its energy changes every round, so the
// checksums disagree) and the client reads it. The time per iteration is one round, to be held
// against the 16.7-ms frame; "bits per round" counts both packets.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/moveManager.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "net/netConnection.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        audioRegisterDataBlocks();
        SceneObject::registerClass();
        GameBase::registerClasses();
        ShapeBase::registerClasses();
        registerGameConnectionClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        Con::evaluate("function GameConnection::onConnect(%this) { %this.transmitDataBlocks(1); }"
                      "function GameConnection::onDataBlocksDone(%this, %seq) { %this.activateGhosting(); }"
                      "datablock ShapeBaseData(BenchShapeData) { maxEnergy = 100; };",
                      false, nullptr);
        return true;
    }();
    (void)started;
}

void step(U32 ms) {
    Platform::advanceTime(ms);
    Sim::advanceTime(ms);
    gServerProcessList.advanceServerTime(ms);
    GNet->processServer();
    gClientProcessList.advanceClientTime(ms);
    GNet->processClient();
}

void BM_GamePacketThirtyMovesAndControlState(benchmark::State& state) {
    startUp();
    auto* client = new GameConnection;
    client->registerObject();
    if (const char* reason = client->connectLocal(); reason && *reason) {
        state.SkipWithError("connectLocal refused");
        return;
    }
    GameConnection* server = nullptr;
    for (NetConnection* c = NetConnection::getConnectionList(); c; c = c->getNext())
        if (c != client)
            server = dynamic_cast<GameConnection*>(c);
    auto* shape = new ShapeBase;
    shape->setDataBlock(dynamic_cast<ShapeBaseData*>(Sim::findObject("BenchShapeData")));
    if (!server || !shape->registerObject()) {
        state.SkipWithError("no server connection or shape");
        return;
    }
    server->setControlObject(shape);
    for (int i = 0; i < 200 && !client->getControlObject(); i++)
        step(16);
    if (!client->getControlObject()) {
        state.SkipWithError("the control object did not reach the client");
        return;
    }

    U8 buffer[8192];
    U64 bits = 0, rounds = 0;
    F32 energy = 0;
    for (auto _ : state) {
        for (U32 i = 0; i < GameConnection::MaxMoveCount; i++) {
            Move move;
            move.x = std::sin(F32(rounds + i));
            move.y = std::cos(F32(rounds + i));
            move.yaw = 0.01f * F32(i);
            move.trigger[i % Move::MaxTriggerKeys] = true;
            move.clamp();
            client->pushMove(move);
        }
        BitStream up(buffer, sizeof(buffer));
        NetConnection::PacketNotify* notify = client->allocNotify();
        client->writePacket(&up, notify);
        bits += U64(up.getCurPos());
        up.setCurPos(0);
        server->readPacket(&up);
        client->packetReceived(notify);
        delete notify;
        // The server's ticks take the moves off its queue.
        Move* moves = nullptr;
        U32 count = 0;
        server->getMoveList(&moves, &count);
        server->clearMoves(count);
        server->incMoveCredit(GameConnection::MaxMoveCount);

        energy = energy >= 99 ? 0 : energy + 1;
        shape->setEnergyLevel(energy);
        BitStream down(buffer, sizeof(buffer));
        notify = server->allocNotify();
        server->writePacket(&down, notify);
        bits += U64(down.getCurPos());
        down.setCurPos(0);
        client->readPacket(&down);
        server->packetReceived(notify);
        delete notify;
        rounds++;
    }
    state.counters["bits per round"] = rounds ? double(bits) / double(rounds) : 0.0;
    shape->deleteObject();
    while (NetConnection* connection = NetConnection::getConnectionList())
        connection->deleteObject();
}
BENCHMARK(BM_GamePacketThirtyMovesAndControlState)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
