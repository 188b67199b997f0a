/*
 * Converts the fields of script-visible objects between their memory and script text, with one
 * type object per kind of value. Type objects are linked into a list by registerType, which gives
 * each its id, and initialize then turns that list into the table that getType indexes by id.
 * After that, readElement and writeElement look a type up by id, step to the wanted array element
 * and hand over to the type's getData or setData. Types have to be registered before initialize
 * runs, because lookup by id sees only what was in the list at that moment, while findTypeId walks
 * the list itself.
 */
#include "sim/consoleTypes.h"

#include "console/console.h"
#include "core/color.h"
#include "core/tVector.h"
#include "sim/sim.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"
#include "sim/textConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// Head of a chain threaded through the type objects themselves by mListNext, newest first. It and
// the two values below are constant-initialised, so they are ready before any static type object
// is constructed.
ConsoleBaseType* ConsoleBaseType::smListHead = nullptr;
// One past the highest id given out, not the number of types. After the base types it is 16;
// registering just TypeSplashDataPtr (id 40) next makes it 41, with the ids between left unused.
S32 ConsoleBaseType::smConsoleTypeCount = 0;
bool ConsoleBaseType::smBaseTypesRegistered = false;
// Indexed by type id and filled by initialize. Slots of unused ids hold null, so a lookup result
// must be tested before use.
std::vector<ConsoleBaseType*> gConsoleTypeTable;

namespace {

// Every type of the program in the order of its id: the base types, then the GUI profile, the
// math types and the pointer types of the layers above. Layers register their types whenever
// they start, so the id comes from this order, not from who came first; a type missing from a
// program (a test that starts fewer layers) leaves its id unused, and a type not listed here
// comes after all of them.
const char* const kTypeOrder[] = {
    "TypeString",
    "TypeCaseString",
    "TypeFilename",
    "TypeS8",
    "TypeS32",
    "TypeS32Vector",
    "TypeF32",
    "TypeF32Vector",
    "TypeBool",
    "TypeBoolVector",
    "TypeEnum",
    "TypeFlag",
    "TypeColorF",
    "TypeColorI",
    "TypeSimObjectPtr",
    "TypeSimObjectName",
    "TypeGuiProfile",
    "TypePoint2I",
    "TypePoint2F",
    "TypePoint3F",
    "TypePoint4F",
    "TypeRectI",
    "TypeRectF",
    "TypeMatrixPosition",
    "TypeMatrixRotation",
    "TypeBox3F",
    "TypeDecalDataPtr",
    "TypeAudioEnvironmentPtr",
    "TypeAudioSampleEnvironmentPtr",
    "TypeAudioDescriptionPtr",
    "TypeAudioProfilePtr",
    "TypeDebrisDataPtr",
    "TypeFireballAtmosphereDataPtr",
    "TypeGameBaseDataPtr",
    "TypeWayPointTeam",
    "TypeProjectileDataPtr",
    "TypeTriggerPolyhedron",
    "TypeExplosionDataPtr",
    "TypeParticleEmitterDataPtr",
    "TypePrecipitationDataPtr",
    "TypeSplashDataPtr",
};
// Comes to 41, which is also the first id a type missing from the list can get.
constexpr S32 kOrderedTypes = S32(sizeof(kTypeOrder) / sizeof(kTypeOrder[0]));

// Gives the position of the name in kTypeOrder, or -1 for a null or unlisted name. The match is
// exact in case, unlike findTypeId. Inserting a name into the middle of the list shifts the ids of
// all the types behind it, and the base types must stay the first 16 because their variables below
// start with those positions.
S32 orderedId(const char* typeName) {
    for (S32 i = 0; i < kOrderedTypes; ++i)
        if (typeName && std::strcmp(kTypeOrder[i], typeName) == 0)
            return i;
    return -1;
}

} // namespace

// Only records the values. The type has no usable id and cannot be found until link has run, so
// constructing static instances in any order has no effect on the ids.
ConsoleBaseType::ConsoleBaseType(S32 size, S32* idVariable, const char* typeName)
    : mTypeSize(U32(size)), mTypeName(typeName), mIdVariable(idVariable) {}

