#include "sim/simSet.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "platform/loadScope.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

IMPLEMENT_CLASS_RECORD(SimSet);
IMPLEMENT_CLASS_RECORD(SimGroup);

//-----------------------------------------------------------------------------
// SimObjectList

namespace {

U32 hashObject(const SimObject* object) {
    U64 x = U64(reinterpret_cast<std::uintptr_t>(object));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return U32(x);
}

// Table sizes are powers of two at most three quarters full.
U32 indexCapacityFor(U32 count) {
    U32 capacity = 8;
    while (U64(count) * 4 > U64(capacity) * 3)
        capacity *= 2;
    return capacity;
}

// A Fenwick tree with every slot occupied.
void fillTree(std::vector<U32>& tree) {
    std::fill(tree.begin(), tree.end(), 1u);
    const size_t n = tree.size();
    for (size_t i = 1; i <= n; ++i) {
        size_t j = i + (i & (0 - i));
        if (j <= n)
            tree[j - 1] += tree[i - 1];
    }
}

} // namespace

U32 SimObjectList::slotOf(const SimObject* object) const {
    if (!object || mIndex.empty())
        return NoSlot;
    const U32 mask = U32(mIndex.size() - 1);
    for (U32 i = hashObject(object) & mask;; i = (i + 1) & mask) {
        const U32 entry = mIndex[i];
        if (!entry)
            return NoSlot;
        if (mSlots[entry - 1] == object)
            return entry - 1;
    }
}

// The slot of the index-th member: direct while the only holes lead the list.
U32 SimObjectList::slotAt(U32 index) const {
    if (mSlots.size() - mCount == mHead)
        return mHead + index;
    U32 pos = 0;
    U32 remaining = index + 1;
    U32 step = 1;
    while (step * 2 <= mTree.size())
        step *= 2;
    for (; step; step /= 2) {
        if (pos + step <= mTree.size() && mTree[pos + step - 1] < remaining) {
            pos += step;
            remaining -= mTree[pos - 1];
        }
    }
    return pos;
}

void SimObjectList::indexInsert(U32 slot) {
    const U32 mask = U32(mIndex.size() - 1);
    U32 i = hashObject(mSlots[slot]) & mask;
    while (mIndex[i])
        i = (i + 1) & mask;
    mIndex[i] = slot + 1;
}

// Backward-shift deletion: the entries after the gap that may sit in it move up.
void SimObjectList::indexErase(U32 slot) {
    const U32 mask = U32(mIndex.size() - 1);
    U32 i = hashObject(mSlots[slot]) & mask;
    while (mIndex[i] != slot + 1)
        i = (i + 1) & mask;
    for (U32 j = (i + 1) & mask; mIndex[j]; j = (j + 1) & mask) {
        const U32 home = hashObject(mSlots[mIndex[j] - 1]) & mask;
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            mIndex[i] = mIndex[j];
            i = j;
        }
    }
    mIndex[i] = 0;
}

void SimObjectList::refill() {
    std::fill(mIndex.begin(), mIndex.end(), 0u);
    for (U32 slot = 0; slot < mSlots.size(); ++slot)
        if (mSlots[slot])
            indexInsert(slot);
}

// Room for one more member in every array. The new arrays are all made before any is taken, so a
// refusal leaves the list as it was, its capacity too.
void SimObjectList::reserveOne() {
    // Each array at most twice the members it holds; the index at most a third more than its members.
    Memory::EngineOwned own("a set's arrays grow with the members script gives it, each its own object",
                            (sizeof(SimObject*) + sizeof(U32)) * (2 * U64(std::max(mSlots.size(), mTree.size())) + 8) +
                                sizeof(U32) * U64(indexCapacityFor(mCount + 1)));
    std::vector<SimObject*> slots;
    std::vector<U32> tree;
    std::vector<U32> index;
    if (mSlots.size() == mSlots.capacity())
        slots.reserve(std::max<size_t>(8, mSlots.size() * 2));
    if (mTree.size() == mTree.capacity())
        tree.reserve(std::max<size_t>(8, mTree.size() * 2));
    if (U64(mCount + 1) * 4 > U64(mIndex.size()) * 3)
        index.assign(indexCapacityFor(mCount + 1), 0u);
    // Nothing below allocates: the copies fit the room reserved.
    if (slots.capacity()) {
        slots.assign(mSlots.begin(), mSlots.end());
        mSlots.swap(slots);
    }
    if (tree.capacity()) {
        tree.assign(mTree.begin(), mTree.end());
        mTree.swap(tree);
    }
    if (!index.empty()) {
        mIndex.swap(index);
        refill();
    }
}

