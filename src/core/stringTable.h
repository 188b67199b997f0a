// The interned string table: one shared, never-moving copy of every distinct name. Matching is
// case-insensitive unless asked otherwise; the hash folds ASCII case so that every form of a name
// lands in the same bucket. Interned names are compared by pointer. Thread-safe.
#pragma once

#include "core/dataChunker.h"

#include <cstdint>
#include <mutex>

typedef const char* StringTableEntry;

class _StringTable {
public:
    static void create();
    static void destroy();

    // Hash with ASCII letters folded: 'ab' and 'AB' both give 262.
    static U32 hashString(const char* str);
    static U32 hashStringn(const char* str, S32 len);

    StringTableEntry insert(const char* str, bool caseSens = false);
    // One text of a batch for insertAll.
    struct Text {
        const char* str;
        bool caseSens;
    };
    // Interns every text as insert would, one after the other, and gives their entries in `out`;
    // all of them or none: what the new entries take is had before the table changes, so an
    // allocation refused inside a load scope leaves the table as it was. Other threads see all
    // of the batch or none of it.
    void insertAll(const Text* texts, U32 count, StringTableEntry* out);
    StringTableEntry lookup(const char* str, bool caseSens = false);
    // The entry equal to the first len characters of str.
    StringTableEntry lookupn(const char* str, S32 len, bool caseSens = false);
    void resize(U32 newSize);

    U32 getBucketCount() const { return mNumBuckets; }
    U32 getItemCount() const { return mItemCount; }

private:
    // The full hash is kept so that a walk compares text only with entries that can match, and
    // growing never hashes the texts again.
    struct Node {
        const char* val;
        Node* next;
        U32 hash;
    };

    _StringTable();
    ~_StringTable();
    // The first match in the bucket, in insertion order; `tail` (when given) receives the link at
    // the end of the bucket when there is none.
    Node* find(const char* str, U32 hash, bool caseSens, S32 len, Node*** tail = nullptr) const;
    void resizeLocked(U32 newSize);
    // The bucket count after `items` entries: it grows whenever they outnumber twice the buckets.
    U32 grownSize(U32 items) const;
    // Rehashes into `buckets` of newSize links, given by the caller; nothing is allocated.
    void rehashLocked(Node** buckets, U32 newSize, Node*** ends);
    // Adds the texts whose node is null in `nodes` (their copies and nodes take `bytes`), all or
    // none, and fills in their nodes.
    void addAllLocked(const Text* texts, const U32* hashes, U32 count, dsize_t bytes, Node** nodes);
    // What a new entry for str takes from the pool: its copy (none for program text) and its node.
    dsize_t entryBytes(const char* str) const;
    // Links a new entry for str at `link`, its copy and node made in `at`, which holds
    // entryBytes(str); no allocation.
    Node* placeLocked(const char* str, U32 hash, Node** link, char* at);
    // Whether str lies in the program's read-only data (a literal, a constant table), which never
    // changes or goes away: such a text is its own entry, with no copy to write.
    bool isProgramConstant(const char* str) const;

    // The entry last given for a text at a given address. Start-up interns the same literal
    // texts again and again (every class repeats its parents' field declarations), and checking
    // the remembered entry is much cheaper than hashing the text; the text is always compared, so
    // a buffer reused for other text is simply interned afresh.
    struct Recent {
        const char* text = nullptr;
        Node* node = nullptr;
        bool caseSens = false;
    };
    static constexpr U32 kRecentSlots = 256;
    Recent mRecent[kRecentSlots];

    Node** mBuckets = nullptr;
    U32 mNumBuckets = 0;
    U32 mItemCount = 0;
    DataChunker mMemPool;
    std::mutex mLock;

    static constexpr U32 kMaxConstantRanges = 4;
    uintptr_t mConstantBegin[kMaxConstantRanges] = {};
    uintptr_t mConstantEnd[kMaxConstantRanges] = {};
    U32 mConstantRanges = 0;
};

// The one table; null before create and after destroy.
extern _StringTable* StringTable;
