// Sets and groups of objects. A SimSet is an ordered collection that does not own its members
// and drops a member that is deleted; a SimGroup owns its members, keeps a name dictionary of
// them and takes them down with itself.
#pragma once

#include "sim/simDictionary.h"
#include "sim/simObject.h"

#include <cstddef>
#include <iterator>
#include <mutex>
#include <vector>

// The members of a set in order. Each member's place is kept in a hash table, so membership,
// appending and removing cost O(1); a removal leaves a hole that a count tree steps over, so the
// i-th member is found in O(log n) until enough holes gather to be squeezed out. Inserting
// anywhere but the end, and sorting, rebuild the list in O(n). An operation that must allocate
// does so before it changes anything: when the allocation fails the list is as it was.
class SimObjectList {
public:
    // Walks the members in order, stepping over holes. It holds the list and a place, not a
    // pointer into the array, so a member removed meanwhile is only skipped.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SimObject*;
        using difference_type = std::ptrdiff_t;
        using pointer = SimObject* const*;
        using reference = SimObject* const&;

        iterator() = default;
        SimObject* const& operator*() const { return mList->mSlots[mSlot]; }
        iterator& operator++() {
            mSlot = mList->nextSlot(mSlot + 1);
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const {
            const bool atEnd = mSlot >= mList->mSlots.size();
            return atEnd ? other.mSlot >= other.mList->mSlots.size() : mSlot == other.mSlot;
        }
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        friend class SimObjectList;
        iterator(const SimObjectList* list, U32 slot) : mList(list), mSlot(slot) {}
        const SimObjectList* mList = nullptr;
        U32 mSlot = 0;
    };
    typedef iterator const_iterator;

    void pushBack(SimObject* object);
    // Moves an object that is present to the end.
    void pushBackForce(SimObject* object);
    void pushFront(SimObject* object);
    void remove(SimObject* object);
    void removeStable(SimObject* object) { remove(object); }
    void sortId();
    // Puts the same members in another order (a permutation of the list).
    void reorder(const std::vector<SimObject*>& members);
    // Empties the list and hands its members over in order.
    std::vector<SimObject*> takeAll();
    bool contains(const SimObject* object) const { return slotOf(object) != NoSlot; }
    iterator find(SimObject* object) const;
    // Before `at`; at the end when `at` is end(). The object must not be a member yet.
    void insert(iterator at, SimObject* object);
    void erase(iterator at);
    void clear();

    U32 size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    SimObject* operator[](U32 index) const { return mSlots[slotAt(index)]; }
    SimObject* front() const { return mSlots[mHead]; }
    SimObject* last() const { return mSlots.back(); }
    iterator begin() const { return iterator(this, mHead); }
    iterator end() const { return iterator(this, U32(mSlots.size())); }

private:
    static constexpr U32 NoSlot = ~0u;

    U32 slotOf(const SimObject* object) const;
    U32 slotAt(U32 index) const;
    U32 nextSlot(U32 slot) const {
        while (slot < mSlots.size() && !mSlots[slot])
            ++slot;
        return slot;
    }
    void append(SimObject* object);
    void removeSlot(U32 slot);
    void reserveOne();
    void rebuild(std::vector<SimObject*>&& members);
    void compact();
    void indexInsert(U32 slot);
    void indexErase(U32 slot);
    void refill();

    // Members by place; null where a member was removed. The last slot is never a hole.
    std::vector<SimObject*> mSlots;
    // Counts of occupied slots, as a Fenwick tree (node i covers slots (i - lowbit(i), i]).
    std::vector<U32> mTree;
    // Open addressing, linear probing: slot + 1 of each member, 0 for an empty entry.
    std::vector<U32> mIndex;
    U32 mCount = 0;
    // The first occupied slot (the holes before it are all holes).
    U32 mHead = 0;
};

class SimSet : public SimObject {
    typedef SimObject Parent;

protected:
    SimObjectList mObjectList;
    mutable std::recursive_mutex mMutex;

    bool refusesMember(SimObject* object, const char* where) const;

public:
    DECLARE_CLASS_RECORD(SimSet)
    static void initPersistFields();

    SimSet() = default;
    ~SimSet() override;

    void lock() const { mMutex.lock(); }
    void unlock() const { mMutex.unlock(); }

    virtual bool reOrder(SimObject* object, SimObject* target = nullptr);
    virtual void addObject(SimObject* object);
    virtual void removeObject(SimObject* object);
    virtual void pushObject(SimObject* object);
    virtual void popObject();

    void bringObjectToFront(SimObject* object);
    void pushObjectToBack(SimObject* object);

    void onRemove() override;
    void onDeleteNotify(SimObject* object) override;
    SimObject* findObject(const char* path) override;
    void write(Stream& stream, U32 tabStop, U32 flags = 0) override;

    U32 size() const { return mObjectList.size(); }
    bool empty() const { return mObjectList.empty(); }
    SimObject* operator[](U32 index) const { return mObjectList[index]; }
    SimObject* at(U32 index) const { return mObjectList[index]; }
    SimObject* front() const { return mObjectList.front(); }
    SimObject* first() const { return mObjectList.front(); }
    SimObject* last() const { return mObjectList.last(); }
    SimObjectList::iterator begin() { return mObjectList.begin(); }
    SimObjectList::iterator end() { return mObjectList.end(); }
    SimObjectList::iterator find(SimObject* object) { return mObjectList.find(object); }
    bool isMember(const SimObject* object) const;
};

class SimGroup : public SimSet {
    typedef SimSet Parent;

    SimNameDictionary mNameDictionary;
    friend class SimObject;

public:
    DECLARE_CLASS_RECORD(SimGroup)
    static void initPersistFields();

    // Groups (and so controls) nest at most this many levels deep: the walks over a tree of
    // them (drawing, resizing, deleting, saving) recurse once per level.
    static constexpr U32 MaxNestingDepth = 512;

    SimGroup() = default;
    ~SimGroup() override;

    bool processArguments(S32 argc, const char** argv) override;
    void onRemove() override;
    SimObject* findObject(const char* path) override;
    void addObject(SimObject* object) override;
    void addObject(SimObject* object, const char* name);
    void removeObject(SimObject* object) override;
    void pushObject(SimObject* object) override;

    SimObject* findObjectByInternalName(const char* internalName, bool searchChildren = false);
    // Drops a member that is destroyed while the group unregisters it.
    void forgetMember(SimObject* object);
    const SimNameDictionary& getNameDictionary() const { return mNameDictionary; }
};

// Depth-first walk of a set's members: each member set comes before its own members; the
// starting set itself is not visited.
class SimSetIterator {
protected:
    struct Entry {
        SimSet* set;
        U32 position;
    };
    std::vector<Entry> mStack;
    bool mGroupsOnly;

    SimSetIterator(SimSet* set, bool groupsOnly);

public:
    explicit SimSetIterator(SimSet* set) : SimSetIterator(set, false) {}
    SimObject* operator*() const;
    SimObject* operator++();
};

// The same walk, descending only into member groups.
class SimGroupIterator : public SimSetIterator {
public:
    explicit SimGroupIterator(SimGroup* group) : SimSetIterator(group, true) {}
};