// Gives the type its id, publishes it through the id variable and puts the type in the list. It
// must run once per type: a second run would point mListNext at the type itself or cut a loop into
// the chain, which is why registerType tests mRegistered first.
void ConsoleBaseType::link() {
    mTypeID = orderedId(mTypeName);
    // Unlisted types are numbered from the end of the ordered range in order of arrival. With 16
    // base types linked, the first gets max(16, 41) = 41 and raises the count to 42, so the next
    // gets 42. The max with kOrderedTypes keeps them off ids whose listed types have not
    // registered yet.
    if (mTypeID < 0)
        mTypeID = std::max(smConsoleTypeCount, kOrderedTypes);
    smConsoleTypeCount = std::max(smConsoleTypeCount, mTypeID + 1);
    if (mIdVariable)
        *mIdVariable = mTypeID;
    mListNext = smListHead;
    smListHead = this;
    mRegistered = true;
}

// Base types go in first, whichever layer calls first. A null type or one already registered is
// ignored, so a layer may start more than once.
void ConsoleBaseType::registerType(ConsoleBaseType* type) {
    registerBaseTypes();
    if (type && !type->mRegistered)
        type->link();
}

// The default hands the text back untouched and leaves the buffer alone. An override may return
// the buffer instead, so callers must use the returned pointer and not assume the buffer was
// written.
const char* ConsoleBaseType::prepData(const char* data, char*, U32) {
    return data;
}

// Rebuilds the table from the list, so it can run again after more types have been registered;
// until then getType does not know the newcomers. The size is one more than the highest id needs,
// and that last slot stays null.
void ConsoleBaseType::initialize() {
    registerBaseTypes();
    gConsoleTypeTable.assign(size_t(smConsoleTypeCount) + 1, nullptr);
    for (ConsoleBaseType* walk = smListHead; walk; walk = walk->mListNext)
        gConsoleTypeTable[size_t(walk->mTypeID)] = walk;
}

// Gives null for a negative id, for one past the table, for an unused id, and for every id while
// the table is still empty before initialize.
ConsoleBaseType* ConsoleBaseType::getType(S32 typeID) {
    if (typeID < 0 || size_t(typeID) >= gConsoleTypeTable.size())
        return nullptr;
    return gConsoleTypeTable[size_t(typeID)];
}

// Compares without regard to case and works before initialize, since it needs only the list. A
// null or unknown name gives -1, which getType in turn answers with null.
S32 ConsoleBaseType::findTypeId(const char* typeName) {
    for (ConsoleBaseType* walk = smListHead; walk; walk = walk->mListNext)
        if (typeName && textEqualNoCase(walk->mTypeName, typeName))
            return walk->mTypeID;
    return -1;
}

// An unknown type reads as empty text. The index counts elements, not bytes: index 2 of a TypeS32
// field is read 8 bytes past dptr. It is not compared with the field's element count here, so the
// caller has to keep it in range.
const char* ConsoleBaseType::readElement(S32 type, void* dptr, S32 index, EnumTable* tbl, BitSet32 flag) {
    ConsoleBaseType* cbt = ConsoleBaseType::getType(type);
    if (!cbt)
        return "";
    return cbt->getData(static_cast<U8*>(dptr) + size_t(index) * cbt->getTypeSize(), tbl, flag);
}

namespace {

// An empty range counts as finite, which lets an empty float list through acceptFloats.
bool allFinite(const F32* values, U32 count) {
    return std::all_of(values, values + count, [](F32 v) { return std::isfinite(v); });
}

} // namespace

bool ConsoleBaseType::writeElement(S32 type, void* dptr, S32 index, S32 argc, const char** argv, EnumTable* tbl,
                                   BitSet32 flag, const char* what) {
    // False means an unknown type or a refused number. True does not promise that the field
    // changed: a type's setData may turn the text down with a message of its own, and that is not
    // reported back here.
    ConsoleBaseType* cbt = ConsoleBaseType::getType(type);
    if (!cbt)
        return false;
    U8* element = static_cast<U8*>(dptr) + size_t(index) * cbt->getTypeSize();
    // Nonzero only for types that announced, through setFloatCount, that their storage is a plain
    // run of F32 values. The others are written directly and do any checking themselves.
    const U32 floats = cbt->getFloatCount();
    if (floats == 0) {
        cbt->setData(element, argc, argv, tbl, flag);
        return true;
    }
    // The conversion writes in place (a text may set only some of the numbers), so the old value
    // is kept aside and put back when the new one is refused.
    F32 before[16];
    // Both copies hold 16 floats, enough for a 4 by 4 matrix, so no type may announce a larger
    // count.
    std::memcpy(before, element, floats * sizeof(F32));
    cbt->setData(element, argc, argv, tbl, flag);
    F32 after[16];
    std::memcpy(after, element, floats * sizeof(F32));
    if (allFinite(after, floats))
        return true;
    // Puts back all the numbers, not just the bad one, so a refused write leaves the element as it
    // was. The copy in after still holds the refused values for the check at the end.
    std::memcpy(element, before, floats * sizeof(F32));
    std::string text;
    // Joins the arguments as the script gave them, for the message: "1", "nan" and "3" become "1
    // nan 3".
    for (S32 i = 0; i < argc; i++) {
        if (i)
            text += ' ';
        text += argv[i] ? argv[i] : "";
    }
    // The values are already known to fail, so this call serves to log the error and return false.
    // Without a field description in what, the message names the type.
    return acceptFloats(after, floats, what ? what : cbt->getTypeName(), text.c_str());
}

