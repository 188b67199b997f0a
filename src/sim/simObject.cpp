#include "sim/simObject.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleInternal.h"
#include "console/objectModel.h"
#include "core/unicode.h"
#include "platform/loadScope.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simDictionary.h"
#include "sim/simFieldDictionary.h"
#include "sim/simObjectPtr.h"
#include "sim/simSet.h"
#include "sim/textConvert.h"
#include "sim/typeValidators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

SimObject::Notify* SimObject::mNotifyFreeList = nullptr;

namespace {

// Deleted objects whose memory waits for the end of the pass. Deletions may come from any
// thread; the list is emptied on the main thread. Those deleted on the main thread wait in a heap
// with the latest born on top, where an execution of script finds the ones it made; a thread that
// deletes an object may still be working on it, so the others wait for the end of the event.
std::mutex gDeferredLock;
std::vector<SimObject*> gDeferred;
std::vector<SimObject*> gByBirth;
// Set aside while a release runs (held, or still named by the interpreter).
std::vector<SimObject*> gStillWaiting;
bool gReleasingMadeSince = false;

} // namespace

// Heap order of gByBirth: the latest born on top.
bool SimObject::bornBefore(const SimObject* a, const SimObject* b) {
    return a->mBirth < b->mBirth;
}

// Called with gDeferredLock held.
void SimObject::noteLatestWaiting() {
    Con::gLatestWaitingBirth.store(gByBirth.empty() ? 0 : gByBirth.front()->mBirth, std::memory_order_relaxed);
}

ConcreteClassRep<SimObject> SimObject::dynClassRep("SimObject", 0, AbstractClassRep::NetTypeNone, 0, nullptr);

SimObject::SimObject() : mBirth(Con::gObjectsMade.fetch_add(1, std::memory_order_relaxed) + 1) {}

SimObject::~SimObject() {
    // Destroyed directly while its memory waited on the deferred list: the list lets go.
    if (mReleaseDeferred) {
        std::lock_guard<std::mutex> lock(gDeferredLock);
        gDeferred.erase(std::remove(gDeferred.begin(), gDeferred.end(), this), gDeferred.end());
        auto at = std::find(gByBirth.begin(), gByBirth.end(), this);
        if (at != gByBirth.end()) {
            gByBirth.erase(at);
            std::make_heap(gByBirth.begin(), gByBirth.end(), bornBefore);
            noteLatestWaiting();
        }
        gStillWaiting.erase(std::remove(gStillWaiting.begin(), gStillWaiting.end(), this), gStillWaiting.end());
    }
    // An object destroyed without deleteObject must still leave no record behind that points
    // at it; a registered object has emptied its list already.
    if (mNotifyList) {
        clearAllNotifications();
        processDeleteNotifies();
    }
    if (mTeardownGroup)
        mTeardownGroup->forgetMember(this);
    // Destroyed without deleteObject while still owned: the group must not keep the pointer.
    if (mGroup)
        mGroup->forgetMember(this);
    delete mFieldDictionary;
}

void SimObject::initPersistFields() {
    Parent::initPersistFields();
    addGroup("SimBase");
    addField("canSaveDynamicFields", TypeBool, FIELD_OFFSET(mCanSaveDynamicFields, SimObject));
    addField("internalName", TypeString, FIELD_OFFSET(mInternalName, SimObject));
    // The one object-pointer field that is not a SimObjectPtr: the group keeps mGroup itself, and
    // the field's setter never stores through the type.
    addProtectedField("parentGroup", TypeSimObjectPtr, FIELD_OFFSET(mGroup, SimObject), &setProtParent,
                      &defaultProtectedGetFn, "Group hierarchy parent of the object.");
    endGroup("SimBase");
    addGroup("Namespace Linking");
    addProtectedField("superclass", TypeString, FIELD_OFFSET(mScriptSuperClass, SimObject), &setSuperClass,
                      &defaultProtectedGetFn, "Script SuperClass of object.");
    addProtectedField("class", TypeString, FIELD_OFFSET(mScriptClass, SimObject), &setClass, &defaultProtectedGetFn,
                      "Script Class of object.");
    endGroup("Namespace Linking");
}

bool SimObject::setProtParent(void* obj, const char* data) {
    SimGroup* group = nullptr;
    if (Sim::findObject(data, group))
        group->addObject(static_cast<SimObject*>(obj));
    return false;
}

bool SimObject::setSuperClass(void* obj, const char* data) {
    static_cast<SimObject*>(obj)->mScriptSuperClass = Con::intern(data);
    return false;
}