// Appends into the room reserveOne made.
void SimObjectList::append(SimObject* object) {
    const U32 slot = U32(mSlots.size());
    mSlots.push_back(object);
    // Node slot+1 covers the slots (slot + 1 - lowbit, slot]: the new one and the sum before it.
    const U32 node = slot + 1;
    U32 value = 1;
    for (U32 i = slot; i > node - (node & (0 - node)); i -= i & (0 - i))
        value += mTree[i - 1];
    mTree.push_back(value);
    ++mCount;
    indexInsert(slot);
    if (mCount == 1)
        mHead = slot;
}

void SimObjectList::removeSlot(U32 slot) {
    indexErase(slot);
    mSlots[slot] = nullptr;
    for (U32 i = slot + 1; i <= mTree.size(); i += i & (0 - i))
        --mTree[i - 1];
    --mCount;
    while (!mSlots.empty() && !mSlots.back()) {
        mSlots.pop_back();
        mTree.pop_back();
    }
    if (mCount == 0) {
        mHead = 0;
        return;
    }
    if (slot == mHead)
        mHead = nextSlot(mHead);
    const U32 holes = U32(mSlots.size()) - mCount;
    if (holes > 32 && holes > mCount)
        compact();
}

// Squeezes the holes out in place: no allocation.
void SimObjectList::compact() {
    U32 to = 0;
    for (SimObject* member : mSlots)
        if (member)
            mSlots[to++] = member;
    mSlots.resize(to);
    mTree.resize(to);
    fillTree(mTree);
    mHead = 0;
    refill();
}

void SimObjectList::rebuild(std::vector<SimObject*>&& members) {
    std::vector<U32> tree(members.size());
    std::vector<U32> index(std::max<size_t>(mIndex.size(), indexCapacityFor(U32(members.size()))), 0u);
    fillTree(tree);
    mSlots.swap(members);
    mTree.swap(tree);
    mIndex.swap(index);
    mCount = U32(mSlots.size());
    mHead = 0;
    refill();
}

void SimObjectList::pushBack(SimObject* object) {
    if (contains(object))
        return;
    reserveOne();
    append(object);
}

void SimObjectList::pushBackForce(SimObject* object) {
    const U32 slot = slotOf(object);
    if (slot != NoSlot && slot + 1 == mSlots.size())
        return;
    reserveOne();
    if (slot != NoSlot)
        removeSlot(slot);
    append(object);
}

void SimObjectList::pushFront(SimObject* object) {
    if (!contains(object))
        insert(begin(), object);
}

void SimObjectList::insert(iterator at, SimObject* object) {
    if (at == end()) {
        reserveOne();
        append(object);
        return;
    }
    std::vector<SimObject*> members;
    members.reserve(mCount + 1);
    for (U32 slot = mHead; slot < mSlots.size(); ++slot) {
        if (slot == at.mSlot)
            members.push_back(object);
        if (mSlots[slot])
            members.push_back(mSlots[slot]);
    }
    rebuild(std::move(members));
}

void SimObjectList::remove(SimObject* object) {
    const U32 slot = slotOf(object);
    if (slot != NoSlot)
        removeSlot(slot);
}

void SimObjectList::erase(iterator at) {
    if (at.mSlot < mSlots.size() && mSlots[at.mSlot])
        removeSlot(at.mSlot);
}

SimObjectList::iterator SimObjectList::find(SimObject* object) const {
    const U32 slot = slotOf(object);
    return slot == NoSlot ? end() : iterator(this, slot);
}

void SimObjectList::clear() {
    mSlots.clear();
    mTree.clear();
    std::fill(mIndex.begin(), mIndex.end(), 0u);
    mCount = 0;
    mHead = 0;
}

void SimObjectList::sortId() {
    compact();
    std::sort(mSlots.begin(), mSlots.end(),
              [](SimObject* a, SimObject* b) { return S32(a->getId() - b->getId()) < 0; });
    refill();
}

