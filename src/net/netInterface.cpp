/*
 * Sorts incoming datagrams and runs the handshake that opens, refuses and ends connections. A
 * client connection waits in a pending list while it sends a challenge request, returns the digest
 * it gets back in a connect request, and becomes established on the accept. The server stores
 * nothing for a challenge: it recomputes the digest from address, sequence and its random words
 * when the connect request arrives, and only then creates a connection. The sequence number chosen
 * by the client names the attempt in each handshake packet. checkTimeouts repeats unanswered
 * requests and drops silent peers, while processServer and processClient let connections send.
 * Callbacks may delete a connection, so the code holds it and checks isDeleted before going on.
 */
#include "net/netInterface.h"
#include "net/demoNetInterface.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "net/netConnection.h"
#include "platform/event.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"

#include <sys/random.h>

#include <cstring>
#include <memory>

namespace {

DemoNetInterface gGameNetInterface;

// The address as the digest and the hash see it.
U32 netNumber(const NetAddress& address) {
    // Packs the bytes lowest first whatever the machine's byte order: 1, 2, 3, 4 give 0x04030201.
    return U32(address.netNum[0]) | U32(address.netNum[1]) << 8 | U32(address.netNum[2]) << 16 |
           U32(address.netNum[3]) << 24;
}

} // namespace

NetInterface* GNet = &gGameNetInterface;

// ---- MD5 block transform ----

