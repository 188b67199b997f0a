// One end of a connection between a client and a server: decides when a data packet goes out,
// writes and reads the packet body (rates first), negotiates the send rate and packet size,
// measures the round trip and pings and times out network peers. The two ends of a local pair
// hand packets to each other directly.
#pragma once

#include "net/connectionProtocol.h"
#include "net/ghostInfo.h"
#include "net/netEvent.h"
#include "net/netObject.h"
#include "platform/platformNet.h"
#include "sim/simObjectPtr.h"
#include "sim/simSet.h"

#include <string>
#include <vector>

// Registers the network layer's script classes with the class registry.
void registerNetClasses();
void registerNetStringEventClasses();
void registerFileDownloadEventClasses();
void registerGhostAlwaysEventClasses();
void registerSimpleMessageEventClasses();

class ConnectionStringTable;
class NetInterface;
class ResizeBitStream;
class Stream;
class StringHandle;

// A relative name inside the resource roots: not empty, at most 255 characters, no absolute
// path, drive, back-slash or "..".
bool isRelativeResourceName(const char* name);

// Ghost records read by this program's connections (script: Stats::netGhostUpdates).
extern S32 gNetGhostUpdates;

class NetConnection : public ConnectionProtocol, public SimGroup {
    typedef SimGroup Parent;

public:
    DECLARE_CLASS_RECORD(NetConnection)
    static void consoleInit();

    enum TypeFlags {
        ConnectionToServer = 1 << 0,
        LocalClientConnection = 1 << 2,
        NetworkConnection = 1 << 3,
    };
    // A network peer gets this many pings, one per interval of silence, before it times out.
    static constexpr U32 DefaultPingRetryCount = 15;
    static constexpr U32 PingTimeout = 4500;
    // Late sends are made up on the next packet, but never by more than this.
    static constexpr U32 MaxSendDelayCredit = 1000;

    struct NetRate {
        U32 updateDelay = 102;
        U32 packetSize = 200;
        bool changed = false;
    };

    // Derived connections add fields to their notifications, so they are deleted through this base.
    struct PacketNotify {
        virtual ~PacketNotify() = default;
        bool rateChanged = false;
        bool maxRateChanged = false;
        U32 sendTime = 0;
        GhostUpdateRef* ghostList = nullptr;
        NetEventNote* eventList = nullptr;
        PacketNotify* nextPacket = nullptr;
    };

    NetConnection();
    ~NetConnection() override;

    void onRemove() override;

    // Rate control.
    void checkMaxRate();
    const NetRate& getCurRate() const { return mCurRate; }
    const NetRate& getMaxRate() const { return mMaxRate; }

    // Sending and receiving.
    void checkPacketSend(bool force);
    void sendPacket(BitStream* stream) override;
    // Records the packet first while a demo is being recorded.
    void processRawPacket(BitStream* stream) override;
    void handlePacket(BitStream* stream) override;
    void handleNotify(bool received) override;
    void keepAlive() override;
    void handleConnectionEstablished() override {}
    virtual PacketNotify* allocNotify() { return new PacketNotify; }
    // The body after the rates: events, then ghosts; acknowledgements pass the same way.
    virtual void readPacket(BitStream* stream);
    virtual void writePacket(BitStream* stream, PacketNotify* notify);
    virtual void packetReceived(PacketNotify* notify);
    virtual void packetDropped(PacketNotify* notify);
    virtual void connectionError(const char*) {}
    // Called by a camera object once the scene has put everything it sees in scope.
    virtual void doneScopingScene() {}
    virtual bool canRemoteCreate() { return false; }
    virtual void onConnectionEstablished(bool) {}
    virtual void writeConnectRequest(BitStream* stream);
    virtual bool readConnectRequest(BitStream* stream, const char** errorString);
    virtual void writeConnectAccept(BitStream*) {}
    virtual bool readConnectAccept(BitStream*, const char**) { return true; }
    virtual void setEstablished();
    // Demo start block: protocol, rates, strings, pending packets, events (netConnectionDemo.cpp).
    void writeDemoStartBlock(ResizeBitStream* stream) override;
    bool readDemoStartBlock(BitStream* stream) override;

