/*
 * Keeps the script engine's functions and variables and runs the native callbacks behind script
 * calls. Functions are entries filed in namespaces by (name, package) and found through a hash
 * table per namespace that merges the parent chain; a change to functions or links goes through
 * trashCache(), and the next lookup rebuilds. Packages override functions by trading entry lists
 * with the plain namespace, so they must be undone newest first. Variables live in dictionaries,
 * several of which may share one table. Names are compared by pointer, so they must be interned
 * before they come here.
 */
#include "console/consoleInternal.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "console/codeBlock.h"
#include "console/objectModel.h"
#include "console/stringStack.h"
#include "console/textConvert.h"
#include "core/findMatch.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

ExprEvalState gEvalState;

namespace {

// Newest first: find() puts new namespaces at the head, so a walk already under way does not meet
// one created during it.
Namespace* gNamespaceList = nullptr;

// Namespaces live until the process ends, so they are carved out of blocks (start-up alone makes
// a couple of hundred, one after another in memory), and their index, like the list, only ever
// grows: open addressing over (name, package).
class NamespaceStore {
public:
    // Returns the address of the slot that holds the namespace, or of the free slot where create()
    // must put it. The address is good only until the next call, which may replace the table.
    Namespace** slotFor(StringTableEntry name, StringTableEntry package) {
        // Keeps the table at most three quarters full, so a probe reaches a free slot and ends.
        // With no table yet mMask + 1 is 1, and 4 * 1 > 3 * 1 makes the first table of 512; the
        // next growth comes when 384 namespaces are stored, even if the call is for one that
        // exists.
        if (4 * (mCount + 1) > 3 * (mMask + 1))
            grow();
        U32 slot = slotOf(name, package);
        while (mSlots[slot] && (mSlots[slot]->mNamespaceName != name || mSlots[slot]->mPackageName != package))
            slot = (slot + 1) & mMask;
        return &mSlots[slot];
    }

    Namespace* create(Namespace** slot) {
        // mUsedInBlock starts out at the block size, so the first call allocates. Filled blocks
        // are not remembered here; their namespaces are reached through the list and the index.
        if (mUsedInBlock == kBlockNamespaces) {
            mBlock = static_cast<Namespace*>(::operator new(sizeof(Namespace) * kBlockNamespaces));
            mUsedInBlock = 0;
        }
        *slot = new (&mBlock[mUsedInBlock++]) Namespace();
        mCount++;
        return *slot;
    }

private:
    static constexpr U32 kBlockNamespaces = 256;

    // Hashes the two pointers, not the text. The shifts drop low bits that alignment tends to make
    // equal. The global namespace, with both null, hashes to slot 0.
    U32 slotOf(StringTableEntry name, StringTableEntry package) const {
        return U32(((uintptr_t(name) >> 3) * 31 + (uintptr_t(package) >> 3)) * 0x9E3779B1u) & mMask;
    }

    // Called before the namespace is added, so its slot is found in the grown table.
    void grow() {
        Namespace** old = mSlots;
        U32 oldSize = mSlots ? mMask + 1 : 0;
        U32 size = oldSize ? 2 * oldSize : 512;
        mSlots = new Namespace*[size]();
        mMask = size - 1;
        // Slots depend on mMask, so the namespaces are placed again rather than copied. They are
        // known to be distinct, so the probe looks only for a free slot.
        for (U32 i = 0; i < oldSize; i++) {
            if (Namespace* ns = old[i]) {
                U32 slot = slotOf(ns->mNamespaceName, ns->mPackageName);
                while (mSlots[slot])
                    slot = (slot + 1) & mMask;
                mSlots[slot] = ns;
            }
        }
        delete[] old;
    }

    Namespace** mSlots = nullptr;
    U32 mMask = 0;
    U32 mCount = 0;
    Namespace* mBlock = nullptr;
    U32 mUsedInBlock = kBlockNamespaces;
};
NamespaceStore gNamespaceStore;
std::unordered_set<StringTableEntry> gPackageNames;
Namespace* gGlobalNamespace = nullptr;
// Owns the tables that buildHashTable() makes. Several namespaces can point at the same table, so
// they must not free it themselves.
std::vector<Namespace::Entry**> gCacheTables;
StringTableEntry gActivePackages[Namespace::MaxActivePackages];
U32 gNumActivePackages = 0;
U32 gOldNumActivePackages = 0;
// Shared by int, float and bool callbacks in Entry::execute(): the next such call overwrites the
// text, so a caller that needs it longer must copy it.
char gResultBuffer[32];

// Namespace entries, like namespaces, live until the process ends. They are carved out of blocks
// big enough for every function the program itself registers (so start-up fills one piece of
// memory), and found again by (namespace, name) through one open-addressing index of entry
// numbers, so that registering n functions costs n look-ups rather than n walks of a growing list.
class EntryStore {
public:
    Namespace::Entry* find(const Namespace* ns, StringTableEntry name) const {
        if (!mSlots)
            return nullptr;
        for (U32 slot = slotOf(ns, name); mSlots[slot]; slot = (slot + 1) & mMask) {
            Namespace::Entry* e = entry(mSlots[slot]);
            if (e->mOwnerNs == ns && e->mEntryName == name)
                return e;
        }
        return nullptr;
    }