// Shared by writeElement and the types that check their own numbers. It changes nothing: on false
// the caller must leave or restore the old value.
bool ConsoleBaseType::acceptFloats(const F32* values, U32 count, const char* what, const char* text) {
    if (allFinite(values, count))
        return true;
    Con::errorf("%s must be finite, not \"%s\"", what, text ? text : "");
    return false;
}

//-----------------------------------------------------------------------------
// The base types. Their ids are fixed by the order of registerBaseTypes.

S32 TypeString = 0;
// The starting values equal the positions in kTypeOrder, so a field declared before the base types
// are registered already sees the right id. link later writes the same number again.
S32 TypeCaseString = 1;
S32 TypeFilename = 2;
S32 TypeS8 = 3;
S32 TypeS32 = 4;
S32 TypeS32Vector = 5;
S32 TypeF32 = 6;
S32 TypeF32Vector = 7;
S32 TypeBool = 8;
S32 TypeBoolVector = 9;
S32 TypeEnum = 10;
S32 TypeFlag = 11;
S32 TypeColorF = 12;
S32 TypeColorI = 13;
S32 TypeSimObjectPtr = 14;
S32 TypeSimObjectName = 15;

// Declares the class and defines its one static instance, named from the id variable. TypeS32
// gives the class ConsoleTypeTypeS32 and the instance gConsoleTypeTypeS32Instance, hence the
// doubled "Type" in the names below.
#define DEFINE_BASE_TYPE(name, size)                                                                                   \
    DECLARE_CONSOLE_TYPE(name)                                                                                         \
    ConsoleType##name gConsoleType##name##Instance(size, &name, #name);

// The size is the step between elements of an array field, so it must match what the object really
// stores: the vector object itself for a list, not its contents, and a SimObjectRef for an object
// pointer.
DEFINE_BASE_TYPE(TypeString, sizeof(const char*))
DEFINE_BASE_TYPE(TypeCaseString, sizeof(const char*))
DEFINE_BASE_TYPE(TypeFilename, sizeof(const char*))
DEFINE_BASE_TYPE(TypeS8, sizeof(U8))
DEFINE_BASE_TYPE(TypeS32, sizeof(S32))
DEFINE_BASE_TYPE(TypeS32Vector, sizeof(Vector<S32>))
DEFINE_BASE_TYPE(TypeF32, sizeof(F32))
DEFINE_BASE_TYPE(TypeF32Vector, sizeof(Vector<F32>))
DEFINE_BASE_TYPE(TypeBool, sizeof(bool))
DEFINE_BASE_TYPE(TypeBoolVector, sizeof(Vector<bool>))
DEFINE_BASE_TYPE(TypeEnum, sizeof(S32))
DEFINE_BASE_TYPE(TypeFlag, sizeof(U32))
DEFINE_BASE_TYPE(TypeColorF, sizeof(ColorF))
DEFINE_BASE_TYPE(TypeColorI, sizeof(ColorI))
DEFINE_BASE_TYPE(TypeSimObjectPtr, sizeof(SimObjectRef))
DEFINE_BASE_TYPE(TypeSimObjectName, sizeof(SimObjectRef))

