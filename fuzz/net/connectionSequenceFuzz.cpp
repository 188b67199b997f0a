// Feeds one connection a whole life of packets, the way a peer meets it: the peer's own data
// packets (carrying the events its scripts posted, optionally damaged), packets whose header
// follows the protocol but whose body is arbitrary, raw datagrams, pings and acknowledgements.
// Between them the connection sends its own packets, which the peer takes or loses, time passes
// and either end posts remote commands, long enough to fill packets. So the event queues, the
// ordered window, acknowledgement and loss, string mapping, connection messages and the ghost
// reader meet each other's state over many packets, not one.
//
// Input: a mode byte (bit 0: the connection is the client end, with a ghost table; bit 1: a
// packet error deletes the connection, as a game connection does), then operations, each an
// operation byte `op` and its operands:
//   op & 7 = 0  the peer sends its next data packet; with op & 8 it is damaged on the way:
//               operands offset, count and count bytes XORed into it from that byte offset
//            1  the peer's next data packet is lost on the way
//            2  a packet with the peer's header and a body of arbitrary bytes: a length byte
//               (op & 8: a second, high length byte), then the body
//            3  a raw datagram: length as for 2, then the bytes
//            4  the peer pings (op & 8: sends an acknowledgement only)
//            5  the connection sends its next data packet; op & 8: the peer takes it
//            6  (op >> 3) * 16 ms pass
//            7  op & 8 ? the peer : the connection posts (op >> 4) + 1 commands "Fuzz" with two
//               arguments: a length byte, then the text; length 0 posts "Drop" instead, whose
//               handler deletes the end it runs on
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "fuzzGhost.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/platformTime.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One end of the pair. Packets it sends wait in its outbox until the input says what becomes of
// them.
class SequenceConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(SequenceConnection)
    bool canRemoteCreate() override { return true; }
    void sendPacket(BitStream* stream) override {
        const U8* bytes = stream->getBuffer();
        outbox.emplace_back(bytes, bytes + stream->getPosition());
    }
    void connectionError(const char*) override {
        if (deleteOnError)
            deleteObject();
    }
    std::vector<std::vector<U8>> outbox;
    bool deleteOnError = false;
};
IMPLEMENT_CLASS_RECORD(SequenceConnection);

void quiet(ConsoleLogEntry::Level, const char*) {}

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    if (!StringTable)
        _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    AbstractClassRep::registerClassRep(&SequenceConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&FuzzGhost::dynClassRep);
    Con::addConsumer(quiet);
    Con::init();
    netInit();
    NetStringTable::create();
    Sim::initializeClassRegistry();
    Sim::init();
    // Each command answers with one of its own; "Drop" deletes the connection from its handler.
    Con::evaluate("function serverCmdFuzz(%c, %a, %b) { commandToClient(%c, 'Fuzz', %b, %a); }"
                  "function clientCmdFuzz(%a, %b) { commandToServer('Fuzz', %a, %b); }"
                  "function serverCmdDrop(%c) { %c.delete(); }"
                  "function clientCmdDrop() { FuzzClient.delete(); }");
}

// The input, byte by byte; past its end every byte reads 0 and every run of bytes is empty.
struct Reader {
    const U8* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    U8 byte() { return at < size ? data[at++] : 0; }
    std::vector<U8> bytes(size_t count) {
        const size_t take = count < size - at ? count : size - at;
        std::vector<U8> out(data + at, data + at + take);
        at += take;
        return out;
    }
};

// Hands `bytes` to `to` as one datagram, in an exact-size copy so a read past its end shows up.
void deliver(NetConnection* to, std::vector<U8> bytes) {
    if (bytes.empty())
        bytes.push_back(0);
    BitStream stream(bytes.data(), S32(bytes.size()));
    to->processRawPacket(&stream);
}

// Takes the oldest packet of the end's outbox.
bool takeOutbox(SequenceConnection* from, std::vector<U8>* packet) {
    if (from->outbox.empty())
        return false;
    *packet = std::move(from->outbox.front());
    from->outbox.erase(from->outbox.begin());
    return true;
}

