// The class registry: one record per script-visible class, with its persistent fields, its
// script namespace and the small per-group ids that networking uses.
//
// Records are registered in one explicit order (`AbstractClassRep::registerClassRep`), never by
// the accident of static-initialisation order, so class lists and ids are the same every run.
#pragma once

#include "platform/types.h"
#include "sim/bitSet.h"

#include <compare>
#include <cstddef>
#include <iterator>
#include <vector>

class Namespace;
class ConsoleObject;
class SimObject;
struct EnumTable;
class TypeValidator;

class AbstractClassRep {
public:
    enum NetClassTypes { NetClassTypeObject = 0, NetClassTypeDataBlock, NetClassTypeEvent, NetClassTypesCount };
    enum NetClassGroups {
        NetClassGroupGame = 0,
        NetClassGroupCommunity,
        NetClassGroup3rdParty,
        NetClassGroup4,
        NetClassGroupsCount
    };
    enum { NetTypeNone = -1, NetTypeObject = 0, NetTypeDataBlock = 1, NetTypeEvent = 2 };

    enum FieldTypes { FieldTypeDeprecated = -1, FieldTypeGroupEnd = -2, FieldTypeGroupBegin = -3 };

    typedef bool (*SetDataNotify)(void* obj, const char* data);
    typedef const char* (*GetDataNotify)(void* obj, const char* data);

    struct Field {
        const char* fieldName = nullptr;
        const char* groupName = nullptr;
        const char* docText = nullptr;
        bool groupExpanded = false;
        S32 fieldType = 0;
        U32 fieldOffset = 0;
        U32 elementCount = 0;
        EnumTable* enumTable = nullptr;
        BitSet32 flagMask;
        TypeValidator* validator = nullptr;
        SetDataNotify setFn = nullptr;
        GetDataNotify getFn = nullptr;
    };
    // The declarations a class makes while its record initialises, each stored once as it is
    // declared.
    typedef std::vector<const Field*> FieldDeclList;

    // A class's fields in declaration order, read-only. A class declares its parent's fields
    // again, so every distinct field is stored once and the lists point at the stored fields;
    // classes whose declarations come out the same (a class that adds no fields to its
    // parent's) share one list.
    class FieldList {
    public:
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = Field;
            using difference_type = std::ptrdiff_t;
            using pointer = const Field*;
            using reference = const Field&;

            const_iterator() = default;
            explicit const_iterator(const Field* const* at) : mAt(at) {}
            reference operator*() const { return **mAt; }
            pointer operator->() const { return *mAt; }
            reference operator[](difference_type n) const { return *mAt[n]; }
            const_iterator& operator++() {
                ++mAt;
                return *this;
            }
            const_iterator operator++(int) { return const_iterator(mAt++); }
            const_iterator& operator--() {
                --mAt;
                return *this;
            }
            const_iterator operator--(int) { return const_iterator(mAt--); }
            const_iterator& operator+=(difference_type n) {
                mAt += n;
                return *this;
            }
            const_iterator& operator-=(difference_type n) {
                mAt -= n;
                return *this;
            }
            friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
            friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
            friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b) { return a.mAt - b.mAt; }
            friend bool operator==(const_iterator a, const_iterator b) { return a.mAt == b.mAt; }
            friend auto operator<=>(const_iterator a, const_iterator b) { return a.mAt <=> b.mAt; }

        private:
            const Field* const* mAt = nullptr;
        };
        using value_type = Field;
        using iterator = const_iterator;

        const_iterator begin() const { return const_iterator(mData); }
        const_iterator end() const { return const_iterator(mData + mSize); }
        const Field* const* data() const { return mData; }
        size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        const Field& operator[](size_t i) const { return *mData[i]; }

    private:
        friend class AbstractClassRep;
        const Field* const* mData = nullptr;
        size_t mSize = 0;
    };

protected:
    U32 mGroupMask;
    S32 mNetType;
    S32 mEventDirection;
    S32 mClassId[NetClassGroupsCount];
    const char* mClassName;
    AbstractClassRep* mNextClass = nullptr;
    AbstractClassRep* mParentClass;
    Namespace* mClassNamespace = nullptr;
    bool mRegistered = false;

    // Field lookup by interned name: open addressing over positions in mFieldList plus one (0 is
    // free), the first field of each name; stored with the list it indexes.
    const U16* mFieldIndex = nullptr;
    U32 mFieldIndexMask = 0;

public:
    FieldList mFieldList;

    static AbstractClassRep* classLinkList;
    static bool initialized;
    static AbstractClassRep** classTable[NetClassGroupsCount][NetClassTypesCount];
    static U32 NetClassCount[NetClassGroupsCount][NetClassTypesCount];
    static U32 NetClassBitSize[NetClassGroupsCount][NetClassTypesCount];
    static U32 classCRC[NetClassGroupsCount];

    AbstractClassRep(const char* name, U32 groupMask, S32 netType, S32 eventDirection, AbstractClassRep* parent);
    virtual ~AbstractClassRep() = default;

    virtual ConsoleObject* create() const = 0;
    virtual void init() const = 0;

    // Pushes the record at the head of the class list; registering it again does nothing.
    // The object model's own classes are always registered first, in their fixed order.
    static void registerClassRep(AbstractClassRep* rep);
    // Registers the object model's classes; later calls do nothing.
    static void registerSimClasses();
    // Links namespaces, builds field lists and assigns network class ids, once.
    static void initialize();
    // Undoes initialize (tables, ids, field lists) so that a test can run it again.
    static void shutdown();

    static ConsoleObject* create(const char* className);
    // Range-checked: an id from outside (a packet) at or past the class count gives null.
    static ConsoleObject* create(U32 groupId, U32 typeId, U32 classId);

    const char* getClassName() const { return mClassName; }
    Namespace* getNameSpace() const { return mClassNamespace; }
    AbstractClassRep* getParentClass() const { return mParentClass; }
    AbstractClassRep* getNextClass() const { return mNextClass; }
    S32 getClassId(U32 group) const { return group < NetClassGroupsCount ? mClassId[group] : -1; }
    U32 getGroupMask() const { return mGroupMask; }
    S32 getNetType() const { return mNetType; }
    S32 getEventDirection() const { return mEventDirection; }
    static AbstractClassRep* getClassList() { return classLinkList; }
    // Bits needed to write any id from 0 to count inclusive.
    static U32 getBitSize(U32 count);
    static U32 getClassCRC(U32 group) { return group < NetClassGroupsCount ? classCRC[group] : 0; }

    const Field* findField(const char* name) const;
};

