/*
 * Stores tagged-string texts once under small ids and gives a translating connection 32 slots, so
 * a peer can be sent a 5-bit slot in place of the text. StringHandle keeps an id alive by holding
 * a reference in the global table. When checkString meets a string without a slot, it takes over
 * the least recently used one and posts a NetStringEvent; the peer stores the text under that
 * slot, and the delivery notice marks the slot confirmed here. Tagged arguments must pass through
 * checkString before packString writes them.
 */
#include "net/netStringTable.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "net/netConnection.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

NetStringTable* gNetStringTable = nullptr;

IMPLEMENT_CO_NETEVENT(NetStringEvent, NetEvent::DirAny);

void registerNetStringEventClasses() {
    AbstractClassRep::registerClassRep(&NetStringEvent::dynClassRep);
}

// ---- the global table ----

NetStringTable::NetStringTable() : mTable(InitialSize) {
    // Chains the free entries from 1 up to 15, which holds EndOfList. Entry 0 stays out, because
    // id 0 means no string and also ends a hash chain.
    for (U32 i = 1; i < InitialSize; i++)
        mTable[i].next = i + 1 < InitialSize ? i + 1 : EndOfList;
}

void NetStringTable::create() {
    Memory::EngineOwned own("the tagged-string table, of fixed initial size",
                            sizeof(NetStringTable) + sizeof(Entry) * InitialSize + TextBlockSize);
    if (!gNetStringTable)
        gNetStringTable = new NetStringTable;
    Con::setAddTaggedString(GameAddTaggedString);
}

void NetStringTable::destroy() {
    Con::setAddTaggedString(nullptr);
    delete gNetStringTable;
    gNetStringTable = nullptr;
}

// Returns the id of an equal text with one more reference, or enters a copy with a count of one.
// The caller gives that reference back through removeString. Null is entered as the empty text,
// which gets a real, nonzero id.
U32 NetStringTable::addString(const char* text) {
    if (!text)
        text = "";
    const U32 bucket = _StringTable::hashString(text) % HashTableSize;
    for (U32 walk = mHashTable[bucket]; walk; walk = mTable[walk].next) {
        if (std::strcmp(mTable[walk].string, text) == 0) {
            mTable[walk].refCount++;
            return walk;
        }
    }
    const U32 id = mFirstFree;
    // The last free entry triggers the growth before it is used, so mFirstFree always names a
    // usable entry. With 16 entries and only id 15 free, the table grows to 32, entries 16 to 31
    // become the free list and 15 is handed out.
    if (mTable[id].next == EndOfList) {
        const U32 oldSize = U32(mTable.size());
        mTable.resize(oldSize * 2);
        for (U32 i = oldSize; i < oldSize * 2; i++)
            mTable[i].next = i + 1 < oldSize * 2 ? i + 1 : EndOfList;
        mFirstFree = oldSize;
    } else {
        mFirstFree = mTable[id].next;
    }
    // Taken after the resize, which may move the entries; a reference from before it would dangle.
    Entry& entry = mTable[id];
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(mAllocator.alloc(S32(length)));
    std::memcpy(copy, text, length);
    entry.string = copy;
    entry.refCount = 1;
    entry.scriptRefCount = 0;
    entry.next = mHashTable[bucket];
    mHashTable[bucket] = id;
    return id;
}

const char* NetStringTable::lookupString(U32 id) const {
    if (id == 0 || id >= mTable.size())
        return nullptr;
    const Entry& entry = mTable[id];
    if (entry.refCount == 0 && entry.scriptRefCount == 0)
        return nullptr;
    return entry.string;
}

void NetStringTable::incStringRef(U32 id) {
    if (isLiveId(id))
        mTable[id].refCount++;
}

void NetStringTable::incStringRefScript(U32 id) {
    if (isLiveId(id))
        mTable[id].scriptRefCount++;
}