    // Makes a partner of this object's own class and joins the two into a local pair. An empty
    // string on success, otherwise the error; on failure both objects are deleted. A connection
    // already paired, established or in a handshake is refused as it is ("Already connected").
    const char* connectLocal();
    // Whether the server's paths went to this connection; from then on path changes follow.
    bool missionPathsSent() const { return mMissionPathsSent; }
    void setMissionPathsSent(bool sent) { mMissionPathsSent = sent; }
    // The client path table's section of the demo start block, set by the game layer; without it
    // the section holds no paths.
    static void (*sWritePathState)(BitStream* stream);
    static bool (*sReadPathState)(BitStream* stream);
    static NetConnection* getLocalClientConnection() { return mLocalClientConnection; }
    static NetConnection* getConnectionList() { return mConnectionList; }
    NetConnection* getNext() { return mNextConnection; }
    static NetConnection* lookup(const NetAddress* address);
    // The established network connection of that peer on the given interface.
    static NetConnection* lookup(const NetAddress* address, NetInterface* netInterface);
    bool isEstablished() const { return mIsEstablished; }
    void setNetClassGroup(U32 group) { mNetClassGroup = group; }
    U32 getNetClassGroup() const { return mNetClassGroup; }
    U32 getSequence() const { return mHandshakeSequence; }
    void setSequence(U32 sequence) { mHandshakeSequence = sequence; }

    // The last packet error; any layer that finds a bad packet sets it.
    static void setLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static const char* getLastError() { return mErrorBuffer; }

    // Liveness: true once a network peer has been silent through all its pings.
    bool checkTimeout(U32 time);

    U32 getTypeFlags() const { return mTypeFlags; }
    bool isConnectionToServer() const { return mTypeFlags & ConnectionToServer; }
    bool isNetworkConnection() const { return mTypeFlags & NetworkConnection; }
    bool isLocalConnection() const { return mRemoteConnection.get() != nullptr; }
    void setIsConnectionToServer() { mTypeFlags |= ConnectionToServer; }
    void setIsLocalClientConnection() { mTypeFlags |= LocalClientConnection; }
    void setNetworkConnection(bool network);
    void setRemoteConnectionObject(NetConnection* connection) { mRemoteConnection = connection; }
    NetConnection* getRemoteConnection() { return mRemoteConnection; }
    void setNetAddress(const NetAddress* address) { mNetAddress = *address; }
    const NetAddress& getNetAddress() const { return mNetAddress; }
    void setSimulatedNetParams(F32 loss, U32 latency);
    F32 getRoundTripTime() const { return mRoundTripTime; }
    F32 getPacketLoss() const { return mPacketLoss; }
    U32 getPingSendCount() const { return mPingSendCount; }

    // ---- Ghosting (netGhost.cpp) ----
    static constexpr U32 MaxGhostCount = 4096;
    static constexpr U32 GhostIdBitSize = 12;
    static constexpr U32 GhostLookupTableSize = 4096;

    struct GhostSave {
        NetObject* ghost = nullptr;
        U32 index = 0;
    };

    void setGhostFrom(bool ghostFrom);
    void setGhostTo(bool ghostTo);
    bool isGhostingFrom() const { return mGhostRecords != nullptr; }
    bool isGhostingTo() const { return mLocalGhosts != nullptr; }
    bool isGhosting() const { return mGhosting; }
    bool isScoping() const { return mScoping; }
    void setScopeObject(NetObject* object);
    NetObject* getScopeObject() const;

    void objectInScope(NetObject* object);
    void objectLocalScopeAlways(NetObject* object);
    void objectLocalClearAlways(NetObject* object);
    void detachObject(GhostInfo* info);

    void ghostWritePacket(BitStream* stream, PacketNotify* notify);
    void ghostReadPacket(BitStream* stream);
    void ghostPacketReceived(PacketNotify* notify);
    void ghostPacketDropped(PacketNotify* notify);

    S32 getGhostIndex(NetObject* object);
    NetObject* resolveGhost(S32 index) const;
    NetObject* resolveObjectFromGhostIndex(S32 index) const;
    void clearGhostInfo();
    void ghostOnRemove();
    S32 getGhostsActive() const { return mGhostsActive; }

    // The ghost order's three partitions: [0, mUpdateCount) pending bits, then idle records in
    // use up to mInUseCount, then free records. Each push moves a record across one boundary.
    void ghostPushNonZero(GhostInfo* info);
    void ghostPushToZero(GhostInfo* info);
    void ghostPushZeroToFree(GhostInfo* info);
    void ghostPushFreeToZero(GhostInfo* info);
    void freeGhostInfo(GhostInfo* info);
    U32 getGhostUpdateCount() const { return mUpdateCount; }
    U32 getGhostInUseCount() const { return mInUseCount; }
    GhostInfo* getGhostRecord(U32 index) const {
        return index < MaxGhostCount && mGhostRecords ? &mGhostRecords[index] : nullptr;
    }
    U32 getGhostingSequence() const { return mGhostingSequence; }

