// The game's part of packets and its events from a peer. The first byte picks the reader: 0 the
// server reads a client packet, 1 the client reads a server packet (its control shape ghosted),
// 2 a datablock event, 3 a 2-D sound, 4 a 3-D sound, 5 the mission CRC (all read by the client).
// A reader may refuse the bytes; it must never touch memory it does not own.
#include "gameConnFuzzSupport.h"

#include <cstddef>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    if (size < 1)
        return 0;
    gameconnfuzz::startUp();
    Sim::init();
    const U8 kind = data[0] % 6;
    std::vector<U8> bytes(data + 1, data + size);
    gameconnfuzz::Pair pair = gameconnfuzz::makePair(kind == 1);
    if (pair.client) {
        BitStream stream(bytes.data(), S32(bytes.size()));
        NetConnection::setLastError("%s", "");
        switch (kind) {
        case 0:
            pair.server->readPacket(&stream);
            break;
        case 1:
            pair.client->readPacket(&stream);
            break;
        default: {
            NetEvent* event = kind == 2   ? static_cast<NetEvent*>(new SimDataBlockEvent)
                              : kind == 3 ? static_cast<NetEvent*>(new Sim2DAudioEvent)
                              : kind == 4 ? static_cast<NetEvent*>(new Sim3DAudioEvent)
                                          : static_cast<NetEvent*>(new SetMissionCRCEvent);
            event->incRef();
            event->unpack(pair.client, &stream);
            if (!NetConnection::getLastError()[0] && !stream.getError() && pair.clientWatch)
                event->process(pair.client);
            event->decRef();
            break;
        }
        }
    }
    gameconnfuzz::tearDown();
    return 0;
}
