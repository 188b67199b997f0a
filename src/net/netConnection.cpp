/*
 * Runs one end of a connection. checkPacketSend decides when a data packet is due, writes the
 * rates, events and ghosts, and queues a PacketNotify for it. Acknowledgements and losses arrive
 * in handleNotify, which takes notes from the queue's head, so notes must be queued in sending
 * order, one per packet. Incoming data passes from processRawPacket to handlePacket, which reads
 * the body in the order it was written. In a local pair sendPacket calls the partner directly
 * instead of sending a datagram. Established connections are linked into a static list, and
 * network ones also into a table hashed by address.
 */
#include "net/netConnection.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "net/simpleNetObject.h"
#include "net/tcpObject.h"
#include "platform/loadScope.h"
#include "platform/platformTime.h"
#include "sim/consoleTypes.h"
#include "sim/objectLabel.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simEvent.h"

#include <vector>

#include <cstdarg>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(NetConnection);

// One text shared by all connections: handlePacket empties it before reading and takes whatever
// stands in it afterwards as this packet's error.
char NetConnection::mErrorBuffer[256] = "";
NetConnection* NetConnection::mConnectionList = nullptr;
NetConnection* NetConnection::mHashTable[NetConnection::HashTableSize] = {};
SimObjectPtr<NetConnection> NetConnection::mLocalClientConnection;
S32 gNetGhostUpdates = 0;
SimObjectPtr<NetConnection> NetConnection::mServerConnection;
bool NetConnection::mFilesWereDownloaded = false;

namespace {

S32 gPacketRateToServer = 32;
S32 gPacketRateToClient = 10;
S32 gPacketSize = 200;
S32 gNetBitsSent = 0;
// Milliseconds between packets to the server, shared by all connections and derived in
// checkMaxRate: 32 packets a second give 1024 / 32 = 32.
U32 gPacketUpdateDelayToServer = 32;

constexpr S32 RateBits = 10;

// The clamped value is written back, so the script variable shows the value in force: 40 with
// limits 8 and 32 becomes 32.
S32 clampPref(const char* name, S32 low, S32 high) {
    S32 value = Con::getIntVariable(name);
    value = value < low ? low : value > high ? high : value;
    Con::setIntVariable(name, value);
    return value;
}

// A data packet held back by the simulated latency; sent when the simulation reaches it.
class NetDelayEvent : public SimEvent {
public:
    // The bytes are copied, so the delayed packet does not depend on what the packet stream holds
    // when the event fires.
    NetDelayEvent(const U8* data, U32 size) : mData(data, data + size) {}
    void process(SimObject* object) override {
        BitStream stream(mData.data(), S32(mData.size()));
        // sendPacket takes the packet's length from the stream position, so the position must
        // stand at the end; at 0 an empty packet would go out.
        stream.setPosition(U32(mData.size()));
        static_cast<NetConnection*>(object)->sendPacket(&stream);
    }

private:
    std::vector<U8> mData;
};

} // namespace

void registerNetClasses() {
    AbstractClassRep::registerClassRep(&NetConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&NetObject::dynClassRep);
    registerNetEventClasses();
    registerNetStringEventClasses();
    registerFileDownloadEventClasses();
    registerGhostAlwaysEventClasses();
    registerSimpleMessageEventClasses();
    registerRemoteCommandClasses();
    AbstractClassRep::registerClassRep(&SimpleNetObject::dynClassRep);
    registerTCPClasses();
}

// Binds the preferences and counters to script variables; checkMaxRate later reads and writes the
// preferences by these names.
void NetConnection::consoleInit() {
    Con::addVariable("pref::Net::PacketRateToServer", TypeS32, &gPacketRateToServer);
    Con::addVariable("pref::Net::PacketRateToClient", TypeS32, &gPacketRateToClient);
    Con::addVariable("pref::Net::PacketSize", TypeS32, &gPacketSize);
    Con::addVariable("Stats::netBitsSent", TypeS32, &gNetBitsSent);
    Con::addVariable("Stats::netBitsReceived", TypeS32, &gNetBitsReceived);
    Con::addVariable("Stats::netGhostUpdates", TypeS32, &gNetGhostUpdates);
}

