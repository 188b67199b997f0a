/*
 * Gets zeroed memory from calloc for small tables and from mmap for large ones.
 */
#include "core/zeroedTable.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {
// Below a few pages the system call costs more than clearing the memory.
constexpr std::size_t kPageThreshold = 16 * 1024;
} // namespace

void* ZeroedTable::allocate(std::size_t bytes) {
    if (bytes < kPageThreshold) {
        // calloc may return null for zero bytes; asking for one keeps null as the sign of failure.
        void* p = std::calloc(bytes ? bytes : 1, 1);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void ZeroedTable::release(void* table, std::size_t bytes) {
    if (!table)
        return;
    // The size alone tells which allocator was used.
    if (bytes < kPageThreshold)
        std::free(table);
    else
        munmap(table, bytes);
}
