/*
 * Finds simulation objects by name or by id through hash tables whose chains run through links
 * inside the objects. The two name dictionaries share NameChain, which compares names by address
 * and enlarges the table as entries outnumber buckets, while the id table keeps a fixed size.
 * Changes are made under each dictionary's mutex, and lookups take it through ReadLock only when
 * off the main thread. An object's name or id must not change while it is entered, because removal
 * picks the chain from the current value.
 */
#include "sim/simDictionary.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "core/zeroedTable.h"
#include "platform/loadScope.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <cstdint>
#include <vector>

namespace {

// Hashes the address and never reads the text. The two lowest bits are dropped: address 4096
// becomes 1024, and with 29 buckets that lands in bucket 9.
inline U32 nameBucket(const char* name, U32 tableSize) {
    return U32((reinterpret_cast<std::uintptr_t>(name) >> 2) % tableSize);
}

// The name dictionaries differ only in which link of the object chains them.
template <SimObject* SimObject::*Link> struct NameChain {
    // The table and its size are references because growing replaces both.
    static void insert(SimObject**& table, U32& tableSize, U32& count, SimObject* object, const char* name) {
        U32 bucket = nameBucket(name, tableSize);
        // New objects go in at the head, so of two with the same name the one entered last is
        // found first.
        object->*Link = table[bucket];
        table[bucket] = object;
        // The 30th object in a table of 29 triggers growth to 59 buckets. It is already chained by
        // then, so grow moves it along with the others.
        if (++count > tableSize)
            grow(table, tableSize);
    }

    static SimObject* find(SimObject* const* table, U32 tableSize, const char* name,
                           const char* (*nameOf)(SimObject*)) {
        // A group dictionary has no table until its first named object is entered.
        if (!table || !name)
            return nullptr;
        for (SimObject* walk = table[nameBucket(name, tableSize)]; walk; walk = walk->*Link)
            if (nameOf(walk) == name)
                return walk;
        return nullptr;
    }

    static void remove(SimObject** table, U32 tableSize, U32& count, SimObject* object, const char* name) {
        if (!table)
            return;
        // Points at the link that leads to the current object, so the head of a chain and a later
        // member are unlinked in the same way.
        SimObject** walk = &table[nameBucket(name, tableSize)];
        while (*walk) {
            if (*walk == object) {
                *walk = object->*Link;
                // Marks the object as out of this chain; its old link has to be copied to the
                // predecessor first. An object that is not found leaves the count alone.
                object->*Link = SimObject::NotInChain;
                count--;
                return;
            }
            walk = &((*walk)->*Link);
        }
    }

    // Every object goes back in at the head of its new chain, in the reverse of the order the
    // walk met them, so objects sharing a chain keep their order.
    // Growing is optional: when a load scope refuses the memory, the chains only stay longer.
    static void grow(SimObject**& table, U32& tableSize) {
        // The size covers both allocations below: tableSize + 1 pointers for the list and
        // tableSize * 2 + 1 for the new table. For 29 buckets that is 30 + 59 = 89.
        Memory::EngineOwned own("the name table grows with the objects named, each its own object",
                                sizeof(SimObject*) * (U64(tableSize) * 3 + 2));
        std::vector<SimObject*> all;
        SimObject** grown = nullptr;
        try {
            // Both requests come before the old table is touched, so a refusal leaves the
            // dictionary as it was.
            all.reserve(tableSize + 1);
            grown = new SimObject*[tableSize * 2 + 1]();
        } catch (const Memory::OutOfMemory&) {
            // The count stays above the table size, so the next insert tries again.
            return;
        }
        // All objects are gathered before any is put back, because putting one back overwrites the
        // link this walk follows.
        for (U32 i = 0; i < tableSize; i++)
            for (SimObject* walk = table[i]; walk; walk = walk->*Link)
                all.push_back(walk);
        // Frees only the array of chain heads; the objects belong to others.
        delete[] table;
        tableSize = tableSize * 2 + 1;
        table = grown;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            U32 bucket = nameBucket((*it)->getName(), tableSize);
            (*it)->*Link = table[bucket];
            table[bucket] = *it;
        }
    }
};

const char* objectName(SimObject* object) {
    return object->getName();
}

