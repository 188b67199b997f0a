/*
 * Keeps the linked list of class records and turns the field declarations of each class into
 * packed, shared tables searched by interned name. Records are linked through registerClassRep;
 * initialize then runs init() on each, while addField, addGroup, removeField and their kin edit
 * one shared temporary list that is stored before the next class begins. It also numbers the
 * classes of each net group and type, which create uses to make an object from ids. Field records,
 * lists and indexes live in one arena, so shutdown must clear the records' pointers along with it.
 * The validators at the end check members and name the field at fault by its place in the list.
 */
#include "sim/consoleObject.h"

#include "console/console.h"
#include "console/consoleInternal.h"
#include "sim/simObject.h"
#include "sim/textConvert.h"
#include "sim/typeValidators.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

AbstractClassRep* AbstractClassRep::classLinkList = nullptr;
bool AbstractClassRep::initialized = false;
// Each filled entry is an array allocated by initialize and freed by shutdown, with a class's id
// for that group as its index. An entry with no classes stays null and its count stays 0.
AbstractClassRep** AbstractClassRep::classTable[NetClassGroupsCount][NetClassTypesCount] = {};
U32 AbstractClassRep::NetClassCount[NetClassGroupsCount][NetClassTypesCount] = {};
U32 AbstractClassRep::NetClassBitSize[NetClassGroupsCount][NetClassTypesCount] = {};
U32 AbstractClassRep::classCRC[NetClassGroupsCount] = {0xFFFFFFFF, 0, 0, 0};

// Building a record does not link it; registerClassRep does that. The ids stay -1 until initialize
// numbers the class, and remain -1 in groups outside its mask.
AbstractClassRep::AbstractClassRep(const char* name, U32 groupMask, S32 netType, S32 eventDirection,
                                   AbstractClassRep* parent)
    : mGroupMask(groupMask), mNetType(netType), mEventDirection(eventDirection), mClassName(name),
      mParentClass(parent) {
    for (S32& id : mClassId)
        id = -1;
}

void AbstractClassRep::registerClassRep(AbstractClassRep* rep) {
    registerSimClasses();
    if (!rep || rep->mRegistered)
        return;
    // The flag keeps a record from being linked twice. Linking the head again would point its
    // mNextClass at itself, and every walk of the list would then run forever.
    rep->mRegistered = true;
    rep->mNextClass = classLinkList;
    classLinkList = rep;
}

void classLinkToParent(const AbstractClassRep* rep, const AbstractClassRep* parent) {
    if (rep && parent)
        Con::classLinkNamespaces(parent->getNameSpace(), rep->getNameSpace());
}

namespace {

// Hashes the address of the name, not its letters, so only interned names can be found. The mask
// must be a power of two less one, and buildIndex and findField must both use this function or
// lookups would start at the wrong slot.
inline U32 fieldSlot(const char* name, U32 mask) {
    return U32((reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B1u) & mask;
}

// The stored fields and field lists with their indexes, packed one after another into blocks that
// live until shutdown: start-up stores a few hundred fields and some forty lists, and packed they
// fill few pages.
class FieldArena {
public:
    // Room for count values of T, left for the caller to fill.
    template <class T> T* make(size_t count) {
        // clear() releases raw bytes and runs no destructors, so only types that need none may be
        // stored here.
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        // Rounds the size up so that the next allocation stays aligned. With an alignment of 16, a
        // request of 40 bytes takes (40 + 15) & ~15 = 48.
        size_t bytes = (count * sizeof(T) + kAlign - 1) & ~(kAlign - 1);
        if (bytes > kBlock) {
            // A block of its own, kept behind the current one.
            mBlocks.insert(mBlocks.end() - (mBlocks.empty() ? 0 : 1),
                           std::make_unique_for_overwrite<unsigned char[]>(bytes));
            // The new block is the last one only if it is the sole block; otherwise it was put
            // just before the last. The current block must stay at the back because mUsed
            // describes that one.
            return reinterpret_cast<T*>(mBlocks.size() == 1 ? mBlocks.back().get() : mBlocks[mBlocks.size() - 2].get());
        }
        // mUsed equals kBlock when the only block is an oversized one, so this test opens a normal
        // block instead of writing into it. Whatever is left at the end of the former block stays
        // unused.
        if (mBlocks.empty() || bytes > kBlock - mUsed) {
            mBlocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlock));
            mUsed = 0;
        }
        T* made = reinterpret_cast<T*>(mBlocks.back().get() + mUsed);
        mUsed += bytes;
        return made;
    }
    // Ends the life of every pointer make() has given out, so whoever still holds one must drop it
    // as well.
    void clear() {
        mBlocks.clear();
        mUsed = kBlock;
    }

private:
    static constexpr size_t kBlock = 16384;
    static constexpr size_t kAlign = alignof(std::max_align_t);
    std::vector<std::unique_ptr<unsigned char[]>> mBlocks;
    size_t mUsed = kBlock;
};
FieldArena gFieldArena;

