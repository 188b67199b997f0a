/*
 * Keeps one lasting copy of each distinct spelling, so names interned without regard to case can
 * be compared by pointer. The Con functions return null for null and pass other text to one
 * mutex-guarded table, which folds it to a lowercase key and picks among the spellings stored
 * there.
 */
#include "console/stringTableEntry.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct InternTable {
    std::mutex mutex;
    // Folded text -> every interned spelling of it, the first interned first.
    std::unordered_map<std::string, std::vector<char*>> names;

    static std::string fold(const char* text) {
        std::string key(text);
        // The cast matters: tolower is undefined for negative char values other than EOF.
        for (char& c : key)
            c = (char)std::tolower((unsigned char)c);
        return key;
    }

    StringTableEntry find(const std::vector<char*>& spellings, const char* text, bool caseSensitive) {
        if (spellings.empty())
            return nullptr;
        // With "Foo" interned first and "foo" added case-sensitively, "FOO" yields "Foo" here.
        if (!caseSensitive)
            return spellings.front();
        for (char* s : spellings)
            if (std::strcmp(s, text) == 0)
                return s;
        return nullptr;
    }

    StringTableEntry insert(const char* text, bool caseSensitive) {
        std::lock_guard<std::mutex> lock(mutex);
        // A new key gets an empty list, which find answers with null, leading to the copy below.
        std::vector<char*>& spellings = names[fold(text)];
        if (StringTableEntry found = find(spellings, text, caseSensitive))
            return found;
        size_t len = std::strlen(text) + 1;
        char* copy = new char[len];
        std::memcpy(copy, text, len);
        // Growing the list moves only pointers, so entries already handed out stay valid.
        spellings.push_back(copy);
        return copy;
    }

    StringTableEntry lookup(const char* text, bool caseSensitive) {
        std::lock_guard<std::mutex> lock(mutex);
        // Unlike insert's indexing, find adds no key on a miss.
        auto it = names.find(fold(text));
        return it == names.end() ? nullptr : find(it->second, text, caseSensitive);
    }
};

InternTable& table() {
    // Never destroyed: interned pointers must outlive every static that holds one.
    static InternTable* t = new InternTable;
    return *t;
}

} // namespace

namespace Con {

StringTableEntry intern(const char* text, bool caseSensitive) {
    return text ? table().insert(text, caseSensitive) : nullptr;
}

StringTableEntry internLookup(const char* text, bool caseSensitive) {
    return text ? table().lookup(text, caseSensitive) : nullptr;
}

StringTableEntry emptyName() {
    static StringTableEntry empty = intern("");
    return empty;
}

} // namespace Con