// The lock a lookup takes: none on the main thread, where every writer runs.
class ReadLock {
    // Null when no lock was taken, so the destructor unlocks exactly what the constructor locked.
    std::recursive_mutex* mHeld = nullptr;

public:
    explicit ReadLock(std::recursive_mutex& mutex) {
        if (!Con::isMainThread()) {
            mutex.lock();
            mHeld = &mutex;
        }
    }
    ~ReadLock() {
        if (mHeld)
            mHeld->unlock();
    }
    // A copy would unlock the same mutex a second time.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
};

} // namespace

// Group name dictionaries chain through mNextInGroupNames.
typedef NameChain<&SimObject::mNextInGroupNames> GroupChain;
// The global one through mNextInGlobalNames.
typedef NameChain<&SimObject::mNextInGlobalNames> GlobalChain;

SimNameDictionary::~SimNameDictionary() {
    delete[] mTable;
}

void SimNameDictionary::insert(SimObject* object) {
    if (!object || !object->getName())
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Made on the first insert, so a group without named members carries no table. The size is set
    // only after the allocation has succeeded.
    if (!mTable) {
        mTable = new SimObject*[DefaultTableSize]();
        mTableSize = DefaultTableSize;
        mEntryCount = 0;
    }
    GroupChain::insert(mTable, mTableSize, mEntryCount, object, object->getName());
}

SimObject* SimNameDictionary::find(const char* name) const {
    ReadLock lock(mMutex);
    return GroupChain::find(mTable, mTableSize, name, objectName);
}

void SimNameDictionary::remove(SimObject* object) {
    // The object must still bear the name it was entered under, so a rename has to remove it first
    // and insert it afterwards.
    if (!object || !object->getName())
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    GroupChain::remove(mTable, mTableSize, mEntryCount, object, object->getName());
}

void SimNameDictionary::releaseIfEmpty() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mEntryCount != 0)
        return;
    // The next insert starts again with a table of the default size.
    delete[] mTable;
    mTable = nullptr;
    mTableSize = 0;
}

SimManagerNameDictionary::SimManagerNameDictionary()
    : mTable(new SimObject*[SimNameDictionary::DefaultTableSize]()), mTableSize(SimNameDictionary::DefaultTableSize) {}

SimManagerNameDictionary::~SimManagerNameDictionary() {
    delete[] mTable;
}

void SimManagerNameDictionary::insert(SimObject* object) {
    if (!object || !object->getName())
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Moves on with every change to the global name and id tables; the group dictionaries leave it
    // alone.
    Sim::gLookupGeneration++;
    GlobalChain::insert(mTable, mTableSize, mEntryCount, object, object->getName());
}

SimObject* SimManagerNameDictionary::find(const char* name) const {
    ReadLock lock(mMutex);
    return GlobalChain::find(mTable, mTableSize, name, objectName);
}

void SimManagerNameDictionary::remove(SimObject* object) {
    if (!object || !object->getName())
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Sim::gLookupGeneration++;
    GlobalChain::remove(mTable, mTableSize, mEntryCount, object, object->getName());
}

SimIdDictionary::SimIdDictionary() : mTable(ZeroedTable::make<SimObject*>(TableSize)) {}

SimIdDictionary::~SimIdDictionary() {
    // The table came from ZeroedTable::make, so it goes back through its counterpart with the same
    // size, not through delete[].
    ZeroedTable::destroy(mTable, TableSize);
}

void SimIdDictionary::insert(SimObject* object) {
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Sim::gLookupGeneration++;
    // Id 4099 has the low bits 3 and so shares a chain with id 3. The table never grows; more
    // objects only make longer chains.
    U32 bucket = object->getId() & TableMask;
    object->mNextInIds = mTable[bucket];
    mTable[bucket] = object;
}

SimObject* SimIdDictionary::find(U32 id) const {
    ReadLock lock(mMutex);
    // The full id is compared, since one chain can hold different ids.
    for (SimObject* walk = mTable[id & TableMask]; walk; walk = walk->mNextInIds)
        if (walk->getId() == id)
            return walk;
    return nullptr;
}

void SimIdDictionary::remove(SimObject* object) {
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Sim::gLookupGeneration++;
    SimObject** walk = &mTable[object->getId() & TableMask];
    while (*walk) {
        if (*walk == object) {
            *walk = object->mNextInIds;
            // Id links are reset to null, not to the NotInChain mark that the name links use.
            object->mNextInIds = nullptr;
            return;
        }
        walk = &(*walk)->mNextInIds;
    }
}
