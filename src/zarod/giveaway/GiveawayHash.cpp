// Transposition table in one heap block, reached through 1024 page pointers of 1 KB each;
// a page holds 16 buckets of four 16-byte entries, each bucket within one 64-byte line.
//
// Entry (16 bytes, in memory only):
//   0  U32 check high  high half of key ^ status key
//   4  U32 check low   low half of key ^ status key, bit 0 replaced by the side to move
//   8  S8  depth       remaining depth; -128 marks an empty entry
//   9  U8  flags       0x04 lower bound, 0x02 upper bound, neither exact; 0x10 best move; 0x01 single reply
//  10  S16 score       decided scores relative to the stored node
//  12  U32 move        best move or the node's hash move, 0 for none
#include "platform/loadTripwire.h"
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <cstdint>
#include <new>

using namespace giveaway;

struct BraskGiveaway::HashEntry {
    U32 checkHigh;
    U32 checkLow;
    S8 depth;
    U8 flags;
    S16 score;
    U32 move;
};
static_assert(sizeof(BraskGiveaway::HashEntry) == 16, "four entries per 64-byte line");

namespace {
struct Check {
    U32 high, low, bucket;
};
inline Check checkWords(const sNODE* n) {
    U64 sk = StatusHash[n->status & 0x1F];
    U32 low = U32(n->key) ^ U32(sk);
    return {U32(n->key >> 32) ^ U32(sk >> 32), (low & ~1u) | n->side, low & 15};
}
} // namespace

int BraskGiveaway::SetHashTable(U32 bytes) {
    U32 size = bytes >= 1024 ? bytes & ~1023u : 1024;
    delete[] m_hashBlock;
    m_hashBlock = nullptr;
    m_hashBase = nullptr;
    for (HashEntry*& page : m_hashPages)
        page = nullptr;
    // The size is the engine's own, never outside data: Init holds it to kMaxHashBytes, and the
    // engine's tools ask for more. The request is fallible: a table the heaps refuse leaves none.
    Memory::EngineOwned own("the hash table, at the size the engine sets", U64(size) + 63);
    m_hashBlock = new (std::nothrow) U8[size_t(size) + 63];
    if (!m_hashBlock)
        return 0;
    m_hashSize = size;
    uintptr_t base = (reinterpret_cast<uintptr_t>(m_hashBlock) + 63) & ~uintptr_t(63);
    m_hashBase = reinterpret_cast<HashEntry*>(base);
    for (U32 i = 0; i < kHashPages; ++i)
        m_hashPages[i] = m_hashBase + ((i * 1024u) % size) / sizeof(HashEntry);
    ClearHashTable();
    return 1;
}

void BraskGiveaway::ClearHashTable() {
    if (!m_hashBase)
        return;
    for (U32 i = 0; i < m_hashSize / sizeof(HashEntry); ++i)
        m_hashBase[i] = HashEntry{0, 0, -128, 0, 0, 0};
}

int BraskGiveaway::ProbeHashTable(sNODE* n) const {
    int rev = n->reversible;
    if (rev > 3) {
        bool draw = rev >= 100;
        U64 k = m_keyHistory[n->ply];
        for (int i = n->ply - 4; !draw && i >= n->ply - rev && i >= -kHistoryPast; i -= 2)
            draw = m_keyHistory[i] == k;
        if (draw) {
            n->score = 0;
            n->hashFlags = 0;
            return 127;
        }
    }
    if (m_hashBase) {
        Check c = checkWords(n);
        HashEntry* e = m_hashPages[U32(n->key >> 32) >> 22] + 4 * c.bucket;
        for (int i = 0; i < 4; ++i, ++e) {
            if (e->checkHigh != c.high || e->checkLow != c.low)
                continue;
            n->hashFlags = e->flags;
            int score = e->score;
            if (score > 0x7000)
                score -= n->ply;
            if (score < -0x7000)
                score += n->ply;
            n->score = score;
            n->hashMove = e->move;
            return e->depth;
        }
    }
    n->hashMove = 0;
    n->hashFlags = 0;
    return -128;
}

void BraskGiveaway::StoreHashEntry(const sNODE* n) {
    if (!m_hashBase)
        return;
    Check c = checkWords(n);
    HashEntry* bucket = m_hashPages[U32(n->key >> 32) >> 22] + 4 * c.bucket;
    HashEntry* e = nullptr;
    for (int i = 0; i < 4; ++i)
        if (bucket[i].checkHigh == c.high && bucket[i].checkLow == c.low) {
            e = &bucket[i];
            break;
        }
    if (!e) {
        int best = bucket[0].depth < n->depth ? -128 : bucket[0].depth;
        e = &bucket[0];
        for (int i = 1; i < 4; ++i)
            if (bucket[i].depth < best) {
                best = bucket[i].depth;
                e = &bucket[i];
            }
    }
    if (n->depth < e->depth - 2)
        return;
    e->flags = n->flags;
    e->move = (n->flags & 0x10) ? (n->bestMove & 0xFFFFFF) : n->hashMove;
    int score = S16(n->best);
    if (score > 0x7000)
        score += n->ply;
    if (score < -0x7000)
        score -= n->ply;
    e->score = S16(score);
    e->depth = n->depth;
    e->checkHigh = c.high;
    e->checkLow = c.low;
}