void ConsoleBaseType::registerBaseTypes() {
    if (smBaseTypesRegistered)
        return;
    // The flag makes this run once, so link can be called directly without the test in
    // registerType.
    smBaseTypesRegistered = true;
    ConsoleBaseType* const order[] = {
        &gConsoleTypeTypeStringInstance,       &gConsoleTypeTypeCaseStringInstance,
        &gConsoleTypeTypeFilenameInstance,     &gConsoleTypeTypeS8Instance,
        &gConsoleTypeTypeS32Instance,          &gConsoleTypeTypeS32VectorInstance,
        &gConsoleTypeTypeF32Instance,          &gConsoleTypeTypeF32VectorInstance,
        &gConsoleTypeTypeBoolInstance,         &gConsoleTypeTypeBoolVectorInstance,
        &gConsoleTypeTypeEnumInstance,         &gConsoleTypeTypeFlagInstance,
        &gConsoleTypeTypeColorFInstance,       &gConsoleTypeTypeColorIInstance,
        &gConsoleTypeTypeSimObjectPtrInstance, &gConsoleTypeTypeSimObjectNameInstance,
    };
    for (ConsoleBaseType* type : order)
        type->link();
    // Opts TypeF32 and TypeColorF into the finite check of writeElement. Setting the count on a
    // type whose memory is not plain floats would make that check read and restore unrelated
    // bytes.
    gConsoleTypeTypeF32Instance.setFloatCount(1);
    // The check treats a colour as four F32 values in a row, which holds only if ColorF has no
    // other members or padding.
    static_assert(sizeof(ColorF) == 4 * sizeof(F32));
    gConsoleTypeTypeColorFInstance.setFloatCount(4);
}

namespace {

// The one-text form of the vector types: numbers separated by spaces; reading stops at the
// first text that is not a number.
template <typename List, typename Convert> void parseList(List& vec, const char* text, Convert convert) {
    // Each round converts the number at p, then jumps past the next space, so anything glued to a
    // number is skipped. Read as integers, "10 20 x 30" gives 10 and 20 and stops at x, while "3.7
    // 5" gives 3 and 5. Empty text adds nothing.
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end) {
        typename List::value_type value;
        if (!convert(p, value))
            break;
        vec.push_back(value);
        const char* space = std::strchr(p, ' ');
        if (!space || space >= end)
            break;
        p = space + 1;
    }
}

// Leaves out untouched when no number is found, so parseList must not use the value after a false
// result.
bool scanInt(const char* p, S32& out) {
    int v;
    if (std::sscanf(p, "%d", &v) != 1)
        return false;
    out = v;
    return true;
}

// sscanf also accepts "inf" and "nan", so a true result does not mean a finite number; the caller
// has to check.
bool scanFloat(const char* p, F32& out) {
    float v;
    if (std::sscanf(p, "%g", &v) != 1)
        return false;
    out = v;
    return true;
}

// "%d " or "%g " per element, with the final space removed.
template <typename List> const char* formatList(const List& vec, const char* fmt, U32 bufferSize) {
    typedef typename List::value_type T;
    char* buffer = Con::getReturnBuffer(bufferSize);
    U32 used = 0;
    buffer[0] = 0;
    for (const T& element : vec) {
        // Stops when there is room for nothing but the final zero. This also keeps bufferSize -
        // used from wrapping round, since used may have run past the end in the round before.
        if (used >= bufferSize - 1)
            break;
        int n;
        if constexpr (std::is_same_v<T, F32>)
            n = std::snprintf(buffer + used, bufferSize - used, fmt, double(element));
        else
            n = std::snprintf(buffer + used, bufferSize - used, fmt, int(element));
        if (n < 0)
            break;
        // snprintf returns the length it wanted, not what it stored. With a 16-byte buffer and
        // used at 12, "12345 " stores three characters but adds 6, giving 18; the clamp below
        // brings that back to 15, the place of the final zero.
        used += U32(n);
    }
    if (used > bufferSize - 1)
        used = bufferSize - 1;
    // For 1, 2, 3 the buffer holds "1 2 3 " and used drops from 6 to 5. An empty list skips this
    // and gives empty text.
    if (used > 0 && buffer[used - 1] == ' ')
        --used;
    buffer[used] = 0;
    return buffer;
}

} // namespace

//-----------------------------------------------------------------------------
// Strings

const char* ConsoleTypeTypeString::getData(void* dptr, EnumTable*, BitSet32) {
    // Hands out the stored pointer itself, without a copy.
    return *static_cast<const char**>(dptr);
}

// The field takes the pointer that intern returns, never argv[0], so it does not depend on how
// long the argument text lives.
void ConsoleTypeTypeString::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<const char**>(dptr) = Con::intern(argv[0], false);
    else
        Con::printf("(TypeString) Cannot set multiple args to a single string.");
}