// Drops one reference of the chosen kind; the entry is released when both counts are zero. A
// script can't use up the engine's references: with refCount 1 and scriptRefCount 0, a script
// removal logs an error and changes nothing.
void NetStringTable::removeString(U32 id, bool script) {
    // An id from a script or a peer may name nothing; a free entry's counts are never touched.
    if (!isLiveId(id))
        return;
    Entry& entry = mTable[id];
    if (script) {
        if (entry.scriptRefCount == 0) {
            if (entry.refCount != 0)
                Con::errorf("removeTaggedString failed!  Ref count is already 0 for string: %s", entry.string);
            return;
        }
        if (--entry.scriptRefCount == 0 && entry.refCount == 0)
            releaseEntry(id);
    } else {
        if (entry.refCount == 0)
            return;
        if (--entry.refCount == 0 && entry.scriptRefCount == 0)
            releaseEntry(id);
    }
}

// Both counts must be zero on entry. The walk holds the address of the link that leads to the
// entry, so a bucket head and a link in mid-chain are changed the same way.
void NetStringTable::releaseEntry(U32 id) {
    const U32 bucket = _StringTable::hashString(mTable[id].string) % HashTableSize;
    for (U32* walk = &mHashTable[bucket]; *walk; walk = &mTable[*walk].next) {
        if (*walk == id) {
            *walk = mTable[id].next;
            break;
        }
    }
    // The next field serves the hash chain while an entry is live and the free list afterwards, so
    // the entry has to leave its chain first; otherwise a bucket walk would run on into free
    // entries. The id goes to the front and is the next one handed out.
    mTable[id].next = mFirstFree;
    mFirstFree = id;
}

// Missing or null arguments insert nothing. A percent sign before any other character is dropped
// and that character kept, so two percent signs give one. With id 12, the text "Hi %1" and the
// argument "Bob", the result is the marker byte, then "12 Hi Bob".
void NetStringTable::expandString(U32 id, char* buffer, U32 size, U32 argc, const char** argv) const {
    if (!size)
        return;
    U32 pos = 0;
    auto put = [&](char c) {
        if (pos + 1 < size)
            buffer[pos++] = c;
    };
    auto putText = [&](const char* text) {
        while (*text)
            put(*text++);
    };
    char head[16];
    std::snprintf(head, sizeof(head), "%c%u ", StringTagPrefixByte, id);
    putText(head);
    const char* text = lookupString(id);
    if (!text) {
        putText("<NULL>");
    } else {
        while (*text) {
            if (*text != '%') {
                put(*text++);
                continue;
            }
            text++;
            if (*text >= '1' && *text <= '9') {
                const U32 arg = U32(*text - '1');
                text++;
                if (arg < argc && argv[arg]) {
                    const char* insert = argv[arg];
                    // A tagged argument has already been expanded: only its text part goes in.
                    if (*insert == StringTagPrefixByte) {
                        const char* space = std::strchr(insert, ' ');
                        insert = space ? space + 1 : "";
                    }
                    putText(insert);
                }
            } else if (*text) {
                put(*text++);
            }
        }
    }
    buffer[pos] = 0;
}

U32 GameAddTaggedString(const char* text) {
    return gNetStringTable ? gNetStringTable->addString(text) : 0;
}

// ---- StringHandle ----

StringHandle::StringHandle(const char* text) {
    if (gNetStringTable)
        mIndex = gNetStringTable->addString(text);
}

StringHandle::StringHandle(const StringHandle& other) : mIndex(other.mIndex) {
    if (mIndex && gNetStringTable)
        gNetStringTable->incStringRef(mIndex);
}

StringHandle& StringHandle::operator=(const StringHandle& other) {
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is dropped, so the count can't touch zero in
    // between when both handles name the same id.
    if (other.mIndex && gNetStringTable)
        gNetStringTable->incStringRef(other.mIndex);
    if (mIndex && gNetStringTable)
        gNetStringTable->removeString(mIndex);
    mIndex = other.mIndex;
    return *this;
}

