// Names a load reads are held here, apart from the string table, and interned only once the load
// is accepted: the table keeps every name it is ever given, so a load that is refused, for bad data
// or for memory, must have given it none.
//
// A reader opens a PendingNames where its load begins (it becomes this thread's open set; sets
// nest, and the innermost one takes the names) and asks name() for every name it reads. A name the
// table holds already is answered with its entry, so it compares by pointer as always. Any other
// is held once per text, under the table's case rule, and answered with the held copy, which
// compares equal by pointer with every answer the same set gives for that text. When the load is
// accepted, intern() enters every held name in one step of the table, all or none: the fields
// given to assign() are set to their entries, and resolve() gives the entry for any other place
// where the reader kept a held name. Another thread that interns the same text meanwhile gets
// the very entry the load gets: the table decides, under its lock.
//
// A set that ends without intern() gives back its copies: the reader must have dropped every held
// name it kept by then (a refused load takes down what it built). Held names live in the engine's
// heaps, so inside a load scope holding one can be refused like any other allocation of the load.
#pragma once

#include "core/stringTable.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PendingNames {
public:
    PendingNames();
    ~PendingNames();
    PendingNames(const PendingNames&) = delete;
    PendingNames& operator=(const PendingNames&) = delete;

    // The name for `text` from this thread's open set; outside every set, interned at once.
    static StringTableEntry name(const char* text, bool caseSens = false);
    // As name(), into `field`, which intern() then sets to the entry when the name was held.
    static void assign(StringTableEntry& field, const char* text, bool caseSens = false);
    // This thread's open set, or null.
    static PendingNames* current();

    // The load is accepted: every name held and not interned yet is entered in the table at once.
    // Inside a load scope a refused allocation leaves the table and this set as they were.
    void intern();
    // The entry of a held name once interned; any other pointer as it is.
    StringTableEntry resolve(StringTableEntry name) const;
    // Whether `name` is a copy this set holds.
    bool holds(StringTableEntry name) const;
    // Names held (interned or not).
    U32 heldCount() const { return U32(mHeld.size()); }

private:
    struct Held {
        std::string text;
        bool caseSens;
        StringTableEntry entry = nullptr;
    };
    // Texts hash with ASCII case folded, as in the table; equal under one rule or the other.
    struct TextHash {
        size_t operator()(std::string_view s) const;
    };
    struct TextEqual {
        bool caseSens;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Answers = std::unordered_map<std::string_view, StringTableEntry, TextHash, TextEqual>;
    StringTableEntry answer(const char* text, bool caseSens);

    PendingNames* mOuter;
    std::deque<Held> mHeld;
    // Every answer given, by text: under the insensitive rule and under the exact one.
    Answers mFolded;
    Answers mExact;
    // The held copies, by address, with their place in mHeld.
    std::unordered_map<StringTableEntry, U32> mHeldAt;
    std::vector<StringTableEntry*> mFields;
};