const char* ConsoleTypeTypeString::getTypeClassName() {
    return "string";
}

const char* ConsoleTypeTypeString::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeCaseString::getData(void* dptr, EnumTable*, BitSet32) {
    return *static_cast<const char**>(dptr);
}

// Differs from TypeString only in the true passed to intern.
void ConsoleTypeTypeCaseString::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<const char**>(dptr) = Con::intern(argv[0], true);
    else
        Con::printf("(TypeCaseString) Cannot set multiple args to a single string.");
}

const char* ConsoleTypeTypeCaseString::getTypeClassName() {
    return "caseString";
}

const char* ConsoleTypeTypeCaseString::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeFilename::getData(void* dptr, EnumTable*, BitSet32) {
    return *static_cast<const char**>(dptr);
}

// The expanded name lives in a local buffer, so it has to be interned before the function returns.
// A name that cannot be expanded leaves the field at its old value.
void ConsoleTypeTypeFilename::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc != 1) {
        Con::printf("(TypeFilename) Cannot set multiple args to a single filename.");
        return;
    }
    char buffer[1024];
    if (Con::expandScriptFilename(buffer, sizeof(buffer), argv[0]))
        *static_cast<const char**>(dptr) = Con::intern(buffer, false);
    else
        Con::warnf("(TypeFilename) illegal filename detected: %s", argv[0]);
}

const char* ConsoleTypeTypeFilename::getTypeClassName() {
    return "filename";
}

// Returns either the caller's buffer or, when expansion fails, the original text, so the result
// may point at either.
const char* ConsoleTypeTypeFilename::prepData(const char* data, char* buffer, U32 bufferLen) {
    if (Con::expandScriptFilename(buffer, bufferLen, data))
        return buffer;
    Con::warnf("(TypeFilename) illegal filename detected: %s", data);
    return data;
}

//-----------------------------------------------------------------------------
// Numbers

const char* ConsoleTypeTypeS8::getData(void* dptr, EnumTable*, BitSet32) {
    return Con::formatReturnBuffer(256, "%d", int(*static_cast<U8*>(dptr)));
}

// Keeps the low eight bits instead of clamping: 300 is stored as 44 and -1 as 255. getData reads
// the byte as unsigned, so -1 comes back as "255".
void ConsoleTypeTypeS8::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<U8*>(dptr) = U8(textToInt(argv[0]) & 0xFF);
    else
        Con::printf("(TypeU8) Cannot set multiple args to a single S32.");
}

const char* ConsoleTypeTypeS8::getTypeClassName() {
    return "char";
}

const char* ConsoleTypeTypeS8::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeS32::getData(void* dptr, EnumTable*, BitSet32) {
    return Con::formatReturnBuffer(256, "%d", int(*static_cast<S32*>(dptr)));
}

void ConsoleTypeTypeS32::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<S32*>(dptr) = textToInt(argv[0]);
    else
        Con::printf("(TypeS32) Cannot set multiple args to a single S32.");
}

const char* ConsoleTypeTypeS32::getTypeClassName() {
    return "int";
}

const char* ConsoleTypeTypeS32::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeS32Vector::getData(void* dptr, EnumTable*, BitSet32) {
    const auto& vec = *static_cast<Vector<S32>*>(dptr);
    // The longest S32 with its space, "-2147483648 ", takes 12 characters, so 15 per element is
    // enough and nothing is cut. Three elements get 61 bytes.
    return formatList(vec, "%d ", U32(vec.size() * 15 + 16));
}

// The list is emptied first, so setting it replaces the old contents and a call without arguments
// leaves it empty. A single argument is parsed as a whole list, while several arguments give one
// element each.
void ConsoleTypeTypeS32Vector::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    auto& vec = *static_cast<Vector<S32>*>(dptr);
    vec.clear();
    if (argc == 1) {
        parseList(vec, argv[0], scanInt);
    } else if (argc > 1) {
        for (S32 i = 0; i < argc; i++)
            vec.push_back(textToInt(argv[i]));
    } else {
        Con::printf("Vector<S32> must be set as { a, b, c, ... } or \"a b c ...\"");
    }
}

const char* ConsoleTypeTypeS32Vector::getTypeClassName() {
    return "intList";
}

const char* ConsoleTypeTypeS32Vector::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeF32::getData(void* dptr, EnumTable*, BitSet32) {
    // "%g" keeps six significant digits, so 0.1234567 reads as "0.123457" and writing the text
    // back may not restore the exact value.
    return Con::formatReturnBuffer(256, "%g", double(*static_cast<F32*>(dptr)));
}