StringHandle::~StringHandle() {
    if (mIndex && gNetStringTable)
        gNetStringTable->removeString(mIndex);
}

StringHandle StringHandle::fromId(U32 id) {
    StringHandle handle;
    // The check keeps a dead or out-of-range id out of the handle, whose destructor would
    // otherwise remove a reference it never took.
    if (gNetStringTable && gNetStringTable->isLiveId(id)) {
        gNetStringTable->incStringRef(id);
        handle.mIndex = id;
    }
    return handle;
}

const char* StringHandle::getString() const {
    return gNetStringTable ? gNetStringTable->lookupString(mIndex) : nullptr;
}

// ---- ConnectionStringTable ----

ConnectionStringTable::ConnectionStringTable(NetConnection* owner) : mParent(owner) {
    // Links the 32 slots between two sentinels, so slot 0 is reused first. Used or not, a slot is
    // in this list from here on, so unlinking needs no null checks.
    mLRUHead.nextLink = &mEntryTable[0];
    mEntryTable[0].prevLink = &mLRUHead;
    for (U32 i = 0; i < EntryCount; i++) {
        mEntryTable[i].index = i;
        if (i + 1 < EntryCount) {
            mEntryTable[i].nextLink = &mEntryTable[i + 1];
            mEntryTable[i + 1].prevLink = &mEntryTable[i];
        }
    }
    mEntryTable[EntryCount - 1].nextLink = &mLRUTail;
    mLRUTail.prevLink = &mEntryTable[EntryCount - 1];
}

void ConnectionStringTable::unlinkRecency(Entry* entry) {
    entry->prevLink->nextLink = entry->nextLink;
    entry->nextLink->prevLink = entry->prevLink;
}

void ConnectionStringTable::pushMostRecent(Entry* entry) {
    entry->prevLink = mLRUTail.prevLink;
    entry->nextLink = &mLRUTail;
    mLRUTail.prevLink->nextLink = entry;
    mLRUTail.prevLink = entry;
}

// Needs a valid handle. A hit and a new mapping both move the slot to the recent end, so the 31
// others must be touched before it is up for reuse.
U32 ConnectionStringTable::checkString(const StringHandle& string, bool* confirmed) {
    const U32 bucket = string.getIndex() % EntryCount;
    for (Entry* walk = mHashTable[bucket]; walk; walk = walk->nextHash) {
        if (walk->string == string) {
            unlinkRecency(walk);
            pushMostRecent(walk);
            if (confirmed)
                *confirmed = walk->receiveConfirmed;
            return walk->index;
        }
    }
    Entry* reused = mLRUHead.nextLink;
    unlinkRecency(reused);
    pushMostRecent(reused);
    // A slot that never held a string is in no bucket. For the others the bucket comes from the
    // old string's id, so this must happen before the string is replaced; ids 5 and 37 both fall
    // in bucket 5.
    if (reused->string.isValidString()) {
        for (Entry** walk = &mHashTable[reused->string.getIndex() % EntryCount]; *walk; walk = &(*walk)->nextHash) {
            if (*walk == reused) {
                *walk = reused->nextHash;
                break;
            }
        }
    }
    reused->string = string;
    reused->receiveConfirmed = false;
    reused->nextHash = mHashTable[bucket];
    mHashTable[bucket] = reused;
    // The mapping is posted before the caller posts its own event, so on the ordered event stream
    // the text arrives ahead of a command that names the slot.
    mParent->postNetEvent(new NetStringEvent(reused->index, string));
    if (confirmed)
        *confirmed = false;
    return reused->index;
}

// Leaves the recency order alone. Slot 0 is also a real slot, so the result means something only
// if checkString has given the string a slot before.
U32 ConnectionStringTable::getNetSendId(const StringHandle& string) const {
    for (Entry* walk = mHashTable[string.getIndex() % EntryCount]; walk; walk = walk->nextHash)
        if (walk->string == string)
            return walk->index;
    return 0;
}

