/*
 * Sizes the raw storage behind a growable array in whole steps of 16 elements.
 */
#include "core/tVector.h"

bool VectorResize(U32* capacity, U32* count, void** array, U32 newCount, U32 elementSize, const char* file, U32 line) {
    if (newCount == 0) {
        if (*array)
            dFree(*array);
        *array = nullptr;
        *capacity = 0;
        *count = 0;
        return true;
    }
    // Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
    U32 newCapacity = ((newCount - 1) & ~15u) + 16;
    U64 bytes = U64(newCapacity) * elementSize;
    AssertFatal(bytes <= 0xFFFFFFFFu, "VectorResize: array too large");
    if (*array)
        *array = dRealloc_r(*array, dsize_t(bytes), file, line);
    else
        *array = dMalloc_r(dsize_t(bytes), file ? file : "tVector", file ? line : __LINE__);
    *capacity = newCapacity;
    *count = newCount;
    return true;
}