void postCommands(NetConnection* from, U32 count, const std::string& text) {
    static const StringHandle fuzz("Fuzz");
    static const StringHandle drop("Drop");
    char tagText[16];
    std::snprintf(tagText, sizeof(tagText), "%c%u", StringTagPrefixByte, (text.empty() ? drop : fuzz).getIndex());
    const char* argv[3] = {tagText, text.c_str(), text.c_str()};
    for (U32 i = 0; i < count; i++)
        sendRemoteCommand(from, text.empty() ? 1 : 3, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    startUp();
    Reader in{data, size};
    const U8 mode = in.byte();

    SequenceConnection* connection = new SequenceConnection;
    SequenceConnection* peer = new SequenceConnection;
    if (!connection->registerObject() || !peer->registerObject())
        return 0;
    connection->deleteOnError = mode & 2;
    for (SequenceConnection* end : {connection, peer})
        end->setTranslatesStrings(true);
    SequenceConnection* client = mode & 1 ? connection : peer;
    SequenceConnection* server = mode & 1 ? peer : connection;
    client->setIsConnectionToServer();
    client->setGhostTo(true);
    client->assignName("FuzzClient");
    server->setGhostFrom(true);
    NetConnection::setConnectionToServer(client);

    SimObjectPtr<NetConnection> alive(connection);
    SimObjectPtr<NetConnection> peerAlive(peer);
    std::vector<U8> packet;
    while (alive && peerAlive && in.more()) {
        const U8 op = in.byte();
        switch (op & 7) {
        case 0:
        case 1: {
            peer->checkPacketSend(true);
            if (!takeOutbox(peer, &packet) || (op & 7) == 1)
                break;
            if (op & 8) {
                const size_t offset = in.byte();
                const std::vector<U8> mask = in.bytes(in.byte());
                for (size_t i = 0; i < mask.size(); i++)
                    packet[(offset + i) % packet.size()] ^= mask[i];
            }
            deliver(connection, packet);
            break;
        }
        case 2:
        case 3: {
            size_t length = in.byte();
            if (op & 8)
                length |= size_t(in.byte()) << 8;
            const std::vector<U8> body = in.bytes(length);
            if ((op & 7) == 3) {
                deliver(connection, body);
                break;
            }
            std::vector<U8> buffer(body.size() + 16);
            BitStream out(buffer.data(), S32(buffer.size()));
            peer->buildSendPacketHeader(&out, ConnectionProtocol::DataPacket);
            out.writeBits(S32(body.size() * 8), body.data());
            buffer.resize(out.getPosition());
            deliver(connection, buffer);
            break;
        }
        case 4: {
            U8 buffer[ConnectionProtocol::ControlPacketSize];
            BitStream out(buffer, sizeof(buffer));
            peer->buildSendPacketHeader(&out, op & 8 ? ConnectionProtocol::AckPacket : ConnectionProtocol::PingPacket);
            deliver(connection, std::vector<U8>(buffer, buffer + out.getPosition()));
            // A ping is answered at once.
            while (alive && peerAlive && takeOutbox(connection, &packet))
                deliver(peer, packet);
            break;
        }
        case 5:
            connection->checkPacketSend(true);
            if (takeOutbox(connection, &packet) && (op & 8))
                deliver(peer, packet);
            break;
        case 6:
            Platform::advanceTime(U32(op >> 3) * 16);
            Sim::advanceTime(U32(op >> 3) * 16);
            break;
        default: {
            std::vector<U8> text = in.bytes(in.byte());
            for (U8& c : text)
                c = c ? c : ' ';
            postCommands(op & 8 ? static_cast<NetConnection*>(peer) : connection, U32(op >> 4) + 1,
                         std::string(text.begin(), text.end()));
            break;
        }
        }
    }
    if (alive)
        connection->deleteObject();
    if (peerAlive)
        peer->deleteObject();
    NetConnection::setConnectionToServer(nullptr);
    return 0;
}
