// Namespaces, variable dictionaries and the evaluation state of the interpreter.
#pragma once

#include <cstring>
#include <vector>

#include "console/console.h"
#include "core/tVector.h"

class CodeBlock;
class ExprEvalState;

// Names are interned, so a name's address is its identity and its hash.
inline U32 hashPointer(const void* p) {
    return (U32)((uintptr_t)p >> 2);
}

// A script method table: the global namespace, one per class or method scope, and one per
// (name, package) pair for package definitions. The parent link gives inheritance.
class Namespace {
public:
    StringTableEntry mNamespaceName = nullptr;
    StringTableEntry mPackageName = nullptr;
    Namespace* mParentNs = nullptr;
    Namespace* mNextNs = nullptr;
    AbstractClassRep* mClassRecord = nullptr;
    U32 mParentLinkCount = 0;

    struct Entry {
        enum {
            KindGroup = -3,
            KindOverload = -2,
            KindInvalid = -1,
            KindScript = 0,
            KindString,
            KindInt,
            KindFloat,
            KindVoid,
            KindBool,
        };

        Namespace* mOwnerNs = nullptr;
        Entry* mNextEntry = nullptr;
        StringTableEntry mEntryName = nullptr;
        S32 mKind = KindInvalid;
        S32 mMinArgCount = 0;
        S32 mMaxArgCount = 0;
        U32 mCodeOffset = 0;
        const char* mUsageText = nullptr;
        StringTableEntry mPackageName = nullptr;
        CodeBlock* mCodeBlock = nullptr;
        union {
            StringCallback mStringCallbackFunc;
            IntCallback mIntCallbackFunc;
            VoidCallback mVoidCallbackFunc;
            FloatCallback mFloatCallbackFunc;
            BoolCallback mBoolCallbackFunc;
            const char* mGroupName;
        } cb{};

        void clear();
        // Runs the entry: interpreted code, or a native callback after the argument-count check.
        const char* execute(S32 argc, const char** argv, ExprEvalState* state);
    };

    Entry* mFirstEntry = nullptr;
    Entry** mLookupTable = nullptr;
    U32 mLookupSize = 0;
    U32 mLookupSequence = 0;
    const char* mLastGroupUsage = nullptr;

    Entry* lookup(StringTableEntry name);
    Entry* lookupRecursive(StringTableEntry name);
    void getEntryList(Vector<Entry*>* list);
    const char* tabComplete(const char* prefix, U32 baseLength, bool forward);