    // Does not check for an entry of the same name; createLocalEntry() has already looked with
    // find().
    Namespace::Entry* create(Namespace* ns, StringTableEntry name) {
        // mCount is also the position of the next entry, so a multiple of 1024 means that the
        // blocks are full, or that there are none yet.
        if (mCount % kBlockEntries == 0) {
            Memory::EngineOwned own("namespace entries, a block at a time as functions are defined",
                                    sizeof(Namespace::Entry) * kBlockEntries +
                                        2 * sizeof(void*) * (mBlocks.size() + 1));
            mBlocks.push_back(static_cast<Namespace::Entry*>(::operator new(sizeof(Namespace::Entry) * kBlockEntries)));
        }
        Namespace::Entry* e = new (&mBlocks.back()[mCount % kBlockEntries]) Namespace::Entry();
        e->mOwnerNs = ns;
        e->mEntryName = name;
        // Must come before the probe, since growing changes mMask and with it the slot. The new
        // entry is not yet in the index, so grow() does not move it.
        if (4 * (mCount + 1) > 3 * (mMask + 1))
            grow();
        U32 slot = slotOf(ns, name);
        while (mSlots[slot])
            slot = (slot + 1) & mMask;
        // Numbered from 1: 0 marks a free slot.
        mSlots[slot] = ++mCount;
        return e;
    }

private:
    static constexpr U32 kBlockEntries = 1024;

    // Undoes the numbering from 1. Entry 1024 is the last of block 0 (1023 / 1024 = 0, remainder
    // 1023) and entry 1025 the first of block 1. Number 0 must not be passed in.
    Namespace::Entry* entry(U32 number) const {
        return &mBlocks[(number - 1) / kBlockEntries][(number - 1) % kBlockEntries];
    }

    U32 slotOf(const Namespace* ns, StringTableEntry name) const {
        return U32(((uintptr_t(ns) >> 4) * 31 + (uintptr_t(name) >> 3)) * 0x9E3779B1u) & mMask;
    }

    void grow() {
        U32* old = mSlots;
        U32 oldSize = mSlots ? mMask + 1 : 0;
        U32 size = oldSize ? 2 * oldSize : 2048;
        mSlots = new U32[size]();
        mMask = size - 1;
        for (U32 i = 0; i < oldSize; i++) {
            if (U32 number = old[i]) {
                Namespace::Entry* e = entry(number);
                U32 slot = slotOf(e->mOwnerNs, e->mEntryName);
                while (mSlots[slot])
                    slot = (slot + 1) & mMask;
                mSlots[slot] = number;
            }
        }
        delete[] old;
    }

    U32* mSlots = nullptr;
    U32 mMask = 0;
    U32 mCount = 0;
    std::vector<Namespace::Entry*> mBlocks;
};
EntryStore gEntryStore;

// Case-insensitive order used by tab completion.
const char* completeFrom(const std::vector<const char*>& names, const char* prefix, U32 baseLength, bool forward) {
    // Candidates share the first baseLength characters, ignoring case. Forward picks the nearest
    // name after prefix, backward the nearest before it; when prefix is only the typed text,
    // backward starts from the last name. With echo, error and eval and "e" typed, forward gives
    // echo, then error, then eval, then null, while backward from "e" gives eval.
    const char* best = nullptr;
    bool bare = std::strlen(prefix) == baseLength;
    for (const char* name : names) {
        if (dStrnicmp(name, prefix, baseLength))
            continue;
        if (forward) {
            if (dStricmp(name, prefix) > 0 && (!best || dStricmp(name, best) < 0))
                best = name;
        } else if (bare) {
            if (!best || dStricmp(name, best) > 0)
                best = name;
        } else {
            if (dStricmp(name, prefix) < 0 && (!best || dStricmp(name, best) > 0))
                best = name;
        }
    }
    return best;
}

} // namespace

//------------------------------------------------------------------------------
// Namespaces

void Namespace::Entry::clear() {
    // The pointer is cleared before the reference is given back, so code that runs during the
    // release finds the entry already without a block. The other fields keep their values for the
    // caller to overwrite.
    if (mCodeBlock) {
        CodeBlock* cb = mCodeBlock;
        mCodeBlock = nullptr;
        cb->decRefCount();
    }
}

void Namespace::init() {
    gGlobalNamespace = find(nullptr, nullptr);
}

void Namespace::shutdown() {
    // Only the references to code blocks are dropped. The namespaces and entries stay in place,
    // and a script entry without its block then executes to an empty string.
    for (Namespace* ns = gNamespaceList; ns; ns = ns->mNextNs)
        for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry)
            e->clear();
}

Namespace* Namespace::global() {
    if (!gGlobalNamespace)
        init();
    return gGlobalNamespace;
}

Namespace* Namespace::getNamespaceList() {
    return gNamespaceList;
}

Namespace* Namespace::find(StringTableEntry name, StringTableEntry package) {
    // Creates the namespace when there is none, so the result is not null. The new one's name and
    // package must be set before the next slotFor(), because probing compares them.
    Namespace** slot = gNamespaceStore.slotFor(name, package);
    if (*slot)
        return *slot;
    Namespace* ns = gNamespaceStore.create(slot);
    ns->mNamespaceName = name;
    ns->mPackageName = package;
    ns->mNextNs = gNamespaceList;
    gNamespaceList = ns;
    gPackageNames.insert(package);
    return ns;
}

