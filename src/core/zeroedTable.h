// Big tables that start all zero (hash buckets, id slots). Such a table is taken straight from
// the system as zero pages, which cost nothing until written, so a table that is mostly empty
// for a long time (or for the whole of a short run) does not fill every page of it at start-up.
#pragma once

#include "platform/types.h"

#include <cstddef>

namespace ZeroedTable {

// bytes of zeros; never null (throws std::bad_alloc instead). Give back with release and the
// same size.
void* allocate(std::size_t bytes);
void release(void* table, std::size_t bytes);

// count null pointers or zero numbers.
template <class T> T* make(std::size_t count) {
    return static_cast<T*>(allocate(count * sizeof(T)));
}
template <class T> void destroy(T* table, std::size_t count) {
    release(table, count * sizeof(T));
}

} // namespace ZeroedTable