bool SimObject::setClass(void* obj, const char* data) {
    static_cast<SimObject*>(obj)->mScriptClass = Con::intern(data);
    return false;
}

//-----------------------------------------------------------------------------
// Registration

bool SimObject::registerObject() {
    if (!Sim::gIdDictionary || !Sim::gNameDictionary) {
        Con::errorf("SimObject::registerObject - the simulation is not running");
        return false;
    }
    // Entering a registered object again would corrupt the dictionaries' chains.
    if (mFlags & Added) {
        Con::warnf("SimObject::registerObject - object %u is already registered", unsigned(mId));
        return false;
    }
    mFlags &= ~(Deleted | Removed);
    if (mId == 0)
        mId = Sim::gNextObjectId++;
    Sim::gIdDictionary->insert(this);
    Sim::gNameDictionary->insert(this);
    // The caller holds the object throughout: a deleteObject asked for by onAdd's script is
    // carried out as a failed registration, which leaves the object to the caller.
    mRegistering = true;
    bool added = false;
    try {
        added = onAdd();
    } catch (const Memory::OutOfMemory&) {
        // Refused inside a load scope: the object leaves the simulation as after a failed onAdd,
        // and the boundary that opened the scope reports it.
        mRegistering = false;
        mFlags |= Removed;
        undoRegistration();
        mDeferredDelete = false;
        throw;
    }
    mRegistering = false;
    if (added && !mDeferredDelete)
        return true;
    mFlags |= Removed;
    undoRegistration();
    mDeferredDelete = false;
    return false;
}

bool SimObject::registerObject(U32 id) {
    setId(id);
    return registerObject();
}

bool SimObject::registerObject(const char* name) {
    assignName(name);
    return registerObject();
}

bool SimObject::registerObject(const char* name, U32 id) {
    setId(id);
    assignName(name);
    return registerObject();
}

namespace {
// Room for one more in either release list, in pointers.
U64 waitingRoom() {
    std::lock_guard<std::mutex> lock(gDeferredLock);
    return U64(gByBirth.capacity()) + gDeferred.capacity() + 1;
}
} // namespace

// The steps that take an object out of the simulation, from onRemove on. A deleteObject asked
// for meanwhile (from a script callback or a delete notification) waits until they are done.
void SimObject::undoRegistration() {
    // Taking an object down is never refused: a load scope around it (a refused load letting go
    // of what it made) is suspended.
    // The release lists, grown by doubling: a pointer for each object waiting.
    Memory::EngineOwned own("a dying object's lists and the release list, grown by the objects the script made",
                            2 * sizeof(SimObject*) * waitingRoom());
    Memory::ScopeSuspend teardown;
    mUnregistering = true;
    onRemove();
    clearAllNotifications();
    if (mGroup)
        mGroup->removeObject(this);
    processDeleteNotifies();
    if (Sim::gNameDictionary)
        Sim::gNameDictionary->remove(this);
    if (Sim::gIdDictionary)
        Sim::gIdDictionary->remove(this);
    Sim::cancelPendingEvents(this);
    mUnregistering = false;
}

void SimObject::releaseWhenUnheld() {
    if (mReleaseDeferred)
        return;
    // What only scripts read goes now: the object is out of the simulation, so no engine frame
    // reads its dynamic fields any more, and they need not wait with the shell for the list to
    // be emptied. (Natives copy a field's text before they run script.)
    delete mFieldDictionary;
    mFieldDictionary = nullptr;
    // The group lets go now: the list that owns the memory from here on is the deferred one.
    if (mTeardownGroup) {
        mTeardownGroup->forgetMember(this);
        mTeardownGroup = nullptr;
    }
    if (mGroup) {
        mGroup->forgetMember(this);
        mGroup = nullptr;
    }
    // With no simulation running there is no pass to wait for.
    if (!Sim::isInitialized() && !mHolds) {
        delete this;
        return;
    }
    mReleaseDeferred = true;
    Memory::ScopeSuspend teardown;
    std::lock_guard<std::mutex> lock(gDeferredLock);
    // One list grows by one, by doubling: a pointer for each object already waiting.
    Memory::EngineOwned own("the release list, grown by the objects the script deletes",
                            2 * sizeof(SimObject*) * (U64(std::max(gByBirth.capacity(), gDeferred.capacity())) + 1));
    if (!Con::isMainThread()) {
        gDeferred.push_back(this);
        return;
    }
    gByBirth.push_back(this);
    std::push_heap(gByBirth.begin(), gByBirth.end(), bornBefore);
    noteLatestWaiting();
}

