// Bit helpers for sizing bit fields and padded bitmaps.
#pragma once

#include "platform/types.h"

// The smallest power of two not below v; 0 for v = 0 and for v above 2^31 that is no power of two.
inline U32 getNextPow2(U32 v) {
    if (v == 0 || (v & (v - 1)) == 0)
        return v;
    U32 top = 31u - U32(__builtin_clz(v));
    return top >= 31 ? 0 : 1u << (top + 1);
}

// The index of the highest set bit; -1 for 0.
inline S32 getBinLog2(U32 v) {
    return v == 0 ? -1 : 31 - __builtin_clz(v);
}