// Record of a concrete class T; one static instance per class, T::dynClassRep.
template <class T> class ConcreteClassRep : public AbstractClassRep {
public:
    ConcreteClassRep(const char* name, U32 groupMask, S32 netType, S32 eventDirection, AbstractClassRep* parent)
        : AbstractClassRep(name, groupMask, netType, eventDirection, parent) {}

    ConsoleObject* create() const override { return new T; }
    void init() const override;
};

bool defaultProtectedSetFn(void* obj, const char* data);
const char* defaultProtectedGetFn(void* obj, const char* data);

class ConsoleObject {
public:
    virtual AbstractClassRep* getClassRep() const { return nullptr; }
    virtual ~ConsoleObject() = default;

    static AbstractClassRep* getStaticClassRep() { return nullptr; }
    static AbstractClassRep* getParentStaticClassRep() { return nullptr; }
    static void initPersistFields() {}
    static void consoleInit() {}

    const char* getClassName() const;
    const AbstractClassRep::FieldList& getFieldList() const;
    const AbstractClassRep::Field* findField(const char* name) const;
    S32 getClassId(U32 group) const;

    static ConsoleObject* create(const char* className) { return AbstractClassRep::create(className); }
    static ConsoleObject* create(U32 groupId, U32 typeId, U32 classId) {
        return AbstractClassRep::create(groupId, typeId, classId);
    }

    // Field declarations, made by a class's initPersistFields while its record initialises.
    static void addField(const char* name, S32 type, std::size_t offset, const char* docs = nullptr);
    static void addField(const char* name, S32 type, std::size_t offset, U32 elementCount, EnumTable* table,
                         const char* docs = nullptr);
    static void addProtectedField(const char* name, S32 type, std::size_t offset, AbstractClassRep::SetDataNotify setFn,
                                  AbstractClassRep::GetDataNotify getFn, const char* docs = nullptr);
    static void addProtectedField(const char* name, S32 type, std::size_t offset, AbstractClassRep::SetDataNotify setFn,
                                  AbstractClassRep::GetDataNotify getFn, U32 elementCount, EnumTable* table,
                                  const char* docs = nullptr);
    static void addFieldV(const char* name, S32 type, std::size_t offset, TypeValidator* validator,
                          const char* docs = nullptr);
    static void addDepricatedField(const char* name);
    static void addGroup(const char* groupName, const char* docs = nullptr);
    static void endGroup(const char* groupName);
    static bool removeField(const char* name);

    // The declarations of the class being initialised.
    static AbstractClassRep::FieldDeclList& tempFieldList();
};

// Makes the parent record's namespace the parent of the record's namespace.
void classLinkToParent(const AbstractClassRep* rep, const AbstractClassRep* parent);

template <class T> void ConcreteClassRep<T>::init() const {
    classLinkToParent(this, T::getParentStaticClassRep());
    T::initPersistFields();
    T::consoleInit();
}

// Byte offset of a member, for field declarations. Objects are not standard-layout, but both
// compilers lay out single non-virtual inheritance so that offsetof answers; its warning is
// silenced here. (Arithmetic on a made-up object pointer would be read by the sanitizers' type
// checks as an access through it.)
#define FIELD_OFFSET(member, T)                                                                                        \
    ([]() -> std::size_t {                                                                                             \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return offsetof(     \
            T, member);                                                                                                \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())

// In the class body: the record and its accessors. The class must typedef its base as Parent.
#define DECLARE_CLASS_RECORD(T)                                                                                        \
public:                                                                                                                \
    static ConcreteClassRep<T> dynClassRep;                                                                            \
    static AbstractClassRep* getStaticClassRep() {                                                                     \
        return &dynClassRep;                                                                                           \
    }                                                                                                                  \
    static AbstractClassRep* getParentStaticClassRep() {                                                               \
        return Parent::getStaticClassRep();                                                                            \
    }                                                                                                                  \
    AbstractClassRep* getClassRep() const override {                                                                   \
        return &T::dynClassRep;                                                                                        \
    }

// In one source file: the record itself, with its network group mask, class type and event direction.
#define IMPLEMENT_NET_CLASS_RECORD(T, groupMask, netType, eventDirection)                                              \
    ConcreteClassRep<T> T::dynClassRep(#T, groupMask, netType, eventDirection, T::getParentStaticClassRep())

#define IMPLEMENT_CLASS_RECORD(T) IMPLEMENT_NET_CLASS_RECORD(T, 0, AbstractClassRep::NetTypeNone, 0)