void SimObject::releaseDeletedSince(U64 made, SimObject* keep, SimObject* alsoKeep) {
    // A destructor that ends in script reaches the release points of that script: the outer
    // release goes on with what remains.
    if (gReleasingMadeSince)
        return;
    gReleasingMadeSince = true;
    // The lists' bookkeeping is the engine's, also when a release point falls inside a load: it
    // must neither be refused there nor keep the capacity it grows as that load's memory.
    Memory::ScopeSuspend release;
    std::unique_lock<std::mutex> lock(gDeferredLock);
    while (!gByBirth.empty() && gByBirth.front()->mBirth > made) {
        std::pop_heap(gByBirth.begin(), gByBirth.end(), bornBefore);
        SimObject* object = gByBirth.back();
        gByBirth.pop_back();
        if (object->mHolds || object == keep || object == alsoKeep) {
            Memory::EngineOwned own("the objects set aside by a release, a few at a time",
                                    2 * sizeof(SimObject*) * (U64(gStillWaiting.capacity()) + 1));
            gStillWaiting.push_back(object);
            continue;
        }
        object->mReleaseDeferred = false;
        lock.unlock();
        delete object;
        lock.lock();
    }
    for (SimObject* object : gStillWaiting) {
        gByBirth.push_back(object);
        std::push_heap(gByBirth.begin(), gByBirth.end(), bornBefore);
    }
    // Given back, not kept: objects are set aside rarely, and a kept block would look like a load's.
    std::vector<SimObject*>().swap(gStillWaiting);
    noteLatestWaiting();
    gReleasingMadeSince = false;
}

void SimObject::releaseDeferredObjects() {
    std::vector<SimObject*> held;
    for (;;) {
        std::vector<SimObject*> batch;
        {
            std::lock_guard<std::mutex> lock(gDeferredLock);
            batch.swap(gDeferred);
            if (batch.empty()) {
                batch.swap(gByBirth);
                noteLatestWaiting();
            }
        }
        if (batch.empty())
            break;
        for (SimObject* object : batch) {
            if (object->mHolds) {
                held.push_back(object);
                continue;
            }
            object->mReleaseDeferred = false;
            delete object;
        }
    }
    if (!held.empty()) {
        std::lock_guard<std::mutex> lock(gDeferredLock);
        gDeferred.insert(gDeferred.begin(), held.begin(), held.end());
    }
}

U32 SimObject::deferredObjectCount() {
    std::lock_guard<std::mutex> lock(gDeferredLock);
    return U32(gDeferred.size() + gByBirth.size() + gStillWaiting.size());
}

void SimObject::unregisterObject() {
    if (mUnregistering)
        return;
    mFlags |= Removed;
    undoRegistration();
    if (mDeferredDelete) {
        mFlags |= Deleted;
        releaseWhenUnheld();
    }
}

// The object reads as deleted once it is out of the simulation: code that onRemove and the delete
// notices run still finds it whole, as before the deletion. mDeferredDelete tells them meanwhile
// that the object goes.
void SimObject::deleteObject() {
    if (mRegistering) {
        mFlags |= Deleted | Removed;
        mDeferredDelete = true;
        return;
    }
    if (mUnregistering) {
        mFlags |= Removed;
        mDeferredDelete = true;
        return;
    }
    if (mFlags & Deleted)
        return;
    mFlags |= Removed;
    mDeferredDelete = true;
    undoRegistration();
    mFlags |= Deleted;
    releaseWhenUnheld();
}

void SimObject::setId(U32 id) {
    if (!(mFlags & Added)) {
        mId = id;
        return;
    }
    Sim::gIdDictionary->remove(this);
    mId = id ? id : Sim::gNextObjectId++;
    Sim::gIdDictionary->insert(this);
}

void SimObject::assignName(const char* name) {
    const char* newName = (name && *name) ? Con::intern(name) : nullptr;
    if (mGroup)
        mGroup->mNameDictionary.remove(this);
    if ((mFlags & Added) && Sim::gNameDictionary)
        Sim::gNameDictionary->remove(this);
    mName = newName;
    if (mGroup)
        mGroup->mNameDictionary.insert(this);
    if ((mFlags & Added) && Sim::gNameDictionary)
        Sim::gNameDictionary->insert(this);
}

const char* SimObject::getIdString() const {
    static thread_local char buffer[12];
    std::snprintf(buffer, sizeof(buffer), "%u", unsigned(mId));
    return buffer;
}

