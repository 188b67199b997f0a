// Spreads any number of keys (one per animated light) over a fixed range of update-mask bits in
// turn, so that switching one light dirties one bit and packing that bit sends every light that
// shares it.
#pragma once

#include "platform/types.h"

#include <vector>

class LightUpdateGrouper {
public:
    // Walks the bits from the first on; each bit carries the keys at positions (bit - first),
    // then every n-th position after it, n being the number of bits.
    class BitIterator {
    public:
        BitIterator() = default;
        BitIterator(const LightUpdateGrouper* grouper, U32 bit);

        U32 getNumKeys() const { return U32(mKeys.size()); }
        U32 getKey(U32 i) const { return mKeys[i]; }
        U32 getBit() const { return mCurrBit; }
        // 1 shifted left by the current bit; 0 for bits beyond the mask's width.
        U32 getMask() const { return mCurrBit < 32 ? 1u << mCurrBit : 0u; }
        // What the instance iterates on: a bit within the range that still carries keys.
        bool valid() const { return mGrouper && mCurrBit <= mGrouper->mBitEnd && !mKeys.empty(); }
        const std::vector<U32>& keys() const { return mKeys; }

        BitIterator& operator++();
        BitIterator operator++(int);
        void resetKeyArray();

    private:
        std::vector<U32> mKeys;
        U32 mCurrBit = 0;
        const LightUpdateGrouper* mGrouper = nullptr;
    };

    LightUpdateGrouper(U32 bitStart, U32 bitEnd);
    ~LightUpdateGrouper();

    void addKey(U32 key) { mKeys.push_back(key); }
    // The mask of the bit of the key's first position; 0 for a key never added.
    U32 getKeyMask(U32 key) const;
    BitIterator begin() const { return BitIterator(this, mBitStart); }

    U32 getBitStart() const { return mBitStart; }
    U32 getBitEnd() const { return mBitEnd; }
    U32 getNumKeys() const { return U32(mKeys.size()); }

private:
    // Number of bits in the range; 0 when the range is empty.
    U32 bitCount() const { return mBitEnd >= mBitStart ? mBitEnd - mBitStart + 1 : 0; }

    std::vector<U32> mKeys;
    U32 mBitStart;
    U32 mBitEnd;
};
