// Interned names used by the script system.
//
// Names (functions, variables, namespaces, fields) are interned once and compared by pointer
// from then on. Interning ignores letter case unless asked otherwise, so two spellings that
// differ only in case give the same pointer.
#pragma once

#include "platform/types.h"

typedef const char* StringTableEntry;

namespace Con {
// The interned copy of text (null stays null).
StringTableEntry intern(const char* text, bool caseSensitive = false);
// The interned copy when text is already interned, else null; never inserts.
StringTableEntry internLookup(const char* text, bool caseSensitive = false);
// The interned empty text.
StringTableEntry emptyName();
} // namespace Con
