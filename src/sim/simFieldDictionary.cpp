/*
 * Keeps an object's dynamic fields as chains of entries, one chain per bucket, and finds a field
 * by comparing name pointers, so callers must pass interned names. Freed entries go to a free list
 * that every dictionary shares, and a later field of any object may reuse them. Each dictionary's
 * version moves when a field is added or removed or another dictionary is assigned, but not when
 * an existing value is rewritten.
 */
#include "sim/simFieldDictionary.h"

#include "console/console.h"
#include "platform/platformString.h"
#include "sim/simObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

SimFieldDictionary::Entry* SimFieldDictionary::smFreeList = nullptr;
U32 SimFieldDictionary::smGeneration = 0;

SimFieldDictionary::Entry* SimFieldDictionary::allocEntry() {
    if (smFreeList) {
        Entry* entry = smFreeList;
        smFreeList = entry->next;
        return entry;
    }
    return new Entry;
}

void SimFieldDictionary::freeEntry(Entry* entry) {
    smGeneration++;
    delete[] entry->value;
    entry->value = nullptr;
    entry->capacity = 0;
    entry->length = 0;
    entry->numberKnown = false;
    entry->textIsWhole = false;
    entry->slotName = nullptr;
    entry->next = smFreeList;
    smFreeList = entry;
}

namespace {

// Stores text of length bytes as the entry's value, the whole number's digits when hasNumber. A
// value that is rewritten often (a counter) keeps its buffer as long as the new text fits, so
// the buffer is sized in steps of 16 bytes.
void storeText(SimFieldDictionary::Entry* entry, const char* text, U32 length, bool hasNumber = false,
               S32 whole = 0) {
    if (entry->storeInPlace(text, length, hasNumber, whole))
        return;
    // Rounds up with the terminator counted: length 15 gives 16 bytes, length 16 gives 32.
    size_t capacity = (size_t(length) + 1 + 15) & ~size_t(15);
    char* copy = new char[capacity];
    // Copied before the old buffer is deleted, so the text may lie in that buffer. It must have
    // its terminator at text[length].
    std::memcpy(copy, text, size_t(length) + 1);
    delete[] entry->value;
    entry->value = copy;
    entry->capacity = U32(capacity);
    entry->noteStored(length, hasNumber, whole);
}

} // namespace

U32 SimFieldDictionary::bucketOf(const char* slotName) {
    // Drops the two lowest address bits: 4096 becomes 1024, and 1024 % 19 is bucket 17.
    return U32((reinterpret_cast<std::uintptr_t>(slotName) >> 2) % HashTableSize);
}

SimFieldDictionary::~SimFieldDictionary() {
    for (Entry*& head : mHashTable) {
        while (head) {
            // Read first, because freeEntry points next at the free list.
            Entry* next = head->next;
            freeEntry(head);
            head = next;
        }
    }
}

void SimFieldDictionary::setFieldValue(const char* slotName, const char* value) {
    // Walks the links rather than the entries: the link found is either the one to redirect on
    // removal, at the head or further on, or the null tail where a new entry is appended.
    Entry** walk = &mHashTable[bucketOf(slotName)];
    while (*walk && (*walk)->slotName != slotName)
        walk = &(*walk)->next;

    if (!value || !*value) {
        if (*walk) {
            Entry* gone = *walk;
            *walk = gone->next;
            freeEntry(gone);
            mVersion++;
        }
        return;
    }
    U32 length = U32(std::strlen(value));
    if (*walk) {
        storeText(*walk, value, length);
        return;
    }
    Entry* entry = allocEntry();
    entry->slotName = slotName;
    storeText(entry, value, length);
    // A recycled entry still points into the free list; uncleared, this chain would run on into
    // it.
    entry->next = nullptr;
    *walk = entry;
    mVersion++;
}

SimFieldDictionary::Entry* SimFieldDictionary::findEntry(const char* slotName) const {
    for (Entry* walk = mHashTable[bucketOf(slotName)]; walk; walk = walk->next)
        if (walk->slotName == slotName)
            return walk;
    return nullptr;
}

// The text returned is the entry's own buffer, so rewriting or removing the field can invalidate
// it.
const char* SimFieldDictionary::getFieldValue(const char* slotName) const {
    Entry* entry = findEntry(slotName);
    return entry ? entry->value : nullptr;
}

void SimFieldDictionary::storeValue(Entry* entry, const char* value, U32 length) {
    storeText(entry, value, length);
}

void SimFieldDictionary::storeWholeValue(Entry* entry, const char* value, U32 length, S32 whole) {
    storeText(entry, value, length, true, whole);
}

F32 SimFieldDictionary::numberOf(Entry* entry) {
    return entry->readNumber();
}

// Merges: fields found only here stay, and those of the same name are overwritten.
void SimFieldDictionary::assignFrom(const SimFieldDictionary* other) {
    mVersion++;
    if (!other || other == this)
        return;
    for (Entry* head : other->mHashTable)
        for (Entry* walk = head; walk; walk = walk->next)
            setFieldValue(walk->slotName, walk->value);
}

U32 SimFieldDictionary::getFieldCount() const {
    U32 count = 0;
    for (Entry* head : mHashTable)
        for (Entry* walk = head; walk; walk = walk->next)
            count++;
    return count;
}

void SimFieldDictionary::printFields(SimObject* object) {
    std::vector<Entry*> list;
    for (Entry* head : mHashTable)
        for (Entry* walk = head; walk; walk = walk->next)
            if (!object->findField(walk->slotName))
                list.push_back(walk);
    std::stable_sort(list.begin(), list.end(),
                     [](Entry* a, Entry* b) { return strcasecmp(a->slotName, b->slotName) < 0; });
    for (Entry* entry : list) {
        // Four bytes for each character and one for the terminator: a value of 2 characters gets
        // 9.
        std::string escaped(std::strlen(entry->value) * 4 + 1, '\0');
        expandEscape(escaped.data(), entry->value);
        std::string line = "  ";
        line += entry->slotName;
        line += " = \"";
        // Through c_str(), so that the unused zeros behind the escaped text are left out.
        line += escaped.c_str();
        Con::printf("%s\"", line.c_str());
    }
}

SimFieldDictionaryIterator::SimFieldDictionaryIterator(const SimFieldDictionary* dictionary) : mDictionary(dictionary) {
    // Moves from index -1 to the first entry, so a new iterator can be read at once.
    operator++();
}

SimFieldDictionary::Entry* SimFieldDictionaryIterator::operator++() {
    if (!mDictionary)
        return nullptr;
    if (mEntry)
        mEntry = mEntry->next;
    // Skips empty buckets and stops at index 18; past the last entry the result stays null.
    while (!mEntry && mHashIndex < S32(SimFieldDictionary::HashTableSize) - 1)
        mEntry = mDictionary->mHashTable[++mHashIndex];
    return mEntry;
}
