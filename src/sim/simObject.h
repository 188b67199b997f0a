// SimObject: the base of every object that scripts can name. It carries the object's id, name,
// owning group, life flags, script namespace, dynamic fields and delete notifications.
#pragma once

#include "platform/types.h"
#include "sim/consoleObject.h"
#include "sim/simFieldDictionary.h"

#include <cstdint>
#include <string>

class SimGroup;
class Stream;
class Namespace;

class SimObject : public ConsoleObject {
    typedef ConsoleObject Parent;

    friend class SimGroup;
    friend class SimSet;
    friend class SimNameDictionary;
    friend class SimManagerNameDictionary;
    friend class SimIdDictionary;

public:
    // One record per relation: this object watches another, is watched by another, or is
    // referenced by a pointer variable that must be cleared when it goes.
    // The records of a watch are partners, and each list is linked both ways, so that ending
    // a watch costs O(1) however many others the watcher or the watched object hold.
    struct Notify {
        enum Type { Watches = 0, WatchedBy = 1, Reference = 2, Free = 3 };
        Type kind;
        void* target;
        Notify* next;
        // The link that points at this record (the list head or the previous record's next).
        Notify** prevLink = nullptr;
        // The other record of a watch pair.
        Notify* partner = nullptr;
    };

    enum Flags {
        Deleted = BIT(0),
        Removed = BIT(1),
        Added = BIT(3),
        Selected = BIT(4),
        Expanded = BIT(5),
        ModStaticFields = BIT(6),
        ModDynamicFields = BIT(7),
    };

    enum WriteFlags { SelectedOnly = BIT(0) };

    // Chain link value of an object that is in no name chain.
    inline static SimObject* const NotInChain = reinterpret_cast<SimObject*>(~std::uintptr_t(0));

    // Chain links of the dictionaries; only the dictionaries touch them.
    SimObject* mNextInGroupNames = NotInChain;
    SimObject* mNextInGlobalNames = NotInChain;
    SimObject* mNextInIds = nullptr;

private:
    // Changing which fields scripts reach makes kept dynamic-field entries stale.
    void setFieldAccess(U32 flag, bool on) {
        U32 flags = on ? (mFlags | flag) : (mFlags & ~flag);
        if (flags != mFlags) {
            mFlags = flags;
            SimFieldDictionary::accessChanged();
        }
    }
    SimGroup* mGroup = nullptr;
    const char* mName = nullptr;
    U32 mFlags = ModStaticFields | ModDynamicFields;
    Notify* mNotifyList = nullptr;
    // Set while the object is being taken out of the simulation: a deleteObject asked for from
    // a callback meanwhile (onRemove, a delete notification) is carried out once that is done.
    bool mUnregistering = false;
    // Set while onAdd runs: a deleteObject asked for meanwhile makes the registration fail.
    bool mRegistering = false;
    bool mDeferredDelete = false;
    // Engine frames that asked to keep this object's memory across an explicit release of the
    // deferred list (see Hold).
    U32 mHolds = 0;
    // Set once the object's memory waits on the deferred list.
    bool mReleaseDeferred = false;
    // Con::gObjectsMade when the object was made (see releaseDeletedSince).
    U64 mBirth = 0;
    // The group that is unregistering this object as one of its members; an object destroyed
    // meanwhile takes itself out of that group's list.
    SimGroup* mTeardownGroup = nullptr;
    // Named groups and sets that the engine keeps pointers to: scripts may not delete them.
    bool mEngineOwned = false;

    static Notify* mNotifyFreeList;

protected:
    U32 mId = 0;
    Namespace* mNamespace = nullptr;
    U32 mTypeMask = 0;
    SimFieldDictionary* mFieldDictionary = nullptr;
    bool mCanSaveDynamicFields = true;
    const char* mInternalName = nullptr;
    const char* mScriptClass = nullptr;
    const char* mScriptSuperClass = nullptr;
    U8 mNamespaceLinks = 0;
    // Whether linkNamespaces made the links that unlinkNamespaces takes apart; links that this
    // object never made belong to other objects and are left alone.
    bool mNamespacesLinked = false;

    static bool setProtParent(void* obj, const char* data);
    static bool setSuperClass(void* obj, const char* data);
    static bool setClass(void* obj, const char* data);