//-----------------------------------------------------------------------------
// Virtual defaults

bool SimObject::processArguments(S32 argc, const char**) {
    return argc == 0;
}

bool SimObject::onAdd() {
    mFlags |= Added;
    mNamespace = getClassRep() ? getClassRep()->getNameSpace() : nullptr;
    return true;
}

void SimObject::onRemove() {
    mFlags &= ~Added;
}

void SimObject::dumpClassHierarchy() {
    for (AbstractClassRep* rep = getClassRep(); rep; rep = rep->getParentClass())
        Con::warnf("%s ->", rep->getClassName());
}

bool SimObject::writeField(const char*, const char* value) {
    return value && *value;
}

void SimObject::copyTo(SimObject* object) {
    object->mScriptClass = mScriptClass;
    object->mScriptSuperClass = mScriptSuperClass;
    linkNamespaces();
}

void SimObject::setInternalName(const char* name) {
    if (name)
        mInternalName = Con::intern(name);
}

void SimObject::setClassNamespace(const char* name) {
    mScriptClass = Con::intern(name);
}

void SimObject::setSuperClassNamespace(const char* name) {
    mScriptSuperClass = Con::intern(name);
}

//-----------------------------------------------------------------------------
// Namespaces

void SimObject::linkNamespaces() {
    if (mNamespace)
        unlinkNamespaces();

    const char* parent = Con::intern(getClassName());
    if ((mNamespaceLinks & BIT(1)) && mScriptSuperClass && *mScriptSuperClass) {
        if (Con::linkNamespaces(parent, mScriptSuperClass))
            parent = mScriptSuperClass;
        else
            mScriptSuperClass = Con::intern("");
    }
    if ((mNamespaceLinks & BIT(0)) && mScriptClass && *mScriptClass) {
        if (Con::linkNamespaces(parent, mScriptClass))
            parent = mScriptClass;
        else
            mScriptClass = Con::intern("");
    }
    if (mName && *mName) {
        if (Con::linkNamespaces(parent, mName))
            parent = mName;
    }
    mNamespace = Con::lookupNamespace(parent);
    mNamespacesLinked = true;
}

void SimObject::unlinkNamespaces() {
    if (!mNamespace)
        return;
    if (!mNamespacesLinked) {
        mNamespace = nullptr;
        return;
    }
    mNamespacesLinked = false;

    const char* className = Con::intern(getClassName());
    const bool hasClass = (mNamespaceLinks & BIT(0)) && mScriptClass && *mScriptClass;
    const bool hasSuper = (mNamespaceLinks & BIT(1)) && mScriptSuperClass && *mScriptSuperClass;

    // Undo the links from the most derived down; a step whose unlink fails leaves the child
    // for the next step as it was.
    auto step = [](const char* parent, const char* child) {
        return Con::unlinkNamespaces(parent, child) ? parent : child;
    };

    if (mName && *mName) {
        const char* child = mName;
        if (hasClass)
            child = step(mScriptClass, child);
        if (hasSuper)
            child = step(mScriptSuperClass, child);
        step(className, child);
    } else if (mScriptClass && *mScriptClass) {
        const char* child = mScriptClass;
        if (hasSuper)
            child = step(mScriptSuperClass, child);
        step(className, child);
    } else if (hasSuper) {
        step(className, mScriptSuperClass);
    }
    mNamespace = nullptr;
}

bool SimObject::isMethod(const char* methodName) {
    if (!methodName || !*methodName || !mNamespace)
        return false;
    return mNamespace->lookup(Con::intern(methodName)) != nullptr;
}

const char* SimObject::tabComplete(const char* prefix, S32 baseLength, bool forward) {
    return mNamespace ? mNamespace->tabComplete(prefix, U32(baseLength), forward) : nullptr;
}

bool SimObject::isChildOfGroup(SimGroup* group) {
    if (!group)
        return false;
    if (static_cast<SimObject*>(group) == this)
        return true;
    for (SimGroup* walk = mGroup; walk; walk = walk->getGroup())
        if (walk == group)
            return true;
    return false;
}

//-----------------------------------------------------------------------------
// Sets

bool SimObject::addToSet(U32 setId) {
    SimSet* set = nullptr;
    if (!(mFlags & Added) || !Sim::findObject(setId, set))
        return false;
    set->addObject(this);
    return true;
}

