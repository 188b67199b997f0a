#include "sdk/mem/heapHead.h"

#include <new>

struct MEMBlock {
    U16 signature;
    U16 dir;
    U32 reserved;
    U64 size; // data bytes behind the header
    MEMBlock* prev;
    MEMBlock* next;
};
static_assert(sizeof(MEMBlock) == 32, "block header must keep data 32-byte aligned");

namespace {

constexpr U16 kUsed = 0x5544; // 'UD'
constexpr U16 kFree = 0x4652; // 'FR'
constexpr U64 kGrain = 32;
constexpr U64 kHeader = sizeof(MEMBlock);
// A split leaves a free block only when it can hold a header and one grain.
constexpr U64 kMinSplit = kHeader + kGrain;

U8* dataOf(MEMBlock* b) {
    return reinterpret_cast<U8*>(b) + kHeader;
}
U8* endOf(MEMBlock* b) {
    return dataOf(b) + b->size;
}
MEMBlock* blockOf(const void* data) {
    return reinterpret_cast<MEMBlock*>(const_cast<U8*>(static_cast<const U8*>(data)) - kHeader);
}
U64 roundUp(U64 n) {
    return (n + kGrain - 1) & ~(kGrain - 1);
}

// ---- doubly linked lists ----

void unlink(MEMBlock*& head, MEMBlock*& tail, MEMBlock* b) {
    (b->prev ? b->prev->next : head) = b->next;
    (b->next ? b->next->prev : tail) = b->prev;
    b->prev = b->next = nullptr;
}

void append(MEMBlock*& head, MEMBlock*& tail, MEMBlock* b) {
    b->prev = tail;
    b->next = nullptr;
    (tail ? tail->next : head) = b;
    tail = b;
}

void insertAfter(MEMBlock*& head, MEMBlock*& tail, MEMBlock* after, MEMBlock* b) {
    b->prev = after;
    b->next = after ? after->next : head;
    (b->next ? b->next->prev : tail) = b;
    (after ? after->next : head) = b;
}

MEMBlock* makeBlock(U8* at, U64 size, U16 signature) {
    MEMBlock* b = reinterpret_cast<MEMBlock*>(at);
    b->signature = signature;
    b->dir = 0;
    b->reserved = 0;
    b->size = size;
    b->prev = b->next = nullptr;
    return b;
}

// ---- the free blocks' search tree ----
//
// Free blocks also sit in a treap keyed by address whose nodes carry the largest data size of
// their subtree, so the lowest (or highest) block that fits is found in O(log n): the same block
// the address-ordered list would give first, without walking it. A node lives in the first 32
// data bytes of its free block (every free block has at least one grain). A new node's priority
// is a hash of its offset in the heap; a block that takes another's place in the order (the rest
// of a split, a block joining the free one behind it) takes over its node in one descent.

struct FreeNode {
    // First: a pointer's low 16 bits are never 'UD' (blocks are 32-byte aligned), so a stale
    // node is never taken for a used block's header.
    MEMBlock* left;
    MEMBlock* right;
    U64 maxSize; // largest data size in this subtree
    U64 priority;
};
static_assert(sizeof(FreeNode) <= kGrain, "a tree node fits in the smallest free block");

FreeNode* nodeOf(MEMBlock* b) {
    return reinterpret_cast<FreeNode*>(dataOf(b));
}
U64 maxOf(MEMBlock* b) {
    return b ? nodeOf(b)->maxSize : 0;
}
U64 priorityFor(MEMHeapHandle h, MEMBlock* b) {
    U64 x = U64(reinterpret_cast<U8*>(b) - h->start) >> 5;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
// Equal priorities are rare; the address breaks the tie.
bool above(MEMBlock* a, MEMBlock* b) {
    U64 pa = nodeOf(a)->priority, pb = nodeOf(b)->priority;
    return pa != pb ? pa > pb : a < b;
}
void pull(MEMBlock* b) {
    FreeNode* n = nodeOf(b);
    U64 m = b->size;
    if (maxOf(n->left) > m)
        m = maxOf(n->left);
    if (maxOf(n->right) > m)
        m = maxOf(n->right);
    n->maxSize = m;
}

// Splits `t` into the blocks below `key` and those above it (`key` itself is not in `t`).
void split(MEMBlock* t, MEMBlock* key, MEMBlock*& lo, MEMBlock*& hi) {
    if (!t) {
        lo = hi = nullptr;
    } else if (t < key) {
        split(nodeOf(t)->right, key, nodeOf(t)->right, hi);
        lo = t;
        pull(t);
    } else {
        split(nodeOf(t)->left, key, lo, nodeOf(t)->left);
        hi = t;
        pull(t);
    }
}

// Joins two trees where every block of `a` lies below every block of `b`.
MEMBlock* merge(MEMBlock* a, MEMBlock* b) {
    if (!a)
        return b;
    if (!b)
        return a;
    if (above(a, b)) {
        nodeOf(a)->right = merge(nodeOf(a)->right, b);
        pull(a);
        return a;
    }
    nodeOf(b)->left = merge(a, nodeOf(b)->left);
    pull(b);
    return b;
}

MEMBlock* treeInsert(MEMBlock* t, MEMBlock* b) {
    if (!t || above(b, t)) {
        split(t, b, nodeOf(b)->left, nodeOf(b)->right);
        pull(b);
        return b;
    }
    if (b < t)
        nodeOf(t)->left = treeInsert(nodeOf(t)->left, b);
    else
        nodeOf(t)->right = treeInsert(nodeOf(t)->right, b);
    pull(t);
    return t;
}

// `b` must be in `t`.
MEMBlock* treeErase(MEMBlock* t, MEMBlock* b) {
    if (t == b)
        return merge(nodeOf(b)->left, nodeOf(b)->right);
    if (b < t)
        nodeOf(t)->left = treeErase(nodeOf(t)->left, b);
    else
        nodeOf(t)->right = treeErase(nodeOf(t)->right, b);
    pull(t);
    return t;
}

// Puts `now` in `old`'s place: nothing else lies between them in address order.
MEMBlock* treeReplace(MEMBlock* t, MEMBlock* old, MEMBlock* now) {
    if (t == old) {
        *nodeOf(now) = *nodeOf(old);
        pull(now);
        return now;
    }
    if (old < t)
        nodeOf(t)->left = treeReplace(nodeOf(t)->left, old, now);
    else
        nodeOf(t)->right = treeReplace(nodeOf(t)->right, old, now);
    pull(t);
    return t;
}

// After `b`'s size changed: the subtree sizes on the way to it. `b` must be in `t`.
void treeResized(MEMBlock* t, MEMBlock* b) {
    if (t != b)
        treeResized(b < t ? nodeOf(t)->left : nodeOf(t)->right, b);
    pull(t);
}

// The lowest free block with at least `want` data bytes.
MEMBlock* lowestFit(MEMBlock* t, U64 want) {
    if (maxOf(t) < want)
        return nullptr;
    for (;;) {
        FreeNode* n = nodeOf(t);
        if (maxOf(n->left) >= want)
            t = n->left;
        else if (t->size >= want)
            return t;
        else
            t = n->right;
    }
}

// The highest free block with at least `want` data bytes.
MEMBlock* highestFit(MEMBlock* t, U64 want) {
    if (maxOf(t) < want)
        return nullptr;
    for (;;) {
        FreeNode* n = nodeOf(t);
        if (maxOf(n->right) >= want)
            t = n->right;
        else if (t->size >= want)
            return t;
        else
            t = n->left;
    }
}

// The highest free block below `at`.
MEMBlock* freeBelow(MEMBlock* t, const void* at) {
    MEMBlock* best = nullptr;
    while (t) {
        if (static_cast<const void*>(t) < at) {
            best = t;
            t = nodeOf(t)->right;
        } else {
            t = nodeOf(t)->left;
        }
    }
    return best;
}

MEMBlock* freeAt(MEMBlock* t, const void* at) {
    while (t && static_cast<const void*>(t) != at)
        t = static_cast<const void*>(t) < at ? nodeOf(t)->right : nodeOf(t)->left;
    return t;
}

// ---- free blocks: list and tree together ----

void addFree(MEMHeapHandle h, MEMBlock* after, MEMBlock* b) {
    b->signature = kFree;
    insertAfter(h->freeHead, h->freeTail, after, b);
    nodeOf(b)->priority = priorityFor(h, b);
    h->freeRoot = treeInsert(h->freeRoot, b);
    ++h->freeCount;
}

void removeFree(MEMHeapHandle h, MEMBlock* b) {
    h->freeRoot = treeErase(h->freeRoot, b);
    unlink(h->freeHead, h->freeTail, b);
    --h->freeCount;
}

// `now` (already sized) takes the place of the free block `old` in the list and the tree.
void replaceFree(MEMHeapHandle h, MEMBlock* old, MEMBlock* now) {
    now->signature = kFree;
    MEMBlock* before = old->prev;
    unlink(h->freeHead, h->freeTail, old);
    insertAfter(h->freeHead, h->freeTail, before, now);
    h->freeRoot = treeReplace(h->freeRoot, old, now);
}

// Makes `b` free, merging it with free neighbours.
void releaseRange(MEMHeapHandle h, MEMBlock* b) {
    b->signature = kFree;
    MEMBlock* before = freeBelow(h->freeRoot, b);
    MEMBlock* after = before ? before->next : h->freeHead;
    bool joinAfter = after && endOf(b) == reinterpret_cast<U8*>(after);
    bool joinBefore = before && endOf(before) == reinterpret_cast<U8*>(b);
    if (joinBefore) {
        if (joinAfter)
            removeFree(h, after);
        before->size += kHeader + b->size + (joinAfter ? kHeader + after->size : 0);
        treeResized(h->freeRoot, before);
    } else if (joinAfter) {
        b->size += kHeader + after->size;
        replaceFree(h, after, b);
    } else {
        addFree(h, before, b);
    }
}

bool validHeap(MEMHeapHandle h) {
    return h && h->signature == kExpHeapSignature;
}

} // namespace

MEMHeapHandle MEMCreateExpHeapEx(void* start, U32 size, U16 options) {
    U8* lo = memAlignUp(static_cast<U8*>(start), kGrain);
    U8* hi = memAlignDown(static_cast<U8*>(start) + size, kGrain);
    U64 headSize = roundUp(sizeof(MEMiHeapHead));
    if (!start || hi <= lo || U64(hi - lo) < headSize + kMinSplit)
        return nullptr;
    MEMiHeapHead* h = new (lo) MEMiHeapHead{};
    h->signature = kExpHeapSignature;
    h->options = options;
    h->start = lo + headSize;
    h->end = hi;
    addFree(h, nullptr, makeBlock(h->start, U64(hi - h->start) - kHeader, kFree));
    memRegisterHeap(h);
    return h;
}

void* MEMDestroyExpHeap(MEMHeapHandle heap) {
    if (!validHeap(heap))
        return nullptr;
    memUnregisterHeap(heap);
    heap->signature = 0;
    return heap;
}

void* MEMAllocFromExpHeapEx(MEMHeapHandle h, U32 size, S32 alignment) {
    S32 align = alignment < 0 ? -alignment : alignment;
    if (!validHeap(h) || align > S32(kGrain) || (align & (align - 1)) != 0)
        return nullptr;
    U64 want = roundUp(size ? size : 1);
    if (alignment >= 0) {
        MEMBlock* f = lowestFit(h->freeRoot, want);
        if (!f)
            return nullptr;
        if (f->size - want >= kMinSplit) {
            // The rest takes the block's place; its neighbours are both used.
            replaceFree(h, f, makeBlock(dataOf(f) + want, f->size - want - kHeader, kFree));
            f->size = want;
        } else {
            removeFree(h, f);
        }
        f->signature = kUsed;
        f->dir = MEM_EXPHEAP_ALLOC_DIR_FRONT;
        h->usedBytes += kHeader + f->size;
        append(h->usedHead, h->usedTail, f);
        return dataOf(f);
    }
    MEMBlock* f = highestFit(h->freeRoot, want);
    if (!f)
        return nullptr;
    MEMBlock* b = f;
    if (f->size - want >= kMinSplit) {
        U8* at = endOf(f) - want - kHeader;
        f->size -= want + kHeader;
        treeResized(h->freeRoot, f);
        b = makeBlock(at, want, kUsed);
    } else {
        removeFree(h, f);
    }
    b->signature = kUsed;
    b->dir = MEM_EXPHEAP_ALLOC_DIR_REAR;
    h->usedBytes += kHeader + b->size;
    append(h->usedHead, h->usedTail, b);
    return dataOf(b);
}

bool MEMHostIsUsedBlockExpHeap(MEMHeapHandle h, const void* data) {
    if (!validHeap(h) || !data)
        return false;
    const U8* p = static_cast<const U8*>(data);
    if (p < h->start + kHeader || p >= h->end || (reinterpret_cast<uintptr_t>(p) & (kGrain - 1)) != 0)
        return false;
    MEMBlock* b = blockOf(data);
    return b->signature == kUsed && endOf(b) <= h->end;
}

void MEMFreeToExpHeap(MEMHeapHandle h, void* data) {
    if (!MEMHostIsUsedBlockExpHeap(h, data))
        return;
    MEMBlock* b = blockOf(data);
    h->usedBytes -= kHeader + b->size;
    unlink(h->usedHead, h->usedTail, b);
    releaseRange(h, b);
}

U32 MEMResizeForMBlockExpHeap(MEMHeapHandle h, void* data, U32 size) {
    if (!MEMHostIsUsedBlockExpHeap(h, data))
        return 0;
    MEMBlock* b = blockOf(data);
    U64 want = roundUp(size ? size : 1);
    if (want <= b->size) {
        U64 spare = b->size - want;
        if (spare >= kMinSplit) {
            b->size = want;
            h->usedBytes -= spare;
            releaseRange(h, makeBlock(endOf(b), spare - kHeader, kFree));
        }
        return U32(b->size);
    }
    MEMBlock* next = freeAt(h->freeRoot, endOf(b));
    if (!next || b->size + kHeader + next->size < want)
        return 0;
    removeFree(h, next);
    U64 total = b->size + kHeader + next->size;
    h->usedBytes -= b->size;
    if (total - want >= kMinSplit) {
        b->size = want;
        releaseRange(h, makeBlock(endOf(b), total - want - kHeader, kFree));
    } else {
        b->size = total;
    }
    h->usedBytes += b->size;
    return U32(b->size);
}

U32 MEMGetSizeForMBlockExpHeap(const void* data) {
    return U32(blockOf(data)->size);
}
U16 MEMGetAllocDirForMBlockExpHeap(const void* data) {
    return blockOf(data)->dir;
}

U32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle h) {
    if (!validHeap(h))
        return 0;
    // Every byte of the region is a used block, a free block's header or free data.
    return U32(U64(h->end - h->start) - h->usedBytes - U64(h->freeCount) * kHeader);
}

U64 MEMHostGetFreeBytesExpHeap(MEMHeapHandle h) {
    return validHeap(h) ? U64(h->end - h->start) - h->usedBytes : 0;
}

U32 MEMGetAllocatableSizeForExpHeap(MEMHeapHandle h) {
    return validHeap(h) ? U32(maxOf(h->freeRoot)) : 0;
}

void MEMVisitAllocatedForExpHeap(MEMHeapHandle h, MEMHeapVisitor visitor, uintptr_t userParam) {
    if (!validHeap(h) || !visitor)
        return;
    for (MEMBlock* b = h->usedHead; b;) {
        MEMBlock* next = b->next; // the visitor may free the block
        visitor(dataOf(b), h, userParam);
        b = next;
    }
}
