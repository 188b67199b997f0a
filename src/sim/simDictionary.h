// Intrusive hash dictionaries of objects: the id dictionary of every registered object, the
// global name dictionary of registered named objects, and one name dictionary per group. The
// chain links live in the objects, so entering an object allocates nothing.
//
// Objects are entered and removed on the main thread only, under each dictionary's lock. Other
// threads look objects up under the lock too; the main thread reads without it, since no
// writer can run beside it.
#pragma once

#include "platform/types.h"

#include <mutex>

class SimObject;

// Names hash by the address of their interned text, so lookups ignore letter case.
class SimNameDictionary {
    SimObject** mTable = nullptr;
    U32 mTableSize = 0;
    U32 mEntryCount = 0;
    mutable std::recursive_mutex mMutex;

    void grow();

public:
    enum { DefaultTableSize = 29 };

    SimNameDictionary() = default;
    ~SimNameDictionary();
    SimNameDictionary(const SimNameDictionary&) = delete;
    SimNameDictionary& operator=(const SimNameDictionary&) = delete;

    void insert(SimObject* object);
    SimObject* find(const char* name) const;
    void remove(SimObject* object);
    // Gives the table back while no name is entered (a first insert that its group undid).
    void releaseIfEmpty();
    U32 getTableSize() const { return mTableSize; }
    U32 getEntryCount() const { return mEntryCount; }
};

// The global name dictionary: its table exists from construction.
class SimManagerNameDictionary {
    SimObject** mTable;
    U32 mTableSize;
    U32 mEntryCount = 0;
    mutable std::recursive_mutex mMutex;

    void grow();

public:
    SimManagerNameDictionary();
    ~SimManagerNameDictionary();
    SimManagerNameDictionary(const SimManagerNameDictionary&) = delete;
    SimManagerNameDictionary& operator=(const SimManagerNameDictionary&) = delete;

    void insert(SimObject* object);
    SimObject* find(const char* name) const;
    void remove(SimObject* object);
    U32 getTableSize() const { return mTableSize; }
    U32 getEntryCount() const { return mEntryCount; }
};

// Ids hash by their low 12 bits. Ids need not be unique: the object entered last is found.
class SimIdDictionary {
public:
    enum { TableSize = 4096, TableMask = TableSize - 1 };

private:
    // Zero pages: only the slots of ids in use are ever touched.
    SimObject** mTable;
    mutable std::recursive_mutex mMutex;

public:
    SimIdDictionary();
    ~SimIdDictionary();
    SimIdDictionary(const SimIdDictionary&) = delete;
    SimIdDictionary& operator=(const SimIdDictionary&) = delete;

    void insert(SimObject* object);
    SimObject* find(U32 id) const;
    void remove(SimObject* object);
};
