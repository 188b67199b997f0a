// A packet is read inside a load scope: one whose events memory cannot hold ends the connection
// as a bad packet does, by name, and gives back everything it took.
#include "../net/netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/netEvent.h"
#include "platform/loadScope.h"
#include "sim/sim.h"

#include "../support/loadSweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the receiving end ran.
std::vector<std::string> gRan;

// An event that carries a text of the length it announces: reading it allocates that much, and
// running it keeps a copy.
class TextEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(TextEvent)
    TextEvent() = default;
    TextEvent(GuaranteeType type, U32 length, char fill) : mLength(length), mFill(fill) { mGuaranteeType = type; }
    void write(NetConnection* c, BitStream* s) override { pack(c, s); }
    void pack(NetConnection*, BitStream* s) override {
        s->write(mLength);
        s->write(U8(mFill));
    }
    void unpack(NetConnection*, BitStream* s) override {
        U8 fill = 0;
        s->read(&mLength);
        s->read(&fill);
        mText.assign(mLength, char(fill));
    }
    void process(NetConnection*) override { gRan.push_back(mText); }

    U32 mLength = 0;
    char mFill = 0;
    std::string mText;
};
IMPLEMENT_CO_NETEVENT(TextEvent, NetEvent::DirAny);
NetTestClassRegistrar gTextEventClass(&TextEvent::dynClassRep);

class NetMemoryTest : public LocalPairTest {
protected:
    // A data packet as a peer sends it: no rate changes, then the events, then no ghosts.
    std::vector<U8> packetOf(const std::vector<TextEvent*>& events) {
        NetConnection sender;
        for (TextEvent* event : events)
            sender.postNetEvent(event);
        NetConnection::PacketNotify notify;
        std::vector<U8> buffer(4096);
        BitStream out(buffer.data(), S32(buffer.size()));
        out.writeFlag(false);
        out.writeFlag(false);
        sender.eventWritePacket(&out, &notify);
        out.writeFlag(false);
        buffer.resize(out.getPosition());
        sender.eventPacketReceived(&notify);
        return buffer;
    }
    // Hands the packet to a fresh connection: whether it ended the connection for memory, with the
    // console line naming it. What the console and the connection kept of it is let go, so that
    // the heaps can be compared.
    enum Outcome { Read, RefusedForMemory, OtherError };
    Outcome receive(const std::vector<U8>& packet) {
        TestConnection* receiver = new TestConnection;
        EXPECT_TRUE(receiver->registerObject());
        std::vector<U8> bytes = packet;
        BitStream in(bytes.data(), S32(bytes.size()));
        receiver->handlePacket(&in);
        Outcome outcome = Read;
        if (!receiver->errors.empty()) {
            bool named = false;
            for (const std::string& line : netTestConsoleLines())
                named = named || (line.find("TestConnection " + std::to_string(receiver->getId()) +
                                            ": not enough memory for a block of") == 0 &&
                                  line.find(" bytes in a packet") != std::string::npos);
            outcome = receiver->errors.size() == 1 && receiver->errors[0] == "Not enough memory for a packet." && named
                          ? RefusedForMemory
                          : OtherError;
        }
        receiver->deleteObject();
        Sim::releaseDeferred();
        std::vector<std::string>().swap(netTestConsoleLines());
        return outcome;
    }
};

// An event announcing a text the heaps cannot hold refuses its packet: the connection ends with
// an error, the console names the connection and the size, and the game goes on. (Before, the
// ordinary allocation of the text halted the game.)
TEST_F(NetMemoryTest, APacketMemoryCannotHoldEndsTheConnectionAsABadOneDoes) {
    const std::vector<U8> small = packetOf({new TextEvent(NetEvent::Unguaranteed, 10, 's')});
    const std::vector<U8> huge =
        packetOf({new TextEvent(NetEvent::Unguaranteed, 10, 'a'), new TextEvent(NetEvent::Unguaranteed, 400000000, 'b'),
                  new TextEvent(NetEvent::GuaranteedOrdered, 10, 'c')});
    EXPECT_EQ(receive(small), Read);
    EXPECT_EQ(receive(huge), RefusedForMemory);
    std::vector<std::string>().swap(gRan);
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_EQ(receive(huge), RefusedForMemory);
    // The event before the refused one ran; nothing after it did.
    const bool ranFirstOnly = gRan.size() == 1 && gRan[0] == std::string(10, 'a');
    std::vector<std::string>().swap(gRan);
    EXPECT_TRUE(ranFirstOnly);
    EXPECT_EQ(Memory::heapFigures(), before);
}

// Failure injection over a packet of events run as they arrive: each allocation of the read fails
// in turn; every run ends the connection or reads the packet, and the heaps end where they
// began.
TEST_F(NetMemoryTest, SweepOfAPacketOfEvents) {
    auto make = [&] {
        return packetOf({new TextEvent(NetEvent::Unguaranteed, 200, 'u'), new TextEvent(NetEvent::Guaranteed, 300, 'g'),
                         new TextEvent(NetEvent::Unguaranteed, 100, 'o'),
                         new TextEvent(NetEvent::Guaranteed, 100, 'p')});
    };
    const std::vector<U8> packet = make();
    int otherErrors = 0;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            const Outcome outcome = receive(packet);
            const bool whole = gRan.size() == 4;
            std::vector<std::string>().swap(gRan);
            otherErrors += outcome == OtherError;
            return outcome == Read && whole;
        },
        [] {});
    EXPECT_EQ(otherErrors, 0);
    std::printf("packet of four events run as they arrive: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    RecordProperty("sweepAllocations", std::to_string(r.allocations));
    EXPECT_GE(r.refused, 4u);
}

} // namespace

namespace {

// A fresh connection is told the size of the file it asked for, inside a packet's scope as the
// event arrives, with the k-th allocation of the scopes failing (0: none). Whether the download
// was refused by the file's name; the connection ends as for a bad size, never the packet.
bool announceDownload(U64 k, U32 size) {
    TestConnection* receiver = new TestConnection;
    EXPECT_TRUE(receiver->registerObject());
    receiver->addMissingFile("maps/big.dat");
    Memory::failScopedAllocation(k);
    const bool packetHeld =
        Memory::tryLoad([&] { receiver->handleConnectionMessage(NetConnection::FileSizeNotice, size, 0); });
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(packetHeld);
    const std::string named = "maps/big.dat: not enough memory for a download of " + std::to_string(size) + " bytes";
    bool refused = false;
    for (const std::string& line : netTestConsoleLines())
        refused = refused || line == named;
    EXPECT_EQ(refused, NetConnection::getLastError() == std::string("Not enough memory for a file from the server."));
    NetConnection::setLastError("%s", "");
    receiver->deleteObject();
    Sim::releaseDeferred();
    std::vector<std::string>().swap(netTestConsoleLines());
    return refused;
}

} // namespace

// The buffer for a download's announced size is taken inside a load scope of its own: when the
// heaps refuse it the download is refused by the file's name, as a bad size is, the packet that
// announced it is read on, and the heaps are where they were. (Before, the buffer was taken in the
// packet's scope: the whole packet was refused under the connection's name.)
TEST_F(NetMemoryTest, ADownloadTheHeapsRefuseIsRefusedByItsFilesName) {
    const U32 size = 300000;
    EXPECT_FALSE(announceDownload(0, size));
    EXPECT_TRUE(announceDownload(1, size));
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_TRUE(announceDownload(1, size));
    EXPECT_EQ(Memory::heapFigures(), before);
    EXPECT_FALSE(announceDownload(0, size));
}
