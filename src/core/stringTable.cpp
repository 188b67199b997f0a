#include "core/stringTable.h"
#include "platform/loadTripwire.h"

#include "platform/loadScope.h"

#include <link.h>
#include <memory>
#include <new>
#include <vector>

_StringTable* StringTable = nullptr;

namespace {

const char* const kStringTable = "stringTable";
constexpr U32 kInitialBuckets = 29;

// (f(i) * f(i)) mod 256 with f folding 'A'-'Z' onto 'a'-'z'. Computed at compile time, so no
// first-use set-up can race between threads.
struct HashTable {
    U8 value[256];
    constexpr HashTable() : value() {
        for (U32 i = 0; i < 256; ++i) {
            U32 f = (i >= 'A' && i <= 'Z') ? i + 32 : i;
            value[i] = U8((f * f) & 0xFF);
        }
    }
};
constexpr HashTable kHash;

} // namespace

U32 _StringTable::hashString(const char* str) {
    U32 h = 0;
    for (const U8* p = reinterpret_cast<const U8*>(str); *p; ++p)
        h = (h << 1) ^ kHash.value[*p];
    return h;
}

U32 _StringTable::hashStringn(const char* str, S32 len) {
    U32 h = 0;
    for (const U8* p = reinterpret_cast<const U8*>(str); len > 0 && *p; ++p, --len)
        h = (h << 1) ^ kHash.value[*p];
    return h;
}

_StringTable::_StringTable() : mMemPool(kStringTable, __LINE__) {
    mBuckets = static_cast<Node**>(dMalloc_r(kInitialBuckets * sizeof(Node*), kStringTable, __LINE__));
    for (U32 i = 0; i < kInitialBuckets; ++i)
        mBuckets[i] = nullptr;
    mNumBuckets = kInitialBuckets;
    // The program itself is the first object listed; its segments without write access hold the
    // literals and constant tables, mapped from the file for as long as the process runs.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            _StringTable* table = static_cast<_StringTable*>(data);
            for (U32 i = 0; i < info->dlpi_phnum && table->mConstantRanges < kMaxConstantRanges; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
                    continue;
                table->mConstantBegin[table->mConstantRanges] = info->dlpi_addr + segment.p_vaddr;
                table->mConstantEnd[table->mConstantRanges] = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
                ++table->mConstantRanges;
            }
            return 1;
        },
        this);
}

bool _StringTable::isProgramConstant(const char* str) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(str);
    for (U32 i = 0; i < mConstantRanges; ++i)
        if (at >= mConstantBegin[i] && at < mConstantEnd[i])
            return true;
    return false;
}

_StringTable::~_StringTable() {
    dFree(mBuckets);
}

void _StringTable::create() {
    void* mem = dMalloc_r(sizeof(_StringTable), kStringTable, __LINE__);
    StringTable = new (mem) _StringTable;
}

void _StringTable::destroy() {
    if (StringTable) {
        StringTable->~_StringTable();
        dFree(StringTable);
    }
    StringTable = nullptr;
}

_StringTable::Node* _StringTable::find(const char* str, U32 hash, bool caseSens, S32 len, Node*** tail) const {
    Node** link = &mBuckets[hash % mNumBuckets];
    for (; *link; link = &(*link)->next) {
        Node* n = *link;
        if (n->hash != hash)
            continue;
        if (len < 0) {
            // Most hits are the very same bytes; folding is only needed when they differ.
            if (n->val == str || dStrcmp(n->val, str) == 0 || (!caseSens && dStricmp(n->val, str) == 0))
                return n;
        } else if ((caseSens ? dStrncmp(n->val, str, dsize_t(len)) : dStrnicmp(n->val, str, dsize_t(len))) == 0 &&
                   n->val[len] == 0) {
            return n;
        }
    }
    if (tail)
        *tail = link;
    return nullptr;
}

StringTableEntry _StringTable::insert(const char* str, bool caseSens) {
    if (!str)
        str = "";
    // Texts of the program itself are not aligned, so every bit of the address takes part.
    static_assert(kRecentSlots == 256);
    Recent& recent = mRecent[(U64(reinterpret_cast<uintptr_t>(str)) * 0x9E3779B97F4A7C15ull) >> 56];
    std::lock_guard lock(mLock);
    // The remembered answer still holds when the text there matches it under the same rule: the
    // first matching entry of a text never changes, since entries are only ever appended.
    if (recent.text == str && recent.caseSens == caseSens &&
        (dStrcmp(recent.node->val, str) == 0 || (!caseSens && dStricmp(recent.node->val, str) == 0)))
        return recent.node->val;
    U32 hash = hashString(str);
    Node* n = find(str, hash, caseSens, -1);
    if (!n) {
        const Text text{str, caseSens};
        addAllLocked(&text, &hash, 1, entryBytes(str), &n);
    }
    recent = Recent{str, n, caseSens};
    return n->val;
}

dsize_t _StringTable::entryBytes(const char* str) const {
    if (isProgramConstant(str))
        return sizeof(Node);
    // The copy is padded to the pointer size so that the node beside it stays aligned on a 64-bit host.
    const dsize_t len = dStrlen(str) + 1;
    return ((len + sizeof(void*) - 1) & ~(sizeof(void*) - 1)) + sizeof(Node);
}