    void undoRegistration();

public:
    static ConcreteClassRep<SimObject> dynClassRep;
    static AbstractClassRep* getStaticClassRep() { return &dynClassRep; }
    static AbstractClassRep* getParentStaticClassRep() { return Parent::getStaticClassRep(); }
    AbstractClassRep* getClassRep() const override { return &dynClassRep; }
    static void initPersistFields();

    SimObject();
    ~SimObject() override;

    // Virtual operations.
    virtual bool save(const char* fileName, bool selectedOnly = false);
    // Where a file of that name may be written (below the host's write directory), or the
    // empty text when it may not.
    static std::string resolveWritePath(const char* fileName);
    virtual void dumpClassHierarchy();
    virtual bool processArguments(S32 argc, const char** argv);
    virtual bool onAdd();
    virtual void onRemove();
    virtual void onGroupAdd() {}
    virtual void onGroupRemove() {}
    virtual void onNameChange(const char*) {}
    virtual void onStaticModified(const char*) {}
    virtual void inspectPreApply() {}
    virtual void inspectPostApply() {}
    virtual void onDeleteNotify(SimObject*) {}
    virtual void onEditorEnable() {}
    virtual void onEditorDisable() {}
    virtual SimObject* findObject(const char*) { return nullptr; }
    virtual bool writeField(const char* fieldName, const char* value);
    virtual void write(Stream& stream, U32 tabStop, U32 flags = 0);
    virtual void writeFields(Stream& stream, U32 tabStop);
    virtual void registerLights(void*, bool) {}
    virtual void copyTo(SimObject* object);
    virtual bool handlesConsoleMethod(const char*, S32*) { return false; }

    // Registration.
    bool registerObject();
    bool registerObject(U32 id);
    bool registerObject(const char* name);
    bool registerObject(const char* name, U32 id);
    void unregisterObject();
    void deleteObject();

    // A deleted object's fields go at once; its shell waits on a deferred list, emptied between
    // the events of a pass and at its end (releasePoints.h, Sim::releaseDeferred), where no tick,
    // callback, event or draw is running, so no engine frame can meet freed object memory.
    // Inside an event, an execution of script frees the shells of the objects it made itself
    // (releaseDeletedSince), which no frame under it can hold: a loop that makes and deletes
    // objects runs in constant memory, and what a deleted object owns (an engine, its buffers)
    // goes with its shell by the next object made or call returned.
    //
    // Hold is what remains of the older per-frame guard. The program never needs it: nothing
    // empties the list while an engine frame runs. It still keeps an object's memory across a
    // release asked for from inside a frame (a harness that flushes between steps), so the
    // frames that take one stay sound wherever a flush is called; it costs one count.
    class Hold {
    public:
        explicit Hold(SimObject* object) : mObject(object) {
            if (mObject)
                mObject->takeHold();
        }
        ~Hold() {
            if (mObject)
                mObject->releaseHold();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        SimObject* mObject;
    };
    void takeHold() { ++mHolds; }
    void releaseHold() { --mHolds; }
    bool isHeld() const { return mHolds != 0; }
    // Hands an object that is out of the simulation (or never entered it) to the deferred list:
    // it leaves its group's list now and its shell goes at the next release point.
    void releaseWhenUnheld();
    // Frees every object on the deferred list that no frame holds, again and again while the
    // destructors defer more. Main thread only.
    static void releaseDeferredObjects();
    static U32 deferredObjectCount();
    // Frees the objects deleted on the main thread and born after `made` that no frame holds,
    // except keep and alsoKeep. Main thread only.
    static void releaseDeletedSince(U64 made, SimObject* keep, SimObject* alsoKeep);

private:
    static bool bornBefore(const SimObject* a, const SimObject* b);
    static void noteLatestWaiting();

public:
    // The engine keeps pointers to this object for the whole run: a script may not delete it.
    void setEngineOwned() { mEngineOwned = true; }
    bool isEngineOwned() const { return mEngineOwned; }

