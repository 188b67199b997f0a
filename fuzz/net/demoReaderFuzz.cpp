// Plays arbitrary bytes back as a demo file: the start block (protocol state, strings, pending
// packets, events) and then every block, recorded packets going through the packet reader.
#include "core/memStream.h"
#include "netFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    netFuzzStartUp();
    // An exact-size copy, so a read past the file shows up.
    std::vector<U8> bytes(data, data + size);
    FuzzConnection* connection = new FuzzConnection;
    if (!connection->registerObject())
        return 0;
    connection->setTranslatesStrings(true);
    SimObjectPtr<NetConnection> alive(connection);
    if (connection->replayDemoStream(new MemStream(U32(size), bytes.data(), true, false))) {
        // Every block consumes at least its header, so this ends with the file.
        for (size_t i = 0; alive && i <= size / 2 + 1; i++)
            if (!connection->processNextBlock())
                break;
    }
    if (alive)
        connection->deleteObject();
    return 0;
}