void ConnectionStringTable::mapString(U32 slot, const StringHandle& string) {
    if (slot < EntryCount)
        mRemoteStringTable[slot] = string;
}

void ConnectionStringTable::confirmStringReceived(const StringHandle& string, U32 slot) {
    // The slot may have been reused while the event was on its way; a late notice for the old
    // string must not confirm the new one.
    if (slot < EntryCount && mEntryTable[slot].string == string)
        mEntryTable[slot].receiveConfirmed = true;
}

// Saves the remote table as one flag per slot, with the text after a set flag. Position implies
// the slot number, so the reader must keep the same order.
void ConnectionStringTable::writeDemoStartBlock(ResizeBitStream* stream) {
    BitStream* out = stream;
    for (const StringHandle& remote : mRemoteStringTable) {
        if (out->writeFlag(remote.isValidString()))
            out->writeString(remote.getString());
    }
}

void ConnectionStringTable::readDemoStartBlock(BitStream* stream) {
    char text[256];
    for (StringHandle& remote : mRemoteStringTable) {
        if (stream->readFlag()) {
            stream->readString(text);
            remote = StringHandle(text);
        }
    }
}

// ---- NetStringEvent ----

void NetStringEvent::pack(NetConnection*, BitStream* stream) {
    stream->writeInt(S32(mIndex), ConnectionStringTable::EntryBitSize);
    const char* text = mString.getString();
    stream->writeString(text ? text : "");
}

void NetStringEvent::unpack(NetConnection*, BitStream* stream) {
    char text[256];
    mIndex = U32(stream->readInt(ConnectionStringTable::EntryBitSize));
    stream->readString(text);
    mString = StringHandle(text);
}

void NetStringEvent::process(NetConnection* connection) {
    Con::printf("Mapping string: %s to index: %d", mString.getString() ? mString.getString() : "", S32(mIndex));
    connection->mapString(mIndex, mString);
}

void NetStringEvent::notifyDelivered(NetConnection* connection, bool delivered) {
    // A loss needs nothing: the event is guaranteed and goes again.
    if (delivered && !connection->isRemoved())
        connection->confirmStringReceived(mString, mIndex);
}

// ---- NetConnection's string functions ----

void NetConnection::setTranslatesStrings(bool translates) {
    mTranslatesStrings = translates;
    if (translates && !mStringTable)
        mStringTable = new ConnectionStringTable(this);
    else if (!translates) {
        delete mStringTable;
        mStringTable = nullptr;
    }
}

U32 NetConnection::checkString(const StringHandle& string, bool* confirmed) {
    if (mStringTable)
        return mStringTable->checkString(string, confirmed);
    if (confirmed)
        *confirmed = false;
    return 0;
}

U32 NetConnection::getNetSendId(const StringHandle& string) {
    return mStringTable ? mStringTable->getNetSendId(string) : 0;
}

StringHandle NetConnection::translateRemoteStringId(U32 slot) {
    return mStringTable ? mStringTable->lookupString(slot) : StringHandle();
}

void NetConnection::mapString(U32 slot, const StringHandle& string) {
    // A connection on its way out maps nothing: its table is about to go.
    if (mStringTable && !isRemoved())
        mStringTable->mapString(slot, string);
}

void NetConnection::confirmStringReceived(const StringHandle& string, U32 slot) {
    if (mStringTable && !isRemoved())
        mStringTable->confirmStringReceived(string, slot);
}

