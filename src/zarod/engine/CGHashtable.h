// The standard engine's transposition table: a power-of-two array of one-entry buckets addressed
// by the low word of the position key.
#pragma once

#include "platform/types.h"
#include "zarod/engine/Encodings.h"
#include "zarod/engine/Lowlevel.h"

struct CGHashentry {
    U32 keyHigh = 0;
    U32 keyLow = 0;
    CGMove move;   // best or refuting move, or the absent move
    S32 score = 0; // from the side to move's point of view
    S16 depth = 0; // remaining depth in whole plies
    U8 flags = 7;  // bits 0-2: 1 upper bound, 2 lower bound, 4 exact, 7 empty; bits 3-5 threat flags
    U8 age = 0;
};

class CGHashtable {
public:
    CGHashtable() = default;
    ~CGHashtable() { delete[] m_pEntries; }
    CGHashtable(const CGHashtable&) = delete;
    CGHashtable& operator=(const CGHashtable&) = delete;

    // count must be a power of two.
    void Allocate(unsigned long count);
    void Clear();
    // The age counts down from 127 to 0 and wraps to 127.
    void increaseAge() { m_nAge = m_nAge == 0 ? 127 : U8(m_nAge - 1); }
    bool Get(const CGHashkey& key, CGHashentry& out) const;
    void Put(CGHashentry& entry);

    unsigned long size() const { return m_nSize; }
    U8 age() const { return m_nAge; }

private:
    CGHashentry* m_pEntries = nullptr;
    unsigned long m_nSize = 0;
    unsigned long m_nMask = 0;
    U8 m_nAge = 127;
};