// The finite check for this type is made by writeElement around this call, so code that needs it
// must go through there.
void ConsoleTypeTypeF32::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<F32*>(dptr) = textToFloat(argv[0]);
    else
        Con::printf("(TypeF32) Cannot set multiple args to a single F32.");
}

const char* ConsoleTypeTypeF32::getTypeClassName() {
    return "float";
}

const char* ConsoleTypeTypeF32::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeF32Vector::getData(void* dptr, EnumTable*, BitSet32) {
    const auto& vec = *static_cast<Vector<F32>*>(dptr);
    // The longest "%g" text of an F32, such as "-1.17549e-38", takes 13 characters with its space,
    // within the 15 allowed.
    return formatList(vec, "%g ", U32(vec.size() * 15 + 16));
}

void ConsoleTypeTypeF32Vector::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    // Parsed into a separate list so that the field changes only once all the numbers have passed.
    // writeElement cannot do this check, because the field holds a Vector object and not the
    // floats themselves.
    Vector<F32> parsed;
    if (argc == 1) {
        parseList(parsed, argv[0], scanFloat);
    } else if (argc > 1) {
        for (S32 i = 0; i < argc; i++)
            parsed.push_back(textToFloat(argv[i]));
    } else {
        Con::printf("Vector<F32> must be set as { a, b, c, ... } or \"a b c ...\"");
    }
    // Like every float the types carry, a list with a number that is not finite is refused whole.
    if (!acceptFloats(parsed.begin(), parsed.size(), getTypeName(), argc == 1 ? argv[0] : ""))
        return;
    *static_cast<Vector<F32>*>(dptr) = parsed;
}

const char* ConsoleTypeTypeF32Vector::getTypeClassName() {
    return "floatList";
}

const char* ConsoleTypeTypeF32Vector::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

//-----------------------------------------------------------------------------
// Booleans, enumerations and flags

const char* ConsoleTypeTypeBool::getData(void* dptr, EnumTable*, BitSet32) {
    return *static_cast<bool*>(dptr) ? "1" : "0";
}

void ConsoleTypeTypeBool::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        *static_cast<bool*>(dptr) = textToBool(argv[0]);
    else
        Con::printf("(TypeBool) Cannot set multiple args to a single bool.");
}

const char* ConsoleTypeTypeBool::getTypeClassName() {
    return "bool";
}

const char* ConsoleTypeTypeBool::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

// Sized by the element count: a fixed buffer would overflow past a few hundred elements.
const char* ConsoleTypeTypeBoolVector::getData(void* dptr, EnumTable*, BitSet32) {
    const auto& vec = *static_cast<Vector<bool>*>(dptr);
    std::vector<S32> asInts(vec.begin(), vec.end());
    // Each element prints as a digit and a space. 600 elements ask for 1216 bytes, while lists
    // below 504 get the minimum of 1024.
    U32 size = U32(vec.size() * 2 + 16);
    return formatList(asInts, "%d ", size < 1024 ? 1024 : size);
}

void ConsoleTypeTypeBoolVector::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    auto& vec = *static_cast<Vector<bool>*>(dptr);
    vec.clear();
    if (argc == 1) {
        // The one-text form goes through integers, and any nonzero number counts as true: "0 2 -1"
        // gives false, true, true. Parsing stops at the first word that is not a number;
        // textToBool is used only when the elements come as separate arguments.
        std::vector<S32> numbers;
        parseList(numbers, argv[0], scanInt);
        for (S32 n : numbers)
            vec.push_back(n != 0);
    } else if (argc > 1) {
        for (S32 i = 0; i < argc; i++)
            vec.push_back(textToBool(argv[i]));
    } else {
        Con::printf("Vector<bool> must be set as { a, b, c, ... } or \"a b c ...\"");
    }
}

const char* ConsoleTypeTypeBoolVector::getTypeClassName() {
    return "boolList";
}

const char* ConsoleTypeTypeBoolVector::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

// Searches by value, so when two names share a value the first in the table is the one read back.
// A missing table or a value not in it reads as empty text.
const char* ConsoleTypeTypeEnum::getData(void* dptr, EnumTable* tbl, BitSet32) {
    if (!tbl)
        return "";
    S32 value = *static_cast<S32*>(dptr);
    for (S32 i = 0; i < tbl->entryCount; i++)
        if (tbl->entryArray[i].enumValue == value)
            return tbl->entryArray[i].enumName;
    return "";
}

