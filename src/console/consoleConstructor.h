// Static registration records of native script functions and methods.
//
// Each record is built by a static initialiser before the entry point runs; Con::init turns
// every record into a namespace entry. Argument limits count every argv entry, the name (and
// for methods the object id) included; a maximum of 0 means any number.
#pragma once

#include "console/console.h"

class ConsoleConstructor {
public:
    // What the record registers: a callback of one result kind, a group marker or an overload.
    // There are about a thousand records, all written while the program loads, so they are kept
    // small: one callback slot, read through the member of the record's kind.
    enum Kind : U8 { KindString, KindInt, KindFloat, KindVoid, KindBool, KindGroup, KindOverload };
    union {
        StringCallback mStringCallback = nullptr;
        IntCallback mIntCallback;
        FloatCallback mFloatCallback;
        VoidCallback mVoidCallback;
        BoolCallback mBoolCallback;
    };
    Kind mKind = KindString;
    S32 mMinArgCount = 0;
    S32 mMaxArgCount = 0;
    const char* mUsageText = nullptr;
    const char* mEntryName = nullptr;
    const char* mClassName = nullptr;
    ConsoleConstructor* mNextRecord = nullptr;

    static ConsoleConstructor* first;
    static const char* lastUsage;

    ConsoleConstructor(const char* className, const char* name, StringCallback cb, const char* usage, S32 minArgs,
                       S32 maxArgs);
    ConsoleConstructor(const char* className, const char* name, IntCallback cb, const char* usage, S32 minArgs,
                       S32 maxArgs);
    ConsoleConstructor(const char* className, const char* name, FloatCallback cb, const char* usage, S32 minArgs,
                       S32 maxArgs);
    ConsoleConstructor(const char* className, const char* name, VoidCallback cb, const char* usage, S32 minArgs,
                       S32 maxArgs);
    ConsoleConstructor(const char* className, const char* name, BoolCallback cb, const char* usage, S32 minArgs,
                       S32 maxArgs);
    // A group marker record.
    ConsoleConstructor(const char* className, const char* groupName, const char* usage);

    void init(const char* className, const char* name, const char* usage, S32 minArgs, S32 maxArgs);

    // Registers every record, newest first. Called once by Con::init.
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
    static ConsoleConstructor gcf_##name##_obj(nullptr, #name, cf_##name, usage, minArgs, maxArgs);                    \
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
    static ConsoleConstructor className##name##_obj(#className, #name, cm_##className##_##name##_caller, usage,        \
                                                    minArgs, maxArgs);                                                 \
    static inline returnType cm_##className##_##name([[maybe_unused]] className* object, [[maybe_unused]] S32 argc,    \
                                                     [[maybe_unused]] const char** argv)