// The namespaces still hold pointers to the tables deleted here. Raising the sequence is what
// marks those pointers as stale, so code that reads mLookupTable must first compare
// mLookupSequence with sCacheSequence and rebuild on a difference.
void Namespace::trashCache() {
    Namespace::sCacheSequence++;
    for (Entry** table : gCacheTables)
        delete[] table;
    gCacheTables.clear();
}

U32 Namespace::sCacheSequence = 0;

void Namespace::buildHashTable() {
    // The look-up table is the script's own, sized by its functions: a call made from inside a
    // load builds it as a script's allocations are made, never refused with the load.
    Memory::ScopeSuspend scriptsOwn;
    // A namespace without functions of its own would get the same contents as its parent, so it
    // borrows the parent's table. gCacheTables holds that table once, and trashCache() frees it
    // once.
    if (!mFirstEntry && mParentNs) {
        mParentNs->buildHashTable();
        mLookupTable = mParentNs->mLookupTable;
        mLookupSize = mParentNs->mLookupSize;
        mLookupSequence = Namespace::sCacheSequence;
        return;
    }
    // Sized for every entry along the chain; hidden ones are skipped below.
    U32 count = 0;
    for (Namespace* ns = this; ns; ns = ns->mParentNs)
        for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry)
            count++;
    // Half as many slots again as entries, made odd: 4 entries give 7 slots, 10 give 16 and then
    // 17. With no entries the size is 1, so the modulo is still valid, and at least one slot stays
    // free to end a probe.
    U32 size = count + count / 2 + 1;
    if (!(size & 1))
        size++;
    Entry** table = new Entry*[size]();
    gCacheTables.push_back(table);
    // Walks from this namespace up to its ancestors. The first entry with a name takes the slot,
    // and a later one with the same name finds it taken and is skipped, which is how a child's
    // function hides its parent's.
    for (Namespace* ns = this; ns; ns = ns->mParentNs) {
        for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry) {
            U32 slot = hashPointer(e->mEntryName) % size;
            while (table[slot] && table[slot]->mEntryName != e->mEntryName)
                slot = (slot + 1) % size;
            if (!table[slot])
                table[slot] = e;
        }
    }
    mLookupTable = table;
    mLookupSize = size;
    mLookupSequence = Namespace::sCacheSequence;
}

Namespace::Entry* Namespace::lookup(StringTableEntry name) {
    if (mLookupSequence != Namespace::sCacheSequence || !mLookupTable) {
        // A callback that a load makes walks the chain: a table built there would outlive the load
        // or not depending on where a refusal of the load fell.
        if (Memory::inLoadScope())
            return lookupRecursive(name);
        buildHashTable();
    }
    if (!mLookupSize)
        return nullptr;
    // Must use the same hash, modulo and step as buildHashTable(), or entries that are in the
    // table would be missed.
    U32 slot = hashPointer(name) % mLookupSize;
    while (mLookupTable[slot]) {
        if (mLookupTable[slot]->mEntryName == name)
            return mLookupTable[slot];
        slot = (slot + 1) % mLookupSize;
    }
    return nullptr;
}

// Goes through the chain in the same order as buildHashTable() and takes the first match, so it
// gives the same answer as the table without allocating.
Namespace::Entry* Namespace::lookupRecursive(StringTableEntry name) {
    for (Namespace* ns = this; ns; ns = ns->mParentNs)
        for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry)
            if (e->mEntryName == name)
                return e;
    return nullptr;
}

void Namespace::getEntryList(Vector<Entry*>* list) {
    if (mLookupSequence != Namespace::sCacheSequence || !mLookupTable)
        buildHashTable();
    // Reading from the table rather than the chain leaves out hidden functions, so a name appears
    // once. Table order follows pointer values, hence the sort by name. The result is appended to
    // what the list already holds.
    std::vector<Entry*> found;
    for (U32 i = 0; i < mLookupSize; i++)
        if (mLookupTable[i])
            found.push_back(mLookupTable[i]);
    std::sort(found.begin(), found.end(),
              [](Entry* a, Entry* b) { return dStricmp(a->mEntryName, b->mEntryName) < 0; });
    for (Entry* e : found)
        list->push_back(e);
}

const char* Namespace::tabComplete(const char* prefix, U32 baseLength, bool forward) {
    if (mLookupSequence != Namespace::sCacheSequence || !mLookupTable)
        buildHashTable();
    std::vector<const char*> names;
    for (U32 i = 0; i < mLookupSize; i++)
        if (mLookupTable[i])
            names.push_back(mLookupTable[i]->mEntryName);
    return completeFrom(names, prefix, baseLength, forward);
}

Namespace::Entry* Namespace::createLocalEntry(StringTableEntry name) {
    // Redefining a function reuses its entry, so pointers to the entry stay good and it is not
    // linked into the list twice. The old code block is released here; the caller fills in the new
    // kind, usage and target.
    if (Entry* existing = gEntryStore.find(this, name)) {
        existing->clear();
        return existing;
    }
    Entry* e = gEntryStore.create(this, name);
    e->mPackageName = mPackageName;
    e->mNextEntry = mFirstEntry;
    mFirstEntry = e;
    return e;
}

