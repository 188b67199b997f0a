// A fixed-size vector of bits, stored in bytes rounded up to a multiple of four.
#pragma once

#include <cstring>
#include <vector>

#include "platform/types.h"

class BitVector {
public:
    BitVector() = default;
    explicit BitVector(U32 sizeInBits) { setSize(sizeInBits); }

    // Resizes to sizeInBits bits, all clear.
    void setSize(U32 sizeInBits) {
        mSize = sizeInBits;
        mBits.assign(byteSizeFor(sizeInBits), 0);
    }
    U32 getSize() const { return mSize; }
    U32 getByteSize() const { return U32(mBits.size()); }
    static U32 byteSizeFor(U32 bits) { return (((bits + 7) >> 3) + 3) & ~3u; }

    void clear() { std::fill(mBits.begin(), mBits.end(), 0); }
    void set() { std::fill(mBits.begin(), mBits.end(), 0xFF); }
    void set(U32 bit) { mBits[bit >> 3] |= U8(1u << (bit & 7)); }
    void clear(U32 bit) { mBits[bit >> 3] &= U8(~(1u << (bit & 7))); }
    bool test(U32 bit) const { return (mBits[bit >> 3] >> (bit & 7)) & 1; }
    const U8* getBits() const { return mBits.data(); }

private:
    U32 mSize = 0;
    std::vector<U8> mBits;
};
