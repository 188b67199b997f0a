// Plays arbitrary bytes back as a journal: every record the playback accepts is dispatched to
// handlers that read the whole record, so a record that claims more than it holds shows up as an
// out-of-bounds read.
#include "core/memStream.h"
#include "platform/game/gameInterface.h"

#include <cstring>
#include <vector>

namespace {

class FuzzGame : public GameInterface {
public:
    U32 sum = 0;
    void touch(const void* record) {
        U16 size;
        std::memcpy(&size, static_cast<const U8*>(record) + 2, 2);
        const U8* bytes = static_cast<const U8*>(record);
        for (U32 i = 0; i < size; ++i)
            sum += bytes[i];
    }
    void processInputEvent(InputEvent* e) override { touch(e); }
    void processMouseMoveEvent(MouseMoveEvent* e) override { touch(e); }
    void processPacketReceiveEvent(PacketReceiveEvent* e) override { touch(e); }
    void processTimeEvent(TimeEvent* e) override { touch(e); }
    void processConsoleEvent(ConsoleEvent* e) override { sum += U32(std::strlen(e->data)); }
    void processConnectedReceiveEvent(ConnectedReceiveEvent* e) override { touch(e); }
    void processConnectedAcceptEvent(ConnectedAcceptEvent* e) override { touch(e); }
    void processConnectedNotifyEvent(ConnectedNotifyEvent* e) override { touch(e); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so reading past the journal is caught.
    std::vector<U8> bytes(data, data + size);
    MemStream stream(U32(size), bytes.data(), true, false);
    FuzzGame game;
    if (!game.playJournal(&stream, false))
        return 0;
    // Every pass consumes at least a record header or ends playback.
    for (size_t pass = 0; game.isJournalPlaying() && pass <= size / 4 + 1; ++pass)
        game.journalProcess();
    return 0;
}