void Namespace::addFunction(StringTableEntry name, CodeBlock* cb, U32 functionOffset) {
    Entry* e = createLocalEntry(name);
    trashCache();
    e->mUsageText = nullptr;
    e->mCodeBlock = cb;
    e->mCodeOffset = functionOffset;
    e->mKind = Entry::KindScript;
    // The entry holds one reference on the block, which Entry::clear() gives back.
    cb->incRefCount();
}

// Makes one addCommand() for a callback type. The kind and the member must belong together,
// because Entry::execute() picks the callback member by mKind alone.
#define ADD_COMMAND(CallbackType, kind, member)                                                                        \
    void Namespace::addCommand(StringTableEntry name, CallbackType cb, const char* usage, S32 minArgs, S32 maxArgs) {  \
        Entry* e = createLocalEntry(name);                                                                             \
        trashCache();                                                                                                  \
        e->mUsageText = usage;                                                                                         \
        e->mMinArgCount = minArgs;                                                                                     \
        e->mMaxArgCount = maxArgs;                                                                                     \
        e->mKind = kind;                                                                                               \
        e->cb.member = cb;                                                                                             \
    }
ADD_COMMAND(StringCallback, Entry::KindString, mStringCallbackFunc)
ADD_COMMAND(IntCallback, Entry::KindInt, mIntCallbackFunc)
ADD_COMMAND(FloatCallback, Entry::KindFloat, mFloatCallbackFunc)
ADD_COMMAND(VoidCallback, Entry::KindVoid, mVoidCallbackFunc)
ADD_COMMAND(BoolCallback, Entry::KindBool, mBoolCallbackFunc)
#undef ADD_COMMAND

void Namespace::addOverload(const char* name, const char* altUsage) {
    static U32 overloadCounter = 0;
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), "%s_%d", name, overloadCounter++);
    Entry* e = createLocalEntry(Con::intern(buffer));
    trashCache();
    e->mUsageText = altUsage;
    // Limits that no call can meet: with argc 1, 1 < -1 is false but 1 > -2 is true. Executing
    // such an entry therefore prints its usage and returns an empty string. markGroup() uses the
    // same pair.
    e->mMinArgCount = -1;
    e->mMaxArgCount = -2;
    e->mKind = Entry::KindOverload;
    e->cb.mGroupName = name;
}

void Namespace::markGroup(const char* name, const char* usage) {
    static U32 groupCounter = 0;
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), "%s_%d", name, groupCounter++);
    Entry* e = createLocalEntry(Con::intern(buffer));
    trashCache();
    // A null usage reuses the text of the last group that had one, so a marker that closes a group
    // can carry the text of the marker that opened it.
    if (usage)
        mLastGroupUsage = usage;
    e->mUsageText = usage ? usage : mLastGroupUsage;
    e->mMinArgCount = -1;
    e->mMaxArgCount = -2;
    e->mKind = Entry::KindGroup;
    e->cb.mGroupName = name;
}

bool Namespace::classLinkTo(Namespace* parent) {
    // Active packages sit between a namespace and its real parent under the same name. With one
    // package active on Foo the chain is Foo, Foo of the package, then the parent, so the link to
    // test and change belongs to the last namespace named Foo.
    Namespace* walk = this;
    while (walk->mParentNs && walk->mParentNs->mNamespaceName == mNamespaceName)
        walk = walk->mParentNs;
    if (walk->mParentNs && walk->mParentNs != parent) {
        Con::errorf("Error: cannot change namespace parent linkage for %s from %s to %s.",
                    walk->mNamespaceName ? walk->mNamespaceName : "",
                    walk->mParentNs->mNamespaceName ? walk->mParentNs->mNamespaceName : "",
                    parent && parent->mNamespaceName ? parent->mNamespaceName : "");
        return false;
    }
    // Counts links on this namespace, even when the parent was already set, so that unlinkClass()
    // cuts the link only after as many calls. The link itself may sit on a package's namespace
    // further along.
    mParentLinkCount++;
    if (walk->mParentNs != parent) {
        walk->mParentNs = parent;
        // Lookup tables hold the parents' entries too.
        trashCache();
    }
    return true;
}

bool Namespace::unlinkClass(Namespace* parent) {
    Namespace* walk = this;
    while (walk->mParentNs && walk->mParentNs->mNamespaceName == mNamespaceName)
        walk = walk->mParentNs;
    if (walk->mParentNs && walk->mParentNs != parent) {
        Con::errorf("Error, cannot unlink namespace parent linkage for %s for %s.",
                    walk->mNamespaceName ? walk->mNamespaceName : "",
                    walk->mParentNs->mNamespaceName ? walk->mParentNs->mNamespaceName : "");
        return false;
    }
    // After two links the first unlink only lowers the count to 1; the second brings it to 0 and
    // cuts the parent. With the count already at 0 nothing changes and the call still succeeds.
    if (mParentLinkCount && --mParentLinkCount == 0 && walk->mParentNs) {
        walk->mParentNs = nullptr;
        trashCache();
    }
    return true;
}

// Names are only added to this set, so a package stays known once a namespace has been made for
// it, whether or not it is active.
bool Namespace::isPackage(StringTableEntry name) {
    return gPackageNames.count(name) != 0;
}

