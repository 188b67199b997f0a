// Static registration records of native script functions and methods.
//
// Each record is a constant the compiler lays out in one section of the program, so loading
// the program writes none of them; Con::init turns every record into a namespace entry.
// Argument limits count every argv entry, the name (and for methods the object id) included; a
// maximum of 0 means any number.
#pragma once

#include "console/console.h"

// Places a record in the section Con::init walks. The alignment is given so that the compiler
// keeps the records packed as one array (it would otherwise widen the alignment of large ones).
#define CONSOLE_RECORD_PLACE [[gnu::used, gnu::section("brask_console_records"), gnu::aligned(8)]]

class ConsoleConstructor {
public:
    // What the record registers: a callback of one result kind, a group marker or an overload.
    // There are about a thousand records, so they are kept small: one callback slot, read
    // through the member of the record's kind.
    enum Kind : U8 { KindString, KindInt, KindFloat, KindVoid, KindBool, KindGroup, KindOverload };
    union {
        StringCallback mStringCallback;
        IntCallback mIntCallback;
        FloatCallback mFloatCallback;
        VoidCallback mVoidCallback;
        BoolCallback mBoolCallback;
    };
    Kind mKind = KindString;
    S32 mMinArgCount = 0;
    S32 mMaxArgCount = 0;
    // Where the record was written: the source file and the order of records within it. The
    // section keeps each file's records together but not always in the order they were written.
    U32 mSequence = 0;
    const char* mFile = nullptr;
    const char* mUsageText = nullptr;
    const char* mEntryName = nullptr;
    const char* mClassName = nullptr;

    constexpr ConsoleConstructor(const char* className, const char* name, StringCallback cb, const char* usage,
                                 S32 minArgs, S32 maxArgs, const char* file, U32 sequence)
        : mStringCallback(cb), mKind(KindString), mMinArgCount(minArgs), mMaxArgCount(maxArgs), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(name), mClassName(className) {}
    constexpr ConsoleConstructor(const char* className, const char* name, IntCallback cb, const char* usage,
                                 S32 minArgs, S32 maxArgs, const char* file, U32 sequence)
        : mIntCallback(cb), mKind(KindInt), mMinArgCount(minArgs), mMaxArgCount(maxArgs), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(name), mClassName(className) {}
    constexpr ConsoleConstructor(const char* className, const char* name, FloatCallback cb, const char* usage,
                                 S32 minArgs, S32 maxArgs, const char* file, U32 sequence)
        : mFloatCallback(cb), mKind(KindFloat), mMinArgCount(minArgs), mMaxArgCount(maxArgs), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(name), mClassName(className) {}
    constexpr ConsoleConstructor(const char* className, const char* name, VoidCallback cb, const char* usage,
                                 S32 minArgs, S32 maxArgs, const char* file, U32 sequence)
        : mVoidCallback(cb), mKind(KindVoid), mMinArgCount(minArgs), mMaxArgCount(maxArgs), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(name), mClassName(className) {}
    constexpr ConsoleConstructor(const char* className, const char* name, BoolCallback cb, const char* usage,
                                 S32 minArgs, S32 maxArgs, const char* file, U32 sequence)
        : mBoolCallback(cb), mKind(KindBool), mMinArgCount(minArgs), mMaxArgCount(maxArgs), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(name), mClassName(className) {}
    // A group marker record. Without usage text it takes the text of the group record written
    // before it.
    constexpr ConsoleConstructor(const char* className, const char* groupName, const char* usage, const char* file,
                                 U32 sequence)
        : mStringCallback(nullptr), mKind(KindGroup), mMinArgCount(-1), mMaxArgCount(-2), mSequence(sequence),
          mFile(file), mUsageText(usage), mEntryName(groupName), mClassName(className) {}

    // Registers every record, the one written last first. Called once by Con::init.
    static void setup();

    // A native method called on no object, or on one of another class (a namespace call such as
    // SimSet::getCount(%this) from a method of another class): warns, and the call answers the
    // empty text whatever its result kind.
    static void refuseMethodObject(SimObject* object, const char* className, const char* methodName);
    template <class T> static T emptyResult() { return T(); }
};

// A global script function: ConsoleFunction(name, returnType, minArgs, maxArgs, usage) { body }
// The body sees argc and argv (argv[0] is the name).
#define ConsoleFunction(name, returnType, minArgs, maxArgs, usage)                                                     \
    static returnType cf_##name(SimObject*, S32, const char** argv);                                                   \
    CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor gcf_##name##_obj(nullptr, #name, cf_##name, usage,         \
                                                                              minArgs, maxArgs, __FILE__, __COUNTER__); \
    static returnType cf_##name([[maybe_unused]] SimObject*, [[maybe_unused]] S32 argc,                                \
                                [[maybe_unused]] const char** argv)

// A script method of a class namespace: ConsoleMethod(ClassName, name, returnType, min, max, usage)
// { body }. The body sees `object` (a ClassName*, never null), argc and argv (argv[1] is the object
// id). A call without an object of the class never reaches the body.
#define ConsoleMethod(className, name, returnType, minArgs, maxArgs, usage)                                            \
    static inline returnType cm_##className##_##name(className*, S32, const char** argv);                              \
    static returnType cm_##className##_##name##_caller(SimObject* object, S32 argc, const char** argv) {               \
        className* self = dynamic_cast<className*>(object);                                                            \
        if (!self) {                                                                                                   \
            ConsoleConstructor::refuseMethodObject(object, #className, #name);                                         \
            return ConsoleConstructor::emptyResult<returnType>();                                                      \
        }                                                                                                              \
        return cm_##className##_##name(self, argc, argv);                                                              \
    }                                                                                                                  \
    CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor className##name##_obj(                                    \
        #className, #name, cm_##className##_##name##_caller, usage, minArgs, maxArgs, __FILE__, __COUNTER__);          \
    static inline returnType cm_##className##_##name([[maybe_unused]] className* object, [[maybe_unused]] S32 argc,    \
                                                     [[maybe_unused]] const char** argv)
