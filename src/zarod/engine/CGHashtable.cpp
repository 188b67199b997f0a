/*
 * Stores search results in an array with one entry per slot, found by masking the low key word and
 * confirmed by comparing both words.
 */
#include "zarod/engine/CGHashtable.h"

void CGHashtable::Allocate(unsigned long count) {
    delete[] m_pEntries;
    m_pEntries = count ? new CGHashentry[count] : nullptr;
    m_nSize = count;
    m_nMask = count ? count - 1 : 0;
    m_nAge = 127;
}

void CGHashtable::Clear() {
    for (unsigned long i = 0; i < m_nSize; ++i)
        m_pEntries[i] = CGHashentry();
    m_nAge = 127;
}

bool CGHashtable::Get(const CGHashkey& key, CGHashentry& out) const {
    if (!m_nSize)
        return false;
    const CGHashentry& e = m_pEntries[key.low() & m_nMask];
    if (e.keyHigh != key.high() || e.keyLow != key.low() || (e.flags & 7) == 7)
        return false;
    out = e;
    return true;
}

// Entries from another search age, shallower ones and those of the same position give way. At
// equal depth an exact entry is kept against a bound. The caller's entry receives the current age.
void CGHashtable::Put(CGHashentry& entry) {
    if (!m_nSize)
        return;
    CGHashentry& b = m_pEntries[entry.keyLow & m_nMask];
    bool replace = b.age != m_nAge || b.depth < entry.depth || (b.keyHigh == entry.keyHigh && b.keyLow == entry.keyLow);
    if (!replace && b.depth == entry.depth)
        replace = !((b.flags & 4) && !(entry.flags & 4));
    if (!replace)
        return;
    entry.age = m_nAge;
    b = entry;
}
