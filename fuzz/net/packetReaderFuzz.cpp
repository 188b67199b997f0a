// Feeds arbitrary bytes to a connection's packet reader: the header checks, the rate fields and
// the event section with every event class of the network layer (strings, remote commands, file
// chunks and requests, connection messages). Mode bit 0 of the first byte sends the bytes raw;
// otherwise they follow a header the connection accepts, so the body is reached at once. Bit 1
// makes the receiver the client end.
#include "core/bitStream.h"
#include "netFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    netFuzzStartUp();
    const U8 mode = data[0];
    FuzzConnection* receiver = new FuzzConnection;
    if (!receiver->registerObject())
        return 0;
    receiver->setTranslatesStrings(true);
    if (mode & 2)
        receiver->setIsConnectionToServer();

    std::vector<U8> packet;
    if (mode & 1) {
        packet.assign(data + 1, data + size);
    } else {
        FuzzConnection peer;
        std::vector<U8> buffer(size + 16);
        BitStream out(buffer.data(), S32(buffer.size()));
        peer.buildSendPacketHeader(&out);
        out.writeBits(S32((size - 1) * 8), data + 1);
        packet.assign(buffer.begin(), buffer.begin() + out.getPosition());
    }
    // An exact-size copy, so a read past the packet shows up.
    BitStream stream(packet.data(), S32(packet.size()));
    SimObjectPtr<NetConnection> alive(receiver);
    receiver->processRawPacket(&stream);
    if (alive)
        receiver->deleteObject();
    return 0;
}
