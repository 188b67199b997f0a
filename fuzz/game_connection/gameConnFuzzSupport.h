// Start-up shared by the game connection's fuzz targets: the object model, the network and game
// classes, a quiet console, and per input a fresh simulation with a local pair whose client
// controls a ghosted shape.
#pragma once

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "net/netConnection.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace gameconnfuzz {

inline void quiet(ConsoleLogEntry::Level, const char*) {}

inline void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        audioRegisterDataBlocks();
        GameBase::registerClasses();
        ShapeBase::registerClasses();
        registerGameConnectionClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        MoveManager::init();
        return true;
    }();
    (void)started;
}

struct Pair {
    GameConnection* client = nullptr;
    GameConnection* server = nullptr;
    SimObjectPtr<GameConnection> clientWatch, serverWatch;
};

// A local pair; with `ghosted` the server's control shape has reached the client.
inline Pair makePair(bool ghosted) {
    Pair pair;
    Con::evaluate("function GameConnection::onConnect(%this) { %this.activateGhosting(); }");
    GameConnection* client = new GameConnection;
    client->registerObject();
    if (client->connectLocal()[0])
        return pair;
    pair.client = client;
    pair.server = static_cast<GameConnection*>(NetConnection::getLocalClientConnection());
    pair.clientWatch = pair.client;
    pair.serverWatch = pair.server;
    if (ghosted) {
        ShapeBaseData* data = new ShapeBaseData;
        data->assignId();
        data->registerObject();
        Sim::getDataBlockGroup()->addObject(data);
        ShapeBase* shape = new ShapeBase;
        shape->setDataBlock(data);
        shape->registerObject();
        pair.server->setControlObject(shape);
        for (int i = 0; i < 8; i++) {
            Platform::advanceTime(32);
            Sim::advanceTime(32);
            GNet->processServer();
            GNet->processClient();
        }
    }
    return pair;
}

inline void tearDown() {
    while (NetConnection* connection = NetConnection::getConnectionList())
        connection->deleteObject();
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
}

} // namespace gameconnfuzz