NetConnection::NetConnection() {
    // Silence is measured from creation; left at 0, the first checkTimeout could already find a
    // ping overdue.
    mLastPingSendTime = Platform::getVirtualMilliseconds();
    checkMaxRate();
}

NetConnection::~NetConnection() {
    // onRemove may have unlinked the connection already; the walk then finds no match and changes
    // nothing.
    unlinkFromHash();
    clearGhostInfo();
    delete[] mGhostOrder;
    delete[] mGhostRecords;
    delete[] mGhostBuckets;
    delete[] mLocalGhosts;
    releaseDownload();
    setTranslatesStrings(false);
    stopRecording();
    closePlaybackStream();
    // Events of packets never answered are released with the notes.
    eventOnRemove();
    // These notes are stripped and deleted without packetDropped: in a destructor a virtual call
    // no longer reaches a derived class's override.
    while (mNotifyQueueHead) {
        PacketNotify* next = mNotifyQueueHead->nextPacket;
        releaseNotifyEvents(mNotifyQueueHead);
        delete mNotifyQueueHead;
        mNotifyQueueHead = next;
    }
}

// The list head moves on before a note is freed, because the link to the next note lies inside it.
// Each note gives up one reference to its event.
void NetConnection::releaseNotifyEvents(PacketNotify* notify) {
    while (NetEventNote* note = notify->eventList) {
        notify->eventList = note->mNextEvent;
        note->mEvent->decRef();
        freeEventNote(note);
    }
}

void NetConnection::readPacket(BitStream* stream) {
    // An event's handler may delete this connection (a script command); then nothing more is read.
    Hold hold(this);
    eventReadPacket(stream);
    if (!isDeleted())
        ghostReadPacket(stream);
}

// The order must match readPacket, events before ghosts; changed at one end only, each section
// would be read from the other's bits.
void NetConnection::writePacket(BitStream* stream, PacketNotify* notify) {
    eventWritePacket(stream, notify);
    ghostWritePacket(stream, notify);
}

void NetConnection::packetReceived(PacketNotify* notify) {
    eventPacketReceived(notify);
    ghostPacketReceived(notify);
}

void NetConnection::packetDropped(PacketNotify* notify) {
    eventPacketDropped(notify);
    ghostPacketDropped(notify);
}

void NetConnection::onRemove() {
    // A deleted connection takes no more packets, though its memory waits for the end of the pass.
    if (isBeingDeleted())
        unlinkFromHash();
    releaseGhostAlwaysQueue();
    // Every packet still unanswered counts as lost, so the layers above release what it held.
    if (mIsEstablished) {
        // With no predecessor, the static head moves on only if it is this connection. Without
        // that comparison a second pass, whose links are already null, would empty the whole list.
        if (mPrevConnection)
            mPrevConnection->mNextConnection = mNextConnection;
        else if (mConnectionList == this)
            mConnectionList = mNextConnection;
        if (mNextConnection)
            mNextConnection->mPrevConnection = mPrevConnection;
        mNextConnection = mPrevConnection = nullptr;
    }
    // handleNotify takes one note off the head per call, which ends the loop. It runs before the
    // ghost and event cleanup below, while the losses can still be reported to those layers.
    while (mNotifyQueueHead)
        handleNotify(false);
    ghostOnRemove();
    eventOnRemove();
    Parent::onRemove();
}

U32 NetConnection::hashBucket(const NetAddress& address) {
    const U32 netNum = U32(address.netNum[0]) | U32(address.netNum[1]) << 8 | U32(address.netNum[2]) << 16 |
                       U32(address.netNum[3]) << 24;
    return netNum % HashTableSize;
}

void NetConnection::unlinkFromHash() {
    // The walk follows the links rather than the entries, so one assignment removes a bucket's
    // first entry or a later one. mNetAddress must still be the address setEstablished hashed, or
    // the wrong bucket is searched.
    for (NetConnection** walk = &mHashTable[hashBucket(mNetAddress)]; *walk; walk = &(*walk)->mNextInHashBucket) {
        if (*walk == this) {
            *walk = mNextInHashBucket;
            mNextInHashBucket = nullptr;
            return;
        }
    }
}