// One stored field list with its index, shared by every class whose declarations equal it.
struct StoredFields {
    // Null for an empty list, whose index is null too. The memory belongs to the arena, so copying
    // a StoredFields copies only pointers.
    const AbstractClassRep::Field* const* fields = nullptr;
    U32 count = 0;
    const U16* index = nullptr;
    U32 indexMask = 0;
};
std::vector<StoredFields> gStoredFields;

// Texts are compared by address, which is enough because they are interned. Every member that can
// differ must be compared here, or two different declarations would share one record. Comparing
// validators by address keeps apart the copies made for different places in a list.
bool sameField(const AbstractClassRep::Field& a, const AbstractClassRep::Field& b) {
    return a.fieldName == b.fieldName && a.groupName == b.groupName && a.docText == b.docText &&
           a.groupExpanded == b.groupExpanded && a.fieldType == b.fieldType && a.fieldOffset == b.fieldOffset &&
           a.elementCount == b.elementCount && a.enumTable == b.enumTable && a.flagMask == b.flagMask &&
           a.validator == b.validator && a.setFn == b.setFn && a.getFn == b.getFn;
}

// Every distinct field declared, stored once. Most of a class's declarations repeat its
// parent's, so the lists hold about four times as many fields as there are distinct ones.
class FieldStore {
public:
    // The stored field equal to field, stored now if there is none yet. The table that finds
    // them is dropped once the class records have initialised, and made again if a field is
    // declared later.
    const AbstractClassRep::Field* intern(const AbstractClassRep::Field& field) {
        // Keeps at least half the slots free, so the probe below always reaches a free one and
        // ends. With 1024 slots, the first call made with 512 fields stored doubles the table.
        if (2 * (mCount + 1) > mTable.size())
            grow();
        U32 mask = U32(mTable.size() - 1);
        for (U32 slot = hashOf(field) & mask;; slot = (slot + 1) & mask) {
            if (!mTable[slot]) {
                AbstractClassRep::Field* stored = gFieldArena.make<AbstractClassRep::Field>(1);
                *stored = field;
                mTable[slot] = stored;
                mCount++;
                return stored;
            }
            if (sameField(*mTable[slot], field))
                return mTable[slot];
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() would not. The fields
    // themselves stay in the arena, so an equal field declared later is stored a second time.
    void dropTable() {
        std::vector<const AbstractClassRep::Field*>().swap(mTable);
        mCount = 0;
    }

private:
    // Enough for the fields the program's own classes declare, so start-up never grows it.
    static constexpr size_t kInitialSlots = 1024;

    // Uses only some of the members. Equal fields still hash alike, and fields that differ only in
    // the others share a starting slot and are told apart by sameField.
    static U32 hashOf(const AbstractClassRep::Field& field) {
        uintptr_t key = (reinterpret_cast<uintptr_t>(field.fieldName) >> 3) ^
                        (reinterpret_cast<uintptr_t>(field.groupName) >> 1) ^ (uintptr_t(field.fieldOffset) << 7) ^
                        uintptr_t(U32(field.fieldType));
        return U32((key * 0x9E3779B97F4A7C15ull) >> 32);
    }
    void grow() {
        std::vector<const AbstractClassRep::Field*> old(mTable.empty() ? kInitialSlots : 2 * mTable.size(), nullptr);
        // Until this swap, old is the new, empty table; afterwards it holds the former entries.
        // They must be placed again because their slots depend on the mask, but need no comparison
        // since they are already distinct.
        old.swap(mTable);
        U32 mask = U32(mTable.size() - 1);
        for (const AbstractClassRep::Field* field : old) {
            if (!field)
                continue;
            U32 slot = hashOf(*field) & mask;
            while (mTable[slot])
                slot = (slot + 1) & mask;
            mTable[slot] = field;
        }
    }

    std::vector<const AbstractClassRep::Field*> mTable;
    size_t mCount = 0;
};
FieldStore gFieldStore;

// Positions plus one (0 marks a free slot) of the first field of each name, or none for a list
// too long for the positions (findField then walks the list).
void buildIndex(StoredFields& stored) {
    // Position plus one has to fit in a U16. Without an index the record keeps a null mFieldIndex,
    // which findField takes as the sign to walk the list.
    if (stored.count == 0 || stored.count >= 0xFFFF)
        return;
    // The size is a power of two, as the mask needs, and at least twice the count, so that probes
    // end at a free slot. For 20 fields it goes 8, 16, 32, 64 and stops at 64.
    U32 size = 8;
    while (size < 2 * stored.count)
        size *= 2;
    U16* index = gFieldArena.make<U16>(size);
    std::fill(index, index + size, U16(0));
    for (U32 i = 0; i < stored.count; i++) {
        const char* name = stored.fields[i]->fieldName;
        U32 slot = fieldSlot(name, size - 1);
        // Stops at a free slot or at an entry with the same name. In the second case the earlier
        // entry stays, so a repeated name resolves to its first declaration, just as the plain
        // walk in findField would.
        for (; index[slot]; slot = (slot + 1) & (size - 1))
            if (stored.fields[index[slot] - 1]->fieldName == name)
                break;
        if (!index[slot])
            index[slot] = U16(i + 1);
    }
    stored.index = index;
    stored.indexMask = size - 1;
}

// The stored list equal to fields, made when there is none yet.
const StoredFields& storeFields(const AbstractClassRep::FieldDeclList& fields) {
    // Compares the pointers, not the fields. That works because gFieldStore gives equal
    // declarations the same address as long as its table is kept, which covers the whole run over
    // the classes.
    for (const StoredFields& stored : gStoredFields)
        if (stored.count == fields.size() && std::equal(fields.begin(), fields.end(), stored.fields))
            return stored;
    StoredFields stored;
    stored.count = U32(fields.size());
    if (!fields.empty()) {
        const AbstractClassRep::Field** copy = gFieldArena.make<const AbstractClassRep::Field*>(fields.size());
        std::copy(fields.begin(), fields.end(), copy);
        stored.fields = copy;
    }
    buildIndex(stored);
    gStoredFields.push_back(stored);
    // The reference holds only until the next list is added, since the vector may move its
    // elements. The caller therefore takes a copy.
    return gStoredFields.back();
}

// While the class records initialise, every class declares its parents' fields again, from the
// same literal texts. A small table of the entry last given for a text at a given address skips
// the shared string table (and its lock) for those repeats. The entry is checked against the
// text each time, so a text that has changed at that address is interned afresh; a hit gives
// what interning would, since the first entry matching a text never changes.
class FieldNameMemo {
public:
    StringTableEntry intern(const char* text) {
        Slot& slot = mSlots[slotOf(text, nullptr)];
        // The suffix test keeps plain texts apart from group markers, which share these slots. The
        // exact comparison comes first as the cheap, usual case; the second accepts an entry that
        // was first interned in another case.
        if (slot.text == text && !slot.suffix && (dStrcmp(slot.entry, text) == 0 || dStricmp(slot.entry, text) == 0))
            return slot.entry;
        StringTableEntry entry = Con::intern(text, false);
        slot = Slot{text, nullptr, entry};
        return entry;
    }

    // The interned group marker name: the group name with spaces as underscores, then suffix.
    template <class Build> StringTableEntry marker(const char* group, const char* suffix, Build build) {
        // The slot is found by the addresses of both texts, and build runs only on a miss. A miss
        // overwrites whatever the slot held, which costs a repeated lookup later but never a wrong
        // answer.
        Slot& slot = mSlots[slotOf(group, suffix)];
        if (slot.text == group && slot.suffix == suffix && markerMatches(slot.entry, group, suffix))
            return slot.entry;
        StringTableEntry entry = build();
        slot = Slot{group, suffix, entry};
        return entry;
    }

private:
    struct Slot {
        const char* text = nullptr;
        const char* suffix = nullptr;
        StringTableEntry entry = nullptr;
    };
    static constexpr U32 kSlots = 256;

    static U32 slotOf(const char* text, const char* suffix) {
        // Shifting a 32-bit product right by 24 leaves 8 bits, 0 to 255, which matches kSlots. The
        // two have to change together.
        return U32(((uintptr_t(text) >> 2) ^ (uintptr_t(suffix) >> 4)) * 0x9E3779B1u) >> 24;
    }
    static char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
    // Compares without building the marker: "My Group" with "_begingroup" matches the entry
    // "my_group_begingroup". An entry shorter than the group fails at its terminating zero, so
    // nothing beyond it is read.
    static bool markerMatches(const char* entry, const char* group, const char* suffix) {
        for (; *group; ++group, ++entry)
            if (fold(*entry) != fold(*group == ' ' ? '_' : *group))
                return false;
        return dStricmp(entry, suffix) == 0;
    }

    Slot mSlots[kSlots];
};

// Points at a local of initialize while the classes declare their fields and is null at other
// times, when texts go straight to Con::intern.
FieldNameMemo* gFieldNameMemo = nullptr;

StringTableEntry internFieldText(const char* text) {
    return gFieldNameMemo ? gFieldNameMemo->intern(text) : Con::intern(text, false);
}

// Network object, then datablock, then event; within one type the byte order of the names.
bool acrLess(const AbstractClassRep* a, const AbstractClassRep* b) {
    if (a->getNetType() != b->getNetType())
        return a->getNetType() < b->getNetType();
    return std::strcmp(a->getClassName(), b->getClassName()) < 0;
}

} // namespace

// Gives the bits needed for the values 0 to count, one more than the ids 0 to count - 1 need. A
// count of 5 gives pow2 = 8 and 3 bits, a count of 8 gives 16 and 4 bits, and a count of 0 gives 0
// bits.
U32 AbstractClassRep::getBitSize(U32 count) {
    U32 pow2 = 1;
    while (pow2 < count + 1)
        pow2 <<= 1;
    U32 bits = 0;
    while ((1u << bits) < pow2)
        ++bits;
    return bits;
}

void AbstractClassRep::initialize() {
    if (initialized)
        return;
    registerSimClasses();

    // A separate pass, so that every class has had its namespace looked up before the first init()
    // runs, whatever the order of the list.
    for (AbstractClassRep* walk = classLinkList; walk; walk = walk->mNextClass) {
        walk->mClassNamespace = Con::lookupNamespace(Con::intern(walk->mClassName, false));
        if (walk->mClassNamespace)
            walk->mClassNamespace->mClassRecord = walk;
    }

    // One buffer big enough for the longest list, rather than one grown by doubling for it, and
    // given back afterwards so that later allocations reuse its pages.
    FieldDeclList& temp = ConsoleObject::tempFieldList();
    temp.reserve(256);
    FieldNameMemo memo;
    gFieldNameMemo = &memo;
    for (AbstractClassRep* walk = classLinkList; walk; walk = walk->mNextClass) {
        // The list is shared by all classes, so leftovers from one would become fields of the
        // next.
        temp.clear();
        walk->init();
        // The records point at the stored list, which never moves: gStoredFields only holds
        // copies of where it is.
        StoredFields stored = storeFields(temp);
        walk->mFieldList.mData = stored.fields;
        walk->mFieldList.mSize = stored.count;
        walk->mFieldIndex = stored.index;
        walk->mFieldIndexMask = stored.indexMask;
        temp.clear();
    }
    // The memo dies when this function returns, so the pointer must not outlive the loop.
    gFieldNameMemo = nullptr;
    gFieldStore.dropTable();
    FieldDeclList().swap(temp);

    for (U32 group = 0; group < NetClassGroupsCount; group++) {
        for (U32 type = 0; type < NetClassTypesCount; type++) {
            std::vector<AbstractClassRep*> found;
            // A class gets an id in each group whose bit is in its mask: a mask of 5 puts it in
            // groups 0 and 2, and the two ids may differ.
            for (AbstractClassRep* walk = classLinkList; walk; walk = walk->mNextClass)
                if (walk->mNetType == S32(type) && (walk->mGroupMask & (1u << group)))
                    found.push_back(walk);
            NetClassCount[group][type] = U32(found.size());
            if (found.empty())
                continue;
            // Sorting by name makes the ids depend on the set of classes, not on the order in
            // which they were linked. Adding or renaming a class can shift the ids of others.
            std::sort(found.begin(), found.end(), acrLess);
            classTable[group][type] = new AbstractClassRep*[found.size()];
            for (size_t i = 0; i < found.size(); i++) {
                classTable[group][type][i] = found[i];
                found[i]->mClassId[group] = S32(i);
            }
            NetClassBitSize[group][type] = getBitSize(U32(found.size()));
        }
    }
    initialized = true;
}

void AbstractClassRep::shutdown() {
    for (U32 group = 0; group < NetClassGroupsCount; group++) {
        for (U32 type = 0; type < NetClassTypesCount; type++) {
            delete[] classTable[group][type];
            classTable[group][type] = nullptr;
            NetClassCount[group][type] = 0;
            NetClassBitSize[group][type] = 0;
        }
    }
    // The records stay linked and registered, so initialize can run again. Their pointers into the
    // arena are reset here, before the arena is cleared.
    for (AbstractClassRep* walk = classLinkList; walk; walk = walk->mNextClass) {
        walk->mFieldList = FieldList();
        walk->mFieldIndex = nullptr;
        walk->mFieldIndexMask = 0;
        for (S32& id : walk->mClassId)
            id = -1;
    }
    gStoredFields.clear();
    // The table points at fields in the arena. If it survived, the next intern would compare
    // against freed memory.
    gFieldStore.dropTable();
    gFieldArena.clear();
    initialized = false;
}

// Matches the exact case of the name. It walks the linked list, not the id tables, so it also
// finds classes that have no id in any group.
ConsoleObject* AbstractClassRep::create(const char* className) {
    if (!className)
        return nullptr;
    for (AbstractClassRep* walk = classLinkList; walk; walk = walk->mNextClass)
        if (std::strcmp(walk->mClassName, className) == 0)
            return walk->create();
    return nullptr;
}

ConsoleObject* AbstractClassRep::create(U32 groupId, U32 typeId, U32 classId) {
    if (groupId >= NetClassGroupsCount || typeId >= NetClassTypesCount)
        return nullptr;
    // Ids beyond the count give null, as does any id before initialize or after shutdown, when the
    // counts are 0.
    if (classId >= NetClassCount[groupId][typeId] || !classTable[groupId][typeId])
        return nullptr;
    AbstractClassRep* rep = classTable[groupId][typeId][classId];
    return rep ? rep->create() : nullptr;
}

// The name must be an interned entry, since it is compared by address; the same letters held
// elsewhere give null.
const AbstractClassRep::Field* AbstractClassRep::findField(const char* name) const {
    if (!mFieldIndex) {
        for (const Field& field : mFieldList)
            if (field.fieldName == name)
                return &field;
        return nullptr;
    }
    // Indexed positions are stored plus one, hence the - 1 below. A 0 ends the search, and there
    // is always one because buildIndex leaves at least half the slots free.
    for (U32 slot = fieldSlot(name, mFieldIndexMask); mFieldIndex[slot]; slot = (slot + 1) & mFieldIndexMask) {
        const Field& field = mFieldList[mFieldIndex[slot] - 1];
        if (field.fieldName == name)
            return &field;
    }
    return nullptr;
}

//-----------------------------------------------------------------------------

const char* ConsoleObject::getClassName() const {
    AbstractClassRep* rep = getClassRep();
    return rep ? rep->getClassName() : "";
}

const AbstractClassRep::FieldList& ConsoleObject::getFieldList() const {
    // Static, so that the reference returned for an object without a record stays valid after the
    // call.
    static const AbstractClassRep::FieldList empty;
    AbstractClassRep* rep = getClassRep();
    return rep ? rep->mFieldList : empty;
}

const AbstractClassRep::Field* ConsoleObject::findField(const char* name) const {
    AbstractClassRep* rep = getClassRep();
    return rep ? rep->findField(name) : nullptr;
}

S32 ConsoleObject::getClassId(U32 group) const {
    AbstractClassRep* rep = getClassRep();
    return rep ? rep->getClassId(group) : -1;
}

AbstractClassRep::FieldDeclList& ConsoleObject::tempFieldList() {
    static AbstractClassRep::FieldDeclList sg_tempFieldList;
    return sg_tempFieldList;
}

// This and defaultProtectedGetFn are given to plain fields, deprecated fields and group markers,
// so those carry callbacks that can be called without a null test.
bool defaultProtectedSetFn(void*, const char*) {
    return true;
}

const char* defaultProtectedGetFn(void*, const char* data) {
    return data;
}

namespace {

const char* internOrNull(const char* text) {
    return text ? internFieldText(text) : nullptr;
}

// Fills in what all kinds of field share. Callers that need a validator or callbacks of their own
// set them on the result before declare(), because a stored field is shared and constant.
AbstractClassRep::Field makeField(const char* name, S32 type, std::size_t offset, U32 elementCount, EnumTable* table,
                                  const char* docs) {
    AbstractClassRep::Field f;
    f.fieldName = internFieldText(name);
    f.docText = internOrNull(docs);
    f.fieldType = type;
    f.fieldOffset = U32(offset);
    f.elementCount = elementCount;
    f.enumTable = table;
    f.setFn = defaultProtectedSetFn;
    f.getFn = defaultProtectedGetFn;
    return f;
}

// Group name with spaces as underscores, then the suffix. Names of any length fit: the usual
// short ones are built on the stack, longer ones in a string.
const char* buildMarkerName(const char* groupName, const char* suffix);

const char* markerName(const char* groupName, const char* suffix) {
    // A null group name bypasses the memo, which reads the letters of the name; buildMarkerName
    // treats null as empty text.
    if (gFieldNameMemo && groupName)
        return gFieldNameMemo->marker(groupName, suffix, [&] { return buildMarkerName(groupName, suffix); });
    return buildMarkerName(groupName, suffix);
}

const char* buildMarkerName(const char* groupName, const char* suffix) {
    const char* group = groupName ? groupName : "";
    const size_t groupLen = std::strlen(group);
    const size_t suffixLen = std::strlen(suffix);
    char small[256];
    std::string large;
    char* name = small;
    // The terminating zero needs a place too, so 255 characters still fit the stack buffer and 256
    // go to the string.
    if (groupLen + suffixLen >= sizeof small) {
        large.resize(groupLen + suffixLen);
        name = large.data();
    }
    std::replace_copy(group, group + groupLen, name, ' ', '_');
    std::memcpy(name + groupLen, suffix, suffixLen + 1);
    // Returns the interned entry and not name, whose storage ends with this call.
    return Con::intern(name, false);
}

// Stores the declaration (once for all classes) and appends it to the class's list.
void declare(const AbstractClassRep::Field& field) {
    // The list holds pointers to fields that other classes may share. To alter one, copy it,
    // change the copy and intern that, as removeField does.
    ConsoleObject::tempFieldList().push_back(gFieldStore.intern(field));
}

} // namespace

void ConsoleObject::addField(const char* name, S32 type, std::size_t offset, const char* docs) {
    declare(makeField(name, type, offset, 1, nullptr, docs));
}

void ConsoleObject::addField(const char* name, S32 type, std::size_t offset, U32 elementCount, EnumTable* table,
                             const char* docs) {
    declare(makeField(name, type, offset, elementCount, table, docs));
}

void ConsoleObject::addProtectedField(const char* name, S32 type, std::size_t offset,
                                      AbstractClassRep::SetDataNotify setFn, AbstractClassRep::GetDataNotify getFn,
                                      const char* docs) {
    addProtectedField(name, type, offset, setFn, getFn, 1, nullptr, docs);
}

void ConsoleObject::addProtectedField(const char* name, S32 type, std::size_t offset,
                                      AbstractClassRep::SetDataNotify setFn, AbstractClassRep::GetDataNotify getFn,
                                      U32 elementCount, EnumTable* table, const char* docs) {
    AbstractClassRep::Field f = makeField(name, type, offset, elementCount, table, docs);
    f.setFn = setFn;
    f.getFn = getFn;
    declare(f);
}

void ConsoleObject::addFieldV(const char* name, S32 type, std::size_t offset, TypeValidator* validator,
                              const char* docs) {
    AbstractClassRep::Field f = makeField(name, type, offset, 1, nullptr, docs);
    // The size before declare() appends is the place this field will take: after 12 entries the
    // validator is asked for index 12. Group markers and deprecated fields count as places too.
    f.validator = validator ? validator->forField(S32(tempFieldList().size())) : nullptr;
    declare(f);
}

void ConsoleObject::addDepricatedField(const char* name) {
    // The entry has no storage behind it: offset and element count are 0, and the type alone marks
    // it.
    declare(makeField(name, AbstractClassRep::FieldTypeDeprecated, 0, 0, nullptr, nullptr));
}

// Groups are entries in the same list as the fields, so order matters: the marker goes in before
// the fields of the group. The field name carries the suffix and underscores, while groupName
// keeps the spaces as given.
void ConsoleObject::addGroup(const char* groupName, const char* docs) {
    AbstractClassRep::Field f;
    f.fieldName = markerName(groupName, "_begingroup");
    f.groupName = internOrNull(groupName);
    f.docText = internOrNull(docs);
    f.fieldType = AbstractClassRep::FieldTypeGroupBegin;
    f.setFn = defaultProtectedSetFn;
    f.getFn = defaultProtectedGetFn;
    declare(f);
}

void ConsoleObject::endGroup(const char* groupName) {
    AbstractClassRep::Field f;
    f.fieldName = markerName(groupName, "_endgroup");
    f.groupName = internOrNull(groupName);
    f.fieldType = AbstractClassRep::FieldTypeGroupEnd;
    f.setFn = defaultProtectedSetFn;
    f.getFn = defaultProtectedGetFn;
    declare(f);
}

// Takes out the first entry whose name matches, ignoring case, and returns false if there is none.
// Only the list being built changes, so a class can drop an inherited field without affecting its
// parent's stored list.
bool ConsoleObject::removeField(const char* name) {
    AbstractClassRep::FieldDeclList& list = tempFieldList();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (textEqualNoCase((*it)->fieldName, name)) {
            const size_t at = size_t(it - list.begin());
            list.erase(it);
            // The later fields move one place down, and a validator names its field by place.
            for (size_t i = at; i < list.size(); ++i)
                if (list[i]->validator) {
                    // The stored field may belong to other classes' lists, so a copy is changed
                    // and interned. Removing entry 4 moves a validated field from place 9 to 8,
                    // and its validator must then be the one for index 8.
                    AbstractClassRep::Field moved = *list[i];
                    moved.validator = moved.validator->origin()->forField(S32(i));
                    list[i] = gFieldStore.intern(moved);
                }
            return true;
        }
    }
    return false;
}

