// Feeds arbitrary bytes to a client connection's ghost readers: a series of ghost sections (each
// preceded by its length byte) and ghost-always objects, on one connection, so that creations,
// updates and deletions meet the ghosts earlier packets made. A reader may refuse a packet with
// "Invalid packet."; it must never touch memory outside its tables.
#include "../fuzzRecords.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "fuzzGhost.h"
#include "net/netConnection.h"
#include "net/simpleNetObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstddef>
#include <cstring>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        AbstractClassRep::registerClassRep(&FuzzGhost::dynClassRep);
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        return true;
    }();
    (void)started;

    Sim::init();
    NetConnection* client = new NetConnection;
    client->registerObject();
    Sim::getRootGroup()->addObject(client);
    client->setGhostTo(true);

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind & 1) {
            U32 index = 0;
            bool valid = false;
            if (NetObject* ghost = client->unpackGhostAlwaysObject(&stream, &index, &valid))
                client->processGhostAlwaysObject(ghost, index);
        } else if (kind & 2) {
            client->ghostHandleConnectionMessage(kind >> 2 & 3, 0, 0);
        } else {
            client->ghostReadPacket(&stream);
        }
        return !NetConnection::getLastError()[0];
    });
    Sim::shutdown();
    return 0;
}