    // ---- Ghosting activation and ghost-always objects (ghostAlways.cpp) ----
    enum GhostConnectionMessage : U32 {
        GhostAlwaysComplete = 0,
        ClientGhostsReady = 1,
        GhostingEnded = 2,
        GhostAlwaysBegin = 3,
        NextFileRequest = 4,
        FileSizeNotice = 5,
    };
    void activateGhosting();
    void resetGhosting();
    // Handles ghosting's messages (0 to 3); false for any other message.
    bool ghostHandleConnectionMessage(U32 message, U32 sequence, U32 ghostCount);
    void loadNextGhostAlwaysObject(bool hadNewFiles);
    // Queues one received ghost-always object; the connection owns it from here on.
    void setGhostAlwaysObject(NetObject* ghost, U32 index);
    // A ghost-always object arriving: the script hears of it, then it is queued.
    void processGhostAlwaysObject(NetObject* ghost, U32 index);
    // After a file download: loading resumes when objects are waiting.
    void ghostFileDownloadSegmentComplete(bool filesWereDownloaded);
    const std::vector<GhostSave>& getGhostAlwaysQueue() const { return mGhostAlwaysQueue; }

    // Wire form of a ghost-always object: index (12 bits), a flag saying the object still exists,
    // then its class id and full state. Unpacking gives the new, unregistered object (a plain
    // placeholder when the flag was clear) or null after recording an error.
    void packGhostAlwaysObject(BitStream* stream, U32 objectId, U32 index);
    NetObject* unpackGhostAlwaysObject(BitStream* stream, U32* index, bool* valid);
    void writeGhostAlwaysObject(BitStream* stream, NetObject* ghost, U32 index, bool valid);

    // Ghost part of a demo start block (client end).
    void ghostWriteStartBlock(ResizeBitStream* stream);
    bool ghostReadStartBlock(BitStream* stream);

    // Where ghosting's connection messages and ghost-always objects leave this end; the event
    // layer carries them to the other end, guaranteed and in order.
    virtual void postGhostingMessage(U32 message, U32 sequence, U32 ghostCount);
    virtual void postGhostAlwaysObject(U32 objectId, U32 index);
    // Asks the server for the files of the missing-file list, which a ghost-always object
    // missed; with none left to fetch the download segment completes at once. Always true.
    virtual bool requestMissingFiles();

protected:
    // Start of ghosting for tests and activation: records in index order, scoping on.
    void resetGhostOrder(U32 alwaysCount);
    void setScoping(bool scoping) { mScoping = scoping; }
    void setGhosting(bool ghosting) { mGhosting = ghosting; }
    void ghostReleaseLocal(NetObject* ghost);
    // Destroys the queued ghost-always objects, once each.
    void releaseGhostAlwaysQueue();
    friend class NetObject;

    GhostInfo** mGhostOrder = nullptr;
    GhostInfo* mGhostRecords = nullptr;
    GhostInfo** mGhostBuckets = nullptr;
    U32 mUpdateCount = 0;
    U32 mInUseCount = 0;
    bool mGhosting = false;
    bool mScoping = false;
    U32 mGhostingSequence = 0;
    SimObjectPtr<NetObject> mScopeObject;
    NetObject** mLocalGhosts = nullptr;
    // Ghosts deleted on this side while the server still has them: updates for these indexes
    // cannot be read, a deletion settles them.
    std::vector<bool> mLocalGhostGone;
    S32 mGhostsActive = 0;
    std::vector<GhostSave> mGhostAlwaysQueue;
    char mGhostAlwaysSavedError[256] = "";

public:
    // ---- Network events (netEvent.cpp) ----
    // False, releasing the event, while the connection is not sending events.
    bool postNetEvent(NetEvent* event);
    void setSendingEvents(bool sending) { mSendingEvents = sending; }
    void sendConnectionMessage(U32 message, U32 sequence = 0, U32 ghostCount = 0);
    // Connection messages 4 and 5 are the file download's; the others belong to ghosting and the
    // game connection, which handle theirs and pass the rest on.
    virtual void handleConnectionMessage(U32 message, U32 sequence, U32 ghostCount);
    void eventWritePacket(BitStream* stream, PacketNotify* notify);
    void eventReadPacket(BitStream* stream);
    void eventPacketReceived(PacketNotify* notify);
    void eventPacketDropped(PacketNotify* notify);
    void eventOnRemove();
    void eventWriteStartBlock(ResizeBitStream* stream);
    bool eventReadStartBlock(BitStream* stream);
    // Ordered events sent or received so far (tests and statistics).
    S32 getNextSendEventSeq() const { return mNextSendEventSeq; }
    S32 getNextRecvEventSeq() const { return mNextRecvEventSeq; }

