/*
 * Assigns keys to mask bits by position and keeps both directions in step: getKeyMask goes from a
 * key to its bit, while BitIterator rebuilds a bit's list of keys each time it moves.
 */
#include "interior/lightUpdateGrouper.h"

LightUpdateGrouper::LightUpdateGrouper(U32 bitStart, U32 bitEnd) : mBitStart(bitStart), mBitEnd(bitEnd) {}

LightUpdateGrouper::~LightUpdateGrouper() {
    mBitStart = 0xFFFFFFFF;
    mBitEnd = 0xFFFFFFFF;
}

U32 LightUpdateGrouper::getKeyMask(U32 key) const {
    const U32 n = bitCount();
    if (n == 0)
        return 0;
    for (size_t i = 0; i < mKeys.size(); i++) {
        if (mKeys[i] != key)
            continue;
        // Summed in 64 bits so that a very high first bit cannot wrap round to a low one. With
        // mBitStart 4 and n 3, position 5 gives 4 + 2 = bit 6, mask 64.
        const U64 bit = U64(mBitStart) + i % n;
        return bit < 32 ? 1u << bit : 0u;
    }
    return 0;
}

LightUpdateGrouper::BitIterator::BitIterator(const LightUpdateGrouper* grouper, U32 bit)
    : mCurrBit(bit), mGrouper(grouper) {
    resetKeyArray();
}

LightUpdateGrouper::BitIterator& LightUpdateGrouper::BitIterator::operator++() {
    mCurrBit++;
    resetKeyArray();
    return *this;
}

LightUpdateGrouper::BitIterator LightUpdateGrouper::BitIterator::operator++(int) {
    BitIterator before = *this;
    ++*this;
    return before;
}

void LightUpdateGrouper::BitIterator::resetKeyArray() {
    mKeys.clear();
    if (!mGrouper)
        return;
    const U32 n = mGrouper->bitCount();
    if (n == 0 || mCurrBit < mGrouper->mBitStart || mCurrBit > mGrouper->mBitEnd)
        return;
    for (size_t i = mCurrBit - mGrouper->mBitStart; i < mGrouper->mKeys.size(); i += n)
        mKeys.push_back(mGrouper->mKeys[i]);
}