//-----------------------------------------------------------------------------
// Validators

TypeValidator* TypeValidator::forField(S32 index) {
    // A validator remembers a single place, yet derived classes may declare the same field at
    // another. The first call claims this object for its index; a call for a different index gets
    // a clone.
    if (!mPlaced || fieldListIndex == index) {
        mPlaced = true;
        fieldListIndex = index;
        return this;
    }
    // Reusing the copy keeps its address the same for the same place, so sameField still sees
    // equal declarations and the lists can be shared.
    for (const std::unique_ptr<TypeValidator>& copy : mCopies)
        if (copy->fieldListIndex == index)
            return copy.get();
    // This validator owns its clones, and they live as long as it does. Callers may keep the raw
    // pointer, since growing the vector moves the owners and not the clones.
    mCopies.emplace_back(clone());
    mCopies.back()->mPlaced = true;
    mCopies.back()->mOrigin = this;
    mCopies.back()->fieldListIndex = index;
    return mCopies.back().get();
}

void TypeValidator::consoleError(SimObject* object, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and a terminating zero.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);

    const char* fieldName = "";
    if (object) {
        const AbstractClassRep::FieldList& list = object->getFieldList();
        // The place refers to the list of the object's own class, which is why each place needs
        // its own validator. Without an object, or with a place outside the list, the name is left
        // empty.
        if (fieldListIndex >= 0 && size_t(fieldListIndex) < list.size())
            fieldName = list[size_t(fieldListIndex)].fieldName;
    }
    Con::warnf("%s - %s(%d) - invalid value for %s: %s", object ? object->getClassName() : "",
               object && object->getName() ? object->getName() : "unnamed", object ? int(object->getId()) : 0,
               fieldName, buffer);
}

