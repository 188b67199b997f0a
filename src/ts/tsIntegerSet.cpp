/*
 * Bit arithmetic on a set held as 32-bit words, and its stream form. The ranged methods lower upto
 * by 32 per word, so upto counts bits from 0 and a value above MaxBits acts as MaxBits. start,
 * next and end serve a loop over the members; in an empty set start gives MaxBits and end gives 0,
 * so such a loop does not run.
 */
#include "ts/tsIntegerSet.h"

#include "core/stream.h"

#include <bit>

void TSIntegerSet::clearAll(S32 upto) {
    // With upto 40, word 0 is cleared and word 1 loses its low 8 bits. The test against 32 is
    // needed because shifting a U32 by 32 is undefined.
    for (S32 i = 0; i < Words && upto > 0; ++i, upto -= 32)
        bits[i] &= upto >= 32 ? 0u : ~((1u << upto) - 1u);
}

void TSIntegerSet::setAll(S32 upto) {
    for (S32 i = 0; i < Words && upto > 0; ++i, upto -= 32)
        bits[i] |= upto >= 32 ? ~0u : (1u << upto) - 1u;
}

bool TSIntegerSet::testAll(S32 upto) const {
    for (S32 i = 0; i < Words && upto > 0; ++i, upto -= 32)
        if (bits[i] & (upto >= 32 ? ~0u : (1u << upto) - 1u))
            return true;
    return false;
}

void TSIntegerSet::overlap(const TSIntegerSet& other) {
    for (S32 i = 0; i < Words; ++i)
        bits[i] |= other.bits[i];
}

void TSIntegerSet::takeAway(const TSIntegerSet& other) {
    for (S32 i = 0; i < Words; ++i)
        bits[i] &= ~other.bits[i];
}

S32 TSIntegerSet::start() const {
    for (S32 i = 0; i < Words; ++i)
        if (bits[i])
            return i * 32 + std::countr_zero(bits[i]);
    return MaxBits;
}

S32 TSIntegerSet::end() const {
    for (S32 i = Words - 1; i >= 0; --i)
        if (bits[i])
            return i * 32 + 32 - std::countl_zero(bits[i]);
    return 0;
}

void TSIntegerSet::next(S32& i) const {
    for (++i; i < MaxBits; ++i) {
        U32 word = bits[i >> 5] >> (i & 31);
        if (word) {
            i += std::countr_zero(word);
            return;
        }
        // Nothing is left in this word: i goes to its last bit, so ++i begins the next one.
        i |= 31;
    }
    i = MaxBits;
}

S32 TSIntegerSet::count(S32 upto) const {
    S32 n = 0;
    for (S32 i = 0; i < Words && upto > 0; ++i, upto -= 32)
        n += std::popcount(bits[i] & (upto >= 32 ? ~0u : (1u << upto) - 1u));
    return n;
}

bool TSIntegerSet::operator==(const TSIntegerSet& o) const {
    for (S32 i = 0; i < Words; ++i)
        if (bits[i] != o.bits[i])
            return false;
    return true;
}

bool TSIntegerSet::read(Stream* s) {
    clearAll();
    U32 ignored = 0, n = 0;
    if (!s->read(&ignored) || !s->read(&n))
        return false;
    if (n > Words) {
        s->setStatus(Stream::IOError);
        return false;
    }
    // A failed read leaves the words read so far in the set.
    for (U32 i = 0; i < n; ++i)
        if (!s->read(&bits[i]))
            return false;
    return true;
}

bool TSIntegerSet::write(Stream* s) const {
    U32 n = 0;
    // With bit 40 alone n is 2, so the empty word 0 is written too.
    for (U32 i = 0; i < Words; ++i)
        if (bits[i])
            n = i + 1;
    bool ok = s->write(U32(0)) && s->write(n);
    for (U32 i = 0; ok && i < n; ++i)
        ok = s->write(bits[i]);
    return ok;
}