void SimObjectList::reorder(const std::vector<SimObject*>& members) {
    compact();
    std::copy(members.begin(), members.end(), mSlots.begin());
    refill();
}

std::vector<SimObject*> SimObjectList::takeAll() {
    compact();
    std::vector<SimObject*> members;
    members.swap(mSlots);
    clear();
    return members;
}

//-----------------------------------------------------------------------------
// SimSet

void SimSet::initPersistFields() {
    Parent::initPersistFields();
}

SimSet::~SimSet() {
    // A set destroyed without being unregistered must not stay on its members' watch lists.
    clearAllNotifications();
}

bool SimSet::isMember(const SimObject* object) const {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    return mObjectList.contains(object);
}

// One watch pair per member: a second add of a member changes nothing, so removing the member
// or taking the set down ends every watch the set holds on it.
void SimSet::addObject(SimObject* object) {
    if (!object || refusesMember(object, "SimSet::addObject"))
        return;
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (mObjectList.contains(object))
        return;
    deleteNotify(object);
    try {
        mObjectList.pushBack(object);
    } catch (const Memory::OutOfMemory&) {
        clearNotify(object);
        throw;
    }
}

// A set that is being deleted takes no new members, and no set takes a deleted object: either
// would be listed past the end of its memory.
bool SimSet::refusesMember(SimObject* object, const char* where) const {
    if (isBeingDeleted()) {
        Con::errorf("%s - (%d) is being deleted and takes no new members", where, int(getId()));
        return true;
    }
    if (object->isBeingDeleted()) {
        Con::errorf("%s - (%d) cannot take (%d): it is being deleted", where, int(getId()), int(object->getId()));
        return true;
    }
    return false;
}

void SimSet::removeObject(SimObject* object) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    mObjectList.remove(object);
    clearNotify(object);
}

void SimSet::pushObject(SimObject* object) {
    if (!object || refusesMember(object, "SimSet::pushObject"))
        return;
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (mObjectList.contains(object)) {
        mObjectList.pushBackForce(object);
        return;
    }
    deleteNotify(object);
    try {
        mObjectList.pushBackForce(object);
    } catch (const Memory::OutOfMemory&) {
        clearNotify(object);
        throw;
    }
}

// Through the virtual removeObject, so that a group also lets go of ownership and the name.
void SimSet::popObject() {
    SimObject* object = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        if (mObjectList.empty())
            return;
        object = mObjectList.last();
    }
    removeObject(object);
}

bool SimSet::reOrder(SimObject* object, SimObject* target) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!mObjectList.contains(object))
        return false;
    if (object == target)
        return true;
    if (target) {
        if (!mObjectList.contains(target))
            return false;
        // The new order is made whole before the list takes it.
        std::vector<SimObject*> order;
        order.reserve(mObjectList.size());
        for (SimObject* member : mObjectList) {
            if (member == object)
                continue;
            if (member == target)
                order.push_back(object);
            order.push_back(member);
        }
        mObjectList.reorder(order);
    } else {
        mObjectList.pushBackForce(object);
    }
    return true;
}

void SimSet::bringObjectToFront(SimObject* object) {
    if (!empty())
        reOrder(object, front());
}

void SimSet::pushObjectToBack(SimObject* object) {
    reOrder(object, nullptr);
}

void SimSet::onDeleteNotify(SimObject* object) {
    removeObject(object);
    Parent::onDeleteNotify(object);
}

// The watch on every member ends, highest id first. A set that is only unregistered also lets
// its members go: unwatched, a member deleted meanwhile would stay listed as a dangling pointer.
void SimSet::onRemove() {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    mObjectList.sortId();
    for (U32 i = mObjectList.size(); i-- > 0;)
        clearNotify(mObjectList[i]);
    if (!mDeferredDelete)
        mObjectList.clear();
    Parent::onRemove();
}

namespace {

// The first component of a path, interned, or null when that text was never interned.
const char* firstComponent(const char* path, const char*& rest) {
    const char* slash = std::strchr(path, '/');
    rest = slash ? slash + 1 : nullptr;
    std::string component(path, slash ? size_t(slash - path) : std::strlen(path));
    return Con::internLookup(component.c_str());
}

} // namespace

