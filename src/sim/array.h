// A script-visible ordered list of key/value text pairs with a cursor.
#pragma once

#include "console/stringTableEntry.h"
#include "sim/simObject.h"

#include <vector>

class Array : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(Array)

    // Keys and values are interned without regard to case, so searches compare addresses.
    struct Element {
        StringTableEntry key = nullptr;
        StringTableEntry value = nullptr;
    };

    // Searches run from the cursor to the end; -1 when nothing matches.
    S32 getIndexFromValue(const char* value) const;
    S32 getIndexFromKey(const char* key) const;
    S32 getIndexFromKeyValue(const char* key, const char* value) const;

    // Null for an index at or beyond the count.
    StringTableEntry getKeyFromIndex(U32 index) const;
    StringTableEntry getValueFromIndex(U32 index) const;

    U32 count() const { return U32(elements.size()); }
    U32 countValue(const char* value) const;
    U32 countKey(const char* key) const;

    void push_back(const char* key, const char* value);
    void push_front(const char* key, const char* value);
    void insert(const char* key, const char* value, U32 index);
    void pop_back();
    void pop_front();
    void erase(U32 index);
    void empty();
    void moveIndex(U32 from, U32 to);
    void uniqueValue();
    void uniqueKey();
    void setKey(const char* key, U32 index);
    void setValue(const char* value, U32 index);

    void duplicate(Array* source);
    void crop(Array* source);
    void append(Array* source);

    void sort(bool byValue, bool descending, bool numeric);

    S32 moveFirst();
    S32 moveLast();
    S32 moveNext();
    S32 movePrev();
    S32 getCurrent() const { return S32(currentIndex); }

    void echo() const;

    static S32 valueCompare(const void* a, const void* b);
    static S32 keyCompare(const void* a, const void* b);
    static S32 valueNumCompare(const void* a, const void* b);
    static S32 keyNumCompare(const void* a, const void* b);

    U32 currentIndex = 0;
    std::vector<Element> elements;

    void onRemove() override;

private:
    void fixCursorAfterShrink();
};