bool SimObject::addToSet(const char* setName) {
    SimSet* set = nullptr;
    if (!(mFlags & Added) || !Sim::findObject(setName, set))
        return false;
    set->addObject(this);
    return true;
}

bool SimObject::removeFromSet(U32 setId) {
    SimSet* set = nullptr;
    if (!(mFlags & Added) || !Sim::findObject(setId, set))
        return false;
    set->removeObject(this);
    return true;
}

bool SimObject::removeFromSet(const char* setName) {
    SimSet* set = nullptr;
    if (!(mFlags & Added) || !Sim::findObject(setName, set))
        return false;
    set->removeObject(this);
    return true;
}

//-----------------------------------------------------------------------------
// Notifications

namespace {

// Guards every notification list and the free list. Held only while records are linked or
// unlinked: never across a callback, so a watcher may delete objects from onDeleteNotify.
std::mutex gNotifyLock;

// The unlocked steps; their callers hold gNotifyLock.

// Records this thread's reserves hold (see SimObject::NotifyReserve), innermost first.
thread_local SimObject::Notify* tReserved = nullptr;
thread_local U32 tReservedCount = 0;

SimObject::Notify* takeRecord(SimObject::Notify*& freeList) {
    SimObject::Notify* note = freeList;
    if (note) {
        freeList = note->next;
    } else if (tReserved && Memory::inLoadScope()) {
        note = tReserved;
        tReserved = note->next;
        tReservedCount--;
    } else {
        return new SimObject::Notify{SimObject::Notify::Free, nullptr, nullptr};
    }
    note->next = nullptr;
    return note;
}

void releaseRecord(SimObject::Notify*& freeList, SimObject::Notify* note) {
    note->kind = SimObject::Notify::Free;
    note->target = nullptr;
    note->partner = nullptr;
    note->prevLink = nullptr;
    note->next = freeList;
    freeList = note;
}

void linkRecord(SimObject::Notify*& list, SimObject::Notify* note) {
    note->next = list;
    note->prevLink = &list;
    if (list)
        list->prevLink = &note->next;
    list = note;
}

void unlinkThis(SimObject::Notify* note) {
    *note->prevLink = note->next;
    if (note->next)
        note->next->prevLink = note->prevLink;
    note->next = nullptr;
    note->prevLink = nullptr;
}

SimObject::Notify* unlinkRecord(SimObject::Notify*& list, void* target, SimObject::Notify::Type kind) {
    for (SimObject::Notify* walk = list; walk; walk = walk->next) {
        if (walk->target == target && walk->kind == kind) {
            unlinkThis(walk);
            return walk;
        }
    }
    return nullptr;
}

void pushRecord(SimObject::Notify*& list, SimObject::Notify*& freeList, SimObject::Notify::Type kind, void* target) {
    SimObject::Notify* note = takeRecord(freeList);
    note->kind = kind;
    note->target = target;
    linkRecord(list, note);
}

// The watcher's record of its watch on `watched`. Both lists are walked at once, so the search
// costs what the shorter one does: a set's list holds a record per member, a member's only one
// per set that holds it and per pointer to it.
SimObject::Notify* findWatch(SimObject::Notify* watcherList, SimObject::Notify* watchedList, SimObject* watcher,
                             SimObject* watched) {
    SimObject::Notify* a = watcherList;
    SimObject::Notify* b = watchedList;
    while (a || b) {
        if (a) {
            if (a->kind == SimObject::Notify::Watches && a->target == watched)
                return a;
            a = a->next;
        }
        if (b) {
            if (b->kind == SimObject::Notify::WatchedBy && b->target == watcher && b->partner)
                return b->partner;
            b = b->next;
        }
    }
    return nullptr;
}

// Ends a watch pair given either record.
void endPair(SimObject::Notify*& freeList, SimObject::Notify* note) {
    SimObject::Notify* partner = note->partner;
    unlinkThis(note);
    releaseRecord(freeList, note);
    if (partner) {
        unlinkThis(partner);
        releaseRecord(freeList, partner);
    }
}

} // namespace

SimObject::Notify* SimObject::allocNotify() {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    return takeRecord(mNotifyFreeList);
}

void SimObject::freeNotify(Notify* note) {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    releaseRecord(mNotifyFreeList, note);
}

SimObject::Notify* SimObject::removeNotify(void* target, Notify::Type kind) {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    return unlinkRecord(mNotifyList, target, kind);
}

bool SimObject::hasNotify(void* target, Notify::Type kind) const {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    for (Notify* walk = mNotifyList; walk; walk = walk->next)
        if (walk->target == target && walk->kind == kind)
            return true;
    return false;
}

