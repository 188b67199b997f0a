// The outline of a surface stored as a triangle strip: the order in which its strip positions walk
// around the polygon. Interiors and force fields both keep their surfaces this way.
#pragma once

#include "platform/types.h"

// Strip positions of a winding of `count` entries in outline order: 0, the odd positions upwards,
// then the even positions downwards to 2 (for 6: 0 1 3 5 4 2). Out has room for count entries;
// returns count.
inline U32 outlineOrder(U32 count, U32* out) {
    U32 n = 0;
    if (count == 0)
        return 0;
    out[n++] = 0;
    for (U32 k = 1; k < count; k += 2)
        out[n++] = k;
    for (U32 k = (count - 1) & ~1u; k >= 2; k -= 2)
        out[n++] = k;
    return n;
}