// Finds only connections setEstablished has put in the table; one still in its handshake, or
// without the network flag, gives null.
NetConnection* NetConnection::lookup(const NetAddress* address) {
    for (NetConnection* walk = mHashTable[hashBucket(*address)]; walk; walk = walk->mNextInHashBucket)
        if (Net::compareAddresses(&walk->mNetAddress, address))
            return walk;
    return nullptr;
}

void NetConnection::setEstablished() {
    // A second call would link the list's head to itself and make the list endless.
    if (mIsEstablished)
        return;
    mIsEstablished = true;
    mNextConnection = mConnectionList;
    mPrevConnection = nullptr;
    if (mConnectionList)
        mConnectionList->mPrevConnection = this;
    mConnectionList = this;
    // The network flag and the address must be final by now, since both decide whether and where
    // the connection is found.
    if (isNetworkConnection()) {
        NetConnection*& bucket = mHashTable[hashBucket(mNetAddress)];
        mNextInHashBucket = bucket;
        bucket = this;
    }
}

// The group and its CRC let the other end compare its network classes with ours;
// readConnectRequest reads them in this order.
void NetConnection::writeConnectRequest(BitStream* stream) {
    stream->write(mNetClassGroup);
    stream->write(AbstractClassRep::getClassCRC(mNetClassGroup));
}

bool NetConnection::readConnectRequest(BitStream* stream, const char** errorString) {
    U32 group = 0, crc = 0;
    stream->read(&group);
    stream->read(&crc);
    // The stream error is tested as well, because a request cut short leaves values that say
    // nothing about the peer's classes.
    if (!stream->getError() && group == mNetClassGroup && crc == AbstractClassRep::getClassCRC(group))
        return true;
    *errorString = "CHR_INVALID";
    return false;
}

// Carries out the whole handshake within one call, with the packet stream as the wire: each
// message is written from position 0, then rewound and read by the other end.
const char* NetConnection::connectLocal() {
    // A connection that has a partner, a server or a handshake under way keeps it: pairing it again
    // would leave the old partner sending to it beside the new one, held until the program ends.
    if (isLocalConnection() || mIsEstablished || mConnectionState != NotConnected) {
        Con::errorf("NetConnection::connectLocal: %d is already connected", getId());
        return "Already connected";
    }
    ConsoleObject* made = AbstractClassRep::create(getClassName());
    // The cast gives null both when nothing was created and when the class is no connection;
    // deleting a null object below does nothing.
    NetConnection* server = dynamic_cast<NetConnection*>(made);
    const char* error = nullptr;
    if (!server) {
        delete made;
        deleteObject();
        return "Unknown Error";
    }
    BitStream* stream = BitStream::getPacketStream();
    // Up to and including a failed registration the partner is deleted directly; once registered
    // it must go through deleteObject.
    if (!server->canRemoteCreate() || !server->registerObject()) {
        delete server;
        deleteObject();
        return "Unknown Error";
    }
    server->setIsLocalClientConnection();
    server->setSequence(0);
    setSequence(0);
    // The partner pointers decide the route in sendPacket, so both are set before a callback can
    // cause a packet to be sent.
    setRemoteConnectionObject(server);
    server->setRemoteConnectionObject(this);

    // Script callbacks of either end may delete either end; nothing touches a deleted one.
    Hold hold(this);
    SimObject::Hold holdServer(server);
    stream->setPosition(0);
    writeConnectRequest(stream);
    stream->setPosition(0);
    // The deletion tests belong to the condition: reading the request may run code that removes
    // either end, and the accept step needs both.
    bool paired = server->readConnectRequest(stream, &error) && !isDeleted() && !server->isDeleted();
    if (paired) {
        stream->setPosition(0);
        server->writeConnectAccept(stream);
        stream->setPosition(0);
        paired = readConnectAccept(stream, &error);
    }
    if (!paired) {
        if (!server->isDeleted())
            server->deleteObject();
        if (!isDeleted())
            deleteObject();
        // error is still null when pairing failed because an end was deleted, hence the fallback
        // text.
        return error ? error : "Unknown Error";
    }

    onConnectionEstablished(true);
    // A client gone already takes its partner with it.
    if (isDeleted()) {
        if (!server->isDeleted())
            server->deleteObject();
        return "";
    }
    if (!server->isDeleted())
        server->onConnectionEstablished(false);
    // Each end is tested on its own, since the partner's callback just above may have deleted this
    // one.
    if (!isDeleted()) {
        setEstablished();
        setConnectSequence(0);
    }
    if (!server->isDeleted()) {
        server->setEstablished();
        server->setConnectSequence(0);
        mLocalClientConnection = server;
        server->assignName("LocalClientConnection");
    }
    return "";
}

