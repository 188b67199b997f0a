#include "console/consoleConstructor.h"

#include "console/codeBlock.h"
#include "console/consoleInternal.h"
#include "console/objectModel.h"

ConsoleConstructor* ConsoleConstructor::first = nullptr;
const char* ConsoleConstructor::lastUsage = nullptr;

void ConsoleConstructor::init(const char* className, const char* name, const char* usage, S32 minArgs, S32 maxArgs) {
    mMinArgCount = minArgs;
    mMaxArgCount = maxArgs;
    mUsageText = usage;
    mEntryName = name;
    mClassName = className;
    mNextRecord = first;
    first = this;
}

#define CONSOLE_CONSTRUCTOR(CallbackType, member, kind)                                                                \
    ConsoleConstructor::ConsoleConstructor(const char* className, const char* name, CallbackType cb,                   \
                                           const char* usage, S32 minArgs, S32 maxArgs) {                              \
        init(className, name, usage, minArgs, maxArgs);                                                                \
        member = cb;                                                                                                   \
        mKind = kind;                                                                                                  \
    }
CONSOLE_CONSTRUCTOR(StringCallback, mStringCallback, KindString)
CONSOLE_CONSTRUCTOR(IntCallback, mIntCallback, KindInt)
CONSOLE_CONSTRUCTOR(FloatCallback, mFloatCallback, KindFloat)
CONSOLE_CONSTRUCTOR(VoidCallback, mVoidCallback, KindVoid)
CONSOLE_CONSTRUCTOR(BoolCallback, mBoolCallback, KindBool)
#undef CONSOLE_CONSTRUCTOR

ConsoleConstructor::ConsoleConstructor(const char* className, const char* groupName, const char* usage) {
    init(className, groupName, usage, -1, -2);
    mKind = KindGroup;
    if (usage)
        lastUsage = usage;
    else
        mUsageText = lastUsage;
}

void ConsoleConstructor::setup() {
    // Records of one class mostly follow each other, so the last class's namespace is kept.
    const char* lastClass = nullptr;
    Namespace* lastNs = nullptr;
    for (ConsoleConstructor* walk = first; walk; walk = walk->mNextRecord) {
        Namespace* ns = Namespace::global();
        if (walk->mClassName) {
            if (!lastClass || dStrcmp(lastClass, walk->mClassName) != 0) {
                lastClass = walk->mClassName;
                lastNs = Namespace::find(Con::intern(walk->mClassName));
            }
            ns = lastNs;
        }
        StringTableEntry name = Con::intern(walk->mEntryName);
        // A record given a null callback registers nothing.
        auto add = [&](auto callback) {
            if (callback)
                ns->addCommand(name, callback, walk->mUsageText, walk->mMinArgCount, walk->mMaxArgCount);
        };
        switch (walk->mKind) {
        case KindString:
            add(walk->mStringCallback);
            break;
        case KindInt:
            add(walk->mIntCallback);
            break;
        case KindFloat:
            add(walk->mFloatCallback);
            break;
        case KindVoid:
            add(walk->mVoidCallback);
            break;
        case KindBool:
            add(walk->mBoolCallback);
            break;
        case KindGroup:
            ns->markGroup(walk->mEntryName, walk->mUsageText);
            break;
        case KindOverload:
            ns->addOverload(walk->mEntryName, walk->mUsageText);
            break;
        }
    }
}

namespace {
bool gRefusedCall = false;
}

void ConsoleConstructor::refuseMethodObject(SimObject* object, const char* className, const char* methodName) {
    const char* where = CodeBlock::getNativeCallerFileLine();
    const char* colon = where ? ": " : "";
    if (!where)
        where = "";
    Con::ObjectModel* model = Con::getObjectModel();
    if (!object || !model) {
        Con::warnf(ConsoleLogEntry::ScriptReport, "%s%s%s::%s - called without an object.", where, colon, className,
                   methodName);
    } else {
        const char* objName = model->getName(object);
        Con::warnf(ConsoleLogEntry::ScriptReport, "%s%s%s::%s - object %s(%d) is a %s, not a %s.", where, colon,
                   className, methodName, objName ? objName : "", model->getId(object), model->getClassName(object),
                   className);
    }
    gRefusedCall = true;
}

bool Con::takeRefusedCall() {
    bool refused = gRefusedCall;
    gRefusedCall = false;
    return refused;
}
