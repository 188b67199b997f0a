// A direct-mapped cache of records keyed by a 64-bit key (two 32-bit words). An entry is chosen by
// the low key word and hits when both words match.
#pragma once

#include "platform/types.h"

#include <new>

template <class T> class CPersistenthash {
public:
    struct CPEntry {
        U32 keyHigh = 0;
        U32 keyLow = 0;
        T data{}; // zeroed so that a probe with key 0 never reads unwritten memory
    };

    // size must be a power of two.
    explicit CPersistenthash(U32 size) : m_nSize(size), m_nMask(size - 1) { m_pEntries = new CPEntry[size]; }
    ~CPersistenthash() { delete[] m_pEntries; }
    CPersistenthash(const CPersistenthash&) = delete;
    CPersistenthash& operator=(const CPersistenthash&) = delete;

    CPEntry& entry(U32 keyLow) { return m_pEntries[keyLow & m_nMask]; }

    // Copies the record of the key into out; false on a miss.
    bool probe(U32 keyHigh, U32 keyLow, T& out) const {
        const CPEntry& e = m_pEntries[keyLow & m_nMask];
        if (e.keyHigh != keyHigh || e.keyLow != keyLow)
            return false;
        out = e.data;
        return true;
    }

    void store(U32 keyHigh, U32 keyLow, const T& data) {
        CPEntry& e = m_pEntries[keyLow & m_nMask];
        e.keyHigh = keyHigh;
        e.keyLow = keyLow;
        e.data = data;
    }

    void clear() {
        for (U32 i = 0; i < m_nSize; ++i) {
            m_pEntries[i].keyHigh = 0;
            m_pEntries[i].keyLow = 0;
        }
    }

    U32 size() const { return m_nSize; }

private:
    CPEntry* m_pEntries = nullptr;
    U32 m_nSize;
    U32 m_nMask;
};
