// Dynamic fields: free name/value pairs kept per object. Names are interned and hashed by the
// address of their interned text into 19 buckets; iteration runs bucket by bucket in the order
// of insertion within a bucket.
#pragma once

#include "console/objectModel.h"
#include "platform/types.h"

class SimObject;
class Stream;

class SimFieldDictionary {
public:
    // The value with what is known of it is the cell the interpreter may rewrite in place.
    struct Entry : Con::FieldCell {
        const char* slotName = nullptr;
        Entry* next = nullptr;
    };
    enum { HashTableSize = 19 };

private:
    Entry* mHashTable[HashTableSize] = {};
    U32 mVersion = 0;
    static U32 smGeneration;

    static Entry* smFreeList;
    static Entry* allocEntry();
    static void freeEntry(Entry* entry);

    friend class SimFieldDictionaryIterator;

public:
    SimFieldDictionary() = default;
    ~SimFieldDictionary();
    SimFieldDictionary(const SimFieldDictionary&) = delete;
    SimFieldDictionary& operator=(const SimFieldDictionary&) = delete;

    static U32 bucketOf(const char* slotName);
    // Changes whenever an entry of any dictionary is freed (a field removed, an object's fields
    // destroyed) or an object's field-access flags change: an Entry pointer kept since then still
    // holds the same field of the same object.
    static U32 getGeneration() { return smGeneration; }
    static const U32* getGenerationCounter() { return &smGeneration; }
    // Called when an object's field-access flags change: kept entries then no longer tell what
    // that object's fields read as.
    static void accessChanged() { smGeneration++; }

    Entry* findEntry(const char* slotName) const;
    // Rewrites an existing entry's value (not empty: an empty value removes the field), of
    // length bytes.
    static void storeValue(Entry* entry, const char* value, U32 length);
    // The same for a text that is the whole number's own digits as scripts print them (so that
    // dAtoi reads it back as whole): the number is kept with it and needs no parsing.
    static void storeWholeValue(Entry* entry, const char* value, U32 length, S32 whole);
    // The value as scripts read it as a number.
    static F32 numberOf(Entry* entry);

    // An empty value removes the field.
    void setFieldValue(const char* slotName, const char* value);
    const char* getFieldValue(const char* slotName) const;
    void assignFrom(const SimFieldDictionary* other);
    U32 getVersion() const { return mVersion; }
    U32 getFieldCount() const;

    // Script text of the fields that the object's class does not declare, one tab deeper.
    void writeFields(SimObject* object, Stream& stream, U32 tabStop);
    // Console listing of those fields, sorted by name.
    void printFields(SimObject* object);
};

class SimFieldDictionaryIterator {
    const SimFieldDictionary* mDictionary;
    S32 mHashIndex = -1;
    SimFieldDictionary::Entry* mEntry = nullptr;

public:
    explicit SimFieldDictionaryIterator(const SimFieldDictionary* dictionary);
    SimFieldDictionary::Entry* operator++();
    SimFieldDictionary::Entry* operator*() const { return mEntry; }
};
