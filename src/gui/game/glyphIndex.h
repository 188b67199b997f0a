// Where the first glyph of each character code lies in a font's glyph list. The lists keep every
// record they read, and a code with two records draws with the first; the text controls look a
// glyph up several times for each character of each frame, so the search is by hash, not along
// the list.
#pragma once

#include "platform/types.h"

#include <unordered_map>

class GlyphIndex {
public:
    void clear() { mFirst.clear(); }
    // Notes the record at index for id, unless id already has one.
    void add(S32 id, U32 index) { mFirst.emplace(id, index); }
    // The index of the first record of id, or -1.
    S32 find(S32 id) const {
        const auto it = mFirst.find(id);
        return it == mFirst.end() ? -1 : S32(it->second);
    }

private:
    std::unordered_map<S32, U32> mFirst;
};