void ConsoleTypeTypeEnum::setData(void* dptr, S32 argc, const char** argv, EnumTable* tbl, BitSet32) {
    if (argc != 1 || !tbl)
        return;
    // An unknown name stores 0 rather than keeping the old value, whether or not the table has an
    // entry for 0. Without a table the field is left alone.
    S32 value = 0;
    for (S32 i = 0; i < tbl->entryCount; i++) {
        if (textEqualNoCase(tbl->entryArray[i].enumName, argv[0])) {
            value = tbl->entryArray[i].enumValue;
            break;
        }
    }
    *static_cast<S32*>(dptr) = value;
}

const char* ConsoleTypeTypeEnum::getTypeClassName() {
    return "enumval";
}

const char* ConsoleTypeTypeEnum::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

// The field's own flag mask picks the bits, so several fields can share one word. With a mask of
// more than one bit, any set bit reads as "true".
const char* ConsoleTypeTypeFlag::getData(void* dptr, EnumTable*, BitSet32 flag) {
    return (*static_cast<U32*>(dptr) & U32(flag)) ? "true" : "false";
}

void ConsoleTypeTypeFlag::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32 flag) {
    bool value = true;
    if (argc == 1)
        value = textToBool(argv[0]);
    else
        Con::printf("flag must be true or false");
    U32& word = *static_cast<U32*>(dptr);
    // Touches only the bits of the mask. With word 1010 and mask 0010 in binary, false gives 1000
    // and true gives 1010 again, so other flags in the same word survive.
    word = value ? (word | U32(flag)) : (word & ~U32(flag));
}

const char* ConsoleTypeTypeFlag::getTypeClassName() {
    return "flag";
}

const char* ConsoleTypeTypeFlag::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

//-----------------------------------------------------------------------------
// Colours

const char* ConsoleTypeTypeColorF::getData(void* dptr, EnumTable*, BitSet32) {
    const ColorF& c = *static_cast<ColorF*>(dptr);
    return Con::formatReturnBuffer(256, "%g %g %g %g", double(c.red), double(c.green), double(c.blue), double(c.alpha));
}

void ConsoleTypeTypeColorF::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    ColorF& c = *static_cast<ColorF*>(dptr);
    if (argc == 1) {
        // sscanf leaves the numbers it does not reach at these defaults: "1 0.5" gives 1, 0.5, 0,
        // 1, and empty text gives opaque black.
        float r = 0, g = 0, b = 0, a = 1;
        std::sscanf(argv[0], "%g %g %g %g", &r, &g, &b, &a);
        c.set(r, g, b, a);
    } else if (argc == 3) {
        c.set(textToFloat(argv[0]), textToFloat(argv[1]), textToFloat(argv[2]), 1.0f);
    } else if (argc == 4) {
        c.set(textToFloat(argv[0]), textToFloat(argv[1]), textToFloat(argv[2]), textToFloat(argv[3]));
    } else {
        Con::printf("Color must be set as { r, g, b [,a] }");
    }
}

const char* ConsoleTypeTypeColorF::getTypeClassName() {
    return "ColorF";
}

const char* ConsoleTypeTypeColorF::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

const char* ConsoleTypeTypeColorI::getData(void* dptr, EnumTable*, BitSet32) {
    const ColorI& c = *static_cast<ColorI*>(dptr);
    return Con::formatReturnBuffer(256, "%d %d %d %d", int(c.red), int(c.green), int(c.blue), int(c.alpha));
}

void ConsoleTypeTypeColorI::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    ColorI& c = *static_cast<ColorI*>(dptr);
    if (argc == 1) {
        // Missing numbers stay at opaque black, as for ColorF, but on a scale of 0 to 255. Each
        // component keeps its low eight bits, so "300 0 0" gives a red of 44, not 255.
        int r = 0, g = 0, b = 0, a = 255;
        std::sscanf(argv[0], "%d %d %d %d", &r, &g, &b, &a);
        c.set(U8(r & 0xFF), U8(g & 0xFF), U8(b & 0xFF), U8(a & 0xFF));
    } else if (argc == 3) {
        c.set(U8(textToInt(argv[0]) & 0xFF), U8(textToInt(argv[1]) & 0xFF), U8(textToInt(argv[2]) & 0xFF), 255);
    } else if (argc == 4) {
        c.set(U8(textToInt(argv[0]) & 0xFF), U8(textToInt(argv[1]) & 0xFF), U8(textToInt(argv[2]) & 0xFF),
              U8(textToInt(argv[3]) & 0xFF));
    } else {
        Con::printf("Color must be set as { r, g, b [,a] }");
    }
}