    // ---- Tagged strings (netStringTable.cpp) ----
    void setTranslatesStrings(bool translates);
    bool translatesStrings() const { return mTranslatesStrings; }
    ConnectionStringTable* getStringTable() { return mStringTable; }
    U32 checkString(const StringHandle& string, bool* confirmed = nullptr);
    U32 getNetSendId(const StringHandle& string);
    StringHandle translateRemoteStringId(U32 slot);
    void mapString(U32 slot, const StringHandle& string);
    void confirmStringReceived(const StringHandle& string, U32 slot);
    void validateSendString(const char* text);
    void packString(BitStream* stream, const char* text);
    // Writes at most 1023 characters and a terminator into `buffer` (1024 bytes).
    void unpackString(BitStream* stream, char buffer[1024]);
    void packStringHandleU(BitStream* stream, const StringHandle& string);
    StringHandle unpackStringHandleU(BitStream* stream);

    // ---- Connect handshake (netInterface.cpp) ----
    enum ConnectionState { NotConnected = 0, AwaitingChallengeResponse = 1, AwaitingConnectResponse = 3 };
    virtual void onTimedOut() {}
    virtual void onConnectTimedOut() {}
    virtual void onDisconnect(const char*) {}
    virtual void onConnectionRejected(const char*) {}
    virtual void handleStartupError(const char*) {}
    // Copies the address and starts the handshake on the connection's network interface.
    void connect(const NetAddress* address);
    void sendDisconnectPacket(const char* reason);
    void setAddressDigest(const U32 digest[4]);
    void getAddressDigest(U32 digest[4]) const;
    U32 getConnectionState() const { return mConnectionState; }
    void setConnectionState(U32 state) { mConnectionState = state; }
    U32 mConnectSendCount = 0;
    U32 mConnectLastSendTime = 0;
    // The interface that carries this connection's datagrams; null means the global one.
    NetInterface* getNetInterface() const;
    void setNetInterface(NetInterface* netInterface) { mNetInterface = netInterface; }
    // The client's connection to the server (set by the game connection once established).
    static NetConnection* getConnectionToServer() { return mServerConnection; }
    static void setConnectionToServer(NetConnection* connection) { mServerConnection = connection; }
    static void setLocalClientConnection(NetConnection* connection) { mLocalClientConnection = connection; }

    // ---- Demo recording and playback (netConnectionDemo.cpp) ----
    enum DemoBlockType { BlockTypePacket = 0, BlockTypeSendPacket = 1, BlockTypeMove = 2 };
    static constexpr U32 MaxDemoBlockSize = 4096;
    bool startDemoRecord(const char* fileName);
    void stopRecording();
    bool isRecording() const { return mDemoRecordStream != nullptr; }
    bool isPlayingBack() const { return mDemoPlaybackStream != nullptr; }
    void recordBlock(U32 type, U32 size, const void* data);
    // A write the host refused: the record is dropped (any earlier file of its name stays), the
    // console names the file and recording stops.
    void abandonRecording();
    // Plays the demo file back; false, with a console error, when it cannot be read.
    bool replayDemoRecord(const char* fileName);
    // The same over an open stream, which the connection then owns (closed on failure too).
    bool replayDemoStream(Stream* stream);
    bool processNextBlock();
    virtual void handleRecordedBlock(U32 type, U32 size, const void* data);
    virtual void demoPlaybackComplete() {}
    void stopDemoPlayback();
    U32 getDemoStartTime() const { return mDemoStartTime; }
    // The type of the recorded block processNextBlock reads next.
    U32 getDemoNextBlockType() const { return mDemoNextBlockType; }
    U32 getNotifyQueueLength() const;

