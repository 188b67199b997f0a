// Demo files from anywhere: the bytes are a whole demo (start time, start block, blocks of
// packets, send ticks and moves) played on a game connection until it ends. A damaged demo
// fails or ends; it never reads outside the file.
#include "gameConnFuzzSupport.h"

#include "core/memStream.h"

#include <cstddef>
#include <vector>

namespace {

class OwnedMemStream : public MemStream {
public:
    explicit OwnedMemStream(std::vector<U8>&& bytes)
        : MemStream(U32(bytes.size()), bytes.data(), true, false), mBytes(std::move(bytes)) {}

private:
    std::vector<U8> mBytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    gameconnfuzz::startUp();
    Sim::init();
    GameConnection* player = new GameConnection;
    player->registerObject();
    SimObjectPtr<GameConnection> watch(player);
    player->onConnectionEstablished(true);
    player->setEstablished();
    if (player->replayDemoStream(new OwnedMemStream(std::vector<U8>(data, data + size)))) {
        for (int i = 0; i < 2000 && watch; i++)
            if (!player->processNextBlock())
                break;
    }
    if (watch)
        player->deleteObject();
    gameconnfuzz::tearDown();
    return 0;
}