bool Namespace::isPackageActive(StringTableEntry name) {
    for (U32 i = 0; i < gNumActivePackages; i++)
        if (gActivePackages[i] == name)
            return true;
    return false;
}

U32 Namespace::getActivePackageCount() {
    return gNumActivePackages;
}

// Trades the list heads and then corrects the owners, since Entry::execute() passes mOwnerNs on to
// the code. An entry's mPackageName is left alone and still tells which package defined it.
static void swapEntries(Namespace* a, Namespace* b) {
    std::swap(a->mFirstEntry, b->mFirstEntry);
    for (Namespace::Entry* e = a->mFirstEntry; e; e = e->mNextEntry)
        e->mOwnerNs = a;
    for (Namespace::Entry* e = b->mFirstEntry; e; e = e->mNextEntry)
        e->mOwnerNs = b;
}

void Namespace::activatePackage(StringTableEntry name) {
    if (gNumActivePackages == MaxActivePackages) {
        Con::printf("ActivatePackage(%s) failed - Max package limit reached: %d", name ? name : "",
                    (S32)MaxActivePackages);
        return;
    }
    if (!name || isPackageActive(name))
        return;
    trashCache();
    for (Namespace* walk = gNamespaceList; walk; walk = walk->mNextNs) {
        if (walk->mPackageName != name)
            continue;
        // Puts the package's namespace directly below the plain one and trades their functions. If
        // Foo has a() and the package has its own a(), Foo then holds the package's version and
        // the namespace below it the original. Code that holds a pointer to Foo sees the override
        // without being told, and functions the package lacks are still found one step down.
        Namespace* parent = find(walk->mNamespaceName, nullptr);
        walk->mParentNs = parent->mParentNs;
        parent->mParentNs = walk;
        swapEntries(walk, parent);
    }
    gActivePackages[gNumActivePackages++] = name;
}

void Namespace::deactivatePackage(StringTableEntry name) {
    S32 i = -1;
    for (U32 j = 0; j < gNumActivePackages; j++)
        if (gActivePackages[j] == name)
            i = (S32)j;
    if (i < 0)
        return;
    trashCache();
    // A package's namespace is directly below the plain one only while no later package covers it,
    // so they come off newest first. With A, B and C active, deactivating B takes off C and then
    // B, and leaves only A active.
    for (S32 j = (S32)gNumActivePackages - 1; j >= i; j--) {
        for (Namespace* walk = gNamespaceList; walk; walk = walk->mNextNs) {
            if (walk->mPackageName != gActivePackages[j])
                continue;
            Namespace* parent = find(walk->mNamespaceName, nullptr);
            parent->mParentNs = walk->mParentNs;
            walk->mParentNs = nullptr;
            swapEntries(walk, parent);
        }
    }
    // Only the count drops. The names above it stay in gActivePackages, and relinkPackages()
    // depends on them.
    gNumActivePackages = (U32)i;
}

void Namespace::unlinkPackages() {
    gOldNumActivePackages = gNumActivePackages;
    // Deactivating the oldest package takes off the newer ones as well, so this one call leaves
    // none active.
    if (gNumActivePackages)
        deactivatePackage(gActivePackages[0]);
}

void Namespace::relinkPackages() {
    U32 count = gOldNumActivePackages;
    // Activating name i writes the same name back to position i, so the array can be read while it
    // is refilled. This holds only if no other package was activated since unlinkPackages(), as
    // that would overwrite the names at the front.
    for (U32 i = 0; i < count; i++)
        activatePackage(gActivePackages[i]);
}

const char* Namespace::getNamespaceList(Namespace* ns) {
    // The text is kept in a static string and is good until the next call. It reads like "Foo ->
    // Bar", from the namespace to its furthest parent.
    static std::string list;
    list.clear();
    for (Namespace* walk = ns; walk; walk = walk->mParentNs) {
        if (walk != ns)
            list += " -> ";
        list += walk->mNamespaceName ? walk->mNamespaceName : "";
    }
    return list.c_str();
}

const char* Namespace::Entry::execute(S32 argc, const char** argv, ExprEvalState* state) {
    if (mKind == KindScript) {
        // Offset 0 stands for a function without a body. Argument counts are not checked for
        // script functions here; the limits below apply to the other kinds.
        if (!mCodeOffset || !mCodeBlock)
            return "";
        return mCodeBlock->exec(mCodeOffset, argv[0], mOwnerNs, argc, argv, false, mPackageName);
    }
    // The count includes the function name in argv[0], so a limit of 2 means one real argument. A
    // limit of 0 turns that side of the check off.
    if ((mMinArgCount && argc < mMinArgCount) || (mMaxArgCount && argc > mMaxArgCount)) {
        const char* nsName = mOwnerNs ? mOwnerNs->mNamespaceName : nullptr;
        Con::warnf(ConsoleLogEntry::ScriptReport, "%s::%s - wrong number of arguments.", nsName ? nsName : "",
                   mEntryName);
        Con::warnf(ConsoleLogEntry::ScriptReport, "usage: %s", mUsageText ? mUsageText : "");
        return "";
    }
    Con::takeRefusedCall();
    const char* ret = "";
    switch (mKind) {
    case KindString:
        ret = cb.mStringCallbackFunc(state->mCurrentObject, argc, argv);
        break;
    case KindInt:
        formatScriptInt(gResultBuffer, cb.mIntCallbackFunc(state->mCurrentObject, argc, argv));
        ret = gResultBuffer;
        break;
    case KindFloat:
        formatScriptFloat(gResultBuffer, (F64)cb.mFloatCallbackFunc(state->mCurrentObject, argc, argv));
        ret = gResultBuffer;
        break;
    case KindBool:
        formatScriptInt(gResultBuffer, cb.mBoolCallbackFunc(state->mCurrentObject, argc, argv) ? 1 : 0);
        ret = gResultBuffer;
        break;
    case KindVoid:
        cb.mVoidCallbackFunc(state->mCurrentObject, argc, argv);
        break;
    default:
        break;
    }
    // The call before the switch discards its result; this one decides whether the callback's
    // answer is kept. A null from a string callback also becomes an empty string, so callers need
    // not test for null.
    if (Con::takeRefusedCall() || !ret)
        return "";
    return ret;
}