    // ---- File download (fileDownload.cpp) ----
    static constexpr U32 MaxDownloadFileSize = 16u << 20;
    void sendNextFileDownloadRequest();
    bool startSendingFile(const char* fileName = nullptr);
    void sendFileChunk();
    void chunkReceived(const U8* data, U32 length);
    void addMissingFile(const char* fileName);
    U32 getMissingFileCount() const { return U32(mMissingFileList.size()); }
    const char* getMissingFile(U32 index) const { return mMissingFileList[index].c_str(); }
    U32 getNumDownloadedFiles() const { return mNumDownloadedFiles; }
    // Ghosting and the datablock loading resume here once the missing files are fetched.
    virtual void fileDownloadSegmentComplete();
    static bool mFilesWereDownloaded;

private:
    static constexpr U32 HashTableSize = 127;
    static U32 hashBucket(const NetAddress& address);
    void unlinkFromHash();

    NetConnection* mNextConnection = nullptr;
    NetConnection* mPrevConnection = nullptr;
    NetConnection* mNextInHashBucket = nullptr;
    U32 mNetClassGroup = 0;
    U32 mHandshakeSequence = 0;
    bool mIsEstablished = false;
    U32 mTypeFlags = 0;
    U32 mLastUpdateTime = 0;
    F32 mRoundTripTime = 0;
    F32 mPacketLoss = 0;
    U32 mSimulatedLatency = 0;
    F32 mSimulatedLoss = 0;
    U32 mSendDelayCredit = 0;
    NetRate mCurRate;
    NetRate mMaxRate;
    SimObjectPtr<NetConnection> mRemoteConnection;
    NetAddress mNetAddress;
    U32 mPingSendCount = 0;
    U32 mPingRetryCount = DefaultPingRetryCount;
    U32 mLastPingSendTime = 0;
    PacketNotify* mNotifyQueueHead = nullptr;
    PacketNotify* mNotifyQueueTail = nullptr;

    // Network events.
    NetEventNote* mSendEventQueueHead = nullptr;
    NetEventNote* mSendEventQueueTail = nullptr;
    NetEventNote* mUnorderedSendEventQueueHead = nullptr;
    NetEventNote* mUnorderedSendEventQueueTail = nullptr;
    NetEventNote* mWaitSeqEvents = nullptr;
    NetEventNote* mNotifyEventList = nullptr;
    bool mSendingEvents = true;
    S32 mNextSendEventSeq = 0;
    S32 mNextRecvEventSeq = 0;
    S32 mLastAckedEventSeq = -1;
    // An event's record in the event section: flag, number (ordered part only: `prevSeq` given),
    // class id and body.
    void writeEventRecord(BitStream* stream, NetEventNote* note, const S32* prevSeq);
    // Whether the event's record fits between `start` and `limit` in an otherwise empty stream.
    bool fitsAlone(NetEventNote* note, S32 start, S32 limit, U32 streamBytes);
    // An event at the head of its queue that no packet can hold: dropped as undeliverable (true),
    // or held when its ordered number cannot be given up.
    bool dropUnsendableEvent(NetEventNote* note, S32 roomBits);
    bool orderedNumberHasLeft(S32 seq) const;
    // The ordered event reported as held back, so that it is reported once.
    NetEvent* mHeldBackEvent = nullptr;
    static void freeEventNote(NetEventNote* note);
    static void releaseNotifyEvents(PacketNotify* notify);
    // Hands a datagram to the connection's network interface.
    void sendDatagram(const U8* data, S32 size);

    // Tagged strings.
    bool mTranslatesStrings = false;
    bool mMissionPathsSent = false;
    ConnectionStringTable* mStringTable = nullptr;

    // Handshake.
    U32 mAddressDigest[4] = {};
    U32 mConnectionState = NotConnected;
    NetInterface* mNetInterface = nullptr;

    // Demo.
    Stream* mDemoRecordStream = nullptr;
    std::string mDemoRecordName;
    Stream* mDemoPlaybackStream = nullptr;
    U32 mDemoNextBlockType = 0;
    U32 mDemoNextBlockSize = 0;
    U32 mDemoStartTime = 0;

    // File download.
    std::vector<std::string> mMissingFileList;
    Stream* mCurrentDownloadingFile = nullptr;
    std::vector<U8> mCurrentFileBuffer;
    U32 mCurrentFileBufferSize = 0;
    U32 mCurrentFileBufferOffset = 0;
    U32 mNumDownloadedFiles = 0;
    // Set by a size notice; a refusal without one means the first name cannot be had.
    bool mFileSizeAnnounced = false;
    void releaseDownload();
    void closePlaybackStream();

    static SimObjectPtr<NetConnection> mServerConnection;
    static char mErrorBuffer[256];
    static NetConnection* mConnectionList;
    static NetConnection* mHashTable[HashTableSize];
    static SimObjectPtr<NetConnection> mLocalClientConnection;
};
