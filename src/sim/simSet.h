// Sets and groups of objects. A SimSet is an ordered collection that does not own its members
// and drops a member that is deleted; a SimGroup owns its members, keeps a name dictionary of
// them and takes them down with itself.
#pragma once

#include "sim/simDictionary.h"
#include "sim/simObject.h"

#include <mutex>
#include <vector>

class SimObjectList {
    std::vector<SimObject*> mList;

public:
    typedef std::vector<SimObject*>::iterator iterator;
    typedef std::vector<SimObject*>::const_iterator const_iterator;

    void pushBack(SimObject* object);
    // Moves an object that is present to the end.
    void pushBackForce(SimObject* object);
    void pushFront(SimObject* object);
    void remove(SimObject* object);
    void removeStable(SimObject* object) { remove(object); }
    void sortId();
    bool contains(const SimObject* object) const;
    iterator find(SimObject* object);
    void insert(iterator at, SimObject* object) { mList.insert(at, object); }
    void erase(iterator at) { mList.erase(at); }
    void clear() { mList.clear(); }

    U32 size() const { return U32(mList.size()); }
    bool empty() const { return mList.empty(); }
    SimObject* operator[](U32 index) const { return mList[index]; }
    SimObject* front() const { return mList.front(); }
    SimObject* last() const { return mList.back(); }
    iterator begin() { return mList.begin(); }
    iterator end() { return mList.end(); }
    const_iterator begin() const { return mList.begin(); }
    const_iterator end() const { return mList.end(); }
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