//------------------------------------------------------------------------------
// Variables

Dictionary::Entry::~Entry() {
    dFree(mTextValue);
}

U32 Dictionary::Entry::getBoundIntValue() {
    return (U32)dAtoi(Con::getData(mValueKind, mBinding, 0));
}

F32 Dictionary::Entry::getBoundFloatValue() {
    return dAtof(Con::getData(mValueKind, mBinding, 0));
}

const char* Dictionary::Entry::getStringValue() {
    // Kinds of 0 and up are type numbers of bound variables and fall to the default case. Text is
    // returned as a pointer to the entry's own storage, so a later assignment can change or free
    // it.
    switch (mValueKind) {
    case ValueText:
        return mTextValue ? mTextValue : "";
    case ValueFloat: {
        char* buf = Con::getReturnBuffer(32);
        formatScriptFloat(buf, (F64)mFloatValue);
        return buf;
    }
    case ValueInt: {
        char* buf = Con::getReturnBuffer(32);
        formatScriptInt(buf, (S32)mIntValue);
        return buf;
    }
    default:
        return Con::getData(mValueKind, mBinding, 0);
    }
}

// A bound variable takes the number through its type's text form; a text value is released
// and the number takes its place.
void Dictionary::Entry::setIntValueSlow(U32 value) {
    if (mValueKind >= 0) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%d", (S32)value);
        const char* argv[1] = {buf};
        Con::setData(mValueKind, mBinding, 0, 1, argv);
        return;
    }
    dFree(mTextValue);
    mTextValue = nullptr;
    mTextCapacity = 0;
    mFloatValue = (F32)value;
    mIntValue = value;
    mValueKind = ValueInt;
}

void Dictionary::Entry::setFloatValueSlow(F32 value) {
    if (mValueKind >= 0) {
        char buf[32];
        // %g keeps six significant digits, so a bound variable given 1234567 receives
        // "1.23457e+06".
        std::snprintf(buf, sizeof(buf), "%g", (F64)value);
        const char* argv[1] = {buf};
        Con::setData(mValueKind, mBinding, 0, 1, argv);
        return;
    }
    dFree(mTextValue);
    mTextValue = nullptr;
    mTextCapacity = 0;
    mFloatValue = value;
    mValueKind = ValueFloat;
}

void Dictionary::Entry::setStringValue(const char* value) {
    if (!value)
        value = "";
    if (mValueKind >= 0) {
        const char* argv[1] = {value};
        Con::setData(mValueKind, mBinding, 0, 1, argv);
        return;
    }
    U32 len = (U32)std::strlen(value);
    int small;
    // The numeric values are worked out at assignment, so reading the variable as a number need
    // not parse the text. Short whole numbers take the quicker parser; texts of 256 characters or
    // more count as 0.
    if (len < 256 && dParseSmallInt(value, small)) {
        mFloatValue = (F32)small;
        mIntValue = (U32)small;
    } else if (len < 256) {
        mFloatValue = dAtof(value);
        mIntValue = (U32)dAtoi(value);
    } else {
        mFloatValue = 0;
        mIntValue = 0;
    }
    mValueKind = ValueText;
    mTextIsNumber = false;
    // Rounds the length plus its terminator up to a multiple of 16: 15 characters need 16 bytes,
    // 16 characters need 32. A buffer that is big enough is reused, so small changes in length do
    // not allocate.
    U32 needed = (len + 16) & ~15u;
    if (!mTextValue || mTextCapacity < needed) {
        // The value may be this entry's own text (an assignment to itself). A long one (a line
        // from a file, or what a loop built) is taken as a load is: one the heaps cannot hold is
        // refused by name and the variable is left empty, and the script goes on.
        char* fresh = nullptr;
        if (needed < Memory::kLargeAllocation)
            fresh = (char*)dMalloc(needed);
        else if (!Memory::tryLoad([&] { fresh = (char*)dMalloc(needed); })) {
            Con::errorf("%s: not enough memory for its text (%u bytes)", mName ? mName : "variable", len);
            dFree(mTextValue);
            mTextValue = nullptr;
            mTextCapacity = 0;
            mFloatValue = 0;
            mIntValue = 0;
            return;
        }
        std::memcpy(fresh, value, len + 1);
        dFree(mTextValue);
        mTextValue = fresh;
        mTextCapacity = needed;
        return;
    }
    // memmove, because the value may lie inside this same buffer and the two ranges then overlap.
    std::memmove(mTextValue, value, len + 1);
}

