/*
 * Answers name requests from a per-thread stack of open sets, falling back to the string table
 * when none is open. answer() looks first in its own maps, then in the table, and holds a copy
 * only when both fail. intern() later enters the copies together and rewrites the recorded fields
 * and the remembered answers.
 */
#include "core/pendingNames.h"

namespace {

// Returned by reference so that the constructor and destructor can switch the innermost set.
PendingNames*& openSet() {
    static thread_local PendingNames* set = nullptr;
    return set;
}

_StringTable& table() {
    if (!StringTable)
        _StringTable::create();
    return *StringTable;
}

} // namespace

size_t PendingNames::TextHash::operator()(std::string_view s) const {
    return _StringTable::hashStringn(s.data(), S32(s.size()));
}

// Equal lengths are required first, so the comparison stays inside both views, which need not end
// in a zero.
bool PendingNames::TextEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size())
        return false;
    return caseSens ? a == b : dStrnicmp(a.data(), b.data(), a.size()) == 0;
}

PendingNames::PendingNames()
    : mOuter(openSet()), mFolded(0, TextHash{}, TextEqual{false}), mExact(0, TextHash{}, TextEqual{true}) {
    openSet() = this;
}

PendingNames::~PendingNames() {
    AssertFatal(openSet() == this, "PendingNames: sets end in the reverse order of their start");
    openSet() = mOuter;
}

PendingNames* PendingNames::current() {
    return openSet();
}

StringTableEntry PendingNames::name(const char* text, bool caseSens) {
    if (!text)
        text = "";
    PendingNames* set = openSet();
    return set ? set->answer(text, caseSens) : table().insert(text, caseSens);
}

// Only a field that received a held copy is recorded, by address, so such a field must stay where
// it is until intern() has run.
void PendingNames::assign(StringTableEntry& field, const char* text, bool caseSens) {
    PendingNames* set = openSet();
    if (!set) {
        field = table().insert(text ? text : "", caseSens);
        return;
    }
    field = set->answer(text ? text : "", caseSens);
    if (set->holds(field))
        set->mFields.push_back(&field);
}

StringTableEntry PendingNames::answer(const char* text, bool caseSens) {
    const std::string_view key(text);
    if (!caseSens) {
        auto found = mFolded.find(key);
        if (found != mFolded.end())
            return found->second;
    } else {
        auto found = mExact.find(key);
        if (found != mExact.end())
            return found->second;
    }
    // Known to the table: the entry itself, remembered under its own text, which never goes away.
    StringTableEntry entry = table().lookup(text, caseSens);
    Answers& answers = caseSens ? mExact : mFolded;
    if (entry) {
        answers.emplace(std::string_view(entry), entry);
        return entry;
    }
    // A refused allocation from here on ends the load, and this set with it.
    Held& held = mHeld.emplace_back();
    // The map keys point into held.text. A deque does not move its elements when it grows at the
    // end, so the pointers stay valid, even for short texts stored inside the string object
    // itself.
    held.text = text;
    held.caseSens = caseSens;
    const char* copy = held.text.c_str();
    answers.emplace(std::string_view(copy, held.text.size()), copy);
    mHeldAt.emplace(copy, U32(mHeld.size() - 1));
    return copy;
}

bool PendingNames::holds(StringTableEntry name) const {
    return mHeldAt.count(name) != 0;
}

StringTableEntry PendingNames::resolve(StringTableEntry name) const {
    auto at = mHeldAt.find(name);
    if (at == mHeldAt.end())
        return name;
    const Held& held = mHeld[at->second];
    return held.entry ? held.entry : name;
}

// The vectors are allocated before the table is touched, and what follows insertAll only
// overwrites existing values. Copies interned by an earlier call are passed over, so a set can be
// interned more than once.
void PendingNames::intern() {
    std::vector<U32> waiting;
    for (U32 i = 0; i < mHeld.size(); ++i)
        if (!mHeld[i].entry)
            waiting.push_back(i);
    if (!waiting.empty()) {
        std::vector<_StringTable::Text> texts(waiting.size());
        std::vector<StringTableEntry> entries(waiting.size());
        for (size_t i = 0; i < waiting.size(); ++i)
            texts[i] = {mHeld[waiting[i]].text.c_str(), mHeld[waiting[i]].caseSens};
        table().insertAll(texts.data(), U32(texts.size()), entries.data());
        for (size_t i = 0; i < waiting.size(); ++i)
            mHeld[waiting[i]].entry = entries[i];
    }
    for (StringTableEntry* field : mFields)
        *field = resolve(*field);
    mFields.clear();
    // Later questions for the same texts get the entries.
    for (Answers* answers : {&mFolded, &mExact})
        for (auto& [text, given] : *answers)
            given = resolve(given);
}
