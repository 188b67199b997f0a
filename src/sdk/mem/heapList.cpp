/*
 * Keeps a mutex-guarded table of live heaps, so that an address can be traced back to the heap
 * holding it. Creating a heap enters it and destroying it empties its slot for the next one.
 */
#include "sdk/mem/heapHead.h"

#include <mutex>

namespace {

constexpr int kMaxHeaps = 64;
std::mutex gListLock;
MEMHeapHandle gHeaps[kMaxHeaps];

} // namespace

void memRegisterHeap(MEMHeapHandle heap) {
    std::lock_guard lock(gListLock);
    for (auto& slot : gHeaps)
        if (!slot) {
            slot = heap;
            return;
        }
}

void memUnregisterHeap(MEMHeapHandle heap) {
    std::lock_guard lock(gListLock);
    for (auto& slot : gHeaps)
        if (slot == heap)
            slot = nullptr;
}

MEMHeapHandle MEMFindContainHeap(const void* p) {
    const U8* b = static_cast<const U8*>(p);
    std::lock_guard lock(gListLock);
    MEMHeapHandle best = nullptr;
    for (MEMHeapHandle h : gHeaps) {
        if (!h || b < reinterpret_cast<const U8*>(h) || b >= h->end)
            continue;
        // Heaps can nest, one laid inside a block of another. The smallest span from record to end
        // is then the innermost.
        if (!best || (h->end - reinterpret_cast<U8*>(h)) < (best->end - reinterpret_cast<U8*>(best)))
            best = h;
    }
    return best;
}

void* MEMGetHeapStartAddress(MEMHeapHandle heap) {
    return heap ? heap->start : nullptr;
}
void* MEMGetHeapEndAddress(MEMHeapHandle heap) {
    return heap ? heap->end : nullptr;
}