_StringTable::Node* _StringTable::placeLocked(const char* str, U32 hash, Node** link, char* at) {
    Node* node = reinterpret_cast<Node*>(at);
    const char* val = str;
    if (!isProgramConstant(str)) {
        char* copy = at + sizeof(Node);
        dMemcpy(copy, str, dStrlen(str) + 1);
        val = copy;
    }
    node->val = val;
    node->next = nullptr;
    node->hash = hash;
    *link = node;
    ++mItemCount;
    return node;
}

U32 _StringTable::grownSize(U32 items) const {
    U32 size = mNumBuckets;
    while (items > 2 * size)
        size = 4 * size - 1;
    return size;
}

namespace {

// The pool takes requests of up to 2 GiB; a larger one is one no heap could meet.
S32 poolRequest(dsize_t bytes) {
    if (bytes > 0x7FFFFFFF) {
        if (Memory::inLoadScope())
            throw Memory::OutOfMemory(bytes);
        AssertFatal(false, "stringTable: a batch of names larger than 2 GiB");
    }
    return S32(bytes);
}

} // namespace

void _StringTable::addAllLocked(const Text* texts, const U32* hashes, U32 count, dsize_t bytes, Node** nodes) {
    U32 missing = 0;
    for (U32 i = 0; i < count; ++i)
        missing += nodes[i] == nullptr;
    // Everything the new entries take is had before the table changes: the grown buckets, then
    // one piece of the pool for every copy and node.
    const U32 newSize = grownSize(mItemCount + missing);
    std::unique_ptr<Node*, void (*)(void*)> fresh(nullptr, dFree);
    std::vector<Node**> ends;
    if (newSize != mNumBuckets) {
        // The buckets and a chain end for each, one pair for every name interned and the one asked for.
        Memory::EngineOwned own("the buckets grow with the names interned, each its own entry",
                                2 * sizeof(void*) * U64(newSize));
        fresh.reset(static_cast<Node**>(dMalloc_r(newSize * sizeof(Node*), kStringTable, __LINE__)));
        ends.resize(newSize);
    }
    char* at = static_cast<char*>(mMemPool.alloc(poolRequest(bytes)));
    if (fresh)
        rehashLocked(fresh.release(), newSize, ends.data());
    for (U32 i = 0; i < count; ++i) {
        if (nodes[i])
            continue;
        // Found again: the buckets may have moved, and an earlier text of the batch may match.
        Node** link = nullptr;
        nodes[i] = find(texts[i].str, hashes[i], texts[i].caseSens, -1, &link);
        if (!nodes[i]) {
            nodes[i] = placeLocked(texts[i].str, hashes[i], link, at);
            at += entryBytes(texts[i].str);
        }
    }
}

void _StringTable::insertAll(const Text* texts, U32 count, StringTableEntry* out) {
    std::vector<Text> batch(texts, texts + count);
    std::vector<U32> hashes(count);
    std::vector<Node*> nodes(count, nullptr);
    for (U32 i = 0; i < count; ++i) {
        if (!batch[i].str)
            batch[i].str = "";
        hashes[i] = hashString(batch[i].str);
    }
    std::lock_guard lock(mLock);
    dsize_t bytes = 0;
    for (U32 i = 0; i < count; ++i) {
        nodes[i] = find(batch[i].str, hashes[i], batch[i].caseSens, -1);
        if (!nodes[i])
            bytes += entryBytes(batch[i].str);
    }
    if (bytes)
        addAllLocked(batch.data(), hashes.data(), count, bytes, nodes.data());
    for (U32 i = 0; i < count; ++i)
        out[i] = nodes[i]->val;
}

StringTableEntry _StringTable::lookup(const char* str, bool caseSens) {
    if (!str)
        return nullptr;
    U32 hash = hashString(str);
    std::lock_guard lock(mLock);
    Node* n = find(str, hash, caseSens, -1);
    return n ? n->val : nullptr;
}

StringTableEntry _StringTable::lookupn(const char* str, S32 len, bool caseSens) {
    if (!str || len < 0)
        return nullptr;
    U32 hash = hashStringn(str, len);
    std::lock_guard lock(mLock);
    Node* n = find(str, hash, caseSens, len);
    return n ? n->val : nullptr;
}

void _StringTable::resize(U32 newSize) {
    std::lock_guard lock(mLock);
    resizeLocked(newSize);
}

void _StringTable::resizeLocked(U32 newSize) {
    if (newSize == 0)
        return;
    // What the resize needs is taken before any node moves, so a refused allocation leaves the
    // table as it was.
    std::unique_ptr<Node*, void (*)(void*)> fresh(
        static_cast<Node**>(dMalloc_r(newSize * sizeof(Node*), kStringTable, __LINE__)), dFree);
    std::vector<Node**> ends(newSize);
    rehashLocked(fresh.release(), newSize, ends.data());
}

void _StringTable::rehashLocked(Node** buckets, U32 newSize, Node*** ends) {
    for (U32 i = 0; i < newSize; ++i) {
        buckets[i] = nullptr;
        ends[i] = &buckets[i];
    }
    // Re-entered in visiting order, appending, so nodes that share a bucket keep their order; each
    // bucket's end is kept, so texts whose hashes collide cost no walk along their chain.
    for (U32 i = 0; i < mNumBuckets; ++i) {
        for (Node* n = mBuckets[i]; n;) {
            Node* next = n->next;
            n->next = nullptr;
            Node**& end = ends[n->hash % newSize];
            *end = n;
            end = &n->next;
            n = next;
        }
    }
    dFree(mBuckets);
    mBuckets = buckets;
    mNumBuckets = newSize;
}