// Rates become delays by integer division: 10 packets a second give 1024 / 10 = 102 ms. The limits
// reach the peer with the next data packet, and handlePacket holds the peer's limits against them.
void NetConnection::checkMaxRate() {
    const S32 rateToServer = clampPref("pref::Net::PacketRateToServer", 8, 32);
    const S32 rateToClient = clampPref("pref::Net::PacketRateToClient", 1, 32);
    const S32 packetSize = clampPref("pref::Net::PacketSize", 100, 450);
    gPacketUpdateDelayToServer = U32(1024 / rateToServer);
    const U32 delay = U32(1024 / rateToClient);
    // Only a real difference is announced. Preferences of 10 and 200 give 102 and 200, NetRate's
    // own defaults, so such a new connection has nothing to send.
    if (delay != mMaxRate.updateDelay || U32(packetSize) != mMaxRate.packetSize) {
        mMaxRate.updateDelay = delay;
        mMaxRate.packetSize = U32(packetSize);
        mMaxRate.changed = true;
    }
}

void NetConnection::setNetworkConnection(bool network) {
    if (network)
        mTypeFlags |= NetworkConnection;
    else
        mTypeFlags &= ~U32(NetworkConnection);
}

void NetConnection::setSimulatedNetParams(F32 loss, U32 latency) {
    mSimulatedLoss = loss;
    mSimulatedLatency = latency;
}

// Text beyond 255 characters is cut, and the new text replaces the former one.
void NetConnection::setLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mErrorBuffer, sizeof(mErrorBuffer), format, args);
    va_end(args);
}

// Unless forced, a packet goes out only when its delay has passed, and in either case only while
// the window has room.
void NetConnection::checkPacketSend(bool force) {
    const U32 now = Platform::getVirtualMilliseconds();
    const U32 delay = isConnectionToServer() ? gPacketUpdateDelayToServer : mCurRate.updateDelay;

    if (!force) {
        // Lateness is credited to the next packet. With delay 102 and the last send at 1000, the
        // packet is due at 1102; sent at 1130 it earns 28, so the next is due at 1130 + 102 - 28 =
        // 1204 and the average pace holds.
        const U32 due = mLastUpdateTime + delay - mSendDelayCredit;
        // The signed difference keeps the comparison right when the millisecond clock wraps past
        // its 32-bit range.
        if (S32(now - due) < 0)
            return;
        mSendDelayCredit = now - due;
        // Bounds the burst after a stall: at delay 102 a credit of 1000 pays for nine further
        // packets without waiting.
        if (mSendDelayCredit > MaxSendDelayCredit)
            mSendDelayCredit = MaxSendDelayCredit;
        // Recorded ahead of the window test, so the block marks a due send even when no packet
        // follows.
        if (mDemoRecordStream)
            recordBlock(BlockTypeSendPacket, 0, nullptr);
    }

    if (windowFull())
        return;

    BitStream* stream = BitStream::getPacketStream();
    buildSendPacketHeader(stream, DataPacket);
    mLastUpdateTime = now;

    // The note is queued even if the simulation below discards the packet; without it a later
    // acknowledgement would be matched to the wrong note.
    PacketNotify* notify = allocNotify();
    notify->sendTime = now;
    // Both flags are copied before the writes below clear them, so that handleNotify can raise
    // them again if this packet is lost.
    notify->rateChanged = mCurRate.changed;
    notify->maxRateChanged = mMaxRate.changed;
    if (mNotifyQueueTail)
        mNotifyQueueTail->nextPacket = notify;
    else
        mNotifyQueueHead = notify;
    mNotifyQueueTail = notify;

    if (stream->writeFlag(mCurRate.changed)) {
        stream->writeInt(S32(mCurRate.updateDelay), RateBits);
        stream->writeInt(S32(mCurRate.packetSize), RateBits);
        mCurRate.changed = false;
    }
    if (stream->writeFlag(mMaxRate.changed)) {
        stream->writeInt(S32(mMaxRate.updateDelay), RateBits);
        stream->writeInt(S32(mMaxRate.packetSize), RateBits);
        mMaxRate.changed = false;
    }

    writePacket(stream, notify);

    // A simulated loss is never sent; later acknowledgements report it lost.
    if (mSimulatedLoss != 0 && gRandGen.randF() < mSimulatedLoss)
        return;
    if (mSimulatedLatency != 0) {
        // The event carries its own copy of the finished packet; its note is already queued, so
        // the round trip includes the simulated delay.
        Sim::postEvent(this, new NetDelayEvent(stream->getBuffer(), stream->getPosition()),
                       Sim::getCurrentTime() + mSimulatedLatency);
        return;
    }
    sendPacket(stream);
}

