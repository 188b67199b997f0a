// A 32-bit word of flag bits, handed to console types as the mask of a flag field.
#pragma once

#include "platform/types.h"

class BitSet32 {
    U32 mBits = 0;

public:
    BitSet32() = default;
    BitSet32(U32 bits) : mBits(bits) {}

    operator U32() const { return mBits; }
    U32 getMask() const { return mBits; }

    void set(U32 bits) { mBits |= bits; }
    void clear(U32 bits) { mBits &= ~bits; }
    bool test(U32 bits) const { return (mBits & bits) != 0; }

    // Replaces the bits of the mask by `value` (all set or all cleared) and keeps the others.
    void set(const BitSet32& mask, bool value) { mBits = value ? (mBits | mask.mBits) : (mBits & ~mask.mBits); }
};