// Judges the text without storing anything. On failure it names the value by the caller's what, so
// it needs neither an object nor a place in a field list.
bool FLowerBoundValidator::acceptsText(SimObject*, const char* what, const char* text) {
    if (accepts(textToFloat(text)))
        return true;
    Con::errorf("%s must be %s %g, not \"%s\"", what, inclusive ? "at least" : "greater than", double(bound), text);
    return false;
}

void FRangeValidator::validateType(SimObject* object, void* member) {
    F32& v = *static_cast<F32*>(member);
    if (v < minValue || v > maxValue) {
        consoleError(object, "Must be between %g and %g", double(minValue), double(maxValue));
        // After the report the member is moved to the nearer limit: with limits 0 and 1, 1.5
        // becomes 1 and -2 becomes 0.
        v = v < minValue ? minValue : maxValue;
    }
}

void IRangeValidator::validateType(SimObject* object, void* member) {
    S32& v = *static_cast<S32*>(member);
    if (v < minValue || v > maxValue) {
        consoleError(object, "Must be between %d and %d", int(minValue), int(maxValue));
        v = v < minValue ? minValue : maxValue;
    }
}

void IRangeValidatorScaled::validateType(SimObject* object, void* member) {
    S32& v = *static_cast<S32*>(member);
    // The member itself is divided before the check, so the limits apply to the quotient and each
    // further call divides again. With a divisor of 32, 100 becomes 3 and -100 becomes -3, as
    // integer division drops the fraction. A divisor of 0 means no scaling.
    if (divisor != 0)
        v /= divisor;
    if (v < minValue || v > maxValue) {
        consoleError(object, "Scaled value must be between %d and %d", int(minValue), int(maxValue));
        v = v < minValue ? minValue : maxValue;
    }
}