void NetConnection::sendPacket(BitStream* stream) {
    // A demo being played back only replays our bookkeeping; nothing leaves.
    if (isPlayingBack())
        return;
    gNetBitsSent = S32(stream->getPosition());
    NetConnection* remote = mRemoteConnection;
    if (remote) {
        const S32 size = S32(stream->getPosition());
        // The stream is cut to the bytes written and rewound, so the partner reads this packet and
        // not what lies beyond it in the buffer.
        stream->setBuffer(stream->getBuffer(), size, size);
        stream->setPosition(0);
        // The partner handles the packet inside this call; its handlers have run, and may have
        // deleted objects, by the time it returns.
        remote->processRawPacket(stream);
    } else {
        sendDatagram(stream->getBuffer(), S32(stream->getPosition()));
    }
}

// The first optional pair is the peer's current rate and is taken over as it stands; the second is
// the peer's limits, which are combined with our own.
void NetConnection::handlePacket(BitStream* stream) {
    // Text left by an earlier packet, even another connection's, would otherwise end this
    // connection at the last test.
    mErrorBuffer[0] = 0;
    if (stream->readFlag()) {
        mCurRate.updateDelay = U32(stream->readInt(RateBits));
        mCurRate.packetSize = U32(stream->readInt(RateBits));
    }
    if (stream->readFlag()) {
        U32 delay = U32(stream->readInt(RateBits));
        U32 size = U32(stream->readInt(RateBits));
        // The longer delay and the smaller size win: peer limits of 50 ms and 450 bytes against
        // our 102 and 200 give 102 and 200.
        if (delay < mMaxRate.updateDelay)
            delay = mMaxRate.updateDelay;
        if (size > mMaxRate.packetSize)
            size = mMaxRate.packetSize;
        // Only a changed result is marked, and the next data packet then tells the peer the rate
        // agreed.
        if (delay != mCurRate.updateDelay || size != mCurRate.packetSize) {
            mCurRate.updateDelay = delay;
            mCurRate.packetSize = size;
            mCurRate.changed = true;
        }
    }
    // Handlers run by readPacket may delete this connection; the hold keeps its memory valid for
    // the isDeleted tests that follow.
    Hold hold(this);
    // The packet is read inside a load scope: one whose events or ghosts memory cannot hold is
    // refused like a bad packet, and the connection ends.
    U64 bytes = 0;
    if (!Memory::tryLoad(
            [&] {
                Memory::noteOutsideRead("packet", stream->getStreamSize());
                readPacket(stream);
            },
            &bytes)) {
        // Named with its id: the two ends of a local connection are of one class.
        Con::errorf("%s: not enough memory for a block of %llu bytes in a packet", objectLabel(this).c_str(),
                    static_cast<unsigned long long>(bytes));
        if (!isDeleted())
            setLastError("Not enough memory for a packet.");
    }
    if (!isDeleted() && mErrorBuffer[0])
        connectionError(mErrorBuffer);
}

