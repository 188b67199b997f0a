// A fixed set of 192 bits, bit i in word i / 32.
//
// Stream form: U32 0 (ignored on reading), U32 word count n (1 + index of the highest non-zero
// word; 0 when empty), then n U32 words.
#pragma once

#include "platform/types.h"

class Stream;

class TSIntegerSet {
public:
    enum { MaxBits = 192, Words = MaxBits / 32 };

    TSIntegerSet() { clearAll(); }

    void clear(S32 i) { bits[i >> 5] &= ~(1u << (i & 31)); }
    void set(S32 i) { bits[i >> 5] |= 1u << (i & 31); }
    bool test(S32 i) const { return (bits[i >> 5] & (1u << (i & 31))) != 0; }
    void clearAll(S32 upto = MaxBits);
    void setAll(S32 upto = MaxBits);
    bool testAll(S32 upto = MaxBits) const;
    // This becomes the union.
    void overlap(const TSIntegerSet& other);
    void takeAway(const TSIntegerSet& other);
    S32 start() const;
    S32 end() const;
    void next(S32& i) const;
    void copy(const TSIntegerSet& other) { *this = other; }
    S32 count(S32 upto = MaxBits) const;
    bool operator==(const TSIntegerSet& o) const;

    // A word count above six is refused (the stream gets an error status).
    bool read(Stream* s);
    bool write(Stream* s) const;

    U32 bits[Words];
};
