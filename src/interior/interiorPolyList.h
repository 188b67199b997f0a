// The distinct surface references a box query collects, in insertion order, with an
// open-addressing table of the same references.
#pragma once

#include "platform/types.h"

class SurfaceHash {
public:
    enum { Capacity = 4096 };

    U32 surfaces[Capacity];
    U32 count = 0;
    U32 table[Capacity];

    SurfaceHash() { clear(); }
    static U32 hash(U32 index) { return index & 0xFFF; }
    void clear();
    // Adds the reference unless it is present; references past Capacity are dropped with a
    // warning, once per process.
    void insert(U32 index);
};