namespace {

// The id of a tagged-string text ("\1<digits>..."), 0 when the text is not one.
U32 taggedId(const char* text) {
    if (!text || *text != StringTagPrefixByte)
        return 0;
    return U32(std::strtoul(text + 1, nullptr, 10));
}

// True when the text is exactly the "%d" rendering of an integer that fits 31 bits of magnitude.
bool isPlainInteger(const char* text, S32* value) {
    if (!(*text == '-' || (*text >= '0' && *text <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // INT_MIN is refused because its magnitude, 2147483648, needs 32 bits and the longest form on
    // the wire has 31.
    if (errno || *end || parsed <= S64(INT_MIN) || parsed > S64(INT_MAX))
        return false;
    char rendered[16];
    std::snprintf(rendered, sizeof(rendered), "%d", S32(parsed));
    // Rendering back catches what strtoll accepts but the receiver couldn't restore exactly: "007"
    // comes back as "7" and "-0" as "0", so both are sent as text.
    if (std::strcmp(rendered, text) != 0)
        return false;
    *value = S32(parsed);
    return true;
}

} // namespace

void NetConnection::validateSendString(const char* text) {
    if (text && *text == StringTagPrefixByte) {
        const StringHandle handle = StringHandle::fromId(taggedId(text));
        if (handle.isValidString())
            checkString(handle);
    }
}

void NetConnection::packString(BitStream* stream, const char* text) {
    S32 number = 0;
    if (!text || !*text) {
        stream->writeInt(0, 2);
    } else if (*text == StringTagPrefixByte) {
        stream->writeInt(2, 2);
        // The number after the marker must already be a slot, not a table id, since five bits hold
        // 0 to 31. RemoteCommandEvent's constructor makes that swap.
        stream->writeInt(S32(taggedId(text)), ConnectionStringTable::EntryBitSize);
    } else if (isPlainInteger(text, &number)) {
        stream->writeInt(3, 2);
        const U32 magnitude = number < 0 ? U32(-S64(number)) : U32(number);
        stream->writeFlag(number < 0);
        // The shortest form that fits is used: with code and sign, 5 costs 11 bits, 300 costs 20
        // and 40000 costs 36.
        if (stream->writeFlag(magnitude < 128))
            stream->writeInt(S32(magnitude), 7);
        else if (stream->writeFlag(magnitude < 32768))
            stream->writeInt(S32(magnitude), 15);
        else
            stream->writeInt(S32(magnitude), 31);
    } else {
        stream->writeInt(1, 2);
        stream->writeString(text);
    }
}

void NetConnection::unpackString(BitStream* stream, char buffer[1024]) {
    buffer[0] = 0;
    switch (stream->readInt(2)) {
    case 1:
        stream->readString(buffer);
        break;
    case 2:
        // The result still carries the sender's slot, which translateRemoteStringId has to turn
        // into a local string.
        std::snprintf(buffer, 1024, "%c%d", StringTagPrefixByte, stream->readInt(ConnectionStringTable::EntryBitSize));
        break;
    case 3: {
        const bool negative = stream->readFlag();
        S32 magnitude;
        if (stream->readFlag())
            magnitude = stream->readInt(7);
        else if (stream->readFlag())
            magnitude = stream->readInt(15);
        else
            magnitude = stream->readInt(31);
        std::snprintf(buffer, 1024, "%d", negative ? -magnitude : magnitude);
        break;
    }
    default:
        break;
    }
}

void NetConnection::packStringHandleU(BitStream* stream, const StringHandle& string) {
    if (!stream->writeFlag(string.isValidString()))
        return;
    bool confirmed = false;
    // An unconfirmed slot can't be relied on, because the peer may read this data before it has
    // the mapping. The text therefore goes in full until the event posted by checkString is
    // reported delivered.
    const U32 slot = checkString(string, &confirmed);
    if (stream->writeFlag(confirmed))
        stream->writeInt(S32(slot), ConnectionStringTable::EntryBitSize);
    else
        stream->writeString(string.getString());
}

StringHandle NetConnection::unpackStringHandleU(BitStream* stream) {
    if (!stream->readFlag())
        return StringHandle();
    if (stream->readFlag())
        return translateRemoteStringId(U32(stream->readInt(ConnectionStringTable::EntryBitSize)));
    char text[256];
    stream->readString(text);
    return StringHandle(text);
}
