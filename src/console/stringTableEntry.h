// Interned names used by the script system: thin helpers over the global string table.
//
// Names (functions, variables, namespaces, fields) are interned once and compared by pointer
// from then on. Interning ignores letter case unless asked otherwise.
#pragma once

#include "core/stringTable.h"

namespace Con {

inline _StringTable* stringTable() {
    if (!StringTable)
        _StringTable::create();
    return StringTable;
}

// The interned copy of text (null stays null).
inline StringTableEntry intern(const char* text, bool caseSensitive = false) {
    return text ? stringTable()->insert(text, caseSensitive) : nullptr;
}

// The interned copy when text is already interned, else null; never inserts.
inline StringTableEntry internLookup(const char* text, bool caseSensitive = false) {
    return text ? stringTable()->lookup(text, caseSensitive) : nullptr;
}

// The interned empty text.
inline StringTableEntry emptyName() {
    return intern("");
}

} // namespace Con