SimObject* SimSet::findObject(const char* path) {
    if (!path)
        return nullptr;
    const char* rest;
    const char* name = firstComponent(path, rest);
    if (!name)
        return nullptr;
    SimObject* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        for (SimObject* member : mObjectList) {
            if (member->getName() == name) {
                found = member;
                break;
            }
        }
    }
    if (!found || !rest)
        return found;
    return found->findObject(rest);
}

//-----------------------------------------------------------------------------
// SimGroup

void SimGroup::initPersistFields() {
    Parent::initPersistFields();
}

// The list is taken out under the lock and the members are destroyed outside it: a member's
// teardown reaches other sets, and holding this lock meanwhile would order locks both ways.
SimGroup::~SimGroup() {
    mFlags |= Deleted | Removed;
    std::vector<SimObject*> members;
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        for (SimObject* member : mObjectList)
            mNameDictionary.remove(member);
        mObjectList.sortId();
        members = mObjectList.takeAll();
    }
    // Highest id first. A member that is itself in the middle of being taken down, or of being
    // registered, further up the stack is only marked; it is dealt with when that is done.
    for (size_t i = members.size(); i-- > 0;) {
        SimObject* member = members[i];
        clearNotify(member);
        member->mGroup = nullptr;
        if (member->mTeardownGroup == this)
            member->mTeardownGroup = nullptr;
        // Marked deleted first: a callback that runs while the member goes (a watcher told of
        // one of its own members) must not delete it a second time.
        member->mFlags |= Deleted | Removed;
        if (member->mUnregistering || member->mRegistering) {
            member->mDeferredDelete = true;
            continue;
        }
        member->releaseWhenUnheld();
    }
}

bool SimGroup::processArguments(S32, const char**) {
    return true;
}

namespace {
// Levels of groups a tree hung under `group` would reach below group's top: the levels above
// group, group itself, then the deepest chain of groups inside `object`.
U32 nestingDepthWith(SimGroup* group, SimObject* object) {
    U32 above = 0;
    for (SimGroup* walk = group; walk; walk = walk->getGroup())
        ++above;
    U32 below = 0;
    std::vector<std::pair<SimGroup*, U32>> open;
    if (SimGroup* top = dynamic_cast<SimGroup*>(object))
        open.emplace_back(top, 1);
    while (!open.empty()) {
        const auto [at, level] = open.back();
        open.pop_back();
        below = std::max(below, level);
        for (SimObject* member : *at)
            if (SimGroup* inner = dynamic_cast<SimGroup*>(member); inner && inner->getGroup() == at)
                open.emplace_back(inner, level + 1);
    }
    return above + below;
}
} // namespace

void SimGroup::addObject(SimObject* object) {
    if (!object)
        return;
    if (object == this) {
        Con::errorf("SimGroup::addObject - (%d) can't add self!", int(getId()));
        return;
    }
    if (object->mGroup == this || refusesMember(object, "SimGroup::addObject"))
        return;
    // The engine keeps its named groups where it made them.
    if (object->isEngineOwned() && object->mGroup) {
        Con::errorf("SimGroup::addObject - (%d) cannot take %s: it belongs to the engine", int(getId()),
                    object->getName() ? object->getName() : object->getIdString());
        return;
    }
    // A group taken into one of its own members would own itself: a loop that no teardown or
    // walk up the owners ever leaves.
    if (SimGroup* group = dynamic_cast<SimGroup*>(object); group && isChildOfGroup(group)) {
        Con::errorf("SimGroup::addObject - (%d) can't add a group that contains it!", int(getId()));
        return;
    }
    if (nestingDepthWith(this, object) > MaxNestingDepth) {
        Con::errorf("%s::addObject - (%d) can't add (%d): it would nest more than %u levels deep", getClassName(),
                    int(getId()), int(object->getId()), MaxNestingDepth);
        return;
    }
    // The old group lets go first, under its own lock only, so that no two group locks are ever
    // held in an order that another move could reverse. Letting go runs script (a control put to
    // sleep), which may take the object or this group out of the simulation (deleting it, or the
    // group it is leaving), or move the object on itself: one that is out, or placed meanwhile,
    // is not taken.
    if (object->mGroup) {
        object->mGroup->removeObject(object);
        if (object->mGroup || object->isRemoved() || isRemoved() || refusesMember(object, "SimGroup::addObject"))
            return;
    }
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (object->mGroup == this)
        return;
    // Joining is whole or not at all: inside a load scope the name table (made for a group's
    // first named member) and the list's room may be refused, and a member listed but not owned
    // would outlive its memory in the list.
    mNameDictionary.insert(object);
    try {
        mObjectList.pushBack(object);
    } catch (const Memory::OutOfMemory&) {
        mNameDictionary.remove(object);
        mNameDictionary.releaseIfEmpty();
        throw;
    }
    object->mGroup = this;
    object->onGroupAdd();
}