SimObject::NotifyReserve::NotifyReserve(U32 count) : mBase(tReservedCount) {
    // Outside a load nothing is refused: records are taken as they are needed.
    if (!Memory::inLoadScope())
        return;
    std::lock_guard<std::mutex> lock(gNotifyLock);
    // Those the free list lacks are made first; a refusal among them gives the made ones back.
    struct Made {
        Notify* list = nullptr;
        ~Made() {
            while (Notify* note = list) {
                list = note->next;
                delete note;
            }
        }
    } made;
    U32 spare = 0;
    for (Notify* walk = mNotifyFreeList; walk && spare < count; walk = walk->next)
        spare++;
    for (U32 i = spare; i < count; i++)
        made.list = new Notify{Notify::Free, nullptr, made.list};
    for (U32 i = 0; i < count; i++) {
        Notify*& from = made.list ? made.list : mNotifyFreeList;
        Notify* note = from;
        from = note->next;
        note->next = tReserved;
        tReserved = note;
    }
    tReservedCount += count;
}

SimObject::NotifyReserve::~NotifyReserve() {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    while (tReservedCount > mBase) {
        Notify* note = tReserved;
        tReserved = note->next;
        tReservedCount--;
        releaseRecord(mNotifyFreeList, note);
    }
}

// Both records are taken before either is linked: a load scope may refuse the second.
void SimObject::deleteNotify(SimObject* object) {
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(gNotifyLock);
    while (!mNotifyFreeList || !mNotifyFreeList->next)
        releaseRecord(mNotifyFreeList, new Notify{Notify::Free, nullptr, nullptr});
    Notify* watchedBy = takeRecord(mNotifyFreeList);
    Notify* watches = takeRecord(mNotifyFreeList);
    watchedBy->kind = Notify::WatchedBy;
    watchedBy->target = this;
    watches->kind = Notify::Watches;
    watches->target = object;
    watchedBy->partner = watches;
    watches->partner = watchedBy;
    linkRecord(object->mNotifyList, watchedBy);
    linkRecord(mNotifyList, watches);
}

void SimObject::clearNotify(SimObject* object) {
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(gNotifyLock);
    if (Notify* note = findWatch(mNotifyList, object->mNotifyList, this, object))
        endPair(mNotifyFreeList, note);
}

void SimObject::registerReference(SimObject** pointer) {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    pushRecord(mNotifyList, mNotifyFreeList, Notify::Reference, pointer);
}

void SimObject::unregisterReference(SimObject** pointer) {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    if (Notify* note = unlinkRecord(mNotifyList, pointer, Notify::Reference))
        releaseRecord(mNotifyFreeList, note);
}

// The new record is taken before the old one is let go: a load scope may refuse it, and the
// pointer then still names the old object.
void SimObject::retargetReference(SimObject** pointer, SimObject* object) {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    SimObject* old = *pointer;
    if (old == object)
        return;
    Notify* fresh = object ? takeRecord(mNotifyFreeList) : nullptr;
    if (old) {
        if (Notify* note = unlinkRecord(old->mNotifyList, pointer, Notify::Reference))
            releaseRecord(mNotifyFreeList, note);
    }
    *pointer = object;
    if (fresh) {
        fresh->kind = Notify::Reference;
        fresh->target = pointer;
        linkRecord(object->mNotifyList, fresh);
    }
}

void SimObject::clearAllNotifications() {
    std::lock_guard<std::mutex> lock(gNotifyLock);
    for (Notify* walk = mNotifyList; walk;) {
        Notify* note = walk;
        walk = walk->next;
        if (note->kind != Notify::Watches)
            continue;
        // An object watching itself holds both records.
        if (walk && walk == note->partner)
            walk = walk->next;
        endPair(mNotifyFreeList, note);
    }
}

void SimObject::processDeleteNotifies() {
    // The list is read again after every callback: a watcher may add records to it (a pointer
    // set to this object) or take its own away (deleting itself) meanwhile.
    for (;;) {
        Notify* note = nullptr;
        Notify* partner = nullptr;
        SimObject* watcher = nullptr;
        {
            std::lock_guard<std::mutex> lock(gNotifyLock);
            note = mNotifyList;
            if (!note)
                return;
            unlinkThis(note);
            if (note->kind == Notify::WatchedBy || note->kind == Notify::Watches) {
                // For a Watches record: a watch this object took while it was going (from a
                // callback); the watched object must not keep telling it of its own deletion.
                if (note->kind == Notify::WatchedBy)
                    watcher = static_cast<SimObject*>(note->target);
                partner = note->partner;
                if (partner)
                    unlinkThis(partner);
            } else if (note->kind == Notify::Reference) {
                *static_cast<SimObject**>(note->target) = nullptr;
            }
        }
        if (watcher)
            watcher->onDeleteNotify(this);
        std::lock_guard<std::mutex> lock(gNotifyLock);
        if (partner)
            releaseRecord(mNotifyFreeList, partner);
        releaseRecord(mNotifyFreeList, note);
    }
}