    void addFunction(StringTableEntry name, CodeBlock* cb, U32 functionOffset);
    void addCommand(StringTableEntry name, StringCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
    void addCommand(StringTableEntry name, IntCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
    void addCommand(StringTableEntry name, FloatCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
    void addCommand(StringTableEntry name, VoidCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
    void addCommand(StringTableEntry name, BoolCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
    void addOverload(const char* name, const char* altUsage);
    void markGroup(const char* name, const char* usage);

    bool classLinkTo(Namespace* parent);
    bool unlinkClass(Namespace* parent);
    const char* getName() const { return mNamespaceName; }
    Namespace* getParent() const { return mParentNs; }

    static void init();
    static void shutdown();
    static Namespace* global();
    // The documentation dump of the global functions, through Con::printf.
    static void dumpFunctions();
    static void printNamespaceEntries(Namespace* ns);
    // The documentation dump of every class namespace with its methods and persistent fields.
    static void dumpClasses();
    // Every namespace, newest first, linked through mNextNs.
    static Namespace* getNamespaceList();
    static Namespace* find(StringTableEntry name, StringTableEntry package = nullptr);
    static void trashCache();
    static bool isPackage(StringTableEntry name);
    static void activatePackage(StringTableEntry name);
    static void deactivatePackage(StringTableEntry name);
    static void unlinkPackages();
    static void relinkPackages();
    static bool isPackageActive(StringTableEntry name);
    static U32 getActivePackageCount();
    // Advanced by every change to any entry or to the active packages.
    static U32 getCacheSequence() { return sCacheSequence; }
    static U32 sCacheSequence;
    // The names of a namespace and its parents joined by " -> ".
    static const char* getNamespaceList(Namespace* ns);

    enum { MaxActivePackages = 512 };

private:
    Entry* createLocalEntry(StringTableEntry name);
    void buildHashTable();
};

// Variable dictionaries: the globals and one per call frame.
class Dictionary {
public:
    struct Entry {
        enum { ValueText = -1, ValueFloat = -2, ValueInt = -3 };

        StringTableEntry mName = nullptr;
        Entry* mNext = nullptr;
        S32 mValueKind = ValueText;
        // A text value that is the whole number mIntValue as the interpreter formats it (stored
        // by setStringValueNumber): it can be written out and looked up again without reading it.
        bool mTextIsNumber = false;
        char* mTextValue = nullptr; // null means the shared empty text
        U32 mIntValue = 0;
        F32 mFloatValue = 0;
        U32 mTextCapacity = 0;
        void* mBinding = nullptr;

        explicit Entry(StringTableEntry name) : mName(name) {}
        ~Entry();

        // Variables bound to native storage read through their console type's text form. A
        // float's integer view is made when it is read: stores outnumber such reads.
        U32 getIntValue() {
            if (mValueKind == ValueFloat)
                return floatIntView(mFloatValue);
            return mValueKind < 0 ? mIntValue : getBoundIntValue();
        }
        F32 getFloatValue() { return mValueKind < 0 ? mFloatValue : getBoundFloatValue(); }
        U32 getBoundIntValue();
        F32 getBoundFloatValue();
        const char* getStringValue();
        // A number stored over a number: nothing to free or convert through a console type (a
        // number kind never holds a text buffer).
        bool holdsNumber() const { return __builtin_expect(mValueKind == ValueFloat || mValueKind == ValueInt, 1); }
        void setIntValue(U32 value) {
            if (holdsNumber()) {
                mFloatValue = (F32)value;
                mIntValue = value;
                mValueKind = ValueInt;
                return;
            }
            setIntValueSlow(value);
        }
        void setFloatValue(F32 value) {
            if (holdsNumber()) {
                mFloatValue = value;
                mValueKind = ValueFloat;
                return;
            }
            setFloatValueSlow(value);
        }
        void setIntValueSlow(U32 value);
        void setFloatValueSlow(F32 value);
        void setStringValue(const char* value);
        // Stores an argument text from the string stack (16 bytes readable from its start) of a
        // known length that reads as number (as dAtoi and dAtof would give).
        void setStringValueNumber(const char* value, U32 len, S32 number) {
            // Most often the text fits the entry's buffer as it stands.
            if (mValueKind < 0 && mTextValue && len < 16 && mTextCapacity >= 16) {
                mFloatValue = (F32)number;
                mIntValue = (U32)number;
                mValueKind = ValueText;
                mTextIsNumber = true;
                std::memcpy(mTextValue, value, 16);
                return;
            }
            // A bound variable, or a buffer still to be made: parsing gives the same number.
            setStringValue(value);
        }
        // The integer view of a float: 0 for anything not above 0, saturated at the top.
        static U32 floatIntView(F32 value) {
            if (!(value > 0))
                return 0;
            if (value >= 4294967296.0f)
                return 4294967295u;
            return (U32)value;
        }
    };

    struct VariableTable {
        Dictionary* mOwner = nullptr;
        S32 mBucketCount = 0;
        S32 mEntryCount = 0;
        Entry** mBuckets = nullptr;
        // Bit i set once bucket i (of the first 64) received an entry: a call frame's table is
        // emptied by visiting only those.
        U64 mUsedBuckets = 0;
        // Advanced whenever an entry leaves the table, so that the interpreter's cached entry
        // pointers know to look their names up again.
        U32 mGeneration = 0;
        // The parameters of a call, bound into its fresh frame, wait here outside the buckets
        // until anything but the call's own slots looks at the table: then they go in, in order,
        // as if added one by one. Most calls never need them hashed.
        enum { MaxPending = 4 };
        U32 mPendingCount = 0;
        Entry* mPending[MaxPending];
    };

    VariableTable* mTable = nullptr;
    ExprEvalState* mEvalState = nullptr;
    StringTableEntry mFrameName = nullptr;
    Namespace* mFrameNamespace = nullptr;
    CodeBlock* mFrameCode = nullptr;
    U32 mFrameIp = 0;

    explicit Dictionary(ExprEvalState* state, Dictionary* ref = nullptr);
    ~Dictionary();

    Entry* lookup(StringTableEntry name) {
        settle();
        Entry* walk = mTable->mBuckets[hashPointer(name) % (U32)mTable->mBucketCount];
        for (; walk; walk = walk->mNext)
            if (walk->mName == name)
                return walk;
        return nullptr;
    }
    Entry* add(StringTableEntry name) {
        settle();
        U32 bucket = hashPointer(name) % (U32)mTable->mBucketCount;
        for (Entry* walk = mTable->mBuckets[bucket]; walk; walk = walk->mNext)
            if (walk->mName == name)
                return walk;
        return insert(name, bucket);
    }
    // A parameter of the call whose frame this is, bound on entry before any other variable:
    // the same entry add would give, kept aside while there is room. The caller stores its value
    // at once.
    Entry* addParameter(StringTableEntry name) {
        VariableTable* table = mTable;
        U32 count = table->mPendingCount;
        if (count >= VariableTable::MaxPending || table->mEntryCount)
            return add(name);
        for (U32 i = 0; i < count; i++)
            if (table->mPending[i]->mName == name)
                return table->mPending[i];
        Entry* e = newParameterEntry(name);
        table->mPending[count] = e;
        table->mPendingCount = count + 1;
        return e;
    }
    void remove(Entry* entry);
    void reset() {
        // A call frame holds a handful of variables in a table of 15 buckets: visit only the
        // buckets used.
        if (mTable->mBucketCount != 15) {
            resetLarge();
            return;
        }
        mTable->mGeneration++;
        releasePending();
        for (U64 used = mTable->mUsedBuckets; used; used &= used - 1)
            releaseBucket(__builtin_ctzll(used));
        mTable->mUsedBuckets = 0;
        mTable->mEntryCount = 0;
    }

    const char* getVariable(StringTableEntry name, bool* valid = nullptr);
    void setVariable(StringTableEntry name, const char* value);
    void addVariable(const char* name, S32 typeId, void* address);
    bool removeVariable(StringTableEntry name);

    void exportVariables(const char* pattern, const char* fileName, bool append);
    void deleteVariables(const char* pattern);
    const char* tabComplete(const char* prefix, U32 baseLength, bool forward);
    S32 getCount() const {
        settle();
        return mTable->mEntryCount;
    }
    S32 getBucketCount() const {
        settle();
        return mTable->mBucketCount;
    }
    // Every entry, in no particular order.
    void getEntries(std::vector<Entry*>& out) const;

private:
    // Variables come and go with every call frame: released entries wait here, with their text
    // buffers, for the next variable. A long text (a line read from a file, what a loop built) is
    // given back to the heaps instead: kept, it would hold its size for as long as the program runs.
    static constexpr U32 kKeptTextCapacity = 256;
    static Entry* sFreeEntries;
    static void releaseEntry(Entry* e) {
        if (e->mTextCapacity > kKeptTextCapacity) {
            dFree(e->mTextValue);
            e->mTextValue = nullptr;
            e->mTextCapacity = 0;
        }
        e->mNext = sFreeEntries;
        sFreeEntries = e;
    }
    // An entry for a parameter, whose value the caller stores at once (which sets every part of
    // it): only what names the entry and how it is stored is set here.
    static Entry* newParameterEntry(StringTableEntry name) {
        Entry* e = sFreeEntries;
        if (!e)
            return new Entry(name);
        sFreeEntries = e->mNext;
        e->mName = name;
        e->mValueKind = Entry::ValueText;
        e->mBinding = nullptr;
        return e;
    }
    // An entry holding the empty text.
    static Entry* newEntry(StringTableEntry name) {
        Entry* e = newParameterEntry(name);
        e->mTextIsNumber = false;
        e->mIntValue = 0;
        e->mFloatValue = 0;
        if (e->mTextValue)
            e->mTextValue[0] = 0;
        return e;
    }
    void releaseBucket(S32 i) {
        for (Entry* walk = mTable->mBuckets[i]; walk;) {
            Entry* next = walk->mNext;
            releaseEntry(walk);
            walk = next;
        }
        mTable->mBuckets[i] = nullptr;
    }
    void resetLarge();
    // Puts the parameters kept aside into the table (the table is reached through a pointer, so
    // readers that do not change the dictionary may do this too).
    void settle() const {
        if (__builtin_expect(mTable->mPendingCount != 0, 0))
            const_cast<Dictionary*>(this)->settlePending();
    }
    void settlePending();
    void releasePending() {
        for (U32 i = 0; i < mTable->mPendingCount; i++)
            releaseEntry(mTable->mPending[i]);
        mTable->mPendingCount = 0;
    }
    // A new entry for a name not in the table, whose bucket is given.
    Entry* insert(StringTableEntry name, U32 bucket) { return link(newEntry(name), bucket); }
    Entry* link(Entry* e, U32 bucket) {
        if (++mTable->mEntryCount > mTable->mBucketCount * 2)
            bucket = growTable(e->mName);
        e->mNext = mTable->mBuckets[bucket];
        mTable->mBuckets[bucket] = e;
        if (bucket < 64)
            mTable->mUsedBuckets |= U64(1) << bucket;
        return e;
    }
    // Four times the buckets less one; returns the bucket of name in the grown table.
    U32 growTable(StringTableEntry name);
};

// The interpreter's evaluation state: the object of the running method, the selected variable,
// the trace flag, the globals and the stack of call frames.
class ExprEvalState {
public:
    SimObject* mCurrentObject = nullptr;
    Dictionary::Entry* mCurrentVariable = nullptr;
    bool mTrace = false;
    Dictionary mGlobals;
    std::vector<Dictionary*> mFrames;

    ExprEvalState();
    ~ExprEvalState();

    // The interpreter selects a variable on nearly every instruction, so these stay inline.
    void setCurVarName(StringTableEntry name) {
        if (name[0] == '$')
            mCurrentVariable = mGlobals.lookup(name);
        else if (!mFrames.empty())
            mCurrentVariable = mFrames.back()->lookup(name);
        else
            mCurrentVariable = nullptr;
        if (!mCurrentVariable && Con::gWarnUndefinedScriptVariables)
            warnUndefinedVariable(name);
    }
    void setCurVarNameCreate(StringTableEntry name) {
        if (name[0] == '$')
            mCurrentVariable = mGlobals.add(name);
        else if (!mFrames.empty())
            mCurrentVariable = mFrames.back()->add(name);
        else
            selectLocalWithoutFrame(name);
    }

    S32 getIntVariable() { return mCurrentVariable ? (S32)mCurrentVariable->getIntValue() : 0; }
    F64 getFloatVariable() { return mCurrentVariable ? mCurrentVariable->getFloatValue() : 0; }
    const char* getStringVariable() { return mCurrentVariable ? mCurrentVariable->getStringValue() : ""; }
    void setIntVariable(S32 value) {
        if (mCurrentVariable)
            mCurrentVariable->setIntValue((U32)value);
    }
    void setFloatVariable(F64 value) {
        if (mCurrentVariable)
            mCurrentVariable->setFloatValue((F32)value);
    }
    void setStringVariable(const char* value) {
        if (mCurrentVariable)
            mCurrentVariable->setStringValue(value);
    }

    __attribute__((always_inline)) Dictionary* pushFrame(StringTableEntry frameName, Namespace* ns) {
        Dictionary* d;
        if (!mFramePool.empty()) {
            d = mFramePool.back();
            mFramePool.pop_back();
        } else {
            d = new Dictionary(this);
        }
        d->mFrameName = frameName;
        d->mFrameNamespace = ns;
        // A frame taken from the pool must not show where its last use stood.
        d->mFrameCode = nullptr;
        d->mFrameIp = 0;
        mFrames.push_back(d);
        return d;
    }
    void pushFrameRef(S32 index);
    void popFrame() {
        if (mFrames.empty())
            return;
        Dictionary* d = mFrames.back();
        mFrames.pop_back();
        // The current variable may live in the frame going away.
        mCurrentVariable = nullptr;
        if (d->mTable->mOwner != d) {
            delete d;
            return;
        }
        // What names a frame is set again when it is taken from the pool.
        d->reset();
        mFramePool.push_back(d);
    }
    U32 getStackDepth() const { return (U32)mFrames.size(); }

private:
    void warnUndefinedVariable(StringTableEntry name);
    void selectLocalWithoutFrame(StringTableEntry name);

    // Popped frames kept for reuse, so that a call does not allocate its variable table.
    std::vector<Dictionary*> mFramePool;
};

extern ExprEvalState gEvalState;

namespace Con {
// True once after a native method refused its object (ConsoleConstructor::refuseMethodObject):
// the call's result is then the empty text, whatever the callback returned.
bool takeRefusedCall();
} // namespace Con