// Settles the oldest unanswered packet. Calls must come once per packet and in sending order,
// because nothing here compares sequence numbers.
void NetConnection::handleNotify(bool received) {
    PacketNotify* notify = mNotifyQueueHead;
    // An acknowledgement with no packet behind it (a restored demo state) has nothing to report.
    if (!notify)
        return;
    // The note leaves the queue before the callbacks run; if one removes the connection,
    // onRemove's loop does not report this packet again.
    mNotifyQueueHead = notify->nextPacket;
    if (!mNotifyQueueHead)
        mNotifyQueueTail = nullptr;

    if (!received) {
        // A rate that was lost goes out again in the next packet, with the values in force by then
        // rather than those first sent.
        if (notify->rateChanged)
            mCurRate.changed = true;
        if (notify->maxRateChanged)
            mMaxRate.changed = true;
    }
    if (received) {
        // Old value and new sample weigh the same: 100 ms and a sample of 60 give 80. Starting
        // from 0, a first sample of 60 counts as 30. Lost packets give no sample.
        mRoundTripTime = 0.5f * (mRoundTripTime + F32(Platform::getVirtualMilliseconds() - notify->sendTime));
        packetReceived(notify);
    } else {
        packetDropped(notify);
    }
    // Derived connections may have allocated a larger note; the virtual destructor makes deletion
    // through the base correct.
    delete notify;
}

void NetConnection::processRawPacket(BitStream* stream) {
    // The raw bytes are recorded before the protocol reads them. A packet of 4096 bytes or more is
    // still processed, but not recorded.
    if (mDemoRecordStream && stream->getStreamSize() < MaxDemoBlockSize)
        recordBlock(BlockTypePacket, stream->getStreamSize(), stream->getBuffer());
    ConnectionProtocol::processRawPacket(stream);
}

// Restarts both the silence interval and the ping count, so the peer has its full number of pings
// again.
void NetConnection::keepAlive() {
    mLastPingSendTime = Platform::getVirtualMilliseconds();
    mPingSendCount = 0;
}

// Each silent interval of more than 4500 ms costs one ping. After 15 pings the next expired
// interval returns true, about 16 * 4.5 = 72 seconds after the last keepAlive when called often.
bool NetConnection::checkTimeout(U32 time) {
    if (!isNetworkConnection())
        return false;
    // Compared as a signed difference, so a clock that wraps does not cause a false timeout.
    if (S32(time - (mLastPingSendTime + PingTimeout)) <= 0)
        return false;
    if (mPingSendCount >= mPingRetryCount)
        return true;
    mLastPingSendTime = time;
    mPingSendCount++;
    sendPingPacket();
    return false;
}

ConsoleMethod(NetConnection, setSimulatedNetParams, void, 4, 4, "(float loss, int latency)") {
    // The latency is added to the simulation clock: a negative one or one near the clock's range
    // would wrap the delivery time to the past.
    constexpr F32 kMaxLatencyMs = 3600.0f * 1000.0f;
    F32 loss, latency;
    // Both arguments must convert and lie in range, loss from 0 to 1 and latency up to one hour,
    // before either is stored.
    if (ScriptNumber::toFloatIn(argv[2], "NetConnection::setSimulatedNetParams loss", 0, 1, &loss) &&
        ScriptNumber::toFloatIn(argv[3], "NetConnection::setSimulatedNetParams latency", 0, kMaxLatencyMs, &latency))
        object->setSimulatedNetParams(loss, U32(latency));
}

ConsoleMethod(NetConnection, getAddress, const char*, 2, 2, "()") {
    // A local pair has no network address to print, so it is answered before the interface is
    // asked.
    if (object->isLocalConnection())
        return "local";
    char* buffer = Con::getReturnBuffer(256);
    object->getNetInterface()->addressToString(&object->getNetAddress(), buffer);
    return buffer;
}

ConsoleMethod(NetConnection, connectLocal, const char*, 2, 2, "()") {
    return object->connectLocal();
}

ConsoleMethod(NetConnection, getPing, S32, 2, 2, "()") {
    // The cast drops the fraction: 45.8 ms is reported as 45.
    return S32(object->getRoundTripTime());
}

ConsoleMethod(NetConnection, getPacketLoss, S32, 2, 2, "()") {
    return S32(100 * object->getPacketLoss());
}

ConsoleMethod(NetConnection, checkMaxRate, void, 2, 2, "()") {
    // The limits change for this connection only, but the delay to the server is recomputed for
    // all connections.
    object->checkMaxRate();
}