//-----------------------------------------------------------------------------
// Fields by name

namespace {

// The name of element `array` of a dynamic field: the field name followed by the index text.
const char* elementSlot(const char* slotName, const char* array) {
    std::string name(slotName);
    name += array;
    return Con::intern(name.c_str());
}

const char* valueOrEmpty(const char* value) {
    return value ? value : "";
}

bool isMarker(const AbstractClassRep::Field* field) {
    return field->fieldType == AbstractClassRep::FieldTypeDeprecated ||
           field->fieldType == AbstractClassRep::FieldTypeGroupBegin ||
           field->fieldType == AbstractClassRep::FieldTypeGroupEnd;
}

} // namespace

const char* SimObject::getDataField(const char* slotName, const char* array, SimFieldDictionary::Entry** reached) {
    if ((mFlags & ModStaticFields) && getClassRep()) {
        if (const AbstractClassRep::Field* field = getClassRep()->findField(slotName)) {
            S32 index = array ? textToInt(array) : -1;
            if ((index == -1 && field->elementCount == 1) || (index >= 0 && U32(index) < field->elementCount)) {
                const char* text =
                    ConsoleBaseType::readElement(field->fieldType, reinterpret_cast<U8*>(this) + field->fieldOffset,
                                                 index < 0 ? 0 : index, field->enumTable, field->flagMask);
                return field->getFn ? field->getFn(this, text) : text;
            }
            return "";
        }
    }
    if (mFlags & ModDynamicFields) {
        if (!mFieldDictionary)
            return "";
        if (array)
            return valueOrEmpty(mFieldDictionary->getFieldValue(elementSlot(slotName, array)));
        SimFieldDictionary::Entry* entry = mFieldDictionary->findEntry(slotName);
        if (!entry)
            return "";
        if (reached)
            *reached = entry;
        return entry->value;
    }
    return "";
}

SimFieldDictionary::Entry* SimObject::findDynamicEntry(const char* slotName) {
    if ((mFlags & ModStaticFields) && getClassRep() && getClassRep()->findField(slotName))
        return nullptr;
    if (!(mFlags & ModDynamicFields) || !mFieldDictionary)
        return nullptr;
    return mFieldDictionary->findEntry(slotName);
}

void SimObject::setDataField(const char* slotName, const char* array, const char* value) {
    if (!value)
        value = "";
    if ((mFlags & ModStaticFields) && getClassRep()) {
        if (const AbstractClassRep::Field* field = getClassRep()->findField(slotName)) {
            if (isMarker(field))
                return;
            S32 index = array ? textToInt(array) : 0;
            U8* member = reinterpret_cast<U8*>(this) + field->fieldOffset;
            if (index >= 0 && U32(index) < field->elementCount) {
                static char prepared[2048];
                static char copy[2048];
                const char* text = value;
                if (ConsoleBaseType* type = ConsoleBaseType::getType(field->fieldType))
                    text = type->prepData(value, prepared, sizeof(prepared));
                std::memset(copy, 0, sizeof(copy));
                utf8CopyCut(copy, sizeof(copy), text);
                bool store = true;
                if (field->setFn) {
                    // A protected setter may run script that deletes this object.
                    Hold hold(this);
                    store = field->setFn(this, copy);
                    if (isDeleted())
                        return;
                }
                if (store) {
                    // A refused value leaves the field as it was and reports nothing as modified.
                    char what[256];
                    if (field->elementCount > 1)
                        std::snprintf(what, sizeof(what), "%s.%s[%d]", getClassName(), slotName, int(index));
                    else
                        std::snprintf(what, sizeof(what), "%s.%s", getClassName(), slotName);
                    if (field->validator && !field->validator->acceptsText(this, what, value))
                        return;
                    if (!ConsoleBaseType::writeElement(field->fieldType, member, index, 1, &value, field->enumTable,
                                                       field->flagMask, what))
                        return;
                }
            }
            if (field->validator)
                field->validator->validateType(this, member);
            onStaticModified(slotName);
            return;
        }
    }
    // A shell takes no new fields: nothing could read them, and they would wait with it.
    if ((mFlags & ModDynamicFields) && !mReleaseDeferred) {
        if (!mFieldDictionary)
            mFieldDictionary = new SimFieldDictionary;
        mFieldDictionary->setFieldValue(array ? elementSlot(slotName, array) : slotName, value);
    }
}

