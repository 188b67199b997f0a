// Feeds arbitrary bytes to one of the player's readers, chosen by PLAYER_FUZZ_READER: 0 the
// datablock's network form (read into a fresh datablock, given the figure and preloaded as a
// client does), 1 the ghost update of a player nobody on the client steers, 2 the control-object
// packet data of the client's own player. The input is a series of records, each a kind byte and
// a length byte before its bytes; after each record the players tick, interpolate and advance a
// frame. A reader may refuse a packet; it must never touch memory it does not own.
#include "../fuzzRecords.h"
#include "../game_connection/gameConnFuzzSupport.h"
#include "core/res/resManager.h"
#include "game/player/player.h"
#include "net/netStringTable.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "ts/tsShape.h"

#include <cstddef>

namespace {

void startUp() {
    static bool started = [] {
        SceneObject::registerClass();
        Player::registerClasses();
        gameconnfuzz::startUp();
        if (!gNetStringTable)
            NetStringTable::create();
        DVDHostMount(BRASK_TEST_DATA "/game");
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
        installSceneCollisionHooks();
        return true;
    }();
    (void)started;
}

PlayerData* makeData() {
    PlayerData* data = new PlayerData;
    data->shapeName = StringTable->insert("player/figure.dts");
    data->assignId();
    data->registerObject();
    Sim::getDataBlockGroup()->addObject(data);
    char error[256] = "";
    data->preload(true, error);
    return data;
}

void readData(BitStream& stream) {
    PlayerData* data = new PlayerData;
    data->unpackData(&stream);
    data->shapeName = StringTable->insert("player/figure.dts");
    char error[256] = "";
    data->preload(false, error);
    delete data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startUp();
    Sim::init();
    if (PLAYER_FUZZ_READER == 0) {
        forEachFuzzRecord(data, size, [&](U8, BitStream& stream) {
            readData(stream);
            return true;
        });
        Sim::shutdown();
        return 0;
    }

    gameconnfuzz::Pair pair = gameconnfuzz::makePair(false);
    PlayerData* block = makeData();
    Player* own = new Player;
    own->setDataBlock(block);
    Player* other = new Player;
    other->setDataBlock(block);
    SimObjectPtr<Player> server(own), serverOther(other);
    SimObjectPtr<Player> ghost, otherGhost;
    if (pair.client && own->registerObject() && other->registerObject()) {
        other->setScopeAlways();
        pair.server->setControlObject(own);
        for (int i = 0; i < 8; i++) {
            Platform::advanceTime(32);
            Sim::advanceTime(32);
            GNet->processServer();
            GNet->processClient();
        }
        // A refused ghost drops the connection; then there is nothing to read into.
        if (pair.clientWatch && pair.serverWatch && serverOther) {
            ghost = dynamic_cast<Player*>(pair.client->getControlObject());
            const S32 index = pair.server->getGhostIndex(other);
            otherGhost = index < 0 ? nullptr : dynamic_cast<Player*>(pair.client->resolveGhost(index));
        }
    }
    Player* target = PLAYER_FUZZ_READER == 1 ? otherGhost.get() : ghost.get();
    SimObjectPtr<Player> watch(target);
    if (watch) {
        forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
            if (!watch)
                return false;
            if (!pair.clientWatch)
                return false;
            if (PLAYER_FUZZ_READER == 1)
                watch->unpackUpdate(pair.client, &stream);
            else
                watch->readPacketData(pair.client, &stream);
            if (!watch)
                return false;
            Move move;
            move.y = F32(kind & 3) - 1;
            move.trigger[2] = (kind & 4) != 0;
            watch->processTick((kind & 8) ? &move : nullptr);
            if (!watch)
                return false;
            watch->interpolateTick(F32(kind & 0xF0) / 240.0f);
            watch->advanceTime(0.032f);
            return true;
        });
    }
    gameconnfuzz::tearDown();
    return 0;
}