    // Identity.
    void setId(U32 id);
    void assignName(const char* name);
    U32 getId() const { return mId; }
    const char* getIdString() const;
    const char* getName() const { return mName; }
    SimGroup* getGroup() const { return mGroup; }
    Namespace* getNamespace() const { return mNamespace; }
    U32 getType() const { return mTypeMask; }
    U32 getFlags() const { return mFlags; }
    bool isDeleted() const { return (mFlags & Deleted) != 0; }
    // Deleted, or on its way there (its onRemove and delete notices are running).
    bool isBeingDeleted() const { return isDeleted() || mDeferredDelete; }
    bool isRemoved() const { return (mFlags & (Deleted | Removed)) != 0; }
    bool isProperlyAdded() const { return (mFlags & Added) != 0; }
    bool isSelected() const { return (mFlags & Selected) != 0; }
    void setSelected(bool selected) { mFlags = selected ? (mFlags | Selected) : (mFlags & ~Selected); }
    bool isExpanded() const { return (mFlags & Expanded) != 0; }
    void setExpanded(bool expanded) { mFlags = expanded ? (mFlags | Expanded) : (mFlags & ~Expanded); }
    void setModStaticFields(bool b) { setFieldAccess(ModStaticFields, b); }
    void setModDynamicFields(bool b) { setFieldAccess(ModDynamicFields, b); }
    SimFieldDictionary* getFieldDictionary() const { return mFieldDictionary; }
    bool getCanSaveDynamicFields() const { return mCanSaveDynamicFields; }

    void setInternalName(const char* name);
    const char* getInternalName() const { return mInternalName; }
    void setClassNamespace(const char* name);
    void setSuperClassNamespace(const char* name);
    const char* getClassNamespace() const { return mScriptClass; }
    const char* getSuperClassNamespace() const { return mScriptSuperClass; }

    // Script namespaces: object name -> script class -> script superclass -> class.
    void linkNamespaces();
    void unlinkNamespaces();
    bool isMethod(const char* methodName);
    const char* tabComplete(const char* prefix, S32 baseLength, bool forward);
    bool isChildOfGroup(SimGroup* group);

    // Sets.
    bool addToSet(U32 setId);
    bool addToSet(const char* setName);
    bool removeFromSet(U32 setId);
    bool removeFromSet(const char* setName);

    // Fields by name.
    // reached (when given) receives the dictionary entry that answered a whole-field read.
    const char* getDataField(const char* slotName, const char* array, SimFieldDictionary::Entry** reached = nullptr);
    void setDataField(const char* slotName, const char* array, const char* value);
    // The dynamic field that the whole-field name reaches, if it exists; null when the name
    // reaches a static field or dynamic fields are closed.
    SimFieldDictionary::Entry* findDynamicEntry(const char* slotName);
    void assignFieldsFrom(SimObject* other);
    void assignDynamicFieldsFrom(SimObject* other);
    bool isLocked();
    void setLocked(bool locked);
    bool isHidden();
    void setHidden(bool hidden);
    // The console listing of the object's fields and methods.
    void dump();

    // Delete notifications and references. Records, lists and the free list are guarded by one
    // lock, held only while records are linked or unlinked (never across onDeleteNotify), so
    // pointers may be set and sets changed from any thread.
    Notify* allocNotify();
    void freeNotify(Notify* note);
    Notify* removeNotify(void* target, Notify::Type kind);
    void deleteNotify(SimObject* object);
    void clearNotify(SimObject* object);
    void registerReference(SimObject** pointer);
    void unregisterReference(SimObject** pointer);
    // Points a registered pointer at another object (null: at nothing): its record leaves the old
    // object's list and joins the new one's in one step, so no deletion meanwhile can miss it.
    static void retargetReference(SimObject** pointer, SimObject* object);
    void clearAllNotifications();
    void processDeleteNotifies();
    // Whether this list holds a record of that kind and target.
    bool hasNotify(void* target, Notify::Type kind) const;

    // Records set aside for a step that points several pointers between calls into script (a
    // change of control object): taken first, so that a load can refuse the step only before its
    // first effect. Made inside a load it takes `count` records or none (it throws and keeps no
    // fresh one); outside every load it takes none. While it lives, a pointer set inside the load
    // takes from it once the free list is empty; the scripts the step calls run suspended and take
    // theirs as before, so they cannot use it up. What is left joins the free list at the end.
    // Reserves nest.
    class NotifyReserve {
    public:
        explicit NotifyReserve(U32 count);
        ~NotifyReserve();
        NotifyReserve(const NotifyReserve&) = delete;
        NotifyReserve& operator=(const NotifyReserve&) = delete;

    private:
        // This thread's reserved records before this reserve added its own.
        U32 mBase;
    };
};