void SimObject::assignFieldsFrom(SimObject* other) {
    if (!other)
        return;
    if (other->getClassRep() == getClassRep() && getClassRep()) {
        for (const AbstractClassRep::Field& field : getClassRep()->mFieldList) {
            // A protected field guards its member (the owning group, the script namespaces);
            // stored raw it would corrupt it, so only plain fields are copied.
            if (field.setFn != defaultProtectedSetFn)
                continue;
            for (U32 i = 0; i < field.elementCount; i++) {
                const char* text =
                    ConsoleBaseType::readElement(field.fieldType, reinterpret_cast<U8*>(other) + field.fieldOffset,
                                                 S32(i), field.enumTable, field.flagMask);
                if (!text)
                    continue;
                // The text lives in a return buffer that the store may reuse.
                std::string copy(text);
                const char* argv[] = {copy.c_str()};
                ConsoleBaseType::writeElement(field.fieldType, reinterpret_cast<U8*>(this) + field.fieldOffset, S32(i),
                                              1, argv, field.enumTable, field.flagMask);
            }
        }
    }
    assignDynamicFieldsFrom(other);
}

void SimObject::assignDynamicFieldsFrom(SimObject* other) {
    if (!other || !other->mFieldDictionary || mReleaseDeferred)
        return;
    if (!mFieldDictionary)
        mFieldDictionary = new SimFieldDictionary;
    mFieldDictionary->assignFrom(other->mFieldDictionary);
}

bool SimObject::isLocked() {
    if (!mFieldDictionary)
        return false;
    const char* value = mFieldDictionary->getFieldValue(Con::intern("locked"));
    return value && textToBool(value);
}

void SimObject::setLocked(bool locked) {
    setDataField(Con::intern("locked"), nullptr, locked ? "true" : "false");
}

bool SimObject::isHidden() {
    if (!mFieldDictionary)
        return false;
    const char* value = mFieldDictionary->getFieldValue(Con::intern("hidden"));
    return value && textToBool(value);
}

void SimObject::setHidden(bool hidden) {
    setDataField(Con::intern("hidden"), nullptr, hidden ? "true" : "false");
}

namespace {

std::string expanded(const char* text) {
    std::string out(std::strlen(text) * 4 + 1, '\0');
    expandEscape(out.data(), text);
    out.resize(std::strlen(out.c_str()));
    return out;
}

} // namespace

void SimObject::dump() {
    Con::printf("Member Fields:");
    if (AbstractClassRep* rep = getClassRep()) {
        std::vector<const AbstractClassRep::Field*> fields;
        for (const AbstractClassRep::Field& field : rep->mFieldList)
            if (!isMarker(&field))
                fields.push_back(&field);
        std::stable_sort(fields.begin(), fields.end(),
                         [](auto* a, auto* b) { return strcasecmp(a->fieldName, b->fieldName) < 0; });
        for (const AbstractClassRep::Field* field : fields) {
            for (U32 i = 0; i < field->elementCount; i++) {
                const char* text =
                    ConsoleBaseType::readElement(field->fieldType, reinterpret_cast<U8*>(this) + field->fieldOffset,
                                                 S32(i), field->enumTable, field->flagMask);
                if (!text)
                    continue;
                char opening[512];
                if (field->elementCount == 1)
                    std::snprintf(opening, sizeof(opening), "  %s = \"", field->fieldName);
                else
                    std::snprintf(opening, sizeof(opening), "  %s[%u] = \"", field->fieldName, unsigned(i));
                std::string line = opening + expanded(text);
                Con::printf("%s\"", line.c_str());
            }
        }
    }
    Con::printf("Tagged Fields:");
    if (mFieldDictionary)
        mFieldDictionary->printFields(this);
    Con::printf("Methods:");
    if (mNamespace) {
        Vector<Namespace::Entry*> entries;
        mNamespace->getEntryList(&entries);
        for (Namespace::Entry* entry : entries)
            Con::printf("  %s() - %s", entry->mEntryName, entry->mUsageText ? entry->mUsageText : "");
    }
}
