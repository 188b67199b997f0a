// Tagged strings: texts entered once in a process-wide, reference-counted table and referred to by
// a small id. Scripts write a tagged string as the byte 1 followed by the decimal id. Each
// connection that translates strings maps ids to 32 slots known to the peer (least recently used
// slot reused first), so a string's text crosses a connection once and afterwards only its 5-bit
// slot travels.
//
// Argument coding of a text on the wire (NetConnection::packString):
//
//   code (2 bits)  case                                   what follows
//   0              empty text                             nothing
//   1              any other text                         bit-stream string, at most 255 characters
//   2              tagged string (first byte 1)           the sender's slot number, 5 bits
//   3              "%d" of its own integer value          sign flag; then flag + 7 bits (< 128),
//                                                         or flag + 15 bits (< 32768), or 31 bits
#pragma once

#include "core/dataChunker.h"
#include "net/netEvent.h"
#include "platform/types.h"

#include <vector>

class BitStream;
class ResizeBitStream;

// The marker byte that starts the text form of a tagged string.
constexpr char StringTagPrefixByte = 1;

class NetStringTable {
public:
    static constexpr U32 InitialSize = 16;
    // The texts' chunker takes its blocks at this size.
    static constexpr S32 TextBlockSize = 65536;
    static constexpr U32 HashTableSize = 2128;

    static void create();
    static void destroy();

    U32 addString(const char* text);
    void incStringRef(U32 id);
    void incStringRefScript(U32 id);
    void removeString(U32 id, bool script = false);
    // The text of a live id; null for id 0, ids outside the table and entries no one holds.
    const char* lookupString(U32 id) const;
    // True for an id that names an entry someone holds.
    bool isLiveId(U32 id) const { return lookupString(id) != nullptr; }
    U32 getTableSize() const { return U32(mTable.size()); }
    U32 getRefCount(U32 id) const { return id < mTable.size() ? U32(mTable[id].refCount) : 0; }
    U32 getScriptRefCount(U32 id) const { return id < mTable.size() ? U32(mTable[id].scriptRefCount) : 0; }

    // "\1<id> " and the text with %1..%9 replaced by argv[0..8]; at most size - 1 characters.
    void expandString(U32 id, char* buffer, U32 size, U32 argc, const char** argv) const;

private:
    static constexpr U32 EndOfList = 0xFFFFFFFFu;
    struct Entry {
        const char* string = nullptr;
        S32 refCount = 0;
        S32 scriptRefCount = 0;
        U32 next = EndOfList;
    };
    NetStringTable();
    void releaseEntry(U32 id);

    std::vector<Entry> mTable;
    U32 mFirstFree = 1;
    U32 mHashTable[HashTableSize] = {};
    DataChunker mAllocator{TextBlockSize, __FILE__, __LINE__};
};

extern NetStringTable* gNetStringTable;

// The script interpreter's tagged literals.
U32 GameAddTaggedString(const char* text);

// One string id, holding one reference.
class StringHandle {
public:
    StringHandle() = default;
    explicit StringHandle(const char* text);
    StringHandle(const StringHandle& other);
    StringHandle& operator=(const StringHandle& other);
    ~StringHandle();
    // A handle to an id already in the table (one more reference); empty for a dead id.
    static StringHandle fromId(U32 id);

    const char* getString() const;
    bool isValidString() const { return mIndex != 0; }
    U32 getIndex() const { return mIndex; }
    bool operator==(const StringHandle& other) const { return mIndex == other.mIndex; }
    bool operator!=(const StringHandle& other) const { return mIndex != other.mIndex; }

private:
    U32 mIndex = 0;
};

class NetConnection;

// A connection's 32 slots of strings sent to the peer, and the peer's 32 slots of strings sent
// to us.
class ConnectionStringTable {
public:
    static constexpr U32 EntryCount = 32;
    static constexpr U32 EntryBitSize = 5;

    explicit ConnectionStringTable(NetConnection* owner);
    ConnectionStringTable(const ConnectionStringTable&) = delete;
    ConnectionStringTable& operator=(const ConnectionStringTable&) = delete;

    // The slot of the string, mapping it (and posting its text to the peer) when it has none.
    U32 checkString(const StringHandle& string, bool* confirmed);
    U32 getNetSendId(const StringHandle& string) const;
    StringHandle lookupString(U32 slot) const { return slot < EntryCount ? mRemoteStringTable[slot] : StringHandle(); }
    void mapString(U32 slot, const StringHandle& string);
    void confirmStringReceived(const StringHandle& string, U32 slot);
    void writeDemoStartBlock(ResizeBitStream* stream);
    void readDemoStartBlock(BitStream* stream);

private:
    struct Entry {
        StringHandle string;
        U32 index = 0;
        Entry* nextHash = nullptr;
        Entry* prevLink = nullptr;
        Entry* nextLink = nullptr;
        bool receiveConfirmed = false;
    };
    void unlinkRecency(Entry* entry);
    void pushMostRecent(Entry* entry);

    Entry mEntryTable[EntryCount];
    Entry* mHashTable[EntryCount] = {};
    StringHandle mRemoteStringTable[EntryCount];
    Entry mLRUHead;
    Entry mLRUTail;
    NetConnection* mParent;
};

// Tells the peer which string a slot of ours now holds.
class NetStringEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(NetStringEvent)
    NetStringEvent() = default;
    NetStringEvent(U32 index, const StringHandle& string) : mIndex(index), mString(string) {}

    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void pack(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
    void notifyDelivered(NetConnection* connection, bool delivered) override;

    U32 mIndex = 0;
    StringHandle mString;
};