namespace {

// c must lie between 1 and 31, since a shift by 32 is undefined; the table's shifts run from 4 to
// 23.
constexpr U32 rotl(U32 x, U32 c) {
    return (x << c) | (x >> (32 - c));
}

// Per-round shifts and the sine table of RFC 1321.
constexpr U32 kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
constexpr U32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

// Mixes one 16-word block into state in place. All sums wrap at 32 bits, as the algorithm
// requires, and no padding or length is added, so the caller must supply a full block.
void netMD5Transform(U32 state[4], const U32 block[16]) {
    U32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (U32 i = 0; i < 64; i++) {
        U32 f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The mask with 15 is a remainder by 16 and picks the message word: step 17 uses word
            // 6 (86 & 15), step 33 word 8 (104 & 15) and step 49 word 7 (343 & 15).
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const U32 next = b + rotl(a + f + kSine[i] + block[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The old state is added at the end, so state must hold valid starting values on entry.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Ties a digest to one address, one port and one sequence. The challenge and the connect request
// both call this and must get the same result, so mRandomData has to stay unchanged between them.
void NetInterface::computeNetMD5(const NetAddress* address, U32 sequence, U32 digest[4]) {
    U32 block[16];
    block[0] = address->type;
    block[1] = netNumber(*address);
    block[2] = address->port;
    block[3] = sequence;
    // Four words are used above, so RandomDataWords must be 12 to fill the block exactly.
    for (U32 i = 0; i < RandomDataWords; i++)
        block[4 + i] = mRandomData[i];
    digest[0] = 0x67452301;
    digest[1] = 0xefcdab89;
    digest[2] = 0x98badcfe;
    digest[3] = 0x10325476;
    netMD5Transform(digest, block);
}

// ---- platform ----

Net::Error NetInterface::sendto(const NetAddress* address, const U8* data, S32 size) {
    return Net::sendto(address, data, size);
}

bool NetInterface::compareAddresses(const NetAddress* a, const NetAddress* b) {
    return Net::compareAddresses(a, b);
}

bool NetInterface::stringToAddress(const char* text, NetAddress* address) {
    return Net::stringToAddress(text, address);
}

void NetInterface::addressToString(const NetAddress* address, char out[256]) {
    // Ending the text at both places leaves a valid string even if the platform call writes
    // nothing or fills the buffer.
    out[0] = 0;
    Net::addressToString(address, out);
    out[255] = 0;
}

// Decided: the handshake's secret comes from the system's random source rather than the clock. A
// secret taken from the clock can be guessed by a peer, which could then answer challenges sent to
// addresses it does not hold. The clock stays only as the fallback when the source fails.
U32 NetInterface::secureRandomWord() {
    U32 word = 0;
    // A short or failed read counts as failure. The size is cast to a signed type so that a result
    // of -1 compares correctly.
    if (getrandom(&word, sizeof(word), 0) != ssize_t(sizeof(word)))
        word = Platform::getRealMilliseconds();
    return word;
}

// Makes random words repeatable: a recording stores each word drawn and a playback returns the
// stored one without drawing. Reads must come in the same order as the writes did, so each caller
// has to draw at the same point in both runs.
U32 NetInterface::journaledRandomWord() {
    U32 word = 0;
    if (Game && Game->isJournalPlaying()) {
        Game->journalRead(&word);
        return word;
    }
    word = secureRandomWord();
    if (Game && Game->isJournalRecording())
        Game->journalWrite(word);
    return word;
}

void NetInterface::initRandomData() {
    // Only the seed goes through the journal; the generator derives the other words from it, so a
    // playback rebuilds identical data. Running this again would make digests already handed out
    // fail their check.
    MRandomR250 generator{S32(journaledRandomWord())};
    for (U32& word : mRandomData)
        word = generator.randI();
    mRandomDataInitialized = true;
}

NetConnection* NetInterface::lookup(const NetAddress* address) {
    return NetConnection::lookup(address, this);
}

// ---- dispatch ----

void NetInterface::processPacketReceiveEvent(PacketReceiveEvent* event) {
    // event->size counts the header and the address as well as the data, so an event of HeaderSize
    // + 10 carries 10 bytes. One with no data at all is dropped by the test below, which also
    // keeps the subtraction from wrapping.
    constexpr U32 HeaderSize = 4 + EventAddressSize;
    if (event->size <= HeaderSize || event->size > MaxEventSize)
        return;
    NetAddress address;
    static_assert(sizeof(address) == EventAddressSize);
    // The event holds the address as raw bytes, and copying avoids reading them through a pointer
    // of another type. The assertion stops the build if the two sizes drift apart.
    std::memcpy(&address, event->sourceAddress, sizeof(address));
    processPacket(&address, event->data, S32(event->size - HeaderSize));
}

void NetInterface::processPacket(const NetAddress* address, const U8* data, S32 size) {
    if (size <= 0)
        return;
    BitStream stream(const_cast<U8*>(data), size);
    // The low bit of the first byte separates connection traffic from the rest, so the type byte
    // of a packet outside a connection must be even. Connection data from an unknown address is
    // dropped without an answer.
    if (data[0] & 1) {
        if (NetConnection* connection = lookup(address))
            connection->processRawPacket(&stream);
        return;
    }
    // Each packet outside a connection is read inside a load scope: one that memory cannot hold
    // is dropped by name, as a bad one is dropped.
    Con::loadOrRefuse("network packet", [&] {
        Memory::noteOutsideRead("packet", U64(size));
        processConnectionless(address, &stream);
    });
}

void NetInterface::processConnectionless(const NetAddress* address, BitStream* packet) {
    BitStream& stream = *packet;
    U8 packetType = 0;
    stream.read(&packetType);
    // Low type numbers belong to handleInfoPacket, so a handshake type must lie above
    // MaxInfoPacketType to reach the switch. Unknown types are ignored.
    if (packetType <= MaxInfoPacketType) {
        handleInfoPacket(address, packetType, &stream);
        return;
    }
    switch (packetType) {
    case ConnectChallengeRequest:
        handleConnectChallengeRequest(address, &stream);
        break;
    case ConnectChallengeResponse:
        handleConnectChallengeResponse(address, &stream);
        break;
    case ConnectRequest:
        handleConnectRequest(address, &stream);
        break;
    case ConnectReject:
        handleConnectReject(address, &stream);
        break;
    case ConnectAccept:
        handleConnectAccept(address, &stream);
        break;
    case Disconnect:
        handleDisconnect(address, &stream);
        break;
    default:
        break;
    }
}

// ---- pending connections ----

void NetInterface::addPendingConnection(NetConnection* connection) {
    Con::printf("Adding a pending connection");
    // The list holds weak references and does not own its connections. An entry turns null when
    // its connection is deleted elsewhere, and checkTimeouts sweeps such entries out.
    mPendingConnections.emplace_back(connection);
}

void NetInterface::removePendingConnection(NetConnection* connection) {
    for (size_t i = 0; i < mPendingConnections.size(); i++) {
        if (mPendingConnections[i].get() == connection) {
            mPendingConnections.erase(mPendingConnections.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

NetConnection* NetInterface::findPendingConnection(const NetAddress* address, U32 sequence) {
    for (const SimObjectPtr<NetConnection>& pending : mPendingConnections) {
        NetConnection* connection = pending.get();
        // Address and sequence must both match, so a late reply to an earlier attempt at the same
        // server finds nothing.
        if (connection && compareAddresses(address, &connection->getNetAddress()) &&
            connection->getSequence() == sequence)
            return connection;
    }
    return nullptr;
}

U32 NetInterface::getPendingConnectionCount() {
    U32 count = 0;
    // Entries whose connection is already deleted are not counted, so the result can be below the
    // list's size.
    for (const SimObjectPtr<NetConnection>& pending : mPendingConnections)
        count += pending.get() ? 1 : 0;
    return count;
}

// ---- client side ----

void NetInterface::startConnection(NetConnection* connection) {
    // The connection joins the list, and its sequence and state are set, before anything is sent:
    // a reply is matched by address and sequence and accepted only in the right state.
    addPendingConnection(connection);
    connection->setNetInterface(this);
    connection->mConnectSendCount = 0;
    // Each attempt gets a number no third party can guess, so no one can disconnect it.
    connection->setSequence(journaledRandomWord());
    // A provisional value from the clock; handleConnectAccept replaces it with the attempt's
    // sequence.
    connection->setConnectSequence(Platform::getVirtualMilliseconds());
    connection->setConnectionState(NetConnection::AwaitingChallengeResponse);
    connection->setIsConnectionToServer();
    Con::printf("Sending Connect challenge Request");
    sendConnectChallengeRequest(connection);
}

// Serves the first send and the repeats alike. The sequence stays the same, so a late answer to an
// earlier copy still counts. The count and the time updated here drive the retries in
// checkTimeouts.
void NetInterface::sendConnectChallengeRequest(NetConnection* connection) {
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(ConnectChallengeRequest));
    out->write(connection->getSequence());
    sendto(&connection->getNetAddress(), out->getBuffer(), S32(out->getPosition()));
    connection->mConnectSendCount++;
    connection->mConnectLastSendTime = Platform::getVirtualMilliseconds();
}

void NetInterface::handleConnectChallengeResponse(const NetAddress* address, BitStream* stream) {
    Con::printf("Got Connect challenge Response");
    U32 sequence = 0;
    stream->read(&sequence);
    NetConnection* connection = findPendingConnection(address, sequence);
    // Once the first response has moved the state on, a duplicate ends here and does not send a
    // second connect request from this handler.
    if (!connection || connection->getConnectionState() != NetConnection::AwaitingChallengeResponse)
        return;
    U32 digest[4];
    for (U32& word : digest)
        stream->read(&word);
    // A cut-off packet leaves the state unchanged, so the retry timer asks for a new challenge.
    if (stream->getError())
        return;
    connection->setAddressDigest(digest);
    connection->setConnectionState(NetConnection::AwaitingConnectResponse);
    // The connect request gets its own full allowance of sends.
    connection->mConnectSendCount = 0;
    Con::printf("Sending Connect Request");
    sendConnectRequest(connection);
}

// The server reads these fields in the same order: sequence, digest, class name, then what the
// connection class writes itself. A change here needs its match in handleConnectRequest or the
// class's readConnectRequest.
void NetInterface::sendConnectRequest(NetConnection* connection) {
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(ConnectRequest));
    out->write(connection->getSequence());
    U32 digest[4];
    connection->getAddressDigest(digest);
    for (U32 word : digest)
        out->write(word);
    out->writeString(connection->getClassName());
    connection->writeConnectRequest(out);
    sendto(&connection->getNetAddress(), out->getBuffer(), S32(out->getPosition()));
    connection->mConnectSendCount++;
    connection->mConnectLastSendTime = Platform::getVirtualMilliseconds();
}

void NetInterface::handleConnectAccept(const NetAddress* address, BitStream* stream) {
    U32 sequence = 0;
    stream->read(&sequence);
    NetConnection* connection = findPendingConnection(address, sequence);
    if (!connection || connection->getConnectionState() != NetConnection::AwaitingConnectResponse)
        return;
    const char* error = nullptr;
    // Callbacks may delete the connection itself (a script); nothing touches it afterwards.
    SimObject::Hold holdConnection(connection);
    if (connection->readConnectAccept(stream, &error)) {
        // Leaves the pending list before the callbacks run, so checkTimeouts no longer repeats the
        // request or times the attempt out.
        removePendingConnection(connection);
        connection->setNetworkConnection(true);
        connection->onConnectionEstablished(true);
        if (connection->isDeleted())
            return;
        // Follows the callback and its deletion check, so a connection that a script threw away is
        // never marked established.
        connection->setEstablished();
        connection->setConnectSequence(sequence);
    } else {
        removePendingConnection(connection);
        // readConnectAccept may fail without setting a message, and the handler then gets an empty
        // string.
        connection->handleStartupError(error ? error : "");
        if (!connection->isDeleted())
            connection->deleteObject();
    }
}

void NetInterface::handleConnectReject(const NetAddress* address, BitStream* stream) {
    U32 sequence = 0;
    stream->read(&sequence);
    NetConnection* connection = findPendingConnection(address, sequence);
    if (!connection)
        return;
    const U32 state = connection->getConnectionState();
    // A reject counts in either waiting state, since the server may refuse at more than one stage;
    // in other states it is ignored.
    if (state != NetConnection::AwaitingChallengeResponse && state != NetConnection::AwaitingConnectResponse)
        return;
    removePendingConnection(connection);
    char reason[256];
    stream->readString(reason);
    // Keeps the object's memory valid through the callback, so that isDeleted can still be asked
    // afterwards.
    SimObject::Hold holdConnection(connection);
    connection->onConnectionRejected(reason);
    if (!connection->isDeleted())
        connection->deleteObject();
}

// ---- server side ----

void NetInterface::handleConnectChallengeRequest(const NetAddress* address, BitStream* stream) {
    if (!mAllowConnections)
        return;
    char text[256];
    addressToString(address, text);
    Con::printf("Got Connect challenge Request from %s", text);
    U32 sequence = 0;
    stream->read(&sequence);
    if (stream->getError())
        return;
    // The random words are made when the first challenge needs them and then kept, because the
    // later connect request is checked against them.
    if (!mRandomDataInitialized)
        initRandomData();
    U32 digest[4];
    // Nothing about the client is stored. The digest goes to the address the packet came from, so
    // only a host that receives there can return it.
    computeNetMD5(address, sequence, digest);
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(ConnectChallengeResponse));
    // The client's own number is echoed, as findPendingConnection needs it to match the reply.
    out->write(sequence);
    for (U32 word : digest)
        out->write(word);
    sendto(address, out->getBuffer(), S32(out->getPosition()));
}

namespace {

// The registered class of that name when it is a connection class; null otherwise.
AbstractClassRep* findConnectionClass(const char* className) {
    // The first class with this name decides. If its chain of parents does not reach NetConnection
    // the answer is null at once, and the walk starts at the class itself so that NetConnection
    // also qualifies.
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass()) {
        if (dStricmp(rep->getClassName(), className) != 0)
            continue;
        for (AbstractClassRep* walk = rep; walk; walk = walk->getParentClass())
            if (walk == NetConnection::getStaticClassRep())
                return rep;
        return nullptr;
    }
    return nullptr;
}

} // namespace

void NetInterface::handleConnectRequest(const NetAddress* address, BitStream* stream) {
    if (!mAllowConnections)
        return;
    Con::printf("Got Connect Request");
    U32 sequence = 0;
    stream->read(&sequence);
    if (stream->getError())
        return;

    // Looked up before the digest is read, because a repeat of a request already accepted needs
    // only another accept. Without this a lost accept would lead to a second connection object.
    NetConnection* existing = lookup(address);
    if (existing && existing->getSequence() == sequence) {
        // Our accept was lost: the same attempt asks again.
        sendConnectAccept(existing);
        return;
    }
    U32 digest[4], expected[4];
    for (U32& word : digest)
        stream->read(&word);
    // With no random words yet, no challenge was ever answered, so no digest can be right.
    if (stream->getError() || !mRandomDataInitialized)
        return;
    computeNetMD5(address, sequence, expected);
    // The digest depends on address, port and sequence, so one returned from a different port or
    // for another attempt fails. The check must stay ahead of the steps below, which may delete an
    // existing connection and create a new one.
    if (std::memcmp(digest, expected, sizeof(digest)) != 0)
        return;
    if (existing) {
        if (sequence < existing->getSequence())
            return;
        existing->deleteObject();
    }

    char className[256];
    stream->readString(className);
    if (stream->getError())
        return;
    // Only a connection class is ever made for a peer.
    AbstractClassRep* rep = findConnectionClass(className);
    if (!rep)
        return;
    std::unique_ptr<NetConnection> made(dynamic_cast<NetConnection*>(rep->create()));
    // The order matters: the class is asked whether a peer may create it before the object is
    // registered. If a test fails, the unique_ptr destroys the object.
    if (!made || !made->canRemoteCreate() || !made->registerObject())
        return;
    // A registered object is removed with deleteObject, so plain ownership ends here.
    NetConnection* connection = made.release();
    // A request that memory cannot hold inside the packet's load scope takes the connection down.
    try {
        acceptConnectRequest(connection, address, stream, sequence);
    } catch (const Memory::OutOfMemory&) {
        if (!connection->isDeleted())
            connection->deleteObject();
        throw;
    }
}

void NetInterface::acceptConnectRequest(NetConnection* connection, const NetAddress* address, BitStream* stream,
                                        U32 sequence) {
    // Address, interface and sequence come first because a reject or an accept is sent with them.
    connection->setNetAddress(address);
    connection->setNetInterface(this);
    connection->setNetworkConnection(true);
    connection->setSequence(sequence);

    const char* error = nullptr;
    SimObject::Hold holdConnection(connection);
    if (!connection->readConnectRequest(stream, &error) || connection->isDeleted()) {
        if (!connection->isDeleted()) {
            // A refusal with a message is sent to the peer. One without a message is silent, and
            // the peer keeps repeating its request until its send limit is reached.
            if (error)
                sendConnectReject(connection, error);
            connection->deleteObject();
        }
        return;
    }
    connection->onConnectionEstablished(false);
    if (connection->isDeleted())
        return;
    connection->setEstablished();
    connection->setConnectSequence(sequence);
    // The accept goes out last, so a connection refused or deleted by a callback is never reported
    // as accepted.
    sendConnectAccept(connection);
}

void NetInterface::sendConnectAccept(NetConnection* connection) {
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(ConnectAccept));
    out->write(connection->getSequence());
    // Runs again for each repeated accept, so what the class writes here must still be valid when
    // the connection is already established.
    connection->writeConnectAccept(out);
    sendto(&connection->getNetAddress(), out->getBuffer(), S32(out->getPosition()));
}

void NetInterface::sendConnectReject(NetConnection* connection, const char* reason) {
    if (!reason)
        return;
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(ConnectReject));
    // The peer finds its pending attempt by this number, so it must be the one from its request.
    out->write(connection->getSequence());
    out->writeString(reason);
    sendto(&connection->getNetAddress(), out->getBuffer(), S32(out->getPosition()));
}

void NetInterface::sendDisconnectPacket(NetConnection* connection, const char* reason) {
    Con::printf("Issuing Disconnect packet.");
    BitStream* out = BitStream::getPacketStream();
    out->write(U8(Disconnect));
    out->write(connection->getSequence());
    // The receiver reads a string in any case, so a missing reason is sent as an empty one.
    out->writeString(reason ? reason : "");
    sendto(&connection->getNetAddress(), out->getBuffer(), S32(out->getPosition()));
}

void NetInterface::handleDisconnect(const NetAddress* address, BitStream* stream) {
    NetConnection* connection = lookup(address);
    if (!connection)
        return;
    U32 sequence = 0;
    char reason[256];
    stream->read(&sequence);
    stream->readString(reason);
    // The sequence must belong to the current connection. A leftover packet from an earlier
    // connection at the same address is ignored, and so is a cut-off one.
    if (stream->getError() || sequence != connection->getSequence())
        return;
    SimObject::Hold holdConnection(connection);
    connection->onDisconnect(reason);
    if (!connection->isDeleted())
        connection->deleteObject();
}

// ---- per time step ----

void NetInterface::processConnectionPackets(bool toServer) {
    // A packet's handlers may delete connections (a partner's command); the walk holds weak
    // references.
    std::vector<SimObjectPtr<NetConnection>> walk;
    // Collects first and sends afterwards, since sending may change the connection list. A client
    // connection still in its handshake is skipped, because its network flag is set only on the
    // accept.
    for (NetConnection* c = NetConnection::getConnectionList(); c; c = c->getNext())
        if (c->getNetInterface() == this && c->isConnectionToServer() == toServer &&
            (c->isLocalConnection() || c->isNetworkConnection()))
            walk.emplace_back(c);
    for (const SimObjectPtr<NetConnection>& connection : walk)
        if (NetConnection* c = connection.get())
            c->checkPacketSend(true);
}

void NetInterface::processServer() {
    // Dirty bits reach the ghost records once, before any packet of this pass is written.
    NetObject::collapseDirtyList();
    // False picks the connections on which this end is the server.
    processConnectionPackets(false);
}

void NetInterface::processClient() {
    processConnectionPackets(true);
}

void NetInterface::checkTimeouts() {
    const U32 now = Platform::getVirtualMilliseconds();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it gives 32
    // ms.
    if (now - mLastTimeoutCheckTime <= TimeoutCheckInterval)
        return;
    // The index moves on only when the entry stays, because an erased entry is replaced by the
    // next one. Using an index also keeps the loop valid if a callback adds an attempt to the
    // list.
    for (size_t i = 0; i < mPendingConnections.size();) {
        NetConnection* connection = mPendingConnections[i].get();
        if (!connection) {
            mPendingConnections.erase(mPendingConnections.begin() + std::ptrdiff_t(i));
            continue;
        }
        const U32 state = connection->getConnectionState();
        if ((state == NetConnection::AwaitingChallengeResponse || state == NetConnection::AwaitingConnectResponse) &&
            now - connection->mConnectLastSendTime > ConnectRetryTime) {
            // The count includes the first send. With a limit of 4, the fourth copy still gets a
            // full ConnectRetryTime before the attempt is given up.
            if (connection->mConnectSendCount >= ConnectSendLimit) {
                // The callback may delete the connection itself (a script).
                SimObject::Hold holdConnection(connection);
                removePendingConnection(connection);
                connection->onConnectTimedOut();
                if (!connection->isDeleted())
                    connection->deleteObject();
                continue;
            }
            if (state == NetConnection::AwaitingChallengeResponse) {
                Con::printf("Sending Connect challenge Request");
                sendConnectChallengeRequest(connection);
            } else {
                // Repeats the stage that is waiting; the digest was stored with the connection, so
                // no new challenge is needed.
                sendConnectRequest(connection);
            }
        }
        i++;
    }
    mLastTimeoutCheckTime = now;

    // A timeout callback may delete this or other connections, so the walk uses a list of weak
    // references and asks again after each callback.
    std::vector<SimObjectPtr<NetConnection>> established;
    for (NetConnection* c = NetConnection::getConnectionList(); c; c = c->getNext())
        if (c->getNetInterface() == this)
            established.emplace_back(c);
    for (const SimObjectPtr<NetConnection>& entry : established) {
        NetConnection* connection = entry.get();
        if (connection && connection->checkTimeout(now)) {
            connection->onTimedOut();
            if (NetConnection* stillThere = entry.get())
                stillThere->deleteObject();
        }
    }
}

ConsoleFunction(allowConnections, void, 2, 2, "(bool allow)") {
    // Affects new challenge and connect requests only; connections already made go on.
    GNet->setAllowsConnections(dAtob(argv[1]));
}

// ---- the connection's side of the handshake ----

NetInterface* NetConnection::getNetInterface() const {
    // A connection that was never given an interface uses the global one, so callers need no null
    // test.
    return mNetInterface ? mNetInterface : GNet;
}

void NetConnection::sendDatagram(const U8* data, S32 size) {
    getNetInterface()->sendto(&mNetAddress, data, size);
}

void NetConnection::connect(const NetAddress* address) {
    // The address is stored first because startConnection sends to it at once. A copy is kept, so
    // the caller's variable may go out of scope.
    mNetAddress = *address;
    getNetInterface()->startConnection(this);
}

void NetConnection::sendDisconnectPacket(const char* reason) {
    getNetInterface()->sendDisconnectPacket(this, reason);
}

void NetConnection::setAddressDigest(const U32 digest[4]) {
    // The size is taken from the member because digest is only a pointer here, and its sizeof
    // would be that of a pointer.
    std::memcpy(mAddressDigest, digest, sizeof(mAddressDigest));
}

void NetConnection::getAddressDigest(U32 digest[4]) const {
    std::memcpy(digest, mAddressDigest, sizeof(mAddressDigest));
}

NetConnection* NetConnection::lookup(const NetAddress* address, NetInterface* netInterface) {
    // Different addresses can share a bucket, so each entry is compared in full. The interface
    // must match too, which keeps connections of separate interfaces apart.
    for (NetConnection* walk = mHashTable[hashBucket(*address)]; walk; walk = walk->mNextInHashBucket)
        if (walk->getNetInterface() == netInterface && netInterface->compareAddresses(&walk->mNetAddress, address))
            return walk;
    return nullptr;
}

ConsoleMethod(NetConnection, connect, void, 3, 3, "(string address)") {
    NetAddress address;
    // Text that is not an address ends the call before the connection is touched, so script can
    // try again with the same object.
    if (!object->getNetInterface()->stringToAddress(argv[2], &address)) {
        Con::errorf("NetConnection::connect: invalid address - %s", argv[2]);
        return;
    }
    object->connect(&address);
}