const char* ConsoleTypeTypeColorI::getTypeClassName() {
    return "ColorI";
}

const char* ConsoleTypeTypeColorI::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

//-----------------------------------------------------------------------------
// Object pointers. The member of every such field is a SimObjectPtr, which the object model
// clears when the object it names is unregistered or deleted: a field never reads an object
// that is gone, it reads as null.

namespace {

// The plain pointer is a SimObjectRef's first member, so it reads the same from SimObject's own
// "parentGroup", a plain group pointer that the group keeps and the field never stores.
SimObject* storedObject(void* dptr) {
    return *static_cast<SimObject* const*>(dptr);
}

void storeObject(void* dptr, SimObject* object) {
    // Here dptr must really point at a SimObjectRef, since setObject works on the whole reference;
    // a plain pointer is enough only for storedObject.
    static_cast<SimObjectRef*>(dptr)->setObject(object);
}

// Null gives empty text, and an object without a name gives its id. The text goes through "%s" so
// that a percent sign in a name is copied as it is.
const char* nameOrId(SimObject* obj) {
    const char* text = "";
    if (obj)
        text = obj->getName() ? obj->getName() : obj->getIdString();
    return Con::formatReturnBuffer(256, "%s", text);
}

} // namespace

const char* ConsoleTypeTypeSimObjectPtr::getData(void* dptr, EnumTable*, BitSet32) {
    return nameOrId(storedObject(dptr));
}

void ConsoleTypeTypeSimObjectPtr::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        storeObject(dptr, Sim::findObject(argv[0]));
    else
        Con::printf("(TypeSimObjectPtr) Cannot set multiple args to a single S32.");
}

const char* ConsoleTypeTypeSimObjectPtr::getTypeClassName() {
    return "SimObjectPtr";
}

const char* ConsoleTypeTypeSimObjectPtr::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

// Unlike TypeSimObjectPtr, an object without a name reads as empty text and not as its id.
const char* ConsoleTypeTypeSimObjectName::getData(void* dptr, EnumTable*, BitSet32) {
    SimObject* obj = storedObject(dptr);
    return Con::formatReturnBuffer(128, "%s", obj && obj->getName() ? obj->getName() : "");
}

void ConsoleTypeTypeSimObjectName::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc == 1)
        storeObject(dptr, Sim::findObject(argv[0]));
    else
        Con::printf("(TypeSimObjectName) Cannot set multiple args to a single S32.");
}

// The same class name as TypeSimObjectPtr, so this text cannot tell the two types apart; the type
// id can.
const char* ConsoleTypeTypeSimObjectName::getTypeClassName() {
    return "SimObjectPtr";
}

const char* ConsoleTypeTypeSimObjectName::prepData(const char* data, char* buffer, U32 len) {
    return ConsoleBaseType::prepData(data, buffer, len);
}

// The class name is used for the message in setData; the membership test itself is left to
// isOfClass.
DataBlockPtrTypeBase::DataBlockPtrTypeBase(S32* idVariable, const char* typeName, const char* className)
    : ConsoleBaseType(sizeof(SimObjectRef), idVariable, typeName), mClassName(className) {}

void DataBlockPtrTypeBase::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc != 1) {
        Con::printf("Cannot set multiple args to a single pointer.");
        return;
    }
    // Empty text means no object: it skips the search, stores null and prints nothing.
    SimObject* found = argv[0][0] ? Sim::findObject(argv[0]) : nullptr;
    // An object of another class is treated like one that was not found. Null then replaces the
    // old reference, so the field never ends up holding an object that isOfClass rejected.
    if (found && !isOfClass(found))
        found = nullptr;
    storeObject(dptr, found);
    // Printed both for a name that finds nothing and for an object of the wrong class; found is
    // null in either case, so the message cannot tell which it was.
    if (argv[0][0] && !found)
        Con::printf("Object '%s' is not a member of the '%s' data block class", argv[0], mClassName);
}

const char* DataBlockPtrTypeBase::getData(void* dptr, EnumTable*, BitSet32) {
    return nameOrId(storedObject(dptr));
}