Dictionary::Entry* Dictionary::sFreeEntries = nullptr;

Dictionary::Dictionary(ExprEvalState* state, Dictionary* ref) : mEvalState(state) {
    // A dictionary made from another shares its table and does not own it. Both then see the same
    // variables, and the owner must outlive the sharer because only the owner's destructor frees
    // the table.
    if (ref) {
        mTable = ref->mTable;
        return;
    }
    mTable = new VariableTable;
    mTable->mOwner = this;
    mTable->mBucketCount = 15;
    mTable->mEntryCount = 0;
    mTable->mBuckets = new Entry*[15]();
}

Dictionary::~Dictionary() {
    if (mTable->mOwner != this)
        return;
    reset();
    delete[] mTable->mBuckets;
    delete mTable;
}

void Dictionary::settlePending() {
    U32 count = mTable->mPendingCount;
    // The count is cleared before linking starts, so link() works on a table with nothing marked
    // as pending.
    mTable->mPendingCount = 0;
    for (U32 i = 0; i < count; i++) {
        Entry* e = mTable->mPending[i];
        link(e, hashPointer(e->mName) % (U32)mTable->mBucketCount);
    }
}

void Dictionary::resetLarge() {
    mTable->mGeneration++;
    releasePending();
    // mUsedBuckets has one bit for each of the first 64 buckets, so a small table visits only the
    // buckets in use. Buckets 1 and 4 give 18; the lowest bit selects 1, 18 & 17 leaves 16, which
    // selects 4, and then 0 ends the loop. A larger table needs the full walk, as its later
    // buckets have no bit.
    if (mTable->mBucketCount <= 64) {
        for (U64 used = mTable->mUsedBuckets; used; used &= used - 1)
            releaseBucket(__builtin_ctzll(used));
    } else {
        for (S32 i = 0; i < mTable->mBucketCount; i++)
            releaseBucket(i);
    }
    mTable->mUsedBuckets = 0;
    // Goes back to the starting size, so a table that once held many variables does not keep its
    // large bucket array.
    if (mTable->mBucketCount != 15) {
        delete[] mTable->mBuckets;
        mTable->mBuckets = new Entry*[15]();
        mTable->mBucketCount = 15;
    }
    mTable->mEntryCount = 0;
}

U32 Dictionary::growTable(StringTableEntry name) {
    // Threads the entries onto one list through mNext, so moving them needs no extra memory and
    // pointers to them stay good. The bucket count goes 15, 59, 235. The caller's bucket index is
    // out of date afterwards, so the new one for name is returned.
    Entry* all = nullptr;
    for (S32 i = 0; i < mTable->mBucketCount; i++) {
        Entry* walk = mTable->mBuckets[i];
        while (walk) {
            Entry* next = walk->mNext;
            walk->mNext = all;
            all = walk;
            walk = next;
        }
    }
    delete[] mTable->mBuckets;
    Memory::EngineOwned own("a variable table's buckets grow with the variables script sets, each its own entry",
                            sizeof(Entry*) * (U64(mTable->mBucketCount) * 4 - 1));
    mTable->mBucketCount = mTable->mBucketCount * 4 - 1;
    mTable->mBuckets = new Entry*[mTable->mBucketCount]();
    mTable->mUsedBuckets = 0;
    while (all) {
        Entry* next = all->mNext;
        U32 b = hashPointer(all->mName) % (U32)mTable->mBucketCount;
        all->mNext = mTable->mBuckets[b];
        mTable->mBuckets[b] = all;
        if (b < 64)
            mTable->mUsedBuckets |= U64(1) << b;
        all = next;
    }
    return hashPointer(name) % (U32)mTable->mBucketCount;
}

void Dictionary::remove(Entry* entry) {
    // Walks the links rather than the entries, so the first in a bucket is unlinked like the
    // others. An entry that is not in its bucket is left alone.
    Entry** walk = &mTable->mBuckets[hashPointer(entry->mName) % (U32)mTable->mBucketCount];
    while (*walk && *walk != entry)
        walk = &(*walk)->mNext;
    if (!*walk)
        return;
    *walk = entry->mNext;
    mTable->mGeneration++;
    // The evaluation state may have this entry selected; without the reset, a later read or store
    // would go to a released entry.
    if (mEvalState && mEvalState->mCurrentVariable == entry)
        mEvalState->mCurrentVariable = nullptr;
    releaseEntry(entry);
    mTable->mEntryCount--;
}

const char* Dictionary::getVariable(StringTableEntry name, bool* valid) {
    if (Entry* e = lookup(name)) {
        if (valid)
            *valid = true;
        return e->getStringValue();
    }
    if (valid)
        *valid = false;
    // A missing variable reads as an empty string, as an empty one does; only the valid flag tells
    // them apart.
    if (Con::gWarnUndefinedScriptVariables)
        Con::warnf(" *** Accessed undefined variable '%s'", name);
    return "";
}

void Dictionary::setVariable(StringTableEntry name, const char* value) {
    add(name)->setStringValue(value ? value : "");
}