// A group owns what it lists: pushing takes the object over like addObject, then moves it last.
void SimGroup::pushObject(SimObject* object) {
    addObject(object);
    if (object && object->getGroup() == this)
        reOrder(object, nullptr);
}

void SimGroup::addObject(SimObject* object, const char* name) {
    addObject(object);
    if (object)
        object->assignName(name);
}

void SimGroup::removeObject(SimObject* object) {
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (object->mGroup != this)
        return;
    object->onGroupRemove();
    mNameDictionary.remove(object);
    mObjectList.remove(object);
    // The callback may have moved the object on to another group; it stays there.
    if (object->mGroup == this)
        object->mGroup = nullptr;
}

void SimGroup::onRemove() {
    // Unregistering a member may delete others (script callbacks), so walk a snapshot and skip
    // members that have left the list meanwhile. The lock is not held across the members'
    // teardown, which takes their own locks.
    std::vector<SimObject*> members;
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        mObjectList.sortId();
        Memory::EngineOwned own("a group's snapshot of its members, one pointer each",
                                sizeof(SimObject*) * U64(mObjectList.size()));
        members.assign(mObjectList.begin(), mObjectList.end());
    }
    for (size_t i = members.size(); i-- > 0;) {
        SimObject* member = members[i];
        if (!isMember(member))
            continue;
        member->onGroupRemove();
        member->mGroup = nullptr;
        member->mTeardownGroup = this;
        member->unregisterObject();
        if (isMember(member)) {
            member->mTeardownGroup = nullptr;
            member->mGroup = this;
            // The members of a deleted group read as deleted at once; they go with its memory.
            if (mDeferredDelete)
                member->mFlags |= Deleted;
        }
    }
    SimObject::onRemove();
}

void SimGroup::forgetMember(SimObject* object) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    mNameDictionary.remove(object);
    mObjectList.remove(object);
}

SimObject* SimGroup::findObject(const char* path) {
    if (!path)
        return nullptr;
    const char* rest;
    const char* name = firstComponent(path, rest);
    if (!name)
        return nullptr;
    SimObject* found = mNameDictionary.find(name);
    if (!found || !rest)
        return found;
    return found->findObject(rest);
}

SimObject* SimGroup::findObjectByInternalName(const char* internalName, bool searchChildren) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    for (SimObject* member : mObjectList) {
        if (member->getInternalName() == internalName)
            return member;
        if (searchChildren) {
            if (SimGroup* group = dynamic_cast<SimGroup*>(member))
                if (SimObject* found = group->findObjectByInternalName(internalName, true))
                    return found;
        }
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// Iterators

SimSetIterator::SimSetIterator(SimSet* set, bool groupsOnly) : mGroupsOnly(groupsOnly) {
    if (set && !set->empty())
        mStack.push_back({set, 0});
}

SimObject* SimSetIterator::operator*() const {
    if (mStack.empty())
        return nullptr;
    const Entry& top = mStack.back();
    return top.position < top.set->size() ? top.set->at(top.position) : nullptr;
}

SimObject* SimSetIterator::operator++() {
    SimObject* current = **this;
    if (!current)
        return nullptr;
    SimSet* asSet = mGroupsOnly ? dynamic_cast<SimGroup*>(current) : dynamic_cast<SimSet*>(current);
    if (asSet && !asSet->empty()) {
        mStack.push_back({asSet, 0});
        return **this;
    }
    while (!mStack.empty()) {
        Entry& top = mStack.back();
        if (++top.position < top.set->size())
            return **this;
        mStack.pop_back();
    }
    return nullptr;
}
