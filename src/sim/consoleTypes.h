// Console types: the converters between script text and the stored values of fields and
// bound variables. Each type is one singleton with a small numeric id that field records use.
//
// Ids come from one fixed order of type names rather than from the order in which static
// initialisers or layers happen to run: the sixteen base types below always take 0 to 15, and
// the types that later layers register with `ConsoleBaseType::registerType` take the ids of
// their names in that order (consoleTypes.cpp).
#pragma once

#include "platform/types.h"
#include "sim/bitSet.h"

#include <vector>

struct EnumTable {
    struct Enums {
        S32 enumValue;
        const char* enumName;
    };

    S32 entryCount;
    const Enums* entryArray;

    EnumTable(S32 count, const Enums* entries) : entryCount(count), entryArray(entries) {}
};

class ConsoleBaseType {
    ConsoleBaseType* mListNext = nullptr;
    S32 mTypeID = -1;
    U32 mTypeSize;
    const char* mTypeName;
    S32* mIdVariable;
    U32 mFloatCount = 0;
    bool mRegistered = false;

    static ConsoleBaseType* smListHead;
    static S32 smConsoleTypeCount;
    static bool smBaseTypesRegistered;

    void link();

public:
    // Construction only records the type; it gets its id when it is registered.
    ConsoleBaseType(S32 size, S32* idVariable, const char* typeName);
    virtual ~ConsoleBaseType() = default;

    // Gives the type the id of its name in the fixed order (a name not in it comes after them
    // all) and links it into the list. Registering the same type again does nothing.
    static void registerType(ConsoleBaseType* type);
    // Registers the sixteen base types in their fixed order; later calls do nothing.
    static void registerBaseTypes();
    // Builds the id table; its last entry stays null.
    static void initialize();
    // The type with that id, or null for an id outside the table.
    static ConsoleBaseType* getType(S32 typeID);
    static ConsoleBaseType* getListHead() { return smListHead; }
    static S32 getTypeCount() { return smConsoleTypeCount; }
    // The id of the type registered under that name (TypeString, ...), -1 when none.
    static S32 findTypeId(const char* typeName);

    // Element `index` of a member of the given type, as text ("" for an unknown type).
    static const char* readElement(S32 type, void* dptr, S32 index, EnumTable* tbl = nullptr, BitSet32 flag = 0);
    // Parses the texts into element `index` of a member of the given type. A value that would hold
    // a number that is not finite (NaN, an infinity, or text beyond the float range) never reaches
    // the simulation: the write is refused, the member keeps its value and the console error names
    // `what` (the field or argument; the type's name when null). False when refused.
    static bool writeElement(S32 type, void* dptr, S32 index, S32 argc, const char** argv, EnumTable* tbl = nullptr,
                             BitSet32 flag = 0, const char* what = nullptr);
    // One script argument converted by the type's rules into *out, under the same refusal.
    static bool convertArgument(S32 type, void* out, const char* text, const char* what) {
        return writeElement(type, out, 0, 1, &text, nullptr, 0, what);
    }
    // The check behind both, for values read from text in a compound form of their own (a
    // transform and its speed): true when all `count` numbers are finite, else the console's
    // error naming `what` and the text they came from.
    static bool acceptFloats(const F32* values, U32 count, const char* what, const char* text);

    ConsoleBaseType* getListNext() const { return mListNext; }
    S32 getTypeID() const { return mTypeID; }
    U32 getTypeSize() const { return mTypeSize; }
    const char* getTypeName() const { return mTypeName; }
    // The number of F32s a value of this type is made of when it is made of nothing else (points,
    // boxes, matrices), else 0; writeElement checks that many floats.
    U32 getFloatCount() const { return mFloatCount; }
    void setFloatCount(U32 count) { mFloatCount = count; }

    virtual void setData(void* dptr, S32 argc, const char** argv, EnumTable* tbl, BitSet32 flag) = 0;
    virtual const char* getData(void* dptr, EnumTable* tbl, BitSet32 flag) = 0;
    virtual const char* getTypeClassName() = 0;
    virtual bool isDatablock() { return false; }
    virtual const char* prepData(const char* data, char* buffer, U32 bufferLen);
};

extern std::vector<ConsoleBaseType*> gConsoleTypeTable;

class SimObject;

// The console type of a field that names a datablock of one class, by name or id (each such type
// is a `DataBlockPtrType<T>`). Like every object-pointer field's, the member is a SimObjectPtr, so
// it reads as null once the datablock is deleted. Reading gives the name, or the id when there is
// none; writing keeps only an object of the class.
class DataBlockPtrTypeBase : public ConsoleBaseType {
public:
    DataBlockPtrTypeBase(S32* idVariable, const char* typeName, const char* className);
    void setData(void* dptr, S32 argc, const char** argv, EnumTable* tbl, BitSet32 flag) override;
    const char* getData(void* dptr, EnumTable* tbl, BitSet32 flag) override;
    const char* getTypeClassName() override { return mClassName; }
    bool isDatablock() override { return true; }

protected:
    virtual bool isOfClass(SimObject* object) const = 0;

private:
    const char* mClassName;
};

template <class T> class DataBlockPtrType final : public DataBlockPtrTypeBase {
public:
    using DataBlockPtrTypeBase::DataBlockPtrTypeBase;

protected:
    bool isOfClass(SimObject* object) const override { return dynamic_cast<T*>(object) != nullptr; }
};

// Ids of the base types. The list types store the engine's Vector<S32>, Vector<F32> and
// Vector<bool>; the colour types ColorF and ColorI; the object types a SimObjectPtr.
extern S32 TypeString;
extern S32 TypeCaseString;
extern S32 TypeFilename;
extern S32 TypeS8;
extern S32 TypeS32;
extern S32 TypeS32Vector;
extern S32 TypeF32;
extern S32 TypeF32Vector;
extern S32 TypeBool;
extern S32 TypeBoolVector;
extern S32 TypeEnum;
extern S32 TypeFlag;
extern S32 TypeColorF;
extern S32 TypeColorI;
extern S32 TypeSimObjectPtr;
extern S32 TypeSimObjectName;

// Declares the class of a console type named Type<name>; the definition supplies setData,
// getData and getTypeClassName.
#define DECLARE_CONSOLE_TYPE(name)                                                                                     \
    class ConsoleType##name : public ConsoleBaseType {                                                                 \
    public:                                                                                                            \
        ConsoleType##name(S32 size, S32* idVariable, const char* typeName)                                             \
            : ConsoleBaseType(size, idVariable, typeName) {}                                                           \
        void setData(void* dptr, S32 argc, const char** argv, EnumTable* tbl, BitSet32 flag) override;                 \
        const char* getData(void* dptr, EnumTable* tbl, BitSet32 flag) override;                                       \
        const char* getTypeClassName() override;                                                                       \
        const char* prepData(const char* data, char* buffer, U32 bufferLen) override;                                  \
    };                                                                                                                 \
    extern ConsoleType##name gConsoleType##name##Instance;