void Dictionary::addVariable(const char* name, S32 typeId, void* address) {
    char scratch[1024];
    // Names are stored with their dollar sign, so "foo" is registered as "$foo". The scratch copy
    // is needed only until the name is interned.
    if (name[0] != '$') {
        scratch[0] = '$';
        std::snprintf(scratch + 1, sizeof(scratch) - 1, "%s", name);
        name = scratch;
    }
    Entry* e = add(Con::intern(name));
    e->mValueKind = typeId;
    dFree(e->mTextValue);
    e->mTextValue = nullptr;
    e->mTextCapacity = 0;
    // Only the address is kept and it is used at each access, so the memory behind it must last as
    // long as the variable. The old text was freed because a bound variable reads its value from
    // there instead.
    e->mBinding = address;
}

bool Dictionary::removeVariable(StringTableEntry name) {
    if (Entry* e = lookup(name)) {
        remove(e);
        return true;
    }
    return false;
}

void Dictionary::getEntries(std::vector<Entry*>& out) const {
    // Variables still waiting in the pending list are not in the buckets, and the walk below would
    // miss them.
    settle();
    for (S32 i = 0; i < mTable->mBucketCount; i++)
        for (Entry* walk = mTable->mBuckets[i]; walk; walk = walk->mNext)
            out.push_back(walk);
}

const char* Dictionary::tabComplete(const char* prefix, U32 baseLength, bool forward) {
    std::vector<Entry*> entries;
    getEntries(entries);
    std::vector<const char*> names;
    for (Entry* e : entries)
        names.push_back(e->mName);
    return completeFrom(names, prefix, baseLength, forward);
}

void Dictionary::exportVariables(const char* pattern, const char* fileName, bool append) {
    std::vector<Entry*> all, matched;
    getEntries(all);
    for (Entry* e : all)
        if (FindMatch::isMatch(pattern, e->mName, false))
            matched.push_back(e);
    // Leaves before the file is opened, so a pattern without matches neither creates a file nor
    // empties an existing one.
    if (matched.empty())
        return;
    std::sort(matched.begin(), matched.end(), [](Entry* a, Entry* b) { return dStricmp(a->mName, b->mName) < 0; });
    std::FILE* file = nullptr;
    if (fileName) {
        file = std::fopen(fileName, append ? "ab" : "wb");
        if (!file) {
            Con::errorf("Unable to open file '%s for writing.", fileName);
            return;
        }
    }
    const char* ending = file ? "\r\n" : "";
    for (Entry* e : matched) {
        std::string line;
        char num[64];
        if (e->mValueKind == Entry::ValueInt) {
            std::snprintf(num, sizeof(num), "%d", (S32)e->mIntValue);
            line = std::string(e->mName) + " = " + num + ";" + ending;
        } else if (e->mValueKind == Entry::ValueFloat) {
            std::snprintf(num, sizeof(num), "%g", (F64)e->mFloatValue);
            line = std::string(e->mName) + " = " + num + ";" + ending;
        } else {
            const char* value = e->getStringValue();
            // Allows four output bytes for each input byte plus the terminator, so 100 characters
            // get 401 bytes. The line is built from c_str(), which stops at the terminator and
            // leaves out the unused rest.
            std::string expanded(std::strlen(value) * 4 + 1, '\0');
            expandEscape(expanded.data(), value);
            line = std::string(e->mName) + " = \"" + expanded.c_str() + "\";" + ending;
        }
        if (file)
            std::fwrite(line.data(), 1, line.size(), file);
        else
            Con::printf("%s", line.c_str());
    }
    if (file)
        std::fclose(file);
}

void Dictionary::deleteVariables(const char* pattern) {
    // The entries are collected first because remove() unlinks and releases them, which would
    // break a walk through the buckets.
    std::vector<Entry*> all;
    getEntries(all);
    for (Entry* e : all)
        if (FindMatch::isMatch(pattern, e->mName, false))
            remove(e);
}

//------------------------------------------------------------------------------
// Evaluation state

ExprEvalState::ExprEvalState() : mGlobals(this) {}

ExprEvalState::~ExprEvalState() {
    // Frames are popped before the pool is emptied, so that a dictionary popFrame() hands to the
    // pool is deleted too.
    while (!mFrames.empty())
        popFrame();
    for (Dictionary* d : mFramePool)
        delete d;
}

void ExprEvalState::warnUndefinedVariable(StringTableEntry name) {
    Con::warnf(ConsoleLogEntry::ScriptReport, "Variable referenced before assignment: %s", name);
}

void ExprEvalState::selectLocalWithoutFrame(StringTableEntry name) {
    // Clears the selection, so that what follows does not act on the variable selected before.
    mCurrentVariable = nullptr;
    Con::warnf(ConsoleLogEntry::ScriptReport, "Accessing local variable in global scope... failed: %s", name);
}

void ExprEvalState::pushFrameRef(S32 index) {
    // The new frame shares the variable table of the frame at index, so code run in it reads and
    // sets that frame's locals. Deleting it leaves the table alone, as it is not the owner. The
    // index is not checked and must name an existing frame.
    Dictionary* d = new Dictionary(this, mFrames[index]);
    mFrames.push_back(d);
}
